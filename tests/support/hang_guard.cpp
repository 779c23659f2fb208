#include "hang_guard.h"

#include <QFile>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fcntl.h>
#include <mutex>
#include <thread>
#include <unistd.h>
#include <vector>

#include "tests/support/names.h"

namespace test_support {

bool FinishesWithin(int ms, const QStringList &pipes, const std::function<void()> &work)
{
    std::mutex mutex;
    std::condition_variable ended;
    bool done = false;
    std::atomic<bool> timedOut{false};
    std::thread watchdog([&]() {
        std::unique_lock<std::mutex> lock(mutex);
        if (ended.wait_for(lock, std::chrono::milliseconds(ms), [&]() { return done; }))
            return;
        timedOut = true;
        // A writer waits in open() for a reader and then in write() while the pipe is full;
        // a reader waits in open() for a writer and then in read() until every writer closes.
        std::vector<int> readers;
        for (const QString &pipe : pipes) {
            const int reader = ::open(QFile::encodeName(pipe).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
            if (reader >= 0)
                readers.push_back(reader);
        }
        char buffer[65536];
        do {
            for (const QString &pipe : pipes) {
                const int writer = ::open(QFile::encodeName(pipe).constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
                if (writer >= 0)
                    ::close(writer);
            }
            for (const int fd : readers) {
                while (::read(fd, buffer, sizeof buffer) > 0) {
                }
            }
        } while (!ended.wait_for(lock, std::chrono::milliseconds(20), [&]() { return done; }));
        for (const int fd : readers)
            ::close(fd);
    });
    work();
    {
        std::lock_guard<std::mutex> lock(mutex);
        done = true;
    }
    ended.notify_all();
    watchdog.join();
    return !timedOut;
}

} // namespace test_support
