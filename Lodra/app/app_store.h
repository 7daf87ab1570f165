#pragma once
// The application's composition root: it makes the feature objects, wires
// what one needs of another, owns navigation, the start-up sequence and the
// window's close question, and hands each object to the screens as a
// constant property. The state lives in the objects, not here. Main thread
// only; callbacks that longer-lived parts call back into the store hold it
// through a QPointer and do nothing once it is gone.
#include "Lodra/account/account_session.h"
#include "Lodra/app/app_services.h"
#include "Lodra/app/app_view.h"
#include "Lodra/app/unsaved_at_quit.h"
#include "Lodra/core/feature_context.h"
#include "Lodra/core/feedback.h"
#include "Lodra/core/folder_notice.h"
#include "Lodra/core/l10n.h"
#include "Lodra/core/settings.h"
#include "Lodra/core/toaster.h"
#include "Lodra/core/ui_texts.h"
#include "Lodra/dictation/dictation_service.h"
#include "Lodra/files/file_queue.h"
#include "Lodra/live/audio_inputs.h"
#include "Lodra/live/live_session.h"
#include "Lodra/models/model_center.h"
#include "Lodra/records/record_library.h"
#include "Lodra/recognition/speaker_separation.h"
#include "Lodra/settings/preferences.h"
#include "Lodra/updates/updates.h"

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QTimer>
#include <QtQml/qqmlregistration.h>

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

class QQmlEngine;
class QJSEngine;

namespace lodra {

struct AppStoreOptions {
    // Where settings live (required).
    std::shared_ptr<Settings> settings;
    // The application folder ($XDG_DATA_HOME/Lodra): "Records", "Audio",
    // "Models" and "Staging" sit inside it.
    QString dataRoot;
    // The user's Documents folder; the default output folder is "Lodra" in it.
    QString documentsDir;
    // The process's launch arguments ("-lodraDemoLive", "-lodraSimulateDownloads",
    // "-lodraFeedOverride <url>").
    QStringList arguments;
    // An engine that wins over the one the arguments choose.
    std::unique_ptr<LiveTranscriptionEngine> engine;
    AppServices services = AppServices::inert();
    // The clock (tests inject one); local time.
    std::function<QDateTime()> now = [] { return QDateTime::currentDateTime(); };
    int toastDurationMs = 2600;
    // How long a toast shows at least before a newer one takes its place.
    int toastMinimumMs = 1600;
    int tickIntervalMs = 1000;
    // Read the records on a worker (the program: the window shows at once
    // and the lists fill when they are read); otherwise during construction.
    bool loadRecordsInBackground = false;
    // The program's window is not painted yet: the start-up work (the
    // bootstrap and, in the background, reading the records) waits for
    // releaseBootstrap(), which the window loader calls at the first frame
    // or after 3 s at most.
    bool holdStartUpUntilShown = false;

    // Options of the running program: the real folders and settings file.
    static AppStoreOptions forApplication(const QStringList& arguments);
};

class AppStore : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

    Q_PROPERTY(QString view READ viewName WRITE setViewName NOTIFY viewChanged)
    Q_PROPERTY(QString currentTitle READ currentTitle NOTIFY currentTitleChanged)
    // The records: their list models, search state and labels, and (as
    // records.actions) the record the transcript view shows and what is
    // done with single records.
    Q_PROPERTY(lodra::RecordLibrary* records READ records CONSTANT)
    // The account: sign-in state and actions (the sign-in screen's object).
    Q_PROPERTY(lodra::AccountSession* account READ account CONSTANT)
    // The live session: the record controls and the live transcript.
    Q_PROPERTY(lodra::LiveSession* live READ live CONSTANT)
    // The file-job queue, as a list model (one row per job).
    Q_PROPERTY(lodra::FileQueue* files READ files CONSTANT)
    // The microphones, the default one and the source menu's choice.
    Q_PROPERTY(lodra::AudioInputs* inputs READ inputs CONSTANT)
    // Hotkey dictation: the listener, global input, the hotkey's label.
    Q_PROPERTY(lodra::DictationService* dictation READ dictation CONSTANT)
    // The toast at the bottom of the window (text, visible).
    Q_PROPERTY(lodra::Toaster* toaster READ toaster CONSTANT)
    // The models: install states, downloads, trial runs, the two choices and
    // the model lists.
    Q_PROPERTY(lodra::ModelCenter* models READ models CONSTANT)
    // The settings the user keeps (the settings page, the sidebar's width,
    // the onboarding), and software updates.
    Q_PROPERTY(lodra::Preferences* preferences READ preferences CONSTANT)
    Q_PROPERTY(lodra::Updates* updates READ updates CONSTANT)
    // The close button's question: keep running in the background or quit.
    Q_PROPERTY(bool closeQuestion READ closeQuestion NOTIFY closeQuestionChanged)
    // A folder another user could have planted files in (the data folder,
    // its records or sessions folder, the settings folder), which Lodra
    // does not use: the notice that names it.
    Q_PROPERTY(lodra::FolderNotice* folderNotice READ folderNotice CONSTANT)
    // What a quit says of transcripts that are not on disk (its question).
    Q_PROPERTY(lodra::UnsavedAtQuit* unsavedAtQuit READ unsavedAtQuit CONSTANT)

public:
    explicit AppStore(AppStoreOptions options, QObject* parent = nullptr);
    ~AppStore() override;

    // The QML singleton is the store that main() made (C++ ownership).
    static AppStore* create(QQmlEngine* engine, QJSEngine* js);
    static void setQmlInstance(AppStore* store);

    // ---- the feature objects ----
    [[nodiscard]] LiveSession* live() const { return live_.get(); }
    [[nodiscard]] FileQueue* files() const { return fileQueue_.get(); }
    // The records, their screens' state and the actions on single records.
    [[nodiscard]] RecordLibrary* records() const { return library_; }
    // Hotkey dictation (its controller is made on first use).
    [[nodiscard]] DictationService* dictation() const { return dictation_; }
    [[nodiscard]] ModelCenter* models() const { return models_; }
    [[nodiscard]] AccountSession* account() const { return account_; }
    [[nodiscard]] Preferences* preferences() const { return preferences_; }
    [[nodiscard]] Updates* updates() const { return updates_; }
    [[nodiscard]] AudioInputs* inputs() const { return inputs_; }
    [[nodiscard]] Toaster* toaster() const { return toaster_; }
    [[nodiscard]] FolderNotice* folderNotice() const { return folderNotice_; }
    // The toasts and the sound settings, as every feature tells the user.
    [[nodiscard]] Feedback& feedback() const { return *feedback_; }
    // The interface texts and their language (the QML singleton "Texts").
    [[nodiscard]] UiTexts& texts() const { return *texts_; }
    [[nodiscard]] const L10n& strings() const { return texts_->strings(); }

    // ---- parts the objects share ----
    // The live engine; dictation drives it too.
    [[nodiscard]] LiveTranscriptionEngine& engine() { return *engine_; }
    // The diarizer, built once and kept; shared by file jobs and the live
    // session's speaker labelling. Build it off the main thread with the
    // files of models()->diarizerModelFiles().
    [[nodiscard]] const std::shared_ptr<DiarizerFactory>& diarizers() const { return diarizers_; }
    [[nodiscard]] Settings& settings() { return *settings_; }
    [[nodiscard]] const QString& dataRoot() const { return dataRoot_; }
    // The store's clock.
    [[nodiscard]] QDateTime now() const { return now_(); }

    // ---- navigation ----
    [[nodiscard]] AppView view() const { return view_; }
    void setView(AppView view);
    [[nodiscard]] QString viewName() const;
    void setViewName(const QString& name);
    [[nodiscard]] AppView previousView() const { return previousView_; }
    // Back buttons: return to the screen that was left for history or a record.
    Q_INVOKABLE void goBack();
    Q_INVOKABLE void showHistory();
    [[nodiscard]] QString currentTitle() const;

    // ---- start-up and time ----
    // Runs once; later calls do nothing. The root view calls it whenever it is shown.
    // While the bootstrap is held, a call is remembered and runs on release.
    Q_INVOKABLE void bootstrap();
    [[nodiscard]] bool bootstrapped() const { return bootstrapped_; }
    // The application holds the bootstrap (the services it starts) and the
    // records' reading until its window's first frame is on screen; releasing
    // runs a bootstrap asked for meanwhile and starts the reading. Main thread.
    void holdBootstrap();
    void releaseBootstrap();
    // Once a second on the main thread (the store's own timer).
    void tick();
    // A part of the program that is missing or damaged (one of its modules):
    // the user reads `sentence` once, in a toast that stays three times as
    // long as others, and no other toast takes its place before that time
    // (nor is it dropped while it waits, however many follow it); parts
    // found missing while it shows or waits join it.
    void tellMissingPart(const QString& sentence);
    // The engines' module could not be opened: told once, and the live page
    // says so (and why) where it would say it is ready.
    void enginesUnavailable(const std::exception_ptr& why);
    // The program was not registered for "lodra:" links: `where` (a folder,
    // link or file on the way) is another user's or open to other users'
    // writes. Told once, in a toast.
    void tellLinkHandlerSkipped(const QString& where);

    // ---- quitting, and the window's close button ----
    // Ctrl+Q and the tray's "Quit Lodra": the application ends (quitRequested),
    // unless that would lose a transcript: the window then asks first.
    Q_INVOKABLE void quitApplication();
    [[nodiscard]] UnsavedAtQuit* unsavedAtQuit() const { return unsavedAtQuit_; }
    // After the event loop: the settings changes still waiting (another
    // Lodra holds the file's lock, the disk refused them) are saved,
    // waiting at most `bound`; what is still not saved is told in a desktop
    // notification, the window being gone. Returns whether all is saved.
    bool settleSettingsBeforeQuit(std::chrono::milliseconds bound);
    // The window's close button. True: the window may go (Lodra keeps
    // running for the hotkey), with a tray icon or once the user chose to
    // keep running. Once the user chose to quit, quits instead. Otherwise
    // asks (closeQuestion) and keeps the window; the answer is remembered.
    Q_INVOKABLE bool requestWindowClose();
    [[nodiscard]] bool closeQuestion() const { return closeQuestion_; }
    // The question's answer: keep running (the window hides) or quit.
    Q_INVOKABLE void answerCloseQuestion(bool keepRunning);
    Q_INVOKABLE void dismissCloseQuestion();

    // ---- data folders that are not the user's own ----
    // The data folder, or its records or sessions folder, found at start-up
    // to be another user's, open to every user's writes, not a folder of its
    // own, or in a home that is not the user's: not used at all (told by
    // folderNotice()).
    [[nodiscard]] const std::optional<RefusedFolder>& refusedFolder() const { return refusedFolder_; }

signals:
    void viewChanged();
    void currentTitleChanged();
    // Another launch of the application, or the tray, asked to show the window.
    void showWindowRequested();
    // The window goes out of sight; Lodra keeps running.
    void hideWindowRequested();
    // The application is to end (the program quits its event loop).
    void quitRequested();
    void closeQuestionChanged();

private:
    void showToast(const QString& text) { feedback_->toast(text); }
    // What every feature object is given alike: texts, feedback, the clock.
    [[nodiscard]] FeatureContext featureContext() const { return {*texts_, *feedback_, now_}; }
    [[nodiscard]] std::unique_ptr<FileQueue> makeFileQueue();
    [[nodiscard]] std::unique_ptr<LiveSession> makeLiveSession();
    [[nodiscard]] DictationService* makeDictationService();
    // Where live sessions keep their journals and recordings while they run;
    // empty (no journal, nothing recovered) when it or the data folder is
    // refused.
    [[nodiscard]] std::filesystem::path sessionsFolder() const;
    // Tells the folders found refused at start-up (the settings' too), and
    // those found since, and shows the screens' lines.
    void tellRefusedFolders();
    // The sessions a crash cut short become records once the records are
    // loaded.
    void recoverUnfinishedSessions();
    void makeModelCenter(const AppStoreOptions& options);
    void chooseSaveFile(const QString& folder, const QString& fileName, FileDialogs::Answer answer);
    void chooseFolder(const QString& start, const QString& label, FileDialogs::Answer answer);
    // The open dialog for audio and video files, several at once, in the
    // folder files were last added from (else the home folder).
    void chooseMediaFiles(std::function<void(const QStringList&)> answer);

    std::shared_ptr<Settings> settings_;
    AppView view_ = AppView::live;
    AppView previousView_ = AppView::live;
    RecordLibrary* library_ = nullptr; // a child
    AppServices services_;
    std::function<QDateTime()> now_;
    QString dataRoot_;
    Toaster* toaster_ = nullptr; // a child
    std::unique_ptr<Feedback> feedback_;

    UiTexts* texts_ = nullptr; // a child
    Preferences* preferences_ = nullptr; // a child
    AccountSession* account_ = nullptr; // child of the store
    Updates* updates_ = nullptr; // a child
    AudioInputs* inputs_ = nullptr; // a child
    // A child; deleted in the destructor's body, before the engine its
    // controller drives.
    DictationService* dictation_ = nullptr;
    std::unique_ptr<LiveTranscriptionEngine> engine_;
    // A child; deleted first in the destructor's body, stopping its
    // downloads while the rest still stands.
    ModelCenter* models_ = nullptr;
    QTimer tickTimer_;
    bool bootstrapped_ = false;
    bool bootstrapHeld_ = false;
    bool bootstrapAsked_ = false;
    bool recordsLoadHeld_ = false;
    bool linkHandlerSkippedTold_ = false;
    std::unique_ptr<LiveSession> live_;

    bool closeQuestion_ = false;
    UnsavedAtQuit* unsavedAtQuit_ = nullptr; // a child
    int toastDurationMs_ = 0;
    // What the toast of missing parts says (while it shows, another joins it).
    QString missingPartsToast_;
    std::optional<RefusedFolder> refusedFolder_;
    FolderNotice* folderNotice_ = nullptr; // a child

    std::shared_ptr<DiarizerFactory> diarizers_ = std::make_shared<DiarizerFactory>();
    // Last: it goes first, stopping its jobs while the rest still stands.
    std::unique_ptr<FileQueue> fileQueue_;

    static QPointer<AppStore> qmlInstance_;
};

} // namespace lodra
