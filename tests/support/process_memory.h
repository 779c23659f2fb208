// The resident memory of this process as /proc/self/status gives it, for the tests and
// benchmarks that check how much a large file costs to read.
#pragma once
#include <QByteArray>
#include <QFile>
#include <QString>
#include <cstring>

#include "tests/support/names.h"

namespace test_support {

// The value of a "Vm…:" line in KiB (VmRSS: now, VmHWM: the peak so far); -1 when unknown.
inline long ProcessStatusKb(const char *key)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(key))
            return line.mid(qsizetype(std::strlen(key))).trimmed().split(' ').value(0).toLong();
    }
    return -1;
}

inline long PeakMemoryKb()
{
    return ProcessStatusKb("VmHWM:");
}

// Starts the peak anew from the current resident memory (Linux 4.0 and later); false
// where that cannot be done.
inline bool ResetPeakMemory()
{
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    return clear.open(QIODevice::WriteOnly) && clear.write("5") == 1;
}

} // namespace test_support
