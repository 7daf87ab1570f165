#pragma once
// A Hugging Face style hub, given by its host: the hub itself or its mirror.
#include "Nerova/models/model_hub.h"

namespace nerova {

class HuggingFaceHub final : public ModelHub {
public:
    static constexpr const char* primaryHost = "huggingface.co";
    static constexpr const char* mirrorHost = "hf-mirror.com";

    // `host` is the host name (and port, if any) without scheme or slashes;
    // `scheme` is "https" but for a hub on the loopback interface.
    HuggingFaceHub(std::string name, std::string host, std::string scheme = "https");

    [[nodiscard]] const std::string& name() const override { return name_; }
    [[nodiscard]] const std::string& host() const { return host_; }

    // /<repo>/resolve/main/.gitattributes
    [[nodiscard]] std::string probeURL(const std::string& repo) const override;
    // /api/models/<repo>/tree/main[/<folder>]?recursive=true, then the pages
    // that the answer's Link header names as rel="next".
    [[nodiscard]] std::vector<RemoteModelFile> listFiles(const std::string& repo,
                                                         const std::optional<std::string>& subpath,
                                                         const HttpSession& session,
                                                         std::stop_token stop = {}) const override;
    // /<repo>/resolve/main/<escaped path>
    [[nodiscard]] std::string fileURL(const std::string& repo, const std::string& path) const override;
    // 401 or 404 with "X-Error-Code: RepoNotFound", as the hub marks a
    // repository it does not have.
    [[nodiscard]] bool lacksRepository(const HttpResponseHead& probeAnswer) const override;

    // Decodes one page of a listing: a JSON array whose entries of type
    // "file" become files, with the SHA-256 of LFS files and the git blob id
    // of the others. Throws MultiSourceError::invalidListing.
    static std::vector<RemoteModelFile> parseListing(const std::string& body, const std::string& requested);

private:
    std::string name_;
    std::string host_;
    std::string origin_; // scheme://host
};

} // namespace nerova
