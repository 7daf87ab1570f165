#pragma once
// The error every download failure of the multi-source downloader and the
// model hubs is reported with. Each case is a reason (downloadHttpStatus, ...)
// whose arguments are its payload in the order the application's text names
// them (see error.h). Transport failures are HttpError (http_session.h) and
// cancellation is never one of these.
#include "Nerova/core/error.h"

#include <cstdint>
#include <exception>
#include <optional>
#include <string>

namespace nerova {

class MultiSourceError : public Error {
public:
    enum class Kind {
        variantNotFound,       // subject: the repository or variant searched
        httpStatus,            // subject: what was requested; status: HTTP status or -1
        sizeMismatch,          // subject: file name; expected and actual sizes
        allSourcesUnreachable, // no hub answered a probe
        invalidListing,        // subject: what was requested; detail: why it does not decode
        unsafeFilePath,        // subject: the path a listing named
        rangeMismatch,         // subject: file name; expected: asked start; actual: answered start (-1 none)
        hashMismatch,          // subject: file name; detail: "expected <sha256>, received <sha256>"
        tooManyFiles,          // subject: what was requested; expected: the limit; actual: entries seen
        tooLarge,              // subject: file name or variant; expected: bytes allowed; actual: bytes announced or received
        insufficientSpace,     // subject: the staging folder; expected: bytes needed; actual: bytes free
        notTheFile,            // subject: file name; detail: what came instead (an error page)
    };

    static MultiSourceError variantNotFound(std::string repoOrVariant);
    static MultiSourceError httpStatus(std::string requested, int status);
    static MultiSourceError sizeMismatch(std::string fileName, std::int64_t expected, std::int64_t actual);
    static MultiSourceError allSourcesUnreachable();
    static MultiSourceError invalidListing(std::string requested, std::string detail);
    static MultiSourceError unsafeFilePath(std::string path);
    static MultiSourceError rangeMismatch(std::string fileName, std::int64_t askedStart, std::int64_t answeredStart);
    static MultiSourceError hashMismatch(std::string fileName, const std::string& expected, const std::string& received);
    static MultiSourceError tooManyFiles(std::string requested, std::int64_t limit, std::int64_t seen);
    static MultiSourceError tooLarge(std::string subject, std::int64_t allowed, std::int64_t actual);
    static MultiSourceError insufficientSpace(std::string folder, std::int64_t needed, std::int64_t available);
    static MultiSourceError notTheFile(std::string fileName, std::string what);

    [[nodiscard]] Kind kind() const noexcept { return kind_; }
    [[nodiscard]] const std::string& subject() const noexcept { return subject_; }
    [[nodiscard]] int status() const noexcept { return status_; }
    [[nodiscard]] std::int64_t expected() const noexcept { return expected_; }
    [[nodiscard]] std::int64_t actual() const noexcept { return actual_; }

    bool operator==(const MultiSourceError& other) const
    {
        return kind_ == other.kind_ && subject_ == other.subject_ && detail_ == other.detail_
               && status_ == other.status_ && expected_ == other.expected_ && actual_ == other.actual_;
    }

private:
    MultiSourceError(Kind kind, std::string subject, std::string detail, int status, std::int64_t expected,
                     std::int64_t actual);

    Kind kind_;
    std::string subject_;
    std::string detail_;
    int status_ = 0;
    std::int64_t expected_ = 0;
    std::int64_t actual_ = 0;
};

} // namespace nerova
