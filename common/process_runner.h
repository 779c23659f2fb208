// Starts an outside program (7-Zip, the viewer's tools) from an argument vector, never
// through a shell, and waits for its end. Each argument reaches the program whole.
#pragma once
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <functional>

namespace common {

struct ProcessResult {
    bool started = false;   // the program could be started at all
    bool crashed = false;   // it ended by a signal instead of returning
    bool timedOut = false;  // it was stopped at the time limit (crashed is set too)
    int exitCode = -1;      // valid when started and not crashed
    QString errorText;      // why it could not be started or why it crashed
    QByteArray output;      // standard output and error, merged (for the log of a failure)

    // Only a normal end with exit code 0 counts as success.
    bool succeeded() const { return started && !crashed && exitCode == 0; }
};

struct ProcessOptions {
    QString workingFolder;  // empty: the caller's current folder
    int timeoutMs = -1;     // -1: wait as long as the program runs
    // Called every few milliseconds while the program runs, on the calling thread: a window
    // lets its messages run there, so it keeps painting and its timers keep ticking.
    std::function<void()> whileWaiting;
    int maxOutputBytes = 64 * 1024;  // what is kept of the output; the rest is read and dropped
    // No file the program writes can grow beyond this many bytes (the write fails and the
    // program ends abnormally); -1: no limit.
    qint64 maxFileBytes = -1;
};

// Runs program with arguments and waits until it ends (or the time-out passes, after
// which it is killed and the result is a failure). Blocks the calling thread.
ProcessResult RunProcess(const QString &program, const QStringList &arguments,
                         const ProcessOptions &options = ProcessOptions());

// One line for a log: program, arguments (each in double quotes), exit code or error.
QString DescribeProcessRun(const QString &program, const QStringList &arguments,
                           const ProcessResult &result);

} // namespace common
