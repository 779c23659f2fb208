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

using namespace viewer_test;

namespace {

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

struct Loaded {
    explicit Loaded(const std::vector<std::string> &lines) : path(folder.write(crlf(lines)))
    {
        model.setSettings(&settings);
        EXPECT_EQ(model.LoadStructure(path).outcome, StructureResult::Loaded);
    }
    RecordFolder folder;
    QString path;
    IniFile settings;
    StructureModel model;
};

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
        ASSERT_EQ(device.grid.rowCount(), int(pass.rows.size()) + 1) << device.name.toStdString();
        EXPECT_EQ(device.grid.rows[0], header);
        for (std::size_t r = 0; r < pass.rows.size(); ++r)
            EXPECT_EQ(device.grid.rows[qsizetype(r) + 1], pass.rows[r]) << device.name.toStdString() << " row " << r;
    }
    const DeviceDay &alpha = days.devices[0];
    EXPECT_EQ(alpha.grid.rows[0], QStringList({"Date", "Time", "Energie[kWh]", "Energie-1[kWh]", "Objem[m3]"}));
    EXPECT_EQ(alpha.grid.rows[1], QStringList({"6.3.2019", "10:00:00", "13.5", "11,25", "00042"}));
    EXPECT_EQ(alpha.grid.rows[2], QStringList({"6.3.2019", "11:00:00", "14.5", "", ""}));
    EXPECT_EQ(days.devices[1].grid.rows[1], QStringList({"", "", ""})) << "no reading: one empty row";
}

TEST(DeviceExport, ReportHeaderTablesAndColumnMatching)
{
    EXPECT_EQ(ReportHeaderTable(DeviceReport::Report2).size(), 12);
    EXPECT_EQ(ReportHeaderTable(DeviceReport::Report2)[5], "Energie-1");
    EXPECT_EQ(ReportHeaderTable(DeviceReport::Report3)[7], "Objem(2)");
    EXPECT_EQ(ReportHeaderTable(DeviceReport::Report4)[1], QString::fromUtf8("Sériové číslo"));
    EXPECT_EQ(ReportHeaderTable(DeviceReport::Report3)[1], QString::fromUtf8("Výrobní číslo"));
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
    f.settings.WriteString("Devices", "001003", QString::fromUtf8("Gamma přejmenovaný"));
    const DeviceDays days = ReadDeviceDays(f.model, QDate(2019, 3, 6));
    ASSERT_EQ(days.outcome.kind, PassOutcome::Done);
    QTemporaryDir dir;
    for (const DeviceReport report : {DeviceReport::Report2, DeviceReport::Report3, DeviceReport::Report4}) {
        const ExportResult result = ExportDeviceReport(report, days.devices, dir.filePath("report"));
        ASSERT_TRUE(result.ok) << result.error.toStdString();
        const ReadSheet sheet = ReadXlsFile(result.fileName);
        ASSERT_TRUE(sheet.ok);
        const QStringList &table = ReportHeaderTable(report);
        for (int i = 0; i < 12; ++i)
            EXPECT_EQ(sheet.at(0, i).text, table[i]);
        const bool withSerial = report == DeviceReport::Report4;
        // Alpha: Energie in column 5; Energie-1 in column 6 (A) or over Energie (B, C).
        EXPECT_EQ(sheet.at(1, 0).text, "Alpha");
        if (report == DeviceReport::Report2) {
            EXPECT_DOUBLE_EQ(sheet.at(1, 4).number, 13.5);
            EXPECT_DOUBLE_EQ(sheet.at(1, 5).number, 11.25);
        } else {
            EXPECT_DOUBLE_EQ(sheet.at(1, 4).number, 11.25) << "the later column wins";
            EXPECT_FALSE(sheet.has(1, 5));
        }
        EXPECT_EQ(sheet.at(1, 6).text, "00042") << "leading zeros stay";
        // Beta has no reading on the day: its name (and serial), nothing of Alpha's.
        EXPECT_EQ(sheet.at(2, 0).text, "Beta");
        for (int c = withSerial ? 2 : 1; c < 12; ++c)
            EXPECT_FALSE(sheet.has(2, c)) << "column " << c;
        EXPECT_EQ(sheet.at(2, 1).text, withSerial ? "7" : "");
        EXPECT_EQ(sheet.at(3, 0).text, QString::fromUtf8("Gamma přejmenovaný"));
        if (withSerial) {
            EXPECT_EQ(sheet.at(3, 1).text, "0815");
        }
        EXPECT_DOUBLE_EQ(sheet.at(3, 11).number, -0.5);
        EXPECT_EQ(sheet.cells.keys().last().first, 3) << "one row per device";
    }
}

TEST(DeviceExport, DevicesExportOneBelowTheOtherTheSameEveryRun)
{
    Loaded f(sampleLines());
    QTemporaryDir dir;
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
    EXPECT_LE(sheet.cells.keys().last().first, 65001);

    result = ExportDevicesToXls(devices, dir.filePath("big.xlsx"));
    ASSERT_TRUE(result.ok) << result.error.toStdString();
    EXPECT_FALSE(result.truncated) << "the newer format holds every device";
}

TEST(DeviceExport, UnreadableFileIsReported)
{
    FastClock clock;   // the open retries wait without waiting
    Loaded f(sampleLines());
    f.model.setCurrentDataFile(f.folder.path("gone.csv"));
    const DeviceDays days = ReadDeviceDays(f.model, QDate(2019, 3, 6));
    EXPECT_EQ(days.outcome.kind, PassOutcome::CannotOpen);
    EXPECT_FALSE(days.outcome.message.isEmpty());
    EXPECT_TRUE(days.devices.empty());
}

}  // namespace
