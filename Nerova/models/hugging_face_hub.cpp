#include "Nerova/models/hugging_face_hub.h"

#include "Nerova/core/json_parse.h"
#include "Nerova/models/http_session.h"
#include "Nerova/models/listing_size.h"
#include "Nerova/models/multi_source_error.h"

#include <nlohmann/json.hpp>

#include <set>

namespace nerova {
namespace {

// More pages than any real repository has: a hub that keeps sending "next"
// beyond this is answering in a loop.
constexpr int maxListingPages = 10'000;

// The target of the rel="next" entry of a Link header, if any.
std::optional<std::string> nextPageLink(const std::string& link)
{
    size_t pos = 0;
    while ((pos = link.find('<', pos)) != std::string::npos) {
        const size_t close = link.find('>', pos);
        if (close == std::string::npos)
            return std::nullopt;
        const std::string target = link.substr(pos + 1, close - pos - 1);
        const size_t nextEntry = link.find('<', close);
        const std::string params = link.substr(close + 1, nextEntry == std::string::npos ? std::string::npos
                                                                                      : nextEntry - close - 1);
        if (params.find("rel=\"next\"") != std::string::npos || params.find("rel=next") != std::string::npos)
            return target;
        pos = close;
    }
    return std::nullopt;
}

// The path and query of an absolute or root-relative URL.
std::string pathAndQuery(const std::string& url)
{
    const size_t scheme = url.find("://");
    if (scheme == std::string::npos)
        return url.starts_with('/') ? url : "/" + url;
    const size_t slash = url.find('/', scheme + 3);
    return slash == std::string::npos ? "/" : url.substr(slash);
}

} // namespace

HuggingFaceHub::HuggingFaceHub(std::string name, std::string host, std::string scheme)
    : name_(std::move(name))
    , host_(std::move(host))
    , origin_(scheme + "://" + host_)
{
}

std::string HuggingFaceHub::probeURL(const std::string& repo) const
{
    return origin_ + "/" + percentEscape(repo, true) + "/resolve/main/.gitattributes";
}

std::string HuggingFaceHub::fileURL(const std::string& repo, const std::string& path) const
{
    return origin_ + "/" + percentEscape(repo, true) + "/resolve/main/" + percentEscape(path, true);
}

bool HuggingFaceHub::lacksRepository(const HttpResponseHead& probeAnswer) const
{
    return (probeAnswer.status == 401 || probeAnswer.status == 404)
           && probeAnswer.header("X-Error-Code").value_or("") == "RepoNotFound";
}

std::vector<RemoteModelFile> HuggingFaceHub::listFiles(const std::string& repo,
                                                       const std::optional<std::string>& subpath,
                                                       const HttpSession& session, std::stop_token stop) const
{
    const std::string requested = "list " + repo;
    std::string url = origin_ + "/api/models/" + percentEscape(repo, true) + "/tree/main"
                      + (subpath ? "/" + percentEscape(*subpath, true) : std::string()) + "?recursive=true";
    std::vector<RemoteModelFile> files;
    std::set<std::string> seen;
    for (int page = 0;; ++page) {
        if (page >= maxListingPages || !seen.insert(url).second)
            throw MultiSourceError::invalidListing(requested, "the listing's pages repeat");
        HttpRequest request{.url = url};
        const HttpResponse response = session.fetch(request, stop);
        if (response.head.status != -1 && !response.head.isSuccess())
            throw MultiSourceError::httpStatus(requested, response.head.status);
        auto pageFiles = parseListing(response.body, requested);
        const auto seenSoFar = static_cast<std::int64_t>(files.size() + pageFiles.size());
        if (seenSoFar > maxListedFiles)
            throw MultiSourceError::tooManyFiles(requested, maxListedFiles, seenSoFar);
        files.insert(files.end(), std::make_move_iterator(pageFiles.begin()),
                     std::make_move_iterator(pageFiles.end()));
        const auto link = response.head.header("Link");
        const auto next = link ? nextPageLink(*link) : std::nullopt;
        if (!next)
            break;
        // The next page is always asked of this hub: a mirror may pass on
        // links that name the hub it mirrors.
        url = origin_ + pathAndQuery(*next);
    }
    return files;
}

std::vector<RemoteModelFile> HuggingFaceHub::parseListing(const std::string& body, const std::string& requested)
{
    std::string why;
    const auto json = parseJson(body, &why);
    if (json.is_discarded())
        throw MultiSourceError::invalidListing(requested, why);
    if (!json.is_array())
        throw MultiSourceError::invalidListing(requested, "not a JSON array");
    if (static_cast<std::int64_t>(json.size()) > maxListedFiles)
        throw MultiSourceError::tooManyFiles(requested, maxListedFiles, static_cast<std::int64_t>(json.size()));
    std::vector<RemoteModelFile> files;
    for (const auto& entry : json) {
        if (!entry.is_object())
            throw MultiSourceError::invalidListing(requested, "an entry is not an object");
        const auto type = entry.find("type");
        const auto path = entry.find("path");
        if (type == entry.end() || !type->is_string() || path == entry.end() || !path->is_string())
            throw MultiSourceError::invalidListing(requested, "an entry lacks \"type\" or \"path\"");
        if (type->get<std::string>() != "file")
            continue;
        // Files kept in LFS carry the SHA-256 of their bytes (their plain
        // "oid" is that of the pointer file); the "oid" of the others is the
        // git blob id of their bytes.
        const nlohmann::json* lfs = member(entry, "lfs");
        RemoteModelFile file{path->get<std::string>(), listedSize(entry, "size", requested),
                             listedSha256(lfs ? member(*lfs, "oid") : nullptr),
                             lfs ? std::nullopt : listedHex(member(entry, "oid"), 40)};
        files.push_back(std::move(file));
    }
    return files;
}

} // namespace nerova
