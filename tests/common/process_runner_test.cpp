/*
 * Runs small shell scripts written into a temporary folder through RunProcess and checks the
 * ProcessResult it returns. The cases cover arguments reaching the program unchanged, exit code 0
 * succeeding while the tried non-zero codes fail, and a missing program, a kill signal or a
 * time-out each counting as a failure. They also check that kept output is cut at the byte limit
 * and that the working folder is applied. DescribeProcessRun is checked on a hand-built result,
 * with no process run.
 */
#include "common/process_runner.h"
#include "support/qt_print.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace common;

namespace {

// A small program of the test's own: a script run directly (no shell between the test
// and it), so what it prints is exactly the argument vector it received.
QString writeScript(const QTemporaryDir &dir, const QString &name, const QByteArray &body)
{
    // The first line makes the system run the body with /bin/sh. The permissions give the owner
    // read, write and execute, so the path can be started directly.
    const QString path = dir.filePath(name);
    QFile file(path);
    // EXPECT rather than ASSERT, because gtest's ASSERT macros only work in functions returning
    // void; a failed open is recorded and the test goes on.
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("#!/bin/sh\n" + body);
    file.close();
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return path;
}

}  // namespace

TEST(ProcessRunner, ArgumentsArriveWholeAndUnchanged)
{
    QTemporaryDir dir;
    // Prints each argument in brackets on a line of its own, so an empty argument shows as "[]"
    // and leading, trailing or inner spaces stay visible.
    const QString echo = writeScript(dir, "args", "for a in \"$@\"; do printf '[%s]\\n' \"$a\"; done\n");
    // Each entry holds something a shell would split, quote-strip, glob, expand or run as a second
    // command. The empty string and the option pair with a space check that arguments are neither
    // dropped nor split.
    const QStringList arguments = {
        "a",
        "/home/user/my backups/Záloha 1.conf.zip",
        "\"already quoted\"",
        "log*.txt",
        "$HOME",
        "x; rm -rf /",
        "",
        "-y -tzip",
    };
    const ProcessResult result = RunProcess(echo, arguments);
    ASSERT_TRUE(result.succeeded()) << result.errorText.toStdString();
    QString expected;
    for (const QString &argument : arguments)
        expected += "[" + argument + "]\n";
    // Any splitting, expansion or dropped argument changes the bracketed lines and fails this
    // comparison.
    EXPECT_EQ(QString::fromUtf8(result.output), expected);
}

TEST(ProcessRunner, OnlyExitCodeZeroSucceeds)
{
    QTemporaryDir dir;
    const QString exitWith = writeScript(dir, "exitwith", "exit \"$1\"\n");
    // 255 is the largest exit status a POSIX process can report; each non-zero code must give
    // started true, crashed false and succeeded false.
    struct Case { int code; bool succeeded; } const cases[] = {{0, true}, {1, false}, {2, false}, {7, false}, {255, false}};
    for (const Case &c : cases) {
        const ProcessResult result = RunProcess(exitWith, {QString::number(c.code)});
        EXPECT_TRUE(result.started);
        EXPECT_FALSE(result.crashed);
        EXPECT_EQ(result.exitCode, c.code);
        EXPECT_EQ(result.succeeded(), c.succeeded) << c.code;
    }
}

TEST(ProcessRunner, MissingProgramIsAFailureWithAReason)
{
    QTemporaryDir dir;
    // Covers both a path that does not exist and an empty program name.
    for (const QString &program : {dir.filePath("no-such-program"), QString()}) {
        const ProcessResult result = RunProcess(program, {"a"});
        EXPECT_FALSE(result.started);
        EXPECT_FALSE(result.succeeded());
        EXPECT_FALSE(result.errorText.isEmpty());
        EXPECT_TRUE(DescribeProcessRun(program, {"a"}, result).contains("not started"));
    }
}

TEST(ProcessRunner, ProgramKilledBySignalIsAFailure)
{
    QTemporaryDir dir;
    // $$ is the shell's own process id, so the script kills itself with SIGKILL and never reaches
    // a normal exit.
    const QString crash = writeScript(dir, "crash", "kill -KILL $$\n");
    const ProcessResult result = RunProcess(crash, {});
    EXPECT_TRUE(result.started);
    EXPECT_TRUE(result.crashed);
    EXPECT_FALSE(result.succeeded());
}

TEST(ProcessRunner, TimeOutStopsTheProgram)
{
    QTemporaryDir dir;
    // exec replaces the shell with sleep, so the process the runner times out is sleep itself. The
    // 200 ms limit is far below 30 s, and the test expects a time-out to be reported as crashed.
    const QString hang = writeScript(dir, "hang", "exec sleep 30\n");
    ProcessOptions options;
    options.timeoutMs = 200;
    const ProcessResult result = RunProcess(hang, {}, options);
    EXPECT_TRUE(result.started);
    EXPECT_TRUE(result.crashed);
    EXPECT_FALSE(result.succeeded());
}

TEST(ProcessRunner, KeptOutputIsBoundedAndWorkingFolderIsUsed)
{
    QTemporaryDir dir;
    const QString chatty = writeScript(
        dir, "chatty", "pwd\ni=0\nwhile [ $i -lt 3000 ]; do echo 0123456789012345678901234567890123456789; i=$((i+1)); done\n");
    ProcessOptions options;
    options.workingFolder = dir.path();
    options.maxOutputBytes = 1000;
    const ProcessResult result = RunProcess(chatty, {}, options);
    ASSERT_TRUE(result.succeeded());
    EXPECT_EQ(result.output.size(), 1000);
    // Compared with the canonical form of the folder's path, as that is what the test expects pwd
    // to print.
    EXPECT_TRUE(result.output.startsWith(QDir(dir.path()).canonicalPath().toUtf8() + "\n"));
}

TEST(ProcessRunner, DescriptionNamesEveryArgumentAndTheExitCode)
{
    // Only started and exitCode are set by hand. The expected text puts the program bare, each
    // argument in double quotes, then ": exit code" and the number.
    ProcessResult result;
    result.started = true;
    result.exitCode = 2;
    EXPECT_EQ(DescribeProcessRun("/usr/bin/7zz", {"a", "x y.zip"}, result),
              "/usr/bin/7zz \"a\" \"x y.zip\": exit code 2");
}
