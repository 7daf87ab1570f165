// The live and files screens on the harness's real X server, in English and
// in Chinese: the live page ready, a recording on the demo engine, and the
// files page with a queue in every status (a failure saying why, a transcript
// kept after its record could not be saved). The shots are kept in the build
// folder (screenshots/) for people to look at.
#include "live/manual_timers.h"
#include "support/screenshot_folder.h"
#include "app/held_recovery.h"
#include "app/root_view_fixture.h"
#include "shell/screen_actions.h"
#include "support/record_writes.h"
#include "support/toast_log.h"

#include "Lodra/core/app_module.h"
#include "Lodra/core/error_text.h"
#include "Lodra/live/audio_input_monitor.h"
#include "Lodra/live/demo_live_engine.h"
#include "Lodra/live/module_input_monitor.h"
#include "Nerova/engines/audio_file_source.h"
#include "Nerova/engines/native_engines.h"
#include "support/damaged_module.h"

#include <QDir>
#include <QFontMetricsF>
#include <QRegularExpression>
#include <QImage>
#include <QScopeGuard>

#include <atomic>
#include <fstream>

using namespace lodra;
using namespace lodra::test;
using namespace std::chrono_literals;

namespace {

// One microphone, named as the test harness's audio server names its
// virtual one.
class OneMicrophone final : public AudioInputMonitor {
public:
    AudioInputDevice device{1, QStringLiteral("Remapped Monitor of Null Output"), QStringLiteral("vmic")};
    [[nodiscard]] std::vector<AudioInputDevice> devices() const override { return {device}; }
    [[nodiscard]] std::optional<AudioInputDevice> defaultDevice() const override { return device; }
    void setOnChange(ChangeHandler handler) override { onChange_ = std::move(handler); }
    void refresh() override
    {
        if (onChange_)
            onChange_(devices(), device);
    }
    void start() override { refresh(); }
    void setDefaultSource(const QString&) override { refresh(); }

private:
    ChangeHandler onChange_;
};

class ScreensScreenshotTest : public RootViewTest, public ::testing::WithParamInterface<const char*> {
protected:
    std::shared_ptr<ManualTimers> timers = std::make_shared<ManualTimers>();
    // More of the test's own parts, beside the demo engine.
    std::function<void(AppServices&)> moreServices;

    AppStore& show(const std::function<void(AppServices&)>& adjust = {})
    {
        toastDurationMs = 60000; // a toast stays until the shot is taken
        writeSettings(std::string(R"({"lodra.language": ")") + GetParam()
                      + R"(", "lodra.diarization": false, "lodra.smartPunct": false, "lodra.saveAudio": false})");
        adjustServices = [this, adjust](AppServices& s) {
            s.makeLiveEngine = [this](bool) { return std::make_unique<DemoLiveEngine>(timers, [] { return 0.5; }); };
            if (adjust)
                adjust(s);
            if (moreServices)
                moreServices(s);
        };
        AppStore& s = makeStore({QStringLiteral("-lodraDemoLive")}, false);
        EXPECT_TRUE(showRoot(s));
        return s;
    }

    void shoot(const char* name)
    {
        QTest::qWait(300); // let the frames settle
        const QImage shot = window->grabWindow();
        ASSERT_FALSE(shot.isNull());
        const QString folder = LODRA_SHOTS_FOLDER();
        QDir().mkpath(folder);
        EXPECT_TRUE(shot.save(folder + QStringLiteral("/%1-%2.png").arg(QString::fromLatin1(name), QString::fromLatin1(GetParam()))));
    }
};

} // namespace

TEST_P(ScreensScreenshotTest, LiveReadyAndRecording)
{
    LODRA_REQUIRE(QGuiApplication::platformName() == QStringLiteral("xcb"), "an X display (run under scripts/test-env.sh)");
    installModel("openai_whisper-base");
    installModel("sherpa-onnx-sense-voice");
    AppStore& s = show();
    ASSERT_TRUE(find("liveReady"));
    EXPECT_TRUE(visibleTexts().contains(s.strings().readyTitle));
    shoot("live-ready");
    // The model menu, open over the ready card.
    find("liveView")->setProperty("liveMenuOpen", true);
    shoot("live-model-menu");
    find("liveView")->setProperty("liveMenuOpen", false);
    // This audio server has no microphone: the chip, the source menu and
    // the toast of a Start say so.
    EXPECT_EQ(find("sourceChip")->property("label").toString(), s.strings().srcNone);
    find("liveView")->setProperty("sourceMenuOpen", true);
    shoot("live-source-menu-no-microphone");
    find("liveView")->setProperty("sourceMenuOpen", false);
    reportLiveError(s.feedback(), s.strings(), LiveFailure::micMissing, {});
    shoot("live-no-microphone-toast");
    s.toaster()->hide();

    s.live()->toggleRecording();
    for (int i = 0; i < 4; ++i) {
        timers->advance(2600ms);
        s.tick();
        s.tick();
        if (i == 1)
            s.live()->addMark();
    }
    timers->advance(1200ms); // a partial on show, levels on the meter
    s.tick();
    ASSERT_TRUE(find("liveHeaderCard"));
    EXPECT_TRUE(visibleTexts().contains(s.live()->formatElapsed(s.live()->elapsed())));
    shoot("live-recording");
    s.live()->toggleRecording();
}

TEST_P(ScreensScreenshotTest, ASessionOnAFailingDiskAndWhatRecoveryTells)
{
    LODRA_REQUIRE(QGuiApplication::platformName() == QStringLiteral("xcb"), "an X display (run under scripts/test-env.sh)");
    AppStore& s = show();
    s.live()->toggleRecording();
    timers->advance(2600ms);
    s.tick();
    // The disk refuses the session's recording: the user is told at once.
    LiveEvent trouble{LiveEvent::Kind::diskTrouble};
    trouble.diskError = std::make_error_code(std::errc::no_space_on_device);
    s.live()->handleEvent(trouble);
    EXPECT_TRUE(s.live()->diskTrouble());
    EXPECT_EQ(s.toaster()->text(), s.strings().sessionAtRisk(nerova::DiskCause::noSpace));
    shoot("live-disk-at-risk");
    // The toast stays above the live controls: it covers no button.
    {
        QQuickItem* toast = find("toast");
        QQuickItem* bar = find("liveControlBar");
        ASSERT_TRUE(toast && bar);
        const QRectF toastRect = toast->mapRectToScene(QRectF(0, 0, toast->width(), toast->height()));
        const QRectF barRect = bar->mapRectToScene(QRectF(0, 0, bar->width(), bar->height()));
        EXPECT_FALSE(toastRect.intersects(barRect))
            << "toast " << toastRect.y() << "+" << toastRect.height() << ", controls from " << barRect.y();
        EXPECT_GT(toastRect.height(), 0);
    }
    s.live()->handleEvent({LiveEvent::Kind::diskRecovered});
    EXPECT_EQ(s.toaster()->text(), s.strings().toastSessionSafeAgain);
    shoot("live-disk-saved-again");
    s.live()->toggleRecording();
    const L10n& t = s.strings();
    const std::pair<const char*, QString> toasts[] = {
        {"model-checking-toast", t.toastModelChecking},
        {"model-check-took-long-toast", t.toastModelCheckTookLong(s.models()->displayName(QStringLiteral("small")))},
        {"recovered-toast", t.toastRecovery({.recovered = 1})},
        {"recovered-two-toast", t.toastRecovery({.recovered = 2})},
        {"recovered-in-parts-toast", t.toastRecovery({.recovered = 1, .mostParts = 2})},
        {"recovered-with-loss-toast", t.toastRecovery({.recovered = 1, .withLoss = 1})},
        {"recovered-recording-waits-toast", t.toastRecovery({.recovered = 1, .recordingsWaiting = 1, .recordingsCause = nerova::DiskCause::noSpace})},
        {"recovery-kept-toast", t.toastRecovery({.keptForNextLaunch = 2})},
        {"recovered-and-kept-toast", t.toastRecovery({.recovered = 2, .withLoss = 1, .keptForNextLaunch = 1})},
        {"recovery-put-off-busy-toast", t.toastRecovery({.putOffBusy = 1, .retryMinutes = 5})},
        {"recovered-and-put-off-busy-toast", t.toastRecovery({.recovered = 1, .putOffBusy = 2, .retryMinutes = 10})},
        {"saved-without-recording-kept-toast", t.toastRecordingNotSaved(nerova::DiskCause::noSpace, true)},
        {"saved-without-recording-lost-toast", t.toastRecordingNotSaved(std::nullopt, false)},
        {"saved-without-recording-failing-disk-toast", t.toastRecordingNotSaved(nerova::DiskCause::ioError, true)},
        {"recovered-recording-read-only-toast",
         t.toastRecovery({.recovered = 2, .recordingsWaiting = 2, .recordingsCause = nerova::DiskCause::readOnly})},
        {"settings-not-saved-toast", t.settingsNotSaved(nerova::DiskCause::noSpace)},
        {"settings-not-saved-read-only-toast", t.settingsNotSaved(nerova::DiskCause::readOnly)},
        {"settings-not-saved-failing-disk-toast", t.settingsNotSaved(nerova::DiskCause::ioError)},
        {"settings-not-saved-no-permission-toast", t.settingsNotSaved(nerova::DiskCause::noPermission)},
        {"speaker-separation-offline-toast", t.toastDiarUnavailable},
        {"speaker-separation-no-engines-toast",
         t.toastDiarNeedsEngines(nerova::ModuleFileFault{nerova::ModuleFault::cutShort, "libwhisper.so.1", 4096, 7342792, {}})}};
    for (const auto& [name, text] : toasts) {
        s.toaster()->show(text);
        EXPECT_TRUE(visibleTexts().contains(text));
        shoot(name);
    }
}

// A part of the program a failed install left damaged is told as what is
// wrong with it, never as missing: the device list's module cut short (the
// toast, the source menu's line), and a library the engines need cut short.
TEST_P(ScreensScreenshotTest, APartThatCannotBeUsedSaysWhatIsWrongWithIt)
{
    LODRA_REQUIRE(QGuiApplication::platformName() == QStringLiteral("xcb"), "an X display (run under scripts/test-env.sh)");
    const std::filesystem::path module = dir / "install" / audioInputsModuleFile;
    placeDamagedModule(nerova::nativeEnginesModule().parent_path() / audioInputsModuleFile, module, ModuleDamage::cutShort);
    const std::string file = module.string();
    AppStore& s = show([&](AppServices& services) {
        services.makeInputMonitor = [file] { return std::make_unique<ModuleAudioInputMonitor>(file.c_str()); };
    });
    WAIT_TRUE(s.inputs()->listUnavailable());
    const auto fault = appModuleFault(file.c_str());
    ASSERT_TRUE(fault);
    ASSERT_EQ(fault->fault, nerova::ModuleFault::cutShort);
    WAIT_EQ(s.toaster()->text(), s.strings().inputsModuleUnusable(*fault));
    shoot("part-unusable-toast");
    find("liveView")->setProperty("sourceMenuOpen", true);
    WAIT_TRUE(visibleTexts().contains(s.strings().srcUnavailableHint(*fault)));
    shoot("part-unusable-source-menu");
    find("liveView")->setProperty("sourceMenuOpen", false);
    const nerova::ModuleFileFault library{nerova::ModuleFault::cutShort, "libwhisper.so.1", 4096, 7342792, {}};
    const QString engines =
        errorText({nerova::ErrorReason::enginesModuleUnavailable, nerova::moduleFaultArgs(library), {}}, s.texts().language());
    s.toaster()->hide();
    s.toaster()->show(engines);
    WAIT_TRUE(visibleTexts().contains(engines));
    shoot("engines-library-cut-short-toast");
}

// The engines cannot be loaded (their library, or a CPU backend of ggml's,
// cut short): the live page says so and why where it would say "Ready",
// and Start tells that fault, never a missing model, whichever model is
// chosen; no session starts.
TEST_P(ScreensScreenshotTest, WhenTheEnginesCannotLoadTheLivePageSaysWhyInsteadOfReady)
{
    LODRA_REQUIRE(QGuiApplication::platformName() == QStringLiteral("xcb"), "an X display (run under scripts/test-env.sh)");
    installModel("openai_whisper-base");
    struct Case {
        const char* name;
        nerova::ModuleFileFault fault;
        const char* model;
    };
    const Case cases[] = {
        {"engines-library-cut", {nerova::ModuleFault::cutShort, "libnerova-engines.so", 4096, 28746768, {}}, "apple-speech"},
        {"cpu-backend-cut", {nerova::ModuleFault::cutShort, "libggml-cpu-x64.so", 4096, 3528624, {}}, "base"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AppStore& s = show();
        s.models()->chooseLiveModel(QString::fromLatin1(c.model));
        ToastLog toasts(*s.toaster());
        const nerova::ErrorInfo why{nerova::ErrorReason::enginesModuleUnavailable, nerova::moduleFaultArgs(c.fault), {}};
        s.live()->setEnginesUnavailable(why);
        const L10n& t = s.strings();
        const QString sentence = errorText(why, s.texts().language());
        WAIT_TRUE(visibleTexts().contains(sentence));
        EXPECT_TRUE(visibleTexts().contains(t.liveCannotStart));
        EXPECT_FALSE(visibleTexts().contains(t.readyTitle));
        shoot(qPrintable(QStringLiteral("live-engines-unavailable-%1").arg(QString::fromLatin1(c.name))));
        click(window.get(), find("startButton"));
        WAIT_EQ(toasts.texts(), QStringList{sentence});
        EXPECT_FALSE(s.live()->recording());
        EXPECT_FALSE(toasts.texts().contains(t.toastModelMissing));
        shoot(qPrintable(QStringLiteral("live-engines-unavailable-start-%1").arg(QString::fromLatin1(c.name))));
        window.reset();
        qml.reset();
        store.reset();
    }
}

// At the window's least width: the microphone's whole name on the ready
// card and in the recording header, and the longest toasts (speaker
// separation's, two missing parts told together) beside the sidebar, with it
// at its default width and at its widest.
TEST_P(ScreensScreenshotTest, AtTheLeastWidthNamesShowWholeAndToastsStayBesideTheSidebar)
{
    LODRA_REQUIRE(QGuiApplication::platformName() == QStringLiteral("xcb"), "an X display (run under scripts/test-env.sh)");
    moreServices = [](AppServices& s) { s.makeInputMonitor = [] { return std::make_unique<OneMicrophone>(); }; };
    AppStore& s = show();
    window->resize(1000, 800);
    WAIT_TRUE(qAbs(find("root")->width() - 1000) < 0.5);
    const L10n& t = s.strings();
    QQuickItem* chip = nullptr;
    WAIT_TRUE((chip = findItem(window->contentItem(), QStringLiteral("sourceChip"))) && chip->property("label").toString().startsWith("Remapped"));
    shoot("live-ready-1000");
    // The longest forms: each names the file that is cut short.
    const nerova::ModuleFileFault library{nerova::ModuleFault::cutShort, "libwhisper.so.1", 4096, 7342792, {}};
    const nerova::ModuleFileFault player{nerova::ModuleFault::cutShort, "liblodra-playback.so", 4096, 412360, {}};
    for (const double sidebar : {236.0, 360.0}) {
        s.preferences()->setSidebarWidth(sidebar);
        const QString width = QString::number(sidebar);
        s.toaster()->show(t.toastDiarNeedsEngines(library));
        shoot(qPrintable(QStringLiteral("toast-speakers-1000-sidebar-") + width));
        s.toaster()->show(t.toastDiarNeedsEngines(library) + QLatin1Char('\n') + t.playUnavailable(player));
        shoot(qPrintable(QStringLiteral("toast-two-parts-1000-sidebar-") + width));
        s.toaster()->hide();
    }
    s.preferences()->setSidebarWidth(236);
    s.live()->toggleRecording();
    timers->advance(2600ms);
    s.tick();
    WAIT_TRUE(find("liveHeaderCard"));
    shoot("live-recording-1000");
    s.live()->toggleRecording();
}

// A live session a crash cut short is being recovered: the live page and
// History say so where they would say there are no transcripts; once it is
// saved, History lists it and the toast says what became of it.
TEST_P(ScreensScreenshotTest, WhileARecoveryRunsTheScreensSaySo)
{
    LODRA_REQUIRE(QGuiApplication::platformName() == QStringLiteral("xcb"), "an X display (run under scripts/test-env.sh)");
    leaveCutShortSession(dataRoot() / "Sessions", clock.addSecs(-3600));
    // Whatever the list holds: with a transcript listed already, the
    // screens say another is on its way all the same.
    saveRecord(record(QStringLiteral("Weekly sync"), RecordOrigin::live, clock.addDays(-2)));
    auto gate = std::make_shared<RecoveryGate>();
    const auto openAtTheEnd = qScopeGuard([gate] { gate->open(); });
    moreServices = [gate](AppServices& s) { holdRecoveryAt(s, gate); };
    AppStore& s = show();
    WAIT_TRUE(gate->reached());
    ASSERT_TRUE(s.live()->recovering());
    WAIT_TRUE(s.records()->count() == 1);
    const auto recoveringLines = [&] {
        return static_cast<int>(visibleTexts().count(s.strings().historyRecovering));
    };
    // The live page, and the sidebar beside its recents.
    WAIT_EQ(recoveringLines(), 2);
    EXPECT_TRUE(shown(find("recentsRecovering")));
    shoot("recovering-live");
    s.setViewName(QStringLiteral("history"));
    WAIT_TRUE(shown(find("historyRecovering")));
    EXPECT_TRUE(visibleTexts().contains(QStringLiteral("Weekly sync")));
    EXPECT_FALSE(shown(find("historyEmptyText"))) << "a list said to be empty while it fills";
    shoot("recovering-history");
    gate->open();
    WAIT_TRUE(!s.live()->recovering());
    WAIT_EQ(recoveringLines(), 0);
    WAIT_TRUE(s.records()->count() == 2 && visibleTexts().contains(s.records()->records().front().title));
    shoot("recovered-history");
    WAIT_TRUE(s.live()->pendingWork() == 0);
}

TEST_P(ScreensScreenshotTest, FilesWithAQueue)
{
    LODRA_REQUIRE(QGuiApplication::platformName() == QStringLiteral("xcb"), "an X display (run under scripts/test-env.sh)");
    AppStore& s = show();
    s.setViewName(QStringLiteral("files"));
    auto job = [](QString name, QString meta, JobStatus status) {
        FileJob j;
        j.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
        j.name = std::move(name);
        j.meta = std::move(meta);
        j.status = status;
        return j;
    };
    // Failed: a file cut short, and a transcript whose record found no room.
    FileJob cut = job(QStringLiteral("voice-memo.wav"), QStringLiteral("3.2 MB · SenseVoice Small"), JobStatus::failed());
    cut.failure = JobFailure{JobFailure::Kind::unreadable,
                             {nerova::ErrorReason::fileTruncated,
                              {"voice-memo.wav", "0:41.2", "3:05.0"},
                              "only 0:41.2 of 3:05.0 could be read"}};
    FileJob unsaved = job(QStringLiteral("board-meeting.m4a"), QStringLiteral("48.0 MB · SenseVoice Small"), JobStatus::failed());
    unsaved.failure = JobFailure{JobFailure::Kind::notSaved, {nerova::ErrorReason::fileSystem, {}, "No space left on device"},
                                 std::nullopt, nerova::DiskCause::noSpace};
    unsaved.unsaved = std::make_shared<const TranscriptRecord>();
    s.files()->setJobs({job(QStringLiteral("weekly-sync-2026-03-09.m4a"), QStringLiteral("18.4 MB · SenseVoice Small"), JobStatus::done()),
                job(QStringLiteral("customer-interview.mp4"), QStringLiteral("212.9 MB · SenseVoice Small"), JobStatus::working(57.9)),
                job(QStringLiteral("lecture-part-2.mp3"), QStringLiteral("64.1 MB · SenseVoice Small"), JobStatus::queued()),
                std::move(cut), std::move(unsaved),
                job(QStringLiteral("standup-notes.m4a"), QStringLiteral("3.2 MB · SenseVoice Small"), JobStatus::done())});
    // The last one's transcript was deleted since.
    const QUuid deleted = QUuid::createUuid();
    std::vector<FileJob> jobs = s.files()->jobs();
    jobs.back().recordID = deleted;
    s.files()->setJobs(std::move(jobs));
    s.files()->markRecordDeleted(deleted);
    ASSERT_TRUE(find("filesView"));
    EXPECT_TRUE(visibleTexts().contains(QStringLiteral("57%")));
    EXPECT_TRUE(visibleTexts().contains(s.strings().tagRecordDeleted));
    shoot("files-queue");
    // At the window's least width, why each job failed is read whole.
    window->resize(1000, 660);
    WAIT_TRUE(qAbs(find("root")->width() - 1000) < 0.5);
    for (const char* name : {"voice-memo.wav", "board-meeting.m4a"}) {
        SCOPED_TRACE(name);
        QQuickItem* row = findItem(window->contentItem(), QStringLiteral("jobRow:%1").arg(QString::fromLatin1(name)));
        ASSERT_TRUE(row);
        QQuickItem* reason = findItem(row, QStringLiteral("jobMeta"));
        ASSERT_TRUE(reason);
        WAIT_TRUE(reason->width() > 0);
        EXPECT_FALSE(reason->property("truncated").toBool()) << reason->property("text").toString().toStdString();
    }
    shoot("files-queue-1000");
    window->resize(1240, 800);
    WAIT_TRUE(qAbs(find("root")->width() - 1240) < 0.5);

    // Nothing left to open: its ✕ puts the row away, without a word of
    // cancelling.
    QQuickItem* gone = findItem(window->contentItem(), QStringLiteral("jobRow:standup-notes.m4a"));
    ASSERT_TRUE(gone);
    click(window.get(), findItem(gone, QStringLiteral("cancelButton")));
    WAIT_TRUE(s.files()->count() == 5);
    EXPECT_FALSE(findItem(window->contentItem(), QStringLiteral("jobRow:standup-notes.m4a")));
    EXPECT_NE(s.toaster()->current(), s.strings().toastCancelled(QStringLiteral("standup-notes.m4a")));
    // A done row with its transcript keeps no ✕.
    QQuickItem* kept = findItem(window->contentItem(), QStringLiteral("jobRow:weekly-sync-2026-03-09.m4a"));
    ASSERT_TRUE(kept);
    EXPECT_FALSE(shown(findItem(kept, QStringLiteral("cancelButton"))));
}

// Files that hold no audio, read by the real decoder: each row says why in
// the interface's own sentence, naming the file (FFmpeg's words stay in the
// log), English in the Latin face with its narrow quotes, Chinese in its own.
TEST_P(ScreensScreenshotTest, FilesThatHoldNoAudioSayWhyInTheInterfaceLanguage)
{
    LODRA_REQUIRE(QGuiApplication::platformName() == QStringLiteral("xcb"), "an X display (run under scripts/test-env.sh)");
    AppStore& s = show();
    s.setViewName(QStringLiteral("files"));
    const fs::path folder = dir.path() / "bad files";
    fs::create_directories(folder);
    std::ofstream(folder / "meeting-notes.mp3") << "Agenda: budget, roadmap, hiring.\n";
    {
        std::ofstream noise(folder / "random.mp4", std::ios::binary);
        std::uint32_t x = 2463534242u; // the same bytes every run
        for (int i = 0; i < 50000; ++i) {
            x ^= x << 13, x ^= x >> 17, x ^= x << 5;
            noise.write(reinterpret_cast<const char*>(&x), sizeof x);
        }
    }
    std::ofstream(folder / "voice-memo.wav").close();
    std::vector<FileJob> jobs;
    for (const char* name : {"meeting-notes.mp3", "random.mp4", "voice-memo.wav"}) {
        FileJob job;
        job.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
        job.name = QString::fromLatin1(name);
        job.meta = QStringLiteral("0.1 MB · System Speech");
        job.status = JobStatus::failed();
        try {
            auto stream = nerova::AudioFileSource::load(folder / name, 320);
            ADD_FAILURE() << "read " << name;
        } catch (...) {
            job.failure = JobFailure{JobFailure::Kind::unreadable, nerova::errorInfo(std::current_exception())};
        }
        jobs.push_back(std::move(job));
    }
    s.files()->setJobs(std::move(jobs));
    const bool zh = s.preferences()->language() == UILanguage::zh;
    for (const char* name : {"meeting-notes.mp3", "random.mp4", "voice-memo.wav"}) {
        SCOPED_TRACE(name);
        QQuickItem* row = nullptr;
        WAIT_TRUE((row = findItem(window->contentItem(), QStringLiteral("jobRow:%1").arg(QString::fromLatin1(name)))));
        QQuickItem* reason = findItem(row, QStringLiteral("jobMeta"));
        ASSERT_TRUE(reason);
        const QString text = reason->property("text").toString();
        EXPECT_TRUE(text.contains(QStringLiteral("“%1”").arg(QString::fromLatin1(name)))) << text.toStdString();
        for (const char* system : {"Invalid", "argument", "processing input", "0 bytes"})
            EXPECT_FALSE(text.contains(QString::fromLatin1(system))) << text.toStdString();
        EXPECT_EQ(zh, text.contains(QRegularExpression(QStringLiteral("[\\x{4e00}-\\x{9fff}]")))) << text.toStdString();
        // The quote marks: narrow in English, a full square in Chinese.
        const QFont font = reason->property("font").value<QFont>();
        const qreal quote = QFontMetricsF(font).horizontalAdvance(QChar(0x201C));
        if (zh)
            EXPECT_GT(quote, 0.9 * font.pixelSize()) << font.family().toStdString();
        else
            EXPECT_LT(quote, 0.6 * font.pixelSize()) << font.family().toStdString();
    }
    shoot("files-unreadable");
}

// Transcripts the disk refused: a tag on their rows in the recents, the
// history and the dictation history, a note on the page (lost at quit, or
// kept by its journal) whose Save again writes it once the disk takes it,
// and the question of a quit that would lose one.
TEST_P(ScreensScreenshotTest, TranscriptsThatAreNotSavedSaySoWhereTheyShow)
{
    LODRA_REQUIRE(QGuiApplication::platformName() == QStringLiteral("xcb"), "an X display (run under scripts/test-env.sh)");
    overWindow = QStringLiteral("QuitQuestion {}");
    AppStore& s = show();
    auto refused = std::make_shared<std::atomic<int>>(ENOSPC);
    s.records()->setWriteFaults([refused](nerova::DiskCall) { return refused->load(); });
    const bool zh = s.preferences()->language() == UILanguage::zh;
    auto make = [&](const char* en, const char* chinese, RecordOrigin origin, int minutesAgo) {
        TranscriptRecord r = record(QString::fromUtf8(zh ? chinese : en), origin, clock.addSecs(-60 * minutesAgo));
        r.segments = {{QStringLiteral("00:00"), std::nullopt, QString::fromUtf8(zh ? "预算先定下来，周五前发给大家。" : "Let's settle the budget and send it round by Friday.")}};
        return r;
    };
    *refused = 0;
    saveNow(*s.records(), make("Weekly sync", "周会", RecordOrigin::live, 90), RecordListing::evenIfUnwritten);
    *refused = ENOSPC;
    const TranscriptRecord lost = make("Live transcript · Today 14:03", "实时转录 · 今天 14:03", RecordOrigin::live, 2);
    saveNow(*s.records(), lost, RecordListing::evenIfUnwritten);
    const TranscriptRecord kept = make("Live transcript · Today 13:40", "实时转录 · 今天 13:40", RecordOrigin::live, 25);
    saveNow(*s.records(), kept, RecordListing::keptUntilWritten);
    const TranscriptRecord dictated = make("Quick dictation", "快捷听写", RecordOrigin::dictation, 1);
    saveNow(*s.records(), dictated, RecordListing::evenIfUnwritten);
    ASSERT_EQ(s.records()->unsavedCount(), 3);

    s.showHistory();
    ASSERT_TRUE(find("historyView"));
    EXPECT_TRUE(visibleTexts().contains(s.strings().unsavedTag));
    shoot("unsaved-history");
    s.setViewName(QStringLiteral("dictation"));
    EXPECT_TRUE(visibleTexts().contains(s.strings().unsavedTag));
    shoot("unsaved-dictation-history");

    s.toaster()->hide();
    s.records()->actions()->openRecordById(kept.id.toString(QUuid::WithoutBraces));
    // What becomes of it, and why: the disk had no room.
    const QString why = QStringLiteral("\n") + s.strings().unsavedWhy(nerova::DiskCause::noSpace);
    WAIT_TRUE(visibleTexts().contains(s.strings().unsavedKeptNote + why));
    shoot("unsaved-transcript-kept");
    s.records()->actions()->openRecordById(lost.id.toString(QUuid::WithoutBraces));
    WAIT_TRUE(visibleTexts().contains(s.strings().unsavedLostNote + why));
    shoot("unsaved-transcript-lost");

    // A quit asks first; "show me" comes back to the page.
    s.toaster()->hide();
    s.quitApplication();
    QQuickItem* showMe = nullptr;
    WAIT_TRUE(shown(showMe = findItem(window->contentItem(), QStringLiteral("quitShowUnsavedButton"))));
    QTest::qWait(300); // the dialog's fade-in, for the picture
    shoot("unsaved-quit-question");
    click(window.get(), showMe);
    WAIT_TRUE(!s.unsavedAtQuit()->asking());
    EXPECT_EQ(s.view(), AppView::detail);

    // Room again: its Save again writes it, and the note goes; the others
    // follow it, the disk taking writes again.
    *refused = 0;
    ToastLog toasts(*s.toaster());
    QQuickItem* saveAgain = find("saveAgainButton");
    ASSERT_TRUE(saveAgain);
    click(window.get(), saveAgain);
    WAIT_TRUE(fs::exists(RecordStore(dataRoot() / "Records").fileFor(lost.id)));
    WAIT_TRUE(!shown(find("unsavedNote")));
    WAIT_EQ(s.records()->unsavedCount(), 0);
    WAIT_EQ(s.records()->pendingWrites(), 0);
    // Told as they land: the Save again and the retry of the others may
    // land together or one after the other; each is told once.
    qint64 told = 0;
    for (const QString& text : toasts.texts()) {
        qint64 k = 1;
        while (k <= 3 && text != s.strings().toastSavedLate(k))
            ++k;
        EXPECT_LE(k, 3) << text.toStdString();
        told += k;
    }
    EXPECT_EQ(told, 3) << toasts.texts().join(" | ").toStdString();
    shoot("unsaved-transcript-saved-again");
}

// Each cause of a write the disk refused, where the user meets it: the live
// session's toast, the transcript's page with the toast of its save, the file
// queue's rows and the quit's question, each with its own advice and never
// the system's English.
TEST_P(ScreensScreenshotTest, EachCauseOfARefusedWriteIsToldWithItsOwnAdvice)
{
    LODRA_REQUIRE(QGuiApplication::platformName() == QStringLiteral("xcb"), "an X display (run under scripts/test-env.sh)");
    overWindow = QStringLiteral("QuitQuestion {}");
    AppStore& s = show();
    const L10n& t = s.strings();
    using C = nerova::DiskCause;
    // The causes, and the error the disk gives for each.
    const std::pair<C, std::error_code> causes[] = {
        {C::noSpace, std::make_error_code(std::errc::no_space_on_device)},
        {C::noFreeFiles, nerova::noFreeFilesError()},
        {C::readOnly, std::make_error_code(std::errc::read_only_file_system)},
        {C::ioError, std::make_error_code(std::errc::io_error)},
        {C::noPermission, std::make_error_code(std::errc::permission_denied)},
        {C::nameTaken, std::make_error_code(std::errc::is_a_directory)},
    };
    const auto name = [](C cause) { return std::string(nerova::diskCauseName(cause)); };

    // A live session whose recording the disk refuses: told at once, by why.
    s.live()->toggleRecording();
    timers->advance(2600ms);
    s.tick();
    for (const auto& [cause, error] : causes) {
        SCOPED_TRACE(name(cause));
        LiveEvent trouble{LiveEvent::Kind::diskTrouble};
        trouble.diskError = error;
        s.live()->handleEvent(trouble);
        EXPECT_EQ(s.toaster()->text(), t.sessionAtRisk(cause));
        shoot(("disk-live-" + name(cause)).c_str());
        s.live()->handleEvent({LiveEvent::Kind::diskRecovered});
        EXPECT_EQ(s.toaster()->text(), t.toastSessionSafeAgain);
    }
    s.live()->toggleRecording();
    timers->advance(2600ms);
    WAIT_EQ(s.records()->pendingWrites(), 0);

    // A transcript the disk did not take: the toast of its save and its
    // page say why. (A disk without inodes is the store's own case: its
    // error is looked at where the write failed.)
    auto refused = std::make_shared<std::atomic<int>>(0);
    s.records()->setWriteFaults([refused](nerova::DiskCall) { return refused->load(); });
    for (const auto& [cause, error] : causes) {
        if (cause == C::noFreeFiles)
            continue;
        SCOPED_TRACE(name(cause));
        *refused = error.value();
        TranscriptRecord r = record(QString::fromUtf8(s.preferences()->language() == UILanguage::zh ? "实时转录 · 今天 14:03"
                                                                                                       : "Live transcript · Today 14:03"),
                                    RecordOrigin::live, clock);
        r.segments = {{QStringLiteral("00:00"), std::nullopt, QStringLiteral("…")}};
        saveNow(*s.records(), r, RecordListing::evenIfUnwritten);
        EXPECT_EQ(s.toaster()->text(), t.saveFailed(cause) + t.saveFailedLost);
        s.records()->actions()->openRecordById(r.id.toString(QUuid::WithoutBraces));
        const QString note = t.unsavedLostNote + QStringLiteral("\n") + t.unsavedWhy(cause);
        WAIT_TRUE(visibleTexts().contains(note));
        shoot(("disk-transcript-" + name(cause)).c_str());
        // Deleted again: the next cause is the only one left.
        EXPECT_FALSE(removeNow(*s.records(), r));
    }

    // The quit's question names the cause they share.
    *refused = EIO;
    TranscriptRecord last = record(QStringLiteral("Weekly sync"), RecordOrigin::live, clock);
    saveNow(*s.records(), last, RecordListing::evenIfUnwritten);
    s.toaster()->hide();
    s.quitApplication();
    WAIT_TRUE(s.unsavedAtQuit()->asking());
    EXPECT_EQ(s.unsavedAtQuit()->message(), t.quitAskBody(1, C::ioError));
    QTest::qWait(300); // the dialog's fade-in, for the picture
    shoot("disk-quit-question-ioError");
    s.unsavedAtQuit()->answer(false);

    // File jobs whose records the disk refused, one row per cause.
    s.setViewName(QStringLiteral("files"));
    std::vector<FileJob> jobs;
    for (const auto& [cause, error] : causes) {
        FileJob j;
        j.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
        j.name = QString::fromStdString(name(cause)) + QStringLiteral(".m4a");
        j.meta = QStringLiteral("4.1 MB · SenseVoice Small");
        j.status = JobStatus::failed();
        j.failure = JobFailure{JobFailure::Kind::notSaved, {nerova::ErrorReason::fileSystem, {}, error.message()},
                               std::nullopt, cause};
        j.unsaved = std::make_shared<const TranscriptRecord>();
        jobs.push_back(std::move(j));
    }
    s.files()->setJobs(std::move(jobs));
    ASSERT_TRUE(find("filesView"));
    // Each row's reason (the rows below the window's edge are not made
    // until scrolled to: their text is read from the queue).
    const QStringList shown = visibleTexts();
    int row = 0;
    for (const auto& [cause, error] : causes) {
        const QString reason = s.files()->data(s.files()->index(row++), FileQueue::FailureRole).toString();
        EXPECT_EQ(reason, t.saveFailed(cause)) << name(cause);
        EXPECT_FALSE(reason.contains(QString::fromStdString(error.message()))) << "the system's words";
    }
    EXPECT_FALSE(shown.join(' ').contains(QString::fromStdString(causes[0].second.message()))) << "the system's words";
    shoot("disk-file-jobs");
}

INSTANTIATE_TEST_SUITE_P(Languages, ScreensScreenshotTest, ::testing::Values("en", "zh"));
