// Claims a serial line for this program so that every other program, root included, keeps
// off it while the station talks to its meters: the customary lock file "LCK..name" in the
// lock folder (the owner's pid in ten digits and a line end) and an advisory lock (flock)
// on the device itself. TermiosPort takes the claim before it touches the line.
#pragma once
#include <QString>

#include "mbus/names.h"

namespace mbus {

// The folder of the lock files: $QUELLMARK_LOCK_DIR when set (tests point it at a folder of
// their own), else /run/lock.
QString PortLockFolder();
// The device a path names, links followed (/dev/serial/by-id/... gives /dev/ttyUSB0); the
// path itself when it cannot be resolved.
QString ResolvedDevicePath(const QString &devicePath);
// "LCK..ttyUSB0" for /dev/ttyUSB0, "LCK..pts_3" for /dev/pts/3: the device's path below
// /dev with "/" written as "_". Give it a resolved path, so that every name of one device
// gives one file.
QString PortLockFileName(const QString &resolvedDevicePath);

// The pid of the process that holds an advisory lock on the file at `path` (from
// /proc/locks); 0 when none is found.
qint64 FlockOwner(const QString &path);

// "COM1 is in use by another program (pid 4242)"; without the pid when it is not known (0).
QString PortInUseText(int comNumber, qint64 ownerPid, bool translated);

class PortClaim {
public:
    PortClaim() = default;
    ~PortClaim();
    PortClaim(const PortClaim &) = delete;
    PortClaim &operator=(const PortClaim &) = delete;

    // Takes the lock file of the device (a resolved path). False when another living
    // process holds it (owner() tells which); a file left by a process that is gone is
    // taken over. A lock folder that is missing or cannot be written claims nothing and
    // refuses nothing: the lock on the device still binds.
    bool claimFile(const QString &resolvedDevicePath);
    // The advisory lock on the device open as `fd`; false when another program holds it.
    // The lock lasts as long as that descriptor.
    bool lockDevice(int fd, const QString &resolvedDevicePath);
    // Removes the lock file this claim holds.
    void release();

    bool holdsFile() const { return m_fd >= 0; }
    QString lockFilePath() const { return m_path; }
    // The process that holds the line after a refusal: its pid, or 0 when it cannot be told.
    qint64 owner() const { return m_owner; }

private:
    int m_fd = -1;
    QString m_path;
    qint64 m_owner = 0;
};

} // namespace mbus
