/*
 * Tests the tools menu and the launching of tools. Tools are read from [ToolsN] sections of an
 * IniFile until a section is missing or has no Link, and a per-language Param overrides the plain
 * one. applyToMenu shows one action for each loaded tool and hides the rest. Parameter text is
 * split like a command line, and dates are written as d.M.yyyy. StartTool is run through a
 * ToolProcess, and the tests check that each substituted value reaches the program as one
 * argument, that a bare link resolves in the data folder, that failures name their reason, and
 * that a tool neither waits on the viewer nor keeps its output.
 */
#include "viewer/core/tools_menu.h"
#include "common/folders.h"
#include "support/test_files.h"
#include "viewer/core/tool_process.h"
#include "common/ini_file.h"
#include "support/qt_print.h"
#include "support/temp_data_folder.h"

#include <QAction>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace test_support;
using namespace viewer_core;

namespace {

// Builds an IniFile from literal text with SetText, so each test states its settings inline.
IniFile settings(const char *text)
{
    IniFile ini;
    ini.SetText(QString::fromUtf8(text));
    return ini;
}

TEST(ToolsMenu, ReadingStopsAtTheFirstGap)
{
    ToolsMenu menu;
    // Tools2 is missing, so Tools3 is never read; the name shown gets "..." appended.
    menu.LoadTools(settings("[Tools1]\nName=View\nLink=/bin/true\n"
                            "[Tools3]\nName=Third\nLink=/bin/true\n"), "UK");
    EXPECT_EQ(menu.ToolCount, 1);
    EXPECT_EQ(menu.ToolTable[0].Name, "View...");

    // A section with a Name but no Link also ends reading, so the count stays 1.
    menu.LoadTools(settings("[Tools1]\nName=View\nLink=/bin/true\n"
                            "[Tools2]\nName=NoLink\n"), "UK");
    EXPECT_EQ(menu.ToolCount, 1);
}

TEST(ToolsMenu, LanguageParameterWinsAndRefreshIsRead)
{
    ToolsMenu menu;
    // For language "UK", ParamUK replaces Param, and Refresh=1 reads as true. Tools2 has no
    // ParamUK and no Refresh, so it keeps Param "A" and Refresh false.
    menu.LoadTools(settings("[Tools1]\nName=A\nLink=x\nParam=A\nParamUK=B\nRefresh=1\n"
                            "[Tools2]\nName=B\nLink=y\nParam=A\n"), "UK");
    ASSERT_EQ(menu.ToolCount, 2);
    EXPECT_EQ(menu.ToolTable[0].Param, "B");
    EXPECT_TRUE(menu.ToolTable[0].Refresh);
    EXPECT_EQ(menu.ToolTable[1].Param, "A");
    EXPECT_FALSE(menu.ToolTable[1].Refresh);
}

TEST(ToolsMenu, RemovedToolsLeaveTheMenu)
{
    QList<QAction *> items;
    for (int i = 0; i < 10; ++i)
        items << new QAction(QStringLiteral("menuTool%1").arg(i + 1));
    ToolsMenu menu;
    menu.LoadTools(settings("[Tools1]\nName=A\nLink=x\n[Tools2]\nName=B\nLink=y\n"), "UK");
    menu.applyToMenu(items);
    EXPECT_TRUE(items[0]->isVisible());
    EXPECT_TRUE(items[1]->isVisible());
    EXPECT_EQ(items[1]->text(), "B...");
    EXPECT_FALSE(items[2]->isVisible());

    // After a reload with one tool, the second action is hidden and its ToolTable slot remains
    // with an empty Name, so the table is indexed past ToolCount.
    menu.LoadTools(settings("[Tools1]\nName=A\nLink=x\n"), "UK");
    menu.applyToMenu(items);
    EXPECT_TRUE(items[0]->isVisible());
    EXPECT_FALSE(items[1]->isVisible());
    EXPECT_TRUE(menu.ToolTable[1].Name.isEmpty());
    qDeleteAll(items);
}

TEST(ToolsMenu, ReplaceFirstReplacesOneOccurrence)
{
    // Only the first "$d" is replaced, and text without the token is returned unchanged.
    EXPECT_EQ(ReplaceFirst("a $d b $d", "$d", "X"), "a X b $d");
    EXPECT_EQ(ReplaceFirst("none", "$d", "X"), "none");
    EXPECT_EQ(ReplaceFirst("", "$d", "X"), "");
}

TEST(ToolsMenu, ParameterTextSplitsLikeACommandLine)
{
    // Quoted and unquoted pieces join into one argument ("a b"c gives "a bc"), empty quotes give
    // an empty argument, shell signs stay literal, and an unclosed quote fails with an error text.
    struct Case { const char *text; QStringList args; bool ok; } cases[] = {
        {"", {}, true},
        {"  a  b ", {"a", "b"}, true},
        {"-f \"$filename\" -d $date1", {"-f", "$filename", "-d", "$date1"}, true},
        {"\"a b\"c 'd \"e'", {"a bc", "d \"e"}, true},
        {"x \"\" y", {"x", "", "y"}, true},
        {"a;b $(rm) `x`", {"a;b", "$(rm)", "`x`"}, true},
        {"\"open", {}, false},
    };
    for (const Case &c : cases) {
        QStringList args;
        QString error;
        EXPECT_EQ(SplitToolArguments(QString::fromUtf8(c.text), &args, &error), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(args, c.args) << c.text;
        } else {
            EXPECT_FALSE(error.isEmpty());
        }
    }
}

TEST(ToolsMenu, DatesAreDayMonthYearWithoutLeadingZeros)
{
    EXPECT_EQ(ToolDateText(QDate(2019, 1, 1)), "1.1.2019");
    EXPECT_EQ(ToolDateText(QDate(2019, 3, 5)), "5.3.2019");
    EXPECT_EQ(ToolDateText(QDate(2020, 12, 31)), "31.12.2020");
}

// A small program that writes each of its arguments on a line of its own into args.txt
// beside it (a tool's standard output is discarded).
QString argvPrinter(const QTemporaryDir &dir)
{
    // The name contains a space, so starting the script requires its path to be passed whole.
    const QString path = dir.filePath("print args");
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    // Each argument is bracketed so empty arguments and spaces stay visible, and the output goes
    // to args.txt in the script's own folder.
    file.write("#!/bin/sh\nfor a in \"$@\"; do printf '[%s]\\n' \"$a\"; done > '" + dir.filePath("args.txt").toUtf8()
               + "'\n");
    file.close();
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return path;
}

struct ToolEnd {
    bool ended = false;
    int exitCode = -1;
    bool crashed = false;
};

// Starts the tool and lets events run until it has ended (at most 10 s).
ToolEnd runToEnd(const TTool &tool, const QString &dataFile, QString *error,
                 const QDate &from = QDate(2019, 1, 1), const QDate &to = QDate(2019, 1, 1))
{
    ToolProcess process;
    ToolEnd end;
    // The finished signal records the exit code and crash flag; until then ended is false and
    // exitCode is -1.
    QObject::connect(&process, &ToolProcess::finished, [&end](int code, bool crashed) {
        end = {true, code, crashed};
    });
    // If the start fails, ended stays false and error holds the reason for the assertion message.
    if (!StartTool(process, tool, from, to, dataFile, error))
        return end;
    QElapsedTimer waited;
    waited.start();
    // Events are processed in 50 ms slices so the finished signal can be delivered.
    while (!end.ended && waited.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    return end;
}

TEST(ToolsMenu, ToolGetsEachSubstitutedNameAsOneArgument)
{
    QTemporaryDir dir;
    TTool tool;
    tool.Link = argvPrinter(dir);
    // Only the first $date1 and $filename are substituted, so the trailing ones arrive literally.
    // The file name with a space, semicolon, $( ) and quotes arrives as one unexpanded argument.
    tool.Param = "-from $date1 -to $date2 \"$filename\" $date1 $filename";
    const QString dataFile = "/data/my records;$(rm -rf x) 'q'.csv";
    QString error;
    const ToolEnd end = runToEnd(tool, dataFile, &error, QDate(2019, 1, 1), QDate(2019, 3, 15));
    ASSERT_TRUE(end.ended) << error.toStdString();
    EXPECT_EQ(end.exitCode, 0);
    EXPECT_EQ(QString::fromUtf8(readFile(dir.filePath("args.txt"))),
              "[-from]\n[1.1.2019]\n[-to]\n[15.3.2019]\n[/data/my records;$(rm -rf x) 'q'.csv]\n"
              "[$date1]\n[$filename]\n");
}

TEST(ToolsMenu, LinkWithoutSuchAFileStartsFromTheDataFolder)
{
    TempDataFolder data;
    QTemporaryDir dir;
    const QString printer = argvPrinter(dir);
    // A bare link resolves to DataFilePath, while an existing absolute path is used as it is.
    QFile::copy(printer, data.path("mytool"));
    QFile::setPermissions(data.path("mytool"), QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    EXPECT_EQ(ToolProgramPath("mytool"), DataFilePath("mytool"));
    EXPECT_EQ(ToolProgramPath(printer), printer);
    TTool tool;
    tool.Link = "mytool";
    tool.Param = "x";
    QString error;
    EXPECT_TRUE(runToEnd(tool, "f", &error).ended) << error.toStdString();
    // The copied script writes args.txt into the printer's folder, not the data folder.
    EXPECT_EQ(readFile(dir.filePath("args.txt")), "[x]\n");
}

// A program that cannot be started is named as configured, with the true reason.
TEST(ToolsMenu, ToolThatCannotStartIsNamedWithTheReason)
{
    TempDataFolder data;
    QTemporaryDir dir;
    writeFile(dir.filePath("plain.txt"), "not a program");
    QDir(dir.path()).mkdir("folder");
    struct Case { QString link; QString error; } const cases[] = {
        {"no-such-tool", "no-such-tool: not found"},
        {dir.filePath("missing/tool"), dir.filePath("missing/tool") + ": not found"},
        {dir.filePath("folder"), dir.filePath("folder") + ": is a folder"},
        {dir.filePath("plain.txt"), dir.filePath("plain.txt") + ": is not executable"},
    };
    for (const Case &c : cases) {
        TTool tool;
        tool.Link = c.link;
        QString error;
        ToolProcess process;
        EXPECT_FALSE(StartTool(process, tool, QDate(2019, 1, 1), QDate(2019, 1, 1), "f", &error)) << c.link.toStdString();
        EXPECT_EQ(error, c.error);
        // After a failed start, nothing is left running.
        EXPECT_FALSE(process.running());
    }
}

// The tool never waits on the viewer: a question on its standard input ends at once, and
// what it prints, however much, is not kept.
TEST(ToolsMenu, ToolReadsNothingAndItsOutputIsNotKept)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("chatty");
    // The script asks for a line on standard input, writes 50,000,000 bytes to standard output,
    // and exits 3. It must end within the wait with that code and not crashed.
    writeFile(path, "#!/bin/sh\nread answer\nhead -c 50000000 /dev/zero\nexit 3\n");
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    TTool tool;
    tool.Link = path;
    QString error;
    const ToolEnd end = runToEnd(tool, "f", &error);
    ASSERT_TRUE(end.ended) << error.toStdString();
    EXPECT_EQ(end.exitCode, 3);
    EXPECT_FALSE(end.crashed);
}

}  // namespace
