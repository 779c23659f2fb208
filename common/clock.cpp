#include "common/clock.h"

#include <QCoreApplication>
#include <QThread>
#include <chrono>
#include <ctime>

namespace common {

std::int64_t RealClock::tickMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

void RealClock::sleepMs(int ms)
{
    if (ms > 0)
        QThread::msleep(static_cast<unsigned long>(ms));
}

void RealClock::processEvents()
{
    if (QCoreApplication::instance())
        QCoreApplication::processEvents();
}

std::int64_t RealClock::bootMs()
{
    timespec now {};
    if (::clock_gettime(CLOCK_BOOTTIME, &now) != 0)
        return tickMs();
    return static_cast<std::int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

QDateTime RealClock::now()
{
    return QDateTime::currentDateTime();
}

namespace {
RealClock g_realClock;
Clock *g_clock = &g_realClock;
}

Clock &AppClock()
{
    return *g_clock;
}

void SetAppClock(Clock *clock)
{
    g_clock = clock ? clock : &g_realClock;
}

} // namespace common
