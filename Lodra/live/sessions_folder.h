#pragma once
// The sessions folder ("Sessions" beside Records) holds the journals and
// recordings of running sessions. Anyone could put anything there, so what
// it holds is outside input: the folder is opened without following a link
// at its name, every entry by its name inside it without following a link,
// only regular files are read, and entries are moved and removed by name
// inside it: nothing outside the folder is ever opened, moved or removed.
// A folder of another user's, or one every user may write in, is not used
// at all: what was planted there is never read.
#include "Nerova/core/private_folder.h"
#include "Nerova/core/regular_file.h"

#include <QDateTime>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace lodra {

class SessionsFolder {
public:
    // The folder at `path`; not open (isOpen() false) when it is missing,
    // not a folder, a symbolic link, another user's, or open to every
    // user's writes (then refusal() says why).
    explicit SessionsFolder(std::filesystem::path path);
    ~SessionsFolder();
    SessionsFolder(SessionsFolder&& other) noexcept;
    SessionsFolder& operator=(SessionsFolder&&) = delete;
    SessionsFolder(const SessionsFolder&) = delete;
    SessionsFolder& operator=(const SessionsFolder&) = delete;

    [[nodiscard]] bool isOpen() const { return fd_ >= 0; }
    [[nodiscard]] const std::filesystem::path& path() const { return path_; }
    // Why a folder that is there is not used.
    [[nodiscard]] const std::optional<nerova::ForeignFolder>& refusal() const { return refusal_; }

    // The names of the entries ending in ".journal" that are not folders,
    // sorted. Never fails.
    [[nodiscard]] std::vector<std::string> journalNames() const;
    // Opens an entry for reading (see nerova::RegularFile::openIn).
    [[nodiscard]] nerova::RegularFile open(const std::string& name) const;
    // Whether an entry of that name exists (of any kind).
    [[nodiscard]] bool has(const std::string& name) const;
    // When the entry last changed (invalid when it is missing).
    [[nodiscard]] QDateTime modified(const std::string& name) const;
    // Creates a new file of that name for writing, mode 0600; nothing that
    // is there already is opened. A descriptor, or -1 with errno set.
    [[nodiscard]] int create(const std::string& name) const;
    // Removes an entry that is not a folder; a missing one is not an error.
    std::error_code remove(const std::string& name) const;
    // Removes a folder at `name` with everything in it, inside this folder
    // only: links in it are removed, never followed. Nothing there, or
    // something other than a folder, is no error (and stays). A tree deeper
    // than a few dozen levels is left where it is (an error).
    std::error_code removeFolder(const std::string& name) const;
    // Puts a small file of `bytes` at `name`, in place of what was there
    // (a file or a link, never followed; a folder there is an error): a new
    // file beside it, on the disk, then renamed over it.
    std::error_code write(const std::string& name, std::string_view bytes) const;

    // Moves the entries named (those that exist; folders stay) into the
    // folder "Unreadable" inside, made when missing, where nothing reads
    // them again. When "Unreadable" is not a real folder of its own (a
    // link, a file), "Unreadable-2", "Unreadable-3", … is used instead;
    // nothing there is replaced (a name taken there gets "-2", "-3", …).
    // Returns the folder they went to, or the first failure.
    std::error_code setAside(const std::vector<std::string>& names, std::string* into = nullptr) const;

private:
    std::filesystem::path path_;
    int fd_ = -1;
    std::optional<nerova::ForeignFolder> refusal_;
};

} // namespace lodra
