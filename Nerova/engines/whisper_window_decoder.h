#pragma once
// Decoding one window of a Whisper stream: the decoding options, the
// watchdog, and the eager partial texts sent while whisper.cpp still works.
#include "Nerova/engines/stream_cutting_policy.h"
#include "Nerova/engines/whisper_prompt.h"
#include "Nerova/engines/whisper_session.h"
#include "Nerova/engines/whisper_tuning.h"

#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace nerova {

// Turns the running text of one decode into partial events. One box per
// decode: whisper.cpp reports to offer() from its own threads, the stream's
// thread closes the box when the decode is over; from then on every report
// is ignored. Thread-safe.
class EagerEmitBox {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;
    // Least time between two partial events of one decode.
    static constexpr std::chrono::milliseconds minInterval{120};

    struct Settings {
        // Text the decoder was primed with; reports that do not begin with it
        // are ignored, and it is cut from the front of those that do.
        std::string promptText;
        // Characters of the last partial the stream sent before the decode: a
        // text must be longer to be sent.
        size_t minLength = 0;
        bool simplify = false; // map to simplified Chinese
        std::optional<std::string> locale;
        // Receives the partial events; called on whisper.cpp's threads,
        // outside the box's lock.
        std::function<void(TranscriptionEvent)> send;
        Clock now; // empty: the steady clock
    };

    explicit EagerEmitBox(Settings settings);

    // One progress report: the running text and its token count. Sends a
    // partial event when the count is a new high, 0.12 s have passed since the
    // last one, and the cleaned text is longer than the minimum and new.
    void offer(std::string_view text, int tokenCount);

    // Ends the box and returns the last text it sent (before repetition
    // collapsing), empty when it sent none.
    std::string close();

private:
    Settings settings_;
    std::mutex mutex_;
    int maxTokens_ = 0;
    std::optional<std::chrono::steady_clock::time_point> lastEmitWall_; // absent: never
    bool closed_ = false;
    std::string lastText_;
};

// The values a stream's window decodes share.
struct WhisperWindowSettings {
    std::string language;
    WhisperPrompt prompt;
    bool simplify = false;
    // Receives the eager partial events (any thread).
    std::function<void(TranscriptionEvent)> send;
    WhisperTuning tuning;
};

// The watchdog's error (decodeWatchdog, the seconds as its argument) for a
// watchdog of `limit`.
TranscriptionError whisperWatchdogError(std::chrono::milliseconds limit);

// The WindowDecoder of the Whisper stream loop, over the stream's session.
// decode() runs whisper.cpp on the calling thread with an abort callback that
// stops it when the stream's stop token is requested (DecodeCancelled) or the
// watchdog's time has passed (TranscriptionError::backend, which ends the
// stream). A whisper.cpp failure is a WhisperRuntimeError (the loop retries).
// Every eager partial of a decode is sent before decode() returns.
class WhisperWindowDecoder : public WindowDecoder {
public:
    WhisperWindowDecoder(WhisperSession& session, WhisperWindowSettings settings);

    DecodeResult decode(const DecodeRequest& request, std::stop_token stop) override;

private:
    WhisperSession& session_;
    WhisperWindowSettings settings_;
};

} // namespace nerova
