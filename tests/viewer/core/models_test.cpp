// The tree and table models of the viewer, checked by Qt's model tester.
#include "viewer/core/grid_model.h"
#include "viewer/core/structure_model.h"
#include "viewer/core/tree_model.h"

#include "support/qt_print.h"

#include <QAbstractItemModelTester>
#include <gtest/gtest.h>

using namespace viewer_core;

// In this structure variableIndex(1) is Volume, the second variable of the first device, so its
// parents are deviceIndex(0) and netIndex(0); nodeOf hands back the same number the index was
// built from.
TEST(ViewerModels, TreeModelMapsNodesToTableEntries)
{
    StructureModel model;
    model.RootName = "Project";
    model.AddNet(1, "North");
    model.AddDevice(1, 5, "Meter", "123");
    model.AddVariable(1, 5, 1, "Energy[kWh]");
    model.AddVariable(1, 5, 2, "Volume[m3]");
    model.AddNet(2, "South");
    model.AddDevice(2, 1, "Other", "");
    model.AddVariable(2, 1, 1, "Flow[m3/h]");

    TreeModel tree;
    // The tester is attached before rebuild, so it checks the signals that rebuild, setText and
    // clear emit as well as the finished tree; Fatal mode stops the test at the first broken rule.
    QAbstractItemModelTester tester(&tree, QAbstractItemModelTester::FailureReportingMode::Fatal);
    tree.rebuild(model);
    ASSERT_TRUE(tree.hasRoot());
    // The top level holds only the project node, and the two nets are its children.
    EXPECT_EQ(tree.rowCount(), 1);
    EXPECT_EQ(tree.rowCount(tree.rootIndex()), 2);
    const QModelIndex volume = tree.variableIndex(1);
    EXPECT_EQ(tree.text(volume), "Volume[m3]");
    EXPECT_EQ(volume.parent(), tree.deviceIndex(0));
    EXPECT_EQ(volume.parent().parent(), tree.netIndex(0));
    EXPECT_EQ(tree.nodeOf(volume).kind, TreeNodeKind::Variable);
    EXPECT_EQ(tree.nodeOf(volume).index, 1);
    EXPECT_EQ(tree.nodeOf(tree.netIndex(1)).kind, TreeNodeKind::Net);
    EXPECT_EQ(tree.nodeOf(tree.deviceIndex(1)).index, 1);
    EXPECT_EQ(tree.nodeOf(tree.rootIndex()).kind, TreeNodeKind::Project);
    // No variable has number 7, so the lookup gives an invalid index rather than failing.
    EXPECT_FALSE(tree.variableIndex(7).isValid());
    tree.setText(volume, "Water");
    EXPECT_EQ(tree.data(volume).toString(), "Water");
    // clear removes the project node too, which leaves no rows at the top level.
    tree.clear();
    EXPECT_EQ(tree.rowCount(), 0);
}

// cell takes the column first and the row second. Row 0 reads the headers and data rows start at
// 1, while rowCount counts only the data rows.
TEST(ViewerModels, GridModelHeaderIsRowZero)
{
    GridModel grid;
    QAbstractItemModelTester tester(&grid, QAbstractItemModelTester::FailureReportingMode::Fatal);
    grid.setColCount(3);
    grid.setHeader(0, "Date");
    grid.setHeader(2, "Value");
    grid.setColumnWidth(2, 380);
    grid.setRows({{"1.3.2020", "06:00:00", "12.5"}, {"2.3.2020"}});
    EXPECT_EQ(grid.rowCount(), 2);
    EXPECT_EQ(grid.cell(0, 0), "Date");
    EXPECT_EQ(grid.cell(2, 1), "12.5");
    EXPECT_EQ(grid.cell(2, 2), "");   // a short row has empty cells
    // Column 5 lies past the three columns and row 3 lies past the two data rows, so both read as
    // empty.
    EXPECT_EQ(grid.cell(5, 1), "");
    EXPECT_EQ(grid.cell(0, 3), "");
    EXPECT_EQ(grid.columnWidth(2), 380);
    EXPECT_EQ(grid.headerData(2, Qt::Horizontal).toString(), "Value");
    // Lowering the column count hides the cells beyond it, even though the first row still holds
    // three.
    grid.setColCount(1);
    EXPECT_EQ(grid.cell(2, 1), "");
    grid.clearRows();
    EXPECT_EQ(grid.rowCount(), 0);
}
