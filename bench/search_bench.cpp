// Wildcard secondary-address search over simulated buses of 1, 10 and 50 meters (some
// sharing leading digits, one pair colliding down to the last digit): per bus the probes,
// collisions, meters found and the wall time, beside the least time the walk's pauses and
// silent time-outs allow (floor) and the most its time-outs allow (bound). Answers cross the
// pseudo-terminal at once, so the floor leaves out the wire. It also counts the REQ_UD2
// frames the simulated meters received per answered probe (1.00: every probe that a meter
// answered asked for its telegram once).
//   --scale F      every pause and time-out times F (default 1)
//   --device PATH  searches the bus on that serial device or pseudo-terminal instead, prints
//                  "found <identification> <internal address>" per meter and the summary
//   --smoke        one meter at scale 0.05, so ctest keeps the benchmark building and running
#include "common/clock.h"
#include "common/ini_file.h"
#include "mbus/bus.h"
#include "mbus/termios_port.h"
#include "station/config/secondary_search.h"
#include "tools/meter_simulator/meter_simulator.h"
#include "tools/meter_simulator/slave_frames.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <set>
#include <vector>

using namespace station_config;
using namespace meter_simulator;

namespace {

constexpr int kCommandPauseMs = 50;

// A small water meter's RSP_UD (CI 0x72) whose volume record carries the serial, so that
// two meters answering at once garble each other's telegram.
QByteArray waterMeterTelegram(std::uint32_t serial)
{
    QByteArray body;
    body += char(0x08);
    body += char(0x00);
    body += char(0x72);
    for (int i = 0; i < 4; ++i)
        body += char((serial >> (8 * i)) & 0xFF);   // patched by the simulator anyway
    body += char(0x77);
    body += char(0x04);                             // manufacturer
    body += char(0x01);                             // version
    body += char(0x07);                             // medium: water
    body += char(0x11);
    body += char(0x00);
    body += char(0x00);
    body += char(0x00);
    const unsigned char head[] = {0x0C, 0x13};      // volume, 8 BCD digits, litres
    body.append(reinterpret_cast<const char *>(head), sizeof head);
    for (int i = 0; i < 4; ++i)
        body += char((serial >> (8 * i)) & 0xFF);
    const unsigned char tail[] = {0x0B, 0x3B, 0x40, 0x01, 0x00};   // flow
    body.append(reinterpret_cast<const char *>(tail), sizeof tail);
    const char length = char(body.size());
    QByteArray frame = QByteArray(1, char(0x68)) + length + length + char(0x68) + body + char(0x00) + char(0x16);
    FixChecksum(frame);
    return frame;
}

std::uint32_t Bcd(int number)
{
    std::uint32_t bcd = 0;
    for (int shift = 0; shift < 32; shift += 4, number /= 10)
        bcd |= std::uint32_t(number % 10) << shift;
    return bcd;
}

// Identification numbers of a bus of n meters (decimal): the pair 10000001/10000002 that
// collides down to the last digit, then numbers spread over the tree, some sharing digits.
std::vector<int> BusIdentifications(int n)
{
    std::vector<int> ids;
    std::set<int> seen;
    auto add = [&](int id) {
        if (int(ids.size()) < n && seen.insert(id).second)
            ids.push_back(id);
    };
    if (n == 1) {
        add(12345678);
        return ids;
    }
    add(10000001);
    add(10000002);
    for (int i = 0; int(ids.size()) < n; ++i)
        add(((20 + i * 13) % 80 + 20) * 1000000 + (i * 104729) % 1000000);
    return ids;
}

struct Figures {
    SecondarySearch::Statistics stats;
    double wallMs = 0;
    double floorMs = 0;
    double boundMs = 0;
    int requests = -1;   // REQ_UD2 the meters received; -1 where nobody counted them
};

int AnsweredProbes(const SecondarySearch::Statistics &stats)
{
    return stats.collisions + stats.appended + stats.listed + stats.refused;
}

Figures Search(TMBUS &bus, const SearchTiming &timing, double scale, const std::function<void(SecondarySearch &)> &after = nullptr)
{
    IniFile settings;   // in memory: nothing of the search reaches a real settings file
    NullSearchUi ui;
    TMBusNet net;
    net.NetNumber = 1;
    net.Port = 1;
    net.Baudrate = 2400;
    net.Repeat = 1;
    net.CommandPause = int(kCommandPauseMs * scale);
    net.TimeOut = int(1000 * scale);
    SecondarySearch search(bus, settings, ui, net);
    search.setTiming(timing);
    QElapsedTimer timer;
    timer.start();
    search.Run();
    Figures f;
    f.wallMs = double(timer.nsecsElapsed()) / 1e6;
    f.stats = search.statistics();
    const SearchTiming &t = timing;
    const double pause = net.CommandPause;
    const int answered = AnsweredProbes(f.stats);
    const int silent = f.stats.probes - answered;
    const int found = f.stats.appended;
    // Floor: what is waited whatever the meters do.
    f.floorMs = t.portSettleMs + silent * (pause + t.probeTimeOutMs + t.probePauseMs)
                + answered * (pause + t.probePauseMs + t.tryPauseMs + pause)
                + f.stats.collisions * t.collisionPauseMs + found * (t.meterFoundPauseMs + t.foundPauseMs);
    // Bound: every answer as late as the time-outs allow, every collision after all tries.
    f.boundMs = t.portSettleMs + f.stats.probes * (pause + t.probeTimeOutMs + t.probePauseMs)
                + f.stats.collisions * (t.probeTries * (t.tryPauseMs + pause + t.probeTimeOutMs) + t.tryPauseMs + t.collisionPauseMs)
                + (answered - f.stats.collisions) * (t.tryPauseMs + pause + t.probeTimeOutMs)
                + found * (t.meterFoundPauseMs + t.foundPauseMs);
    if (after)
        after(search);
    return f;
}

void PrintHeader()
{
    std::printf("%7s %7s %10s %6s %9s %9s %9s %7s %9s\n", "meters", "probes", "collisions", "found", "wall_s",
                "floor_s", "bound_s", "ratio", "req/probe");
}

double RequestsPerAnsweredProbe(const Figures &f)
{
    const int answered = AnsweredProbes(f.stats);
    return f.requests >= 0 && answered > 0 ? double(f.requests) / answered : 0.0;
}

void PrintRow(const char *meters, const Figures &f)
{
    std::printf("%7s %7d %10d %6d %9.3f %9.3f %9.3f %7.3f", meters, f.stats.probes, f.stats.collisions,
                f.stats.appended + f.stats.listed, f.wallMs / 1000, f.floorMs / 1000, f.boundMs / 1000,
                f.floorMs > 0 ? f.wallMs / f.floorMs : 0.0);
    if (f.requests >= 0)
        std::printf(" %9.2f\n", RequestsPerAnsweredProbe(f));
    else
        std::printf(" %9s\n", "-");
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    bool smoke = false;
    double scale = 1.0;
    QString device;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--smoke") == 0) {
            smoke = true;
        } else if (std::strcmp(argv[i], "--scale") == 0 && i + 1 < argc) {
            scale = std::atof(argv[++i]);
        } else if (std::strcmp(argv[i], "--device") == 0 && i + 1 < argc) {
            device = QString::fromLocal8Bit(argv[++i]);
        } else {
            std::fprintf(stderr, "usage: search_bench [--smoke] [--scale F] [--device PATH]\n");
            return 2;
        }
    }
    if (smoke)
        scale = 0.05;
    if (!(scale > 0)) {
        std::fprintf(stderr, "--scale needs a number above 0\n");
        return 2;
    }
    // The search log goes to a data folder of its own.
    QTemporaryDir dataHome;
    qputenv("XDG_DATA_HOME", dataHome.path().toLocal8Bit());
    IniFile definitions(QCoreApplication::applicationDirPath() + QStringLiteral("/MBusdef.ini"));
    const SearchTiming timing = SearchTiming().scaled(scale);

    if (!device.isEmpty()) {
        TermiosPort port(device);
        TMBUS bus;
        bus.Attach(&port);
        bus.DefinitionFile = &definitions;
        std::printf("search_bench: wildcard search on %s, scale %g\n", qPrintable(device), scale);
        const Figures f = Search(bus, timing, scale, [](SecondarySearch &search) {
            for (const TMBusDevice &d : search.devices()) {
                std::printf("found %s %d\n", qPrintable(d.SecondaryMBusAddress), d.MBusAddress);
            }
        });
        if (f.stats.probes == 0) {
            std::fprintf(stderr, "%s cannot be opened: %s\n", qPrintable(device), qPrintable(port.lastError()));
            return 1;
        }
        PrintHeader();
        PrintRow("-", f);
        return 0;
    }

    std::printf("search_bench: wildcard search at 2400 bit/s, scale %g (time-out %d ms, pauses %d/%d/%d/%d ms)\n",
                scale, timing.probeTimeOutMs, timing.probePauseMs, timing.tryPauseMs, timing.collisionPauseMs,
                timing.meterFoundPauseMs);
    PrintHeader();
    const std::vector<int> sizes = smoke ? std::vector<int>{1} : std::vector<int>{1, 10, 50};
    double worstTimeRatio = 0;
    double worstRequests = 0;
    for (int n : sizes) {
        MeterSimulator sim;
        for (int id : BusIdentifications(n)) {
            MeterConfig meter;
            meter.primaryAddress = 0;
            meter.selectionOnly = true;
            meter.telegrams = {waterMeterTelegram(Bcd(id))};
            MeterIdentity identity;
            identity.id = Bcd(id);
            identity.manufacturer = 0x0477;
            identity.version = 1;
            identity.medium = 7;
            meter.identity = identity;
            QString error;
            if (sim.addMeter(meter, &error) < 0) {
                std::fprintf(stderr, "meter %d refused: %s\n", id, qPrintable(error));
                return 1;
            }
        }
        QString error;
        if (!sim.start(&error)) {
            std::fprintf(stderr, "simulator: %s\n", qPrintable(error));
            return 1;
        }
        TermiosPort port(sim.slavePath());
        TMBUS bus;
        bus.Attach(&port);
        bus.DefinitionFile = &definitions;
        Figures f = Search(bus, timing, scale);
        f.requests = 0;
        for (const ReceivedFrame &frame : sim.received())
            f.requests += frame.kind == RequestKind::ReqUd2 ? 1 : 0;
        PrintRow(QByteArray::number(n).constData(), f);
        worstTimeRatio = std::max(worstTimeRatio, f.floorMs > 0 ? f.wallMs / f.floorMs : 0.0);
        worstRequests = std::max(worstRequests, RequestsPerAnsweredProbe(f));
        if (f.stats.appended != n)
            std::fprintf(stderr, "%d meters on the bus, %d found\n", n, f.stats.appended);
    }
    std::printf("ratio search_time_to_floor %.3f yardstick 1.00\n", worstTimeRatio);
    std::printf("ratio search_requests_per_answered_probe %.2f yardstick 1.00\n", worstRequests);
    return 0;
}
