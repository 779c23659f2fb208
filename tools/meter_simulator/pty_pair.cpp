/*
 * Creates the pseudo-terminal through posix_openpt, grantpt, unlockpt and ptsname_r, then opens
 * the slave once more for the pair to hold, makes that line raw at 2400 bit/s and only then
 * records its path. Each failure path closes whatever was already opened, so the object is never
 * left half open. lineSpeed reads the speed back through the held slave.
 */
#include "tools/meter_simulator/pty_pair.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include "tools/meter_simulator/names.h"

namespace meter_simulator {

namespace {

// Always returns false, so callers can write return setError(...); errno must still hold the
// failing call's code when this runs.
bool setError(QString *error, const QString &what)
{
    if (error)
        *error = QStringLiteral("%1: %2").arg(what, QString::fromLocal8Bit(std::strerror(errno)));
    return false;
}

} // namespace

PtyPair::~PtyPair()
{
    close();
}

bool PtyPair::open(QString *error)
{
    // Opening again first drops an earlier pair, so its descriptors are not leaked.
    close();
    m_master = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (m_master < 0)
        return setError(error, QStringLiteral("posix_openpt"));
    char name[128] = {};
    if (::grantpt(m_master) != 0 || ::unlockpt(m_master) != 0
        || ::ptsname_r(m_master, name, sizeof name) != 0) {
        // The message is built before close(), because close's own system calls could overwrite
        // errno.
        const bool result = setError(error, QStringLiteral("preparing the pseudo-terminal"));
        close();
        return result;
    }
    m_heldSlave = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (m_heldSlave < 0) {
        const bool result = setError(error, QStringLiteral("opening %1").arg(QString::fromLocal8Bit(name)));
        close();
        return result;
    }
    termios tio {};
    // If tcgetattr fails the line keeps its default settings and open still succeeds.
    if (::tcgetattr(m_heldSlave, &tio) == 0) {
        ::cfmakeraw(&tio);
        tio.c_cflag |= CLOCAL | CREAD;
        ::cfsetispeed(&tio, B2400);
        ::cfsetospeed(&tio, B2400);
        ::tcsetattr(m_heldSlave, TCSANOW, &tio);
    }
    m_slavePath = QString::fromLocal8Bit(name);
    return true;
}

void PtyPair::close()
{
    if (m_heldSlave >= 0)
        ::close(m_heldSlave);
    if (m_master >= 0)
        ::close(m_master);
    m_heldSlave = -1;
    m_master = -1;
    m_slavePath.clear();
}

int PtyPair::lineSpeed() const
{
    // The slave's settings are shared by every descriptor of it, so the held one shows what
    // the station set through its own.
    termios tio {};
    if (m_heldSlave < 0 || ::tcgetattr(m_heldSlave, &tio) != 0)
        return 0;
    // Any speed outside this list, such as 57600, gives 0.
    switch (::cfgetospeed(&tio)) {
    case B300: return 300;
    case B600: return 600;
    case B1200: return 1200;
    case B2400: return 2400;
    case B4800: return 4800;
    case B9600: return 9600;
    case B19200: return 19200;
    case B38400: return 38400;
    default: return 0;
    }
}

} // namespace meter_simulator
