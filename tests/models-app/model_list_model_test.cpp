// The model lists announce row by row what changed, so a download's progress
// redraws one row and a view keeps its delegates; Qt's model checker watches
// every step.
#include "Lodra/models/model_list_model.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace lodra;

namespace {

std::vector<ModelListRow> rowsOf(const QString& ids)
{
    std::vector<ModelListRow> rows;
    for (const QString& id : ids.split(QLatin1Char(' '), Qt::SkipEmptyParts))
        rows.push_back({.id = id, .name = id.toUpper(), .stateKind = QStringLiteral("notInstalled")});
    return rows;
}

QString idsOf(const ModelListModel& model)
{
    QStringList ids;
    for (int i = 0; i < model.rowCount(); ++i)
        ids.append(model.data(model.index(i), ModelListModel::IdRole).toString());
    return ids.join(QLatin1Char(' '));
}

} // namespace

TEST(ModelListModel, ReachesEveryNewOrderThroughInsertsRemovesAndMoves)
{
    const char* steps[] = {"a b c d", "a c d", "d a c", "e d f a c", "c", "", "b a", "a b"};
    ModelListModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    for (const char* step : steps) {
        model.setRows(rowsOf(QString::fromLatin1(step)));
        EXPECT_EQ(idsOf(model), QString::fromLatin1(step));
    }
}

TEST(ModelListModel, AChangedRowIsUpdatedInPlaceAndAnUnchangedListSaysNothing)
{
    ModelListModel model;
    model.setRows(rowsOf(QStringLiteral("a b c")));
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
    QSignalSpy replaced(&model, &ModelListModel::rowsReplaced);

    auto rows = rowsOf(QStringLiteral("a b c"));
    rows[1].stateKind = QStringLiteral("downloading");
    rows[1].progress = 0.25;
    model.setRows(rows);
    ASSERT_EQ(changed.size(), 1);
    EXPECT_EQ(changed.at(0).at(0).value<QModelIndex>().row(), 1);
    EXPECT_EQ(model.get(QStringLiteral("b")).value(QStringLiteral("progress")).toDouble(), 0.25);
    EXPECT_TRUE(inserted.isEmpty());
    EXPECT_TRUE(removed.isEmpty());
    EXPECT_EQ(replaced.size(), 1);

    model.setRows(rows);
    EXPECT_EQ(changed.size(), 1);
    EXPECT_EQ(replaced.size(), 1);
    EXPECT_TRUE(model.get(QStringLiteral("zz")).isEmpty());
}
