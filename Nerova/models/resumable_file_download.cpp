#include "Nerova/models/resumable_file_download.h"

#include "Nerova/core/json_parse.h"
#include "Nerova/models/multi_source_error.h"
#include "Nerova/models/sha256.h"
#include "Nerova/models/staged_file.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <fcntl.h>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace nerova {
namespace {

// Bytes of an answer looked at before any of it reaches the partial file.
constexpr size_t sniffBytes = 512;

[[noreturn]] void throwFileError(const char* what, const fs::path& path, int error)
{
    throw fs::filesystem_error(what, path, std::error_code(error, std::generic_category()));
}

// The first byte position of "bytes <first>-<last>/<total>", if it reads so.
std::optional<std::int64_t> rangeStart(const std::string& contentRange)
{
    std::string_view v(contentRange);
    if (!v.starts_with("bytes "))
        return std::nullopt;
    v.remove_prefix(6);
    std::int64_t first = 0;
    const auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), first);
    if (ec != std::errc() || end == v.data() + v.size() || *end != '-')
        return std::nullopt;
    return first;
}

std::string lowercase(std::string_view text)
{
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char ch) { return static_cast<char>(std::tolower(ch)); });
    return out;
}

// Why an answer whose type is `contentType` cannot be the file `fileName`
// (an error page in place of a model file); nullopt when it can.
std::optional<std::string> foreignContentType(const std::optional<std::string>& contentType,
                                              const std::string& fileName)
{
    if (!contentType)
        return std::nullopt;
    const std::string type = lowercase(contentType->substr(0, contentType->find(';')));
    const std::string name = lowercase(fileName);
    const bool html = type == "text/html" || type == "application/xhtml+xml";
    const bool json = type == "application/json" || type.ends_with("+json");
    if ((html && !name.ends_with(".html") && !name.ends_with(".htm")) || (json && !name.ends_with(".json")))
        return "Content-Type " + type;
    return std::nullopt;
}

// Why the first bytes of an answer cannot start the file `fileName`: an
// HTML page, or a JSON error object.
std::optional<std::string> foreignStart(std::span<const std::byte> bytes, const std::string& fileName)
{
    std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    if (text.starts_with("\xEF\xBB\xBF"))
        text.remove_prefix(3);
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front())))
        text.remove_prefix(1);
    const std::string start = lowercase(text.substr(0, 16));
    const std::string name = lowercase(fileName);
    if ((start.starts_with("<!doctype html") || start.starts_with("<html"))
        && !name.ends_with(".html") && !name.ends_with(".htm"))
        return std::string("an HTML page");
    if (start.starts_with("{") && text.find("\"error\"") != std::string_view::npos && !name.ends_with(".json"))
        return std::string("a JSON error");
    return std::nullopt;
}

// Where the bytes of a partial file came from: the URL, the answer's strong
// ETag, and the checksums they were asked under.
struct SourceRecord {
    std::string url;
    std::string etag;
    std::string sha256;
    std::string gitOid;
};

std::optional<SourceRecord> readRecord(const StagedFile& file)
{
    if (!file.regularSize() || *file.regularSize() > 64 * 1024)
        return std::nullopt;
    try {
        const UniqueFd fd = file.open(O_RDONLY, 0, "cannot read a partial file's record");
        std::string text(static_cast<size_t>(*file.regularSize()), '\0');
        if (::pread(fd.get(), text.data(), text.size(), 0) != static_cast<ssize_t>(text.size()))
            return std::nullopt;
        const auto json = parseJson(text);
        if (!json.is_object())
            return std::nullopt;
        auto field = [&](const char* key) {
            const auto it = json.find(key);
            return it != json.end() && it->is_string() ? it->get<std::string>() : std::string();
        };
        return SourceRecord{field("url"), field("etag"), field("sha256"), field("gitOid")};
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

void writeRecord(const StagedFile& file, const SourceRecord& record)
{
    const std::string text =
        nlohmann::json{{"url", record.url}, {"etag", record.etag}, {"sha256", record.sha256}, {"gitOid", record.gitOid}}
            .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    UniqueFd fd = file.open(O_WRONLY | O_CREAT | O_TRUNC, 0600, "cannot write a partial file's record");
    if (::write(fd.get(), text.data(), text.size()) != static_cast<ssize_t>(text.size()))
        throwFileError("cannot write a partial file's record", file.path(), errno);
    fd.close(file.path());
}

// Whether the bytes recorded under `record` are a prefix of the file asked
// for now: the same listed checksum (the whole file is checked against it),
// or else the same URL and a strong ETag the server can confirm.
bool continuesFile(const SourceRecord& record, const FileDownloadRequest& file)
{
    if (file.sha256)
        return record.sha256 == *file.sha256;
    if (file.gitOid)
        return record.gitOid == *file.gitOid;
    return record.url == file.url && !record.etag.empty();
}

// The server would not continue where our bytes end: 416, a 206 that starts
// elsewhere or comes from a changed file. The caller drops the partial file
// and asks for the whole.
struct RangeRefused {
    MultiSourceError error;
};

// The places of one file: the partial file and its record below the partial
// root, the destination below its root.
struct Places {
    StagedFile partial;
    StagedFile record;
    StagedFile destination;

    explicit Places(const FileDownloadRequest& file)
        : partial(rootOf(file.partialRoot, file.partial), file.partial)
        , record(rootOf(file.partialRoot, recordPath(file)), recordPath(file))
        , destination(rootOf(file.destinationRoot, file.destination), file.destination)
    {
    }
    static fs::path rootOf(const fs::path& root, const fs::path& file)
    {
        return root.empty() ? file.parent_path() : root;
    }
    static fs::path recordPath(const FileDownloadRequest& file)
    {
        return file.partialRecord.empty() ? fs::path(file.partial.string() + ".source") : file.partialRecord;
    }
    void drop() const
    {
        partial.remove();
        record.remove();
    }
};

// What one request settled on, and the checks it still owes.
struct Transfer {
    std::int64_t written = 0; // the partial file's length as far as this transfer knows
    std::optional<Sha256> hash;
    std::string expectedSha256; // what `hash` is checked against
};

// One request for the file, from `offset` (0: the whole file). The partial
// file holds everything received when this returns or throws, unless the
// bytes were refused (then it is removed).
void transfer(const FileDownloadRequest& file, const Places& places, const std::string& fileName,
              std::int64_t offset, const SourceRecord* resumed, const HttpSession& session,
              const std::function<void(std::int64_t)>& onBytes, std::stop_token stop,
              const DownloadTimeouts& timeouts, Transfer& state)
{
    // The server confirms with the ETag that our bytes are still its file.
    const std::string ifRange = resumed && resumed->url == file.url ? resumed->etag : std::string();
    HttpRequest request = hubRequest(file.url, HttpRequest::Method::get, timeouts);
    request.resourceTimeout = std::chrono::milliseconds(0); // a slow line may need hours
    if (offset >= 1) {
        request.headers.push_back({"Range", "bytes=" + std::to_string(offset) + "-"});
        if (!ifRange.empty())
            request.headers.push_back({"If-Range", "\"" + ifRange + "\""});
    }

    UniqueFd out;
    std::vector<std::byte> buffer;
    buffer.reserve(2 * downloadWriteBytes);
    std::vector<std::byte> pending; // the answer's first bytes, held until they are known to be the file
    bool headSeen = false;
    bool append = false;
    SourceRecord record{file.url, {}, file.sha256 ? *file.sha256 : (resumed ? resumed->sha256 : ""),
                        file.gitOid.value_or("")};
    bool discard = false; // the bytes were refused: the partial file goes

    auto writeOut = [&](std::span<const std::byte> bytes) {
        size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t n = ::write(out.get(), bytes.data() + done, bytes.size() - done);
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                throwFileError("cannot write the partial file", file.partial, errno);
            }
            done += static_cast<size_t>(n);
        }
        if (onBytes)
            onBytes(static_cast<std::int64_t>(bytes.size()));
    };
    auto flush = [&] {
        if (buffer.empty())
            return;
        writeOut(buffer);
        buffer.clear();
    };
    auto refuse = [&](MultiSourceError error) {
        discard = true;
        return error;
    };
    // Takes a piece of the file: bounds, checksum, then the disk.
    auto take = [&](std::span<const std::byte> piece) {
        const auto n = static_cast<std::int64_t>(piece.size());
        // A hub that sends more than it announced would fill the disk.
        if (file.size && state.written + n > *file.size)
            throw refuse(MultiSourceError::sizeMismatch(fileName, *file.size, state.written + n));
        if (!file.size && file.budget) {
            try {
                file.budget->charge(n, fileName);
            } catch (const MultiSourceError& error) {
                throw refuse(error);
            }
        }
        if (state.hash)
            state.hash->update(piece);
        state.written += n;
        // Large pieces go straight to the file; small ones are gathered
        // first, so a slow line does not cost a write per packet.
        if (buffer.empty() && piece.size() >= downloadWriteBytes) {
            writeOut(piece);
        } else {
            buffer.insert(buffer.end(), piece.begin(), piece.end());
            if (buffer.size() >= downloadWriteBytes)
                flush();
        }
    };
    // The first bytes are the file's: open the partial file, record where
    // its bytes come from, and take what was held back.
    auto commit = [&] {
        if (auto foreign = foreignStart(pending, fileName))
            throw MultiSourceError::notTheFile(fileName, *foreign);
        out = places.partial.open(O_WRONLY | O_CREAT, 0600, "cannot open the partial file");
        if (append) {
            if (::lseek(out.get(), offset, SEEK_SET) < 0)
                throwFileError("cannot seek in the partial file", file.partial, errno);
            if (!file.size && file.budget)
                file.budget->charge(offset, fileName);
            if (onBytes)
                onBytes(offset);
        } else if (::ftruncate(out.get(), 0) != 0) {
            throwFileError("cannot truncate the partial file", file.partial, errno);
        }
        writeRecord(places.record, record);
        const std::vector<std::byte> held = std::exchange(pending, {});
        if (!held.empty())
            take(held);
    };

    try {
        session.send(
            request, stop,
            [&](const HttpResponseHead& head) {
                headSeen = true;
                if (head.status == 416 && offset > 0)
                    throw RangeRefused{MultiSourceError::httpStatus(fileName, 416)};
                append = head.status == 206 && offset > 0;
                if (!append && head.status != -1 && !head.isSuccess())
                    throw MultiSourceError::httpStatus(fileName, head.status);
                // A ranged answer must continue exactly where our bytes end.
                if (head.status == 206) {
                    const auto contentRange = head.header("Content-Range");
                    const auto start = contentRange ? rangeStart(*contentRange) : std::nullopt;
                    const std::int64_t asked = append ? offset : 0;
                    if (start.value_or(-1) != asked) {
                        auto error = MultiSourceError::rangeMismatch(fileName, asked, start.value_or(-1));
                        if (offset > 0)
                            throw RangeRefused{std::move(error)};
                        throw error;
                    }
                }
                bool weak = false;
                const std::string etag = etagValue(head.header("ETag").value_or(""), &weak);
                if (!weak)
                    record.etag = etag;
                // The file changed since our bytes arrived, and the server
                // sent the rest anyway.
                if (append && !ifRange.empty() && !record.etag.empty() && record.etag != ifRange)
                    throw RangeRefused{MultiSourceError::rangeMismatch(fileName, offset, offset)};
                if (auto foreign = foreignContentType(head.header("Content-Type"), fileName))
                    throw MultiSourceError::notTheFile(fileName, *foreign);
                const std::int64_t from = append ? offset : 0;
                // An announced length beyond what may be written is refused
                // before a byte reaches the disk.
                if (head.contentLength) {
                    const std::int64_t announced = from + *head.contentLength;
                    if (file.size && announced > *file.size)
                        throw MultiSourceError::sizeMismatch(fileName, *file.size, announced);
                    if (!file.size && file.budget && *head.contentLength > file.budget->left())
                        throw MultiSourceError::tooLarge(fileName, file.budget->left(), *head.contentLength);
                }
                if (!append) {
                    // From the start: only checksums of the file as it is now
                    // (the prefix read beforehand is not used).
                    state.hash.reset();
                    state.expectedSha256 = file.sha256.value_or("");
                    record.sha256 = state.expectedSha256;
                    if (file.sha256)
                        state.hash.emplace();
                }
                // Without a listed SHA-256, the one a hub's redirect names
                // (its LFS object id) checks the file.
                if (!file.sha256) {
                    const std::string linked = lowercase(etagValue(head.headerOfAnyHop("X-Linked-Etag").value_or("")));
                    if (isLowerHex(linked, 64) && !append) {
                        record.sha256 = linked;
                        state.expectedSha256 = linked;
                        state.hash.emplace();
                    } else if (isLowerHex(linked, 64) && linked != record.sha256) {
                        // The hub now names another object than our bytes'.
                        throw RangeRefused{MultiSourceError::rangeMismatch(fileName, offset, offset)};
                    }
                }
                state.written = from;
                return true;
            },
            [&](std::span<const std::byte> piece) {
                if (!out) {
                    pending.insert(pending.end(), piece.begin(), piece.end());
                    if (pending.size() < sniffBytes)
                        return true;
                    commit();
                } else {
                    take(piece);
                }
                if (stop.stop_requested())
                    throw HttpCancelled();
                return true;
            });
        if (!out && headSeen)
            commit(); // a short file, or an empty one
    } catch (...) {
        // What arrived before the break is kept, so the next attempt
        // resumes from its last byte; refused bytes are not, nor a start
        // that is no part of the file.
        if (!out && !pending.empty() && !discard && !foreignStart(pending, fileName)) {
            try {
                commit();
            } catch (...) {
            }
        }
        if (out && !discard) {
            try {
                flush();
            } catch (...) {
            }
        }
        out.reset();
        if (discard)
            places.drop();
        throw;
    }
    flush();
    out.close(file.partial);
}

} // namespace

void downloadFile(const FileDownloadRequest& file, const HttpSession& session,
                  const std::function<void(std::int64_t)>& onBytes, std::stop_token stop,
                  const DownloadTimeouts& timeouts)
{
    const std::string fileName = file.destination.filename().string();
    Places places(file);
    places.destination.openFolder(true);
    places.partial.openFolder(true);
    places.record.openFolder(true);

    Transfer state;
    for (int attempt = 0;; ++attempt) {
        const std::int64_t existing = places.partial.regularSize().value_or(0);
        const auto record = readRecord(places.record);
        // A partial file as large as the file, or larger, is not trusted;
        // nor is one whose bytes may come from another file.
        const bool resume = attempt == 0 && existing > 0 && (!file.size || existing < *file.size) && record
                            && continuesFile(*record, file);
        const std::int64_t offset = resume ? existing : 0;
        if (!resume)
            places.drop();
        state.written = 0;
        state.hash.reset();
        state.expectedSha256.clear();
        if (file.sha256) {
            state.expectedSha256 = *file.sha256;
            state.hash.emplace();
        } else if (resume && isLowerHex(record->sha256, 64)) {
            // Bytes asked under the SHA-256 a redirect named: the rest is
            // checked against it too, if the hub names it again.
            state.expectedSha256 = record->sha256;
            state.hash.emplace();
        }
        // The bytes already here are read before the request, not while
        // the server waits for us to take its answer.
        if (state.hash && offset > 0) {
            const UniqueFd in = places.partial.open(O_RDONLY, 0, "cannot read the partial file");
            state.hash->updateFromFile(in.get(), offset, file.partial);
        }
        try {
            transfer(file, places, fileName, offset, resume ? &*record : nullptr, session, onBytes, stop, timeouts,
                     state);
            break;
        } catch (RangeRefused& refused) {
            places.drop();
            if (attempt > 0)
                throw refused.error;
            // Once more, whole.
        }
    }

    const std::optional<std::int64_t> actual = places.partial.regularSize();
    if (file.size && actual && *actual != *file.size) {
        // A short file is an intact prefix: keep it for the next attempt to
        // resume. A long one cannot be trusted.
        if (*actual > *file.size)
            places.drop();
        throw MultiSourceError::sizeMismatch(fileName, *file.size, *actual);
    }
    if (state.hash) {
        const std::string received = state.hash->finishHex();
        if (received != state.expectedSha256) {
            places.drop();
            throw MultiSourceError::hashMismatch(fileName, state.expectedSha256, received);
        }
    } else if (file.gitOid) {
        const UniqueFd in = places.partial.open(O_RDONLY, 0, "cannot read the partial file");
        const std::string received = gitBlobOid(in.get(), actual.value_or(0), file.partial);
        if (received != *file.gitOid) {
            places.drop();
            throw MultiSourceError::hashMismatch(fileName, *file.gitOid, received);
        }
    }

    places.partial.moveTo(places.destination);
    places.record.remove();
}

void ByteBudget::charge(std::int64_t count, const std::string& subject)
{
    const std::int64_t before = left_.fetch_sub(count);
    if (before - count < 0)
        throw MultiSourceError::tooLarge(subject, limit_, limit_ - (before - count));
}

void ByteCounter::add(std::int64_t count, std::int64_t expected, const ProgressCallback& progress)
{
    double report = -1;
    {
        std::lock_guard lock(mutex_);
        total_ += count;
        const double denominator = static_cast<double>(std::max<std::int64_t>(expected, 1));
        const double fraction = static_cast<double>(total_) / denominator;
        if (fraction >= 1.0 || fraction - lastReported_ >= 0.005) {
            lastReported_ = fraction;
            report = std::min(fraction, 1.0) * 0.97;
        }
    }
    if (report >= 0 && progress)
        progress(report);
}

std::int64_t ByteCounter::total() const
{
    std::lock_guard lock(mutex_);
    return total_;
}

} // namespace nerova
