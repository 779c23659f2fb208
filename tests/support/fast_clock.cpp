/*
 * Implements the test clocks. FastClock counts virtual milliseconds that only sleeps, advance()
 * and event processing move, while ShiftedClock adds real elapsed ticks to a fixed base. Each
 * installs itself through SetAppClock when built and sets it to null when destroyed, not to any
 * earlier clock.
 */
#include "fast_clock.h"

#include <QCoreApplication>

#include "tests/support/names.h"

namespace test_support {

FastClock::FastClock(const QDateTime &start) : m_start(start)
{
    SetAppClock(this);
}

FastClock::~FastClock()
{
    SetAppClock(nullptr);
}

void FastClock::sleepMs(int ms)
{
    if (ms > 0) {
        m_ms += ms;
        m_slept += ms;
    }
}

void FastClock::processEvents()
{
    if (QCoreApplication::instance())
        QCoreApplication::processEvents();
    // A poll loop that only processes events must still see time pass.
    m_ms += 1;
}

void FastClock::setNow(const QDateTime &t)
{
    m_start = t;
    m_ms = 0;
}

ShiftedClock::ShiftedClock(const QDateTime &now) : m_base(now)
{
    m_startTick = RealClock::tickMs();
    SetAppClock(this);
}

ShiftedClock::~ShiftedClock()
{
    SetAppClock(nullptr);
}

QDateTime ShiftedClock::now()
{
    // For example, 1500 ms of real ticks after construction give the base plus 1.5 seconds.
    return m_base.addMSecs(RealClock::tickMs() - m_startTick);
}

} // namespace test_support
