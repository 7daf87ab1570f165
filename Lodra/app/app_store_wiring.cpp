// What each feature object is given of the others: the hosts the store
// fills when it makes them, beside the texts, feedback and clock every
// feature takes alike. The objects themselves live in their feature folders.
#include "Lodra/app/app_store.h"
#include "Lodra/live/session_recovery.h"
#include "Lodra/recognition/recognizer.h"

#include <QJSEngine>

namespace lodra {

void AppStore::makeModelCenter(const AppStoreOptions& options)
{
    const std::filesystem::path appFolder(dataRoot_.toStdString());
    const bool simulate = options.arguments.contains(QStringLiteral("-lodraSimulateDownloads"));
    ModelCenterOptions center;
    center.dataRoot = appFolder;
    center.settings = settings_;
    center.downloader = services_.makeDownloader(simulate, appFolder / "Staging");
    center.probeProgram = services_.modelProbeProgram;
    center.probeTimeout = services_.modelProbeTimeout;

    ModelCenterHost host;
    host.smartPunct = [this] { return preferences_->smartPunct(); };
    host.warmLiveModel = [this] {
        if (!live_->recording())
            engine_->prewarm(models_->liveEngineContext());
    };
    host.warmInstalledModel = [this](const QString& id, const std::filesystem::path& folder) {
        if (live_->recording())
            return;
        LiveEngineContext context;
        context.language = texts_->language();
        context.modelID = id;
        context.modelFolder = folder;
        context.smartPunct = true;
        context.punctuationModel = std::nullopt;
        engine_->prewarm(context);
    };

    models_ = new ModelCenter(std::move(center), std::move(host), featureContext(), this);
    QJSEngine::setObjectOwnership(models_, QJSEngine::CppOwnership);
}

std::unique_ptr<LiveSession> AppStore::makeLiveSession()
{
    LiveSessionHost host;
    host.engine = [this]() -> LiveTranscriptionEngine& { return *engine_; };
    host.engineContext = [this] { return models_->liveEngineContext(); };
    host.cancelDictation = [this] { dictation_->controller().cancel(); };
    host.showLiveView = [this] { setView(AppView::live); };
    host.liveModelName = [this] { return QString::fromStdString(ModelCenter::catalogEntry(models_->liveModelID()).name); };
    host.timeLabel = [this](const QDateTime& date) { return library_->timeLabel(date); };
    host.userName = [this] { return account_->currentUser() ? account_->currentUser()->displayLabel() : QString(); };
    host.saveAudio = [this] { return preferences_->saveAudio(); };
    host.diarization = [this] { return preferences_->diarization(); };
    host.recordingsFolder = [this] { return library_->recordingsFolder(); };
    host.sessionsFolder = [this] { return sessionsFolder(); };
    host.recordsFolder = [this] { return std::filesystem::path(dataRoot_.toStdString()) / "Records"; };
    host.afterLiveModelTrial = [this](std::function<void(TrialVerdict)> then) {
        const QString id = models_->liveModelID();
        const ModelCheck check = models_->check(id);
        if (check != ModelCheck::checking && check != ModelCheck::unchecked)
            return false;
        models_->verify(id, std::move(then));
        return true;
    };
    host.recoveryRecognizer = [this](const QString& modelID, std::function<void(Recognizer, TrialVerdict)> answer) {
        models_->verify(modelID, [this, modelID, answer = std::move(answer)](TrialVerdict verdict) {
            Recognizer recognizer;
            if (verdict == TrialVerdict::sound) {
                RecognizerRequest request{modelID, models_->loadableFolder(modelID), texts_->language(),
                                          models_->punctuationModelPath()};
                try {
                    if (modelID == systemRecognizerID || request.folder)
                        recognizer = services_.makeRecoveryRecognizer(request);
                } catch (const std::exception&) {
                    // The model cannot run: the session keeps what its journal holds.
                }
            }
            answer(std::move(recognizer), verdict);
        });
    };
    host.journalFaults = services_.sessionDiskFaults;
    host.openRecord = [this](const TranscriptRecord& record) { library_->actions()->openRecord(record); };
    host.diarizers = diarizers_;
    host.diarizerModels = [this] { return models_->diarizerModelFiles(); };

    auto live = std::make_unique<LiveSession>(std::move(host), featureContext(), *library_);
    QJSEngine::setObjectOwnership(live.get(), QJSEngine::CppOwnership);
    return live;
}

std::filesystem::path AppStore::sessionsFolder() const
{
    const std::filesystem::path root(dataRoot_.toStdString());
    if (refusedFolder_ && refusedFolder_->path != root / "Records")
        return {};
    return root / "Sessions";
}

void AppStore::recoverUnfinishedSessions()
{
    // Listed now, before a session of this run can start.
    std::vector<std::filesystem::path> journals = listSessionJournals(sessionsFolder());
    // Once the records are loaded: a session whose record was saved before
    // the end came must be found among them.
    auto recover = [this, journals = std::move(journals)]() mutable { live_->recoverUnfinished(std::move(journals)); };
    if (library_->loaded())
        recover();
    else
        connect(library_, &RecordLibrary::loadedChanged, this, std::move(recover), Qt::SingleShotConnection);
}

std::unique_ptr<FileQueue> AppStore::makeFileQueue()
{
    FileQueueHost host;
    host.settings = [this] {
        FileJobSettings s;
        s.modelID = models_->fileModelID();
        s.modelName = QString::fromStdString(ModelCenter::catalogEntry(s.modelID).name);
        s.engine.modelID = s.modelID;
        s.engine.folder = models_->location(s.modelID);
        s.engine.language = texts_->language();
        s.engine.punctuationModel = models_->punctuationModelPath();
        s.smartPunct = preferences_->smartPunct();
        s.diarization = preferences_->diarization();
        if (preferences_->diarization())
            s.diarizerModels = models_->diarizerModelFiles();
        return s;
    };
    host.ensureDiarizationModels = [this] { models_->ensureDiarizationModels(false); };
    host.showFiles = [this] { setView(AppView::files); };
    host.chooseFiles = [this](std::function<void(const QStringList&)> answer) { chooseMediaFiles(std::move(answer)); };
    host.openRecord = [this](const TranscriptRecord& record) { library_->actions()->openRecord(record); };
    host.exportRecord = [this](const TranscriptRecord& record, JobExport format) {
        library_->actions()->exportRecord(record, format == JobExport::subtitles ? ExportFormat::srt : ExportFormat::txt);
    };
    RecognizerMaker engines = services_.makeFileRecognizer ? services_.makeFileRecognizer : RecognizerMaker(lodra::makeFileRecognizer);
    return std::make_unique<FileQueue>(std::move(host), featureContext(), *library_, std::move(engines),
                                       services_.notifier, diarizers_);
}

DictationService* AppStore::makeDictationService()
{
    DictationServiceHost host;
    host.enabled = [this] { return preferences_->dictationEnabled(); };
    host.hotkey = [this] { return preferences_->dictationHotkey(); };
    host.setHotkey = [this](const HotkeySpec& hotkey) { preferences_->setDictationHotkey(hotkey); };
    host.dotStyle = [this] { return preferences_->dictationDotStyle(); };
    host.retentionDays = [this] { return preferences_->dictationRetentionDays(); };
    host.engineContext = [this] { return models_->liveEngineContext(); };
    host.liveModelName = [this] { return models_->displayName(models_->liveModelID()); };
    host.liveBusy = [this] { return live_->recording() || live_->stopping(); };
    host.timeLabel = [this](const QDateTime& date) { return library_->timeLabel(date); };

    DictationParts parts;
    parts.monitor = services_.makeHotkeyMonitor();
    parts.makeController = [this] { return services_.makeDictationController(*engine_); };
    parts.trust = services_.accessibility;

    auto* service = new DictationService(std::move(parts), std::move(host), featureContext(), *library_, this);
    QJSEngine::setObjectOwnership(service, QJSEngine::CppOwnership);
    return service;
}

} // namespace lodra
