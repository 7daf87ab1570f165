// The actions on single records over a library on disk: the shown record and
// its segment rows, the two-step delete, and exports through the save dialog.
#include "Lodra/core/l10n.h"
#include "Lodra/records/record_library.h"
#include "Lodra/records/transcript_export.h"
#include "records/record_test_support.h"
#include "support/test_env.h"

#include <QAbstractItemModelTester>
#include <QFile>
#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace lodra;
using namespace lodra::test;

namespace {

class RecordActionsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        RecordActionsHost host;
        host.showDetail = [this] { navigation << QStringLiteral("show"); };
        host.leaveDetail = [this] { navigation << QStringLiteral("leave"); };
        host.outputDir = [this] { return QString::fromStdString((dir / "Out" / "Exports").string()); };
        host.chooseSaveFile = [this](const QString& folder, const QString& fileName, auto answer) {
            asked << folder + u'/' + fileName;
            answer(chosen);
        };
        host.recordDeleted = [this](const QUuid& id) { deleted << id; };
        host.toast = [this](const QString& text) { toasts << text; };
        library = std::make_unique<RecordLibrary>(dir / "Records", dir / "Audio", englishLabels(), std::move(host));
        library->loadNow();
    }
    RecordActions& actions() { return *library->actions(); }

    TempDir dir;
    std::unique_ptr<RecordLibrary> library;
    QStringList navigation, asked, toasts;
    QList<QUuid> deleted;
    std::optional<QString> chosen;
};

QVariantList column(const QAbstractItemModel& model, int role)
{
    QVariantList out;
    for (int row = 0; row < model.rowCount(); ++row)
        out << model.index(row, 0).data(role);
    return out;
}

} // namespace

// The rows follow the shown record: another record (or none) resets them,
// the same record back with speaker labels changes them in place.
TEST_F(RecordActionsTest, TheSegmentRowsFollowTheShownRecord)
{
    auto* segments = actions().selectedSegments();
    QAbstractItemModelTester tester(segments, QAbstractItemModelTester::FailureReportingMode::Fatal);
    QSignalSpy resets(segments, &QAbstractItemModel::modelReset);
    QSignalSpy changes(segments, &QAbstractItemModel::dataChanged);
    const auto names = segments->roleNames();
    const int time = names.key("time"), speaker = names.key("speaker"), text = names.key("text");

    TranscriptRecord first = makeRecord("first", utc(2024, 5, 10, 9), RecordOrigin::live,
                                        {seg("00:00", "hello"), seg("00:04", "there")});
    ASSERT_FALSE(saveNow(*library, first));
    actions().openRecordById(first.id.toString());
    EXPECT_EQ(navigation, QStringList{"show"});
    EXPECT_EQ(resets.count(), 1);
    EXPECT_EQ(column(*segments, time), (QVariantList{"00:00", "00:04"}));
    EXPECT_EQ(column(*segments, text), (QVariantList{"hello", "there"}));
    EXPECT_EQ(column(*segments, speaker), (QVariantList{QVariant(), QVariant()}));
    // The scalars carry the summary line, not the segments.
    const QVariantMap shown = actions().selectedRecordValue().toMap();
    EXPECT_EQ(shown.value("title"), "first");
    EXPECT_FALSE(shown.value("summary").toString().isEmpty());
    EXPECT_FALSE(shown.contains("segments"));

    first.segments = {seg("00:00", "hello", 1), seg("00:04", "there", 2)};
    saveNow(*library, first, RecordListing::ifStillListed);
    EXPECT_EQ(resets.count(), 1);
    EXPECT_EQ(changes.count(), 1);
    EXPECT_EQ(column(*segments, speaker), (QVariantList{1, 2}));

    const TranscriptRecord second = makeRecord("second", utc(2024, 5, 10, 10), RecordOrigin::file, {seg("00:01", "one")});
    saveNow(*library, second);
    actions().openRecord(second);
    EXPECT_EQ(resets.count(), 2);
    EXPECT_EQ(segments->count(), 1);

    actions().requestDelete(second.id.toString());
    actions().deleteRecord();
    WAIT_EQ(library->pendingWrites(), 0);
    EXPECT_EQ(resets.count(), 3);
    EXPECT_EQ(segments->count(), 0);
}

// Asking marks the record; cancelling forgets it; confirming deletes it,
// lets what else keeps its id know, and leaves the transcript view it showed.
TEST_F(RecordActionsTest, DeletingTakesTwoStepsAndLeavesTheShownRecord)
{
    const TranscriptRecord shown = makeRecord("shown", utc(2024, 5, 10, 9), RecordOrigin::live, {seg("00:00", "a")});
    const TranscriptRecord other = makeRecord("other", utc(2024, 5, 10, 8), RecordOrigin::live, {seg("00:00", "b")});
    saveNow(*library, other);
    saveNow(*library, shown);
    actions().openRecord(shown);

    QSignalSpy pending(&actions(), &RecordActions::pendingDeleteChanged);
    actions().requestDelete(shown.id.toString());
    EXPECT_EQ(actions().pendingDeleteValue().toMap().value("title"), "shown");
    actions().cancelDelete();
    EXPECT_FALSE(actions().pendingDelete());
    EXPECT_EQ(pending.count(), 2);
    EXPECT_EQ(library->count(), 2);

    actions().requestDelete(other.id.toString());
    actions().deleteRecord();
    WAIT_EQ(library->pendingWrites(), 0);
    EXPECT_EQ(deleted, QList<QUuid>{other.id});
    EXPECT_EQ(navigation, QStringList{"show"}); // another record: the view stays
    EXPECT_EQ(actions().selectedRecordId(), shown.id.toString(QUuid::WithoutBraces).toUpper());

    actions().requestDelete(shown.id.toString());
    actions().deleteRecord();
    WAIT_EQ(library->pendingWrites(), 0);
    EXPECT_EQ(deleted, (QList<QUuid>{other.id, shown.id}));
    EXPECT_EQ(navigation, (QStringList{"show", "leave"}));
    EXPECT_TRUE(actions().selectedRecordId().isEmpty());
    EXPECT_EQ(library->count(), 0);
    EXPECT_TRUE(toasts.isEmpty());
}

// The dialog opens in the output folder (made first) with a proposed name;
// a chosen file gets the export and its toast, a cancelled dialog nothing.
TEST_F(RecordActionsTest, ExportsGoWhereTheDialogSays)
{
    const TranscriptRecord record = makeRecord("Talk", utc(2024, 5, 10, 9), RecordOrigin::live,
                                               {seg("00:00", "hello", 1), seg("00:05", "again", 2)});
    saveNow(*library, record);
    actions().openRecord(record);
    const QString target = QString::fromStdString((dir / "talk.srt").string());
    chosen = target;
    actions().exportSRT();
    EXPECT_TRUE(std::filesystem::is_directory(dir / "Out" / "Exports"));
    ASSERT_EQ(asked.size(), 1);
    EXPECT_TRUE(asked[0].startsWith(QString::fromStdString((dir / "Out" / "Exports").string())));
    EXPECT_TRUE(asked[0].endsWith(".srt"));
    QFile written(target);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(written.readAll()), actions().srtText(record));
    EXPECT_EQ(toasts, QStringList{L10n::en().toastSrt});

    chosen = std::nullopt;
    actions().exportRecord(record, ExportFormat::txt);
    EXPECT_EQ(asked.size(), 2);
    EXPECT_TRUE(asked[1].endsWith(".txt"));
    EXPECT_EQ(toasts.size(), 1);
}
