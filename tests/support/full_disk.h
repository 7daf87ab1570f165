#pragma once
// A small file system of the test's own (tmpfs, 64 KiB unless told) mounted
// at a folder, to be filled to the last byte or the last inode, or made
// read-only, and given back again. Mounting needs root, as in CI;
// `mounted()` says whether it took. Unmounted when it goes.
#include <sys/mount.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace lodra::test {

class FullDisk {
public:
    struct Shape {
        const char* size = "64k";
        // The most files and folders it holds (0: tmpfs's own default).
        int inodes = 0;
    };

    explicit FullDisk(std::filesystem::path at)
        : FullDisk(std::move(at), Shape{})
    {
    }
    FullDisk(std::filesystem::path at, Shape shape)
        : at_(std::move(at))
    {
        std::filesystem::create_directories(at_);
        std::string options = std::string("size=") + shape.size + ",mode=0700";
        if (shape.inodes > 0)
            options += ",nr_inodes=" + std::to_string(shape.inodes);
        mounted_ = ::geteuid() == 0
                   && ::mount("tmpfs", at_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) == 0;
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
    // Takes every inode left with empty files (in a folder of their own:
    // made first, it takes one too); room for bytes stays.
    void fillInodes() const
    {
        std::error_code ec;
        if (!std::filesystem::create_directory(at_ / "inodes", ec))
            return;
        for (int i = 0;; ++i) {
            std::ofstream out(at_ / "inodes" / std::to_string(i));
            if (!out)
                break;
        }
    }
    // The file system refuses every write (EROFS) while on, as a disk the
    // system mounted read-only after an error. Only while no file on it is
    // open for writing.
    bool setReadOnly(bool on) const
    {
        const unsigned long flags = MS_REMOUNT | MS_NOSUID | MS_NODEV | (on ? MS_RDONLY : 0);
        return ::mount("tmpfs", at_.c_str(), "tmpfs", flags, nullptr) == 0;
    }
    // Room again, bytes and inodes.
    void makeRoom() const
    {
        std::error_code ec;
        std::filesystem::remove(at_ / "filler", ec);
        std::filesystem::remove_all(at_ / "inodes", ec);
    }

private:
    std::filesystem::path at_;
    bool mounted_ = false;
};

} // namespace lodra::test
