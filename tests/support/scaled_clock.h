// A real clock that runs `factor` times fast: every pause and time-out of the master takes
// 1/factor of its time, while the simulated meters answer on real time. For end-to-end
// tests whose pauses and silent time-outs would otherwise take minutes. Installs itself as
// the program clock while alive.
#pragma once
#include "common/clock.h"
#include <QDateTime>
#include <chrono>

#include "tests/support/names.h"

namespace test_support {

class ScaledClock : public Clock {
public:
    explicit ScaledClock(double factor,
                         const QDateTime &start = QDateTime(QDate(2026, 1, 15), QTime(10, 0, 0)));
    ~ScaledClock() override;
    std::int64_t tickMs() override;
    void sleepMs(int ms) override;
    void processEvents() override;
    QDateTime now() override { return m_start.addMSecs(tickMs()); }

private:
    double m_factor;
    QDateTime m_start;
    std::chrono::steady_clock::time_point m_origin;
};

} // namespace test_support
