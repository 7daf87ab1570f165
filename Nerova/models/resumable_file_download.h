#pragma once
// One file of a model, transferred so that it survives interruption: bytes
// go to a partial file that lives apart from the files a listing names, an
// earlier partial file is resumed with a ranged request only when the bytes
// on disk can be trusted to belong to the same file, the result is checked
// against the size and the checksum the hub announced, and only then is the
// file moved into place. Also the counter that turns the byte counts of all
// files of one download attempt into progress, and the byte budget that
// bounds files of unknown size.
#include "Nerova/models/download_session.h"

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>

namespace nerova {

// Received bytes reach the disk in writes of at least this size (the last
// write of a file, and the write made when a transfer breaks off, excepted).
inline constexpr std::size_t downloadWriteBytes = 256 * 1024;

// The most bytes that files of unknown size may write together; shared by
// the transfers of one download attempt. Any thread.
class ByteBudget {
public:
    explicit ByteBudget(std::int64_t limit)
        : limit_(limit)
        , left_(limit)
    {
    }
    // Takes `count` bytes; throws MultiSourceError::tooLarge (naming
    // `subject`) when that goes beyond the limit.
    void charge(std::int64_t count, const std::string& subject);
    [[nodiscard]] std::int64_t left() const { return left_.load(); }

private:
    std::int64_t limit_;
    std::atomic<std::int64_t> left_;
};

struct FileDownloadRequest {
    std::string url;
    std::filesystem::path destination;
    // Where the bytes collect until the file is complete and checked. It
    // must lie where no listed name can reach (the downloader keeps a
    // folder of its own for them).
    std::filesystem::path partial;
    // The size the hub listed; absent when unknown. Never more is written.
    std::optional<std::int64_t> size;
    // The SHA-256 the hub listed (lowercase hex); absent when unknown.
    std::optional<std::string> sha256;
    // Charged for every byte of a file of unknown size; none: no bound.
    ByteBudget* budget = nullptr;
    // The git blob id the hub listed (lowercase hex); absent when unknown.
    std::optional<std::string> gitOid;
    // Where the partial file's source is recorded (the URL, its ETag and the
    // checksum its bytes were asked under). It must lie where no listed name
    // can reach; empty: the partial file's path with ".source" appended.
    std::filesystem::path partialRecord;
    // The folders below which no symbolic link is followed: the destination
    // lies below `destinationRoot`, the partial file and its record below
    // `partialRoot`. Empty: their own folders.
    std::filesystem::path destinationRoot;
    std::filesystem::path partialRoot;
};

// Downloads one file, on the calling thread.
// - A partial file smaller than the size (or of any size when the size is
//   unknown) is resumed with "Range: bytes=<size>-" only when its record
//   shows its bytes belong to this file: asked under the same listed
//   checksum (which the whole file is then checked against), or else from
//   the same URL with a strong ETag, sent as "If-Range" (a changed file
//   comes back whole). Any other partial file is dropped and the file
//   fetched from its start. When the server will not honour the range
//   (416, a 206 starting elsewhere or carrying another ETag) the partial
//   file is dropped and the whole file is fetched once more in the same
//   call.
// - An answer that is not the file (an HTML page, or a JSON answer for a
//   file that is no JSON) fails with MultiSourceError notTheFile before any
//   of it reaches the partial file.
// - The file is checked against the listed SHA-256, else the SHA-256 the
//   hub's redirect names (X-Linked-Etag), else the listed git blob id.
// - Received bytes are written as they arrive (small pieces gathered to
//   downloadWriteBytes first), and what was received before a transfer
//   breaks off is written too, so the next attempt resumes exactly where
//   this one stopped.
// - `onBytes` is called on the calling thread with every count of bytes
//   credited: the bytes of a resumed partial file first, then each write.
// - Failures: MultiSourceError httpStatus, notTheFile, sizeMismatch (a file
//   too long is removed; a file too short is kept, as an intact prefix to
//   resume), hashMismatch and tooLarge (the partial file is removed),
//   rangeMismatch (the whole-file retry answered from elsewhere too); the
//   session's HttpError; std::filesystem::filesystem_error (also for a
//   symbolic link standing where the partial file belongs); HttpCancelled
//   when `stop` is signalled (checked after every write; the transfer itself
//   ends at once).
void downloadFile(const FileDownloadRequest& file, const HttpSession& session,
                  const std::function<void(std::int64_t)>& onBytes, std::stop_token stop,
                  const DownloadTimeouts& timeouts = {});

// Sums the bytes of one download attempt and reports progress: the first
// call always reports, later ones only when the raw fraction grew by 0.005
// or reached 1; the reported value is min(fraction, 1) x 0.97, so 1.0 is left
// for the end of the whole download. Any thread; the progress callback is
// called outside the counter's lock.
class ByteCounter {
public:
    using ProgressCallback = std::function<void(double)>;

    void add(std::int64_t count, std::int64_t expected, const ProgressCallback& progress);
    [[nodiscard]] std::int64_t total() const;

private:
    mutable std::mutex mutex_;
    std::int64_t total_ = 0;
    double lastReported_ = -1.0;
};

} // namespace nerova
