#include "mbus/port_claim.h"

#include "common/lang.h"

#include <QByteArray>
#include <QFile>
#include <QStringList>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include "mbus/names.h"

namespace mbus {

namespace {

// The lock file of a line in use is the owner's pid as ten characters and a line end, the
// form that other serial programs write and read.
QByteArray PidText(qint64 pid)
{
    return QByteArray::number(pid).rightJustified(10, ' ') + '\n';
}

qint64 ReadPid(int fd)
{
    char buffer[32] = {};
    const ssize_t n = ::pread(fd, buffer, sizeof buffer - 1, 0);
    if (n <= 0)
        return 0;
    bool ok = false;
    const qint64 pid = QByteArray(buffer, static_cast<int>(n)).trimmed().toLongLong(&ok);
    return ok && pid > 0 ? pid : 0;
}

bool ProcessAlive(qint64 pid)
{
    if (pid <= 0)
        return false;
    // EPERM: the process exists and belongs to another user.
    return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

bool SameFile(int fd, const QByteArray &path)
{
    struct stat open {};
    struct stat named {};
    return ::fstat(fd, &open) == 0 && ::stat(path.constData(), &named) == 0 && open.st_dev == named.st_dev
           && open.st_ino == named.st_ino;
}

// A lock file that this user may read but not write (another user's, or one the system
// protects): whoever holds it, or names a living process in it, has the line.
qint64 ReadOnlyOwner(const QByteArray &path, bool &busy)
{
    busy = false;
    const int fd = ::open(path.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return 0;
    const qint64 pid = ReadPid(fd);
    busy = ::flock(fd, LOCK_SH | LOCK_NB) != 0 || (pid != ::getpid() && ProcessAlive(pid));
    ::close(fd);
    return busy ? pid : 0;
}

} // namespace

QString PortLockFolder()
{
    const QString chosen = qEnvironmentVariable("QUELLMARK_LOCK_DIR");
    return chosen.isEmpty() ? QStringLiteral("/run/lock") : chosen;
}

QString ResolvedDevicePath(const QString &devicePath)
{
    const QByteArray native = QFile::encodeName(devicePath);
    char *resolved = ::realpath(native.constData(), nullptr);
    if (resolved == nullptr)
        return devicePath;
    const QString path = QFile::decodeName(resolved);
    std::free(resolved);
    return path;
}

QString PortLockFileName(const QString &resolvedDevicePath)
{
    QString name = resolvedDevicePath;
    if (name.startsWith(QLatin1String("/dev/")))
        name.remove(0, 5);
    while (name.startsWith(QLatin1Char('/')))
        name.remove(0, 1);
    name.replace(QLatin1Char('/'), QLatin1Char('_'));
    return QStringLiteral("LCK..") + name;
}

qint64 FlockOwner(const QString &path)
{
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return 0;
    // "1: FLOCK  ADVISORY  WRITE 4242 00:1b:3 0 EOF": the device of the file system (major
    // and minor in hexadecimal) and the inode name the file.
    const QString file = QString::asprintf("%02x:%02x:%llu", major(info.st_dev), minor(info.st_dev),
                                           static_cast<unsigned long long>(info.st_ino));
    QFile locks(QStringLiteral("/proc/locks"));
    if (!locks.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : locks.readAll().split('\n')) {
        const QStringList fields = QString::fromLatin1(line).simplified().split(QLatin1Char(' '));
        // Waiters are listed with "->" before the kind; they hold nothing.
        if (fields.size() < 6 || fields.at(1) != QLatin1String("FLOCK") || fields.at(5) != file)
            continue;
        bool ok = false;
        const qint64 pid = fields.at(4).toLongLong(&ok);
        if (ok && pid > 0)
            return pid;
    }
    return 0;
}

QString PortInUseText(int comNumber, qint64 ownerPid, bool translated)
{
    QString text = translated ? TranslateFormat("COM%i is in use by another program", comNumber)
                              : QString::asprintf("COM%i is in use by another program", comNumber);
    if (ownerPid > 0)
        text += QStringLiteral(" (pid %1)").arg(ownerPid);
    return text;
}

PortClaim::~PortClaim()
{
    release();
}

bool PortClaim::claimFile(const QString &resolvedDevicePath)
{
    release();
    m_owner = 0;
    const QString path = PortLockFolder() + QLatin1Char('/') + PortLockFileName(resolvedDevicePath);
    const QByteArray native = QFile::encodeName(path);
    const qint64 self = ::getpid();
    // A file whose owner releases it while it is being taken is replaced: a few rounds.
    for (int round = 0; round < 4; ++round) {
        // Never through a link: the folder is writable by every user.
        const int fd = ::open(native.constData(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0644);
        if (fd < 0) {
            bool busy = false;
            const qint64 owner = errno == EACCES || errno == EPERM ? ReadOnlyOwner(native, busy) : 0;
            m_owner = owner;
            return !busy;
        }
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            // The holder may not have written its pid yet (it locks the file first); the
            // kernel's table of locks names it all the same.
            m_owner = ReadPid(fd);
            if (m_owner == 0)
                m_owner = FlockOwner(path);
            ::close(fd);
            return false;
        }
        if (!SameFile(fd, native)) {
            ::close(fd);
            continue;
        }
        // A program that marks the line with the file alone holds no lock on it.
        const qint64 pid = ReadPid(fd);
        if (pid != self && ProcessAlive(pid)) {
            m_owner = pid;
            ::close(fd);
            return false;
        }
        const QByteArray text = PidText(self);
        if (::ftruncate(fd, 0) != 0 || ::pwrite(fd, text.constData(), static_cast<size_t>(text.size()), 0) != text.size()) {
            ::close(fd);
            return true;
        }
        m_fd = fd;
        m_path = path;
        return true;
    }
    return true;
}

bool PortClaim::lockDevice(int fd, const QString &resolvedDevicePath)
{
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0 || errno != EWOULDBLOCK) {
        m_owner = 0;
        return true;
    }
    m_owner = FlockOwner(resolvedDevicePath);
    return false;
}

void PortClaim::release()
{
    if (m_fd < 0)
        return;
    // Removed while still locked, so that nobody takes over a file that is about to go.
    if (SameFile(m_fd, QFile::encodeName(m_path)))
        ::unlink(QFile::encodeName(m_path).constData());
    ::close(m_fd);
    m_fd = -1;
    m_path.clear();
}

} // namespace mbus
