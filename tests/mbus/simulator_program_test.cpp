// The meter-simulator program's --link: a second simulator never takes over the link of a
// running one (whose station would lose its line); a link left by an ended one is replaced.
#include "support/qt_print.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <chrono>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

namespace {

QString programPath(const QString &name)
{
    return QCoreApplication::applicationDirPath() + QLatin1Char('/') + name;
}

QStringList simulatorArguments(const QString &link)
{
    return {QStringLiteral("--quiet"), QStringLiteral("--link"), link,
            QCoreApplication::applicationDirPath() + QStringLiteral("/demo/demo-scenario.txt")};
}

// Starts a simulator and returns the slave path it prints first; empty when it ends first.
QString startSimulator(QProcess &process, const QString &link)
{
    process.start(programPath(QStringLiteral("meter-simulator")), simulatorArguments(link));
    if (!process.waitForStarted(10000))
        return QString();
    while (!process.canReadLine() && process.state() == QProcess::Running)
        process.waitForReadyRead(200);
    return QString::fromLocal8Bit(process.readLine()).trimmed();
}

// SND_NKE to the meter at primary address 1 through the link: the single character E5
// comes back when a simulator answers on it.
bool meterAnswersThrough(const QString &link)
{
    const int fd = ::open(QFile::encodeName(link).constData(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return false;
    termios tio{};
    ::tcgetattr(fd, &tio);
    ::cfmakeraw(&tio);
    ::cfsetspeed(&tio, B2400);
    ::tcsetattr(fd, TCSANOW, &tio);
    const unsigned char sndNke[] = {0x10, 0x40, 0x01, 0x41, 0x16};
    bool answered = false;
    if (::write(fd, sndNke, sizeof sndNke) == static_cast<ssize_t>(sizeof sndNke)) {
        pollfd waiting{fd, POLLIN, 0};
        unsigned char reply = 0;
        answered = ::poll(&waiting, 1, 5000) == 1 && ::read(fd, &reply, 1) == 1 && reply == 0xE5;
    }
    ::close(fd);
    return answered;
}

void stop(QProcess &process)
{
    process.terminate();
    if (!process.waitForFinished(10000)) {
        process.kill();
        process.waitForFinished(10000);
    }
}

}  // namespace

TEST(SimulatorProgram, ASecondSimulatorOnALiveLinkIsRefusedAndTheFirstKeepsWorking)
{
    if (!QFileInfo(programPath(QStringLiteral("meter-simulator"))).isExecutable())
        GTEST_SKIP() << "meter-simulator is not built";
    QTemporaryDir dir;
    const QString link = dir.filePath("mbus-sim");

    QProcess first;
    const QString slave = startSimulator(first, link);
    ASSERT_TRUE(slave.startsWith("/dev/pts/")) << slave.toStdString();
    ASSERT_EQ(QFileInfo(link).symLinkTarget(), slave);
    ASSERT_TRUE(meterAnswersThrough(link));

    QProcess second;
    second.start(programPath(QStringLiteral("meter-simulator")), simulatorArguments(link));
    ASSERT_TRUE(second.waitForFinished(10000));
    EXPECT_EQ(second.exitCode(), 1);
    EXPECT_EQ(QString::fromLocal8Bit(second.readAllStandardError()),
              "meter-simulator: " + link + " leads to the pseudo-terminal " + slave
                  + ", which is in use (is another meter-simulator running on it?); stop that one or choose another "
                    "--link\n");
    EXPECT_TRUE(second.readAllStandardOutput().isEmpty()) << "it never started";

    EXPECT_EQ(QFileInfo(link).symLinkTarget(), slave) << "the first simulator keeps its link";
    EXPECT_TRUE(meterAnswersThrough(link)) << "and its line";

    // Once the first has ended its link is gone, and a link an ended simulator left behind
    // (killed before it could remove it) is taken over.
    stop(first);
    EXPECT_FALSE(QFileInfo(link).isSymLink());
    ASSERT_TRUE(QFile::link("/dev/pts/quellmark-ended", link));
    QProcess third;
    const QString thirdSlave = startSimulator(third, link);
    EXPECT_TRUE(thirdSlave.startsWith("/dev/pts/")) << thirdSlave.toStdString();
    EXPECT_EQ(QFileInfo(link).symLinkTarget(), thirdSlave);
    EXPECT_TRUE(meterAnswersThrough(link));
    stop(third);
    EXPECT_FALSE(QFileInfo(link).isSymLink());
}
