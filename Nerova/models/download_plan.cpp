// What one candidate does: the file list, the complete files skipped, and the
// window of concurrent transfers.
#include "Nerova/models/multi_source_downloader.h"

#include "Nerova/models/multi_source_error.h"
#include "Nerova/models/resumable_file_download.h"
#include "Nerova/models/staged_file.h"

#include "Nerova/models/model_folders.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <limits>
#include <map>
#include <mutex>
#include <set>
#include <sys/statvfs.h>
#include <thread>

namespace fs = std::filesystem;

namespace nerova {
namespace {

// Files named one by one: every entry a file name (has a dot, no trailing
// slash); otherwise the entries are folder or name prefixes of a listing.
bool namesFilesExplicitly(const SpeechModelDescriptor& d)
{
    if (!d.sourceRepo || !d.sourceFiles || d.sourceFiles->empty())
        return false;
    for (const auto& entry : *d.sourceFiles)
        if (entry.ends_with('/') || entry.find('.') == std::string::npos)
            return false;
    return true;
}

// The size of the regular file at `path` below `root`, reached without
// following a link.
std::optional<std::int64_t> stagedSize(const fs::path& root, const fs::path& path)
{
    try {
        StagedFile file(root, path);
        return file.openFolder(false) ? file.regularSize() : std::nullopt;
    } catch (const fs::filesystem_error&) {
        return std::nullopt;
    }
}

bool isComplete(const RemoteModelFile& file, const fs::path& staging, const fs::path& local)
{
    return file.size && stagedSize(staging, staging / local) == file.size;
}

// Redirects within the hub (a renamed repository) that a size question follows.
constexpr int maxHubRedirects = 5;

// An unsigned decimal byte count, or nullopt.
std::optional<std::int64_t> byteCount(const std::optional<std::string>& text)
{
    if (!text)
        return std::nullopt;
    std::int64_t value = 0;
    const auto [end, ec] = std::from_chars(text->data(), text->data() + text->size(), value);
    if (ec != std::errc() || end != text->data() + text->size() || value < 0)
        return std::nullopt;
    return value;
}

// Bytes the current user may still write below `folder`; nullopt when the
// file system does not say.
std::optional<std::int64_t> freeSpace(const fs::path& folder)
{
    struct statvfs info {};
    if (::statvfs(folder.c_str(), &info) != 0)
        return std::nullopt;
    return static_cast<std::int64_t>(info.f_bavail) * static_cast<std::int64_t>(info.f_frsize);
}

// Room for a model that grew since the catalog was written.
constexpr std::int64_t sizeMargin = 16 << 20;

struct PlannedFile {
    RemoteModelFile remote;
    fs::path local;
};

// Files named one by one: the listing gives their sizes and checksums; a
// name the listing lacks, or every name when the hub cannot list (an error
// status or an unreadable answer), is sized by a HEAD request. A listing that
// does not arrive at all (timeout, refused connection) fails the candidate:
// the hub is not answering, and a HEAD would only wait once more.
std::vector<RemoteModelFile> namedFiles(const MultiSourceModelDownloader& downloader, const ModelHub& hub,
                                        const HttpSession& session, const std::string& repo,
                                        const std::vector<std::string>& names, std::stop_token stop)
{
    std::vector<RemoteModelFile> listed;
    try {
        listed = hub.listFiles(repo, std::nullopt, session, stop);
    } catch (const MultiSourceError& error) {
        if (error.kind() != MultiSourceError::Kind::httpStatus && error.kind() != MultiSourceError::Kind::invalidListing)
            throw;
    }
    std::map<std::string, RemoteModelFile> byName;
    for (auto& file : listed)
        byName.emplace(file.path, std::move(file));
    std::vector<std::string> unlisted;
    for (const auto& name : names)
        if (!byName.contains(name))
            unlisted.push_back(name);
    if (!unlisted.empty())
        for (auto& file : downloader.headSizes(repo, unlisted, hub, session, stop))
            byName.emplace(file.path, std::move(file));
    std::vector<RemoteModelFile> files;
    for (const auto& name : names)
        files.push_back(byName.at(name));
    return files;
}

} // namespace

fs::path partialFolderFor(const fs::path& staging)
{
    return staging.parent_path() / (".partial-" + staging.filename().string());
}

std::optional<fs::path> localPathFor(const std::string& repoPath, const std::string& stripPrefix)
{
    std::string_view rest(repoPath);
    if (!stripPrefix.empty() && rest.starts_with(stripPrefix))
        rest.remove_prefix(stripPrefix.size());
    if (rest.empty() || rest.front() == '/')
        return std::nullopt;
    // Control characters (NUL, newline, ESC, ...) have no place in a file
    // name: they cut paths short or steer terminals and logs.
    for (const char ch : rest)
        if (static_cast<unsigned char>(ch) < 0x20 || ch == 0x7F)
            return std::nullopt;
    fs::path out;
    while (true) {
        const size_t slash = rest.find('/');
        const std::string_view part = rest.substr(0, slash);
        if (part.empty() || part == "." || part == "..")
            return std::nullopt;
        out /= fs::path(std::string(part));
        if (slash == std::string_view::npos)
            break;
        rest.remove_prefix(slash + 1);
    }
    return out;
}

std::vector<RemoteModelFile> MultiSourceModelDownloader::headSizes(const std::string& repo,
                                                                   const std::vector<std::string>& paths,
                                                                   const ModelHub& hub, const HttpSession& session,
                                                                   std::stop_token stop) const
{
    std::vector<RemoteModelFile> files;
    for (const auto& path : paths) {
        // The hub's own answer tells the size: a redirect to its storage
        // host is not followed (storage URLs are signed for GET and may
        // refuse HEAD), only one within the hub (a renamed repository).
        std::string url = hub.fileURL(repo, path);
        HttpResponse answer;
        bool redirected = false;
        for (int hop = 0;; ++hop) {
            auto request = hubRequest(url, HttpRequest::Method::head, timeouts_);
            request.followRedirects = false;
            answer = session.fetch(request, stop, 0);
            const auto location = answer.head.header("Location");
            redirected = answer.head.status >= 300 && answer.head.status <= 399 && location;
            if (!redirected)
                break;
            const std::string target = resolveUrl(url, *location);
            if (urlOrigin(target) != urlOrigin(url) || hop >= maxHubRedirects)
                break;
            url = target;
        }
        if (!redirected && !answer.head.isSuccess())
            throw MultiSourceError::httpStatus("head " + path, answer.head.status);
        RemoteModelFile file{path, byteCount(answer.head.header("X-Linked-Size")), std::nullopt, std::nullopt};
        if (!file.size && !redirected)
            file.size = answer.head.contentLength;
        if (file.size && *file.size < 1)
            file.size.reset();
        // The hub names the file's checksum: the SHA-256 of an LFS object,
        // or the git blob id of a file it serves itself.
        const auto linked = answer.head.header("X-Linked-Etag");
        bool weak = false;
        const std::string etag = etagValue(linked.value_or(answer.head.header("ETag").value_or("")), &weak);
        if (!weak && isLowerHex(etag, 64))
            file.sha256 = etag;
        else if (!weak && !linked && !redirected && isLowerHex(etag, 40) && answer.head.header("X-Repo-Commit"))
            file.gitOid = etag; // a Hugging Face style hub's own answer: the blob id
        files.push_back(std::move(file));
    }
    return files;
}

void MultiSourceModelDownloader::stageFiles(const Candidate& candidate, const SpeechModelDescriptor& descriptor,
                                            const std::string& repo, const std::optional<std::string>& subpath,
                                            const fs::path& staging, const ProgressCallback& progress,
                                            std::stop_token stop) const
{
    const ModelHub& hub = *candidate.hub;
    const HttpSession& session = *candidate.session;

    // 1-2. The files: named ones exactly, otherwise the listing selected by
    // prefix.
    std::vector<RemoteModelFile> selected;
    if (namesFilesExplicitly(descriptor)) {
        selected = namedFiles(*this, hub, session, repo, *descriptor.sourceFiles, stop);
    } else {
        auto listed = hub.listFiles(repo, subpath, session, stop);
        if (descriptor.sourceRepo && descriptor.sourceFiles) {
            for (auto& file : listed) {
                for (const auto& prefix : *descriptor.sourceFiles) {
                    if (file.path.starts_with(prefix)) {
                        selected.push_back(std::move(file));
                        break;
                    }
                }
            }
        } else {
            selected = std::move(listed);
        }
    }

    // 3. Nothing to fetch.
    if (selected.empty())
        throw MultiSourceError::variantNotFound(descriptor.sourceRepo.value_or(descriptor.variant));

    // 4. Destinations (every listed path is checked before it touches the
    // disk), the complete files and the ones still to fetch.
    const std::string stripPrefix = descriptor.sourceRepo ? std::string() : descriptor.variant + "/";
    // The partial files and the records of their sources, apart, in a
    // folder of our own that nobody else can enter.
    const fs::path partials = partialFolderFor(staging);
    preparePrivateFolder(partials);
    const fs::path partialData = partials / "data";
    const fs::path partialSources = partials / "sources";
    std::vector<PlannedFile> toDownload;
    std::int64_t total = 0;
    std::int64_t completeBytes = 0;
    std::int64_t stillNeeded = 0;
    bool anyUnknownSize = false;
    std::set<fs::path> destinations;
    for (auto& file : selected) {
        auto local = localPathFor(file.path, stripPrefix);
        if (!local)
            throw MultiSourceError::unsafeFilePath(file.path);
        // A path listed twice is fetched once: two transfers must never
        // share a partial file.
        if (!destinations.insert(*local).second)
            continue;
        total += file.size.value_or(0);
        if (isComplete(file, staging, *local)) {
            completeBytes += *file.size;
            continue;
        }
        if (file.size)
            stillNeeded += std::max<std::int64_t>(
                *file.size - stagedSize(partialData, partialData / *local).value_or(0), 0);
        else
            anyUnknownSize = true;
        toDownload.push_back({std::move(file), std::move(*local)});
    }
    const std::int64_t expected = std::max<std::int64_t>(total, 1);

    // Bounds: the listed sizes against the catalog's, with a margin for a
    // model that grew; files of unknown size share what is left; and the
    // disk must hold what remains to fetch.
    std::optional<std::int64_t> allowed;
    if (descriptor.estimatedBytes > 0)
        allowed = descriptor.estimatedBytes * 2 + sizeMargin;
    if (allowed && total > *allowed)
        throw MultiSourceError::tooLarge(descriptor.variant, *allowed, total);
    const std::optional<std::int64_t> free = freeSpace(staging);
    if (anyUnknownSize)
        stillNeeded += std::max<std::int64_t>(descriptor.estimatedBytes - total, 0);
    if (free && stillNeeded > *free)
        throw MultiSourceError::insufficientSpace(staging.string(), stillNeeded, *free);
    std::int64_t unknownLimit = allowed ? *allowed - total : std::numeric_limits<std::int64_t>::max();
    if (free)
        unknownLimit = std::min(unknownLimit, *free - std::min<std::int64_t>(*free, stillNeeded));
    ByteBudget unknownSizeBudget(unknownLimit);

    // 5. Complete files count at once.
    ByteCounter counter;
    if (completeBytes >= 1)
        counter.add(completeBytes, expected, progress);
    auto onBytes = [&](std::int64_t n) { counter.add(n, expected, progress); };

    // 6. A fixed pool of at most maxConcurrent workers takes the files in
    // list order, so a new transfer starts only when one has ended; the
    // first failure stops the others, which are awaited.
    std::stop_source windowStop;
    std::stop_callback forwardStop(stop, [&] { windowStop.request_stop(); });
    std::mutex mutex;
    std::exception_ptr firstError;
    std::atomic<size_t> next{0};
    auto work = [&] {
        const std::stop_token token = windowStop.get_token();
        for (size_t i = next++; i < toDownload.size(); i = next++) {
            try {
                if (token.stop_requested())
                    throw HttpCancelled();
                const PlannedFile& file = toDownload[i];
                downloadFile({.url = hub.fileURL(repo, file.remote.path),
                              .destination = staging / file.local,
                              .partial = partialData / file.local,
                              .size = file.remote.size,
                              .sha256 = file.remote.sha256,
                              .budget = &unknownSizeBudget,
                              .gitOid = file.remote.gitOid,
                              .partialRecord = partialSources / file.local,
                              .destinationRoot = staging,
                              .partialRoot = partials},
                             session, onBytes, token, timeouts_);
            } catch (...) {
                std::lock_guard lock(mutex);
                if (!firstError)
                    firstError = std::current_exception();
                windowStop.request_stop();
                return;
            }
        }
    };
    {
        std::vector<std::jthread> workers;
        const size_t count = std::min(toDownload.size(), static_cast<size_t>(maxConcurrent_));
        workers.reserve(count);
        try {
            for (size_t w = 0; w < count; ++w)
                workers.emplace_back(work);
        } catch (...) {
            // No thread to be had: stop the ones running, await them.
            windowStop.request_stop();
            workers.clear();
            throw;
        }
    } // joins
    if (firstError)
        std::rethrow_exception(firstError);
}

void MultiSourceModelDownloader::removePartialFiles(const fs::path& staging)
{
    if (!staging.has_filename())
        return;
    removeInside(staging.parent_path(), partialFolderFor(staging).filename().string(), true);
}

} // namespace nerova
