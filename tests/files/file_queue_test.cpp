// The file-job queue over a scripted recognizer and the generated audio
// fixtures: scheduling, cancelling, segments and progress, failures.
#include "file_test_support.h"

#include "Lodra/records/elapsed_time.h"

#include <gtest/gtest.h>

using namespace lodra;
using namespace lodra::test;
using Kind = JobStatus::Kind;

namespace {

class FileQueueTest : public ::testing::Test {
protected:
    QueueHarness h;
    FileJobLog log;
    std::shared_ptr<ScriptedEngine> engine;
    TempDir dir;

    FileQueue& queueOver(std::vector<ScriptedEngine::Script> scripts)
    {
        engine = std::make_shared<ScriptedEngine>(std::move(scripts));
        h.engines = [this](const RecognizerRequest&) { return engine; };
        return h.make();
    }
    void TearDown() override
    {
        if (engine)
            engine->openGate();
        h.stop();
    }
    // Statuses in queue order.
    [[nodiscard]] std::vector<Kind> kinds() const
    {
        std::vector<Kind> out;
        for (const auto& job : h.queue->jobs())
            out.push_back(job.status.kind);
        return out;
    }
};

const ScriptedEngine::Script hello{{finalEvent("hello", std::pair{0.5, 1.0})}, {}};

TEST_F(FileQueueTest, AddingFilesQueuesThemWithSizeAndModelAndRunsThemOneAfterAnother)
{
    FileQueue& q = queueOver({hello});
    q.enqueue({});
    EXPECT_EQ(q.count(), 0);
    EXPECT_EQ(h.filesShown, 0);
    EXPECT_TRUE(h.toasts.empty());

    // 1,572,864 bytes of audio make "1.5 MB".
    const fs::path big = dir / "big.wav";
    writeWav(big, std::vector<float>((1572864 - 44) / 2, 0.1F));
    ASSERT_EQ(fs::file_size(big), 1572864u);
    engine->shutGate();
    q.enqueue({fileUrl(big), fileUrl(audioFixture("speech.mp3")), fileUrl(dir / "missing.wav")});

    ASSERT_EQ(q.count(), 3);
    EXPECT_EQ(q.jobs()[0].name, QStringLiteral("big.wav"));
    EXPECT_EQ(q.jobs()[0].meta, QStringLiteral("1.5 MB · SenseVoice Small"));
    EXPECT_EQ(q.jobs()[2].meta, QStringLiteral("— · SenseVoice Small"));
    EXPECT_EQ(q.jobs()[0].id.size(), 36);
    EXPECT_NE(q.jobs()[0].id, q.jobs()[1].id);
    EXPECT_EQ(kinds(), (std::vector{Kind::working, Kind::queued, Kind::queued}));
    EXPECT_EQ(h.status(0), JobStatus::working(0));
    EXPECT_EQ(q.pendingJobCount(), 1);
    EXPECT_EQ(h.filesShown, 1);
    EXPECT_EQ(h.toasts, std::vector{L10n::en().toastAdded(3)});
    EXPECT_EQ(q.index(0).data(FileQueue::StatusRole).toString(), QStringLiteral("working"));

    engine->openGate();
    ASSERT_TRUE(waitFor([&] { return h.idle(); }));
    // The file that is not there fails, saying so.
    EXPECT_EQ(kinds(), (std::vector{Kind::done, Kind::done, Kind::failed}));
    EXPECT_EQ(engine->maxActive(), 1);
    ASSERT_EQ(h.port->records.size(), 2);
    EXPECT_EQ(h.port->records[1].title, QStringLiteral("big.wav"));
    EXPECT_EQ(h.port->records[0].title, QStringLiteral("speech.mp3"));
    EXPECT_EQ(q.jobs()[1].recordID, h.port->records[0].id);
    EXPECT_EQ(q.index(1).data(FileQueue::RecordIdRole).toString(),
              h.port->records[0].id.toString(QUuid::WithoutBraces).toUpper());
    EXPECT_EQ(q.pendingJobCount(), 0);
    EXPECT_TRUE(log.has("[filejob] start big.wav"));
    EXPECT_TRUE(q.index(2).data(FileQueue::FailureRole).toString().startsWith(QStringLiteral("“missing.wav” is no longer there")))
        << q.index(2).data(FileQueue::FailureRole).toString().toStdString();

    // Removing a done job keeps its record.
    q.cancelJob(q.jobs()[0].id);
    EXPECT_EQ(q.count(), 2);
    EXPECT_EQ(h.port->records.size(), 2);
    EXPECT_EQ(h.toasts.back(), L10n::en().toastCancelled(QStringLiteral("big.wav")));
}

TEST_F(FileQueueTest, ARecordCarriesTheFileTheModelAndTheLengthOfItsDecodedAudio)
{
    FileQueue& q = queueOver({hello});
    q.setNotifyDone(true);
    q.enqueue({fileUrl(audioFixture("speech.mov"))});
    ASSERT_TRUE(waitFor([&] { return h.idle(); }));
    ASSERT_EQ(h.port->records.size(), 1);
    const TranscriptRecord& r = h.port->records[0];
    EXPECT_EQ(r.title, QStringLiteral("speech.mov"));
    EXPECT_EQ(r.modelName, QStringLiteral("SenseVoice Small"));
    EXPECT_EQ(r.origin, RecordOrigin::file);
    EXPECT_EQ(r.date, h.clock);
    EXPECT_FALSE(r.audioFile);
    std::size_t samples = 0;
    for (const std::size_t count : engine->sampleCounts())
        samples += count;
    const double seconds = static_cast<double>(samples) / 16000.0;
    EXPECT_GT(seconds, 1.0);
    EXPECT_EQ(r.duration, std::llround(seconds));
    ASSERT_TRUE(r.sourceBookmark);
    EXPECT_EQ(resolveSourceBookmark(*r.sourceBookmark), QString::fromStdString(audioFixture("speech.mov").string()));
    EXPECT_EQ(h.toasts.back(), L10n::en().toastFileDone(QStringLiteral("speech.mov")));
    ASSERT_EQ(h.recorded->posts.size(), 1u);
    EXPECT_EQ(h.recorded->posts[0], (std::pair{QStringLiteral("Lodra"), QStringLiteral("speech.mov")}));
    EXPECT_TRUE(log.has("[filejob] done, 1 segments"));
}

TEST_F(FileQueueTest, CancellingTheRunningJobStartsTheNextAtOnceWhileItsThreadWindsDown)
{
    FileQueue& q = queueOver({hello});
    engine->shutGate();
    const auto speech = fileUrl(audioFixture("speech16k.wav"));
    q.enqueue({speech, speech, speech});
    ASSERT_TRUE(waitFor([&] { return engine->sampleCounts().size() == 1; }));
    const QString first = q.jobs()[0].id;
    const QString second = q.jobs()[1].id;
    const QString third = q.jobs()[2].id;

    // The first job's engine is busy and does not notice the stop.
    q.cancelJob(first);
    ASSERT_EQ(q.count(), 2);
    EXPECT_EQ(q.runningJobId(), second);
    EXPECT_EQ(kinds(), (std::vector{Kind::working, Kind::queued}));
    EXPECT_EQ(h.toasts.back(), L10n::en().toastCancelled(QStringLiteral("speech16k.wav")));
    // The second job waits for the first one's thread: no two decodes at once.
    QCoreApplication::processEvents(QEventLoop::AllEvents, 200);
    EXPECT_EQ(engine->started(), 1u);
    EXPECT_EQ(kinds(), (std::vector{Kind::working, Kind::queued}));

    // The old thread ends: its late result touches nothing; the second job
    // runs, stays cancellable, and the third waits its turn.
    engine->openGate();
    // The second is done once its record is written, which may come after
    // the third has started: wait for each.
    ASSERT_TRUE(waitFor([&] { return q.job(third)->status.kind != Kind::queued; }));
    ASSERT_TRUE(waitFor([&] { return q.job(second)->status.kind == Kind::done; }));
    ASSERT_TRUE(waitFor([&] { return h.idle(); }));
    EXPECT_EQ(kinds(), (std::vector{Kind::done, Kind::done}));
    EXPECT_EQ(h.port->records.size(), 2);
    EXPECT_EQ(engine->maxActive(), 1);

    // A queued job goes without touching the running one.
    engine->shutGate();
    q.enqueue({speech, speech});
    const QString running = q.jobs()[2].id;
    q.cancelJob(q.jobs()[3].id);
    EXPECT_EQ(q.runningJobId(), running);
    EXPECT_EQ(q.count(), 3);
    engine->openGate();
    ASSERT_TRUE(waitFor([&] { return h.idle(); }));
    EXPECT_EQ(q.job(running)->status.kind, Kind::done);
}

TEST_F(FileQueueTest, FinalsBecomeSegmentsWithElapsedTimesWithinTheFileAndMoveTheProgress)
{
    const double duration = nerova::AudioFileSource::duration(audioFixture("speech16k.wav")).value();
    FileQueue& q = queueOver({{{
        partialEvent("ignored"),
        finalEvent("one minute in", std::pair{65.0, duration * 0.25}),
        finalEvent("", std::pair{66.0, duration * 0.9}),
        finalEvent("past the hour", std::pair{3725.9, duration * 0.5}),
        finalEvent("no times"),
        finalEvent("beyond the end", std::pair{1.0, duration * 3}),
    }, {}}});
    std::vector<double> progress;
    QObject::connect(&q, &QAbstractItemModel::dataChanged, [&](const QModelIndex& at) {
        if (h.status(at.row()).kind == Kind::working)
            progress.push_back(h.status(at.row()).progress);
    });
    q.enqueue({fileUrl(audioFixture("speech16k.wav"))});
    ASSERT_TRUE(waitFor([&] { return h.idle(); }));

    ASSERT_EQ(h.port->records.size(), 1);
    // Text placed past the end of the audio (a recognizer's slip) starts
    // where the file ends.
    const QString end = formatElapsed(h.port->records[0].duration);
    EXPECT_EQ(end, QStringLiteral("00:02"));
    const QList<TranscriptRecord::Segment> expected{{end, std::nullopt, QStringLiteral("one minute in")},
                                                    {end, std::nullopt, QStringLiteral("past the hour")},
                                                    {QStringLiteral("00:00"), std::nullopt, QStringLiteral("no times")},
                                                    {QStringLiteral("00:01"), std::nullopt, QStringLiteral("beyond the end")}};
    EXPECT_EQ(h.port->records[0].segments, expected);
    // working(0) at the start; the empty final and the final without times
    // move nothing; never past 99 before done.
    ASSERT_EQ(progress.size(), 4u);
    EXPECT_EQ(progress[0], 0.0);
    EXPECT_NEAR(progress[1], 25.0, 1e-9);
    EXPECT_NEAR(progress[2], 50.0, 1e-9);
    EXPECT_EQ(progress[3], 99.0);
    EXPECT_EQ(h.status(0).kind, Kind::done);
}

TEST_F(FileQueueTest, FailuresEndTheJobAsFailedWithTheirLogLineOrToast)
{
    struct Case {
        const char* name;
        ScriptedEngine::Script script;
        bool noModel = false;
        std::error_code saveError;
        QUrl url;
        std::string logLine; // the start of a line the job logs
        std::string mentions; // and what that line names
        bool modelToast = false;
        const char* reason = nullptr; // the engine's error, as the job's toast words it
        bool recognizerFails = false; // the model's recognizer cannot be made
    };
    const QUrl speech = fileUrl(audioFixture("speech16k.wav"));
    const std::vector<Case> cases{
        {"only partials", {{partialEvent("a"), partialEvent("ab")}, {}}, false, {}, speech,
         "[filejob] no segments produced"},
        {"engine error after finals", {{finalEvent("one"), finalEvent("two")}, "decoder broke"}, false, {}, speech,
         "[filejob] engine error: ", "decoder broke", false, "Something went wrong: decoder broke"},
        {"model not installed", hello, true, {}, speech, "", "", true},
        {"not a local file", hello, false, {}, QUrl(QStringLiteral("https://example.com/a.mp3")), "[filejob] no url"},
        {"record not written", hello, false, std::make_error_code(std::errc::read_only_file_system), speech,
         "[filejob] record not saved: " + std::make_error_code(std::errc::read_only_file_system).message()},
        {"unreadable file", hello, false, {}, fileUrl(audioFixture("not_audio.wav")),
         "[filejob] cannot read the file: ", "not_audio.wav"},
        {"recognizer cannot be made", hello, false, {}, speech, "[filejob] no recognizer: ", "model.onnx: damaged",
         false, "sherpa-onnx recognizer could not be created (model files missing or damaged?): sense-voice (model.onnx: "
                "damaged)",
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        h.stop();
        h = QueueHarness();
        h.notifyDone = true;
        h.port->failWith = c.saveError;
        engine = std::make_shared<ScriptedEngine>(std::vector{c.script});
        h.engines = [&](const RecognizerRequest&) -> std::shared_ptr<nerova::TranscriptionEngine> {
            if (c.recognizerFails)
                throw nerova::TranscriptionError::backend(nerova::ErrorReason::recognizerCreationFailed,
                                                          "sense-voice (model.onnx: damaged)");
            return c.noModel ? nullptr : engine;
        };
        FileJobLog caseLog;
        FileQueue& q = h.make();
        q.enqueue({c.url});
        ASSERT_TRUE(waitFor([&] { return h.idle(); }));
        EXPECT_EQ(h.status(0).kind, Kind::failed);
        EXPECT_FALSE(q.jobs()[0].recordID);
        EXPECT_TRUE(h.port->records.isEmpty());
        EXPECT_TRUE(h.recorded->posts.empty());
        if (!c.logLine.empty())
            EXPECT_TRUE(caseLog.hasStarting(c.logLine, c.mentions)) << testing::PrintToString(caseLog.lines());
        // A missing model, an engine's error and a record that could not be
        // written say so; other failures show no toast beyond "added" (the
        // row says why).
        std::vector<QString> toasts{L10n::en().toastAdded(1)};
        if (c.modelToast)
            toasts.push_back(L10n::en().toastDownloadFailed(QStringLiteral("SenseVoice Small")));
        if (c.reason)
            toasts.push_back(L10n::en().toastFileFailed(QStringLiteral("speech16k.wav"), QString::fromUtf8(c.reason)));
        if (c.saveError)
            toasts.push_back(L10n::en().saveFailed(*nerova::diskCauseOf(c.saveError)));
        EXPECT_EQ(h.toasts, toasts);
        h.stop();
    }
}

TEST_F(FileQueueTest, TheSystemRecognizerIsAskedForUSEnglishInEitherInterfaceLanguageAndDoneIsNotifiedOnlyWhenAsked)
{
    FileQueue& q = queueOver({hello});
    h.settings.modelID = systemRecognizerID;
    for (const auto language : {UILanguage::en, UILanguage::zh}) {
        h.settings.engine.language = language;
        q.enqueue({fileUrl(audioFixture("speech16k.wav"))});
        ASSERT_TRUE(waitFor([&] { return h.idle(); }));
        EXPECT_EQ(engine->locales().back(), "en-US");
    }
    EXPECT_TRUE(h.recorded->posts.empty());
}

// Jobs one after another with the same recognizer settings share one
// recognizer (its model loads once; the system recognizer's decoder is set
// up once); it goes when nothing is left to run. Other settings get a new one.
TEST_F(FileQueueTest, ConsecutiveJobsShareOneRecognizerUntilTheQueueEmpties)
{
    std::vector<RecognizerRequest> made;
    std::weak_ptr<nerova::TranscriptionEngine> last;
    h.engines = [&](const RecognizerRequest& request) -> std::shared_ptr<nerova::TranscriptionEngine> {
        made.push_back(request);
        auto engine = std::make_shared<ScriptedEngine>(std::vector{hello});
        last = engine;
        return engine;
    };
    FileQueue& q = h.make();
    const QUrl speech = fileUrl(audioFixture("speech16k.wav"));
    q.enqueue({speech, speech, speech});
    ASSERT_TRUE(waitFor([&] { return h.idle() && h.port->records.size() == 3; }));
    EXPECT_EQ(made.size(), 1u);
    ASSERT_TRUE(waitForBackgroundWork(30000));
    EXPECT_TRUE(last.expired()) << "the recognizer outlived the queue's last job";

    // Another language, or the system recognizer: a new one, shared in turn.
    h.settings.engine.language = UILanguage::zh;
    q.enqueue({speech});
    ASSERT_TRUE(waitFor([&] { return h.idle() && h.port->records.size() == 4; }));
    EXPECT_EQ(made.size(), 2u);
    h.settings.modelID = h.settings.engine.modelID = systemRecognizerID;
    q.enqueue({speech, speech});
    ASSERT_TRUE(waitFor([&] { return h.idle() && h.port->records.size() == 6; }));
    EXPECT_EQ(made.size(), 3u);
}

} // namespace
