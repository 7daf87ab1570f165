// The model library in the application: install states, library events, the
// components other features need, the two model choices and downloads.
#include "Lodra/models/model_center.h"

#include "Lodra/core/error_text.h"
#include "Lodra/core/setting_keys.h"
#include "Nerova/core/private_folder.h"
#include "Nerova/engines/model_files.h"

#include <QJSEngine>
#include <QLoggingCategory>
#include <QPointer>

Q_LOGGING_CATEGORY(lcModels, "lodra.models")

namespace lodra {
namespace {

const QString diarSegmentation = QStringLiteral("diar-segmentation");
const QString diarEmbedding = QStringLiteral("diar-embedding");
const QString punctuation = QStringLiteral("punct-ct-transformer");
const QString paraformer = QStringLiteral("paraformer-large");

QString qs(const std::string& s)
{
    return QString::fromStdString(s);
}

nerova::SpeechModelID modelID(const QString& id)
{
    return nerova::SpeechModelID(id.toStdString());
}

} // namespace

ModelCenter::ModelCenter(ModelCenterOptions options, ModelCenterHost host, FeatureContext context, QObject* parent)
    : QObject(parent)
    , settings_(std::move(options.settings))
    , host_(std::move(host))
    , context_(std::move(context))
    , language_(context_.texts.language())
{
    Q_ASSERT(settings_);
    const std::filesystem::path storeRoot = options.dataRoot / "Models";
    // Library work hops back to this (the main) thread through the event loop.
    nerova::Executor mainThread = [self = QPointer<ModelCenter>(this)](std::function<void()> work) {
        if (!self)
            return;
        QMetaObject::invokeMethod(self.data(), std::move(work), Qt::QueuedConnection);
    };
    library_ = std::make_unique<nerova::ModelLibrary>(
        ModelCatalog::descriptors(), storeRoot,
        options.bundled ? std::move(*options.bundled) : ModelCatalog::bundledLocations(),
        std::move(options.downloader), std::move(mainThread), options.dataRoot);
    if (!options.probeProgram.isEmpty()) {
        probeRunner_ = std::make_unique<ModelProbeRunner>(options.probeProgram, options.probeTimeout);
        // The verdicts of a model folder that may not be used are neither
        // read nor written: they stay in memory.
        const bool storeUsable = !nerova::refusedFolder(options.dataRoot, storeRoot);
        verdictCache_ = std::make_unique<ModelVerdictCache>(storeUsable ? storeRoot / "model-checks.json"
                                                                        : std::filesystem::path());
    }
    modelList_ = new ModelListModel(this);
    engineChoices_ = new ModelListModel(this);
    QJSEngine::setObjectOwnership(modelList_, QJSEngine::CppOwnership);
    QJSEngine::setObjectOwnership(engineChoices_, QJSEngine::CppOwnership);
    refreshStates();
    library_->setOnEvent([self = QPointer<ModelCenter>(this)](const nerova::ModelLibraryEvent& event) {
        if (self)
            self->handleLibraryEvent(event);
    });
    loadSelection();
    announceStates();
}

ModelCenter::~ModelCenter()
{
    // The running probe is killed without a call back; the library stops
    // its downloads (they watch their stop token).
    probeRunner_.reset();
    library_.reset();
}

// ---- install states ----

nerova::ModelInstallState ModelCenter::installState(const QString& id) const
{
    const auto it = states_.find(id);
    return it == states_.end() ? nerova::ModelInstallState::notInstalled() : it->second;
}

std::optional<std::filesystem::path> ModelCenter::location(const QString& id) const
{
    return library_->location(modelID(id));
}

void ModelCenter::refreshStates()
{
    std::map<QString, nerova::ModelInstallState> states;
    for (const auto& descriptor : library_->catalog())
        states[qs(descriptor.id.rawValue)] = library_->state(descriptor.id);
    if (states == states_)
        return;
    const QString storage = storageLabel();
    states_ = std::move(states);
    announceStates();
    if (storageLabel() != storage)
        emit storageLabelChanged();
}

void ModelCenter::announceStates()
{
    QStringList ready;
    for (const auto& entry : readyModelOptions())
        ready.append(qs(entry.id()));
    QStringList experimental;
    for (const auto& entry : experimentalModelOptions())
        experimental.append(qs(entry.id()));
    readyIds_ = std::move(ready);
    experimentalIds_ = std::move(experimental);
    refreshLists();
    emit modelStatesChanged();
}

void ModelCenter::handleLibraryEvent(const nerova::ModelLibraryEvent& event)
{
    using Kind = nerova::ModelLibraryEvent::Kind;
    refreshStates();
    const QString id = qs(event.id.rawValue);
    const QString name = displayName(id);
    switch (event.kind) {
    case Kind::stateChanged:
        return;
    case Kind::installed:
        if (installState(diarSegmentation).isInstalled() && installState(diarEmbedding).isInstalled())
            diarizationFetching_ = false;
        // Ready only once a trial run in a child process has passed; a
        // damaged model is neither announced nor adopted nor loaded.
        forgetVerdict(id);
        verify(id, [self = QPointer<ModelCenter>(this), id](TrialVerdict verdict) {
            if (self)
                self->adoptInstalledModel(id, verdict);
        });
        return;
    case Kind::downloadCancelled:
        context_.feedback.toast(strings().toastDownloadCancelled(name));
        return;
    case Kind::uninstalled:
        if (liveModelID_ == id) {
            setLiveModelID(systemRecognizerID);
            persistSelection();
        }
        if (fileModelID_ == id) {
            setFileModelID(systemRecognizerID);
            persistSelection();
        }
        context_.feedback.toast(strings().toastUninstalled(name));
        return;
    case Kind::failed:
        // The library's message is for the log, not the user.
        qCWarning(lcModels).noquote() << "[modeldl]" << id << "failed:" << qs(nerova::describe(event.error));
        if (id == diarSegmentation || id == diarEmbedding) {
            // One message for the pair, whichever failed first. The switch
            // stays on, so the next start fetches again; without the
            // engines' module there is nothing to fetch with, which is no
            // matter of the network.
            if (diarizationFetching_ && !diarizationFetchFailed_)
                context_.feedback.toast(
                    event.error.reason == nerova::ErrorReason::enginesModuleUnavailable
                        ? strings().toastDiarNeedsEngines(nerova::moduleFaultFromArgs(event.error.args))
                        : strings().toastDiarUnavailable);
            diarizationFetchFailed_ = true;
            diarizationFetching_ = false;
            return;
        }
        context_.feedback.toast(strings().toastDownloadFailed(name));
        return;
    }
}

void ModelCenter::adoptInstalledModel(const QString& id, TrialVerdict verdict)
{
    const QString name = displayName(id);
    switch (verdict) {
    case TrialVerdict::damaged:
        context_.feedback.toast(strings().toastModelDamaged(name));
        return;
    case TrialVerdict::undecided:
        // Installed all the same; it is tried out again before its first load.
        context_.feedback.toast(strings().toastModelCheckTookLong(name));
        break;
    case TrialVerdict::sound:
        context_.feedback.toast(strings().toastModelReady(name));
        break;
    }
    // The onboarding's model becomes both choices; otherwise the live engine
    // gets ready for it unless a session is running.
    if (onboardingChoice_ && *onboardingChoice_ == id) {
        onboardingChoice_.reset();
        setLiveModelID(id);
        persistSelection();
        prewarmLiveModel();
        ensurePunctuationModel();
        setFileModelID(id);
        persistSelection();
        ensurePunctuationModel();
        return;
    }
    // Components are no recognizers: nothing to warm up. Nor is a model
    // whose trial said nothing yet loaded here.
    const auto entry = ModelCatalog::entry(id.toStdString());
    if (!entry || !entry->engineReady || !host_.warmInstalledModel || verdict != TrialVerdict::sound)
        return;
    if (const auto folder = location(id))
        host_.warmInstalledModel(id, *folder);
}

// ---- components ----

void ModelCenter::ensureDiarizationModels(bool announce)
{
    std::vector<QString> missing;
    for (const QString& id : {diarSegmentation, diarEmbedding}) {
        const auto state = installState(id);
        if (!state.isInstalled() && !state.isDownloading())
            missing.push_back(id);
    }
    if (missing.empty())
        return;
    // After a failed fetch only the user's asking fetches again.
    if (diarizationFetchFailed_ && !announce)
        return;
    diarizationFetchFailed_ = false;
    diarizationFetching_ = true;
    for (const QString& id : missing)
        library_->download(modelID(id));
    if (announce)
        context_.feedback.toast(strings().toastDiarPreparing);
}

void ModelCenter::ensurePunctuationModel()
{
    if (!host_.smartPunct || !host_.smartPunct())
        return;
    if (liveModelID_ != paraformer && fileModelID_ != paraformer)
        return;
    const auto state = installState(punctuation);
    if (state.isInstalled() || state.isDownloading())
        return;
    library_->download(modelID(punctuation));
    context_.feedback.toast(strings().toastPunctPreparing);
}

std::optional<std::filesystem::path> ModelCenter::punctuationModelPath() const
{
    if (!host_.smartPunct || !host_.smartPunct())
        return std::nullopt;
    auto folder = loadableFolder(punctuation);
    if (!folder)
        return std::nullopt;
    return *folder / nerova::model_files::punctuationModel;
}

std::optional<DiarizerModelFiles> ModelCenter::diarizerModelFiles() const
{
    // A pair that ran badly in its trial is not used (its verdict said so).
    if (check(diarSegmentation) == ModelCheck::damaged)
        return std::nullopt;
    return lodra::diarizerModelFiles(location(diarSegmentation), location(diarEmbedding));
}

// ---- the two choices ----

void ModelCenter::setLiveModelID(const QString& id)
{
    if (id == liveModelID_)
        return;
    liveModelID_ = id;
    refreshLists();
    emit liveModelIDChanged();
}

void ModelCenter::setFileModelID(const QString& id)
{
    if (id == fileModelID_)
        return;
    fileModelID_ = id;
    refreshLists();
    emit fileModelIDChanged();
}

void ModelCenter::chooseLiveModel(const QString& id)
{
    setLiveModelID(id);
    persistSelection();
    prewarmLiveModel(); // tries the model out first when it has no verdict yet
    ensurePunctuationModel();
}

void ModelCenter::chooseFileModel(const QString& id)
{
    setFileModelID(id);
    persistSelection();
    verify(id);
    ensurePunctuationModel();
}

void ModelCenter::loadSelection()
{
    if (auto live = settings_->stringValue(settingKeys::liveModelID); live && installState(*live).isInstalled())
        setLiveModelID(*live);
    if (auto file = settings_->stringValue(settingKeys::fileModelID)) {
        if (installState(*file).isInstalled())
            setFileModelID(*file);
        return;
    }
    if (auto recommended = ModelCatalog::recommended()) {
        const QString id = qs(recommended->id());
        if (installState(id).isInstalled())
            setFileModelID(id);
    }
}

void ModelCenter::persistSelection()
{
    settings_->setString(settingKeys::liveModelID, liveModelID_);
    settings_->setString(settingKeys::fileModelID, fileModelID_);
}

void ModelCenter::downloadOnboardingChoice(const QString& id)
{
    onboardingChoice_ = id;
    library_->download(modelID(id));
}

// ---- downloads ----

void ModelCenter::downloadModel(const QString& id)
{
    library_->download(modelID(id));
}

void ModelCenter::cancelModelDownload(const QString& id)
{
    library_->cancelDownload(modelID(id));
}

void ModelCenter::uninstallModel(const QString& id)
{
    try {
        library_->uninstall(modelID(id));
    } catch (const std::exception& e) {
        // The page offers Remove only where it can work; a refusal says nothing.
        qCInfo(lcModels).noquote() << "[modeldl] not removed:" << id << e.what();
    }
}

void ModelCenter::removeRedundantDownloads()
{
    library_->removeRedundantDownloads();
}

LiveEngineContext ModelCenter::liveEngineContext() const
{
    LiveEngineContext context;
    context.language = language_;
    context.modelID = liveModelID_;
    // Only a model that passed its trial run is loaded here.
    context.modelFolder = loadableFolder(context.modelID);
    context.smartPunct = host_.smartPunct && host_.smartPunct();
    context.punctuationModel = punctuationModelPath();
    return context;
}

void ModelCenter::setLanguage(UILanguage language)
{
    if (language == language_)
        return;
    language_ = language;
    emit storageLabelChanged();
    announceStates(); // rows and messages carry texts of the language
}

} // namespace lodra
