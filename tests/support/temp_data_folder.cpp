#include "temp_data_folder.h"
#include "common/folders.h"

#include "tests/support/names.h"

namespace test_support {

TempDataFolder::TempDataFolder()
{
    m_hadValue = qEnvironmentVariableIsSet("XDG_DATA_HOME");
    m_oldValue = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", m_dir.path().toUtf8());
}

TempDataFolder::~TempDataFolder()
{
    if (m_hadValue)
        qputenv("XDG_DATA_HOME", m_oldValue);
    else
        qunsetenv("XDG_DATA_HOME");
}

QString TempDataFolder::dataFolder() const
{
    return DataFilePath(QString());
}

} // namespace test_support
