#pragma once
// One file of a model, transferred so that it survives interruption: bytes
// go to "<destination>.part", an earlier partial file is resumed with a
// ranged request, the final size is checked against what the hub announced,
// and only then is the file moved into place. Also the counter that turns the
// byte counts of all files of one download attempt into progress.
#include "Nerova/models/download_session.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>

namespace nerova {

// Bytes reach the disk in writes of this size (the last write of a file
// excepted); an interrupted transfer keeps whole writes only.
inline constexpr std::int64_t downloadWriteBufferBytes = 1'048'576;

// The partial file of a destination: its path with ".part" appended.
std::filesystem::path partialFileFor(const std::filesystem::path& destination);

// Downloads `url` to `destination`, on the calling thread.
// - A partial file smaller than `expectedSize` (or of any size when the size
//   is unknown) is resumed with "Range: bytes=<size>-"; a 206 whose
//   Content-Range starts elsewhere is refused (rangeMismatch, partial kept).
// - `onBytes` is called on the calling thread with every count of bytes
//   credited: the bytes of a resumed partial file first, then each write.
// - Failures: MultiSourceError httpStatus (416 removes the partial file so
//   the next attempt starts over) and sizeMismatch (a file too long is
//   removed; a file too short is kept, as an intact prefix to resume), the
//   session's HttpError, std::filesystem::filesystem_error, and HttpCancelled
//   when `stop` is signalled (checked after every write, and the transfer
//   itself ends at once). Except where said, the partial file keeps the whole
//   writes made so far.
void downloadFile(const std::string& url, const std::filesystem::path& destination,
                  std::optional<std::int64_t> expectedSize, const HttpSession& session,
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
