// What the interface shows of the models: states for QML, the rows of the
// settings page and the onboarding, the menus' options and the storage line.
#include "Lodra/models/model_center.h"

#include "Lodra/core/error_text.h"

namespace lodra {
namespace {

QString qs(const std::string& s)
{
    return QString::fromStdString(s);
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

QVariantMap ModelCenter::stateValueOf(const QString& id, const nerova::ModelInstallState& state) const
{
    QVariantMap map = installStateValue(state, language_);
    switch (check(id)) {
    case ModelCheck::checking:
        map.insert(QStringLiteral("kind"), QStringLiteral("checking"));
        break;
    case ModelCheck::damaged:
        map.insert(QStringLiteral("kind"), QStringLiteral("damaged"));
        map.insert(QStringLiteral("message"), damageText(*damage(id)));
        break;
    default:
        break;
    }
    return map;
}

QVariantMap ModelCenter::statesValue() const
{
    QVariantMap map;
    for (const auto& [id, state] : states_)
        map.insert(id, stateValueOf(id, state));
    return map;
}

ModelCatalogEntry ModelCenter::catalogEntry(const QString& id)
{
    if (auto entry = ModelCatalog::entry(id.toStdString()))
        return *entry;
    return ModelCatalog::all().front();
}

QString ModelCenter::displayName(const QString& id) const
{
    if (auto entry = ModelCatalog::entry(id.toStdString()))
        return qs(entry->displayName(language_ == UILanguage::en));
    return id;
}

QVariantMap ModelCenter::catalogEntryValue(const QString& id, bool english) const
{
    const ModelCatalogEntry e = catalogEntry(id);
    return {{QStringLiteral("id"), qs(e.id())},
            {QStringLiteral("name"), qs(e.displayName(english))},
            {QStringLiteral("shortName"), qs(e.shortName)},
            {QStringLiteral("subtitle"), qs(e.sizeLabel(english)) + QStringLiteral(" · ") + qs(english ? e.enLangs : e.cnLangs)},
            {QStringLiteral("langs"), qs(english ? e.enLangs : e.cnLangs)}};
}

std::vector<ModelRow> ModelCenter::modelRows() const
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

QVariantList ModelCenter::modelRowsValue() const
{
    const bool english = language_ == UILanguage::en;
    QVariantList list;
    for (const auto& row : modelRows()) {
        const auto& e = row.entry;
        list.append(QVariantMap{{QStringLiteral("id"), qs(e.id())},
                                {QStringLiteral("name"), qs(e.displayName(english))},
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

std::vector<ModelCatalogEntry> ModelCenter::readyModelOptions() const
{
    std::vector<ModelCatalogEntry> entries;
    for (const auto& entry : ModelCatalog::all()) {
        if (entry.engineReady && installState(qs(entry.id())).isInstalled() && check(qs(entry.id())) != ModelCheck::damaged)
            entries.push_back(entry);
    }
    return entries;
}

std::vector<ModelCatalogEntry> ModelCenter::experimentalModelOptions() const
{
    std::vector<ModelCatalogEntry> entries;
    for (const auto& entry : ModelCatalog::all()) {
        if (!entry.engineReady && !entry.isComponent && installState(qs(entry.id())).isInstalled())
            entries.push_back(entry);
    }
    return entries;
}

QString ModelCenter::storageLabel() const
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

ModelListRow ModelCenter::listRow(const ModelCatalogEntry& entry, const nerova::ModelInstallState& state) const
{
    const QString id = qs(entry.id());
    const bool english = language_ == UILanguage::en;
    const auto* installed = state.installedModel();
    ModelListRow row;
    row.id = id;
    row.name = qs(entry.displayName(english));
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

void ModelCenter::refreshLists()
{
    std::vector<ModelListRow> rows;
    for (const auto& row : modelRows())
        rows.push_back(listRow(row.entry, row.state));
    modelList_->setRows(std::move(rows));

    std::vector<EngineCandidate> candidates;
    for (const auto& entry : ModelCatalog::all()) {
        candidates.push_back({qs(entry.id()), entry.recommended, entry.hidden, entry.engineReady,
                              entry.descriptor.isSystemProvided, installState(qs(entry.id())).isInstalled()});
    }
    std::vector<ModelListRow> choices;
    for (const QString& id : engineChoiceOrder(candidates))
        choices.push_back(listRow(*ModelCatalog::entry(id.toStdString()), installState(id)));
    engineChoices_->setRows(std::move(choices));
}

} // namespace lodra
