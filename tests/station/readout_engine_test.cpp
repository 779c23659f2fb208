// The readout engine on a fake port whose answers come from simulated meters, on the fast
// clock: every pause of a run costs nothing, and the frames on the line are exact.
#include "station/readout_engine.h"

#include "common/ini_file.h"
#include "common/lang.h"
#include "fake_port.h"
#include "fast_clock.h"
#include "recording_station_ui.h"
#include "mbus/bus.h"
#include "station/configuration.h"
#include "station/error_record.h"
#include "station/record_files.h"
#include "temp_data_folder.h"
#include "tools/meter_simulator/hex_file.h"
#include "tools/meter_simulator/simulated_bus.h"
#include "tools/meter_simulator/slave_frames.h"
#include "telegrams.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <functional>
#include <memory>

using namespace test_support;
using namespace station;
using namespace meter_simulator;

namespace {

// Tests the station's readout engine end to end over a fake serial port. Rig joins a settings
// text, the M-Bus class, a simulated meter bus, a recording UI and a listener to one engine. Each
// write the engine makes to the port is parsed into requests, recorded, and answered by the
// simulated meters with replies delivered on the port after their line time. Tests change settings
// or meters, run one readout, and compare the request sequence, rows, errors, reading log and
// error log with exact texts. Some tests wrap port.onWrite to stop, cancel or drop a frame at a
// chosen request; others test address selection, the net scope and the row filter alone.
QString framesDir()
{
    return TelegramsDir();
}

// Loads a telegram from the hex files beside the test frames. A file that cannot be read adds a
// test failure without ending the test, and whatever bytes were read are still returned.
QByteArray telegram(const QString &name)
{
    QByteArray bytes;
    QString error;
    if (!ReadHexFile(framesDir() + "/test-frames/" + name, bytes, &error))
        ADD_FAILURE() << name.toStdString() << ": " << error.toStdString();
    return bytes;
}

// Listener that only counts and records what the engine reports, so tests can check how often
// controls were disabled, which devices were announced and how many rows were added.
class RecordingListener : public ReadoutListener {
public:
    std::function<bool()> stop;
    QStringList progress;
    int rows = 0;
    int disables = 0;
    // An unset stop function means the run is never asked to stop.
    bool stopRequested() override { return stop && stop(); }
    // Counts only the calls that turn controls off; turning them back on adds nothing, so one full
    // run gives 1.
    void enableControls(bool on) override { disables += on ? 0 : 1; }
    void progressRow(const QString &net, const QString &device) override { progress << net + "/" + device; }
    void rowAdded(const ReadoutRow &) override { ++rows; }
};

// One net "Boiler room" on COM1: a heat meter at 1 (six records), a water meter by its
// secondary address 12345678 at 501, a meter at 3 that answers in two telegrams.
const char *kBaseSettings = R"(
[Options]
Nets=1
[NET_001]
Name=Boiler room
Port=1
Baudrate=2400
Repeat=2
CommandPause=20
NKEToUD2Pause=2
MBusDevices=1,501,3
TimeOut=300
WakeUpBytes=0
[NET_001_DEV_001]
Enabled=1
Name=Heat meter
Type=Heat
MBusAddress=1
NumberOfValues=4
[NET_001_DEV_001_VAL_01]
Name=Energy
Unit=kWh
Multiplier=2
[NET_001_DEV_001_VAL_02]
Name=Volume
Unit=m3
Multiplier=0,01
[NET_001_DEV_001_VAL_03]
Enabled=0
Name=Power
[NET_001_DEV_001_VAL_04]
Name=Flow
Unit=l/h
Multiplier=abc
[NET_001_DEV_501]
Enabled=1
Name=Water
Type=Water
SecondaryMBusAddress=12345678
ExtendedID=0
MBusAddress=501
NumberOfValues=2
[NET_001_DEV_501_VAL_01]
Name=Fabrication
[NET_001_DEV_501_VAL_02]
Name=Volume
Unit=m3
[NET_001_DEV_003]
Enabled=1
Name=Twin
Type=Heat
MBusAddress=3
MaxMBusFrames=3
NumberOfValues=8
[NET_001_DEV_003_VAL_01]
Name=Energy
[NET_001_DEV_003_VAL_02]
Enabled=0
[NET_001_DEV_003_VAL_03]
Enabled=0
[NET_001_DEV_003_VAL_04]
Enabled=0
[NET_001_DEV_003_VAL_05]
Enabled=0
[NET_001_DEV_003_VAL_06]
Enabled=0
[NET_001_DEV_003_VAL_07]
Name=Fabrication
[NET_001_DEV_003_VAL_08]
Name=Volume
)";

// Members are built in declaration order, and that order is needed: config takes settings and ui,
// errors takes config, and engine takes bus, config, ui, errors and listener. Each of these must
// be declared after what it uses, or it would be handed an object not yet built.
struct Rig {
    TempDataFolder folder;
    // The fake clock starts at 10.3.2026 14:00:00, which is why record dates and times and the
    // error log stamps below begin with those values.
    FastClock clock{QDateTime(QDate(2026, 3, 10), QTime(14, 0, 0))};
    IniFile settings;
    IniFile definitions{QStringLiteral(QUELLMARK_SOURCE_DIR "/data/MBusdef.ini")};
    FakePort port;
    TMBUS bus;
    SimulatedBus meters;
    RequestReader reader;
    RecordingStationUi ui;
    RecordingListener listener;
    StationConfiguration config{&settings, &ui};
    ErrorRecord errors{config, nullptr, &ui};
    ReadoutEngine engine{bus, config, &ui, &errors, &listener};
    QList<Request> requests;

    // The settings are loaded from kBaseSettings and the bus gets the fake port and the definition
    // file. The write hook then makes the simulated meters the other end of the line.
    Rig()
    {
        settings.SetText(QString::fromLatin1(kBaseSettings));
        bus.Attach(&port);
        bus.DefinitionFile = &definitions;
        port.onWrite = [this](FakePort &p, const QByteArray &bytes) {
            // The reader and the simulator work in microseconds, so the clock's milliseconds are
            // scaled by 1000.
            const std::int64_t nowUs = AppClock().tickMs() * 1000;
            reader.feed(bytes.constData(), int(bytes.size()), nowUs);
            Request request;
            // One write may hold several requests, so every complete request the reader has is
            // taken before returning. Each request is recorded before the meters see it, so
            // requestTexts lists even requests that get no answer.
            while (reader.next(request)) {
                requests << request;
                // Each emission is delivered after its distance from now in whole milliseconds.
                // For example, a reply due at nowUs + 45 500 µs is delivered 45 ms later, because
                // integer division drops the rest.
                for (const LineEmission &e : meters.handle(request, nowUs, 2400))
                    p.deliver(e.bytes, (e.atUs - nowUs) / 1000);
            }
        };
    }
    // Adds a simulated meter answering at the primary address with the named telegram files in
    // order, one per data request.
    int addMeter(int primary, const QStringList &telegramFiles, std::uint32_t id = 0,
                 MeterFaultMode fault = MeterFaultMode::None)
    {
        QList<QByteArray> telegrams;
        for (const QString &name : telegramFiles)
            telegrams << telegram(name);
        return addMeterTelegrams(primary, telegrams, id, fault);
    }
    int addMeterTelegrams(int primary, const QList<QByteArray> &telegrams, std::uint32_t id = 0,
                          MeterFaultMode fault = MeterFaultMode::None)
    {
        MeterConfig meter;
        meter.primaryAddress = primary;
        meter.telegrams = telegrams;
        // An id of 0 leaves the meter without an identity, so it cannot be reached by secondary
        // address. Any other id gives it one with that id and a fixed manufacturer code.
        if (id != 0) {
            MeterIdentity identity;
            identity.id = id;
            identity.manufacturer = 0x1E35;   // "GWF"
            meter.identity = identity;
        }
        meter.fault.mode = fault;
        QString error;
        // A config that fails preparation is reported as a test failure, but the meter is still
        // added.
        EXPECT_TRUE(PrepareMeterConfig(meter, &error)) << error.toStdString();
        return meters.addMeter(meter);
    }
    // Net 2 "NET_002" on COM2 with the heat meter at 1.
    void addSecondNet()
    {
        settings.WriteString("Options", "Nets", "1,2");
        settings.WriteString("NET_002", "MBusDevices", "1");
        settings.WriteString("NET_002", "Port", "2");
        settings.WriteString("NET_002_DEV_001", "Enabled", "1");
        settings.WriteString("NET_002_DEV_001", "MBusAddress", "1");
    }
    // The meter at primary 0 has no primary address in the settings; it is reached only as device
    // 501 through secondary address 12345678. The meter at 3 answers its first and second data
    // request with a different telegram each.
    void addStandardMeters()
    {
        addMeter(1, {"example_data_01.hex"});
        addMeter(0, {"GWF-MTKcoder.hex"}, 0x12345678);
        addMeter(3, {"kamstrup_382_005.hex", "GWF-MTKcoder.hex"});
    }
    // The requests as short texts: "NKE 1", "SEL 12345678", "UD2 253 7B" ...
    QStringList requestTexts() const
    {
        QStringList texts;
        for (const Request &r : requests) {
            // Turns each request into a short text. Kinds without their own case fall back to the
            // library's kind name.
            switch (r.kind) {
            case RequestKind::SndNke: texts << QString("NKE %1").arg(r.a); break;
            case RequestKind::ReqUd2:
                // Address and control byte in two-digit hex; for a=253, c=0x7B this gives "UD2 253
                // 7B".
                texts << QString("UD2 %1 %2").arg(r.a).arg(r.c, 2, 16, QChar('0')).toUpper();
                break;
            case RequestKind::Selection:
                // The four selection bytes are printed from data[3] down to data[0]. Bytes 78 56
                // 34 12 in data[0..3] therefore read "SEL 12345678". No upper-casing is done here.
                texts << QString("SEL %1%2%3%4")
                             .arg(std::uint8_t(r.data[3]), 2, 16, QChar('0'))
                             .arg(std::uint8_t(r.data[2]), 2, 16, QChar('0'))
                             .arg(std::uint8_t(r.data[1]), 2, 16, QChar('0'))
                             .arg(std::uint8_t(r.data[0]), 2, 16, QChar('0'));
                break;
            default: texts << RequestKindName(r.kind);
            }
        }
        return texts;
    }
    // A missing log file yields the single line "<no log>", so a comparison fails with a readable
    // message instead of an empty list.
    QStringList logLines(int net) const
    {
        QFile file(folder.path(QString("logReadingNet%1.txt").arg(net)));
        if (!file.open(QIODevice::ReadOnly))
            return {"<no log>"};
        QStringList lines;
        for (const QByteArray &line : file.readAll().split('\n')) {
            if (line.isEmpty())
                continue;
            // Every log line must end in CR before the LF it was split on.
            EXPECT_TRUE(line.endsWith('\r'));
            // "10.3.2026 14:00:00  text": the stamp is two fields and two blanks.
            const int at = line.indexOf("  ");
            // The text after the first double blank, without its CR. "10.3.2026 14:00:00  Net:
            // 1\r" gives "Net: 1".
            lines << QString::fromUtf8(line.mid(at + 2).chopped(1));
        }
        return lines;
    }
    // A missing error log counts as no errors.
    QStringList errorLines() const
    {
        QFile file(folder.path("errors.log"));
        if (!file.open(QIODevice::ReadOnly))
            return {};
        QStringList lines;
        for (const QByteArray &line : file.readAll().split('\n')) {
            if (!line.isEmpty())
                lines << QString::fromUtf8(line.chopped(1));
        }
        return lines;
    }
    // Runs every net with a fixed record date and time, which appear as the last two fields of
    // every row.
    ReadoutRun run() { return engine.ReadAllNets("10.3.2026", "14:00:00"); }
};

// One text per row, its fields joined by '|', so whole rows can be compared at once.
QStringList rowTexts(const ReadoutRows &rows)
{
    QStringList texts;
    for (const ReadoutRow &row : rows)
        texts << row.fields().join('|');
    return texts;
}

TEST(ReadoutEngine, ReadsPrimarySecondaryAndMultiFrameMeters)
{
    SKIP_WITHOUT_TELEGRAMS();
    Rig rig;
    rig.addStandardMeters();
    const ReadoutRun run = rig.run();

    EXPECT_TRUE(run.ConfigurationLoaded);
    EXPECT_FALSE(run.Stopped);
    EXPECT_TRUE(run.Errors.empty());
    // Phase one resets or selects every device before phase two asks any for data. The secondary
    // meter is selected again and then read at 253, the M-Bus address of the selected device. The
    // twin's two data requests differ only in bit 0x20 of the control byte (7B, then 5B).
    EXPECT_EQ(rig.requestTexts(),
              QStringList({"NKE 1", "SEL 12345678", "NKE 3",
                           "UD2 1 7B",
                           "SEL 12345678", "UD2 253 7B",
                           "UD2 3 7B", "UD2 3 5B"}));
    // Coefficient 1 ignores the multiplier 2; coefficient 0.1 is replaced by 0.01; the
    // disabled third value gives no row but keeps its place; a multiplier of letters gives
    // NODATA. The twin meter's values 1, 7 and 8 come from two telegrams in one count.
    EXPECT_EQ(rowTexts(run.Rows),
              QStringList({
                  "00100101|Boiler room|Heat meter|03575845|Energy|1389817|kWh|Heat|10.3.2026|14:00:00",
                  "00100102|Boiler room|Heat meter|03575845|Volume|50464.7|m3|Heat|10.3.2026|14:00:00",
                  "00100104|Boiler room|Heat meter|03575845|Flow|NODATA|l/h|Heat|10.3.2026|14:00:00",
                  "00150101|Boiler room|Water|12345678|Fabrication|182007|-|Water|10.3.2026|14:00:00",
                  "00150102|Boiler room|Water|12345678|Volume|269|m3|Water|10.3.2026|14:00:00",
                  "00100301|Boiler room|Twin|14839120|Energy|0|-|Heat|10.3.2026|14:00:00",
                  "00100307|Boiler room|Twin|00182007|Fabrication|182007|-|Heat|10.3.2026|14:00:00",
                  "00100308|Boiler room|Twin|00182007|Volume|269|-|Heat|10.3.2026|14:00:00",
              }));
    // The identification is the three-digit net, the three-digit device and the two-digit value:
    // 00150102 is net 001, device 501, value 02. Eight rows give eight rowAdded calls.
    EXPECT_EQ(rig.listener.rows, 8);
    EXPECT_EQ(rig.listener.progress,
              QStringList({"Boiler room/Heat meter", "Boiler room/Water", "Boiler room/Twin"}));
    EXPECT_EQ(rig.listener.disables, 1);
    // The run closes the net's port when it is done.
    EXPECT_FALSE(rig.port.isOpen());

    // The first ten lines repeat the net's settings as read; then come all the SND_NKE results,
    // then the data results. The unparsable multiplier is logged under its value's section.
    EXPECT_EQ(rig.logLines(1),
              QStringList({"Version: " + QStringLiteral(QUELLMARK_VERSION), "Net: 1",
                           "Port: COM1", "Baudrate: 2400bps", "Repeat: 2", "CommandPause: 20",
                           "Repeat: 2", "NkeToUd2Pause: 2", "TimeOut: 300", "WakeUpBytes: 0",
                           "Start reading",
                           "NET_001_DEV_001: SND_NKE -> OK", "NET_001_DEV_501: SND_NKE -> OK",
                           "NET_001_DEV_003: SND_NKE -> OK",
                           "NET_001_DEV_001: REQ_UD2 -> OK",
                           "NET_001_DEV_001_VAL_04: NODATA, multiplier abc",
                           "NET_001_DEV_501: REQ_UD2 -> OK",
                           "NET_001_DEV_003: REQ_UD2 -> OK", "NET_001_DEV_003: REQ_UD2 -> OK",
                           "Flush port", "Close port", "Close port ok", "End of reading net"}));
    // The net's TimeOut and CommandPause are copied onto the bus.
    EXPECT_EQ(rig.bus.TimeOut, 300);
    EXPECT_EQ(rig.bus.CommandPause, 20);
    EXPECT_TRUE(rig.ui.statusHistory.contains("Waiting for the conversion"));
    EXPECT_EQ(rig.ui.panels[0], "NET_001");
    EXPECT_EQ(rig.ui.panels[1], "COM1");
    EXPECT_EQ(rig.ui.panels[2], "2400bps");
}

// Values the meter marks as not valid (BCD digits above 9, a date-time with its time-invalid
// bit) are recorded as NODATA, never as a made-up number; the values beside them as sent.
TEST(ReadoutEngine, ValuesTheMeterMarksInvalidAreRecordedAsNoData)
{
    // A single device with three values: value 1 has no multiplier, value 2 is a date-time, and
    // value 3, disabled in the base settings, is turned on as a volume.
    Rig rig;
    rig.settings.WriteString("NET_001", "MBusDevices", "1");
    rig.settings.WriteString("NET_001_DEV_001", "NumberOfValues", "3");
    rig.settings.WriteString("NET_001_DEV_001_VAL_01", "Multiplier", "");
    rig.settings.WriteString("NET_001_DEV_001_VAL_02", "Name", "Read at");
    rig.settings.WriteString("NET_001_DEV_001_VAL_02", "Unit", "");
    rig.settings.WriteString("NET_001_DEV_001_VAL_02", "Multiplier", "");
    rig.settings.WriteString("NET_001_DEV_001_VAL_03", "Enabled", "1");
    rig.settings.WriteString("NET_001_DEV_001_VAL_03", "Name", "Volume");
    rig.settings.WriteString("NET_001_DEV_001_VAL_03", "Unit", "m3");
    // Identification 12345678, KAM; BCD "DD B4 EB DD" energy, an invalid date-time, a volume.
    QByteArray frame = QByteArray::fromHex("6800006808017278563412" "2D2C" "01" "04" "2A" "00" "0000"
                                           "0C06" "DDB4EBDD" "046D" "AD0D0F34" "0413" "E8030000" "0016");
    // The length bytes start as 00 and are set to the frame size less six (the four header bytes,
    // the checksum and the stop byte), so the records above can vary.
    frame[1] = frame[2] = static_cast<char>(frame.size() - 6);
    FixChecksum(frame);
    rig.addMeterTelegrams(1, {frame});
    const ReadoutRun run = rig.run();

    EXPECT_TRUE(run.Errors.empty());
    // The rows are compared as one joined string, so a mismatch prints as whole lines.
    EXPECT_EQ(rowTexts(run.Rows).join('\n').toStdString(),
              QStringList({
                  "00100101|Boiler room|Heat meter|12345678|Energy|NODATA|kWh|Heat|10.3.2026|14:00:00",
                  "00100102|Boiler room|Heat meter|12345678|Read at|NODATA||Heat|10.3.2026|14:00:00",
                  "00100103|Boiler room|Heat meter|12345678|Volume|1000.000|m3|Heat|10.3.2026|14:00:00",
              }).join('\n').toStdString());
    const QStringList log = rig.logLines(1);
    // Each NODATA value leaves its own log line with the reason, under its value's section.
    EXPECT_TRUE(log.contains("NET_001_DEV_001_VAL_01: NODATA, value not valid")) << log.join('\n').toStdString();
    EXPECT_TRUE(log.contains("NET_001_DEV_001_VAL_02: NODATA, value not valid"));
}

TEST(ReadoutEngine, MeterErrorsAreRecordedAndTheRunGoesOn)
{
    SKIP_WITHOUT_TELEGRAMS();
    Rig rig;
    // Devices 2, 502 and 4 exist only in the settings written here. Device 2 has no simulated
    // meter, 502's secondary address holds letters, and 4 answers with a two-telegram meter's
    // first file.
    rig.settings.WriteString("NET_001", "MBusDevices", "1,2,3,502,4");
    rig.settings.WriteString("NET_001_DEV_002", "Enabled", "1");
    rig.settings.WriteString("NET_001_DEV_002", "Name", "Silent");
    rig.settings.WriteString("NET_001_DEV_002", "MBusAddress", "2");
    rig.settings.WriteString("NET_001_DEV_502", "Enabled", "1");
    rig.settings.WriteString("NET_001_DEV_502", "Name", "Letters");
    rig.settings.WriteString("NET_001_DEV_502", "MBusAddress", "502");
    rig.settings.WriteString("NET_001_DEV_502", "SecondaryMBusAddress", "12AB5678");
    rig.settings.WriteString("NET_001_DEV_004", "Enabled", "1");
    rig.settings.WriteString("NET_001_DEV_004", "Name", "Dreamer");
    rig.settings.WriteString("NET_001_DEV_004", "MBusAddress", "4");
    // Fewer values than the meter has records: the heat meter's values 2 to 4 left in the
    // value table must not pair with the dreamer's second record.
    rig.settings.WriteString("NET_001_DEV_004", "NumberOfValues", "1");
    rig.settings.WriteString("NET_001_DEV_003", "Name", "Ack only");
    rig.addMeter(1, {"example_data_01.hex"});
    rig.addMeter(3, {"kamstrup_382_005.hex"}, 0, MeterFaultMode::AcknowledgeOnly);
    rig.addMeter(4, {"GWF-MTKcoder.hex"});

    const ReadoutRun run = rig.run();

    // Errors come in the order of the device list, not phase by phase: no reply 1000 for 2, bad
    // address 1002 for 502, no data 1001 for 3.
    ASSERT_EQ(run.Errors.size(), 3u);
    EXPECT_EQ(run.Errors[0].Code, 1000);
    EXPECT_EQ(run.Errors[0].DeviceAddress, 2);
    EXPECT_EQ(run.Errors[0].DeviceName, "Silent");
    EXPECT_EQ(run.Errors[1].Code, 1002);
    EXPECT_EQ(run.Errors[1].DeviceAddress, 502);
    EXPECT_EQ(run.Errors[2].Code, 1001);
    EXPECT_EQ(run.Errors[2].DeviceAddress, 3);
    EXPECT_EQ(run.Errors[2].NetName, "Boiler room");
    // Two tries each; nothing is sent to the meter with letters in its secondary address,
    // nothing asked of the silent one; the meter after the failures is still read.
    EXPECT_EQ(rig.requestTexts(),
              QStringList({"NKE 1", "NKE 2", "NKE 2", "NKE 3", "NKE 4",
                           "UD2 1 7B", "UD2 3 7B", "UD2 3 7B", "UD2 4 7B"}));
    // The silent, refused and acknowledge-only devices give no rows; heat meter value 3 is
    // disabled.
    ASSERT_EQ(run.Rows.size(), 4u);   // 3 of the heat meter, 1 of the dreamer
    EXPECT_EQ(run.Rows.back().DeviceName, "Dreamer");
    EXPECT_EQ(run.Rows.back().Identification, "00100401");

    const QStringList errors = rig.errorLines();
    ASSERT_EQ(errors.size(), 3);
    // Only the first seven characters of the time are fixed, since the fast clock moves on during
    // the run.
    EXPECT_TRUE(errors[0].startsWith("10.3.2026\t14:00:0")) << errors[0].toStdString();
    // Error log fields are tab-separated: date, time, device address, an empty field, code and
    // text.
    EXPECT_TRUE(errors[0].endsWith("\t2\t\t1000\tError 1000"));
    EXPECT_TRUE(errors[1].endsWith("\t502\t\t1002\tError 1002"));
    EXPECT_TRUE(errors[2].endsWith("\t3\t\t1001\tError 1001"));

    const QStringList log = rig.logLines(1);
    EXPECT_TRUE(log.contains("NET_001_DEV_002: SND_NKE -> No Reply"));
    EXPECT_TRUE(log.contains("The device has no valid secondary address"));
    EXPECT_FALSE(log.contains("NET_001_DEV_502: SND_NKE -> OK"));
    // The acknowledge-only meter passes SND_NKE, so its failure is logged at the data step.
    EXPECT_TRUE(log.contains("NET_001_DEV_003: UD2 -> No reply"));
    EXPECT_TRUE(rig.ui.statusHistory.contains("The device has no valid secondary address"));
}

TEST(ReadoutEngine, AddressesThatNameNoMeterAreRefused)
{
    SKIP_WITHOUT_TELEGRAMS();
    Rig rig;
    // The meter answers at 44, which is 300 modulo 256. Configured address 300 would therefore
    // reach it if cut to a byte, so an empty request list proves the address was refused before
    // sending.
    rig.addMeter(44, {"example_data_01.hex"});
    rig.settings.WriteString("NET_001", "MBusDevices", "1");
    rig.settings.WriteString("NET_001_DEV_001", "MBusAddress", "300");   // 300 would be 44 in a byte
    const ReadoutRun run = rig.run();
    EXPECT_TRUE(rig.requests.isEmpty());
    EXPECT_TRUE(run.Rows.empty());

    // Primary addresses 0 to 250 pass and 251 to 500 or negatives fail. From 501 on, the secondary
    // address decides: one to eight digits pass, while letters, empty text, nine digits or a
    // leading blank fail.
    struct Case { int address; const char *secondary; bool ok; };
    const Case cases[] = {
        {0, "", true}, {250, "", true}, {251, "", false}, {500, "", false}, {-1, "", false},
        {501, "12345678", true}, {999, "1", true}, {501, "12AB5678", false}, {501, "", false},
        {501, "123456789", false}, {501, " 1234", false},
    };
    // After the run the configuration is loaded, so CurrentDevice is net 1's first device and each
    // case can rewrite its secondary address.
    rig.config.DeviceIndex = 0;
    for (const Case &c : cases) {
        rig.config.CurrentDevice().SecondaryMBusAddress = QString::fromLatin1(c.secondary);
        // Presetting 7 shows that a passing primary case really wrote its address to the bus.
        rig.bus.Address = 7;
        EXPECT_EQ(rig.engine.SelectDeviceAddress(c.address), c.ok) << c.address << " " << c.secondary;
        if (c.ok && c.address <= 250) {
            EXPECT_EQ(rig.bus.Address, c.address);
        }
        // For 501 and above, refused or not, the bus is expected to hold the configured secondary
        // text.
        if (c.address >= 501) {
            EXPECT_EQ(rig.bus.SecondaryAddress, QString::fromLatin1(c.secondary));
        }
    }
    EXPECT_TRUE(rig.ui.statusHistory.contains("The device has no valid address"));
}

TEST(ReadoutEngine, NetsThatCannotBeReadAreSkipped)
{
    SKIP_WITHOUT_TELEGRAMS();
    Rig rig;
    rig.settings.WriteString("Options", "Nets", "1,2,3,4,5,6");
    // Net 1: port refused. Net 2: broken device list. Net 3: disabled. Net 4: no devices.
    // Net 5: no enabled device. Net 6: read.
    rig.port.openResults = {false};
    rig.settings.WriteString("NET_002", "MBusDevices", "3]");
    rig.settings.WriteString("NET_003", "Enabled", "0");
    rig.settings.WriteString("NET_004", "MBusDevices", "");
    // Net 5 lists device 7, which has no section, so the net has a device but none is enabled.
    rig.settings.WriteString("NET_005", "MBusDevices", "7");
    rig.settings.WriteString("NET_006", "MBusDevices", "1");
    rig.settings.WriteString("NET_006", "Port", "6");
    rig.settings.WriteString("NET_006_DEV_001", "Enabled", "1");
    rig.settings.WriteString("NET_006_DEV_001", "MBusAddress", "1");
    rig.settings.WriteString("NET_006_DEV_001", "NumberOfValues", "1");
    rig.addMeter(1, {"example_data_01.hex"});

    // Pauses are measured from here, so sleeps made while building the rig do not count.
    const std::int64_t slept = rig.clock.sleptMs();
    const ReadoutRun run = rig.run();

    ASSERT_EQ(run.Rows.size(), 1u);
    EXPECT_EQ(run.Rows[0].Identification, "00600101");
    // Skips the ten settings lines that open each read net's log; after them the refused open is
    // the only line.
    EXPECT_EQ(rig.logLines(1).mid(10),
              QStringList({"Error: The serial port can not be opened: open refused by the test"}));
    // QUELLMARK_VERSION is joined to "Version: " as adjacent string literals. Nets skipped before
    // the port print only the version, the net and the reason.
    EXPECT_EQ(rig.logLines(2), QStringList({"Version: " QUELLMARK_VERSION, "Net: 2",
                                            "Error load config of devices"}));
    EXPECT_EQ(rig.logLines(3), QStringList({"Version: " QUELLMARK_VERSION, "Net: 3",
                                            "Net is dissabled"}));
    EXPECT_EQ(rig.logLines(4), QStringList({"Version: " QUELLMARK_VERSION, "Net: 4",
                                            "The network has no configured devices"}));
    EXPECT_EQ(rig.logLines(5), QStringList({"Version: " QUELLMARK_VERSION, "Net: 5",
                                            "The network has no enabled devices"}));
    EXPECT_EQ(rig.logLines(6).last(), "End of reading net");
    EXPECT_TRUE(rig.ui.statusHistory.contains("Error: The serial port can not be opened: open refused by the test"));
    EXPECT_TRUE(rig.ui.statusHistory.contains("Error load config of devices"));
    EXPECT_TRUE(rig.ui.statusHistory.contains("The network has no enabled devices"));
    // Only net 1 and net 6 touched the port; the refused one was not left open.
    EXPECT_EQ(rig.port.calls.filter("port ").join(','), "port 1,port 6");
    EXPECT_FALSE(rig.port.isOpen());
    // Two empty nets cost 200 ms each, a read net 450 ms before the port and 3 s after.
    EXPECT_GE(rig.clock.sleptMs() - slept, 2 * 200 + 2 * 450 + 3000);
}

TEST(ReadoutEngine, NoNetStillRewritesTheRecordFiles)
{
    Rig rig;
    // An empty net list still loads as a configuration; it just has nothing to read.
    rig.settings.WriteString("Options", "Nets", "");
    RecordFiles files(&rig.ui);
    // Readout, unlike ReadAllNets, also writes the record files and takes its date and time from
    // the clock.
    const ReadoutRun run = rig.engine.Readout(&files);
    EXPECT_TRUE(run.ConfigurationLoaded);
    EXPECT_TRUE(run.Rows.empty());
    EXPECT_TRUE(rig.port.calls.isEmpty());
    EXPECT_TRUE(QFile::exists(rig.folder.path("sum.csv")));
    EXPECT_TRUE(QFile::exists(rig.folder.path("sumview.csv")));
    EXPECT_EQ(run.RecordDate, "10.3.2026");
    EXPECT_EQ(run.RecordTime, "14:00:00");
}

TEST(ReadoutEngine, ConfigurationThatCannotBeLoadedReadsNothing)
{
    FastClock clock;
    TMBUS bus;
    FakePort port;
    bus.Attach(&port);
    RecordingStationUi ui;
    // A configuration without settings cannot load, so the run ends before any net is touched.
    StationConfiguration config(nullptr, &ui);
    ReadoutEngine engine(bus, config, &ui);
    const ReadoutRun run = engine.ReadAllNets("1.1.2026", "00:00:00");
    EXPECT_FALSE(run.ConfigurationLoaded);
    EXPECT_TRUE(run.Rows.empty());
    EXPECT_TRUE(port.calls.isEmpty());
    EXPECT_TRUE(ui.statusHistory.contains("Error loading config"));
}

TEST(ReadoutEngine, StopDuringPhaseOneEndsTheDeviceLoops)
{
    SKIP_WITHOUT_TELEGRAMS();
    Rig rig;
    rig.addSecondNet();
    rig.addStandardMeters();
    // Stop is pressed while the first device is being reset.
    bool stopped = false;
    // The stop flag turns true after the first write, which is the first device's reset.
    rig.listener.stop = [&]() { return stopped; };
    // The hook copies the previous handler into inner. Assigning to onWrite while the lambda
    // called it through the member would make it call itself.
    rig.port.onWrite = [&, inner = rig.port.onWrite](FakePort &p, const QByteArray &bytes) {
        inner(p, bytes);
        stopped = true;
    };
    const ReadoutRun run = rig.run();

    EXPECT_TRUE(run.Stopped);
    EXPECT_TRUE(run.Rows.empty());
    // Only the first reset went out; the other devices and the whole of phase two were skipped.
    EXPECT_EQ(rig.requestTexts(), QStringList({"NKE 1"}));
    EXPECT_FALSE(rig.ui.statusHistory.contains("Waiting for the conversion"));
    // Both nets were still opened and closed.
    EXPECT_EQ(rig.port.calls.filter("port ").join(','), "port 1,port 2");
    EXPECT_EQ(rig.logLines(2).last(), "End of reading net");
    EXPECT_FALSE(rig.port.isOpen());
}

TEST(ReadoutEngine, StopLaterKeepsTheRowsReadSoFar)
{
    SKIP_WITHOUT_TELEGRAMS();
    Rig rig;
    rig.addStandardMeters();
    // Stop turns true once a row exists, so it is first seen after the heat meter's three rows.
    rig.listener.stop = [&]() { return rig.listener.rows > 0; };
    const ReadoutRun run = rig.run();
    EXPECT_TRUE(run.Stopped);
    EXPECT_EQ(run.Rows.size(), 3u);   // the heat meter's; phase 2 ends before the next
}

// The program is asked to close (a shutdown signal) as the twin meter's first frame is asked
// for, its answer already on the line: that frame is kept, its second one is not asked for and
// is no error of the meter, the net's port is closed, and the second net is not opened at all.
TEST(ReadoutEngine, CancelledBusEndsTheRunAndKeepsItsRows)
{
    SKIP_WITHOUT_TELEGRAMS();
    Rig rig;
    rig.addSecondNet();
    rig.addStandardMeters();
    rig.port.onWrite = [&, inner = rig.port.onWrite](FakePort &p, const QByteArray &bytes) {
        inner(p, bytes);
        // Cancelled is set only after inner has delivered the answer, so that frame is already on
        // the line when the engine sees the cancel.
        if (bytes == QByteArray::fromHex("107B037E16"))
            rig.bus.Cancelled = true;
    };
    const ReadoutRun run = rig.run();

    EXPECT_TRUE(run.Stopped);
    // 3 heat meter rows, 2 water meter rows and the twin's value 1, the one row from its first
    // telegram.
    EXPECT_EQ(run.Rows.size(), 6u);   // the heat meter's, the water meter's, the twin's first
    EXPECT_TRUE(run.Errors.empty());
    EXPECT_TRUE(rig.errorLines().isEmpty());
    EXPECT_EQ(rig.requestTexts().count("UD2 3 7B"), 1);
    EXPECT_EQ(rig.requestTexts().count("UD2 3 5B"), 0);
    // Net 2's port is never opened once the bus is cancelled.
    EXPECT_EQ(rig.port.calls.filter("port ").join(','), "port 1");
    EXPECT_EQ(rig.logLines(1).last(), "End of reading net");
    EXPECT_FALSE(rig.logLines(1).join('|').contains("NET_001_DEV_003: UD2 -> No reply"));
    EXPECT_FALSE(rig.port.isOpen());
}

TEST(ReadoutEngine, FirstNetOfTheProgramIsWokenTwice)
{
    SKIP_WITHOUT_TELEGRAMS();
    Rig rig;
    rig.addSecondNet();
    rig.settings.WriteString("NET_001", "WakeUpBytes", "7");
    rig.settings.WriteString("NET_002", "WakeUpBytes", "7");
    rig.addStandardMeters();
    // Counts writes that are exactly seven 0x55 bytes, the configured WakeUpBytes count.
    auto bursts = [&]() {
        int count = 0;
        for (const FakePort::Write &w : rig.port.writes)
            count += w.bytes == QByteArray(7, char(0x55)) ? 1 : 0;
        return count;
    };
    // The pending flag belongs to the engine, not to a run, so it is checked before and after.
    EXPECT_TRUE(rig.engine.firstWakeUpPending());
    rig.run();
    // The first run wakes net 1 twice and net 2 once, giving 3. Later runs wake each net once,
    // giving 2.
    EXPECT_EQ(bursts(), 3);
    EXPECT_TRUE(rig.ui.statusHistory.contains(QString::fromUtf8("Buzení")));
    EXPECT_FALSE(rig.engine.firstWakeUpPending());
    rig.port.writes.clear();
    rig.run();
    EXPECT_EQ(bursts(), 2);
}

TEST(ReadoutEngine, SelectedNetScopePutsEveryFlagBack)
{
    TempDataFolder folder;
    IniFile settings;
    // Net 1 is enabled, net 2 has a lower-case "enabled=0" key, and net 3 has no Enabled key.
    settings.SetText("[Options]\nNets=1,2,3\n[NET_001]\nEnabled=1\n[NET_002]\nenabled=0\n[NET_003]\nName=x\n");
    const QString before = settings.Text();
    StationConfiguration config(&settings);
    ASSERT_TRUE(config.LoadConfiguration());
    {
        // Choosing index 1 (net 2) enables it and disables every other net in the settings
        // themselves, so a reload shows the choice.
        SelectedNetScope scope(config, 1);
        EXPECT_FALSE(settings.ReadBool("NET_001", "Enabled", true));
        EXPECT_TRUE(settings.ReadBool("NET_002", "Enabled", false));
        EXPECT_FALSE(settings.ReadBool("NET_003", "Enabled", true));
        ASSERT_TRUE(config.LoadConfiguration());
        EXPECT_FALSE(config.NetTable[0].Enabled);
        EXPECT_TRUE(config.NetTable[1].Enabled);
    }
    // After the scope the flags are as before. The missing key is removed again, and net 2 keeps
    // the value 0.
    EXPECT_TRUE(config.NetTable[0].Enabled);
    EXPECT_FALSE(config.NetTable[1].Enabled);
    EXPECT_TRUE(config.NetTable[2].Enabled);
    EXPECT_FALSE(settings.ValueExists("NET_003", "Enabled"));
    EXPECT_EQ(settings.ReadString("NET_002", "Enabled", ""), "0");
    // Compared ignoring case, since the rewritten key may not keep its lower-case spelling.
    EXPECT_EQ(settings.Text().toLower(), before.toLower());

    // Yields (net number, name) pairs in list order.
    const auto nets = FillNetChoice(config);
    ASSERT_EQ(nets.size(), 3u);
    EXPECT_EQ(nets[2].first, 3);
    EXPECT_EQ(nets[2].second, "x");
}

TEST(ReadoutEngine, SelectedNetScopeLeavesNoSectionBehind)
{
    // Net 4 has no section of its own, net 1 is listed twice: after the scope the text
    // is exactly what it was, so a later save writes the file unchanged.
    IniFile settings;
    // Net 4 has no section and net 1 appears at indexes 0 and 2.
    settings.SetText("[Options]\nNets=1,4,1\n[NET_001]\nName=a\nEnabled=0\n");
    const QString before = settings.Text();
    StationConfiguration config(&settings);
    ASSERT_TRUE(config.LoadConfiguration());
    for (int chosen : {0, 1, 2}) {
        {
            // Choices are indexes into the net list, so 0 and 2 both name net 1.
            SelectedNetScope scope(config, chosen);
            EXPECT_TRUE(settings.SectionExists("NET_004"));
        }
        EXPECT_FALSE(settings.SectionExists("NET_004")) << chosen;
        // The settings text must match byte for byte, including the removed section for net 4.
        EXPECT_EQ(settings.Text(), before) << chosen;
    }
}

// Records what the run reported for one net and, once phase 1 reaches that net,
// takes the settings away, so the values of its devices cannot be loaded.
class SettingsThief : public RecordingListener {
public:
    // Must be set before the run; progressRow dereferences it for the chosen net.
    StationConfiguration *config = nullptr;
    QString netName;
    void progressRow(const QString &net, const QString &device) override
    {
        RecordingListener::progressRow(net, device);
        // From here on the configuration has no settings, so loading that net's value definitions
        // fails.
        if (net == netName)
            config->setSettings(nullptr);
    }
};

TEST(ReadoutEngine, ValuesThatCannotBeLoadedSkipOnlyThatDevice)
{
    SKIP_WITHOUT_TELEGRAMS();
    Rig rig;
    rig.addSecondNet();
    rig.settings.WriteString("NET_002", "Name", "Cellar");
    rig.addStandardMeters();
    SettingsThief thief;
    thief.config = &rig.config;
    thief.netName = "Cellar";
    // The thief replaces the rig's listener for this run.
    rig.engine.setListener(&thief);
    RecordFiles files(&rig.ui);

    const ReadoutRun run = rig.engine.Readout(&files);

    // Net 1 was read whole; net 2's meter acknowledged but was never asked for data.
    ASSERT_EQ(run.Rows.size(), 8u);
    EXPECT_EQ(run.Rows.back().Identification, "00100308");
    // Net 1 needs eight requests, so the ninth onward belong to net 2. Only the reset went out,
    // and no data request.
    EXPECT_EQ(rig.requestTexts().mid(8), QStringList({"NKE 1"}));
    const QStringList log = rig.logLines(2);
    EXPECT_TRUE(log.contains("NET_002_DEV_001: Error loading config of values"));
    EXPECT_EQ(log.last(), "End of reading net");
    EXPECT_TRUE(rig.ui.statusHistory.contains("Error loading config of values"));
    EXPECT_FALSE(rig.port.isOpen());
    // The rows read before the failure reach the record files.
    QFile output(rig.folder.path("sum.csv"));
    ASSERT_TRUE(output.open(QIODevice::ReadOnly));
    // One CRLF line end per row in the sum file: the eight rows read before the failure.
    EXPECT_EQ(output.readAll().count("\r\n"), 8);
}

TEST(ReadoutEngine, LostFrameEndsTheDevicesFrames)
{
    SKIP_WITHOUT_TELEGRAMS();
    // The twin meter answers its first REQ_UD2 only. Asking on after the lost second
    // frame would pair a later frame's records with the second frame's values.
    Rig rig;
    rig.addStandardMeters();
    int twinRequests = 0;
    rig.port.onWrite = [&, inner = rig.port.onWrite](FakePort &p, const QByteArray &bytes) {
        // Matches 5-byte frames to address 3 whose control byte, masked with 0xDF, is 0x5B. Both
        // 0x7B and 0x5B pass, since they differ only in bit 0x20.
        const bool toTwin = bytes.size() == 5 && std::uint8_t(bytes[0]) == 0x10
                            && (std::uint8_t(bytes[1]) & 0xDF) == 0x5B && bytes[2] == 3;
        if (toTwin && ++twinRequests > 1) {
            // The dropped request is still recorded, so the request list shows it was sent.
            rig.requests << Request{};
            rig.requests.back().kind = RequestKind::ReqUd2;
            rig.requests.back().a = 3;
            rig.requests.back().c = std::uint8_t(bytes[1]);
            // Returning without calling inner means no meter sees the request and nothing answers.
            return;
        }
        inner(p, bytes);
    };
    const ReadoutRun run = rig.run();

    // The first six requests are the resets, the selections and the other two meters' reads. The
    // twin's lost second frame is asked for twice with the same control byte, and nothing more is
    // asked.
    EXPECT_EQ(rig.requestTexts().mid(6), QStringList({"UD2 3 7B", "UD2 3 5B", "UD2 3 5B"}));
    ASSERT_EQ(run.Errors.size(), 1u);
    EXPECT_EQ(run.Errors[0].Code, 1001);
    EXPECT_EQ(run.Errors[0].DeviceAddress, 3);
    // 3 heat meter rows, 2 water meter rows and only the twin's value 1.
    ASSERT_EQ(run.Rows.size(), 6u);
    EXPECT_EQ(run.Rows.back().Identification, "00100301");
    // Ten settings lines, "Start reading", three resets, the heat meter's data and NODATA lines,
    // and the water meter's line come first, so the twin's lines begin at index 17.
    EXPECT_EQ(rig.logLines(1).mid(17, 3),
              QStringList({"NET_001_DEV_003: REQ_UD2 -> OK", "NET_001_DEV_003: UD2 -> No reply",
                           "Flush port"}));
}

// A telegram of 80 records: the first 64 are kept, the reading log line says that 16 were
// left out, and the next telegram's record still pairs with value 81.
TEST(ReadoutEngine, RecordsBeyondSixtyFourAreCountedInTheLogAndKeepTheirPlaces)
{
    Rig rig;
    rig.settings.WriteString("NET_001", "MBusDevices", "1");
    rig.settings.WriteString("NET_001_DEV_001", "MaxMBusFrames", "2");
    rig.settings.WriteString("NET_001_DEV_001", "NumberOfValues", "81");
    // Only values 1, 64 and 81 are enabled, each with multiplier 0.001; asprintf's %02i names the
    // sections VAL_01 to VAL_81.
    for (int v = 1; v <= 81; ++v) {
        const QString section = QString::asprintf("NET_001_DEV_001_VAL_%02i", v);
        rig.settings.WriteString(section, "Enabled", v == 1 || v == 64 || v == 81 ? "1" : "0");
        rig.settings.WriteString(section, "Name", QString::asprintf("Value %i", v));
        rig.settings.WriteString(section, "Multiplier", "0.001");
    }
    // Builds a frame from the fixed header, the records and a checksum and stop placeholder. Its
    // length bytes are set and its checksum fixed, as above.
    const auto frameOf = [](const QByteArray &records) {
        QByteArray frame = QByteArray::fromHex("6800006808017278563412" "2D2C" "01" "04" "2A" "00" "0000")
                           + records + QByteArray::fromHex("0016");
        frame[1] = frame[2] = static_cast<char>(frame.size() - 6);
        FixChecksum(frame);
        return frame;
    };
    QByteArray eighty;
    // The i-th of the first 64 records carries the byte i, so value 64 reads 64 × 0.001 = 0.064.
    for (int i = 1; i <= 64; ++i)
        eighty += QByteArray::fromHex("0113") + static_cast<char>(i);
    // The 16 records after the first 64 are the ones the engine leaves out.
    for (int i = 65; i <= 80; ++i)
        eighty += QByteArray::fromHex("0013");
    rig.addMeterTelegrams(1, {frameOf(eighty), frameOf(QByteArray::fromHex("0413E8030000"))});
    const ReadoutRun run = rig.run();

    EXPECT_TRUE(run.Errors.empty());
    QStringList keys;
    for (const ReadoutRow &row : run.Rows)
        keys << row.Identification + ' ' + row.Value;
    // Value 81 is the second telegram's record. It keeps its place because numbering counts all 80
    // records of the first telegram, including the 16 left out.
    EXPECT_EQ(keys.join(", ").toStdString(), "00100101 0.001, 00100164 0.064, 00100181 1.000");
    const QStringList log = rig.logLines(1);
    // Only the telegram with the overflow gets the count; the second one logs the plain OK line.
    EXPECT_TRUE(log.contains("NET_001_DEV_001: REQ_UD2 -> OK, 16 records after the first 64 left out"))
        << log.join('\n').toStdString();
    EXPECT_TRUE(log.contains("NET_001_DEV_001: REQ_UD2 -> OK"));
}

TEST(ReadoutEngine, QuickReadsKeepRowsWhoseVariableHoldsTheWord)
{
    ReadoutRows rows(5);
    const char *names[] = {"Energy", "energy", "Energy tariff 2", "Volume", "Return temperature"};
    for (int i = 0; i < 5; ++i)
        rows[size_t(i)].Variable = names[i];
    // Matching is case sensitive: "Energy" and "Energy tariff 2" are kept, and lower-case "energy"
    // is not.
    EXPECT_EQ(FilterRowsByVariable(rows, QuickReadWord(QuickRead::Energy)).size(), 2u);
    EXPECT_EQ(FilterRowsByVariable(rows, QuickReadWord(QuickRead::Temperature)).size(), 0u);
    EXPECT_EQ(FilterRowsByVariable(rows, QuickReadWord(QuickRead::ReturnTemperature)).size(), 1u);
    EXPECT_EQ(QuickReadWord(QuickRead::SupplyTemperature), "Supply temperature");
    // Filtering an empty row list gives an empty list.
    EXPECT_TRUE(FilterRowsByVariable(ReadoutRows(), "Flow").empty());
}

} // namespace

// A net whose port cannot be opened read none of its meters: each enabled one gets error
// 1000 (and so an alarm), and the failure, with the device and the system's reason, is
// what the status bar shows once the record files are written. A refused permission names
// the group the user must join.
TEST(ReadoutEngine, PortThatCannotBeOpenedFailsEveryEnabledDeviceVisibly)
{
    // Each case is a reason given by the port, the group it names, and the text expected after the
    // opening error text.
    struct Case {
        const char *reason;
        const char *group;
        const char *why;   // what the texts add after "can not be opened: "
    };
    const Case cases[] = {
        {"/dev/ttyS0: Permission denied", "dialout", "/dev/ttyS0: Permission denied - the user must be in group dialout"},
        {"/dev/ttyUSB3: No such file or directory", "", "/dev/ttyUSB3: No such file or directory"},
    };
    // A fresh rig for each case, so files and counts do not carry over.
    for (const Case &c : cases) {
        Rig rig;
        // With the twin disabled, only devices 1 and 501 are enabled, so two errors are expected.
        rig.settings.WriteString("NET_001_DEV_003", "Enabled", "0");
        // The one open attempt is refused with the case's reason and group.
        rig.port.openResults = {false};
        rig.port.openError = c.reason;
        rig.port.openErrorGroup = c.group;
        RecordFiles files(&rig.ui);
        const ReadoutRun run = rig.engine.Readout(&files);

        const QString expected = QStringLiteral("Error: The serial port can not be opened: ") + c.why;
        // The status bar is left on the failure text; "Done..." appears in its history before it.
        EXPECT_EQ(rig.ui.status(), expected);
        EXPECT_EQ(run.FailureText, rig.ui.status());
        EXPECT_TRUE(rig.ui.statusHistory.contains("Done..."));
        EXPECT_TRUE(rig.logLines(1).contains(expected)) << rig.logLines(1).join('|').toStdString();
        const QStringList errors = rig.errorLines();
        ASSERT_EQ(errors.size(), 2);
        // Each enabled device's error line carries the same reason after "Error 1000: ".
        EXPECT_TRUE(errors[0].endsWith(QStringLiteral("\t1\t\t1000\tError 1000: ") + c.why)) << errors[0].toStdString();
        EXPECT_TRUE(errors[1].endsWith(QStringLiteral("\t501\t\t1000\tError 1000: ") + c.why)) << errors[1].toStdString();
        ASSERT_EQ(run.Errors.size(), 2u);
        EXPECT_EQ(run.Errors[1].DeviceName, "Water");
        EXPECT_EQ(run.Errors[1].Detail, c.why);
        EXPECT_TRUE(rig.requests.isEmpty());
    }
}

// While a meter is asked for its data, the device panel names that meter, not the one
// asked before it.
TEST(ReadoutEngine, DevicePanelNamesTheMeterBeingAsked)
{
    SKIP_WITHOUT_TELEGRAMS();
    Rig rig;
    rig.addStandardMeters();
    // Records the address byte of each data request with what the device panel showed at the
    // moment it was written.
    QStringList shown;
    const auto original = rig.port.onWrite;
    rig.port.onWrite = [&](FakePort &port, const QByteArray &bytes) {
        const auto control = bytes.size() > 1 ? static_cast<std::uint8_t>(bytes[1]) : 0;
        // Data requests are 5-byte frames with control 0x7B or 0x5B. The panel is read before the
        // original handler runs and the meters answer.
        if (bytes.size() == 5 && (control == 0x7B || control == 0x5B))
            shown << QString("%1 %2").arg(std::uint8_t(bytes[2])).arg(rig.ui.panels[StationUi::PanelDevice]);
        original(port, bytes);
    };
    rig.run();
    // The secondary meter is asked at 253 but named by its configured device; the twin appears
    // once for each of its two frames.
    EXPECT_EQ(shown, QStringList({"1 DEV_001", "253 DEV_501", "3 DEV_003", "3 DEV_003"}));
}
