// Where the tests find real meter telegrams.
#include "telegrams.h"

#include <QFileInfo>

#include "tests/support/names.h"

namespace test_support {

QString TelegramsDir()
{
    const QString chosen = qEnvironmentVariable("MBUS_FRAMES_DIR");
    if (!chosen.isEmpty())
        return chosen;
    return QStringLiteral(QUELLMARK_SOURCE_DIR "/tests/data/telegrams");
}

bool HaveTelegrams()
{
    return QFileInfo(TelegramsDir() + QStringLiteral("/test-frames")).isDir();
}

} // namespace test_support
