#pragma once
// The ModelScope service.
#include "Nerova/models/model_hub.h"

namespace nerova {

class ModelScopeHub final : public ModelHub {
public:
    static constexpr const char* defaultHost = "www.modelscope.cn";

    // Only a hub on the loopback interface passes a host and scheme.
    explicit ModelScopeHub(std::string name, std::string host = defaultHost, std::string scheme = "https");

    [[nodiscard]] const std::string& name() const override { return name_; }

    // /api/v1/models/<repo>
    [[nodiscard]] std::string probeURL(const std::string& repo) const override;
    // /api/v1/models/<repo>/repo/files?Revision=master&Recursive=True (the
    // service's own clients spell the flag so); the service always lists
    // the whole repository, so `subpath` is applied to the answer.
    [[nodiscard]] std::vector<RemoteModelFile> listFiles(const std::string& repo,
                                                         const std::optional<std::string>& subpath,
                                                         const HttpSession& session,
                                                         std::stop_token stop = {}) const override;
    // /api/v1/models/<repo>/repo?Revision=master&FilePath=<escaped path>
    [[nodiscard]] std::string fileURL(const std::string& repo, const std::string& path) const override;
    // 404: the probe asks for the repository itself, and the service's
    // clients read 404 there as "does not exist".
    [[nodiscard]] bool lacksRepository(const HttpResponseHead& probeAnswer) const override;

    // Decodes a listing: {"Data": {"Files": [...]}}; entries of "Type" "tree"
    // are dropped, and with a folder only the paths below it remain. Throws
    // MultiSourceError::invalidListing.
    static std::vector<RemoteModelFile> parseListing(const std::string& body, const std::optional<std::string>& subpath,
                                                     const std::string& requested);

private:
    std::string name_;
    std::string origin_;
};

} // namespace nerova
