#include "Lodra/core/own_json_file.h"

#include "Nerova/core/json_parse.h"
#include "Nerova/core/regular_file.h"

#include <QDateTime>
#include <QLoggingCategory>

#include <stdio.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>

Q_LOGGING_CATEGORY(lcOwnFiles, "lodra.files")

namespace lodra {
namespace fs = std::filesystem;

namespace {

QString nameOf(const fs::path& file)
{
    return QString::fromStdString(file.filename().string());
}

} // namespace

std::optional<fs::path> setAside(const fs::path& file, std::string_view why)
{
    const std::string stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss")).toStdString();
    const std::string base = file.filename().string() + ".unusable-" + stamp;
    for (int n = 1; n < 100; ++n) {
        const fs::path aside = file.parent_path() / (n == 1 ? base : base + "-" + std::to_string(n));
        std::error_code ec;
        if (fs::symlink_status(aside, ec).type() != fs::file_type::not_found)
            continue;
        // rename(2) moves whatever is there, a folder or a FIFO included,
        // without opening it.
        const QString what = QStringLiteral("[startup] %1 cannot be used (%2)")
                                 .arg(nameOf(file), QString::fromUtf8(why.data(), static_cast<qsizetype>(why.size())));
        if (::rename(file.c_str(), aside.c_str()) != 0) {
            qCWarning(lcOwnFiles).noquote() << what << "and cannot be moved aside:" << std::strerror(errno);
            return std::nullopt;
        }
        qCWarning(lcOwnFiles).noquote() << what << "- moved aside to" << nameOf(aside) << "and started without it";
        return aside;
    }
    qCWarning(lcOwnFiles).noquote() << "[startup]" << nameOf(file) << "cannot be used and no free name is left beside it";
    return std::nullopt;
}

std::optional<nlohmann::json> readOwnJsonFile(const fs::path& file, std::uint64_t maxBytes,
                                              const std::function<bool(const nlohmann::json&)>& usable)
{
    const nerova::SmallFileText read = nerova::readSmallRegularFile(file, maxBytes);
    if (read.missing())
        return std::nullopt;
    if (!read.text) {
        if (read.refusal == nerova::RegularFile::Refusal::cannotOpen) {
            // Not there for us (no permission, say): nothing to move aside.
            qCWarning(lcOwnFiles).noquote() << "[startup] cannot open" << nameOf(file) << "-"
                                            << QString::fromStdString(read.why);
            return std::nullopt;
        }
        setAside(file, read.why);
        return std::nullopt;
    }
    const std::string& text = *read.text;
    if (std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isspace(c); }))
        return std::nullopt;
    std::string why;
    nlohmann::json document = nerova::parseJson(text, &why);
    if (document.is_discarded()) {
        setAside(file, why);
        return std::nullopt;
    }
    if (usable && !usable(document)) {
        setAside(file, "not the document expected");
        return std::nullopt;
    }
    return document;
}

} // namespace lodra
