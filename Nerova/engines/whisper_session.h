#pragma once
// One decoding run state (a whisper.cpp whisper_state) over a shared
// WhisperModel. Each stream or file transcription owns one session and drops
// it when it ends, also when the model stays loaded for the next one: a
// state's caches and buffers are as large as a small model's weights.
// Sessions of one model may decode at the same time on different threads. A
// session itself is used by one thread at a time.
#include "Nerova/core/error.h"
#include "Nerova/engines/whisper_model.h"

#include <chrono>
#include <climits>
#include <functional>
#include <memory>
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
    // Asked at whisper.cpp's computation steps (often: keep it cheap); true:
    // the run gives way to more urgent work and stops (End::gaveWay).
    std::function<bool()> giveWay;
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
    enum class End { finished, cancelled, deadlinePassed, gaveWay };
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

    // Sessions that exist in this process right now (a state holds tens to
    // hundreds of megabytes, so none should outlive its stream or job).
    [[nodiscard]] static int alive();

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

} // namespace nerova
