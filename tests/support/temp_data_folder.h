// Points XDG_DATA_HOME at a fresh temporary folder for one test, so the data folder
// (settings, record files, logs) never touches the user's real one.
#pragma once
#include <QString>
#include <QTemporaryDir>

#include "tests/support/environment_scope.h"
#include "tests/support/names.h"

namespace test_support {

class TempDataFolder {
public:
    TempDataFolder() = default;
    // The data folder ("<tmp>/Quellmark/"), created, ending with "/".
    QString dataFolder() const;
    QString path(const QString &fileName) const { return dataFolder() + fileName; }
    QString root() const { return m_dir.path(); }

private:
    QTemporaryDir m_dir;
    EnvironmentScope m_variable{"XDG_DATA_HOME", m_dir.path().toUtf8()};
};

} // namespace test_support
