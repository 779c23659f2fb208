// Points the folder of the serial lines' lock files (QUELLMARK_LOCK_DIR) at a fresh
// temporary folder for one test, and back when the test ends.
#pragma once
#include <QString>
#include <QTemporaryDir>

#include "tests/support/environment_scope.h"
#include "tests/support/names.h"

namespace test_support {

class TempLockFolder {
public:
    TempLockFolder() = default;
    TempLockFolder(const TempLockFolder &) = delete;
    TempLockFolder &operator=(const TempLockFolder &) = delete;

    QString path() const { return m_dir.path(); }
    QString filePath(const QString &name) const { return m_dir.filePath(name); }

private:
    QTemporaryDir m_dir;
    EnvironmentScope m_variable{"QUELLMARK_LOCK_DIR", m_dir.path().toUtf8()};
};

} // namespace test_support
