// The real serial-port code on a pseudo-terminal: bytes both ways, the line settings the
// far end sees, reopening, and the parity switch a pty cannot carry.
#include "mbus/termios_port.h"

#include "mbus/bus.h"
#include "mbus/port_claim.h"
#include "mbus/transactions.h"
#include "support/qt_print.h"
#include "support/scaled_clock.h"
#include "support/temp_lock_folder.h"
#include "support/test_files.h"
#include "tools/meter_simulator/pty_pair.h"

#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <grp.h>
#include <sys/file.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace test_support;
using namespace meter_simulator;

namespace {

class TermiosPortTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        QString error;
        ASSERT_TRUE(pty.open(&error)) << error.toStdString();
    }

    // The bytes cross at once; the bounds of the two waits below only end a test that has
    // already failed, so they leave room for a loaded machine.
    static constexpr int WaitSteps = 2000;

    // What the port wrote, as the far end reads it.
    QByteArray readFarEnd(int expected)
    {
        QByteArray got;
        for (int i = 0; i < WaitSteps && got.size() < expected; ++i) {
            char buffer[256];
            const ssize_t n = ::read(pty.masterFd(), buffer, sizeof buffer);
            if (n > 0)
                got.append(buffer, n);
            else
                QThread::msleep(5);
        }
        return got;
    }

    void writeFarEnd(const QByteArray &bytes)
    {
        ASSERT_EQ(::write(pty.masterFd(), bytes.constData(), static_cast<size_t>(bytes.size())), bytes.size());
    }

    // Polls like the bus does, until count bytes wait.
    static bool waitAvailable(TermiosPort &port, int count)
    {
        for (int i = 0; i < WaitSteps; ++i) {
            if (port.available() >= count)
                return true;
            QThread::msleep(5);
        }
        return false;
    }

    PtyPair pty;
};

TEST_F(TermiosPortTest, CarriesBytesBothWays)
{
    TermiosPort port(pty.slavePath());
    ASSERT_TRUE(port.open()) << port.lastError().toStdString();
    EXPECT_TRUE(port.isPseudoTerminal());
    const std::uint8_t frame[] = {0x10, 0x40, 0x05, 0x45, 0x16};
    EXPECT_EQ(port.write(frame, 5), 5);
    EXPECT_EQ(readFarEnd(5), QByteArray("\x10\x40\x05\x45\x16", 5));

    // Raw mode: CR, LF, XON and XOFF pass unchanged.
    const QByteArray answer("\xE5\x0D\x0A\x11\x13\x00\xFF", 7);
    writeFarEnd(answer);
    ASSERT_TRUE(waitAvailable(port, 7));
    std::uint8_t buffer[16] = {};
    EXPECT_EQ(port.read(buffer, 3), 3);
    EXPECT_EQ(port.available(), 4);
    EXPECT_EQ(port.read(buffer + 3, 16), 4);
    EXPECT_EQ(QByteArray(reinterpret_cast<char *>(buffer), 7), answer);
    // Nothing waiting: a read returns at once with nothing.
    EXPECT_EQ(port.read(buffer, 4), 0);
}

TEST_F(TermiosPortTest, FarEndSeesTheSpeedSetBeforeAndAfterOpening)
{
    TermiosPort port(pty.slavePath());
    port.setBaudrate(300);
    ASSERT_TRUE(port.open());
    EXPECT_EQ(pty.lineSpeed(), 300);
    port.setBaudrate(9600);
    EXPECT_EQ(port.baudrate(), 9600);
    EXPECT_EQ(pty.lineSpeed(), 9600);
}

TEST_F(TermiosPortTest, UnsupportedSpeedRefusesToOpen)
{
    TermiosPort port(pty.slavePath());
    port.setBaudrate(12345);
    EXPECT_FALSE(port.open());
    EXPECT_FALSE(port.isOpen());
    EXPECT_TRUE(port.lastError().contains(QStringLiteral("12345")));
}

TEST_F(TermiosPortTest, ParitySwitchOnAPtyIsHarmless)
{
    TermiosPort port(pty.slavePath());
    ASSERT_TRUE(port.open());
    EXPECT_TRUE(port.setParity(SerialPort::Parity::None));
    const std::uint8_t burst[] = {0x55, 0x55, 0x55};
    EXPECT_EQ(port.write(burst, 3), 3);
    EXPECT_TRUE(port.setParity(SerialPort::Parity::Even));
    EXPECT_EQ(port.parity(), SerialPort::Parity::Even);
    EXPECT_TRUE(port.isOpen());
    EXPECT_EQ(readFarEnd(3), QByteArray("\x55\x55\x55", 3));
    // Parity chosen while closed applies at the next open, which a pty also accepts.
    port.close();
    EXPECT_TRUE(port.setParity(SerialPort::Parity::None));
    ASSERT_TRUE(port.open());
    port.close();
    EXPECT_TRUE(port.setParity(SerialPort::Parity::Even));
    EXPECT_TRUE(port.open());
}

TEST_F(TermiosPortTest, ReopensAndDropsWhatCameBeforeTheOpen)
{
    TermiosPort port(pty.slavePath());
    ASSERT_TRUE(port.open());
    port.close();
    EXPECT_FALSE(port.isOpen());
    // A closed port takes and gives nothing.
    const std::uint8_t byte = 0xE5;
    std::uint8_t buffer[4];
    EXPECT_EQ(port.write(&byte, 1), 0);
    EXPECT_EQ(port.available(), 0);
    EXPECT_EQ(port.read(buffer, 4), 0);

    writeFarEnd(QByteArray("\xE5\xE5", 2));
    QThread::msleep(20);
    ASSERT_TRUE(port.open());
    EXPECT_EQ(port.available(), 0);
    writeFarEnd(QByteArray("\xA5", 1));
    ASSERT_TRUE(waitAvailable(port, 1));
    EXPECT_EQ(port.read(buffer, 4), 1);
    EXPECT_EQ(buffer[0], 0xA5);
}

// The exclusive mark binds every user but root; the claim binds root too, and names the
// process that holds the line.
TEST_F(TermiosPortTest, SecondProgramOnTheSameLineIsRefused)
{
    TermiosPort first(pty.slavePath());
    TermiosPort second(pty.slavePath());
    ASSERT_TRUE(first.open());
    EXPECT_FALSE(second.open());
    EXPECT_FALSE(second.isOpen());
    EXPECT_TRUE(second.lastOpenBusy());
    EXPECT_EQ(second.lineOwner(), ::getpid());
    const QString inUse = QStringLiteral("COM1 is in use by another program (pid %1)").arg(::getpid());
    EXPECT_EQ(second.lastError(), inUse);
    EXPECT_EQ(PortOpenFailureText(&second, false), QStringLiteral("Error: The serial port can not be opened: ") + inUse);
    // The refused opener changed nothing on the line: the first still talks through it.
    const std::uint8_t byte = 0xE5;
    EXPECT_EQ(first.write(&byte, 1), 1);
    EXPECT_EQ(readFarEnd(1), QByteArray("\xE5", 1));

    first.close();
    EXPECT_TRUE(second.open());
    EXPECT_FALSE(second.lastOpenBusy());
    second.close();
    EXPECT_TRUE(first.open());
}

// Whatever way another program marks the line, the station keeps off it until it is free.
TEST_F(TermiosPortTest, LineHeldByAnotherProgramIsRefusedWithItsOwner)
{
    TempLockFolder locks;
    const QString lockFile = locks.filePath(PortLockFileName(pty.slavePath()));
    const QByteArray device = pty.slavePath().toLocal8Bit();
    struct Holder {
        const char *what;
        std::function<qint64()> take;     // returns the owner's pid
        std::function<void()> letGo;
    };
    int fd = -1;
    TermiosPort station(pty.slavePath());
    const Holder holders[] = {
        {"another station", [&] { return station.open() ? qint64(::getpid()) : -1; }, [&] { station.close(); }},
        {"an advisory lock alone",
         [&] {
             fd = ::open(device.constData(), O_RDWR | O_NOCTTY | O_CLOEXEC);
             return fd >= 0 && ::flock(fd, LOCK_EX) == 0 ? qint64(::getpid()) : -1;
         },
         [&] { ::close(fd); }},
        {"a lock file alone",
         [&] {
             writeFile(lockFile, QByteArray::number(::getppid()).rightJustified(10, ' ') + '\n');
             return qint64(::getppid());
         },
         [&] { QFile::remove(lockFile); }},
    };
    for (const Holder &holder : holders) {
        const qint64 owner = holder.take();
        ASSERT_GT(owner, 0) << holder.what;
        TermiosPort port(pty.slavePath());
        EXPECT_FALSE(port.open()) << holder.what;
        EXPECT_TRUE(port.lastOpenBusy()) << holder.what;
        EXPECT_EQ(port.lineOwner(), owner) << holder.what;
        EXPECT_EQ(port.lastError(), PortInUseText(1, owner, false)) << holder.what;
        holder.letGo();
        EXPECT_TRUE(port.open()) << holder.what << ": " << port.lastError().toStdString();
    }
}

TEST_F(TermiosPortTest, LockFileHoldsThePidWhileOpenAndEveryNameOfTheLineSharesIt)
{
    TempLockFolder locks;
    const QString lockFile = locks.filePath(PortLockFileName(pty.slavePath()));
    QTemporaryDir dir;
    const QString link = dir.filePath(QStringLiteral("mbus-line"));
    ASSERT_TRUE(QFile::link(pty.slavePath(), link));

    TermiosPort port(link);
    ASSERT_TRUE(port.open());
    EXPECT_EQ(readFile(lockFile), QByteArray::number(::getpid()).rightJustified(10, ' ') + '\n');
    TermiosPort direct(pty.slavePath());
    EXPECT_FALSE(direct.open());
    port.close();
    EXPECT_FALSE(QFile::exists(lockFile));
    EXPECT_TRUE(direct.open());
}

TEST_F(TermiosPortTest, LinesOfTwoPseudoTerminalsAreClaimedApart)
{
    PtyPair other;
    QString error;
    ASSERT_TRUE(other.open(&error)) << error.toStdString();
    TermiosPort first(pty.slavePath());
    TermiosPort second(other.slavePath());
    EXPECT_TRUE(first.open());
    EXPECT_TRUE(second.open()) << second.lastError().toStdString();
}

TEST_F(TermiosPortTest, HeldLineStaysClaimedWhileClosedAndIsTakenUpAgain)
{
    TermiosPort port(pty.slavePath());
    TermiosPort other(pty.slavePath());
    ASSERT_TRUE(port.open());
    port.holdLine(true);
    port.close();
    EXPECT_FALSE(port.isOpen());
    const std::uint8_t byte = 0x10;
    EXPECT_EQ(port.write(&byte, 1), 0);
    EXPECT_FALSE(other.open());
    EXPECT_EQ(other.lineOwner(), ::getpid());

    ASSERT_TRUE(port.setParity(SerialPort::Parity::None));
    ASSERT_TRUE(port.open());
    EXPECT_EQ(port.write(&byte, 1), 1);
    EXPECT_EQ(readFarEnd(1), QByteArray("\x10", 1));
    port.close();
    EXPECT_FALSE(other.open());
    // The hold ends with the port closed: the line is free.
    port.holdLine(false);
    EXPECT_TRUE(other.open());
    other.close();

    // A hold that ends with the port open changes nothing; the next close frees the line.
    ASSERT_TRUE(port.open());
    port.holdLine(true);
    port.holdLine(false);
    EXPECT_TRUE(port.isOpen());
    port.close();
    EXPECT_TRUE(other.open());
}

// The wake-up closes and reopens the port twice to switch the parity; a second program that
// tries the line all the while never gets it.
TEST_F(TermiosPortTest, WakeUpKeepsTheLineFromOtherPrograms)
{
    TermiosPort port(pty.slavePath());
    TMBUS bus;
    ASSERT_TRUE(bus.Attach(&port));
    ASSERT_TRUE(bus.Open());
    TermiosPort other(pty.slavePath());
    int tries = 0;
    int taken = 0;
    QTimer knocking;
    QObject::connect(&knocking, &QTimer::timeout, [&] {
        ++tries;
        if (other.open()) {
            ++taken;
            other.close();
        }
    });
    knocking.start(1);
    {
        ScaledClock clock(20.0);
        bus.WakeUp(3);
    }
    knocking.stop();
    EXPECT_TRUE(port.isOpen());
    EXPECT_GT(tries, 20);
    EXPECT_EQ(taken, 0);
    bus.Close();
    EXPECT_TRUE(other.open());
}

TEST_F(TermiosPortTest, PortNumbersGoThroughTheResolver)
{
    const QString slave = pty.slavePath();
    QList<int> asked;
    TermiosPort port([&](int com) {
        asked << com;
        return com == 4 ? slave : QString();
    });
    port.setPortNumber(4);
    EXPECT_EQ(port.devicePath(), slave);
    ASSERT_TRUE(port.open());
    port.close();
    port.setPortNumber(5);
    EXPECT_FALSE(port.open());
    EXPECT_TRUE(port.lastError().contains(QStringLiteral("COM5")));
    EXPECT_TRUE(asked.contains(4));
    EXPECT_TRUE(asked.contains(5));
}

// The system refuses the open as it refuses a user outside the device's group; the superuser
// is never refused, so the refusal is put in the open's place.
class RefusingPort : public TermiosPort {
public:
    using TermiosPort::TermiosPort;
    int refusal = EACCES;

private:
    int openDevice(const QByteArray &, int) override
    {
        errno = refusal;
        return -1;
    }
};

QString GroupOf(const QString &path)
{
    struct stat info {};
    if (::stat(path.toLocal8Bit().constData(), &info) != 0)
        return QString();
    const group *entry = ::getgrgid(info.st_gid);
    return entry != nullptr ? QString::fromLocal8Bit(entry->gr_name) : QString::number(info.st_gid);
}

TEST_F(TermiosPortTest, RefusedPermissionNamesTheDeviceTheReasonAndTheGroup)
{
    RefusingPort port(pty.slavePath());
    EXPECT_FALSE(port.open());
    const QString reason = pty.slavePath() + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(EACCES));
    EXPECT_EQ(port.lastError(), reason);
    const QString group = GroupOf(pty.slavePath());
    ASSERT_FALSE(group.isEmpty());
    EXPECT_EQ(port.lastErrorGroup(), group);
    // The group is named only when users are meant to join it (not a pty's "tty", nor "root").
    EXPECT_EQ(PortOpenFailureText(&port, false),
              QStringLiteral("Error: The serial port can not be opened: ") + reason + QStringLiteral(" - ")
                  + PortPermissionAdvice(group, false));

    // Other refusals name no group.
    port.refusal = ENOENT;
    EXPECT_FALSE(port.open());
    EXPECT_TRUE(port.lastErrorGroup().isEmpty());
    EXPECT_EQ(PortOpenFailureText(&port, false),
              QStringLiteral("Error: The serial port can not be opened: ") + pty.slavePath() + QStringLiteral(": ")
                  + QString::fromLocal8Bit(std::strerror(ENOENT)));
}

TEST(TermiosPort, DeviceTheUserMayNotOpen)
{
    if (::geteuid() == 0)
        GTEST_SKIP() << "the superuser opens any file";
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("ttyS0"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    ASSERT_EQ(::chmod(path.toLocal8Bit().constData(), 0), 0);
    TermiosPort port(path);
    EXPECT_FALSE(port.open());
    EXPECT_EQ(port.lastError(), path + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(EACCES)));
    EXPECT_EQ(port.lastErrorGroup(), GroupOf(path));
}

TEST_F(TermiosPortTest, FarEndThatDisappearsMakesThePortLost)
{
    TermiosPort port(pty.slavePath());
    ASSERT_TRUE(port.open());
    EXPECT_EQ(port.available(), 0);
    EXPECT_FALSE(port.isLost());
    pty.close();
    bool lost = false;
    for (int i = 0; i < WaitSteps && !lost; ++i) {
        port.available();
        lost = port.isLost();
        if (!lost)
            QThread::msleep(5);
    }
    EXPECT_TRUE(lost);
    EXPECT_TRUE(port.lastError().startsWith(QStringLiteral("/dev/pts/"))) << port.lastError().toStdString();
    const std::uint8_t byte = 0x10;
    EXPECT_EQ(port.write(&byte, 1), -1);
    EXPECT_TRUE(port.isLost());
    EXPECT_TRUE(PortLostText(&port, false).startsWith(QStringLiteral("Error: The serial port was lost: /dev/pts/")));
    port.close();
    EXPECT_FALSE(port.isLost());
}

TEST(TermiosPort, MissingDeviceFailsWithItsName)
{
    TermiosPort port(QStringLiteral("/dev/quellmark-no-such-port"));
    EXPECT_FALSE(port.open());
    EXPECT_TRUE(port.lastError().contains(QStringLiteral("/dev/quellmark-no-such-port")));
    TermiosPort notATerminal(QStringLiteral("/dev/null"));
    EXPECT_FALSE(notATerminal.open());
    EXPECT_FALSE(notATerminal.isOpen());
}

} // namespace
