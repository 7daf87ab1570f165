// What one candidate does: the file list, the complete files skipped, and the
// window of concurrent transfers.
#include "Nerova/models/multi_source_downloader.h"

#include "Nerova/models/multi_source_error.h"
#include "Nerova/models/resumable_file_download.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <set>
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

bool isComplete(const RemoteModelFile& file, const fs::path& destination)
{
    if (!file.size)
        return false;
    std::error_code ec;
    const auto size = fs::file_size(destination, ec);
    return !ec && static_cast<std::int64_t>(size) == *file.size;
}

struct PlannedFile {
    RemoteModelFile remote;
    fs::path destination;
};

} // namespace

std::optional<fs::path> localPathFor(const std::string& repoPath, const std::string& stripPrefix)
{
    std::string_view rest(repoPath);
    if (!stripPrefix.empty() && rest.starts_with(stripPrefix))
        rest.remove_prefix(stripPrefix.size());
    if (rest.empty() || rest.front() == '/' || rest.find('\0') != std::string_view::npos)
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
        const auto request = hubRequest(hub.fileURL(repo, path), HttpRequest::Method::head, timeouts_);
        const HttpResponse answer = session.fetch(request, stop, 0);
        if (!answer.head.isSuccess())
            throw MultiSourceError::httpStatus("head " + path, answer.head.status);
        std::optional<std::int64_t> size;
        if (answer.head.contentLength && *answer.head.contentLength >= 1)
            size = answer.head.contentLength;
        files.push_back({path, size});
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

    // 1-2. The files: named ones sized by HEAD (falling back to the listing
    // when a HEAD fails), otherwise the listing, selected by prefix.
    std::optional<std::vector<RemoteModelFile>> selected;
    if (namesFilesExplicitly(descriptor)) {
        try {
            selected = headSizes(repo, *descriptor.sourceFiles, hub, session, stop);
        } catch (const HttpCancelled&) {
            throw;
        } catch (const std::exception&) {
            if (stop.stop_requested())
                throw HttpCancelled();
        }
    }
    if (!selected) {
        auto listed = hub.listFiles(repo, subpath, session, stop);
        if (descriptor.sourceRepo && descriptor.sourceFiles) {
            std::vector<RemoteModelFile> chosen;
            for (auto& file : listed) {
                for (const auto& prefix : *descriptor.sourceFiles) {
                    if (file.path.starts_with(prefix)) {
                        chosen.push_back(std::move(file));
                        break;
                    }
                }
            }
            listed = std::move(chosen);
        }
        selected = std::move(listed);
    }

    // 3. Nothing to fetch.
    if (selected->empty())
        throw MultiSourceError::variantNotFound(descriptor.sourceRepo.value_or(descriptor.variant));

    // 4. Destinations (every listed path is checked before it touches the
    // disk), the complete files and the ones still to fetch.
    const std::string stripPrefix = descriptor.sourceRepo ? std::string() : descriptor.variant + "/";
    std::vector<PlannedFile> toDownload;
    std::int64_t total = 0;
    std::int64_t completeBytes = 0;
    std::set<fs::path> destinations;
    for (auto& file : *selected) {
        const auto local = localPathFor(file.path, stripPrefix);
        if (!local)
            throw MultiSourceError::unsafeFilePath(file.path);
        // A path listed twice is fetched once: two transfers must never
        // share a partial file.
        if (!destinations.insert(*local).second)
            continue;
        total += file.size.value_or(0);
        fs::path destination = staging / *local;
        if (isComplete(file, destination))
            completeBytes += *file.size;
        else
            toDownload.push_back({std::move(file), std::move(destination)});
    }
    const std::int64_t expected = std::max<std::int64_t>(total, 1);

    // 5. Complete files count at once.
    ByteCounter counter;
    if (completeBytes >= 1)
        counter.add(completeBytes, expected, progress);
    auto onBytes = [&](std::int64_t n) { counter.add(n, expected, progress); };

    // 6. The window: at most maxConcurrent transfers; a new one starts only
    // when one has ended; the first failure stops and awaits the others.
    std::stop_source windowStop;
    std::stop_callback forwardStop(stop, [&] { windowStop.request_stop(); });
    std::mutex mutex;
    std::condition_variable finished;
    std::deque<std::exception_ptr> outcomes;
    std::vector<std::jthread> transfers;
    transfers.reserve(toDownload.size());

    auto start = [&](const PlannedFile& file) {
        transfers.emplace_back([&, token = windowStop.get_token()] {
            std::exception_ptr error;
            try {
                if (token.stop_requested())
                    throw HttpCancelled();
                downloadFile(hub.fileURL(repo, file.remote.path), file.destination, file.remote.size, session,
                             onBytes, token, timeouts_);
            } catch (...) {
                error = std::current_exception();
            }
            {
                std::lock_guard lock(mutex);
                outcomes.push_back(error);
            }
            finished.notify_one();
        });
    };

    size_t next = 0;
    size_t running = 0;
    std::exception_ptr firstError;
    for (; next < toDownload.size() && running < static_cast<size_t>(maxConcurrent_); ++next, ++running)
        start(toDownload[next]);
    while (running > 0) {
        std::exception_ptr outcome;
        {
            std::unique_lock lock(mutex);
            finished.wait(lock, [&] { return !outcomes.empty(); });
            outcome = outcomes.front();
            outcomes.pop_front();
        }
        --running;
        if (outcome) {
            if (!firstError) {
                firstError = outcome;
                windowStop.request_stop();
            }
        } else if (!firstError && next < toDownload.size()) {
            start(toDownload[next++]);
            ++running;
        }
    }
    transfers.clear(); // joins
    if (firstError)
        std::rethrow_exception(firstError);
}

void MultiSourceModelDownloader::removePartialFiles(const fs::path& folder)
{
    std::error_code ec;
    fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec);
    if (ec)
        return;
    std::vector<fs::path> partials;
    for (const fs::recursive_directory_iterator end; it != end; it.increment(ec)) {
        if (ec)
            break;
        // Only our own partial files: regular files named "*.part".
        if (it->path().extension() == ".part" && it->is_regular_file(ec) && !it->is_symlink(ec))
            partials.push_back(it->path());
    }
    for (const auto& p : partials)
        fs::remove(p, ec);
}

} // namespace nerova
