#include "common/line_parts.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>
#include <unistd.h>

namespace common {

namespace {

// A part's first line is looked for in reads of this size.
constexpr std::int64_t kBoundRead = std::int64_t(64) << 10;

// Joins the threads however the scope is left: a joinable thread must not be destroyed.
struct ThreadJoiner {
    std::vector<std::thread> &threads;
    ~ThreadJoiner()
    {
        for (std::thread &thread : threads) {
            if (thread.joinable())
                thread.join();
        }
    }
};

} // namespace

std::int64_t ReadAt(int fd, char *data, std::int64_t size, std::int64_t offset)
{
    std::int64_t got = 0;
    while (got < size) {
        const ssize_t n = ::pread(fd, data + got, static_cast<std::size_t>(size - got), offset + got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return got > 0 ? got : -1;
        if (n == 0)
            break;
        got += n;
    }
    return got;
}

int DefaultPartThreads()
{
    return std::clamp(static_cast<int>(std::thread::hardware_concurrency()), 1, kMostPartThreads);
}

std::vector<std::int64_t> LinePartBounds(int fd, std::int64_t from, std::int64_t size, int parts)
{
    std::vector<std::int64_t> bounds{from};
    if (size <= from) {
        bounds.push_back(std::max(from, size));
        return bounds;
    }
    parts = std::max(parts, 1);
    std::vector<char> buffer(parts > 1 ? static_cast<std::size_t>(kBoundRead) : 0);
    const std::int64_t length = size - from;
    for (int k = 1; k < parts; ++k) {
        // The first line that starts at or after the part's share of the file; the search
        // never goes back over the part before, so the whole file is searched at most once.
        std::int64_t at = std::max(from + length * k / parts - 1, bounds.back());
        std::int64_t bound = size;
        while (at < size) {
            const std::int64_t got = ReadAt(fd, buffer.data(), std::min(kBoundRead, size - at), at);
            if (got <= 0)
                break;
            if (const void *lf = std::memchr(buffer.data(), '\n', static_cast<std::size_t>(got))) {
                bound = at + (static_cast<const char *>(lf) - buffer.data()) + 1;
                break;
            }
            at += got;
        }
        // The rest of the file is one line.
        if (bound >= size)
            break;
        if (bound > bounds.back())
            bounds.push_back(bound);
    }
    bounds.push_back(size);
    return bounds;
}

void RunParts(std::size_t count, const std::function<void(std::size_t)> &work, const std::function<void()> &waiting,
              int intervalMs)
{
    if (count == 0)
        return;
    std::mutex mutex;
    std::condition_variable finished;
    std::size_t done = 0;
    const auto run = [&](std::size_t k) {
        work(k);
        const std::lock_guard<std::mutex> lock(mutex);
        ++done;
        finished.notify_all();
    };
    std::vector<std::thread> threads;
    threads.reserve(count);
    ThreadJoiner joiner{threads};
    std::vector<std::size_t> here;   // parts no thread could be started for
    for (std::size_t k = waiting ? 0 : 1; k < count; ++k) {
        try {
            threads.emplace_back(run, k);
        } catch (const std::system_error &) {
            here.push_back(k);
        }
    }
    if (!waiting)
        run(0);
    for (std::size_t k : here)
        run(k);
    if (!waiting)
        return;
    std::unique_lock<std::mutex> lock(mutex);
    while (done < count) {
        if (finished.wait_for(lock, std::chrono::milliseconds(intervalMs), [&] { return done >= count; }))
            break;
        lock.unlock();
        waiting();
        lock.lock();
    }
}

} // namespace common
