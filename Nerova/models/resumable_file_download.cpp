#include "Nerova/models/resumable_file_download.h"

#include "Nerova/models/multi_source_error.h"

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
    void write(const std::vector<std::byte>& bytes)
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

} // namespace

fs::path partialFileFor(const fs::path& destination)
{
    fs::path partial = destination;
    partial += ".part";
    return partial;
}

void downloadFile(const std::string& url, const fs::path& destination, std::optional<std::int64_t> expectedSize,
                  const HttpSession& session, const std::function<void(std::int64_t)>& onBytes,
                  std::stop_token stop, const DownloadTimeouts& timeouts)
{
    const std::string fileName = destination.filename().string();
    fs::create_directories(destination.parent_path());

    const fs::path partialPath = partialFileFor(destination);
    const std::int64_t existing = sizeOf(partialPath).value_or(0);
    const bool trustPartial = !expectedSize || existing < *expectedSize;
    const std::int64_t offset = trustPartial ? existing : 0;

    HttpRequest request = hubRequest(url, HttpRequest::Method::get, timeouts);
    if (offset >= 1)
        request.headers.push_back({"Range", "bytes=" + std::to_string(offset) + "-"});

    PartialFile file(partialPath);
    std::vector<std::byte> buffer;
    buffer.reserve(static_cast<size_t>(downloadWriteBufferBytes));
    std::int64_t received = 0; // bytes of this answer's body
    std::int64_t startOffset = 0;

    auto flush = [&] {
        if (buffer.empty())
            return;
        file.write(buffer);
        const auto count = static_cast<std::int64_t>(buffer.size());
        buffer.clear();
        if (onBytes)
            onBytes(count);
    };

    session.send(
        request, stop,
        [&](const HttpResponseHead& head) {
            if (head.status == 416) {
                std::error_code ignored;
                fs::remove(partialPath, ignored);
                throw MultiSourceError::httpStatus(fileName, 416);
            }
            const bool append = head.status == 206 && trustPartial && existing > 0;
            if (!append && head.status != -1 && !head.isSuccess())
                throw MultiSourceError::httpStatus(fileName, head.status);
            // A ranged answer must continue exactly where our bytes end.
            if (head.status == 206) {
                const auto contentRange = head.header("Content-Range");
                const auto start = contentRange ? rangeStart(*contentRange) : std::nullopt;
                const std::int64_t asked = append ? existing : 0;
                if (start.value_or(-1) != asked)
                    throw MultiSourceError::rangeMismatch(fileName, asked, start.value_or(-1));
            }
            file.open();
            if (append) {
                file.seekTo(existing);
                startOffset = existing;
                if (onBytes)
                    onBytes(existing);
            } else {
                file.truncate();
            }
            return true;
        },
        [&](std::span<const std::byte> piece) {
            while (!piece.empty()) {
                const size_t room = static_cast<size_t>(downloadWriteBufferBytes) - buffer.size();
                const size_t take = std::min(room, piece.size());
                buffer.insert(buffer.end(), piece.begin(), piece.begin() + static_cast<std::ptrdiff_t>(take));
                piece = piece.subspan(take);
                received += static_cast<std::int64_t>(take);
                // A hub that sends more than it announced would fill the disk.
                if (expectedSize && startOffset + received > *expectedSize) {
                    file.close();
                    std::error_code ignored;
                    fs::remove(partialPath, ignored);
                    throw MultiSourceError::sizeMismatch(fileName, *expectedSize, startOffset + received);
                }
                if (buffer.size() == static_cast<size_t>(downloadWriteBufferBytes)) {
                    flush();
                    if (stop.stop_requested())
                        throw HttpCancelled();
                }
            }
            return true;
        });

    if (!file.isOpen()) // an answer that never reached the head handler
        file.open();
    flush();
    file.close();

    if (expectedSize) {
        if (const auto actual = sizeOf(partialPath); actual && *actual != *expectedSize) {
            // A short file is an intact prefix: keep it for the next attempt
            // to resume. A long one cannot be trusted.
            if (*actual > *expectedSize) {
                std::error_code ignored;
                fs::remove(partialPath, ignored);
            }
            throw MultiSourceError::sizeMismatch(fileName, *expectedSize, *actual);
        }
    }

    std::error_code ignored;
    fs::remove(destination, ignored);
    fs::rename(partialPath, destination);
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
