#pragma once
// The application store: the one object that holds the application's state
// on the main thread. Every screen reads its properties and calls its
// methods; each area of the application adds members of its own. Everything
// here is main-thread only; callbacks that longer-lived parts call back into
// the store hold it through a QPointer and do nothing once it is gone.
//
// Setters of persisted settings save the value and run their side effects on
// every write, also when the value is unchanged; the change signal is emitted
// only when the value changed.
#include "Lodra/account/account_session.h"
#include "Lodra/account/auth_user.h"
#include "Lodra/app/app_services.h"
#include "Lodra/app/app_view.h"
#include "Lodra/files/file_job.h"
#include "Lodra/live/audio_inputs.h"
#include "Lodra/live/live_entry.h"
#include "Lodra/live/live_entry_model.h"
#include "Lodra/live/live_session.h"
#include "Lodra/models/model_center.h"
#include "Lodra/records/record_library.h"
#include "Lodra/records/record_queries.h"
#include "Lodra/records/record_store.h"
#include "Lodra/records/record_texts.h"
#include "Lodra/core/settings.h"
#include "Lodra/records/transcript_record.h"
#include "Lodra/files/file_queue.h"
#include "Lodra/records/speaker_separation.h"
#include "Nerova/models/model_library.h"
#include "Lodra/dictation/hotkey_spec.h"
#include "Lodra/core/l10n.h"
#include "Lodra/core/l10n_table.h"
#include "Lodra/core/ui_texts.h"
#include "Lodra/core/toaster.h"
#include "Lodra/settings/update_prompt.h"

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QTimer>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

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
    int tickIntervalMs = 1000;
    // Read the records on a worker (the program: the window shows at once
    // and the lists fill when they are read); otherwise during construction.
    bool loadRecordsInBackground = false;
    // The program's window is not painted yet: the start-up work (the
    // bootstrap and, in the background, reading the records) waits for
    // releaseBootstrap(), or 3 s at most.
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
    // The record the transcript view shows, with its segments and summary
    // line (built once per selection); rows compare selectedRecordId.
    Q_PROPERTY(QVariant selectedRecord READ selectedRecordValue NOTIFY selectedRecordChanged)
    Q_PROPERTY(QString selectedRecordId READ selectedRecordId NOTIFY selectedRecordChanged)
    // The records and their list models (recent, history, dictation).
    Q_PROPERTY(lodra::RecordLibrary* recordLibrary READ recordLibrary CONSTANT)
    Q_PROPERTY(int transcriptCount READ transcriptCount NOTIFY transcriptCountChanged)
    Q_PROPERTY(QVariantList dictationDays READ dictationDaysValue NOTIFY dictationDaysChanged)
    Q_PROPERTY(QVariant pendingDelete READ pendingDeleteValue NOTIFY pendingDeleteChanged)
    Q_PROPERTY(QString historySearch READ historySearch WRITE setHistorySearch NOTIFY historySearchChanged)
    Q_PROPERTY(QString historyFilter READ historyFilterName WRITE setHistoryFilterName NOTIFY historyFilterChanged)
    Q_PROPERTY(QString dictationSearch READ dictationSearch WRITE setDictationSearch NOTIFY dictationSearchChanged)
    Q_PROPERTY(QString liveModelID READ liveModelID WRITE setLiveModelID NOTIFY liveModelIDChanged)
    Q_PROPERTY(QString fileModelID READ fileModelID WRITE setFileModelID NOTIFY fileModelIDChanged)
    Q_PROPERTY(QVariantMap modelStates READ modelStatesValue NOTIFY modelStatesChanged)
    Q_PROPERTY(QVariantList modelRows READ modelRowsValue NOTIFY modelStatesChanged)
    Q_PROPERTY(QStringList readyModelOptions READ readyModelOptionIds NOTIFY modelStatesChanged)
    Q_PROPERTY(QStringList experimentalModelOptions READ experimentalModelOptionIds NOTIFY modelStatesChanged)
    Q_PROPERTY(QString storageLabel READ storageLabel NOTIFY storageLabelChanged)
    Q_PROPERTY(QString greeting READ greeting NOTIFY greetingChanged)
    Q_PROPERTY(qint64 pendingJobCount READ pendingJobCount NOTIFY queueChanged)
    Q_PROPERTY(bool isLiveIdle READ isLiveIdle NOTIFY liveIdleChanged)
    Q_PROPERTY(double sidebarWidth READ sidebarWidth WRITE setSidebarWidth NOTIFY sidebarWidthChanged)
    Q_PROPERTY(QString language READ languageRaw WRITE setLanguageRaw NOTIFY languageChanged)
    Q_PROPERTY(QString outputDir READ outputDir WRITE setOutputDir NOTIFY outputDirChanged)
    Q_PROPERTY(QString outputDirDisplayPath READ outputDirDisplayPath NOTIFY outputDirChanged)
    Q_PROPERTY(bool notifyDone READ notifyDone WRITE setNotifyDone NOTIFY notifyDoneChanged)
    Q_PROPERTY(bool smartPunct READ smartPunct WRITE setSmartPunct NOTIFY smartPunctChanged)
    Q_PROPERTY(bool diarization READ diarization WRITE setDiarization NOTIFY diarizationChanged)
    Q_PROPERTY(bool showTimestamps READ showTimestamps WRITE setShowTimestamps NOTIFY showTimestampsChanged)
    Q_PROPERTY(bool speakerLabels READ speakerLabels WRITE setSpeakerLabels NOTIFY speakerLabelsChanged)
    Q_PROPERTY(bool saveAudio READ saveAudio WRITE setSaveAudio NOTIFY saveAudioChanged)
    Q_PROPERTY(bool showOnboarding READ showOnboarding WRITE setShowOnboarding NOTIFY showOnboardingChanged)
    Q_PROPERTY(QVariant currentUser READ currentUserValue NOTIFY currentUserChanged)
    Q_PROPERTY(bool authInFlight READ authInFlight NOTIFY authInFlightChanged)
    // The account: sign-in state and actions (the sign-in screen's object).
    Q_PROPERTY(lodra::AccountSession* account READ account CONSTANT)
    // Whether this build offers sign-in (the sign-in screen appears only then).
    Q_PROPERTY(bool signInAvailable READ signInAvailable CONSTANT)
    Q_PROPERTY(bool recording READ recording WRITE setRecording NOTIFY recordingChanged)
    Q_PROPERTY(bool paused READ paused WRITE setPaused NOTIFY pausedChanged)
    Q_PROPERTY(bool stopping READ stopping WRITE setStopping NOTIFY stoppingChanged)
    Q_PROPERTY(qint64 elapsed READ elapsed WRITE setElapsed NOTIFY elapsedChanged)
    Q_PROPERTY(QVariantList audioLevels READ audioLevelsValue NOTIFY audioLevelsChanged)
    // The live transcript: final segments and marks (roles kind, entryId,
    // time, speaker, text, n).
    Q_PROPERTY(lodra::LiveEntryModel* entries READ entriesModel CONSTANT)
    Q_PROPERTY(QVariant partial READ partialValue NOTIFY partialChanged)
    // The file-job queue, as a list model (one row per job).
    Q_PROPERTY(lodra::FileQueue* queue READ fileQueue CONSTANT)
    Q_PROPERTY(QVariant dictationDateRange READ dictationDateRangeValue NOTIFY dictationDateRangeChanged)
    Q_PROPERTY(QString authProviderInFlight READ authProviderInFlightName NOTIFY authProviderInFlightChanged)
    Q_PROPERTY(QVariantList inputDevices READ inputDevicesValue NOTIFY inputDevicesChanged)
    Q_PROPERTY(QVariant defaultInput READ defaultInputValue NOTIFY defaultInputChanged)
    // The microphones and the default one (inputDevices and defaultInput delegate to it).
    Q_PROPERTY(lodra::AudioInputs* inputs READ inputs CONSTANT)
    Q_PROPERTY(bool dictationEnabled READ dictationEnabled WRITE setDictationEnabled NOTIFY dictationEnabledChanged)
    Q_PROPERTY(QVariantMap dictationHotkey READ dictationHotkeyValue NOTIFY dictationHotkeyChanged)
    Q_PROPERTY(QString dictationDotStyle READ dictationDotStyleRaw WRITE setDictationDotStyleRaw NOTIFY dictationDotStyleChanged)
    Q_PROPERTY(qint64 dictationRetentionDays READ dictationRetentionDays WRITE setDictationRetentionDays NOTIFY dictationRetentionDaysChanged)
    Q_PROPERTY(bool axTrusted READ axTrusted NOTIFY axTrustedChanged)
    // Why global input is unavailable: "" when it is, else "wayland",
    // "noDisplay" or "missingExtensions"; axIssueText says it in words.
    Q_PROPERTY(QString axIssue READ axIssue NOTIFY axTrustedChanged)
    Q_PROPERTY(bool hotkeyCapturing READ hotkeyCapturing WRITE setHotkeyCapturing NOTIFY hotkeyCapturingChanged)
    Q_PROPERTY(QString toast READ toastText NOTIFY toastChanged)
    Q_PROPERTY(bool toastVisible READ toastVisible NOTIFY toastChanged)
    // The toast itself (text, visible), for features that raise toasts.
    Q_PROPERTY(lodra::Toaster* toaster READ toaster CONSTANT)
    // The models: install states, downloads, trial runs, the two choices and
    // the model lists; the model members below delegate to it.
    Q_PROPERTY(lodra::ModelCenter* models READ models CONSTANT)
    // The update card: "idle", "available", "downloading" or "ready", and the
    // version on offer.
    Q_PROPERTY(QString updatePhase READ updatePhase NOTIFY updatePhaseChanged)
    Q_PROPERTY(QString updateVersion READ updateVersion NOTIFY updatePhaseChanged)
    // The settings page's model rows and the onboarding's engines (list models).
    Q_PROPERTY(lodra::ModelListModel* modelList READ modelList CONSTANT)
    Q_PROPERTY(lodra::ModelListModel* engineChoices READ engineChoices CONSTANT)
    // The in-app update window (null while updates are inert).
    Q_PROPERTY(lodra::UpdatePrompt* updatePrompt READ updatePrompt CONSTANT)
    // The close button's question: keep running in the background or quit.
    Q_PROPERTY(bool closeQuestion READ closeQuestion NOTIFY closeQuestionChanged)

public:
    explicit AppStore(AppStoreOptions options, QObject* parent = nullptr);
    ~AppStore() override;

    // The QML singleton is the store that main() made (C++ ownership).
    static AppStore* create(QQmlEngine* engine, QJSEngine* js);
    static void setQmlInstance(AppStore* store);

    // ---- navigation and records ----
    [[nodiscard]] AppView view() const { return view_; }
    void setView(AppView view);
    [[nodiscard]] QString viewName() const;
    void setViewName(const QString& name);
    [[nodiscard]] AppView previousView() const { return previousView_; }
    // Back buttons: return to the screen that was left for history or a record.
    Q_INVOKABLE void goBack();
    [[nodiscard]] const std::optional<TranscriptRecord>& selectedRecord() const { return selectedRecord_; }
    [[nodiscard]] QVariant selectedRecordValue() const { return selectedRecordValue_; }
    [[nodiscard]] QString selectedRecordId() const;
    [[nodiscard]] RecordLibrary* recordLibrary() const { return library_; }
    // Every record in full, newest first (expands them all).
    [[nodiscard]] QList<TranscriptRecord> records() const { return library_->records(); }
    // Puts a new or changed record at the front of the list (replacing one
    // with the same id) and saves it; a failed save is told in a toast and
    // returned. Callers: live sessions, file jobs, dictation.
    std::error_code insertRecord(const TranscriptRecord& record);
    // Saves a changed record and puts it back in its place (and in the
    // transcript view when it shows it). A record deleted meanwhile is left
    // deleted; a failed save is told as insertRecord tells it.
    void updateRecord(const TranscriptRecord& record);
    [[nodiscard]] const std::optional<TranscriptRecord>& pendingDelete() const { return pendingDelete_; }
    void setPendingDelete(std::optional<TranscriptRecord> record);
    [[nodiscard]] QVariant pendingDeleteValue() const;
    // By record id (the UUID text), for the screens' delete controls.
    Q_INVOKABLE void requestDelete(const QString& recordId);
    Q_INVOKABLE void cancelDelete() { setPendingDelete(std::nullopt); }
    [[nodiscard]] QString historySearch() const { return library_->historySearch(); }
    void setHistorySearch(const QString& text) { library_->setHistorySearch(text); }
    [[nodiscard]] std::optional<RecordOrigin> historyFilter() const { return library_->historyFilter(); }
    void setHistoryFilter(std::optional<RecordOrigin> origin) { library_->setHistoryFilter(origin); }
    [[nodiscard]] QString historyFilterName() const;
    void setHistoryFilterName(const QString& name);
    [[nodiscard]] QString dictationSearch() const { return library_->dictationSearch(); }
    void setDictationSearch(const QString& text) { library_->setDictationSearch(text); }
    [[nodiscard]] const std::optional<DateRange>& dictationDateRange() const { return library_->dictationDateRange(); }
    Q_INVOKABLE void clearDictationDateRange();
    // Whole days from the earlier date's day to the later date's day.
    Q_INVOKABLE void setDictationDateRange(const QDateTime& a, const QDateTime& b);
    [[nodiscard]] int transcriptCount() const { return library_->transcriptCount(); }
    [[nodiscard]] QVariantList dictationDaysValue() const { return library_->dictationDaysValue(); }
    Q_INVOKABLE void copyRecordTextById(const QString& recordId);
    Q_INVOKABLE QString recordSummaryLineById(const QString& recordId) const;

    [[nodiscard]] RecordTexts recordTexts() const;
    [[nodiscard]] CalendarContext calendar() const;
    Q_INVOKABLE QString timeLabel(const QDateTime& date) const;
    Q_INVOKABLE QString dayLabel(const QDateTime& date) const;
    // The dictation hotkey's label in the interface language.
    Q_INVOKABLE QString dictationHotkeyText() const { return dictationHotkey_.displayText(language()); }
    [[nodiscard]] QList<TranscriptRecord> transcriptRecords() const;
    [[nodiscard]] QList<TranscriptRecord> dictationRecords() const;
    [[nodiscard]] QList<TranscriptRecord> filteredRecords() const;
    [[nodiscard]] QList<TranscriptRecord> filteredDictationRecords() const;
    [[nodiscard]] QList<QDate> dictationDays() const;
    [[nodiscard]] QList<DayGroup> groupDictationByDay() const;
    void copyRecordText(const TranscriptRecord& record);
    Q_INVOKABLE void showHistory();
    [[nodiscard]] QString currentTitle() const;
    [[nodiscard]] QString recordSummaryLine(const TranscriptRecord& record) const;
    void openRecord(const TranscriptRecord& record);
    Q_INVOKABLE void openRecordById(const QString& recordId);
    // Deletes the record in pendingDelete: its file, its kept recording, its
    // place in the list and, when shown, the transcript view.
    Q_INVOKABLE void deleteRecord();
    // Saves a finished dictation as a record of origin dictation (not opened).
    void handleDictationResult(const QString& text, const std::vector<DictationSegment>& segments, qint64 durationSeconds);
    [[nodiscard]] std::optional<TranscriptRecord> recordById(const QUuid& id) const;

    // ---- export ----
    [[nodiscard]] QString exportText(const TranscriptRecord& record) const;
    [[nodiscard]] QString srtText(const TranscriptRecord& record) const;
    // Save dialog in the output folder (created when missing); a written file
    // shows `toastText`, a failed write the export-failed toast, a cancelled
    // dialog nothing.
    void saveExport(const QString& fileName, const QString& contents, const QString& toastText);
    Q_INVOKABLE void copyAll();
    Q_INVOKABLE void exportTXT();
    Q_INVOKABLE void exportSRT();
    void openJobRecord(const FileJob& job);
    // The job's record, or the transcript its record could not keep.
    void exportJobSRT(const FileJob& job);
    void exportJobTXT(const FileJob& job);
    // The queue rows' buttons, by job id; an unknown job does nothing.
    Q_INVOKABLE void openJobRecordById(const QString& jobId);
    Q_INVOKABLE void exportJobSRTById(const QString& jobId);
    Q_INVOKABLE void exportJobTXTById(const QString& jobId);
    Q_INVOKABLE void saveJobAgain(const QString& jobId) { fileQueue_->saveAgain(jobId); }

    // ---- models (ModelCenter does the work; these delegate) ----
    [[nodiscard]] ModelCenter* models() const { return models_; }
    [[nodiscard]] nerova::ModelLibrary& modelLibrary() { return models_->library(); }
    [[nodiscard]] const std::map<QString, nerova::ModelInstallState>& modelStates() const { return models_->states(); }
    // The state of a model; notInstalled when none is recorded.
    [[nodiscard]] nerova::ModelInstallState installState(const QString& id) const { return models_->installState(id); }
    [[nodiscard]] QVariantMap modelStatesValue() const { return models_->statesValue(); }
    void refreshModelStates() { models_->refreshStates(); }
    void handleModelLibraryEvent(const nerova::ModelLibraryEvent& event) { models_->handleLibraryEvent(event); }
    using ModelCheck = lodra::ModelCheck;
    [[nodiscard]] ModelCheck modelCheck(const QString& id) const { return models_->check(id); }
    [[nodiscard]] std::optional<ModelProbeResult> modelDamage(const QString& id) const { return models_->damage(id); }
    void verifyModel(const QString& id, std::function<void(bool sound)> then = {}) { models_->verify(id, std::move(then)); }
    void prewarmLiveModel() { models_->prewarmLiveModel(); }
    void adoptInstalledModel(const QString& id, bool sound) { models_->adoptInstalledModel(id, sound); }
    void ensureDiarizationModels(bool announce) { models_->ensureDiarizationModels(announce); }
    Q_INVOKABLE void ensurePunctuationModel() { models_->ensurePunctuationModel(); }
    // The live engine's context: the live model's folder only once it
    // passed its trial run, and the punctuation model while smart
    // punctuation is on.
    [[nodiscard]] LiveEngineContext liveEngineContext() const;
    [[nodiscard]] std::optional<std::filesystem::path> punctuationModelPath() const { return models_->punctuationModelPath(); }
    [[nodiscard]] QString liveModelID() const { return models_->liveModelID(); }
    [[nodiscard]] QString fileModelID() const { return models_->fileModelID(); }
    // Plain writes; the menus call chooseLiveModel / chooseFileModel, which also persist.
    void setLiveModelID(const QString& id) { models_->setLiveModelID(id); }
    void setFileModelID(const QString& id) { models_->setFileModelID(id); }
    Q_INVOKABLE void chooseLiveModel(const QString& id) { models_->chooseLiveModel(id); }
    Q_INVOKABLE void chooseFileModel(const QString& id) { models_->chooseFileModel(id); }
    Q_INVOKABLE QVariantMap catalogEntryValue(const QString& id, bool english) const
    {
        return models_->catalogEntryValue(id, english);
    }
    void persistModelSelection() { models_->persistSelection(); }
    // The catalog entry of `id`, or the first entry when no entry has that id.
    [[nodiscard]] ModelCatalogEntry catalogEntry(const QString& id) const { return ModelCenter::catalogEntry(id); }
    [[nodiscard]] ModelCatalogEntry fileModelEntry() const { return catalogEntry(fileModelID()); }
    [[nodiscard]] std::vector<ModelRow> modelRows() const { return models_->modelRows(); }
    [[nodiscard]] QVariantList modelRowsValue() const { return models_->modelRowsValue(); }
    [[nodiscard]] std::vector<ModelCatalogEntry> readyModelOptions() const { return models_->readyModelOptions(); }
    [[nodiscard]] std::vector<ModelCatalogEntry> experimentalModelOptions() const { return models_->experimentalModelOptions(); }
    [[nodiscard]] QStringList readyModelOptionIds() const { return models_->readyModelOptionIds(); }
    [[nodiscard]] QStringList experimentalModelOptionIds() const { return models_->experimentalModelOptionIds(); }
    [[nodiscard]] QString storageLabel() const { return models_->storageLabel(); }
    Q_INVOKABLE void downloadModel(const QString& id) { models_->downloadModel(id); }
    Q_INVOKABLE void cancelModelDownload(const QString& id) { models_->cancelModelDownload(id); }

    [[nodiscard]] QString greeting() const;
    [[nodiscard]] qint64 pendingJobCount() const;
    [[nodiscard]] bool isLiveIdle() const;
    [[nodiscard]] std::vector<TranscriptSegment> liveSegments() const;

    // ---- live and file state (written by the live session and the file queue) ----
    [[nodiscard]] const std::vector<LiveEntry>& entries() const { return live_->entries(); }
    [[nodiscard]] LiveEntryModel* entriesModel() const { return live_->entriesModel(); }
    // Announces only the rows that changed (see LiveEntryModel::setEntries).
    void setEntries(std::vector<LiveEntry> entries) { live_->setEntries(std::move(entries)); }
    [[nodiscard]] const std::optional<TranscriptSegment>& partial() const { return live_->partial(); }
    void setPartial(std::optional<TranscriptSegment> partial) { live_->setPartial(std::move(partial)); }
    [[nodiscard]] const std::vector<FileJob>& queue() const { return fileQueue_->jobs(); }
    void setQueue(std::vector<FileJob> queue) { fileQueue_->setJobs(std::move(queue)); }
    [[nodiscard]] FileQueue* fileQueue() const { return fileQueue_.get(); }
    [[nodiscard]] QVariant partialValue() const;

    // ---- file jobs (the queue does the work) ----
    // Queues the audio and video files among `files`; the others are left
    // out, with a toast that names them.
    Q_INVOKABLE void addFiles(const QList<QUrl>& files);
    Q_INVOKABLE void cancelJob(const QString& id) { fileQueue_->cancelJob(id); }
    // The open dialog for audio and video files, several at once, in the
    // folder files were last added from (else the home folder); the chosen
    // ones are added.
    Q_INVOKABLE void chooseFiles();
    void processNextJob() { fileQueue_->processNextJob(); }
    // Writes the record; once written, lists it first (as insertRecord does).
    // Returns why it could not be written, and then lists nothing.
    std::error_code saveNewRecord(const TranscriptRecord& record);
    // The diarizer, built once and kept; shared by file jobs and the live
    // session's speaker labelling. Build it off the main thread with the
    // files of diarizerModelFiles().
    [[nodiscard]] const std::shared_ptr<DiarizerFactory>& diarizers() const { return diarizers_; }
    // The installed speaker-separation model files; none while either is missing.
    [[nodiscard]] std::optional<DiarizerModelFiles> diarizerModelFiles() const { return models_->diarizerModelFiles(); }
    [[nodiscard]] QVariant dictationDateRangeValue() const;

    // ---- settings (persisted) ----
    [[nodiscard]] double sidebarWidth() const { return sidebarWidth_; }
    // Clamps to 200…360, then saves.
    Q_INVOKABLE void setSidebarWidth(double width);
    // While the divider is dragged: the width follows the pointer (clamped)
    // without a write; the release saves it once.
    Q_INVOKABLE void dragSidebarWidth(double width);
    Q_INVOKABLE void endSidebarDrag();
    [[nodiscard]] UILanguage language() const { return texts_->language(); }
    void setLanguage(UILanguage language);
    [[nodiscard]] QString languageRaw() const { return texts_->languageRaw(); }
    void setLanguageRaw(const QString& raw);
    [[nodiscard]] QString outputDir() const { return outputDir_; }
    void setOutputDir(const QString& path);
    [[nodiscard]] bool smartPunct() const { return smartPunct_; }
    void setSmartPunct(bool on);
    [[nodiscard]] bool diarization() const { return diarization_; }
    void setDiarization(bool on);
    [[nodiscard]] bool saveAudio() const { return saveAudio_; }
    void setSaveAudio(bool on);
    [[nodiscard]] bool dictationEnabled() const { return dictationEnabled_; }
    void setDictationEnabled(bool on);
    [[nodiscard]] const HotkeySpec& dictationHotkey() const { return dictationHotkey_; }
    void setDictationHotkey(const HotkeySpec& hotkey);
    // A hotkey from the recorder: kept unless another X client holds the
    // chord, in which case the old hotkey stays and a toast says why.
    Q_INVOKABLE void chooseDictationHotkey(int keyCode, qulonglong modifiersRaw, bool isModifierOnly);
    [[nodiscard]] QVariantMap dictationHotkeyValue() const;
    [[nodiscard]] DictationDotStyle dictationDotStyle() const { return dictationDotStyle_; }
    void setDictationDotStyle(DictationDotStyle style);
    [[nodiscard]] QString dictationDotStyleRaw() const { return rawValue(dictationDotStyle_); }
    void setDictationDotStyleRaw(const QString& raw);
    [[nodiscard]] qint64 dictationRetentionDays() const { return dictationRetentionDays_; }
    void setDictationRetentionDays(qint64 days);
    [[nodiscard]] bool hotkeyCapturing() const { return hotkeyCapturing_; }
    // Not saved: suspends the global hotkey while a new one is recorded.
    void setHotkeyCapturing(bool capturing);

    // ---- plain published state ----
    [[nodiscard]] bool notifyDone() const { return notifyDone_; }
    void setNotifyDone(bool on);
    [[nodiscard]] bool showTimestamps() const { return showTimestamps_; }
    void setShowTimestamps(bool on);
    [[nodiscard]] bool speakerLabels() const { return speakerLabels_; }
    void setSpeakerLabels(bool on);
    [[nodiscard]] bool showOnboarding() const { return showOnboarding_; }
    void setShowOnboarding(bool on);
    [[nodiscard]] const std::optional<QString>& onboardingModelChoice() const { return models_->onboardingChoice(); }
    void setOnboardingModelChoice(std::optional<QString> id) { models_->setOnboardingChoice(std::move(id)); }
    // ---- account (AccountSession owns the state; these delegate) ----
    [[nodiscard]] AccountSession* account() const { return account_; }
    [[nodiscard]] const std::optional<AuthUser>& currentUser() const { return account_->currentUser(); }
    void setCurrentUser(std::optional<AuthUser> user) { account_->setCurrentUser(std::move(user)); }
    [[nodiscard]] QVariant currentUserValue() const { return account_->currentUserValue(); }
    [[nodiscard]] bool authInFlight() const { return account_->authInFlight(); }
    [[nodiscard]] std::optional<AuthProvider> authProviderInFlight() const { return account_->authProviderInFlight(); }
    [[nodiscard]] QString authProviderInFlightName() const { return account_->authProviderInFlightName(); }
    [[nodiscard]] bool signInAvailable() const { return account_->signInAvailable(); }
    Q_INVOKABLE void signInWithApple() { account_->signInWithApple(); }
    Q_INVOKABLE void signInWithGoogle() { account_->signInWithGoogle(); }
    Q_INVOKABLE void signOut() { account_->signOut(); }
    void completeSignIn(const AuthUser& user) { account_->completeSignIn(user); }
    void handleAuthError(const SignInFailure& failure) { account_->handleAuthError(failure); }
    static std::optional<AuthUser> loadSavedUser(const Settings& settings) { return AccountSession::loadSavedUser(settings); }

    // ---- the live session (LiveSession does the work) ----
    [[nodiscard]] LiveSession& live() { return *live_; }
    [[nodiscard]] bool recording() const { return live_->recording(); }
    void setRecording(bool on) { live_->setRecording(on); }
    [[nodiscard]] bool paused() const { return live_->paused(); }
    void setPaused(bool on) { live_->setPaused(on); }
    [[nodiscard]] bool stopping() const { return live_->stopping(); }
    void setStopping(bool on) { live_->setStopping(on); }
    [[nodiscard]] qint64 elapsed() const { return live_->elapsed(); }
    void setElapsed(qint64 seconds) { live_->setElapsed(seconds); }
    [[nodiscard]] const std::vector<float>& audioLevels() const { return live_->audioLevels(); }
    void setAudioLevels(std::vector<float> levels) { live_->setAudioLevels(std::move(levels)); }
    Q_INVOKABLE void toggleRecording() { live_->toggleRecording(); }
    Q_INVOKABLE void togglePause() { live_->togglePause(); }
    Q_INVOKABLE void addMark() { live_->addMark(); }
    void handleLiveEvent(const LiveEvent& event) { live_->handleEvent(event); }
    void finishLiveSession() { live_->finishSession(); }
    void resetLiveState() { live_->resetState(); }
    [[nodiscard]] ModelCatalogEntry liveModelEntry() const { return catalogEntry(liveModelID()); }
    // The audio `record` plays: its kept recording, else its source file.
    [[nodiscard]] std::optional<std::filesystem::path> audioFileURL(const TranscriptRecord& record) const;
    // By record id, for QML: a file URL, or an empty one.
    Q_INVOKABLE QUrl audioFileURLById(const QString& recordId) const;
    // Before the application quits: lets a live session's record and
    // recording be written, at most `timeoutMs`.
    bool settleBeforeQuit(int timeoutMs) { return live_->settleBeforeQuit(timeoutMs); }
    [[nodiscard]] QVariantList audioLevelsValue() const;
    [[nodiscard]] AudioInputs* inputs() const { return inputs_; }
    [[nodiscard]] const std::vector<AudioInputDevice>& inputDevices() const { return inputs_->devices(); }
    [[nodiscard]] QVariantList inputDevicesValue() const { return inputs_->devicesValue(); }
    [[nodiscard]] const std::optional<AudioInputDevice>& defaultInput() const { return inputs_->defaultInput(); }
    [[nodiscard]] QVariant defaultInputValue() const { return inputs_->defaultInputValue(); }
    // The source menu's choice (see AudioInputs::select).
    Q_INVOKABLE void selectInputDevice(quint32 id) { inputs_->select(id); }
    // The elapsed-time text of whole seconds ("MM:SS", "H:MM:SS").
    Q_INVOKABLE QString formatElapsed(qint64 seconds) const;
    [[nodiscard]] bool axTrusted() const { return axTrusted_; }
    [[nodiscard]] QString axIssue() const { return rawValue(services_.accessibility->issue()); }
    // What keeps global input from working and what the user can do; empty when it works.
    Q_INVOKABLE QString axIssueText() const { return issueText(services_.accessibility->issue(), strings()); }

    // ---- owned parts ----
    [[nodiscard]] LiveTranscriptionEngine& engine() { return *engine_; }
    [[nodiscard]] AudioInputMonitor& inputMonitor() { return inputs_->monitor(); }
    [[nodiscard]] GlobalHotkeyMonitor& hotkeyMonitor() { return *hotkeyMonitor_; }
    [[nodiscard]] UpdateController& updates() { return *updates_; }
    [[nodiscard]] QString updatePhase() const;
    [[nodiscard]] QString updateVersion() const;
    // The update card's click: hands over to the controller's primary action.
    Q_INVOKABLE void performUpdateAction() { updates_->performPrimaryAction(); }
    // The settings footer's button.
    Q_INVOKABLE void checkForUpdatesNow() { updates_->checkNow(); }
    [[nodiscard]] UpdatePrompt* updatePrompt() const { return updates_->prompt(); }
    // Created on first use.
    DictationController& dictation();
    GoogleSignInCoordinator& googleSignIn() { return account_->googleSignIn(); }
    AppleSignInCoordinator& appleSignIn() { return account_->appleSignIn(); }
    [[nodiscard]] Settings& settings() { return *settings_; }
    [[nodiscard]] const QString& dataRoot() const { return dataRoot_; }
    // The store's clock (the calendar's today).
    Q_INVOKABLE [[nodiscard]] QDateTime now() const { return now_(); }

    // ---- text table, toasts, output folder ----
    [[nodiscard]] const L10n& strings() const { return texts_->strings(); }
    // The interface texts and their language (the QML singleton "Texts").
    [[nodiscard]] UiTexts& texts() const { return *texts_; }
    Q_INVOKABLE void showToast(const QString& text) { toaster_->show(text); }
    [[nodiscard]] Toaster* toaster() const { return toaster_; }
    [[nodiscard]] const std::optional<QString>& toast() const { return toaster_->current(); }
    [[nodiscard]] QString toastText() const { return toaster_->text(); }
    [[nodiscard]] bool toastVisible() const { return toaster_->visible(); }
    // The output folder with the home folder written as "~".
    [[nodiscard]] QString outputDirDisplayPath() const;
    // Opens the folder chooser; a confirmed folder becomes the output folder.
    Q_INVOKABLE void chooseOutputDir();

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

    // ---- dictation monitors, trust, retention ----
    void installDictationMonitors();
    void applyHotkeyToMonitor(const HotkeySpec& hotkey);
    Q_INVOKABLE void refreshAccessibilityTrust(bool prompt);
    void pruneDictationHistory();
    [[nodiscard]] QDateTime lastPruneAt() const { return lastPruneAt_; }
    // The hotkey handler: nothing while dictation is off; a toast while a live
    // session runs or stops; otherwise starts or finishes a dictation.
    void handleHotkeyTrigger();
    // The microphone was refused, or the audio server has none: a toast, and
    // the desktop's sound settings open.
    void handleMicDenied();
    void handleMicMissing();
    // An engine error that left a dictation empty, told as a live session's
    // would be.
    void handleEngineFailure(const QString& error);
    // Key presses inside the application (X11 key code): while global hotkeys
    // are unavailable, pressing the dictation hotkey in the window explains why.
    void handleLocalKey(quint32 nativeKeyCode);

    // ---- settings page and onboarding ----
    [[nodiscard]] ModelListModel* modelList() const { return models_->modelList(); }
    [[nodiscard]] ModelListModel* engineChoices() const { return models_->engineChoices(); }
    // Removes a downloaded model; a refusal (bundled, system, not installed) is ignored.
    Q_INVOKABLE void uninstallModel(const QString& id) { models_->uninstallModel(id); }
    // The onboarding's engine: remembered, to become the live and file model
    // once installed, and downloaded.
    Q_INVOKABLE void downloadOnboardingChoice(const QString& id) { models_->downloadOnboardingChoice(id); }
    // Hides the onboarding for good and re-reads the global-input check.
    Q_INVOKABLE void finishOnboarding();
    // Asks the audio server for its microphones again; without one, opens
    // the desktop's sound settings.
    Q_INVOKABLE void requestMicrophone() { inputs_->requestMicrophone(); }

    // ---- URLs opened into the application (sign-in callbacks) ----
    Q_INVOKABLE void handleOpenURL(const QUrl& url);

    // ---- quitting, and the window's close button ----
    // Ctrl+Q and the tray's "Quit Lodra": the application ends (quitRequested).
    Q_INVOKABLE void quitApplication();
    // The window's close button. True: the window may go (Lodra keeps
    // running for the hotkey), with a tray icon or once the user chose to
    // keep running. Once the user chose to quit, quits instead. Otherwise
    // asks (closeQuestion) and keeps the window; the answer is remembered.
    Q_INVOKABLE bool requestWindowClose();
    [[nodiscard]] bool closeQuestion() const { return closeQuestion_; }
    // The question's answer: keep running (the window hides) or quit.
    Q_INVOKABLE void answerCloseQuestion(bool keepRunning);
    Q_INVOKABLE void dismissCloseQuestion();

signals:
    void viewChanged();
    void currentTitleChanged();
    void selectedRecordChanged();
    void transcriptCountChanged();
    void dictationDaysChanged();
    void pendingDeleteChanged();
    void historySearchChanged();
    void historyFilterChanged();
    void dictationSearchChanged();
    void dictationDateRangeChanged();
    void entriesChanged();
    void partialChanged();
    void queueChanged();
    void sidebarWidthChanged();
    void languageChanged();
    void outputDirChanged();
    void notifyDoneChanged();
    void smartPunctChanged();
    void diarizationChanged();
    void showTimestampsChanged();
    void speakerLabelsChanged();
    void saveAudioChanged();
    void showOnboardingChanged();
    void currentUserChanged();
    void authInFlightChanged();
    void authProviderInFlightChanged();
    void recordingChanged();
    void pausedChanged();
    void stoppingChanged();
    void elapsedChanged();
    void audioLevelsChanged();
    void inputDevicesChanged();
    void defaultInputChanged();
    void dictationEnabledChanged();
    void dictationHotkeyChanged();
    void dictationDotStyleChanged();
    void dictationRetentionDaysChanged();
    void axTrustedChanged();
    void hotkeyCapturingChanged();
    void toastChanged();
    void updatePhaseChanged();
    // Another launch of the application, or the tray, asked to show the window.
    void showWindowRequested();
    // The window goes out of sight; Lodra keeps running.
    void hideWindowRequested();
    // The application is to end (the program quits its event loop).
    void quitRequested();
    void closeQuestionChanged();
    void liveModelIDChanged();
    void fileModelIDChanged();
    void modelStatesChanged();
    void storageLabelChanged();
    void greetingChanged();
    void liveIdleChanged();

private:
    [[nodiscard]] std::unique_ptr<FileQueue> makeFileQueue();
    [[nodiscard]] std::unique_ptr<LiveSession> makeLiveSession();
    // Where live sessions keep their journals and recordings while they run.
    [[nodiscard]] std::filesystem::path sessionsFolder() const;
    // The sessions a crash cut short become records once the records are
    // loaded.
    void recoverUnfinishedSessions();
    void setAxTrusted(bool trusted);
    void makeModelCenter(const AppStoreOptions& options);
    void setSelectedRecord(std::optional<TranscriptRecord> record);
    // A record for QML. List rows leave out the segments and the summary line
    // (both cost a walk over every segment); the selected record has them.
    [[nodiscard]] QVariantMap recordValue(const TranscriptRecord& record, bool withSegments) const;
    [[nodiscard]] QVariantMap recordValue(const TranscriptRecord& record, bool withSegments, const RecordTexts& texts,
                                          const CalendarContext& calendar) const;
    void chooseSaveFile(const QString& folder, const QString& fileName, FileDialogs::Answer answer);
    void chooseFolder(const QString& start, const QString& label, FileDialogs::Answer answer);

    std::shared_ptr<Settings> settings_;
    AppView view_ = AppView::live;
    std::optional<TranscriptRecord> selectedRecord_;
    QVariant selectedRecordValue_;
    AppView previousView_ = AppView::live;
    RecordLibrary* library_ = nullptr; // a child
    std::optional<TranscriptRecord> pendingDelete_;
    AppServices services_;
    std::function<QDateTime()> now_;
    QString dataRoot_;
    Toaster* toaster_ = nullptr; // a child

    double sidebarWidth_ = 236;
    UiTexts* texts_ = nullptr; // a child
    QString outputDir_;
    bool notifyDone_ = false;
    bool smartPunct_ = true;
    bool diarization_ = true;
    bool showTimestamps_ = true;
    bool speakerLabels_ = true;
    bool saveAudio_ = true;
    bool showOnboarding_ = true;
    AccountSession* account_ = nullptr; // child of the store
    std::unique_ptr<UpdateController> updates_;
    AudioInputs* inputs_ = nullptr; // a child
    bool dictationEnabled_ = true;
    HotkeySpec dictationHotkey_;
    DictationDotStyle dictationDotStyle_ = DictationDotStyle::classic;
    qint64 dictationRetentionDays_ = 7;
    QDateTime lastPruneAt_;
    bool axTrusted_ = false;
    bool hotkeyCapturing_ = false;
    std::unique_ptr<GlobalHotkeyMonitor> hotkeyMonitor_;
    std::unique_ptr<DictationController> dictation_;
    bool monitorsInstalled_ = false;
    std::unique_ptr<LiveTranscriptionEngine> engine_;
    // A child; deleted first in the destructor's body, stopping its
    // downloads while the rest still stands.
    ModelCenter* models_ = nullptr;
    QDateTime lastAxNudgeAt_;
    QString lastGreeting_;
    QTimer tickTimer_;
    bool bootstrapped_ = false;
    bool bootstrapHeld_ = false;
    bool bootstrapAsked_ = false;
    bool recordsLoadHeld_ = false;
    std::unique_ptr<LiveSession> live_;

    bool closeQuestion_ = false;

    std::shared_ptr<DiarizerFactory> diarizers_ = std::make_shared<DiarizerFactory>();
    // Last: it goes first, stopping its jobs while the rest still stands.
    std::unique_ptr<FileQueue> fileQueue_;

    static QPointer<AppStore> qmlInstance_;
};

} // namespace lodra
