/*
 * Tests ErrorRecord, which turns a net, a device address and an error code into a tab-separated
 * line in errors.log and, when alarms are enabled, into a row of AlarmModel. It also tests the
 * confirmation log written by ConfirmOneToLog and ConfirmAllToLog. Error texts come from the
 * [Error] section of the settings, passed through the language table, or fall back to "Error" plus
 * the code. When errors.log cannot take a line, the line is held in order and written later by
 * WritePendingErrors or the next error, or put into the station log by SavePendingAtExit.
 */
#include "station/error_record.h"

#include "common/ini_file.h"
#include "common/lang.h"
#include "station/alarm_model.h"
#include "station/configuration.h"
#include "recording_station_ui.h"
#include "station_test_helpers.h"
#include "support/fast_clock.h"
#include "support/hang_guard.h"
#include "support/temp_data_folder.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace test_support;
using namespace station;

namespace {

// A message file as the language folder holds it: UTF-16 little-endian with a BOM.
bool WriteMessageFile(const QString &path, const QString &text)
{
    // The FF FE mark announces little-endian UTF-16, so each 16-bit unit is appended low byte
    // first.
    QByteArray bytes("\xFF\xFE");
    for (QChar c : text) {
        bytes.append(static_cast<char>(c.unicode() & 0xFF));
        bytes.append(static_cast<char>(c.unicode() >> 8));
    }
    return WriteFileBytes(path, bytes);
}

class ErrorRecordTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // [Names] gives device 5 a name holding a TAB, which the log shows as "Boiler meter".
        // Device 6 has no entry, so its name field in errors.log stays empty.
        ini.SetText("[Options]\nNets=1\nEnableAlarms=1\n[NET_001]\nName=North\nMBusDevices=5,6\n"
                    "[NET_001_DEV_005]\nEnabled=1\nName=Boiler\n[NET_001_DEV_006]\nEnabled=1\nName=Pump\n"
                    "[Names]\n001005=Boiler\tmeter\n");
        ASSERT_TRUE(config.LoadConfiguration());
        ASSERT_TRUE(config.LoadDevices());
        // The alarm row's device name comes from the device at DeviceIndex, not from the address
        // passed to RecordError; other tests switch it to 1 for Pump or to -1 for none.
        config.DeviceIndex = 0;
        // After the header, the alarm model counts one row more than it has alarms: one alarm
        // gives AlarmRowCount 2, and the first alarm is Row(1).
        alarms.WriteHeader();
    }
    QString errorsLog() const { return data.path("errors.log"); }

    TempDataFolder data;
    FastClock clock{QDateTime(QDate(2026, 1, 15), QTime(10, 0, 0))};
    IniFile ini;
    RecordingStationUi ui;
    // Members are built in declaration order, so ini, ui and alarms already exist when config and
    // errors take them.
    StationConfiguration config{&ini, &ui};
    AlarmModel alarms;
    ErrorRecord errors{config, &alarms, &ui};
};

TEST_F(ErrorRecordTest, WritesOneSixFieldLinePerError)
{
    ui.statusHistory.clear();
    errors.RecordError(1, 5, ErrorNoAcknowledge);
    // A step of 61 s turns the second line's time into 10:01:01.
    clock.advance(61000);
    errors.RecordError(1, 6, ErrorNoAnswer);
    // ErrorNoAcknowledge and ErrorNoAnswer are logged as codes 1000 and 1001. The fields are date,
    // time, address, [Names] name, code and text.
    EXPECT_EQ(ReadFileBytes(errorsLog()),
              QByteArray("15.1.2026\t10:00:00\t5\tBoiler meter\t1000\tError 1000\r\n"
                         "15.1.2026\t10:01:01\t6\t\t1001\tError 1001\r\n"));
    // The first status message names the log file being opened.
    EXPECT_EQ(ui.statusHistory.first(), TranslateFormat("Opening %s", errorsLog()));
}

TEST_F(ErrorRecordTest, ErrorTextComesFromTheSettingsFile)
{
    // A hand-edited settings file may hold a TAB; the log line must still have its fields.
    ini.SetText(ini.Text() + "[Error]\n1001=Meter \tsilent\n");
    // ErrorText and the alarm keep the TAB as written; only the errors.log line gets a space in
    // its place.
    errors.RecordError(1, 5, ErrorNoAnswer);
    EXPECT_EQ(errors.ErrorText(ErrorNoAnswer), "Meter \tsilent");
    EXPECT_TRUE(ReadFileBytes(errorsLog()).endsWith("\t1001\tMeter  silent\r\n"));
    EXPECT_EQ(alarms.Row(1)[AlarmModel::ColError], "Meter \tsilent");
    // A code with no [Error] entry gets the translated word "Error" followed by the code.
    EXPECT_EQ(errors.ErrorText(1002), Translate("Error") + " 1002");
}

TEST_F(ErrorRecordTest, RepeatedErrorsCountUpOneAlarm)
{
    // Three identical errors an hour apart make one alarm whose repeat column reads 3 and which
    // keeps the first time, 10:00:00, while errors.log gets a line for each.
    for (int run = 0; run < 3; ++run) {
        errors.RecordError(1, 5, ErrorNoAcknowledge);
        clock.advance(3600 * 1000);
    }
    ASSERT_EQ(alarms.AlarmRowCount(), 2);
    EXPECT_EQ(alarms.Row(1), (QStringList{"15.1.2026", "10:00:00", "1", "North", "5", "Boiler",
                                          "Error 1000", "3"}));
    EXPECT_EQ(ReadFileBytes(errorsLog()).count('\n'), 3);
}

TEST_F(ErrorRecordTest, DifferentCodesAndDevicesMakeSeparateAlarms)
{
    errors.RecordError(1, 5, ErrorNoAcknowledge);
    errors.RecordError(1, 5, ErrorNoAnswer);
    config.DeviceIndex = 1;
    errors.RecordError(1, 6, ErrorNoAcknowledge);
    ASSERT_EQ(alarms.AlarmRowCount(), 4);
    EXPECT_EQ(alarms.Row(2)[AlarmModel::ColError], "Error 1001");
    EXPECT_EQ(alarms.Row(3)[AlarmModel::ColDeviceName], "Pump");
    // FindAlarm matches net, address and error text, and the text must match in case: "error 1001"
    // finds nothing and gives 0.
    EXPECT_EQ(alarms.FindAlarm("1", "5", "Error 1001"), 2);
    EXPECT_EQ(alarms.FindAlarm("1", "5", "error 1001"), 0);
}

TEST_F(ErrorRecordTest, WithoutEnableAlarmsOnlyTheLogGrows)
{
    config.EnableAlarms = false;
    errors.RecordError(1, 5, ErrorNoAcknowledge);
    // With alarms off, the model keeps only its header row.
    EXPECT_EQ(alarms.AlarmRowCount(), 1);
    EXPECT_EQ(ReadFileBytes(errorsLog()).count('\n'), 1);
}

TEST_F(ErrorRecordTest, AnUnopenableLogStillRaisesTheAlarm)
{
    // A folder at the log's path makes every open fail. The status shows the failure ten times,
    // yet the alarm for code 1002 is still raised.
    ASSERT_TRUE(QDir().mkpath(errorsLog()));
    errors.RecordError(1, 5, ErrorNoSecondaryAddress);
    EXPECT_EQ(ui.statusHistory.count(TranslateFormat("Error opening %s", errorsLog())), 10);
    ASSERT_EQ(alarms.AlarmRowCount(), 2);
    EXPECT_EQ(alarms.Row(1)[AlarmModel::ColError], "Error 1002");
}

TEST_F(ErrorRecordTest, WithoutACurrentDeviceTheNamesAreEmpty)
{
    config.DeviceIndex = -1;
    errors.RecordError(1, 5, ErrorNoAcknowledge);
    ASSERT_EQ(alarms.AlarmRowCount(), 2);
    EXPECT_EQ(alarms.Row(1)[AlarmModel::ColDeviceName], "");
}

TEST_F(ErrorRecordTest, ConfirmationBlocksOfOneAndOfAllAlarms)
{
    errors.RecordError(1, 5, ErrorNoAcknowledge);
    errors.RecordError(1, 5, ErrorNoAcknowledge);
    config.DeviceIndex = 1;
    errors.RecordError(1, 6, ErrorNoAnswer);
    // The confirmation block is stamped with the moment of confirming, not with the alarm's time.
    clock.setNow(QDateTime(QDate(2026, 1, 16), QTime(7, 3, 4)));
    // Confirming row 2 writes a header, that row alone and a Confirmed block. Confirming all then
    // appends a header, every alarm row and another block. Alarm rows there have seven fields,
    // including the net name and no repeat count.
    ASSERT_TRUE(ConfirmOneToLog(alarms, 2));
    ASSERT_TRUE(ConfirmAllToLog(alarms));
    const QByteArray header = "Date\tTime\tNet\tDescription\tDevice\tDescription\tError\r\n";
    const QByteArray first = "15.1.2026\t10:00:00\t1\tNorth\t5\tBoiler\tError 1000\r\n";
    const QByteArray second = "15.1.2026\t10:00:00\t1\tNorth\t6\tPump\tError 1001\r\n";
    const QByteArray block = "\r\nConfirmed\r\n16.1.2026\t07:03:04\r\n\r\n";
    EXPECT_EQ(ReadFileBytes(data.path("confirmation.log")),
              header + second + block + header + first + second + block);
}

TEST_F(ErrorRecordTest, ErrorTextsPassThroughTheLanguageTable)
{
    QTemporaryDir language;
    ASSERT_TRUE(WriteFileBytes(language.filePath("messages.ini"),
                               "[Main]\nTotal=2\n[Names]\n0=English\n1=Test\n[Files]\n"
                               "0=messages_uk.txt\n1=messages_xx.txt\n"));
    ASSERT_TRUE(WriteMessageFile(language.filePath("messages_xx.txt"),
                                 QString::fromUtf8("Meter silent;M\u011b\u0159i\u010d ml\u010d\u00ed\r\n"
                                                   "Error;Chyba\r\n")));
    // The language table is read from a temporary folder. Language 1 loads messages_xx.txt, whose
    // lines map a source text to its translation after a semicolon.
    SetLanguageFolderOverride(language.path());
    CurrentLanguage = 0;
    LoadLanguageTable();
    CurrentLanguage = 1;
    LoadMessages();
    ini.SetText(ini.Text() + "[Error]\n1001=Meter silent\n");
    errors.RecordError(1, 5, ErrorNoAnswer);
    errors.RecordError(1, 5, ErrorNoSecondaryAddress);
    const QString silent = errors.ErrorText(ErrorNoAnswer);
    const QString fallback = errors.ErrorText(ErrorNoSecondaryAddress);
    // The default language is restored before the checks, so a failure cannot leave translated
    // texts for later tests.
    SetLanguageFolderOverride(QString());
    CurrentLanguage = 0;
    LoadLanguageTable();
    LoadMessages();

    const QString czech = QString::fromUtf8("M\u011b\u0159i\u010d ml\u010d\u00ed");
    EXPECT_EQ(silent, czech);
    // In the fallback only the word "Error" is translated; the code is appended as is.
    EXPECT_EQ(fallback, "Chyba 1002");
    EXPECT_EQ(ReadFileBytes(errorsLog()),
              "15.1.2026\t10:00:00\t5\tBoiler meter\t1001\t" + czech.toUtf8() + "\r\n"
              "15.1.2026\t10:00:00\t5\tBoiler meter\t1002\tChyba 1002\r\n");
    ASSERT_EQ(alarms.AlarmRowCount(), 3);
    EXPECT_EQ(alarms.Row(1)[AlarmModel::ColError], czech);
    EXPECT_EQ(alarms.Row(2)[AlarmModel::ColError], "Chyba 1002");
}

// Names come from the settings file and may hold a TAB; every confirmation.log row keeps
// its seven fields.
TEST_F(ErrorRecordTest, ConfirmationLogRowsKeepTheirFieldsWhateverTheNames)
{
    // A TAB or CR/LF in a name becomes one space per character in confirmation.log
    // ("Boiler\r\nroom" gives "Boiler  room").
    config.NetTable[0].Name = "North\tside";
    config.DeviceTable[0].Name = "Boiler\r\nroom";
    errors.RecordError(1, 5, ErrorNoAcknowledge);
    ASSERT_TRUE(ConfirmOneToLog(alarms, 1));
    const QByteArray log = ReadFileBytes(data.path("confirmation.log"));
    EXPECT_TRUE(log.contains("\r\n15.1.2026\t10:00:00\t1\tNorth side\t5\tBoiler  room\tError 1000\r\n"))
        << log.constData();
    // Six TABs in the header, six in the alarm row and one between date and time in the Confirmed
    // block.
    EXPECT_EQ(log.count('\t'), 6 + 6 + 1);
}

// errors.log is a named pipe for three runs, then a file again: no error line is lost. They
// wait (the status bar says how many, the station log says so once) and reach the file in
// their order as soon as it takes them, at the next tick or with the next error.
TEST_F(ErrorRecordTest, ErrorLinesWaitWhileTheLogIsANamedPipe)
{
    ASSERT_EQ(::mkfifo(QFile::encodeName(errorsLog()).constData(), 0644), 0);
    for (int run = 0; run < 3; ++run) {
        // FinishesWithin fails the test if RecordError blocks while opening the pipe.
        ASSERT_TRUE(FinishesWithin(20000, {errorsLog()}, [&]() {
            errors.RecordError(1, 5, ErrorNoAcknowledge);
            // WritePendingErrors gives false while lines are still held.
            EXPECT_FALSE(errors.WritePendingErrors());
        }));
        clock.advance(3600 * 1000);
    }
    EXPECT_EQ(errors.PendingErrorCount(), 3);
    // The status bar shows the current count of held lines, while the station log says so only
    // once, with the count from the first time.
    EXPECT_EQ(ui.status(), "errors.log cannot be written, 3 error records wait for it (Not a regular file: "
                               + errorsLog() + ")");
    EXPECT_EQ(ui.stationLogLines, QStringList{"errors.log cannot be written, 1 error records wait for it (Not a regular file: "
                                              + errorsLog() + ")"});
    EXPECT_EQ(alarms.Row(1)[AlarmModel::ColRepeating], "3") << "the alarms count on meanwhile";

    ASSERT_TRUE(QFile::remove(errorsLog()));
    // With the pipe gone, WritePendingErrors writes the three held lines; the next error's line
    // follows them, so the order is kept.
    EXPECT_TRUE(errors.WritePendingErrors());
    errors.RecordError(1, 6, ErrorNoAnswer);
    EXPECT_EQ(ReadFileBytes(errorsLog()), QByteArray("15.1.2026\t10:00:00\t5\tBoiler meter\t1000\tError 1000\r\n"
                                                     "15.1.2026\t11:00:00\t5\tBoiler meter\t1000\tError 1000\r\n"
                                                     "15.1.2026\t12:00:00\t5\tBoiler meter\t1000\tError 1000\r\n"
                                                     "15.1.2026\t13:00:00\t6\t\t1001\tError 1001\r\n"));
    EXPECT_EQ(errors.PendingErrorCount(), 0);
    EXPECT_EQ(ui.stationLogLines.last(), "3 error records held back were written to errors.log");
}

// Lines still waiting at exit go to the station's log below a heading.
TEST_F(ErrorRecordTest, LinesStillWaitingAtExitGoToTheStationLog)
{
    ASSERT_EQ(::mkfifo(QFile::encodeName(errorsLog()).constData(), 0644), 0);
    ASSERT_TRUE(FinishesWithin(20000, {errorsLog()}, [&]() { errors.RecordError(1, 5, ErrorNoAcknowledge); }));
    const QString stationLog = data.path("logReadingNet0.txt");
    // SavePendingAtExit writes the held lines under a heading with their count and empties the
    // queue.
    ASSERT_TRUE(FinishesWithin(20000, {errorsLog()}, [&]() { errors.SavePendingAtExit(stationLog); }));
    EXPECT_EQ(ReadFileBytes(stationLog), QByteArray("Error records not written to errors.log, 1 lines:\r\n"
                                                    "15.1.2026\t10:00:00\t5\tBoiler meter\t1000\tError 1000\r\n"));
    EXPECT_EQ(errors.PendingErrorCount(), 0);
}

// A full disk leaves no half line that the next error would continue; the alarm is
// raised all the same, and a confirmation that cannot be logged reports it.
TEST_F(ErrorRecordTest, AFullDiskLeavesTheLogsWithWholeLines)
{
    const QByteArray before = "14.1.2026\t09:00:00\t5\t\t1000\tError 1000\r\n";
    ASSERT_TRUE(WriteFileBytes(errorsLog(), before));
    ASSERT_TRUE(WriteFileBytes(data.path("confirmation.log"), before));
    {
        // The file size limit leaves 20 bytes of room in each log, less than a whole line, so a
        // write either fits entirely or is not made at all.
        FileSizeLimit disk(static_cast<rlim_t>(before.size() + 20));
        errors.RecordError(1, 5, ErrorNoAcknowledge);
        EXPECT_FALSE(ConfirmAllToLog(alarms));
    }
    // Both logs keep exactly their earlier content: no partial line was left behind.
    EXPECT_EQ(ReadFileBytes(errorsLog()), before);
    EXPECT_EQ(ReadFileBytes(data.path("confirmation.log")), before);
    EXPECT_EQ(alarms.AlarmRowCount(), 2);

    // The line the full disk did not take waited and comes first, once there is room.
    errors.RecordError(1, 5, ErrorNoAcknowledge);
    // Both lines are alike because the clock did not move: the held line comes first, then the new
    // error's line.
    const QByteArray line = "15.1.2026\t10:00:00\t5\tBoiler meter\t1000\tError 1000\r\n";
    EXPECT_EQ(ReadFileBytes(errorsLog()), before + line + line);
    EXPECT_EQ(errors.PendingErrorCount(), 0);
}

}  // namespace
