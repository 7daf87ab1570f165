#pragma once
// The segments of the record the transcript view shows, one row each: its
// time, its speaker (none: an empty value) and its text. Main thread only.
#include "Lodra/records/transcript_record.h"

#include <QAbstractListModel>
#include <QUuid>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace lodra {

class TranscriptSegmentModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the application")
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    enum Role { TimeRole = Qt::UserRole + 1, SpeakerRole, TextRole };

    explicit TranscriptSegmentModel(QObject* parent = nullptr);

    [[nodiscard]] int rowCount(const QModelIndex& parent = {}) const override;
    [[nodiscard]] QVariant data(const QModelIndex& index, int role) const override;
    [[nodiscard]] QHash<int, QByteArray> roleNames() const override;
    [[nodiscard]] int count() const { return static_cast<int>(segments_.size()); }

    // Shows `record`'s segments, or none. The same record back with as many
    // segments (speaker labels given later, a text mended) changes its rows
    // in place, so that the view keeps its place; anything else is a reset.
    void setRecord(const std::optional<TranscriptRecord>& record);

signals:
    void countChanged();

private:
    std::optional<QUuid> recordId_;
    QList<TranscriptRecord::Segment> segments_;
};

} // namespace lodra
