#pragma once
// Every loaded record, newest first, as a list model: the one list the
// sidebar, the history screen and the dictation history read, each through a
// RecordFilterModel of its own. Rows change one at a time (a new record goes
// in at the front, a deleted one leaves), so a view keeps its rows and its
// scroll position. Main thread only.
#include "Lodra/records/record_queries.h"
#include "Lodra/records/stored_record.h"

#include <QAbstractListModel>
#include <QSet>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <vector>

namespace lodra {

class RecordListModel : public QAbstractListModel {
    Q_OBJECT
    QML_ANONYMOUS
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    enum Role {
        IdRole = Qt::UserRole + 1, // upper-case UUID text
        TitleRole,
        DateRole,
        DurationRole, // whole seconds
        ModelNameRole,
        OriginRole, // "live", "file", "dictation" or empty
        AudioFileRole,
        TimeLabelRole, // "Today 14:05", ...
        DayLabelRole, // "Today", "Mar 3", ...: the section of the dictation list
        SegmentCountRole,
        CharCountRole, // user-perceived characters of all segment texts
        // The segment texts on one line, joined as their recognizer's
        // language joins them (the dictation rows).
        JoinedTextRole,
        // Listed but not on disk as listed: its last write failed.
        UnsavedRole,
    };
    Q_ENUM(Role)

    // The texts and the calendar the labels are made with (the store's
    // current language and clock).
    struct Labels {
        std::function<RecordTexts()> texts;
        std::function<CalendarContext()> calendar;
    };

    explicit RecordListModel(Labels labels, QObject* parent = nullptr);

    [[nodiscard]] int rowCount(const QModelIndex& parent = {}) const override;
    [[nodiscard]] QVariant data(const QModelIndex& index, int role) const override;
    [[nodiscard]] QHash<int, QByteArray> roleNames() const override;

    [[nodiscard]] int count() const { return static_cast<int>(records_.size()); }
    [[nodiscard]] const StoredRecordPtr& at(int row) const { return records_[static_cast<size_t>(row)]; }
    [[nodiscard]] const std::vector<StoredRecordPtr>& records() const { return records_; }
    // The row of the record with `id`, or -1.
    [[nodiscard]] int rowOf(const QUuid& id) const;

    // Replaces every row (the first load).
    void reset(std::vector<StoredRecordPtr> records);
    // Puts `record` at the front, removing a record of the same id first.
    void prepend(StoredRecordPtr record);
    // Puts `record` in the row of the record with its id; false when there
    // is none.
    bool replace(StoredRecordPtr record);
    // Removes the record with `id`; false when there is none.
    bool remove(const QUuid& id);
    // The labels' language or day changed: every row's labels are redrawn.
    void refreshLabels();
    // Marks the record with `id` as not on disk (or on disk again); its row
    // changes when it is listed.
    void setUnsaved(const QUuid& id, bool unsaved);

signals:
    void countChanged();

private:
    std::vector<StoredRecordPtr> records_;
    Labels labels_;
    QSet<QUuid> unsaved_;
};

} // namespace lodra
