#include "Lodra/live/live_entry_model.h"

namespace lodra {

LiveEntryModel::LiveEntryModel(QObject* parent)
    : QAbstractListModel(parent)
{
}

int LiveEntryModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : count();
}

QVariant LiveEntryModel::data(const QModelIndex& index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const LiveEntry& entry = entries_[static_cast<size_t>(index.row())];
    const auto* segment = std::get_if<TranscriptSegment>(&entry);
    const auto* mark = std::get_if<LiveMark>(&entry);
    switch (role) {
    case KindRole: return segment ? QStringLiteral("segment") : QStringLiteral("mark");
    case EntryIdRole: return liveEntryId(entry).toString(QUuid::WithoutBraces);
    case TimeRole: return segment ? segment->time : mark->time;
    case SpeakerRole:
        return segment && segment->speaker ? QVariant::fromValue<qint64>(*segment->speaker) : QVariant();
    case Qt::DisplayRole:
    case TextRole: return segment ? segment->text : QString();
    case NumberRole: return QVariant::fromValue<qint64>(mark ? mark->n : 0);
    default: return {};
    }
}

QHash<int, QByteArray> LiveEntryModel::roleNames() const
{
    return {{KindRole, "kind"}, {EntryIdRole, "entryId"}, {TimeRole, "time"},
            {SpeakerRole, "speaker"}, {TextRole, "text"}, {NumberRole, "n"}};
}

void LiveEntryModel::append(LiveEntry entry)
{
    const int row = count();
    beginInsertRows({}, row, row);
    entries_.push_back(std::move(entry));
    endInsertRows();
    emit countChanged();
}

void LiveEntryModel::replaceLast(LiveEntry entry)
{
    if (entries_.empty()) {
        append(std::move(entry));
        return;
    }
    entries_.back() = std::move(entry);
    const QModelIndex last = index(count() - 1);
    emit dataChanged(last, last);
}

void LiveEntryModel::clear()
{
    if (entries_.empty())
        return;
    beginResetModel();
    entries_.clear();
    endResetModel();
    emit countChanged();
}

void LiveEntryModel::setEntries(std::vector<LiveEntry> entries)
{
    const size_t old = entries_.size();
    // Rows before the last old one must be unchanged for an incremental update.
    size_t same = 0;
    while (same < old && same < entries.size() && entries_[same] == entries[same])
        ++same;
    if (entries.size() >= old && same + 1 >= old) {
        if (same < old) { // the last old row was revised
            entries_[same] = entries[same];
            const QModelIndex i = index(static_cast<int>(same));
            emit dataChanged(i, i);
        }
        if (entries.size() > old) {
            beginInsertRows({}, static_cast<int>(old), static_cast<int>(entries.size()) - 1);
            entries_.insert(entries_.end(), std::make_move_iterator(entries.begin() + static_cast<qsizetype>(old)),
                            std::make_move_iterator(entries.end()));
            endInsertRows();
            emit countChanged();
        }
        return;
    }
    beginResetModel();
    entries_ = std::move(entries);
    endResetModel();
    emit countChanged();
}

} // namespace lodra
