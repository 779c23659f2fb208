// The Tallymere program as a whole: one running copy per data folder, and the demo script
// that starts it beside the simulated meters.
#include "support/qt_print.h"
#include "window_fixture.h"

#include <QProcess>
#include <QProcessEnvironment>

using namespace window_test;

namespace {

QString programPath(const QString &name)
{
    return QCoreApplication::applicationDirPath() + QLatin1Char('/') + name;
}

QProcessEnvironment stationEnvironment(const QString &dataHome)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("XDG_DATA_HOME", dataHome);
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    return environment;
}

}  // namespace

TEST(TallymereProgram, ASecondStartEndsAtOnceWithExitCodeZero)
{
    if (!QFileInfo(programPath("Tallymere")).isExecutable())
        GTEST_SKIP() << "Tallymere is not built";
    QTemporaryDir home;
    writeFile(home.filePath("Quellmark/Tallymere.ini"), "[Options]\nLanguage=0\n");

    QProcess first;
    first.setProcessEnvironment(stationEnvironment(home.path()));
    first.start(programPath("Tallymere"), {});
    ASSERT_TRUE(first.waitForStarted());
    // The first copy holds the lock once its lock file exists and it is still running.
    for (int i = 0; i < 100 && !QFile::exists(home.filePath("Quellmark/Tallymere2018.0.lock")); ++i)
        first.waitForFinished(50);
    first.waitForFinished(300);
    ASSERT_EQ(first.state(), QProcess::Running);

    QProcess second;
    second.setProcessEnvironment(stationEnvironment(home.path()));
    second.start(programPath("Tallymere"), {"ignored", "arguments"});
    ASSERT_TRUE(second.waitForFinished(10000));
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_EQ(first.state(), QProcess::Running);

    // Another data folder is another station.
    QTemporaryDir otherHome;
    QProcess other;
    other.setProcessEnvironment(stationEnvironment(otherHome.path()));
    other.start(programPath("Tallymere"), {});
    ASSERT_TRUE(other.waitForStarted());
    EXPECT_FALSE(other.waitForFinished(1000));
    other.kill();
    other.waitForFinished();

    first.kill();
    first.waitForFinished();
}

TEST(DemoScript, PointsComOneAtTheSimulatorAndKeepsEarlierChanges)
{
    if (!QFileInfo(programPath("meter-simulator")).isExecutable())
        GTEST_SKIP() << "meter-simulator is not built";
    const QString script = QStringLiteral(QUELLMARK_SOURCE_DIR "/tools/demo/run_demo.sh");
    ASSERT_TRUE(QFileInfo(script).isExecutable());

    // A program folder whose "Tallymere" only notes the settings it was started with.
    QTemporaryDir bin;
    QTemporaryDir home;
    ASSERT_TRUE(QFile::link(programPath("meter-simulator"), bin.filePath("meter-simulator")));
    ASSERT_TRUE(QFile::link(QCoreApplication::applicationDirPath() + "/demo", bin.filePath("demo")));
    const QString seen = home.filePath("seen.ini");
    writeFile(bin.filePath("Tallymere"),
              "#!/bin/sh\n"
              "cp \"$XDG_DATA_HOME/Quellmark/Tallymere.ini\" '" + seen.toUtf8() + "'\n"
              "pty=$(sed -n 's/^1=//p' \"$XDG_DATA_HOME/Quellmark/Tallymere.ini\")\n"
              "test -c \"$pty\" && echo open >> '" + seen.toUtf8() + "'\n");
    QFile::setPermissions(bin.filePath("Tallymere"), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("QUELLMARK_DEMO_HOME", home.path());
    environment.remove("XDG_DATA_HOME");
    auto runDemo = [&]() {
        QProcess demo;
        demo.setProcessEnvironment(environment);
        demo.start(script, {bin.path()});
        EXPECT_TRUE(demo.waitForFinished(20000));
        EXPECT_EQ(demo.exitCode(), 0) << demo.readAll().toStdString();
        return IniFile(seen);
    };

    const IniFile firstRun = runDemo();
    const QString firstPty = firstRun.ReadString("Ports", "1", "");
    EXPECT_TRUE(firstPty.startsWith("/dev/")) << firstPty.toStdString();
    EXPECT_EQ(firstRun.ReadString("Options", "Nets", ""), "001");
    EXPECT_TRUE(readFile(seen).contains("open\n"));   // the simulator ran while the station did

    // A change made in the demo stays; only the port follows the new simulator.
    IniFile settings(home.filePath("Quellmark/Tallymere.ini"));
    settings.WriteInteger("Options", "Language", 1);
    ASSERT_TRUE(settings.UpdateFile());
    const IniFile secondRun = runDemo();
    EXPECT_EQ(secondRun.ReadInteger("Options", "Language", -1), 1);
    EXPECT_TRUE(secondRun.ReadString("Ports", "1", "").startsWith("/dev/"));
    EXPECT_EQ(secondRun.ReadSection("Ports"), QStringList{"1"});
}
