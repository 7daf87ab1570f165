#pragma once
// The live screen's transcript as a list model: final segments and marks in
// arrival order. A new final or mark is one inserted row at the end (O(1)),
// a revised last line is one changed row, so the view keeps its rows and its
// scroll position while a session runs. Main thread only.
#include "Lodra/live/live_entry.h"

#include <QAbstractListModel>
#include <QtQml/qqmlregistration.h>

#include <vector>

namespace lodra {

class LiveEntryModel : public QAbstractListModel {
    Q_OBJECT
    QML_ANONYMOUS
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    enum Role {
        KindRole = Qt::UserRole + 1, // "segment" or "mark"
        EntryIdRole, // UUID text without braces
        TimeRole,
        SpeakerRole, // a number, or undefined
        TextRole, // a segment's text; empty for a mark
        NumberRole, // a mark's number; 0 for a segment
    };
    Q_ENUM(Role)

    explicit LiveEntryModel(QObject* parent = nullptr);

    [[nodiscard]] int rowCount(const QModelIndex& parent = {}) const override;
    [[nodiscard]] QVariant data(const QModelIndex& index, int role) const override;
    [[nodiscard]] QHash<int, QByteArray> roleNames() const override;

    [[nodiscard]] int count() const { return static_cast<int>(entries_.size()); }
    [[nodiscard]] const std::vector<LiveEntry>& entries() const { return entries_; }

    // One row at the end.
    void append(LiveEntry entry);
    // Replaces the last row (appends when there is none).
    void replaceLast(LiveEntry entry);
    void clear();
    // Takes a whole list, changing only what differs: when `entries` extends
    // the current rows (the last one possibly revised), only the new or
    // revised rows are announced; otherwise the list is reset.
    void setEntries(std::vector<LiveEntry> entries);

signals:
    void countChanged();

private:
    std::vector<LiveEntry> entries_;
};

} // namespace lodra
