// The archives a user could pick by mistake or be sent by someone else, as one table for
// the tests of every restore: what a restore that takes only its own file must make of each.
#pragma once
#include "zip_builder.h"

#include <QByteArray>
#include <QString>
#include <map>
#include <vector>

#include "tests/support/names.h"

namespace test_support {

// The restore under test.
struct RestoreKind {
    QString own;           // the file it takes, as the archive names it
    QString wanted;        // the names it asks for ("sum.csv", "log*.txt")
    QByteArray content;    // a content it takes
    bool settings = false; // a settings file, which must read back as settings
    bool pattern = false;  // `wanted` is a pattern: a file keeps the archive's spelling
    // The restored file is copied once more right after (the station's view file), which
    // needs room of its own.
    bool copiedAfter = false;
};

struct RestoreArchiveCase {
    const char *label;
    std::vector<ZipEntry> entries;
    bool restored;            // the restore succeeds and `own` holds `content` afterwards
    QByteArray content;
    QString detail;           // the second line of the result, English
    qint64 freeBytes = -1;    // the free space the restore is to see; -1: the disk's own
};

std::vector<RestoreArchiveCase> RestoreArchiveCases(const RestoreKind &kind);

// What a data folder holds before each case: a file of each kind the programs keep there.
// `settings` is the station's settings file.
std::vector<std::pair<QString, QByteArray>> DataFolderFiles(const QByteArray &settings);

// Every entry of a folder (hidden ones too) with its bytes, to compare before and after.
std::map<QString, QByteArray> FolderFiles(const QString &folder);

} // namespace test_support
