#pragma once
// The records folder is the database: one file "<ID>.json" per record (the
// upper-case UUID text), no index, no cache. Every call is synchronous and
// runs on the caller's thread (the application store's main thread).
#include "Lodra/records/stored_record.h"
#include "Lodra/records/transcript_record.h"

#include <filesystem>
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

    // Every readable record, newest first. A missing folder gives an empty
    // list; files that are not "*.json" (case-sensitive), unreadable or not a
    // valid record are skipped and left alone. The file name is not compared
    // with the record's id.
    // Large folders are decoded on up to `maxThreads` threads (default: the
    // cores, at most eight); the call returns when all are done.
    [[nodiscard]] QList<TranscriptRecord> loadAll() const;
    [[nodiscard]] QList<TranscriptRecord> loadAll(unsigned maxThreads) const;
    // The same records in their packed form, each packed on the thread that
    // decoded it (the full form of every record is never held at once). Any
    // thread.
    [[nodiscard]] std::vector<StoredRecordPtr> loadAllStored() const;

    // Writes or replaces the record's file atomically, creating the folder.
    // Returns the failure for a caller that wants it; on failure any earlier
    // file of that id is intact.
    std::error_code save(const TranscriptRecord& record) const;

    // Removes the file named by the id; a missing file is not an error.
    std::error_code remove(const QUuid& id) const;

private:
    std::filesystem::path folder_; // empty: the standard folder
};

// The application folder: $XDG_DATA_HOME/Lodra.
std::filesystem::path applicationDataFolder();

} // namespace lodra
