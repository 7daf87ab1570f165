#pragma once
// An incremental SHA-256 (OpenSSL's, which uses the processor's SHA
// instructions where it has them), for checking downloaded files, and the
// git blob id of a file (what a Hugging Face style hub lists for files kept
// in git rather than LFS).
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
    // Feeds the first `length` bytes of the open file `fd` (read from its
    // start; `path` names it in errors). Throws
    // std::filesystem::filesystem_error when they cannot be read.
    void updateFromFile(int fd, std::int64_t length, const std::filesystem::path& path);
    // The digest as 64 lowercase hex digits. Ends the computation.
    [[nodiscard]] std::string finishHex();

private:
    struct Context;
    std::unique_ptr<Context> context_;
};

// SHA-1 over "blob <size>\0" and the `size` bytes of the open file `fd`,
// in lowercase hex. Throws std::filesystem::filesystem_error when the bytes
// cannot be read.
std::string gitBlobOid(int fd, std::int64_t size, const std::filesystem::path& path);

} // namespace nerova
