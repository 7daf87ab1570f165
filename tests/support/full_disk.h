#pragma once
// A small file system of the test's own (tmpfs, 64 KiB) mounted at a folder,
// to be filled to the last byte and emptied again. Mounting needs root, as
// in CI; `mounted()` says whether it took. Unmounted when it goes.
#include <sys/mount.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace lodra::test {

class FullDisk {
public:
    explicit FullDisk(std::filesystem::path at)
        : at_(std::move(at))
    {
        std::filesystem::create_directories(at_);
        mounted_ = ::geteuid() == 0
                   && ::mount("tmpfs", at_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=64k,mode=0700") == 0;
    }
    ~FullDisk()
    {
        if (mounted_)
            ::umount2(at_.c_str(), MNT_DETACH);
    }
    FullDisk(const FullDisk&) = delete;
    FullDisk& operator=(const FullDisk&) = delete;

    [[nodiscard]] bool mounted() const { return mounted_; }
    // Fills what is left with one file.
    void fill() const
    {
        std::ofstream out(at_ / "filler", std::ios::binary);
        const std::string block(4096, '\0');
        while (out.write(block.data(), static_cast<std::streamsize>(block.size())) && out.flush()) {
        }
    }
    // Room again.
    void makeRoom() const { std::filesystem::remove(at_ / "filler"); }

private:
    std::filesystem::path at_;
    bool mounted_ = false;
};

} // namespace lodra::test
