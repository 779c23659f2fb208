// The error record of the readout: every meter error becomes a line of "errors.log" and,
// when alarms are enabled, an alarm; confirmed alarms are logged in "confirmation.log".
// Both logs are TAB-separated tables in the data folder that only grow.
#pragma once
#include "station/date_texts.h"
#include "station/record_files.h"
#include "station/station_ui.h"
#include <QString>

#include "station/names.h"

namespace station {

class AlarmModel;
class StationConfiguration;

// Codes handed over by the readout.
enum StationErrorCode {
    ErrorNoAcknowledge = 1000,     // no acknowledge to SND_NKE (or the selection)
    ErrorNoAnswer = 1001,          // no decodable answer to REQ_UD2, per frame
    ErrorNoSecondaryAddress = 1002 // the secondary address is not a number
};

class ErrorRecord {
public:
    // The configuration gives the settings object (sections Names and Error), EnableAlarms
    // and the current net's and device's names. `alarms` may be null (no alarm window).
    ErrorRecord(StationConfiguration &config, AlarmModel *alarms, StationUi *ui = nullptr);

    // One errors.log line (date, time, device address, name from section Names, code,
    // error text) and, with EnableAlarms, an alarm named after the current net and device.
    // Never throws. A line errors.log does not take (it cannot be opened within 10 tries,
    // is a named pipe, or the disk is full) is kept and written, in order, before the next
    // line it takes; the first line kept is said in the status bar and the station log.
    void RecordError(int netNumber, int deviceAddress, int code);
    // The same with the names given instead of the current ones.
    // `detail` says what lies behind the error where the run knows it (the port that could
    // not be opened and why); it follows the error text in errors.log and in the alarm.
    void RecordError(int netNumber, int deviceAddress, int code, const QString &netName,
                     const QString &deviceName, const QString &detail = QString());

    // Section Error's text for the code (default: translated "Error", a blank, the code),
    // passed through the translation.
    QString ErrorText(int code) const;

    // Error lines waiting for errors.log, and those that did not even fit in the wait (the
    // oldest are kept).
    int PendingErrorCount() const { return m_pendingCount; }
    int LostErrorCount() const { return m_lostCount; }
    // One try, without pauses or status texts while it fails, to write the waiting lines
    // (the station's record timer calls it). True when none waits any more.
    bool WritePendingErrors();
    // At exit: the waiting lines go to errors.log if it takes them now, else below a
    // heading to `path` (the station's log), else to standard error.
    void SavePendingAtExit(const QString &path);
    // What the status bar keeps saying while lines wait; empty when none does.
    QString PendingText() const;
    // Lines that wait at most; beyond them further errors are counted as lost.
    static constexpr int MaxPendingLines = 10000;

private:
    // Appends the waiting lines and `line` to an open errors.log; false when it fails
    // (the file is cut back to its length before).
    bool writeWithPending(RecordFile &log, const QByteArray &line);
    void keepPending(const QByteArray &line, const QString &reason);
    void reportWritten(int count);

    StationConfiguration &m_config;
    AlarmModel *m_alarms;
    StationUi *m_ui;
    NullStationUi m_nullUi;
    QByteArray m_pending;
    int m_pendingCount = 0;
    int m_lostCount = 0;
    QString m_pendingReason;
};

// Date in the system's short date format and time "hh:nn:ss" of a confirmation.
DateTimeTexts AlarmTimeTexts();
// Opens with up to 10 tries one second apart and no status texts.
std::unique_ptr<RecordFile> OpenLogRetry(const QString &path, const QString &mode);
// Append the header row and all alarm rows (or alarm row `row` only), columns 0 to 6,
// then the confirmation block: an empty line, the translated "Confirmed", date TAB time,
// an empty line. False when the log could not be written; the alarms stay in the table.
bool ConfirmAllToLog(const AlarmModel &alarms);
bool ConfirmOneToLog(const AlarmModel &alarms, int row);

} // namespace station
