#pragma once
// The application's settings: typed values under dotted "lodra." keys. The
// store reads and writes them through this interface, so tests can hand it a
// settings file of their own. A value of the wrong kind reads as absent.
// Main thread only.
#include "Lodra/core/refused_folder.h"
#include "Lodra/core/setting_keys.h"
#include "Nerova/core/disk_trouble.h"

#include <QString>
#include <QVariant>

#include <nlohmann/json.hpp>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace lodra {

class Settings {
public:
    virtual ~Settings() = default;

    [[nodiscard]] virtual std::optional<bool> boolValue(const QString& key) const = 0;
    // A JSON integer; a number with a fraction or a text reads as absent.
    [[nodiscard]] virtual std::optional<qint64> intValue(const QString& key) const = 0;
    // Any JSON number.
    [[nodiscard]] virtual std::optional<double> doubleValue(const QString& key) const = 0;
    [[nodiscard]] virtual std::optional<QString> stringValue(const QString& key) const = 0;
    // Any value, as JSON (objects and arrays included).
    [[nodiscard]] virtual std::optional<nlohmann::json> jsonValue(const QString& key) const = 0;

    // Each write is saved at once; writing the value a key already holds (of
    // the same kind) leaves the file alone. A failure to save calls the
    // handler set with onSaveFailed (the value stays in memory, and is
    // saved again, without another write, as soon as the store takes it).
    // A write that would make the store larger than it can be read back is
    // refused: the value is not kept, and the saved ones stay.
    virtual void setBool(const QString& key, bool value) = 0;
    virtual void setInt(const QString& key, qint64 value) = 0;
    virtual void setDouble(const QString& key, double value) = 0;
    virtual void setString(const QString& key, const QString& value) = 0;
    virtual void setJson(const QString& key, const nlohmann::json& value) = 0;
    virtual void remove(const QString& key) = 0;

    // A key of setting_keys.h: its value, or its fallback when missing or of
    // another kind.
    [[nodiscard]] bool get(const FlagSetting& s) const { return boolValue(s).value_or(s.fallback); }
    [[nodiscard]] qint64 get(const IntSetting& s) const { return intValue(s).value_or(s.fallback); }
    [[nodiscard]] double get(const NumberSetting& s) const { return doubleValue(s).value_or(s.fallback); }
    [[nodiscard]] QString get(const TextSetting& s) const
    {
        return stringValue(s).value_or(QString::fromUtf8(s.fallback));
    }
    [[nodiscard]] std::optional<nlohmann::json> get(const JsonSetting& s) const { return jsonValue(s); }
    void set(const FlagSetting& s, bool value) { setBool(s, value); }
    void set(const IntSetting& s, qint64 value) { setInt(s, value); }
    void set(const NumberSetting& s, double value) { setDouble(s, value); }
    void set(const TextSetting& s, const QString& value) { setString(s, value); }
    void set(const JsonSetting& s, const nlohmann::json& value) { setJson(s, value); }

    // Called (on the main thread) when a write could not be saved, with why
    // the disk did not take it.
    void onSaveFailed(std::function<void(nerova::DiskCause)> handler) { saveFailed_ = std::move(handler); }
    // Why the disk last refused a save (`other` when it is not known): what
    // a quit with QuitSave::refused tells.
    [[nodiscard]] nerova::DiskCause refusedCause() const { return refusedCause_; }

    // The folder the settings would be kept in, when it may not be used
    // (found as they opened, or by a save since): the settings live in
    // memory alone from then on, and nothing there is read or written.
    [[nodiscard]] virtual std::optional<RefusedFolder> refusedFolder() const { return std::nullopt; }
    // Called (on the main thread) when a save finds the folder refused
    // since the settings opened; once.
    void onFolderRefused(std::function<void()> handler) { folderRefused_ = std::move(handler); }

    // What became of the changes not saved yet as the program quits.
    enum class QuitSave {
        saved,    // every change is in the file
        lockBusy, // another process held the file's lock all along
        refused,  // the disk refused the write
        notKept,  // the settings' folder is not used (refusedFolder): none were to be saved
    };
    // At quit, after the event loop: saves the changes still waiting,
    // waiting on the calling thread at most `bound` for another process to
    // let go of the file's lock or for the disk to take the write. Never
    // called while the program runs.
    virtual QuitSave settleBeforeQuit(std::chrono::milliseconds bound)
    {
        (void)bound;
        return QuitSave::saved;
    }

protected:
    void reportSaveFailure() const
    {
        if (saveFailed_)
            saveFailed_(refusedCause_);
    }
    void noteRefusedCause(nerova::DiskCause cause) { refusedCause_ = cause; }
    void reportFolderRefused() const
    {
        if (folderRefused_)
            folderRefused_();
    }

private:
    std::function<void(nerova::DiskCause)> saveFailed_;
    std::function<void()> folderRefused_;
    nerova::DiskCause refusedCause_ = nerova::DiskCause::other;
};

// Settings kept in one JSON file through QSettings with a format of our own:
// values keep their JSON kind, the file is rewritten atomically (QSettings
// writes through QSaveFile) after every change. The file's lock is tried,
// never waited for (clearLeftoverSettingsLock): while a live process holds
// it, a change is kept in memory and saved once the lock is free. A change
// the disk refused (full, read-only, failing) is tried again every second
// until it is saved; why the disk refused it is learnt by a write of the
// same size in the folder (QSettings tells only that it failed). At quit, settleBeforeQuit waits a bounded time for either; the
// settings try once more as they close. A file that cannot be used
// (not a regular file, larger than maxOwnJsonFileBytes, not a JSON object,
// nested too deep) is moved aside to "<name>.unusable-<date>" and the
// settings start empty; so a change that would make the file larger than
// maxOwnJsonFileBytes is refused and the file kept.
// The folder is created with mode 0700 and the file kept at 0600. The folder
// goes through the rule of the program's folders (refusedFolderAt, as the
// settings' role): in a folder that is not the user's alone (or is reached
// through another user's link, or made in a home that is not theirs),
// nothing is read, made or written; the settings start from their defaults
// and live in memory (refusedFolder). Each save judges the folder again, and
// one refused since keeps what this run had, in memory. What stands at the
// file's name that is not the user's (another user's file, a link that is
// not theirs alone) is moved aside as an unusable file is, never read.
class JsonFileSettings final : public Settings {
public:
    explicit JsonFileSettings(const QString& filePath);
    ~JsonFileSettings() override;

    // $XDG_CONFIG_HOME/Lodra/settings.json
    static QString defaultFilePath();

    [[nodiscard]] std::optional<bool> boolValue(const QString& key) const override;
    [[nodiscard]] std::optional<qint64> intValue(const QString& key) const override;
    [[nodiscard]] std::optional<double> doubleValue(const QString& key) const override;
    [[nodiscard]] std::optional<QString> stringValue(const QString& key) const override;
    [[nodiscard]] std::optional<nlohmann::json> jsonValue(const QString& key) const override;

    void setBool(const QString& key, bool value) override;
    void setInt(const QString& key, qint64 value) override;
    void setDouble(const QString& key, double value) override;
    void setString(const QString& key, const QString& value) override;
    void setJson(const QString& key, const nlohmann::json& value) override;
    void remove(const QString& key) override;

    QuitSave settleBeforeQuit(std::chrono::milliseconds bound) override;
    [[nodiscard]] std::optional<RefusedFolder> refusedFolder() const override;

    [[nodiscard]] QString filePath() const;
    // Whether every change is in the file.
    [[nodiscard]] bool allSaved() const;

private:
    enum class SaveOutcome { saved, lockBusy, refused, notKept };
    void write(const QString& key, const QVariant& value);
    void change(const QString& key, const std::optional<QVariant>& value);
    // Hands the changes kept in memory to the file, when its lock is free,
    // and learns which of them the file holds; schedules the next try for
    // what is left.
    SaveOutcome save();
    // Drops from the unsaved changes those the file now holds.
    void confirmSaved();
    void keepFilePrivate() const;
    // Whether the folder may be used now; a folder refused since is
    // remembered, logged and told.
    bool folderUsable();
    [[nodiscard]] QVariant read(const QString& key) const;
    [[nodiscard]] bool has(const QString& key) const;

    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace lodra
