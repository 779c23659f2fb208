// The schedule as the main window runs it: a dialog held open across record times, the
// changes of summer time over a simulated meter, and the window left where the user put it
// while the runs reload the configuration.
#include "station_app/dialogs/net_editor.h"
#include "station_app/main_window.h"
#include "station/reading_log.h"
#include "support/fast_clock.h"
#include "support/modal_dialogs.h"
#include "support/time_zone_scope.h"
#include "window_fixture.h"

#include <QApplication>
#include <QPushButton>
#include <QStatusBar>
#include <QTimeZone>

using namespace test_support;
using namespace station_app;

using namespace window_test;

namespace {

// The station log's lines without the date and time each line begins with.
QStringList stationLogTexts()
{
    QStringList texts;
    for (const QString &line : fileLines(StationLogPath()))
        texts << line.section(QStringLiteral("  "), 1);
    return texts;
}

// Pictures of the status bar alone, where the schedule panel's texts are.
QString saveStatusBar(TMainF &window, const QString &name)
{
    QApplication::processEvents();
    return savePicture(*window.StatusBar1, name);
}

QString schedulePanel(const TMainF &window)
{
    return window.panelText(StationUi::PanelSchedule);
}

}  // namespace

// The nets dialog open from 10:28:43 to 10:30:20 with a record every minute: the clock in
// the status bar goes on, the panel says the readout waits, and when the dialog closes one
// run follows and the station log names both record times that passed.
TEST(ScheduleWindow, ADialogOpenAcrossTwoRecordTimesIsSaidAndTheClockGoesOn)
{
    TempDataFolder data;
    ScriptedUi ui;
    writeFile(data.path("Tallymere.ini"), "[Options]\nLanguage=0\n[Record]\nPeriod=0:01:00\n");
    FastClock clock(QDateTime(QDate(2026, 3, 1), QTime(10, 28, 43)));
    TMainF window;
    window.resize(1000, 600);
    window.show();
    QApplication::processEvents();
    window.RecordTimerTimer();
    ASSERT_EQ(window.NextRecordTime(), "10:29:00");

    QStringList panels;
    bool clockTicking = false;
    onNextModal([&](QWidget *modal) {
        auto *nets = qobject_cast<TeditSiteF *>(modal);
        ASSERT_NE(nets, nullptr);
        clockTicking = window.heldClock()->isActive() && !window.RecordTimer->isActive();
        for (int second = 0; second < 97; ++second) {
            clock.advance(1000);
            window.heldClockTick();
            if (second == 0 || second == 40)
                panels << schedulePanel(window);
        }
        QApplication::processEvents();
        saveStatusBar(window, "schedule_waits_for_the_dialog.png");
        nets->buttonClose->click();
    });
    window.menuConfigurationNets->trigger();
    EXPECT_TRUE(clockTicking);
    EXPECT_FALSE(window.heldClock()->isActive());
    EXPECT_EQ(panels, QStringList({"Actual time 10:28:44 1.3.2026 | Record in 10:29:00 1.3.2026",
                                   "Actual time 10:29:24 1.3.2026 | Readout waits for the dialog"}));

    clock.advance(1000);
    window.RecordTimerTimer();
    EXPECT_EQ(window.labelLastRecord->text(), "1.3.2026 10:30:21");
    EXPECT_EQ(window.NextRecordTime(), "10:31:21");
    EXPECT_EQ(stationLogTexts(),
              QStringList("Record times missed while a dialog was open: 10:29:00 1.3.2026, 10:30:00 1.3.2026; "
                          "read once now, next readout 10:31:21 1.3.2026"));
}

// Every run reloads the configuration; the window stays where the user moved it and keeps
// the size the user gave it, and that placement is what closing stores.
TEST(ScheduleWindow, TheWindowKeepsThePlacementTheUserGaveItAcrossRuns)
{
    TempDataFolder data;
    ScriptedUi ui;
    writeFile(data.path("Tallymere.ini"),
              "[Options]\nLanguage=0\n[Window]\nLeft=40\nTop=50\nWidth=900\nHeight=640\nInitMax=0\n");
    QuickPauseClock clock;
    TMainF window;
    window.show();
    QApplication::processEvents();
    EXPECT_EQ(window.size(), QSize(900, 640));

    window.move(210, 160);
    window.resize(1040, 700);
    QApplication::processEvents();
    const QRect placed = window.geometry();
    for (int run = 0; run < 3; ++run) {
        window.CmVycist();
        QApplication::processEvents();
        EXPECT_EQ(window.geometry(), placed) << "run " << run + 1;
        EXPECT_EQ(window.configuration().Window.Width, 900) << "the settings are read all the same";
    }
    EXPECT_EQ(window.windowPlacement().Width, 1040);
    EXPECT_EQ(window.windowPlacement().Height, 700);
}

// Europe/Prague over a simulated meter, a record every 15 minutes. In autumn the rows of
// 02:00 to 02:45 summer time are written once, the repeated hour is said in the station
// log and the schedule panel, and 03:00 standard time comes next. In spring the panel
// announces 03:00, when the run really comes.
TEST(ScheduleWindow, ChangesOfSummerTimeWriteEachTimeTextOnceAndSayTheRepeatedHour)
{
    TimeZoneScope prague("Europe/Prague");
    TempDataFolder data;
    ScriptedUi ui;
    MeterSimulator simulator;
    MeterConfig meter;
    meter.primaryAddress = 1;
    meter.telegrams = {demoTelegram("itron_cyble_m-bus_v1.4_water.hex")};
    ASSERT_GE(simulator.addMeter(meter), 0);
    ASSERT_TRUE(simulator.start());
    QByteArray settings = netSettings(simulator.slavePath(), "1", deviceSettings(1, "Water meter", 1));
    settings.replace("Period=1:00:00", "Period=0:15:00");
    writeFile(data.path("Tallymere.ini"), settings);

    const QDate autumn(2026, 10, 25);
    auto summer = [&](int h, int m) { return QDateTime(autumn, QTime(h, m, 1), QTimeZone(7200)).toLocalTime(); };
    auto winter = [&](int h, int m) { return QDateTime(autumn, QTime(h, m, 1), QTimeZone(3600)).toLocalTime(); };
    QuickPauseClock clock(summer(1, 40));
    TMainF window;
    window.resize(1100, 600);
    window.show();
    QApplication::processEvents();
    window.RecordTimerTimer();
    ASSERT_EQ(window.NextRecordTime(), "01:45:00");

    // The clock as it passes the record times: one tick a second after each.
    const QList<QDateTime> moments = {summer(1, 45), summer(2, 0),  summer(2, 15), summer(2, 30), summer(2, 45),
                                      winter(2, 0),  winter(2, 15), winter(2, 30), winter(2, 45), winter(3, 0)};
    const QString repeated = "Clock changed to standard time: readings of the repeated hour are not taken; "
                             "next readout 03:00:00";
    for (const QDateTime &moment : moments) {
        clock.setWallClock(moment);
        window.RecordTimerTimer();
        if (moment == winter(2, 30)) {
            EXPECT_EQ(schedulePanel(window), repeated);
            saveStatusBar(window, "schedule_repeated_hour.png");
        }
    }
    QStringList times;
    for (const QString &line : fileLines(data.path("sum.csv")))
        times << line.section('\t', 8);
    EXPECT_EQ(times, QStringList({"25.10.2026\t01:45:01", "25.10.2026\t02:00:01", "25.10.2026\t02:15:01",
                                  "25.10.2026\t02:30:01", "25.10.2026\t02:45:01", "25.10.2026\t03:00:01"}));
    EXPECT_EQ(stationLogTexts(), QStringList(repeated));

    const QDate spring(2026, 3, 29);
    clock.setWallClock(QDateTime(spring, QTime(1, 46, 0)));
    window.scheduler().Reschedule();
    window.RecordTimerTimer();
    clock.setWallClock(QDateTime(spring, QTime(1, 50, 0)));
    window.RecordTimerTimer();
    EXPECT_EQ(schedulePanel(window), "Actual time 01:50:00 29.3.2026 | Record in 03:00:00 29.3.2026");
    EXPECT_EQ(window.labelNextRecord->text(), "29.3.2026 03:00:00");
    saveStatusBar(window, "schedule_spring_change.png");
}
