#include "temp_lock_folder.h"

#include "tests/support/names.h"

namespace test_support {

namespace {
constexpr char kVariable[] = "QUELLMARK_LOCK_DIR";
}

TempLockFolder::TempLockFolder()
{
    m_hadValue = qEnvironmentVariableIsSet(kVariable);
    m_oldValue = qgetenv(kVariable);
    qputenv(kVariable, m_dir.path().toUtf8());
}

TempLockFolder::~TempLockFolder()
{
    if (m_hadValue)
        qputenv(kVariable, m_oldValue);
    else
        qunsetenv(kVariable);
}

} // namespace test_support
