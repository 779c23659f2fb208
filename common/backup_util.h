// Backup and restore of the programs' files through the 7-Zip command-line archiver:
// a file or mask is packed into a ZIP archive the user names, an archive the user picks
// is unpacked into a fixed folder. Used by the station's and the viewer's backup menus.
#pragma once
#include "common/process_runner.h"
#include <QString>
#include <QStringList>
#include <functional>
#include <vector>

class BackupUtil {
public:
    QString SevenZipPath;                        // empty until FindSevenZip succeeds
    QString ArchivePath = "c:\\tmp\\test.zip";   // the archive of the last dialog
    QString DefaultExt;                          // default extension of both dialogs
    QString Filter;                              // "Description|*.ext" of both dialogs
    QString SourcePath = "c:\\tmp\\*.jpg";       // file or mask a backup packs
    QString OutputFolder = "c:\\tmp\\output\\";  // folder a restore unpacks into

    // Called with true just before the archiver starts and with false once the files are in
    // place (archive renamed, extracted files moved); the station holds its record timer
    // and menus for that time only, never while a dialog waits for the user.
    std::function<void(bool held)> HoldControls;

    BackupUtil();

    // The given path when it is an executable file, else the first of 7zz, 7z, 7za in
    // the search folders. False (and SevenZipPath unchanged) when none is found.
    bool FindSevenZip(const QString &path);
    void SetArchive(const QString &path) { ArchivePath = path; }
    void SetSource(const QString &path) { SourcePath = path; }
    void SetOutputFolder(const QString &folder) { OutputFolder = folder; }
    void SetExtension(const QString &extension) { DefaultExt = extension; }
    void SetFilter(const QString &filter) { Filter = filter; }
    // The next restores take only these files from the archive (matched by file name
    // without regard to case, and stored under the names given here), each refused when
    // the archive lists it larger than maxBytes; nothing else is even unpacked. An empty
    // list: every file of the archive, without a limit.
    void SetOnlyFiles(const QStringList &names, qint64 maxBytes);
    // The text between two double quotes, for messages; archiver arguments are passed
    // whole and never quoted (quotes would become part of the names).
    static QString Quote(const QString &text);

    // Save dialog, then "a -tzip" into a fresh archive. False when cancelled, when the
    // archiver cannot be started or when it ends with any exit code but 0; a failed
    // backup leaves an archive of the same name as it was. A source that is there but is
    // no regular file (a named pipe, a device) is refused before the dialog.
    bool Backup();
    // Open dialog, Yes/No confirmation, then "e" into a temporary folder beside the
    // output folder; only after the archiver succeeded are the plain files moved into
    // the output folder. With SetOnlyFiles, the archive is listed first and only those
    // files are unpacked and moved. False when cancelled, refused or failed, and when
    // the archive holds none of the files asked for.
    bool Restore();
    // The folder both dialogs open in: that of the last archive, else the data folder.
    QString DialogFolder() const;

    // The archiver's arguments (after the program).
    static QStringList BackupArguments(const QString &archive, const QString &source);
    static QStringList RestoreArguments(const QString &folder, const QString &archive);
    static QStringList ListArguments(const QString &archive);

    // One entry of the archiver's technical listing ("l -slt").
    struct ArchiveEntry {
        QString path;
        qint64 size = -1;    // -1: not listed
        bool folder = false;
    };
    // The entries after the listing's "----------" line.
    static std::vector<ArchiveEntry> ParseListing(const QByteArray &output);

    // Where FindSevenZip looks: /usr/bin, /usr/local/bin, then the absolute folders of
    // PATH. Tests replace the list.
    static QStringList DefaultSearchFolders();
    void SetSearchFolders(const QStringList &folders) { m_searchFolders = folders; m_customFolders = true; }

    // The last archiver run (for the log and for tests).
    const ProcessResult &LastRun() const { return m_lastRun; }

private:
    bool runArchiver(const QStringList &arguments, const ProcessOptions &options = ProcessOptions());
    bool moveExtractedFiles(const QString &fromFolder, const QString &toFolder);
    bool chooseEntries(QStringList &paths);

    QStringList m_onlyFiles;
    qint64 m_onlyFilesMaxBytes = -1;

    QStringList m_searchFolders;
    bool m_customFolders = false;
    ProcessResult m_lastRun;
};
