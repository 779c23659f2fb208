/*
 * Tests how program arguments are parsed against a spec, what answer is given for help, version
 * and wrong input, the check made before a file is opened, and how the built programs behave when
 * started as child processes. The parameterised cases all run through ParseCommandLine with the
 * same viewer spec. AnswerCommandLine is checked by sending its output into temporary files and
 * reading them back. The last two tests start executables from the test binary's own folder, so
 * those programs must be built beside it.
 */
#include "common/command_line.h"
#include "common/version.h"
#include "support/qt_print.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <cstdio>
#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace common;

namespace {

// Spec shared by the tests: one option without a value (--quiet) and two that take one (--speed,
// --meter). The tests rely on it allowing at most one file (TooManyFiles) and on accepting Qt
// options unless spec.qtOptions is set false.
CommandLineSpec viewerSpec()
{
    return {QStringLiteral("Viewer"), QStringLiteral("Usage: Viewer [FILE]\n"),
            {QStringLiteral("--quiet")}, {QStringLiteral("--speed"), QStringLiteral("--meter")}, 1, true};
}

// One row of the parameterised parse test; name also becomes the test's suffix and is what a
// failure prints.
struct ParseCase {
    const char *name;
    QStringList arguments;
    CommandLine::Action action;
    QStringList files;
    QString error;   // a part of the reason, for Wrong
};

// Without this overload gtest would print a failing ParseCase as raw bytes; with it the case is
// shown by its name.
void PrintTo(const ParseCase &c, std::ostream *os)
{
    *os << c.name;
}

class CommandLineParse : public ::testing::TestWithParam<ParseCase> {};

// Reads what `answer` wrote to a temporary stream.
QString captured(std::FILE *stream)
{
    // Flush so bytes still buffered by the C library reach the file, then rewind because the
    // position sits at the end after writing; skipping either step would read back nothing.
    std::fflush(stream);
    std::rewind(stream);
    QByteArray bytes;
    char buffer[256];
    size_t n = 0;
    // Reads in 256-byte chunks until fread returns 0 at end of file.
    while ((n = std::fread(buffer, 1, sizeof buffer, stream)) > 0)
        bytes.append(buffer, qsizetype(n));
    return QString::fromLocal8Bit(bytes);
}

}  // namespace

TEST_P(CommandLineParse, ReadsTheArguments)
{
    const ParseCase &c = GetParam();
    const CommandLine line = ParseCommandLine(c.arguments, viewerSpec());
    EXPECT_EQ(line.action, c.action);
    EXPECT_EQ(line.files, c.files);
    // The error is only checked for Wrong, and only by substring, so a case lists just the telling
    // part of the message.
    if (c.action == CommandLine::Wrong) {
        EXPECT_TRUE(line.error.contains(c.error)) << line.error.toStdString();
    }
}

// The name generator turns ParseCase::name into the test name, so every name must be unique and
// made only of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    CommandLine, CommandLineParse,
    ::testing::Values(
        ParseCase{"Nothing", {}, CommandLine::Run, {}, {}},
        ParseCase{"OneFile", {"a.csv"}, CommandLine::Run, {"a.csv"}, {}},
        ParseCase{"Help", {"--help"}, CommandLine::ShowHelp, {}, {}},
        ParseCase{"ShortHelp", {"-h"}, CommandLine::ShowHelp, {}, {}},
        ParseCase{"HelpWinsOverAWrongOptionAfterIt", {"--help", "--bogus"}, CommandLine::ShowHelp, {}, {}},
        ParseCase{"Version", {"--version"}, CommandLine::ShowVersion, {}, {}},
        ParseCase{"UnknownOption", {"--bogus"}, CommandLine::Wrong, {}, "unknown option \"--bogus\""},
        ParseCase{"UnknownShortOption", {"-x", "a.csv"}, CommandLine::Wrong, {}, "\"-x\""},
        ParseCase{"TooManyFiles", {"a.csv", "b.csv"}, CommandLine::Wrong, {}, "\"b.csv\""},
        ParseCase{"ValueMissing", {"--speed"}, CommandLine::Wrong, {}, "--speed needs a value"},
        ParseCase{"DashFileAfterDoubleDash", {"--", "-x.csv"}, CommandLine::Run, {"-x.csv"}, {}},
        ParseCase{"LoneDashIsAFile", {"-"}, CommandLine::Run, {"-"}, {}},
        // Qt's options and their values never become files or errors.
        ParseCase{"QtOptions", {"-platform", "offscreen", "a.csv", "--style=Fusion", "-reverse"},
                  CommandLine::Run, {"a.csv"}, {}},
        ParseCase{"QtOptionWithoutValue", {"-platform"}, CommandLine::Wrong, {}, "needs a value"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(CommandLine, OptionsKeepTheirValuesInOrder)
{
    // Values come both as a following argument and as --name=value; the repeated --meter keeps
    // both values in their order.
    const CommandLine line = ParseCommandLine(
        QStringList{"--meter", "1=a.hex", "--quiet", "--speed=2400", "--meter", "2=b.hex", "s.txt"}, viewerSpec());
    ASSERT_EQ(line.action, CommandLine::Run);
    EXPECT_TRUE(line.has("--quiet"));
    // has matches whole option names, so a name that merely starts with --speed is not found.
    EXPECT_FALSE(line.has("--speed2"));
    EXPECT_EQ(line.value("--speed"), "2400");
    EXPECT_EQ(line.values("--meter"), (QStringList{"1=a.hex", "2=b.hex"}));
    EXPECT_EQ(line.files, QStringList{"s.txt"});
}

TEST(CommandLine, QtOptionsAreRefusedWhereQtDoesNotRun)
{
    CommandLineSpec spec = viewerSpec();
    spec.qtOptions = false;
    EXPECT_EQ(ParseCommandLine(QStringList{"-platform", "offscreen"}, spec).action, CommandLine::Wrong);
}

TEST(CommandLine, AnswersGoToTheirStreamsWithTheirExitCodes)
{
    struct Case {
        QStringList arguments;
        int code;
        QString out;
        QString err;
    };
    const CommandLineSpec spec = viewerSpec();
    // Help and version print to standard output and return 0, a wrong option prints its reason and
    // the usage to standard error and returns 2, and a plain run returns -1 with nothing printed.
    const Case cases[] = {
        {{"--help"}, 0, spec.usage, {}},
        {{"--version"}, 0, "Viewer " + FileVersionText() + "\n", {}},
        {{"--bogus"}, 2, {}, "Viewer: unknown option \"--bogus\"\n" + spec.usage},
        {{"a.csv"}, -1, {}, {}},
    };
    for (const Case &c : cases) {
        // Each case gets its own temporary files so one case's output cannot reach the next;
        // tmpfile removes them when they are closed.
        std::FILE *out = std::tmpfile();
        std::FILE *err = std::tmpfile();
        ASSERT_TRUE(out && err);
        EXPECT_EQ(AnswerCommandLine(ParseCommandLine(c.arguments, spec), spec, out, err), c.code)
            << c.arguments.join(' ').toStdString();
        EXPECT_EQ(captured(out), c.out);
        EXPECT_EQ(captured(err), c.err);
        std::fclose(out);
        std::fclose(err);
    }
}

TEST(CommandLine, FileOpenProblemNamesTheFileAndTheReason)
{
    QTemporaryDir dir;
    const QString readable = dir.filePath("a.csv");
    QFile file(readable);
    // An empty file that exists opens without a problem, which shows as an empty string.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    EXPECT_EQ(FileOpenProblem(readable), QString());

    const QString missing = dir.filePath("missing.csv");
    const QString problem = FileOpenProblem(missing);
    EXPECT_TRUE(problem.startsWith("cannot open " + missing + ": ")) << problem.toStdString();
    // Something must follow the colon, so the reason is never empty.
    EXPECT_GT(problem.size(), QString("cannot open " + missing + ": ").size());
    // A directory is reported as a problem too.
    EXPECT_FALSE(FileOpenProblem(dir.path()).isEmpty());

    // A named pipe without a writer is refused at once instead of holding the start.
    const QString fifo = dir.filePath("pipe.csv");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    EXPECT_EQ(FileOpenProblem(fifo), "cannot open " + fifo + ": it is no regular file");
}

// Every program answers the same way, before any window or display exists.
TEST(CommandLine, EveryProgramAnswersHelpVersionAndWrongOptions)
{
    struct Outcome {
        int code = -1;
        QString out;
        QString err;
    };
    const auto run = [](const QString &program, const QStringList &arguments) {
        QProcess process;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // No display at all: --help and --version must not need one.
        env.remove(QStringLiteral("DISPLAY"));
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        // With the xcb platform and no display set, opening a window would fail, so a program that
        // reached its window before answering would not pass.
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        process.setProcessEnvironment(env);
        process.start(QCoreApplication::applicationDirPath() + u'/' + program, arguments);
        Outcome outcome;
        // On a 20-second timeout the process is killed and code stays -1, which no check accepts.
        if (!process.waitForFinished(20000)) {
            process.kill();
            process.waitForFinished();
            return outcome;
        }
        // A crash is reported as -2 so it cannot look like a real exit code.
        outcome.code = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -2;
        outcome.out = QString::fromLocal8Bit(process.readAllStandardOutput());
        outcome.err = QString::fromLocal8Bit(process.readAllStandardError());
        return outcome;
    };
    for (const char *program : {"Tallymere", "Corvelle", "Rowlook", "meter-simulator"}) {
        SCOPED_TRACE(program);
        // Checking that the program exists first gives a clear failure for a missing build instead
        // of a failed start.
        ASSERT_TRUE(QFile::exists(QCoreApplication::applicationDirPath() + u'/' + program));
        const Outcome help = run(program, {"--help"});
        EXPECT_EQ(help.code, 0);
        EXPECT_TRUE(help.out.startsWith(QStringLiteral("Usage: %1 ").arg(program))) << help.out.toStdString();
        EXPECT_EQ(help.err, QString());

        const Outcome version = run(program, {"--version"});
        EXPECT_EQ(version.code, 0);
        EXPECT_EQ(version.out, QStringLiteral("%1 %2\n").arg(program, FileVersionText()));

        const Outcome wrong = run(program, {"--no-such-option"});
        EXPECT_EQ(wrong.code, 2);
        EXPECT_EQ(wrong.out, QString());
        // The error output starts with the program name and the reason on one line, followed by
        // the usage.
        EXPECT_TRUE(wrong.err.startsWith(QStringLiteral("%1: unknown option \"--no-such-option\"\nUsage: %1 ").arg(program)))
            << wrong.err.toStdString();
    }
}

// The viewers open a file and end on their own, so that scripts can check an installation.
TEST(CommandLine, ViewersOpenAFileAndEndWhenAsked)
{
    // Used as XDG_DATA_HOME so whatever the programs store in their data folder lands in a
    // temporary place.
    QTemporaryDir home;
    const QString bin = QCoreApplication::applicationDirPath();
    const QString sample = bin + QStringLiteral("/samples/sumview.csv");
    const QString missing = home.filePath(QStringLiteral("missing.csv"));
    struct Case {
        const char *program;
        QString file;
        int code;
        QString err;   // a part of standard error
    };
    const Case cases[] = {
        {"Corvelle", sample, 0, {}},
        {"Corvelle", missing, 1, "Corvelle: cannot open " + missing + ": "},
        {"Rowlook", sample, 0, {}},
        {"Rowlook", missing, 1, "Soubor nelze otevřít: " + missing},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.program) + ' ' + c.file.toStdString());
        QProcess process;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // The offscreen platform lets the viewers create their windows without any display.
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("XDG_DATA_HOME"), home.path());
        process.setProcessEnvironment(env);
        process.start(bin + u'/' + c.program, {QStringLiteral("--exit-after-open"), c.file});
        ASSERT_TRUE(process.waitForFinished(30000));
        // 0 means the file opened, 1 means it could not be opened.
        EXPECT_EQ(process.exitCode(), c.code);
        const QString err = QString::fromUtf8(process.readAllStandardError());
        // An empty expected text means standard error is not checked for that case.
        if (!c.err.isEmpty()) {
            EXPECT_TRUE(err.contains(c.err)) << err.toStdString();
        }
    }
}
