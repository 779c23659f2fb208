/*
 * Tests that back up and restore the viewer's settings file "Corvelle.ini" through an external
 * archiver, checking the messages shown, the archiver's arguments and what is left in the data
 * folder. Most tests build a Fixture: a temporary data folder, a tools folder holding a scripted
 * archiver that logs its arguments, a ScriptedUi whose queued file names and answers drive the
 * dialogs, and a BackupUtil told to search only the tools folder. Its save callback counts calls,
 * so a test can see whether the settings were written before packing or before a restore. The last
 * two tests need the installed 7-Zip and are skipped without it.
 */
#include "viewer/core/config_backup.h"
#include "support/test_files.h"
#include "common/backup_util.h"
#include "common/ini_file.h"
#include "common/process_runner.h"
#include "support/fake_archiver.h"
#include "support/qt_print.h"
#include "support/restore_archives.h"
#include "support/scripted_ui.h"
#include "support/temp_data_folder.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <map>

using namespace test_support;
using namespace viewer_core;

namespace {



// A stand-in for 7-Zip: "packs" by copying the source, lists and "unpacks" the files an
// archive names (one name per line: "name=content") into the -o folder.
QString fakeSevenZip(const QTemporaryDir &dir, int exitCode = 0)
{
    // The script is placed in the tools folder, which the Fixture makes BackupUtil search, and it
    // logs each call's arguments to args.log in the same folder.
    const QString path = dir.filePath("7zz");
    FakeArchiver fake;
    // With IFS set to '=' and two variables, "Corvelle.ini=[Options]" gives name "Corvelle.ini"
    // and content "[Options]"; printf '%s' adds no newline, so the restored file reads back as
    // "[Options]". The loop writes every line's file into $out, whatever names follow the archive
    // on the command line.
    fake.unpack = "while IFS='=' read -r name content; do printf '%s' \"$content\" > \"$out/$name\"; done < \"$archive\"";
    fake.exitCode = exitCode;
    // exitCode is returned by every run of the script, so a Fixture built with 2 makes each pack
    // and unpack fail.
    WriteFakeArchiver(path, dir.filePath("args.log"), fake);
    return path;
}

// Returns the arguments of the last call as logged to args.log by the script.
QStringList loggedArguments(const QTemporaryDir &dir)
{
    return FakeArchiverArguments(dir.filePath("args.log"));
}

// The save lambda captures this, so a Fixture must stay where it was built; the tests never copy
// or move one.
struct Fixture {
    TempDataFolder data;
    QTemporaryDir tools;
    ScriptedUi ui;
    BackupUtil backup;
    int saves = 0;
    // It writes a fixed content that the backup test expects inside the archive, proving the save
    // came before the packing.
    std::function<bool()> save = [this] {
        ++saves;
        writeFile(data.path("Corvelle.ini"), "[Options]\nLanguage=1\n");
        return true;
    };

    explicit Fixture(int exitCode = 0)
    {
        fakeSevenZip(tools, exitCode);
        backup.SetSearchFolders({tools.path()});
    }
};

// Pointing the search at a folder that does not exist leaves no archiver to find, so both calls
// stop before any dialog opens and before save runs.
TEST(ConfigBackup, MissingSevenZipSaysSoAndTouchesNothing)
{
    Fixture f;
    f.backup.SetSearchFolders({f.data.root() + "/none"});
    EXPECT_FALSE(BackupViewerConfiguration(f.backup, f.save));
    EXPECT_FALSE(RestoreViewerConfiguration(f.backup, f.save));
    ASSERT_EQ(f.ui.shown.size(), 2);
    EXPECT_EQ(f.ui.shown[0].text, "Cannot find 7-Zip backup tool");
    EXPECT_EQ(f.ui.shown[0].caption, "Error");
    EXPECT_EQ(f.saves, 0);
    EXPECT_TRUE(f.ui.dialogCaptions.isEmpty());
}

TEST(ConfigBackup, BackupSavesFirstThenPacksTheSettingsFile)
{
    Fixture f;
    // The space in the name checks that the path reaches the archiver as one argument.
    const QString archive = f.data.root() + "/my backup.confd.zip";
    f.ui.saveNames << archive;
    EXPECT_TRUE(BackupViewerConfiguration(f.backup, f.save));
    EXPECT_EQ(f.saves, 1);
    // The archiver writes to the name plus ".part" after "--", and readFile then finds the content
    // under the chosen name, so the finished file is moved there.
    EXPECT_EQ(loggedArguments(f.tools),
              QStringList({"a", "-tzip", "--", archive + ".part", f.data.path("Corvelle.ini")}));
    EXPECT_EQ(readFile(archive), "[Options]\nLanguage=1\n");
    ASSERT_EQ(f.ui.shown.size(), 1);
    EXPECT_EQ(f.ui.shown[0].text, "Backup was successful");
    EXPECT_EQ(f.ui.shown[0].caption, "Result");
    EXPECT_EQ(f.backup.DefaultExt, "confd.zip");
    EXPECT_EQ(f.backup.Filter, "Configuration Backup File|*.confd.zip");
}

// A backup cancelled in its dialog shows nothing; a failed one says why, with the warning
// icon.
TEST(ConfigBackup, CancelledBackupShowsNothingAndAFailedOneSaysWhy)
{
    Fixture cancelled;
    // No save name is queued, so the save dialog counts as cancelled.
    EXPECT_FALSE(BackupViewerConfiguration(cancelled.backup, cancelled.save));
    EXPECT_TRUE(cancelled.ui.shown.isEmpty());

    Fixture failing(2);
    failing.ui.saveNames << failing.data.root() + "/b.confd.zip";
    EXPECT_FALSE(BackupViewerConfiguration(failing.backup, failing.save));
    ASSERT_EQ(failing.ui.shown.size(), 1);
    EXPECT_EQ(failing.ui.shown.last().text, "Creating backup failed\n7-Zip ended with exit code 2");
    EXPECT_EQ(failing.ui.shown.last().icon, UiServices::Warning);
    // A failed run leaves nothing under the chosen name.
    EXPECT_FALSE(QFile::exists(failing.data.root() + "/b.confd.zip"));
}

TEST(ConfigBackup, RestoreTakesOnlyTheViewerSettings)
{
    Fixture f;
    writeFile(f.data.path("Tallymere.ini"), "station");
    writeFile(f.data.path("sumview.csv"), "records");
    const QString archive = f.data.root() + "/old.confd.zip";
    // The archive names three files; only Corvelle.ini may reach the data folder, and the other
    // two must keep their bytes.
    writeFile(archive, "Corvelle.ini=[Options]\nTallymere.ini=evil\nsumview.csv=evil\n");
    f.ui.openNames << archive;
    EXPECT_TRUE(RestoreViewerConfiguration(f.backup, f.save));
    // save writes "[Options]\nLanguage=1\n", yet the file ends as "[Options]", so the save runs
    // first and the unpacked file replaces it afterwards.
    EXPECT_EQ(f.saves, 1) << "the settings are written once the restore goes ahead";
    const QStringList args = loggedArguments(f.tools);
    ASSERT_EQ(args.size(), 7);
    EXPECT_EQ(args.mid(0, 3), QStringList({"e", "-y", "-tzip"}));
    // Unpacking goes to a sibling folder whose name starts with the data folder's path plus
    // ".restore-"; the entry list below shows it is removed afterwards.
    EXPECT_TRUE(args[3].startsWith("-o" + f.data.dataFolder() + ".restore-")) << "never the data folder itself";
    EXPECT_EQ(args[5], archive);
    EXPECT_EQ(args[6], "Corvelle.ini") << "nothing else is unpacked";
    EXPECT_EQ(readFile(f.data.path("Corvelle.ini")), "[Options]");
    EXPECT_EQ(readFile(f.data.path("Tallymere.ini")), "station");
    EXPECT_EQ(readFile(f.data.path("sumview.csv")), "records");
    EXPECT_EQ(f.ui.shown.last().text, "Restore was successful\nNot restored from the archive: Tallymere.ini, sumview.csv");
    EXPECT_EQ(f.ui.shown.last().caption, "Result");
    EXPECT_EQ(f.ui.shown.last().icon, UiServices::Information);
    EXPECT_EQ(QDir(f.data.dataFolder()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList({"Corvelle.ini", "sumview.csv", "Tallymere.ini"}))
        << "no temporary folder left";
}

// A restore that fails or is refused says why with the warning icon, one answered No or
// cancelled in its dialog shows nothing; none of them writes the settings file.
TEST(ConfigBackup, RestoreWithoutTheSettingsFileOrRefusedFails)
{
    // Each case queues one answer to the confirmation: a Yes with an archive lacking Corvelle.ini,
    // a No, and a Yes whose archiver run ends with code 2.
    struct Case { const char *archive; UiServices::Answer answer; int exitCode; const char *result; } cases[] = {
        {"Tallymere.ini=evil\n", UiServices::AnswerYes, 0,
         "Restoration failed\nThe archive holds no file to restore: Corvelle.ini"},
        {"Corvelle.ini=new\n", UiServices::AnswerNo, 0, nullptr},
        {"Corvelle.ini=new\n", UiServices::AnswerYes, 2, "Restoration failed\n7-Zip ended with exit code 2"},
    };
    for (const Case &c : cases) {
        Fixture f(c.exitCode);
        const QString archive = f.data.root() + "/x.confd.zip";
        writeFile(archive, c.archive);
        f.ui.openNames << archive;
        f.ui.answers << c.answer;
        EXPECT_FALSE(RestoreViewerConfiguration(f.backup, f.save)) << c.archive;
        // The confirmation, then the result when there is one.
        ASSERT_EQ(f.ui.shown.size(), c.result ? 2 : 1);
        if (c.result) {
            EXPECT_EQ(f.ui.shown.last().text, c.result);
            EXPECT_EQ(f.ui.shown.last().icon, UiServices::Warning);
        }
        EXPECT_EQ(f.saves, 0);
        // The Fixture never writes Corvelle.ini itself and save is never called, so the file must
        // not exist after any of these cases.
        EXPECT_FALSE(QFile::exists(f.data.path("Corvelle.ini")));
        EXPECT_FALSE(QFile::exists(f.data.path("Tallymere.ini")));
    }
    Fixture cancelled;
    EXPECT_FALSE(RestoreViewerConfiguration(cancelled.backup, cancelled.save));
    EXPECT_TRUE(cancelled.ui.shown.isEmpty());
    EXPECT_EQ(cancelled.saves, 0);
}

// A settings file above the size a settings file may have is refused before it is unpacked,
// as it would be refused when read.
TEST(ConfigBackup, RestoreRefusesASettingsFileAboveTheSettingsLimit)
{
    BackupUtil probe;
    if (!probe.FindSevenZip(QString()))
        GTEST_SKIP() << "7-Zip is not installed";
    TempDataFolder data;
    QTemporaryDir packed;
    ScriptedUi ui;
    {
        QFile big(packed.filePath("Corvelle.ini"));
        ASSERT_TRUE(big.open(QIODevice::WriteOnly));
        const QByteArray line(1023, 'x');
        big.write("[Nets]\n");
        // Each line is "001=" plus 1019 characters plus a newline, 1024 bytes; the loop goes on
        // while written is at most IniFile::MaxFileSize, so the file ends above that size.
        for (qint64 written = 0; written <= IniFile::MaxFileSize; written += 1024)
            big.write("001=" + line.left(1019) + "\n");
    }
    const QString archive = packed.filePath("big.confd.zip");
    // The archive is packed by the installed 7-Zip, so the restore below reads a real zip.
    ASSERT_TRUE(RunProcess(probe.SevenZipPath, {"a", "-tzip", "--", archive, packed.filePath("Corvelle.ini")}).succeeded());
    writeFile(data.path("Corvelle.ini"), "[Options]\nLanguage=1\n");
    BackupUtil backup;
    ui.openNames << archive;
    // A fresh BackupUtil with its default search and no save callback; the settings file already
    // there must keep its bytes.
    EXPECT_FALSE(RestoreViewerConfiguration(backup, nullptr));
    EXPECT_EQ(ui.shown.last().text, "Restoration failed\nNot restored from the archive: Corvelle.ini (larger than 16.0 MB)");
    EXPECT_EQ(readFile(data.path("Corvelle.ini")), "[Options]\nLanguage=1\n");
    EXPECT_EQ(QDir(data.dataFolder()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList({"Corvelle.ini"}));
}

// The archives a user could pick by mistake or be sent: only "Corvelle.ini" is taken, only
// when it reads back as settings, the data folder's other files stay byte for byte, and the
// result says why. Real archives, unpacked by the installed 7-Zip.
TEST(ConfigBackup, RestoreTakesOnlyReadableViewerSettingsFromAnyArchive)
{
    BackupUtil probe;
    if (!probe.FindSevenZip(QString()))
        GTEST_SKIP() << "7-Zip is not installed";
    TempDataFolder data;
    QTemporaryDir scratch;
    ScriptedUi ui;
    const RestoreKind kind{"Corvelle.ini", "Corvelle.ini", "[Options]\nLanguage=1\n[Nets]\n001=Restored\n", true, false};
    int number = 0;
    // The data folder and the ScriptedUi are shared by all cases, so each case rewrites the
    // folder's files and queues its own archive name.
    for (const RestoreArchiveCase &c : RestoreArchiveCases(kind)) {
        SCOPED_TRACE(c.label);
        for (const auto &[name, bytes] : DataFolderFiles("[Options]\nNets=001\n"))
            writeFile(data.path(name), bytes);
        // The snapshot taken after rewriting is what every file except Corvelle.ini must still
        // match after the restore.
        const std::map<QString, QByteArray> before = FolderFiles(data.dataFolder());
        const QString archive = scratch.filePath(QString::number(++number) + ".confd.zip");
        ASSERT_TRUE(WriteZip(archive, c.entries));
        BackupUtil backup;
        // A case with a free byte count of zero or more replaces the free-space query with that
        // number; a negative one keeps the real query.
        if (c.freeBytes >= 0)
            backup.FreeSpace = [&c](const QString &) { return c.freeBytes; };
        ui.openNames << archive;
        EXPECT_EQ(RestoreViewerConfiguration(backup, nullptr), c.restored);
        QString result = c.restored ? "Restore was successful" : "Restoration failed";
        if (!c.detail.isEmpty())
            result += "\n" + c.detail;
        EXPECT_EQ(ui.shown.last().text, result);
        // On success only Corvelle.ini changes, to the case's content; on failure the folder must
        // equal the snapshot byte for byte.
        std::map<QString, QByteArray> expected = before;
        if (c.restored)
            expected["Corvelle.ini"] = c.content;
        EXPECT_EQ(FolderFiles(data.dataFolder()), expected);
    }
}

}  // namespace
