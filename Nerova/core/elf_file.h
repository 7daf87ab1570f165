#pragma once
// The ELF types of this machine's own libraries, and reading a library's
// bytes where its headers place them: what module_file.cpp and
// needed_libraries.cpp read a library with before the loader may map it.
#include <elf.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>

namespace nerova::elf {

#if UINTPTR_MAX == 0xffffffffffffffffu
using Ehdr = Elf64_Ehdr;
using Phdr = Elf64_Phdr;
using Shdr = Elf64_Shdr;
using Dyn = Elf64_Dyn;
inline constexpr unsigned char ownClass = ELFCLASS64;
#else
using Ehdr = Elf32_Ehdr;
using Phdr = Elf32_Phdr;
using Shdr = Elf32_Shdr;
using Dyn = Elf32_Dyn;
inline constexpr unsigned char ownClass = ELFCLASS32;
#endif

// This machine's ELF code and byte order.
#if defined(__x86_64__)
inline constexpr std::uint16_t ownMachine = EM_X86_64;
#elif defined(__aarch64__)
inline constexpr std::uint16_t ownMachine = EM_AARCH64;
#elif defined(__i386__)
inline constexpr std::uint16_t ownMachine = EM_386;
#elif defined(__arm__)
inline constexpr std::uint16_t ownMachine = EM_ARM;
#elif defined(__riscv)
inline constexpr std::uint16_t ownMachine = EM_RISCV;
#else
#error "the machine's ELF code is not known here"
#endif

#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
inline constexpr unsigned char ownData = ELFDATA2LSB;
#else
inline constexpr unsigned char ownData = ELFDATA2MSB;
#endif

// An open file, closed with this.
struct Descriptor {
    int fd = -1;
    Descriptor() = default;
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

// Reads exactly `size` bytes at `offset`; whether it could.
inline bool readAt(int fd, void* into, std::size_t size, std::uint64_t offset)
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
inline bool inside(std::uint64_t offset, std::uint64_t size, std::uint64_t length)
{
    return offset <= length && size <= length - offset;
}

} // namespace nerova::elf
