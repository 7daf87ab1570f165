#pragma once
// The interface every model downloader implements, and how it reports that it
// was cancelled.
#include "Nerova/models/speech_model_descriptor.h"

#include <exception>
#include <filesystem>
#include <functional>
#include <stop_token>

namespace nerova {

// Thrown by a downloader that stopped because its stop token was requested.
// A cancellation is never a failure: the library turns it into
// downloadCancelled, not into a failed state. (The library also counts any
// other error thrown after the stop was requested as a cancellation, so a
// downloader need not translate every error that the stop provokes.)
class DownloadCancelled : public std::exception {
public:
    const char* what() const noexcept override { return "download cancelled"; }
};

class ModelDownloading {
public:
    // Takes a fraction of the download done, 0 to 1. May be called from any
    // thread, any number of times, with fractions in any order; the library
    // keeps only increases. Reporting 0 at the start is not required.
    using ProgressCallback = std::function<void(double fraction)>;

    virtual ~ModelDownloading() = default;

    // Fetches the model's files and returns a folder (the staged folder)
    // holding them directly, exactly as they are to appear in the model's
    // store folder; the caller moves or copies it into place afterwards.
    //
    // Blocks the calling thread until done. The model library calls it from
    // a worker thread of its own, at most once at a time per model; calls for
    // different models may run at the same time on the same object, so an
    // implementation must allow that.
    //
    // When `stop` is requested the call stops promptly, removes what it must
    // not leave behind, and throws DownloadCancelled. Any other failure is
    // thrown as a package error (error.h), whose reason and detail the failed
    // state carries; another exception becomes ErrorReason::unknown.
    virtual std::filesystem::path download(const SpeechModelDescriptor& descriptor,
                                           const ProgressCallback& progress, std::stop_token stop) = 0;
};

} // namespace nerova
