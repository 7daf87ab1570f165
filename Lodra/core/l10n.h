#pragma once
// The interface text table: one instance per interface language, built once on
// first use and read-only afterwards (safe to read from any thread). Texts are
// fields; texts that hold a number or a name are formatters, so that word order
// and plural endings stay inside each language. Formatters compose by plain
// concatenation, so an argument such as a file name containing "%2" comes out
// as it went in.
#include "Lodra/core/l10n_texts.h"
#include "Lodra/core/refused_folder.h"
#include "Lodra/core/ui_language.h"
#include "Nerova/core/disk_trouble.h"
#include "Nerova/core/module_file.h"
#include "Nerova/core/private_folder.h"

#include <QString>
#include <QtGlobal>

#include <functional>
#include <optional>

namespace lodra {

// What a launch's recovery of unfinished live sessions came to: what its
// toast tells.
struct RecoveryCounts {
    qint64 recovered = 0;         // sessions that became records
    qint64 savedLater = 0;        // of them: stopped by the user before, but their records could not be written then
    qint64 withLoss = 0;          // of them: part of the text could not be recovered
    qint64 recordingsWaiting = 0; // of them: the recording could not be written yet; the next launch does it
    // ... why the disk did not take them (`other` for several causes;
    // nullopt: not known)
    std::optional<nerova::DiskCause> recordingsCause;
    qint64 mostParts = 1;         // the most records one of them became
    qint64 keptForNextLaunch = 0; // sessions left as they are, tried again at the next launch
    // ... why the disk did not take their records (as recordingsCause)
    std::optional<nerova::DiskCause> keptCause;
    // Sessions put off because their model could not be tried out in time
    // (the computer was too busy): tried again in this run, after
    // `retryMinutes`.
    qint64 putOffBusy = 0;
    qint64 retryMinutes = 0;
};

// Why the runtime folder, where launches find the running Lodra, cannot be
// used (the system's own words go to the log).
struct RuntimeFolderTrouble {
    enum class Kind {
        none,         // nothing known
        missing,      // the session has no runtime folder of the user's alone
        cannotCreate, // it (or its parent) could not be made: `cause`
        notFolder,    // something else is at its name
        otherOwner,   // another user's
        openToOthers, // other users may reach into it (its mode is not 0700)
        noLock,       // no lock can be made in it: `cause`
    };
    Kind kind = Kind::none;
    nerova::DiskCause cause = nerova::DiskCause::other;
};

// The folder a write went to, where the words of its cause name it.
enum class DiskFolder { data, settings, chosen };

// Adds `cause` to the cause several failures share: the first one's, or
// `other` once they differ.
inline void shareCause(std::optional<nerova::DiskCause>& shared, nerova::DiskCause cause)
{
    shared = !shared || *shared == cause ? cause : nerova::DiskCause::other;
}

struct L10n {
    UILanguage language = UILanguage::en;

#define LODRA_L10N_FIELD(name, zh, en) QString name;
    LODRA_L10N_TEXTS(LODRA_L10N_FIELD)
#undef LODRA_L10N_FIELD

    // "Lodra <version> · …" and "v<version>", fixed when the instance is built.
    QString setVersion;
    QString versionShort;

    QString toastSignedIn(const QString& name) const;
    QString spName(qint64 speaker) const;
    QString recordsCount(qint64 count) const;
    QString charsCount(qint64 count) const;
    // Whole seconds below a minute, whole (truncated) minutes from 60 s on.
    QString durationLabel(qint64 seconds) const;
    QString badge(qint64 count) const;
    QString qCount(qint64 total, qint64 running) const;
    QString storageOf(qint64 installed, const QString& size) const;
    QString toastStopped(qint64 segments) const;
    QString toastAdded(qint64 files) const;
    QString toastCancelled(const QString& jobName) const;
    QString toastFileDone(const QString& fileName) const;
    // A file job the engine failed: its name and the error's words.
    QString toastFileFailed(const QString& fileName, const QString& reason) const;
    QString toastModelReady(const QString& modelName) const;
    QString toastLiveSet(const QString& modelName) const;
    QString toastFileSet(const QString& modelName) const;
    QString toastUninstalled(const QString& modelName) const;
    QString toastDownloadCancelled(const QString& modelName) const;
    QString toastDownloadFailed(const QString& modelName) const;
    QString toastEngineError(const QString& message) const;
    // A model that failed its trial run (the checks' findings are package
    // errors, worded by errorText()): a crash of the trial process (its exit
    // status or signal), a trial that never started.
    QString modelCrashedInTrial(const QString& detail) const;
    QString modelTrialNotStarted(const QString& detail) const;
    QString toastModelDamaged(const QString& modelName) const;
    // A model whose trial ran out of time (a busy machine): not damaged, and
    // tried out again when it is next used.
    QString toastModelCheckTookLong(const QString& modelName) const;
    QString dictKbdHint(const QString& key) const;
    QString dictEmptyHint(const QString& key) const;
    QString retentionDaysLabel(qint64 days) const;
    QString toastSpeakersLabeled(qint64 speakers) const;
    // Files that are not audio or video, left out of the queue: how many, and
    // the name of the first.
    QString toastNotMedia(qint64 count, const QString& firstName) const;
    // The one toast of a launch's recovery of unfinished live sessions; empty
    // when there is nothing to tell.
    QString toastRecovery(const RecoveryCounts& counts) const;
    // A live transcript saved without its recording: why the disk did not
    // take it (nullopt: not known); `kept`: the recording stays and the next
    // launch adds it.
    QString toastRecordingNotSaved(std::optional<nerova::DiskCause> why, bool kept) const;
    // The program was not registered for "lodra:" links: `where` (a folder,
    // link or file) is another user's, or other users may write in it.
    QString toastLinkHandlerSkipped(const QString& where) const;
    // A data folder that is not used: where it is, and why not (a sentence
    // naming what is wrong: the link that is another user's, not the folder
    // it leads to; the other user by name where the system knows one).
    QString folderRefused(const QString& folder, const nerova::ForeignFolder& why) const;
    // What is wrong with a module of the program, naming only its file
    // ("liblodra-playback.so is from another version of Lodra").
    QString moduleFault(const nerova::ModuleFileFault& fault) const;
    // The toasts of a module that cannot be used, with its fault: the
    // device list's, the player's. (The engines' is an error's text.)
    QString inputsModuleUnusable(const nerova::ModuleFileFault& fault) const;
    QString playbackModuleUnusable(const nerova::ModuleFileFault& fault) const;
    // Where the part is needed, what is wrong with it (nullopt: not known):
    // the source menu's line under "device list unavailable", the player
    // bar's line in place of its times, and the toast of speaker separation
    // that cannot be fetched without the engines.
    QString srcUnavailableHint(const std::optional<nerova::ModuleFileFault>& fault) const;
    QString playUnavailable(const std::optional<nerova::ModuleFileFault>& fault) const;
    QString toastDiarNeedsEngines(const std::optional<nerova::ModuleFileFault>& fault) const;
    // The same, naming where a link at its name leads.
    QString folderRefusedWhy(const RefusedFolder& folder) const;
    // What fixes it, by its cause: another user's folder (or link) is moved
    // aside or handed over, other users' write access is taken away (the
    // command is shown beside it), a link is removed and replaced by the
    // folder it leads to, a home that is not the user's is handed over or
    // another one named.
    QString folderRefusedFix(const RefusedFolder& folder) const;
    // Where the history would show, while the records are not used.
    QString recordsNotShown(const QString& folder) const;
    // The live page's lasting line while the sessions folder is not used.
    QString sessionsNotKept(const QString& folder) const;
    // A save the records folder (or the data folder) refused: which one,
    // and why, briefly. saveRefusedKept or saveRefusedLost may follow.
    QString toastSaveRefused(const RefusedFolder& folder) const;
    // The same for a delete: the record stays.
    QString toastDeleteRefused(const RefusedFolder& folder) const;
    // A launch that met another Lodra and opened no window: the process it
    // met ("process 4242"; pid 0: "another process"), then why, by case:
    // the Lodra that was closing did not end within `seconds`; the running
    // one took the request and did not answer within `seconds`; the running
    // one does not listen for other launches; another user's Lodra uses
    // `folder`; the runtime folder cannot be used, and why.
    QString launchProcess(qint64 pid) const;
    QString launchStillClosing(const QString& process, qint64 seconds) const;
    QString launchNoAnswer(const QString& process, qint64 seconds) const;
    QString launchUnheard(const QString& process) const;
    QString launchAnotherUser(const QString& folder, const QString& process) const;
    QString launchRuntimeFolder(const QString& folder, const RuntimeFolderTrouble& why) const;
    // Transcripts listed but not on disk: `count` of them are saved now;
    // the question when the user quits while `count` would be lost; what
    // the desktop is told once the program quit with `lost` of them gone
    // and `kept` others kept for a later start (empty when none).
    // `why`: the cause they share, named in a clause of its own (nullopt:
    // several causes, or none known).
    QString toastSavedLate(qint64 count) const;
    QString quitAskBody(qint64 count, std::optional<nerova::DiskCause> why = std::nullopt) const;
    QString unsavedAtQuit(qint64 lost, qint64 kept, std::optional<nerova::DiskCause> why = std::nullopt) const;
    // Why the disk did not take a write, with what to do about it, by its
    // cause, without a full stop ("the disk is read-only — …"); a refused
    // permission and a name taken name the folder it was written in.
    QString diskCauseWords(nerova::DiskCause cause, DiskFolder folder = DiskFolder::data) const;
    // Only what happened, in a clause ("the disk is read-only").
    QString diskCauseWhat(nerova::DiskCause cause, DiskFolder folder = DiskFolder::data) const;
    // The toast of a settings change the disk refused (kept in memory and
    // saved once it takes it), and the desktop's notice of one still not
    // saved as the program quit.
    QString settingsNotSaved(nerova::DiskCause cause) const;
    QString settingsLostAtQuitWhy(nerova::DiskCause cause) const;
    // An export the disk did not take, into the folder the user chose.
    QString exportFailed(nerova::DiskCause cause) const;
    // The toast and the file job's line of a save the disk refused
    // (saveFailedKept or saveFailedLost may follow).
    QString saveFailed(nerova::DiskCause cause) const;
    // A live session whose journal or recording the disk refuses: kept in
    // memory meanwhile.
    QString sessionAtRisk(nerova::DiskCause cause) const;
    // The line under an unsaved transcript's note on its page, and the
    // tooltip of its "not saved" tag: why it is not on disk.
    QString unsavedWhy(nerova::DiskCause cause) const;

    static const L10n& zh();
    static const L10n& en();
    static const L10n& of(UILanguage language);

    // Calls visit(fieldName, text) for every plain text field, in declaration
    // order, the two version texts included.
    void forEachText(const std::function<void(const char* name, const QString& text)>& visit) const;

    // Number of fields of the record: texts, version texts and formatters.
    // (toastExportFailed, toastSaveFailed and toastDeleteFailed, the toasts
    // of an export, a record save and a record delete that failed, the four
    // texts of a model's failed trial run, the 18 texts of the in-app update
    // window and its messages, the onboarding's microphone hint and
    // sound-settings button, the toast and the source chip's label for an
    // audio server without a microphone, the browser's page after a Google
    // sign-in and the account card's "sign-in is not set up", the file
    // queue's "nothing recognized" line and "save again" button, the tray
    // menu, the close question, the file dialogs' texts, the toast of a
    // launch's recovery of live sessions, the tooltip that removes a
    // finished row from the queue, and the texts of a session on a failing
    // disk, a live model still on trial, settings that could not be saved, the
    // texts of a part of the program that cannot be used (the device list's,
    // the player's, and what is wrong with it), and the notice of a data
    // folder that is not used, with its words on the screens and in a
    // refused save's toast, are among the fields beyond the table the screens
    // were designed with, and so are the toast of sign-in links left
    // unregistered in a folder others may write in and the notices of a
    // settings change lost at quit, a delete the folder refused, and the
    // toast of a copied command, the line in place of the history while
    // the live sessions a crash cut short are being recovered, what a
    // settings folder that is not used means and the live page's line while
    // the sessions folder is not, the notice and words of a launch that
    // meets another Lodra, the toast of a model whose trial ran out of
    // time, and the texts of a transcript that is listed but not on disk:
    // its rows and page, what a failed save says becomes of it, and the
    // question and notice of a quit while there is one, each worded by why
    // the disk did not take it.)
    static constexpr int fieldCount = 342;
};

// The application's version: the build's project version.
QString appVersionText();

} // namespace lodra
