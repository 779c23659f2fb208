#include "common/process_runner.h"

#include <QDeadlineTimer>
#include <QProcess>
#include <csignal>
#include <sys/resource.h>

namespace common {

namespace {

// Keeps the head of the output: the first lines of 7-Zip name the failure.
void keepOutput(QProcess &process, QByteArray &kept, int maxBytes)
{
    const QByteArray chunk = process.readAll();
    if (kept.size() < maxBytes)
        kept += chunk.left(maxBytes - kept.size());
}

}  // namespace

ProcessResult RunProcess(const QString &program, const QStringList &arguments,
                         const ProcessOptions &options)
{
    ProcessResult result;
    if (program.isEmpty()) {
        result.errorText = QStringLiteral("no program given");
        return result;
    }
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.setInputChannelMode(QProcess::ManagedInputChannel);
    if (!options.workingFolder.isEmpty())
        process.setWorkingDirectory(options.workingFolder);
    if (options.maxFileBytes >= 0) {
        // Set in the child between fork and exec: the kernel then stops any file of the
        // program at the limit, whatever the program believes the file's size to be.
        const auto limit = static_cast<rlim_t>(options.maxFileBytes);
        process.setChildProcessModifier([limit]() {
            const struct rlimit size {limit, limit};
            ::setrlimit(RLIMIT_FSIZE, &size);
            ::signal(SIGXFSZ, SIG_DFL);
        });
    }
    // QProcess passes the list to execve as it stands: no shell sees it, so blanks,
    // quotes and wildcards inside an argument stay part of that argument.
    process.start(program, arguments, QIODevice::ReadOnly);
    if (!process.waitForStarted(-1)) {
        result.errorText = process.errorString();
        return result;
    }
    result.started = true;
    process.closeWriteChannel();

    const QDeadlineTimer deadline(options.timeoutMs < 0 ? QDeadlineTimer::Forever
                                                         : QDeadlineTimer(options.timeoutMs));
    // Short slices keep the kept output bounded however much the program writes; with a
    // window waiting they are shorter still, so it repaints without a visible lag.
    const int sliceMs = options.whileWaiting ? 20 : 100;
    while (process.state() != QProcess::NotRunning) {
        if (deadline.hasExpired()) {
            process.kill();
            process.waitForFinished(-1);
            keepOutput(process, result.output, options.maxOutputBytes);
            result.crashed = true;
            result.timedOut = true;
            result.errorText = QStringLiteral("time-out: the program was stopped");
            return result;
        }
        process.waitForFinished(sliceMs);
        keepOutput(process, result.output, options.maxOutputBytes);
        if (options.whileWaiting && process.state() != QProcess::NotRunning)
            options.whileWaiting();
    }
    keepOutput(process, result.output, options.maxOutputBytes);
    if (process.exitStatus() == QProcess::CrashExit) {
        result.crashed = true;
        result.errorText = process.errorString();
        return result;
    }
    result.exitCode = process.exitCode();
    return result;
}

QString DescribeProcessRun(const QString &program, const QStringList &arguments,
                           const ProcessResult &result)
{
    QString line = program;
    for (const QString &argument : arguments)
        line += QStringLiteral(" \"") + argument + QLatin1Char('"');
    if (!result.started)
        return line + QStringLiteral(": not started (") + result.errorText + QLatin1Char(')');
    if (result.crashed)
        return line + QStringLiteral(": ended abnormally (") + result.errorText + QLatin1Char(')');
    return line + QStringLiteral(": exit code ") + QString::number(result.exitCode);
}

} // namespace common
