#pragma once
// The downloader of a build without network downloads: every download fails
// with a message that says so. Stands in until the multi-source downloader
// is part of the application.
#include "Nerova/models/model_downloading.h"

#include <stdexcept>

namespace lodra {

class UnavailableModelDownloader final : public nerova::ModelDownloading {
public:
    std::filesystem::path download(const nerova::SpeechModelDescriptor&, const ProgressCallback&, std::stop_token stop) override
    {
        if (stop.stop_requested())
            throw nerova::DownloadCancelled();
        throw std::runtime_error("model downloads are not available in this build");
    }
};

} // namespace lodra
