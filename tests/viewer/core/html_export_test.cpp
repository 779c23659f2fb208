/*
 * Checks the HTML page export. The page must be exact UTF-16LE bytes with a byte-order mark, a
 * fixed head, a shaded bold header row, escaped cells and "&nbsp;" for empty cells. The value
 * columns of a grid must take the system's decimal separator. Writing to disk must use the
 * completed file name and report the final path. Failures must carry a reason and leave no file
 * behind: a missing folder, a file-size limit and a full file system. The expected bytes are built
 * by a local encoder, so the page encoding is checked independently of HtmlPageBytes.
 */
#include "viewer/core/html_export.h"
#include "support/full_disk.h"
#include "support/qt_print.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cerrno>
#include <cstring>
#include <gtest/gtest.h>

using namespace test_support;
using namespace viewer_core;

namespace {

// Encodes each UTF-16 code unit low byte first after the "FF FE" mark. For example, "A" (0x0041)
// becomes the bytes 41 00.
QByteArray utf16le(const QString &text)
{
    QByteArray out("\xFF\xFE", 2);
    for (const QChar c : text) {
        out.append(char(c.unicode() & 0xFF));
        out.append(char(c.unicode() >> 8));
    }
    return out;
}

TEST(HtmlExport, PageBytesAreTheFixedLinesWithEscapedCells)
{
    TextGrid grid;
    // The empty cell must become "&nbsp;". The ampersand, angle brackets and double quotes must be
    // escaped, both in the bold header and in data cells.
    grid.rows = {{"Date", "Value<kWh>"}, {"5.3.2019", ""}, {"A&B \"x\"", "<b>1</b>"}};
    const QString expected = QString::fromUtf8(
        "<html><head>\n"
        "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-16\">\n"
        "<title>Export</title>\n"
        "<style>\n"
        "<!--\n"
        "TD{ font-family: \"arial\", \"helvetica\"; font-size: 10pt }\n"
        "-->\n"
        "</style>\n"
        "</head><body>\n"
        "<table width=\"100%\" border=\"1\" cellpadding=\"2\" cellspacing=\"2\">\n"
        "<tr bgcolor=\"#BDD6EF\">\n"
        "<td><b>Date</b></td>\n"
        "<td><b>Value&lt;kWh&gt;</b></td>\n"
        "</tr>\n"
        "<tr>\n"
        "<td>5.3.2019</td>\n"
        "<td>&nbsp;</td>\n"
        "</tr>\n"
        "<tr>\n"
        "<td>A&amp;B &quot;x&quot;</td>\n"
        "<td>&lt;b&gt;1&lt;/b&gt;</td>\n"
        "</tr>\n"
        "</table></body></html>");
    EXPECT_EQ(HtmlPageBytes(grid), utf16le(expected));
}

TEST(HtmlExport, EveryValueColumnTakesTheSystemsSeparator)
{
    // A device view: date, time and three variables; the file mixed both separators.
    const TextGrid shown = [] {
        TextGrid g;
        // The Date and Time columns stay as they are. Each value column from the third on is
        // rewritten, while "NODATA" and the missing fifth cell of the last row stay as they are.
        g.rows = {{"Date", "Time", "Energie[kWh]", "Objem[m3]", "Stav[-]"},
                  {"5.3.2019", "12:00:00", "1234.567", "1000,250", "NODATA"},
                  {"6.3.2019", "12:00:00", "1234,5", "1000.25"}};
        return g;
    }();
    // Both separators start from the same mixed grid, so "1234.567" and "1000,250" each end up in
    // the form of the chosen separator.
    const struct { char separator; QList<QStringList> rows; } cases[] = {
        {',', {{"Date", "Time", "Energie[kWh]", "Objem[m3]", "Stav[-]"},
               {"5.3.2019", "12:00:00", "1234,567", "1000,250", "NODATA"},
               {"6.3.2019", "12:00:00", "1234,5", "1000,25"}}},
        {'.', {{"Date", "Time", "Energie[kWh]", "Objem[m3]", "Stav[-]"},
               {"5.3.2019", "12:00:00", "1234.567", "1000.250", "NODATA"},
               {"6.3.2019", "12:00:00", "1234.5", "1000.25"}}},
    };
    for (const auto &c : cases) {
        TextGrid grid = shown;
        ConvertValueColumns(grid, QChar::fromLatin1(c.separator));
        EXPECT_EQ(grid.rows, c.rows) << c.separator;
    }
}

TEST(HtmlExport, CzechTextIsUtf16AndShortRowsGetEmptyCells)
{
    TextGrid grid;
    grid.rows = {{"Měřící místo", "Průtok"}, {"Č"}};
    const QByteArray bytes = HtmlPageBytes(grid);
    // Skips the two-byte mark, then reads the rest as code units: (size - 2) / 2 of them.
    const QString text = QString::fromUtf16(reinterpret_cast<const char16_t *>(bytes.constData() + 2),
                                            (bytes.size() - 2) / 2);
    EXPECT_TRUE(text.contains("<td><b>Měřící místo</b></td>"));
    // A row shorter than the header is padded to the header's width with "&nbsp;" cells.
    EXPECT_TRUE(text.contains("<tr>\n<td>Č</td>\n<td>&nbsp;</td>\n</tr>\n"));
}

TEST(HtmlExport, WritesTheCompletedNameOnlyWhenWhole)
{
    QTemporaryDir dir;
    TextGrid grid;
    grid.rows = {{"Date"}};
    QString written;
    QString error;
    // "page" has no accepted suffix, so ".htm" is added, and the written path must name the file
    // actually created.
    ASSERT_TRUE(ExportGridToHtml(grid, dir.filePath("page"), &error, &written)) << error.toStdString();
    EXPECT_EQ(written, dir.filePath("page.htm"));
    QFile file(written);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), HtmlPageBytes(grid));

    // An existing ".HTML" suffix is accepted without regard to case and kept as written.
    ASSERT_TRUE(ExportGridToHtml(grid, dir.filePath("other.HTML"), &error, &written));
    EXPECT_EQ(written, dir.filePath("other.HTML"));
}

TEST(HtmlExport, FileThatCannotBeCreatedIsAFailureWithAReason)
{
    QTemporaryDir dir;
    TextGrid grid;
    grid.rows = {{"Date"}};
    QString error;
    // The parent folder does not exist, so creation fails: the error must be set and no file may
    // appear.
    EXPECT_FALSE(ExportGridToHtml(grid, dir.filePath("missing/page.htm"), &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_FALSE(QFile::exists(dir.filePath("missing/page.htm")));
}

}  // namespace

// A page that does not fit on the disk says the system's reason, and nothing is left.
TEST(HtmlExport, AFullDiskGivesTheSystemsReason)
{
    TextGrid grid;
    // 5000 four-cell rows in UTF-16 come to far more than the 4096 bytes allowed below.
    for (int r = 0; r < 5000; ++r)
        grid.rows.push_back({"5.3.2019", "12:00:00", "Energie[kWh]", "12345.678"});
    QTemporaryDir dir;
    QString error;
    {
        FileSizeLimit full(4096);
        EXPECT_FALSE(ExportGridToHtml(grid, dir.filePath("t.html"), &error));
    }
    // The message must be the system's own text for EFBIG, not a generic failure.
    EXPECT_EQ(error, QString::fromLocal8Bit(std::strerror(EFBIG)));
    // Hidden files are listed too, so a leftover staging file would fail this check.
    EXPECT_TRUE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).isEmpty());

    SmallDisk disk(64);
    if (!disk.mounted())
        GTEST_SKIP() << "no small file system can be mounted here";
    EXPECT_FALSE(ExportGridToHtml(grid, disk.path("t.html"), &error));
    EXPECT_EQ(error, QString::fromLocal8Bit(std::strerror(ENOSPC)));
    EXPECT_TRUE(QDir(disk.folder()).entryList(QDir::Files | QDir::Hidden).isEmpty());
}
