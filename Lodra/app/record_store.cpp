#include "Lodra/app/record_store.h"

#include "Lodra/app/atomic_file.h"
#include "Lodra/app/record_json.h"

#include <QStandardPaths>

#include <algorithm>
#include <fstream>
#include <iterator>

namespace lodra {
namespace fs = std::filesystem;

namespace {

bool readWholeFile(const fs::path& path, std::string& out)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    in.seekg(0, std::ios::end);
    const auto size = in.tellg();
    if (size < 0)
        return false;
    out.resize(static_cast<size_t>(size));
    in.seekg(0);
    in.read(out.data(), static_cast<std::streamsize>(out.size()));
    return static_cast<bool>(in) || in.eof();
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
    QList<TranscriptRecord> records;
    std::error_code ec;
    fs::directory_iterator it(folder(), ec);
    if (ec)
        return records;
    std::string bytes;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec)
            break;
        const fs::path& path = it->path();
        if (path.extension() != ".json" || !it->is_regular_file(ec))
            continue;
        if (!readWholeFile(path, bytes))
            continue;
        try {
            records.push_back(decodeRecord(bytes));
        } catch (const RecordFormatError&) {
            // Not a record: left in place, skipped.
        }
    }
    std::stable_sort(records.begin(), records.end(),
        [](const TranscriptRecord& a, const TranscriptRecord& b) { return a.date > b.date; });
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
