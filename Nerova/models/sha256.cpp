#include "Nerova/models/sha256.h"

#include <openssl/evp.h>

#include <cerrno>
#include <fcntl.h>
#include <new>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace nerova {

struct Sha256::Context {
    EVP_MD_CTX* md = nullptr;
    ~Context() { EVP_MD_CTX_free(md); }
};

Sha256::Sha256()
    : context_(std::make_unique<Context>())
{
    context_->md = EVP_MD_CTX_new();
    if (!context_->md || EVP_DigestInit_ex(context_->md, EVP_sha256(), nullptr) != 1)
        throw std::bad_alloc();
}

Sha256::~Sha256() = default;

void Sha256::update(std::span<const std::byte> bytes)
{
    EVP_DigestUpdate(context_->md, bytes.data(), bytes.size());
}

void Sha256::updateFromFile(const std::filesystem::path& path, std::int64_t length)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        throw std::filesystem::filesystem_error("cannot read the partial file", path,
                                                std::error_code(errno, std::generic_category()));
    std::vector<std::byte> block(1 << 20);
    std::int64_t done = 0;
    while (done < length) {
        const auto want = static_cast<size_t>(std::min<std::int64_t>(static_cast<std::int64_t>(block.size()), length - done));
        const ssize_t n = ::read(fd, block.data(), want);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            const int error = n < 0 ? errno : EIO; // a file shorter than it was a moment ago
            ::close(fd);
            throw std::filesystem::filesystem_error("cannot read the partial file", path,
                                                    std::error_code(error, std::generic_category()));
        }
        update(std::span(block.data(), static_cast<size_t>(n)));
        done += n;
    }
    ::close(fd);
}

std::string Sha256::finishHex()
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_DigestFinal_ex(context_->md, digest, &length);
    static constexpr char hex[] = "0123456789abcdef";
    std::string out;
    out.reserve(length * 2);
    for (unsigned int i = 0; i < length; ++i) {
        out.push_back(hex[digest[i] >> 4]);
        out.push_back(hex[digest[i] & 0x0F]);
    }
    return out;
}

} // namespace nerova
