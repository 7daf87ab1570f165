#include "Lodra/records/record_filter_model.h"

#include "Lodra/core/background.h"

#include <QCoreApplication>
#include <QPointer>

namespace lodra {

namespace {
// A record's search state while a search is worked out.
enum : char { unknown, look, yes, no };
} // namespace

RecordFilterModel::RecordFilterModel(RecordListModel* source, Kind kind, QObject* parent)
    : QSortFilterProxyModel(parent)
    , source_(source)
    , kind_(kind)
{
    setSourceModel(source);
    // Connected after the proxy's own handlers: the limit is worked out again
    // once the proxy has taken the change in.
    auto onRows = [this] {
        if (limit_ > 0) {
            updateLimitCutoff();
            invalidateRowsFilter();
        }
    };
    connect(source, &QAbstractItemModel::rowsInserted, this, onRows);
    connect(source, &QAbstractItemModel::rowsRemoved, this, onRows);
    connect(source, &QAbstractItemModel::modelReset, this, [this] {
        matches_.clear();
        if (limit_ > 0) {
            updateLimitCutoff();
            invalidateRowsFilter();
        }
    });
    for (auto signal : {&QAbstractItemModel::rowsInserted, &QAbstractItemModel::rowsRemoved})
        connect(this, signal, this, &RecordFilterModel::countChanged);
    connect(this, &QAbstractItemModel::modelReset, this, &RecordFilterModel::countChanged);
}

const StoredRecordPtr& RecordFilterModel::recordAt(int row) const
{
    return source_->at(mapToSource(index(row, 0)).row());
}

bool RecordFilterModel::acceptsBesidesSearch(const StoredRecord& r) const
{
    if (kind_ == Kind::transcripts && r.isDictation())
        return false;
    if (kind_ == Kind::dictations && !r.isDictation())
        return false;
    if (origin_ && r.origin.value_or(RecordOrigin::live) != *origin_)
        return false;
    if (range_ && !range_->contains(r.date))
        return false;
    return true;
}

bool RecordFilterModel::matchesSearch(const StoredRecordPtr& record) const
{
    if (search_.isEmpty())
        return true;
    const auto it = matches_.byRecord.constFind(record.get());
    if (it != matches_.byRecord.constEnd())
        return *it;
    // A record the last search did not see (new, or replaced).
    const bool m = searchTitles_ ? record->matchesTitleOrText(search_) : record->matchesText(search_);
    matches_.byRecord.insert(record.get(), m);
    matches_.held.push_back(record);
    return m;
}

bool RecordFilterModel::filterAcceptsRow(int sourceRow, const QModelIndex&) const
{
    if (limit_ > 0 && sourceRow > limitCutoff_)
        return false;
    const StoredRecordPtr& record = source_->at(sourceRow);
    return acceptsBesidesSearch(*record) && matchesSearch(record);
}

void RecordFilterModel::refilter()
{
    updateLimitCutoff();
    invalidateRowsFilter();
}

void RecordFilterModel::setOrigin(std::optional<RecordOrigin> origin)
{
    if (origin == origin_)
        return;
    origin_ = origin;
    refilter();
}

void RecordFilterModel::setDateRange(std::optional<DateRange> range)
{
    if (range == range_)
        return;
    range_ = std::move(range);
    refilter();
}

void RecordFilterModel::setLimit(int rows)
{
    if (rows == limit_)
        return;
    limit_ = std::max(rows, 0);
    refilter();
}

void RecordFilterModel::updateLimitCutoff()
{
    limitCutoff_ = -1;
    if (limit_ <= 0)
        return;
    // The limit is for the sidebar's few rows: no search, so this walk stops
    // after `limit_` accepted records.
    int taken = 0;
    const int n = source_->count();
    for (int row = 0; row < n && taken < limit_; ++row) {
        const StoredRecordPtr& record = source_->at(row);
        if (acceptsBesidesSearch(*record) && matchesSearch(record)) {
            ++taken;
            limitCutoff_ = row;
        }
    }
    if (taken < limit_)
        limitCutoff_ = n;
}

void RecordFilterModel::setSearch(const QString& text, bool titles)
{
    RecordSearch next(text);
    if (next.query() == search_.query() && titles == searchTitles_)
        return;
    const RecordSearch previous = search_;
    const bool narrowing = !previous.isEmpty() && titles == searchTitles_
        && next.query().contains(previous.query(), Qt::CaseInsensitive);
    search_ = next;
    searchTitles_ = titles;
    const quint64 generation = ++searchGeneration_;
    auto earlier = std::move(matches_);
    matches_.clear();

    if (search_.isEmpty()) {
        setSearching(false);
        refilter();
        emit searchSettled();
        return;
    }

    // What to look at: the records this view could show; when the new text
    // extends the previous one, only those the previous one matched (the
    // others are known not to match). Records the view cannot show are left
    // unknown: a later change of origin or range asks about them then.
    std::vector<StoredRecordPtr> records;
    std::vector<char> check; // unknown, look, no
    qsizetype segments = 0;
    records.reserve(source_->records().size());
    check.reserve(source_->records().size());
    for (const auto& record : source_->records()) {
        char state = acceptsBesidesSearch(*record) ? look : unknown;
        if (state == look && narrowing) {
            const auto it = earlier.byRecord.constFind(record.get());
            if (it != earlier.byRecord.constEnd() && !*it)
                state = no;
        }
        if (state == unknown)
            continue;
        records.push_back(record);
        check.push_back(state);
        if (state == look)
            segments += record->segments.size();
    }

    auto scan = [search = search_, titles](const std::vector<StoredRecordPtr>& records, std::vector<char> check) {
        for (size_t i = 0; i < records.size(); ++i) {
            if (check[i] == look)
                check[i] = (titles ? records[i]->matchesTitleOrText(search) : records[i]->matchesText(search)) ? yes : no;
        }
        return check;
    };

    if (segments < backgroundThreshold_) {
        auto result = scan(records, std::move(check));
        applySearchResult(generation, std::move(records), std::move(result));
        return;
    }
    setSearching(true);
    QPointer<RecordFilterModel> self(this);
    runInBackground([self, generation, scan, records = std::move(records), check = std::move(check)]() mutable {
        auto result = scan(records, std::move(check));
        // `self` is only looked at on the main thread.
        QMetaObject::invokeMethod(
            qApp,
            [self, generation, records = std::move(records), result = std::move(result)]() mutable {
                if (self)
                    self->applySearchResult(generation, std::move(records), std::move(result));
            },
            Qt::QueuedConnection);
    });
}

void RecordFilterModel::applySearchResult(quint64 generation, std::vector<StoredRecordPtr> records,
                                          std::vector<char> matches)
{
    if (generation != searchGeneration_)
        return; // a newer text is on its way
    matches_.clear();
    matches_.byRecord.reserve(static_cast<qsizetype>(records.size()));
    for (size_t i = 0; i < records.size(); ++i)
        matches_.byRecord.insert(records[i].get(), matches[i] == yes);
    matches_.held = std::move(records);
    refilter();
    setSearching(false);
    emit searchSettled();
}

void RecordFilterModel::setSearching(bool on)
{
    if (on == searching_)
        return;
    searching_ = on;
    emit searchingChanged();
}

} // namespace lodra
