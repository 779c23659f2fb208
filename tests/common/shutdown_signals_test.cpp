// SIGTERM, SIGINT and SIGHUP handed to the main thread through the self-pipe, and what a
// program does with them: end at once outside a run, close the run first during one.
#include "common/shutdown_signals.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <gtest/gtest.h>
#include <csignal>

using namespace common;

namespace {

// Lets the event loop run until `done` holds or `ms` have passed.
bool RunEventsUntil(const std::function<bool()> &done, int ms = 5000)
{
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return done();
}

void (*HandlerOf(int signal))(int)
{
    struct sigaction current {};
    ::sigaction(signal, nullptr, &current);
    return current.sa_handler;
}

TEST(ShutdownSignals, EachSignalReachesTheMainThreadAndTheOldHandlersComeBack)
{
    const auto before = HandlerOf(SIGTERM);
    {
        ShutdownSignals shutdown;
        ASSERT_TRUE(shutdown.installed());
        QList<int> received;
        QObject::connect(&shutdown, &ShutdownSignals::received, [&](int signal) { received << signal; });
        for (int signal : ShutdownSignals::Handled)
            ASSERT_EQ(std::raise(signal), 0);
        EXPECT_TRUE(RunEventsUntil([&] { return received.size() == 3; }));
        EXPECT_EQ(received, QList<int>({SIGTERM, SIGINT, SIGHUP}));
    }
    EXPECT_EQ(HandlerOf(SIGTERM), before);
}

// nohup starts a program with SIGHUP ignored: it stays ignored.
TEST(ShutdownSignals, SignalIgnoredAtTheStartStaysIgnored)
{
    const auto before = std::signal(SIGHUP, SIG_IGN);
    {
        ShutdownSignals shutdown;
        QList<int> received;
        QObject::connect(&shutdown, &ShutdownSignals::received, [&](int signal) { received << signal; });
        EXPECT_EQ(HandlerOf(SIGHUP), SIG_IGN);
        std::raise(SIGHUP);
        std::raise(SIGTERM);
        EXPECT_TRUE(RunEventsUntil([&] { return !received.isEmpty(); }));
        EXPECT_EQ(received, QList<int>({SIGTERM}));
    }
    std::signal(SIGHUP, before);
}

// A program and its run as CloseOnSignal sees them; the end is recorded, not done.
struct Program {
    bool running = false;
    QStringList steps;
    CloseOnSignal::Hooks hooks(int limitMs = CloseOnSignal::CloseLimitMs)
    {
        CloseOnSignal::Hooks h;
        h.runActive = [this] { return running; };
        h.closeRun = [this] { steps << "close run"; };
        h.afterRun = [this] { steps << "after run"; };
        h.end = [this](int signal) { steps << QStringLiteral("end %1").arg(signal); };
        h.limitMs = limitMs;
        return h;
    }
};

TEST(CloseOnSignal, OutsideARunTheProgramEndsAtOnce)
{
    Program program;
    CloseOnSignal close(program.hooks());
    close.onSignal(SIGTERM);
    EXPECT_EQ(program.steps, QStringList({QStringLiteral("end %1").arg(SIGTERM)}));
}

TEST(CloseOnSignal, ARunIsClosedAndTheProgramEndsAfterIt)
{
    Program program;
    program.running = true;
    CloseOnSignal close(program.hooks());
    close.onSignal(SIGHUP);
    EXPECT_TRUE(close.closing());
    EXPECT_EQ(program.steps, QStringList({"close run"}));
    // The run takes its time to skip the remaining meters and write its rows.
    RunEventsUntil([] { return false; }, 3 * CloseOnSignal::PollMs);
    EXPECT_EQ(program.steps, QStringList({"close run"}));
    program.running = false;
    EXPECT_TRUE(RunEventsUntil([&] { return program.steps.size() == 3; }));
    EXPECT_EQ(program.steps, QStringList({"close run", "after run", QStringLiteral("end %1").arg(SIGHUP)}));
}

TEST(CloseOnSignal, ASecondSignalOrARunThatDoesNotEndEndsTheProgram)
{
    Program again;
    again.running = true;
    CloseOnSignal first(again.hooks());
    first.onSignal(SIGTERM);
    first.onSignal(SIGINT);
    EXPECT_EQ(again.steps, QStringList({"close run", QStringLiteral("end %1").arg(SIGTERM)}));

    Program stuck;
    stuck.running = true;
    CloseOnSignal limited(stuck.hooks(300));
    QElapsedTimer timer;
    timer.start();
    limited.onSignal(SIGTERM);
    EXPECT_TRUE(RunEventsUntil([&] { return stuck.steps.size() == 2; }));
    EXPECT_GE(timer.elapsed(), 300);
    EXPECT_EQ(stuck.steps, QStringList({"close run", QStringLiteral("end %1").arg(SIGTERM)}));
}

} // namespace
