#include "common/shutdown_signals.h"

#include <QSocketNotifier>
#include <QtDebug>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

namespace common {

namespace {

// The pipe of the one ShutdownSignals object; the handler writes into its end.
int g_pipe[2] = {-1, -1};

// Only what is safe in a signal handler: one write, errno kept for the code it interrupted.
extern "C" void WriteSignalNumber(int signal)
{
    const int saved = errno;
    const auto byte = static_cast<unsigned char>(signal);
    [[maybe_unused]] const ssize_t written = ::write(g_pipe[1], &byte, 1);
    errno = saved;
}

} // namespace

ShutdownSignals::ShutdownSignals(QObject *parent) : QObject(parent)
{
    Q_ASSERT(g_pipe[0] < 0);
    if (g_pipe[0] >= 0 || ::pipe2(g_pipe, O_NONBLOCK | O_CLOEXEC) != 0) {
        qWarning("Shutdown signals: no pipe, the signals end the program at once");
        return;
    }
    m_installed = true;
    m_notifier = new QSocketNotifier(g_pipe[0], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, [this]() { readPipe(); });
    for (size_t i = 0; i < Handled.size(); ++i) {
        struct sigaction current {};
        if (::sigaction(Handled[i], nullptr, &current) != 0 || current.sa_handler == SIG_IGN)
            continue;
        struct sigaction handler {};
        handler.sa_handler = WriteSignalNumber;
        sigemptyset(&handler.sa_mask);
        // A slow system call of the serial line or a file goes on after the handler.
        handler.sa_flags = SA_RESTART;
        m_replaced[i] = ::sigaction(Handled[i], &handler, &m_previous[i]) == 0;
    }
}

ShutdownSignals::~ShutdownSignals()
{
    for (size_t i = 0; i < Handled.size(); ++i) {
        if (m_replaced[i])
            ::sigaction(Handled[i], &m_previous[i], nullptr);
    }
    if (!m_installed)
        return;
    delete m_notifier;
    ::close(g_pipe[0]);
    ::close(g_pipe[1]);
    g_pipe[0] = g_pipe[1] = -1;
}

void ShutdownSignals::readPipe()
{
    unsigned char numbers[16];
    for (;;) {
        const ssize_t n = ::read(g_pipe[0], numbers, sizeof numbers);
        if (n <= 0)
            return;
        for (ssize_t i = 0; i < n; ++i)
            emit received(numbers[i]);
    }
}

void ShutdownSignals::EndAsSignal(int signal)
{
    ::signal(signal, SIG_DFL);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signal);
    ::pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
    ::raise(signal);
    // Not reached for the signals handled here; a program must end all the same.
    std::_Exit(128 + signal);
}

CloseOnSignal::CloseOnSignal(Hooks hooks, QObject *parent) : QObject(parent)
{
    setHooks(std::move(hooks));
    m_poll.setInterval(PollMs);
    connect(&m_poll, &QTimer::timeout, this, [this]() { poll(); });
}

void CloseOnSignal::setHooks(Hooks hooks)
{
    m_hooks = std::move(hooks);
    if (!m_hooks.end)
        m_hooks.end = &ShutdownSignals::EndAsSignal;
}

void CloseOnSignal::onSignal(int signal)
{
    // Asked twice, the user (or the system) will not wait for the run.
    if (m_signal != 0 || !m_hooks.runActive || !m_hooks.runActive()) {
        if (m_signal == 0)
            m_signal = signal;
        finish(false);
        return;
    }
    m_signal = signal;
    m_since.start();
    qInfo("Signal %d during a readout: the run ends and keeps its readings, then the program ends", signal);
    if (m_hooks.closeRun)
        m_hooks.closeRun();
    m_poll.start();
}

void CloseOnSignal::poll()
{
    if (!m_hooks.runActive || !m_hooks.runActive())
        finish(true);
    else if (m_since.elapsed() >= m_hooks.limitMs)
        finish(false);
}

void CloseOnSignal::finish(bool afterRun)
{
    m_poll.stop();
    if (afterRun && m_hooks.afterRun)
        m_hooks.afterRun();
    m_hooks.end(m_signal);
}

} // namespace common
