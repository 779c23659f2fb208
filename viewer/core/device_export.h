// The exports over every device of the loaded record file: each device's view of the
// From day one below the other, and the one-row-per-device reports 2, 3 and 4 under
// their fixed Czech header tables. The day is read once for all devices.
#pragma once
#include "viewer/core/record_passes.h"
#include "viewer/core/text_grid.h"
#include "viewer/core/xls_export.h"
#include <QDate>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <vector>

#include "viewer/core/names.h"

namespace viewer_core {

class StructureModel;

// One device with its view of one day, as the device view shows it: header row (Date,
// Time, the names of its first 100 variables) and one row per reading time, or one
// empty row when the day has no reading.
struct DeviceDay {
    int deviceIndex = -1;
    QString name;     // the current name (a rename since the load included)
    QString serial;
    TextGrid grid;
};

struct DeviceDays {
    // Done, or Corrupted and complete when only lines that could not be read are left out
    // (outcome.damaged names them); devices is empty for any other outcome.
    PassOutcome outcome;
    std::vector<DeviceDay> devices;   // in the model's device order
    std::int64_t readings = 0;        // lines of the day in the devices' views
    // Readings of a variable whose cell a later reading at the same date and time took (a
    // station whose clock went back): the view shows the later one.
    DamagedLines leftOut;
};

// The columns of a device's view: the keys of its first 100 variables and the header row
// (Translate("Date"), Translate("Time"), the variables' current names; the row has two
// cells more than the device has variables, as the view has).
void DeviceViewLayout(const StructureModel &model, int deviceIndex, TColumnKeys &keys,
                      QStringList &header);
// The current names: a name the settings hold (a rename, a name import) wins over the
// name of the last load.
QString CurrentDeviceName(const StructureModel &model, int deviceIndex);
QString CurrentVariableName(const StructureModel &model, int variableIndex);

// Every device's view of the day, from a single read of that day (through the model's
// day index when it matches the file).
DeviceDays ReadDeviceDays(StructureModel &model, const QDate &day, PassObserver *observer = nullptr,
                          const CancelFlag *cancel = nullptr);

enum class DeviceReport { Report2, Report3, Report4 };

// Header tables A (report 2), B (report 3) and C (report 4), 12 texts each.
const QStringList &ReportHeaderTable(DeviceReport report);
// The index (1 to 11) of the last-listed header text found in the variable name, trying
// 11 down to 1; -1 for none or an empty name.
int MatchReportColumn(DeviceReport report, const QString &variableName);
void WriteReportHeader(DeviceReport report, SheetExport &sheet);
// The device's row: name (report 4 also the serial number), the first reading's date and
// time, and its values under the matching headers. Of several variables a header finds,
// the one named as the header (its unit aside) wins, else the first; a variable never
// takes the name, serial, date or time column. Each variable with a value that is left
// out so goes into leftOut as "DEVICE: VARIABLE". A device without a reading gets its
// name only.
void WriteReportRow(DeviceReport report, const TextGrid &grid, SheetExport &sheet,
                    const QString &deviceName, const QString &serial, QStringList *leftOut = nullptr);

// Each device: an empty row, its name, its view. Stops after the device at which the
// sheet's row bound was passed (truncated when devices are left).
ExportResult ExportDevicesToXls(const std::vector<DeviceDay> &devices, const QString &fileName);
ExportResult ExportDeviceReport(DeviceReport report, const std::vector<DeviceDay> &devices,
                                const QString &fileName);

// The four exports over every device of one day.
enum class DevicesExport { Devices, Report2, Report3, Report4 };

// What an export over every device came to, as the window shows it.
struct DevicesExportOutcome {
    bool written = false;    // a file was written under fileName
    bool cancelled = false;  // the window is closing: nothing to show
    QString fileName;        // the completed name
    QString message;         // for a message box (caption "Error" or "Warning"); empty: none
    bool warning = false;    // the box warns (the file was written) rather than reports an error
    QString status;          // the status bar's text
};

// The core of "Export devices to xls" and reports 2-4: reads the day once, writes every
// readable reading of it into fileName, and leaves out only the lines that could not be
// read, naming them in the message and the status text. When nothing could be written,
// the status says so.
DevicesExportOutcome ExportDevicesOfDay(StructureModel &model, const QDate &day, const QString &fileName,
                                        DevicesExport kind, PassObserver *observer = nullptr,
                                        const CancelFlag *cancel = nullptr);

} // namespace viewer_core
