/*
 * Tests ExportGridToXls, which writes a text grid as an .xls or .xlsx file. The results are read
 * back through ReadXlsFile or, for one .xlsx part at a time, XlsxPart. A shared grid checks which
 * texts become numbers and which stay text. Other tests cover the old format's column, row and
 * text-length limits, each reported by the truncated flag, and walk the raw record stream from
 * Biff8WorkbookStream. Failed saves, including a size limit and a full small disk, must leave no
 * file and report the system's error text.
 */
#include "viewer/core/xls_export.h"
#include "common/format_settings.h"
#include "viewer/core/sheet_reader.h"
#include "support/full_disk.h"
#include "support/qt_print.h"
#include "support/separator_scope.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cerrno>
#include <cstring>
#include <gtest/gtest.h>

using namespace test_support;
using namespace viewer_core;

namespace {

// "12.5" and "12,5" both become the number 12.5 and "1e3" becomes 1000. Leading zeros, dates and
// times stay text, and the empty cell in the last row is not written.
TextGrid mixedGrid()
{
    TextGrid grid;
    grid.rows = {
        {"Datum", "Čas", "Energie[kWh]", "Sériové číslo"},
        {"5.3.2019", "12:00:00", "12.5", "00012345"},
        {"6.3.2019", "12:00:00", "12,5", "NODATA"},
        {"7.3.2019", "", "-0.5", "1e3"},
    };
    return grid;
}

void expectMixedGrid(const ReadSheet &sheet)
{
    ASSERT_TRUE(sheet.ok) << sheet.error.toStdString();
    // Rows and columns here are zero-based, with the header in row 0.
    struct Expect { int row, column; bool number; double value; const char *text; } expected[] = {
        {0, 0, false, 0, "Datum"},     {0, 1, false, 0, "Čas"},
        {0, 2, false, 0, "Energie[kWh]"}, {0, 3, false, 0, "Sériové číslo"},
        {1, 0, false, 0, "5.3.2019"},  {1, 1, false, 0, "12:00:00"},
        {1, 2, true, 12.5, ""},        {1, 3, false, 0, "00012345"},
        {2, 2, true, 12.5, ""},        {2, 3, false, 0, "NODATA"},
        {3, 2, true, -0.5, ""},        {3, 3, true, 1000, ""},
    };
    for (const Expect &e : expected) {
        ASSERT_TRUE(sheet.has(e.row, e.column)) << e.row << "," << e.column;
        const SheetCell cell = sheet.at(e.row, e.column);
        EXPECT_EQ(cell.isNumber, e.number) << e.row << "," << e.column;
        if (e.number)
            EXPECT_DOUBLE_EQ(cell.number, e.value);
        else
            EXPECT_EQ(cell.text, QString::fromUtf8(e.text));
    }
    EXPECT_FALSE(sheet.has(3, 1)) << "an empty cell stays empty";
}

TEST(XlsExport, Biff8FileReadsBackWithTypesAndPlacesUnderBothSeparators)
{
    // Both decimal separators must give the same file, so the grid's numbers do not depend on the
    // system's separator.
    for (const QChar separator : {QChar('.'), QChar(',')}) {
        SeparatorScope scope(separator);
        QTemporaryDir dir;
        // A name without an extension gets ".xls" appended.
        const ExportResult result = ExportGridToXls(mixedGrid(), dir.filePath("table"));
        ASSERT_TRUE(result.ok) << result.error.toStdString();
        EXPECT_FALSE(result.truncated);
        EXPECT_EQ(result.fileName, dir.filePath("table.xls"));
        const ReadSheet sheet = ReadXlsFile(result.fileName);
        expectMixedGrid(sheet);
        // The file holds three sheets, Sheet1 to Sheet3, in the UTF-16LE code page, with every
        // cell in the first sheet.
        EXPECT_EQ(sheet.sheetCount, 3);
        EXPECT_EQ(sheet.sheetNames, QStringList({"Sheet1", "Sheet2", "Sheet3"}));
        EXPECT_EQ(sheet.codepage, unsigned(FREEXL_BIFF_UTF16LE));
        EXPECT_EQ(sheet.otherSheetCells, 0);
    }
}

TEST(XlsExport, ManyDistinctTextsBeyondOneRecordReadBack)
{
    // Far more than the 8224 bytes one record may hold: every text is its own LABEL.
    TextGrid grid;
    // Each second text has 200 characters outside Latin-1, so together the 800 texts run far past
    // one record's limit.
    for (int r = 0; r < 400; ++r)
        grid.rows << QStringList{QStringLiteral("Měřící místo č. %1 – přívod").arg(r),
                                 QString(200, QChar(0x0159)) + QString::number(r)};
    QTemporaryDir dir;
    const ExportResult result = ExportGridToXls(grid, dir.filePath("texts.xls"));
    ASSERT_TRUE(result.ok) << result.error.toStdString();
    const ReadSheet sheet = ReadXlsFile(result.fileName);
    ASSERT_TRUE(sheet.ok) << sheet.error.toStdString();
    ASSERT_EQ(sheet.cells.size(), 800);
    EXPECT_EQ(sheet.at(399, 0).text, QStringLiteral("Měřící místo č. 399 – přívod"));
    EXPECT_EQ(sheet.at(123, 1).text, QString(200, QChar(0x0159)) + "123");
}

TEST(XlsExport, WideTableIsCutAtTheXlsColumnLimitAndSaysSo)
{
    TextGrid grid;
    QStringList header;
    // The old format keeps the first 256 columns, V0 to V255, and sets truncated.
    for (int c = 0; c < 300; ++c)
        header << QStringLiteral("V%1").arg(c);
    grid.rows << header;
    QTemporaryDir dir;
    ExportResult result = ExportGridToXls(grid, dir.filePath("wide.xls"));
    ASSERT_TRUE(result.ok) << result.error.toStdString();
    EXPECT_TRUE(result.truncated);
    ReadSheet sheet = ReadXlsFile(result.fileName);
    ASSERT_TRUE(sheet.ok);
    EXPECT_EQ(sheet.cells.size(), 256);
    EXPECT_EQ(sheet.at(0, 255).text, "V255");

    // The newer format takes the whole table.
    result = ExportGridToXls(grid, dir.filePath("wide.xlsx"));
    ASSERT_TRUE(result.ok) << result.error.toStdString();
    EXPECT_FALSE(result.truncated);
}

// Every record within its 8224-byte limit, each BOUNDSHEET pointing at a worksheet BOF,
// the first sheet's DIMENSIONS covering its cells and every substream closed by EOF.
TEST(XlsExport, Biff8StreamIsWellFormed)
{
    // The cells reach the row and column that the first worksheet's DIMENSIONS is expected to
    // report, 65536 rows and 256 columns. The text is 255 characters outside Latin-1.
    Workbook book(SheetFormat::Xls);
    book.setText(1, 1, QString(255, QChar(0x017E)));
    book.setNumber(70, 256, 1.5);
    book.setText(65536, 3, "last row");
    const QByteArray stream = Biff8WorkbookStream(book.sortedCells());
    // Little-endian readers over the raw stream bytes.
    auto u16 = [&](qsizetype at) { return unsigned(quint8(stream[at])) | unsigned(quint8(stream[at + 1])) << 8; };
    auto u32 = [&](qsizetype at) { return u16(at) | u16(at + 2) << 16; };
    std::vector<unsigned> sheetOffsets;
    std::vector<qsizetype> bofs;
    int eofs = 0;
    int cells = 0;
    qsizetype at = 0;
    // Each record is a two-byte type, a two-byte length and a body of that length. The walk must
    // end exactly at the stream's end.
    while (at < stream.size()) {
        ASSERT_LE(at + 4, stream.size());
        const unsigned type = u16(at);
        const unsigned length = u16(at + 2);
        ASSERT_LE(length, 8224u) << "record " << type;
        ASSERT_LE(at + 4 + qsizetype(length), stream.size());
        const qsizetype body = at + 4;
        switch (type) {
        case 0x0809:
            bofs.push_back(at);
            EXPECT_EQ(u16(body), 0x0600u);
            break;
        case 0x0085: sheetOffsets.push_back(u32(body)); break;
        case 0x000A: ++eofs; break;
        case 0x0200:
            // The second BOF opens the first worksheet, after the workbook globals. Its DIMENSIONS
            // holds the row count at body offset 4 and the column count at offset 10.
            if (bofs.size() == 2) {
                EXPECT_EQ(u32(body + 4), 65536u) << "rows";
                EXPECT_EQ(u16(body + 10), 256u) << "columns";
            }
            break;
        case 0x0203:
        case 0x0204: ++cells; break;
        }
        at = body + length;
    }
    EXPECT_EQ(at, stream.size());
    ASSERT_EQ(sheetOffsets.size(), 3u);
    ASSERT_EQ(bofs.size(), 4u);
    // Each sheet record's offset must hold the matching worksheet BOF, whose type field sits two
    // bytes into its body.
    for (std::size_t s = 0; s < 3; ++s) {
        EXPECT_EQ(qsizetype(sheetOffsets[s]), bofs[s + 1]);
        EXPECT_EQ(u16(bofs[s + 1] + 6), 0x0010u) << "a worksheet";
    }
    EXPECT_EQ(u16(bofs[0] + 6), 0x0005u) << "the workbook globals";
    // One EOF closes the globals and one closes each of the three sheets. There is one cell record
    // for each of the three cells set.
    EXPECT_EQ(eofs, 4);
    EXPECT_EQ(cells, 3);
}

TEST(XlsExport, RowsBeyondTheXlsSheetAreCutAndSaidSo)
{
    TextGrid grid;
    // Only 65536 rows fit, so the last row kept is index 65535, which holds the number 65535.
    for (int r = 0; r < 65540; ++r)
        grid.rows << QStringList{QString::number(r)};
    QTemporaryDir dir;
    const ExportResult result = ExportGridToXls(grid, dir.filePath("rows.xls"));
    ASSERT_TRUE(result.ok) << result.error.toStdString();
    EXPECT_TRUE(result.truncated);
    const ReadSheet sheet = ReadXlsFile(result.fileName);
    ASSERT_TRUE(sheet.ok);
    EXPECT_EQ(sheet.cells.size(), 65536);
    EXPECT_DOUBLE_EQ(sheet.at(65535, 0).number, 65535);
}

TEST(XlsExport, LongTextIsCutToWhatAnXlsCellHolds)
{
    TextGrid grid;
    // A 300-character text is kept to its first 255 characters.
    grid.rows << QStringList{QString(300, 'x')};
    QTemporaryDir dir;
    const ExportResult result = ExportGridToXls(grid, dir.filePath("long.xls"));
    ASSERT_TRUE(result.ok);
    EXPECT_TRUE(result.truncated);
    EXPECT_EQ(ReadXlsFile(result.fileName).at(0, 0).text, QString(255, 'x'));
}

TEST(XlsExport, XlsxHoldsNumbersAndTextsInTheFirstOfThreeSheets)
{
    QTemporaryDir dir;
    // The upper-case extension still selects the newer format, and the name is kept as given.
    const ExportResult result = ExportGridToXls(mixedGrid(), dir.filePath("table.XLSX"));
    ASSERT_TRUE(result.ok) << result.error.toStdString();
    EXPECT_EQ(result.fileName, dir.filePath("table.XLSX"));
    const QString workbook = XlsxPart(result.fileName, "xl/workbook.xml");
    EXPECT_TRUE(workbook.contains("name=\"Sheet1\"")) << workbook.toStdString();
    EXPECT_TRUE(workbook.contains("name=\"Sheet3\""));
    const QString sheet1 = XlsxPart(result.fileName, "xl/worksheets/sheet1.xml");
    const QString strings = XlsxPart(result.fileName, "xl/sharedStrings.xml");
    // Numbers are written as bare values and texts as shared-string references. "00012345" appears
    // among the shared strings, so it stayed text.
    EXPECT_TRUE(sheet1.contains("<c r=\"C2\"><v>12.5</v></c>")) << sheet1.toStdString();
    EXPECT_TRUE(sheet1.contains("<c r=\"D4\"><v>1000</v></c>"));
    EXPECT_TRUE(sheet1.contains("<c r=\"D2\" t=\"s\">"));
    EXPECT_TRUE(strings.contains("<t>00012345</t>")) << strings.toStdString();
    EXPECT_TRUE(strings.contains("<t>Sériové číslo</t>"));
    // The second sheet holds no cells.
    EXPECT_FALSE(XlsxPart(result.fileName, "xl/worksheets/sheet2.xml").contains("<c "));
}

TEST(XlsExport, LaterCellAtTheSamePlaceWins)
{
    // The number set later at (1,1) replaces the text there, so two cells remain. Sorting puts
    // (1,1) first.
    Workbook book(SheetFormat::Xls);
    book.setText(1, 1, "first");
    book.setNumber(1, 1, 2);
    book.setText(1, 2, "b");
    const auto cells = book.sortedCells();
    ASSERT_EQ(cells.size(), 2u);
    EXPECT_TRUE(cells[0].isNumber);
    EXPECT_EQ(cells[0].number, 2);
}

TEST(XlsExport, FailedSaveLeavesNoFileAndSaysWhy)
{
    QTemporaryDir dir;
    // Saving into a folder that does not exist fails with a non-empty reason and leaves no file.
    for (const char *name : {"missing/t.xls", "missing/t.xlsx"}) {
        const ExportResult result = ExportGridToXls(mixedGrid(), dir.filePath(name));
        EXPECT_FALSE(result.ok) << name;
        EXPECT_FALSE(result.error.isEmpty()) << name;
        EXPECT_FALSE(QFile::exists(dir.filePath(name)));
    }
    // An existing file under the name stays as it was when the new one cannot be made:
    // here the name is a folder, which no rename can replace.
    QDir(dir.path()).mkdir("folder.xls");
    // A folder holds the target name, so the save fails, the folder is left as it was, and no
    // file, hidden or not, remains in the directory.
    const ExportResult result = ExportGridToXls(mixedGrid(), dir.filePath("folder.xls"));
    EXPECT_FALSE(result.ok);
    EXPECT_TRUE(QFileInfo(dir.filePath("folder.xls")).isDir());
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 0)
        << "no temporary file left behind";
}

// A sheet that does not fit on the disk says the system's reason, in either format, and
// nothing is left.
TEST(XlsExport, AFullDiskGivesTheSystemsReason)
{
    TextGrid grid;
    // Twenty thousand rows make either format far larger than the 4096-byte limit below.
    for (int r = 0; r < 20000; ++r)
        grid.rows.push_back({"5.3.2019", "12:00:00", "Energie " + QString::number(r), "12345.678"});
    QTemporaryDir dir;
    for (const char *name : {"t.xls", "t.xlsx"}) {
        ExportResult result;
        {
            // The limit applies only inside this block, so the directory listing after it runs
            // without the limit. The error must be the system's text for EFBIG.
            FileSizeLimit full(4096);
            result = ExportGridToXls(grid, dir.filePath(name));
        }
        EXPECT_FALSE(result.ok) << name;
        EXPECT_EQ(result.error, QString::fromLocal8Bit(std::strerror(EFBIG))) << name;
        EXPECT_TRUE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).isEmpty()) << name;
    }
    SmallDisk disk(64);
    // The size-limit half has already run, so only the full-disk half is skipped.
    if (!disk.mounted())
        GTEST_SKIP() << "no small file system can be mounted here";
    for (const char *name : {"t.xls", "t.xlsx"}) {
        const ExportResult result = ExportGridToXls(grid, disk.path(name));
        EXPECT_FALSE(result.ok) << name;
        EXPECT_EQ(result.error, QString::fromLocal8Bit(std::strerror(ENOSPC))) << name;
        EXPECT_TRUE(QDir(disk.folder()).entryList(QDir::Files | QDir::Hidden).isEmpty()) << name;
    }
}

TEST(XlsExport, AppendGridRowsStopsPastTheRowBound)
{
    SheetExport sheet(SheetFormat::Xls);
    // Starting one row below the bound, "a" and "b" fit at the last two rows and "c" is past it.
    // The export stops there with ExportRow at the bound plus one, sets truncated, and keeps two
    // cells.
    sheet.ExportRow = sheet.book.rowBound() - 1;
    TextGrid grid;
    grid.rows = {{"a"}, {"b"}, {"c"}, {"d"}};
    AppendGridRows(grid, sheet);
    EXPECT_EQ(sheet.ExportRow, sheet.book.rowBound() + 1);
    EXPECT_TRUE(sheet.book.truncated());
    EXPECT_EQ(sheet.book.sortedCells().size(), 2u);
}

}  // namespace
