#pragma once
// The probe verdicts already paid for: one entry per probed model, with the
// size, modification time, inode and change time of every file the probe
// read. A lookup answers only while all of them are unchanged, so a replaced
// or repaired model is tried again (also a same-size copy whose modification
// time was set back) and an untouched one costs a few stat calls per launch.
//
// Kept as JSON in one file (the model store's "model-checks.json"), replaced
// atomically on every change. A missing file counts as empty; one that cannot
// be used (not a regular file, too large, not JSON, nested too deep) is moved
// aside with the date in its name and counts as empty.
// Main thread only.
#include "Lodra/models/model_probe_runner.h"

#include <nlohmann/json.hpp>

#include <filesystem>
#include <optional>

namespace lodra {

class ModelVerdictCache {
public:
    // An empty `file`: the verdicts are kept in memory only.
    explicit ModelVerdictCache(std::filesystem::path file);

    // The verdict remembered for `request`, when its files still match.
    [[nodiscard]] std::optional<ModelProbeResult> lookup(const ModelProbeRequest& request) const;
    // Remembers `result` for the files `request` names as they are now.
    // Timeouts and unstarted probes are not remembered (the next launch
    // tries again); a write error leaves the verdict in memory only.
    void remember(const ModelProbeRequest& request, const ModelProbeResult& result);

    // The files of `request` (every regular file below a folder) with what
    // tells them apart (size, times, device and inode), sorted.
    static nlohmann::json stamp(const ModelProbeRequest& request);

private:
    std::filesystem::path file_;
    nlohmann::json entries_ = nlohmann::json::object();
};

} // namespace lodra
