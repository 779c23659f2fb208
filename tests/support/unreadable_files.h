// Settings files that exist but cannot be read, for the tests that check that such a file
// is never written over: a file without read permission (also when the tests run as root)
// and a named pipe.
#pragma once
#include <QByteArray>
#include <QString>

#include "tests/support/names.h"

namespace test_support {

// While it lives, the calling thread is held to file permissions: when it runs as root, the
// capabilities that bypass them are taken out of its effective set and given back at the
// end. Permissions are checked per thread, so the other threads keep theirs.
class FilePermissionsHold {
public:
    FilePermissionsHold();
    ~FilePermissionsHold();
    FilePermissionsHold(const FilePermissionsHold &) = delete;
    FilePermissionsHold &operator=(const FilePermissionsHold &) = delete;
    // False when root's bypass could not be dropped (the unreadable file would be read).
    bool holds() const { return m_holds; }

private:
    bool m_restore = false;
    bool m_holds = true;
};

// Writes `bytes` to `path` and takes every permission away from it.
bool WriteFileWithoutPermissions(const QString &path, const QByteArray &bytes);
// Makes a named pipe at `path`.
bool MakeFifo(const QString &path);

} // namespace test_support
