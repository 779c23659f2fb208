// Whole readout runs through the real serial code on a pseudo-terminal, against the meter
// simulator, on real time with short settings: the frames the meters got, the record
// files, the reading log and errors.log are checked byte for byte.
#include "station/readout_engine.h"
#include "support/test_files.h"

#include "common/ini_file.h"
#include "fast_clock.h"
#include "recording_station_ui.h"
#include "mbus/bus.h"
#include "mbus/definitions.h"
#include "mbus/termios_port.h"
#include "mbus/transactions.h"
#include "station/configuration.h"
#include "station/error_record.h"
#include "station/record_files.h"
#include "temp_data_folder.h"
#include "tools/meter_simulator/hex_file.h"
#include "tools/meter_simulator/meter_simulator.h"
#include "telegrams.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <algorithm>
#include <memory>
#include <ostream>

using namespace test_support;
using namespace station;
using namespace meter_simulator;

namespace {

QString framesDir()
{
    return TelegramsDir();
}


QByteArray hexBytes(const char *text)
{
    return QByteArray::fromHex(QByteArray(text).replace(' ', ""));
}

class StopListener : public ReadoutListener {
public:
    std::function<bool()> stop;
    bool stopRequested() override { return stop && stop(); }
};

// Net 1 on the simulator: a heat meter at 1, a silent meter at 2, a meter at 3 answering
// in two telegrams, an acknowledge-only meter at 4, a water meter by secondary address
// 12345678 at 501, and a device whose secondary address has letters at 502.
const char *kSettings =
    "[Options]\r\n"
    "Nets=1,2\r\n"
    "[Record]\r\n"
    "File=sum.csv\r\n"
    "FileView=sumview.csv\r\n"
    "[NET_001]\r\n"
    "Name=Boiler room\r\n"
    "Port=1\r\n"
    "Baudrate=2400\r\n"
    "Repeat=2\r\n"
    "CommandPause=20\r\n"
    "NKEToUD2Pause=0\r\n"
    "MBusDevices=1-4,501,502\r\n"
    "TimeOut=1000\r\n"
    "[NET_001_DEV_001]\r\nEnabled=1\r\nName=Heat meter\r\nType=Heat\r\nMBusAddress=1\r\nNumberOfValues=2\r\n"
    "[NET_001_DEV_001_VAL_01]\r\nName=Energy\r\nUnit=kWh\r\n"
    "[NET_001_DEV_001_VAL_02]\r\nName=Volume\r\nUnit=m3\r\nMultiplier=0.01\r\n"
    "[NET_001_DEV_002]\r\nEnabled=1\r\nName=Silent\r\nMBusAddress=2\r\n"
    "[NET_001_DEV_003]\r\nEnabled=1\r\nName=Twin\r\nType=Heat\r\nMBusAddress=3\r\nMaxMBusFrames=2\r\nNumberOfValues=8\r\n"
    "[NET_001_DEV_003_VAL_01]\r\nName=Energy\r\nUnit=kWh\r\n"
    "[NET_001_DEV_003_VAL_02]\r\nEnabled=0\r\n[NET_001_DEV_003_VAL_03]\r\nEnabled=0\r\n"
    "[NET_001_DEV_003_VAL_04]\r\nEnabled=0\r\n[NET_001_DEV_003_VAL_05]\r\nEnabled=0\r\n"
    "[NET_001_DEV_003_VAL_06]\r\nEnabled=0\r\n[NET_001_DEV_003_VAL_07]\r\nEnabled=0\r\n"
    "[NET_001_DEV_003_VAL_08]\r\nName=Water volume\r\nUnit=m3\r\n"
    "[NET_001_DEV_004]\r\nEnabled=1\r\nName=Ack only\r\nMBusAddress=4\r\n"
    "[NET_001_DEV_501]\r\nEnabled=1\r\nName=Water\r\nType=Water\r\nSecondaryMBusAddress=12345678\r\n"
    "ExtendedID=0\r\nMBusAddress=501\r\nNumberOfValues=2\r\n"
    "[NET_001_DEV_501_VAL_01]\r\nEnabled=0\r\n"
    "[NET_001_DEV_501_VAL_02]\r\nName=Volume\r\nUnit=m3\r\n"
    "[NET_001_DEV_502]\r\nEnabled=1\r\nName=Letters\r\nSecondaryMBusAddress=12AB5678\r\nMBusAddress=502\r\n"
    "[NET_002]\r\n"
    "Name=Cellar\r\n"
    "Port=2\r\n"
    "Repeat=1\r\n"
    "CommandPause=20\r\n"
    "NKEToUD2Pause=0\r\n"
    "MBusDevices=1\r\n"
    "TimeOut=1000\r\n"
    "[NET_002_DEV_001]\r\nEnabled=1\r\nName=Heat meter\r\nType=Heat\r\nMBusAddress=1\r\nNumberOfValues=5\r\n"
    "[NET_002_DEV_001_VAL_01]\r\nName=Energy\r\nUnit=kWh\r\n"
    "[NET_002_DEV_001_VAL_02]\r\nName=Volume\r\nUnit=m3\r\n"
    "[NET_002_DEV_001_VAL_03]\r\nName=Power\r\nUnit=kW\r\n"
    "[NET_002_DEV_001_VAL_04]\r\nName=energy flow\r\nUnit=m3/h\r\n"
    "[NET_002_DEV_001_VAL_05]\r\nName=Energy supply temperature\r\nUnit=C\r\n";

// The station's readout on a simulated bus, through the real serial code.
class SimulatedStation : public ::testing::Test {
protected:
    TempDataFolder folder;
    ShiftedClock clock{QDateTime(QDate(2026, 3, 10), QTime(14, 0, 0))};
    MeterSimulator sim;
    std::unique_ptr<TermiosPort> port;
    std::unique_ptr<IniFile> settings;
    IniFile definitions{QStringLiteral(QUELLMARK_SOURCE_DIR "/data/MBusdef.ini")};
    TMBUS bus;
    RecordingStationUi ui;
    StopListener listener;
    std::unique_ptr<StationConfiguration> config;
    std::unique_ptr<ErrorRecord> errors;
    std::unique_ptr<RecordFiles> files;
    std::unique_ptr<ReadoutEngine> engine;

    void addMeter(int primary, const QStringList &telegrams, std::uint32_t id = 0,
                  MeterFaultMode fault = MeterFaultMode::None, int lateMs = 1000)
    {
        MeterConfig meter;
        meter.primaryAddress = primary;
        for (const QString &name : telegrams) {
            QByteArray bytes;
            ASSERT_TRUE(ReadHexFile(framesDir() + "/test-frames/" + name, bytes));
            meter.telegrams << bytes;
        }
        if (id != 0) {
            MeterIdentity identity;
            identity.id = id;
            identity.manufacturer = 0x1E35;
            meter.identity = identity;
        }
        meter.fault.mode = fault;
        meter.fault.lateMs = lateMs;
        QString error;
        ASSERT_GE(sim.addMeter(meter, &error), 0) << error.toStdString();
    }

    // Starts the simulator with the meters added and the station on settingsText.
    void start(const char *settingsText)
    {
        QString error;
        ASSERT_TRUE(sim.start(&error)) << error.toStdString();

        QFile ini(folder.path("Tallymere.ini"));
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
        ini.write(settingsText);
        ini.close();
        settings = std::make_unique<IniFile>(folder.path("Tallymere.ini"));

        port = std::make_unique<TermiosPort>(sim.slavePath());
        bus.Attach(port.get());
        bus.DefinitionFile = &definitions;
        config = std::make_unique<StationConfiguration>(settings.get(), &ui);
        errors = std::make_unique<ErrorRecord>(*config, nullptr, &ui);
        files = std::make_unique<RecordFiles>(&ui);
        engine = std::make_unique<ReadoutEngine>(bus, *config, &ui, errors.get(), &listener);
    }

    QList<QByteArray> receivedFrames() const
    {
        QList<QByteArray> frames;
        for (const ReceivedFrame &f : sim.received())
            frames << f.bytes;
        return frames;
    }
};

// The record lines of net 1 of kSettings, read at `time` on 10.3.2026.
QByteArray everyKindOfMeterLines(const QString &time)
{
    const QByteArray at = "\t10.3.2026\t" + time.toLatin1() + "\r\n";
    return "00100101\tBoiler room\tHeat meter\t03575845\tEnergy\t1389817\tkWh\tHeat" + at
           + "00100102\tBoiler room\tHeat meter\t03575845\tVolume\t50464.7\tm3\tHeat" + at
           + "00100301\tBoiler room\tTwin\t14839120\tEnergy\t0\tkWh\tHeat" + at
           + "00100308\tBoiler room\tTwin\t00182007\tWater volume\t269\tm3\tHeat" + at
           + "00150102\tBoiler room\tWater\t12345678\tVolume\t269\tm3\tWater" + at;
}

// The texts of a reading log, without date and time.
QStringList readingLogTexts(const QString &path)
{
    QStringList log;
    for (const QByteArray &line : readFile(path).split('\n')) {
        if (!line.isEmpty())
            log << QString::fromUtf8(line.mid(line.indexOf("  ") + 2).chopped(1));
    }
    return log;
}

class ReadoutEndToEnd : public SimulatedStation {
protected:
    void SetUp() override
    {
        SKIP_WITHOUT_TELEGRAMS();
        addMeter(1, {"example_data_01.hex"});
        addMeter(2, {"GWF-MTKcoder.hex"}, 0, MeterFaultMode::Silent);
        addMeter(3, {"kamstrup_382_005.hex", "GWF-MTKcoder.hex"});
        addMeter(4, {"GWF-MTKcoder.hex"}, 0, MeterFaultMode::AcknowledgeOnly);
        addMeter(0, {"GWF-MTKcoder.hex"}, 0x12345678);
        start(kSettings);
    }
};

TEST_F(ReadoutEndToEnd, OneNetWithEveryKindOfMeter)
{
    settings->WriteString("Options", "Nets", "1");
    const ReadoutRun run = engine->Readout(files.get());
    ASSERT_TRUE(run.ConfigurationLoaded);
    EXPECT_EQ(run.RecordDate, "10.3.2026");

    const QList<QByteArray> expected = {
        hexBytes("10 40 01 41 16"),                                     // SND_NKE 1
        hexBytes("10 40 02 42 16"), hexBytes("10 40 02 42 16"),         // silent: two tries
        hexBytes("10 40 03 43 16"),
        hexBytes("10 40 04 44 16"),
        hexBytes("68 0B 0B 68 53 FD 52 78 56 34 12 FF FF FF FF B2 16"), // selection of 501
        hexBytes("10 7B 01 7C 16"),                                     // REQ_UD2 1
        hexBytes("10 7B 03 7E 16"), hexBytes("10 5B 03 5E 16"),         // two telegrams, FCB
        hexBytes("10 7B 04 7F 16"), hexBytes("10 7B 04 7F 16"),         // ack-only: two tries
        hexBytes("68 0B 0B 68 53 FD 52 78 56 34 12 FF FF FF FF B2 16"), // selected again
        hexBytes("10 7B FD 78 16"),
    };
    EXPECT_EQ(receivedFrames(), expected);

    const QByteArray lines = everyKindOfMeterLines(run.RecordTime);
    EXPECT_TRUE(run.RecordTime.startsWith("14:00:0"));
    EXPECT_EQ(readFile(folder.path("sum.csv")), lines);
    EXPECT_EQ(readFile(folder.path("sumview.csv")), lines);

    const QList<QByteArray> errorLines = readFile(folder.path("errors.log")).split('\n');
    ASSERT_EQ(errorLines.size(), 4);
    EXPECT_TRUE(errorLines[0].startsWith("10.3.2026\t14:00:0"));
    EXPECT_TRUE(errorLines[0].endsWith("\t2\t\t1000\tError 1000\r"));
    EXPECT_TRUE(errorLines[1].endsWith("\t502\t\t1002\tError 1002\r"));
    EXPECT_TRUE(errorLines[2].endsWith("\t4\t\t1001\tError 1001\r"));
    EXPECT_TRUE(errorLines[3].isEmpty());

    const QStringList log = readingLogTexts(folder.path("logReadingNet1.txt"));
    EXPECT_EQ(log, QStringList({"Version: " QUELLMARK_VERSION, "Net: 1", "Port: COM1",
                                "Baudrate: 2400bps", "Repeat: 2", "CommandPause: 20", "Repeat: 2",
                                "NkeToUd2Pause: 0", "TimeOut: 1000", "WakeUpBytes: 0",
                                "Start reading",
                                "NET_001_DEV_001: SND_NKE -> OK",
                                "NET_001_DEV_002: SND_NKE -> No Reply",
                                "NET_001_DEV_003: SND_NKE -> OK",
                                "NET_001_DEV_004: SND_NKE -> OK",
                                "NET_001_DEV_501: SND_NKE -> OK",
                                "The device has no valid secondary address",
                                "NET_001_DEV_001: REQ_UD2 -> OK",
                                "NET_001_DEV_003: REQ_UD2 -> OK", "NET_001_DEV_003: REQ_UD2 -> OK",
                                "NET_001_DEV_004: UD2 -> No reply",
                                "NET_001_DEV_501: REQ_UD2 -> OK",
                                "Flush port", "Close port", "Close port ok", "End of reading net"}));
    EXPECT_TRUE(QFile::exists(folder.path("logReadingNet2.txt")) == false);
}

// A level converter that echoes every byte the station sends: the same readings and errors
// as on a clean line, and the reading log says once that the line echoes.
TEST_F(ReadoutEndToEnd, EchoingLineCostsNothing)
{
    settings->WriteString("Options", "Nets", "1");
    sim.setEcho(true);
    const ReadoutRun run = engine->Readout(files.get());
    ASSERT_TRUE(run.ConfigurationLoaded);
    EXPECT_EQ(readFile(folder.path("sum.csv")), everyKindOfMeterLines(run.RecordTime));
    QList<int> errors;
    for (const ReadoutError &error : run.Errors)
        errors << error.DeviceAddress * 10000 + error.Code;
    EXPECT_EQ(errors, QList<int>({2 * 10000 + 1000, 502 * 10000 + 1002, 4 * 10000 + 1001}));
    // Every try of the silent meters was asked once, as on a clean line.
    EXPECT_EQ(receivedFrames().count(hexBytes("10 40 02 42 16")), 2);
    EXPECT_EQ(receivedFrames().count(hexBytes("10 7B 04 7F 16")), 2);
    const QStringList log = readingLogTexts(folder.path("logReadingNet1.txt"));
    EXPECT_EQ(log.count("The line echoes the frames the station sends; the echoes are dropped"), 1)
        << log.join('|').toStdString();
    EXPECT_EQ(log.filter("stray bytes").size(), 0) << log.join('|').toStdString();
}

TEST_F(ReadoutEndToEnd, StopDuringPhaseOneWritesTheRowsReadSoFar)
{
    settings->WriteString("Options", "Nets", "1");
    listener.stop = [this]() { return !sim.received().isEmpty(); };
    const ReadoutRun run = engine->Readout(files.get());
    EXPECT_TRUE(run.Stopped);
    EXPECT_EQ(receivedFrames(), QList<QByteArray>({hexBytes("10 40 01 41 16")}));
    EXPECT_TRUE(run.Rows.empty());
    EXPECT_EQ(readFile(folder.path("sum.csv")), QByteArray());
    EXPECT_FALSE(port->isOpen());
}

TEST_F(ReadoutEndToEnd, SelectedNetAndQuickReadOfEnergy)
{
    const QByteArray before = readFile(folder.path("Tallymere.ini"));
    ASSERT_TRUE(config->LoadConfiguration());
    ReadoutRun run;
    {
        SelectedNetScope only(*config, 1);
        run = engine->Readout(files.get());
    }
    EXPECT_EQ(readFile(folder.path("Tallymere.ini")), before);
    EXPECT_TRUE(settings->ReadBool("NET_001", "Enabled", true));
    EXPECT_FALSE(settings->ValueExists("NET_001", "Enabled"));

    // Only net 2 was read: one SND_NKE and one REQ_UD2 to its meter.
    EXPECT_EQ(receivedFrames(), QList<QByteArray>({hexBytes("10 40 01 41 16"), hexBytes("10 7B 01 7C 16")}));
    ASSERT_EQ(run.Rows.size(), 5u);
    EXPECT_EQ(readFile(folder.path("sum.csv")).count('\n'), 5);

    const ReadoutRows shown = FilterRowsByVariable(run.Rows, QuickReadWord(QuickRead::Energy));
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0].Variable, "Energy");
    EXPECT_EQ(shown[1].Variable, "Energy supply temperature");
    EXPECT_EQ(shown[1].Value, "42");
}

} // namespace

// Meter 2 answers the first of each kind of request after the time-out (its repeat in time),
// meter 3 is silent. Meter 2 is read on its second tries; the late answers it still owes to
// its first tries (an 0xE5 names no one, an RSP_UD names meter 2) are dropped before the
// master turns to meter 3, so meter 3 neither counts as answered nor gets meter 2's values.
const char *kLateBusSettings =
    "[Options]\r\nNets=1\r\n"
    "[Record]\r\nFile=sum.csv\r\nFileView=sumview.csv\r\n"
    "[NET_001]\r\nName=Late bus\r\nPort=1\r\nBaudrate=2400\r\nRepeat=2\r\nCommandPause=50\r\n"
    "NKEToUD2Pause=0\r\nMBusDevices=1-3\r\nTimeOut=400\r\n"
    "[NET_001_DEV_001]\r\nEnabled=1\r\nName=First\r\nMBusAddress=1\r\nNumberOfValues=1\r\n"
    "[NET_001_DEV_001_VAL_01]\r\nName=Energy\r\n"
    "[NET_001_DEV_002]\r\nEnabled=1\r\nName=Late\r\nMBusAddress=2\r\nExtendedID=0\r\nNumberOfValues=1\r\n"
    "[NET_001_DEV_002_VAL_01]\r\nName=Energy\r\n"
    "[NET_001_DEV_003]\r\nEnabled=1\r\nName=Silent\r\nMBusAddress=3\r\nNumberOfValues=1\r\n"
    "[NET_001_DEV_003_VAL_01]\r\nName=Energy\r\n";

class LateAnswerBus : public SimulatedStation {
protected:
    void SetUp() override
    {
        SKIP_WITHOUT_TELEGRAMS();
        addMeter(1, {"example_data_01.hex"});
        // Late by more than the time-out and less than the time-out plus the next request.
        addMeter(2, {"GWF-MTKcoder.hex"}, 0x22222222, MeterFaultMode::LateFirst, 900);
        addMeter(3, {"kamstrup_382_005.hex"}, 0x33333333, MeterFaultMode::Silent);
        start(kLateBusSettings);
    }
};

TEST_F(LateAnswerBus, LateAnswerIsNeverRecordedUnderTheNextMeter)
{
    const ReadoutRun run = engine->Readout(files.get());
    ASSERT_TRUE(run.ConfigurationLoaded);

    QStringList keysWithSerial;
    for (const QByteArray &line : readFile(folder.path("sum.csv")).split('\n')) {
        const QList<QByteArray> fields = line.split('\t');
        if (fields.size() >= 4)
            keysWithSerial << QString::fromLatin1(fields[0] + ' ' + fields[3]);
    }
    EXPECT_EQ(keysWithSerial, QStringList({"00100101 03575845", "00100201 22222222"}));

    // Meter 3 did not answer its reset and was not asked for data.
    EXPECT_EQ(receivedFrames().count(hexBytes("10 7B 03 7E 16")), 0);
    const QByteArray errorLog = readFile(folder.path("errors.log"));
    EXPECT_TRUE(errorLog.contains("\t3\t\t1000\tError 1000\r\n")) << errorLog.constData();
    EXPECT_FALSE(errorLog.contains("\t2\t\t")) << errorLog.constData();
}

namespace {

// A variable-data answer of the meter at `address`, identification 12345678, with the
// records given in hex.
QByteArray VariableAnswer(int address, const char *records)
{
    QByteArray telegram = hexBytes("68 00 00 68 08") + static_cast<char>(address)
                          + hexBytes("72 78 56 34 12 2D 2C 01 04 2A 00 00 00") + hexBytes(records) + hexBytes("00 16");
    telegram[1] = telegram[2] = static_cast<char>(telegram.size() - 6);
    std::uint8_t sum = 0;
    for (qsizetype i = 4; i < telegram.size() - 2; ++i)
        sum = static_cast<std::uint8_t>(sum + static_cast<std::uint8_t>(telegram[i]));
    telegram[telegram.size() - 2] = static_cast<char>(sum);
    return telegram;
}

} // namespace

// Values the meter itself marks invalid (BCD digits above 9, a date-time with its
// time-invalid bit) reach the record files as "NODATA" through the real serial code and
// the decoder, never as made-up numbers; the value beside them as sent.
const char *kInvalidValueSettings =
    "[Options]\r\nNets=1\r\n"
    "[Record]\r\nFile=sum.csv\r\nFileView=sumview.csv\r\n"
    "[NET_001]\r\nName=Boiler room\r\nPort=1\r\nBaudrate=2400\r\nRepeat=1\r\nCommandPause=20\r\n"
    "NKEToUD2Pause=0\r\nMBusDevices=5\r\nTimeOut=1000\r\n"
    "[NET_001_DEV_005]\r\nEnabled=1\r\nName=Heat meter\r\nType=Heat\r\nMBusAddress=5\r\nNumberOfValues=3\r\n"
    "[NET_001_DEV_005_VAL_01]\r\nName=Energy\r\nUnit=kWh\r\n"
    "[NET_001_DEV_005_VAL_02]\r\nName=Read at\r\n"
    "[NET_001_DEV_005_VAL_03]\r\nName=Volume\r\nUnit=m3\r\n";

TEST_F(SimulatedStation, ValuesTheMeterMarksInvalidAreRecordedAsNoData)
{
    // Meter 5, identification 12345678: BCD energy "DD B4 EB DD", a date-time with its
    // time-invalid bit, a volume.
    MeterConfig meter;
    meter.primaryAddress = 5;
    meter.telegrams << VariableAnswer(5, "0C 06 DD B4 EB DD  04 6D AD 0D 0F 34  04 13 E8 03 00 00");
    QString error;
    ASSERT_GE(sim.addMeter(meter, &error), 0) << error.toStdString();
    start(kInvalidValueSettings);

    const ReadoutRun run = engine->Readout(files.get());
    ASSERT_TRUE(run.ConfigurationLoaded);
    EXPECT_TRUE(run.Errors.empty());
    const QByteArray time = run.RecordTime.toLatin1();
    const QByteArray lines =
        "00100501\tBoiler room\tHeat meter\t12345678\tEnergy\tNODATA\tkWh\tHeat\t10.3.2026\t" + time + "\r\n"
        "00100502\tBoiler room\tHeat meter\t12345678\tRead at\tNODATA\t-\tHeat\t10.3.2026\t" + time + "\r\n"
        "00100503\tBoiler room\tHeat meter\t12345678\tVolume\t1000.000\tm3\tHeat\t10.3.2026\t" + time + "\r\n";
    EXPECT_EQ(readFile(folder.path("sum.csv")).toStdString(), lines.toStdString());
    EXPECT_EQ(readFile(folder.path("sumview.csv")).toStdString(), lines.toStdString());
}

namespace {

const char *kNoValueSettings =
    "[Options]\r\nNets=1\r\n"
    "[Record]\r\nFile=sum.csv\r\nFileView=sumview.csv\r\n"
    "[NET_001]\r\nName=Boiler room\r\nPort=1\r\nBaudrate=2400\r\nRepeat=2\r\nCommandPause=20\r\n"
    "NKEToUD2Pause=0\r\nMBusDevices=5-7\r\nTimeOut=1000\r\n"
    "[NET_001_DEV_005]\r\nEnabled=1\r\nName=Heat meter\r\nType=Heat\r\nMBusAddress=5\r\nNumberOfValues=6\r\n"
    "[NET_001_DEV_005_VAL_01]\r\nName=Volume\r\nUnit=m3\r\nMultiplier=0.001\r\n"
    "[NET_001_DEV_005_VAL_02]\r\nName=Volume no data\r\nUnit=m3\r\nMultiplier=0.001\r\n"
    "[NET_001_DEV_005_VAL_03]\r\nName=Volume error\r\nUnit=m3\r\nMultiplier=0.001\r\n"
    "[NET_001_DEV_005_VAL_04]\r\nName=\r\nEnabled=0\r\n"
    "[NET_001_DEV_005_VAL_05]\r\nName=Filler\r\nUnit=kW\r\n"
    "[NET_001_DEV_005_VAL_06]\r\nName=Energy\r\nUnit=kWh\r\n"
    "[NET_001_DEV_006]\r\nEnabled=1\r\nName=Reserved\r\nMBusAddress=6\r\nNumberOfValues=1\r\n"
    "[NET_001_DEV_006_VAL_01]\r\nName=Volume\r\nUnit=m3\r\n"
    "[NET_001_DEV_007]\r\nEnabled=1\r\nName=Extensions\r\nMBusAddress=7\r\nNumberOfValues=1\r\n"
    "[NET_001_DEV_007_VAL_01]\r\nName=Volume\r\nUnit=m3\r\n";

} // namespace

// Records that carry no value between good ones: no data, an error the meter names, a count
// of limit exceeds (another quantity, with no name, so not enabled), a pair of fillers (even
// enabled by hand). Only the good records' values reach the record file; the reading log
// says why the others have none. Answers the decoder refuses are logged with the reason, as
// their error and alarm are.
TEST_F(SimulatedStation, RecordsWithoutValueNeverBecomeReadings)
{
    const struct {
        int address;
        const char *records;
    } meters[] = {
        {5, "04 13 39 30 00 00  00 13  04 93 15 01 00 00 00  04 93 41 05 00 00 00  2F 2F  04 06 E8 03 00 00"},
        {6, "04 13 39 30 00 00  3F 04 13 10 27 00 00  04 13 39 30 00 00"},
        {7, "04 13 39 30 00 00  84 8F 8F 8F 8F 8F 8F 8F 8F 8F 8F 0F 13 E8 03 00 00"},
    };
    for (const auto &m : meters) {
        MeterConfig meter;
        meter.primaryAddress = m.address;
        meter.telegrams << VariableAnswer(m.address, m.records);
        QString error;
        ASSERT_GE(sim.addMeter(meter, &error), 0) << error.toStdString();
    }
    start(kNoValueSettings);

    const ReadoutRun run = engine->Readout(files.get());
    ASSERT_TRUE(run.ConfigurationLoaded);
    const QByteArray time = run.RecordTime.toLatin1();
    const QByteArray lines =
        "00100501\tBoiler room\tHeat meter\t12345678\tVolume\t12.345\tm3\tHeat\t10.3.2026\t" + time + "\r\n"
        "00100502\tBoiler room\tHeat meter\t12345678\tVolume no data\tNODATA\tm3\tHeat\t10.3.2026\t" + time + "\r\n"
        "00100503\tBoiler room\tHeat meter\t12345678\tVolume error\tNODATA\tm3\tHeat\t10.3.2026\t" + time + "\r\n"
        "00100505\tBoiler room\tHeat meter\t12345678\tFiller\tNODATA\tkW\tHeat\t10.3.2026\t" + time + "\r\n"
        "00100506\tBoiler room\tHeat meter\t12345678\tEnergy\t1000\tkWh\tHeat\t10.3.2026\t" + time + "\r\n";
    EXPECT_EQ(readFile(folder.path("sum.csv")).toStdString(), lines.toStdString());

    const QStringList log = readingLogTexts(folder.path("logReadingNet1.txt"));
    for (const char *line : {"NET_001_DEV_005_VAL_02: NODATA, no data", "NET_001_DEV_005_VAL_03: NODATA, no data available",
                             "NET_001_DEV_005_VAL_05: NODATA, filler",
                             "NET_001_DEV_006: UD2 -> answer refused: reserved DIF in the record at byte 25",
                             "NET_001_DEV_007: UD2 -> answer refused: too many DIFEs in the record at byte 25"})
        EXPECT_TRUE(log.contains(QLatin1String(line))) << line << "\n" << log.join('\n').toStdString();
    EXPECT_FALSE(log.join('\n').contains("No reply")) << log.join('\n').toStdString();

    // Both tries of each were answered and refused: error 1001 with the reason.
    const QByteArray errorLog = readFile(folder.path("errors.log"));
    EXPECT_TRUE(errorLog.contains("\t6\t\t1001\tError 1001: answer refused: reserved DIF in the record at byte 25\r\n"))
        << errorLog.constData();
    EXPECT_TRUE(errorLog.contains("\t7\t\t1001\tError 1001: answer refused: too many DIFEs in the record at byte 25\r\n"))
        << errorLog.constData();
    EXPECT_EQ(receivedFrames().count(hexBytes("10 7B 06 81 16")), 2);
}

// A definition file that is damaged as a whole (missing, no regular file, empty, random
// bytes, cut before its coefficients, larger than any settings file) or whose coefficient
// of a VIF is no sound number: no number is written that the file did not give a sound
// coefficient for; dates need none. The status bar and the reading log say so.
TEST_F(SimulatedStation, DamagedDefinitionFileNeverGivesAMadeUpNumber)
{
    const QByteArray shipped = readFile(QStringLiteral(QUELLMARK_SOURCE_DIR "/data/MBusdef.ini"));
    ASSERT_TRUE(shipped.contains("\n13=0.001\r\n"));
    const auto withVolumeCoefficient = [&shipped](const char *coefficient) {
        QByteArray text = shipped;
        return text.replace("\n13=0.001\r\n", QByteArray("\n13=") + coefficient + "\r\n");
    };
    QByteArray random(2048, '\0');
    for (qsizetype i = 0; i < random.size(); ++i)
        random[i] = static_cast<char>((i * 7919 + 13) % 251);
    enum class Damage { None, Volume, Whole };
    const struct {
        const char *what;
        QByteArray contents;   // null: no file at all
        bool folder;           // a folder in the file's place
        Damage damage;
    } cases[] = {
        {"sound", shipped, false, Damage::None},
        {"coefficient 0", withVolumeCoefficient("0"), false, Damage::Volume},
        {"coefficient abc", withVolumeCoefficient("abc"), false, Damage::Volume},
        {"coefficient 0,001x", withVolumeCoefficient("0,001x"), false, Damage::Volume},
        {"coefficient empty", withVolumeCoefficient(""), false, Damage::Volume},
        {"coefficient nan", withVolumeCoefficient("nan"), false, Damage::Volume},
        {"coefficient 1e308", withVolumeCoefficient("1e308"), false, Damage::Volume},
        {"missing", QByteArray(), false, Damage::Whole},
        {"a folder", QByteArray(), true, Damage::Whole},
        {"empty", QByteArray(""), false, Damage::Whole},
        {"random", random, false, Damage::Whole},
        {"cut", shipped.left(shipped.indexOf("[VIF_COEFS]") / 2), false, Damage::Whole},
        {"over-large", shipped + QByteArray(IniFile::MaxFileSize, ';'), false, Damage::Whole},
    };
    MeterConfig meter;
    meter.primaryAddress = 5;
    meter.telegrams << VariableAnswer(5, "04 13 39 30 00 00  04 06 E8 03 00 00  02 6C 0F 34");
    QString error;
    ASSERT_GE(sim.addMeter(meter, &error), 0) << error.toStdString();
    start("[Options]\r\nNets=1\r\n[Record]\r\nFile=sum.csv\r\nFileView=sumview.csv\r\n"
          "[NET_001]\r\nName=Boiler room\r\nPort=1\r\nBaudrate=2400\r\nRepeat=1\r\nCommandPause=20\r\n"
          "NKEToUD2Pause=0\r\nMBusDevices=5\r\nTimeOut=1000\r\n"
          "[NET_001_DEV_005]\r\nEnabled=1\r\nName=Heat meter\r\nMBusAddress=5\r\nNumberOfValues=3\r\n"
          "[NET_001_DEV_005_VAL_01]\r\nName=Volume\r\nUnit=m3\r\nMultiplier=0.001\r\n"
          "[NET_001_DEV_005_VAL_02]\r\nName=Energy\r\nUnit=kWh\r\n"
          "[NET_001_DEV_005_VAL_03]\r\nName=Read at\r\n");
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const QString path = folder.path(QStringLiteral("definitions/MBusdef.ini"));
        QDir(folder.path(QStringLiteral("definitions"))).removeRecursively();
        QDir().mkpath(c.folder ? path : folder.path(QStringLiteral("definitions")));
        if (!c.contents.isNull())
            writeFile(path, c.contents);
        IniFile damaged(path);
        bus.DefinitionFile = &damaged;
        bus.IndexDefinitions();
        QFile::remove(folder.path("sum.csv"));
        ui.statusHistory.clear();

        const ReadoutRun run = engine->Readout(files.get());
        ASSERT_TRUE(run.ConfigurationLoaded);
        QStringList values;
        for (const QByteArray &line : readFile(folder.path("sum.csv")).split('\n')) {
            if (!line.isEmpty())
                values << QString::fromLatin1(line.split('\t').value(5));
        }
        const QString volume = c.damage == Damage::None ? QStringLiteral("12.345") : QStringLiteral("NODATA");
        const QString energy = c.damage == Damage::Whole ? QStringLiteral("NODATA") : QStringLiteral("1000");
        EXPECT_EQ(values, QStringList({volume, energy, QStringLiteral("20240415")}));

        const QString problem = bus.IndexedDefinitions().ProblemText(false);
        EXPECT_EQ(problem.isEmpty(), c.damage == Damage::None) << problem.toStdString();
        const QStringList log = readingLogTexts(folder.path("logReadingNet1.txt"));
        if (c.damage != Damage::None) {
            EXPECT_TRUE(ui.statusHistory.contains(bus.IndexedDefinitions().ProblemText(true)));
            EXPECT_EQ(run.FailureText, bus.IndexedDefinitions().ProblemText(true));
            EXPECT_EQ(log.count(problem), 1) << log.join('\n').toStdString();
            EXPECT_TRUE(log.contains(c.damage == Damage::Whole
                                         ? QStringLiteral("NET_001_DEV_005_VAL_01: NODATA, the definition file cannot be read")
                                         : QStringLiteral("NET_001_DEV_005_VAL_01: NODATA, no valid coefficient in the "
                                                          "definition file for VIF 13")))
                << log.join('\n').toStdString();
        }
        bus.DefinitionFile = &definitions;
    }
}

namespace {

// Net 1 "name" at 2400 bit/s with a command pause of 20 ms and the meters at 1 to `meters`,
// each with one value "Energy".
QByteArray OneNetSettings(const char *name, int repeat, int nkeToUd2Pause, int timeOut, int meters)
{
    QByteArray text = "[Options]\r\nNets=1\r\n[Record]\r\nFile=sum.csv\r\nFileView=sumview.csv\r\n";
    text += QStringLiteral("[NET_001]\r\nName=%1\r\nPort=1\r\nBaudrate=2400\r\nRepeat=%2\r\nCommandPause=20\r\n"
                           "NKEToUD2Pause=%3\r\nMBusDevices=%4\r\nTimeOut=%5\r\n")
                .arg(QLatin1String(name)).arg(repeat).arg(nkeToUd2Pause)
                .arg(meters == 1 ? QStringLiteral("1") : QStringLiteral("1-%1").arg(meters)).arg(timeOut)
                .toLatin1();
    for (int a = 1; a <= meters; ++a) {
        text += QString::asprintf("[NET_001_DEV_%03i]\r\nEnabled=1\r\nName=Meter %i\r\nMBusAddress=%i\r\n"
                                  "NumberOfValues=1\r\n[NET_001_DEV_%03i_VAL_01]\r\nName=Energy\r\n", a, a, a, a)
                    .toLatin1();
    }
    return text;
}

} // namespace

// A telegram that takes longer on the wire than the time-out (232 bytes at 2400 bit/s,
// 1.06 s, against a TimeOut of 300 ms): each meter is asked once. An abandoned answer
// would be asked again, and its tail would spoil the next meter's first try as well.
TEST_F(SimulatedStation, AnswerLongerThanTheTimeOutIsAskedForOnce)
{
    QByteArray telegram;
    ASSERT_TRUE(ReadHexFile(QStringLiteral(QUELLMARK_SOURCE_DIR "/data/demo/landis+gyr_ultraheat_t230.hex"), telegram));
    ASSERT_EQ(telegram.size(), 232);
    for (int address = 1; address <= 3; ++address) {
        MeterConfig meter;
        meter.primaryAddress = address;
        meter.telegrams << telegram;
        QString error;
        ASSERT_GE(sim.addMeter(meter, &error), 0) << error.toStdString();
    }
    sim.setBaudrate(2400);
    sim.setWireTiming(true);
    start(OneNetSettings("Slow", 3, 0, 300, 3).constData());

    const ReadoutRun run = engine->Readout(files.get());
    ASSERT_TRUE(run.ConfigurationLoaded);
    EXPECT_TRUE(run.Errors.empty());
    EXPECT_EQ(run.Rows.size(), 3u);
    int requests = 0;
    for (const ReceivedFrame &frame : sim.received())
        requests += frame.kind == RequestKind::ReqUd2 ? 1 : 0;
    EXPECT_EQ(requests, 3);
    EXPECT_EQ(receivedFrames().count(hexBytes("10 7B 01 7C 16")), 1);
    EXPECT_EQ(receivedFrames().count(hexBytes("10 7B 02 7D 16")), 1);
    EXPECT_EQ(receivedFrames().count(hexBytes("10 7B 03 7E 16")), 1);
}

// The adapter is pulled out in the middle of a run (the simulator's end of the pseudo-
// terminal closes after the second SND_NKE): the net ends at once, without trying the
// third meter again or draining the line; every meter not read gets error 1000, and the
// status bar and the reading log say that the port was lost, naming the device.
TEST_F(SimulatedStation, PortLostDuringARunEndsTheNetAndNamesTheDevice)
{
    SKIP_WITHOUT_TELEGRAMS();
    for (int address = 1; address <= 4; ++address)
        addMeter(address, {"GWF-MTKcoder.hex"});
    start("[Options]\r\nNets=1\r\n"
          "[Record]\r\nFile=sum.csv\r\nFileView=sumview.csv\r\n"
          "[NET_001]\r\nName=Pulled\r\nPort=1\r\nBaudrate=2400\r\nRepeat=3\r\nCommandPause=20\r\n"
          "NKEToUD2Pause=0\r\nMBusDevices=1-4\r\nTimeOut=1000\r\n"
          "[NET_001_DEV_001]\r\nEnabled=1\r\nName=One\r\nMBusAddress=1\r\n"
          "[NET_001_DEV_002]\r\nEnabled=1\r\nName=Two\r\nMBusAddress=2\r\n"
          "[NET_001_DEV_003]\r\nEnabled=1\r\nName=Three\r\nMBusAddress=3\r\n"
          "[NET_001_DEV_004]\r\nEnabled=1\r\nName=Four\r\nMBusAddress=4\r\n");
    const QString device = sim.slavePath();
    listener.stop = [this]() {
        if (sim.isRunning() && sim.received().size() >= 2)
            sim.stop();
        return false;
    };

    const ReadoutRun run = engine->Readout(files.get());
    ASSERT_TRUE(run.ConfigurationLoaded);
    EXPECT_FALSE(sim.isRunning());
    EXPECT_TRUE(run.Rows.empty());
    EXPECT_EQ(run.LostNets, std::vector<int>({1}));

    QList<int> addresses;
    for (const ReadoutError &error : run.Errors) {
        EXPECT_EQ(error.Code, 1000) << error.DeviceAddress;
        EXPECT_TRUE(error.Detail.startsWith(device + ": ")) << error.Detail.toStdString();
        addresses << error.DeviceAddress;
    }
    std::sort(addresses.begin(), addresses.end());
    EXPECT_EQ(addresses, QList<int>({1, 2, 3, 4}));

    EXPECT_TRUE(run.FailureText.startsWith("Error: The serial port was lost: " + device + ": "))
        << run.FailureText.toStdString();
    EXPECT_EQ(ui.panels[StationUi::PanelMessage], run.FailureText);
    // The third meter got no second try.
    EXPECT_TRUE(ui.statusHistory.contains("Sending SND_NKE - 1.try"));
    EXPECT_FALSE(ui.statusHistory.contains("Sending SND_NKE - 2.try"));

    const QStringList log = readingLogTexts(folder.path("logReadingNet1.txt"));
    ASSERT_GE(log.size(), 4);
    EXPECT_TRUE(log.contains("NET_001_DEV_003: SND_NKE -> No Reply"));
    EXPECT_FALSE(log.contains("Flush port"));
    EXPECT_TRUE(log[log.size() - 3].startsWith("Error: The serial port was lost: " + device + ": "))
        << log.join('|').toStdString();
    EXPECT_EQ(log.mid(log.size() - 2), QStringList({"Close port", "End of reading net"}));
    const QByteArray errorLog = readFile(folder.path("errors.log"));
    EXPECT_EQ(errorLog.count("\t1000\tError 1000: " + device.toUtf8() + ": "), 4) << errorLog.constData();
}

// A slow meter costs only its own reading (2400 bit/s, answers paced on the wire). Meter 1
// answers every frame 750 ms late, after the time-out of 500 ms: its late first answer is
// read during the second try, and its answer to that try is still on the line when meter 2
// is due. Meter 2's request waits until the line is quiet, so meters 2 and 3 are each asked
// once and read; sent into that answer, meter 2's tries would all have failed.
TEST_F(SimulatedStation, SlowMeterCostsOnlyItsOwnReading)
{
    SKIP_WITHOUT_TELEGRAMS();
    QByteArray longTelegram;
    ASSERT_TRUE(ReadHexFile(QStringLiteral(QUELLMARK_SOURCE_DIR "/data/demo/landis+gyr_ultraheat_t230.hex"), longTelegram));
    MeterConfig slow;
    slow.primaryAddress = 1;
    slow.telegrams << longTelegram;
    slow.fault.mode = MeterFaultMode::Late;
    slow.fault.lateMs = 750;
    QString error;
    ASSERT_GE(sim.addMeter(slow, &error), 0) << error.toStdString();
    addMeter(2, {"GWF-MTKcoder.hex"});
    addMeter(3, {"example_data_01.hex"});
    sim.setBaudrate(2400);
    sim.setWireTiming(true);
    start(OneNetSettings("Slow", 2, 1, 500, 3).constData());

    const ReadoutRun run = engine->Readout(files.get());
    ASSERT_TRUE(run.ConfigurationLoaded);
    EXPECT_TRUE(run.Errors.empty()) << readFile(folder.path("errors.log")).constData();
    QStringList keys;
    for (const ReadoutRow &row : run.Rows)
        keys << row.Identification;
    EXPECT_EQ(keys.join(' ').toStdString(), "00100101 00100201 00100301");
    EXPECT_EQ(receivedFrames().count(hexBytes("10 7B 01 7C 16")), 2);
    EXPECT_EQ(receivedFrames().count(hexBytes("10 7B 02 7D 16")), 1);
    EXPECT_EQ(receivedFrames().count(hexBytes("10 7B 03 7E 16")), 1);
}

// A line that carries noise without a pause never goes quiet: each try waits for it no
// longer than the time-out plus the wire time of the longest frame, and the run ends with
// the meter's error instead of hanging. The meter's acknowledge may be found among the
// noise, its telegram not: the error is 1000 or 1001.
TEST_F(SimulatedStation, LineOfContinuousNoiseEndsWithinTheBound)
{
    SKIP_WITHOUT_TELEGRAMS();
    addMeter(1, {"GWF-MTKcoder.hex"});
    sim.setBaudrate(2400);
    sim.setWireTiming(true);
    sim.setNoise(true);
    start(OneNetSettings("Noisy", 2, 0, 300, 1).constData());

    QElapsedTimer timer;
    timer.start();
    const ReadoutRun run = engine->Readout(files.get());
    const qint64 elapsed = timer.elapsed();
    ASSERT_TRUE(run.ConfigurationLoaded);
    ASSERT_EQ(run.Errors.size(), 1u);
    EXPECT_TRUE(run.Errors[0].Code == 1000 || run.Errors[0].Code == 1001) << run.Errors[0].Code;
    EXPECT_TRUE(run.Rows.empty());

    // Per SND_NKE try: the quiet before it, the pause, the bounded wait for a quiet line and
    // the acknowledge. Per REQ_UD2 try: the two pauses, the bounded quiet wait, the start of
    // a frame and its rest. Then the fixed steps of opening and closing the port.
    const qint64 quietWait = 300 + WireTimeMs(LongestFrameBytes, 2400);
    const qint64 perSndNke = SndNkeLeadMs + 20 + quietWait + 300;
    const qint64 perReqUd2 = 20 + 20 + quietWait + 300 + 300 + WireTimeMs(LongestFrameBytes, 2400);
    const qint64 bound = ReadoutEngine::PortSettleMs + 2 * ReadoutEngine::PortStepMs + 2 * perSndNke
                         + (run.Errors[0].Code == 1001 ? 2 * perReqUd2 : 0) + 3 * ReadoutEngine::NetEndStepMs + 1000;
    EXPECT_LT(elapsed, bound);
    EXPECT_GT(sim.noiseBytesSent(), 0);
}

namespace {

// A CI 0x72 telegram of the meter at `address` with one 8-bit energy record (kWh, as sent)
// per value, and the access number given.
QByteArray EnergyTelegram(int address, std::uint8_t access, const QList<int> &values)
{
    QByteArray user = hexBytes("08") + char(address) + hexBytes("72 44 44 44 44 2D 2C 01 04") + char(access)
                      + hexBytes("00 00 00");
    for (int value : values)
        user += hexBytes("01 06") + char(value);
    QByteArray frame = hexBytes("68") + char(user.size()) + char(user.size()) + hexBytes("68") + user;
    std::uint8_t sum = 0;
    for (char c : user)
        sum = static_cast<std::uint8_t>(sum + static_cast<std::uint8_t>(c));
    return frame + char(sum) + hexBytes("16");
}

// Net 1 with one meter at 1 that answers in two telegrams, ten values V01 to V10.
QByteArray TwoTelegramSettings(int baudrate, int timeOut)
{
    QByteArray text = "[Options]\r\nNets=1\r\n[Record]\r\nFile=sum.csv\r\nFileView=sumview.csv\r\n";
    text += QStringLiteral("[NET_001]\r\nName=Late\r\nPort=1\r\nBaudrate=%1\r\nRepeat=2\r\nCommandPause=20\r\n"
                           "NKEToUD2Pause=0\r\nMBusDevices=1\r\nTimeOut=%2\r\n")
                .arg(baudrate).arg(timeOut).toLatin1();
    text += "[NET_001_DEV_001]\r\nEnabled=1\r\nName=Twin\r\nMBusAddress=1\r\nMaxMBusFrames=2\r\nNumberOfValues=10\r\n";
    for (int v = 1; v <= 10; ++v)
        text += QString::asprintf("[NET_001_DEV_001_VAL_%02i]\r\nName=V%02i\r\n", v, v).toLatin1();
    return text;
}

struct LateTwinCase {
    const char *name;
    int baudrate;
    int timeOut;
    int lateMs;
    bool read;   // the answers land in the retries' time-outs; else the meter fails
};

void PrintTo(const LateTwinCase &c, std::ostream *out)
{
    *out << c.name;
}

class LateTwoTelegramMeter : public SimulatedStation, public ::testing::WithParamInterface<LateTwinCase> {};

} // namespace

// A meter with two telegrams (values 1 to 5, then 101 to 105) that answers every frame after
// the time-out, at the pace of the line: its answer to a first try comes during the second.
// The answer it still owes to that second try (the first telegram again, its frame count
// bit unchanged) would come during the request for the second telegram. Every variable
// holds its own telegram's value, or the meter fails with its error; never the first
// telegram's values under the second telegram's variables.
TEST_P(LateTwoTelegramMeter, EveryValueStaysWithItsTelegram)
{
    const LateTwinCase &c = GetParam();
    MeterConfig meter;
    meter.primaryAddress = 1;
    meter.telegrams << EnergyTelegram(1, 0x21, {1, 2, 3, 4, 5}) << EnergyTelegram(1, 0x22, {101, 102, 103, 104, 105});
    meter.fault.mode = MeterFaultMode::Late;
    meter.fault.lateMs = c.lateMs;
    QString error;
    ASSERT_GE(sim.addMeter(meter, &error), 0) << error.toStdString();
    sim.setBaudrate(c.baudrate);
    sim.setWireTiming(true);
    start(TwoTelegramSettings(c.baudrate, c.timeOut).constData());

    const ReadoutRun run = engine->Readout(files.get());
    ASSERT_TRUE(run.ConfigurationLoaded);
    QStringList values;
    for (const ReadoutRow &row : run.Rows) {
        const int variable = row.Identification.right(2).toInt();
        const int expected = variable <= 5 ? variable : 100 + variable - 5;
        EXPECT_EQ(row.Value, QString::number(expected)) << row.Identification.toStdString();
        values << row.Value;
    }
    if (c.read) {
        EXPECT_EQ(values.join(' ').toStdString(), "1 2 3 4 5 101 102 103 104 105");
        EXPECT_TRUE(run.Errors.empty()) << readFile(folder.path("errors.log")).constData();
    } else {
        // Whether its late acknowledge still counted depends on a few milliseconds of the
        // line; either way the meter fails with an error and no value.
        ASSERT_EQ(run.Errors.size(), 1u) << readFile(folder.path("errors.log")).constData();
        EXPECT_TRUE(run.Errors[0].Code == 1000 || run.Errors[0].Code == 1001) << run.Errors[0].Code;
        EXPECT_TRUE(run.Rows.empty());
    }
    // The meter's repeat was never decoded as the second telegram.
    EXPECT_FALSE(readingLogTexts(folder.path("logReadingNet1.txt")).contains(
        "NET_001_DEV_001: the meter sent its previous telegram again instead of the next one"));
}

INSTANTIATE_TEST_SUITE_P(
    Speeds, LateTwoTelegramMeter,
    ::testing::Values(LateTwinCase{"at2400", 2400, 400, 600, true},
                      LateTwinCase{"at2400TooLateForTheRetry", 2400, 400, 900, false},
                      LateTwinCase{"at300", 300, 1500, 1800, true}),
    [](const ::testing::TestParamInfo<LateTwinCase> &info) { return std::string(info.param.name); });

// Stray bytes in front of answers with one try per frame: a meter whose answers start with
// junk, one whose answers come behind a stray 0xE5, and a healthy one are all read; the
// reading log counts the bytes skipped.
TEST_F(SimulatedStation, StrayBytesBeforeAnswersCostNoReading)
{
    SKIP_WITHOUT_TELEGRAMS();
    const struct {
        int address;
        QByteArray junk;
    } meters[] = {{1, hexBytes("00 55 A3")}, {2, hexBytes("E5")}, {3, QByteArray()}};
    for (const auto &m : meters) {
        MeterConfig meter;
        meter.primaryAddress = m.address;
        QByteArray telegram;
        ASSERT_TRUE(ReadHexFile(framesDir() + "/test-frames/GWF-MTKcoder.hex", telegram));
        meter.telegrams << telegram;
        if (!m.junk.isEmpty()) {
            meter.fault.mode = MeterFaultMode::Junk;
            meter.fault.junk = m.junk;
        }
        QString error;
        ASSERT_GE(sim.addMeter(meter, &error), 0) << error.toStdString();
    }
    start(OneNetSettings("Stray", 1, 0, 300, 3).constData());

    const ReadoutRun run = engine->Readout(files.get());
    ASSERT_TRUE(run.ConfigurationLoaded);
    EXPECT_TRUE(run.Errors.empty()) << readFile(folder.path("errors.log")).constData();
    EXPECT_FALSE(QFile::exists(folder.path("errors.log")));
    QStringList keys;
    for (const ReadoutRow &row : run.Rows)
        keys << row.Identification;
    EXPECT_EQ(keys.join(' ').toStdString(), "00100101 00100201 00100301");
    const QStringList log = readingLogTexts(folder.path("logReadingNet1.txt"));
    EXPECT_EQ(log.count("NET_001_DEV_001: 3 stray bytes before the answers skipped"), 2) << log.join('|').toStdString();
    EXPECT_EQ(log.count("NET_001_DEV_002: 1 stray bytes before the answers skipped"), 1) << log.join('|').toStdString();
    EXPECT_TRUE(log.filter("NET_001_DEV_003: ").filter("stray").isEmpty());
}

// A slow meter answers its first SND_NKE and REQ_UD2 only during the third try; the
// acknowledges and telegrams it owes to the second and third tries must not answer for the
// meters after it. The absent meter at 2 gets 1000 (never "answered" by a stray 0xE5 and
// then asked for data in vain), the meter at 3 is read.
TEST_F(SimulatedStation, SlowMetersLateAnswersAnswerForNoOtherMeter)
{
    SKIP_WITHOUT_TELEGRAMS();
    addMeter(1, {"GWF-MTKcoder.hex"}, 0, MeterFaultMode::Late, 1200);
    addMeter(3, {"example_data_01.hex"});
    start(OneNetSettings("Slow", 3, 0, 400, 3).constData());

    const ReadoutRun run = engine->Readout(files.get());
    ASSERT_TRUE(run.ConfigurationLoaded);
    QList<int> errors;
    for (const ReadoutError &error : run.Errors)
        errors << error.DeviceAddress * 10000 + error.Code;
    EXPECT_EQ(errors, QList<int>({2 * 10000 + 1000}));
    QStringList keysWithSerial;
    for (const ReadoutRow &row : run.Rows)
        keysWithSerial << row.Identification + ' ' + row.SerialNumber;
    EXPECT_EQ(keysWithSerial.join(' ').toStdString(), "00100101 00182007 00100301 03575845");
    EXPECT_EQ(receivedFrames().count(hexBytes("10 7B 02 7D 16")), 0);
}

// A meter's 64-bit counter beyond the digits a double holds is written as the meter sent it.
TEST_F(SimulatedStation, SixtyFourBitCounterIsWrittenExactly)
{
    QByteArray user = hexBytes("08 05 72 78 56 34 12 2D 2C 01 04 2A 00 00 00  07 06 08 07 06 05 04 03 02 01");
    QByteArray telegram = hexBytes("68") + char(user.size()) + char(user.size()) + hexBytes("68") + user;
    std::uint8_t sum = 0;
    for (char c : user)
        sum = static_cast<std::uint8_t>(sum + static_cast<std::uint8_t>(c));
    telegram += char(sum) + hexBytes("16");
    MeterConfig meter;
    meter.primaryAddress = 5;
    meter.telegrams << telegram;
    QString error;
    ASSERT_GE(sim.addMeter(meter, &error), 0) << error.toStdString();
    start("[Options]\r\nNets=1\r\n[Record]\r\nFile=sum.csv\r\nFileView=sumview.csv\r\n"
          "[NET_001]\r\nName=Counter\r\nPort=1\r\nBaudrate=2400\r\nRepeat=1\r\nCommandPause=20\r\n"
          "NKEToUD2Pause=0\r\nMBusDevices=5\r\nTimeOut=1000\r\n"
          "[NET_001_DEV_005]\r\nEnabled=1\r\nName=Counter\r\nMBusAddress=5\r\nNumberOfValues=1\r\n"
          "[NET_001_DEV_005_VAL_01]\r\nName=Energy\r\nUnit=kWh\r\n");

    const ReadoutRun run = engine->Readout(files.get());
    ASSERT_EQ(run.Rows.size(), 1u);
    // 0x0102030405060708
    EXPECT_EQ(run.Rows[0].Value, "72623859790382856");
    EXPECT_TRUE(readFile(folder.path("sum.csv")).contains("\tEnergy\t72623859790382856\tkWh\t"));
}
