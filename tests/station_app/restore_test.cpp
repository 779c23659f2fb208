// The station's three restores against the archives a user could pick by mistake or be
// sent: each takes only its own file and only when it is what the backup packed, the data
// folder's other files stay byte for byte, and the result box and the station's log say why.
// Real archives, unpacked by the installed 7-Zip.
#include "common/backup_util.h"
#include "station_app/main_window.h"
#include "common/process_runner.h"
#include "common/widgets/qt_ui_services.h"
#include "support/modal_dialogs.h"
#include "support/full_disk.h"
#include "support/hang_guard.h"
#include "support/restore_archives.h"
#include "window_fixture.h"

#include <QAbstractButton>
#include <QMessageBox>
#include <QTimer>
#include <map>
#include <sys/stat.h>

using namespace test_support;
using namespace station_app;

using namespace window_test;

namespace {

const QByteArray kSettings = "[Options]\nLanguage=0\nNets=001\n[NET_001]\nName=Old net\n";
const QByteArray kRestoredSettings = "[Options]\nLanguage=0\nNets=001,002\n[NET_002]\nName=Restored net\n";

struct RestoreCommand {
    const char *name;
    void (TMainF::*command)();
    RestoreKind kind;
};

// A data folder and a scratch folder of their own; without an installed 7-Zip the test is
// skipped.
class WithSevenZip : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!probe.FindSevenZip(QString()))
            GTEST_SKIP() << "7-Zip is not installed";
    }

    BackupUtil probe;
    TempDataFolder data;
    QTemporaryDir scratch;
};

using StationRestore = WithSevenZip;
using StationBackup = WithSevenZip;

class StationRestores : public WithSevenZip, public ::testing::WithParamInterface<RestoreCommand> {};

TEST_P(StationRestores, TakeOnlyTheirOwnFileAndSayWhy)
{
    const RestoreCommand &restore = GetParam();
    const QString own = restore.kind.own;
    writeFile(data.path("Tallymere.ini"), kSettings);
    TMainF window;
    ScriptedUi ui;
    int number = 0;
    for (const RestoreArchiveCase &c : RestoreArchiveCases(restore.kind)) {
        SCOPED_TRACE(c.label);
        for (const auto &[name, bytes] : DataFolderFiles(kSettings))
            writeFile(data.path(name), bytes);
        QFile::remove(data.path("logReadingNet0.txt"));
        const std::map<QString, QByteArray> before = FolderFiles(data.dataFolder());
        const QString archive = scratch.filePath(QString::number(++number) + ".zip");
        ASSERT_TRUE(WriteZip(archive, c.entries));
        window.backupUtil().FreeSpace = nullptr;
        if (c.freeBytes >= 0)
            window.backupUtil().FreeSpace = [&c](const QString &) { return c.freeBytes; };
        ui.shown.clear();
        ui.openNames << archive;
        (window.*restore.command)();

        ASSERT_EQ(ui.shown.size(), 2);
        QString result = c.restored ? "Restore was successful" : "Restore was not successful";
        if (!c.detail.isEmpty())
            result += "\n" + c.detail;
        EXPECT_EQ(ui.shown[1].text, result);
        const QByteArray log = readFile(data.path("logReadingNet0.txt"));
        EXPECT_TRUE(log.contains(result.replace('\n', ": ").toUtf8())) << log.constData();

        std::map<QString, QByteArray> after = FolderFiles(data.dataFolder());
        after.erase("logReadingNet0.txt");
        std::map<QString, QByteArray> expected = before;
        if (c.restored) {
            expected[own] = c.content;
            // Restored measured data is copied to the view file at once.
            if (restore.command == &TMainF::menuRestoreMeasuredDataClick)
                expected["sumview.csv"] = c.content;
        }
        EXPECT_EQ(after, expected);
    }
}

// The restored settings are the station's from then on; settings that were refused leave the
// old ones in use.
TEST_F(StationRestore, RestoredSettingsAreLoadedAndRefusedOnesLeaveTheOldInUse)
{
    writeFile(data.path("Tallymere.ini"), kSettings);
    TMainF window;
    ScriptedUi ui;
    ASSERT_TRUE(WriteZip(scratch.filePath("pipe.conf.zip"), {ZipFifo("Tallymere.ini")}));
    ui.openNames << scratch.filePath("pipe.conf.zip");
    window.menuRestoreConfigurationClick();
    EXPECT_EQ(window.configuration().NetCount, 1);
    EXPECT_EQ(window.SettingsIni->ReadString("NET_001", "Name", ""), "Old net");
    EXPECT_EQ(readFile(data.path("Tallymere.ini")), kSettings);

    ASSERT_TRUE(WriteZip(scratch.filePath("good.conf.zip"), {ZipFile("Tallymere.ini", kRestoredSettings)}));
    ui.openNames << scratch.filePath("good.conf.zip");
    window.menuRestoreConfigurationClick();
    EXPECT_EQ(window.configuration().NetCount, 2);
    EXPECT_EQ(window.SettingsIni->ReadString("NET_002", "Name", ""), "Restored net");
}

// An archive that is no regular file is refused before 7-Zip starts (which would wait on a
// named pipe for ever, with the menus and the readouts held): the box says why, with the
// warning icon, and nothing changes.
TEST_F(StationRestore, AnArchiveThatIsNoRegularFileIsRefusedAtOnce)
{
    for (const auto &[name, bytes] : DataFolderFiles(kSettings))
        writeFile(data.path(name), bytes);
    const QString pipe = scratch.filePath("pipe.data.zip");
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0644), 0);
    TMainF window;
    ScriptedUi ui;
    const std::map<QString, QByteArray> before = FolderFiles(data.dataFolder());
    for (void (TMainF::*command)() : {&TMainF::menuRestoreConfigurationClick, &TMainF::menuRestoreMeasuredDataClick,
                                      &TMainF::menuRestoreLogsClick}) {
        ui.shown.clear();
        ui.openNames << pipe;
        ASSERT_TRUE(FinishesWithin(20000, {pipe}, [&]() { (window.*command)(); }));
        ASSERT_EQ(ui.shown.size(), 1);
        EXPECT_EQ(ui.shown[0].text, "Restore was not successful\nNot a regular file: " + pipe);
        EXPECT_EQ(ui.shown[0].icon, UiServices::Warning);
        EXPECT_TRUE(window.RecordTimer->isActive());
        std::map<QString, QByteArray> after = FolderFiles(data.dataFolder());
        after.erase("logReadingNet0.txt");
        EXPECT_EQ(after, before);
    }
    EXPECT_TRUE(readFile(data.path("logReadingNet0.txt")).contains("Not a regular file: " + pipe.toUtf8()));
}

// "Backup logs" packs the regular logs and names a named pipe among them instead of
// handing it to 7-Zip, which would wait on it for ever.
TEST_F(StationBackup, ANamedPipeAmongTheLogsIsNamedAndLeftOut)
{
    writeFile(data.path("Tallymere.ini"), kSettings);
    writeFile(data.path("logReadingNet1.txt"), "net 1\r\n");
    writeFile(data.path("logSearchPrimaryAdrNet1.txt"), "search\r\n");
    const QString pipe = data.path("logReadingNet2.txt");
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0644), 0);
    TMainF window;
    ScriptedUi ui;
    const QString archive = scratch.filePath("logs.logs.zip");
    ui.saveNames << archive;
    ASSERT_TRUE(FinishesWithin(20000, {pipe}, [&]() { window.menuBackupLogsClick(); }));
    ASSERT_EQ(ui.shown.size(), 1);
    EXPECT_EQ(ui.shown[0].text, "Backup was successful\nNot backed up: logReadingNet2.txt (not a regular file)");
    EXPECT_EQ(ui.shown[0].icon, UiServices::Information);
    const ProcessResult listing = RunProcess(probe.SevenZipPath, {"l", "-slt", "--", archive});
    const std::vector<BackupUtil::ArchiveEntry> entries = BackupUtil::ParseListing(listing.output);
    QStringList names;
    for (const BackupUtil::ArchiveEntry &entry : entries)
        names << entry.path;
    names.sort();
    EXPECT_EQ(names, (QStringList{"logReadingNet1.txt", "logSearchPrimaryAdrNet1.txt"}));
}

// The output file lives outside the data folder: its backup is restored where it lives
// (staged beside it), byte for byte, the view file is rebuilt from it, and nothing lands in
// the data folder.
TEST_F(StationRestore, MeasuredDataReturnsWhereTheOutputFileLives)
{
    QTemporaryDir elsewhere;
    const QString output = elsewhere.filePath("records.csv");
    writeFile(data.path("Tallymere.ini"), "[Options]\nLanguage=0\n[Record]\nFile=" + output.toUtf8() + "\n");
    QByteArray saved;
    for (int i = 0; i < 2000; ++i)
        saved += "0010010" + QByteArray::number(i % 10) + "\tNet\tMeter\t12345678\tEnergy\t" + QByteArray::number(i) + "\tkWh\tHeat\t1.3.2026\t10:00:00\r\n";
    writeFile(output, saved);
    TMainF window;
    ScriptedUi ui;
    const QString archive = scratch.filePath("records.data.zip");
    ui.saveNames << archive;
    window.menuBackupMeasuredDataClick();
    ASSERT_EQ(ui.shown.size(), 1);
    ASSERT_EQ(ui.shown[0].text, "Backup was successful");

    writeFile(output, "later rows\r\n");
    std::map<QString, QByteArray> before = FolderFiles(data.dataFolder());
    ui.shown.clear();
    ui.openNames << archive;
    window.menuRestoreMeasuredDataClick();
    ASSERT_EQ(ui.shown.size(), 2);
    EXPECT_EQ(ui.shown[1].text, "Restore was successful");
    EXPECT_TRUE(readFile(output) == saved) << "the output file holds the backup byte for byte";
    EXPECT_TRUE(readFile(data.path("sumview.csv")) == saved) << "the view file is rebuilt from it";
    std::map<QString, QByteArray> after = FolderFiles(data.dataFolder());
    for (const char *written : {"logReadingNet0.txt", "sumview.csv"}) {
        after.erase(written);
        before.erase(written);
    }
    EXPECT_EQ(after, before) << "nothing lands in the data folder";
    EXPECT_EQ(QDir(elsewhere.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{"records.csv"})
        << "no staging folder left beside it";
}

// The view file's copy counts in the free-space check; where it still fails (the view file
// on a disk of its own that fills up), the box's second line and the log say so.
TEST_F(StationRestore, AViewFileThatDoesNotFitIsRefusedOrSaid)
{
    SmallDisk disk(256);
    if (!disk.mounted())
        GTEST_SKIP() << "no small file system can be mounted here";
    const QString view = disk.path("sumview.csv");
    writeFile(data.path("Tallymere.ini"), "[Options]\nLanguage=0\n[Record]\nFileView=" + view.toUtf8() + "\n");
    writeFile(data.path("sum.csv"), "old rows\r\n");
    writeFile(view, "old rows\r\n");
    const QByteArray restored(512 * 1024, 'r');
    const QString archive = scratch.filePath("big.data.zip");
    ASSERT_TRUE(WriteZip(archive, {ZipFile("sum.csv", restored)}));
    TMainF window;
    ScriptedUi ui;

    // The small disk's own free space: refused before anything is unpacked.
    ui.openNames << archive;
    window.menuRestoreMeasuredDataClick();
    ASSERT_EQ(ui.shown.size(), 2);
    EXPECT_TRUE(ui.shown[1].text.startsWith("Restore was not successful\nNot enough free space for the view file in "
                                            + disk.folder() + ": 0.5 MB needed, "))
        << ui.shown[1].text.toStdString();
    EXPECT_EQ(ui.shown[1].icon, UiServices::Warning);
    EXPECT_EQ(readFile(data.path("sum.csv")), "old rows\r\n");
    EXPECT_EQ(readFile(view), "old rows\r\n");

    // A disk that said it had room but fills up: the data are restored, the old view file
    // stays whole, and the result says that it was not rebuilt.
    window.backupUtil().FreeSpace = [](const QString &) { return qint64(1) << 40; };
    ui.shown.clear();
    ui.openNames << archive;
    window.menuRestoreMeasuredDataClick();
    ASSERT_EQ(ui.shown.size(), 2);
    const QString result = "Restore was successful\nThe view file was not rebuilt: " + view
                           + " (Error writing to disk. The disk is full?)";
    EXPECT_EQ(ui.shown[1].text, result);
    EXPECT_EQ(ui.shown[1].icon, UiServices::Warning);
    EXPECT_TRUE(readFile(data.path("sum.csv")) == restored);
    EXPECT_EQ(readFile(view), "old rows\r\n");
    EXPECT_TRUE(readFile(data.path("logReadingNet0.txt")).contains(QString(result).replace('\n', ": ").toUtf8()));
}

// Shows the message boxes as the station shows them (Qt's boxes) and takes a picture of each
// before answering it: Yes to a question, OK to the rest.
class PicturingUi : public ScriptedUi {
public:
    QStringList pictures;   // the names of the next pictures, one per box
    Answer messageBox(const QString &text, const QString &caption, Buttons buttons, Icon icon) override
    {
        ScriptedUi::messageBox(text, caption, buttons, icon);
        const QString name = pictures.isEmpty() ? QStringLiteral("box.png") : pictures.takeFirst();
        onNextModal([name](QWidget *box) {
            SaveScreenshot(*box, name);
            auto *messageBox = qobject_cast<QMessageBox *>(box);
            ASSERT_NE(messageBox, nullptr);
            QAbstractButton *answer = messageBox->button(QMessageBox::Yes);
            (answer ? answer : messageBox->button(QMessageBox::Ok))->click();
        });
        return QtUiServices().messageBox(text, caption, buttons, icon);
    }
};

// Pictures of the boxes: the confirmation and a refusal in Czech (Qt's own buttons in Czech
// too), a restore whose view file was not rebuilt, and a logs backup that left a pipe out.
TEST_F(StationRestore, ResultBoxesArePictured)
{
    SmallDisk disk(256);
    if (!disk.mounted())
        GTEST_SKIP() << "no small file system can be mounted here";
    writeFile(data.path("Tallymere.ini"), "[Options]\nLanguage=1\n[Record]\nFileView=" + disk.path("sumview.csv").toUtf8() + "\n");
    writeFile(data.path("logReadingNet1.txt"), "net 1\r\n");
    const QString pipe = scratch.filePath("pipe.data.zip");
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0644), 0);
    ASSERT_EQ(::mkfifo(QFile::encodeName(data.path("logReadingNet2.txt")).constData(), 0644), 0);
    const QString archive = scratch.filePath("big.data.zip");
    ASSERT_TRUE(WriteZip(archive, {ZipFile("sum.csv", QByteArray(512 * 1024, 'r'))}));
    TMainF window;
    window.show();
    SetUiParent(&window);
    PicturingUi ui;

    window.backupUtil().FreeSpace = [](const QString &) { return qint64(1) << 40; };
    ui.pictures << "station_restore_confirmation_cs.png" << "station_restore_view_file_not_rebuilt_cs.png";
    ui.openNames << archive;
    window.menuRestoreMeasuredDataClick();
    ASSERT_EQ(ui.shown.size(), 2);
    EXPECT_EQ(ui.shown[1].icon, UiServices::Warning);

    CurrentLanguage = 0;
    window.TranslateMainWindow();
    ui.shown.clear();
    ui.pictures << "station_restore_not_a_regular_file.png";
    ui.openNames << pipe;
    ASSERT_TRUE(FinishesWithin(20000, {pipe}, [&]() { window.menuRestoreMeasuredDataClick(); }));
    ASSERT_EQ(ui.shown.size(), 1);
    EXPECT_EQ(ui.shown[0].text, "Restore was not successful\nNot a regular file: " + pipe);

    ui.shown.clear();
    ui.pictures << "station_backup_logs_pipe_left_out.png";
    ui.saveNames << scratch.filePath("logs.logs.zip");
    ASSERT_TRUE(FinishesWithin(20000, {data.path("logReadingNet2.txt")}, [&]() { window.menuBackupLogsClick(); }));
    ASSERT_EQ(ui.shown.size(), 1);
    EXPECT_TRUE(ui.shown[0].text.endsWith("Not backed up: logReadingNet2.txt (not a regular file)"));
    SetUiParent(nullptr);
}

INSTANTIATE_TEST_SUITE_P(
    , StationRestores,
    ::testing::Values(
        RestoreCommand{"Configuration", &TMainF::menuRestoreConfigurationClick,
                       {"Tallymere.ini", "Tallymere.ini", kRestoredSettings, true, false}},
        RestoreCommand{"MeasuredData", &TMainF::menuRestoreMeasuredDataClick,
                       {"sum.csv", "sum.csv", "restored rows\r\n", false, false, true}},
        RestoreCommand{"Logs", &TMainF::menuRestoreLogsClick,
                       {"logReadingNet1.txt", "log*.txt", "restored log\r\n", false, true}}),
    [](const ::testing::TestParamInfo<RestoreCommand> &info) { return std::string(info.param.name); });

}  // namespace
