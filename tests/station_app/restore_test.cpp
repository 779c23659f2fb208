// The station's three restores against the archives a user could pick by mistake or be
// sent: each takes only its own file and only when it is what the backup packed, the data
// folder's other files stay byte for byte, and the result box and the station's log say why.
// Real archives, unpacked by the installed 7-Zip.
#include "common/backup_util.h"
#include "station_app/main_window.h"
#include "support/restore_archives.h"
#include "window_fixture.h"

#include <map>

using namespace window_test;

namespace {

const QByteArray kSettings = "[Options]\nLanguage=0\nNets=001\n[NET_001]\nName=Old net\n";
const QByteArray kRestoredSettings = "[Options]\nLanguage=0\nNets=001,002\n[NET_002]\nName=Restored net\n";

struct StationRestore {
    const char *name;
    void (TMainF::*command)();
    RestoreKind kind;
};

class StationRestores : public ::testing::TestWithParam<StationRestore> {
protected:
    TempDataFolder data;
    QTemporaryDir scratch;
};

TEST_P(StationRestores, TakeOnlyTheirOwnFileAndSayWhy)
{
    BackupUtil probe;
    if (!probe.FindSevenZip(QString()))
        GTEST_SKIP() << "7-Zip is not installed";
    const StationRestore &restore = GetParam();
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
TEST(StationRestore, RestoredSettingsAreLoadedAndRefusedOnesLeaveTheOldInUse)
{
    BackupUtil probe;
    if (!probe.FindSevenZip(QString()))
        GTEST_SKIP() << "7-Zip is not installed";
    TempDataFolder data;
    QTemporaryDir scratch;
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

INSTANTIATE_TEST_SUITE_P(
    , StationRestores,
    ::testing::Values(
        StationRestore{"Configuration", &TMainF::menuRestoreConfigurationClick,
                       {"Tallymere.ini", "Tallymere.ini", kRestoredSettings, true, false}},
        StationRestore{"MeasuredData", &TMainF::menuRestoreMeasuredDataClick,
                       {"sum.csv", "sum.csv", "restored rows\r\n", false, false}},
        StationRestore{"Logs", &TMainF::menuRestoreLogsClick,
                       {"logReadingNet1.txt", "log*.txt", "restored log\r\n", false, true}}),
    [](const ::testing::TestParamInfo<StationRestore> &info) { return std::string(info.param.name); });

}  // namespace
