#include "Lodra/account/url_scheme.h"

#include "Lodra/core/atomic_file.h"
#include "Nerova/core/private_folder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QScopeGuard>
#include <QStandardPaths>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

Q_LOGGING_CATEGORY(lcScheme, "lodra.account.scheme")

namespace lodra {
namespace {

const QString entryName = QStringLiteral("lodra.desktop");
const QString mimeType = QStringLiteral("x-scheme-handler/lodra");

// What one write came to: nothing (written), an error, or a refusal (the
// place is not the user's alone: nothing was written there).
struct WriteOutcome {
    QString error;
    QString refused; // the folder, link or file that was not used
};

QString qpath(const std::filesystem::path& path)
{
    return QFile::decodeName(path.c_str());
}

// The folder `folder` passes the private folders' rule (a link at its name
// only when it is the user's and leads to a folder of the user's own).
std::optional<QString> refusal(const std::filesystem::path& folder)
{
    if (auto refused = nerova::refusedFolder(folder))
        return qpath(refused->path);
    return std::nullopt;
}

// Where writing `path` lands: the end of its chain of symbolic links
// (relative targets taken from each link's folder), so a file the user keeps
// as a link (a dotfile manager's) stays a link and its target is updated.
// A link that is not the user's is not followed (`refused` names it), nor is
// a file that is not the user's written.
std::filesystem::path resolveLinks(std::filesystem::path path, std::error_code& error, QString& refused)
{
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0) {
            if (errno != ENOENT)
                error = std::error_code(errno, std::generic_category());
            return path;
        }
        if (st.st_uid != ::geteuid()) {
            refused = qpath(path); // another user's link, or their file
            return path;
        }
        if (!S_ISLNK(st.st_mode))
            return path;
        const std::filesystem::path target = std::filesystem::read_symlink(path, error);
        if (error)
            return path;
        path = target.is_absolute() ? target : path.parent_path() / target;
    }
    error = std::make_error_code(std::errc::too_many_symbolic_link_levels);
    return path;
}

// The text of the file at `path` when it, and every link on the way to it,
// is the user's; none otherwise (what another user placed is not read).
std::optional<QString> readOwnText(const QString& path)
{
    std::error_code error;
    QString refused;
    const std::filesystem::path target = resolveLinks(QFile::encodeName(path).toStdString(), error, refused);
    if (error || !refused.isEmpty())
        return std::nullopt;
    QFile file(qpath(target));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return QString::fromUtf8(file.readAll());
}

// Replaces the file at `path` (through the user's own links) with `text`,
// atomically, keeping the mode it had; a new file gets 0644. Only into a
// folder the private folders' rule accepts: the user's own, which no other
// user may write in; anything else is left as it is and named in `refused`.
WriteOutcome write(const QString& path, const QString& text)
{
    WriteOutcome out;
    const std::filesystem::path file = QFile::encodeName(path).toStdString();
    const std::filesystem::path folder = file.parent_path();
    if (auto refused = refusal(folder)) {
        out.refused = *refused;
        return out;
    }
    // A folder made here (~/.local/share/applications, ~/.config) is the
    // user's alone.
    std::error_code error = createPrivateFolders(folder);
    const std::filesystem::path target = error ? std::filesystem::path() : resolveLinks(file, error, out.refused);
    if (error) {
        out.error = QString::fromStdString(error.message());
        return out;
    }
    if (!out.refused.isEmpty())
        return out;
    // The folder the file really lies in (a dotfile manager's) passes the
    // same rule.
    if (auto refused = refusal(target.parent_path())) {
        out.refused = *refused;
        return out;
    }
    const int folderFd = ::open(target.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folderFd < 0) {
        out.error = QString::fromLocal8Bit(std::strerror(errno));
        return out;
    }
    const auto close = qScopeGuard([folderFd] { ::close(folderFd); });
    // The folder opened is the one judged (not one swapped in meanwhile).
    if (nerova::foreignFolder(folderFd)) {
        out.refused = qpath(target.parent_path());
        return out;
    }
    const std::string name = target.filename().string();
    struct stat st{};
    mode_t mode = 0644;
    if (::fstatat(folderFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
        if (!S_ISREG(st.st_mode)) {
            out.error = qpath(target) + QStringLiteral(" is not a plain file");
            return out;
        }
        if (st.st_uid != ::geteuid()) {
            out.refused = qpath(target);
            return out;
        }
        mode = st.st_mode & 07777;
    }
    const QByteArray bytes = text.toUtf8();
    // Made no more open than it was (the umask may narrow it further),
    // then given its mode exactly.
    error = writeFileAtomicallyIn(folderFd, name, std::string_view(bytes.constData(), bytes.size()), true, {}, mode & 0777);
    if (!error && ::fchmodat(folderFd, name.c_str(), mode, 0) != 0)
        error = std::error_code(errno, std::generic_category());
    if (error)
        out.error = QString::fromStdString(error.message());
    return out;
}

// A desktop entry's string value with the format's escapes: backslash,
// newline, tab and carriage return as \\ \n \t \r.
QString escapeValue(const QString& value)
{
    QString out;
    out.reserve(value.size());
    for (QChar c : value) {
        switch (c.unicode()) {
        case '\\': out += QStringLiteral("\\\\"); break;
        case '\n': out += QStringLiteral("\\n"); break;
        case '\t': out += QStringLiteral("\\t"); break;
        case '\r': out += QStringLiteral("\\r"); break;
        default: out += c;
        }
    }
    return out;
}

// The value as written in the file, with the escapes undone.
QString unescapeValue(const QString& value)
{
    QString out;
    for (qsizetype i = 0; i < value.size(); ++i) {
        if (value[i] != QLatin1Char('\\') || i + 1 == value.size()) {
            out += value[i];
            continue;
        }
        const QChar next = value[++i];
        switch (next.unicode()) {
        case 's': out += QLatin1Char(' '); break;
        case 'n': out += QLatin1Char('\n'); break;
        case 't': out += QLatin1Char('\t'); break;
        case 'r': out += QLatin1Char('\r'); break;
        case '\\': out += QLatin1Char('\\'); break;
        default: out += QLatin1Char('\\') + next;
        }
    }
    return out;
}

// The Exec key's value for one argument: the desktop entry spec's quoting
// for an argument with reserved characters ("%" doubled), then the string
// escapes of the key file (escapeValue), so that no character of the path
// can end the line or the argument.
QString quoteArgument(const QString& argument)
{
    static const QString reserved = QStringLiteral(" \t\n\r\"'\\><~|&;$*?#()`");
    bool needsQuotes = argument.isEmpty();
    for (QChar c : argument)
        needsQuotes = needsQuotes || reserved.contains(c);
    QString quoted = argument;
    quoted.replace(QLatin1Char('%'), QStringLiteral("%%"));
    if (needsQuotes) {
        QString inner;
        for (QChar c : quoted) {
            if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') || c == QLatin1Char('\\'))
                inner += QLatin1Char('\\');
            inner += c;
        }
        quoted = QLatin1Char('"') + inner + QLatin1Char('"');
    }
    return escapeValue(quoted);
}

// The program of an Exec line, unquoted; empty when there is none.
QString execProgram(const QString& line)
{
    const QString value = unescapeValue(line.mid(5).trimmed()); // after "Exec="
    if (!value.startsWith(QLatin1Char('"')))
        return value.section(QLatin1Char(' '), 0, 0).replace(QStringLiteral("%%"), QStringLiteral("%"));
    QString program;
    for (qsizetype i = 1; i < value.size(); ++i) {
        if (value[i] == QLatin1Char('\\') && i + 1 < value.size())
            program += value[++i];
        else if (value[i] == QLatin1Char('"'))
            return program.replace(QStringLiteral("%%"), QStringLiteral("%"));
        else
            program += value[i];
    }
    return {};
}

bool samePath(const QString& a, const QString& b)
{
    const QString ca = QFileInfo(a).canonicalFilePath(), cb = QFileInfo(b).canonicalFilePath();
    return a == b || (!ca.isEmpty() && ca == cb);
}

QString desktopEntry(const QString& execLine, const QString& iconLine)
{
    return QStringLiteral("[Desktop Entry]\n"
                          "Type=Application\n"
                          "Name=Lodra\n"
                          "GenericName=Speech to text\n"
                          "Comment=Turns speech into text on this computer\n")
        + execLine + QStringLiteral("\n"
                                    "Terminal=false\n"
                                    "Categories=AudioVideo;Audio;Utility;\n"
                                    "MimeType=x-scheme-handler/lodra;\n"
                                    "StartupWMClass=lodra\n")
        + iconLine + QLatin1Char('\n');
}

// mimeapps.list with x-scheme-handler/lodra's default set to our entry;
// none when it already is.
std::optional<QString> withDefault(const QString& existing)
{
    const QString line = mimeType + QLatin1Char('=') + entryName;
    QStringList lines = existing.split(QLatin1Char('\n'));
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    // The section [Default Applications] and where it ends.
    qsizetype begin = -1, end = lines.size();
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QString trimmed = lines.at(i).trimmed();
        if (!trimmed.startsWith(QLatin1Char('[')))
            continue;
        if (begin >= 0) {
            end = i;
            break;
        }
        if (trimmed == QStringLiteral("[Default Applications]"))
            begin = i;
    }
    if (begin < 0) {
        if (!lines.isEmpty() && !lines.last().trimmed().isEmpty())
            lines.append(QString());
        lines.append(QStringLiteral("[Default Applications]"));
        lines.append(line);
        return lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
    }
    for (qsizetype i = begin + 1; i < end; ++i) {
        const QString trimmed = lines.at(i).trimmed();
        if (!trimmed.startsWith(mimeType + QLatin1Char('=')))
            continue;
        if (trimmed == line)
            return std::nullopt;
        lines[i] = line;
        return lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
    }
    // After the section's last non-empty line.
    qsizetype at = end;
    while (at > begin + 1 && lines.at(at - 1).trimmed().isEmpty())
        --at;
    lines.insert(at, line);
    return lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

// `path` (a link at its name: the link and what it leads to) belongs to
// this user or to root, and neither its group nor other users may write it.
bool belongsToUserOrRoot(const std::filesystem::path& path)
{
    const auto safe = [](const struct stat& st) {
        return (st.st_uid == ::geteuid() || st.st_uid == 0) && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
    };
    struct stat at {}, there {};
    if (::lstat(path.c_str(), &at) != 0 || ::stat(path.c_str(), &there) != 0)
        return false;
    // A link's own mode says nothing; its owner does.
    return (S_ISLNK(at.st_mode) ? at.st_uid == ::geteuid() || at.st_uid == 0 : safe(at)) && safe(there);
}

bool isExecutableFile(const QString& path)
{
    const QFileInfo info(path);
    return !path.isEmpty() && info.isAbsolute() && info.isFile() && info.isExecutable();
}

} // namespace

QString schemeHandlerExecLine(const QString& binaryPath)
{
    return QStringLiteral("Exec=") + quoteArgument(binaryPath) + QStringLiteral(" %u");
}

QString installedLauncher(const QString& programPath)
{
    namespace fs = std::filesystem;
    const fs::path program = QFile::encodeName(programPath).toStdString();
    const fs::path bin = program.parent_path();
    const fs::path folder = bin.parent_path();
    const fs::path opt = folder.parent_path();
    const std::string name = folder.filename().string();
    if (!program.is_absolute() || bin.filename() != "bin" || (name != "lodra" && name != "lodra.old")
        || opt.filename() != "opt")
        return {};
    const fs::path prefix = opt.parent_path();
    const QString launcher = QFile::decodeName((prefix / "bin" / "lodra").c_str());
    if (!isExecutableFile(launcher))
        return {};
    // What the entry runs must be the package's: the launcher, its folder
    // and the prefix belong to the user or to root, and no one else may
    // change them (in a folder open to all, another user's script could
    // stand there).
    for (const fs::path& part : {prefix, prefix / "bin", prefix / "bin" / "lodra"}) {
        if (!belongsToUserOrRoot(part)) {
            qCWarning(lcScheme).noquote() << "[app] not taking" << launcher << "as the launcher:" << qpath(part)
                                          << "belongs to another user, or others may change it";
            return {};
        }
    }
    // The package's launcher says so in its first lines; a program of
    // another kind in that place (a link to a build, say) is not taken.
    QFile file(launcher);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray head = file.read(4096);
    return head.startsWith("#!") && head.contains("\nLODRA_LAUNCHER=") ? launcher : QString();
}

QString schemeHandlerProgram(const QString& programPath, const QString& launcher)
{
    if (isExecutableFile(launcher))
        return launcher;
    const QString installed = installedLauncher(programPath);
    return installed.isEmpty() ? programPath : installed;
}

SchemeRegistration registerUrlSchemeHandler(const QString& binaryPath, QString applicationsFolder, QString configFolder)
{
    if (applicationsFolder.isEmpty())
        applicationsFolder = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/applications");
    if (configFolder.isEmpty())
        configFolder = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    SchemeRegistration result;
    if (binaryPath.isEmpty()) {
        result.error = QStringLiteral("no program path");
        return result;
    }

    // An entry in a folder other users may write in is neither read nor
    // written: whatever stands there may be theirs.
    if (auto refused = refusal(QFile::encodeName(applicationsFolder).toStdString())) {
        result.refused = *refused;
        qCWarning(lcScheme).noquote() << "[app] not registering the lodra: link handler:" << result.refused
                                      << "is another user's, or other users may write in it";
        return result;
    }
    const QString entryPath = QDir(applicationsFolder).filePath(entryName);
    const QString execLine = schemeHandlerExecLine(binaryPath);
    const auto existing = readOwnText(entryPath);
    // An entry is current when its Exec runs this binary (however quoted)
    // and it takes lodra: links; a rewrite keeps its icon.
    bool current = false;
    QString iconLine = QStringLiteral("Icon=lodra");
    if (existing) {
        for (const QString& line : existing->split(QLatin1Char('\n'))) {
            if (line.startsWith(QStringLiteral("Exec=")))
                current = samePath(execProgram(line), binaryPath);
            else if (line.startsWith(QStringLiteral("Icon=")))
                iconLine = line;
        }
        current = current && existing->contains(QStringLiteral("x-scheme-handler/lodra;"));
    }
    if (!current) {
        const WriteOutcome written = write(entryPath, desktopEntry(execLine, iconLine));
        result.error = written.error;
        result.refused = written.refused;
        result.entryWritten = written.error.isEmpty() && written.refused.isEmpty();
    }

    // The default is set only beside an entry of ours: never to an entry
    // that was left as another user placed it.
    const QString listPath = QDir(configFolder).filePath(QStringLiteral("mimeapps.list"));
    if (result.error.isEmpty() && result.refused.isEmpty()) {
        if (const auto updated = withDefault(readOwnText(listPath).value_or(QString()))) {
            const WriteOutcome written = write(listPath, *updated);
            result.error = written.error;
            result.refused = written.refused;
            result.defaultWritten = written.error.isEmpty() && written.refused.isEmpty();
        }
    }
    if (!result.refused.isEmpty())
        qCWarning(lcScheme).noquote() << "[app] not registering the lodra: link handler:" << result.refused
                                      << "is another user's, or other users may write in it";
    else if (!result.error.isEmpty())
        qCWarning(lcScheme) << "[app] cannot register the lodra: link handler:" << result.error;
    else if (result.entryWritten || result.defaultWritten)
        qCInfo(lcScheme) << "[app] registered as the handler of lodra: links";
    return result;
}

} // namespace lodra
