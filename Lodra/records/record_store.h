#pragma once
// The records folder is the database: one file "<ID>.json" per record (the
// upper-case UUID text), no index; the store only remembers which file each
// record it loaded came from, and which files it wrote. Every call is
// synchronous and runs on the caller's thread.
// Each call opens the folder once, without following a link at its name,
// and reads, writes, renames and removes through that descriptor: a folder
// replaced by a link is not used, and one moved away meanwhile is not left
// for the place the link points to. A folder of another user's, or one
// every user may write in, is not used either: nothing is read from it,
// and saves and removals fail (std::errc::permission_denied). Every such
// refusal is an error of unusedFolderCategory() (record_write_port.h), so a
// caller can tell it from a full disk and ask unusedFolder() which folder
// and why.
#include "Lodra/core/refused_folder.h"
#include "Lodra/records/record_write_port.h"
#include "Lodra/records/stored_record.h"
#include "Lodra/records/transcript_record.h"

#include <QHash>
#include <QList>
#include <QSet>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <utility>
#include <vector>


namespace lodra {

class RecordStore {
public:
    // The standard folder: "Records" in the application folder
    // ($XDG_DATA_HOME/Lodra, by default ~/.local/share/Lodra).
    RecordStore();
    // Another folder (tests, benchmarks). `dataFolder`, when given, is the
    // folder it lies in, checked as the records folder is (but reached
    // through a link) before the records folder is used.
    explicit RecordStore(std::filesystem::path folder, std::filesystem::path dataFolder = {});

    // Worked out afresh on every call; created only by save.
    [[nodiscard]] std::filesystem::path folder() const;
    [[nodiscard]] std::filesystem::path fileFor(const QUuid& id) const;

    // Every readable record, newest first, one per id. A missing folder
    // gives an empty list. Files that are not "*.json" (case-sensitive) are
    // not read; a file larger than maxRecordFileBytes, unreadable, not a
    // valid record, or failing in any other way (whatever the decoder
    // throws) is skipped with a log line and left alone.
    // The file each record came from is remembered for remove. Several files
    // holding one id give one record: the file named by the id, else the
    // record with the latest date (then the first file name); the others
    // are not its files (they are left alone, and listed in its place at
    // the next start once it is deleted).
    // Large folders are decoded on up to `maxThreads` threads (default: the
    // cores, at most eight); the call returns when all are done.
    [[nodiscard]] QList<TranscriptRecord> loadAll() const;
    [[nodiscard]] QList<TranscriptRecord> loadAll(unsigned maxThreads) const;
    // The same records in their packed form, each packed on the thread that
    // decoded it (the full form of every record is never held at once). Any
    // thread.
    [[nodiscard]] std::vector<StoredRecordPtr> loadAllStored() const;

    // Writes or replaces the record's file ("<ID>.json") atomically, mode
    // 0600, creating the folder (0700). A record whose file would be larger
    // than maxRecordFileBytes (what loadAll reads) is not written
    // (std::errc::file_too_large). Returns the failure for a caller that
    // wants it; on failure any earlier file of that id is intact.
    std::error_code save(const TranscriptRecord& record) const;
    // The same for a record that has no file yet: a file (or anything) of its
    // name that is there already stays as it is, and the save fails with
    // std::errc::file_exists.
    std::error_code saveNew(const TranscriptRecord& record) const;

    // Removes the record's own files: the one it was loaded from and the one
    // named by the id once the store loaded or wrote the record there (a
    // store that never loaded the folder: the file named by the id). A missing file is not an
    // error; the first other failure is returned (the files that could be
    // removed are gone).
    std::error_code remove(const QUuid& id) const;

    // Removes the temporary files that saves interrupted by a crash or a
    // kill left in the folder. Only while no save is under way (start-up).
    // Returns how many were removed.
    int removeStaleTemporaryFiles() const;

    // Which folder the store does not use, and why: the data folder
    // (through a link), else the records folder (a link at its name
    // included); nothing when both may be used. Looked at afresh on every
    // call, on the caller's thread (a few stats).
    [[nodiscard]] std::optional<RefusedFolder> unusedFolder() const;

    // The largest record file: save refuses to write more, loadAll to read more.
    static constexpr std::uintmax_t maxRecordFileBytes = 64ull << 20;

private:
    std::filesystem::path folder_; // empty: the standard folder
    std::filesystem::path dataFolder_;
    // Which files are the records': the file other than "<ID>.json" a
    // record was loaded from, and the ids whose "<ID>.json" the store loaded
    // or wrote. Kept beside the otherwise stateless file operations; shared
    // by copies of the store and locked, so a load may run on another
    // thread.
    struct KnownFiles {
        std::mutex mutex;
        QHash<QUuid, std::filesystem::path> loadedFrom;
        QSet<QUuid> named;
        bool loaded = false;
    };
    // The records folder, opened without following a link at its name and
    // refused unless it is this user's and closed to other users' writes.
    struct Folder {
        int fd = -1;
        std::error_code error; // why there is no descriptor
        Folder() = default;
        Folder(Folder&& other) noexcept : fd(std::exchange(other.fd, -1)), error(other.error) {}
        Folder(const Folder&) = delete;
        ~Folder();
    };
    Folder openFolder(bool create) const;
    std::error_code write(const TranscriptRecord& record, bool replace) const;
    std::shared_ptr<KnownFiles> files_ = std::make_shared<KnownFiles>();
};

// The application folder: $XDG_DATA_HOME/Lodra.
std::filesystem::path applicationDataFolder();

} // namespace lodra
