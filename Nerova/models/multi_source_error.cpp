#include "Nerova/models/multi_source_error.h"

namespace nerova {

namespace {

// The reason and the arguments the application's text names, in its order.
// Numbers are plain decimal digits, never grouped.
ErrorInfo infoOf(MultiSourceError::Kind kind, const std::string& subject, const std::string& detail, int status,
                 std::int64_t expected, std::int64_t actual)
{
    using Kind = MultiSourceError::Kind;
    switch (kind) {
    case Kind::variantNotFound: return {ErrorReason::downloadVariantNotFound, {subject}, detail};
    case Kind::httpStatus: return {ErrorReason::downloadHttpStatus, {std::to_string(status), subject}, detail};
    case Kind::sizeMismatch:
        return {ErrorReason::downloadSizeMismatch, {subject, std::to_string(expected), std::to_string(actual)}, detail};
    case Kind::allSourcesUnreachable: return {ErrorReason::downloadAllSourcesUnreachable, {}, detail};
    case Kind::invalidListing: return {ErrorReason::downloadInvalidListing, {subject}, detail};
    case Kind::unsafeFilePath: return {ErrorReason::downloadUnsafeFilePath, {subject}, detail};
    case Kind::rangeMismatch:
        return {ErrorReason::downloadRangeMismatch, {subject, std::to_string(expected), std::to_string(actual)},
                detail};
    }
    return {ErrorReason::unknown, {subject}, detail};
}

} // namespace

MultiSourceError::MultiSourceError(Kind kind, std::string subject, std::string detail, int status,
                                   std::int64_t expected, std::int64_t actual)
    : Error(infoOf(kind, subject, detail, status, expected, actual))
    , kind_(kind)
    , subject_(std::move(subject))
    , detail_(std::move(detail))
    , status_(status)
    , expected_(expected)
    , actual_(actual)
{
}

MultiSourceError MultiSourceError::variantNotFound(std::string repoOrVariant)
{
    return {Kind::variantNotFound, std::move(repoOrVariant), {}, 0, 0, 0};
}

MultiSourceError MultiSourceError::httpStatus(std::string requested, int status)
{
    return {Kind::httpStatus, std::move(requested), {}, status, 0, 0};
}

MultiSourceError MultiSourceError::sizeMismatch(std::string fileName, std::int64_t expected, std::int64_t actual)
{
    return {Kind::sizeMismatch, std::move(fileName), {}, 0, expected, actual};
}

MultiSourceError MultiSourceError::allSourcesUnreachable()
{
    return {Kind::allSourcesUnreachable, {}, {}, 0, 0, 0};
}

MultiSourceError MultiSourceError::invalidListing(std::string requested, std::string detail)
{
    return {Kind::invalidListing, std::move(requested), std::move(detail), 0, 0, 0};
}

MultiSourceError MultiSourceError::unsafeFilePath(std::string path)
{
    return {Kind::unsafeFilePath, std::move(path), {}, 0, 0, 0};
}

MultiSourceError MultiSourceError::rangeMismatch(std::string fileName, std::int64_t askedStart,
                                                 std::int64_t answeredStart)
{
    return {Kind::rangeMismatch, std::move(fileName), {}, 0, askedStart, answeredStart};
}

} // namespace nerova
