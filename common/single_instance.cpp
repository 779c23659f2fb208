#include "common/single_instance.h"
#include "common/folders.h"

#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstdio>
#include <climits>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace common {

namespace {

QString pathInDataFolder(const QString &fileName)
{
    const QString path = DataFilePath(fileName);
    return path.isEmpty() ? fileName : path;
}

QByteArray channelPath(const QString &name)
{
    return QFile::encodeName(pathInDataFolder(name + ".raise"));
}

bool isPipe(int fd)
{
    struct stat info {};
    return ::fstat(fd, &info) == 0 && S_ISFIFO(info.st_mode);
}

// The running copy's end of the channel, -1 when it cannot be made.
int openChannel(const QString &name)
{
    const QByteArray path = channelPath(name);
    struct stat info {};
    // Only the holder of the lock gets here, so nothing else uses the path: whatever
    // stands there that is no pipe is a leftover.
    if (::lstat(path.constData(), &info) == 0 && !S_ISFIFO(info.st_mode))
        ::unlink(path.constData());
    if (::mkfifo(path.constData(), 0600) != 0 && errno != EEXIST)
        return -1;
    // Read and write: while this copy runs, the pipe always has a writer, so a caller
    // closing its end never leaves the reader with an endless end-of-file.
    const int fd = ::open(path.constData(), O_RDWR | O_NONBLOCK | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return -1;
    if (!isPipe(fd)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// One request in one write; false when no copy listens.
bool writeRequest(const QString &name, const QByteArray &request)
{
    // Without waiting: with no copy reading the pipe, the open fails (ENXIO) at once.
    const int fd = ::open(channelPath(name).constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return false;
    bool asked = false;
    if (isPipe(fd)) {
        ssize_t n;
        do {
            n = ::write(fd, request.constData(), std::size_t(request.size()));
        } while (n < 0 && errno == EINTR);
        // A full pipe holds requests to come to the front enough: the running copy is asked
        // already. A file must reach it whole.
        asked = n == request.size() || (n < 0 && errno == EAGAIN && request.size() == 1);
    }
    ::close(fd);
    return asked;
}

}  // namespace

SingleInstance::~SingleInstance()
{
    release();
}

bool SingleInstance::tryAcquire(const QString &name)
{
    release();
    const QString path = pathInDataFolder(name + ".lock");
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0)
        return true;  // no lock possible: better to run than to refuse the only copy
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return false;
    }
    m_fd = fd;
    m_channel = openChannel(name);
    return true;
}

void SingleInstance::release()
{
    if (m_channel >= 0) {
        ::close(m_channel);
        m_channel = -1;
    }
    if (m_fd >= 0) {
        ::flock(m_fd, LOCK_UN);
        ::close(m_fd);
        m_fd = -1;
    }
}

bool SingleInstance::takeRaiseRequest()
{
    QStringList files;
    return takeRequests(files);
}

bool SingleInstance::takeRequests(QStringList &files)
{
    files.clear();
    if (m_channel < 0)
        return false;
    bool asked = false;
    char buffer[4096];
    // Bounded: a writer that never stops cannot hold the window's thread here.
    for (int round = 0; round < 16; ++round) {
        const ssize_t n = ::read(m_channel, buffer, sizeof buffer);
        if (n > 0) {
            asked = true;
            m_pending.append(buffer, n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        break;
    }
    // Requests: "r" (come to the front), or "o", a path and a NUL (open it too). A path
    // is written in one piece, so a request left unfinished is finished by the next read.
    qsizetype at = 0;
    while (at < m_pending.size()) {
        if (m_pending[at] != 'o') {
            ++at;
            continue;
        }
        const qsizetype end = m_pending.indexOf('\0', at + 1);
        if (end < 0)
            break;
        files << QFile::decodeName(m_pending.mid(at + 1, end - at - 1));
        at = end + 1;
    }
    m_pending.remove(0, at);
    // A writer sending nonsense is not kept in memory.
    if (m_pending.size() > kMaxRequest)
        m_pending.clear();
    return asked;
}

bool SingleInstance::AskRunningCopyToRaise(const QString &name)
{
    return writeRequest(name, QByteArrayLiteral("r"));
}

bool SingleInstance::AskRunningCopyToOpen(const QString &name, const QString &file)
{
    QByteArray request = "o" + QFile::encodeName(file);
    request.append('\0');
    // One write of at most PIPE_BUF bytes reaches the reader whole, never mixed with
    // another start's.
    if (file.isEmpty() || request.size() > kMaxRequest || request.indexOf('\0') != request.size() - 1)
        return false;
    return writeRequest(name, request);
}

int SingleInstance::EndSecondStart(const QString &program, const QString &name, const QString &file)
{
    const QString folder = QFileInfo(pathInDataFolder(name + ".lock")).absolutePath();
    QString line;
    int code = 0;
    if (file.isEmpty()) {
        line = AskRunningCopyToRaise(name)
                   ? QStringLiteral("%1 is already running on the data folder %2; its window is brought to the front.")
                   : QStringLiteral("%1 is already running on the data folder %2.");
        line = line.arg(program, folder);
    } else if (AskRunningCopyToOpen(name, file)) {
        line = QStringLiteral("%1 is already running on the data folder %2; %3 is opened there.").arg(program, folder, file);
    } else {
        line = QStringLiteral("%1 is already running on the data folder %2; %3 was not opened.").arg(program, folder, file);
        code = 1;
    }
    std::fprintf(stderr, "%s\n", line.toLocal8Bit().constData());
    return code;
}

} // namespace common
