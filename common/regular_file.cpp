/*
 * Opens a path only when it names a regular file, refusing folders, named pipes and devices, and
 * records why an open or read failed as a Failure kind plus errno, which failureText turns into
 * words. Each open first closes and clears what the object held. The descriptor belongs to the
 * object until close, the destructor, a move or release hands it on. readAll reads to the end
 * under a byte limit, and ReadRegularFile chains open and readAll for a whole file.
 */
#include "common/regular_file.h"

#include <QFile>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace common {

RegularFile::~RegularFile()
{
    close();
}

// The moved-from object keeps fd -1, so its destructor closes nothing.
RegularFile::RegularFile(RegularFile &&other) noexcept
    : m_fd(other.m_fd), m_path(std::move(other.m_path)), m_sizeAtOpen(other.m_sizeAtOpen),
      m_failure(other.m_failure), m_systemError(other.m_systemError), m_readLimit(other.m_readLimit)
{
    other.m_fd = -1;
}

RegularFile &RegularFile::operator=(RegularFile &&other) noexcept
{
    if (this != &other) {
        close();
        m_fd = other.m_fd;
        m_path = std::move(other.m_path);
        m_sizeAtOpen = other.m_sizeAtOpen;
        m_failure = other.m_failure;
        m_systemError = other.m_systemError;
        m_readLimit = other.m_readLimit;
        other.m_fd = -1;
    }
    return *this;
}

// Always returns false, so a failing step can return it directly.
bool RegularFile::fail(Failure failure, int systemError)
{
    m_failure = failure;
    m_systemError = systemError;
    return false;
}

bool RegularFile::open(const QString &path, Mode mode)
{
    close();
    m_path = path;
    m_sizeAtOpen = -1;
    m_failure = Failure::None;
    m_systemError = 0;
    const QByteArray native = QFile::encodeName(path);
    // An empty or unencodable path has no name to open and fails as a missing file does.
    if (native.isEmpty())
        return fail(Failure::CannotOpen, ENOENT);
    // O_NONBLOCK keeps open from waiting on a named pipe that has no writer, so the fstat check
    // below can refuse it at once.
    int flags = O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
    if (mode == Read) {
        flags |= O_RDONLY;
    } else {
        // A folder is left to open(), which refuses it with the system's reason.
        struct stat info {};
        // Write modes refuse an existing name that is no regular file before open runs, so a pipe
        // or device is never opened for writing; a missing name passes on to be created.
        if (::stat(native.constData(), &info) == 0 && !S_ISREG(info.st_mode) && !S_ISDIR(info.st_mode))
            return fail(Failure::NotRegularFile);
        flags |= O_WRONLY | O_CREAT | (mode == Write ? O_TRUNC : O_APPEND);
    }
    int fd = -1;
    do {
        fd = ::open(native.constData(), flags, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return fail(Failure::CannotOpen, errno);
    // Checked on the open file: the name may have changed hands since the check above.
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        const int error = errno;
        ::close(fd);
        return fail(Failure::CannotOpen, error);
    }
    if (!S_ISREG(info.st_mode)) {
        ::close(fd);
        return fail(Failure::NotRegularFile);
    }
    // For a regular file the flag changes nothing; cleared so the descriptor behaves as any
    // other when it is handed on.
    ::fcntl(fd, F_SETFL, flags & O_APPEND);
    m_fd = fd;
    m_sizeAtOpen = static_cast<qint64>(info.st_size);
    return true;
}

// The caller takes over the descriptor; this object will no longer close it.
int RegularFile::release()
{
    const int fd = m_fd;
    m_fd = -1;
    return fd;
}

QString RegularFile::failureText() const
{
    // CannotOpen and CannotRead drop through to the system's text for the stored errno.
    switch (m_failure) {
    case Failure::None:
        return QString();
    case Failure::NotRegularFile:
        return QStringLiteral("not a regular file");
    case Failure::TooLarge:
        return QStringLiteral("larger than %1 bytes").arg(m_readLimit);
    case Failure::CannotOpen:
    case Failure::CannotRead:
        break;
    }
    return QString::fromLocal8Bit(std::strerror(m_systemError));
}

// Asks fstat each time, so it sees growth since the open, unlike m_sizeAtOpen.
qint64 RegularFile::size() const
{
    struct stat info {};
    if (m_fd < 0 || ::fstat(m_fd, &info) != 0)
        return -1;
    return static_cast<qint64>(info.st_size);
}

bool RegularFile::writeAll(const char *data, qint64 size)
{
    while (size > 0) {
        // Writes at most 1 MiB per call; a write of 0 bytes counts as failure so the loop cannot
        // spin.
        const ssize_t n = ::write(m_fd, data, static_cast<size_t>(std::min<qint64>(size, 1 << 20)));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= n;
    }
    return true;
}

qint64 RegularFile::read(char *data, qint64 size)
{
    for (;;) {
        const ssize_t n = ::read(m_fd, data, static_cast<size_t>(size));
        if (n < 0 && errno == EINTR)
            continue;
        return n;
    }
}

qint64 RegularFile::readAt(char *data, qint64 size, qint64 offset)
{
    for (;;) {
        const ssize_t n = ::pread(m_fd, data, static_cast<size_t>(size), offset);
        if (n < 0 && errno == EINTR)
            continue;
        return n;
    }
}

bool RegularFile::readAll(QByteArray &bytes, qint64 maxBytes)
{
    bytes.clear();
    // One byte past the limit tells a file that is too big from one that just fits. The
    // size at open is a first guess only: the file may grow while it is read.
    const qint64 limit = maxBytes + 1;
    // E.g. a 5000-byte file with maxBytes 1000: capacity min(5001, 1001) = 1001; the reads fill
    // 1001 bytes, got reaches limit and the file is TooLarge. A 100-byte file gets capacity 101
    // and ends on a read of 0.
    qint64 capacity = std::min<qint64>(std::max<qint64>(size(), 0) + 1, limit);
    bytes.resize(static_cast<qsizetype>(capacity));
    qint64 got = 0;
    while (got < limit) {
        if (got == bytes.size())
            bytes.resize(static_cast<qsizetype>(std::min<qint64>(got * 2 + 4096, limit)));
        const qint64 n = read(bytes.data() + got, bytes.size() - got);
        if (n < 0) {
            bytes.clear();
            return fail(Failure::CannotRead, errno);
        }
        if (n == 0)
            break;
        got += n;
    }
    if (got > maxBytes) {
        bytes.clear();
        m_readLimit = maxBytes;
        return fail(Failure::TooLarge);
    }
    bytes.resize(static_cast<qsizetype>(got));
    return true;
}

bool RegularFile::seek(qint64 offset)
{
    // lseek returns the new offset, which equals offset only on success.
    return ::lseek(m_fd, offset, SEEK_SET) == offset;
}

bool RegularFile::truncate(qint64 length)
{
    return ::ftruncate(m_fd, length) == 0;
}

bool RegularFile::close()
{
    // Nothing open counts as success; the descriptor is forgotten even when close fails.
    if (m_fd < 0)
        return true;
    const int result = ::close(m_fd);
    m_fd = -1;
    return result == 0;
}

// Returns None on success; when open fails, bytes is left as the caller passed it.
RegularFile::Failure ReadRegularFile(const QString &path, qint64 maxBytes, QByteArray &bytes)
{
    RegularFile file;
    if (file.open(path, RegularFile::Read))
        file.readAll(bytes, maxBytes);
    return file.failure();
}

} // namespace common
