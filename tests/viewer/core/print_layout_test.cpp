/*
 * Checks the text layout of the print preview. PreviewLayout grows PreviewLine by right-aligning
 * each cell so it ends on the next multiple of 18 past the line's length, and moves finished lines
 * into lines. BuildTablePreview lays out a grid as four single-blank lines, the title after two
 * blanks, a rule, the header, a rule and the data rows, at most nine columns wide.
 */
#include "viewer/core/print_layout.h"
#include "support/qt_print.h"

#include <gtest/gtest.h>

using namespace viewer_core;

namespace {

TEST(PrintLayout, CellsAreRightAlignedInEighteenCharacterColumns)
{
    struct Step { const char *cell; int lengthAfter; } steps[] = {
        {"12.5", 18}, {"kWh", 36}, {"", 54}, {"123456789012345678", 72},
    };
    PreviewLayout layout;
    for (const Step &s : steps) {
        layout.AppendPreviewCell(s.cell);
        EXPECT_EQ(layout.PreviewLine.size(), s.lengthAfter) << s.cell;
    }
    // 14 blanks and the 4 characters of 12.5 fill the first 18, then 15 blanks and kWh fill the
    // second.
    EXPECT_TRUE(layout.PreviewLine.startsWith(QString(14, ' ') + "12.5" + QString(15, ' ') + "kWh"));
}

TEST(PrintLayout, LongCellPushesTheNextOne)
{
    PreviewLayout layout;
    layout.AppendPreviewCell(QString(20, 'A'));
    EXPECT_EQ(layout.PreviewLine.size(), 20);
    layout.AppendPreviewCell("12345");
    // The second cell still ends on the column edge at 36, so its padding shrinks to 36 - 20 - 5 =
    // 11 blanks.
    EXPECT_EQ(layout.PreviewLine, QString(20, 'A') + QString(11, ' ') + "12345");
    layout.FlushPreviewLine();
    EXPECT_TRUE(layout.PreviewLine.isEmpty());
    layout.AppendPreviewCell("x");
    // AddPreviewLine appends its text as a line of its own and leaves PreviewLine empty; the
    // pending x is not among the lines.
    layout.AddPreviewLine("title");
    EXPECT_EQ(layout.lines, QStringList({QString(20, 'A') + QString(11, ' ') + "12345", "title"}));
    EXPECT_TRUE(layout.PreviewLine.isEmpty());
}

TEST(PrintLayout, TwelveColumnsPrintAsNine)
{
    TextGrid grid;
    QStringList header, row;
    for (int c = 0; c < 12; ++c) {
        header << QStringLiteral("H%1").arg(c);
        row << QStringLiteral("%1").arg(c);
    }
    grid.rows = {header, row};
    const QStringList lines = BuildTablePreview(grid, "Net 1");
    ASSERT_EQ(lines.size(), 9);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(lines[i], " ");
    EXPECT_EQ(lines[4], "  Net 1");
    EXPECT_EQ(lines[5], QString(9 * 18, '-'));
    EXPECT_EQ(lines[6].size(), 9 * 18);
    EXPECT_TRUE(lines[6].endsWith(QString(16, ' ') + "H8"));
    EXPECT_EQ(lines[7], lines[5]);
    EXPECT_TRUE(lines[8].endsWith(QString(17, ' ') + "8"));
}

TEST(PrintLayout, HeaderOnlyGridWithEmptyTitle)
{
    TextGrid grid;
    grid.rows = {{"Date", "Time", "Value"}};
    const QStringList lines = BuildTablePreview(grid, QString());
    // With no data rows the page ends after the second rule. The empty title still keeps its two
    // blanks, and the rule is 3 × 18 = 54 wide.
    ASSERT_EQ(lines.size(), 8);
    EXPECT_EQ(lines[4], "  ");
    EXPECT_EQ(lines[5], QString(54, '-'));
    EXPECT_EQ(lines[6], QString(14, ' ') + "Date" + QString(14, ' ') + "Time" + QString(13, ' ') + "Value");
}

}  // namespace
