#pragma once
// What a folder holds, to see that nothing in it changed: every entry at and
// under `top`, never through a link, as its owner, mode and bytes (a link:
// what it holds), by path. Nothing there: empty.
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <system_error>

namespace lodra::test {

inline std::map<std::string, std::string> treeSnapshot(const std::filesystem::path& top)
{
    namespace fs = std::filesystem;
    std::map<std::string, std::string> out;
    const auto note = [&](const fs::path& path) {
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0)
            return;
        std::string what = std::to_string(st.st_uid) + " " + std::to_string(st.st_mode & 07777) + " ";
        if (S_ISLNK(st.st_mode)) {
            what += "link " + fs::read_symlink(path).string();
        } else if (S_ISREG(st.st_mode)) {
            std::ifstream in(path, std::ios::binary);
            what += "file " + std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        } else {
            what += S_ISDIR(st.st_mode) ? "folder" : "other";
        }
        out[path.string()] = what;
    };
    note(top);
    std::error_code ec;
    if (fs::is_directory(fs::symlink_status(top, ec)))
        for (const auto& entry : fs::recursive_directory_iterator(top, ec))
            note(entry.path());
    return out;
}

} // namespace lodra::test
