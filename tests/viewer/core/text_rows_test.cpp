/*
 * Tests TextRows, a table of text cells with a fixed width. Rows are appended first, then cells
 * are set by row and column, and a later write to a cell replaces its earlier text. Writes outside
 * the table are ignored, and reads outside it give empty text. The table compares equal to, and
 * converts to, a vector of QStringList. Byte cells are decoded as LineText decodes a line, and a
 * table built from lists of uneven length is padded to the longest.
 */
#include "viewer/core/text_rows.h"

#include "viewer/core/record_reader.h"

#include <gtest/gtest.h>

using namespace viewer_core;

TEST(TextRows, CellsKeepTheirLastTextAndRowsReadAsLists)
{
    TextRows rows(3);
    EXPECT_TRUE(rows.empty());
    const std::size_t first = rows.appendRow();
    rows.setCell(first, 0, std::string_view("1.2.2020"));
    rows.setCell(first, 2, QStringView(u"12,5"));
    const std::size_t second = rows.appendRow();
    rows.setCell(second, 1, std::string_view("08:00:00"));
    rows.setCell(second, 2, std::string_view("first"));
    // This overwrites "first", so the cell keeps only the last text, "NODATA", and a row ends up
    // holding the last line written for a reading.
    rows.setCell(second, 2, std::string_view("NODATA"));   // a later line of the same reading
    rows.setCell(second, 0, std::string_view(""));
    // Outside the table nothing is written and nothing is read.
    rows.setCell(second, 3, std::string_view("x"));
    // Only rows 0 and 1 exist, so row 2 is out of range and nothing is added; size() stays 2.
    rows.setCell(2, 0, std::string_view("x"));

    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows.cell(0, 0), "1.2.2020");
    EXPECT_TRUE(rows.cell(0, 1).isEmpty());
    EXPECT_EQ(rows.cell(1, 2), "NODATA");
    EXPECT_TRUE(rows.cell(1, 3).isEmpty());
    EXPECT_TRUE(rows.cell(2, 0).isEmpty());
    EXPECT_TRUE(rows.cell(0, -1).isEmpty());
    const std::vector<QStringList> lists{{"1.2.2020", "", "12,5"}, {"", "08:00:00", "NODATA"}};
    EXPECT_EQ(rows, lists);
    EXPECT_EQ(rows[1], lists[1]);
    EXPECT_EQ(std::vector<QStringList>(rows.begin(), rows.end()), lists);
    // The table converts to a vector of lists, which equals a vector copied element by element
    // through begin() and end().
    EXPECT_EQ(std::vector<QStringList>(rows), lists);
    // Equal tables whatever texts were overwritten on the way.
    EXPECT_EQ(rows, TextRows(lists));
    TextRows other(lists);
    other.setCell(1, 2, QStringView(u"1"));
    EXPECT_FALSE(rows == other);
}

TEST(TextRows, BytesOfALineAreDecodedAsTheLinesOtherTexts)
{
    const std::string utf8 = "M\xC4\x9B\xC5\x99i\xC4\x8D";          // "Měřič"
    const std::string windows1250 = "M\xEC\xF8i\xE8";                 // the same in Windows-1250
    const std::string invalid = "\xFF\xFE";
    TextRows rows(3);
    const std::size_t r = rows.appendRow();
    rows.setCell(r, 0, utf8);
    // UTF-8 and single-byte bytes of the same word must decode to the same QString, so a cell
    // decodes by the line's encoding rather than assuming UTF-8.
    rows.setCell(r, 1, windows1250);
    rows.setCell(r, 2, invalid);
    EXPECT_EQ(rows.cell(r, 0), QString::fromUtf8("M\u011B\u0159i\u010D"));
    EXPECT_EQ(rows.cell(r, 1), QString::fromUtf8("M\u011B\u0159i\u010D"));
    // Bytes that are not valid text must come out exactly as LineText gives them.
    EXPECT_EQ(rows.cell(r, 2), LineText(invalid));
}

TEST(TextRows, ListsOfDifferentLengthsMakeRowsAsWideAsTheLongest)
{
    // The widest list has two entries, so every row gets two cells and the empty list becomes two
    // empty cells.
    const TextRows rows(std::vector<QStringList>{{"Net 1"}, {"Meter 2", "10001002"}, {}});
    EXPECT_EQ(rows.width(), 2);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0], QStringList({"Net 1", ""}));
    EXPECT_EQ(rows.cell(1, 1), "10001002");
    EXPECT_EQ(rows[2], QStringList({"", ""}));
    // Rows without cells are still rows.
    const TextRows empty(std::vector<QStringList>(4));
    EXPECT_EQ(empty.size(), 4u);
    EXPECT_TRUE(empty.cell(0, 0).isEmpty());
}
