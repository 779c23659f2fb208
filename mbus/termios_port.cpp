#include "mbus/termios_port.h"

#include "mbus/port_names.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>
#include <utility>
#include <vector>

#include "mbus/names.h"

namespace mbus {

namespace {

// Pseudo-terminal slaves (/dev/pts/N) have these majors on Linux.
constexpr unsigned PtySlaveMajorFirst = 136;
constexpr unsigned PtySlaveMajorLast = 143;

bool SpeedConstant(int bitsPerSecond, speed_t &speed)
{
    static const struct { int bps; speed_t constant; } table[] = {
        {50, B50}, {75, B75}, {110, B110}, {134, B134}, {150, B150}, {200, B200},
        {300, B300}, {600, B600}, {1200, B1200}, {1800, B1800}, {2400, B2400},
        {4800, B4800}, {9600, B9600}, {19200, B19200}, {38400, B38400},
        {57600, B57600}, {115200, B115200}, {230400, B230400}, {460800, B460800},
        {500000, B500000}, {576000, B576000}, {921600, B921600}, {1000000, B1000000},
    };
    for (const auto &entry : table) {
        if (entry.bps == bitsPerSecond) {
            speed = entry.constant;
            return true;
        }
    }
    return false;
}

// The errors with which a read, write or count says that the device itself is gone.
bool MeansDeviceGone(int error)
{
    return error == EIO || error == ENXIO || error == ENODEV;
}

// The group that owns the device file: on Debian, serial ports belong to "dialout", and a
// user outside it is refused. Empty when the file cannot be looked at.
QString OwningGroup(const QByteArray &path)
{
    struct stat info {};
    if (::stat(path.constData(), &info) != 0)
        return QString();
    std::vector<char> buffer(4096);
    group entry {};
    group *found = nullptr;
    while (::getgrgid_r(info.st_gid, &entry, buffer.data(), buffer.size(), &found) == ERANGE
           && buffer.size() < 65536)
        buffer.resize(buffer.size() * 2);
    if (found != nullptr && found->gr_name != nullptr)
        return QString::fromLocal8Bit(found->gr_name);
    return QString::number(info.st_gid);
}

} // namespace

TermiosPort::TermiosPort()
    : m_resolver([](int comNumber) { return StationPortDevicePath(comNumber); })
{
}

TermiosPort::TermiosPort(PathResolver resolver) : m_resolver(std::move(resolver)) {}

TermiosPort::TermiosPort(const QString &devicePath) : m_fixedPath(devicePath) {}

TermiosPort::~TermiosPort()
{
    m_hold = false;
    close();
}

QString TermiosPort::devicePath() const
{
    if (!m_fixedPath.isEmpty())
        return m_fixedPath;
    return m_resolver ? m_resolver(m_portNumber) : QString();
}

void TermiosPort::fail(const QString &what, int error)
{
    fail(what, QString::fromLocal8Bit(std::strerror(error)));
}

void TermiosPort::fail(const QString &what, const QString &reason)
{
    m_lastError = QStringLiteral("%1: %2").arg(what, reason);
    m_lastErrorGroup.clear();
}

void TermiosPort::failOpenPort(int error)
{
    fail(m_openPath, error);
    if (MeansDeviceGone(error))
        m_lost = true;
}

int TermiosPort::openDevice(const QByteArray &path, int flags)
{
    return ::open(path.constData(), flags);
}

void TermiosPort::failBusy(qint64 owner)
{
    m_busy = true;
    m_owner = owner;
    m_lastError = PortInUseText(m_portNumber, owner, false);
    m_lastErrorGroup.clear();
}

bool TermiosPort::open()
{
    if (isOpen())
        return true;
    const QString path = devicePath();
    m_busy = false;
    m_owner = 0;
    if (path.isEmpty()) {
        closeLine();
        m_lastError = QStringLiteral("COM%1 has no device").arg(m_portNumber);
        return false;
    }
    const QString resolved = ResolvedDevicePath(path);
    if (m_parked) {
        if (resolved == m_claimedPath) {
            m_parked = false;
            if (prepareLine())
                return true;
            closeLine();
            return false;
        }
        closeLine();
    }
    // The lock file first: a line that another program uses is not even opened, since the
    // settings below would change its speed and drop what it is receiving.
    if (!m_claim.claimFile(resolved)) {
        failBusy(m_claim.owner());
        return false;
    }
    const QByteArray nativePath = path.toLocal8Bit();
    // Non-blocking only for the open itself: a real port without carrier would hang it.
    int fd;
    do {
        fd = openDevice(nativePath, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        const int error = errno;
        m_claim.release();
        // Another program opened the line in exclusive mode.
        if (error == EBUSY) {
            failBusy(FlockOwner(resolved));
            return false;
        }
        fail(path, error);
        if (error == EACCES || error == EPERM)
            m_lastErrorGroup = OwningGroup(nativePath);
        return false;
    }
    // The exclusive mode below binds every user but root; the advisory lock binds root too.
    if (!m_claim.lockDevice(fd, resolved)) {
        ::close(fd);
        m_claim.release();
        failBusy(m_claim.owner());
        return false;
    }
    m_fd = fd;
    m_openPath = path;
    m_claimedPath = resolved;
    struct stat info {};
    m_isPty = ::fstat(fd, &info) == 0 && S_ISCHR(info.st_mode)
              && major(info.st_rdev) >= PtySlaveMajorFirst && major(info.st_rdev) <= PtySlaveMajorLast;

    // A second program on the same line would garble both conversations.
    if (::ioctl(fd, TIOCEXCL) != 0 && errno != ENOTTY) {
        fail(path, errno);
        closeLine();
        return false;
    }
    if (!prepareLine()) {
        closeLine();
        return false;
    }
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0)
        ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    return true;
}

bool TermiosPort::prepareLine()
{
    if (!applySettings())
        return false;
    // The bus powers the meters' interfaces itself; DTR and RTS stay off. A pty has no
    // modem lines (ENOTTY), which is harmless.
    int lines = TIOCM_DTR | TIOCM_RTS;
    ::ioctl(m_fd, TIOCMBIC, &lines);
    // Bytes that arrived before the open answer nothing the station asked.
    ::tcflush(m_fd, TCIFLUSH);
    m_lastError.clear();
    m_lastErrorGroup.clear();
    m_lost = false;
    return true;
}

bool TermiosPort::applySettings()
{
    speed_t speed;
    if (!SpeedConstant(m_baudrate, speed)) {
        m_lastError = QStringLiteral("%1 bit/s is not supported").arg(m_baudrate);
        return false;
    }
    termios settings {};
    if (::tcgetattr(m_fd, &settings) != 0) {
        fail(m_openPath, errno);
        return false;
    }
    ::cfmakeraw(&settings);
    settings.c_cflag &= ~(CSIZE | PARENB | PARODD | CSTOPB | CRTSCTS);
    settings.c_cflag |= CS8 | CLOCAL | CREAD;
    if (m_parity == Parity::Even)
        settings.c_cflag |= PARENB;
    settings.c_iflag &= ~(IXON | IXOFF | IXANY);
    // Reads return at once with what has arrived; the bus polls the count first.
    settings.c_cc[VMIN] = 0;
    settings.c_cc[VTIME] = 0;
    ::cfsetispeed(&settings, speed);
    ::cfsetospeed(&settings, speed);
    if (::tcsetattr(m_fd, TCSANOW, &settings) == 0)
        return true;
    const int error = errno;
    // A pseudo-terminal carries no parity and refuses PARENB; the bytes pass unchanged.
    if (error == EINVAL && m_isPty && (settings.c_cflag & PARENB)) {
        settings.c_cflag &= ~PARENB;
        if (::tcsetattr(m_fd, TCSANOW, &settings) == 0)
            return true;
    }
    fail(m_openPath, error);
    return false;
}

void TermiosPort::close()
{
    if (m_fd < 0)
        return;
    if (m_parked) {
        if (!m_hold)
            closeLine();
        return;
    }
    // Let the last frame leave the line before the next settings apply to it.
    ::tcdrain(m_fd);
    if (m_hold) {
        m_parked = true;
        return;
    }
    closeLine();
}

void TermiosPort::closeLine()
{
    if (m_fd >= 0) {
        // The exclusive mark belongs to the line, not to this descriptor: where another
        // descriptor keeps the line alive (the simulator's side of a pty), it would refuse
        // our own next open.
        ::ioctl(m_fd, TIOCNXCL);
        ::close(m_fd);
    }
    m_fd = -1;
    m_parked = false;
    m_isPty = false;
    m_lost = false;
    m_claimedPath.clear();
    m_claim.release();
}

void TermiosPort::holdLine(bool hold)
{
    m_hold = hold;
    if (!hold && m_parked)
        closeLine();
}

void TermiosPort::setBaudrate(int bitsPerSecond)
{
    m_baudrate = bitsPerSecond;
    if (isOpen()) {
        ::tcdrain(m_fd);
        applySettings();
    }
}

bool TermiosPort::setParity(Parity parity)
{
    m_parity = parity;
    if (!isOpen())
        return true;
    // The tail of a wake-up burst must still go out without parity.
    ::tcdrain(m_fd);
    return applySettings();
}

int TermiosPort::write(const std::uint8_t *data, int count)
{
    if (!isOpen() || count <= 0)
        return 0;
    int done = 0;
    while (done < count) {
        const ssize_t n = ::write(m_fd, data + done, static_cast<size_t>(count - done));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            failOpenPort(errno);
            return -1;
        }
        done += static_cast<int>(n);
    }
    return done;
}

int TermiosPort::available()
{
    if (!isOpen())
        return 0;
    int waiting = 0;
    if (::ioctl(m_fd, FIONREAD, &waiting) != 0) {
        failOpenPort(errno);
        return 0;
    }
    if (waiting > 0 || m_lost)
        return waiting;
    // An empty line and a line whose device has gone look alike to FIONREAD; only the
    // hang-up tells them apart (a pseudo-terminal whose other end closed, an adapter pulled).
    pollfd line {m_fd, POLLIN, 0};
    if (::poll(&line, 1, 0) > 0 && (line.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) {
        m_lost = true;
        fail(m_openPath, QStringLiteral("the line hung up"));
    }
    return 0;
}

int TermiosPort::read(std::uint8_t *data, int count)
{
    if (!isOpen() || count <= 0)
        return 0;
    ssize_t n;
    do {
        n = ::read(m_fd, data, static_cast<size_t>(count));
    } while (n < 0 && errno == EINTR);
    if (n < 0) {
        failOpenPort(errno);
        return -1;
    }
    return static_cast<int>(n);
}

} // namespace mbus
