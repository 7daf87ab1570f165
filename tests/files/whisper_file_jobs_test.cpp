// File jobs with the generated Whisper models through the queue: the
// segments and times the whole-window route gives against the streaming
// route file jobs took before, and cancellation in the middle of a file.
#include "file_test_support.h"

#include "Lodra/records/elapsed_time.h"

#pragma push_macro("emit")
#undef emit
#include "Nerova/engines/sherpa_stream_backend.h"
#include "Nerova/engines/whisper_backend.h"
#include "Nerova/engines/whisper_stream_backend.h"
#include "engines/whisper_fixture.h"
#pragma pop_macro("emit")

#include <gtest/gtest.h>

using namespace lodra;
using namespace lodra::test;
using Kind = JobStatus::Kind;
using Segment = TranscriptRecord::Segment;

namespace {

// `speech` seconds of tone, then `pause` seconds of silence, `times` times.
std::vector<float> utterances(int times, double speech, double pause)
{
    std::vector<float> audio;
    for (int i = 0; i < times; ++i) {
        const auto voiced = lodra::test::tone(speech, 300.0);
        audio.insert(audio.end(), voiced.begin(), voiced.end());
        audio.insert(audio.end(), static_cast<std::size_t>(pause * 16000), 0.0F);
    }
    return audio;
}

class WhisperFileJobs : public ::testing::Test {
protected:
    TempDir dir;

    QList<Segment> transcribe(const fs::path& file, RecognizerMaker engines, UILanguage language = UILanguage::en)
    {
        QueueHarness h;
        h.engines = std::move(engines);
        h.settings.modelID = QStringLiteral("whisper-tiny");
        h.settings.engine.modelID = h.settings.modelID;
        h.settings.engine.folder = whisperFolder();
        h.settings.engine.language = language;
        h.make().enqueue({fileUrl(file)});
        EXPECT_TRUE(waitFor([&] { return h.idle(); }, 60000));
        EXPECT_EQ(h.status(0).kind, Kind::done);
        return h.port->records.isEmpty() ? QList<Segment>{} : h.port->records.front().segments;
    }
};

// The program's choice for a Whisper folder (one thread, as tests decode).
std::shared_ptr<nerova::TranscriptionEngine> wholeWindows(const RecognizerRequest& request)
{
    return std::make_shared<nerova::WhisperBackend>(
        *request.folder, nerova::WhisperSegmentOutput{request.language == UILanguage::en ? "en" : "zh", std::nullopt},
        testTuning());
}

// What file jobs used before: the streaming backend.
std::shared_ptr<nerova::TranscriptionEngine> streaming(const RecognizerRequest& request)
{
    return std::make_shared<nerova::WhisperStreamBackend>(
        *request.folder, request.language == UILanguage::en ? "en" : "zh", std::nullopt, testTuning());
}

TEST_F(WhisperFileJobs, TheProgramTranscribesWhisperFilesInWholeWindowsAndSherpaFilesWithoutPartials)
{
    RecognizerRequest request;
    request.modelID = QStringLiteral("base");
    request.folder = whisperFolder();
    EXPECT_NE(dynamic_cast<nerova::WhisperBackend*>(makeFileRecognizer(request).get()), nullptr);
    request.modelID = QStringLiteral("sensevoice-small");
    request.folder = onnxFixture("sense-voice");
    EXPECT_NE(dynamic_cast<nerova::SherpaOnnxStreamBackend*>(makeFileRecognizer(request).get()), nullptr);
}

// The generated model says "hello world" once per decode, whatever it
// hears. The streaming route decoded every utterance on its own, cut at its
// pause; whole windows decode up to 30 seconds at once, so an utterance
// alone in its file gives the same segment and time, and several
// utterances within 30 seconds give one segment (a real model's timestamps
// split a window where its speech pauses).
TEST_F(WhisperFileJobs, SegmentsAndTimesAgainstTheStreamingRoute)
{
    struct Case {
        const char* name;
        std::vector<float> audio;
        QList<Segment> before;
        QList<Segment> now;
    };
    const Segment atStart{QStringLiteral("00:00"), std::nullopt, QStringLiteral("hello world")};
    const std::vector<Case> cases = {
        {"one utterance", utterances(1, 3.0, 2.0), {atStart}, {atStart}},
        {"two utterances", utterances(2, 3.0, 2.0),
         {atStart, {QStringLiteral("00:04"), std::nullopt, QStringLiteral("hello world")}}, {atStart}},
        {"45 s of speech: two windows", utterances(1, 45.0, 1.0), {}, // cut at the hard caps: many segments
         {atStart, {QStringLiteral("00:30"), std::nullopt, QStringLiteral("hello world")}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path file = dir / "speech.wav";
        writeWav(file, c.audio);
        if (!c.before.isEmpty())
            EXPECT_EQ(transcribe(file, streaming), c.before);
        EXPECT_EQ(transcribe(file, wholeWindows), c.now);
    }
}

TEST_F(WhisperFileJobs, ChineseIsSimplified)
{
    const fs::path file = dir / "speech.wav";
    writeWav(file, utterances(1, 3.0, 1.0));
    auto chinese = [](const RecognizerRequest& request) -> std::shared_ptr<nerova::TranscriptionEngine> {
        return std::make_shared<nerova::WhisperBackend>(whisperFolder("tiny-zh"),
                                                        nerova::WhisperSegmentOutput{"zh", std::nullopt}, testTuning());
    };
    const QList<Segment> segments = transcribe(file, chinese, UILanguage::zh);
    ASSERT_EQ(segments.size(), 1);
    EXPECT_EQ(segments[0].text, QStringLiteral("说话这是测试"));
}

// Speaker separation works with the Whisper engine too: every turn is one
// segment with its speaker.
TEST_F(WhisperFileJobs, TurnsOfTwoVoicesKeepTheirSpeakers)
{
    const fs::path file = dir / "two-voices.wav";
    writeWav(file, twoVoices());
    QueueHarness h;
    h.engines = wholeWindows;
    h.settings.modelID = h.settings.engine.modelID = QStringLiteral("whisper-tiny");
    h.settings.engine.folder = whisperFolder();
    h.settings.diarization = true;
    h.settings.diarizerModels = fixtureDiarizerModels();
    h.make().enqueue({fileUrl(file)});
    ASSERT_TRUE(waitFor([&] { return h.idle(); }, 60000));
    ASSERT_EQ(h.port->records.size(), 1);
    const auto& segments = h.port->records.front().segments;
    ASSERT_EQ(segments.size(), 3);
    const std::vector<std::int64_t> speakers{1, 2, 1};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(segments[i].speaker, speakers[static_cast<std::size_t>(i)]);
        EXPECT_EQ(segments[i].text, QStringLiteral("hello world"));
    }
}

// The job is cancelled while its decode waits at the start of a window: that
// window's encoding is aborted and no further window starts.
TEST_F(WhisperFileJobs, CancellingMidFileAbortsTheDecode)
{
    const fs::path file = dir / "long.wav";
    writeWav(file, utterances(6, 28.0, 2.0)); // three minutes: six windows
    struct Gate {
        std::mutex mutex;
        std::condition_variable cv;
        int windows = 0;
        bool open = false;
    };
    auto gate = std::make_shared<Gate>();
    QueueHarness h;
    h.engines = [gate](const RecognizerRequest& request) -> std::shared_ptr<nerova::TranscriptionEngine> {
        nerova::WhisperTuning tuning = testTuning();
        tuning.onFileWindow = [gate] {
            std::unique_lock lock(gate->mutex);
            if (++gate->windows == 3) {
                gate->cv.notify_all();
                gate->cv.wait_for(lock, std::chrono::seconds(60), [&] { return gate->open; });
            }
        };
        return std::make_shared<nerova::WhisperBackend>(*request.folder,
                                                        nerova::WhisperSegmentOutput{"en", std::nullopt}, tuning);
    };
    h.settings.engine.folder = whisperFolder();
    FileQueue& q = h.make();
    q.enqueue({fileUrl(file)});
    {
        std::unique_lock lock(gate->mutex);
        ASSERT_TRUE(gate->cv.wait_for(lock, std::chrono::seconds(60), [&] { return gate->windows == 3; }))
            << "the third window never started";
    }
    // Two windows are done: their segments moved the progress.
    ASSERT_TRUE(waitFor([&] { return h.status(0).progress > 0; })) << "no progress before the cancel";
    q.cancelJob(q.jobs()[0].id);
    EXPECT_TRUE(h.idle());
    {
        std::lock_guard lock(gate->mutex);
        gate->open = true;
    }
    gate->cv.notify_all();
    h.stop(); // waits for the job's work to wind down
    EXPECT_EQ(gate->windows, 3);
    EXPECT_TRUE(h.port->records.isEmpty());
}

} // namespace

namespace {

std::vector<nerova::TranscriptionSegment> ownSegments(nerova::TranscriptionEngine& engine,
                                                     std::vector<nerova::AudioChunk> chunks)
{
    std::vector<nerova::TranscriptionSegment> segments;
    auto events = engine.transcribe(nerova::streamOf(std::move(chunks)), {});
    while (auto event = events.next())
        if (event->isFinal() && !event->result.segments.empty())
            segments.push_back(event->result.segments.front());
    return segments;
}

// The program's file routes for the generated sherpa-onnx and Whisper models,
// on spoken sentences with pauses, on 40 s of sound without a pause and on
// utterances a second apart: a file job's segments are the backend's own,
// fed as a microphone feeds it, at the second the backend gives (its own
// times do not depend on how the audio arrives), and none is longer than the
// route cuts at: the cutting policy's hard cap for sherpa-onnx, a 30-second
// window for Whisper (whose segments are whisper.cpp's own: the generated
// model gives one per window, a real one splits it at its timestamps).
TEST(FileRoutes, SegmentsAreTheBackendsOwnAndNoLongerThanItsCut)
{
    struct Route {
        const char* name;
        RecognizerMaker make;
        fs::path folder;
        double longest;
    };
    const std::vector<Route> routes{{"sherpa-onnx", makeFileRecognizer, onnxFixture("sense-voice"), 15.0},
                                    {"Whisper", wholeWindows, whisperFolder(), 30.0}};
    struct Audio {
        const char* name;
        std::vector<float> samples;
    };
    std::vector<Audio> audios{{"spoken sentences", {}}, {"40 s without a pause", wobble(40.0)},
                              {"utterances a second apart", utterances(5, 6.0, 1.0)}};
    {
        auto stream = nerova::AudioFileSource::load(fixturesDir() / "audio" / "sentences.wav", 16000);
        while (auto chunk = stream.next())
            audios[0].samples.insert(audios[0].samples.end(), chunk->samples.begin(), chunk->samples.end());
    }
    TempDir dir;
    for (const auto& route : routes) {
        for (const auto& audio : audios) {
            SCOPED_TRACE(std::string(route.name) + ", " + audio.name);
            const fs::path file = dir / "audio.wav";
            writeWav(file, audio.samples);
            QueueHarness h;
            h.engines = route.make;
            h.settings.engine.folder = route.folder;
            h.make().enqueue({fileUrl(file)});
            ASSERT_TRUE(waitFor([&] { return h.idle(); }, 60000));
            ASSERT_EQ(h.port->records.size(), 1);
            const auto& job = h.port->records.front().segments;

            RecognizerRequest request;
            request.modelID = h.settings.engine.modelID; // the job's model: the catalog's SenseVoice
            request.folder = route.folder;
            request.language = UILanguage::en;
            const auto engine = route.make(request);
            const auto own = ownSegments(*engine, chunked(audio.samples, 640));
            EXPECT_EQ(ownSegments(*engine, chunked(audio.samples, audio.samples.size())), own)
                << "the same audio handed over at once";
            ASSERT_EQ(job.size(), static_cast<qsizetype>(own.size()));
            for (std::size_t i = 0; i < own.size(); ++i) {
                EXPECT_EQ(job[static_cast<qsizetype>(i)].time, formatElapsed(static_cast<std::int64_t>(own[i].start)));
                EXPECT_LE(own[i].end - own[i].start, route.longest + 1e-9) << own[i].start;
            }
        }
    }
}

} // namespace
