#include "Nerova/models/resumable_file_download.h"

#include "Nerova/models/multi_source_error.h"
#include "Nerova/models/sha256.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <fcntl.h>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace nerova {
namespace {

[[noreturn]] void throwFileError(const char* what, const fs::path& path, int error)
{
    throw fs::filesystem_error(what, path, std::error_code(error, std::generic_category()));
}

std::optional<std::int64_t> sizeOf(const fs::path& path)
{
    std::error_code ec;
    const auto size = fs::file_size(path, ec);
    if (ec)
        return std::nullopt;
    return static_cast<std::int64_t>(size);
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

// The open partial file; closed on every path out.
class PartialFile {
public:
    explicit PartialFile(fs::path path)
        : path_(std::move(path))
    {
    }
    ~PartialFile()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    PartialFile(const PartialFile&) = delete;
    PartialFile& operator=(const PartialFile&) = delete;

    void open()
    {
        fd_ = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        if (fd_ < 0)
            throwFileError("cannot open the partial file", path_, errno);
    }
    void seekTo(std::int64_t offset)
    {
        if (::lseek(fd_, offset, SEEK_SET) < 0)
            throwFileError("cannot seek in the partial file", path_, errno);
    }
    void truncate()
    {
        if (::ftruncate(fd_, 0) != 0)
            throwFileError("cannot truncate the partial file", path_, errno);
    }
    void write(std::span<const std::byte> bytes)
    {
        size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                throwFileError("cannot write the partial file", path_, errno);
            }
            done += static_cast<size_t>(n);
        }
    }
    void closeQuietly()
    {
        if (fd_ >= 0)
            ::close(std::exchange(fd_, -1));
    }
    void close()
    {
        const int fd = std::exchange(fd_, -1);
        if (fd >= 0 && ::close(fd) != 0)
            throwFileError("cannot close the partial file", path_, errno);
    }
    [[nodiscard]] bool isOpen() const { return fd_ >= 0; }

private:
    fs::path path_;
    int fd_ = -1;
};

// The server would not continue where our bytes end: 416, or a 206 that
// starts elsewhere. The caller drops the partial file and asks for the whole.
struct RangeRefused {
    MultiSourceError error;
};

void removeQuietly(const fs::path& path)
{
    std::error_code ignored;
    fs::remove(path, ignored);
}

// One request for the file, from `offset` (0: the whole file). The partial
// file holds everything received when this returns or throws, unless the
// bytes were refused (then it is removed).
void transfer(const FileDownloadRequest& file, const std::string& fileName, std::int64_t offset,
              const HttpSession& session, const std::function<void(std::int64_t)>& onBytes, std::stop_token stop,
              const DownloadTimeouts& timeouts, std::optional<Sha256>& hash)
{
    HttpRequest request = hubRequest(file.url, HttpRequest::Method::get, timeouts);
    request.resourceTimeout = std::chrono::milliseconds(0); // a slow line may need hours
    if (offset >= 1)
        request.headers.push_back({"Range", "bytes=" + std::to_string(offset) + "-"});

    PartialFile out(file.partial);
    std::vector<std::byte> buffer;
    buffer.reserve(2 * downloadWriteBytes);
    std::int64_t written = 0; // the partial file's length as far as this transfer knows
    bool discard = false;     // the bytes were refused: the partial file goes

    auto writeOut = [&](std::span<const std::byte> bytes) {
        out.write(bytes);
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

    try {
        session.send(
            request, stop,
            [&](const HttpResponseHead& head) {
                if (head.status == 416 && offset > 0)
                    throw RangeRefused{MultiSourceError::httpStatus(fileName, 416)};
                const bool append = head.status == 206 && offset > 0;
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
                out.open();
                if (append) {
                    out.seekTo(offset);
                    if (!file.size && file.budget)
                        file.budget->charge(offset, fileName);
                    if (onBytes)
                        onBytes(offset);
                } else {
                    out.truncate();
                    if (hash && offset > 0)
                        hash.emplace(); // the prefix read beforehand is not used
                }
                written = from;
                return true;
            },
            [&](std::span<const std::byte> piece) {
                const auto n = static_cast<std::int64_t>(piece.size());
                // A hub that sends more than it announced would fill the disk.
                if (file.size && written + n > *file.size)
                    throw refuse(MultiSourceError::sizeMismatch(fileName, *file.size, written + n));
                if (!file.size && file.budget) {
                    try {
                        file.budget->charge(n, fileName);
                    } catch (const MultiSourceError& error) {
                        throw refuse(error);
                    }
                }
                if (hash)
                    hash->update(piece);
                written += n;
                // Large pieces go straight to the file; small ones are
                // gathered first, so a slow line does not cost a write per
                // packet.
                if (buffer.empty() && piece.size() >= downloadWriteBytes) {
                    writeOut(piece);
                } else {
                    buffer.insert(buffer.end(), piece.begin(), piece.end());
                    if (buffer.size() >= downloadWriteBytes)
                        flush();
                    else
                        return true;
                }
                if (stop.stop_requested())
                    throw HttpCancelled();
                return true;
            });
    } catch (...) {
        // What arrived before the break is kept, so the next attempt
        // resumes from its last byte; refused bytes are not.
        if (out.isOpen() && !discard) {
            try {
                flush();
            } catch (...) {
            }
        }
        out.closeQuietly();
        if (discard)
            removeQuietly(file.partial);
        throw;
    }
    if (!out.isOpen()) // an answer that never reached the head handler
        out.open();
    flush();
    out.close();
}

} // namespace

void downloadFile(const FileDownloadRequest& file, const HttpSession& session,
                  const std::function<void(std::int64_t)>& onBytes, std::stop_token stop,
                  const DownloadTimeouts& timeouts)
{
    const std::string fileName = file.destination.filename().string();
    fs::create_directories(file.destination.parent_path());
    fs::create_directories(file.partial.parent_path());

    std::optional<Sha256> hash;
    for (int attempt = 0;; ++attempt) {
        const std::int64_t existing = sizeOf(file.partial).value_or(0);
        // A partial file as large as the file, or larger, is not trusted.
        const bool resume = attempt == 0 && (!file.size || existing < *file.size);
        const std::int64_t offset = resume ? existing : 0;
        hash.reset();
        if (file.sha256) {
            // The bytes already here are read before the request, not while
            // the server waits for us to take its answer.
            hash.emplace();
            if (offset > 0)
                hash->updateFromFile(file.partial, offset);
        }
        try {
            transfer(file, fileName, offset, session, onBytes, stop, timeouts, hash);
            break;
        } catch (RangeRefused& refused) {
            removeQuietly(file.partial);
            if (attempt > 0)
                throw refused.error;
            // Once more, whole.
        }
    }

    const std::optional<std::int64_t> actual = sizeOf(file.partial);
    if (file.size && actual && *actual != *file.size) {
        // A short file is an intact prefix: keep it for the next attempt to
        // resume. A long one cannot be trusted.
        if (*actual > *file.size)
            removeQuietly(file.partial);
        throw MultiSourceError::sizeMismatch(fileName, *file.size, *actual);
    }
    if (hash) {
        const std::string received = hash->finishHex();
        if (received != *file.sha256) {
            removeQuietly(file.partial);
            throw MultiSourceError::hashMismatch(fileName, *file.sha256, received);
        }
    }

    std::error_code ignored;
    fs::remove(file.destination, ignored);
    fs::rename(file.partial, file.destination);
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
