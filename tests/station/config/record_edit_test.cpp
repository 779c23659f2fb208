// The list editors' editing state without a form: the selection a click takes, the records
// shown after a removal or a Cancel, the status-bar text of a selection and the edit mode.
#include "station/config/record_edit.h"

#include "support/qt_print.h"

#include <gtest/gtest.h>

using namespace station_config;

namespace {

// One row of the table below: the selected row ranges and current row passed to takeSelection, the
// record count, then the expected result and indices.
struct SelectionCase {
    const char *what;
    std::vector<RowRange> ranges;
    int currentRow;
    int count;
    bool taken;
    int current, first, last;
};

TEST(RecordEdit, ClickTakesTheSelectionAmongTheRecords)
{
    // Traces: {1,3} with current row 0 outside it gives current 1, the range's first; {3,6} over 5
    // records is cut to 3..4 and current 6 becomes 3; {5,6} starts past the last index 4, so
    // nothing is taken.
    const SelectionCase cases[] = {
        {"nothing selected", {}, -1, 5, false, 0, 0, 0},
        {"one row", {{2, 2}}, 2, 5, true, 2, 2, 2},
        {"current row inside the range", {{1, 3}}, 3, 5, true, 3, 1, 3},
        {"current row outside the range", {{1, 3}}, 0, 5, true, 1, 1, 3},
        {"ranges in any order", {{4, 4}, {1, 2}}, 4, 5, true, 4, 1, 4},
        {"range past the last record", {{3, 6}}, 6, 5, true, 3, 3, 4},
        {"selection below the records", {{5, 6}}, 5, 5, false, 0, 0, 0},
        {"empty table", {{0, 0}}, 0, 0, false, 0, 0, 0},
    };
    for (const SelectionCase &c : cases) {
        RecordEdit edit;
        // Preset to 7 so a refused selection visibly resets all three to 0.
        edit.CurrentIndex = edit.SelectionFirst = edit.SelectionLast = 7;
        EXPECT_EQ(edit.takeSelection(c.ranges, c.currentRow, c.count), c.taken) << c.what;
        EXPECT_EQ(edit.CurrentIndex, c.current) << c.what;
        EXPECT_EQ(edit.SelectionFirst, c.first) << c.what;
        EXPECT_EQ(edit.SelectionLast, c.last) << c.what;
    }
}

TEST(RecordEdit, OneSelectedRecordIsShownARangeIsNot)
{
    RecordEdit edit;
    // One current record, selected alone; hasCurrent(count) needs it below count, so 2 holds for 3
    // records but not for 2.
    edit.setCurrentRecord(2);
    EXPECT_TRUE(edit.hasCurrent(3));
    EXPECT_TRUE(edit.showsOneRecord(3));
    EXPECT_FALSE(edit.hasCurrent(2));
    ASSERT_TRUE(edit.takeSelection({{0, 2}}, 1, 3));
    EXPECT_TRUE(edit.hasCurrent(3));
    EXPECT_FALSE(edit.showsOneRecord(3));
    // A negative record resets the current index and the selection to 0.
    edit.setCurrentRecord(-1);
    EXPECT_EQ(edit.CurrentIndex, 0);
    EXPECT_EQ(edit.SelectionLast, 0);
}

TEST(RecordEdit, SelectionTextNamesTheFirstAndTheLastRecord)
{
    // number maps a row index to the shown number: row 1 shows 3, row 2 shows 501.
    const int numbers[] = {1, 3, 501};
    const auto number = [&](int index) { return numbers[index]; };
    RecordEdit edit;
    edit.setCurrentRecord(1);
    EXPECT_EQ(edit.selectionText("DEV_%03i", number), "DEV_003");
    ASSERT_TRUE(edit.takeSelection({{0, 2}}, 0, 3));
    EXPECT_EQ(edit.selectionText("DEV_%03i", number), "DEV_001 .. DEV_501");
}

TEST(RecordEdit, ChangeOverTheSelectionKeepsTheCurrentRecord)
{
    RecordEdit edit;
    ASSERT_TRUE(edit.takeSelection({{1, 3}}, 2, 5));
    int first = -1;
    int last = -1;
    // The callback gets the selection's ends, 1 and 3; forSelection puts the current index back to
    // 2 after it.
    edit.forSelection([&](int f, int l) {
        first = f;
        last = l;
        edit.CurrentIndex = f;   // the change borrows the current record
    });
    EXPECT_EQ(first, 1);
    EXPECT_EQ(last, 3);
    EXPECT_EQ(edit.CurrentIndex, 2);
}

TEST(RecordEdit, RecordShownAfterARemoval)
{
    struct Case { int selectionFirst; int countLeft; int shown; };
    // Traces: a selection from row 2 with 5 left shows row 2; one from row 4 with 4 left shows the
    // new last, 3; none left gives -1.
    const Case cases[] = {
        {2, 5, 2},    // the record that moved up into the first removed row
        {4, 4, 3},    // the last ones went: the new last record
        {0, 0, -1},   // none left
    };
    for (const Case &c : cases) {
        RecordEdit edit;
        edit.SelectionFirst = c.selectionFirst;
        EXPECT_EQ(edit.recordAfterRemoval(c.countLeft), c.shown) << c.selectionFirst << " " << c.countLeft;
    }
}

TEST(RecordEdit, RecordShownAfterCancel)
{
    struct Case { bool dropped; int count; int shown; };
    // With current index 1: a dropped added record shows the last one left, count minus 1; an edit
    // keeps 1; with no records either case gives -1.
    const Case cases[] = {
        {true, 3, 2},    // the added record went: the last one left
        {false, 3, 1},   // an edit: the record stays current
        {true, 0, -1},
        {false, 0, -1},
    };
    for (const Case &c : cases) {
        RecordEdit edit;
        edit.CurrentIndex = 1;
        EXPECT_EQ(edit.recordAfterCancel(c.dropped, c.count), c.shown) << c.dropped << " " << c.count;
    }
}

// enterField(count) returns true only when an edit starts: not for a range, not with no records,
// not while editing is already shown.
TEST(RecordEdit, EnteringAFieldStartsAnEditOfOneSelectedRecord)
{
    RecordEdit edit;
    EXPECT_EQ(edit.editMode(), 0);
    ASSERT_TRUE(edit.takeSelection({{0, 1}}, 0, 3));
    EXPECT_FALSE(edit.enterField(3)) << "a range is not edited";
    EXPECT_EQ(edit.editMode(), 0);
    edit.setCurrentRecord(0);
    EXPECT_FALSE(edit.enterField(0)) << "no record to edit";
    EXPECT_TRUE(edit.enterField(3));
    EXPECT_EQ(edit.editMode(), RecordEdit::Editing);
    edit.setEditing(true);
    EXPECT_FALSE(edit.enterField(3)) << "the edit state is shown already";
    edit.setEditing(false);
    EXPECT_EQ(edit.editMode(), RecordEdit::Editing) << "the mode outlives the edit";
}

TEST(RecordEdit, AddedRecordIsEditedOnceAFieldIsEntered)
{
    RecordEdit edit;
    ASSERT_TRUE(edit.enterField(2));
    edit.setEditing(false);
    // Add: the table holds record 2 as added.
    edit.startAdding();
    edit.setCurrentRecord(2);
    edit.setEditing(true);
    EXPECT_EQ(edit.editMode(2), RecordEdit::Adding);
    EXPECT_FALSE(edit.enterField(3));
    EXPECT_EQ(edit.editMode(2), RecordEdit::Editing);
}

}  // namespace
