// Points the folder of the serial lines' lock files (QUELLMARK_LOCK_DIR) at a fresh
// temporary folder for one test, and back when the test ends.
#pragma once
#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

#include "tests/support/names.h"

namespace test_support {

class TempLockFolder {
public:
    TempLockFolder();
    ~TempLockFolder();
    TempLockFolder(const TempLockFolder &) = delete;
    TempLockFolder &operator=(const TempLockFolder &) = delete;

    QString path() const { return m_dir.path(); }
    QString filePath(const QString &name) const { return m_dir.filePath(name); }

private:
    QTemporaryDir m_dir;
    QByteArray m_oldValue;
    bool m_hadValue = false;
};

} // namespace test_support
