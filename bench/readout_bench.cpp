// Readout run time against the least time the run's fixed pauses and the wire allow: one net
// of 1, 20 and 100 simulated meters at 2400 bit/s, each answer paced at 11 bits per byte.
// Prints, per size, the wall time of ReadAllNets, the lower bound and their ratio, and the
// REQ_UD2 frames the meters received per meter (1.00: every meter asked once). The last
// sizes answer with a 232-byte telegram that takes longer on the wire (1.06 s) than the
// net's TimeOut of 1000 ms.
// --smoke: one meter with short pauses, so ctest keeps the benchmark building and running.
#include "common/clock.h"
#include "common/ini_file.h"
#include "mbus/bus.h"
#include "mbus/termios_port.h"
#include "mbus/transactions.h"
#include "station/configuration.h"
#include "station/readout_engine.h"
#include "station/record_files.h"
#include "tools/meter_simulator/hex_file.h"
#include "tools/meter_simulator/meter_simulator.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

using namespace station;
using namespace meter_simulator;

namespace {

constexpr int kBaudrate = 2400;
constexpr double kBitsPerByte = 11.0;   // start, 8 data, parity, stop
constexpr int kShortFrameBytes = 5;     // SND_NKE, REQ_UD2
constexpr int kAckBytes = 1;

double wireMs(int bytes)
{
    return bytes * kBitsPerByte * 1000.0 / kBaudrate;
}

// A heat meter's RSP_UD: energy, volume, power, flow, supply and return temperature and the
// meter's clock, as a small meter sends them (57 bytes on the wire).
QByteArray heatMeterTelegram(int primaryAddress, int serial)
{
    QByteArray body;
    body += char(0x08);                  // C: RSP_UD
    body += char(primaryAddress);
    body += char(0x72);                  // CI: variable data, long header
    const int bcd = ((serial / 1000 % 10) << 12) | ((serial / 100 % 10) << 8) | ((serial / 10 % 10) << 4) | (serial % 10);
    body += char(bcd & 0xFF);
    body += char(bcd >> 8);
    body += char(0x00);
    body += char(0x10);                  // identification 1000xxxx
    body += char(0x35);
    body += char(0x1E);                  // manufacturer
    body += char(0x01);                  // version
    body += char(0x04);                  // medium: heat
    body += char(0x2A);                  // access number
    body += char(0x00);                  // status
    body += char(0x00);
    body += char(0x00);                  // signature
    const unsigned char records[] = {
        0x0C, 0x06, 0x78, 0x56, 0x34, 0x12,   // energy, 8 BCD digits, kWh
        0x0C, 0x14, 0x21, 0x43, 0x65, 0x00,   // volume, 0.01 m3
        0x0B, 0x2D, 0x50, 0x12, 0x00,         // power, 100 W
        0x0B, 0x3B, 0x40, 0x01, 0x00,         // flow, l/h
        0x0A, 0x5A, 0x17, 0x06,               // supply temperature, 0.1 C
        0x0A, 0x5E, 0x38, 0x04,               // return temperature
        0x04, 0x6D, 0x2A, 0x0E, 0x6A, 0x33,   // date and time
    };
    body.append(reinterpret_cast<const char *>(records), sizeof records);
    unsigned sum = 0;
    for (char c : body)
        sum += static_cast<unsigned char>(c);
    QByteArray frame;
    frame += char(0x68);
    frame += char(body.size());
    frame += char(body.size());
    frame += char(0x68);
    frame += body;
    frame += char(sum & 0xFF);
    frame += char(0x16);
    return frame;
}

struct Settings {
    int meters = 1;
    bool longTelegram = false;   // the 232-byte telegram instead of the 57-byte one
    int repeat = 1;              // tries per transaction; the demo's nets have 3
    int commandPause = 100;      // the loader's defaults
    int nkeToUd2Pause = 2;
    int timeOut = 2500;
};

QString settingsText(const Settings &s)
{
    QString text = QString("[Options]\nNets=1\n[Record]\nFile=sum.csv\nFileView=sumview.csv\n"
                           "[NET_001]\nName=Bench\nPort=1\nBaudrate=%1\nRepeat=%6\nCommandPause=%2\n"
                           "NKEToUD2Pause=%3\nMBusDevices=%4\nTimeOut=%5\n")
                       .arg(kBaudrate).arg(s.commandPause).arg(s.nkeToUd2Pause)
                       .arg(s.meters == 1 ? QString("1") : QString("1-%1").arg(s.meters))
                       .arg(s.timeOut).arg(s.repeat);
    const char *names[] = {"Energy", "Volume", "Power", "Flow", "Supply temperature", "Return temperature"};
    for (int a = 1; a <= s.meters; ++a) {
        text += QString("[NET_001_DEV_%1]\nEnabled=1\nName=Meter %2\nType=Heat\nMBusAddress=%2\nNumberOfValues=6\n")
                    .arg(a, 3, 10, QChar('0')).arg(a);
        for (int v = 1; v <= 6; ++v)
            text += QString("[NET_001_DEV_%1_VAL_%2]\nName=%3\n").arg(a, 3, 10, QChar('0')).arg(v, 2, 10, QChar('0')).arg(names[v - 1]);
    }
    return text;
}

// The least time a run over one net of primary meters can take: the fixed pauses of the
// run and of the transactions, and every byte on the wire; the meters answer at once.
// The simulator hands each answer byte over as it starts on the wire, so an answer's last
// byte is there one byte time (4.6 ms) early: with many meters the ratio may print a
// hair under 1.
double lowerBoundMs(const Settings &s, int answerBytes)
{
    const double net = ReadoutEngine::PortSettleMs + 2.0 * ReadoutEngine::PortStepMs
                       + s.nkeToUd2Pause * double(ReadoutEngine::ConversionStepMs)
                       + 3.0 * ReadoutEngine::NetEndStepMs;
    const double sndNke = SndNkeLeadMs + s.commandPause + wireMs(kShortFrameBytes) + wireMs(kAckBytes);
    // The pause before REQ_UD2, the command pause of the frame itself, the pause after a
    // good answer.
    const double reqUd2 = 3.0 * s.commandPause + wireMs(kShortFrameBytes) + wireMs(answerBytes);
    return net + s.meters * (sndNke + reqUd2);
}

struct Result {
    bool ok = false;
    double wallMs = 0;
    double boundMs = 0;
    int rows = 0;
    int requests = 0;    // REQ_UD2 frames the meters received
};

Result runOnce(const Settings &s, const QString &definitionFile, const QByteArray &longTelegram)
{
    Result result;
    MeterSimulator sim;
    sim.setBaudrate(kBaudrate);
    sim.setWireTiming(true);
    int answerBytes = 0;
    for (int a = 1; a <= s.meters; ++a) {
        MeterConfig meter;
        meter.primaryAddress = a;
        meter.telegrams << (s.longTelegram ? longTelegram : heatMeterTelegram(a, a));
        answerBytes = int(meter.telegrams.first().size());
        QString error;
        if (sim.addMeter(meter, &error) < 0) {
            std::fprintf(stderr, "meter %d refused: %s\n", a, qPrintable(error));
            return result;
        }
    }
    QString error;
    if (!sim.start(&error)) {
        std::fprintf(stderr, "simulator: %s\n", qPrintable(error));
        return result;
    }
    IniFile settings;
    settings.SetText(settingsText(s));
    IniFile definitions(definitionFile);
    TermiosPort port(sim.slavePath());
    TMBUS bus;
    bus.Attach(&port);
    bus.DefinitionFile = &definitions;
    NullStationUi ui;
    StationConfiguration config(&settings, &ui);
    RecordFiles files(&ui);
    ReadoutEngine engine(bus, config, &ui);

    QElapsedTimer timer;
    timer.start();
    const ReadoutRun run = engine.ReadAllNets("1.1.2026", "00:00:00");
    result.wallMs = double(timer.nsecsElapsed()) / 1e6;
    files.WriteRunFiles(run.Rows, config);
    result.rows = int(run.Rows.size());
    result.boundMs = lowerBoundMs(s, answerBytes);
    for (const ReceivedFrame &frame : sim.received())
        result.requests += frame.kind == RequestKind::ReqUd2 ? 1 : 0;
    result.ok = run.ConfigurationLoaded && result.rows == 6 * s.meters && run.Errors.empty();
    if (!result.ok)
        std::fprintf(stderr, "%d meters: %d rows, %d errors\n", s.meters, result.rows, int(run.Errors.size()));
    return result;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const bool smoke = argc > 1 && std::strcmp(argv[1], "--smoke") == 0;

    // The run writes its reading log and record files into a data folder of its own.
    QTemporaryDir dataHome;
    qputenv("XDG_DATA_HOME", dataHome.path().toLocal8Bit());

    QString definitionFile = QCoreApplication::applicationDirPath() + "/MBusdef.ini";
    if (!QFile::exists(definitionFile))
        definitionFile = QStringLiteral(QUELLMARK_SOURCE_DIR "/data/MBusdef.ini");

    // The demo's heat meter: 232 bytes, 1.06 s on the wire at 2400 bit/s.
    QByteArray longTelegram;
    QString longFile = QCoreApplication::applicationDirPath() + "/demo/landis+gyr_ultraheat_t230.hex";
    if (!QFile::exists(longFile))
        longFile = QStringLiteral(QUELLMARK_SOURCE_DIR "/data/demo/landis+gyr_ultraheat_t230.hex");
    if (!ReadHexFile(longFile, longTelegram)) {
        std::fprintf(stderr, "cannot read %s\n", qPrintable(longFile));
        return 1;
    }

    std::vector<Settings> sizes;
    if (smoke) {
        Settings s;
        s.commandPause = 10;
        s.nkeToUd2Pause = 0;
        s.timeOut = 500;
        sizes.push_back(s);
        s.longTelegram = true;
        s.timeOut = 300;
        s.repeat = 3;
        sizes.push_back(s);
    } else {
        for (int n : {1, 20, 100}) {
            Settings s;
            s.meters = n;
            sizes.push_back(s);
        }
        for (int n : {20, 100}) {
            Settings s;
            s.meters = n;
            s.longTelegram = true;
            s.timeOut = 1000;
            s.repeat = 3;
            sizes.push_back(s);
        }
    }

    std::printf("readout_bench: one net at %d bit/s, %g bits per byte on the wire, Repeat 1 (3 with the long telegram)\n",
                kBaudrate, kBitsPerByte);
    std::printf("%7s %9s %8s %13s %8s %9s %10s %7s %9s\n", "meters", "telegram", "TimeOut", "CommandPause",
                "NKE-UD2", "wall_s", "bound_s", "ratio", "req/meter");
    bool allOk = true;
    double worstTimeRatio = 0;
    double worstRequests = 0;
    for (const Settings &s : sizes) {
        const Result r = runOnce(s, definitionFile, longTelegram);
        allOk = allOk && r.ok;
        const double timeRatio = r.boundMs > 0 ? r.wallMs / r.boundMs : 0.0;
        const double requestsPerMeter = double(r.requests) / s.meters;
        worstTimeRatio = std::max(worstTimeRatio, timeRatio);
        worstRequests = std::max(worstRequests, requestsPerMeter);
        std::printf("%7d %7d B %5d ms %10d ms %6d s %9.3f %10.3f %7.3f %9.2f\n", s.meters,
                    s.longTelegram ? int(longTelegram.size()) : int(heatMeterTelegram(1, 1).size()), s.timeOut,
                    s.commandPause, s.nkeToUd2Pause, r.wallMs / 1000.0, r.boundMs / 1000.0, timeRatio,
                    requestsPerMeter);
        std::fflush(stdout);
    }
    std::printf("ratio readout_time_to_bound %.3f yardstick 1.00\n", worstTimeRatio);
    std::printf("ratio readout_requests_per_meter %.2f yardstick 1.00\n", worstRequests);
    return allOk ? 0 : 1;
}
