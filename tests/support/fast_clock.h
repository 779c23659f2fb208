// A clock for tests: sleeps advance virtual time at once, so pauses of seconds cost
// nothing. Window messages still run. Installs itself as the program clock while alive.
#pragma once
#include "common/clock.h"
#include <QDateTime>
#include <atomic>

#include "tests/support/names.h"

namespace test_support {

class FastClock : public Clock {
public:
    explicit FastClock(const QDateTime &start = QDateTime(QDate(2026, 1, 15), QTime(10, 0, 0)));
    ~FastClock() override;
    std::int64_t tickMs() override { return m_ms; }
    void sleepMs(int ms) override;
    void processEvents() override;
    QDateTime now() override { return m_start.addMSecs(m_ms); }

    void advance(std::int64_t ms) { m_ms += ms; }
    void setNow(const QDateTime &t);
    // Sets the wall clock only, as a user or a time server does: tickMs() runs on.
    void setWallClock(const QDateTime &t) { m_start = t.addMSecs(-m_ms); }
    std::int64_t sleptMs() const { return m_slept; }

private:
    QDateTime m_start;
    std::atomic<std::int64_t> m_ms{0};
    std::int64_t m_slept = 0;
};

// A real clock whose "now" is fixed or shifted, for tests that need real waiting on a
// serial line but a known date.
class ShiftedClock : public RealClock {
public:
    explicit ShiftedClock(const QDateTime &now);
    ~ShiftedClock() override;
    QDateTime now() override;

private:
    QDateTime m_base;
    std::int64_t m_startTick;
};

} // namespace test_support
