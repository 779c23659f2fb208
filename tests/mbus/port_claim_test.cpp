// The claim of a serial line: lock-file names and folder, the lock file's pid, stale files
// of processes that are gone, and the owner of an advisory lock.
#include "mbus/port_claim.h"

#include "support/qt_print.h"
#include "support/temp_lock_folder.h"
#include "support/test_files.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

using namespace test_support;

namespace {

// The pid is right-justified in ten columns and followed by a newline: 4242 becomes six spaces,
// "4242" and "\n".
QByteArray PidLine(qint64 pid)
{
    return QByteArray::number(pid).rightJustified(10, ' ') + '\n';
}

// The pid of a process that has ended.
qint64 EndedProcess()
{
    // The pid is read while /bin/true runs, and the process is awaited, so the returned number
    // names a process that has ended.
    QProcess process;
    process.start(QStringLiteral("/bin/true"), {});
    process.waitForStarted();
    const qint64 pid = process.processId();
    process.waitForFinished();
    return pid;
}

// The name is "LCK.." followed by the path after its leading folder (/dev or the root), with each
// further slash turned into an underscore.
TEST(PortLockFileName, DeviceBelowDevWithSlashesAsUnderscores)
{
    const struct {
        const char *device;
        const char *name;
    } cases[] = {
        {"/dev/ttyUSB0", "LCK..ttyUSB0"},
        {"/dev/ttyS3", "LCK..ttyS3"},
        {"/dev/pts/3", "LCK..pts_3"},
        {"/dev/pts/12", "LCK..pts_12"},
        {"/tmp/lines/a", "LCK..tmp_lines_a"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(PortLockFileName(QString::fromLatin1(c.device)), QString::fromLatin1(c.name)) << c.device;
}

// Inside the block, the TempLockFolder path is the lock folder. The variable is saved and restored
// around the check of the default /run/lock.
TEST(PortLockFolder, SystemFolderUnlessTheEnvironmentNamesOne)
{
    {
        TempLockFolder folder;
        EXPECT_EQ(PortLockFolder(), folder.path());
    }
    const QByteArray saved = qgetenv("QUELLMARK_LOCK_DIR");
    qunsetenv("QUELLMARK_LOCK_DIR");
    EXPECT_EQ(PortLockFolder(), QStringLiteral("/run/lock"));
    qputenv("QUELLMARK_LOCK_DIR", saved);
}

// A link and its target resolve to one path, so both names map to the same lock file. A path that
// does not exist comes back unchanged.
TEST(ResolvedDevicePath, FollowsLinksSoEveryNameOfALineIsOneLock)
{
    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("ttyUSB0"));
    writeFile(target, QByteArray());
    const QString link = dir.filePath(QStringLiteral("by-id-adapter"));
    ASSERT_TRUE(QFile::link(target, link));
    EXPECT_EQ(ResolvedDevicePath(link), ResolvedDevicePath(target));
    EXPECT_EQ(ResolvedDevicePath(QStringLiteral("/no/such/line")), QStringLiteral("/no/such/line"));
}

// Each test gets its own lock folder; lockFile is where the claim of /dev/ttyUSB7 should land.
class PortClaimTest : public ::testing::Test {
protected:
    QString lockFile() const { return folder.filePath(QStringLiteral("LCK..ttyUSB7")); }

    TempLockFolder folder;
    const QString device = QStringLiteral("/dev/ttyUSB7");
};

TEST_F(PortClaimTest, ClaimWritesThePidAndReleaseRemovesTheFile)
{
    PortClaim claim;
    ASSERT_TRUE(claim.claimFile(device));
    EXPECT_TRUE(claim.holdsFile());
    EXPECT_EQ(claim.lockFilePath(), lockFile());
    EXPECT_EQ(readFile(lockFile()), PidLine(::getpid()));

    // A second claim, even from the same process, is refused and reports this pid as the owner.
    PortClaim second;
    EXPECT_FALSE(second.claimFile(device));
    EXPECT_EQ(second.owner(), ::getpid());
    EXPECT_FALSE(second.holdsFile());

    // After release the file is gone, so the waiting claim succeeds.
    claim.release();
    EXPECT_FALSE(QFile::exists(lockFile()));
    EXPECT_TRUE(second.claimFile(device));
}

// What other programs leave in the folder: a file of a living process is respected even
// without a lock on it; one of a process that is gone, or one that names nobody, is taken over.
TEST_F(PortClaimTest, FilesLeftByOthers)
{
    // The parent process is alive while the test runs. A refused claim leaves the file's content
    // as found, and a taken one rewrites it with this pid and reports owner 0.
    const struct {
        const char *what;
        QByteArray content;
        bool claimed;
        qint64 owner;
    } cases[] = {
        {"living process", PidLine(::getppid()), false, ::getppid()},
        {"living process, bare number", QByteArray::number(::getppid()), false, ::getppid()},
        {"process that has ended", PidLine(EndedProcess()), true, 0},
        {"no number", QByteArray("garbage\n"), true, 0},
        {"empty", QByteArray(), true, 0},
    };
    for (const auto &c : cases) {
        writeFile(lockFile(), c.content);
        PortClaim claim;
        EXPECT_EQ(claim.claimFile(device), c.claimed) << c.what;
        EXPECT_EQ(claim.owner(), c.owner) << c.what;
        EXPECT_EQ(readFile(lockFile()), c.claimed ? PidLine(::getpid()) : c.content) << c.what;
        // Releasing and removing the file lets the next case start from its own content alone.
        claim.release();
        QFile::remove(lockFile());
    }
}

// Pointing the lock folder at a subfolder that does not exist leaves nowhere for the file; the
// claim still succeeds but holds no file.
TEST_F(PortClaimTest, FolderThatCannotHoldTheFileRefusesNothing)
{
    qputenv("QUELLMARK_LOCK_DIR", folder.filePath(QStringLiteral("missing")).toUtf8());
    PortClaim claim;
    EXPECT_TRUE(claim.claimFile(device));
    EXPECT_FALSE(claim.holdsFile());
}

// The lock file's name is a link to another file. The claim succeeds without holding a file and
// leaves the target's content unchanged.
TEST_F(PortClaimTest, LinkInTheFolderIsNeverFollowed)
{
    const QString victim = folder.filePath(QStringLiteral("victim"));
    writeFile(victim, "keep\n");
    ASSERT_TRUE(QFile::link(victim, lockFile()));
    PortClaim claim;
    EXPECT_TRUE(claim.claimFile(device));
    EXPECT_FALSE(claim.holdsFile());
    EXPECT_EQ(readFile(victim), QByteArray("keep\n"));
}

TEST_F(PortClaimTest, AdvisoryLockNamesItsOwner)
{
    const QString file = folder.filePath(QStringLiteral("line"));
    writeFile(file, QByteArray());
    EXPECT_EQ(FlockOwner(file), 0);
    const int holder = ::open(QFile::encodeName(file).constData(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(holder, 0);
    ASSERT_EQ(::flock(holder, LOCK_EX), 0);
    EXPECT_EQ(FlockOwner(file), ::getpid());

    // flock locks belong to an open file description, so this second descriptor conflicts with the
    // first even within one process.
    const int other = ::open(QFile::encodeName(file).constData(), O_RDONLY | O_CLOEXEC);
    PortClaim claim;
    EXPECT_FALSE(claim.lockDevice(other, file));
    EXPECT_EQ(claim.owner(), ::getpid());
    ::close(holder);
    EXPECT_TRUE(claim.lockDevice(other, file));
    EXPECT_EQ(FlockOwner(file), ::getpid());
    ::close(other);
    EXPECT_EQ(FlockOwner(file), 0);
}

// A pid of 0 leaves out the parenthesis, so the text names only the port.
TEST(PortInUseText, NamesThePortAndTheOwnerWhenKnown)
{
    EXPECT_EQ(PortInUseText(1, 4242, false), QStringLiteral("COM1 is in use by another program (pid 4242)"));
    EXPECT_EQ(PortInUseText(12, 0, false), QStringLiteral("COM12 is in use by another program"));
}

} // namespace
