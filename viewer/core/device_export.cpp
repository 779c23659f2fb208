/*
 * Reads one day of records into one text grid per device and writes those grids to a spreadsheet,
 * either as device tables or as one of three report layouts with fixed column headings.
 * ExportDevicesOfDay drives it: ReadDeviceDays runs one filtered record pass and fills a
 * DeviceBuilder per device, then ExportDevicesToXls or ExportDeviceReport hand the grids to
 * exportEachDevice, which calls a head writer once and a device writer per device. Each writer
 * puts its text at the sheet's ExportRow plus one and advances ExportRow, so they must run in this
 * order on one SheetExport. The outcome gathers status text and notes for damaged lines, variables
 * left out, dropped readings and a cut table.
 */
#include "viewer/core/device_export.h"
#include "common/ini_file.h"
#include "common/lang.h"
#include "viewer/core/export_files.h"
#include "viewer/core/structure_model.h"

#include <algorithm>
#include <array>
#include <climits>
#include <functional>
#include <unordered_map>

#include "viewer/core/names.h"

namespace viewer_core {

namespace {

// The columns of every report table.
constexpr int kReportColumns = 12;

// The twelve headings of Report2, built once; column 0 is the device name column and
// MatchReportColumn never matches a variable to it.
const QStringList &tableA()
{
    static const QStringList table = {
        QString::fromUtf8("Měřící místo"), QString::fromUtf8("Výrobní číslo"),
        QStringLiteral("Datum"), QString::fromUtf8("Čas"), QStringLiteral("Energie"),
        QStringLiteral("Energie-1"), QStringLiteral("Objem"), QStringLiteral("Objem-1"),
        QString::fromUtf8("Teplota přívodu"), QString::fromUtf8("Teplota zpátečky"),
        QString::fromUtf8("Výkon"), QString::fromUtf8("Průtok")};
    Q_ASSERT(table.size() == kReportColumns);
    return table;
}

// tableA with columns 5 and 7 renamed, used for Report3.
const QStringList &tableB()
{
    static const QStringList table = [] {
        QStringList t = tableA();
        t[5] = QStringLiteral("Energie(2)");
        t[7] = QStringLiteral("Objem(2)");
        return t;
    }();
    return table;
}

// tableB with column 1 renamed, used for Report4, which fills that column with the device's
// serial.
const QStringList &tableC()
{
    static const QStringList table = [] {
        QStringList t = tableB();
        t[1] = QString::fromUtf8("Sériové číslo");
        return t;
    }();
    return table;
}

// The rows of one device's view as the device pass builds them.
struct DeviceBuilder {
    TColumnKeys keys;
    // Cells per row: 2 for date and time plus one per variable; ReadDeviceDays sets it from the
    // header size.
    int cells = 2;
    std::vector<QStringList> rows;
    std::vector<std::int64_t> rowLines;   // the line of each cell of the last row, 0: none
    // Date-time text of the last row; a reading with different text starts a new row.
    QString lastDateTime;
};

}  // namespace

// The name stored in the settings under "Devices" for the device's net and address, falling back
// to the loaded name; without settings the loaded name.
QString CurrentDeviceName(const StructureModel &model, int deviceIndex)
{
    const TPristroj &device = model.DeviceTable[std::size_t(deviceIndex)];
    if (!model.settings())
        return device.Name;
    return model.settings()->ReadString(QStringLiteral("Devices"),
                                        DeviceKey(device.NetNumber, device.DeviceAddress), device.Name);
}

QString CurrentVariableName(const StructureModel &model, int variableIndex)
{
    const TVelicina &variable = model.VariableTable[std::size_t(variableIndex)];
    if (!model.settings())
        return variable.Name;
    return model.settings()->ReadString(
        QStringLiteral("Variables"),
        VariableKey(variable.NetNumber, variable.DeviceAddress, variable.VariableNumber), variable.Name);
}

// The header is Date, Time, then each variable's current name. Only the first TColumnKeys::MaxKeys
// variables get a column key; the rest get a header cell with no key, so no value ever lands in
// their column.
void DeviceViewLayout(const StructureModel &model, int deviceIndex, TColumnKeys &keys,
                      QStringList &header)
{
    keys.ClearColumnKeys();
    header = {Translate("Date"), Translate("Time")};
    const TPristroj &device = model.DeviceTable[std::size_t(deviceIndex)];
    int count = 0;
    for (const int v : device.Variables) {
        const TVelicina &variable = model.VariableTable[std::size_t(v)];
        if (count < TColumnKeys::MaxKeys) {
            header << CurrentVariableName(model, v);
            keys.AddColumnKey(VariableKey(variable.NetNumber, variable.DeviceAddress, variable.VariableNumber));
        } else {
            header << QString();   // the view has the column, without a header
        }
        ++count;
    }
}

DeviceDays ReadDeviceDays(StructureModel &model, const QDate &day, PassObserver *observer,
                          const CancelFlag *cancel)
{
    DeviceDays result;
    const int deviceCount = model.DeviceCount();
    std::vector<DeviceBuilder> builders(static_cast<std::size_t>(deviceCount));
    std::vector<QStringList> headers(static_cast<std::size_t>(deviceCount));
    // Maps the packed net and device address to the device's index so each line finds its builder
    // with one lookup; if two devices share a key, emplace keeps the first.
    std::unordered_map<std::uint32_t, int> byDevice;
    for (int d = 0; d < deviceCount; ++d) {
        DeviceViewLayout(model, d, builders[std::size_t(d)].keys, headers[std::size_t(d)]);
        // Counts every variable of the device, those beyond MaxKeys included, so rows match the
        // header's width.
        builders[std::size_t(d)].cells = int(headers[std::size_t(d)].size());
        const TPristroj &device = model.DeviceTable[std::size_t(d)];
        RecordKey key;
        key.net = device.NetNumber;
        key.device = device.DeviceAddress;
        byDevice.emplace(key.packedDevice(), d);
    }

    // Equal from and to limit the pass to the one requested day.
    RecordFilter filter;
    filter.from = day;
    filter.to = day;
    result.outcome = ForEachRecordLine(ContextOf(model, observer, cancel), filter, [&](const ParsedLine &line) {
        const auto found = byDevice.find(line.key.packedDevice());
        if (found == byDevice.end())
            return true;   // a device the last load did not see
        DeviceBuilder &b = builders[std::size_t(found->second)];
        const QString dateTime = line.fields->dateTimeText();
        // The variables of one reading share its date-time text and so one row.
        if (b.rows.empty() || dateTime != b.lastDateTime) {
            b.lastDateTime = dateTime;
            QStringList row;
            row.reserve(b.cells);
            row << DatePart(dateTime) << TimePart(dateTime);
            for (int i = 2; i < b.cells; ++i)
                row << QString();
            b.rows.push_back(std::move(row));
            // Only consecutive lines with the same text share a row: a date-time met again after
            // another one starts a new row. rowLines is reset so duplicate cells are judged within
            // this row only.
            b.rowLines.assign(std::size_t(b.cells), 0);
        }
        const int column = b.keys.FindColumnKey(line.key);
        if (column >= 0 && column < TColumnKeys::MaxKeys) {
            std::int64_t &cellLine = b.rowLines[std::size_t(column) + 2];
            if (cellLine != 0)
                result.leftOut.add(cellLine, LineDamage::SameTime);
            cellLine = line.lineNumber;
            b.rows.back()[column + 2] = LineText(line.fields->valueText);
        }
        // Counts every line of a known device, also those whose variable has no column.
        ++result.readings;
        return true;
    });
    // Lines that could not be read cost only themselves: the rest of the day is written.
    const bool readAll = result.outcome.kind == PassOutcome::Done
                         || (result.outcome.kind == PassOutcome::Corrupted && result.outcome.complete);
    // Any other outcome returns no devices; the caller acts on result.outcome alone.
    if (!readAll)
        return result;

    result.devices.reserve(std::size_t(deviceCount));
    for (int d = 0; d < deviceCount; ++d) {
        DeviceBuilder &b = builders[std::size_t(d)];
        DeviceDay device;
        device.deviceIndex = d;
        device.name = CurrentDeviceName(model, d);
        device.serial = model.DeviceTable[std::size_t(d)].Serial;
        device.grid.rows.reserve(qsizetype(b.rows.size()) + 2);
        device.grid.rows << headers[std::size_t(d)];
        // A device without readings gets one empty row, so every grid has a row 1 for
        // WriteReportRow to read.
        if (b.rows.empty()) {
            QStringList empty;
            for (int i = 0; i < b.cells; ++i)
                empty << QString();
            device.grid.rows << empty;
        }
        for (QStringList &row : b.rows)
            device.grid.rows << std::move(row);
        result.devices.push_back(std::move(device));
    }
    return result;
}

// Report2 and Report3 have their own tables; Report4 and any other value get tableC.
const QStringList &ReportHeaderTable(DeviceReport report)
{
    switch (report) {
    case DeviceReport::Report2: return tableA();
    case DeviceReport::Report3: return tableB();
    case DeviceReport::Report4: break;
    }
    return tableC();
}

int MatchReportColumn(DeviceReport report, const QString &variableName)
{
    if (variableName.isEmpty())
        return -1;
    // Column 0 is never tried. The test is a case-sensitive substring, so "Energie-1[kWh]" matches
    // column 5 before it could match column 4.
    const QStringList &table = ReportHeaderTable(report);
    // From the end: "Energie-1" and "Objem(2)" are tried before "Energie" and "Objem".
    for (int k = kReportColumns - 1; k >= 1; --k) {
        if (variableName.contains(table[k], Qt::CaseSensitive))
            return k;
    }
    return -1;
}

void WriteReportHeader(DeviceReport report, SheetExport &sheet)
{
    const QStringList &table = ReportHeaderTable(report);
    // Sheet rows and columns start at 1: the headings go to row ExportRow + 1, columns 1 to 12.
    for (int i = 0; i < table.size(); ++i)
        sheet.book.setText(sheet.ExportRow + 1, i + 1, table[i]);
    ++sheet.ExportRow;
}

namespace {

// A variable's name as the view shows it without its unit: "Energie[kWh]" is "Energie".
QString nameWithoutUnit(const QString &name)
{
    // Example: " Energie [kWh] " becomes "Energie"; a name not ending in a closing bracket is only
    // trimmed.
    QString plain = name.trimmed();
    if (plain.endsWith(QLatin1Char(']'))) {
        const qsizetype open = plain.lastIndexOf(QLatin1Char('['));
        if (open >= 0)
            plain = plain.left(open).trimmed();
    }
    return plain;
}

}  // namespace

void WriteReportRow(DeviceReport report, const TextGrid &grid, SheetExport &sheet,
                    const QString &deviceName, const QString &serial, QStringList *leftOut)
{
    const QStringList &table = ReportHeaderTable(report);
    const int row = sheet.ExportRow + 1;
    // Column 1 always takes the device name; column 2 takes the serial only in Report4, in the
    // other reports a variable matching its heading may fill it.
    sheet.book.setText(row, 1, deviceName);
    if (report == DeviceReport::Report4)
        sheet.book.setText(row, 2, serial);
    // Date and time are the first two columns of every device view; their captions are
    // translated ("Date" in English), so they are placed by position. Row 1 is the day's
    // first reading; a device without one has an empty row, so it gets its name only and
    // nothing from another device.
    for (int c = 0; c < 2 && c < grid.columnCount(); ++c) {
        // Grid column c goes to sheet column c + 3, the same place k + 1 gives for report columns
        // 2 and 3.
        const QString value = grid.cell(c, 1);
        if (!value.isEmpty())
            sheet.book.setCellText(row, c + 3, value);
    }
    // The variables by name. The substring rule finds a header's candidates; of several,
    // a name that is the header itself wins, else the first. Nothing takes a column the
    // row fills itself: a meter's own date record ("Datum a čas") is not the reading's
    // date, and "Energie tarif 2" is not "Energie".
    std::array<int, kReportColumns> source;
    source.fill(-1);
    std::array<bool, kReportColumns> exact{};
    auto leaveOut = [&](int column) {
        // A losing variable is listed, as "device: header", only when row 1 holds a value for it.
        if (leftOut && !grid.cell(column, 1).isEmpty())
            leftOut->append(deviceName + QStringLiteral(": ") + grid.cell(column, 0));
    };
    for (int c = 2; c < grid.columnCount(); ++c) {
        const QString name = grid.cell(c, 0);
        const int k = MatchReportColumn(report, name);
        if (k < 0)
            continue;
        // Columns 2 and 3 take the date and time, and column 1 takes the serial in Report4, so a
        // variable matching them is left out.
        const bool filledByRow = k == 2 || k == 3 || (k == 1 && report == DeviceReport::Report4);
        if (filledByRow) {
            leaveOut(c);
            continue;
        }
        // Example: "Energie tarif 2" then "Energie[kWh]" both match column 4; the first takes the
        // slot, the second replaces it as an exact name, and the first is listed as left out if it
        // has a value.
        const bool isExact = nameWithoutUnit(name) == table[k];
        const std::size_t slot = std::size_t(k);
        if (source[slot] < 0) {
            source[slot] = c;
            exact[slot] = isExact;
        } else if (isExact && !exact[slot]) {
            leaveOut(source[slot]);
            source[slot] = c;
            exact[slot] = true;
        } else {
            leaveOut(c);
        }
    }
    // Report column k goes to sheet column k + 1; column 0 is the device name and is skipped. Only
    // row 1, the day's first reading, reaches the report, and an empty value writes nothing.
    for (int k = 1; k < kReportColumns; ++k) {
        const int c = source[std::size_t(k)];
        if (c < 0)
            continue;
        const QString value = grid.cell(c, 1);
        if (!value.isEmpty())
            sheet.book.setCellText(row, k + 1, value);
    }
    ++sheet.ExportRow;
}

namespace {

// One sheet over the devices in order: head first, then each device, stopping after the
// device at which the sheet's row bound was passed.
ExportResult exportEachDevice(const std::vector<DeviceDay> &devices, const QString &fileName,
                              const std::function<void(SheetExport &)> &head,
                              const std::function<void(const DeviceDay &, SheetExport &)> &writeDevice)
{
    ExportResult result;
    result.fileName = CompleteSpreadsheetName(fileName);
    SheetExport sheet(SheetFormatForName(result.fileName));
    // The check runs after each device, so writing stops after the device that passed the bound;
    // markTruncated is called only when devices remain unwritten.
    const int bound = sheet.book.rowBound();
    head(sheet);
    for (std::size_t i = 0; i < devices.size(); ++i) {
        writeDevice(devices[i], sheet);
        if (sheet.ExportRow > bound) {
            if (i + 1 < devices.size())
                sheet.book.markTruncated();
            break;
        }
    }
    SaveSheetExport(sheet, result);
    return result;
}

}  // namespace

ExportResult ExportDevicesToXls(const std::vector<DeviceDay> &devices, const QString &fileName)
{
    // No head row; each device takes a blank row, a row with its name, then its whole grid, header
    // first.
    return exportEachDevice(devices, fileName, [](SheetExport &) {},
                            [](const DeviceDay &device, SheetExport &sheet) {
                                ++sheet.ExportRow;   // an empty row above each device
                                sheet.book.setText(sheet.ExportRow + 1, 1, device.name);
                                ++sheet.ExportRow;
                                AppendGridRows(device.grid, sheet);
                            });
}

ExportResult ExportDeviceReport(DeviceReport report, const std::vector<DeviceDay> &devices,
                                const QString &fileName)
{
    QStringList leftOut;
    ExportResult result =
        exportEachDevice(devices, fileName, [report](SheetExport &sheet) { WriteReportHeader(report, sheet); },
                         [report, &leftOut](const DeviceDay &device, SheetExport &sheet) {
                             WriteReportRow(report, device.grid, sheet, device.name, device.serial, &leftOut);
                         });
    result.leftOut = std::move(leftOut);
    return result;
}

namespace {

// "Nothing was exported: REASON", the reason on one line.
QString nothingExported(const QString &reason)
{
    QString oneLine = reason;
    // Example: "A\nB" becomes "A  B", so the status stays on one line.
    oneLine.replace(QLatin1Char('\n'), QStringLiteral("  "));
    return TranslateFormat("Nothing was exported: %s", oneLine);
}

} // namespace

DevicesExportOutcome ExportDevicesOfDay(StructureModel &model, const QDate &day, const QString &fileName,
                                        DevicesExport kind, PassObserver *observer, const CancelFlag *cancel)
{
    DevicesExportOutcome out;
    out.fileName = CompleteSpreadsheetName(fileName);
    // The day is read before anything is written, so a cancelled, failed or incomplete pass leaves
    // no file.
    const DeviceDays days = ReadDeviceDays(model, day, observer, cancel);
    const PassOutcome &read = days.outcome;
    const DamagedLines &damaged = read.damaged;
    // Cancelled and Stopped end quietly; CannotOpen and an incomplete Corrupted pass give a
    // message and status; a Corrupted pass that read to the end goes on, its damaged lines noted
    // below.
    switch (read.kind) {
    case PassOutcome::Cancelled:
    case PassOutcome::Stopped:
        out.cancelled = true;
        return out;
    case PassOutcome::CannotOpen:
        out.message = read.message;
        out.status = nothingExported(read.message);
        return out;
    case PassOutcome::Corrupted:
        if (!read.complete) {
            out.message = read.message;
            out.status = nothingExported(read.message);
            return out;
        }
        break;
    case PassOutcome::Done:
        break;
    }
    // With no damaged line, a day without readings is still written: each device shows its header
    // and one empty row.
    if (days.readings == 0 && !damaged.empty()) {
        // Every line of the day is damaged: an export of empty views would look like a
        // day without readings.
        out.message = damaged.message(Translate("Nothing was exported: no reading of the day could be read"), false);
        out.status = nothingExported(damaged.summary());
        return out;
    }
    ExportResult written;
    switch (kind) {
    case DevicesExport::Devices:
        written = ExportDevicesToXls(days.devices, out.fileName);
        break;
    case DevicesExport::Report2:
        written = ExportDeviceReport(DeviceReport::Report2, days.devices, out.fileName);
        break;
    case DevicesExport::Report3:
        written = ExportDeviceReport(DeviceReport::Report3, days.devices, out.fileName);
        break;
    case DevicesExport::Report4:
        written = ExportDeviceReport(DeviceReport::Report4, days.devices, out.fileName);
        break;
    }
    out.fileName = written.fileName;
    // fileName takes the name the writer used, so the failure text names the file that was tried.
    if (!written.ok) {
        const QString failure = WriteFailureText(written.fileName, written.error);
        out.message = failure;
        out.status = nothingExported(failure);
        return out;
    }
    out.written = true;
    out.status = Translate("File exported successfully.");
    QStringList notes;
    // Notes follow in this order: damaged lines, variables left out of a report, readings left out
    // as duplicate cells, a cut table; counts are clamped to INT_MAX for the %i format.
    if (!damaged.empty()) {
        notes << damaged.message(TranslateFormat("Lines that could not be read are left out: %i",
                                                 static_cast<int>(std::min<std::int64_t>(damaged.count(), INT_MAX))),
                                 false);
        out.status += QStringLiteral("  ") + damaged.summary();
    }
    if (!written.leftOut.isEmpty()) {
        // A long list says no more than its first entries: the rest are of the same kind.
        constexpr int kNamed = 5;
        // Example: seven entries show the first five followed by "…".
        QStringList named = written.leftOut.mid(0, kNamed);
        if (written.leftOut.size() > kNamed)
            named << QStringLiteral("…");
        const QString note = TranslateFormat("Not in the report, as their column holds another value: %s",
                                             named.join(QStringLiteral("; ")));
        notes << note;
        out.status += QStringLiteral("  ") + note;
    }
    if (!days.leftOut.empty()) {
        const DamagedLines &leftOut = days.leftOut;
        const int count = static_cast<int>(std::min<std::int64_t>(leftOut.count(), INT_MAX));
        notes << leftOut.message(TranslateFormat("Readings left out: %i", count), false);
        out.status += QStringLiteral("  ")
                      + leftOut.summary(DamagedLines::Named, TranslateFormat("%i reading(s) left out", count));
    }
    if (written.truncated)
        notes << Translate("The table did not fit into the file format and was cut. The .xlsx format holds larger tables.");
    // warning and message are set only when there is a note; an export without notes carries only
    // its status.
    if (!notes.isEmpty()) {
        out.warning = true;
        out.message = Translate("File exported successfully.") + QLatin1Char('\n') + notes.join(QLatin1Char('\n'));
    }
    return out;
}

} // namespace viewer_core
