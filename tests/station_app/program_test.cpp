// The Tallymere program as a whole: one running copy per data folder, and the demo script
// that starts it beside the simulated meters.
#include "support/qt_print.h"
#include "window_fixture.h"

#include <QProcess>
#include <QProcessEnvironment>

using namespace window_test;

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

// Runs tools/demo/run_demo.sh (with `arguments` before the program folder) on a program
// folder whose "Tallymere" only notes the settings it was started with; returns them.
class DemoScriptRun {
public:
    DemoScriptRun()
    {
        EXPECT_TRUE(QFile::link(programPath("meter-simulator"), bin.filePath("meter-simulator")));
        EXPECT_TRUE(QFile::link(QCoreApplication::applicationDirPath() + "/demo", bin.filePath("demo")));
        writeFile(bin.filePath("Tallymere"),
                  "#!/bin/sh\n"
                  "cp \"$XDG_DATA_HOME/Quellmark/Tallymere.ini\" '" + seen().toUtf8() + "'\n"
                  "pty=$(sed -n 's/^1=//p' \"$XDG_DATA_HOME/Quellmark/Tallymere.ini\")\n"
                  "test -c \"$pty\" && echo open >> '" + seen().toUtf8() + "'\n");
        QFile::setPermissions(bin.filePath("Tallymere"),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        environment.insert("QUELLMARK_DEMO_HOME", home.path());
        environment.remove("XDG_DATA_HOME");
    }

    IniFile run(const QStringList &arguments = {})
    {
        QProcess demo;
        demo.setProcessEnvironment(environment);
        demo.start(QStringLiteral(QUELLMARK_SOURCE_DIR "/tools/demo/run_demo.sh"), arguments + QStringList{bin.path()});
        EXPECT_TRUE(demo.waitForFinished(20000));
        EXPECT_EQ(demo.exitCode(), 0) << demo.readAll().toStdString();
        return IniFile(seen());
    }

    QString seen() const { return home.filePath("seen.ini"); }

    QTemporaryDir bin;
    QTemporaryDir home;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
};

TEST(DemoScript, PointsComOneAtTheSimulatorAndKeepsEarlierChanges)
{
    if (!QFileInfo(programPath("meter-simulator")).isExecutable())
        GTEST_SKIP() << "meter-simulator is not built";
    ASSERT_TRUE(QFileInfo(QStringLiteral(QUELLMARK_SOURCE_DIR "/tools/demo/run_demo.sh")).isExecutable());
    DemoScriptRun demo;
    const QString seen = demo.seen();
    auto runDemo = [&]() { return demo.run(); };
    QTemporaryDir &home = demo.home;

    const IniFile firstRun = runDemo();
    const QString firstPty = firstRun.ReadString("Ports", "1", "");
    EXPECT_TRUE(firstPty.startsWith("/dev/")) << firstPty.toStdString();
    EXPECT_EQ(firstRun.ReadString("Options", "Nets", ""), "001");
    // The demo speaks the locale's language, as a fresh installation does.
    EXPECT_EQ(firstRun.ReadInteger("Options", "Language", -1), -1);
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

// The demo from nothing names only the port; the templates of its meters wait in the data
// folder, where "Load from template" opens its file dialog.
TEST(DemoScript, EmptyDemoNamesOnlyThePortAndOffersTheTemplates)
{
    if (!QFileInfo(programPath("meter-simulator")).isExecutable())
        GTEST_SKIP() << "meter-simulator is not built";
    DemoScriptRun demo;
    const IniFile seen = demo.run({"--empty"});
    // No language either: the station speaks the locale's, as on a fresh installation.
    EXPECT_EQ(seen.ReadSections(), (QStringList{"Ports"}));
    EXPECT_TRUE(seen.ReadString("Ports", "1", "").startsWith("/dev/"));
    for (const char *name : {"heat-meter-flat-1", "heat-meter-flat-3", "water-meter-cellar"}) {
        const QString copy = demo.home.filePath(QStringLiteral("Quellmark/%1.mbvaltempl").arg(QLatin1String(name)));
        EXPECT_EQ(readFile(copy), readFile(demo.bin.filePath(QStringLiteral("demo/%1.mbvaltempl").arg(QLatin1String(name)))))
            << name;
    }
}
