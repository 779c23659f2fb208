// Every export under a Czech and an English system, from record files written with a
// decimal point and with a decimal comma: each number a spreadsheet reads as the number
// written, each page value in the system's form. Read back cell by cell.
#include "viewer/core/device_export.h"
#include "viewer/core/html_export.h"
#include "viewer/core/sheet_reader.h"
#include "viewer/core/structure_model.h"
#include "viewer/core/viewer_test_files.h"
#include "viewer/core/xls_export.h"
#include "support/locale_scope.h"
#include "support/qt_print.h"

#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <string>
#include <vector>

using namespace test_support;
using namespace viewer_core;

using namespace viewer_test;

namespace {

// One meter variable, with its name and unit as they appear in the record lines and in the column
// headers.
struct Variable {
    const char *name;
    const char *unit;
    const char *values[2];   // at 10:00 and 11:00, with "." (as the test writes them)
};

// A device as written to every record line: its name, its serial number, and its variables in
// column order.
struct Device {
    const char *name;
    const char *serial;
    std::vector<Variable> variables;
};

// Numbers of every kind a meter gives: fractions, a negative, a whole number, a code with
// leading zeros (stays text), NODATA.
const std::vector<Device> &devices()
{
    // The list order fixes the keys. The first device is device "001" and the second "002", and
    // each variable is numbered from 1 in its position. "0.001" is a number, while "00042" is a
    // code and stays text.
    static const std::vector<Device> list = {
        {"Alpha", "00012345",
         {{"Energie", "kWh", {"1234.567", "1236.067"}},
          {"Objem", "m3", {"56.78", "0.001"}},
          {"Teplota přívodu", "C", {"71.4", "-3.25"}},
          {"Stav", "-", {"NODATA", "7"}}}},
        {"Beta", "87654321",
         {{"Výkon", "kW", {"12.25", "0.5"}},
          {"Průtok", "m3/h", {"-0.5", "1000.25"}},
          {"Číslo", "-", {"00042", "00043"}}}},
    };
    return list;
}

const char *const kTimes[2] = {"10:00:00", "11:00:00"};
const char *const kDate = "6.3.2019";

// Replaces every point, so "1234.567" with ',' becomes "1234,567", while "NODATA" and "00042" stay
// as they are.
std::string withSeparator(const char *value, char separator)
{
    std::string text = value;
    for (char &c : text) {
        if (c == '.')
            c = separator;
    }
    return text;
}

// Writes all readings at 10:00 first, then all at 11:00, each device's variables in order, all on
// one date in net "Net A".
std::vector<std::string> recordLines(char separator)
{
    std::vector<std::string> lines;
    for (int t = 0; t < 2; ++t) {
        for (std::size_t d = 0; d < devices().size(); ++d) {
            const Device &device = devices()[d];
            for (std::size_t v = 0; v < device.variables.size(); ++v) {
                const Variable &variable = device.variables[v];
                // For example, the second device's third variable gets the key "00100203".
                const std::string key = "001" + std::string(d == 0 ? "001" : "002") + "0" + std::to_string(v + 1);
                lines.push_back(stationLine(key, withSeparator(variable.values[t], separator), kDate, kTimes[t],
                                            variable.name, variable.unit, "Net A", device.name, device.serial));
            }
        }
    }
    return lines;
}

struct Expected {
    int row;
    int column;
    QString text;   // a text cell, or the value of a number cell written with "."
    bool number;
};

// The cell as it must be read back: numbers from every value but a code and NODATA.
Expected valueCell(int row, int column, const char *value)
{
    const QString text = QString::fromUtf8(value);
    bool ok = false;
    text.toDouble(&ok);
    // A number only when Qt parses it and it does not start with "00". So "-3.25" and "0.001" are
    // numbers, while "00042" and "NODATA" are text.
    return {row, column, text, ok && !text.startsWith("00")};
}

QString variableHeader(const Variable &v)
{
    // For example, "Energie" in "kWh" gives "Energie[kWh]", the header the view and the reports
    // use.
    return QString::fromUtf8(v.name) + "[" + QString::fromUtf8(v.unit) + "]";
}

// The device's view of the day from its first row on.
void deviceGridCells(const Device &device, int firstRow, std::vector<Expected> &cells)
{
    // A header row of Date, Time and one column per variable, then one row per reading time, with
    // values from column 2 on.
    cells.push_back({firstRow, 0, "Date", false});
    cells.push_back({firstRow, 1, "Time", false});
    for (std::size_t v = 0; v < device.variables.size(); ++v)
        cells.push_back({firstRow, int(v) + 2, variableHeader(device.variables[v]), false});
    for (int t = 0; t < 2; ++t) {
        cells.push_back({firstRow + 1 + t, 0, kDate, false});
        cells.push_back({firstRow + 1 + t, 1, kTimes[t], false});
        for (std::size_t v = 0; v < device.variables.size(); ++v)
            cells.push_back(valueCell(firstRow + 1 + t, int(v) + 2, device.variables[v].values[t]));
    }
}

void expectSheet(const ReadSheet &sheet, const std::vector<Expected> &cells, const std::string &what)
{
    // A number cell is compared as a double with the value written with a point. A file written
    // with commas must therefore read back as the same number, for example 1234.567.
    ASSERT_TRUE(sheet.ok) << what << ": " << sheet.error.toStdString();
    for (const Expected &e : cells) {
        ASSERT_TRUE(sheet.has(e.row, e.column)) << what << " row " << e.row << " column " << e.column;
        const SheetCell cell = sheet.at(e.row, e.column);
        EXPECT_EQ(cell.isNumber, e.number) << what << " row " << e.row << " column " << e.column << " "
                                           << e.text.toStdString();
        if (e.number)
            EXPECT_DOUBLE_EQ(cell.number, e.text.toDouble()) << what << " row " << e.row << " column " << e.column;
        else
            EXPECT_EQ(cell.text, e.text) << what << " row " << e.row << " column " << e.column;
    }
    // The count makes any extra cell a failure, including values for report columns that have no
    // match.
    EXPECT_EQ(sheet.cells.size(), qsizetype(cells.size())) << what << ": no other cells";
}

struct LocaleCase {
    const char *locale;
    char systemSeparator;
    char fileSeparator;
};

// Names each parameter case in the test output by locale and file separator.
void PrintTo(const LocaleCase &c, std::ostream *os)
{
    *os << c.locale << " file with '" << c.fileSeparator << "'";
}

class LocaleExports : public ::testing::TestWithParam<LocaleCase> {
protected:
    void SetUp() override
    {
        // The locale is required before anything else, and the file must load with exactly one day
        // view per device for 6.3.2019.
        REQUIRE_LOCALE(scope);
        ASSERT_EQ(file.outcome, StructureResult::Loaded);
        days = ReadDeviceDays(file.model, QDate(2019, 3, 6));
        ASSERT_EQ(days.outcome.kind, PassOutcome::Done);
        ASSERT_EQ(days.devices.size(), devices().size());
    }
    // Members are built in declaration order, so the system locale is in place before the record
    // file below is loaded.
    LocaleScope scope{GetParam().locale, QChar::fromLatin1(GetParam().systemSeparator)};
    // The record file uses the case's separator, which may differ from the system's.
    LoadedFile file{crlf(recordLines(GetParam().fileSeparator))};
    DeviceDays days;
    QTemporaryDir out;
};

TEST_P(LocaleExports, SpreadsheetsHoldTheNumbersWritten)
{
    StructureModel &model = file.model;
    for (const char *suffix : {"xls", "xlsx"}) {
        const std::string format = suffix;
        // The shown table: Alpha's device view.
        std::vector<Expected> table;
        deviceGridCells(devices()[0], 0, table);
        // The same grid goes to both formats. The reader must see numbers as numbers in each
        // format, not text in the system's form.
        const ExportResult grid = ExportGridToXls(days.devices[0].grid, out.filePath("table." + QString(suffix)));
        ASSERT_TRUE(grid.ok) << grid.error.toStdString();
        expectSheet(ReadSheetFile(grid.fileName), table, "table " + format);

        // Every device: an empty row, its name, its view.
        std::vector<Expected> all;
        int row = 0;
        for (const Device &device : devices()) {
            all.push_back({row + 1, 0, QString::fromUtf8(device.name), false});
            deviceGridCells(device, row + 2, all);
            // Each device takes five rows: an empty row, its name, the header and two readings.
            // The first device's name is on row 1 and its view on rows 2 to 4, and the second
            // device's name is on row 6.
            row += 5;
        }
        const DevicesExportOutcome each = ExportDevicesOfDay(model, QDate(2019, 3, 6), out.filePath("devices." + QString(suffix)),
                                                             DevicesExport::Devices);
        ASSERT_TRUE(each.written) << each.message.toStdString();
        expectSheet(ReadSheetFile(each.fileName), all, "devices " + format);

        // The reports: the first reading of each device under its headers.
        for (const DevicesExport kind : {DevicesExport::Report2, DevicesExport::Report3, DevicesExport::Report4}) {
            const DeviceReport report = kind == DevicesExport::Report2   ? DeviceReport::Report2
                                        : kind == DevicesExport::Report3 ? DeviceReport::Report3
                                                                         : DeviceReport::Report4;
            std::vector<Expected> cells;
            // Row 0 holds the report's headers, and each device takes one row after it.
            const QStringList &header = ReportHeaderTable(report);
            for (int i = 0; i < header.size(); ++i)
                cells.push_back({0, i, header[i], false});
            for (std::size_t d = 0; d < devices().size(); ++d) {
                const Device &device = devices()[d];
                const int r = int(d) + 1;
                cells.push_back({r, 0, QString::fromUtf8(device.name), false});
                // Only the fourth report has a serial number column, and it keeps the leading
                // zeros as text.
                if (report == DeviceReport::Report4)
                    cells.push_back({r, 1, QString::fromUtf8(device.serial), false});
                cells.push_back({r, 2, kDate, false});
                cells.push_back({r, 3, kTimes[0], false});
                for (const Variable &v : device.variables) {
                    // A negative result means the report has no column for that variable. No cell
                    // is expected then, and the cell count check forbids one.
                    const int k = MatchReportColumn(report, variableHeader(v));
                    if (k >= 0)
                        cells.push_back(valueCell(r, k, v.values[0]));
                }
            }
            const DevicesExportOutcome written = ExportDevicesOfDay(model, QDate(2019, 3, 6),
                                                                    out.filePath("report." + QString(suffix)), kind);
            ASSERT_TRUE(written.written) << written.message.toStdString();
            EXPECT_EQ(written.status, "File exported successfully.");
            expectSheet(ReadSheetFile(written.fileName), cells,
                        "report " + std::to_string(int(report) + 2) + " " + format);
        }
    }
}

// The cells of a page in order, header row included.
QStringList pageCells(const QByteArray &bytes)
{
    // Skips the byte-order mark. The lazy capture takes each cell's content, leaving out the bold
    // tags of the header cells.
    const QString page = QString::fromUtf16(reinterpret_cast<const char16_t *>(bytes.constData() + 2),
                                            (bytes.size() - 2) / 2);
    // Static, so the pattern is compiled only once.
    static const QRegularExpression cell(QStringLiteral("<td>(?:<b>)?(.*?)(?:</b>)?</td>"));
    QStringList cells;
    for (auto it = cell.globalMatch(page); it.hasNext();)
        cells << it.next().captured(1);
    return cells;
}

TEST_P(LocaleExports, PageValuesAreInTheSystemsForm)
{
    for (std::size_t d = 0; d < devices().size(); ++d) {
        const Device &device = devices()[d];
        TextGrid grid = days.devices[d].grid;
        // Converts with the system's separator, so whichever separator the file used, each value
        // shows in the system's form.
        ConvertValueColumns(grid, QChar::fromLatin1(GetParam().systemSeparator));
        QStringList expected = {"Date", "Time"};
        for (const Variable &v : device.variables)
            expected << variableHeader(v).toHtmlEscaped();
        for (int t = 0; t < 2; ++t) {
            expected << kDate << kTimes[t];
            for (const Variable &v : device.variables)
                expected << QString::fromStdString(withSeparator(v.values[t], GetParam().systemSeparator));
        }
        EXPECT_EQ(pageCells(HtmlPageBytes(grid)), expected) << device.name;
    }
}

// Each locale meets a file written with its own separator and one written with the other.
INSTANTIATE_TEST_SUITE_P(CzechAndEnglish, LocaleExports,
                         ::testing::Values(LocaleCase{"cs_CZ.UTF-8", ',', '.'}, LocaleCase{"cs_CZ.UTF-8", ',', ','},
                                           LocaleCase{"en_US.UTF-8", '.', '.'}, LocaleCase{"en_US.UTF-8", '.', ','}));

}  // namespace
