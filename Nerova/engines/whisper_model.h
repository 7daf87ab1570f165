#pragma once
// A loaded ggml Whisper model (whisper.cpp) and its tokenizer.
//
// A WhisperModel holds the weights and the vocabulary and never changes once
// loaded, so one model is shared by every decoding run; each run brings its
// own WhisperSession (whisper_session.h). All methods are thread-safe.
#include <atomic>
#include <filesystem>
#include <memory>
#include <span>
#include <stop_token>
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
    //
    // One file is loaded once at a time in this process: a caller that asks
    // for a file whose load is under way waits for that load, and one whose
    // model somebody still holds gets that model (a file that changed since
    // is loaded anew). A load goes on while any of its callers still wants
    // it; once every one of them was stopped (`stop`), it stops between two
    // reads of the file, a few megabytes apart. A stopped caller returns
    // nullptr: at once when it waits for another's load, once the load is
    // done when it was loading for others as well. A failed load is not
    // remembered: the next caller tries again.
    static std::shared_ptr<const WhisperModel> load(const std::filesystem::path& file, std::stop_token stop = {});

    // For tests: the loads begun in this process so far, and the callers
    // of load() that wait for `file` right now (its loader among them).
    [[nodiscard]] static int loadsBegun();
    [[nodiscard]] static int callersOf(const std::filesystem::path& file);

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
    // One load of `file` that gives up once `stop` is set (nullptr then).
    static std::shared_ptr<const WhisperModel> loadFile(const std::filesystem::path& file,
                                                        const std::atomic<bool>& stop);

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
