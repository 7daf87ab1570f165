#pragma once
#include <chrono>
#include <functional>
#include <optional>

namespace nerova {

// Knobs of the Whisper engines that the application leaves at their defaults
// and tests turn down.
struct WhisperTuning {
    // How long one window decode of a stream (or one 30-second window of a
    // segmented file transcription) may run before the watchdog stops it and
    // ends the stream. None: a decode takes as long as it takes (background
    // work that nobody waits on, ended only by its stop).
    std::optional<std::chrono::milliseconds> watchdog{std::chrono::milliseconds(45000)};
    // CPU threads per decode; 0: whisper.cpp's default (up to 4).
    int threads = 0;
    // Told of every successful window decode of a stream, on the stream's
    // thread (for benchmarks).
    struct WindowDecode {
        double seconds = 0;      // how long the decode took
        bool partial = false;    // a partial text's decode, not a final's
        double audioSeconds = 0; // the audio it decoded
    };
    std::function<void(const WindowDecode&)> onWindowDecoded;
    // Told before every window decode of a stream starts (`partial`: for a
    // partial text), on the stream's thread (tests).
    std::function<void(bool partial)> onWindowDecodeStart;
    // Told of every 30-second window a file transcription (WhisperBackend
    // with a segment output) is about to encode, on its thread (benchmarks,
    // tests).
    std::function<void()> onFileWindow;
};

} // namespace nerova
