// Backup and restore of the programs' files through the 7-Zip command-line archiver:
// a file or mask is packed into a ZIP archive the user names, an archive the user picks
// is unpacked into a fixed folder. Used by the station's and the viewer's backup menus.
#pragma once
#include "common/process_runner.h"
#include <QString>
#include <QStringList>
#include <functional>
#include <vector>

namespace common {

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
    // Called once a restore goes ahead: the files are unpacked and checked and are about to
    // replace the old ones (the viewer writes its settings only then).
    std::function<void()> BeforeReplacing;
    // How long the archiver may run; it is then stopped and the result says so. The window
    // keeps painting meanwhile (its messages run between short waits).
    int TimeLimitMs = 15 * 60 * 1000;
    // The folder where the caller copies the restored files once more right after the
    // restore (the station's view file); that copy counts in the free-space check. Empty:
    // no copy.
    QString CopyAfterRestoreFolder;

    BackupUtil();

    // The given path when it is an executable file, else the first of 7zz, 7z, 7za in
    // the search folders. False (and SevenZipPath unchanged) when none is found.
    bool FindSevenZip(const QString &path);
    void SetArchive(const QString &path) { ArchivePath = path; }
    void SetSource(const QString &path) { SourcePath = path; }
    void SetOutputFolder(const QString &folder) { OutputFolder = folder; }
    void SetExtension(const QString &extension) { DefaultExt = extension; }
    void SetFilter(const QString &filter) { Filter = filter; }
    // What a restored file must be beside a plain file: anything, or a settings file that
    // reads back as settings (not empty, not refused by the settings reader).
    enum class Content { Any, Settings };
    // The next restores take only these files from the archive: each name is matched with
    // the file names at the archive's top level without regard to case, and may be a
    // pattern with * and ? ("log*.txt"). A file is stored under the name given here, or for
    // a pattern under its name in the archive. Each is refused when the archive lists it
    // as no plain file (folder, link, named pipe, device), more than once, or larger than
    // maxBytes (-1: only the free space limits it). Nothing else is even unpacked, and the
    // result says what was left out. An empty list: every plain file at the archive's top
    // level.
    void SetOnlyFiles(const QStringList &names, qint64 maxBytes, Content content = Content::Any);
    // The text between two double quotes, for messages; archiver arguments are passed
    // whole and never quoted (quotes would become part of the names).
    static QString Quote(const QString &text);

    // Save dialog, then "a -tzip" into a fresh archive. False when cancelled, when the
    // archiver cannot be started or when it ends with any exit code but 0; a failed
    // backup leaves an archive of the same name as it was. A source that is there but is
    // no regular file (a named pipe, a device) is refused before the dialog; a source mask
    // ("log*.txt") is expanded here, and only the regular files it matches are packed
    // (the others are named in LeftOutText). An archive name that is there and is no
    // regular file is refused.
    bool Backup();
    // Open dialog, Yes/No confirmation, then the archive is listed and the files to take
    // chosen (SetOnlyFiles); what they need is compared with the free space of the output
    // folder's file system. Only they are unpacked ("e") into a temporary folder beside the
    // output folder, checked, and moved into the output folder after the archiver
    // succeeded. False when cancelled, refused or failed, and when no file could be taken.
    // An archive that is no regular file is refused before the archiver starts.
    bool Restore();
    // The last Backup or Restore ended in its dialog or its confirmation, at the user's
    // word: nothing was done and there is nothing to report.
    bool Cancelled() const { return m_cancelled; }

    // Why the last Backup or Restore failed, one line for the result box and the log (the
    // archiver's own words as it wrote them); empty after a success and when the user
    // cancelled.
    const QString &FailureReason() const { return m_failureReason; }
    // What the last Restore did not take from the archive, or what the last Backup did
    // not pack of its mask, one line; empty when nothing was left out.
    const QString &LeftOutText() const { return m_leftOutText; }
    // The result box's second line: the failure reason, else what was left out.
    QString ResultDetail() const { return m_failureReason.isEmpty() ? m_leftOutText : m_failureReason; }
    // The result box's text: `result` ("Restore was successful"), then ResultDetail() on a
    // line of its own when there is one.
    QString ResultText(const QString &result) const
    {
        const QString detail = ResultDetail();
        return detail.isEmpty() ? result : result + QLatin1Char('\n') + detail;
    }

    // Room kept free beside restored files, for the station's next runs and logs.
    static constexpr qint64 FreeSpaceMargin = qint64(64) << 20;
    // Free bytes of the file system of a folder; tests put a small disk in its place.
    std::function<qint64(const QString &folder)> FreeSpace;
    // The folder both dialogs open in: that of the last archive, else the data folder.
    QString DialogFolder() const;

    // The archiver's arguments (after the program).
    static QStringList BackupArguments(const QString &archive, const QStringList &sources);
    static QStringList RestoreArguments(const QString &folder, const QString &archive);
    static QStringList ListArguments(const QString &archive);

    // One entry of the archiver's technical listing ("l -slt").
    struct ArchiveEntry {
        QString path;
        qint64 size = -1;    // -1: not listed
        bool folder = false;
        QString attributes;  // as listed ("A -rw-r--r--"); empty when not listed
        bool encrypted = false;  // "Encrypted = +": needs a password the restore never has
        bool utf8Name = true;    // the listed name is valid UTF-8 (path holds it decoded)
        // Whether it unpacks as a plain file: no folder, link, named pipe, device or
        // socket by its attributes (archives without them hold plain files).
        bool plainFile() const;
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
    // One file the restore takes: its name in the archive and the name it is stored under.
    struct Taken {
        QString entry;
        QString stored;
    };
    bool chooseEntries(std::vector<Taken> &taken, qint64 &unpackedBytes, qint64 &largest);
    bool moveExtractedFiles(const std::vector<Taken> &taken, const QString &fromFolder, const QString &toFolder);
    // Why a staged file may not replace the old one; empty when it may.
    QString refusalOfStaged(const QString &stagedPath) const;
    void leaveOut(const QString &name, const QString &reason = QString());
    bool fail(const QString &reason);
    bool cancel();
    // Clears the last command's outcome; `leftOutHeading` begins LeftOutText.
    void startCommand(const QString &leftOutHeading);
    QString archiverFailure() const;
    // The files a backup packs: the source, or the regular files its mask matches. False
    // (with the reason set) when none is left.
    bool backupSources(QStringList &sources);
    // Why the archive chosen in a dialog may not be used (it is there and is no regular
    // file); empty when it may.
    static QString refusalOfArchive(const QString &path);
    bool enoughSpace(const std::vector<Taken> &taken, const QString &target, const QString &staging,
                     qint64 unpackedBytes);

    QStringList m_onlyFiles;
    qint64 m_onlyFilesMaxBytes = -1;
    Content m_content = Content::Any;
    QString m_failureReason;
    bool m_cancelled = false;
    QString m_leftOutHeading;
    QStringList m_leftOut;
    QString m_leftOutText;

    QStringList m_searchFolders;
    bool m_customFolders = false;
    ProcessResult m_lastRun;
};

} // namespace common
