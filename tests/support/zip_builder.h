// ZIP archives made entry by entry, for the restore tests: entries that no archiver packs
// from a disk (a named pipe, a name with "../", the same name twice) but that 7-Zip lists
// and unpacks as it would in an archive from anywhere.
#pragma once
#include <QByteArray>
#include <QString>
#include <vector>

#include "tests/support/names.h"

namespace test_support {

struct ZipEntry {
    QString name;
    QByteArray data;
    // Type and permissions as st_mode has them (S_IFREG | 0644, S_IFIFO | 0644, S_IFLNK |
    // 0777 with the target as data, S_IFDIR | 0755).
    unsigned mode;
    // The name's bytes as stored, when they are no UTF-8 (name is then ignored).
    QByteArray rawName = QByteArray();
};

// A plain file, a named pipe, a link to `target` and a folder.
ZipEntry ZipFile(const QString &name, const QByteArray &data);
ZipEntry ZipFifo(const QString &name);
ZipEntry ZipLink(const QString &name, const QString &target);
ZipEntry ZipFolder(const QString &name);
// A plain file whose stored name is the bytes given (a name from an old archiver, in a
// code page of its own).
ZipEntry ZipFileRawName(const QByteArray &name, const QByteArray &data);

// Writes the entries, stored without compression, with their Unix modes. False when the
// file cannot be written.
bool WriteZip(const QString &path, const std::vector<ZipEntry> &entries);

} // namespace test_support
