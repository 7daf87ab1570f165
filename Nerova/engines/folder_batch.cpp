#include "Nerova/engines/folder_batch.h"

#include "Nerova/engines/transcriber.h"

#include <algorithm>
#include <cctype>
#include <chrono>

namespace nerova {

std::vector<std::filesystem::path> listAudioFiles(const std::filesystem::path& folder,
                                                  const std::set<std::string>& extensions)
{
    namespace fs = std::filesystem;
    std::vector<fs::path> files;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (name.empty() || name.front() == '.')
            continue;
        std::error_code ec;
        if (entry.is_directory(ec))
            continue;
        std::string ext = entry.path().extension().string();
        if (ext.size() < 2)
            continue;
        ext.erase(0, 1);
        std::transform(ext.begin(), ext.end(), ext.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        if (extensions.contains(ext))
            files.push_back(entry.path());
    }
    std::sort(files.begin(), files.end(),
              [](const fs::path& a, const fs::path& b) { return a.filename().string() < b.filename().string(); });
    return files;
}

std::vector<FileTranscription> Transcriber::transcribeFolder(const std::filesystem::path& folder,
                                                             const std::set<std::string>& extensions,
                                                             const FolderProgress& progress,
                                                             std::stop_token stop) const
{
    using Clock = std::chrono::steady_clock;
    const auto files = listAudioFiles(folder, extensions);
    std::vector<FileTranscription> results;
    const int count = static_cast<int>(files.size());
    for (int i = 0; i < count && !stop.stop_requested(); ++i) {
        if (progress)
            progress(i + 1, count);
        FileTranscription entry;
        entry.url = files[static_cast<size_t>(i)];
        const auto began = Clock::now();
        try {
            TranscriptionOutcome outcome = transcribe(entry.url, stop);
            entry.result = std::move(outcome.result);
            entry.cancelled = outcome.cancelled;
        } catch (...) {
            entry.error = errorInfo(std::current_exception());
        }
        entry.elapsed = std::chrono::duration<double>(Clock::now() - began).count();
        results.push_back(std::move(entry));
    }
    return results;
}

} // namespace nerova
