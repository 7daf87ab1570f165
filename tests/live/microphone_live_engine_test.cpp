#include "Lodra/live/microphone_live_engine.h"

#include "Lodra/core/error_text.h"

#include "Nerova/engines/audio_file_source.h"
#include "Nerova/engines/recording_writer.h"
#include "event_recorder.h"
#include "scripted_parts.h"
#include "support/decoded_audio.h"
#include "support/test_env.h"

#include <QCoreApplication>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>

using namespace lodra;
using namespace lodra::test;
using Kind = LiveEvent::Kind;
namespace fs = std::filesystem;

namespace {

constexpr int waitMs = 10000;

// An engine over the fake microphone and scripted backends, with a log of
// every backend it built.
struct Rig {
    FakeMicrophone mic;
    std::vector<std::string> built;
    std::vector<std::shared_ptr<ScriptedBackend>> backends;
    ScriptedBackend::Script script;
    bool sherpaFails = false;
    std::vector<nerova::TranscriptionEngine*> warmed;
    std::atomic<int> warmUps{0};
    // Backends made while set read no audio until releaseBackends().
    bool blockBackends = false;
    std::shared_ptr<Hold> loading = std::make_shared<Hold>();
    std::atomic<int> chunksHandled{0};
    TempDir dir;
    std::unique_ptr<MicrophoneLiveEngine> engine;

    // The errno the recording's disk fails its writes and flushes with
    // (0: none); any thread.
    std::shared_ptr<std::atomic<int>> diskError = std::make_shared<std::atomic<int>>(0);

    explicit Rig(size_t sampleCap = 86'400'000)
    {
        MicrophoneLiveEngine::Parts parts;
        parts.recordingFaults = [error = diskError](nerova::DiskCall call) {
            return call == nerova::DiskCall::create ? 0 : error->load();
        };
        parts.sampleCap = sampleCap;
        parts.chunkHandled = [this](bool) { ++chunksHandled; };
        parts.openMicrophone = [this] { return mic.open(); };
        parts.recognizers.makeSystemSpeech = [this] { return make("system"); };
        parts.recognizers.makeSherpa = [this](const fs::path& folder, nerova::SherpaOnnxKind,
                                  const std::optional<fs::path>& punct) -> MicrophoneLiveEngine::Backend {
            if (sherpaFails)
                throw nerova::TranscriptionError::backend(nerova::ErrorReason::modelFileMissing, "model.onnx");
            return make("sherpa " + folder.filename().string() + " " + (punct ? punct->string() : "-"));
        };
        parts.recognizers.makeWhisper = [this](const fs::path& folder, const std::string& language,
                                   const std::optional<std::string>& prompt) {
            return make("whisper " + folder.filename().string() + " " + language + " "
                        + (prompt ? *prompt : std::string("-")));
        };
        engine = std::make_unique<MicrophoneLiveEngine>(std::move(parts));
    }

    MicrophoneLiveEngine::Backend make(std::string label)
    {
        built.push_back(label);
        ScriptedBackend::Script made = script;
        if (blockBackends)
            made.loading = loading;
        backends.push_back(std::make_shared<ScriptedBackend>(std::move(label), made));
        backends.back()->warmed = [this](ScriptedBackend* backend) {
            EXPECT_NE(QThread::currentThread(), QCoreApplication::instance()->thread());
            warmed.push_back(backend); // read only after warmUps counts it
            ++warmUps;
        };
        return backends.back();
    }
    void releaseBackends() { loading->open(); }

    ~Rig() { releaseBackends(); }
};

LiveEngineContext whisperContext(UILanguage language = UILanguage::en)
{
    LiveEngineContext context;
    context.language = language;
    context.modelID = QStringLiteral("small");
    context.modelFolder = fs::path("/models/openai_whisper-small");
    return context;
}

LiveEngineContext recordingContext(const Rig& rig, const char* name = "session.m4a")
{
    LiveEngineContext context = whisperContext();
    context.recordingFile = rig.dir / name;
    return context;
}

// Records events and checks that each one arrives on the main thread.
EventRecorder::Handler mainThreadChecked(EventRecorder& recorder)
{
    auto inner = recorder.handler();
    return [inner](const LiveEvent& e) {
        EXPECT_EQ(QThread::currentThread(), QCoreApplication::instance()->thread());
        inner(e);
    };
}

std::vector<float> tone(size_t n, float amplitude)
{
    return std::vector<float>(n, amplitude);
}

bool waitFor(const std::function<bool()>& done)
{
    return QTest::qWaitFor(done, waitMs);
}

} // namespace

TEST(MicrophoneLiveEngine, ASessionTurnsAudioIntoPartialsLevelsAFinalAndOneFinishedAtTheEnd)
{
    Rig rig;
    EventRecorder events;
    rig.engine->start(recordingContext(rig), mainThreadChecked(events));
    ASSERT_EQ(rig.mic.opens(), 1u);
    for (float a : {0.01F, 0.1F, 0.5F})
        rig.mic.feed(tone(640, a));
    // The partials and the levels come over bridges of their own, in no
    // order between them: wait for each.
    ASSERT_TRUE(waitFor([&] { return events.count(Kind::partial) == 3; }));
    ASSERT_TRUE(waitFor([&] { return events.levels().size() == 3; }));
    EXPECT_EQ(events.levels(), (std::vector<float>{MicrophoneLiveEngine::level(tone(640, 0.01F)),
                                                  MicrophoneLiveEngine::level(tone(640, 0.1F)), 1.0F}));
    EXPECT_TRUE(rig.engine->running());

    rig.engine->stop();
    EXPECT_FALSE(rig.engine->running());
    EXPECT_TRUE(waitFor([&] { return rig.mic.stopped(); }));
    ASSERT_TRUE(waitFor([&] { return events.count(Kind::finished) == 1; }));
    QTest::qWait(50);
    const auto texts = events.texts();
    ASSERT_EQ(texts.size(), 5u);
    EXPECT_EQ(texts[2].event.text, "heard 3");
    EXPECT_EQ(texts[3].event.kind, Kind::final);
    EXPECT_EQ(texts[3].event.text, "said 3");
    EXPECT_FALSE(texts[3].event.speaker);
    EXPECT_EQ(events.all.back().event.kind, Kind::finished);

    // The recording was written as the audio came, and is closed by now.
    const auto recording = rig.engine->takeRecording();
    ASSERT_TRUE(recording);
    EXPECT_EQ(recording->file, rig.dir / "session.m4a");
    EXPECT_EQ(recording->samples, 3 * 640);
    EXPECT_NEAR(static_cast<double>(nerova::recordingSamples(recording->file)), 3 * 640.0, 1024.0);
    EXPECT_FALSE(rig.engine->takeRecording()) << "taken once";
}

TEST(MicrophoneLiveEngine, PausedAudioIsNeitherRecognisedNorKeptNorMetered)
{
    Rig rig;
    EventRecorder events;
    rig.engine->start(recordingContext(rig), events.handler());
    rig.mic.feed(tone(1600, 0.1F));
    ASSERT_TRUE(waitFor([&] { return events.levels().size() == 1; }));
    rig.engine->pause();
    rig.mic.feed(tone(1600, 0.9F));
    rig.mic.feed(tone(1600, 0.9F));
    ASSERT_TRUE(waitFor([&] { return rig.chunksHandled == 3; })) << "the pump took the paused chunks";
    rig.engine->resume();
    rig.mic.feed(tone(1600, 0.2F));
    ASSERT_TRUE(waitFor([&] { return events.levels().size() == 2; }));
    rig.engine->stop();
    ASSERT_TRUE(waitFor([&] { return events.count(Kind::finished) == 1; }));

    EXPECT_EQ(events.texts()[events.texts().size() - 2].event.text, "said 2");
    const auto recording = rig.engine->takeRecording();
    ASSERT_TRUE(recording);
    EXPECT_EQ(recording->samples, 3200);
    const auto samples = decodedAudio(recording->file);
    ASSERT_GE(samples.size(), 3200u);
    const float loudest = *std::max_element(samples.begin(), samples.end(),
                                            [](float a, float b) { return std::abs(a) < std::abs(b); });
    EXPECT_LT(std::abs(loudest), 0.5F) << "nothing of the paused 0.9 is in the recording";
}

// A disk that refuses the recording (full, an I/O error, a spent quota)
// from the start or from mid-session holds no Stop up: the session finishes
// with what the disk took, and the recorder keeps the rest in memory for as
// long as the disk refuses it.
TEST(MicrophoneLiveEngine, AStopEndsTheSessionWhateverTheDiskDoesWithItsRecording)
{
    struct Case {
        const char* name;
        int error;
        bool fromStart; // else after the first chunk
    };
    for (const Case& c : {Case{"no space from the start", ENOSPC, true}, Case{"an I/O error mid-session", EIO, false},
                          Case{"a quota mid-session", EDQUOT, false}}) {
        SCOPED_TRACE(c.name);
        Rig rig;
        EventRecorder events;
        if (c.fromStart)
            *rig.diskError = c.error;
        rig.engine->start(recordingContext(rig), events.handler());
        rig.mic.feed(tone(3200, 0.1F));
        ASSERT_TRUE(waitFor([&] { return events.count(Kind::partial) >= 1; }));
        if (!c.fromStart)
            *rig.diskError = c.error;
        rig.mic.feed(tone(3200, 0.1F));
        rig.engine->stop();
        ASSERT_TRUE(waitFor([&] { return events.count(Kind::finished) == 1; })) << "the stop does not wait for the disk";
        EXPECT_EQ(events.count(Kind::diskTrouble), 1u) << "the session heard of it";
        const auto recording = rig.engine->takeRecording();
        if (recording)
            EXPECT_LT(recording->samples, 6400) << "only what the disk took";
        *rig.diskError = 0;
    }
}

TEST(MicrophoneLiveEngine, AMissingModelSendsModelMissingThenFinishedAndTouchesNothing)
{
    Rig rig;
    EventRecorder events;
    LiveEngineContext context = whisperContext();
    context.modelFolder.reset();
    rig.engine->start(context, events.handler());
    ASSERT_EQ(events.all.size(), 2u) << "both during start()";
    EXPECT_EQ(events.all[0].event.kind, Kind::error);
    EXPECT_EQ(events.all[0].event.failure, LiveFailure::modelMissing);
    EXPECT_EQ(events.all[0].event.text, L10n::of(context.language).toastModelMissing);
    EXPECT_EQ(events.all[1].event.kind, Kind::finished);
    EXPECT_EQ(rig.mic.opens(), 0u);
    EXPECT_TRUE(rig.built.empty());
    QTest::qWait(50);
    rig.engine->stop();
    rig.engine->pause();
    rig.engine->resume();
    EXPECT_EQ(events.all.size(), 2u);
}

TEST(MicrophoneLiveEngine, WhenRecognitionEndsBeforeStopTheMicrophoneStopsAtOnce)
{
    struct Case {
        const char* name;
        ScriptedBackend::Script script;
        bool failure;
    };
    for (const Case& c : {Case{"backend fails", {.failAfter = 2}, true}, Case{"backend ends", {.endAfter = 2}, false}}) {
        SCOPED_TRACE(c.name);
        Rig rig;
        rig.script = c.script;
        EventRecorder events;
        rig.engine->start(recordingContext(rig), events.handler());
        rig.mic.feed(tone(320, 0.1F));
        rig.mic.feed(tone(320, 0.1F));
        ASSERT_TRUE(waitFor([&] { return events.count(Kind::finished) == 1; }));
        EXPECT_TRUE(waitFor([&] { return rig.mic.stopped(); })) << "no stop() came, yet the microphone is released";
        EXPECT_FALSE(rig.engine->running());
        EXPECT_EQ(events.all.back().event.kind, Kind::finished);
        if (c.failure) {
            ASSERT_EQ(events.count(Kind::error), 1u);
            const auto texts = events.texts();
            EXPECT_EQ(texts[texts.size() - 2].event.text, "Whisper decoding failed (decoder gave up)")
                << "worded from the text table in the session's language, not a dump of the error";
        } else {
            EXPECT_EQ(events.count(Kind::error), 0u);
        }

        // Audio after the end goes nowhere; the recording of the session
        // is closed before finished.
        const size_t total = events.all.size();
        EXPECT_FALSE(rig.mic.feed(tone(320, 0.3F)));
        rig.engine->stop();
        QTest::qWait(50);
        EXPECT_EQ(events.all.size(), total);
        const auto recording = rig.engine->takeRecording();
        ASSERT_TRUE(recording);
        EXPECT_EQ(recording->samples, 640);
    }
}

TEST(MicrophoneLiveEngine, CaptureFailuresHaveTheirCodesAndASessionWhoseCaptureNeverBeganEndsAtOnce)
{
    using nerova::ErrorReason;
    using nerova::TranscriptionError;
    struct Case {
        TranscriptionError error;
        LiveFailure failure; // engine: the failure's own words
        bool afterAudio;     // the microphone delivered a chunk first
    };
    for (const Case& c : {Case{TranscriptionError::notAuthorized(), LiveFailure::micDenied, false},
                          Case{TranscriptionError::backend(ErrorReason::micNoDevice), LiveFailure::micMissing, false},
                          Case{TranscriptionError::backend(ErrorReason::micDeviceNotFound, {}, {"usb-mic"}),
                               LiveFailure::micMissing, false},
                          Case{TranscriptionError::backend(ErrorReason::micServerUnreachable, "Connection refused"),
                               LiveFailure::engine, false},
                          Case{TranscriptionError::backend(ErrorReason::micConnectionLost, "Connection terminated"),
                               LiveFailure::engine, true}}) {
        SCOPED_TRACE(std::string(nerova::reasonName(c.error.reason())));
        Rig rig;
        rig.blockBackends = !c.afterAudio; // a backend still loading its model hears nothing
        EventRecorder events;
        LiveEngineContext context = recordingContext(rig);
        context.language = UILanguage::zh;
        rig.engine->start(context, events.handler());
        if (c.afterAudio) {
            rig.mic.feed(tone(320, 0.1F));
            ASSERT_TRUE(waitFor([&] { return events.count(Kind::partial) == 1; }));
        }
        rig.mic.fail(std::make_exception_ptr(c.error));
        ASSERT_TRUE(waitFor([&] { return events.count(Kind::finished) == 1; }))
            << "the session ends without waiting for the backend";
        const auto texts = events.texts();
        const QString expected = c.failure == LiveFailure::engine
            ? errorText(std::make_exception_ptr(c.error), UILanguage::zh)
            : liveErrorMessage(L10n::zh(), c.failure, {});
        if (c.afterAudio) {
            // What was heard is still decoded: the error, then the last final.
            ASSERT_EQ(texts.size(), 4u);
            EXPECT_EQ(texts[1].event.text, expected);
            EXPECT_EQ(texts[1].event.failure, c.failure);
            EXPECT_EQ(texts[2].event.text, "said 1");
            EXPECT_TRUE(rig.engine->takeRecording());
        } else {
            ASSERT_EQ(texts.size(), 2u);
            EXPECT_EQ(texts[0].event.kind, Kind::error);
            EXPECT_EQ(texts[0].event.text, expected);
            EXPECT_EQ(texts[0].event.failure, c.failure);
            EXPECT_FALSE(rig.engine->takeRecording()) << "nothing was captured";
        }
        EXPECT_EQ(texts.back().event.kind, Kind::finished);
        EXPECT_FALSE(rig.engine->running());
        rig.releaseBackends();
        QTest::qWait(50);
        EXPECT_EQ(events.count(Kind::finished), 1u) << "nothing follows finished";
    }
}

TEST(MicrophoneLiveEngine, ANewStartAbandonsTheDrainingSessionWhichSendsNothingMore)
{
    Rig rig;
    EventRecorder first;
    rig.engine->start(whisperContext(), first.handler());
    rig.mic.feed(tone(320, 0.1F));
    ASSERT_TRUE(waitFor([&] { return first.count(Kind::partial) == 1; }));
    rig.engine->stop(); // draining: its final and finished are on their way
    EventRecorder second;
    rig.engine->start(whisperContext(), second.handler());
    const size_t firstTotal = first.all.size();
    EXPECT_EQ(rig.built.size(), 1u) << "the same context reuses the cached backend";

    rig.mic.feed(tone(320, 0.1F));
    ASSERT_TRUE(waitFor([&] { return second.count(Kind::partial) == 1; }));
    rig.engine->stop();
    ASSERT_TRUE(waitFor([&] { return second.count(Kind::finished) == 1; }));
    QTest::qWait(100);
    EXPECT_EQ(first.all.size(), firstTotal) << "no final and no finished for the abandoned session";
    EXPECT_EQ(second.texts().back().event.kind, Kind::finished);
    EXPECT_EQ(second.texts()[second.texts().size() - 2].event.text, "said 1");
}

TEST(MicrophoneLiveEngine, TheRecordingKeepsEverythingUpToTheCapAndNothingPastIt)
{
    Rig rig(2500);
    EventRecorder events;
    rig.engine->start(recordingContext(rig, "a.m4a"), events.handler());
    rig.mic.feed(tone(1000, 0.1F));
    rig.mic.feed(tone(1500, 0.1F)); // exactly at the cap: kept
    ASSERT_TRUE(waitFor([&] { return events.levels().size() == 2; }));
    rig.engine->stop();
    ASSERT_TRUE(waitFor([&] { return events.count(Kind::finished) == 1; }));
    const auto first = rig.engine->takeRecording();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->samples, 2500);

    rig.engine->start(recordingContext(rig, "b.m4a"), events.handler());
    for (int i = 0; i < 4; ++i)
        rig.mic.feed(tone(1000, 0.1F)); // the third passes the cap
    ASSERT_TRUE(waitFor([&] { return events.levels().size() == 6; }));
    rig.engine->stop();
    ASSERT_TRUE(waitFor([&] { return events.count(Kind::finished) == 2; }));
    EXPECT_FALSE(rig.engine->takeRecording()) << "a recording past the cap is dropped whole";
    EXPECT_FALSE(fs::exists(rig.dir / "b.m4a"));
    EXPECT_EQ(rig.backends.back()->chunksHeard, 6) << "recognition goes on past the cap";

    rig.engine->start(recordingContext(rig, "c.m4a"), events.handler()); // a new session records again
    rig.mic.feed(tone(1000, 0.1F));
    ASSERT_TRUE(waitFor([&] { return events.levels().size() == 7; }));
    rig.engine->stop();
    ASSERT_TRUE(waitFor([&] { return events.count(Kind::finished) == 3; }));
    EXPECT_TRUE(rig.engine->takeRecording());

    // Without a file the audio is not kept at all.
    rig.engine->start(whisperContext(), events.handler());
    rig.mic.feed(tone(1000, 0.1F));
    rig.engine->stop();
    ASSERT_TRUE(waitFor([&] { return events.count(Kind::finished) == 4; }));
    EXPECT_FALSE(rig.engine->takeRecording());
}

TEST(MicrophoneLiveEngine, TheRecognizerIsKeptForTheSameRequestOnly)
{
    Rig rig;
    auto context = whisperContext(UILanguage::zh);
    auto startStop = [&](const LiveEngineContext& c) {
        EventRecorder events;
        rig.engine->start(c, events.handler());
        rig.engine->stop();
        ASSERT_TRUE(waitFor([&] { return events.count(Kind::finished) == 1; }));
    };
    startStop(context);
    startStop(context);
    ASSERT_EQ(rig.built.size(), 1u);
    EXPECT_EQ(rig.built[0], std::string("whisper openai_whisper-small zh ") + mixedChinesePrompt);
    EXPECT_EQ(rig.engine->cachedBackendKey(), "/models/openai_whisper-small|zh|-");

    context.language = UILanguage::en; // another language: another backend
    startStop(context);
    context.punctuationModel = fs::path("/models/punct/model.onnx"); // punctuation on: another one
    startStop(context);
    EXPECT_EQ(rig.engine->cachedBackendKey(), "/models/openai_whisper-small|en|/models/punct/model.onnx");
    context.punctuationModel.reset(); // back: the cache held only the last one
    startStop(context);
    EXPECT_EQ(rig.built.size(), 4u);
    context.modelID = QStringLiteral("sensevoice-small"); // the catalog's sherpa-onnx model
    context.modelFolder = fs::path("/models/sherpa-onnx-sense-voice");
    startStop(context);
    EXPECT_EQ(rig.built.back(), "sherpa sherpa-onnx-sense-voice -");
}

TEST(MicrophoneLiveEngine, ASherpaModelWhoseRecognizerCannotBeMadeSaysWhyAndNeverBecomesWhisper)
{
    Rig rig;
    rig.sherpaFails = true;
    LiveEngineContext context = whisperContext(UILanguage::zh);
    context.modelID = QStringLiteral("sensevoice-small");
    context.modelFolder = fs::path("/models/sherpa-onnx-sense-voice");
    EventRecorder events;
    rig.engine->start(context, events.handler());
    ASSERT_EQ(events.all.size(), 2u) << "both during start()";
    EXPECT_EQ(events.all[0].event.kind, Kind::error);
    const auto reason = nerova::TranscriptionError::backend(nerova::ErrorReason::modelFileMissing, "model.onnx");
    EXPECT_EQ(events.all[0].event.text, errorText(std::make_exception_ptr(reason), UILanguage::zh));
    EXPECT_EQ(events.all[1].event.kind, Kind::finished);
    EXPECT_TRUE(rig.built.empty()) << "no Whisper backend stands in";
    EXPECT_EQ(rig.mic.opens(), 0u);
    EXPECT_FALSE(rig.engine->cachedBackendKey());

    // A warm-up of it does nothing; the session that needs it says why.
    rig.engine->prewarm(context);
    EXPECT_TRUE(rig.built.empty());
}

TEST(MicrophoneLiveEngine, ADamagedSherpaModelFolderEndsTheSessionWithItsReason)
{
    TempDir dir;
    const fs::path model = dir / "sense-voice";
    fs::copy(fixturesDir() / "onnx" / "sense-voice", model, fs::copy_options::recursive);
    std::ofstream(model / "model.onnx", std::ios::trunc) << "not a model";
    FakeMicrophone mic;
    MicrophoneLiveEngine::Parts parts = MicrophoneLiveEngine::Parts::real();
    parts.openMicrophone = [&mic] { return mic.open(); };
    MicrophoneLiveEngine engine(std::move(parts));

    LiveEngineContext context;
    context.language = UILanguage::en;
    context.modelID = QStringLiteral("sensevoice-small");
    context.modelFolder = model;
    EventRecorder events;
    engine.start(context, events.handler());
    ASSERT_TRUE(waitFor([&] { return events.count(Kind::finished) == 1; })) << "no finished event";
    EXPECT_EQ(events.count(Kind::error), 1u);
    EXPECT_EQ(events.errors().rfind("sherpa-onnx recognizer could not be created (model files missing or damaged?): "
                                    "sense-voice",
                                    0),
              0u)
        << events.errors();
    EXPECT_EQ(events.count(Kind::partial) + events.count(Kind::final), 0u) << "nothing was recognised";
}

TEST(MicrophoneLiveEngine, TheSystemRecognizerIsBuiltFreshAndAskedForUSEnglishInEitherInterfaceLanguage)
{
    Rig rig;
    for (const auto language : {UILanguage::en, UILanguage::zh}) {
        LiveEngineContext context;
        context.language = language;
        context.modelID = systemRecognizerID;
        context.smartPunct = false;
        EventRecorder events;
        rig.engine->start(context, events.handler());
        rig.engine->stop();
        ASSERT_TRUE(waitFor([&] { return events.count(Kind::finished) == 1; }));
        ASSERT_EQ(rig.backends.back()->label, "system");
        const auto& options = rig.backends.back()->seenOptions.at(0);
        EXPECT_EQ(options.locale, "en-US") << "its only language, whatever the interface's";
        EXPECT_FALSE(options.smartPunctuation);
        EXPECT_TRUE(options.partialResults);
        EXPECT_TRUE(options.requireOnDevice);
    }
    EXPECT_EQ(rig.built.size(), 2u);
    EXPECT_FALSE(rig.engine->cachedBackendKey());
}

TEST(MicrophoneLiveEngine, PrewarmLoadsTheBackendTheNextSessionUsesAndSendsNothing)
{
    Rig rig;
    rig.engine->prewarm(whisperContext());
    ASSERT_TRUE(waitFor([&] { return rig.warmUps == 1; }));
    ASSERT_EQ(rig.built.size(), 1u);
    EXPECT_EQ(rig.warmed.at(0), rig.backends.at(0).get());

    EventRecorder events;
    rig.engine->start(whisperContext(), events.handler());
    rig.engine->stop();
    ASSERT_TRUE(waitFor([&] { return events.count(Kind::finished) == 1; }));
    EXPECT_EQ(rig.built.size(), 1u);
    EXPECT_EQ(rig.backends.at(0)->seenOptions.size(), 1u);

    // Nothing to load for the system recognizer or a missing model.
    LiveEngineContext system;
    system.modelID = systemRecognizerID;
    rig.engine->prewarm(system);
    LiveEngineContext missing = whisperContext();
    missing.modelFolder.reset();
    rig.engine->prewarm(missing);
    QTest::qWait(100);
    EXPECT_EQ(rig.warmUps, 1);
    EXPECT_EQ(rig.built.size(), 1u);
}

TEST(MicrophoneLiveEngine, TheLevelIsTheScaledRootMeanSquare)
{
    EXPECT_EQ(MicrophoneLiveEngine::level({}), 0.0F);
    EXPECT_EQ(MicrophoneLiveEngine::level(tone(100, 0.0F)), 0.0F);
    EXPECT_FLOAT_EQ(MicrophoneLiveEngine::level(tone(100, 0.1F)), std::pow(0.9F, 0.7F));
    EXPECT_FLOAT_EQ(MicrophoneLiveEngine::level({0.1F, -0.1F}), std::pow(0.9F, 0.7F)) << "the sign does not matter";
    EXPECT_EQ(MicrophoneLiveEngine::level(tone(100, 0.2F)), 1.0F) << "capped";
}
