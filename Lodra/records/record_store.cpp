#include "Lodra/records/record_store.h"

#include "Lodra/core/atomic_file.h"
#include "Lodra/records/record_json.h"
#include "Nerova/core/private_folder.h"

#include <QLoggingCategory>
#include <QStandardPaths>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <string>

#include <algorithm>
#include <iterator>
#include <thread>
#include <utility>
#include <vector>

Q_LOGGING_CATEGORY(lcRecords, "lodra.records")

namespace lodra {
namespace fs = std::filesystem;

namespace {

// The whole file into `out` (whose room is reused from file to file), or
// false and why not. A file above the cap is not read at all (a sparse file
// can claim any size without taking any room).
bool readRecordFile(int folderFd, const fs::path& path, std::string& out, std::string& why)
{
    const int fd = ::openat(folderFd, path.filename().c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK); // a FIFO does not wait for a writer
    if (fd < 0) {
        why = std::strerror(errno);
        return false;
    }
    bool ok = false;
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        why = std::strerror(errno);
    } else if (!S_ISREG(st.st_mode)) {
        why = "not a regular file";
    } else if (static_cast<std::uintmax_t>(st.st_size) > RecordStore::maxRecordFileBytes) {
        why = "too large for a record (" + std::to_string(st.st_size) + " bytes)";
    } else {
        out.resize(static_cast<size_t>(st.st_size));
        size_t done = 0;
        ok = true;
        while (done < out.size()) {
            const ssize_t n = ::read(fd, out.data() + done, out.size() - done);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0) {
                why = std::strerror(errno);
                ok = false;
                break;
            }
            if (n == 0)
                break;
            done += static_cast<size_t>(n);
        }
        out.resize(done); // a file that shrank meanwhile is read as it is now
    }
    ::close(fd);
    return ok;
}

QString refusalWords(const nerova::RefusedFolder& refused)
{
    return QString::fromStdString(nerova::refusalLogLine(refused));
}

class UnusedFolderCategory final : public std::error_category {
public:
    const char* name() const noexcept override { return "lodra.unused-folder"; }
    std::string message(int value) const override
    {
        return "the folder is not used: " + std::generic_category().message(value);
    }
    std::error_condition default_error_condition(int value) const noexcept override
    {
        return std::generic_category().default_error_condition(value);
    }
};

std::error_code unusedFolderError(std::errc standsFor)
{
    return {static_cast<int>(standsFor), unusedFolderCategory()};
}

void logSkipped(const fs::path& file, const std::string& why)
{
    qCWarning(lcRecords).noquote() << "[records] skipping" << QString::fromStdString(file.filename().string()) << "-"
                                   << QString::fromStdString(why);
}

} // namespace

RecordStore::Folder::~Folder()
{
    if (fd >= 0)
        ::close(fd);
}

RecordStore::Folder RecordStore::openFolder(bool create) const
{
    Folder out;
    const fs::path path = folder();
    const fs::path data = folder_.empty() ? applicationDataFolder() : dataFolder_;
    if (!data.empty()) {
        // Nothing is made inside a data folder that is not the user's own.
        if (const auto refused = nerova::refusedFolder(data)) {
            qCWarning(lcRecords).noquote() << "[records] not using" << QString::fromStdString(data.string()) << "-"
                                           << refusalWords(*refused);
            out.error = unusedFolderError(std::errc::permission_denied);
            return out;
        }
    }
    if (create)
        createPrivateFolders(path); // a failure shows when the folder is opened
    // Opened once, never through a link at its name; everything after goes
    // through the descriptor, so the folder renamed or replaced meanwhile
    // is not left.
    out.fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (out.fd < 0) {
        const int error = errno;
        out.error = std::error_code(error, std::generic_category());
        if (error == ELOOP || error == ENOTDIR) {
            // A link or a file at the folder's name (or on the way to it).
            // The kernel says ENOTDIR for a link at the name as well: a link
            // is told apart, since files may stand behind it.
            struct stat at {};
            const bool link = ::lstat(path.c_str(), &at) == 0 && S_ISLNK(at.st_mode);
            out.error = unusedFolderError(link ? std::errc::too_many_symbolic_link_levels : static_cast<std::errc>(error));
            qCWarning(lcRecords).noquote() << "[records] not using" << QString::fromStdString(path.string())
                                           << "- it is not a folder of its own (a link, or a file)";
        }
        return out;
    }
    if (const auto foreign = nerova::foreignFolder(out.fd)) {
        qCWarning(lcRecords).noquote() << "[records] not using" << QString::fromStdString(path.string()) << "-"
                                       << refusalWords({path, *foreign});
        ::close(std::exchange(out.fd, -1));
        out.error = unusedFolderError(std::errc::permission_denied);
    }
    return out;
}

std::optional<RefusedFolder> RecordStore::unusedFolder() const
{
    const fs::path data = folder_.empty() ? applicationDataFolder() : dataFolder_;
    if (!data.empty()) {
        if (auto refused = refusedFolderAt(RefusedFolder::Role::data, data))
            return refused;
    }
    // A store of a folder of its own (no data folder around it) judges it
    // from the folder it stands in: the folder itself is never taken
    // through a link, as openFolder never opens it through one.
    return refusedFolderAt(RefusedFolder::Role::records, data.empty() ? folder().parent_path() : data, folder());
}

const std::error_category& unusedFolderCategory()
{
    static const UnusedFolderCategory category;
    return category;
}

fs::path applicationDataFolder()
{
    const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    return fs::path(base.toStdString()) / "Lodra";
}

RecordStore::RecordStore() = default;

RecordStore::RecordStore(fs::path folder, fs::path dataFolder)
    : folder_(std::move(folder))
    , dataFolder_(std::move(dataFolder))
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

// What a folder held: its record files, and what each decoded into.
template <class T>
struct DecodedFolder {
    struct Loaded {
        T value;
        size_t file; // in `files`
    };
    std::vector<fs::path> files;
    std::vector<Loaded> loaded;
};

const QUuid& idOf(const TranscriptRecord& r) { return r.id; }
const QUuid& idOf(const StoredRecordPtr& r) { return r->id; }
const QDateTime& dateOf(const TranscriptRecord& r) { return r.date; }
const QDateTime& dateOf(const StoredRecordPtr& r) { return r->date; }

// Every "*.json" file of `folder`, turned into T by `decode` (given the
// file's text; throws for a file that is not a record) on the decoding
// thread, in listing order. Files that are not records are logged and
// skipped.
template <class T, class Decode>
DecodedFolder<T> decodeFolder(const fs::path& folder, int folderFd, unsigned maxThreads, Decode decode)
{
    DecodedFolder<T> out;
    std::vector<fs::path>& files = out.files;
    if (folderFd < 0)
        return out;
    const int listFd = ::openat(folderFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* dir = listFd >= 0 ? ::fdopendir(listFd) : nullptr;
    if (dir == nullptr) {
        if (listFd >= 0)
            ::close(listFd);
        return out;
    }
    while (const dirent* entry = ::readdir(dir)) {
        const fs::path name(entry->d_name);
        struct stat st {};
        if (name.extension() == ".json" && ::fstatat(folderFd, entry->d_name, &st, 0) == 0 && S_ISREG(st.st_mode))
            files.push_back(folder / name);
    }
    ::closedir(dir);

    // Decoding dominates start-up with many records: large folders are split
    // into contiguous runs decoded on a few threads, then joined in listing
    // order. Small folders stay on the caller's thread.
    constexpr size_t filesPerThread = 256;
    const size_t threads = std::clamp<size_t>(files.size() / filesPerThread, 1, std::max(maxThreads, 1u));
    // Each record keeps only the number of its file: a copy of the path
    // next to each record would leave thousands of holes in the heap once
    // the load is done.
    std::vector<std::vector<typename DecodedFolder<T>::Loaded>> parts(threads);
    auto decodeRun = [&](size_t part) noexcept {
        const size_t begin = files.size() * part / threads;
        const size_t end = files.size() * (part + 1) / threads;
        std::string bytes;
        try {
            parts[part].reserve(end - begin);
        } catch (...) {
        }
        for (size_t i = begin; i < end; ++i) {
            // One bad file, whatever it does, costs only itself.
            try {
                std::string why;
                if (!readRecordFile(folderFd, files[i], bytes, why)) {
                    logSkipped(files[i], why);
                    continue;
                }
                parts[part].push_back({decode(std::string_view(bytes)), i});
            } catch (const RecordFormatError& e) {
                logSkipped(files[i], std::string("not a record: ") + e.what());
            } catch (const std::exception& e) {
                logSkipped(files[i], e.what());
            } catch (...) {
                logSkipped(files[i], "unknown failure");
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

    out.loaded = std::move(parts[0]);
    for (size_t part = 1; part < threads; ++part) // the workers have joined at the end of the block above
        std::move(parts[part].begin(), parts[part].end(), std::back_inserter(out.loaded));
    return out;
}

// Which file each listed record came from.
struct Sources {
    QHash<QUuid, fs::path> loadedFrom; // files not named by the record's id
    QSet<QUuid> named;                 // ids whose record came from "<ID>.json"
};

// One record per id, newest first. The file named by the id wins; among
// others the latest date, then the first in listing order. `sources` gets
// the file each listed record came from.
template <class T, class FileFor>
std::vector<T> onePerId(DecodedFolder<T>&& folder, FileFor fileFor, Sources& sources)
{
    std::vector<T> records;
    records.reserve(folder.loaded.size());
    QHash<QUuid, size_t> at;
    QHash<QUuid, size_t> winnerFile;
    for (auto& loaded : folder.loaded) {
        struct {
            T& value;
            const fs::path& file;
        } one{loaded.value, folder.files[loaded.file]};
        const QUuid id = idOf(one.value);
        const auto seen = at.constFind(id);
        if (seen == at.constEnd()) {
            at.insert(id, records.size());
            winnerFile.insert(id, loaded.file);
            records.push_back(std::move(one.value));
            continue;
        }
        const fs::path canonical = fileFor(id);
        const fs::path& current = folder.files[winnerFile[id]];
        const bool wins = current != canonical
            && (one.file == canonical || dateOf(one.value) > dateOf(records[*seen]));
        qCWarning(lcRecords).noquote()
            << "[records]" << QString::fromStdString(one.file.filename().string()) << "and"
            << QString::fromStdString(current.filename().string()) << "hold the same record; using"
            << QString::fromStdString((wins ? one.file : current).filename().string());
        if (wins) {
            records[*seen] = std::move(one.value);
            winnerFile[id] = loaded.file;
        }
    }
    // Only a file not named by its record's id needs its path remembered
    // (with thousands of records, a path for each would be megabytes).
    for (auto it = winnerFile.constBegin(); it != winnerFile.constEnd(); ++it) {
        const fs::path& file = folder.files[it.value()];
        if (file == fileFor(it.key()))
            sources.named.insert(it.key());
        else
            sources.loadedFrom.insert(it.key(), file);
    }
    std::stable_sort(records.begin(), records.end(),
        [](const T& a, const T& b) { return dateOf(a) > dateOf(b); });
    return records;
}

} // namespace

QList<TranscriptRecord> RecordStore::loadAll(unsigned maxThreads) const
{
    Sources sources;
    const Folder opened = openFolder(false);
    auto records = onePerId(
        decodeFolder<TranscriptRecord>(folder(), opened.fd, maxThreads,
                                       [](std::string_view json) { return decodeRecord(json); }),
        [this](const QUuid& id) { return fileFor(id); }, sources);
    {
        std::lock_guard lock(files_->mutex);
        files_->loadedFrom = std::move(sources.loadedFrom);
        files_->named.unite(sources.named);
        files_->loaded = true;
    }
    return QList<TranscriptRecord>(std::make_move_iterator(records.begin()), std::make_move_iterator(records.end()));
}

std::vector<StoredRecordPtr> RecordStore::loadAllStored() const
{
    Sources sources;
    const Folder opened = openFolder(false);
    auto records = onePerId(
        decodeFolder<StoredRecordPtr>(folder(), opened.fd, std::clamp(std::thread::hardware_concurrency(), 1u, 8u),
            [](std::string_view json) {
                thread_local PackedSegments::Builder builder;
                return std::make_shared<const StoredRecord>(StoredRecord::decode(json, builder));
            }),
        [this](const QUuid& id) { return fileFor(id); }, sources);
    {
        std::lock_guard lock(files_->mutex);
        files_->loadedFrom = std::move(sources.loadedFrom);
        // Written meanwhile (a record saved while the load ran) stays known.
        files_->named.unite(sources.named);
        files_->loaded = true;
    }
    return records;
}

std::error_code RecordStore::save(const TranscriptRecord& record) const
{
    return write(record, true);
}

std::error_code RecordStore::saveNew(const TranscriptRecord& record) const
{
    return write(record, false);
}

std::error_code RecordStore::write(const TranscriptRecord& record, bool replace) const
{
    // A failure to create the folder shows up in the write.
    const std::string text = encodeRecord(record);
    // What loadAll would skip is not written: the record would be gone at
    // the next start, and an earlier file of it with it.
    if (text.size() > maxRecordFileBytes) {
        qCWarning(lcRecords).noquote() << "[records] not saving" << QString::fromStdString(uuidText(record.id))
                                       << "- its file would be" << text.size() << "bytes, more than"
                                       << maxRecordFileBytes << "a record may hold";
        return std::make_error_code(std::errc::file_too_large);
    }
    const Folder opened = openFolder(true);
    if (opened.error)
        return opened.error;
    if (auto error = writeFileAtomicallyIn(opened.fd, fileFor(record.id).filename().string(), text, replace))
        return error;
    std::lock_guard lock(files_->mutex);
    files_->named.insert(record.id);
    return {};
}

std::error_code RecordStore::remove(const QUuid& id) const
{
    std::optional<fs::path> loadedFrom;
    bool named = false;
    {
        std::lock_guard lock(files_->mutex);
        if (const auto it = files_->loadedFrom.constFind(id); it != files_->loadedFrom.constEnd())
            loadedFrom = it.value();
        // A store that never loaded the folder removes the file by name.
        named = files_->named.contains(id) || !files_->loaded;
    }
    std::error_code first;
    const Folder opened = (named || loadedFrom) ? openFolder(false) : Folder{};
    auto removeFile = [&](const fs::path& file) {
        std::error_code ec = opened.error;
        if (!ec && ::unlinkat(opened.fd, file.filename().c_str(), 0) != 0)
            ec = std::error_code(errno, std::generic_category());
        // A folder that is missing or not a folder holds no file to remove;
        // a link at the folder's name may lead to one, and fails.
        if (ec && ec != std::errc::no_such_file_or_directory && ec != std::errc::not_a_directory) {
            if (!first)
                first = ec;
            return false;
        }
        return true;
    };
    const bool namedGone = !named || removeFile(fileFor(id));
    const bool loadedGone = !loadedFrom || removeFile(*loadedFrom);
    std::lock_guard lock(files_->mutex);
    if (namedGone)
        files_->named.remove(id);
    if (loadedGone)
        files_->loadedFrom.remove(id);
    return first;
}

int RecordStore::removeStaleTemporaryFiles() const
{
    const Folder opened = openFolder(false);
    return opened.fd >= 0 ? lodra::removeStaleTemporaryFilesIn(opened.fd) : 0;
}

} // namespace lodra
