/*
 * Tests the alarm table model and the alarm window built on it. The model keeps a header row at
 * index 0 above the alarm rows, and a repeated alarm raises a repeat count instead of adding a
 * row. Each new alarm makes the window show itself, select the newest row and disable its buttons.
 * Confirming one alarm or all of them appends them to the confirmation log in the data folder,
 * removes them from the model, and hides the window once only the header is left. Fixture members
 * are built in declaration order, so the data folder, clock and scripted UI exist before the model
 * and the window.
 */
#include "station_app/dialogs/alarm_window.h"

#include "station/alarm_model.h"
#include "support/fast_clock.h"
#include "support/screenshots.h"
#include "station/station_test_helpers.h"
#include "support/scripted_ui.h"
#include "support/temp_data_folder.h"

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTableView>
#include <gtest/gtest.h>

using namespace test_support;
using namespace station_dialogs;

namespace {

// Every alarm shares date, time, net "1" and net name, so only device and error tell two alarms
// apart; a second call with the same pair counts as a repeat.
void addAlarm(AlarmModel &alarms, const QString &device, const QString &error)
{
    alarms.AddAlarm("15.1.2026", "10:00:00", "1", "North", device, "Meter " + device, error, "1");
}

// First line expected in the confirmation log: seven tab-separated captions ending in CRLF, with
// "Description" once for the net and once for the device.
const QByteArray kHeader = "Date\tTime\tNet\tDescription\tDevice\tDescription\tError\r\n";
// Block that closes each confirmation in the log; its 11:00:00 is the fixture clock's time, not
// the alarm's 10:00:00.
const QByteArray kBlock = "\r\nConfirmed\r\n15.1.2026\t11:00:00\r\n\r\n";

// Log form of an alarm made by addAlarm: the same fields, without the repeat count, tab-separated
// and ending in CRLF.
QByteArray alarmLine(const QString &device, const QString &error)
{
    return ("15.1.2026\t10:00:00\t1\tNorth\t" + device + "\tMeter " + device + "\t" + error + "\r\n")
        .toUtf8();
}

class AlarmWindowTest : public ::testing::Test {
protected:
    // The log lies in the temporary data folder, so every test starts without one.
    QString confirmationLog() const { return data.path("confirmation.log"); }

    TempDataFolder data;
    // Confirmations are stamped with this fixed time, and waits go through this clock.
    FastClock clock{QDateTime(QDate(2026, 1, 15), QTime(11, 0, 0))};
    ScriptedUi dialogs;
    AlarmModel alarms;
    // Declared after alarms, so the model exists when the window is built on it; building the
    // window writes the header row.
    TAlarmyF window{alarms};
};

TEST(AlarmModel, PassesTheItemModelTesterWhileAlarmsComeAndGo)
{
    AlarmModel alarms;
    // Warning mode reports each broken model rule as a warning instead of aborting the test.
    QAbstractItemModelTester tester(&alarms, QAbstractItemModelTester::FailureReportingMode::Warning);
    EXPECT_EQ(alarms.AlarmRowCount(), 0);
    // After the header, AlarmRowCount is 1 but the Qt row count is 0: the view sees alarm rows
    // only, so view row r is Row(r + 1), as the checks of Row(7) against index(6) show.
    alarms.WriteHeader();
    EXPECT_EQ(alarms.AlarmRowCount(), 1);
    EXPECT_EQ(alarms.rowCount(), 0);
    EXPECT_EQ(alarms.headerData(6, Qt::Horizontal).toString(), "Error");
    for (int i = 1; i <= 12; ++i)
        addAlarm(alarms, QString::number(i), "Error 1000");
    // Device 7 with the same error adds no row; its repeat column goes from "1" to "2".
    addAlarm(alarms, "7", "Error 1000");
    EXPECT_EQ(alarms.Row(7)[AlarmModel::ColRepeating], "2");
    EXPECT_EQ(alarms.data(alarms.index(6, AlarmModel::ColRepeating)).toString(), "2");
    // The header row and an index past the end are both ignored, so the count stays at 13 (header
    // plus 12 alarms).
    alarms.DeleteAlarmRow(0);
    alarms.DeleteAlarmRow(5000);
    EXPECT_EQ(alarms.AlarmRowCount(), 13);
    // Deleting row 1 moves the later rows up, so device 2 is now row 1 and the header stays at row
    // 0.
    alarms.DeleteAlarmRow(1);
    EXPECT_EQ(alarms.Row(1)[AlarmModel::ColDevice], "2");
    EXPECT_EQ(alarms.Row(0)[AlarmModel::ColDate], "Date");
    alarms.ClearAlarmTable();
    EXPECT_EQ(alarms.AlarmRowCount(), 0);
    // A row past the end reads as eight empty strings rather than failing.
    EXPECT_EQ(alarms.Row(3), QStringList(8, QString()));
}

TEST(AlarmModel, GrowsBeyondTheThousandRowsOfAFixedGrid)
{
    AlarmModel alarms;
    alarms.WriteHeader();
    for (int i = 1; i <= 1200; ++i)
        addAlarm(alarms, QString::number(i), "Error 1000");
    // 1200 alarms plus the header make 1201 rows; the view sees 1200, and index 1200 is past its
    // end, so its data is invalid.
    EXPECT_EQ(alarms.AlarmRowCount(), 1201);
    EXPECT_EQ(alarms.rowCount(), 1200);
    EXPECT_EQ(alarms.data(alarms.index(1199, AlarmModel::ColDevice)).toString(), "1200");
    EXPECT_FALSE(alarms.data(alarms.index(1200, AlarmModel::ColDevice)).isValid());
    // FindAlarm counts rows with the header, so the 1200th alarm is found at 1200.
    EXPECT_EQ(alarms.FindAlarm("1", "1200", "Error 1000"), 1200);
}

TEST_F(AlarmWindowTest, CreatedTranslatedWithTheHeaderAndHidden)
{
    EXPECT_EQ(window.windowTitle(), "Alarms");
    EXPECT_EQ(window.buttonConfirmAll->text(), "Confirm all alarms");
    EXPECT_EQ(window.buttonConfirmSelectedAlarm->text(), "Confirm selected alarm");
    EXPECT_EQ(window.captionTable->text(), "Table of Alarms");
    EXPECT_TRUE(window.captionMessage->isHidden());
    EXPECT_EQ(window.AlarmRowCount(), 1);
    EXPECT_FALSE(window.isVisible());
    // With only the header left, closing is allowed.
    EXPECT_TRUE(window.CmClosq());
}

TEST_F(AlarmWindowTest, ANewAlarmShowsTheWindowSelectsItsRowAndHoldsTheButtons)
{
    window.buttonConfirmAll->setEnabled(true);
    // Each new alarm disables Confirm all again, even though it was enabled just before.
    addAlarm(alarms, "5", "Error 1000");
    addAlarm(alarms, "6", "Error 1000");
    EXPECT_TRUE(window.isVisible());
    // The header is row 0 and device 5 is row 1, so the newest alarm, device 6, is selected at row
    // 2.
    EXPECT_EQ(window.currentRow(), 2);
    EXPECT_FALSE(window.buttonConfirmAll->isEnabled());
    EXPECT_FALSE(window.buttonConfirmSelectedAlarm->isEnabled());
    EXPECT_EQ(window.tableAlarms->model()->rowCount(), 2);

    // At the end of the run the main window enables the buttons; selecting a row then
    // allows confirming it.
    window.buttonConfirmAll->setEnabled(true);
    // Confirm selected follows the selection and Confirm all: it is enabled only for an alarm row
    // while Confirm all is enabled, and stays off for the header row or when Confirm all is off.
    window.CmSelCell(0, 1);
    EXPECT_TRUE(window.buttonConfirmSelectedAlarm->isEnabled());
    window.CmSelCell(0, 0);
    EXPECT_FALSE(window.buttonConfirmSelectedAlarm->isEnabled());
    window.buttonConfirmAll->setEnabled(false);
    window.CmSelCell(0, 1);
    EXPECT_FALSE(window.buttonConfirmSelectedAlarm->isEnabled());
}

TEST_F(AlarmWindowTest, ClosingIsRefusedWhileAlarmsAreOpen)
{
    addAlarm(alarms, "5", "Error 1000");
    ASSERT_TRUE(window.isVisible());
    // While alarms are open the window refuses to close, so close() leaves it visible.
    EXPECT_FALSE(window.CmClosq());
    window.close();
    EXPECT_TRUE(window.isVisible());
}

TEST_F(AlarmWindowTest, ConfirmingTheOnlyAlarmLogsItAndClosesTheWindow)
{
    addAlarm(alarms, "5", "Error 1000");
    window.setCurrentRow(1);
    // Row 1 is the only alarm; confirming it logs header, line and block, removes it, hides the
    // window and shows no message.
    window.PotvrditVybrany();
    EXPECT_EQ(ReadFileBytes(confirmationLog()), kHeader + alarmLine("5", "Error 1000") + kBlock);
    EXPECT_EQ(window.AlarmRowCount(), 1);
    EXPECT_FALSE(window.isVisible());
    EXPECT_TRUE(dialogs.shown.isEmpty());
}

TEST_F(AlarmWindowTest, ConfirmingOneOfSeveralMovesTheSelectionToTheLastRowLeft)
{
    addAlarm(alarms, "5", "Error 1000");
    addAlarm(alarms, "6", "Error 1001");
    addAlarm(alarms, "7", "Error 1000");
    window.setCurrentRow(3);
    // Row 3 is device 7; after it is removed the selection moves to row 2, the last row left, and
    // the window stays open.
    window.PotvrditVybrany();
    EXPECT_EQ(window.AlarmRowCount(), 3);
    EXPECT_EQ(window.currentRow(), 2);
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(ReadFileBytes(confirmationLog()), kHeader + alarmLine("7", "Error 1000") + kBlock);
}

TEST_F(AlarmWindowTest, ConfirmSelectedWithoutAnAlarmRowAsksForOne)
{
    addAlarm(alarms, "5", "Error 1000");
    window.setCurrentRow(0);
    // Row 0 is the header, so a message asks for an alarm and no log file is created.
    window.PotvrditVybrany();
    ASSERT_EQ(dialogs.shown.size(), 1);
    EXPECT_EQ(dialogs.shown[0].text, QString::fromUtf8("Vyberte prosím alarm"));
    EXPECT_EQ(window.AlarmRowCount(), 2);
    EXPECT_FALSE(QFile::exists(confirmationLog()));
}

TEST_F(AlarmWindowTest, ConfirmAllLogsEveryAlarmOnceAndEmptiesTheTable)
{
    addAlarm(alarms, "5", "Error 1000");
    addAlarm(alarms, "6", "Error 1001");
    addAlarm(alarms, "7", "Error 1000");
    // The second device-7 alarm only raises the repeat count, so confirming all logs three lines,
    // not four.
    addAlarm(alarms, "7", "Error 1000");
    window.PotvrditVsechny();
    EXPECT_EQ(ReadFileBytes(confirmationLog()), kHeader + alarmLine("5", "Error 1000")
                                              + alarmLine("6", "Error 1001")
                                              + alarmLine("7", "Error 1000") + kBlock);
    EXPECT_EQ(window.AlarmRowCount(), 1);
    EXPECT_EQ(alarms.Row(1), QStringList(8, QString()));
    EXPECT_FALSE(window.isVisible());
}

TEST_F(AlarmWindowTest, AnUnwritableConfirmationLogStillRemovesTheAlarm)
{
    // A folder created at the log's path makes the file impossible to open for writing.
    ASSERT_TRUE(QDir().mkpath(confirmationLog()));
    addAlarm(alarms, "5", "Error 1000");
    window.setCurrentRow(1);
    window.PotvrditVybrany();
    EXPECT_EQ(window.AlarmRowCount(), 1);
    // The alarm is removed anyway, and the failed write sleeps 10000 ms in total on the fast
    // clock.
    EXPECT_EQ(clock.sleptMs(), 10000);
}

TEST_F(AlarmWindowTest, ButtonsAreWiredToTheirHandlers)
{
    addAlarm(alarms, "5", "Error 1000");
    window.buttonConfirmAll->setEnabled(true);
    // The click reaches the confirm-all handler, which empties the table and hides the window.
    window.buttonConfirmAll->click();
    EXPECT_EQ(window.AlarmRowCount(), 1);
    EXPECT_FALSE(window.isVisible());
}

}  // namespace

namespace {

// A port failure's reason is the longest text the table shows; every column, that one
// included, is at least as wide as its texts, and the window grows to show them.
TEST_F(AlarmWindowTest, ColumnsAreAsWideAsTheirTexts)
{
    const QString reason = QStringLiteral("Error: The serial port can not be opened: /dev/ttyS0: Permission denied"
                                          " - the user must be in group dialout");
    const int before = window.width();
    addAlarm(alarms, "5", "Error 1000");
    // Device 501 carries the long port reason.
    addAlarm(alarms, "501", reason);
    // Lets queued layout and resize events run before widths are measured.
    QApplication::processEvents();
    ASSERT_TRUE(window.isVisible());
    const QFontMetrics metrics = window.tableAlarms->fontMetrics();
    // Checks every visible alarm row against every column: each column is at least as wide as its
    // text in the table font.
    for (int row = 0; row < alarms.rowCount(); ++row) {
        for (int column = 0; column < AlarmModel::ColumnCount; ++column) {
            const QString text = alarms.data(alarms.index(row, column)).toString();
            EXPECT_GE(window.tableAlarms->columnWidth(column), metrics.horizontalAdvance(text))
                << row << " " << column << " " << text.toStdString();
        }
    }
    // The window has grown to fit the wider columns.
    EXPECT_GT(window.width(), before);
    SaveScreenshot(window, QStringLiteral("alarm_window_port_reason.png"));

    // Once the long alarm is confirmed its column narrows again.
    const int wide = window.tableAlarms->columnWidth(AlarmModel::ColError);
    // Row 2 is device 501, the alarm with the long reason.
    window.setCurrentRow(2);
    window.PotvrditVybrany();
    EXPECT_LT(window.tableAlarms->columnWidth(AlarmModel::ColError), wide);
}

}  // namespace
