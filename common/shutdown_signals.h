// SIGTERM, SIGINT and SIGHUP (a shutdown, a service stop, Ctrl+C, a logout) as a request to
// close: ShutdownSignals hands each one to the main thread as a Qt signal, and CloseOnSignal
// decides what a program does with it. The station uses both to keep a run's readings.
#pragma once
#include <QElapsedTimer>
#include <QObject>
#include <QTimer>
#include <array>
#include <csignal>
#include <functional>

class QSocketNotifier;

namespace common {

// The handler does nothing but write the signal's number into a pipe; a socket notifier
// reads it on the main thread and emits received(). A signal that was ignored when the
// program started (nohup ignores SIGHUP) stays ignored. One object at a time.
class ShutdownSignals : public QObject {
    Q_OBJECT
public:
    static constexpr std::array<int, 3> Handled = {SIGTERM, SIGINT, SIGHUP};

    explicit ShutdownSignals(QObject *parent = nullptr);
    // Puts back the dispositions found before.
    ~ShutdownSignals() override;
    ShutdownSignals(const ShutdownSignals &) = delete;
    ShutdownSignals &operator=(const ShutdownSignals &) = delete;

    // False when the pipe could not be made (the signals then end the program as before).
    bool installed() const { return m_installed; }

    // Ends the process as the signal ends it without a handler.
    [[noreturn]] static void EndAsSignal(int signal);

signals:
    void received(int signal);

private:
    void readPipe();

    QSocketNotifier *m_notifier = nullptr;
    bool m_installed = false;
    std::array<struct sigaction, Handled.size()> m_previous{};
    std::array<bool, Handled.size()> m_replaced{};
};

// Outside a run a signal ends the program at once, as it always did. During a run it asks
// the run to close, as the exit command does (the remaining devices are skipped, the rows
// read so far are written and the ports closed), and ends the program once the run is
// over. A second signal, or a run still going limitMs after the first, ends it at once.
class CloseOnSignal : public QObject {
    Q_OBJECT
public:
    // Below the time a service manager waits before it kills (systemd: 90 s).
    static constexpr int CloseLimitMs = 60000;
    struct Hooks {
        std::function<bool()> runActive;
        std::function<void()> closeRun;        // asks the run to end soon
        std::function<void()> afterRun;        // may be empty: steps before the end
        std::function<void(int signal)> end;   // empty: ShutdownSignals::EndAsSignal
        int limitMs = CloseLimitMs;
    };
    static constexpr int PollMs = 100;

    explicit CloseOnSignal(Hooks hooks, QObject *parent = nullptr);
    // Hooks of the program as it is now (without runActive every signal ends it at once).
    void setHooks(Hooks hooks);

    void onSignal(int signal);
    // A signal was taken and the program waits for the run to end.
    bool closing() const { return m_signal != 0; }

private:
    void poll();
    void finish(bool afterRun);

    Hooks m_hooks;
    QTimer m_poll;
    QElapsedTimer m_since;
    int m_signal = 0;
};

} // namespace common
