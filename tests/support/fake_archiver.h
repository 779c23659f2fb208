// A stand-in for 7-Zip, for the backup and restore tests that need no real archive: a
// shell script that logs its argument vector and acts on the files the test tells it about.
#pragma once
#include <QByteArray>
#include <QString>
#include <QStringList>

#include "tests/support/names.h"

namespace test_support {

struct FakeArchiver {
    // Shell lines run for "a" with $archive and $source set (the arguments after "--").
    QByteArray pack = "cat \"$source\" > \"$archive\" 2>/dev/null || printf empty > \"$archive\"";
    // Shell lines run for "e" with $out set to the -o folder and $archive to the archive;
    // "l" runs them into a scratch folder and lists what they made as 7-Zip's technical
    // listing does (path, folder flag, size, attributes with the file type).
    QByteArray unpack;
    int exitCode = 0;
};

// Writes the script to `scriptPath` (executable); every run first empties `logPath` and
// writes its arguments there, one per line.
void WriteFakeArchiver(const QString &scriptPath, const QString &logPath, const FakeArchiver &fake);
// The arguments of the last run, from its log; empty when it never ran.
QStringList FakeArchiverArguments(const QString &logPath);

} // namespace test_support
