// Simulated M-Bus meters on a pseudo-terminal: the station (or a test) opens slavePath() as its
// serial port and talks to the meters as on a real bus. Used by the end-to-end tests, the
// benchmarks, the demo and the meter-simulator command-line tool.
//
//     MeterSimulator sim;
//     MeterConfig meter;
//     meter.primaryAddress = 5;
//     ReadHexFile(framesDir + "/test-frames/GWF-MTKcoder.hex", telegram);
//     meter.telegrams = {telegram};
//     sim.addMeter(meter);             // index 0; fails (-1) for a broken configuration
//     sim.start();                     // creates the pseudo-terminal and the worker thread
//     port.open(sim.slavePath());      // ... the station talks to the meter ...
//     sim.waitForReceived(2, 1000);    // the frames it got, with time stamps
//     QList<ReceivedFrame> frames = sim.received();
//     sim.stop();                      // also done by the destructor
//
// A worker thread polls the pseudo-terminal, reads the master's frames with its own small
// frame code (not mbus/), lets every meter answer and writes the answers back, merged where
// they collide. start(), stop() and setLogger() belong to the owning thread; every other
// member may be called from any thread. The simulator stands for the physical line, so it runs
// on real time, never on the program clock (a test's fast clock must not hurry the meters).
#pragma once

#include "tools/meter_simulator/pty_pair.h"
#include "tools/meter_simulator/simulated_bus.h"
#include "tools/meter_simulator/slave_frames.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

#include "tools/meter_simulator/names.h"

namespace meter_simulator {

// A frame the meters received; `atUs` counts from the simulator's creation.
struct ReceivedFrame {
    std::int64_t atUs = 0;
    RequestKind kind = RequestKind::OtherShort;
    QByteArray bytes;
};

// Bytes the meters put on the line; `sources` above 1 marks a collision.
struct SentBurst {
    std::int64_t atUs = 0;
    QByteArray bytes;
    int sources = 1;
};

class MeterSimulator {
public:
    MeterSimulator();
    ~MeterSimulator();
    MeterSimulator(const MeterSimulator &) = delete;
    MeterSimulator &operator=(const MeterSimulator &) = delete;

    // Adds a meter (before or after start). Returns its index, or -1 with a message when the
    // configuration cannot be used (see PrepareMeterConfig).
    int addMeter(const MeterConfig &config, QString *error = nullptr);
    int meterCount() const;
    MeterState meterState(int index) const;      // default MeterState for a bad index
    bool setFault(int index, const MeterFault &fault);

    // Line speed for collisions and wire timing; 0 (the default) follows the speed the
    // station set on its port.
    void setBaudrate(int bitsPerSecond);
    int effectiveBaudrate() const;
    // When on, a request counts as received only after its bytes would have crossed the wire,
    // and answers go out byte by byte at 11 bits per byte, as slowly as on a real line.
    void setWireTiming(bool on);
    // When on, the line carries noise without a pause, one byte per byte time at the line
    // speed, as a broken meter or a bad cable gives it; answers still go out between its
    // bytes. The noise never holds 0x68 or 0xE5, so it never looks like the start of an
    // answer, and bytes the station does not read in time are dropped, not queued.
    void setNoise(bool on);
    bool noise() const;
    // When on, the line hands every byte the station sends straight back to it, as many
    // RS-232 and USB level converters do (at the line's pace with wire timing). The meters
    // hear each frame once; the echo is not among sent().
    void setEcho(bool on);
    bool echo() const;
    std::int64_t noiseBytesSent() const;
    // Called from the worker thread for every frame in and every burst out; set before start.
    void setLogger(std::function<void(const QString &line)> logger);

    bool start(QString *error = nullptr);
    // Ends the worker thread and closes the pseudo-terminal; unsent answers are dropped.
    void stop();
    bool isRunning() const;
    QString slavePath() const;

    // The newest 100000 entries of each log.
    QList<ReceivedFrame> received() const;
    QList<SentBurst> sent() const;
    void clearLog();                            // forgets received and sent frames
    // Wait until at least `count` frames were received (bursts fully written); false on time-out.
    bool waitForReceived(int count, int timeoutMs) const;
    bool waitForSent(int count, int timeoutMs) const;
    int wakeUpBytes() const;                    // 0x55 bytes skipped outside frames
    int noiseBytes() const;                     // other bytes skipped outside frames

    std::int64_t nowUs() const;

private:
    struct Pending {
        std::int64_t atUs = 0;
        QByteArray bytes;
        int written = 0;
        int sources = 1;
        bool paced = false;
        std::int64_t retryUs = 0;  // not before this after the buffer was full
        bool echo = false;         // the station's own bytes coming back
    };

    void run();
    void readInput(std::int64_t now);
    void processFrames();
    void writeDue(std::int64_t now, double byteUs);
    void writeNoise(std::int64_t now, double byteUs);
    std::int64_t nextWakeUs(std::int64_t now, double byteUs) const;
    void log(const QString &line) const;
    int baudrateLocked() const;

    const std::chrono::steady_clock::time_point m_epoch;
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_changed;
    SimulatedBus m_bus;
    QList<ReceivedFrame> m_received;
    QList<SentBurst> m_sent;
    int m_wakeUpBytes = 0;
    int m_noiseBytes = 0;
    int m_baudrate = 0;
    bool m_wireTiming = false;
    bool m_noise = false;
    bool m_echo = false;
    std::int64_t m_noiseSent = 0;
    std::function<void(const QString &)> m_logger;

    PtyPair m_pty;
    int m_stopPipe[2] = {-1, -1};
    std::thread m_thread;
    std::atomic<bool> m_running{false};

    // Worker thread only.
    RequestReader m_reader;
    QList<Pending> m_pending;
    std::function<void(const QString &)> m_workerLogger;
    std::int64_t m_noiseFromUs = -1;    // start of the noise now on the line; -1: none
    std::int64_t m_noiseSlots = 0;      // byte times of it handled so far
    std::uint32_t m_noiseSeed = 0x2F6E1C3Bu;
};

} // namespace meter_simulator
