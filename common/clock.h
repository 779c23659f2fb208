// Every pause, tick count and "let window messages run" of the programs goes through
// this interface, so tests can run the bus timing fast.
#pragma once
#include <QDateTime>
#include <cstdint>

namespace common {

class Clock {
public:
    virtual ~Clock() = default;
    virtual std::int64_t tickMs() = 0;            // monotonic milliseconds
    virtual void sleepMs(int ms) = 0;             // blocks, no window messages
    virtual void processEvents() = 0;             // lets pending window messages run
    virtual QDateTime now() = 0;                  // wall-clock local time
    // Milliseconds that also run while the computer sleeps, unlike tickMs(): they tell a
    // sleep (both this and the wall clock moved on) from a clock that was set forward.
    virtual std::int64_t bootMs() { return tickMs(); }
};

class RealClock : public Clock {
public:
    std::int64_t tickMs() override;
    void sleepMs(int ms) override;
    void processEvents() override;
    QDateTime now() override;
    std::int64_t bootMs() override;
};

// The program-wide clock; RealClock unless a test installs another.
Clock &AppClock();
void SetAppClock(Clock *clock);   // nullptr restores the real clock

} // namespace common
