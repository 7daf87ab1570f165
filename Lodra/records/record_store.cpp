#include "Lodra/records/record_store.h"

#include "Lodra/core/atomic_file.h"
#include "Lodra/records/record_json.h"

#include <QStandardPaths>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <algorithm>
#include <iterator>
#include <thread>
#include <vector>

namespace lodra {
namespace fs = std::filesystem;

namespace {

bool readWholeFile(const fs::path& path, std::string& out)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat st {};
    bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    if (ok) {
        out.resize(static_cast<size_t>(st.st_size));
        size_t done = 0;
        while (done < out.size()) {
            const ssize_t n = ::read(fd, out.data() + done, out.size() - done);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            done += static_cast<size_t>(n);
        }
        out.resize(done); // a file that shrank meanwhile is read as it is now
        ok = true;
    }
    ::close(fd);
    return ok;
}

} // namespace

fs::path applicationDataFolder()
{
    const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    return fs::path(base.toStdString()) / "Lodra";
}

RecordStore::RecordStore() = default;

RecordStore::RecordStore(fs::path folder)
    : folder_(std::move(folder))
{
}

fs::path RecordStore::folder() const
{
    return folder_.empty() ? applicationDataFolder() / "Records" : folder_;
}

fs::path RecordStore::fileFor(const QUuid& id) const
{
    return folder() / (uuidText(id) + ".json");
}

QList<TranscriptRecord> RecordStore::loadAll() const
{
    return loadAll(std::clamp(std::thread::hardware_concurrency(), 1u, 8u));
}

namespace {

// Every "*.json" file of `folder`, decoded, turned into T by `convert` on the
// decoding thread, newest first.
template <class T, class Convert>
std::vector<T> decodeFolder(const fs::path& folder, unsigned maxThreads, Convert convert)
{
    std::vector<fs::path> files;
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    if (ec)
        return {};
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec)
            break;
        if (it->path().extension() == ".json" && it->is_regular_file(ec))
            files.push_back(it->path());
    }

    // Decoding dominates start-up with many records: large folders are split
    // into contiguous runs decoded on a few threads, then joined in listing
    // order. Small folders stay on the caller's thread.
    constexpr size_t filesPerThread = 256;
    const size_t threads = std::clamp<size_t>(files.size() / filesPerThread, 1, std::max(maxThreads, 1u));
    std::vector<std::vector<T>> parts(threads);
    auto decodeRun = [&](size_t part) {
        const size_t begin = files.size() * part / threads;
        const size_t end = files.size() * (part + 1) / threads;
        std::string bytes;
        for (size_t i = begin; i < end; ++i) {
            if (!readWholeFile(files[i], bytes))
                continue;
            try {
                parts[part].push_back(convert(decodeRecord(bytes)));
            } catch (const RecordFormatError&) {
                // Not a record: left in place, skipped.
            }
        }
    };
    if (threads == 1) {
        decodeRun(0);
    } else {
        std::vector<std::jthread> workers;
        for (size_t part = 1; part < threads; ++part)
            workers.emplace_back(decodeRun, part);
        decodeRun(0);
    }

    std::vector<T> records = std::move(parts[0]);
    for (size_t part = 1; part < threads; ++part) // the workers have joined at the end of the block above
        std::move(parts[part].begin(), parts[part].end(), std::back_inserter(records));
    return records;
}

} // namespace

QList<TranscriptRecord> RecordStore::loadAll(unsigned maxThreads) const
{
    auto decoded = decodeFolder<TranscriptRecord>(folder(), maxThreads, [](TranscriptRecord&& r) { return std::move(r); });
    QList<TranscriptRecord> records(std::make_move_iterator(decoded.begin()), std::make_move_iterator(decoded.end()));
    std::stable_sort(records.begin(), records.end(),
        [](const TranscriptRecord& a, const TranscriptRecord& b) { return a.date > b.date; });
    return records;
}

std::vector<StoredRecordPtr> RecordStore::loadAllStored() const
{
    auto records = decodeFolder<StoredRecordPtr>(folder(), std::clamp(std::thread::hardware_concurrency(), 1u, 8u),
        [](TranscriptRecord&& r) { return std::make_shared<const StoredRecord>(StoredRecord::from(r)); });
    std::stable_sort(records.begin(), records.end(),
        [](const StoredRecordPtr& a, const StoredRecordPtr& b) { return a->date > b->date; });
    return records;
}

std::error_code RecordStore::save(const TranscriptRecord& record) const
{
    std::error_code ec;
    fs::create_directories(folder(), ec); // a failure shows up in the write
    return writeFileAtomically(fileFor(record.id), encodeRecord(record));
}

std::error_code RecordStore::remove(const QUuid& id) const
{
    std::error_code ec;
    fs::remove(fileFor(id), ec);
    return ec;
}

} // namespace lodra
