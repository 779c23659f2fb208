#include "scaled_clock.h"

#include <QCoreApplication>
#include <thread>

#include "tests/support/names.h"

namespace test_support {

ScaledClock::ScaledClock(double factor, const QDateTime &start)
    : m_factor(factor > 0 ? factor : 1.0), m_start(start), m_origin(std::chrono::steady_clock::now())
{
    SetAppClock(this);
}

ScaledClock::~ScaledClock()
{
    SetAppClock(nullptr);
}

std::int64_t ScaledClock::tickMs()
{
    const auto real = std::chrono::duration_cast<std::chrono::microseconds>(
        std::chrono::steady_clock::now() - m_origin);
    return static_cast<std::int64_t>(double(real.count()) * m_factor / 1000.0);
}

void ScaledClock::sleepMs(int ms)
{
    if (ms > 0)
        std::this_thread::sleep_for(std::chrono::microseconds(static_cast<std::int64_t>(ms * 1000.0 / m_factor)));
}

void ScaledClock::processEvents()
{
    if (QCoreApplication::instance())
        QCoreApplication::processEvents();
}

} // namespace test_support
