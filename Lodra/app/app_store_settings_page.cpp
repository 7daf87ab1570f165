// The store's share of the settings page and the first-run onboarding: the
// two model lists, removing a model, the onboarding's engine download, its
// end, and the microphone check of its permission step.
#include "Lodra/app/app_store.h"

#include "Lodra/app/sound_settings.h"
#include "Lodra/core/setting_keys.h"

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcStore)

namespace lodra {

namespace {

QString qs(const std::string& s)
{
    return QString::fromStdString(s);
}

} // namespace

void AppStore::setUpSettingsPage()
{
    modelList_ = new ModelListModel(this);
    engineChoices_ = new ModelListModel(this);
    for (auto signal : {&AppStore::modelStatesChanged, &AppStore::liveModelIDChanged, &AppStore::fileModelIDChanged})
        connect(this, signal, this, &AppStore::refreshModelLists);
    refreshModelLists();
}

ModelListRow AppStore::modelListRow(const ModelCatalogEntry& entry, const nerova::ModelInstallState& state) const
{
    const QString id = qs(entry.id());
    const bool english = language_ == UILanguage::en;
    const auto* installed = state.installedModel();
    ModelListRow row;
    row.id = id;
    row.name = qs(entry.name);
    row.shortName = qs(entry.shortName);
    row.tagline = qs(english ? entry.enTagline : entry.cnTagline);
    row.recommended = entry.recommended;
    row.systemProvided = entry.descriptor.isSystemProvided;
    row.experimental = !entry.engineReady;
    row.live = installed && liveModelID_ == id;
    row.file = installed && fileModelID_ == id;
    row.sizeText = qs(formatByteCount(entry.descriptor.estimatedBytes));
    if (installed && !entry.descriptor.isSystemProvided)
        row.installedSizeText = qs(formatByteCount(installed->sizeBytes));
    row.stateKind = stateValueOf(id, state).value(QStringLiteral("kind")).toString();
    row.progress = state.isDownloading() ? state.progress() : 0.0;
    row.builtIn = installed && (installed->isBundled || entry.descriptor.isSystemProvided);
    return row;
}

void AppStore::refreshModelLists()
{
    std::vector<ModelListRow> rows;
    for (const auto& row : modelRows())
        rows.push_back(modelListRow(row.entry, row.state));
    modelList_->setRows(std::move(rows));

    std::vector<EngineCandidate> candidates;
    for (const auto& entry : ModelCatalog::all()) {
        candidates.push_back({qs(entry.id()), entry.recommended, entry.hidden, entry.engineReady,
                              entry.descriptor.isSystemProvided, installState(qs(entry.id())).isInstalled()});
    }
    std::vector<ModelListRow> choices;
    for (const QString& id : engineChoiceOrder(candidates))
        choices.push_back(modelListRow(*ModelCatalog::entry(id.toStdString()), installState(id)));
    engineChoices_->setRows(std::move(choices));
}

void AppStore::uninstallModel(const QString& id)
{
    try {
        modelLibrary_->uninstall(nerova::SpeechModelID(id.toStdString()));
    } catch (const std::exception& e) {
        // The page offers Remove only where it can work; a refusal says nothing.
        qCInfo(lcStore).noquote() << "[modeldl] not removed:" << id << e.what();
    }
}

void AppStore::downloadOnboardingChoice(const QString& id)
{
    onboardingModelChoice_ = id;
    modelLibrary_->download(nerova::SpeechModelID(id.toStdString()));
}

void AppStore::finishOnboarding()
{
    setShowOnboarding(false);
    settings_->set(settingKeys::onboardingDone, true);
    refreshAccessibilityTrust(false);
}

void AppStore::requestMicrophone()
{
    // Nothing here asks for a permission: the audio server either offers a
    // microphone or it does not. Ask it again, and where it has none, open
    // the desktop's sound settings so one can be plugged in or switched on.
    inputMonitor_->refresh();
    if (inputDevices_.empty())
        openMicrophonePrivacySettings();
}

} // namespace lodra
