// Points XDG_DATA_HOME at a fresh temporary folder for one test, so the data folder
// (settings, record files, logs) never touches the user's real one.
#pragma once
#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

#include "tests/support/names.h"

namespace test_support {

class TempDataFolder {
public:
    TempDataFolder();
    ~TempDataFolder();
    // The data folder ("<tmp>/Quellmark/"), created, ending with "/".
    QString dataFolder() const;
    QString path(const QString &fileName) const { return dataFolder() + fileName; }
    QString root() const { return m_dir.path(); }

private:
    QTemporaryDir m_dir;
    QByteArray m_oldValue;
    bool m_hadValue = false;
};

} // namespace test_support
