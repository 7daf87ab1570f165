#pragma once
// Trying a model out: create it the way the engines do and run it the way
// the application will, over generated audio. A model can pass every file
// check and still end the process inside a native library, or load and then
// give nothing, so the application runs this in a short-lived child process
// of its own before it loads a model it has not seen run (see
// runModelProbe()).
#include "Nerova/core/error.h"

#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace nerova {

enum class ProbeKind {
    recognizer,  // a recognition model folder: sherpa-onnx if detected, else Whisper
    punctuation, // a punctuation model file
    diarization, // a segmentation model file and a speaker-embedding model file
};

std::string_view probeKindName(ProbeKind kind);
std::optional<ProbeKind> probeKindFromName(std::string_view name);

// The paths a kind takes: one, except two for diarization.
size_t probePathCount(ProbeKind kind);

// One second (by default) of 16 kHz mono sound shaped like a voice: a
// 140 Hz tone with harmonics under a syllable-rate envelope, over faint
// noise. The same samples every time.
std::vector<float> probeAudio(double seconds = 1.0);

// Two voices taking turns, long enough for a diarization window and more:
// a low voice (a wavering 130 Hz tone with harmonics), a pause, a high one
// (a steady 2.5 kHz tone), a pause and the low one again, each under a
// syllable-rate envelope. The same samples every time.
std::vector<float> probeVoices();

// How long the trial of a recognizer decodes: several seconds, past where
// a model that only copes with short input stops.
inline constexpr double probeRecognizerSeconds = 6.0;

// Creates the model and runs it as the application will:
// - a recognizer decodes probeRecognizerSeconds of probeAudio(); families
//   that always emit something must (SenseVoice its language tag, Qwen3-ASR
//   at least one token once the language is given);
// - punctuation punctuates a mixed Chinese and English text of more than
//   one of the model's segments, which must come back ending a sentence
//   (the library always closes the text);
// - diarization diarizes probeVoices() (segmentation, and embedding where
//   it finds speech) and runs the embedding model on each voice, whose
//   voiceprints must be finite and tell the two apart.
// Blocks for the load time plus the runs. Throws TranscriptionError when the
// model is refused, cannot be created, fails while it runs
// (modelTrialDecodeFailed, whisperDecodeFailed) or gives less than it must
// (modelTrialNoResult).
void probeModel(ProbeKind kind, const std::vector<std::filesystem::path>& paths);

// Exit statuses of the probe process.
namespace probe_status {
inline constexpr int ok = 0;
inline constexpr int usage = 64;   // unknown kind or wrong number of paths
inline constexpr int refused = 65; // the model was refused; the reason is on the output
} // namespace probe_status

// The probe process's work: `args` are the kind's name and its paths.
// Runs probeModel() and returns the exit status; a refusal goes to `out` as
// one line of JSON (probeRefusalLine()). A model that crashes the library
// ends the process here.
int runModelProbe(const std::vector<std::string>& args, std::ostream& out);

// A refusal as the probe process reports it: {"reason", "args", "detail"}
// on one line, and back.
std::string probeRefusalLine(const ErrorInfo& error);
std::optional<ErrorInfo> parseProbeRefusal(const std::string& line);

} // namespace nerova
