// Trial runs of installed models: which child-process probe a model needs,
// the remembered verdicts, and the gate in front of every in-process load.
#include "Lodra/models/model_center.h"

#include "Lodra/core/error_text.h"
#include "Nerova/core/module_file.h"

#include <QLoggingCategory>
#include <QPointer>

Q_DECLARE_LOGGING_CATEGORY(lcModels)

namespace lodra {
namespace {

const QString diarSegmentation = QStringLiteral("diar-segmentation");
const QString diarEmbedding = QStringLiteral("diar-embedding");
const QString punctuation = QStringLiteral("punct-ct-transformer");
const QString paraformer = QStringLiteral("paraformer-large");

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

std::optional<ModelProbeRequest> ModelCenter::probeRequest(const QString& id) const
{
    if (!probeRunner_ || !installState(id).isInstalled())
        return std::nullopt;
    if (id == diarSegmentation || id == diarEmbedding) {
        auto segmentation = componentFile(*library_, diarSegmentation);
        auto embedding = componentFile(*library_, diarEmbedding);
        if (!segmentation || !embedding)
            return std::nullopt;
        return ModelProbeRequest{nerova::ProbeKind::diarization, {*segmentation, *embedding}};
    }
    if (id == punctuation) {
        auto file = componentFile(*library_, punctuation);
        if (!file)
            return std::nullopt;
        return ModelProbeRequest{nerova::ProbeKind::punctuation, {*file}};
    }
    auto entry = ModelCatalog::entry(id.toStdString());
    if (!entry || entry->descriptor.isSystemProvided || entry->isComponent)
        return std::nullopt;
    auto folder = location(id);
    if (!folder)
        return std::nullopt;
    return ModelProbeRequest{nerova::ProbeKind::recognizer, {*folder}};
}

ModelCheck ModelCenter::check(const QString& id) const
{
    const auto request = probeRequest(id);
    if (!request)
        return ModelCheck::unneeded;
    if (waiters_.contains(verdictKey(id)))
        return ModelCheck::checking;
    const auto it = verdicts_.find(verdictKey(id));
    if (it == verdicts_.end())
        return ModelCheck::unchecked;
    return it->second.isSound() ? ModelCheck::sound : ModelCheck::damaged;
}

std::optional<ModelProbeResult> ModelCenter::damage(const QString& id) const
{
    if (check(id) != ModelCheck::damaged)
        return std::nullopt;
    return verdicts_.at(verdictKey(id));
}

std::optional<std::filesystem::path> ModelCenter::loadableFolder(const QString& id) const
{
    if (const auto verdict = check(id); verdict != ModelCheck::sound && verdict != ModelCheck::unneeded)
        return std::nullopt;
    return location(id);
}

void ModelCenter::verify(const QString& id, std::function<void(TrialVerdict)> then)
{
    const ModelCheck verdict = check(id);
    if (verdict == ModelCheck::unneeded || verdict == ModelCheck::sound || verdict == ModelCheck::damaged) {
        if (then)
            then(verdict == ModelCheck::damaged ? TrialVerdict::damaged : TrialVerdict::sound);
        return;
    }
    auto& waiters = waiters_[verdictKey(id)];
    if (then)
        waiters.push_back(std::move(then));
    if (verdict == ModelCheck::checking)
        return;

    const ModelProbeRequest request = *probeRequest(id);
    if (auto known = verdictCache_->lookup(request)) {
        recordVerdict(id, *known);
        return;
    }
    announceStates();
    qCInfo(lcModels).noquote() << "[modelcheck] trying out" << id;
    probeRunner_->probe(request, [self = QPointer<ModelCenter>(this), id, request](const ModelProbeResult& result) {
        if (!self)
            return;
        self->verdictCache_->remember(request, result);
        self->recordVerdict(id, result);
    });
}

void ModelCenter::recordVerdict(const QString& id, const ModelProbeResult& result)
{
    const QString key = verdictKey(id);
    // A trial that ran out of time says nothing of the model (a busy
    // machine is slow with a sound one): nothing is kept, and the next
    // verify tries again.
    const bool undecided = result.outcome == ModelProbeResult::Outcome::timedOut;
    if (undecided)
        verdicts_.erase(key);
    else
        verdicts_[key] = result;
    std::vector<std::function<void(TrialVerdict)>> waiters;
    if (auto it = waiters_.find(key); it != waiters_.end()) {
        waiters = std::move(it->second);
        waiters_.erase(it);
    }
    if (undecided)
        qCWarning(lcModels).noquote() << "[modelcheck]" << key << "timed out in its trial; it is tried again when next wanted";
    else if (!result.isSound())
        qCWarning(lcModels).noquote() << "[modelcheck]" << key << "is damaged:" << damageText(result);
    announceStates();
    const TrialVerdict verdict = undecided ? TrialVerdict::undecided
                                 : result.isSound() ? TrialVerdict::sound
                                                    : TrialVerdict::damaged;
    for (auto& waiter : waiters) {
        if (waiter)
            waiter(verdict);
    }
}

void ModelCenter::forgetVerdict(const QString& id)
{
    verdicts_.erase(verdictKey(id));
}

QString ModelCenter::damageText(const ModelProbeResult& result) const
{
    using Outcome = ModelProbeResult::Outcome;
    const L10n& t = strings();
    const QString detail = QString::fromStdString(result.detail);
    switch (result.outcome) {
    case Outcome::sound: return {};
    case Outcome::refused: return errorText(result.error, language_);
    case Outcome::crashed: return t.modelCrashedInTrial(detail);
    case Outcome::timedOut: return t.modelTrialTimedOut;
    case Outcome::notStarted:
        // A module's fault in the interface's words, not the log's.
        if (result.error.reason == nerova::ErrorReason::enginesModuleUnavailable) {
            const auto fault = nerova::moduleFaultFromArgs(result.error.args);
            return t.modelTrialNotStarted(t.moduleFault(
                fault.value_or(nerova::ModuleFileFault{nerova::ModuleFault::cannotLoad, "libnerova-engines.so", 0, 0, {}})));
        }
        return t.modelTrialNotStarted(detail);
    }
    return {};
}

void ModelCenter::prewarmLiveModel()
{
    const QString id = liveModelID_;
    verify(id, [self = QPointer<ModelCenter>(this), id](TrialVerdict verdict) {
        if (!self || verdict != TrialVerdict::sound || self->liveModelID_ != id)
            return;
        auto warm = [self, id](TrialVerdict) {
            if (self && self->liveModelID_ == id && self->host_.warmLiveModel)
                self->host_.warmLiveModel();
        };
        // Paraformer's recognizer loads the punctuation model along with it.
        if (self->host_.smartPunct && self->host_.smartPunct() && id == paraformer)
            self->verify(punctuation, warm);
        else
            warm(TrialVerdict::sound);
    });
}

} // namespace lodra
