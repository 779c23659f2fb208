/*
 * Turns each reported error into a TAB-separated line of errors.log and, when alarms are enabled
 * and an alarm model is given, into an alarm; confirmation blocks go to confirmation.log. A line
 * that errors.log cannot take waits in m_pending, and writeWithPending puts all waiting lines
 * ahead of the next line in one append, so the file keeps their order. keepPending, reportWritten
 * and PendingText share the waiting count, the lost count and the reason, which keepPending sets
 * and reportWritten clears.
 */
#include "station/error_record.h"

#include "common/clock.h"
#include "common/folders.h"
#include "common/format_settings.h"
#include "common/ini_file.h"
#include "common/lang.h"
#include "common/text_codec.h"
#include "station/alarm_model.h"
#include "station/configuration.h"

#include <QDebug>
#include <exception>
#include <vector>

#include "station/names.h"

namespace station {

namespace {

QByteArray tableLine(const QStringList &cells, int columns)
{
    QString line;
    for (int column = 0; column < columns; ++column) {
        if (column > 0)
            line += '\t';
        line += BlankControls(cells.value(column));
    }
    return EncodeText(line) + "\r\n";
}

// Appends whole lines only: what a full disk took of them is cut off again, so the next
// error or confirmation does not continue a broken line.
bool appendWhole(RecordFile &log, const QByteArray &bytes)
{
    const qint64 before = log.size();
    if (log.writeAll(bytes))
        return true;
    // A negative size means the old length is unknown; then the partly written bytes stay.
    if (before >= 0)
        log.truncate(before);
    return false;
}

bool writeConfirmation(const AlarmModel &alarms, const std::vector<int> &rows)
{
    try {
        // The time is taken before the open, whose retries may take seconds, so it is the moment
        // of the confirmation.
        const DateTimeTexts when = AlarmTimeTexts();
        std::unique_ptr<RecordFile> log = OpenLogRetry(DataFilePath("confirmation.log"), "at");
        if (!log)
            return false;
        QByteArray block;
        for (int row : rows)
            block += tableLine(alarms.Row(row), AlarmModel::ColRepeating);
        block += "\r\n" + EncodeText(BlankControls(Translate("Confirmed"))) + "\r\n";
        block += EncodeText(when.date + '\t' + when.time) + "\r\n\r\n";
        const bool written = appendWhole(*log, block);
        // close is called even after a failed write, and a failed close also makes the result
        // false.
        return log->close() && written;
    } catch (const std::exception &e) {
        qWarning() << "confirmation.log:" << e.what();
        return false;
    }
}

}  // namespace

ErrorRecord::ErrorRecord(StationConfiguration &config, AlarmModel *alarms, StationUi *ui)
    : m_config(config), m_alarms(alarms), m_ui(ui ? ui : &m_nullUi)
{
}

QString ErrorRecord::ErrorText(int code) const
{
    const QString fallback = Translate("Error") + " " + QString::number(code);
    const IniFile *ini = m_config.settings();
    const QString text = ini ? ini->ReadString("Error", QString::number(code), fallback) : fallback;
    // An installation may name its errors in the settings file in English; they are
    // shown in the station's language when the language table knows them.
    return Translate(text);
}

void ErrorRecord::RecordError(int netNumber, int deviceAddress, int code)
{
    QString netName;
    QString deviceName;
    try {
        netName = m_config.CurrentNetName();
        deviceName = m_config.CurrentDeviceName();
    } catch (const std::exception &e) {
        // Names that cannot be had stay empty; the error is still recorded.
        qWarning() << "RecordError: no current net or device:" << e.what();
    }
    RecordError(netNumber, deviceAddress, code, netName, deviceName);
}

bool ErrorRecord::writeWithPending(RecordFile &log, const QByteArray &line)
{
    const int waiting = m_pendingCount;
    // waiting is taken before the reset so the report names how many held-back lines went out. On
    // failure nothing is cleared and the file is cut back, so the same lines can be offered again.
    if (!appendWhole(log, m_pending + line))
        return false;
    m_pending.clear();
    m_pendingCount = 0;
    if (waiting > 0)
        reportWritten(waiting);
    return true;
}

// An errors.log that is a named pipe for a while (or a full disk) must not cost the
// error lines of those runs: they wait in memory, and the operator learns once that they
// wait and why.
void ErrorRecord::keepPending(const QByteArray &line, const QString &reason)
{
    // At the cap the new line is dropped and only counted, so the oldest lines are the ones kept.
    if (m_pendingCount >= MaxPendingLines) {
        ++m_lostCount;
    } else {
        m_pending += line;
        ++m_pendingCount;
    }
    // Only the first line of a spell goes to the station log; the status bar is refreshed with
    // each line and shows the latest reason.
    const bool first = m_pendingReason.isEmpty();
    m_pendingReason = reason;
    m_ui->setStatus(PendingText());
    if (first)
        m_ui->stationLog(PendingText());
}

void ErrorRecord::reportWritten(int count)
{
    QString text = TranslateFormat("%i error records held back were written to errors.log", count);
    if (m_lostCount > 0)
        text += QStringLiteral("; ") + TranslateFormat("%i error records were lost", m_lostCount);
    // Clearing the reason starts a new spell, so the next failure is again logged once.
    m_lostCount = 0;
    m_pendingReason.clear();
    m_ui->setStatus(text);
    m_ui->stationLog(text);
}

QString ErrorRecord::PendingText() const
{
    if (m_pendingCount == 0)
        return QString();
    return TranslateFormat("errors.log cannot be written, %i error records wait for it", m_pendingCount)
           + QStringLiteral(" (") + m_pendingReason + QLatin1Char(')');
}

bool ErrorRecord::WritePendingErrors()
{
    if (m_pendingCount == 0)
        return true;
    try {
        RecordFile log;
        // One plain open, without the retries that OpenFileRetry makes; the empty line makes
        // writeWithPending write the waiting lines alone.
        return log.open(DataFilePath("errors.log"), RegularFile::Append) && writeWithPending(log, QByteArray())
               && log.close();
    } catch (const std::exception &e) {
        qWarning() << "errors.log:" << e.what();
        return false;
    }
}

void ErrorRecord::SavePendingAtExit(const QString &path)
{
    if (WritePendingErrors())
        return;
    RecordFile log;
    const QByteArray heading =
        EncodeText(QStringLiteral("Error records not written to errors.log, %1 lines:").arg(m_pendingCount)) + "\r\n";
    if (log.open(path, RegularFile::Append) && appendWhole(log, heading + m_pending) && log.close()) {
        m_pending.clear();
        m_pendingCount = 0;
        return;
    }
    // The waiting lines stay in m_pending.
    qWarning("Error records not written to errors.log:\n%s", m_pending.constData());
}

void ErrorRecord::RecordError(int netNumber, int deviceAddress, int code, const QString &netName,
                              const QString &deviceName, const QString &detail)
{
    DateTimeTexts when;
    QString text;
    try {
        when = NowTexts();
        const QString path = DataFilePath("errors.log");
        RegularFile::Failure failure = RegularFile::Failure::None;
        std::unique_ptr<RecordFile> log = OpenFileRetry(path, "at", m_ui, &failure);
        const IniFile *ini = m_config.settings();
        // The key joins net and device as three digits each: net 1 and device 23 read the key
        // "001023".
        const QString name = ini ? ini->ReadString("Names", QString::asprintf("%03i%03i", netNumber,
                                                                              deviceAddress), "")
                                 : QString();
        text = ErrorText(code);
        if (!detail.isEmpty())
            text += QStringLiteral(": ") + detail;
        const QStringList cells{when.date, when.time, QString::number(deviceAddress), name,
                                QString::number(code), text};
        const QByteArray line = tableLine(cells, static_cast<int>(cells.size()));
        // The line is queued in both failure cases, with the open failure's own text or the
        // disk-full text as the reason.
        if (!log) {
            keepPending(line, OpenFailureText(path, failure));
        } else if (!writeWithPending(*log, line)) {
            keepPending(line, Translate("Error writing to disk. The disk is full?"));
        }
    } catch (const std::exception &e) {
        qWarning() << "errors.log:" << e.what();
    }
    if (!m_config.EnableAlarms || !m_alarms)
        return;
    try {
        // The text is empty here when the errors.log step threw before setting it; the alarm still
        // gets one.
        if (text.isEmpty()) {
            text = ErrorText(code);
            if (!detail.isEmpty())
                text += QStringLiteral(": ") + detail;
        }
        m_alarms->AddAlarm(when.date, when.time, QString::number(netNumber), netName,
                           QString::number(deviceAddress), deviceName, text, "1");
    } catch (const std::exception &e) {
        qWarning() << "RecordError alarm:" << e.what();
    }
}

DateTimeTexts AlarmTimeTexts()
{
    const QDateTime now = AppClock().now();
    DateTimeTexts texts = DateTimeToTexts(now);
    // Only the date follows the system's short format; the time keeps the "hh:nn:ss" of
    // DateTimeToTexts.
    texts.date = now.date().toString(AppFormat().ShortDateFormat);
    return texts;
}

std::unique_ptr<RecordFile> OpenLogRetry(const QString &path, const QString &mode)
{
    return OpenFileRetry(path, mode, nullptr);
}

bool ConfirmAllToLog(const AlarmModel &alarms)
{
    std::vector<int> rows;
    for (int row = 0; row < alarms.AlarmRowCount(); ++row)
        rows.push_back(row);
    return writeConfirmation(alarms, rows);
}

bool ConfirmOneToLog(const AlarmModel &alarms, int row)
{
    // Rows 0 and `row` are written, in that order.
    return writeConfirmation(alarms, {0, row});
}

} // namespace station
