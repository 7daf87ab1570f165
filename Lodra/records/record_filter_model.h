#pragma once
// One screen's view of the record list: transcripts or dictations, an origin,
// a date range, a search text, at most so many rows. Filtering keeps the
// source's order (newest first) and changes rows one at a time.
//
// A search runs over every segment text. With many records it runs on a
// background worker, and the rows change when it is done (`searching` is
// true meanwhile; a newer keystroke supersedes an older search, whose result
// is dropped). A search that extends the previous one only looks again at the
// records that matched it. Main thread only.
#include "Lodra/records/record_list_model.h"

#include <QHash>
#include <QSortFilterProxyModel>
#include <QtQml/qqmlregistration.h>

#include <optional>
#include <vector>

namespace lodra {

class RecordFilterModel : public QSortFilterProxyModel {
    Q_OBJECT
    QML_ANONYMOUS
    Q_PROPERTY(int count READ count NOTIFY countChanged)
    Q_PROPERTY(bool searching READ searching NOTIFY searchingChanged)

public:
    enum class Kind { all, transcripts, dictations };

    explicit RecordFilterModel(RecordListModel* source, Kind kind, QObject* parent = nullptr);

    [[nodiscard]] int count() const { return rowCount(); }
    [[nodiscard]] bool searching() const { return searching_; }
    [[nodiscard]] const StoredRecordPtr& recordAt(int row) const;

    // Records of this origin only, a record without one counting as live;
    // none: every origin.
    void setOrigin(std::optional<RecordOrigin> origin);
    void setDateRange(std::optional<DateRange> range);
    // `titles`: the title is searched too (the history), not only the texts.
    void setSearch(const QString& text, bool titles);
    // At most this many rows, the newest (0: no limit).
    void setLimit(int rows);

    // Searches at least this many segments on a worker (tests and benchmarks
    // move it; by default about a hundred long records).
    void setBackgroundSearchThreshold(qsizetype segments) { backgroundThreshold_ = segments; }

signals:
    void countChanged();
    void searchingChanged();
    // The rows reflect the latest search text.
    void searchSettled();

protected:
    [[nodiscard]] bool filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const override;

private:
    [[nodiscard]] bool acceptsBesidesSearch(const StoredRecord& record) const;
    [[nodiscard]] bool matchesSearch(const StoredRecordPtr& record) const;
    void applySearchResult(quint64 generation, std::vector<StoredRecordPtr> records, std::vector<char> matches);
    void setSearching(bool on);
    void updateLimitCutoff();
    void refilter();

    RecordListModel* source_;
    Kind kind_;
    std::optional<RecordOrigin> origin_;
    std::optional<DateRange> range_;
    RecordSearch search_{QString()};
    bool searchTitles_ = false;
    int limit_ = 0;
    int limitCutoff_ = -1; // last source row inside the limit
    bool searching_ = false;
    quint64 searchGeneration_ = 0;
    qsizetype backgroundThreshold_ = 20'000;

    // Search answers for the current text, by record. The records are held,
    // so that no address is reused while it is a key. An open-addressing
    // table: answering for ten thousand records is one allocation, not one
    // per record, on the GUI thread.
    struct Matches {
        QHash<const StoredRecord*, bool> byRecord;
        std::vector<StoredRecordPtr> held;
        void clear()
        {
            byRecord.clear();
            held.clear();
        }
    };
    mutable Matches matches_;
};

} // namespace lodra
