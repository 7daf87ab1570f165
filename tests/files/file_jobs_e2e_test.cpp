// File jobs with real parts: files decoded by FFmpeg and recognized by
// PocketSphinx (held to a grammar) through the application store, and the
// generated SenseVoice model with the generated diarization models.
#include "app/store_fixture.h"
#include "file_test_support.h"

#include "Lodra/records/elapsed_time.h"
#include "Nerova/engines/apple_speech_backend.h"

#include <gtest/gtest.h>

using namespace lodra;
using namespace lodra::test;
using Kind = JobStatus::Kind;

namespace {

std::string speechText()
{
    std::ifstream in(audioFixture("speech.txt"));
    return {std::istreambuf_iterator<char>(in), {}};
}

class FileJobsThroughTheStore : public StoreTest {};

TEST_F(FileJobsThroughTheStore, AnMp3AndAMovWithVideoBecomeSavedRecords)
{
    std::vector<RecognizerRequest> requests;
    adjustServices = [&](AppServices& s) {
        s.makeFileRecognizer = [&](const RecognizerRequest& request) {
            requests.push_back(request);
            nerova::AppleSpeechBackend::Config config;
            config.jsgfGrammar = "#JSGF V1.0;\ngrammar commands;\n"
                                 "public <command> = turn on the kitchen light please | open the garage door;\n";
            return std::make_shared<nerova::AppleSpeechBackend>(config);
        };
    };
    AppStore& s = makeStore();
    s.preferences()->setLanguage(UILanguage::en);
    s.preferences()->setDiarization(false);
    ASSERT_EQ(s.models()->fileModelID(), QStringLiteral("apple-speech"));

    s.files()->addFiles({fileUrl(audioFixture("speech.mp3")), fileUrl(audioFixture("speech.mov"))});
    EXPECT_EQ(s.view(), AppView::files);
    EXPECT_EQ(s.files()->pendingJobCount(), 1);
    // Between the two jobs none is working for a moment: wait for both to end.
    ASSERT_TRUE(waitUntil([&] {
        return std::none_of(s.files()->jobs().begin(), s.files()->jobs().end(), [](const FileJob& job) {
            return job.status.kind == Kind::working || job.status.kind == Kind::queued;
        });
    }, 60000));

    ASSERT_EQ(s.files()->jobs().size(), 2u);
    ASSERT_EQ(s.records()->records().size(), 2);
    ASSERT_EQ(requests.size(), 1u) << "one recognizer, its decoder set up once, serves both jobs";
    EXPECT_EQ(requests[0].modelID, QStringLiteral("apple-speech"));
    for (int i = 0; i < 2; ++i) {
        const FileJob& job = s.files()->jobs()[static_cast<std::size_t>(i)];
        SCOPED_TRACE(job.name.toStdString());
        EXPECT_EQ(job.status.kind, Kind::done);
        // Newest first.
        const TranscriptRecord record = s.records()->records()[1 - i];
        EXPECT_EQ(job.recordID, record.id);
        EXPECT_EQ(record.title, job.name);
        EXPECT_EQ(record.origin, RecordOrigin::file);
        EXPECT_EQ(record.modelName, QStringLiteral("System Speech"));
        EXPECT_GE(record.duration, 2);
        QStringList texts;
        for (const auto& segment : record.segments)
            texts << segment.text;
        EXPECT_EQ(texts.join(' ').toStdString(), speechText());
        EXPECT_EQ(record.segments[0].time, QStringLiteral("00:00"));
        EXPECT_TRUE(fs::exists(RecordStore(dataRoot() / "Records").fileFor(record.id)));
    }
    EXPECT_EQ(s.toaster()->current(), s.strings().toastFileDone(QStringLiteral("speech.mov")));
}

// A sherpa-onnx model whose files are damaged fails the job with its reason,
// in the row and in a toast; no other recognizer transcribes the file.
TEST(DamagedSherpaModelFileJobs, TheJobFailsWithTheModelsReasonAndNoTranscript)
{
    TempDir dir;
    const fs::path model = dir / "sense-voice";
    fs::copy(onnxFixture("sense-voice"), model, fs::copy_options::recursive);
    std::ofstream(model / "model.onnx", std::ios::trunc) << "not a model";
    const fs::path file = dir / "one-voice.wav";
    writeWav(file, wobble(2.0));

    QueueHarness h;
    h.engines = makeFileRecognizer;
    h.settings.engine.folder = model;
    h.make().addFiles({fileUrl(file)});
    ASSERT_TRUE(waitFor([&] { return h.idle(); }, 60000)) << "the job did not end";
    EXPECT_EQ(h.status(0).kind, Kind::failed);
    EXPECT_TRUE(h.port->records.isEmpty());
    const QString reason = h.queue->index(0).data(FileQueue::FailureRole).toString();
    EXPECT_TRUE(reason.startsWith(QStringLiteral("sherpa-onnx recognizer could not be created (model files missing or "
                                                 "damaged?): sense-voice")))
        << reason.toStdString();
    ASSERT_FALSE(h.toasts.empty());
    EXPECT_EQ(h.toasts.back(), L10n::en().toastFileFailed(QStringLiteral("one-voice.wav"), reason));
}

class SenseVoiceFileJobs : public ::testing::Test {
protected:
    QueueHarness h;
    FileJobLog log;
    TempDir dir;

    void SetUp() override
    {
        h.engines = makeFileRecognizer;
        h.settings.engine.folder = onnxFixture("sense-voice");
        h.settings.diarization = true;
        h.settings.diarizerModels = fixtureDiarizerModels();
        h.make();
    }
    void TearDown() override { h.stop(); }
    const TranscriptRecord& run(const fs::path& file)
    {
        h.queue->enqueue({fileUrl(file)});
        EXPECT_TRUE(waitFor([&] { return h.idle(); }, 60000));
        EXPECT_EQ(h.status(h.queue->count() - 1).kind, Kind::done)
            << h.queue->index(h.queue->count() - 1).data(FileQueue::FailureRole).toString().toStdString();
        EXPECT_FALSE(h.port->records.isEmpty());
        return h.port->records.front();
    }
};

TEST_F(SenseVoiceFileJobs, TwoVoicesAreTranscribedTurnByTurnWithTheirSpeakers)
{
    const fs::path file = dir / "two-voices.wav";
    writeWav(file, twoVoices());
    const TranscriptRecord& record = run(file);
    EXPECT_TRUE(log.has("[filejob] diarize-first: 3 turns, 2 speakers")) << testing::PrintToString(log.lines());
    ASSERT_EQ(record.segments.size(), 3);
    const std::vector<QString> times{QStringLiteral("00:00"), QStringLiteral("00:07"), QStringLiteral("00:13")};
    const std::vector<std::int64_t> speakers{1, 2, 1};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(record.segments[i].speaker, speakers[static_cast<std::size_t>(i)]);
        EXPECT_TRUE(record.segments[i].text.contains(QStringLiteral("hello world"))) << record.segments[i].text.toStdString();
    }
    // Times within a second of the turns the models find.
    for (int i = 0; i < 3; ++i)
        EXPECT_LE(std::abs(parseElapsedSeconds(record.segments[i].time) - parseElapsedSeconds(times[static_cast<std::size_t>(i)])), 1);
    EXPECT_EQ(record.duration, 20);
    EXPECT_EQ(h.diarizationAsked, 1);
}

TEST_F(SenseVoiceFileJobs, OneVoiceOrNoDiarizationModelsFallBackToStreaming)
{
    const fs::path one = dir / "one-voice.wav";
    writeWav(one, wobble(8.0));
    for (bool modelsInstalled : {true, false}) {
        SCOPED_TRACE(modelsInstalled);
        if (!modelsInstalled) {
            // A fresh factory: the one above kept its diarizer.
            h.diarizers = std::make_shared<DiarizerFactory>();
            h.settings.diarizerModels = std::nullopt;
            h.make();
        }
        const TranscriptRecord& record = run(modelsInstalled ? one : audioFixture("speech16k.wav"));
        ASSERT_FALSE(record.segments.isEmpty());
        for (const auto& segment : record.segments) {
            EXPECT_EQ(segment.speaker, std::nullopt);
            EXPECT_EQ(segment.text, QStringLiteral("hello world"));
        }
    }
    for (const auto& line : log.lines())
        EXPECT_FALSE(line.starts_with("[filejob] diarize-first:")) << line;
}

} // namespace
