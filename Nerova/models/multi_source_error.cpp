#include "Nerova/models/multi_source_error.h"

namespace nerova {

namespace {

// A name from a listing as the application may show it: control characters
// (a NUL would end the text, an ESC steer a terminal) become \xNN.
std::string printable(const std::string& text)
{
    static constexpr char hex[] = "0123456789abcdef";
    std::string out;
    out.reserve(text.size());
    for (const char ch : text) {
        const auto byte = static_cast<unsigned char>(ch);
        if (byte < 0x20 || byte == 0x7F) {
            out += "\\x";
            out.push_back(hex[byte >> 4]);
            out.push_back(hex[byte & 0x0F]);
        } else {
            out.push_back(ch);
        }
    }
    return out;
}

// The reason and the arguments the application's text names, in its order.
// Numbers are plain decimal digits, never grouped.
ErrorInfo infoOf(MultiSourceError::Kind kind, const std::string& rawSubject, const std::string& detail, int status,
                 std::int64_t expected, std::int64_t actual)
{
    const std::string subject = printable(rawSubject);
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
    case Kind::hashMismatch: return {ErrorReason::downloadHashMismatch, {subject}, detail};
    case Kind::tooManyFiles:
        return {ErrorReason::downloadTooManyFiles, {subject, std::to_string(expected), std::to_string(actual)},
                detail};
    case Kind::tooLarge:
        return {ErrorReason::downloadTooLarge, {subject, std::to_string(expected), std::to_string(actual)}, detail};
    case Kind::notTheFile: return {ErrorReason::downloadNotTheFile, {subject}, detail};
    case Kind::insufficientSpace:
        return {ErrorReason::downloadInsufficientSpace, {std::to_string(expected), std::to_string(actual)},
                subject};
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

MultiSourceError MultiSourceError::hashMismatch(std::string fileName, const std::string& expected,
                                               const std::string& received)
{
    return {Kind::hashMismatch, std::move(fileName), "expected " + expected + ", received " + received, 0, 0, 0};
}

MultiSourceError MultiSourceError::tooManyFiles(std::string requested, std::int64_t limit, std::int64_t seen)
{
    return {Kind::tooManyFiles, std::move(requested), {}, 0, limit, seen};
}

MultiSourceError MultiSourceError::tooLarge(std::string subject, std::int64_t allowed, std::int64_t actual)
{
    return {Kind::tooLarge, std::move(subject), {}, 0, allowed, actual};
}

MultiSourceError MultiSourceError::insufficientSpace(std::string folder, std::int64_t needed, std::int64_t available)
{
    return {Kind::insufficientSpace, std::move(folder), {}, 0, needed, available};
}

MultiSourceError MultiSourceError::notTheFile(std::string fileName, std::string what)
{
    return {Kind::notTheFile, std::move(fileName), std::move(what), 0, 0, 0};
}

} // namespace nerova
