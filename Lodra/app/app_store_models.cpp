// The model library in the store: install states, library events, the
// component checks, the two model choices, model rows and labels.
#include "Lodra/app/app_store.h"
#include "Lodra/core/error_text.h"

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcStore)

namespace lodra {
namespace {

const QString appleSpeech = QStringLiteral("apple-speech");
const QString diarSegmentation = QStringLiteral("diar-segmentation");
const QString diarEmbedding = QStringLiteral("diar-embedding");
const QString punctuation = QStringLiteral("punct-ct-transformer");
const QString paraformer = QStringLiteral("paraformer-large");
const TextSetting liveModelKey = settingKeys::liveModelID;
const TextSetting fileModelKey = settingKeys::fileModelID;

QString qs(const std::string& s)
{
    return QString::fromStdString(s);
}

std::filesystem::path toPath(const QString& path)
{
    return std::filesystem::path(path.toStdString());
}

QString stateKind(const nerova::ModelInstallState& state)
{
    switch (state.kind()) {
    case nerova::ModelInstallState::Kind::downloading: return QStringLiteral("downloading");
    case nerova::ModelInstallState::Kind::installed: return QStringLiteral("installed");
    case nerova::ModelInstallState::Kind::failed: return QStringLiteral("failed");
    case nerova::ModelInstallState::Kind::notInstalled: return QStringLiteral("notInstalled");
    case nerova::ModelInstallState::Kind::installing: return QStringLiteral("installing");
    }
    return {};
}

QVariantMap installStateValue(const nerova::ModelInstallState& state, UILanguage language)
{
    QVariantMap map{{QStringLiteral("kind"), stateKind(state)}, {QStringLiteral("progress"), state.progress()}};
    if (const auto* installed = state.installedModel()) {
        map.insert(QStringLiteral("location"), qs(installed->location.string()));
        map.insert(QStringLiteral("sizeBytes"), QVariant::fromValue<qint64>(installed->sizeBytes));
        map.insert(QStringLiteral("isBundled"), installed->isBundled);
    }
    if (const nerova::ErrorInfo* failure = state.failure())
        map.insert(QStringLiteral("message"), errorText(*failure, language));
    return map;
}

} // namespace

QVariantMap AppStore::stateValueOf(const QString& id, const nerova::ModelInstallState& state) const
{
    QVariantMap map = installStateValue(state, language_);
    switch (modelCheck(id)) {
    case ModelCheck::checking:
        map.insert(QStringLiteral("kind"), QStringLiteral("checking"));
        break;
    case ModelCheck::damaged:
        map.insert(QStringLiteral("kind"), QStringLiteral("damaged"));
        map.insert(QStringLiteral("message"), damageText(*modelDamage(id)));
        break;
    default:
        break;
    }
    return map;
}

void AppStore::constructModelLibrary(const AppStoreOptions& options)
{
    const std::filesystem::path appFolder = toPath(dataRoot_);
    const std::filesystem::path storeRoot = appFolder / "Models";
    const std::filesystem::path stagingRoot = storeRoot.parent_path() / "Staging";
    const bool simulate = options.arguments.contains(QStringLiteral("-lodraSimulateDownloads"));
    auto downloader = services_.makeDownloader(simulate, stagingRoot);
    // Library work hops back to this (the main) thread through the event loop.
    nerova::Executor mainThread = [self = QPointer<AppStore>(this)](std::function<void()> work) {
        if (!self)
            return;
        QMetaObject::invokeMethod(self.data(), std::move(work), Qt::QueuedConnection);
    };
    modelLibrary_ = std::make_unique<nerova::ModelLibrary>(ModelCatalog::descriptors(), storeRoot,
                                                           ModelCatalog::bundledLocations(), std::move(downloader),
                                                           std::move(mainThread));
    if (!services_.modelProbeProgram.isEmpty()) {
        probeRunner_ = std::make_unique<ModelProbeRunner>(services_.modelProbeProgram, services_.modelProbeTimeout);
        verdictCache_ = std::make_unique<ModelVerdictCache>(storeRoot / "model-checks.json");
    }
    refreshModelStates();
    modelLibrary_->setOnEvent([self = QPointer<AppStore>(this)](const nerova::ModelLibraryEvent& event) {
        if (self)
            self->handleModelLibraryEvent(event);
    });
    loadModelSelection();
}

nerova::ModelInstallState AppStore::installState(const QString& id) const
{
    const auto it = modelStates_.find(id);
    return it == modelStates_.end() ? nerova::ModelInstallState::notInstalled() : it->second;
}

QVariantMap AppStore::modelStatesValue() const
{
    QVariantMap map;
    for (const auto& [id, state] : modelStates_)
        map.insert(id, stateValueOf(id, state));
    return map;
}

void AppStore::refreshModelStates()
{
    std::map<QString, nerova::ModelInstallState> states;
    for (const auto& descriptor : modelLibrary_->catalog())
        states[qs(descriptor.id.rawValue)] = modelLibrary_->state(descriptor.id);
    if (states == modelStates_)
        return;
    const QString storage = storageLabel();
    modelStates_ = std::move(states);
    emit modelStatesChanged();
    if (storageLabel() != storage)
        emit storageLabelChanged();
}

QString AppStore::catalogEntryName(const QString& id) const
{
    if (auto entry = ModelCatalog::entry(id.toStdString()))
        return qs(entry->name);
    return id;
}

void AppStore::handleModelLibraryEvent(const nerova::ModelLibraryEvent& event)
{
    using Kind = nerova::ModelLibraryEvent::Kind;
    refreshModelStates();
    const QString id = qs(event.id.rawValue);
    const QString name = catalogEntryName(id);
    switch (event.kind) {
    case Kind::stateChanged:
        return;
    case Kind::installed:
        // Ready only once a trial run in a child process has passed; a
        // damaged model is neither announced nor adopted nor loaded.
        forgetVerdict(id);
        verifyModel(id, [self = QPointer<AppStore>(this), id](bool sound) {
            if (self)
                self->adoptInstalledModel(id, sound);
        });
        return;
    case Kind::downloadCancelled:
        showToast(strings().toastDownloadCancelled(name));
        return;
    case Kind::uninstalled:
        if (liveModelID_ == id) {
            setLiveModelID(appleSpeech);
            persistModelSelection();
        }
        if (fileModelID_ == id) {
            setFileModelID(appleSpeech);
            persistModelSelection();
        }
        showToast(strings().toastUninstalled(name));
        return;
    case Kind::failed:
        // The library's message is for the log, not the user.
        qCWarning(lcStore).noquote() << "[modeldl]" << id << "failed:" << qs(nerova::describe(event.error));
        showToast(strings().toastDownloadFailed(name));
        return;
    }

}

void AppStore::adoptInstalledModel(const QString& id, bool sound)
{
    const QString name = catalogEntryName(id);
    if (!sound) {
        showToast(strings().toastModelDamaged(name));
        return;
    }
    showToast(strings().toastModelReady(name));
    // The onboarding's model becomes both choices; otherwise the live engine
    // gets ready for it unless a session is running.
    if (onboardingModelChoice_ && *onboardingModelChoice_ == id) {
        onboardingModelChoice_.reset();
        setLiveModelID(id);
        persistModelSelection();
        prewarmLiveModel();
        ensurePunctuationModel();
        setFileModelID(id);
        persistModelSelection();
        ensurePunctuationModel();
        return;
    }
    if (live_->recording())
        return;
    LiveEngineContext context;
    context.language = language_;
    context.modelID = id;
    context.modelFolder = modelLibrary_->location(nerova::SpeechModelID(id.toStdString()));
    context.smartPunct = true;
    context.punctuationModel = std::nullopt;
    engine_->prewarm(context);
}

void AppStore::ensureDiarizationModels(bool announce)
{
    std::vector<QString> missing;
    for (const QString& id : {diarSegmentation, diarEmbedding}) {
        const auto state = installState(id);
        if (!state.isInstalled() && !state.isDownloading())
            missing.push_back(id);
    }
    if (missing.empty())
        return;
    for (const QString& id : missing)
        modelLibrary_->download(nerova::SpeechModelID(id.toStdString()));
    if (announce)
        showToast(strings().toastDiarPreparing);
}

void AppStore::ensurePunctuationModel()
{
    if (!smartPunct_)
        return;
    if (liveModelID_ != paraformer && fileModelID_ != paraformer)
        return;
    const auto state = installState(punctuation);
    if (state.isInstalled() || state.isDownloading())
        return;
    modelLibrary_->download(nerova::SpeechModelID(punctuation.toStdString()));
    showToast(strings().toastPunctPreparing);
}

std::optional<std::filesystem::path> AppStore::punctuationModelPath() const
{
    if (!smartPunct_)
        return std::nullopt;
    if (const auto check = modelCheck(punctuation); check != ModelCheck::sound && check != ModelCheck::unneeded)
        return std::nullopt;
    auto folder = modelLibrary_->location(nerova::SpeechModelID(punctuation.toStdString()));
    if (!folder)
        return std::nullopt;
    return *folder / "model.onnx";
}

LiveEngineContext AppStore::liveEngineContext() const
{
    LiveEngineContext context;
    context.language = language_;
    context.modelID = liveModelID_;
    // Only a model that passed its trial run is loaded here.
    if (const auto check = modelCheck(liveModelID_); check == ModelCheck::sound || check == ModelCheck::unneeded)
        context.modelFolder = modelLibrary_->location(nerova::SpeechModelID(liveModelID_.toStdString()));
    context.smartPunct = smartPunct_;
    context.punctuationModel = punctuationModelPath();
    return context;
}

void AppStore::setLiveModelID(const QString& id)
{
    if (id == liveModelID_)
        return;
    liveModelID_ = id;
    emit liveModelIDChanged();
}

void AppStore::setFileModelID(const QString& id)
{
    if (id == fileModelID_)
        return;
    fileModelID_ = id;
    emit fileModelIDChanged();
}

void AppStore::chooseLiveModel(const QString& id)
{
    setLiveModelID(id);
    persistModelSelection();
    verifyModel(id);
}

void AppStore::chooseFileModel(const QString& id)
{
    setFileModelID(id);
    persistModelSelection();
    verifyModel(id);
}

void AppStore::loadModelSelection()
{
    if (auto live = settings_->stringValue(liveModelKey); live && installState(*live).isInstalled())
        setLiveModelID(*live);
    if (auto file = settings_->stringValue(fileModelKey)) {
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

void AppStore::persistModelSelection()
{
    settings_->setString(liveModelKey, liveModelID_);
    settings_->setString(fileModelKey, fileModelID_);
}

ModelCatalogEntry AppStore::catalogEntry(const QString& id) const
{
    if (auto entry = ModelCatalog::entry(id.toStdString()))
        return *entry;
    return ModelCatalog::all().front();
}

std::vector<ModelRow> AppStore::modelRows() const
{
    std::vector<ModelRow> rows;
    for (const auto& entry : ModelCatalog::all()) {
        if (entry.isComponent)
            continue;
        auto state = installState(qs(entry.id()));
        if (entry.hidden && !state.isInstalled())
            continue;
        rows.push_back({entry, std::move(state)});
    }
    return rows;
}

QVariantList AppStore::modelRowsValue() const
{
    const bool english = language_ == UILanguage::en;
    QVariantList list;
    for (const auto& row : modelRows()) {
        const auto& e = row.entry;
        list.append(QVariantMap{{QStringLiteral("id"), qs(e.id())},
                                {QStringLiteral("name"), qs(e.name)},
                                {QStringLiteral("shortName"), qs(e.shortName)},
                                {QStringLiteral("speed"), QVariant::fromValue<qint64>(e.speed)},
                                {QStringLiteral("acc"), QVariant::fromValue<qint64>(e.acc)},
                                {QStringLiteral("recommended"), e.recommended},
                                {QStringLiteral("tagline"), qs(english ? e.enTagline : e.cnTagline)},
                                {QStringLiteral("langs"), qs(english ? e.enLangs : e.cnLangs)},
                                {QStringLiteral("sizeLabel"), qs(e.sizeLabel(english))},
                                {QStringLiteral("isBundled"), e.descriptor.isBundled},
                                {QStringLiteral("isSystemProvided"), e.descriptor.isSystemProvided},
                                {QStringLiteral("state"), stateValueOf(qs(e.id()), row.state)}});
    }
    return list;
}

std::vector<ModelCatalogEntry> AppStore::readyModelOptions() const
{
    std::vector<ModelCatalogEntry> entries;
    for (const auto& entry : ModelCatalog::all()) {
        if (entry.engineReady && installState(qs(entry.id())).isInstalled()
            && modelCheck(qs(entry.id())) != ModelCheck::damaged)
            entries.push_back(entry);
    }
    return entries;
}

std::vector<ModelCatalogEntry> AppStore::experimentalModelOptions() const
{
    std::vector<ModelCatalogEntry> entries;
    for (const auto& entry : ModelCatalog::all()) {
        if (!entry.engineReady && !entry.isComponent && installState(qs(entry.id())).isInstalled())
            entries.push_back(entry);
    }
    return entries;
}

QStringList AppStore::readyModelOptionIds() const
{
    QStringList ids;
    for (const auto& entry : readyModelOptions())
        ids.append(qs(entry.id()));
    return ids;
}

QStringList AppStore::experimentalModelOptionIds() const
{
    QStringList ids;
    for (const auto& entry : experimentalModelOptions())
        ids.append(qs(entry.id()));
    return ids;
}

QString AppStore::storageLabel() const
{
    qint64 count = 0;
    qint64 bytes = 0;
    for (const auto& entry : ModelCatalog::all()) {
        const auto state = installState(qs(entry.id()));
        if (const auto* installed = state.installedModel()) {
            ++count;
            bytes += installed->sizeBytes;
        }
    }
    const double gib = static_cast<double>(bytes) / 1073741824.0;
    return strings().storageOf(count, QString::asprintf("%.1f GB", gib));
}

QString AppStore::greeting() const
{
    const int hour = now_().time().hour();
    const L10n& t = strings();
    const QString part = (hour >= 6 && hour <= 11) ? t.greetMorning : (hour >= 12 && hour <= 17) ? t.greetAfternoon : t.greetEvening;
    QString name = currentUser_ ? currentUser_->displayLabel() : QString();
    if (name.isEmpty())
        name = t.greetGuest;
    return part + (language_ == UILanguage::zh ? QStringLiteral("，") : QStringLiteral(", ")) + name;
}

qint64 AppStore::pendingJobCount() const
{
    return fileQueue_->pendingJobCount();
}

bool AppStore::isLiveIdle() const
{
    if (live_->recording())
        return false;
    if (!entries().empty())
        return false;
    return !live_->partial().has_value();
}

std::vector<TranscriptSegment> AppStore::liveSegments() const
{
    std::vector<TranscriptSegment> segments;
    for (const auto& entry : entries()) {
        if (const auto* segment = std::get_if<TranscriptSegment>(&entry))
            segments.push_back(*segment);
    }
    return segments;
}

void AppStore::downloadModel(const QString& id)
{
    modelLibrary_->download(nerova::SpeechModelID(id.toStdString()));
}

void AppStore::cancelModelDownload(const QString& id)
{
    modelLibrary_->cancelDownload(nerova::SpeechModelID(id.toStdString()));
}

} // namespace lodra
