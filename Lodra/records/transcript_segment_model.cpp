#include "Lodra/records/transcript_segment_model.h"

namespace lodra {

TranscriptSegmentModel::TranscriptSegmentModel(QObject* parent)
    : QAbstractListModel(parent)
{
}

int TranscriptSegmentModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : count();
}

QVariant TranscriptSegmentModel::data(const QModelIndex& index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const auto& segment = segments_.at(index.row());
    switch (role) {
    case TimeRole: return segment.time;
    case SpeakerRole: return segment.speaker ? QVariant::fromValue<qint64>(*segment.speaker) : QVariant();
    case TextRole:
    case Qt::DisplayRole: return segment.text;
    default: return {};
    }
}

QHash<int, QByteArray> TranscriptSegmentModel::roleNames() const
{
    return {{TimeRole, "time"}, {SpeakerRole, "speaker"}, {TextRole, "text"}};
}

void TranscriptSegmentModel::setRecord(const std::optional<TranscriptRecord>& record)
{
    const std::optional<QUuid> id = record ? std::optional(record->id) : std::nullopt;
    const QList<TranscriptRecord::Segment> segments = record ? record->segments : QList<TranscriptRecord::Segment>();
    if (id == recordId_ && segments.size() == segments_.size()) {
        if (segments == segments_)
            return;
        segments_ = segments;
        emit dataChanged(index(0), index(count() - 1));
        return;
    }
    const int before = count();
    beginResetModel();
    recordId_ = id;
    segments_ = segments;
    endResetModel();
    if (count() != before)
        emit countChanged();
}

} // namespace lodra
