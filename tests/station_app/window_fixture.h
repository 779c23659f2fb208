// Shared set-up of the main-window tests: a data folder of its own, scripted message
// boxes, a settings file, a stand-in archiver and the simulated meters of the demo.
#pragma once
#include "screenshots.h"
#include "support/test_files.h"
#include "common/clock.h"
#include "common/folders.h"
#include "common/ini_file.h"
#include "common/lang.h"
#include "support/fake_archiver.h"
#include "support/qt_print.h"
#include "support/scripted_ui.h"
#include "support/temp_data_folder.h"
#include "tools/meter_simulator/hex_file.h"
#include "tools/meter_simulator/meter_simulator.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QWidget>
#include <algorithm>
#include <gtest/gtest.h>

using namespace test_support;
using namespace meter_simulator;

namespace window_test {

// Real time on the line (the simulated meters answer in real time) with the station's fixed
// settling pauses cut short, and a known date for the record lines.
class QuickPauseClock : public RealClock {
public:
    explicit QuickPauseClock(const QDateTime &now = QDateTime(QDate(2026, 3, 10), QTime(10, 20, 5)))
        : m_base(now), m_startTick(RealClock::tickMs())
    {
        SetAppClock(this);
    }
    ~QuickPauseClock() override { SetAppClock(nullptr); }
    void sleepMs(int ms) override { RealClock::sleepMs(std::min(ms, 10)); }
    QDateTime now() override { return m_base.addMSecs(RealClock::tickMs() - m_startTick); }
    // Sets the wall clock, as a user or a time server does.
    void setWallClock(const QDateTime &now)
    {
        m_base = now;
        m_startTick = RealClock::tickMs();
    }

private:
    QDateTime m_base;
    std::int64_t m_startTick;
};


// The CRLF lines of a file the station wrote, without the empty piece after the last one.
inline QStringList fileLines(const QString &path)
{
    QStringList lines = QString::fromUtf8(readFile(path)).split("\r\n");
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}


// The program folder of the tests holds the demo files (copied there by the build).
inline QString demoFile(const QString &name)
{
    return QCoreApplication::applicationDirPath() + QStringLiteral("/demo/") + name;
}

inline QByteArray demoTelegram(const QString &name)
{
    QByteArray telegram;
    QString error;
    EXPECT_TRUE(ReadHexFile(demoFile(name), telegram, &error)) << error.toStdString();
    return telegram;
}

// A program built beside the tests.
inline QString programPath(const QString &name)
{
    return QCoreApplication::applicationDirPath() + QLatin1Char('/') + name;
}

// The environment of a station program run by a test: its data folder under `dataHome`,
// no display.
inline QProcessEnvironment stationEnvironment(const QString &dataHome)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("XDG_DATA_HOME", dataHome);
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    return environment;
}

// Pictures of the windows go to <build>/screenshots/.
inline QString savePicture(QWidget &widget, const QString &name)
{
    return SaveScreenshot(widget, name);
}

// A stand-in for 7-Zip named 7zz in its own folder: "a" copies the source into the archive;
// "e" runs `onExtract` with $out set to the folder given by -o; "l" lists what "e" would
// unpack. Its arguments go to args.log.
inline QString fakeArchiverFolder(const QTemporaryDir &dir, const QByteArray &onExtract = QByteArray(),
                                  int exitCode = 0)
{
    const QString folder = dir.filePath(QStringLiteral("archiver"));
    FakeArchiver fake;
    fake.unpack = onExtract;
    fake.exitCode = exitCode;
    WriteFakeArchiver(folder + QStringLiteral("/7zz"), dir.filePath(QStringLiteral("args.log")), fake);
    return folder;
}

inline QStringList archiverArguments(const QTemporaryDir &dir)
{
    return FakeArchiverArguments(dir.filePath(QStringLiteral("args.log")));
}

// Settings text of one net on COM1 with the given device list and device sections.
inline QByteArray netSettings(const QString &ptyPath, const QString &devices, const QByteArray &more,
                              const QByteArray &options = "Language=0\n")
{
    return "[Options]\n" + options + "Nets=001\n"
           "[Record]\nPeriod=1:00:00\n"
           "[Ports]\n1=" + ptyPath.toUtf8() + "\n"
           "[NET_001]\nEnabled=1\nName=Test net\nPort=1\nBaudrate=2400\nRepeat=1\nCommandPause=0\n"
           "NKEToUD2Pause=0\nTimeOut=300\nMBusDevices=" + devices.toUtf8() + "\n" + more;
}

// A device section with `count` variables named V01... of which all are recorded.
inline QByteArray deviceSettings(int address, const QString &name, int count, const QString &secondary = QString(),
                                 int frames = 1)
{
    QByteArray text = QString::asprintf("[NET_001_DEV_%03d]\nEnabled=1\nName=", address).toUtf8()
                      + name.toUtf8() + "\nType=Meter\nExtendedID=0\nMaxMBusFrames="
                      + QByteArray::number(frames) + "\nNumberOfValues=" + QByteArray::number(count)
                      + "\nMBusAddress=" + QByteArray::number(address) + "\n";
    if (!secondary.isEmpty())
        text += "SecondaryMBusAddress=" + secondary.toUtf8() + "\n";
    for (int v = 1; v <= count; ++v)
        text += QString::asprintf("[NET_001_DEV_%03d_VAL_%02d]\nEnabled=1\nName=V%02d\nUnit=u\nMultiplier=1\n",
                                  address, v, v).toUtf8();
    return text;
}

}  // namespace window_test
