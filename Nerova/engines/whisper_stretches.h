#pragma once
// Whole recordings through whisper.cpp the way its own command-line tool
// reads them: 30-second windows, each encoded once and decoded with
// timestamps, whisper.cpp moving from one window to the next by the last
// timestamp it decoded. Each segment it finds becomes one final event with
// its times, sent as soon as its window is done.
//
// The audio is read in stretches of about ten minutes, each ending at the
// quietest 100 ms of its last 30 seconds, so memory follows the stretch, not
// the recording; whisper.cpp sees one stretch per run. A recording that ends
// less than 30 seconds past a stretch's limit is not cut at all: its last
// stretch takes the rest, so no boundary falls just before the end (where it
// would cost a window of its own and re-time the last segments).
#include "Nerova/core/channel.h"
#include "Nerova/engines/transcription_engine.h"
#include "Nerova/engines/whisper_prompt.h"
#include "Nerova/engines/whisper_session.h"

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <vector>

namespace nerova {

struct WhisperStretchSettings {
    // Decoding language ("zh", "en", ...) and the locale of every result;
    // "zh" also maps texts to simplified Chinese.
    std::string language;
    WhisperPrompt prompt;
    int threads = 0; // 0: whisper.cpp's default
    // How long one 30-second window may take; past it the run fails with the
    // watchdog's error. None: no limit.
    std::optional<std::chrono::milliseconds> windowLimit{std::chrono::milliseconds(45000)};
    // Samples a stretch holds at most (10 minutes).
    std::size_t stretchSamples = 10 * 60 * 16000;
    // Told of every window before it is encoded (benchmarks, tests).
    std::function<void()> onWindow;
};

// Samples at the end of a stretch where its cut is sought (30 s); also how
// far past its limit the last stretch may run rather than leave a short rest.
inline constexpr std::size_t stretchCutSearchSamples = 30 * 16000;

// Where to cut `samples` after at most `limit` samples: the middle of the
// quietest 100 ms block (lowest mean square) among the last
// stretchCutSearchSamples before `limit`; `limit` itself when there are no
// more samples than that. Ties go to the later block.
std::size_t quietCut(std::span<const float> samples, std::size_t limit);

// Transcribes `audio` after its first non-empty chunk `first` (16 kHz mono)
// with `session`, stretch by stretch, and sends one final event per segment
// whose trimmed, cleaned text is not empty: the text mapped to simplified
// Chinese when the language is "zh" and cleared of repetitions; one
// TranscriptionSegment with a running id, the segment's times from the start
// of the audio (the end at most the end of its stretch) and confidence 1.
// Returns quietly when `stop` is requested (the run under way is aborted).
// Throws the watchdog's TranscriptionError when a window overruns, a
// WhisperRuntimeError when whisper.cpp fails, and the audio's own error.
void transcribeInStretches(AudioStream& audio, std::vector<float> first, WhisperSession& session,
                           const WhisperStretchSettings& settings, const Sender<TranscriptionEvent>& out,
                           std::stop_token stop);

} // namespace nerova
