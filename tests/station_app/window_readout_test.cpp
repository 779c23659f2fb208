// Readouts through the main window over simulated meters and the real serial code: the
// demo installation, the quick reads, "Read selected net", Stop, the automatic run with its
// grid snapshot, and pictures of the windows after a run.
#include "station_app/dialogs/alarm_window.h"
#include "station_app/main_window.h"
#include "station/readout_table_model.h"
#include "station_app/notifying_port.h"
#include "tools/meter_simulator/scenario.h"
#include "window_fixture.h"
#include "support/hang_guard.h"
#include "support/unreadable_files.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QStatusBar>
#include <QTableView>
#include <QTimer>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <unistd.h>

using namespace test_support;
using namespace station_app;
using namespace meter_simulator;

using namespace window_test;

namespace {

QStringList variables(const ReadoutRows &rows)
{
    QStringList names;
    for (const ReadoutRow &row : rows)
        names << row.Variable;
    return names;
}

// The demo's meters on a pseudo-terminal and the demo's settings pointing COM1 at it.
class DemoInstallation : public ::testing::Test {
protected:
    TempDataFolder data;
    MeterSimulator simulator;
    QByteArray settings;

    void SetUp() override
    {
        Scenario scenario;
        QString error;
        ASSERT_TRUE(LoadScenarioFile(demoFile("demo-scenario.txt"), {}, scenario, &error)) << error.toStdString();
        ASSERT_TRUE(ApplyScenario(scenario, simulator, &error)) << error.toStdString();
        ASSERT_TRUE(simulator.start(&error)) << error.toStdString();
        settings = readFile(demoFile("Tallymere.ini"));
        ASSERT_TRUE(settings.contains("1=@PTY@"));
        settings.replace("1=@PTY@", "1=" + simulator.slavePath().toUtf8());
        // The demo speaks the locale's language; the texts below are the English ones.
        ASSERT_TRUE(settings.contains("[Options]\n"));
        settings.replace("[Options]\n", "[Options]\nLanguage=0\n");
        writeFile(data.path("Tallymere.ini"), settings);
    }
};

// What the demo meters give, as the record files hold it (date and time of the run added).
const QStringList kDemoLines = {
    "00100103\tDemo boiler room\tHeat meter flat 1\t66660205\tEnergy\t0\tkWh\tHeat meter",
    "00100104\tDemo boiler room\tHeat meter flat 1\t66660205\tVolume\t0.00\tm^3\tHeat meter",
    "00100105\tDemo boiler room\tHeat meter flat 1\t66660205\tPower\t0.0\tkW\tHeat meter",
    "00100106\tDemo boiler room\tHeat meter flat 1\t66660205\tFlow\t0.000\tm^3/h\tHeat meter",
    "00100107\tDemo boiler room\tHeat meter flat 1\t66660205\tSupply temperature\t19.5\t\u00b0C\tHeat meter",
    "00100108\tDemo boiler room\tHeat meter flat 1\t66660205\tReturn temperature\t19.7\t\u00b0C\tHeat meter",
    "00100109\tDemo boiler room\tHeat meter flat 1\t66660205\tTemperature difference\t-0.2\tK\tHeat meter",
    "00100303\tDemo boiler room\tHeat meter flat 3\t10380010\tVolume\t12.9\tm^3\tHeat meter",
    "00100304\tDemo boiler room\tHeat meter flat 3\t10380010\tEnergy\t0.8\tMWh\tHeat meter",
    "00100307\tDemo boiler room\tHeat meter flat 3\t10380010\tFlow\t0.0\tm^3/h\tHeat meter",
    "00100308\tDemo boiler room\tHeat meter flat 3\t10380010\tPower\t0.0\tkW\tHeat meter",
    "00100309\tDemo boiler room\tHeat meter flat 3\t10380010\tSupply temperature\t95\t\u00b0C\tHeat meter",
    "00100310\tDemo boiler room\tHeat meter flat 3\t10380010\tReturn temperature\t43\t\u00b0C\tHeat meter",
    "00100311\tDemo boiler room\tHeat meter flat 3\t10380010\tTemperature difference\t52.58\tK\tHeat meter",
    "00100327\tDemo boiler room\tHeat meter flat 3\t10380010\tVolume hot water\t0.332\tm^3\tHeat meter",
    "00100333\tDemo boiler room\tHeat meter flat 3\t10380010\tFlow hot water maximum\t2.070\tm^3/h\tHeat meter",
    "00150105\tDemo boiler room\tWater meter cellar\t12000071\tVolume\t123.49\tm^3\tWater meter",
};

QStringList demoLines(const QString &dateTime)
{
    QStringList lines;
    for (const QString &line : kDemoLines)
        lines << line + "\t" + dateTime;
    return lines;
}

}  // namespace

TEST_F(DemoInstallation, ReadShowsAndRecordsEveryDemoMeter)
{
    QuickPauseClock clock;
    TMainF window;
    window.CmVycist();

    EXPECT_EQ(fileLines(data.path("sum.csv")), demoLines("10.3.2026\t10:20:05"));
    EXPECT_EQ(readFile(data.path("sumview.csv")), readFile(data.path("sum.csv")));
    EXPECT_EQ(window.gridModel().rows().size(), kDemoLines.size());
    EXPECT_EQ(window.gridModel().rowCount(), static_cast<int>(kDemoLines.size()));
    EXPECT_FALSE(window.gridModel().hasProgress());
    EXPECT_EQ(window.StringGrid1->model()->index(7, 4).data().toString(), "Volume");
    EXPECT_EQ(window.labelLastRecord->text(), "10.3.2026 10:20:05");
    EXPECT_FALSE(window.ReadingFlag);
    EXPECT_TRUE(window.buttonStop->isHidden());
    EXPECT_TRUE(window.RecordTimer->isActive());
    EXPECT_TRUE(window.menuTools->menuAction()->isEnabled());
    EXPECT_FALSE(window.FirstWakeUpPending());
    EXPECT_EQ(window.panelText(StationUi::PanelNet), "NET_001");

    // Primary meters get SND_NKE, the secondary meter a selection before each of its
    // frames, and the two-telegram meter REQ_UD2 with the FCB changing between them.
    struct Seen { RequestKind kind; std::uint8_t c; std::uint8_t a; };
    QList<Seen> seen;
    for (const ReceivedFrame &frame : simulator.received()) {
        if (frame.kind == RequestKind::SndNke || frame.kind == RequestKind::ReqUd2)
            seen.append({frame.kind, static_cast<std::uint8_t>(frame.bytes[1]), static_cast<std::uint8_t>(frame.bytes[2])});
        else
            seen.append({frame.kind, static_cast<std::uint8_t>(frame.bytes.size() > 4 ? frame.bytes[4] : 0), 0});
    }
    const QList<Seen> expected = {
        {RequestKind::SndNke, 0x40, 1},     {RequestKind::SndNke, 0x40, 3},
        {RequestKind::Selection, 0x53, 0},  {RequestKind::ReqUd2, 0x7B, 1},
        {RequestKind::ReqUd2, 0x7B, 3},     {RequestKind::ReqUd2, 0x5B, 3},
        {RequestKind::Selection, 0x53, 0},  {RequestKind::ReqUd2, 0x7B, 0xFD},
    };
    ASSERT_EQ(seen.size(), expected.size());
    for (int i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(seen[i].kind, expected[i].kind) << i;
        EXPECT_EQ(seen[i].c, expected[i].c) << i;
        EXPECT_EQ(seen[i].a, expected[i].a) << i;
    }
    const QByteArray selection = simulator.received()[2].bytes;
    EXPECT_EQ(selection.mid(7, 4), QByteArray::fromHex("71000012"));   // 12000071, BCD low byte first

    const QStringList log = fileLines(data.path("logReadingNet1.txt"));
    ASSERT_FALSE(log.isEmpty());
    EXPECT_TRUE(log.first().endsWith("  Version: 1.0.0"));
    EXPECT_TRUE(log.last().endsWith("  End of reading net"));
    EXPECT_FALSE(QFile::exists(data.path("errors.log")));
}

TEST_F(DemoInstallation, QuickReadKeepsTheWordsRowsInTheTableOnly)
{
    QuickPauseClock clock;
    TMainF window;
    window.CmOkamzitaEnergie();
    EXPECT_EQ(variables(window.gridModel().rows()), (QStringList{"Energy", "Energy"}));
    EXPECT_EQ(fileLines(data.path("sum.csv")).size(), kDemoLines.size());
    EXPECT_EQ(window.lastRun().Rows.size(), kDemoLines.size());

    window.menuReadTemperaturesClick();
    // Case-sensitive: "Supply temperature" has no capital T, "Temperature difference" has.
    EXPECT_EQ(variables(window.gridModel().rows()),
              (QStringList{"Temperature difference", "Temperature difference"}));
    EXPECT_EQ(fileLines(data.path("sum.csv")).size(), 2 * kDemoLines.size());
    EXPECT_TRUE(window.RecordTimer->isActive());
}

TEST_F(DemoInstallation, ReadSelectedNetReadsOnlyTheChosenNetAndKeepsTheSettingsFile)
{
    // A second net whose port cannot be opened.
    QByteArray twoNets = settings;
    twoNets.replace("Nets=001", "Nets=001,002");
    twoNets += "\n[NET_002]\nEnabled=1\nName=Far away\nPort=2\nMBusDevices=5\n[NET_002_DEV_005]\nEnabled=1\n"
               "[Ports]\n2=/nonexistent/serial-line\n";
    writeFile(data.path("Tallymere.ini"), twoNets);
    const QByteArray before = readFile(data.path("Tallymere.ini"));

    QuickPauseClock clock;
    TMainF window;
    QString shownCaption;
    NetChoiceList shownNets;
    int answer = -1;
    bool controlsOffWhileChoosing = false;
    window.setNetChooser([&](const QString &caption, const NetChoiceList &nets) {
        shownCaption = caption;
        shownNets = nets;
        controlsOffWhileChoosing = !window.RecordTimer->isActive() && !window.menuRead->isEnabled();
        return answer;
    });

    window.menuReadSelectedNetClick();   // cancelled
    EXPECT_EQ(shownCaption, "Choose one net for reading");
    ASSERT_EQ(shownNets.size(), 2u);
    EXPECT_EQ(shownNets[0], (std::pair<int, QString>(1, "Demo boiler room")));
    EXPECT_EQ(shownNets[1], (std::pair<int, QString>(2, "Far away")));
    EXPECT_TRUE(controlsOffWhileChoosing);
    EXPECT_FALSE(QFile::exists(data.path("sum.csv")));
    EXPECT_TRUE(window.RecordTimer->isActive());
    EXPECT_TRUE(window.menuRead->isEnabled());

    answer = 0;
    window.menuReadSelectedNetClick();
    EXPECT_EQ(fileLines(data.path("sum.csv")),
              demoLines(window.lastRun().RecordDate + "\t" + window.lastRun().RecordTime));
    EXPECT_TRUE(fileLines(data.path("logReadingNet2.txt")).last().endsWith("  Net is dissabled"));
    EXPECT_EQ(readFile(data.path("Tallymere.ini")), before);
    EXPECT_TRUE(window.SettingsIni->ReadBool("NET_002", "Enabled", false));
    EXPECT_TRUE(window.configuration().NetTable[1].Enabled);

    answer = 1;
    const int linesBefore = fileLines(data.path("sum.csv")).size();
    window.menuReadSelectedNetClick();
    EXPECT_EQ(fileLines(data.path("sum.csv")).size(), linesBefore);
    EXPECT_TRUE(fileLines(data.path("logReadingNet2.txt")).join('\n').contains("Error: The serial port can not be opened"));
    EXPECT_TRUE(fileLines(data.path("logReadingNet1.txt")).last().endsWith("  Net is dissabled"));
    EXPECT_EQ(readFile(data.path("Tallymere.ini")), before);
    EXPECT_TRUE(window.RecordTimer->isActive());
}

TEST_F(DemoInstallation, StopPausesAutomaticReadoutUntilTheResumeTimer)
{
    QuickPauseClock clock;
    TMainF window;
    // The first time the run lets window messages through, the operator presses Stop.
    QTimer::singleShot(0, &window, [&window]() { window.buttonStop->click(); });
    window.CmVycist();

    EXPECT_TRUE(window.PauseFlag());
    EXPECT_EQ(window.tableCaption->text(), "Stopped");
    EXPECT_TRUE(window.timerStart->isActive());
    EXPECT_TRUE(window.RecordTimer->isActive());
    for (const ReceivedFrame &frame : simulator.received())
        EXPECT_NE(frame.kind, RequestKind::ReqUd2);
    EXPECT_TRUE(QFile::exists(data.path("sum.csv")));
    EXPECT_TRUE(fileLines(data.path("sum.csv")).isEmpty());

    // Paused: a due record time starts nothing.
    window.RecordTimerTimer();
    EXPECT_FALSE(QFile::exists(data.path("Tallymere.tmp")));

    window.timerStartTimer();
    EXPECT_FALSE(window.PauseFlag());
    EXPECT_EQ(window.tableCaption->text(), "Automatic readout");
    EXPECT_TRUE(window.timerStart->isActive());
}

TEST_F(DemoInstallation, AutomaticRunSavesTheGridSnapshot)
{
    QuickPauseClock clock;
    TMainF window;
    // The demo's Start lies in the past: the first tick reads at once and schedules the
    // next record a minute from now.
    window.RecordTimerTimer();
    EXPECT_EQ(fileLines(data.path("sum.csv")).size(), kDemoLines.size());
    EXPECT_EQ(window.NextRecordDate(), "10.3.2026");
    EXPECT_EQ(window.NextRecordTime(), "10:21:05");
    EXPECT_EQ(window.labelNextRecord->text(), "10.3.2026 10:21:05");
    EXPECT_EQ(window.panelText(StationUi::PanelSchedule), "Recording is in progress...");

    const QStringList snapshot = QString::fromUtf8(readFile(data.path("Tallymere.tmp"))).split('\n');
    ASSERT_EQ(snapshot.size(), static_cast<int>(kDemoLines.size()) + 2);   // header, rows, end
    EXPECT_EQ(snapshot[0], "Identification\tName of net\tName of device\tSerial number\tVariable\tValue\tUnit\tType\tDate\tTime");
    EXPECT_TRUE(snapshot[1].startsWith(kDemoLines[0]));
    EXPECT_TRUE(window.RecordTimer->isActive());
}

TEST(MainWindowPictures, ReadoutWithAnAlarmOnRealTiming)
{
    TempDataFolder data;
    MeterSimulator simulator;
    MeterConfig primary;
    primary.primaryAddress = 1;
    primary.telegrams = {demoTelegram("landis+gyr_ultraheat_t230.hex")};
    ASSERT_GE(simulator.addMeter(primary), 0);
    MeterConfig secondary;
    secondary.primaryAddress = 7;
    secondary.telegrams = {demoTelegram("itron_cyble_m-bus_v1.4_water.hex")};
    ASSERT_GE(simulator.addMeter(secondary), 0);
    ASSERT_TRUE(simulator.start());
    // Device 9 has no meter on the bus: error 1000 and an alarm.
    writeFile(data.path("Tallymere.ini"),
              netSettings(simulator.slavePath(), "1,9,501",
                          deviceSettings(1, "Heat meter", 9) + deviceSettings(9, "Missing meter", 1)
                              + deviceSettings(501, "Water meter", 5, "12000071"),
                          "Language=0\nEnableAlarms=1\n")
                  + "[Window]\nWidth=1100\nHeight=620\n");

    TMainF window;
    window.resize(1100, 620);
    window.show();
    QApplication::processEvents();
    window.CmVycist();
    QApplication::processEvents();

    EXPECT_EQ(window.gridModel().rows().size(), 14u);
    TAlarmyF *alarms = window.AlarmyF();
    ASSERT_TRUE(alarms->isVisible());
    ASSERT_EQ(window.alarms().AlarmRowCount(), 2);
    EXPECT_EQ(window.alarms().Row(1).mid(2, 3), (QStringList{"1", "Test net", "9"}));
    const QStringList errors = fileLines(data.path("errors.log"));
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors[0].endsWith("\t9\t\t1000\tError 1000")) << errors[0].toStdString();
    EXPECT_TRUE(alarms->buttonConfirmAll->isEnabled());

    const QString main = savePicture(window, "main_window_after_readout.png");
    alarms->resize(760, 300);
    QApplication::processEvents();
    const QString alarm = savePicture(*alarms, "alarm_window.png");
    EXPECT_TRUE(QFileInfo(main).size() > 0);
    EXPECT_TRUE(QFileInfo(alarm).size() > 0);
    alarms->PotvrditVsechny();
}

// COM1 names a device that is not there: the status bar says which device and why, and every
// meter of the net has its error.
TEST_F(DemoInstallation, PortThatCannotBeOpenedIsNamedInTheStatusBar)
{
    settings.replace("1=" + simulator.slavePath().toUtf8(), "1=/dev/quellmark-no-such-port");
    writeFile(data.path("Tallymere.ini"), settings);
    QuickPauseClock clock;
    TMainF window;
    window.show();
    window.CmVycist();
    QApplication::processEvents();

    const QString shown = window.panelText(StationUi::PanelMessage);
    EXPECT_TRUE(shown.startsWith("Error: The serial port can not be opened: /dev/quellmark-no-such-port: "))
        << shown.toStdString();
    const QString errors = QString::fromUtf8(readFile(data.path("errors.log")));
    EXPECT_EQ(errors.count("Error 1000: /dev/quellmark-no-such-port: "), 3) << errors.toStdString();
    // Too long for the panel, the text keeps its start and the system's reason at its end,
    // and the tooltip holds it whole.
    const auto *panel = window.StatusBar1->findChild<StatusPanel *>(QStringLiteral("StatusPanel4"));
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->toolTipText(), shown);
    const QString drawn = panel->shownText();
    if (drawn != shown) {
        const QStringList ends = drawn.split(QChar(0x2026));
        ASSERT_EQ(ends.size(), 2) << drawn.toStdString();
        EXPECT_TRUE(shown.startsWith(ends[0])) << drawn.toStdString();
        EXPECT_TRUE(shown.endsWith(ends[1])) << drawn.toStdString();
        EXPECT_TRUE(drawn.endsWith(QString::fromLocal8Bit(std::strerror(ENOENT)))) << drawn.toStdString();
    }
    SaveScreenshot(window, QStringLiteral("station_port_cannot_be_opened.png"));
    if (window.AlarmyF()->isVisible())
        SaveScreenshot(*window.AlarmyF(), QStringLiteral("station_port_cannot_be_opened_alarms.png"));
}

// Named pipes where the output file, the view file and the net's reading log belong: the
// run ends (nothing waits for a reader), its rows are held back and the status bar and the
// station's log say so once. Once the output file is a file again, the next tick of the
// record timer writes the rows held back and rebuilds the view file, and logs the count once.
TEST_F(DemoInstallation, NamedPipesHoldNothingAndHeldBackRowsFollowAtTheNextTick)
{
    const QStringList pipes = {data.path("sum.csv"), data.path("sumview.csv"), data.path("logReadingNet1.txt")};
    for (const QString &pipe : pipes)
        ASSERT_TRUE(MakeFifo(pipe));
    // No automatic run comes between: the ticks only write what was held back.
    settings.replace("Start=1.1.2026 00:00:00", "Start=1.1.2027 00:00:00");
    writeFile(data.path("Tallymere.ini"), settings);
    QuickPauseClock clock;
    TMainF window;
    window.show();
    ASSERT_TRUE(FinishesWithin(20000, pipes, [&]() { window.CmVycist(); }));
    QApplication::processEvents();

    const QString failure = "Not a regular file: " + data.path("sum.csv") + " (17 record lines wait for the next write)";
    EXPECT_EQ(window.panelText(StationUi::PanelMessage), failure);
    SaveScreenshot(window, QStringLiteral("station_output_file_is_a_pipe.png"));
    EXPECT_EQ(window.recordFiles().PendingLineCount(data.path("sum.csv")), static_cast<int>(kDemoLines.size()));
    const QString stationLog = QString::fromUtf8(readFile(data.path("logReadingNet0.txt")));
    EXPECT_EQ(stationLog.count(failure), 1) << stationLog.toStdString();
    // The reading log's lines were lost, and the station log says how many.
    EXPECT_EQ(stationLog.count(" lines of the reading log were lost (Not a regular file: " + data.path("logReadingNet1.txt")
                               + ")"),
              1)
        << stationLog.toStdString();
    EXPECT_EQ(window.gridModel().rows().size(), kDemoLines.size()) << "the run itself went on";
    for (const QString &pipe : pipes)
        EXPECT_FALSE(QFileInfo(pipe).isFile()) << pipe.toStdString();

    for (const QString &pipe : {data.path("sum.csv"), data.path("sumview.csv")})
        ASSERT_TRUE(QFile::remove(pipe));
    window.RecordTimerTimer();
    EXPECT_EQ(fileLines(data.path("sum.csv")), demoLines("10.3.2026\t10:20:05"));
    EXPECT_EQ(readFile(data.path("sumview.csv")), readFile(data.path("sum.csv")));
    EXPECT_FALSE(QFile::exists(RecordFiles::PendingFilePath(data.path("sum.csv"))));
    window.RecordTimerTimer();
    const QString late = "17 held-back record lines written late to the output file: " + data.path("sum.csv");
    EXPECT_EQ(QString::fromUtf8(readFile(data.path("logReadingNet0.txt"))).count(late), 1);
    EXPECT_EQ(fileLines(data.path("sum.csv")).size(), kDemoLines.size());
}

// SIGTERM (a shutdown, a service stop) while the fourth of five meters is read: the run
// skips the rest, writes the rows of the meters read so far to sum.csv, closes the port, and
// only then does the program end. The conversation broken off is no error of a meter.
TEST(StationShutdown, SigtermDuringARunKeepsTheRowsReadSoFar)
{
    TempDataFolder data;
    MeterSimulator simulator;
    for (int address = 1; address <= 5; ++address) {
        MeterConfig meter;
        meter.primaryAddress = address;
        meter.telegrams = {demoTelegram("itron_cyble_m-bus_v1.4_water.hex")};
        ASSERT_GE(simulator.addMeter(meter), 0);
    }
    // The simulator's thread sees the request to meter 4 as it comes in.
    std::atomic<bool> signalled{false};
    simulator.setLogger([&signalled](const QString &line) {
        if (line.contains(QLatin1String("<- REQ_UD2")) && line.endsWith(QLatin1String("10 7B 04 7F 16"))
            && !signalled.exchange(true))
            ::kill(::getpid(), SIGTERM);
    });
    ASSERT_TRUE(simulator.start());
    QByteArray devices;
    for (int address = 1; address <= 5; ++address)
        devices += deviceSettings(address, QStringLiteral("Meter %1").arg(address), 2);
    writeFile(data.path("Tallymere.ini"), netSettings(simulator.slavePath(), "1-5", devices));

    QuickPauseClock clock;
    ShutdownSignals shutdown;
    TMainF window;
    QList<int> ended;
    bool runOverAtTheEnd = false;
    CloseOnSignal::Hooks hooks = window.shutdownHooks();
    hooks.end = [&](int signal) {
        ended << signal;
        runOverAtTheEnd = !window.ReadingFlag;
    };
    CloseOnSignal closeOnSignal(hooks);
    QObject::connect(&shutdown, &ShutdownSignals::received, &closeOnSignal, &CloseOnSignal::onSignal);

    window.CmVycist();
    QElapsedTimer waited;
    waited.start();
    while (ended.isEmpty() && waited.elapsed() < 5000)
        QApplication::processEvents(QEventLoop::AllEvents, 10);

    ASSERT_TRUE(signalled);
    EXPECT_EQ(ended, QList<int>({SIGTERM}));
    EXPECT_TRUE(runOverAtTheEnd);
    EXPECT_TRUE(window.ExitFlag);
    QStringList keys;
    for (const QString &line : fileLines(data.path("sum.csv")))
        keys << line.left(8);
    // Meter 4's answer may have been read before the signal was; the rows are whole or none.
    const QStringList readSoFar = {"00100101", "00100102", "00100201", "00100202", "00100301", "00100302"};
    EXPECT_TRUE(keys == readSoFar || keys == readSoFar + QStringList({"00100401", "00100402"}))
        << keys.join(' ').toStdString();
    EXPECT_EQ(readFile(data.path("sumview.csv")), readFile(data.path("sum.csv")));
    for (const ReceivedFrame &frame : simulator.received())
        EXPECT_FALSE(frame.kind == RequestKind::ReqUd2 && frame.bytes.at(2) == 5);
    EXPECT_FALSE(QFile::exists(data.path("errors.log")));
    EXPECT_FALSE(window.Uart1->isOpen());
    const QStringList log = fileLines(data.path("logReadingNet1.txt"));
    ASSERT_FALSE(log.isEmpty());
    EXPECT_TRUE(log.last().endsWith("  End of reading net"));
    EXPECT_TRUE(log.join('\n').contains("NET_001_DEV_003: REQ_UD2 -> OK"));
    EXPECT_FALSE(log.join('\n').contains("NET_001_DEV_005: REQ_UD2"));
}
