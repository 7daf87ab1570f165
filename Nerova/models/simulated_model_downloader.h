#pragma once
// A downloader that touches no network: it waits a number of steps, reports
// progress after each, and stages a folder holding one placeholder file of
// the model's expected size. The application uses it when launched with
// "-lodraSimulateDownloads", so every download, install, cancel and
// uninstall flow can be tried offline.
#include "Nerova/models/model_downloading.h"

#include <chrono>
#include <filesystem>

namespace nerova {

class SimulatedModelDownloader : public ModelDownloading {
public:
    // What the application uses: 40 steps of 0.12 s, 4.8 s per model.
    static constexpr int defaultSteps = 40;
    static constexpr std::chrono::milliseconds defaultStepDelay{120};

    // `steps` must be at least 1 (fewer counts as 1).
    explicit SimulatedModelDownloader(std::filesystem::path stagingRoot, int steps = defaultSteps,
                                      std::chrono::nanoseconds stepDelay = defaultStepDelay);

    // Stages into <stagingRoot>/sim-<variant>: reports 1/steps, 2/steps, …, 1
    // after each wait, then writes "weights.bin" of estimatedBytes (at least 1
    // byte; its contents are never written). A stop ends the current wait at
    // once, removes the staged folder and throws DownloadCancelled. Any thread;
    // calls for different models may overlap.
    std::filesystem::path download(const SpeechModelDescriptor& descriptor, const ProgressCallback& progress,
                                   std::stop_token stop) override;

    [[nodiscard]] const std::filesystem::path& stagingRoot() const { return stagingRoot_; }
    [[nodiscard]] int steps() const { return steps_; }
    [[nodiscard]] std::chrono::nanoseconds stepDelay() const { return stepDelay_; }

private:
    std::filesystem::path stagingRoot_;
    int steps_;
    std::chrono::nanoseconds stepDelay_;
};

} // namespace nerova
