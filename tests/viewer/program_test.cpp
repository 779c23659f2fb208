// The Corvelle program as a whole: one running copy per data folder, the file of the
// command line.
#include "viewer_fixture.h"

#include "common/single_instance.h"
#include "common/widgets/bring_to_front.h"
#include "viewer/main_window.h"
#include "viewer/core/tree_model.h"

#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

using namespace viewer;

using namespace viewer_test;

namespace {

QString programPath()
{
    return QCoreApplication::applicationDirPath() + QStringLiteral("/Corvelle");
}

QProcessEnvironment viewerEnvironment(const QString &dataHome)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("XDG_DATA_HOME", dataHome);
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    return environment;
}

QStringList folderListing(const QString &folder)
{
    QStringList out;
    for (const QFileInfo &info : QDir(folder).entryInfoList(QDir::Files | QDir::Hidden, QDir::Name))
        out << info.fileName() + QLatin1Char(' ') + QString::number(info.size()) + QLatin1Char(' ')
                   + QString::number(info.lastModified().toMSecsSinceEpoch());
    return out;
}

// A first copy on data/records.csv, running and holding the data folder's lock.
void startFirstCopy(QProcess &first, const QString &home, const QString &data)
{
    first.setProcessEnvironment(viewerEnvironment(home));
    first.start(programPath(), {data + "/records.csv"});
    ASSERT_TRUE(first.waitForStarted());
    for (int i = 0; i < 100 && !QFile::exists(data + "/Corvelle.0.lock"); ++i)
        first.waitForFinished(50);
    first.waitForFinished(300);
    ASSERT_EQ(first.state(), QProcess::Running);
}

void endCopy(QProcess &copy)
{
    copy.terminate();
    if (!copy.waitForFinished(5000))
        copy.kill();
    copy.waitForFinished(5000);
}

}  // namespace

// A second start ends at once and writes nothing. With --exit-after-open its exit code
// answers whether the file's nets were read: a start that ends because another copy runs
// on the data folder read none, and must not tell a script otherwise.
TEST(CorvelleProgram, ASecondStartEndsAtOnceAndWritesNothing)
{
    if (!QFileInfo(programPath()).isExecutable())
        GTEST_SKIP() << "Corvelle is not built";
    QTemporaryDir home;
    const QString data = home.filePath("Quellmark");
    writeFile(data + "/records.csv", recordFile({2}));

    QProcess first;
    ASSERT_NO_FATAL_FAILURE(startFirstCopy(first, home.path(), data));
    const QStringList before = folderListing(data);

    const struct {
        QStringList arguments;
        int exitCode;
    } starts[] = {
        {{data + "/records.csv"}, 0},
        {{QStringLiteral("--exit-after-open"), data + "/records.csv"}, 1},
    };
    for (const auto &start : starts) {
        SCOPED_TRACE(start.arguments.join(' ').toStdString());
        QProcess second;
        second.setProcessEnvironment(viewerEnvironment(home.path()));
        second.start(programPath(), start.arguments);
        ASSERT_TRUE(second.waitForFinished(10000));
        EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(second.exitCode(), start.exitCode);
        if (start.exitCode != 0) {
            EXPECT_TRUE(second.readAllStandardError().contains("already running"));
        }
        EXPECT_EQ(folderListing(data), before);
        EXPECT_EQ(first.state(), QProcess::Running);
    }

    endCopy(first);
}

// A second start with a file hands it to the running copy, which opens it as File > Open
// does; a file that cannot be opened is not handed over, and the second start says so.
// The running copy is played by this test (its lock, its channel and its window); the later
// start is the real program.
TEST(CorvelleProgram, ASecondStartWithAFileOpensItInTheRunningCopy)
{
    if (!QFileInfo(programPath()).isExecutable())
        GTEST_SKIP() << "Corvelle is not built";
    TempDataFolder data;
    ScriptedUi ui;
    writeFile(data.path("first.csv"), recordFile({2}));
    writeFile(data.path("second.csv"), recordFile({1, 1, 1}, 2, 3, false));
    SingleInstance running;
    ASSERT_TRUE(running.tryAcquire("Corvelle.0"));
    TMainF window(QStringList{data.path("first.csv")});
    BringToFrontOnRequest(running, &window, [&window](const QString &file) { window.openHandedFile(file); });
    window.show();
    for (int i = 0; i < 50 && window.treeModel().nodeCount() == 0; ++i) {
        QCoreApplication::processEvents();
        window.waitForPass();
    }
    ASSERT_EQ(window.structure().NetCount(), 2);

    const auto startAgain = [&](const QStringList &arguments, const QString &folder) {
        QProcess second;
        second.setProcessEnvironment(viewerEnvironment(data.root()));
        second.setWorkingDirectory(folder);
        second.start(programPath(), arguments);
        EXPECT_TRUE(second.waitForFinished(10000));
        return std::make_pair(second.exitCode(), QString::fromLocal8Bit(second.readAllStandardError()));
    };
    const QString folder = QFileInfo(data.path(QString())).absolutePath();
    // A name relative to the second start's own folder.
    const auto [code, said] = startAgain({"second.csv"}, folder);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(said, QString("Corvelle is already running on the data folder %1; %2 is opened there.\n")
                        .arg(folder, data.path("second.csv")));
    QElapsedTimer timer;
    timer.start();
    while (window.CurrentDataFile() != data.path("second.csv") && timer.elapsed() < 10000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        window.waitForPass();
    }
    window.waitForPass();
    EXPECT_EQ(window.CurrentDataFile(), data.path("second.csv"));
    EXPECT_EQ(window.structure().NetCount(), 1);
    EXPECT_EQ(window.structure().DeviceCount(), 3);

    const auto [missingCode, missingSaid] = startAgain({data.path("missing.csv")}, folder);
    EXPECT_EQ(missingCode, 1);
    EXPECT_TRUE(missingSaid.endsWith(data.path("missing.csv") + " was not opened.\n")) << missingSaid.toStdString();
    QCoreApplication::processEvents();
    EXPECT_EQ(window.CurrentDataFile(), data.path("second.csv"));
    EXPECT_TRUE(ui.shown.isEmpty());
}

// --exit-after-open on files a script may meet: a file written with CR alone is read; a file
// of other lines names itself and the lines it could not read on standard error.
TEST(CorvelleProgram, ExitAfterOpenSaysWhyAFileGaveNoNets)
{
    if (!QFileInfo(programPath()).isExecutable())
        GTEST_SKIP() << "Corvelle is not built";
    QTemporaryDir home;
    const QString data = home.filePath("Quellmark");
    QByteArray crOnly = recordFile({2});
    crOnly.replace("\r\n", "\r");
    writeFile(data + "/cr.csv", crOnly);
    writeFile(data + "/other.csv", "Date,Meter,Energy\r\n1.3.2020,Alpha,12.5\r\n");
    struct Case { const char *file; int exitCode; QString said; };
    const Case cases[] = {
        {"cr.csv", 0, QString()},
        {"other.csv", 1, "Corvelle: " + data + "/other.csv holds no record lines (2 line(s) could not be read)\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file);
        QProcess process;
        process.setProcessEnvironment(viewerEnvironment(home.path()));
        process.start(programPath(), {QStringLiteral("--exit-after-open"), data + "/" + c.file});
        ASSERT_TRUE(process.waitForFinished(20000));
        EXPECT_EQ(process.exitCode(), c.exitCode);
        const QString said = QString::fromLocal8Bit(process.readAllStandardError());
        if (c.said.isEmpty()) {
            EXPECT_FALSE(said.contains("Corvelle:")) << said.toStdString();
        } else {
            EXPECT_TRUE(said.contains(c.said)) << said.toStdString();
        }
    }
}
