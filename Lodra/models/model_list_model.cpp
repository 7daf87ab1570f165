#include "Lodra/models/model_list_model.h"

#include <algorithm>
#include <set>

namespace lodra {

ModelListModel::ModelListModel(QObject* parent)
    : QAbstractListModel(parent)
{
}

int ModelListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : count();
}

QVariant ModelListModel::value(const ModelListRow& row, int role) const
{
    switch (role) {
    case IdRole: return row.id;
    case NameRole: return row.name;
    case ShortNameRole: return row.shortName;
    case TaglineRole: return row.tagline;
    case RecommendedRole: return row.recommended;
    case SystemProvidedRole: return row.systemProvided;
    case ExperimentalRole: return row.experimental;
    case LiveRole: return row.live;
    case FileRole: return row.file;
    case SizeTextRole: return row.sizeText;
    case InstalledSizeTextRole: return row.installedSizeText;
    case StateKindRole: return row.stateKind;
    case ProgressRole: return row.progress;
    case BuiltInRole: return row.builtIn;
    default: return {};
    }
}

QVariant ModelListModel::data(const QModelIndex& index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    return value(rows_[static_cast<std::size_t>(index.row())], role);
}

QHash<int, QByteArray> ModelListModel::roleNames() const
{
    return {{IdRole, "modelId"},
            {NameRole, "name"},
            {ShortNameRole, "shortName"},
            {TaglineRole, "tagline"},
            {RecommendedRole, "recommended"},
            {SystemProvidedRole, "systemProvided"},
            {ExperimentalRole, "experimental"},
            {LiveRole, "live"},
            {FileRole, "file"},
            {SizeTextRole, "sizeText"},
            {InstalledSizeTextRole, "installedSizeText"},
            {StateKindRole, "stateKind"},
            {ProgressRole, "progress"},
            {BuiltInRole, "builtIn"}};
}

int ModelListModel::indexOf(const QString& id) const
{
    const auto it = std::find_if(rows_.begin(), rows_.end(), [&](const ModelListRow& r) { return r.id == id; });
    return it == rows_.end() ? -1 : static_cast<int>(it - rows_.begin());
}

QString ModelListModel::idAt(int row) const
{
    return row >= 0 && row < count() ? rows_[static_cast<std::size_t>(row)].id : QString();
}

QVariantMap ModelListModel::get(const QString& id) const
{
    const int at = indexOf(id);
    if (at < 0)
        return {};
    QVariantMap map;
    const auto names = roleNames();
    for (auto it = names.begin(); it != names.end(); ++it)
        map.insert(QString::fromLatin1(it.value()), value(rows_[static_cast<std::size_t>(at)], it.key()));
    return map;
}

void ModelListModel::setRows(std::vector<ModelListRow> rows)
{
    if (rows == rows_)
        return;
    const int before = count();
    std::set<QString> wanted;
    for (const auto& row : rows)
        wanted.insert(row.id);
    // Rows that are gone, from the back so the indexes stay valid.
    for (int i = count() - 1; i >= 0; --i) {
        if (wanted.contains(rows_[static_cast<std::size_t>(i)].id))
            continue;
        beginRemoveRows({}, i, i);
        rows_.erase(rows_.begin() + i);
        endRemoveRows();
    }
    for (int i = 0; i < static_cast<int>(rows.size()); ++i) {
        auto& next = rows[static_cast<std::size_t>(i)];
        const int at = indexOf(next.id);
        if (at < 0) {
            beginInsertRows({}, i, i);
            rows_.insert(rows_.begin() + i, std::move(next));
            endInsertRows();
            continue;
        }
        if (at != i) {
            // `at` > i: everything before i is already in place.
            beginMoveRows({}, at, at, {}, i);
            auto moving = std::move(rows_[static_cast<std::size_t>(at)]);
            rows_.erase(rows_.begin() + at);
            rows_.insert(rows_.begin() + i, std::move(moving));
            endMoveRows();
        }
        if (!(rows_[static_cast<std::size_t>(i)] == next)) {
            rows_[static_cast<std::size_t>(i)] = std::move(next);
            emit dataChanged(index(i), index(i));
        }
    }
    if (count() != before)
        emit countChanged();
    ++revision_;
    emit rowsReplaced();
}

std::vector<QString> engineChoiceOrder(const std::vector<EngineCandidate>& catalog)
{
    std::vector<const EngineCandidate*> pending;
    std::vector<QString> system;
    for (const auto& c : catalog) {
        if (!c.engineReady || c.hidden)
            continue;
        if (c.systemProvided)
            system.push_back(c.id);
        else if (!c.installed)
            pending.push_back(&c);
    }
    std::stable_sort(pending.begin(), pending.end(),
                     [](const EngineCandidate* a, const EngineCandidate* b) { return a->recommended && !b->recommended; });
    std::vector<QString> order;
    for (const auto* c : pending)
        order.push_back(c->id);
    order.insert(order.end(), system.begin(), system.end());
    return order;
}

} // namespace lodra
