// The dictation history screen and the floating indicator on the harness's X
// server, in English and Chinese: what they show, and screenshots kept in the
// build folder (screenshots/) for people to look at.
#include "app/root_view_fixture.h"
#include "support/screenshot_folder.h"
#include "shell/screen_actions.h"

#include "Lodra/dictation/dictation_overlay.h"

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QQuickView>

using namespace lodra;
using namespace lodra::test;

namespace {

QString shotPath(const QString& name)
{
    const QString folder = LODRA_SHOTS_FOLDER();
    QDir().mkpath(folder);
    return folder + QLatin1Char('/') + name + QStringLiteral(".png");
}

// The visible texts inside `item` (one screen, without the sidebar).
void collectTexts(QQuickItem* item, QStringList& texts)
{
    if (!item->isVisible() || item->opacity() == 0)
        return;
    if (item->inherits("QQuickText") && item->width() > 0)
        texts.append(item->property("text").toString());
    for (QQuickItem* child : item->childItems())
        collectTexts(child, texts);
}

QStringList textsUnder(QQuickItem* item)
{
    QStringList texts;
    if (item)
        collectTexts(item, texts);
    return texts;
}

class DictationScreens : public RootViewTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(DictationScreens, HistoryGroupsByDayAndFiltersByRange)
{
    LODRA_REQUIRE(QGuiApplication::platformName() == QStringLiteral("xcb"), "an X display (run under scripts/test-env.sh)");
    const std::string language = GetParam();
    writeSettings(R"({"lodra.language": ")" + language + R"(", "lodra.diarization": false})");
    auto dictation = [&](const QString& first, const QString& second, QDateTime date, qint64 duration) {
        TranscriptRecord r = record(QStringLiteral("Quick dictation"), RecordOrigin::dictation, date);
        r.segments = {{QStringLiteral("00:00"), std::nullopt, first}, {QStringLiteral("00:03"), std::nullopt, second}};
        r.duration = duration;
        saveRecord(r);
    };
    dictation(QStringLiteral("Remind me to send the slides"), QStringLiteral("before the review"), clock.addSecs(-600), 7);
    dictation(QStringLiteral("会议改到周四下午"), QStringLiteral("三点开始"), clock.addSecs(-3 * 3600), 59);
    dictation(QStringLiteral("Buy oat milk"), QStringLiteral("and coffee beans"), clock.addDays(-1), 60);
    dictation(QStringLiteral("Draft the release notes"), QStringLiteral("for version two"), clock.addDays(-6), 119);
    saveRecord(record(QStringLiteral("Weekly sync"), RecordOrigin::live, clock.addSecs(-300)));
    AppStore& s = makeStore();
    ASSERT_TRUE(showRoot(s));
    s.setView(AppView::dictation);
    // Once the records are listed and the rows laid out.
    WAIT_TRUE(find("dictationHistory")
              && textsUnder(find("dictationHistory")).contains(QStringLiteral("Remind me to send the slides before the review")));

    const L10n& t = s.strings();
    const bool en = language == "en";
    QStringList texts = textsUnder(find("dictationHistory"));
    // English pieces keep their spaces in the Chinese interface too (the
    // system recognizer hears US English); Chinese ones run together.
    for (const QString& expected : {t.navDictation, t.today, t.yesterday, t.recordsCount(4), t.dictAllTime,
                                    en ? QStringLiteral("Mar 4") : QStringLiteral("3月4日"),
                                    QStringLiteral("Remind me to send the slides before the review"),
                                    QStringLiteral("会议改到周四下午三点开始")})
        EXPECT_TRUE(texts.contains(expected)) << expected.toStdString();
    EXPECT_FALSE(texts.contains(QStringLiteral("Weekly sync")));
    QTest::qWait(300);
    EXPECT_TRUE(window->grabWindow().save(shotPath(QStringLiteral("dictation-history-%1").arg(QString::fromStdString(language)))));

    // A range over yesterday alone: one day, the whole of it.
    const QDateTime yesterday = clock.addDays(-1);
    s.records()->setDictationDateRange(yesterday, yesterday);
    WAIT_TRUE(!textsUnder(find("dictationHistory")).contains(t.today));
    texts = textsUnder(find("dictationHistory"));
    EXPECT_TRUE(texts.contains(QStringLiteral("Buy oat milk and coffee beans")));
    EXPECT_FALSE(texts.contains(t.today));
    EXPECT_TRUE(texts.contains(t.recordsCount(4)));

    // Nothing matches: the count stays, the empty text says so.
    s.records()->setDictationSearch(QStringLiteral("no such words"));
    WAIT_TRUE(textsUnder(find("dictationHistory")).contains(t.dictNoMatches));
    s.records()->setDictationSearch(QString());
    s.records()->clearDictationDateRange();

    // The calendar, open on this month.
    auto* rangeButton = find("dictationRangeButton");
    ASSERT_TRUE(rangeButton);
    const QPointF centre = rangeButton->mapToScene(QPointF(rangeButton->width() / 2, rangeButton->height() / 2));
    QTest::mouseClick(window.get(), Qt::LeftButton, Qt::NoModifier, centre.toPoint());
    WAIT_TRUE(visibleTexts().contains(en ? QStringLiteral("March 2026") : QStringLiteral("2026年3月")));
    QTest::qWait(300); // the opening transition, for the picture
    EXPECT_TRUE(window->grabWindow().save(shotPath(QStringLiteral("dictation-calendar-%1").arg(QString::fromStdString(language)))));

    // The first tap starts a range: the list shows every dictation while the
    // second is awaited, and the tapped day is drawn as its end.
    const auto dayCell = [&](int day) { return findItem(window->contentItem(), QStringLiteral("calendarDay:%1").arg(day)); };
    const QString buyMilk = QStringLiteral("Buy oat milk and coffee beans");
    const QString releaseNotes = QStringLiteral("Draft the release notes for version two");
    s.records()->setDictationDateRange(clock, clock); // a range set before: the first tap lifts it
    WAIT_TRUE(s.records()->dictation()->count() == 2);
    ASSERT_TRUE(dayCell(9));
    click(window.get(), dayCell(9));
    WAIT_TRUE(s.records()->dictation()->count() == 4);
    EXPECT_FALSE(s.records()->dictationDateRange().has_value());
    EXPECT_TRUE(shown(dayCell(9)));

    // The second makes it a range, whole days in either order; the calendar
    // stays open for another choice.
    click(window.get(), dayCell(4));
    WAIT_TRUE(s.records()->dictation()->count() == 2);
    const QString rangeCaption = (en ? QStringLiteral("Mar 4") : QStringLiteral("3月4日")) + QStringLiteral(" \u2013 ") + t.yesterday;
    // Once the list has laid out the new range (today's section goes in
    // its next polish).
    WAIT_TRUE(textsUnder(find("dictationHistory")).contains(rangeCaption));
    WAIT_TRUE(!textsUnder(find("dictationHistory")).contains(t.today));
    texts = textsUnder(find("dictationHistory"));
    EXPECT_TRUE(texts.contains(buyMilk));
    EXPECT_TRUE(texts.contains(releaseNotes));
    EXPECT_TRUE(shown(dayCell(4)));
    EXPECT_TRUE(shown(dayCell(20)));
    QTest::qWait(200);
    EXPECT_TRUE(window->grabWindow().save(shotPath(QStringLiteral("dictation-calendar-two-taps-%1").arg(QString::fromStdString(language)))));

    // Its button closes it; the list keeps the range.
    click(window.get(), rangeButton);
    WAIT_TRUE(!shown(dayCell(4)));
    EXPECT_EQ(s.records()->dictation()->count(), 2);
    QTest::qWait(200);
    EXPECT_TRUE(window->grabWindow().save(shotPath(QStringLiteral("dictation-range-%1").arg(QString::fromStdString(language)))));

    // The range's ⊗ clears it and opens nothing.
    QQuickItem* clear = findItem(window->contentItem(), QStringLiteral("dictationRangeClear"));
    click(window.get(), clear);
    WAIT_TRUE(s.records()->dictation()->count() == 4);
    WAIT_TRUE(textsUnder(find("dictationHistory")).contains(t.dictAllTime));
    EXPECT_FALSE(shown(dayCell(4)));
    EXPECT_FALSE(shown(findItem(window->contentItem(), QStringLiteral("dictationRangeClear"))));

    // Opened again: a click outside closes it.
    click(window.get(), rangeButton);
    WAIT_TRUE(shown(dayCell(4)));
    QTest::mouseClick(window.get(), Qt::LeftButton, Qt::NoModifier, QPoint(window->width() / 2, window->height() - 40));
    WAIT_TRUE(!shown(dayCell(4)));
}

TEST_P(DictationScreens, HistoryEmptyStateNamesTheHotkey)
{
    LODRA_REQUIRE(QGuiApplication::platformName() == QStringLiteral("xcb"), "an X display (run under scripts/test-env.sh)");
    const std::string language = GetParam();
    writeSettings(R"({"lodra.language": ")" + language + R"("})");
    AppStore& s = makeStore();
    ASSERT_TRUE(showRoot(s));
    s.setView(AppView::dictation);
    const QString hint = s.strings().dictEmptyHint(s.preferences()->dictationHotkey().displayText(s.preferences()->language()));
    WAIT_TRUE(visibleTexts().contains(hint));
    WAIT_TRUE(visibleTexts().contains(s.strings().recordsCount(0)));
}

INSTANTIATE_TEST_SUITE_P(Languages, DictationScreens, ::testing::Values("en", "zh"));

TEST(DictationIndicator, ShowsEachStyleWithoutTakingTheFocus)
{
    LODRA_REQUIRE(QGuiApplication::platformName() == QStringLiteral("xcb"), "an X display (run under scripts/test-env.sh)");
    DictationOverlayController overlay;
    DictationDotStyle style = DictationDotStyle::classic;
    overlay.setStyleProvider([&style] { return style; });
    for (DictationDotStyle s : {DictationDotStyle::classic, DictationDotStyle::pulse}) {
        style = s;
        for (IndicatorPhase phase : {IndicatorPhase::recording, IndicatorPhase::thinking, IndicatorPhase::success, IndicatorPhase::failure}) {
            overlay.show(phase);
            if (phase == IndicatorPhase::recording)
                for (int i = 0; i < 3; ++i)
                    overlay.setLevel(0.8F);
            ASSERT_TRUE(overlay.panel());
            EXPECT_TRUE(QTest::qWaitForWindowExposed(overlay.panel()));
            QTest::qWait(phase == IndicatorPhase::success || phase == IndicatorPhase::failure ? 700 : 400);
            EXPECT_FALSE(overlay.panel()->isActive());
            EXPECT_EQ(QGuiApplication::focusWindow(), nullptr);
            EXPECT_TRUE(overlay.panel()->flags().testFlag(Qt::WindowTransparentForInput));
            EXPECT_TRUE(overlay.panel()->grabWindow().save(
                shotPath(QStringLiteral("indicator-%1-%2").arg(rawValue(s), rawValue(phase)))));
        }
    }
    // At the bottom centre of the screen, 4 above its edge.
    const QRect area = overlay.panel()->screen()->availableGeometry();
    EXPECT_EQ(overlay.panel()->x() + 48, area.center().x());
    EXPECT_EQ(overlay.panel()->y() + 96 + 4, area.bottom() + 1);

    // A flash hides after a second; a show in between keeps it up.
    overlay.flash(IndicatorPhase::success);
    QTest::qWait(500);
    overlay.show(IndicatorPhase::recording);
    QTest::qWait(900);
    EXPECT_TRUE(overlay.panel()->isVisible());
    overlay.flash(IndicatorPhase::failure);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !overlay.panel()->isVisible(); }, 10000)) << "the failure flash never hid";
}

} // namespace
