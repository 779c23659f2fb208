// meter-simulator: simulated M-Bus meters on a pseudo-terminal, for trying the station by hand
// and for the demo. Prints the slave path on its first line, then every frame in and out, and
// runs until it is interrupted (Ctrl+C) or terminated.
#include "common/command_line.h"
#include "tools/meter_simulator/meter_simulator.h"
#include "tools/meter_simulator/scenario.h"

#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QStringList>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace meter_simulator;

namespace {

const char kUsage[] =
    "Usage: meter-simulator [options] [SCENARIO]\n"
    "Simulated M-Bus meters on a pseudo-terminal. Open the printed path as the serial port.\n"
    "\n"
    "  SCENARIO, --scenario FILE  meters, telegrams and faults (format: man meter-simulator)\n"
    "  --meter ADDRESS=FILE       a meter at a primary address answering with a .hex telegram\n"
    "                             (repeatable; added after the scenario's meters)\n"
    "  --frames DIR               folder with telegram files (default: $MBUS_FRAMES_DIR)\n"
    "  --speed N                  line speed in bit/s (default: the speed the port is set to)\n"
    "  --wire-timing              send answers at the pace of the line\n"
    "  --noise                    put noise on the line without a pause\n"
    "  --echo                     hand every byte the station sends back to it\n"
    "  --link PATH                also make PATH a symbolic link to the slave path\n"
    "  --quiet                    print only the slave path\n"
    "  -h, --help                 show this help and end\n"
    "  --version                  show the version and end\n";

const CommandLineSpec kCommandLine{QStringLiteral("meter-simulator"), QString::fromLatin1(kUsage),
                                   {QStringLiteral("--wire-timing"), QStringLiteral("--noise"), QStringLiteral("--echo"),
                                    QStringLiteral("--quiet")},
                                   {QStringLiteral("--scenario"), QStringLiteral("--meter"),
                                    QStringLiteral("--frames"), QStringLiteral("--speed"),
                                    QStringLiteral("--link")},
                                   1};

void printLine(const QString &line)
{
    std::fputs(line.toLocal8Bit().constData(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

// A telegram file as given, or else in a frames folder or its "test-frames" subfolder.
QString findFramesFile(const QString &file, const QStringList &framesDirs)
{
    if (QFileInfo(file).isFile())
        return file;
    for (const QString &dir : framesDirs) {
        for (const QString &candidate : {dir + u'/' + file, dir + QStringLiteral("/test-frames/") + file}) {
            if (QFileInfo(candidate).isFile())
                return candidate;
        }
    }
    return file;
}

int fail(const QString &message)
{
    std::fprintf(stderr, "meter-simulator: %s\n", message.toLocal8Bit().constData());
    return 1;
}

// Why a link may not be made: it leads to a live pseudo-terminal (the kernel removes
// /dev/pts/N when its master closes), which belongs to a running simulator or another
// program, whose station would lose its line. Empty when it may.
QString liveLinkRefusal(const QString &linkPath)
{
    const QByteArray native = QFile::encodeName(linkPath);
    struct stat info {};
    if (::lstat(native.constData(), &info) != 0 || !S_ISLNK(info.st_mode))
        return QString();
    if (::stat(native.constData(), &info) != 0 || !S_ISCHR(info.st_mode))
        return QString();
    return QStringLiteral("%1 leads to the pseudo-terminal %2, which is in use (is another meter-simulator "
                          "running on it?); stop that one or choose another --link")
        .arg(linkPath, QFileInfo(linkPath).symLinkTarget());
}

// Makes linkPath lead to the slave. A link of an earlier run whose simulator has ended is
// replaced; a live one (liveLinkRefusal) and anything that is no link are kept.
bool makeLink(const QString &linkPath, const QString &slave, QString *error)
{
    *error = liveLinkRefusal(linkPath);
    if (!error->isEmpty())
        return false;
    const QByteArray native = QFile::encodeName(linkPath);
    if (QFileInfo(linkPath).isSymLink())
        ::unlink(native.constData());
    // symlink() never replaces: of two simulators starting at once, one gets the link.
    if (::symlink(QFile::encodeName(slave).constData(), native.constData()) != 0) {
        *error = QStringLiteral("cannot create the link %1: %2").arg(linkPath, QString::fromLocal8Bit(std::strerror(errno)));
        if (errno == EEXIST)
            *error += QStringLiteral(" (a file of that name is kept)");
        return false;
    }
    return true;
}

// Removes the link only while it is still this simulator's.
void removeOwnLink(const QString &linkPath, const QString &slave)
{
    if (QFileInfo(linkPath).isSymLink() && QFileInfo(linkPath).symLinkTarget() == slave)
        QFile::remove(linkPath);
}

} // namespace

int main(int argc, char **argv)
{
    const CommandLine commandLine = ParseCommandLine(argc, argv, kCommandLine);
    if (const int code = AnswerCommandLine(commandLine, kCommandLine); code >= 0)
        return code;

    QString scenarioPath = commandLine.files.value(0);
    if (commandLine.has(QStringLiteral("--scenario"))) {
        if (!scenarioPath.isEmpty())
            return fail(QStringLiteral("give the scenario either as SCENARIO or with --scenario, not both"));
        scenarioPath = commandLine.value(QStringLiteral("--scenario"));
    }
    const QString linkPath = commandLine.value(QStringLiteral("--link"));
    QStringList framesDirs = commandLine.values(QStringLiteral("--frames"));
    const bool wireTiming = commandLine.has(QStringLiteral("--wire-timing"));
    const bool noise = commandLine.has(QStringLiteral("--noise"));
    const bool echo = commandLine.has(QStringLiteral("--echo"));
    const bool quiet = commandLine.has(QStringLiteral("--quiet"));
    int speed = -1;
    if (commandLine.has(QStringLiteral("--speed"))) {
        bool ok = false;
        speed = commandLine.value(QStringLiteral("--speed")).toInt(&ok);
        if (!ok || speed < 50 || speed > 1000000)
            return fail(QStringLiteral("--speed needs a speed in bit/s"));
    }
    QList<QPair<int, QString>> quickMeters;
    for (const QString &meterArg : commandLine.values(QStringLiteral("--meter"))) {
        const qsizetype eq = meterArg.indexOf(u'=');
        bool ok = false;
        const int address = eq > 0 ? meterArg.left(eq).toInt(&ok) : -1;
        if (!ok || address < 0 || address > 250 || eq + 1 >= meterArg.size())
            return fail(QStringLiteral("--meter needs ADDRESS=FILE with an address from 0 to 250"));
        quickMeters.append({address, meterArg.mid(eq + 1)});
    }
    framesDirs << DefaultFramesDirs();

    Scenario scenario;
    QString error;
    if (!scenarioPath.isEmpty() && !LoadScenarioFile(scenarioPath, framesDirs, scenario, &error))
        return fail(error);
    for (const auto &[address, file] : std::as_const(quickMeters)) {
        MeterConfig meter;
        if (!MeterFromHexFile(address, findFramesFile(file, framesDirs), meter, &error))
            return fail(error);
        scenario.meters.append(meter);
    }
    if (scenario.meters.isEmpty())
        return fail(QStringLiteral("no meters: give a scenario file or --meter ADDRESS=FILE (see --help)"));
    // Said before the simulator starts, so nothing of the running one is touched.
    if (!linkPath.isEmpty()) {
        if (const QString refusal = liveLinkRefusal(linkPath); !refusal.isEmpty())
            return fail(refusal);
    }
    if (speed > 0)
        scenario.baudrate = speed;
    if (wireTiming)
        scenario.wireTiming = true;
    if (noise)
        scenario.noise = true;
    if (echo)
        scenario.echo = true;

    // Block the stop signals in every thread; the main thread waits for them below.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    MeterSimulator simulator;
    if (!ApplyScenario(scenario, simulator, &error))
        return fail(error);
    if (!quiet)
        simulator.setLogger(printLine);
    if (!simulator.start(&error))
        return fail(error);

    const QString slave = simulator.slavePath();
    if (!linkPath.isEmpty() && !makeLink(linkPath, slave, &error)) {
        simulator.stop();
        return fail(error);
    }
    printLine(slave);
    if (!quiet) {
        for (int i = 0; i < simulator.meterCount(); ++i) {
            const MeterState meter = simulator.meterState(i);
            printLine(QStringLiteral("meter %1 at %2, id %3 %4%5")
                          .arg(i + 1)
                          .arg(meter.primaryAddress)
                          .arg(meter.identity.id, 8, 16, QLatin1Char('0'))
                          .arg(ManufacturerCode(meter.identity.manufacturer),
                               meter.name.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(meter.name)));
        }
    }

    int signal = 0;
    sigwait(&stopSignals, &signal);
    simulator.stop();
    if (!linkPath.isEmpty())
        removeOwnLink(linkPath, slave);
    return 0;
}
