#pragma once
// An incremental SHA-256 (OpenSSL's, which uses the processor's SHA
// instructions where it has them), for checking downloaded files.
#include <cstddef>
#include <filesystem>
#include <memory>
#include <span>
#include <string>

namespace nerova {

class Sha256 {
public:
    Sha256();
    ~Sha256();
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;

    void update(std::span<const std::byte> bytes);
    // Feeds the first `length` bytes of the file at `path`. Throws
    // std::filesystem::filesystem_error when they cannot be read.
    void updateFromFile(const std::filesystem::path& path, std::int64_t length);
    // The digest as 64 lowercase hex digits. Ends the computation.
    [[nodiscard]] std::string finishHex();

private:
    struct Context;
    std::unique_ptr<Context> context_;
};

} // namespace nerova
