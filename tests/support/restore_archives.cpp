#include "restore_archives.h"

#include "common/backup_util.h"

#include <QDir>
#include <QFile>

#include "tests/support/names.h"

namespace test_support {

std::vector<RestoreArchiveCase> RestoreArchiveCases(const RestoreKind &kind)
{
    const QString own = kind.own;
    const QString notRestored = QStringLiteral("Not restored from the archive: ");
    const QString none = QStringLiteral("The archive holds no file to restore: ") + kind.wanted;
    // What another program's backup, or a careless one, holds beside the file.
    std::vector<ZipEntry> others = {ZipFile("sum.csv", "their rows\r\n"),
                                    ZipFile("Tallymere.ini", "[Options]\nNets=009\n"),
                                    ZipFile("sub/Corvelle.ini", "[Options]\nLanguage=1\n"),
                                    ZipFile("../../errors.log", "their errors\r\n"),
                                    ZipFile("Tallymere2018.0", "lock")};
    std::vector<ZipEntry> beside = {ZipFile(own, kind.content)};
    QStringList leftOut;
    for (const ZipEntry &entry : others) {
        if (entry.name.compare(own, Qt::CaseInsensitive) == 0)
            continue;
        beside.push_back(entry);
        leftOut << entry.name;
    }
    const QByteArray big(2 << 20, 'x');
    const QString noRoom = kind.copiedAfter ? "Not enough free space for the restore and the view file: 4.0 MB needed, "
                                            : "Not enough free space: 2.0 MB needed, ";

    std::vector<RestoreArchiveCase> cases = {
        {"own file only", {ZipFile(own, kind.content)}, true, kind.content, QString()},
        {"other files beside it", beside, true, kind.content, notRestored + leftOut.join(", ")},
        {"path out of the folder", {ZipFile("../../" + own, kind.content)}, false, {}, none},
        {"in a folder of the archive", {ZipFile("sub/" + own, kind.content)}, false, {}, none},
        {"link", {ZipLink(own, "/etc/passwd")}, false, {}, notRestored + own + " (not a regular file)"},
        {"named pipe", {ZipFifo(own)}, false, {}, notRestored + own + " (not a regular file)"},
        {"folder", {ZipFolder(own)}, false, {}, notRestored + own + " (not a regular file)"},
        {"twice in other cases",
         {ZipFile(own, kind.content), ZipFile(own.toUpper(), "other")},
         false,
         {},
         notRestored + own + " (more than once in the archive), " + own.toUpper() + " (more than once in the archive)"},
        {"larger than the free space",
         {ZipFile(own, big)},
         false,
         {},
         noRoom + "65.0 MB free, 64.0 MB kept free",
         BackupUtil::FreeSpaceMargin + (1 << 20)},
    };
    // Room for the file, but not for its copy as well.
    if (kind.copiedAfter) {
        cases.push_back({"no room for the copy after it", {ZipFile(own, big)}, false, {},
                         noRoom + "67.0 MB free, 64.0 MB kept free", BackupUtil::FreeSpaceMargin + (3 << 20)});
    } else if (!kind.settings) {
        cases.push_back({"room for it", {ZipFile(own, big)}, true, big, QString(), BackupUtil::FreeSpaceMargin + (3 << 20)});
    }
    if (!kind.pattern) {
        cases.push_back({"name in other case", {ZipFile(own.toUpper(), kind.content)}, true, kind.content, QString()});
    }
    if (kind.settings) {
        cases.push_back({"empty settings", {ZipFile(own, "")}, false, {},
                         notRestored + own + " (the settings file is empty)"});
        cases.push_back({"binary bytes", {ZipFile(own, QByteArray("\x00\x01[Options]\n", 12))}, false, {},
                         notRestored + own + " (not readable as settings: binary bytes)"});
        cases.push_back({"no settings in it", {ZipFile(own, "\n\n; only a comment\n")}, false, {},
                         notRestored + own + " (the settings file holds no settings)"});
    } else {
        cases.push_back({"empty file", {ZipFile(own, "")}, true, QByteArray(), QString()});
    }
    return cases;
}

std::vector<std::pair<QString, QByteArray>> DataFolderFiles(const QByteArray &settings)
{
    return {{"Tallymere.ini", settings},
            {"Corvelle.ini", "[Options]\nLanguage=0\n"},
            {"sum.csv", "our rows\r\n"},
            {"sumview.csv", "our view\r\n"},
            {"errors.log", "our errors\r\n"},
            {"logReadingNet1.txt", "our log\r\n"},
            {"logSearchPrimaryAdrNet1.txt", "our search\r\n"}};
}

std::map<QString, QByteArray> FolderFiles(const QString &folder)
{
    std::map<QString, QByteArray> files;
    const QStringList names =
        QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QString &name : names) {
        QFile file(QDir(folder).filePath(name));
        files[name] = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
    }
    return files;
}

} // namespace test_support
