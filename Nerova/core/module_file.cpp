#include "Nerova/core/module_file.h"

#include <elf.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <vector>

namespace nerova {
namespace {

#if UINTPTR_MAX == 0xffffffffffffffffu
using Ehdr = Elf64_Ehdr;
using Phdr = Elf64_Phdr;
constexpr unsigned char ownClass = ELFCLASS64;
#else
using Ehdr = Elf32_Ehdr;
using Phdr = Elf32_Phdr;
constexpr unsigned char ownClass = ELFCLASS32;
#endif

#if defined(__x86_64__)
constexpr std::uint16_t ownMachine = EM_X86_64;
#elif defined(__aarch64__)
constexpr std::uint16_t ownMachine = EM_AARCH64;
#elif defined(__i386__)
constexpr std::uint16_t ownMachine = EM_386;
#elif defined(__arm__)
constexpr std::uint16_t ownMachine = EM_ARM;
#elif defined(__riscv)
constexpr std::uint16_t ownMachine = EM_RISCV;
#else
#error "the machine's ELF code is not known here"
#endif

#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
constexpr unsigned char ownData = ELFDATA2LSB;
#else
constexpr unsigned char ownData = ELFDATA2MSB;
#endif

struct Descriptor {
    int fd = -1;
    ~Descriptor()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

// Reads exactly `size` bytes at `offset`; whether it could.
bool readAt(int fd, void* into, std::size_t size, std::uint64_t offset)
{
    auto* out = static_cast<char*>(into);
    while (size > 0) {
        const ssize_t got = ::pread(fd, out, size, static_cast<off_t>(offset));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        out += got;
        size -= static_cast<std::size_t>(got);
        offset += static_cast<std::uint64_t>(got);
    }
    return true;
}

// `offset` + `size` within `length`, without overflowing.
bool inside(std::uint64_t offset, std::uint64_t size, std::uint64_t length)
{
    return offset <= length && size <= length - offset;
}

ModuleFileFault damaged(const std::filesystem::path& file, const std::string& what)
{
    return {false, file.filename().string() + " " + what};
}

std::string cutShort(std::uint64_t length, std::uint64_t needed)
{
    return "is cut short (" + std::to_string(length) + " of " + std::to_string(needed) + " bytes)";
}

} // namespace

std::optional<ModuleFileFault> moduleFileFault(const std::filesystem::path& file)
{
    Descriptor d;
    // Non-blocking: a FIFO in the library's place is refused, not waited on.
    d.fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (d.fd < 0) {
        const int error = errno;
        return ModuleFileFault{error == ENOENT || error == ENOTDIR, file.filename().string() + ": " + std::strerror(error)};
    }
    struct stat info {};
    if (::fstat(d.fd, &info) != 0)
        return damaged(file, std::string("cannot be examined: ") + std::strerror(errno));
    if (!S_ISREG(info.st_mode))
        return damaged(file, "is not a regular file");
    const auto length = static_cast<std::uint64_t>(info.st_size);
    if (length == 0)
        return damaged(file, "is empty");

    Ehdr header{};
    if (length < sizeof header)
        return damaged(file, cutShort(length, sizeof header));
    if (!readAt(d.fd, &header, sizeof header, 0))
        return damaged(file, std::string("cannot be read: ") + std::strerror(errno));
    if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0)
        return damaged(file, "is not a shared library (no ELF header)");
    if (header.e_ident[EI_CLASS] != ownClass || header.e_ident[EI_DATA] != ownData || header.e_machine != ownMachine)
        return damaged(file, "is a library for another kind of computer");
    if (header.e_ident[EI_VERSION] != EV_CURRENT || header.e_type != ET_DYN)
        return damaged(file, "is not a shared library");
    if (header.e_phnum == 0 || header.e_phentsize != sizeof(Phdr))
        return damaged(file, "has no usable program headers");

    const std::uint64_t programHeaders = std::uint64_t{header.e_phnum} * sizeof(Phdr);
    if (!inside(header.e_phoff, programHeaders, length))
        return damaged(file, cutShort(length, header.e_phoff + programHeaders));
    if (header.e_shoff != 0) {
        const std::uint64_t sectionHeaders = std::uint64_t{header.e_shnum} * header.e_shentsize;
        if (!inside(header.e_shoff, sectionHeaders, length))
            return damaged(file, cutShort(length, header.e_shoff + sectionHeaders));
    }
    std::vector<Phdr> segments(header.e_phnum);
    if (!readAt(d.fd, segments.data(), programHeaders, header.e_phoff))
        return damaged(file, std::string("cannot be read: ") + std::strerror(errno));
    bool loadable = false;
    for (const Phdr& segment : segments) {
        if (segment.p_type != PT_LOAD)
            continue;
        loadable = true;
        if (!inside(segment.p_offset, segment.p_filesz, length))
            return damaged(file, cutShort(length, segment.p_offset + segment.p_filesz));
    }
    if (!loadable)
        return damaged(file, "has nothing to load");
    return std::nullopt;
}

} // namespace nerova
