#pragma once
// A loaded ggml Whisper model (whisper.cpp) and its tokenizer.
//
// A WhisperModel holds the weights and the vocabulary and never changes once
// loaded, so one model is shared by every decoding run; each run brings its
// own WhisperSession (whisper_session.h). All methods are thread-safe.
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

struct whisper_context;

namespace nerova {

class WhisperModel {
public:
    // Checks and loads `file`; blocks while it reads the whole file. Throws
    // TranscriptionError::backend with a whisperModel* reason, the file in the detail, when it is
    // missing, truncated or not a Whisper model.
    static std::shared_ptr<const WhisperModel> load(const std::filesystem::path& file);

    ~WhisperModel();
    WhisperModel(const WhisperModel&) = delete;
    WhisperModel& operator=(const WhisperModel&) = delete;

    [[nodiscard]] const std::filesystem::path& file() const { return file_; }

    // Tokenizer. Every id from firstSpecialToken() up is a special token
    // (end of text, start of transcript, languages, tasks, timestamps).
    [[nodiscard]] int firstSpecialToken() const;
    [[nodiscard]] std::vector<int> encode(std::string_view text) const;
    // The text of the ordinary ids among `ids`, special ids skipped; byte
    // sequences that are not valid UTF-8 (a character split across tokens)
    // become U+FFFD.
    [[nodiscard]] std::string decode(std::span<const int> ids) const;

    // For WhisperSession only.
    [[nodiscard]] whisper_context* context() const { return context_; }

private:
    WhisperModel(std::filesystem::path file, whisper_context* context);

    std::filesystem::path file_;
    whisper_context* context_;
};

// whisper.cpp logs a run that its abort callback stopped (a cancellation,
// the watchdog, a partial decode giving way) as a failure, on the running
// thread. While this is set on a thread, whisper.cpp's error lines on it are
// logged as debug lines: the stop was ours.
void setWhisperStopRequested(bool requested);

// The model file of a variant folder: the one "ggml-*.bin" inside it. Throws
// TranscriptionError::backend when the folder is missing or holds no such
// file, or more than one.
std::filesystem::path findWhisperModelFile(const std::filesystem::path& folder);

// Walks the layout of a ggml Whisper file (header, mel filters, vocabulary,
// every tensor record and its data) without loading it. whisper.cpp itself
// accepts a file cut inside its last tensor and asserts on some malformed
// headers, so every file is checked before it is handed over. Throws
// TranscriptionError::backend describing the damage.
void checkWhisperModelFile(const std::filesystem::path& file);

} // namespace nerova
