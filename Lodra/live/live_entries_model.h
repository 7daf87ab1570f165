#pragma once
// The rows of the live screen as a list model: final segments and marks, in
// order. Roles: kind ("segment" or "mark"), entryId, time, speaker (a number
// or undefined), text, n (a mark's number).
#include "Lodra/live/live_entry.h"

#include <QAbstractListModel>

#include <vector>

namespace lodra {

class LiveEntriesModel final : public QAbstractListModel {
    Q_OBJECT
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    enum Role { KindRole = Qt::UserRole + 1, EntryIdRole, TimeRole, SpeakerRole, TextRole, NumberRole };

    using QAbstractListModel::QAbstractListModel;

    [[nodiscard]] int rowCount(const QModelIndex& parent = {}) const override;
    [[nodiscard]] QVariant data(const QModelIndex& index, int role) const override;
    [[nodiscard]] QHash<int, QByteArray> roleNames() const override;

    [[nodiscard]] int count() const { return static_cast<int>(entries_.size()); }
    [[nodiscard]] const std::vector<LiveEntry>& entries() const { return entries_; }
    void append(LiveEntry entry);
    void reset(std::vector<LiveEntry> entries);

signals:
    void countChanged();

private:
    std::vector<LiveEntry> entries_;
};

} // namespace lodra
