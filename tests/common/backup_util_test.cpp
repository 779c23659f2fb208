/*
 * Checks how BackupUtil finds its archiver, packs a file mask into a ZIP archive and restores an
 * archive's plain files into the data folder. Most tests write a shell script as the archiver,
 * which logs its arguments, and use a ScriptedUi that answers dialogs and boxes from queued names
 * and answers; an empty argument log then proves the archiver never started. The RealArchiver
 * fixture runs the installed program and skips without one. Named pipes, devices and folders stand
 * where a blocking read could hang, and FinishesWithin bounds those calls in time.
 */
#include "common/backup_util.h"
#include "support/test_files.h"
#include "common/process_runner.h"
#include "support/fake_archiver.h"
#include "support/hang_guard.h"
#include "support/qt_print.h"
#include "support/scripted_ui.h"
#include "support/temp_data_folder.h"
#include "support/unreadable_files.h"
#include "support/zip_builder.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace test_support;

namespace {


// Only the owner may read, write and run it; a candidate without this execute bit, like first/7zz
// below, must be skipped.
void makeExecutable(const QString &path, const QByteArray &body = "#!/bin/sh\nexit 0\n")
{
    writeFile(path, body);
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

// The stand-in for 7-Zip of these tests: "a" writes "new" as the archive, "e" runs
// `onExtract`; its arguments go to args.log.
QString fakeArchiver(const QTemporaryDir &dir, int exitCode, const QByteArray &onExtract = QByteArray())
{
    const QString path = dir.filePath("fake7z");
    // The three parts are the packing command, the unpacking command and the exit code.
    WriteFakeArchiver(path, dir.filePath("args.log"), {"printf new > \"$archive\"", onExtract, exitCode});
    return path;
}

QStringList loggedArguments(const QTemporaryDir &dir)
{
    // Empty when the archiver was never started, which several tests use as proof that a refusal
    // came first.
    return FakeArchiverArguments(dir.filePath("args.log"));
}

// Records the filter and default extension that each dialog was opened with.
class RecordingUi : public ScriptedUi {
public:
    QStringList filters;
    QStringList extensions;
    QString openFileName(const QString &caption, const QString &folder, const QString &filter,
                         const QString &defaultExt) override
    {
        filters << filter;
        extensions << defaultExt;
        return ScriptedUi::openFileName(caption, folder, filter, defaultExt);
    }
    QString saveFileName(const QString &caption, const QString &folder, const QString &filter,
                         const QString &defaultExt, bool confirmOverwrite) override
    {
        filters << filter;
        extensions << defaultExt;
        EXPECT_TRUE(confirmOverwrite);
        return ScriptedUi::saveFileName(caption, folder, filter, defaultExt, confirmOverwrite);
    }
};

// The path the default search finds, or empty so that the fixture below skips.
QString realArchiver()
{
    BackupUtil probe;
    return probe.FindSevenZip(QString()) ? probe.SevenZipPath : QString();
}

// Tests that run the installed 7-Zip; skipped where there is none.
class RealArchiver : public ::testing::Test {
protected:
    QString archiver;
    TempDataFolder data;
    QTemporaryDir dir;
    ScriptedUi ui;

    void SetUp() override
    {
        archiver = realArchiver();
        if (archiver.isEmpty())
            GTEST_SKIP() << "7-Zip is not installed";
    }
};

// Collects every "Path = " value with its 7-character prefix cut off, except the one naming the
// archive itself, which the listing's header also has; the names are sorted so tests can compare
// whole lists.
QStringList archiveNames(const QString &archiver, const QString &archive)
{
    const ProcessResult listing = RunProcess(archiver, {"l", "-slt", "--", archive});
    QStringList names;
    for (const QString &line : QString::fromUtf8(listing.output).split('\n')) {
        if (line.startsWith("Path = ") && line.mid(7) != archive)
            names << line.mid(7).trimmed();
    }
    names.sort();
    return names;
}

}  // namespace

// A fresh object has Windows-style placeholder paths and no archiver; Quote wraps a name holding a
// blank in double quotes.
TEST(BackupUtil, StartsWithPlaceholdersAndNoArchiver)
{
    BackupUtil backup;
    EXPECT_TRUE(backup.SevenZipPath.isEmpty());
    EXPECT_EQ(backup.ArchivePath, "c:\\tmp\\test.zip");
    EXPECT_EQ(backup.SourcePath, "c:\\tmp\\*.jpg");
    EXPECT_EQ(backup.OutputFolder, "c:\\tmp\\output\\");
    EXPECT_TRUE(backup.DefaultExt.isEmpty());
    EXPECT_TRUE(backup.Filter.isEmpty());
    EXPECT_EQ(BackupUtil::Quote("a b"), "\"a b\"");
}

// first/7zz exists but cannot run, so folder order decides: first-then-second gives first/7za,
// second-then-first gives second/7zz ahead of 7z. A given program is taken as it is, a given
// folder or missing path falls back to the search, and a failed search returns false with
// SevenZipPath untouched.
TEST(BackupUtil, FindSevenZipTakesTheFirstExecutableInFolderOrder)
{
    QTemporaryDir dir;
    const QString first = dir.filePath("first"), second = dir.filePath("second");
    QDir().mkpath(first);
    QDir().mkpath(second);
    writeFile(first + "/7zz", "not executable");
    makeExecutable(first + "/7za");
    makeExecutable(second + "/7zz");
    makeExecutable(second + "/7z");
    QDir().mkpath(dir.filePath("given-folder"));

    struct Case { QString given; QStringList folders; bool found; QString expected; } const cases[] = {
        {"", {first, second}, true, first + "/7za"},
        {"", {second, first}, true, second + "/7zz"},
        {second + "/7z", {first}, true, second + "/7z"},
        {dir.filePath("given-folder"), {first}, true, first + "/7za"},  // a folder is no program
        {dir.filePath("missing"), {second}, true, second + "/7zz"},
        {"", {dir.filePath("empty")}, false, "unchanged"},
        {"", {}, false, "unchanged"},
    };
    for (const Case &c : cases) {
        BackupUtil backup;
        backup.SevenZipPath = "unchanged";
        backup.SetSearchFolders(c.folders);
        EXPECT_EQ(backup.FindSevenZip(c.given), c.found) << c.given.toStdString();
        EXPECT_EQ(backup.SevenZipPath, c.expected);
    }
}

// The two system folders lead the list and every entry, those from PATH included, is absolute.
TEST(BackupUtil, DefaultSearchLooksInSystemFoldersBeforePath)
{
    const QStringList folders = BackupUtil::DefaultSearchFolders();
    ASSERT_GE(folders.size(), 2);
    EXPECT_EQ(folders[0], "/usr/bin");
    EXPECT_EQ(folders[1], "/usr/local/bin");
    for (const QString &folder : folders)
        EXPECT_TRUE(QDir::isAbsolutePath(folder)) << folder.toStdString();
}

// The mask is expanded before the archiver starts, which then gets only regular files, each
// as one argument: a named pipe among the logs would hold it without end. What was left
// out is named on the result's second line.
TEST(BackupUtil, BackupExpandsTheMaskToRegularFilesOnly)
{
    TempDataFolder data;
    QTemporaryDir dir;
    RecordingUi ui;
    // A folder with a blank and a non-ASCII letter, and a double extension.
    const QString archive = dir.filePath("my backups/Záloha 1.logs.zip");
    QDir().mkpath(QFileInfo(archive).path());
    writeFile(data.path("logReadingNet1.txt"), "net 1\r\n");
    writeFile(data.path("log with blanks.txt"), "blanks\r\n");
    // The upper-case name shows that the mask is matched case-sensitively; errors.log fails on its
    // name and extension.
    writeFile(data.path("LOGUPPER.TXT"), "not matched\r\n");
    writeFile(data.path("errors.log"), "not matched\r\n");
    ASSERT_EQ(::mkfifo(QFile::encodeName(data.path("logPipe.txt")).constData(), 0644), 0);
    QDir(data.dataFolder()).mkdir("logFolder.txt");
    ui.saveNames << archive;

    BackupUtil backup;
    backup.SevenZipPath = fakeArchiver(dir, 0);
    backup.SetSource(data.path("log*.txt"));
    backup.SetExtension("logs.zip");
    backup.SetFilter("Logs Backup File|*.logs.zip");
    bool ok = false;
    ASSERT_TRUE(FinishesWithin(20000, {data.path("logPipe.txt")}, [&]() { ok = backup.Backup(); }));
    ASSERT_TRUE(ok) << backup.FailureReason().toStdString();

    EXPECT_EQ(backup.ArchivePath, archive);
    EXPECT_EQ(ui.filters, QStringList{"Logs Backup File|*.logs.zip"});
    EXPECT_EQ(ui.extensions, QStringList{"logs.zip"});
    // The archiver writes to a ".part" file beside the archive, and the matched files follow "--"
    // in name order, the blank sorting before "R"; pipe and folder are absent.
    EXPECT_EQ(loggedArguments(dir), (QStringList{"a", "-tzip", "--", archive + ".part", data.path("log with blanks.txt"),
                                                 data.path("logReadingNet1.txt")}));
    EXPECT_EQ(backup.ResultText("Backup was successful"),
              "Backup was successful\nNot backed up: logFolder.txt (not a regular file), logPipe.txt (not a regular file)");
    EXPECT_EQ(readFile(archive), "new");
    // The part file was renamed onto the archive, which holds the script's "new".
    EXPECT_FALSE(QFile::exists(archive + ".part"));
    EXPECT_TRUE(ui.shown.isEmpty());

    // Nothing left to pack: refused before the dialog.
    for (const char *name : {"logReadingNet1.txt", "log with blanks.txt"})
        QFile::remove(data.path(name));
    // With only the pipe and folder left, the refusal gives the left-out list as its reason; no
    // dialog opens, as the single recorded filter below shows.
    EXPECT_FALSE(backup.Backup());
    EXPECT_EQ(backup.FailureReason(), "Not backed up: logFolder.txt (not a regular file), logPipe.txt (not a regular file)");
    backup.SetSource(data.path("nolog*.txt"));
    EXPECT_FALSE(backup.Backup());
    EXPECT_EQ(backup.FailureReason(), "No file matches " + data.path("nolog*.txt"));
    // Cancelled stays false, so a refusal is told apart from a dialog the user cancelled.
    EXPECT_FALSE(backup.Cancelled());
    EXPECT_EQ(ui.filters.size(), 1);
}

// The hold covers the archiver and the replacement of the files, never a dialog.
TEST(BackupUtil, HoldsTheCallerOnlyWhileFilesAreWritten)
{
    TempDataFolder data;
    QTemporaryDir dir;
    const QString archive = dir.filePath("b.conf.zip");
    QStringList events;
    class NotingUi : public ScriptedUi {
    public:
        QStringList *events = nullptr;
        Answer messageBox(const QString &text, const QString &caption, Buttons buttons, Icon icon) override
        {
            *events << "question";
            return ScriptedUi::messageBox(text, caption, buttons, icon);
        }
        QString openFileName(const QString &c, const QString &f, const QString &filter, const QString &ext) override
        {
            *events << "open dialog";
            return ScriptedUi::openFileName(c, f, filter, ext);
        }
        QString saveFileName(const QString &c, const QString &f, const QString &filter, const QString &ext,
                             bool confirm) override
        {
            *events << "save dialog";
            return ScriptedUi::saveFileName(c, f, filter, ext, confirm);
        }
    } ui;
    ui.events = &events;
    ui.saveNames << archive;
    ui.openNames << archive;
    writeFile(data.path("Tallymere.ini"), "mine");

    BackupUtil backup;
    backup.SevenZipPath = fakeArchiver(dir, 0, "printf theirs > \"$out/Tallymere.ini\"\n");
    backup.HoldControls = [&](bool held) {
        events << (held ? "hold" : "release");
        // Released only once the archive, or the restored file, is in its place.
        if (!held)
            events << QString::fromUtf8(readFile(archive) + "/" + readFile(data.path("Tallymere.ini")));
    };
    backup.SetSource(data.path("Tallymere.ini"));
    backup.SetOutputFolder(data.dataFolder());
    ASSERT_TRUE(backup.Backup());
    ASSERT_TRUE(backup.Restore());
    EXPECT_EQ(events, (QStringList{"save dialog", "hold", "release", "new/mine",
                                   "open dialog", "question", "hold", "release", "new/theirs"}));

    events.clear();
    EXPECT_FALSE(backup.Backup());   // cancelled in the dialog: nothing is held
    EXPECT_EQ(events, QStringList{"save dialog"});
}

// Exit codes 1 and 2 count as failures after the archiver ran; the third case cancels the dialog,
// so nothing starts. Each time the old archive keeps "old" and no part file is left.
TEST(BackupUtil, FailedOrCancelledBackupKeepsTheOldArchive)
{
    struct Case { int exitCode; bool chooseFile; } const cases[] = {{1, true}, {2, true}, {0, false}};
    for (const Case &c : cases) {
        QTemporaryDir dir;
        ScriptedUi ui;
        const QString archive = dir.filePath("old.conf.zip");
        writeFile(archive, "old");
        if (c.chooseFile)
            ui.saveNames << archive;
        BackupUtil backup;
        backup.SevenZipPath = fakeArchiver(dir, c.exitCode);
        backup.SetSource(dir.filePath("Tallymere.ini"));
        EXPECT_FALSE(backup.Backup()) << c.exitCode;
        EXPECT_EQ(readFile(archive), "old");
        EXPECT_FALSE(QFile::exists(archive + ".part"));
        EXPECT_EQ(loggedArguments(dir).isEmpty(), !c.chooseFile);
    }
}

// The archiver would block for ever reading a named pipe named as the source.
TEST(BackupUtil, BackupRefusesASourceThatIsNoRegularFile)
{
    TempDataFolder data;
    QTemporaryDir dir;
    ScriptedUi ui;
    ui.saveNames << dir.filePath("x.conf.zip");
    ASSERT_TRUE(MakeFifo(data.path("Tallymere.ini")));
    BackupUtil backup;
    backup.SevenZipPath = fakeArchiver(dir, 0);
    backup.SetSource(data.path("Tallymere.ini"));
    EXPECT_FALSE(backup.Backup());
    // No dialog caption was recorded, so the source is checked before the save dialog opens.
    EXPECT_TRUE(ui.dialogCaptions.isEmpty());
    EXPECT_TRUE(loggedArguments(dir).isEmpty());
}

// Without SevenZipPath nothing starts and no file appears at the chosen name.
TEST(BackupUtil, BackupWithoutArchiverFails)
{
    QTemporaryDir dir;
    ScriptedUi ui;
    ui.saveNames << dir.filePath("x.conf.zip");
    BackupUtil backup;
    backup.SetSource(dir.filePath("Tallymere.ini"));
    EXPECT_FALSE(backup.Backup());
    EXPECT_FALSE(backup.LastRun().started);
    EXPECT_FALSE(QFile::exists(dir.filePath("x.conf.zip")));
}

// The first dialog opens in the data folder, the next where the archive just written lies;
// canonical paths let differing spellings of one folder match.
TEST(BackupUtil, DialogsOpenInTheDataFolderThenWhereTheLastArchiveWas)
{
    TempDataFolder data;
    QTemporaryDir dir;
    ScriptedUi ui;
    ui.saveNames << dir.filePath("first.conf.zip");
    BackupUtil backup;
    backup.SevenZipPath = fakeArchiver(dir, 0);
    backup.SetSource(dir.filePath("x.ini"));
    EXPECT_TRUE(backup.Backup());
    EXPECT_FALSE(backup.Restore());   // cancelled in the dialog
    ASSERT_EQ(ui.dialogFolders.size(), 2);
    EXPECT_EQ(QDir(ui.dialogFolders[0]).canonicalPath(), QDir(data.dataFolder()).canonicalPath());
    EXPECT_EQ(QDir(ui.dialogFolders[1]).canonicalPath(), QDir(dir.path()).canonicalPath());
}

// Without a chosen file no question is asked; with one, a Yes/No warning comes first, and No or
// Cancel leaves the archiver unstarted and the settings file as it was.
TEST(BackupUtil, RestoreAsksFirstAndDoesNothingUnlessYes)
{
    struct Case { bool chooseFile; UiServices::Answer answer; int boxes; } const cases[] = {
        {false, UiServices::AnswerYes, 0},
        {true, UiServices::AnswerNo, 1},
        {true, UiServices::AnswerCancel, 1},
    };
    for (const Case &c : cases) {
        TempDataFolder data;
        QTemporaryDir dir;
        ScriptedUi ui;
        if (c.chooseFile)
            ui.openNames << dir.filePath("a.conf.zip");
        ui.answers << c.answer;
        writeFile(data.path("Tallymere.ini"), "mine");
        BackupUtil backup;
        backup.SevenZipPath = fakeArchiver(dir, 0, "printf theirs > \"$out/Tallymere.ini\"");
        backup.SetOutputFolder(data.dataFolder());
        EXPECT_FALSE(backup.Restore());
        ASSERT_EQ(ui.shown.size(), c.boxes);
        if (c.boxes) {
            EXPECT_EQ(ui.shown[0].text, "The existing files will overwritten. Are you sure?");
            EXPECT_EQ(ui.shown[0].caption, "Warning");
            EXPECT_EQ(ui.shown[0].buttons, UiServices::YesNo);
            EXPECT_EQ(ui.shown[0].icon, UiServices::Warning);
        }
        EXPECT_TRUE(loggedArguments(dir).isEmpty());
        EXPECT_EQ(readFile(data.path("Tallymere.ini")), "mine");
    }
}

// An archive that is no regular file is refused before the archiver starts: 7-Zip would
// wait for ever to read a named pipe. A backup never renames its archive over one either.
TEST(BackupUtil, AnArchiveThatIsNoRegularFileIsRefusedBeforeTheArchiverStarts)
{
    TempDataFolder data;
    QTemporaryDir dir;
    const QString pipe = dir.filePath("pipe.conf.zip");
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0644), 0);
    QDir(dir.path()).mkdir("folder.conf.zip");
    writeFile(data.path("Tallymere.ini"), "mine");
    // Three archives for restore and two for backup; each fails with the same reason, asks nothing
    // and starts nothing.
    struct Case { QString archive; bool backup; } const cases[] = {
        {pipe, false}, {"/dev/null", false}, {dir.filePath("folder.conf.zip"), false}, {pipe, true}, {"/dev/null", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.archive.toStdString() + (c.backup ? " backup" : " restore"));
        ScriptedUi ui;
        BackupUtil backup;
        backup.SevenZipPath = fakeArchiver(dir, 0, "printf theirs > \"$out/Tallymere.ini\"");
        backup.SetSource(data.path("Tallymere.ini"));
        backup.SetOutputFolder(data.dataFolder());
        (c.backup ? ui.saveNames : ui.openNames) << c.archive;
        bool ok = true;
        ASSERT_TRUE(FinishesWithin(20000, {pipe}, [&]() { ok = c.backup ? backup.Backup() : backup.Restore(); }));
        EXPECT_FALSE(ok);
        EXPECT_FALSE(backup.Cancelled());
        EXPECT_EQ(backup.FailureReason(), "Not a regular file: " + c.archive);
        EXPECT_TRUE(ui.shown.isEmpty()) << "no confirmation is asked for an archive that cannot be used";
        EXPECT_TRUE(loggedArguments(dir).isEmpty());
        EXPECT_EQ(readFile(data.path("Tallymere.ini")), "mine");
        // All cases share the argument log, so each starts without one.
        QFile::remove(dir.filePath("args.log"));
    }
    // A backup must not have renamed its part file over the pipe.
    QFileInfo info(pipe);
    EXPECT_FALSE(info.isFile()) << "the named pipe is still one";
}

// The window keeps running while 7-Zip works (its timers fire), an archiver that does not end
// is stopped at the time limit and the result says so, and one that waits for an answer on
// its standard input (a password) ends at once.
TEST(BackupUtil, TheArchiverNeverHoldsTheCaller)
{
    TempDataFolder data;
    QTemporaryDir dir;
    writeFile(data.path("Tallymere.ini"), "mine");
    // The first script sleeps past a 2-second limit; the second reads a line from standard input
    // and exits with 9 when that read fails, which must happen well within its 60-second limit.
    struct Case { QByteArray pack; int limitMs; QString reason; } const cases[] = {
        {"exec sleep 60", 2000, "7-Zip did not end within 2 seconds and was stopped"},
        {"read password || exit 9", 60000, "7-Zip ended with exit code 9"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.pack.constData());
        ScriptedUi ui;
        const QString archive = dir.filePath("b.conf.zip");
        ui.saveNames << archive;
        BackupUtil backup;
        backup.SevenZipPath = dir.filePath("slow7z");
        WriteFakeArchiver(backup.SevenZipPath, dir.filePath("slow.log"), {c.pack, QByteArray(), 0});
        backup.TimeLimitMs = c.limitMs;
        backup.SetSource(data.path("Tallymere.ini"));
        int ticks = 0;
        // A 50 ms timer in the caller has room for about 40 ticks in the 2-second case; 10 are
        // required as proof that events were handled while the archiver ran.
        QTimer timer;
        timer.setInterval(50);
        QObject::connect(&timer, &QTimer::timeout, [&ticks]() { ++ticks; });
        timer.start();
        QElapsedTimer took;
        took.start();
        EXPECT_FALSE(backup.Backup());
        EXPECT_LT(took.elapsed(), 20000);
        EXPECT_EQ(backup.FailureReason(), c.reason);
        EXPECT_FALSE(QFile::exists(archive));
        EXPECT_FALSE(QFile::exists(archive + ".part"));
        // Only the case that runs to its limit lasts long enough to count ticks.
        if (c.limitMs < 60000) {
            EXPECT_GE(ticks, 10) << "the caller's timers ran while 7-Zip worked";
        }
    }
}

// The unpacking script makes two plain files, a hidden file, a folder and a symbolic link.
// Unpacking goes to a separate folder whose name begins with the data folder's path plus
// ".restore-"; only Tallymere.ini and sum.csv arrive, and errors.log, absent from the archive,
// stays.
TEST(BackupUtil, RestoreMovesOnlyPlainFilesIntoTheFolder)
{
    TempDataFolder data;
    QTemporaryDir dir;
    RecordingUi ui;
    const QString archive = dir.filePath("with blank.conf.zip");
    ui.openNames << archive;
    writeFile(data.path("Tallymere.ini"), "mine");
    writeFile(data.path("errors.log"), "kept");

    BackupUtil backup;
    backup.SevenZipPath = fakeArchiver(dir, 0,
                                       "printf theirs > \"$out/Tallymere.ini\"\n"
                                       "printf rows > \"$out/sum.csv\"\n"
                                       "printf hidden > \"$out/.profile\"\n"
                                       "mkdir \"$out/sub\"\n"
                                       "ln -s /etc/hostname \"$out/link.txt\"\n");
    backup.SetOutputFolder(data.dataFolder());
    backup.SetExtension("conf.zip");
    backup.SetFilter("Configuration Backup File|*.conf.zip");
    ASSERT_TRUE(backup.Restore());

    const QStringList arguments = loggedArguments(dir);
    ASSERT_EQ(arguments.size(), 6);
    EXPECT_EQ(arguments[0], "e");
    EXPECT_EQ(arguments[1], "-y");
    EXPECT_EQ(arguments[2], "-tzip");
    EXPECT_TRUE(arguments[3].startsWith("-o" + data.dataFolder() + ".restore-")) << arguments[3].toStdString();
    EXPECT_EQ(arguments[4], "--");
    EXPECT_EQ(arguments[5], archive);
    EXPECT_EQ(ui.filters, QStringList{"Configuration Backup File|*.conf.zip"});
    EXPECT_EQ(ui.extensions, QStringList{"conf.zip"});

    EXPECT_EQ(readFile(data.path("Tallymere.ini")), "theirs");
    EXPECT_EQ(readFile(data.path("sum.csv")), "rows");
    EXPECT_EQ(readFile(data.path("errors.log")), "kept");
    // Hidden and system entries are listed too, so a moved .profile, folder or link would show
    // here.
    QStringList left = QDir(data.dataFolder()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    left.sort();
    EXPECT_EQ(left, (QStringList{"Tallymere.ini", "errors.log", "sum.csv"}));
}

// Exit code 2 after partial output: the half-written sum.csv is discarded and nothing new appears
// in the folder.
TEST(BackupUtil, FailedRestoreLeavesTheFolderAsItWas)
{
    TempDataFolder data;
    QTemporaryDir dir;
    ScriptedUi ui;
    ui.openNames << dir.filePath("broken.data.zip");
    writeFile(data.path("sum.csv"), "mine");
    BackupUtil backup;
    // 7-Zip unpacks what it can of a damaged archive before it reports the failure.
    backup.SevenZipPath = fakeArchiver(dir, 2, "printf half > \"$out/sum.csv\"");
    backup.SetOutputFolder(data.dataFolder());
    EXPECT_FALSE(backup.Restore());
    EXPECT_EQ(readFile(data.path("sum.csv")), "mine");
    EXPECT_EQ(QDir(data.dataFolder()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{"sum.csv"});
}

// The mask packs just the two log*.txt files; restore brings back the changed one's old text and
// the deleted one, and leaves errors.log alone.
TEST_F(RealArchiver, RoundTripOfTheLogsMask)
{
    writeFile(data.path("logReadingNet1.txt"), "net 1");
    writeFile(data.path("logSearchPrimaryAdrNet2.txt"), "search 2");
    writeFile(data.path("errors.log"), "errors");
    writeFile(data.path("confirmation.log"), "confirmations");
    const QString archive = dir.filePath("zálohy a data/Logs 1.logs.zip");
    QDir().mkpath(QFileInfo(archive).path());

    BackupUtil backup;
    ASSERT_TRUE(backup.FindSevenZip(QString()));
    backup.SetSource(data.path("log*.txt"));
    ui.saveNames << archive;
    ASSERT_TRUE(backup.Backup());
    EXPECT_EQ(archiveNames(archiver, archive),
              (QStringList{"logReadingNet1.txt", "logSearchPrimaryAdrNet2.txt"}));

    writeFile(data.path("logReadingNet1.txt"), "changed");
    QFile::remove(data.path("logSearchPrimaryAdrNet2.txt"));
    backup.SetOutputFolder(data.dataFolder());
    ui.openNames << archive;
    ASSERT_TRUE(backup.Restore());
    EXPECT_EQ(readFile(data.path("logReadingNet1.txt")), "net 1");
    EXPECT_EQ(readFile(data.path("logSearchPrimaryAdrNet2.txt")), "search 2");
    EXPECT_EQ(readFile(data.path("errors.log")), "errors");
}

// A configuration archive may hold measured data and logs beside the settings: only the
// settings are unpacked and replaced, and a settings file above the limit is refused
// before anything is unpacked.
TEST_F(RealArchiver, RestoreOfOnlySomeFilesTakesNothingElse)
{
    QTemporaryDir packed;
    writeFile(packed.filePath("sum.csv"), "old rows");
    writeFile(packed.filePath("sumview.csv"), "old view");
    writeFile(packed.filePath("errors.log"), "old errors");
    writeFile(packed.filePath("Tallymere.ini"), "[Options]\nNets=7\n");
    const QString archive = dir.filePath("mixed.conf.zip");
    ASSERT_TRUE(RunProcess(archiver, {"a", "-tzip", "--", archive, packed.filePath("sum.csv"),
                                      packed.filePath("sumview.csv"), packed.filePath("errors.log"),
                                      packed.filePath("Tallymere.ini")})
                    .succeeded());
    const QStringList mine = {"sum.csv", "sumview.csv", "errors.log", "Tallymere.ini"};
    for (const QString &name : mine)
        writeFile(data.path(name), "mine " + name.toUtf8());

    BackupUtil backup;
    backup.SevenZipPath = archiver;
    backup.SetOutputFolder(data.dataFolder());
    // The limit is set against the 17-byte settings file: 1000 admits it, 10 below refuses it.
    backup.SetOnlyFiles({"Tallymere.ini"}, 1000);
    ui.openNames << archive;
    ASSERT_TRUE(backup.Restore());
    EXPECT_EQ(readFile(data.path("Tallymere.ini")), "[Options]\nNets=7\n");
    for (const QString name : {"sum.csv", "sumview.csv", "errors.log"})
        EXPECT_EQ(readFile(data.path(name)), "mine " + name.toUtf8()) << name.toStdString();
    QStringList left = QDir(data.dataFolder()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    left.sort();
    EXPECT_EQ(left, (QStringList{"Tallymere.ini", "errors.log", "sum.csv", "sumview.csv"}));

    // Too big: refused, nothing replaced.
    writeFile(data.path("Tallymere.ini"), "mine");
    backup.SetOnlyFiles({"Tallymere.ini"}, 10);
    ui.openNames << archive;
    EXPECT_FALSE(backup.Restore());
    EXPECT_EQ(readFile(data.path("Tallymere.ini")), "mine");
    // The last run was the listing, so a refusal by size comes before any unpacking.
    EXPECT_TRUE(backup.LastRun().output.contains("Listing archive")) << "listed, never unpacked";

    // An archive without the file asked for restores nothing.
    backup.SetOnlyFiles({"Corvelle.ini"}, 1000);
    ui.openNames << archive;
    EXPECT_FALSE(backup.Restore());
}

// The block before "----------" describes the archive and yields no entry; later blocks are split
// by blank lines, CRLF endings are accepted, Folder "+" marks a folder, and 2147483648000 needs 64
// bits.
TEST(BackupUtil, ListingGivesPathSizeAndFolderOfEachEntry)
{
    const QByteArray listing = "Listing archive: a.zip\n\n--\nPath = a.zip\nType = zip\n\n----------\n"
                               "Path = Tallymere.ini\nFolder = -\nSize = 77\nPacked Size = 60\n\n"
                               "Path = d/sub\nFolder = +\nSize = 0\n\n"
                               "Path = d/sub/big.csv\r\nFolder = -\r\nSize = 2147483648000\r\n\r\n";
    const auto entries = BackupUtil::ParseListing(listing);
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].path, "Tallymere.ini");
    EXPECT_EQ(entries[0].size, 77);
    EXPECT_FALSE(entries[0].folder);
    EXPECT_TRUE(entries[1].folder);
    EXPECT_EQ(entries[2].path, "d/sub/big.csv");
    EXPECT_EQ(entries[2].size, 2147483648000LL);
}

// The same name chosen twice: the second backup replaces the content instead of adding to it.
// "PK\x03\x04" begins a ZIP local file header.
TEST_F(RealArchiver, ReplacesAnArchiveInsteadOfAddingToIt)
{
    writeFile(dir.filePath("first.csv"), "1");
    writeFile(dir.filePath("second.csv"), "2");
    const QString archive = dir.filePath("measured.data.zip");

    BackupUtil backup;
    backup.SevenZipPath = archiver;
    backup.SetSource(dir.filePath("first.csv"));
    ui.saveNames << archive << archive;
    ASSERT_TRUE(backup.Backup());
    backup.SetSource(dir.filePath("second.csv"));
    ASSERT_TRUE(backup.Backup());
    EXPECT_EQ(archiveNames(archiver, archive), QStringList{"second.csv"});
    // The archive is a real ZIP file, whatever the archiver's default format.
    EXPECT_TRUE(readFile(archive).startsWith("PK\x03\x04"));
}

// An entry that needs a password, or whose name is no UTF-8, is refused with that reason
// (before, 7-Zip ended on the password, and the name was not found after unpacking).
TEST_F(RealArchiver, EncryptedEntriesAndNamesThatAreNoUtf8AreRefusedWithTheirReason)
{
    // The first archive is packed with a password; the second holds an entry whose raw name bytes
    // are no UTF-8 beside a plain one. The encrypted case restores nothing and returns false; in
    // the other, the valid entry is restored and the bad name appears with U+FFFD.
    writeFile(dir.filePath("packed/Tallymere.ini"), "[Options]\nNets=001\n");
    const QString encrypted = dir.filePath("encrypted.conf.zip");
    ASSERT_TRUE(RunProcess(archiver, {"a", "-tzip", "-psecret", "--", encrypted, dir.filePath("packed/Tallymere.ini")})
                    .succeeded());
    const QString oddName = dir.filePath("oddname.logs.zip");
    ASSERT_TRUE(WriteZip(oddName, {ZipFileRawName("logM\xe9ric.txt", "old\r\n"), ZipFile("logReadingNet1.txt", "net 1\r\n")}));
    struct Case { QString archive; QStringList wanted; bool restored; QString detail; } const cases[] = {
        {encrypted, {"Tallymere.ini"}, false,
         "Not restored from the archive: Tallymere.ini (encrypted entries cannot be restored)"},
        {oddName, {"log*.txt"}, true,
         "Not restored from the archive: logM\uFFFDric.txt (the name is not valid UTF-8)"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.archive.toStdString());
        BackupUtil backup;
        ASSERT_TRUE(backup.FindSevenZip(QString()));
        backup.SetOutputFolder(data.dataFolder());
        backup.SetOnlyFiles(c.wanted, -1);
        ui.openNames << c.archive;
        EXPECT_EQ(backup.Restore(), c.restored);
        EXPECT_EQ(backup.ResultDetail(), c.detail);
    }
    // Only the valid log file arrived; the encrypted settings file was never written.
    EXPECT_EQ(readFile(data.path("logReadingNet1.txt")), "net 1\r\n");
    EXPECT_FALSE(QFile::exists(data.path("Tallymere.ini")));
}

// A file that is no archive makes the archiver end with a non-zero code, and the settings file
// keeps its text.
TEST_F(RealArchiver, FailureIsReported)
{
    writeFile(dir.filePath("not-a-zip.conf.zip"), "this is no archive");
    writeFile(data.path("Tallymere.ini"), "mine");
    BackupUtil backup;
    backup.SevenZipPath = archiver;
    backup.SetOutputFolder(data.dataFolder());
    ui.openNames << dir.filePath("not-a-zip.conf.zip");
    EXPECT_FALSE(backup.Restore());
    EXPECT_NE(backup.LastRun().exitCode, 0);
    EXPECT_EQ(readFile(data.path("Tallymere.ini")), "mine");
}

// The reason for a failure is the archiver's own words, for the result box and the log.
TEST_F(RealArchiver, TheReasonIsTheArchiversMessage)
{
    writeFile(dir.filePath("not-a-zip.conf.zip"), "this is no archive");
    BackupUtil backup;
    backup.SevenZipPath = archiver;
    backup.SetOutputFolder(data.dataFolder());
    backup.SetOnlyFiles({"Tallymere.ini"}, 1000, BackupUtil::Content::Settings);
    ui.openNames << dir.filePath("not-a-zip.conf.zip");
    EXPECT_FALSE(backup.Restore());
    EXPECT_TRUE(backup.FailureReason().startsWith("7-Zip: ")) << backup.FailureReason().toStdString();
    EXPECT_TRUE(backup.FailureReason().contains("not-a-zip.conf.zip")) << backup.FailureReason().toStdString();
    EXPECT_EQ(backup.ResultDetail(), backup.FailureReason());

    // A source that names no file: the archiver's warning.
    ui.saveNames << dir.filePath("b.logs.zip");
    // A missing source file: the reason names it and nothing is listed as left out.
    backup.SetSource(dir.filePath("missing.txt"));
    EXPECT_FALSE(backup.Backup());
    EXPECT_TRUE(backup.FailureReason().contains("missing.txt")) << backup.FailureReason().toStdString();
    EXPECT_TRUE(backup.LeftOutText().isEmpty());
}

// Three stops in turn: a pipe as source, refused before any archiver is set; an archiver path that
// cannot start; exit code 2. The final Restore finds no queued file name, so it counts as
// cancelled and leaves no detail.
TEST(BackupUtil, TheReasonNamesWhatStoppedIt)
{
    TempDataFolder data;
    QTemporaryDir dir;
    ScriptedUi ui;
    BackupUtil backup;
    ASSERT_TRUE(MakeFifo(data.path("Tallymere.ini")));
    backup.SetSource(data.path("Tallymere.ini"));
    EXPECT_FALSE(backup.Backup());
    EXPECT_EQ(backup.FailureReason(), "Not a regular file: " + data.path("Tallymere.ini"));

    backup.SevenZipPath = dir.filePath("no-such-archiver");
    backup.SetSource(dir.filePath("x.ini"));
    ui.saveNames << dir.filePath("x.conf.zip");
    EXPECT_FALSE(backup.Backup());
    EXPECT_TRUE(backup.FailureReason().startsWith("7-Zip cannot be started: ")) << backup.FailureReason().toStdString();

    backup.SevenZipPath = fakeArchiver(dir, 2);
    ui.saveNames << dir.filePath("x.conf.zip");
    EXPECT_FALSE(backup.Backup());
    EXPECT_EQ(backup.FailureReason(), "7-Zip ended with exit code 2");

    // Cancelled: nothing to say.
    EXPECT_FALSE(backup.Restore());
    EXPECT_TRUE(backup.ResultDetail().isEmpty());
}

// 7-Zip lists the Windows attribute letters, then for archives made on Unix the mode; an
// entry that unpacks as anything but a plain file is no file to restore.
TEST(BackupUtil, ListedAttributesTellPlainFilesFromTheRest)
{
    // Empty attributes, letters such as A, R or V, and modes of regular files count as plain; a D,
    // an L, a lower-case d, the folder flag or a mode of a link, pipe, character or block device,
    // or socket do not.
    struct Case { const char *attributes; bool folder; bool plain; } const cases[] = {
        {" -rw-r--r--", false, true},
        {"A", false, true},
        {"", false, true},
        {"RA", false, true},
        {"V 01800000 0rw-------", false, true},
        {"A -rwxr-xr-x", false, true},
        {"D drwxr-xr-x", true, false},
        {"D", false, false},
        {" lrwxrwxrwx", false, false},
        {" prw-r--r--", false, false},
        {" crw-rw----", false, false},
        {" brw-rw----", false, false},
        {" srwxr-xr-x", false, false},
        {"AL", false, false},
        {"d", false, false},
    };
    for (const Case &c : cases) {
        BackupUtil::ArchiveEntry entry;
        entry.attributes = c.attributes;
        entry.folder = c.folder;
        EXPECT_EQ(entry.plainFile(), c.plain) << c.attributes;
    }
    // The value is trimmed, so the blank before the mode goes and the entry still reads as a pipe.
    const auto entries = BackupUtil::ParseListing("----------\nPath = p\nFolder = -\nSize = 0\nAttributes =  prw-r--r--\n\n");
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].attributes, "prw-r--r--");
    EXPECT_FALSE(entries[0].plainFile());
}
