/*
 * Tests how the program folder and the data folder are derived from paths, and how the version
 * text is formed. The path helpers get fixed strings or a temporary tree of folders, while
 * DataFilePath and AppDataFolder run inside a TempDataFolder, so the data folder is created under
 * a temporary root.
 */
#include "common/folders.h"
#include "common/version.h"
#include "support/qt_print.h"
#include "support/temp_data_folder.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace test_support;

TEST(Folders, BuildFoldersAreStrippedFromTheProgramFolder)
{
    struct Case { const char *folder; const char *expected; };
    // Win32/Debug and Win32/Release are each removed once, in exact case, and the result ends with
    // one slash; /a/Win32/Debug/b/Win32/Release loses both parts and gives /a/b/.
    const Case cases[] = {
        {"/opt/x/Win32/Debug", "/opt/x/"},
        {"/opt/x/Win32/Release/", "/opt/x/"},
        {"/opt/x/win32/debug", "/opt/x/win32/debug/"},          // the test is case-sensitive
        {"/opt/x/.", "/opt/x/"},
        {"/opt/./x/./y", "/opt/x/./y/"},                        // only the first "/./"
        {"/a/Win32/Debug/b/Win32/Release", "/a/b/"},
        {"/a/Win32/Debug/Win32/Debug", "/a/Win32/Debug/"},      // only the first of each
        {"/usr/bin", "/usr/bin/"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ProgramFolderFromPath(c.folder), c.expected) << c.folder;
}

TEST(Folders, DataFilePathCreatesTheDataFolder)
{
    TempDataFolder tmp;
    // An empty name returns the folder itself, ending with a slash, and the folder is created as a
    // side effect.
    const QString folder = DataFilePath("");
    EXPECT_EQ(folder, tmp.root() + "/Quellmark/");
    EXPECT_TRUE(QFileInfo(folder).isDir());
    EXPECT_EQ(DataFilePath("sum.csv"), folder + "sum.csv");
    EXPECT_EQ(AppDataFolder("Quellmark"), folder);
}

TEST(Folders, ProgramFolderHoldsTheLanguageFiles)
{
    // Needs the language folder copied beside the test binary.
    EXPECT_TRUE(QFileInfo(ProgramFolder("language/messages.ini")).isFile())
        << ProgramFolder().toStdString();
}

TEST(Version, FourthNumberIsNeverShown)
{
    // Only the first three numbers are kept, and text that is not a dotted number gives an empty
    // string.
    EXPECT_EQ(VersionTextFrom("1.0.2.7"), "1.0.2");
    EXPECT_EQ(VersionTextFrom("19.1.2"), "19.1.2");
    EXPECT_EQ(VersionTextFrom("1.x"), "");
    EXPECT_FALSE(FileVersionText().isEmpty());
}

TEST(Folders, ProgramFolderIsTheBuildFolderOrTheInstalledShareFolder)
{
    QTemporaryDir root;
    const QString r = root.path();
    const auto makeFolder = [](const QString &path) { ASSERT_TRUE(QDir().mkpath(path)) << path.toStdString(); };
    makeFolder(r + "/build/bin/language");
    makeFolder(r + "/usr/bin");
    makeFolder(r + "/usr/share/quellmark/language");
    // Both at once: a build folder that was also installed into its own prefix.
    makeFolder(r + "/both/bin/language");
    makeFolder(r + "/both/share/quellmark/language");
    makeFolder(r + "/bare/bin");

    struct Case { QString exeFolder; QString expected; };
    // A language folder beside bin wins; without one, share/quellmark next to bin is used, so
    // /usr/bin maps to share while both keeps bin.
    const Case cases[] = {
        {r + "/build/bin", r + "/build/bin/"},
        {r + "/usr/bin", r + "/usr/share/quellmark/"},
        {r + "/usr/bin/", r + "/usr/share/quellmark/"},
        {r + "/both/bin", r + "/both/bin/"},
        {r + "/bare/bin", r + "/bare/bin/"},   // nothing found: the folder itself, as before
    };
    for (const Case &c : cases)
        EXPECT_EQ(ProgramFolderOf(c.exeFolder), c.expected) << c.exeFolder.toStdString();
}
