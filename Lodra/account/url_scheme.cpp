#include "Lodra/account/url_scheme.h"

#include "Lodra/core/atomic_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QStandardPaths>

#include <filesystem>

#include <sys/stat.h>

Q_LOGGING_CATEGORY(lcScheme, "lodra.account.scheme")

namespace lodra {
namespace {

const QString entryName = QStringLiteral("lodra.desktop");
const QString mimeType = QStringLiteral("x-scheme-handler/lodra");

std::optional<QString> readText(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return QString::fromUtf8(file.readAll());
}

// Where writing `path` lands: the end of its chain of symbolic links
// (relative targets taken from each link's folder), so a file the user keeps
// as a link (a dotfile manager's) stays a link and its target is updated.
std::filesystem::path resolveLinks(std::filesystem::path path, std::error_code& error)
{
    namespace fs = std::filesystem;
    for (int hops = 0; hops < 40; ++hops) {
        if (!fs::is_symlink(fs::symlink_status(path, error)))
            return error == std::errc::no_such_file_or_directory ? (error.clear(), path) : path;
        const fs::path target = fs::read_symlink(path, error);
        if (error)
            return path;
        path = target.is_absolute() ? target : path.parent_path() / target;
    }
    error = std::make_error_code(std::errc::too_many_symbolic_link_levels);
    return path;
}

// Replaces the file at `path` (through its links) with `text`, atomically,
// keeping the mode it had; a new file gets 0644.
QString write(const QString& path, const QString& text)
{
    // A folder made here (~/.local/share/applications, ~/.config) is the
    // user's alone: another user could plant a desktop entry in an open one.
    std::error_code error = createPrivateFolders(QFileInfo(path).absolutePath().toStdString());
    const std::filesystem::path target = error ? std::filesystem::path() : resolveLinks(path.toStdString(), error);
    if (error)
        return QString::fromStdString(error.message());
    struct stat st{};
    mode_t mode = 0644;
    if (::stat(target.c_str(), &st) == 0) {
        if (!S_ISREG(st.st_mode))
            return QString::fromStdString(target.string()) + QStringLiteral(" is not a plain file");
        mode = st.st_mode & 07777;
    }
    const QByteArray bytes = text.toUtf8();
    // Made no more open than it was (the umask may narrow it further),
    // then given its mode exactly.
    error = writeFileAtomically(target, std::string_view(bytes.constData(), bytes.size()), {}, mode & 0777);
    if (!error && ::chmod(target.c_str(), mode) != 0)
        error = std::error_code(errno, std::generic_category());
    return error ? QString::fromStdString(error.message()) : QString();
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
    const QString launcher = QFile::decodeName((opt.parent_path() / "bin" / "lodra").c_str());
    if (!isExecutableFile(launcher))
        return {};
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

    const QString entryPath = QDir(applicationsFolder).filePath(entryName);
    const QString execLine = schemeHandlerExecLine(binaryPath);
    const auto existing = readText(entryPath);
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
        result.error = write(entryPath, desktopEntry(execLine, iconLine));
        result.entryWritten = result.error.isEmpty();
    }

    const QString listPath = QDir(configFolder).filePath(QStringLiteral("mimeapps.list"));
    if (result.error.isEmpty()) {
        if (const auto updated = withDefault(readText(listPath).value_or(QString()))) {
            result.error = write(listPath, *updated);
            result.defaultWritten = result.error.isEmpty();
        }
    }
    if (!result.error.isEmpty())
        qCWarning(lcScheme) << "[app] cannot register the lodra: link handler:" << result.error;
    else if (result.entryWritten || result.defaultWritten)
        qCInfo(lcScheme) << "[app] registered as the handler of lodra: links";
    return result;
}

} // namespace lodra
