#include "Nerova/models/model_scope_hub.h"

#include "Nerova/core/json_parse.h"
#include "Nerova/models/http_session.h"
#include "Nerova/models/listing_size.h"
#include "Nerova/models/multi_source_error.h"

#include <nlohmann/json.hpp>

namespace nerova {

ModelScopeHub::ModelScopeHub(std::string name, std::string host, std::string scheme)
    : name_(std::move(name))
    , origin_(scheme + "://" + host)
{
}

std::string ModelScopeHub::probeURL(const std::string& repo) const
{
    return origin_ + "/api/v1/models/" + percentEscape(repo, true);
}

// The file path is a query value: "&", "=", "+" and "/" are escaped too, so a
// file name cannot end the parameter or add another.
std::string ModelScopeHub::fileURL(const std::string& repo, const std::string& path) const
{
    return origin_ + "/api/v1/models/" + percentEscape(repo, true)
           + "/repo?Revision=master&FilePath=" + percentEscape(path, false);
}

bool ModelScopeHub::lacksRepository(const HttpResponseHead& probeAnswer) const
{
    return probeAnswer.status == 404;
}

std::vector<RemoteModelFile> ModelScopeHub::listFiles(const std::string& repo,
                                                      const std::optional<std::string>& subpath,
                                                      const HttpSession& session, std::stop_token stop) const
{
    const std::string requested = "list " + repo;
    HttpRequest request{.url = origin_ + "/api/v1/models/" + percentEscape(repo, true)
                               + "/repo/files?Revision=master&Recursive=True"};
    const HttpResponse response = session.fetch(request, std::move(stop));
    if (response.head.status != -1 && !response.head.isSuccess())
        throw MultiSourceError::httpStatus(requested, response.head.status);
    return parseListing(response.body, subpath, requested);
}

std::vector<RemoteModelFile> ModelScopeHub::parseListing(const std::string& body,
                                                         const std::optional<std::string>& subpath,
                                                         const std::string& requested)
{
    std::string why;
    const auto json = parseJson(body, &why);
    if (json.is_discarded())
        throw MultiSourceError::invalidListing(requested, why);
    if (!json.is_object())
        throw MultiSourceError::invalidListing(requested, "not a JSON object");
    const auto data = json.find("Data");
    if (data == json.end() || !data->is_object())
        throw MultiSourceError::invalidListing(requested, "no \"Data\" object");
    const auto list = data->find("Files");
    if (list == data->end() || !list->is_array())
        throw MultiSourceError::invalidListing(requested, "no \"Files\" array");
    const std::string prefix = subpath ? *subpath + "/" : std::string();
    if (static_cast<std::int64_t>(list->size()) > maxListedFiles)
        throw MultiSourceError::tooManyFiles(requested, maxListedFiles, static_cast<std::int64_t>(list->size()));
    std::vector<RemoteModelFile> files;
    for (const auto& entry : *list) {
        if (!entry.is_object())
            throw MultiSourceError::invalidListing(requested, "an entry is not an object");
        const auto path = entry.find("Path");
        if (path == entry.end() || !path->is_string())
            throw MultiSourceError::invalidListing(requested, "an entry lacks \"Path\"");
        const auto type = entry.find("Type");
        if (type != entry.end() && !type->is_null()) {
            if (!type->is_string())
                throw MultiSourceError::invalidListing(requested, "\"Type\" is not a text");
            if (type->get<std::string>() == "tree")
                continue;
        }
        RemoteModelFile file{path->get<std::string>(), listedSize(entry, "Size", requested),
                             listedSha256(member(entry, "Sha256"))};
        if (subpath && !file.path.starts_with(prefix))
            continue;
        files.push_back(std::move(file));
    }
    return files;
}

} // namespace nerova
