#pragma once
// One decoding run state (a whisper.cpp whisper_state) over a shared
// WhisperModel. Each stream or file transcription owns one session; sessions
// of one model may decode at the same time on different threads. A session
// itself is used by one thread at a time.
#include "Nerova/core/error.h"
#include "Nerova/engines/whisper_model.h"

#include <chrono>
#include <climits>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <stdexcept>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

struct whisper_state;

namespace nerova {

// whisper.cpp failed to transcribe (whisperDecodeFailed; the status code is in
// the detail). Not a
// TranscriptionError: the streaming loop retries such failures.
class WhisperRuntimeError : public Error {
public:
    explicit WhisperRuntimeError(int status);
    [[nodiscard]] int status() const noexcept { return status_; }

private:
    int status_;
};

// The decoding options the engines choose between (see toWhisperParams() in
// whisper_session.cpp for how each maps onto whisper.cpp).
struct WhisperDecodeOptions {
    // Decoding language ("en", "zh", ...); empty: whisper.cpp detects it.
    std::string language;
    // Temperature fallbacks after the first greedy pass at temperature 0,
    // 0.2 apart. whisper.cpp knows no count: 0 switches them off, any other
    // value gives its five (up to temperature 1.0).
    int temperatureFallbacks = 2;
    bool withoutTimestamps = true;
    // Ordinary token ids that prime the decoder; absent: none.
    std::optional<std::vector<int>> promptTokens;
    // CPU threads; 0: whisper.cpp's default.
    int threads = 0;
    // Encoder frames per window (1500 cover 30 s); 0: the model's own. A
    // shorter context encodes only the start of each window, faster.
    int audioContext = 0;
};

// One segment of whisper.cpp's output: its text (made valid UTF-8, not
// trimmed) and its times in seconds from the first sample of the run, as the
// timestamps the model emitted say (the end may lie past the audio).
struct WhisperSegment {
    std::string text;
    double start = 0;
    double end = 0;
};

// How a run may be stopped, and who hears of its progress.
struct WhisperRunControl {
    // Requested: whisper.cpp aborts at its next computation step.
    std::stop_token stop;
    // Passed: whisper.cpp aborts likewise.
    std::optional<std::chrono::steady_clock::time_point> deadline;
    // How long one 30-second window (its encoding and decoding) may take;
    // past it whisper.cpp aborts as with the deadline.
    std::optional<std::chrono::milliseconds> windowLimit;
    // Called on the running thread before each window is encoded.
    std::function<void()> onWindow;
    // Called on the running thread with every segment as soon as whisper.cpp
    // has decoded the window it ends in (decoding with timestamps gives
    // several per window).
    std::function<void(const WhisperSegment&)> onSegment;
    // Called before every sampled token with the text of the tokens decoded
    // so far in the current 30-second window (special tokens left out, bytes
    // made valid UTF-8) and their count. Runs on whisper.cpp's threads, at
    // times on several at once; it must not block for long and cannot stop
    // the run. Every call happens before run() returns.
    std::function<void(std::string_view text, int tokenCount)> onProgress;
};

class WhisperSession {
public:
    enum class End { finished, cancelled, deadlinePassed };
    struct Result {
        End end = End::finished;
        // The text of every segment whisper.cpp produced, in order (empty
        // unless finished).
        std::vector<std::string> texts;
    };

    // Samples one run may take: whisper.cpp counts them in an int.
    static constexpr size_t maxSamples = static_cast<size_t>(INT_MAX);

    // Allocates the run state. Throws TranscriptionError::backend when
    // whisper.cpp cannot (out of memory).
    explicit WhisperSession(std::shared_ptr<const WhisperModel> model);
    ~WhisperSession();
    WhisperSession(const WhisperSession&) = delete;
    WhisperSession& operator=(const WhisperSession&) = delete;

    [[nodiscard]] const WhisperModel& model() const { return *model_; }

    // Transcribes 16 kHz mono samples. Blocks until whisper.cpp returns.
    // Empty input gives no texts without calling whisper.cpp. Throws
    // WhisperRuntimeError when whisper.cpp fails for another reason than the
    // stop token or the deadline.
    Result run(std::span<const float> samples, const WhisperDecodeOptions& options,
               const WhisperRunControl& control);

private:
    std::shared_ptr<const WhisperModel> model_;
    whisper_state* state_;
};

// Idle sessions kept for reuse: setting up a whisper.cpp state allocates its
// caches and buffers, and its first run is slower than later ones, so a
// backend hands finished sessions back here. Thread-safe.
class WhisperSessionPool : public std::enable_shared_from_this<WhisperSessionPool> {
public:
    // Hands the session back to its pool when it goes away.
    class Lease {
    public:
        Lease(std::shared_ptr<WhisperSessionPool> pool, std::unique_ptr<WhisperSession> session);
        ~Lease();
        Lease(Lease&&) = default;
        Lease& operator=(Lease&&) = delete;
        WhisperSession& operator*() const { return *session_; }
        WhisperSession* operator->() const { return session_.get(); }

    private:
        std::shared_ptr<WhisperSessionPool> pool_;
        std::unique_ptr<WhisperSession> session_;
    };

    static std::shared_ptr<WhisperSessionPool> create(size_t maxIdle = 1);

    // An idle session over `model`, or a new one (which may throw as the
    // WhisperSession constructor does).
    Lease acquire(const std::shared_ptr<const WhisperModel>& model);

    [[nodiscard]] size_t idleCount() const;

private:
    explicit WhisperSessionPool(size_t maxIdle);
    void giveBack(std::unique_ptr<WhisperSession> session);

    mutable std::mutex mutex_;
    size_t maxIdle_;
    std::vector<std::unique_ptr<WhisperSession>> idle_;
};

} // namespace nerova
