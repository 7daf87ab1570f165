// Trial runs of installed models: which child-process probe a model needs,
// the remembered verdicts, and the gate in front of every in-process load.
#include "Lodra/app/app_store.h"
#include "Lodra/core/error_text.h"

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcStore)

namespace lodra {
namespace {

const QString diarSegmentation = QStringLiteral("diar-segmentation");
const QString diarEmbedding = QStringLiteral("diar-embedding");
const QString punctuation = QStringLiteral("punct-ct-transformer");

// The model file of a component: the first file its catalog entry lists.
std::optional<std::filesystem::path> componentFile(const nerova::ModelLibrary& library, const QString& id)
{
    const nerova::SpeechModelID modelID(id.toStdString());
    auto folder = library.location(modelID);
    auto entry = ModelCatalog::entry(id.toStdString());
    if (!folder || !entry || !entry->descriptor.sourceFiles || entry->descriptor.sourceFiles->empty())
        return std::nullopt;
    return *folder / entry->descriptor.sourceFiles->front();
}

// The two diarization components are tried out together and share one
// verdict, kept under the segmentation model's id.
QString verdictKey(const QString& id)
{
    return id == diarEmbedding ? diarSegmentation : id;
}

} // namespace

std::optional<ModelProbeRequest> AppStore::probeRequest(const QString& id) const
{
    if (!probeRunner_ || !installState(id).isInstalled())
        return std::nullopt;
    if (id == diarSegmentation || id == diarEmbedding) {
        auto segmentation = componentFile(*modelLibrary_, diarSegmentation);
        auto embedding = componentFile(*modelLibrary_, diarEmbedding);
        if (!segmentation || !embedding)
            return std::nullopt;
        return ModelProbeRequest{nerova::ProbeKind::diarization, {*segmentation, *embedding}};
    }
    if (id == punctuation) {
        auto file = componentFile(*modelLibrary_, punctuation);
        if (!file)
            return std::nullopt;
        return ModelProbeRequest{nerova::ProbeKind::punctuation, {*file}};
    }
    auto entry = ModelCatalog::entry(id.toStdString());
    if (!entry || entry->descriptor.isSystemProvided || entry->isComponent)
        return std::nullopt;
    auto folder = modelLibrary_->location(nerova::SpeechModelID(id.toStdString()));
    if (!folder)
        return std::nullopt;
    return ModelProbeRequest{nerova::ProbeKind::recognizer, {*folder}};
}

AppStore::ModelCheck AppStore::modelCheck(const QString& id) const
{
    const auto request = probeRequest(id);
    if (!request)
        return ModelCheck::unneeded;
    if (modelCheckWaiters_.contains(verdictKey(id)))
        return ModelCheck::checking;
    const auto it = modelVerdicts_.find(verdictKey(id));
    if (it == modelVerdicts_.end())
        return ModelCheck::unchecked;
    return it->second.isSound() ? ModelCheck::sound : ModelCheck::damaged;
}

std::optional<ModelProbeResult> AppStore::modelDamage(const QString& id) const
{
    if (modelCheck(id) != ModelCheck::damaged)
        return std::nullopt;
    return modelVerdicts_.at(verdictKey(id));
}

void AppStore::verifyModel(const QString& id, std::function<void(bool sound)> then)
{
    const ModelCheck check = modelCheck(id);
    if (check == ModelCheck::unneeded || check == ModelCheck::sound || check == ModelCheck::damaged) {
        if (then)
            then(check != ModelCheck::damaged);
        return;
    }
    auto& waiters = modelCheckWaiters_[verdictKey(id)];
    if (then)
        waiters.push_back(std::move(then));
    if (check == ModelCheck::checking)
        return;

    const ModelProbeRequest request = *probeRequest(id);
    if (auto known = verdictCache_->lookup(request)) {
        recordVerdict(id, *known);
        return;
    }
    emit modelStatesChanged();
    qCInfo(lcStore).noquote() << "[modelcheck] trying out" << id;
    probeRunner_->probe(request, [self = QPointer<AppStore>(this), id, request](const ModelProbeResult& result) {
        if (!self)
            return;
        self->verdictCache_->remember(request, result);
        self->recordVerdict(id, result);
    });
}

void AppStore::recordVerdict(const QString& id, const ModelProbeResult& result)
{
    const QString key = verdictKey(id);
    modelVerdicts_[key] = result;
    std::vector<std::function<void(bool)>> waiters;
    if (auto it = modelCheckWaiters_.find(key); it != modelCheckWaiters_.end()) {
        waiters = std::move(it->second);
        modelCheckWaiters_.erase(it);
    }
    if (!result.isSound())
        qCWarning(lcStore).noquote() << "[modelcheck]" << key << "is damaged:" << damageText(result);
    emit modelStatesChanged();
    for (auto& waiter : waiters) {
        if (waiter)
            waiter(result.isSound());
    }
}

void AppStore::forgetVerdict(const QString& id)
{
    modelVerdicts_.erase(verdictKey(id));
}

QString AppStore::damageText(const ModelProbeResult& result) const
{
    using Outcome = ModelProbeResult::Outcome;
    const L10n& t = strings();
    const QString detail = QString::fromStdString(result.detail);
    switch (result.outcome) {
    case Outcome::sound: return {};
    case Outcome::refused: return errorText(result.error, language_);
    case Outcome::crashed: return t.modelCrashedInTrial(detail);
    case Outcome::timedOut: return t.modelTrialTimedOut;
    case Outcome::notStarted: return t.modelTrialNotStarted(detail);
    }
    return {};
}

void AppStore::prewarmLiveModel()
{
    const QString id = liveModelID_;
    verifyModel(id, [self = QPointer<AppStore>(this), id](bool sound) {
        if (!self || !sound || self->liveModelID_ != id)
            return;
        auto prewarm = [self, id](bool) {
            if (self && self->liveModelID_ == id && !self->recording())
                self->engine_->prewarm(self->liveEngineContext());
        };
        // Paraformer's recognizer loads the punctuation model along with it.
        if (self->smartPunct_ && id == QStringLiteral("paraformer-large"))
            self->verifyModel(punctuation, prewarm);
        else
            prewarm(true);
    });
}

} // namespace lodra
