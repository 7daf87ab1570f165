#include "Nerova/models/simulated_model_downloader.h"

#include "Nerova/core/private_folder.h"

#include "Nerova/core/cancellable_sleep.h"
#include "Nerova/models/model_folders.h"
#include "Nerova/models/model_library.h"

#include <algorithm>
#include <fstream>
#include <sys/stat.h>

namespace fs = std::filesystem;

namespace nerova {

SimulatedModelDownloader::SimulatedModelDownloader(fs::path stagingRoot, int steps, std::chrono::nanoseconds stepDelay)
    : stagingRoot_(std::move(stagingRoot))
    , steps_(std::max(steps, 1))
    , stepDelay_(stepDelay)
{
}

fs::path SimulatedModelDownloader::download(const SpeechModelDescriptor& descriptor, const ProgressCallback& progress,
                                            std::stop_token stop)
{
    if (!isPlainFolderName(descriptor.variant))
        throw ModelInstallError("invalid model folder name \"" + descriptor.variant + "\"");
    const std::string name = "sim-" + descriptor.variant;
    const fs::path staged = stagingRoot_ / name;
    requireUsableFolder(stagingRoot_);

    removeInside(stagingRoot_, name);
    if (const auto made = createPrivateFolders(staged))
        throw std::filesystem::filesystem_error("cannot create a folder", staged, made);

    for (int k = 1; k <= steps_; ++k) {
        if (!cancellableSleep(stop, stepDelay_)) {
            removeInside(stagingRoot_, name);
            throw DownloadCancelled();
        }
        if (progress)
            progress(static_cast<double>(k) / steps_);
    }

    const fs::path weights = staged / "weights.bin";
    std::error_code ec;
    {
        std::ofstream file(weights, std::ios::binary | std::ios::trunc);
        if (!file || ::chmod(weights.c_str(), 0600) != 0) {
            removeInside(stagingRoot_, name);
            throw fs::filesystem_error("cannot create the placeholder file", weights,
                                       std::make_error_code(std::errc::io_error));
        }
    }
    fs::resize_file(weights, static_cast<std::uintmax_t>(std::max<std::int64_t>(descriptor.estimatedBytes, 1)), ec);
    if (ec) {
        removeInside(stagingRoot_, name);
        throw fs::filesystem_error("cannot size the placeholder file", weights, ec);
    }
    return staged;
}

} // namespace nerova
