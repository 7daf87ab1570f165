#include "Nerova/models/multi_source_error.h"

namespace nerova {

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

// Numbers are plain decimal digits, never grouped.
void MultiSourceError::compose()
{
    switch (kind_) {
    case Kind::variantNotFound:
        message_ = "仓库中找不到模型变体: " + subject_;
        break;
    case Kind::httpStatus:
        message_ = "下载失败 [" + std::to_string(status_) + "]: " + subject_;
        break;
    case Kind::sizeMismatch:
        message_ = "文件大小不符: " + subject_ + "（预期 " + std::to_string(expected_) + "，实际 "
                   + std::to_string(actual_) + "）";
        break;
    case Kind::allSourcesUnreachable:
        message_ = "所有下载源均不可达，请检查网络连接后重试";
        break;
    case Kind::invalidListing:
        message_ = "文件清单无法解析 [" + subject_ + "]: " + detail_;
        break;
    case Kind::unsafeFilePath:
        message_ = "文件清单含有不安全的路径: " + subject_;
        break;
    case Kind::rangeMismatch:
        message_ = "续传位置不符: " + subject_ + "（请求自 " + std::to_string(expected_) + "，返回自 "
                   + std::to_string(actual_) + "）";
        break;
    }
}

} // namespace nerova
