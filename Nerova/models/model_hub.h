#pragma once
// A model hub: a web service that hosts model repositories. The downloader
// asks it for a URL that shows whether it answers, for the files of a
// repository and for the download URL of one file. Hubs are immutable values;
// every call may be made from any thread.
#include <cstdint>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

namespace nerova {

class HttpSession;
struct HttpResponseHead;

// One file of a repository, as a listing reports it.
struct RemoteModelFile {
    std::string path;                // from the repository root, "/"-separated
    std::optional<std::int64_t> size; // absent when the listing gives none
    // The SHA-256 of the file's bytes, 64 lowercase hex digits, when the
    // listing gives one (Hugging Face for LFS files, ModelScope).
    std::optional<std::string> sha256;
    // The git blob id of the file (SHA-1 over "blob <size>\0" and the
    // bytes), 40 lowercase hex digits: what a Hugging Face style hub lists
    // for a file kept in git itself rather than in LFS.
    std::optional<std::string> gitOid;

    bool operator==(const RemoteModelFile&) const = default;
};

// More files than any model has: a listing beyond this is refused before
// anything is planned from it.
inline constexpr std::int64_t maxListedFiles = 10'000;

class ModelHub {
public:
    virtual ~ModelHub() = default;

    // The label written in the downloader's log lines.
    [[nodiscard]] virtual const std::string& name() const = 0;

    // The URL fetched to test whether the hub answers.
    [[nodiscard]] virtual std::string probeURL(const std::string& repo) const = 0;

    // The repository's files, or those below `subpath`, in listing order and
    // with their paths from the repository root. A plain GET through
    // `session`, following the listing's pages. Throws MultiSourceError
    // (httpStatus "list <repo>" for an answer outside 200-299, invalidListing
    // for a body that does not decode, tooManyFiles beyond maxListedFiles
    // entries), HttpError for transport failures,
    // HttpCancelled when `stop` is signalled.
    [[nodiscard]] virtual std::vector<RemoteModelFile> listFiles(const std::string& repo,
                                                                 const std::optional<std::string>& subpath,
                                                                 const HttpSession& session,
                                                                 std::stop_token stop = {}) const = 0;

    // The URL that downloads `path` of the repository.
    [[nodiscard]] virtual std::string fileURL(const std::string& repo, const std::string& path) const = 0;

    // Whether the answer to probeURL() says the hub does not hold the
    // repository at all (as opposed to a hub that did not answer).
    [[nodiscard]] virtual bool lacksRepository(const HttpResponseHead& probeAnswer) const = 0;
};

} // namespace nerova
