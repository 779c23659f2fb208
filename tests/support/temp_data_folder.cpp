#include "temp_data_folder.h"
#include "common/folders.h"

#include "tests/support/names.h"

namespace test_support {

QString TempDataFolder::dataFolder() const
{
    return DataFilePath(QString());
}

} // namespace test_support
