// Two Tallymere programs on one adapter (one pseudo-terminal), each with its own data
// folder and the same schedule, as two stations run by root: each keeps off the line while
// the other reads, and both read their meters.
#include "support/qt_print.h"
#include "telegrams.h"
#include "window_fixture.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QThread>

using namespace test_support;

using namespace window_test;

namespace {

// One net on COM1 with meter 1; the first reading falls due as soon as the station is up.
// The pause between SND_NKE and REQ_UD2 keeps each run on the line for some seconds, so
// the two runs overlap.
QByteArray StationSettings(const QString &line)
{
    return "[Options]\r\nLanguage=0\r\nEnableAlarms=0\r\nNets=001\r\n"
           "[Record]\r\nFile=sum.csv\r\nFileView=sumview.csv\r\nIsPeriod=1\r\nPeriod=1:00:00\r\n"
           "Start=1.1.2026 00:00:00\r\n"
           "[Ports]\r\n1=" + line.toUtf8() + "\r\n"
           "[NET_001]\r\nEnabled=1\r\nName=Shared\r\nPort=1\r\nBaudrate=2400\r\nRepeat=2\r\nCommandPause=20\r\n"
           "NKEToUD2Pause=2\r\nMBusDevices=1\r\nTimeOut=1000\r\nWakeUpBytes=0\r\n"
           "[NET_001_DEV_001]\r\nMBusAddress=1\r\nEnabled=1\r\nName=Meter\r\nNumberOfValues=1\r\nConfiguredValues=1\r\n"
           "[NET_001_DEV_001_VAL_01]\r\nName=Volume\r\nEnabled=1\r\n";
}

struct Station {
    QTemporaryDir home;
    QProcess process;

    QString dataFile(const QString &name) const { return home.filePath(QStringLiteral("Quellmark/") + name); }
    bool read() const { return readFile(dataFile("sum.csv")).contains("00100101\t"); }
};

TEST(TwoStations, OnOneAdapterBothReadTheirMeters)
{
    if (!QFileInfo(programPath("Tallymere")).isExecutable())
        GTEST_SKIP() << "Tallymere is not built";
    SKIP_WITHOUT_TELEGRAMS();
    MeterSimulator sim;
    MeterConfig meter;
    meter.primaryAddress = 1;
    QByteArray telegram;
    ASSERT_TRUE(ReadHexFile(TelegramsDir() + "/test-frames/GWF-MTKcoder.hex", telegram));
    meter.telegrams << telegram;
    QString error;
    ASSERT_GE(sim.addMeter(meter, &error), 0) << error.toStdString();
    ASSERT_TRUE(sim.start(&error)) << error.toStdString();

    Station stations[2];
    for (Station &station : stations) {
        writeFile(station.dataFile("Tallymere.ini"), StationSettings(sim.slavePath()));
        station.process.setProcessEnvironment(stationEnvironment(station.home.path()));
        station.process.start(programPath("Tallymere"), {});
    }
    for (Station &station : stations)
        ASSERT_TRUE(station.process.waitForStarted());

    // Each run takes a few seconds; the bound only ends a test that has already failed.
    QElapsedTimer timer;
    timer.start();
    while (!(stations[0].read() && stations[1].read()) && timer.elapsed() < 90000)
        QThread::msleep(100);
    const bool bothRead = stations[0].read() && stations[1].read();
    const qint64 pids[2] = {stations[0].process.processId(), stations[1].process.processId()};
    for (Station &station : stations) {
        station.process.kill();
        station.process.waitForFinished();
    }
    EXPECT_TRUE(bothRead) << readFile(stations[0].dataFile("logReadingNet1.txt")).constData()
                          << readFile(stations[1].dataFile("logReadingNet1.txt")).constData();
    for (const Station &station : stations)
        EXPECT_FALSE(readFile(station.dataFile("errors.log")).contains("\t100")) << readFile(station.dataFile("errors.log")).constData();

    // The runs overlapped: one station waited for the other, named by its pid.
    int waited = 0;
    QByteArray logs;
    for (int i = 0; i < 2; ++i) {
        const QByteArray log = readFile(stations[i].dataFile("logReadingNet1.txt"));
        const QByteArray line = "COM1 is in use by another program (pid " + QByteArray::number(pids[1 - i])
                                + ") - Waiting for the port";
        waited += log.contains(line) ? 1 : 0;
        logs += log;
    }
    EXPECT_EQ(waited, 1) << logs.constData();
}

} // namespace
