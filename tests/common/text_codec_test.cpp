/*
 * Checks SplitLines, DecodeWindows1250 and BlankControls on short inputs: how line ends are cut,
 * decoding per line with a Windows-1250 fallback, and how control characters are blanked.
 */
#include "common/text_codec.h"
#include "support/qt_print.h"

#include <gtest/gtest.h>

using namespace common;

TEST(TextCodec, SplitsLinesAndDropsOneCrBeforeLf)
{
    const QStringList lines = SplitLines("a\r\nb\nc\r\r\n\nd");
    // In "c\r\r\n" only the '\r' right before '\n' goes, leaving "c\r"; the "\n\n" pair yields an
    // empty line, and a final line end adds no empty entry.
    EXPECT_EQ(lines, QStringList({"a", "b", "c\r", "", "d"}));
    EXPECT_TRUE(SplitLines("").isEmpty());
    EXPECT_EQ(SplitLines("x\r\n"), QStringList({"x"}));
}

TEST(TextCodec, FallsBackToWindows1250PerLine)
{
    const QStringList lines = SplitLines("\xC5\xBEluť? no: \xC5\xBE\r\n\x8A\xE8\x9E\r\n");
    ASSERT_EQ(lines.size(), 2);
    EXPECT_EQ(lines[1], QString::fromUtf8("Ščž"));
    EXPECT_EQ(DecodeWindows1250("\x80"), QString(QChar(0x20AC)));
}

TEST(TextCodec, BlankControlsLeavesOneFieldPerValue)
{
    // Each control character becomes one space, so "\r\n" leaves two spaces, while non-ASCII text
    // such as the degree sign is kept.
    EXPECT_EQ(BlankControls("a\tb\r\nc\x01"), "a b  c ");
    EXPECT_EQ(BlankControls(QString::fromUtf8("°C")), QString::fromUtf8("°C"));
}
