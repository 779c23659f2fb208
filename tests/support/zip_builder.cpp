#include "zip_builder.h"

#include <QFile>
#include <sys/stat.h>
#include <zlib.h>

#include "tests/support/names.h"

namespace test_support {

namespace {

void put16(QByteArray &out, unsigned value)
{
    out.append(static_cast<char>(value & 0xFF));
    out.append(static_cast<char>((value >> 8) & 0xFF));
}

void put32(QByteArray &out, quint32 value)
{
    put16(out, value & 0xFFFF);
    put16(out, value >> 16);
}

}  // namespace

ZipEntry ZipFile(const QString &name, const QByteArray &data)
{
    return {name, data, S_IFREG | 0644};
}

ZipEntry ZipFifo(const QString &name)
{
    return {name, QByteArray(), S_IFIFO | 0644};
}

ZipEntry ZipLink(const QString &name, const QString &target)
{
    return {name, target.toUtf8(), S_IFLNK | 0777};
}

ZipEntry ZipFolder(const QString &name)
{
    return {name.endsWith('/') ? name : name + '/', QByteArray(), S_IFDIR | 0755};
}

ZipEntry ZipFileRawName(const QByteArray &name, const QByteArray &data)
{
    ZipEntry entry = ZipFile(QString(), data);
    entry.rawName = name;
    return entry;
}

bool WriteZip(const QString &path, const std::vector<ZipEntry> &entries)
{
    constexpr unsigned kVersion = 20;
    constexpr unsigned kMadeOnUnix = 3 << 8;
    constexpr unsigned kUtf8Names = 0x0800;
    constexpr unsigned kDate1980 = 0x0021;   // 1.1.1980, 00:00
    QByteArray out;
    QByteArray directory;
    for (const ZipEntry &entry : entries) {
        const QByteArray name = entry.rawName.isEmpty() ? entry.name.toUtf8() : entry.rawName;
        const quint32 crc = static_cast<quint32>(
            crc32(0, reinterpret_cast<const Bytef *>(entry.data.constData()), static_cast<uInt>(entry.data.size())));
        const quint32 offset = static_cast<quint32>(out.size());
        const quint32 size = static_cast<quint32>(entry.data.size());
        put32(out, 0x04034b50);
        put16(out, kVersion);
        put16(out, kUtf8Names);
        put16(out, 0);   // stored
        put16(out, 0);
        put16(out, kDate1980);
        put32(out, crc);
        put32(out, size);
        put32(out, size);
        put16(out, static_cast<unsigned>(name.size()));
        put16(out, 0);
        out += name;
        out += entry.data;

        put32(directory, 0x02014b50);
        put16(directory, kMadeOnUnix | kVersion);
        put16(directory, kVersion);
        put16(directory, kUtf8Names);
        put16(directory, 0);
        put16(directory, 0);
        put16(directory, kDate1980);
        put32(directory, crc);
        put32(directory, size);
        put32(directory, size);
        put16(directory, static_cast<unsigned>(name.size()));
        put16(directory, 0);
        put16(directory, 0);
        put16(directory, 0);
        put16(directory, 0);
        // The Unix mode in the high half; the DOS folder bit for folders.
        put32(directory, (static_cast<quint32>(entry.mode) << 16) | (S_ISDIR(entry.mode) ? 0x10 : 0));
        put32(directory, offset);
        directory += name;
    }
    const quint32 directoryOffset = static_cast<quint32>(out.size());
    out += directory;
    put32(out, 0x06054b50);
    put16(out, 0);
    put16(out, 0);
    put16(out, static_cast<unsigned>(entries.size()));
    put16(out, static_cast<unsigned>(entries.size()));
    put32(out, static_cast<quint32>(directory.size()));
    put32(out, directoryOffset);
    put16(out, 0);
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(out) == out.size();
}

} // namespace test_support
