// Screenshots of the history screen, the transcript view and the record
// actions (menu, delete confirmation, toast) on the harness's real X server,
// in English and in Chinese, kept in the build folder (screenshots/) for
// people to look at. Each state is also checked for the texts it must show.
#include "app/root_view_fixture.h"
#include "support/screenshot_folder.h"

#include "Lodra/records/audio_playback.h"

#include <QDir>
#include <QImage>

#include <cstdlib>
#include <functional>

using namespace lodra;
using namespace lodra::test;

namespace {

class RecordScreenshots : public RootViewTest, public ::testing::WithParamInterface<const char*> {
protected:
    std::string language() const { return GetParam(); }

    void shoot(const char* name, int settleMs = 350)
    {
        QTest::qWait(settleMs); // let hover and popups settle
        const QImage shot = window->grabWindow();
        ASSERT_FALSE(shot.isNull());
        const QString folder = LODRA_SHOTS_FOLDER();
        QDir().mkpath(folder);
        EXPECT_TRUE(shot.save(folder + QStringLiteral("/%1-%2.png").arg(QString::fromLatin1(name), QString::fromStdString(language()))));
    }

    void expectShown(const QString& text)
    {
        WAIT_TRUE(visibleTexts().contains(text)) << text.toStdString();
    }

    // The first visible item called `name`, through the item tree (list
    // rows and popups are not QObject children of the window).
    QQuickItem* firstVisible(const char* name) const
    {
        QQuickItem* root = window->contentItem()->parentItem() ? window->contentItem()->parentItem() : window->contentItem();
        return search(root, QString::fromLatin1(name));
    }
    QList<QQuickItem*> allVisible(const char* name) const
    {
        QList<QQuickItem*> items;
        collect(window->contentItem(), QString::fromLatin1(name), items);
        return items;
    }
    static QQuickItem* search(QQuickItem* item, const QString& name)
    {
        if (!item->isVisible())
            return nullptr;
        if (item->objectName() == name && item->width() > 0)
            return item;
        for (QQuickItem* child : item->childItems()) {
            if (QQuickItem* found = search(child, name))
                return found;
        }
        return nullptr;
    }
    static QQuickItem* textItem(QQuickItem* item, const QString& text)
    {
        if (!item->isVisible())
            return nullptr;
        if (item->inherits("QQuickText") && item->property("text").toString() == text)
            return item;
        for (QQuickItem* child : item->childItems()) {
            if (QQuickItem* found = textItem(child, text))
                return found;
        }
        return nullptr;
    }
    static void collect(QQuickItem* item, const QString& name, QList<QQuickItem*>& items)
    {
        if (!item->isVisible())
            return;
        if (item->objectName() == name)
            items.append(item);
        for (QQuickItem* child : item->childItems())
            collect(child, name, items);
    }

    void start()
    {
        writeSettings(R"({"lodra.language": ")" + language() + R"(", "lodra.diarization": false, "lodra.smartPunct": false})");
    }
};

TEST_P(RecordScreenshots, HistoryEmpty)
{
    LODRA_REQUIRE(QGuiApplication::platformName() == QStringLiteral("xcb"), "an X display (run under scripts/test-env.sh)");
    start();
    AppStore& s = makeStore();
    ASSERT_TRUE(showRoot(s));
    s.showHistory();
    expectShown(s.strings().historyEmpty);
    shoot("history-empty");
}

TEST_P(RecordScreenshots, HistoryWithRecordsAndWithoutMatches)
{
    LODRA_REQUIRE(QGuiApplication::platformName() == QStringLiteral("xcb"), "an X display (run under scripts/test-env.sh)");
    start();
    const bool zh = language() == "zh";
    saveRecord(record(zh ? QStringLiteral("周会 · 产品路线图") : QStringLiteral("Weekly sync: product roadmap"), RecordOrigin::live, clock.addSecs(-300)));
    saveRecord(record(QStringLiteral("interview-2026-03-09.mp3"), RecordOrigin::file, clock.addDays(-1)));
    saveRecord(record(zh ? QStringLiteral("一个非常非常长的标题，长到一行放不下，必须在行尾截断，而时间仍然留在右边的位置上，不会被挤掉")
                         : QStringLiteral("A very long title that cannot fit on one row of the history list and must be cut short at its end"),
                      RecordOrigin::live, clock.addDays(-3)));
    saveRecord(record(QStringLiteral("Standup"), std::nullopt, clock.addDays(-8)));
    AppStore& s = makeStore();
    ASSERT_TRUE(showRoot(s));
    s.showHistory();
    expectShown(s.strings().recordsCount(4));
    // The pointer on the second row shows its trash button.
    WAIT_TRUE(firstVisible("historyRow"));
    QList<QQuickItem*> rows = allVisible("historyRow");
    std::sort(rows.begin(), rows.end(), [](QQuickItem* a, QQuickItem* b) { return a->y() < b->y(); });
    ASSERT_GE(rows.size(), 2);
    QTest::mouseMove(window.get(), rows[1]->mapToScene(QPointF(rows[1]->width() / 2, rows[1]->height() / 2)).toPoint());
    shoot("history");

    s.records()->setHistorySearch(QStringLiteral("nothing like this"));
    expectShown(s.strings().noMatches);
    shoot("history-nomatch");
}

TEST_P(RecordScreenshots, TranscriptWithSpeakersAndWithARecording)
{
    LODRA_REQUIRE(QGuiApplication::platformName() == QStringLiteral("xcb"), "an X display (run under scripts/test-env.sh)");
    start();
    const bool zh = language() == "zh";
    auto talk = record(zh ? QStringLiteral("产品评审会") : QStringLiteral("Product review"), RecordOrigin::live, clock.addSecs(-600));
    talk.segments = {
        {QStringLiteral("00:00"), 1, zh ? QStringLiteral("大家好，我们开始今天的评审。先看一下上周的进度。") : QStringLiteral("Good morning everyone, let's start the review with last week's progress.")},
        {QStringLiteral("00:07"), 2, zh ? QStringLiteral("设计稿已经更新，客户反馈主要集中在导出功能上，希望能支持字幕格式，并且在导出之前可以预览每一段的时间。") : QStringLiteral("The designs are updated. Customer feedback is mostly about export: they want subtitles, and a preview of each segment's time before exporting, so that long meetings can be checked quickly.")},
        {QStringLiteral("00:21"), std::nullopt, zh ? QStringLiteral("（背景噪音）") : QStringLiteral("(background noise)")},
        {QStringLiteral("00:25"), 3, zh ? QStringLiteral("预算方面没有问题。") : QStringLiteral("The budget is fine.")},
        {QStringLiteral("00:31"), 4, zh ? QStringLiteral("我下周确认发布计划。") : QStringLiteral("I'll confirm the release plan next week.")},
    };
    saveRecord(talk);

    // A kept recording like the live session writes.
    auto recorded = record(zh ? QStringLiteral("晨会录音") : QStringLiteral("Morning standup"), RecordOrigin::live, clock.addSecs(-60),
                           QStringLiteral("standup.m4a"));
    recorded.duration = 95; // as long as its recording, as a live session keeps it
    fs::create_directories(dataRoot() / "Audio");
    const std::string command = "ffmpeg -nostdin -hide_banner -loglevel error -f lavfi -i "
                                "'sine=frequency=440:duration=95:sample_rate=16000' -ac 1 -c:a aac -b:a 48k '"
        + (dataRoot() / "Audio" / "standup.m4a").string() + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);
    saveRecord(recorded);

    AppStore& s = makeStore();
    ASSERT_TRUE(showRoot(s));
    s.records()->actions()->openRecordById(talk.id.toString(QUuid::WithoutBraces));
    expectShown(s.strings().spName(2));
    expectShown(s.strings().copyAll);
    shoot("transcript-speakers");

    s.records()->actions()->openRecordById(recorded.id.toString(QUuid::WithoutBraces));
    expectShown(QStringLiteral("01:35")); // the length, once the player knows it
    shoot("transcript-recording");
}

// A file transcript plays its source: an MP3 of 11.48 s of sound whose
// container, with the encoder's padding, lasts 11.52 s. Its record keeps
// the 12 s the player shows.
TEST_P(RecordScreenshots, FileTranscriptWithItsSourcePlaying)
{
    LODRA_REQUIRE(QGuiApplication::platformName() == QStringLiteral("xcb"), "an X display (run under scripts/test-env.sh)");
    start();
    const bool zh = language() == "zh";
    const fs::path source = dir.path() / "interview.mp3";
    const std::string command = "ffmpeg -nostdin -hide_banner -loglevel error -f lavfi -i "
                                "'sine=frequency=440:duration=11.48:sample_rate=44100' -ac 1 -c:a libmp3lame -b:a 64k '"
        + source.string() + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);
    auto file = record(QStringLiteral("interview.mp3"), RecordOrigin::file, clock.addSecs(-120));
    file.duration = 12;
    file.sourceBookmark = makeSourceBookmark(QString::fromStdString(source.string()));
    file.segments = {
        {QStringLiteral("00:00"), std::nullopt, zh ? QStringLiteral("谢谢你今天来参加访谈。") : QStringLiteral("Thank you for joining the interview today.")},
        {QStringLiteral("00:05"), std::nullopt, zh ? QStringLiteral("我们从你的第一个项目说起吧。") : QStringLiteral("Let's begin with your first project.")},
        {QStringLiteral("00:12"), std::nullopt, zh ? QStringLiteral("好的。") : QStringLiteral("Sure.")},
    };
    saveRecord(file);

    AppStore& s = makeStore();
    ASSERT_TRUE(showRoot(s));
    s.records()->actions()->openRecordById(file.id.toString(QUuid::WithoutBraces));
    WAIT_TRUE(firstVisible("audioPlayerBar"));
    // The summary line and the player's total give one length.
    expectShown(QStringLiteral("00:12"));
    const QString length = s.strings().durationLabel(12);
    WAIT_TRUE(!visibleTexts().filter(length).isEmpty()) << length.toStdString();
    shoot("transcript-file-player");
}

// A video whose picture (15 s) outlasts its sound (13 s): Qt's player claims
// the container's 15 s, plays the sound and ends with it. The record keeps
// the sound's 13 s, and the bar goes by it.
TEST_P(RecordScreenshots, VideoTranscriptWhosePictureOutlastsItsSound)
{
    LODRA_REQUIRE(QGuiApplication::platformName() == QStringLiteral("xcb"), "an X display (run under scripts/test-env.sh)");
    start();
    const bool zh = language() == "zh";
    const fs::path source = dir.path() / "talk.mp4";
    const std::string command = "ffmpeg -nostdin -hide_banner -loglevel error -f lavfi -i "
                                "'sine=frequency=440:duration=13:sample_rate=44100' -f lavfi -i "
                                "testsrc=size=160x120:rate=10:duration=15 -ac 1 -c:v mpeg4 -c:a aac '"
        + source.string() + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);
    auto file = record(QStringLiteral("talk.mp4"), RecordOrigin::file, clock.addSecs(-120));
    file.duration = 13;
    file.sourceBookmark = makeSourceBookmark(QString::fromStdString(source.string()));
    file.segments = {
        {QStringLiteral("00:00"), std::nullopt, zh ? QStringLiteral("欢迎收看本期节目。") : QStringLiteral("Welcome to this week's show.")},
        {QStringLiteral("00:09"), std::nullopt, zh ? QStringLiteral("下次再见。") : QStringLiteral("See you next time.")},
    };
    saveRecord(file);

    AppStore& s = makeStore();
    ASSERT_TRUE(showRoot(s));
    s.records()->actions()->openRecordById(file.id.toString(QUuid::WithoutBraces));
    WAIT_TRUE(firstVisible("audioPlayerBar"));
    auto* playback = qobject_cast<AudioPlayback*>(firstVisible("audioPlayerBar")->property("playback").value<QObject*>());
    ASSERT_NE(playback, nullptr);
    WAIT_TRUE(playback->duration() > 0); // the player told its length
    expectShown(QStringLiteral("00:13"));
    EXPECT_FALSE(visibleTexts().contains(QStringLiteral("00:15")));
    const QString length = s.strings().durationLabel(13);
    WAIT_TRUE(!visibleTexts().filter(length).isEmpty()) << length.toStdString();
    shoot("transcript-video-player");
}

// Each scrolling screen of records keeps what it scrolls below the window's
// title row and its divider, wherever the scroll stops.
TEST_P(RecordScreenshots, ScrolledListsStayBelowTheTitleRow)
{
    LODRA_REQUIRE(QGuiApplication::platformName() == QStringLiteral("xcb"), "an X display (run under scripts/test-env.sh)");
    start();
    const bool zh = language() == "zh";
    TranscriptRecord talk;
    for (int i = 0; i < 30; ++i) {
        auto r = record((zh ? QStringLiteral("周会 %1 · 产品路线图") : QStringLiteral("Weekly sync %1: product roadmap")).arg(i),
                        i % 2 ? RecordOrigin::live : RecordOrigin::file, clock.addSecs(-3600 * i));
        if (i == 0) {
            r.segments.clear();
            for (int k = 0; k < 40; ++k)
                r.segments.push_back({QStringLiteral("00:%1").arg(k, 2, 10, QLatin1Char('0')), k % 3 + 1,
                                      zh ? QStringLiteral("第 %1 段：设计稿已经更新，客户反馈主要集中在导出功能上。").arg(k)
                                         : QStringLiteral("Segment %1: the designs are updated, and the feedback is mostly about export.").arg(k)});
            talk = r;
        }
        saveRecord(r);
        auto dictation = record(QStringLiteral("Quick dictation"), RecordOrigin::dictation, clock.addSecs(-1800 * i));
        dictation.segments = {{QStringLiteral("00:00"), std::nullopt, zh ? QStringLiteral("明天上午十点开会") : QStringLiteral("Meeting at ten tomorrow")}};
        saveRecord(dictation);
    }
    AppStore& s = makeStore();
    ASSERT_TRUE(showRoot(s));
    struct Screen {
        std::function<void()> show;
        const char* list;
        const char* shot;
    };
    const Screen screens[] = {
        {[&] { s.showHistory(); }, "historyList", "history-scrolled"},
        {[&] { s.records()->actions()->openRecordById(talk.id.toString(QUuid::WithoutBraces)); }, "segmentList", "transcript-scrolled"},
        {[&] { s.setView(AppView::dictation); }, "dictationList", "dictation-history-scrolled"},
    };
    for (const Screen& screen : screens) {
        SCOPED_TRACE(screen.list);
        screen.show();
        WAIT_TRUE(firstVisible(screen.list));
        // (The records load in the background.)
        QQuickItem* list = firstVisible(screen.list);
        WAIT_TRUE(list->property("contentHeight").toReal() > list->height() + 500);
        // Rows and gaps of every height pass the edge on the way down.
        for (qreal offset = 150; offset < 450; offset += 23)
            EXPECT_TRUE(titleRowClearAfterScrolling(screen.list, offset));
        shoot(screen.shot, 0);
    }
}

TEST_P(RecordScreenshots, RecordMenuDeleteConfirmationAndToast)
{
    LODRA_REQUIRE(QGuiApplication::platformName() == QStringLiteral("xcb"), "an X display (run under scripts/test-env.sh)");
    start();
    const auto r = record(language() == "zh" ? QStringLiteral("周会") : QStringLiteral("Weekly sync"), RecordOrigin::live, clock.addSecs(-300));
    saveRecord(r);
    AppStore& s = makeStore();
    ASSERT_TRUE(showRoot(s));

    // Right-click on the sidebar's recent transcript.
    QQuickItem* recent = nullptr;
    WAIT_TRUE((recent = textItem(window->contentItem(), r.title)));
    QTest::mouseClick(window.get(), Qt::RightButton, {}, recent->mapToScene(QPointF(recent->width() / 2, recent->height() / 2)).toPoint());
    WAIT_TRUE(firstVisible("recordMenuDelete"));
    QTest::mouseMove(window.get(), firstVisible("recordMenuDelete")->mapToScene(QPointF(20, 10)).toPoint());
    shoot("record-menu");

    QTest::mouseClick(window.get(), Qt::LeftButton, {}, firstVisible("recordMenuDelete")->mapToScene(QPointF(20, 10)).toPoint());
    expectShown(s.strings().deleteConfirmTitle);
    shoot("delete-confirmation");
    QMetaObject::invokeMethod(window->findChild<QObject*>(QStringLiteral("deleteConfirmation")), "reject");
    WAIT_TRUE(!s.records()->actions()->pendingDelete());

    // The test store's toast lasts 200 ms: taken as soon as it is in.
    s.toaster()->show(s.strings().toastCopied);
    expectShown(s.strings().toastCopied);
    shoot("toast", 40);
}

INSTANTIATE_TEST_SUITE_P(Languages, RecordScreenshots, ::testing::Values("en", "zh"));

} // namespace
