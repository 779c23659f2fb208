// A tool of the viewer's Tools menu, started without the viewer waiting for it: the window
// learns of its end by a signal and keeps answering meanwhile.
#pragma once
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <sys/types.h>

#include "viewer/core/names.h"

namespace viewer_core {

// The tool reads nothing (its standard input is /dev/null, so a question it asks ends at
// once) and its standard output is discarded; its error output is the viewer's own. It
// runs in a process group of its own, so a Ctrl+C meant for the viewer does not stop it,
// and it keeps running when the viewer ends first.
class ToolProcess : public QObject {
    Q_OBJECT
public:
    explicit ToolProcess(QObject *parent = nullptr);
    // Leaves a running tool running.
    ~ToolProcess() override;
    ToolProcess(const ToolProcess &) = delete;
    ToolProcess &operator=(const ToolProcess &) = delete;

    // Starts program with the arguments (argument 0 is the program itself). False, with the
    // system's reason, when it cannot be started.
    bool start(const QString &program, const QStringList &arguments, QString *reason);
    bool running() const { return m_pid > 0; }
    pid_t pid() const { return m_pid; }

signals:
    // The tool has ended: its exit code, or crashed when a signal ended it.
    void finished(int exitCode, bool crashed);

private:
    void poll();

    pid_t m_pid = -1;
    QTimer m_poll;
};

} // namespace viewer_core
