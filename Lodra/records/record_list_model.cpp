#include "Lodra/records/record_list_model.h"

namespace lodra {

RecordListModel::RecordListModel(Labels labels, QObject* parent)
    : QAbstractListModel(parent)
    , labels_(std::move(labels))
{
}

int RecordListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : count();
}

QVariant RecordListModel::data(const QModelIndex& index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const StoredRecord& r = *at(index.row());
    switch (role) {
    case IdRole: return r.id.toString(QUuid::WithoutBraces).toUpper();
    case Qt::DisplayRole:
    case TitleRole: return r.title;
    case DateRole: return r.date;
    case DurationRole: return QVariant::fromValue<qint64>(r.duration);
    case ModelNameRole: return r.modelName;
    case OriginRole: return r.origin ? recordOriginText(*r.origin) : QString();
    case AudioFileRole: return r.audioFile.value_or(QString());
    case TimeLabelRole: return timeLabel(r.date, labels_.texts(), labels_.calendar());
    case DayLabelRole: return dayLabel(r.date, labels_.texts(), labels_.calendar());
    case SegmentCountRole: return static_cast<int>(r.segments.size());
    case CharCountRole: return QVariant::fromValue<qint64>(r.charCount);
    case UnsavedRole: return unsaved_.contains(r.id);
    case JoinedTextRole: {
        TranscriptRecord joined;
        joined.segments = r.segments.expand();
        return joinedSegmentText(joined);
    }
    default: return {};
    }
}

QHash<int, QByteArray> RecordListModel::roleNames() const
{
    return {{IdRole, "recordId"}, {TitleRole, "title"}, {DateRole, "date"}, {DurationRole, "duration"},
            {ModelNameRole, "modelName"}, {OriginRole, "origin"}, {AudioFileRole, "audioFile"},
            {TimeLabelRole, "timeLabel"}, {DayLabelRole, "dayLabel"}, {SegmentCountRole, "segmentCount"},
            {CharCountRole, "charCount"},
            {JoinedTextRole, "joinedText"}, {UnsavedRole, "unsaved"}};
}

int RecordListModel::rowOf(const QUuid& id) const
{
    for (size_t i = 0; i < records_.size(); ++i) {
        if (records_[i]->id == id)
            return static_cast<int>(i);
    }
    return -1;
}

void RecordListModel::reset(std::vector<StoredRecordPtr> records)
{
    beginResetModel();
    records_ = std::move(records);
    endResetModel();
    emit countChanged();
}

void RecordListModel::prepend(StoredRecordPtr record)
{
    const int existing = rowOf(record->id);
    if (existing == 0) {
        records_[0] = std::move(record);
        const QModelIndex i = index(0);
        emit dataChanged(i, i);
        return;
    }
    if (existing > 0) {
        beginRemoveRows({}, existing, existing);
        records_.erase(records_.begin() + existing);
        endRemoveRows();
    }
    beginInsertRows({}, 0, 0);
    records_.insert(records_.begin(), std::move(record));
    endInsertRows();
    if (existing < 0)
        emit countChanged();
}

bool RecordListModel::replace(StoredRecordPtr record)
{
    const int row = rowOf(record->id);
    if (row < 0)
        return false;
    records_[static_cast<size_t>(row)] = std::move(record);
    const QModelIndex i = index(row);
    emit dataChanged(i, i);
    return true;
}

bool RecordListModel::remove(const QUuid& id)
{
    const int row = rowOf(id);
    if (row < 0)
        return false;
    beginRemoveRows({}, row, row);
    records_.erase(records_.begin() + row);
    endRemoveRows();
    emit countChanged();
    return true;
}

void RecordListModel::setUnsaved(const QUuid& id, bool unsaved)
{
    if (unsaved_.contains(id) == unsaved)
        return;
    if (unsaved)
        unsaved_.insert(id);
    else
        unsaved_.remove(id);
    if (const int row = rowOf(id); row >= 0)
        emit dataChanged(index(row), index(row), {UnsavedRole});
}

void RecordListModel::refreshLabels()
{
    if (records_.empty())
        return;
    emit dataChanged(index(0), index(count() - 1), {TimeLabelRole, DayLabelRole});
}

} // namespace lodra
