// The exports over all devices: one read of the From day gives every device the view the
// device pass gives it; the reports' header tables, column matching and names.
#include "viewer/core/device_export.h"
#include "common/ini_file.h"
#include "viewer/core/sheet_reader.h"
#include "support/fast_clock.h"
#include "support/qt_print.h"
#include "viewer/core/structure_model.h"
#include "viewer/core/viewer_test_files.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <string>
#include <vector>

using namespace test_support;
using namespace viewer_core;

using namespace viewer_test;

namespace {

// Builds one station line for net "Net A", passing the arguments to stationLine in its own order;
// when no device or serial is given, the line gets "Meter" and "00012345".
std::string reading(const char *key, const char *variable, const char *unit, const char *value,
                    const char *date, const char *time, const char *device = "Meter",
                    const char *serial = "00012345")
{
    return stationLine(key, value, date, time, variable, unit, "Net A", device, serial);
}

// Three devices on one net: 001001 with three variables, 001002 without a reading on
// 6.3.2019, 001003 with a variable that matches no header and a NODATA reading.
std::vector<std::string> sampleLines()
{
    // Beta's only reading and Alpha's first and last readings fall on 5.3 and 7.3, so a read of
    // 6.3.2019 must leave them out. The first six digits of each key are what the "Devices"
    // settings entry "001003" renames.
    return {
        reading("00100101", "Energie", "kWh", "12.5", "5.3.2019", "23:00:00", "Alpha"),
        reading("00100201", "Energie", "GJ", "99", "5.3.2019", "23:00:00", "Beta", "7"),
        reading("00100101", "Energie", "kWh", "13.5", "6.3.2019", "10:00:00", "Alpha"),
        reading("00100102", "Energie-1", "kWh", "11,25", "6.3.2019", "10:00:00", "Alpha"),
        reading("00100103", "Objem", "m3", "00042", "6.3.2019", "10:00:00", "Alpha"),
        reading("00100301", "Stav", "-", "NODATA", "6.3.2019", "10:00:00", "Gamma", "0815"),
        reading("00100302", "Průtok", "m3/h", "-0.5", "6.3.2019", "10:00:00", "Gamma", "0815"),
        reading("00100101", "Energie", "kWh", "14.5", "6.3.2019", "11:00:00", "Alpha"),
        reading("00100301", "Stav", "-", "1", "6.3.2019", "11:00:00", "Gamma", "0815"),
        reading("00100101", "Energie", "kWh", "15.5", "7.3.2019", "10:00:00", "Alpha"),
    };
}

// Members are built in declaration order, so folder exists before path is taken from folder.write,
// and settings exists before the model is pointed at it. Members are destroyed in reverse order,
// so the model goes before the settings it holds a pointer to.
struct Loaded {
    explicit Loaded(const std::vector<std::string> &lines) : path(folder.write(crlf(lines)))
    {
        model.setSettings(&settings);
        // A failed load is recorded here, but the test body still runs on the partly loaded model.
        EXPECT_EQ(model.LoadStructure(path).outcome, StructureResult::Loaded);
    }
    RecordFolder folder;
    QString path;
    IniFile settings;
    StructureModel model;
};

// Compares the single pass of ReadDeviceDays with a separate LoadDeviceRecords call per device
// over the one-day range 6.3 to 6.3, using the same column keys and header that DeviceViewLayout
// gives the device view.
TEST(DeviceExport, OneReadOfTheDayGivesEveryDeviceItsDeviceView)
{
    Loaded f(sampleLines());
    const QDate day(2019, 3, 6);
    const DeviceDays days = ReadDeviceDays(f.model, day);
    ASSERT_EQ(days.outcome.kind, PassOutcome::Done);
    ASSERT_EQ(days.devices.size(), 3u);
    for (const DeviceDay &device : days.devices) {
        TColumnKeys keys;
        QStringList header;
        DeviceViewLayout(f.model, device.deviceIndex, keys, header);
        PassContext plain;
        plain.fileName = f.path;
        const TPristroj &d = f.model.DeviceTable[std::size_t(device.deviceIndex)];
        const PassResult pass = LoadDeviceRecords(plain, DeviceKey(d.NetNumber, d.DeviceAddress), keys, day, day);
        // The day's grid is the device view's rows with the header row in front, hence the extra
        // row.
        ASSERT_EQ(device.grid.rowCount(), int(pass.rows.size()) + 1) << device.name.toStdString();
        EXPECT_EQ(device.grid.rows[0], header);
        for (std::size_t r = 0; r < pass.rows.size(); ++r)
            EXPECT_EQ(device.grid.rows[qsizetype(r) + 1], pass.rows[r]) << device.name.toStdString() << " row " << r;
    }
    // Devices come in device-table order, so index 0 is Alpha.
    const DeviceDay &alpha = days.devices[0];
    EXPECT_EQ(alpha.grid.rows[0], QStringList({"Date", "Time", "Energie[kWh]", "Energie-1[kWh]", "Objem[m3]"}));
    // Values stay text as they were read: the decimal comma in "11,25" and the leading zeros of
    // "00042" are not changed.
    EXPECT_EQ(alpha.grid.rows[1], QStringList({"6.3.2019", "10:00:00", "13.5", "11,25", "00042"}));
    // At 11:00 only Energie has a reading, so the other variable columns get empty strings.
    EXPECT_EQ(alpha.grid.rows[2], QStringList({"6.3.2019", "11:00:00", "14.5", "", ""}));
    // Beta has no reading on the day, yet its grid still gets one empty data row. Row count
    // equality above means the device pass gives the same empty row.
    EXPECT_EQ(days.devices[1].grid.rows[1], QStringList({"", "", ""})) << "no reading: one empty row";
}

TEST(DeviceExport, ReportHeaderTablesAndColumnMatching)
{
    // Each report has a fixed header table of 12 names, and the exporters write it as row 0.
    EXPECT_EQ(ReportHeaderTable(DeviceReport::Report2).size(), 12);
    EXPECT_EQ(ReportHeaderTable(DeviceReport::Report2)[5], "Energie-1");
    EXPECT_EQ(ReportHeaderTable(DeviceReport::Report3)[7], "Objem(2)");
    EXPECT_EQ(ReportHeaderTable(DeviceReport::Report4)[1], QString::fromUtf8("Sériové číslo"));
    EXPECT_EQ(ReportHeaderTable(DeviceReport::Report3)[1], QString::fromUtf8("Výrobní číslo"));
    // Matching ignores the bracketed unit and is case-sensitive. Report3 has no Energie-1 header,
    // so "Energie-1[kWh]" falls back to the Energie column 4. Lowercase "energie", names not in
    // the table and the empty name all give -1.
    struct Case { DeviceReport report; const char *name; int index; } cases[] = {
        {DeviceReport::Report2, "Energie-1[kWh]", 5},
        {DeviceReport::Report2, "Energie[kWh]", 4},
        {DeviceReport::Report3, "Energie-1[kWh]", 4},
        {DeviceReport::Report3, "Energie(2)", 5},
        {DeviceReport::Report4, "Objem(2)[m3]", 7},
        {DeviceReport::Report2, "Teplota zpátečky[C]", 9},
        {DeviceReport::Report2, "Průtok[m3/h]", 11},
        {DeviceReport::Report2, "energie", -1},
        {DeviceReport::Report2, "Měřící místo", -1},
        {DeviceReport::Report2, "", -1},
    };
    for (const Case &c : cases)
        EXPECT_EQ(MatchReportColumn(c.report, QString::fromUtf8(c.name)), c.index) << c.name;
}

TEST(DeviceExport, ReportRowsWithADeviceWithoutAReadingAndCurrentNames)
{
    Loaded f(sampleLines());
    // The report must show the name from the settings at export time, not the name in the data
    // file.
    f.settings.WriteString("Devices", "001003", QString::fromUtf8("Gamma přejmenovaný"));
    const DeviceDays days = ReadDeviceDays(f.model, QDate(2019, 3, 6));
    ASSERT_EQ(days.outcome.kind, PassOutcome::Done);
    QTemporaryDir dir;
    // All three reports are written to the same base path. result.fileName gives the file actually
    // written.
    for (const DeviceReport report : {DeviceReport::Report2, DeviceReport::Report3, DeviceReport::Report4}) {
        const ExportResult result = ExportDeviceReport(report, days.devices, dir.filePath("report"));
        ASSERT_TRUE(result.ok) << result.error.toStdString();
        const ReadSheet sheet = ReadXlsFile(result.fileName);
        ASSERT_TRUE(sheet.ok);
        const QStringList &table = ReportHeaderTable(report);
        for (int i = 0; i < 12; ++i)
            EXPECT_EQ(sheet.at(0, i).text, table[i]);
        // Only Report4 puts the device serial in column 1.
        const bool withSerial = report == DeviceReport::Report4;
        // Alpha: Energie in column 5; Energie-1 in column 6 (A). In B and C "Energie" finds
        // both: the variable named so keeps the column, Energie-1 is left out and named.
        EXPECT_EQ(sheet.at(1, 0).text, "Alpha");
        // Alpha has two Energie readings on 6.3 (13.5 at 10:00, 14.5 at 11:00). The report row
        // takes 13.5, the earlier one, as a number.
        EXPECT_DOUBLE_EQ(sheet.at(1, 4).number, 13.5);
        if (report == DeviceReport::Report2) {
            EXPECT_DOUBLE_EQ(sheet.at(1, 5).number, 11.25);
            EXPECT_TRUE(result.leftOut.isEmpty()) << result.leftOut.join("; ").toStdString();
        } else {
            // In Report3 and Report4, Energie-1 matches the Energie column that Energie itself
            // already holds, so column 5 stays empty and the variable is listed in leftOut.
            EXPECT_FALSE(sheet.has(1, 5));
            EXPECT_EQ(result.leftOut, QStringList({"Alpha: Energie-1[kWh]"}));
        }
        EXPECT_EQ(sheet.at(1, 6).text, "00042") << "leading zeros stay";
        // Beta has no reading on the day: its name (and serial), nothing of Alpha's.
        EXPECT_EQ(sheet.at(2, 0).text, "Beta");
        // For Report4, column 1 is skipped here because it holds Beta's serial "7", which is
        // checked next.
        for (int c = withSerial ? 2 : 1; c < 12; ++c)
            EXPECT_FALSE(sheet.has(2, c)) << "column " << c;
        EXPECT_EQ(sheet.at(2, 1).text, withSerial ? "7" : "");
        EXPECT_EQ(sheet.at(3, 0).text, QString::fromUtf8("Gamma přejmenovaný"));
        if (withSerial) {
            EXPECT_EQ(sheet.at(3, 1).text, "0815");
        }
        // Gamma's Průtok "-0.5" becomes a number in column 11, Průtok's index in every report.
        EXPECT_DOUBLE_EQ(sheet.at(3, 11).number, -0.5);
        // The last cell key has row 3, so the sheet has the header row plus exactly one row each
        // for Alpha, Beta and Gamma.
        EXPECT_EQ(sheet.cells.keys().last().first, 3) << "one row per device";
    }
}

// A meter's variables whose names contain each other and its own date and time records:
// each header takes the variable named as it is, else the first it finds; the reading's
// date and time and the serial keep their columns, and whatever is left out is named.
TEST(DeviceExport, ReportColumnsTakeTheVariableNamedSoThenTheFirst)
{
    // Worked through for Report2: "Energie" matches exactly and takes column 4 with 1234.567, so
    // "Energie tarif 2" is left out. "Objem" takes column 6 and "Výkon" takes column 10, which
    // leaves out "Výkon max". "Objem max" has no value and so loses nothing. The date records get
    // no column, so they are left out too.
    const std::vector<std::string> lines = {
        reading("00100101", "Energie tarif 2", "kWh", "99.5", "6.3.2019", "10:00:00", "Alpha"),
        reading("00100102", "Energie", "kWh", "1234.567", "6.3.2019", "10:00:00", "Alpha"),
        reading("00100103", "*Datum a čas", "", "5.3.2019 23:59", "6.3.2019", "10:00:00", "Alpha"),
        reading("00100104", "*Časová značka výkonu", "", "20190305.2300", "6.3.2019", "10:00:00", "Alpha"),
        reading("00100105", "Výkon", "kW", "12.5", "6.3.2019", "10:00:00", "Alpha"),
        reading("00100106", "Výkon max", "kW", "20", "6.3.2019", "10:00:00", "Alpha"),
        reading("00100107", "Sériové číslo", "", "999", "6.3.2019", "10:00:00", "Alpha"),
        reading("00100108", "Objem max", "m3", "", "6.3.2019", "10:00:00", "Alpha"),
        reading("00100109", "Objem", "m3", "56.78", "6.3.2019", "10:00:00", "Alpha"),
    };
    Loaded f(lines);
    QTemporaryDir dir;
    struct Cell { int column; const char *text; double number; };
    // Report4 also writes the device serial "00012345" from the line in column 1. The file's own
    // "Sériové číslo" variable, 999, is then listed as left out.
    const struct Case {
        DevicesExport kind;
        std::vector<Cell> cells;   // row 1, columns from 0; a text, or a number when text is null
        QStringList leftOut;
    } cases[] = {
        {DevicesExport::Report2,
         {{0, "Alpha", 0}, {2, "6.3.2019", 0}, {3, "10:00:00", 0}, {4, nullptr, 1234.567}, {6, nullptr, 56.78},
          {10, nullptr, 12.5}},
         {"Energie tarif 2[kWh]", "*Datum a čas[]", "*Časová značka výkonu[]", "Výkon max[kW]"}},
        {DevicesExport::Report4,
         {{0, "Alpha", 0}, {1, "00012345", 0}, {2, "6.3.2019", 0}, {3, "10:00:00", 0}, {4, nullptr, 1234.567},
          {6, nullptr, 56.78}, {10, nullptr, 12.5}},
         {"Energie tarif 2[kWh]", "*Datum a čas[]", "*Časová značka výkonu[]", "Výkon max[kW]", "Sériové číslo[]"}},
    };
    for (const Case &c : cases) {
        // ExportDevicesOfDay does both the day read and the writing from the model in one call.
        const DevicesExportOutcome out = ExportDevicesOfDay(f.model, QDate(2019, 3, 6), dir.filePath("report.xls"), c.kind);
        ASSERT_TRUE(out.written) << out.message.toStdString();
        const ReadSheet sheet = ReadXlsFile(out.fileName);
        ASSERT_TRUE(sheet.ok);
        // Every expected cell is first asserted present. Then one is subtracted for each of the 12
        // columns that holds a cell, so a final zero means the row holds no cell beyond the
        // expected ones.
        int written = 0;
        for (const Cell &cell : c.cells) {
            ASSERT_TRUE(sheet.has(1, cell.column)) << "column " << cell.column;
            if (cell.text)
                EXPECT_EQ(sheet.at(1, cell.column).text, QString::fromUtf8(cell.text)) << "column " << cell.column;
            else
                EXPECT_DOUBLE_EQ(sheet.at(1, cell.column).number, cell.number) << "column " << cell.column;
            ++written;
        }
        for (int column = 0; column < 12; ++column)
            written -= sheet.has(1, column) ? 1 : 0;
        EXPECT_EQ(written, 0) << "no other cell in the row";
        // Named in the warning and the status, the device with each variable.
        EXPECT_TRUE(out.warning);
        for (const QString &variable : c.leftOut) {
            EXPECT_TRUE(out.message.contains("Alpha: " + variable)) << variable.toStdString() << " in "
                                                                     << out.message.toStdString();
        }
        // Two spaces separate the success sentence from the left-out note in the status text.
        EXPECT_TRUE(out.status.startsWith("File exported successfully.  Not in the report")) << out.status.toStdString();
        EXPECT_FALSE(out.message.contains("Objem max")) << "a variable without a value lost nothing";
    }
}

// The net view shows the device's serial; report 4 writes the same, also when the file
// gives it only in an older six-field layout or not on the device's first line.
TEST(DeviceExport, Report4WritesTheSerialTheFileGives)
{
    // The six-field literal places the serial second, after the key. In the last two cases, the
    // first line carries no serial at all.
    const struct Case {
        const char *what;
        std::vector<std::string> lines;
        const char *serial;
    } cases[] = {
        {"ten fields", {reading("00100101", "Energie", "kWh", "1.5", "6.3.2019", "10:00:00", "Alpha", "11111111")},
         "11111111"},
        {"six fields", {"00100101\t22222222\tEnergie\t1.5\tkWh\t6.3.2019 10:00:00"}, "22222222"},
        {"first line without a serial",
         {reading("00100101", "Energie", "kWh", "1.5", "6.3.2019", "10:00:00", "Alpha", ""),
          reading("00100102", "Objem", "m3", "2.5", "6.3.2019", "10:00:00", "Alpha", "33333333")},
         "33333333"},
        {"five fields first, ten later",
         {"00100101\tEnergie\t1.5\tkWh\t5.3.2019 10:00:00",
          reading("00100102", "Objem", "m3", "2.5", "6.3.2019", "10:00:00", "Alpha", "44444444")},
         "44444444"},
    };
    for (const Case &c : cases) {
        Loaded f(c.lines);
        // All keys begin with 001001, so each case loads as a single device.
        ASSERT_EQ(f.model.DeviceCount(), 1) << c.what;
        EXPECT_EQ(f.model.DeviceTable[0].Serial, c.serial) << c.what;
        QTemporaryDir dir;
        // Both spreadsheet formats are checked, so the file is read back with ReadSheetFile rather
        // than the .xls-only ReadXlsFile.
        for (const char *name : {"report.xls", "report.xlsx"}) {
            const DevicesExportOutcome out =
                ExportDevicesOfDay(f.model, QDate(2019, 3, 6), dir.filePath(name), DevicesExport::Report4);
            ASSERT_TRUE(out.written) << c.what << ": " << out.message.toStdString();
            const ReadSheet sheet = ReadSheetFile(out.fileName);
            ASSERT_TRUE(sheet.ok) << sheet.error.toStdString();
            EXPECT_EQ(sheet.at(1, 1).text, c.serial) << c.what << " " << name;
        }
    }
}

// Layout checked: row 0 blank, row 1 Alpha's name, row 2 its header (Energie in column 2 after
// Date and Time), rows 3-4 its two readings. Row 5 is blank, row 6 is Beta, row 7 its header.
// Gamma's name is at row 10 and its first reading row is at row 12, where Stav's "NODATA" stays
// text.
TEST(DeviceExport, DevicesExportOneBelowTheOtherTheSameEveryRun)
{
    Loaded f(sampleLines());
    QTemporaryDir dir;
    // Two files from two separate reads must come out alike.
    for (const char *name : {"devices.xls", "again.xls"}) {
        const DeviceDays days = ReadDeviceDays(f.model, QDate(2019, 3, 6));
        const ExportResult result = ExportDevicesToXls(days.devices, dir.filePath(name));
        ASSERT_TRUE(result.ok) << result.error.toStdString();
        EXPECT_FALSE(result.truncated);
        const ReadSheet sheet = ReadXlsFile(result.fileName);
        ASSERT_TRUE(sheet.ok);
        EXPECT_FALSE(sheet.has(0, 0)) << "an empty row above each device";
        EXPECT_EQ(sheet.at(1, 0).text, "Alpha");
        EXPECT_EQ(sheet.at(2, 2).text, "Energie[kWh]");
        EXPECT_EQ(sheet.at(3, 0).text, "6.3.2019");
        EXPECT_DOUBLE_EQ(sheet.at(3, 2).number, 13.5);
        EXPECT_DOUBLE_EQ(sheet.at(4, 2).number, 14.5);
        EXPECT_EQ(sheet.at(6, 0).text, "Beta");
        EXPECT_EQ(sheet.at(7, 0).text, "Date");
        EXPECT_EQ(sheet.at(10, 0).text, "Gamma");
        EXPECT_EQ(sheet.at(12, 2).text, "NODATA");
    }
}

TEST(DeviceExport, RowBoundStopsAfterTheDeviceAndSaysSo)
{
    // Each device gives a blank row, a name row, the "Date" header and 40000 data rows, so 40003
    // sheet rows. D0 fills rows 0-40002 and D1's name lands on row 40004. D1 would end past row
    // 80000, beyond what the .xls sheet holds.
    std::vector<DeviceDay> devices(3);
    for (std::size_t i = 0; i < devices.size(); ++i) {
        devices[i].name = QStringLiteral("D%1").arg(i);
        devices[i].grid.rows << QStringList{"Date"};
        for (int r = 0; r < 40000; ++r)
            devices[i].grid.rows << QStringList{"x"};
    }
    QTemporaryDir dir;
    ExportResult result = ExportDevicesToXls(devices, dir.filePath("big.xls"));
    ASSERT_TRUE(result.ok) << result.error.toStdString();
    EXPECT_TRUE(result.truncated);
    const ReadSheet sheet = ReadXlsFile(result.fileName);
    ASSERT_TRUE(sheet.ok);
    EXPECT_EQ(sheet.at(40004, 0).text, "D1");
    // The sheet is cut inside D1, so the last row written is at most 65001.
    EXPECT_LE(sheet.cells.keys().last().first, 65001);

    result = ExportDevicesToXls(devices, dir.filePath("big.xlsx"));
    ASSERT_TRUE(result.ok) << result.error.toStdString();
    // The .xlsx file takes all 3 × 40003 = 120009 rows without truncation.
    EXPECT_FALSE(result.truncated) << "the newer format holds every device";
}

TEST(DeviceExport, UnreadableFileIsReported)
{
    FastClock clock;   // the open retries wait without waiting
    Loaded f(sampleLines());
    // After loading, the model is pointed at a file that does not exist, and ReadDeviceDays reads
    // this current data file.
    f.model.setCurrentDataFile(f.folder.path("gone.csv"));
    const DeviceDays days = ReadDeviceDays(f.model, QDate(2019, 3, 6));
    EXPECT_EQ(days.outcome.kind, PassOutcome::CannotOpen);
    EXPECT_FALSE(days.outcome.message.isEmpty());
    // A failed open yields no devices at all, not empty grids.
    EXPECT_TRUE(days.devices.empty());
}

}  // namespace
