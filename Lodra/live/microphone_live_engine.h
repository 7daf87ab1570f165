#pragma once
// The live engine of normal operation: records from the default microphone,
// feeds the audio to the recognizer the live model calls for (see
// recognition/recognizer.h), turns its results into live events, and writes the session's audio (up to 90
// minutes) to the file the context names, as it arrives.
//
// The calls are main-thread only. The audio never passes the main thread:
// a pump thread takes the microphone's chunks and hands each one to the
// recognizer and to the recording's writer (a thread of its own); the main
// thread receives levels, recognised text and the ends of the streams,
// through the engine bridge, tagged with the session they belong to, so an
// abandoned session's late results are dropped here. Nothing here waits for
// those threads.
#include "Lodra/core/engine_bridge.h"
#include "Lodra/recognition/live_engine.h"
#include "Lodra/live/live_recorder.h"
#include "Lodra/recognition/recognizer.h"
#include "Lodra/recognition/recognizer_cache.h"
#include "Nerova/engines/transcription_engine.h"

#include <QString>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

namespace lodra {

class MicrophoneLiveEngine final : public LiveTranscriptionEngine {
public:
    using Backend = Recognizer;
    using Path = std::filesystem::path;

    // What the engine builds its sessions from; tests replace single parts.
    struct Parts {
        // A new microphone capture: 16 kHz mono chunks from the default
        // source until the stream is dropped; fails at once when capture
        // cannot start. Called on the main thread; must not block.
        std::function<nerova::AudioStream()> openMicrophone;
        // The recognizers a session may run; the system recognizer's is
        // made anew for every session, the others are kept (one at a time).
        // A prewarm loads the kept one's model (its warmUp()) on a thread of
        // its own at low priority; a failed load is ignored there.
        RecognizerParts recognizers;
        // The most samples a session records (tests make it small).
        std::size_t sampleCap = 86'400'000; // 90 minutes at 16 kHz
        // Test seam: the disk failures the session's recording meets.
        nerova::DiskFaults recordingFaults;
        // Test hook: called on the pump thread once each chunk was handled;
        // `kept` is false for a chunk dropped while paused.
        std::function<void(bool kept)> chunkHandled;

        static Parts real();
    };

    explicit MicrophoneLiveEngine(Parts parts = Parts::real());
    ~MicrophoneLiveEngine() override;
    MicrophoneLiveEngine(const MicrophoneLiveEngine&) = delete;
    MicrophoneLiveEngine& operator=(const MicrophoneLiveEngine&) = delete;

    void start(const LiveEngineContext& context, EventHandler onEvent) override;
    void pause() override;
    void resume() override;
    void stop() override;
    void giveUpRecognition() override;
    void prewarm(const LiveEngineContext& context) override;
    std::optional<SessionRecording> takeRecording() override;
    void abandonRecording(const std::filesystem::path& file) override;
    [[nodiscard]] bool hasAudioClock() const override { return true; }

    // The input level of a chunk: (RMS × 9)^0.7, at most 1; 0 when empty.
    static float level(const std::vector<float>& samples);
    // The cache key of a request: "<folder>|en" or "|zh", then "|<punctuation
    // model>" or "|-".
    static std::string backendKey(const RecognizerRequest& request);

    // The key of the kept recognizer's request; none when none is kept.
    [[nodiscard]] std::optional<std::string> cachedBackendKey() const;
    [[nodiscard]] bool running() const { return gate_.has_value(); }

private:
    struct Session;
    struct Intake;
    // What the microphone pump reports of each chunk it passed on.
    struct PumpedChunk {
        float level = 0.0F;
        std::int64_t samplesSoFar = 0; // the session's audio up to the chunk's end
    };
    void startIntake(const std::shared_ptr<Session>& session, const std::optional<Path>& recordingFile);
    void recognitionEnded(std::exception_ptr error);
    void recordingEnded(const std::shared_ptr<Session>& session, std::exception_ptr error);
    void pumpEnded(std::exception_ptr error);
    void stopIntake();
    // Sends finished once the recognition and the recording have both ended.
    void finishWhenDone();
    // Sends one event of the current session, unless it is over; the handler
    // may start another session meanwhile.
    void send(const LiveEvent& event);
    [[nodiscard]] bool sessionOver() const;

    Parts parts_;
    // The recognition loop, the microphone pump (its levels) and the
    // recording's writer (the samples in its file): each bridge runs the
    // current session's stream and drops what an ended or replaced session
    // still sends.
    EngineBridge<nerova::TranscriptionEvent> recognition_;
    EngineBridge<PumpedChunk> pump_;
    EngineBridge<RecorderProgress> recorder_;
    std::shared_ptr<Session> session_; // the current session; absent before the first start
    std::shared_ptr<Intake> intake_;   // shared with the current session's pump thread
    std::optional<nerova::Sender<nerova::AudioChunk>> gate_;
    std::optional<SessionRecording> lastRecording_;
    // The recognizer for a session: the kept one when it was made for the
    // same request, else a new one; throws as makeRecognizer does.
    RecognizerCache recognizers_;
    std::stop_source warmUps_;             // stopped when the engine goes
    std::vector<std::jthread> warmThreads_; // joined off the main thread
};

} // namespace lodra
