#include "Lodra/core/settings.h"

#include "Lodra/core/atomic_file.h"
#include "Lodra/core/own_json_file.h"
#include "Lodra/core/settings_lock.h"
#include "Nerova/core/json_parse.h"
#include "Nerova/core/regular_file.h"

#include <QDir>
#include <QElapsedTimer>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QSettings>
#include <QStandardPaths>
#include <QTimer>

#include <map>
#include <mutex>
#include <thread>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

Q_LOGGING_CATEGORY(lcSettings, "lodra.settings")

namespace lodra {
namespace {

// Recursive: only for documents read with nerova::parseJson (bounded depth)
// or built by the program.
QVariant toVariant(const nlohmann::json& j)
{
    switch (j.type()) {
    case nlohmann::json::value_t::boolean:
        return QVariant(j.get<bool>());
    case nlohmann::json::value_t::number_integer:
        return QVariant(static_cast<qlonglong>(j.get<std::int64_t>()));
    case nlohmann::json::value_t::number_unsigned: {
        const auto u = j.get<std::uint64_t>();
        if (u <= static_cast<std::uint64_t>(std::numeric_limits<qlonglong>::max()))
            return QVariant(static_cast<qlonglong>(u));
        return QVariant(static_cast<double>(u));
    }
    case nlohmann::json::value_t::number_float:
        return QVariant(j.get<double>());
    case nlohmann::json::value_t::string:
        return QVariant(QString::fromStdString(j.get<std::string>()));
    case nlohmann::json::value_t::array: {
        QVariantList list;
        for (const auto& item : j)
            list.append(toVariant(item));
        return list;
    }
    case nlohmann::json::value_t::object: {
        QVariantMap map;
        for (auto it = j.begin(); it != j.end(); ++it)
            map.insert(QString::fromStdString(it.key()), toVariant(it.value()));
        return map;
    }
    default:
        return {};
    }
}

nlohmann::json toJson(const QVariant& v)
{
    switch (v.typeId()) {
    case QMetaType::Bool:
        return v.toBool();
    case QMetaType::LongLong:
    case QMetaType::Int:
        return static_cast<std::int64_t>(v.toLongLong());
    case QMetaType::Double:
        return v.toDouble();
    case QMetaType::QString:
        return v.toString().toStdString();
    case QMetaType::QVariantList: {
        auto arr = nlohmann::json::array();
        for (const auto& item : v.toList())
            arr.push_back(toJson(item));
        return arr;
    }
    case QMetaType::QVariantMap: {
        auto obj = nlohmann::json::object();
        const auto map = v.toMap();
        for (auto it = map.begin(); it != map.end(); ++it)
            obj[it.key().toStdString()] = toJson(it.value());
        return obj;
    }
    default:
        return nullptr;
    }
}

bool readJsonFile(QIODevice& device, QSettings::SettingsMap& map)
{
    // The file was checked as the settings opened (a regular file of a sane
    // size); one that grew past that since is not read whole.
    const QByteArray bytes = device.read(static_cast<qint64>(maxOwnJsonFileBytes) + 1);
    if (bytes.size() > static_cast<qint64>(maxOwnJsonFileBytes))
        return false;
    if (bytes.trimmed().isEmpty())
        return true;
    const auto doc = nerova::parseJson(std::string_view(bytes.constData(), static_cast<size_t>(bytes.size())));
    if (doc.is_discarded() || !doc.is_object())
        return false;
    for (auto it = doc.begin(); it != doc.end(); ++it)
        map.insert(QString::fromStdString(it.key()), toVariant(it.value()));
    return true;
}

std::string documentText(const QSettings::SettingsMap& map)
{
    auto doc = nlohmann::json::object();
    for (auto it = map.begin(); it != map.end(); ++it)
        doc[it.key().toStdString()] = toJson(it.value());
    return doc.dump(2) + "\n";
}

// What the settings would write: every key QSettings holds.
QSettings::SettingsMap savedMap(const QSettings& settings)
{
    QSettings::SettingsMap map;
    for (const QString& key : settings.allKeys())
        map.insert(key, settings.value(key));
    return map;
}

bool writeJsonFile(QIODevice& device, const QSettings::SettingsMap& map)
{
    const std::string text = documentText(map);
    // A file the next start would set aside is never written: the old one
    // stays (JsonFileSettings::write refuses such a change before it gets
    // here).
    if (text.size() > maxOwnJsonFileBytes)
        return false;
    return device.write(text.data(), static_cast<qint64>(text.size())) == static_cast<qint64>(text.size());
}

QSettings::Format jsonFormat()
{
    static QSettings::Format format = QSettings::registerFormat(QStringLiteral("json"), readJsonFile, writeJsonFile);
    return format;
}

// A file that cannot be read (not a regular file, far too large, not a JSON
// object, nested too deep) would stop or end the start, or be overwritten at
// the next write: it is kept for the user under a dated name and the
// settings start empty.
void setAsideIfUnusable(const QString& path)
{
    readOwnJsonFile(std::filesystem::path(QFile::encodeName(path).toStdString()), maxOwnJsonFileBytes,
                    [](const nlohmann::json& document) { return document.is_object(); });
}

std::filesystem::path fsPath(const QString& path)
{
    return QFile::encodeName(path).toStdString();
}

// The settings' folder, when the rule of the program's folders refuses it.
std::optional<RefusedFolder> folderRefusal(const QString& filePath)
{
    return refusedFolderAt(RefusedFolder::Role::settings, fsPath(QFileInfo(filePath).absolutePath()));
}

// Nothing when what stands at `file` may be read and written through:
// nothing at all, the user's own file, or the user's own links that lead to
// a file of theirs in a folder the rule accepts (a dotfile manager's).
// Otherwise what is not the user's (its owner, and whether it is a link).
std::optional<nerova::ForeignFolder> foreignFile(const std::filesystem::path& file)
{
    using Why = nerova::ForeignFolder::Why;
    std::filesystem::path path = file;
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0) {
            // A link that leads nowhere would have the file made where it
            // points: not followed.
            if (hops == 0 && errno == ENOENT)
                return std::nullopt;
            return nerova::ForeignFolder{Why::notFolder, 0, hops > 0, {}};
        }
        if (st.st_uid != ::geteuid())
            return nerova::ForeignFolder{Why::otherOwner, st.st_uid, S_ISLNK(st.st_mode), {}};
        if (!S_ISLNK(st.st_mode)) {
            if (hops > 0 && nerova::refusedFolder(path.parent_path()))
                return nerova::ForeignFolder{Why::openToOthers, st.st_uid, true, {}};
            return std::nullopt;
        }
        std::error_code error;
        const std::filesystem::path target = std::filesystem::read_symlink(path, error);
        if (error)
            return nerova::ForeignFolder{Why::notFolder, st.st_uid, true, {}};
        path = target.is_absolute() ? target : path.parent_path() / target;
    }
    return nerova::ForeignFolder{Why::notFolder, 0, true, {}};
}

// What stands at the file's name that is not the user's own is never read
// nor written through: it is moved aside, as an unusable file is. Nothing
// when it was (or nothing is there); the file, when it cannot be moved.
std::optional<RefusedFolder> setAsideIfNotOwn(const QString& filePath)
{
    const std::filesystem::path file = fsPath(filePath);
    const auto foreign = foreignFile(file);
    if (!foreign)
        return std::nullopt;
    const char* why = foreign->why == nerova::ForeignFolder::Why::otherOwner
        ? (foreign->link ? "a link of another user's" : "another user's file")
        : "a link that does not lead to a file of the user's alone";
    if (setAside(file, why))
        return std::nullopt;
    return RefusedFolder{RefusedFolder::Role::settings, file, *foreign, {}, false};
}

} // namespace

// QSettings saves its changes again from the event loop (an update
// request it posts to itself at every change), where the lock it takes
// would be waited for on the GUI thread: every save here goes through
// JsonFileSettings::save instead, which tries the lock first.
class ExplicitlySavedSettings final : public QSettings {
public:
    using QSettings::QSettings;

protected:
    bool event(QEvent* event) override
    {
        if (event->type() == QEvent::UpdateRequest)
            return true;
        return QSettings::event(event);
    }
};

struct JsonFileSettings::Impl {
    explicit Impl(const QString& path)
        : path(path)
    {
        retry.setSingleShot(true);
    }
    QString path;
    // The file's contents and the changes handed over; none while the
    // folder is refused (the settings live in `held` alone).
    std::unique_ptr<ExplicitlySavedSettings> settings;
    std::optional<RefusedFolder> refused;
    bool closing = false;
    // Changes not handed to QSettings yet (its lock was busy); none: a
    // removal.
    std::map<QString, std::optional<QVariant>> held;
    // Changes handed over that the file does not show yet: what the file
    // is to hold under each key (none: no entry).
    std::map<QString, std::optional<nlohmann::json>> unsaved;
    QTimer retry;
    bool refusalLogged = false;
};

// While a live process holds the lock, which is for a moment.
constexpr int lockBusyRetryMs = 250;
// While the disk refuses writes.
constexpr int refusedRetryMs = 1000;

JsonFileSettings::JsonFileSettings(const QString& filePath)
    : impl_(std::make_unique<Impl>(filePath))
{
    QObject::connect(&impl_->retry, &QTimer::timeout, [this] { save(); });
    // The settings hold the signed-in user's e-mail: folder and file are the
    // user's alone, and nothing of another user's is read or written. A
    // folder made meanwhile by someone else is judged as made.
    const std::filesystem::path folder = fsPath(QFileInfo(filePath).absolutePath());
    impl_->refused = folderRefusal(filePath);
    if (!impl_->refused) {
        if (auto error = createPrivateFolders(folder); error || (error = makePrivate(folder)))
            qCWarning(lcSettings) << "[settings] cannot make the settings folder private:"
                                  << QString::fromStdString(error.message());
        impl_->refused = folderRefusal(filePath);
    }
    if (!impl_->refused)
        impl_->refused = setAsideIfNotOwn(filePath);
    if (impl_->refused) {
        qCWarning(lcSettings).noquote() << "[settings] not reading or saving" << filePath << "-"
                                        << QString::fromStdString(nerova::refusalLogLine({impl_->refused->path, impl_->refused->why}))
                                        << "- the settings start from their defaults and are kept in memory";
        return;
    }
    setAsideIfUnusable(filePath);
    impl_->settings = std::make_unique<ExplicitlySavedSettings>(filePath, jsonFormat());
    impl_->settings->setFallbacksEnabled(false);
    // QSettings keeps a file's mode when it rewrites it, so the file needs
    // it set once.
    keepFilePrivate();
}

void JsonFileSettings::keepFilePrivate() const
{
    if (auto error = makePrivate(fsPath(impl_->path)))
        qCWarning(lcSettings) << "[settings] cannot make the settings file private:"
                              << QString::fromStdString(error.message());
}

JsonFileSettings::~JsonFileSettings()
{
    // The last chance for what the disk refused so far (the program is
    // quitting).
    impl_->closing = true;
    if (!impl_->refused && !allSaved() && save() != SaveOutcome::saved)
        qCWarning(lcSettings) << "[settings] closing with changes not saved:" << filePath();
}

std::optional<RefusedFolder> JsonFileSettings::refusedFolder() const
{
    return impl_->refused;
}

bool JsonFileSettings::folderUsable()
{
    if (impl_->refused)
        return false;
    impl_->refused = folderRefusal(impl_->path);
    if (!impl_->refused)
        return true;
    // What this run has stays, in memory; nothing more goes to the file.
    impl_->retry.stop();
    qCWarning(lcSettings).noquote() << "[settings] not saving" << filePath() << "any more -"
                                    << QString::fromStdString(nerova::refusalLogLine({impl_->refused->path, impl_->refused->why}))
                                    << "- the settings of this run are kept in memory";
    if (!impl_->closing)
        reportFolderRefused();
    return false;
}

Settings::QuitSave JsonFileSettings::settleBeforeQuit(std::chrono::milliseconds bound)
{
    // The event loop has ended: the retry timer fires no more, and a short
    // wait here holds up nothing the user sees.
    constexpr auto pollEvery = std::chrono::milliseconds(50);
    if (impl_->refused)
        return QuitSave::notKept;
    QElapsedTimer waited;
    waited.start();
    for (;;) {
        const SaveOutcome outcome = allSaved() ? SaveOutcome::saved : save();
        if (outcome == SaveOutcome::saved)
            return QuitSave::saved;
        if (outcome == SaveOutcome::notKept)
            return QuitSave::notKept;
        if (std::chrono::milliseconds(waited.elapsed()) >= bound) {
            qCWarning(lcSettings) << "[settings] quitting with changes not saved after" << waited.elapsed() << "ms:"
                                  << (outcome == SaveOutcome::lockBusy ? "another process holds the lock of"
                                                                       : "the disk refuses")
                                  << filePath();
            return outcome == SaveOutcome::lockBusy ? QuitSave::lockBusy : QuitSave::refused;
        }
        std::this_thread::sleep_for(pollEvery);
    }
}

bool JsonFileSettings::allSaved() const
{
    return impl_->held.empty() && impl_->unsaved.empty();
}

QString JsonFileSettings::defaultFilePath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QStringLiteral("/Lodra/settings.json");
}

QString JsonFileSettings::filePath() const
{
    return impl_->settings ? impl_->settings->fileName() : impl_->path;
}

QVariant JsonFileSettings::read(const QString& key) const
{
    if (const auto it = impl_->held.find(key); it != impl_->held.end())
        return it->second.value_or(QVariant());
    return impl_->settings ? impl_->settings->value(key) : QVariant();
}

bool JsonFileSettings::has(const QString& key) const
{
    if (const auto it = impl_->held.find(key); it != impl_->held.end())
        return it->second.has_value();
    return impl_->settings && impl_->settings->contains(key);
}

void JsonFileSettings::write(const QString& key, const QVariant& value)
{
    // The same value of the same kind: the file already says so.
    const QVariant current = read(key);
    if (current.isValid() && current.typeId() == value.typeId() && current == value)
        return;
    // The file must stay one that the next start reads: a change that
    // would make it larger than that is refused, and the file kept.
    QSettings::SettingsMap changed;
    if (impl_->settings) {
        for (const QString& k : impl_->settings->allKeys())
            changed.insert(k, impl_->settings->value(k));
    }
    for (const auto& [k, v] : impl_->held) {
        if (v)
            changed.insert(k, *v);
        else
            changed.remove(k);
    }
    changed.insert(key, value);
    if (const size_t size = documentText(changed).size(); size > maxOwnJsonFileBytes) {
        qCWarning(lcSettings).noquote() << "[settings] not saved:" << key << "would make" << filePath() << size
                                        << "bytes, more than the" << maxOwnJsonFileBytes
                                        << "a start reads; the file is kept as it was";
        return;
    }
    change(key, value);
}

void JsonFileSettings::change(const QString& key, const std::optional<QVariant>& value)
{
    impl_->held[key] = value;
    // A busy lock is not a failure: the change is saved once it is free.
    if (save() == SaveOutcome::refused && impl_->unsaved.contains(key)) {
        qCWarning(lcSettings) << "[settings] could not save" << key << "; trying again while the program runs";
        reportSaveFailure();
    }
}

JsonFileSettings::SaveOutcome JsonFileSettings::save()
{
    if (impl_->held.empty() && impl_->unsaved.empty())
        return SaveOutcome::saved;
    // Judged again before each save: nothing goes into a folder that is
    // not the user's alone (any more).
    if (!impl_->settings || !folderUsable())
        return SaveOutcome::notKept;
    if (!impl_->held.empty()) {
        if (!clearLeftoverSettingsLock(impl_->settings->fileName() + QStringLiteral(".lock"))) {
            impl_->retry.start(lockBusyRetryMs);
            return SaveOutcome::lockBusy;
        }
        for (const auto& [key, value] : impl_->held) {
            if (value)
                impl_->settings->setValue(key, *value);
            else
                impl_->settings->remove(key);
            impl_->unsaved[key] = value ? std::optional(toJson(*value)) : std::nullopt;
        }
        impl_->held.clear();
    } else if (impl_->unsaved.empty()) {
        return SaveOutcome::saved;
    } else if (!clearLeftoverSettingsLock(impl_->settings->fileName() + QStringLiteral(".lock"))) {
        impl_->retry.start(lockBusyRetryMs);
        return SaveOutcome::lockBusy;
    }
    // QSettings writes every change it holds again at each sync until one
    // succeeds.
    impl_->settings->sync();
    keepFilePrivate(); // a new file is made under the umask
    confirmSaved();
    if (impl_->unsaved.empty()) {
        impl_->retry.stop();
        return SaveOutcome::saved;
    }
    // QSettings says only that the write failed: a write of the same size
    // beside the file tells why.
    // A folder at the file's name takes no file there, however the disk is.
    const QFileInfo file(impl_->settings->fileName());
    const nerova::DiskCause cause = file.isDir() && !file.isSymLink()
        ? nerova::DiskCause::nameTaken
        : nerova::writeTrialCause(fsPath(file.absolutePath()), documentText(savedMap(*impl_->settings)).size());
    if (cause != refusedCause() || !impl_->refusalLogged)
        qCWarning(lcSettings) << "[settings] the disk refused" << filePath() << "-"
                              << QString::fromUtf8(nerova::diskCauseName(cause).data(),
                                                   static_cast<qsizetype>(nerova::diskCauseName(cause).size()));
    impl_->refusalLogged = true;
    noteRefusedCause(cause);
    impl_->retry.start(refusedRetryMs);
    return SaveOutcome::refused;
}

// QSettings keeps its first error for good: once it has failed, the file
// itself says which changes reached it.
void JsonFileSettings::confirmSaved()
{
    if (impl_->settings->status() == QSettings::NoError) {
        impl_->unsaved.clear();
        return;
    }
    const nerova::SmallFileText file = nerova::readSmallRegularFile(fsPath(impl_->settings->fileName()), maxOwnJsonFileBytes);
    const nlohmann::json saved = file.text ? nerova::parseJson(*file.text) : nlohmann::json(nlohmann::json::value_t::discarded);
    if (!saved.is_object())
        return;
    std::erase_if(impl_->unsaved, [&saved](const auto& entry) {
        const std::string name = entry.first.toStdString();
        return entry.second ? saved.contains(name) && saved[name] == *entry.second : !saved.contains(name);
    });
}

std::optional<bool> JsonFileSettings::boolValue(const QString& key) const
{
    const QVariant v = read(key);
    if (v.typeId() != QMetaType::Bool)
        return std::nullopt;
    return v.toBool();
}

std::optional<qint64> JsonFileSettings::intValue(const QString& key) const
{
    const QVariant v = read(key);
    if (v.typeId() != QMetaType::LongLong && v.typeId() != QMetaType::Int)
        return std::nullopt;
    return v.toLongLong();
}

std::optional<double> JsonFileSettings::doubleValue(const QString& key) const
{
    const QVariant v = read(key);
    if (v.typeId() != QMetaType::LongLong && v.typeId() != QMetaType::Int && v.typeId() != QMetaType::Double)
        return std::nullopt;
    return v.toDouble();
}

std::optional<QString> JsonFileSettings::stringValue(const QString& key) const
{
    const QVariant v = read(key);
    if (v.typeId() != QMetaType::QString)
        return std::nullopt;
    return v.toString();
}

std::optional<nlohmann::json> JsonFileSettings::jsonValue(const QString& key) const
{
    const QVariant v = read(key);
    if (!v.isValid())
        return std::nullopt;
    return toJson(v);
}

void JsonFileSettings::setBool(const QString& key, bool value) { write(key, QVariant(value)); }
void JsonFileSettings::setInt(const QString& key, qint64 value) { write(key, QVariant(static_cast<qlonglong>(value))); }
void JsonFileSettings::setDouble(const QString& key, double value) { write(key, QVariant(value)); }
void JsonFileSettings::setString(const QString& key, const QString& value) { write(key, QVariant(value)); }
void JsonFileSettings::setJson(const QString& key, const nlohmann::json& value) { write(key, toVariant(value)); }

void JsonFileSettings::remove(const QString& key)
{
    if (!has(key))
        return;
    change(key, std::nullopt);
}

} // namespace lodra
