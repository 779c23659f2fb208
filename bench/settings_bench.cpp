// The settings reads of one readout run: LoadConfiguration, LoadDevices of the net and
// LoadValues of every meter, on a settings file of one net with M meters of V variables
// each (50 x 10, 250 x 10, 250 x 30), as the readout runs them on the window's thread
// between bus transactions. Prints, per size, the time to read the file, the time of the
// run's reads beside the aim of 50 ms, and the time per key read.
// --smoke: the smallest size once, so ctest keeps the benchmark building and running.
#include "common/ini_file.h"
#include "station/configuration.h"
#include "station/station_ui.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

using namespace station;

namespace {

constexpr double kAimMs = 50.0;

// Every key a value section may hold, so the file is as large as a full installation's.
QByteArray settingsText(int meters, int variables)
{
    QByteArray text = "[Options]\r\nLanguage=0\r\nNets=001\r\n[Record]\r\nFile=sum.csv\r\n"
                      "FileView=sumview.csv\r\nPeriod=1:00:00\r\n";
    text += "[NET_001]\r\nName=Boiler house\r\nPort=1\r\nBaudrate=2400\r\nRepeat=3\r\n"
            "CommandPause=100\r\nNKEToUD2Pause=2\r\nTimeOut=2500\r\nMBusDevices=1-"
            + QByteArray::number(meters) + "\r\n";
    for (int m = 1; m <= meters; ++m) {
        const QByteArray device = QByteArray("NET_001_DEV_") + QByteArray::number(m).rightJustified(3, '0');
        text += "[" + device + "]\r\nEnabled=1\r\nName=Heat meter " + QByteArray::number(m)
                + "\r\nType=Heat\r\nMBusAddress=" + QByteArray::number(m) + "\r\nExtendedID=0\r\n"
                "MaxMBusFrames=1\r\nNumberOfValues=" + QByteArray::number(variables) + "\r\n";
        for (int v = 1; v <= variables; ++v) {
            text += "[" + device + "_VAL_" + QByteArray::number(v).rightJustified(2, '0') + "]\r\n"
                    "Enabled=1\r\nName=Variable " + QByteArray::number(v) + "\r\nUnit=kWh\r\n"
                    "Multiplier=1\r\nFunction=\r\nVIF=\r\nDIF=\r\nStorage=\r\nTariff=\r\n";
        }
    }
    return text;
}

struct Figures {
    double readFileMs = 0;
    double runReadsMs = 0;
    long keys = 0;
};

Figures measure(const QString &path, int meters, int variables)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return {};
    file.write(settingsText(meters, variables));
    file.close();

    Figures figures;
    QElapsedTimer timer;
    timer.start();
    IniFile settings(path);
    figures.readFileMs = timer.nsecsElapsed() / 1e6;

    NullStationUi ui;
    StationConfiguration config(&settings, &ui);
    timer.restart();
    bool ok = config.LoadConfiguration();
    for (int n = 0; ok && n < config.NetCount; ++n) {
        config.NetIndex = n;
        ok = config.LoadDevices();
        for (int d = 0; ok && d < config.DeviceCount; ++d) {
            config.DeviceIndex = d;
            config.CurrentDeviceAddress = config.CurrentDevice().MBusAddress;
            ok = config.LoadValues();
        }
    }
    figures.runReadsMs = timer.nsecsElapsed() / 1e6;
    if (!ok)
        std::fprintf(stderr, "the configuration did not load\n");
    // LoadConfiguration ~25 keys and 9 per net, LoadDevices 8 per meter, LoadValues 1 per
    // meter and 9 per variable.
    figures.keys = 25 + 9 + long(meters) * (8 + 1) + long(meters) * variables * 9;
    return figures;
}

}  // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const bool smoke = argc > 1 && std::strcmp(argv[1], "--smoke") == 0;
    QTemporaryDir dir;
    if (!dir.isValid())
        return 1;
    struct Size { int meters; int variables; };
    std::vector<Size> sizes = {{50, 10}, {250, 10}, {250, 30}};
    if (smoke)
        sizes = {{5, 2}};
    std::printf("settings reads of one run (one net), aim: below %.0f ms\n", kAimMs);
    for (const Size &size : sizes) {
        const Figures f = measure(dir.filePath("Tallymere.ini"), size.meters, size.variables);
        std::printf("%3d meters x %2d variables: file read %7.2f ms, run's reads %7.2f ms "
                    "(ratio %.2f to the aim), %.3f us per key\n",
                    size.meters, size.variables, f.readFileMs, f.runReadsMs, f.runReadsMs / kAimMs,
                    f.keys > 0 ? f.runReadsMs * 1000.0 / double(f.keys) : 0.0);
    }
    return 0;
}
