// The built Rowlook program: exit codes and messages of its start-up.
#include "support/qt_print.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <ostream>

namespace {

QString rowlookBinary()
{
#ifdef ROWLOOK_BINARY
    return QStringLiteral(ROWLOOK_BINARY);
#else
    return QCoreApplication::applicationDirPath() + QStringLiteral("/Rowlook");
#endif
}

struct Outcome {
    int exitCode = -1;
    QString errors;
};

// Starts Rowlook headless; the caller waits for it.
void startRowlook(QProcess &process, const QStringList &arguments)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    process.setProcessEnvironment(env);
    process.start(rowlookBinary(), arguments);
}

Outcome runRowlook(const QStringList &arguments)
{
    QProcess process;
    startRowlook(process, arguments);
    Outcome run;
    if (!process.waitForFinished(30000)) {
        process.kill();
        process.waitForFinished();
        return run;
    }
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -2;
    run.errors = QString::fromUtf8(process.readAllStandardError());
    return run;
}

struct StartCase {
    const char *name;
    QStringList arguments;   // "@" stands for the temporary folder
    QString message;         // "@" likewise
};

void PrintTo(const StartCase &c, std::ostream *os)
{
    *os << c.name;
}

class RowlookStart : public ::testing::TestWithParam<StartCase> {};

QStringList withFolder(QStringList texts, const QString &folder)
{
    for (QString &text : texts)
        text.replace('@', folder);
    return texts;
}

}

TEST_P(RowlookStart, EndsWithOneAndTheMessageOnStderr)
{
    QTemporaryDir dir;
    ASSERT_TRUE(QFile::exists(rowlookBinary())) << rowlookBinary().toStdString();
    const Outcome run = runRowlook(withFolder(GetParam().arguments, dir.path()));
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(run.errors.contains(QString(GetParam().message).replace('@', dir.path())))
        << run.errors.toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Rowlook, RowlookStart,
    ::testing::Values(
        StartCase{"NoArgument", {}, "Použití programu: Rowlook soubor\n"},
        StartCase{"TwoArguments", {"@/a.csv", "@/b.csv"}, "Použití programu: Rowlook soubor\n"},
        StartCase{"MissingFile", {"@/missing.csv"}, "Soubor nelze otevřít: @/missing.csv\n"},
        StartCase{"Folder", {"@"}, "Soubor nelze otevřít: @\n"},
        StartCase{"Device", {"/dev/zero"}, "Soubor nelze otevřít: /dev/zero\nNení to obyčejný soubor.\n"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(RowlookProgram, ReadableFileKeepsTheWindowOpen)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("table.csv");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("a\tbb\nccc\td\n");
    file.close();

    QProcess process;
    startRowlook(process, {path});
    ASSERT_TRUE(process.waitForStarted());
    // It waits for the user: still running after a while, with nothing on stderr but Qt's notes.
    EXPECT_FALSE(process.waitForFinished(1500));
    EXPECT_FALSE(process.readAllStandardError().contains("Soubor nelze"));
    process.kill();
    process.waitForFinished();
}
