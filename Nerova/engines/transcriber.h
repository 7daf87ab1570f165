#pragma once
// The package's small entry point for callers that want a whole transcript:
// one backend, one set of options, and files, chunk arrays or chunk streams in.
#include "Nerova/engines/folder_batch.h"
#include "Nerova/engines/transcription_engine.h"

#include <filesystem>
#include <memory>
#include <stop_token>
#include <vector>

namespace nerova {

// Holds its engine and options and nothing else, so several transcriptions
// may run through one transcriber at once, from any threads, as far as the
// engine allows.
class Transcriber {
public:
    // Without an engine the system recognizer (AppleSpeechBackend) is used.
    explicit Transcriber(TranscriptionOptions options, std::shared_ptr<TranscriptionEngine> engine = nullptr);

    [[nodiscard]] const std::shared_ptr<TranscriptionEngine>& engine() const { return engine_; }
    [[nodiscard]] const TranscriptionOptions& options() const { return options_; }

    // Decodes the file (AudioFileSource, chunks of AudioFormat::defaultChunkSize)
    // straight into the engine and collects its events. A file that cannot be
    // opened fails with the file source's error before the engine starts; a
    // read error later in the file and the engine's own error are thrown as
    // they come. `stop` ends the run early: the outcome is then marked
    // cancelled and holds what arrived before. Blocks the calling thread.
    TranscriptionOutcome transcribe(const std::filesystem::path& file, std::stop_token stop = {}) const;

    // TranscriptionEngine::transcribe(chunks, options, stop) with our options.
    TranscriptionOutcome transcribe(std::vector<AudioChunk> chunks, std::stop_token stop = {}) const;

    // The engine's event stream for `audio`, with our options.
    EventStream transcribe(AudioStream audio) const;

    // Transcribes the files listAudioFiles() finds, in that order, and
    // returns one entry per file processed. A file that fails gets its error
    // text and the batch goes on. `progress` is called before each file.
    // When `stop` is requested the file in progress is marked cancelled and
    // no further file is started. Throws only when the folder cannot be
    // listed. Blocks the calling thread.
    std::vector<FileTranscription> transcribeFolder(const std::filesystem::path& folder,
                                                    const std::set<std::string>& extensions,
                                                    const FolderProgress& progress = {},
                                                    std::stop_token stop = {}) const;

private:
    std::shared_ptr<TranscriptionEngine> engine_;
    TranscriptionOptions options_;
};

} // namespace nerova
