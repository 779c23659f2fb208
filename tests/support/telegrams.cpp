// Where the tests find real meter telegrams.
#include "telegrams.h"

#include <QFileInfo>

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
