#pragma once
// A record write port for tests and benchmarks of the features that save
// records: a list in memory and, when given a folder, the record files in it.
// It keeps the library's listing rules; the disk work happens at the call,
// and the outcome comes back later on the main thread, as the library's does.
#include "Lodra/records/record_store.h"
#include "Lodra/records/record_write_port.h"

#include <QMetaObject>
#include <QObject>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <system_error>

namespace lodra::test {

class MemoryRecordPort : public RecordWritePort {
public:
    MemoryRecordPort() = default;
    explicit MemoryRecordPort(std::filesystem::path folder)
        : store_(RecordStore(std::move(folder)))
    {
    }
    // Over a store the test also reads and deletes through (a copy shares
    // which files are the records').
    explicit MemoryRecordPort(const RecordStore& store)
        : store_(store)
    {
    }

    // Newest first.
    QList<TranscriptRecord> records;
    // Every write fails with this, when set.
    std::error_code failWith;
    // Writes asked for whose outcome has not come back yet.
    int pending = 0;

    void save(const TranscriptRecord& record, RecordListing listing, Done done = {}) override
    {
        std::error_code error;
        switch (listing) {
        case RecordListing::onceWritten:
            error = failWith ? failWith : store_ ? store_->saveNew(record) : std::error_code();
            if (!error)
                list(record);
            break;
        case RecordListing::ifStillListed: {
            // Put back in its row.
            auto row = std::find_if(records.begin(), records.end(), [&](const auto& r) { return r.id == record.id; });
            if (row == records.end()) {
                error = std::make_error_code(std::errc::no_such_file_or_directory);
                break;
            }
            *row = record;
            error = failWith ? failWith : store_ ? store_->save(record) : std::error_code();
            break;
        }
        case RecordListing::evenIfUnwritten:
        case RecordListing::keptUntilWritten:
            list(record);
            error = failWith ? failWith : store_ ? store_->save(record) : std::error_code();
            break;
        }
        answer(std::move(done), error);
    }

    // The store's folder, looked at now (the library looks on its writer
    // thread after a refused write).
    [[nodiscard]] std::optional<RefusedFolder> unusedFolder() const override
    {
        return store_ ? store_->unusedFolder() : std::nullopt;
    }

    void remove(const TranscriptRecord& record, Done done = {}) override
    {
        const std::error_code error = store_ ? store_->remove(record.id) : std::error_code();
        if (!error)
            records.removeIf([&](const TranscriptRecord& r) { return r.id == record.id; });
        answer(std::move(done), error);
    }

    void removeDictationsBefore(const QDateTime& cutoff) override
    {
        const QList<TranscriptRecord> all = records;
        for (const auto& r : all)
            if (r.origin == RecordOrigin::dictation && r.date < cutoff)
                remove(r);
    }

    [[nodiscard]] std::optional<TranscriptRecord> recordById(const QUuid& id) const override
    {
        for (const auto& r : records)
            if (r.id == id)
                return r;
        return std::nullopt;
    }

private:
    void list(const TranscriptRecord& record)
    {
        records.removeIf([&](const TranscriptRecord& r) { return r.id == record.id; });
        records.prepend(record);
    }
    void answer(Done done, std::error_code error)
    {
        ++pending;
        QMetaObject::invokeMethod(
            &context_,
            [this, done = std::move(done), error] {
                --pending;
                if (done)
                    done(error);
            },
            Qt::QueuedConnection);
    }

    std::optional<RecordStore> store_;
    QObject context_; // outcomes still on their way go with the port
};

} // namespace lodra::test
