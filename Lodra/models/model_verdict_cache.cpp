#include "Lodra/models/model_verdict_cache.h"

#include "Lodra/core/atomic_file.h"
#include "Lodra/core/own_json_file.h"

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdint>

namespace lodra {
namespace fs = std::filesystem;

namespace {

std::string keyOf(const ModelProbeRequest& request)
{
    std::string key(nerova::probeKindName(request.kind));
    for (const auto& path : request.paths)
        key += "\n" + path.lexically_normal().string();
    return key;
}

// A file as far as a cheap look can tell it apart from another: its size,
// modification time, and the identity and change time of its inode. A copy
// with the same size and a restored modification time is a new inode, or
// has a new change time, which no one can set back.
void addFile(nlohmann::json& files, const fs::path& path)
{
    struct stat st{};
    if (::stat(path.c_str(), &st) != 0)
        return;
    auto ns = [](const timespec& t) { return static_cast<std::int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec; };
    files.push_back({{"path", path.string()},
                     {"size", static_cast<std::uint64_t>(st.st_size)},
                     {"mtime", ns(st.st_mtim)},
                     {"ctime", ns(st.st_ctim)},
                     {"device", static_cast<std::uint64_t>(st.st_dev)},
                     {"inode", static_cast<std::uint64_t>(st.st_ino)}});
}

std::string_view outcomeName(ModelProbeResult::Outcome outcome)
{
    using Outcome = ModelProbeResult::Outcome;
    switch (outcome) {
    case Outcome::sound: return "sound";
    case Outcome::refused: return "refused";
    case Outcome::crashed: return "crashed";
    case Outcome::timedOut: return "timedOut";
    case Outcome::notStarted: return "notStarted";
    }
    return {};
}

} // namespace

ModelVerdictCache::ModelVerdictCache(fs::path file)
    : file_(std::move(file))
{
    if (file_.empty())
        return;
    auto parsed = readOwnJsonFile(file_, maxOwnJsonFileBytes,
                                  [](const nlohmann::json& document) { return document.is_object(); });
    if (parsed && parsed->contains("models") && (*parsed)["models"].is_object())
        entries_ = std::move((*parsed)["models"]);
}

nlohmann::json ModelVerdictCache::stamp(const ModelProbeRequest& request)
{
    nlohmann::json files = nlohmann::json::array();
    for (const auto& path : request.paths) {
        std::error_code ec;
        if (fs::is_directory(path, ec)) {
            for (auto it = fs::recursive_directory_iterator(path, ec); !ec && it != fs::recursive_directory_iterator();
                 it.increment(ec)) {
                if (it->is_regular_file(ec))
                    addFile(files, it->path());
            }
        } else {
            addFile(files, path);
        }
    }
    std::sort(files.begin(), files.end(),
              [](const nlohmann::json& a, const nlohmann::json& b) { return a["path"] < b["path"]; });
    return files;
}

std::optional<ModelProbeResult> ModelVerdictCache::lookup(const ModelProbeRequest& request) const
{
    const auto it = entries_.find(keyOf(request));
    if (it == entries_.end() || !it->is_object())
        return std::nullopt;
    const auto& entry = *it;
    if (!entry.contains("files") || entry["files"] != stamp(request))
        return std::nullopt;
    const std::string outcome = entry.value("outcome", std::string());
    const std::string detail = entry.value("detail", std::string());
    using Outcome = ModelProbeResult::Outcome;
    const auto error = nerova::parseProbeRefusal(entry.value("error", std::string()));
    for (Outcome o : {Outcome::sound, Outcome::refused, Outcome::crashed}) {
        if (outcomeName(o) == outcome)
            return ModelProbeResult{o, error.value_or(nerova::ErrorInfo{}), detail};
    }
    return std::nullopt;
}

void ModelVerdictCache::remember(const ModelProbeRequest& request, const ModelProbeResult& result)
{
    using Outcome = ModelProbeResult::Outcome;
    const std::string key = keyOf(request);
    if (result.outcome == Outcome::timedOut || result.outcome == Outcome::notStarted) {
        if (!entries_.contains(key))
            return;
        entries_.erase(key);
    } else {
        entries_[key] = {{"files", stamp(request)},
                         {"outcome", std::string(outcomeName(result.outcome))},
                         {"error", nerova::probeRefusalLine(result.error)},
                         {"detail", result.detail}};
    }
    if (file_.empty())
        return;
    createPrivateFolders(file_.parent_path()); // a failure shows in the write
    const nlohmann::json document = {{"version", 1}, {"models", entries_}};
    writeFileAtomically(file_, document.dump(2));
}

} // namespace lodra
