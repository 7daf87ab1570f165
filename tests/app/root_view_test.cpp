// The window shell over a real store: view switching, the divider, the
// sidebar's recents and badge, the toast, the delete confirmation and the
// update card.
#include "app/root_view_fixture.h"

#include "app/held_recovery.h"

#include <QScopeGuard>

#include <sys/inotify.h>
#include <unistd.h>

using namespace lodra;
using namespace lodra::test;

namespace {

QPoint centerOf(QQuickItem* item)
{
    return item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
}

// Counts the times a file in `folder` called `name` is written: QSaveFile
// puts every new version in place at once, by creating the name (the first
// time) or renaming onto it. The kernel queues the
// events as the writes happen, so a count taken afterwards is exact.
class FileWriteCounter {
public:
    FileWriteCounter(const fs::path& folder, std::string name)
        : fd_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC))
        , name_(std::move(name))
    {
        fs::create_directories(folder);
        inotify_add_watch(fd_, folder.c_str(), IN_CREATE | IN_MOVED_TO);
    }
    ~FileWriteCounter() { ::close(fd_); }
    int take()
    {
        alignas(inotify_event) char buffer[8192];
        ssize_t n;
        while ((n = ::read(fd_, buffer, sizeof buffer)) > 0) {
            for (char* p = buffer; p < buffer + n;) {
                const auto* e = reinterpret_cast<const inotify_event*>(p);
                if (e->len > 0 && name_ == e->name)
                    ++count_;
                p += sizeof(inotify_event) + e->len;
            }
        }
        return std::exchange(count_, 0);
    }

private:
    int fd_;
    std::string name_;
    int count_ = 0;
};

} // namespace

TEST_F(RootViewTest, SwitchingViewsGivesAFreshScreenAndTheTitleFollows)
{
    AppStore& s = makeStore();
    ASSERT_TRUE(showRoot(s));
    QQuickItem* first = find("liveView");
    ASSERT_TRUE(first);
    QPointer<QQuickItem> firstScreen(first);
    first->setProperty("sourceMenuOpen", true);
    s.setViewName(QStringLiteral("files"));
    s.setViewName(QStringLiteral("live"));
    // The screen from before is destroyed, not reused: its state is gone.
    WAIT_TRUE(firstScreen.isNull());
    QQuickItem* again = find("liveView");
    ASSERT_TRUE(again);
    EXPECT_FALSE(again->property("sourceMenuOpen").toBool());
    EXPECT_EQ(find("titleText")->property("text").toString(), QStringLiteral("Live transcription"));
    s.setViewName(QStringLiteral("settings"));
    EXPECT_EQ(find("titleText")->property("text").toString(), QStringLiteral("Settings"));
}

TEST_F(RootViewTest, DraggingTheDividerSetsAClampedSidebarWidth)
{
    AppStore& s = makeStore();
    ASSERT_TRUE(showRoot(s));
    QQuickItem* handle = find("dividerHandle");
    ASSERT_TRUE(handle);
    struct Case {
        int toX;
        double width;
    } cases[] = {{0, 200}, {280, 280}, {700, 360}};
    for (auto c : cases) {
        const QPoint start = centerOf(handle);
        QTest::mousePress(window.get(), Qt::LeftButton, {}, start);
        QTest::mouseMove(window.get(), QPoint(start.x() + (c.toX - start.x()) / 2, start.y()));
        QTest::mouseMove(window.get(), QPoint(c.toX, start.y()));
        QTest::mouseRelease(window.get(), Qt::LeftButton, {}, QPoint(c.toX, start.y()));
        EXPECT_DOUBLE_EQ(s.preferences()->sidebarWidth(), c.width) << "drag to " << c.toX;
    }
    EXPECT_EQ(reread().doubleValue("lodra.sidebarWidth"), 360.0); // persisted
}

TEST_F(RootViewTest, ADividerDragWritesTheSettingsFileOnceOnRelease)
{
    AppStore& s = makeStore();
    ASSERT_TRUE(showRoot(s));
    QQuickItem* handle = find("dividerHandle");
    ASSERT_TRUE(handle);
    FileWriteCounter writes(fs::path(settingsPath().toStdString()).parent_path(), "settings.json");
    // Presses the handle, moves through `xs` in small steps, releases.
    auto drag = [&](std::initializer_list<int> xs) {
        QPoint at = centerOf(handle);
        QTest::mousePress(window.get(), Qt::LeftButton, {}, at);
        for (int x : xs) {
            const QPoint from = at;
            for (int step = 1; step <= 10; ++step)
                QTest::mouseMove(window.get(), at = QPoint(from.x() + (x - from.x()) * step / 10, from.y()));
        }
        EXPECT_EQ(writes.take(), 0) << "written while dragging";
        QTest::mouseRelease(window.get(), Qt::LeftButton, {}, at);
    };
    drag({300});
    EXPECT_DOUBLE_EQ(s.preferences()->sidebarWidth(), 300);
    EXPECT_EQ(writes.take(), 1);
    EXPECT_EQ(reread().doubleValue("lodra.sidebarWidth"), 300.0);

    drag({220, 300}); // out and back: the width saved is the width held
    EXPECT_EQ(writes.take(), 0);
    drag({340, 250});
    EXPECT_DOUBLE_EQ(s.preferences()->sidebarWidth(), 250);
    EXPECT_EQ(writes.take(), 1);
    s.preferences()->setSidebarWidth(250); // unchanged: the file is left alone
    EXPECT_EQ(writes.take(), 0);
}

TEST_F(RootViewTest, SidebarListsTheTenNewestTranscriptsButNoDictations)
{
    for (int i = 0; i < 12; ++i)
        saveRecord(record(QStringLiteral("Meeting %1").arg(i), RecordOrigin::live, clock.addSecs(-60 * (i + 1))));
    saveRecord(record(QStringLiteral("Dictated"), RecordOrigin::dictation, clock.addSecs(-1)));
    AppStore& s = makeStore();
    ASSERT_TRUE(showRoot(s));
    const QStringList texts = visibleTexts();
    for (int i = 0; i < 10; ++i)
        EXPECT_TRUE(texts.contains(QStringLiteral("Meeting %1").arg(i))) << i;
    EXPECT_FALSE(texts.contains(QStringLiteral("Meeting 10")));
    EXPECT_FALSE(texts.contains(QStringLiteral("Dictated")));
    EXPECT_TRUE(texts.contains(s.strings().viewAll));
    EXPECT_TRUE(find("recentsHeader")->isVisible());
}

TEST_F(RootViewTest, WithoutTranscriptsTheSidebarHasNoRecents)
{
    saveRecord(record(QStringLiteral("Dictated"), RecordOrigin::dictation, clock.addSecs(-1)));
    AppStore& s = makeStore();
    ASSERT_TRUE(showRoot(s));
    EXPECT_FALSE(find("recentsHeader")->isVisible());
    EXPECT_FALSE(visibleTexts().contains(s.strings().viewAll));
}

TEST_F(RootViewTest, FilesBadgeShowsWorkingJobs)
{
    AppStore& s = makeStore();
    ASSERT_TRUE(showRoot(s));
    const QString badge = s.strings().badge(1);
    EXPECT_FALSE(visibleTexts().contains(badge));
    FileJob job;
    job.id = QStringLiteral("job-1");
    job.name = QStringLiteral("talk.mp3");
    job.status = JobStatus::working(10);
    s.files()->setJobs({job});
    EXPECT_TRUE(visibleTexts().contains(badge));
}

TEST_F(RootViewTest, ToastShowsAndHidesAfterItsTime)
{
    AppStore& s = makeStore(); // the fixture's toast lasts 200 ms
    ASSERT_TRUE(showRoot(s));
    QQuickItem* toast = find("toast");
    ASSERT_TRUE(toast);
    EXPECT_FALSE(toast->isVisible());
    s.toaster()->show(QStringLiteral("First"));
    s.toaster()->show(QStringLiteral("Second")); // replaces the text in place
    WAIT_TRUE(toast->isVisible());
    EXPECT_EQ(toast->property("message").toString(), QStringLiteral("Second"));
    WAIT_TRUE(!toast->isVisible());
}

// Toasts of every shape (one line, several, the longest the program says,
// in both languages) at every window width from the least (1000) up, beside
// the narrowest, the default and the widest sidebar: none covers the
// sidebar, whose items (the Settings item at its foot among them) run down
// its whole height, and none reaches past the window's right edge.
TEST_F(RootViewTest, NoToastCoversTheSidebarAtAnyWidth)
{
    toastDurationMs = 60'000;
    AppStore& s = makeStore();
    ASSERT_TRUE(showRoot(s));
    QQuickItem* root = find("root");
    QQuickItem* toast = find("toast");
    QQuickItem* sidebar = find("sidebarSlot");
    ASSERT_TRUE(root && toast && sidebar);

    QStringList texts;
    for (const L10n* t : {&L10n::en(), &L10n::zh()}) {
        t->forEachText([&](const char* name, const QString& text) {
            if (QByteArray(name).startsWith("toast"))
                texts.append(text);
        });
        const QString file = QStringLiteral("2026-03-10 quarterly planning with the design and research teams (final cut).mov");
        texts.append(t->toastRecovery({.recovered = 3, .withLoss = 2, .recordingsWaiting = 2, .recordingsCause = nerova::DiskCause::ioError,
                                       .mostParts = 4, .keptForNextLaunch = 2}));
        texts.append(t->toastFileFailed(file, t->saveFailed(nerova::DiskCause::noFreeFiles)));
        for (int cause = 0; cause <= static_cast<int>(nerova::lastDiskCause); ++cause)
            texts.append(t->sessionAtRisk(static_cast<nerova::DiskCause>(cause)));
        texts.append(t->toastLinkHandlerSkipped(QStringLiteral("/home/someone/.local/share/applications")));
        // Two parts that cannot be used, told in one toast, each naming the
        // file that is cut short.
        const nerova::ModuleFileFault library{nerova::ModuleFault::cutShort, "libwhisper.so.1", 4096, 7342792, {}};
        const nerova::ModuleFileFault player{nerova::ModuleFault::cutShort, "liblodra-playback.so", 4096, 412360, {}};
        texts.append(t->toastDiarNeedsEngines(library) + QLatin1Char('\n') + t->playUnavailable(player));
        texts.append(t->toastCopied);
    }

    QStringList faults;
    for (const int width : {1000, 1100, 1232, 1600}) {
        for (const double sidebarWidth : {200.0, 236.0, 360.0}) {
            window->resize(width, 800);
            s.preferences()->setSidebarWidth(sidebarWidth);
            ASSERT_TRUE(waitUntil([&] {
                return qAbs(root->width() - width) < 0.5 && qAbs(sidebar->width() - sidebarWidth) < 0.5;
            })) << width << " px, sidebar " << sidebarWidth;
            const QRectF side = sidebar->mapRectToScene(QRectF(0, 0, sidebar->width(), sidebar->height()));
            for (const QString& text : texts) {
                s.toaster()->show(text);
                const QRectF shown = toast->mapRectToScene(QRectF(0, 0, toast->width(), toast->height()));
                if (shown.left() < side.right() || shown.right() > width)
                    faults.append(QStringLiteral("%1 px, sidebar %2: toast %3..%4 (%5)")
                                      .arg(width)
                                      .arg(sidebarWidth)
                                      .arg(shown.left())
                                      .arg(shown.right())
                                      .arg(text.left(40)));
            }
        }
    }
    EXPECT_TRUE(faults.isEmpty()) << faults.size() << " toasts cover the sidebar or leave the window, among them:\n"
                                  << faults.mid(0, 8).join(QLatin1Char('\n')).toStdString();
}

// The lines that say a list is empty, while the list is still coming: the
// records being read at the start, then a live session a crash cut short
// being recovered (its untranscribed audio held by the test). Each screen
// that lists records says nothing while they are read, says a recovery runs
// while it does (not that there are no transcripts), and once the recovered
// record is saved lists it; in both languages.
TEST_F(RootViewTest, NoScreenSaysItsListIsEmptyWhileRecordsAreReadOrRecovered)
{
    struct Line {
        const char* view;
        const char* item; // the empty list's line
        const char* count; // the list's count, if it shows one
    };
    const Line lines[] = {
        {"live", "historyEmpty", nullptr},
        // The history's own line while a recovery runs (whatever the list
        // holds); its empty-list line stays hidden meanwhile.
        {"history", "historyRecovering", "historyCount"},
        {"dictation", "dictationEmptyText", "dictationCount"},
    };
    for (const char* language : {"en", "zh"}) {
        SCOPED_TRACE(language);
        fs::remove_all(dataRoot());
        writeSettings(std::string(R"({"lodra.language": ")") + language
                      + R"(", "lodra.diarization": false, "lodra.saveAudio": false})");
        leaveCutShortSession(dataRoot() / "Sessions", clock.addSecs(-3600));
        auto gate = std::make_shared<RecoveryGate>();
        const auto openAtTheEnd = qScopeGuard([gate] { gate->open(); });
        adjustServices = [gate](AppServices& services) { holdRecoveryAt(services, gate); };
        // As the program starts: the records are read once the window shows.
        adjustOptions = [](AppStoreOptions& options) {
            options.loadRecordsInBackground = true;
            options.holdStartUpUntilShown = true;
        };
        AppStore& s = makeStore();
        ASSERT_TRUE(showRoot(s));
        const L10n& t = s.strings();
        // An item of the screen shown (a screen left behind may not be
        // gone yet).
        std::function<QQuickItem*(QQuickItem*, const char*)> inScene = [&](QQuickItem* from, const char* name) {
            if (from->objectName() == QLatin1String(name))
                return from;
            for (QQuickItem* child : from->childItems())
                if (QQuickItem* found = inScene(child, name))
                    return found;
            return static_cast<QQuickItem*>(nullptr);
        };
        auto showing = [&](const Line& line) {
            s.setViewName(QString::fromLatin1(line.view));
            QQuickItem* item = nullptr;
            EXPECT_TRUE(waitUntil([&] { return (item = inScene(window->contentItem(), line.item)) != nullptr; }))
                << line.view;
            return item;
        };
        auto countShown = [&](const Line& line) {
            auto* count = line.count ? inScene(window->contentItem(), line.count) : nullptr;
            return count && count->isVisible();
        };

        // The records are not read yet: no list says it is empty, or counts.
        ASSERT_FALSE(s.records()->loaded());
        for (const Line& line : lines) {
            SCOPED_TRACE(line.view);
            QQuickItem* item = showing(line);
            ASSERT_TRUE(item);
            EXPECT_FALSE(item->isVisible());
            EXPECT_FALSE(countShown(line));
        }

        // Read: the recovery runs, held where it transcribes the rest.
        s.releaseBootstrap();
        WAIT_TRUE(s.records()->loaded());
        WAIT_TRUE(gate->reached());
        EXPECT_TRUE(s.live()->recovering());
        for (const Line& line : lines) {
            SCOPED_TRACE(line.view);
            QQuickItem* item = showing(line);
            ASSERT_TRUE(item);
            const bool dictations = std::string(line.view) == "dictation"; // none are recovered
            EXPECT_TRUE(item->isVisible());
            EXPECT_EQ(item->property("text").toString().toStdString(),
                      (dictations ? t.dictEmptyHint(s.dictation()->hotkeyText()) : t.historyRecovering).toStdString());
            if (line.count)
                EXPECT_TRUE(countShown(line));
        }

        // Recovered: the record is listed, and the lines are gone.
        gate->open();
        WAIT_TRUE(!s.live()->recovering());
        ASSERT_EQ(s.records()->count(), 1);
        EXPECT_EQ(s.records()->records().front().segments.size(), 2u);
        for (const Line& line : lines) {
            SCOPED_TRACE(line.view);
            QQuickItem* item = showing(line);
            ASSERT_TRUE(item);
            EXPECT_EQ(item->isVisible(), std::string(line.view) == "dictation");
        }
        WAIT_TRUE(visibleTexts().contains(s.records()->records().front().title)); // the sidebar's recents
        WAIT_TRUE(s.live()->pendingWork() == 0);
        TearDown();
    }
}

TEST_F(RootViewTest, DeleteConfirmationDeletesOrCancels)
{
    auto keep = record(QStringLiteral("Keep me"), RecordOrigin::live, clock.addSecs(-60));
    auto drop = record(QStringLiteral("Drop me"), RecordOrigin::file, clock.addSecs(-120));
    saveRecord(keep);
    saveRecord(drop);
    AppStore& s = makeStore();
    ASSERT_TRUE(showRoot(s));
    // Nothing asked yet: no dialog (it is made when first asked for).
    EXPECT_FALSE(window->findChild<QObject*>(QStringLiteral("deleteConfirmation")));

    // Cancelling leaves the record and clears the mark.
    s.records()->actions()->requestDelete(keep.id.toString(QUuid::WithoutBraces));
    QObject* dialog = nullptr;
    WAIT_TRUE((dialog = window->findChild<QObject*>(QStringLiteral("deleteConfirmation"))));
    WAIT_TRUE(dialog->property("visible").toBool());
    QMetaObject::invokeMethod(dialog, "reject");
    WAIT_TRUE(!s.records()->actions()->pendingDeleteValue().isValid());
    EXPECT_EQ(s.records()->records().size(), 2);

    // Confirming deletes it, file included.
    s.records()->actions()->requestDelete(drop.id.toString(QUuid::WithoutBraces));
    WAIT_TRUE(dialog->property("visible").toBool());
    auto* message = window->findChild<QQuickItem*>(QStringLiteral("deleteMessage"));
    ASSERT_TRUE(message);
    EXPECT_TRUE(message->property("text").toString().startsWith(QStringLiteral("Drop me\n")));
    QQuickItem* button = window->findChild<QQuickItem*>(QStringLiteral("deleteButton"));
    ASSERT_TRUE(button);
    QTest::mouseClick(window.get(), Qt::LeftButton, {}, centerOf(button));
    WAIT_EQ(s.records()->records().size(), 1);
    EXPECT_FALSE(fs::exists(dataRoot() / "Records" / (drop.id.toString(QUuid::WithoutBraces).toUpper().toStdString() + ".json")));
    WAIT_TRUE(!dialog->property("visible").toBool());
}

TEST_F(RootViewTest, UpdateCardFollowsThePhase)
{
    AppStore& s = makeStore();
    ASSERT_TRUE(showRoot(s));
    QQuickItem* card = find("updateCard");
    ASSERT_TRUE(card);
    EXPECT_FALSE(card->isVisible()); // idle: not drawn
    EXPECT_EQ(card->height(), 0);

    updates->setPhase({UpdateController::Phase::Kind::available, QStringLiteral("1.4.0")});
    ASSERT_TRUE(card->isVisible());
    WAIT_TRUE(card->width() > 0 && card->y() > 0); // laid out on the next polish
    EXPECT_EQ(find("updateVersion")->property("text").toString(), QStringLiteral("v1.4.0"));
    EXPECT_TRUE(find("updateAction")->isVisible());
    QTest::mouseClick(window.get(), Qt::LeftButton, {}, centerOf(card));
    EXPECT_EQ(log->count("updates.primaryAction"), 1);

    updates->setPhase({UpdateController::Phase::Kind::downloading, QStringLiteral("1.4.0")});
    EXPECT_FALSE(find("updateAction")->isVisible());

    updates->setPhase({UpdateController::Phase::Kind::ready, QStringLiteral("1.4.0")});
    EXPECT_FALSE(find("updateVersion")->isVisible()); // ready shows no version
    EXPECT_EQ(find("updateAction")->property("text").toString(), s.strings().updRestart);
}
