#pragma once
// The downloader the model library uses for every downloadable model. Three
// hubs (ModelScope, the Hugging Face hub and its mirror), each reached
// through the environment's proxy and directly, make six candidates; all six
// are probed at once, the reachable ones are tried one after another in the
// order their probes answered, and a failed candidate falls back to the
// next. Files land in stagingRoot/<variant>, as ".part" files while they
// arrive, so a later attempt skips complete files and resumes partial ones.
//
// The object is immutable after construction; download() may run for
// several models at once from different threads.
#include "Nerova/models/download_session.h"
#include "Nerova/models/model_downloading.h"
#include "Nerova/models/model_hub.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace nerova {

// One way to try: a hub through one connection mode, with the session that
// serves every download request made for it.
struct Candidate {
    std::shared_ptr<const ModelHub> hub;
    SessionMode mode = SessionMode::system;
    std::shared_ptr<const HttpSession> session;
    // The hub answered its probe, saying it does not hold the repository.
    bool lacksRepository = false;

    // "<hub name>(<mode label>)", e.g. "ModelScope(direct)".
    [[nodiscard]] std::string label() const;
};

class MultiSourceModelDownloader final : public ModelDownloading {
public:
    static constexpr const char* defaultWhisperRepo = "ggerganov/whisper.cpp";

    struct Options {
        // The hubs in the order candidates are built; empty: sources().
        std::vector<std::shared_ptr<const ModelHub>> sources;
        DownloadTimeouts timeouts;
        // Trusted in place of the system's certificate authorities (hubs
        // with certificates of their own); empty: the system's.
        std::string certificateAuthorities;
    };

    // `maxConcurrent` (at least 1) bounds the file transfers of one model.
    MultiSourceModelDownloader(std::filesystem::path stagingRoot, std::string whisperRepo, int maxConcurrent,
                               Options options = {});

    // ModelScope, HuggingFace and HF-Mirror on their public hosts.
    static const std::vector<std::shared_ptr<const ModelHub>>& sources();

    // Stages the model in stagingRoot/<variant> and returns that folder.
    // Throws DownloadCancelled when `stop` is signalled (the staging folder
    // is then removed); MultiSourceError::allSourcesUnreachable when no
    // probe answers; otherwise the own error of the last candidate that
    // holds the repository, or variantNotFound (the repository) when none
    // does. A candidate that does not hold the repository is passed over at
    // once, with a log line and no request. A failed call keeps the staging
    // folder for the next one to resume.
    std::filesystem::path download(const SpeechModelDescriptor& descriptor, const ProgressCallback& progress,
                                   std::stop_token stop) override;

    // The reachable candidates, fastest probe answer first. Never throws.
    [[nodiscard]] std::vector<Candidate> probeCandidates(const std::string& repo, std::stop_token stop = {}) const;

    // The candidate when its hub answers the probe with a status below 500,
    // marked when the answer says the hub lacks the repository.
    [[nodiscard]] std::optional<Candidate> probe(const Candidate& candidate, const std::string& repo,
                                                 std::stop_token stop = {}) const;

    // Runs one candidate: works out the files, their sizes and checksums
    // (named files from the listing, by HEAD only when the listing cannot
    // say), skips the complete ones and downloads the rest on a pool of at
    // most maxConcurrent workers. Bounds: the listed sizes may exceed the
    // catalog's estimate at most twofold (plus 16 MiB), files of unknown
    // size share what is left, and the disk must hold what remains to fetch
    // (MultiSourceError tooLarge, insufficientSpace).
    void stageFiles(const Candidate& candidate, const SpeechModelDescriptor& descriptor, const std::string& repo,
                    const std::optional<std::string>& subpath, const std::filesystem::path& staging,
                    const ProgressCallback& progress, std::stop_token stop) const;

    // One HEAD request per path, in order, answered by the hub itself: a
    // redirect to another host is not followed, and its X-Linked-Size and
    // X-Linked-Etag give the size and the SHA-256 (else the hub's own
    // Content-Length and ETag). A size of 0 or none is absent. Throws
    // MultiSourceError::httpStatus("head <path>") for an answer outside
    // 200-299 that is no redirect, and transport errors.
    [[nodiscard]] std::vector<RemoteModelFile> headSizes(const std::string& repo,
                                                         const std::vector<std::string>& paths, const ModelHub& hub,
                                                         const HttpSession& session, std::stop_token stop = {}) const;

    // Deletes the partial files of the staged folder `staging` (they live in
    // partialFolderFor(staging)). Never throws.
    static void removePartialFiles(const std::filesystem::path& staging);

    [[nodiscard]] const std::filesystem::path& stagingRoot() const { return stagingRoot_; }
    [[nodiscard]] const std::string& whisperRepo() const { return whisperRepo_; }
    [[nodiscard]] int maxConcurrent() const { return maxConcurrent_; }

private:
    std::filesystem::path stagingRoot_;
    std::string whisperRepo_;
    int maxConcurrent_;
    std::vector<std::shared_ptr<const ModelHub>> sources_;
    DownloadTimeouts timeouts_;
    std::string certificateAuthorities_;
};

// The folder of the partial files of the staged folder `staging`: a hidden
// sibling (".partial-<variant>"), which neither a listed name nor a
// variant can reach.
std::filesystem::path partialFolderFor(const std::filesystem::path& staging);

// The path below the staging folder where a listed file goes, or nullopt
// when the listed path could leave that folder or is not a file path: empty,
// absolute, with an empty, "." or ".." component, or with a control
// character. `stripPrefix` (the
// variant's folder followed by "/") is removed only when the path starts
// with it.
std::optional<std::filesystem::path> localPathFor(const std::string& repoPath, const std::string& stripPrefix = {});

} // namespace nerova
