#include "Nerova/models/sha256.h"

#include <openssl/evp.h>

#include <cerrno>
#include <fcntl.h>
#include <memory>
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

namespace {

// Reads `length` bytes of `fd` from its start, a block at a time.
template <class Feed>
void readBlocks(int fd, std::int64_t length, const std::filesystem::path& path, Feed&& feed)
{
    std::vector<std::byte> block(1 << 20);
    std::int64_t done = 0;
    while (done < length) {
        const auto want = static_cast<size_t>(std::min<std::int64_t>(static_cast<std::int64_t>(block.size()), length - done));
        const ssize_t n = ::pread(fd, block.data(), want, static_cast<off_t>(done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) // a file shorter than it was a moment ago reads 0
            throw std::filesystem::filesystem_error("cannot read the downloaded bytes", path,
                                                    std::error_code(n < 0 ? errno : EIO, std::generic_category()));
        feed(block.data(), static_cast<size_t>(n));
        done += n;
    }
}

std::string hexOf(const unsigned char* digest, unsigned int length)
{
    static constexpr char hex[] = "0123456789abcdef";
    std::string out;
    out.reserve(length * 2);
    for (unsigned int i = 0; i < length; ++i) {
        out.push_back(hex[digest[i] >> 4]);
        out.push_back(hex[digest[i] & 0x0F]);
    }
    return out;
}

} // namespace

void Sha256::updateFromFile(int fd, std::int64_t length, const std::filesystem::path& path)
{
    readBlocks(fd, length, path,
               [this](const std::byte* data, size_t n) { update(std::span(data, n)); });
}

std::string gitBlobOid(int fd, std::int64_t size, const std::filesystem::path& path)
{
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> md(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    if (!md || EVP_DigestInit_ex(md.get(), EVP_sha1(), nullptr) != 1)
        throw std::bad_alloc();
    const std::string header = "blob " + std::to_string(size);
    EVP_DigestUpdate(md.get(), header.c_str(), header.size() + 1); // with its NUL
    readBlocks(fd, size, path, [&](const std::byte* data, size_t n) { EVP_DigestUpdate(md.get(), data, n); });
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_DigestFinal_ex(md.get(), digest, &length);
    return hexOf(digest, length);
}

std::string Sha256::finishHex()
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_DigestFinal_ex(context_->md, digest, &length);
    return hexOf(digest, length);
}

} // namespace nerova
