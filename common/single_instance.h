// One running copy per program and data folder: an exclusive flock on a lock file in the
// data folder, held for the whole run. Beside the lock lies its channel, a named pipe on
// which a later start asks the running copy to bring its window to the front, and to open
// the file it was given.
#pragma once
#include <QByteArray>
#include <QString>
#include <QStringList>

namespace common {

class SingleInstance {
public:
    SingleInstance() = default;
    ~SingleInstance();
    SingleInstance(const SingleInstance &) = delete;
    SingleInstance &operator=(const SingleInstance &) = delete;
    // True when this process now holds the lock of that name; it then listens on the
    // lock's channel.
    bool tryAcquire(const QString &name);
    void release();

    // The running copy's end of the channel: readable once a later start has asked; -1
    // when no channel could be made (the lock still holds).
    int channel() const { return m_channel; }
    // Reads what waits on the channel; true when a later start asked to be shown (every
    // request asks that).
    bool takeRaiseRequest();
    // The same, and the files later starts asked to open, in the order they asked.
    bool takeRequests(QStringList &files);

    // A later start's side: asks the copy holding the lock `name` to come to the front.
    // False when no copy listens.
    static bool AskRunningCopyToRaise(const QString &name);
    // Asks it to come to the front and open `file` (an absolute path). False when no copy
    // listens or the path is too long for one message on the channel.
    static bool AskRunningCopyToOpen(const QString &name, const QString &file);
    // The answer of a later start of `program`: asks the running copy to come to the front
    // (and to open `file` when one is given) and says so in one line on standard error.
    // Returns the exit code: 0, or 1 when the file could not be handed over.
    static int EndSecondStart(const QString &program, const QString &name, const QString &file = QString());

private:
    // The longest request: what one write to a pipe delivers whole (PIPE_BUF on Linux).
    static constexpr qsizetype kMaxRequest = 4096;
    int m_fd = -1;
    int m_channel = -1;
    QByteArray m_pending;   // the start of a request not read whole yet
};

} // namespace common
