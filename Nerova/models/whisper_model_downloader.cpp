#include "Nerova/models/whisper_model_downloader.h"

#include "Nerova/core/private_folder.h"

#include "Nerova/models/model_folders.h"
#include "Nerova/models/multi_source_error.h"

#include <cctype>

namespace fs = std::filesystem;

namespace nerova {

WhisperModelDownloader::WhisperModelDownloader(fs::path stagingRoot, std::string repo,
                                               MultiSourceModelDownloader::Options options)
    : stagingRoot_(std::move(stagingRoot))
    , repo_(std::move(repo))
    , downloader_(stagingRoot_, repo_, 1, std::move(options))
{
}

std::optional<std::string> WhisperModelDownloader::ggmlFileName(std::string_view variant)
{
    constexpr std::string_view prefix = "openai_whisper-";
    if (!variant.starts_with(prefix) || variant.size() == prefix.size())
        return std::nullopt;
    std::string_view model = variant.substr(prefix.size());
    // The dated turbo build is published as plain "large-v3-turbo".
    if (model.starts_with("large-v3-") && model.ends_with("_turbo"))
        model = "large-v3-turbo";
    for (char ch : model)
        if (!(std::isalnum(static_cast<unsigned char>(ch)) || ch == '-' || ch == '.' || ch == '_'))
            return std::nullopt;
    return "ggml-" + std::string(model) + ".bin";
}

fs::path WhisperModelDownloader::download(const SpeechModelDescriptor& descriptor, const ProgressCallback& progress,
                                          std::stop_token stop)
{
    requireUsableFolder(stagingRoot_);
    if (const auto made = createPrivateFolders(stagingRoot_))
        throw std::filesystem::filesystem_error("cannot create a folder", stagingRoot_, made);

    std::optional<std::string> file;
    if (descriptor.sourceFiles && descriptor.sourceFiles->size() == 1 && descriptor.sourceFiles->front().ends_with(".bin"))
        file = descriptor.sourceFiles->front();
    else
        file = ggmlFileName(descriptor.variant);
    if (!file)
        throw MultiSourceError::variantNotFound(descriptor.variant);

    SpeechModelDescriptor ggml = descriptor;
    ggml.sourceRepo = repo_;
    ggml.sourceFiles = std::vector<std::string>{*file};
    return downloader_.download(ggml, progress, std::move(stop));
}

} // namespace nerova
