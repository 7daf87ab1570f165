// The history screen and the transcript view in the root view over a real
// store, offscreen: search as you type, the chips, the empty texts, opening
// and deleting from a row, the record menu, the transcript's badges and
// buttons, and the player bar made once per audio file.
#include "app/root_view_fixture.h"

#include <QClipboard>
#include <QFile>
#include <QGuiApplication>

using namespace lodra;
using namespace lodra::test;

namespace {

QPoint centerOf(QQuickItem* item)
{
    return item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
}

class RecordScreensTest : public RootViewTest {
protected:
    // Items called `name` in the scene (the list views' rows, headers and
    // footers are found only through the item tree), top to bottom; only
    // visible ones unless `all`.
    QList<QQuickItem*> visibleItems(const char* name, bool all = false) const
    {
        QList<QQuickItem*> items;
        QQuickItem* root = window->contentItem()->parentItem() ? window->contentItem()->parentItem() : window->contentItem();
        collect(root, QString::fromLatin1(name), all, items); // popups live beside the content
        std::sort(items.begin(), items.end(), [](QQuickItem* a, QQuickItem* b) {
            return a->mapToScene({0, 0}).y() < b->mapToScene({0, 0}).y();
        });
        return items;
    }
    QQuickItem* find(const char* name) const { return visibleItems(name, true).value(0); }
    static void collect(QQuickItem* item, const QString& name, bool all, QList<QQuickItem*>& items)
    {
        if (!all && (!item->isVisible() || item->opacity() == 0))
            return;
        if (item->objectName() == name && (all || item->width() > 0))
            items.append(item);
        for (QQuickItem* child : item->childItems())
            collect(child, name, all, items);
    }
    // The titles of the history rows shown, in order.
    QStringList rowTitles() const
    {
        QStringList titles;
        for (QQuickItem* row : visibleItems("historyRow"))
            titles.append(row->property("title").toString());
        return titles;
    }
    QString text(const char* name) const { return find(name)->property("text").toString(); }
    bool shown(const char* name) const
    {
        QQuickItem* item = find(name);
        return item && item->isVisible();
    }
    void click(QQuickItem* item, Qt::MouseButton button = Qt::LeftButton)
    {
        ASSERT_TRUE(item);
        QTest::mouseClick(window.get(), button, {}, centerOf(item));
    }

    TranscriptRecord withSegments(TranscriptRecord r, QList<TranscriptRecord::Segment> segments)
    {
        r.segments = std::move(segments);
        return r;
    }
};

TEST_F(RecordScreensTest, SearchAsYouTypeAndTheChipsFilterTheList)
{
    saveRecord(record(QStringLiteral("Weekly sync"), RecordOrigin::live, clock.addSecs(-60)));
    saveRecord(withSegments(record(QStringLiteral("Budget review"), RecordOrigin::file, clock.addSecs(-120)),
                            {{QStringLiteral("00:00"), std::nullopt, QStringLiteral("Quarterly NUMBERS look fine")}}));
    saveRecord(record(QStringLiteral("Old note"), std::nullopt, clock.addSecs(-180)));
    saveRecord(record(QStringLiteral("Dictated line"), RecordOrigin::dictation, clock.addSecs(-240)));
    AppStore& s = makeStore();
    ASSERT_TRUE(showRoot(s));
    s.showHistory();
    WAIT_TRUE(find("historyView"));

    // Dictations never appear here.
    WAIT_EQ(rowTitles(), (QStringList{"Weekly sync", "Budget review", "Old note"}));
    EXPECT_EQ(text("historyCount"), s.strings().recordsCount(3));
    EXPECT_FALSE(shown("historySearchClear"));

    // Typing searches segment texts case-insensitively, keystroke by keystroke.
    click(find("historySearchField"));
    for (const char c : std::string("numbers")) {
        QTest::keyClick(window.get(), c);
        QTest::qWait(20); // a person types slower than this
    }
    EXPECT_EQ(s.records()->historySearch(), QStringLiteral("numbers"));
    WAIT_EQ(rowTitles(), QStringList{"Budget review"});
    EXPECT_EQ(text("historyCount"), s.strings().recordsCount(1));
    ASSERT_TRUE(shown("historySearchClear"));
    click(find("historySearchClear"));
    EXPECT_EQ(s.records()->historySearch(), QString());
    WAIT_EQ(rowTitles().size(), 3);
    EXPECT_EQ(find("historySearchField")->property("text").toString(), QString());

    // Spaces only: the clear button shows, nothing is filtered out.
    s.records()->setHistorySearch(QStringLiteral("   "));
    EXPECT_TRUE(shown("historySearchClear"));
    EXPECT_EQ(rowTitles().size(), 3);
    s.records()->setHistorySearch(QString());

    // The chips; Live also lists records without an origin.
    struct Chip {
        const char* name;
        QString filter;
        QStringList titles;
    };
    for (const Chip& chip : {Chip{"chipLive", "live", {"Weekly sync", "Old note"}}, Chip{"chipFile", "file", {"Budget review"}},
                             Chip{"chipAll", "", {"Weekly sync", "Budget review", "Old note"}}}) {
        click(find(chip.name));
        EXPECT_EQ(s.records()->historyFilterName(), chip.filter) << chip.name;
        WAIT_EQ(rowTitles(), chip.titles);
    }

    // Nothing matches: the no-match text, a count of 0.
    s.records()->setHistorySearch(QStringLiteral("zebra"));
    WAIT_TRUE(rowTitles().isEmpty());
    WAIT_TRUE(shown("historyEmptyText"));
    EXPECT_EQ(text("historyEmptyText"), s.strings().noMatches);
    EXPECT_EQ(text("historyCount"), s.strings().recordsCount(0));

    // Search and chip outlive the screen.
    s.records()->setHistoryFilter(RecordOrigin::file);
    s.setViewName(QStringLiteral("live"));
    s.showHistory();
    WAIT_TRUE(find("historyView"));
    EXPECT_EQ(find("historySearchField")->property("text").toString(), QStringLiteral("zebra"));
}

TEST_F(RecordScreensTest, WithNoRecordsAtAllTheEmptyTextInvitesAFirstRecording)
{
    AppStore& s = makeStore();
    ASSERT_TRUE(showRoot(s));
    s.showHistory();
    WAIT_TRUE(shown("historyEmptyText"));
    EXPECT_EQ(text("historyEmptyText"), s.strings().historyEmpty);
    EXPECT_EQ(text("historyCount"), s.strings().recordsCount(0));
}

TEST_F(RecordScreensTest, WithOnlyDictationsTheEmptyTextSaysNothingMatches)
{
    saveRecord(record(QStringLiteral("Dictated line"), RecordOrigin::dictation, clock.addSecs(-60)));
    AppStore& s = makeStore();
    ASSERT_TRUE(showRoot(s));
    s.showHistory();
    WAIT_TRUE(shown("historyEmptyText"));
    EXPECT_EQ(text("historyEmptyText"), s.strings().noMatches);
}

TEST_F(RecordScreensTest, RowsShowTheirOriginOpenOnClickAndGoToDeletionFromTrashOrMenu)
{
    const auto live = record(QStringLiteral("Weekly sync"), RecordOrigin::live, clock.addSecs(-60));
    const auto file = record(QStringLiteral("Budget review"), RecordOrigin::file, clock.addSecs(-120));
    saveRecord(live);
    saveRecord(file);
    AppStore& s = makeStore();
    ASSERT_TRUE(showRoot(s));
    s.showHistory();
    WAIT_EQ(rowTitles().size(), 2);
    QList<QQuickItem*> rows = visibleItems("historyRow");
    auto icon = [](QQuickItem* row) { return row->findChild<QQuickItem*>(QStringLiteral("originIcon"))->property("name").toString(); };
    EXPECT_EQ(icon(rows[0]), QStringLiteral("waveform"));
    EXPECT_EQ(icon(rows[1]), QStringLiteral("doc"));

    // The trash shows under the pointer; it marks the record and stays here.
    QQuickItem* trash = rows[1]->findChild<QQuickItem*>(QStringLiteral("rowDeleteButton"));
    EXPECT_FALSE(trash->isVisible());
    QTest::mouseMove(window.get(), centerOf(rows[0]));
    QTest::mouseMove(window.get(), centerOf(rows[1]));
    WAIT_TRUE(trash->isVisible());
    QTest::qWait(50); // laid out in the next frame
    QTest::mouseMove(window.get(), centerOf(trash));
    click(trash);
    ASSERT_TRUE(s.records()->actions()->pendingDelete());
    EXPECT_EQ(s.records()->actions()->pendingDelete()->id, file.id);
    EXPECT_EQ(s.viewName(), QStringLiteral("history"));
    QObject* dialog = window->findChild<QObject*>(QStringLiteral("deleteConfirmation"));
    WAIT_TRUE(dialog->property("visible").toBool());
    QMetaObject::invokeMethod(dialog, "reject");
    WAIT_TRUE(!s.records()->actions()->pendingDelete());

    // The right-click menu: one delete row drawn with the menu components.
    click(rows[0], Qt::RightButton);
    QObject* menu = rows[0]->findChild<QObject*>(QStringLiteral("recordMenu"));
    ASSERT_TRUE(menu);
    WAIT_TRUE(menu->property("opened").toBool());
    QQuickItem* deleteRow = nullptr;
    WAIT_TRUE((deleteRow = visibleItems("recordMenuDelete").value(0)));
    click(deleteRow);
    ASSERT_TRUE(s.records()->actions()->pendingDelete());
    EXPECT_EQ(s.records()->actions()->pendingDelete()->id, live.id);
    WAIT_TRUE(!menu->property("visible").toBool());
    QQuickItem* confirm = nullptr;
    WAIT_TRUE((confirm = visibleItems("deleteButton").value(0)));
    click(confirm);
    WAIT_EQ(rowTitles(), QStringList{"Budget review"});

    // A click elsewhere on the row opens the record; back returns here.
    click(visibleItems("historyRow").value(0));
    WAIT_EQ(s.viewName(), QStringLiteral("detail"));
    EXPECT_EQ(s.records()->actions()->selectedRecord()->id, file.id);
    WAIT_TRUE(find("detailBack"));
    click(find("detailBack"));
    WAIT_EQ(s.viewName(), QStringLiteral("history"));
}

TEST_F(RecordScreensTest, DeleteConfirmationIsARoundedCardInTheMiddleInTheHouseFont)
{
    const auto r = record(QStringLiteral("Weekly sync"), RecordOrigin::live, clock.addSecs(-60));
    saveRecord(r);
    AppStore& s = makeStore();
    ASSERT_TRUE(showRoot(s));
    s.records()->actions()->requestDelete(r.id.toString(QUuid::WithoutBraces));
    QQuickItem* title = nullptr;
    WAIT_TRUE((title = visibleItems("deleteTitle").value(0)));
    EXPECT_EQ(title->property("text").toString(), s.strings().deleteConfirmTitle);
    // (English in the house font's Latin face.)
    EXPECT_EQ(title->property("font").value<QFont>().family(), QStringLiteral("Noto Sans CJK KR"));
    auto* dialog = window->findChild<QObject*>(QStringLiteral("deleteConfirmation"));
    auto* background = dialog->property("background").value<QQuickItem*>();
    ASSERT_TRUE(background);
    const QRectF card = background->mapRectToScene(QRectF(0, 0, background->width(), background->height()));
    EXPECT_NEAR(card.center().x(), window->width() / 2.0, 2);
    EXPECT_NEAR(card.center().y(), window->height() / 2.0, 2);
    // The title sits inside the card, not at the window's corner.
    EXPECT_TRUE(card.contains(title->mapRectToScene(QRectF(0, 0, title->width(), title->height()))));
}

TEST_F(RecordScreensTest, TranscriptShowsBadgesAndItsButtonsCopyAndExport)
{
    const auto r = withSegments(record(QStringLiteral("Team call"), RecordOrigin::live, clock.addSecs(-60)),
                                {{QStringLiteral("00:00"), 1, QStringLiteral("Good morning")},
                                 {QStringLiteral("00:05"), 2, QStringLiteral("Hi there")},
                                 {QStringLiteral("00:09"), std::nullopt, QStringLiteral("(noise)")},
                                 {QStringLiteral("00:12"), 4, QStringLiteral("Late joiner")}});
    saveRecord(r);
    AppStore& s = makeStore();
    ASSERT_TRUE(showRoot(s));
    s.records()->actions()->openRecordById(r.id.toString(QUuid::WithoutBraces));
    WAIT_EQ(visibleItems("segmentRow").size(), 4);
    EXPECT_EQ(text("detailTitle"), QStringLiteral("Team call"));
    EXPECT_EQ(text("detailSummary"), s.records()->actions()->recordSummaryLine(r));

    // Badges only where there is a speaker; 4 shares the colours of 1.
    const QList<QQuickItem*> badges = visibleItems("speakerBadge");
    ASSERT_EQ(badges.size(), 3);
    EXPECT_EQ(badges[0]->property("color"), badges[2]->property("color"));
    EXPECT_NE(badges[0]->property("color"), badges[1]->property("color"));
    QStringList names;
    for (QQuickItem* name : visibleItems("speakerName"))
        names.append(name->property("text").toString());
    EXPECT_EQ(names, (QStringList{s.strings().spName(1), s.strings().spName(2), s.strings().spName(4)}));
    // The text can be selected and copied.
    QQuickItem* firstText = visibleItems("segmentText").value(0);
    EXPECT_TRUE(firstText->property("selectByMouse").toBool());
    EXPECT_TRUE(firstText->property("readOnly").toBool());

    click(find("copyAllButton"));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), s.records()->actions()->exportText(r));
    EXPECT_EQ(s.toaster()->current(), s.strings().toastCopied);

    struct Export {
        const char* button;
        const char* name;
        QString contents;
    };
    for (const Export& e : {Export{"exportTxtButton", "out.txt", s.records()->actions()->exportText(r)}, Export{"exportSrtButton", "out.srt", s.records()->actions()->srtText(r)}}) {
        const fs::path target = dir.path() / e.name;
        dialogs->saveAnswer = QString::fromStdString(target.string());
        click(find(e.button));
        QFile written(QString::fromStdString(target.string()));
        ASSERT_TRUE(written.open(QIODevice::ReadOnly)) << e.name;
        EXPECT_EQ(QString::fromUtf8(written.readAll()), e.contents) << e.name;
    }
    EXPECT_EQ(dialogs->lastName, QStringLiteral("Team call.srt"));
}

TEST_F(RecordScreensTest, APlayerBarOnlyForAudioThatExistsAndANewOneForEachFile)
{
    fs::create_directories(dataRoot() / "Audio");
    auto withAudio = [&](const char* title, const char* audio, bool exists, int minutesAgo) {
        auto r = record(QString::fromLatin1(title), RecordOrigin::live, clock.addSecs(-60 * minutesAgo), QString::fromLatin1(audio));
        if (exists)
            std::ofstream(dataRoot() / "Audio" / audio) << "not really audio";
        saveRecord(r);
        return r;
    };
    const auto first = withAudio("First", "first.m4a", true, 1);
    const auto second = withAudio("Second", "second.m4a", true, 2);
    const auto gone = withAudio("Gone", "gone.m4a", false, 3);
    auto fromFile = record(QStringLiteral("From a file"), RecordOrigin::file, clock.addSecs(-240));
    std::ofstream(dir.path() / "source.mp3") << "source";
    fromFile.sourceBookmark = makeSourceBookmark(QString::fromStdString((dir.path() / "source.mp3").string()));
    saveRecord(fromFile);
    AppStore& s = makeStore();
    ASSERT_TRUE(showRoot(s));

    auto bar = [&]() -> QQuickItem* { return visibleItems("audioPlayerBar").value(0); };
    auto playbackOf = [](QQuickItem* b) { return b->property("playback").value<QObject*>(); };

    s.records()->actions()->openRecordById(first.id.toString(QUuid::WithoutBraces));
    WAIT_TRUE(bar());
    QPointer<QObject> firstPlayback = playbackOf(bar());
    EXPECT_TRUE(bar()->property("source").toUrl().toLocalFile().endsWith(QStringLiteral("/Audio/first.m4a")));

    // The record rewritten with the same audio (speaker labels added): the
    // same player goes on.
    auto relabelled = first;
    relabelled.segments[1].speaker = 2;
    s.records()->actions()->insertRecord(relabelled);
    QCoreApplication::processEvents();
    ASSERT_TRUE(bar());
    EXPECT_EQ(playbackOf(bar()), firstPlayback.data());

    // Another record with audio: a fresh player; the old one is gone.
    s.records()->actions()->openRecordById(second.id.toString(QUuid::WithoutBraces));
    WAIT_TRUE(bar() && bar()->property("source").toUrl().toLocalFile().endsWith(QStringLiteral("/Audio/second.m4a")));
    WAIT_TRUE(playbackOf(bar()) != firstPlayback.data());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(firstPlayback.isNull());
    EXPECT_EQ(playbackOf(bar())->property("current").toDouble(), 0.0);
    EXPECT_FALSE(playbackOf(bar())->property("playing").toBool());

    // A recording whose file is gone: no player, and nothing said.
    s.records()->actions()->openRecordById(gone.id.toString(QUuid::WithoutBraces));
    WAIT_EQ(text("detailTitle"), QStringLiteral("Gone"));
    QCoreApplication::processEvents();
    EXPECT_FALSE(bar());
    EXPECT_FALSE(s.toaster()->visible());

    // A file record plays its source while it is still there.
    s.records()->actions()->openRecordById(fromFile.id.toString(QUuid::WithoutBraces));
    WAIT_TRUE(bar());
    EXPECT_EQ(bar()->property("source").toUrl().toLocalFile(), QString::fromStdString((dir.path() / "source.mp3").string()));
}

} // namespace

