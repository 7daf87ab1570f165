#include "Nerova/models/multi_source_downloader.h"

#include "Nerova/core/private_folder.h"

#include "Nerova/core/log.h"
#include "Nerova/models/hugging_face_hub.h"
#include "Nerova/models/model_folders.h"
#include "Nerova/models/model_scope_hub.h"
#include "Nerova/models/multi_source_error.h"

#include <mutex>
#include <thread>

namespace fs = std::filesystem;

namespace nerova {

std::string Candidate::label() const
{
    return hub->name() + "(" + std::string(nerova::label(mode)) + ")";
}

MultiSourceModelDownloader::MultiSourceModelDownloader(fs::path stagingRoot, std::string whisperRepo,
                                                       int maxConcurrent, Options options)
    : stagingRoot_(std::move(stagingRoot))
    , whisperRepo_(std::move(whisperRepo))
    , maxConcurrent_(std::max(maxConcurrent, 1))
    , sources_(options.sources.empty() ? sources() : std::move(options.sources))
    , timeouts_(options.timeouts)
    , certificateAuthorities_(std::move(options.certificateAuthorities))
{
}

const std::vector<std::shared_ptr<const ModelHub>>& MultiSourceModelDownloader::sources()
{
    static const std::vector<std::shared_ptr<const ModelHub>> hubs{
        std::make_shared<ModelScopeHub>("ModelScope"),
        std::make_shared<HuggingFaceHub>("HuggingFace", HuggingFaceHub::primaryHost),
        std::make_shared<HuggingFaceHub>("HF-Mirror", HuggingFaceHub::mirrorHost),
    };
    return hubs;
}

std::optional<Candidate> MultiSourceModelDownloader::probe(const Candidate& candidate, const std::string& repo,
                                                           std::stop_token stop) const
{
    try {
        const auto session = makeSession(true, candidate.mode == SessionMode::direct, timeouts_,
                                         certificateAuthorities_);
        const auto request = hubRequest(candidate.hub->probeURL(repo), HttpRequest::Method::get, timeouts_);
        const HttpResponse answer = session->fetch(request, std::move(stop));
        // A 404 (the repository is missing there) still shows the hub answers.
        if (answer.head.status >= 0 && answer.head.status <= 499) {
            Candidate reachable = candidate;
            reachable.lacksRepository = candidate.hub->lacksRepository(answer.head);
            return reachable;
        }
    } catch (...) {
        // Timeouts, refused connections and cancelled probes: unreachable.
    }
    return std::nullopt;
}

std::vector<Candidate> MultiSourceModelDownloader::probeCandidates(const std::string& repo,
                                                                   std::stop_token stop) const
{
    std::vector<Candidate> all;
    for (const auto& hub : sources_)
        for (const auto mode : {SessionMode::system, SessionMode::direct})
            all.push_back({hub, mode, makeSession(false, mode == SessionMode::direct, timeouts_,
                                                                 certificateAuthorities_)});

    std::mutex mutex;
    std::vector<Candidate> reachable;
    {
        std::vector<std::jthread> probes;
        probes.reserve(all.size());
        for (const auto& candidate : all) {
            probes.emplace_back([&, candidate] {
                auto answer = probe(candidate, repo, stop);
                if (answer) {
                    std::lock_guard lock(mutex);
                    reachable.push_back(std::move(*answer));
                }
            });
        }
    } // every probe has finished here
    return reachable;
}

fs::path MultiSourceModelDownloader::download(const SpeechModelDescriptor& descriptor,
                                              const ProgressCallback& progress, std::stop_token stop)
{
    const std::string repo = descriptor.sourceRepo.value_or(whisperRepo_);
    const std::optional<std::string> subpath =
        descriptor.sourceRepo ? std::nullopt : std::optional<std::string>(descriptor.variant);

    const auto staging = folderInside(stagingRoot_, descriptor.variant);
    if (!staging)
        throw MultiSourceError::unsafeFilePath(descriptor.variant);
    requireUsableFolder(stagingRoot_);
    if (const auto made = createPrivateFolders(*staging))
        throw std::filesystem::filesystem_error("cannot create a folder", *staging, made);

    auto cancelled = [&]() -> DownloadCancelled {
        removeInside(stagingRoot_, descriptor.variant);
        removePartialFiles(*staging);
        return DownloadCancelled();
    };

    const auto candidates = probeCandidates(repo, stop);
    if (stop.stop_requested())
        throw cancelled();
    if (candidates.empty())
        throw MultiSourceError::allSourcesUnreachable();

    std::string order;
    for (const auto& c : candidates)
        order += (order.empty() ? "" : " > ") + c.label();
    logInfo("[modeldl] probed: " + order);

    // The error of the last candidate that holds the repository; a hub
    // without it says nothing about why the download failed.
    std::exception_ptr ownError;
    auto failure = [&]() -> std::exception_ptr {
        return ownError ? ownError : std::make_exception_ptr(MultiSourceError::variantNotFound(repo));
    };
    for (size_t i = 0; i < candidates.size(); ++i) {
        if (stop.stop_requested())
            throw cancelled();
        if (candidates[i].lacksRepository) {
            logInfo("[modeldl] " + candidates[i].label() + " does not hold " + repo + " — trying the next source");
            if (i + 1 == candidates.size())
                std::rethrow_exception(failure());
            continue;
        }
        try {
            stageFiles(candidates[i], descriptor, repo, subpath, *staging, progress, stop);
            removePartialFiles(*staging);
            if (progress)
                progress(1.0);
            return *staging;
        } catch (const HttpCancelled&) {
            throw cancelled();
        } catch (const DownloadCancelled&) {
            throw cancelled();
        } catch (const std::exception& error) {
            // Whatever a stop provokes mid-transfer is a cancellation too.
            if (stop.stop_requested())
                throw cancelled();
            logWarning("[modeldl] " + candidates[i].label() + " failed: " + error.what() + " — trying the next source");
            ownError = std::current_exception();
            if (i + 1 == candidates.size())
                throw;
        }
    }
    throw MultiSourceError::allSourcesUnreachable(); // not reached: the loop returns or throws
}

} // namespace nerova
