/*
 * Runs one external tool at a time as a child process and reports its end through finished. start
 * spawns the program with posix_spawn and starts a 100 ms timer. poll reaps the child without
 * blocking; once it has ended, poll stops the timer and emits the exit code, or -1 and true when
 * there is no exit code.
 */
#include "viewer/core/tool_process.h"

#include <QFile>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <vector>

#include "viewer/core/names.h"

extern char **environ;

namespace viewer_core {

namespace {

// A tool's end is looked for this often: quick enough for "Refresh" to follow at once,
// rare enough to cost nothing.
constexpr int kPollMs = 100;

}  // namespace

ToolProcess::ToolProcess(QObject *parent) : QObject(parent)
{
    m_poll.setInterval(kPollMs);
    connect(&m_poll, &QTimer::timeout, this, &ToolProcess::poll);
}

ToolProcess::~ToolProcess() = default;

bool ToolProcess::start(const QString &program, const QStringList &arguments, QString *reason)
{
    if (running()) {
        if (reason)
            *reason = QStringLiteral("a tool is already running");
        return false;
    }
    // argv[0] is the program path, and the other arguments use the local 8-bit encoding. argv
    // points into argumentBytes, which must stay alive until the spawn returns.
    const QByteArray path = QFile::encodeName(program);
    std::vector<QByteArray> argumentBytes;
    argumentBytes.reserve(static_cast<size_t>(arguments.size()) + 1);
    argumentBytes.push_back(path);
    for (const QString &argument : arguments)
        argumentBytes.push_back(argument.toLocal8Bit());
    std::vector<char *> argv;
    for (QByteArray &argument : argumentBytes)
        argv.push_back(argument.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    // The tool reads from /dev/null and its standard output is discarded; its standard error stays
    // the viewer's.
    posix_spawn_file_actions_addopen(&files, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&files, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none;
    sigemptyset(&none);
    sigset_t defaults;
    sigemptyset(&defaults);
    // The child starts with no signal blocked, these signals at their default action, and in a
    // process group of its own (group 0 means the child's own pid).
    for (const int signal : {SIGPIPE, SIGINT, SIGTERM, SIGHUP, SIGCHLD})
        sigaddset(&defaults, signal);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setpgroup(&attributes, 0);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);
    pid_t pid = -1;
    const int error = posix_spawn(&pid, path.constData(), &files, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&files);
    // posix_spawn returns the error number rather than setting errno.
    if (error != 0) {
        if (reason)
            *reason = QString::fromLocal8Bit(std::strerror(error));
        return false;
    }
    m_pid = pid;
    m_poll.start();
    return true;
}

void ToolProcess::poll()
{
    if (m_pid <= 0)
        return;
    int status = 0;
    const pid_t ended = ::waitpid(m_pid, &status, WNOHANG);
    // A result of 0 means the tool is still running; an interrupted wait is tried again on the
    // next tick.
    if (ended == 0 || (ended < 0 && errno == EINTR))
        return;
    m_pid = -1;
    m_poll.stop();
    if (ended < 0) {
        // Reaped elsewhere: the tool has ended, its code is lost.
        emit finished(-1, true);
        return;
    }
    if (WIFEXITED(status))
        emit finished(WEXITSTATUS(status), false);
    else
        emit finished(-1, true);
}

} // namespace viewer_core
