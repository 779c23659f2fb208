// One running copy per program and data folder: an exclusive flock on a lock file in the
// data folder, held for the whole run. Beside the lock lies its channel, a named pipe on
// which a later start asks the running copy to bring its window to the front.
#pragma once
#include <QString>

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
    // Reads what waits on the channel; true when a later start asked to be shown.
    bool takeRaiseRequest();

    // A later start's side: asks the copy holding the lock `name` to come to the front.
    // False when no copy listens.
    static bool AskRunningCopyToRaise(const QString &name);
    // The answer of a later start of `program`: asks the running copy to come to the front
    // and says so in one line on standard error. Returns the exit code, 0.
    static int EndSecondStart(const QString &program, const QString &name);

private:
    int m_fd = -1;
    int m_channel = -1;
};
