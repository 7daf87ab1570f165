#pragma once
// A downloader for Whisper models alone: fetches the ggml file of a variant
// ("openai_whisper-base" -> "ggml-base.bin") from one Hugging Face style
// repository of ggml models, through the multi-source downloader (same hubs,
// probing, fallback, resumable transfers). The application itself downloads
// Whisper models with the multi-source downloader directly; this one stays
// an interchangeable downloader for the model library.
#include "Nerova/models/multi_source_downloader.h"

#include <optional>
#include <string_view>

namespace nerova {

class WhisperModelDownloader final : public ModelDownloading {
public:
    static constexpr const char* defaultRepo = MultiSourceModelDownloader::defaultWhisperRepo;

    WhisperModelDownloader(std::filesystem::path stagingRoot, std::string repo = defaultRepo,
                           MultiSourceModelDownloader::Options options = {});

    // Uses the descriptor's variant only (its ggml file, unless the
    // descriptor names exactly one ".bin" file, which is taken as it is).
    // Creates stagingRoot first: a root that cannot be made fails before any
    // network use. Progress passes through unchanged.
    std::filesystem::path download(const SpeechModelDescriptor& descriptor, const ProgressCallback& progress,
                                   std::stop_token stop) override;

    // The ggml file name of a Whisper variant, or nullopt for a variant
    // that is not one.
    static std::optional<std::string> ggmlFileName(std::string_view variant);

    [[nodiscard]] const std::filesystem::path& stagingRoot() const { return stagingRoot_; }
    [[nodiscard]] const std::string& repo() const { return repo_; }

private:
    std::filesystem::path stagingRoot_;
    std::string repo_;
    MultiSourceModelDownloader downloader_;
};

} // namespace nerova
