// One running copy per program: an exclusive flock on a lock file in the data folder,
// held for the whole run.
#pragma once
#include <QString>

class SingleInstance {
public:
    SingleInstance() = default;
    ~SingleInstance();
    SingleInstance(const SingleInstance &) = delete;
    SingleInstance &operator=(const SingleInstance &) = delete;
    // True when this process now holds the lock of that name.
    bool tryAcquire(const QString &name);
    void release();

private:
    int m_fd = -1;
};
