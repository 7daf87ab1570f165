#include "Lodra/live/live_entries_model.h"

namespace lodra {

int LiveEntriesModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : count();
}

QVariant LiveEntriesModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() < 0 || index.row() >= count())
        return {};
    const LiveEntry& entry = entries_[static_cast<std::size_t>(index.row())];
    const auto* segment = std::get_if<TranscriptSegment>(&entry);
    const auto* mark = std::get_if<LiveMark>(&entry);
    switch (role) {
    case KindRole:
        return segment ? QStringLiteral("segment") : QStringLiteral("mark");
    case EntryIdRole:
        return liveEntryId(entry).toString(QUuid::WithoutBraces);
    case TimeRole:
        return segment ? segment->time : mark->time;
    case SpeakerRole:
        return segment && segment->speaker ? QVariant::fromValue<qint64>(*segment->speaker) : QVariant();
    case TextRole:
        return segment ? segment->text : QString();
    case NumberRole:
        return mark ? QVariant::fromValue<qint64>(mark->n) : QVariant();
    default:
        return {};
    }
}

QHash<int, QByteArray> LiveEntriesModel::roleNames() const
{
    return {{KindRole, "kind"}, {EntryIdRole, "entryId"}, {TimeRole, "time"},
            {SpeakerRole, "speaker"}, {TextRole, "text"}, {NumberRole, "n"}};
}

void LiveEntriesModel::append(LiveEntry entry)
{
    const int row = count();
    beginInsertRows({}, row, row);
    entries_.push_back(std::move(entry));
    endInsertRows();
    emit countChanged();
}

void LiveEntriesModel::reset(std::vector<LiveEntry> entries)
{
    if (entries.empty() && entries_.empty())
        return;
    beginResetModel();
    entries_ = std::move(entries);
    endResetModel();
    emit countChanged();
}

} // namespace lodra
