#pragma once
// Transcribing every audio file of a folder, one after another.
#include "Nerova/engines/transcription_types.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace nerova {

// The outcome for one file of a folder run.
struct FileTranscription {
    std::filesystem::path url;
    std::optional<TranscriptionResult> result; // absent when the file failed
    std::optional<ErrorInfo> error;            // the failure; absent on success
    double elapsed = 0;                        // wall-clock seconds spent on the file
    bool cancelled = false;                    // the run was stopped during this file; `result` holds what arrived

    [[nodiscard]] std::string text() const { return result ? result->text : std::string(); }
    [[nodiscard]] bool failed() const { return !result; }
};

// (1-based number of the file about to be transcribed, number of files).
// Called on the thread that runs the batch.
using FolderProgress = std::function<void(int index, int count)>;

// The folder's direct entries that are files (not folders) whose extension,
// lower-cased and without the dot, is in `extensions` (compared as given, so
// only lower-case entries match). Names starting with a dot are skipped.
// Sorted by file name, byte by byte ("B" before "a", "10" before "2").
// Throws std::filesystem::filesystem_error when the folder cannot be listed.
std::vector<std::filesystem::path> listAudioFiles(const std::filesystem::path& folder,
                                                  const std::set<std::string>& extensions);

} // namespace nerova
