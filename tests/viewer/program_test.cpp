// The Corvelle program as a whole: one running copy per data folder, the file of the
// command line.
#include "viewer_fixture.h"

#include <QDir>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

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
