// A later start of Tallymere or Corvelle brings the running copy's window to the front
// through the lock's channel and says so on standard error. The running copy is played by
// this test (its lock, its channel and a minimised window); the later start is the real
// program.
#include "common/single_instance.h"
#include "common/widgets/bring_to_front.h"
#include "support/qt_print.h"
#include "support/temp_data_folder.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QWidget>
#include <functional>
#include <gtest/gtest.h>
#include <sys/file.h>

using namespace test_support;

namespace {

QString programPath(const QString &name)
{
    // The tested programs are looked for in the directory of the running test binary.
    return QCoreApplication::applicationDirPath() + QLatin1Char('/') + name;
}

// exitCode stays -1 when the program did not finish in time or did not exit normally; after a
// time-out, standardError also stays empty.
struct SecondStart {
    int exitCode = -1;
    QString standardError;
};

SecondStart startAgain(const QString &program, const TempDataFolder &data)
{
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Pointing XDG_DATA_HOME at the temporary folder makes the started program look for its lock
    // in the folder this test holds; the offscreen platform lets it run without a display.
    environment.insert("XDG_DATA_HOME", data.root());
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    process.setProcessEnvironment(environment);
    process.start(programPath(program), {});
    SecondStart result;
    // The time-out is 20 s. A program that hangs is killed and reaped, so the test fails on its
    // checks instead of hanging.
    if (!process.waitForFinished(20000)) {
        process.kill();
        process.waitForFinished();
        return result;
    }
    result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.standardError = QString::fromLocal8Bit(process.readAllStandardError());
    return result;
}

// Processes events in slices of up to 20 ms for at most 10 s. The request from the second start is
// handled only while events are processed here. done() is asked once more at the end, so a success
// in the last slice still counts.
bool waitUntil(const std::function<bool()> &done)
{
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
}

}  // namespace

TEST(BringToFront, LaterStartRaisesTheRunningWindowAndSaysSo)
{
    struct Program {
        const char *name;
        const char *lock;
    };
    for (const Program program : {Program{"Tallymere", "Tallymere2018.0"}, Program{"Corvelle", "Corvelle.0"}}) {
        SCOPED_TRACE(program.name);
        // GTEST_SKIP returns from the whole test, so a missing first program also leaves the
        // second one untested.
        if (!QFileInfo(programPath(program.name)).isExecutable())
            GTEST_SKIP() << program.name << " is not built";
        TempDataFolder data;
        SingleInstance running;
        ASSERT_TRUE(running.tryAcquire(program.lock));
        QWidget window;
        window.resize(300, 200);
        window.show();
        window.showMinimized();
        // The minimise has to be processed before isMinimized can report it.
        QCoreApplication::processEvents();
        ASSERT_TRUE(window.isMinimized());
        BringToFrontOnRequest(running, &window);

        const SecondStart second = startAgain(program.name, data);
        EXPECT_EQ(second.exitCode, 0);
        // The expected message names the absolute directory that contains the data folder's files.
        const QString folder = QFileInfo(data.path(QString())).absolutePath();
        EXPECT_EQ(second.standardError, QStringLiteral("%1 is already running on the data folder %2; its window is "
                                                       "brought to the front.\n")
                                            .arg(program.name, folder));
        EXPECT_TRUE(waitUntil([&window]() { return !window.isMinimized(); }));
        EXPECT_TRUE(window.isVisible());

        // A copy that holds the lock but does not listen (an older version) is only named.
        running.release();
        // The lock file is taken with a plain flock on the same name the program uses. The second
        // start finds the lock held but no channel to answer, so it exits with only the shorter
        // message.
        QFile lock(data.path(QString::fromLatin1(program.lock) + ".lock"));
        ASSERT_TRUE(lock.open(QIODevice::ReadWrite));
        ASSERT_EQ(::flock(lock.handle(), LOCK_EX | LOCK_NB), 0);
        const SecondStart unheard = startAgain(program.name, data);
        EXPECT_EQ(unheard.exitCode, 0);
        EXPECT_EQ(unheard.standardError,
                  QStringLiteral("%1 is already running on the data folder %2.\n").arg(program.name, folder));
    }
}
