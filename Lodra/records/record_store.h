#pragma once
// The records folder is the database: one file "<ID>.json" per record (the
// upper-case UUID text), no index; the store only remembers which files the
// records it loaded came from. Every call is synchronous and runs on the
// caller's thread.
#include "Lodra/records/stored_record.h"
#include "Lodra/records/transcript_record.h"

#include <QHash>
#include <QList>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <system_error>
#include <vector>


namespace lodra {

class RecordStore {
public:
    // The standard folder: "Records" in the application folder
    // ($XDG_DATA_HOME/Lodra, by default ~/.local/share/Lodra).
    RecordStore();
    // Another folder (tests, benchmarks).
    explicit RecordStore(std::filesystem::path folder);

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
    // are remembered too, so deleting the record deletes them all.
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

    // Removes the file named by the id and every file the id was loaded
    // from. A missing file is not an error; the first other failure is
    // returned (the files that could be removed are gone).
    std::error_code remove(const QUuid& id) const;

    // Removes the temporary files that saves interrupted by a crash or a
    // kill left in the folder. Only while no save is under way (start-up).
    // Returns how many were removed.
    int removeStaleTemporaryFiles() const;

    // The largest record file: save refuses to write more, loadAll to read more.
    static constexpr std::uintmax_t maxRecordFileBytes = 64ull << 20;

private:
    std::filesystem::path folder_; // empty: the standard folder
    // The files other than "<ID>.json" each id was loaded from: what the
    // folder held, kept beside the otherwise stateless file operations. Shared by copies
    // of the store and locked, so a load may run on another thread.
    struct KnownFiles {
        std::mutex mutex;
        QHash<QUuid, QList<std::filesystem::path>> byId;
    };
    std::shared_ptr<KnownFiles> files_ = std::make_shared<KnownFiles>();
};

// The application folder: $XDG_DATA_HOME/Lodra.
std::filesystem::path applicationDataFolder();

} // namespace lodra
