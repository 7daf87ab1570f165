#include "Lodra/live/live_entry_model.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace lodra;

namespace {

TranscriptSegment final(const QString& text, std::optional<std::int64_t> speaker = std::nullopt)
{
    return {QUuid::createUuid(), QStringLiteral("00:01"), speaker, text};
}

QStringList texts(const LiveEntryModel& m)
{
    QStringList out;
    for (int row = 0; row < m.rowCount(); ++row) {
        const QModelIndex i = m.index(row);
        out << (i.data(LiveEntryModel::KindRole) == QStringLiteral("mark")
                    ? QStringLiteral("#") + i.data(LiveEntryModel::NumberRole).toString()
                    : i.data(LiveEntryModel::TextRole).toString());
    }
    return out;
}

} // namespace

// A running session: finals and marks arrive one by one, the last line is
// revised. Each is one row inserted or changed, never a reset.
TEST(LiveEntryModelTest, FinalsAndMarksAreOneRowEach)
{
    LiveEntryModel m;
    QAbstractItemModelTester tester(&m, QAbstractItemModelTester::FailureReportingMode::Fatal);
    QSignalSpy inserted(&m, &QAbstractItemModel::rowsInserted);
    QSignalSpy changed(&m, &QAbstractItemModel::dataChanged);
    QSignalSpy reset(&m, &QAbstractItemModel::modelReset);

    m.append(final("hello", 1));
    m.append(LiveMark{1, QStringLiteral("00:02"), QUuid::createUuid()});
    m.append(final("world"));
    m.replaceLast(final("world!"));
    EXPECT_EQ(texts(m), (QStringList{"hello", "#1", "world!"}));
    EXPECT_EQ(inserted.count(), 3);
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(m.index(0).data(LiveEntryModel::SpeakerRole).toLongLong(), 1);
    EXPECT_FALSE(m.index(2).data(LiveEntryModel::SpeakerRole).isValid());

    // A caller that hands over the whole list: only what differs is told.
    auto next = m.entries();
    next.back() = final("world, revised");
    next.push_back(final("and more"));
    m.setEntries(next);
    EXPECT_EQ(texts(m), (QStringList{"hello", "#1", "world, revised", "and more"}));
    EXPECT_EQ(inserted.count(), 4);
    EXPECT_EQ(changed.count(), 2);
    EXPECT_EQ(reset.count(), 0);

    m.setEntries({final("a new session")}); // not a continuation
    EXPECT_EQ(texts(m), (QStringList{"a new session"}));
    EXPECT_EQ(reset.count(), 1);
    m.clear();
    EXPECT_EQ(m.rowCount(), 0);
}
