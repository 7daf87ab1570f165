#include "Nerova/models/multi_source_error.h"

namespace nerova {
namespace {

// A name from a listing as it may appear in a message: control characters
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

} // namespace

MultiSourceError::MultiSourceError(Kind kind)
    : kind_(kind)
{
}

MultiSourceError MultiSourceError::variantNotFound(std::string repoOrVariant)
{
    MultiSourceError e(Kind::variantNotFound);
    e.subject_ = std::move(repoOrVariant);
    e.compose();
    return e;
}

MultiSourceError MultiSourceError::httpStatus(std::string requested, int status)
{
    MultiSourceError e(Kind::httpStatus);
    e.subject_ = std::move(requested);
    e.status_ = status;
    e.compose();
    return e;
}

MultiSourceError MultiSourceError::offsetMismatch(Kind kind, std::string fileName, std::int64_t expected,
                                                  std::int64_t actual)
{
    MultiSourceError e(kind);
    e.subject_ = std::move(fileName);
    e.expected_ = expected;
    e.actual_ = actual;
    e.compose();
    return e;
}

MultiSourceError MultiSourceError::sizeMismatch(std::string fileName, std::int64_t expected, std::int64_t actual)
{
    return offsetMismatch(Kind::sizeMismatch, std::move(fileName), expected, actual);
}

MultiSourceError MultiSourceError::allSourcesUnreachable()
{
    MultiSourceError e(Kind::allSourcesUnreachable);
    e.compose();
    return e;
}

MultiSourceError MultiSourceError::invalidListing(std::string requested, std::string detail)
{
    MultiSourceError e(Kind::invalidListing);
    e.subject_ = std::move(requested);
    e.detail_ = std::move(detail);
    e.compose();
    return e;
}

MultiSourceError MultiSourceError::unsafeFilePath(std::string path)
{
    MultiSourceError e(Kind::unsafeFilePath);
    e.subject_ = std::move(path);
    e.compose();
    return e;
}

MultiSourceError MultiSourceError::rangeMismatch(std::string fileName, std::int64_t askedStart,
                                                 std::int64_t answeredStart)
{
    return offsetMismatch(Kind::rangeMismatch, std::move(fileName), askedStart, answeredStart);
}

MultiSourceError MultiSourceError::hashMismatch(std::string fileName, const std::string& expected,
                                               const std::string& received)
{
    MultiSourceError e(Kind::hashMismatch);
    e.subject_ = std::move(fileName);
    e.detail_ = "expected " + expected + ", received " + received;
    e.compose();
    return e;
}

MultiSourceError MultiSourceError::tooManyFiles(std::string requested, std::int64_t limit, std::int64_t seen)
{
    return offsetMismatch(Kind::tooManyFiles, std::move(requested), limit, seen);
}

MultiSourceError MultiSourceError::tooLarge(std::string subject, std::int64_t allowed, std::int64_t actual)
{
    return offsetMismatch(Kind::tooLarge, std::move(subject), allowed, actual);
}

MultiSourceError MultiSourceError::insufficientSpace(std::string folder, std::int64_t needed, std::int64_t available)
{
    return offsetMismatch(Kind::insufficientSpace, std::move(folder), needed, available);
}

// Numbers are plain decimal digits, never grouped.
void MultiSourceError::compose()
{
    const std::string subject = printable(subject_);
    switch (kind_) {
    case Kind::variantNotFound:
        message_ = "仓库中找不到模型变体: " + subject;
        break;
    case Kind::httpStatus:
        message_ = "下载失败 [" + std::to_string(status_) + "]: " + subject;
        break;
    case Kind::sizeMismatch:
        message_ = "文件大小不符: " + subject + "（预期 " + std::to_string(expected_) + "，实际 "
                   + std::to_string(actual_) + "）";
        break;
    case Kind::allSourcesUnreachable:
        message_ = "所有下载源均不可达，请检查网络连接后重试";
        break;
    case Kind::invalidListing:
        message_ = "文件清单无法解析 [" + subject + "]: " + detail_;
        break;
    case Kind::unsafeFilePath:
        message_ = "文件清单含有不安全的路径: " + subject;
        break;
    case Kind::rangeMismatch:
        message_ = "续传位置不符: " + subject + "（请求自 " + std::to_string(expected_) + "，返回自 "
                   + std::to_string(actual_) + "）";
        break;
    // Technical text only: the application words these for the user.
    case Kind::hashMismatch:
        message_ = "sha256 mismatch: " + subject + " (" + detail_ + ")";
        break;
    case Kind::tooManyFiles:
        message_ = "too many files: " + subject + " (limit " + std::to_string(expected_) + ", listed "
                   + std::to_string(actual_) + ")";
        break;
    case Kind::tooLarge:
        message_ = "larger than allowed: " + subject + " (limit " + std::to_string(expected_) + " bytes, got "
                   + std::to_string(actual_) + ")";
        break;
    case Kind::insufficientSpace:
        message_ = "not enough free space: " + subject + " (needed " + std::to_string(expected_)
                   + " bytes, free " + std::to_string(actual_) + ")";
        break;
    }
}

} // namespace nerova
