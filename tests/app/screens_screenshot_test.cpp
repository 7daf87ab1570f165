// The live and files screens on the harness's real X server, in English and
// in Chinese: the live page ready, a recording on the demo engine, and the
// files page with a queue in every status (a failure saying why, a transcript
// kept after its record could not be saved). The shots are kept in the build
// folder (screenshots/) for people to look at.
#include "live/manual_timers.h"
#include "app/root_view_fixture.h"

#include "Lodra/live/demo_live_engine.h"

#include <QDir>
#include <QImage>

using namespace lodra;
using namespace lodra::test;
using namespace std::chrono_literals;

namespace {

class ScreensScreenshotTest : public RootViewTest, public ::testing::WithParamInterface<const char*> {
protected:
    std::shared_ptr<ManualTimers> timers = std::make_shared<ManualTimers>();

    AppStore& show()
    {
        toastDurationMs = 60000; // a toast stays until the shot is taken
        writeSettings(std::string(R"({"lodra.language": ")") + GetParam()
                      + R"(", "lodra.diarization": false, "lodra.smartPunct": false, "lodra.saveAudio": false})");
        adjustServices = [this](AppServices& s) {
            s.makeLiveEngine = [this](bool) { return std::make_unique<DemoLiveEngine>(timers, [] { return 0.5; }); };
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
        const QString folder = QStringLiteral(LODRA_SCREENSHOT_DIR);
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
    unsaved.failure = JobFailure{JobFailure::Kind::notSaved, {nerova::ErrorReason::fileSystem, {}, "No space left on device"}};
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
}

INSTANTIATE_TEST_SUITE_P(Languages, ScreensScreenshotTest, ::testing::Values("en", "zh"));
