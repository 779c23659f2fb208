/*
 * Runs simulated meters on a pseudo-terminal in a worker thread. start opens the pseudo-terminal
 * and a stop pipe; run then loops: write the due answers and noise, poll the master and the pipe
 * until the next deadline, feed the bytes read to the request reader, and turn complete requests
 * into bus emissions queued in m_pending by time. m_mutex guards the bus, the settings, the logs
 * and the pseudo-terminal. m_pending, m_reader and the noise state are touched by the worker while
 * it runs, and by start and stop only when no worker runs. Waiters block on m_changed, which is
 * signalled when frames are received or sent.
 */
#include "tools/meter_simulator/meter_simulator.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include "tools/meter_simulator/names.h"

namespace meter_simulator {

namespace {

// The worker wakes at least this often even when the line is quiet, to give up half frames.
constexpr std::int64_t kIdleWakeUs = 50 * 1000;
// Retry pause when the pseudo-terminal's buffer is full (nobody reads the slave side).
constexpr std::int64_t kFullBufferRetryUs = 5 * 1000;
// Answers waiting for a reader are dropped beyond this, oldest first; a station that never
// reads must not make the simulator grow without bound.
constexpr qsizetype kMaxPendingBytes = 64 * 1024;
// Used when no speed is set and the pseudo-terminal reports none.
constexpr int kDefaultBaudrate = 2400;
// The command-line tool may run for days: the logs keep the newest frames only.
constexpr qsizetype kMaxLogEntries = 100000;

// Once the log holds kMaxLogEntries, each new entry removes the oldest, so the size stays at
// 100000.
template <typename T>
void appendCapped(QList<T> &log, T entry)
{
    if (log.size() >= kMaxLogEntries)
        log.removeFirst();
    log.append(std::move(entry));
}

QString hexBytes(const QByteArray &bytes)
{
    return QString::fromLatin1(bytes.toHex(' ').toUpper());
}

// Seconds and zero-padded milliseconds: 1234567 µs gives "1.234".
QString stamp(std::int64_t us)
{
    return QStringLiteral("%1.%2").arg(us / 1000000).arg((us / 1000) % 1000, 3, 10, QLatin1Char('0'));
}

} // namespace

// Every time in the simulator is microseconds since this construction.
MeterSimulator::MeterSimulator()
    : m_epoch(std::chrono::steady_clock::now())
{
}

MeterSimulator::~MeterSimulator()
{
    stop();
}

std::int64_t MeterSimulator::nowUs() const
{
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - m_epoch).count();
}

// The copy is prepared outside the lock; a preparation failure gives -1 and adds nothing to the
// bus.
int MeterSimulator::addMeter(const MeterConfig &config, QString *error)
{
    MeterConfig prepared = config;
    if (!PrepareMeterConfig(prepared, error))
        return -1;
    std::lock_guard lock(m_mutex);
    return m_bus.addMeter(prepared);
}

int MeterSimulator::meterCount() const
{
    std::lock_guard lock(m_mutex);
    return m_bus.meterCount();
}

MeterState MeterSimulator::meterState(int index) const
{
    std::lock_guard lock(m_mutex);
    if (index < 0 || index >= m_bus.meterCount())
        return MeterState{};
    return m_bus.meter(index).state();
}

bool MeterSimulator::setFault(int index, const MeterFault &fault)
{
    std::lock_guard lock(m_mutex);
    if (index < 0 || index >= m_bus.meterCount())
        return false;
    m_bus.meter(index).setFault(fault);
    return true;
}

void MeterSimulator::setBaudrate(int bitsPerSecond)
{
    std::lock_guard lock(m_mutex);
    // Negative values become 0, which makes baudrateLocked follow the line.
    m_baudrate = std::max(0, bitsPerSecond);
}

// The caller must hold m_mutex. A set speed wins, then the pseudo-terminal's line speed if it is
// open and above 0, else 2400; after setBaudrate(0) with the line at 9600, the result is 9600.
int MeterSimulator::baudrateLocked() const
{
    if (m_baudrate > 0)
        return m_baudrate;
    const int line = m_pty.isOpen() ? m_pty.lineSpeed() : 0;
    return line > 0 ? line : kDefaultBaudrate;
}

int MeterSimulator::effectiveBaudrate() const
{
    std::lock_guard lock(m_mutex);
    return baudrateLocked();
}

void MeterSimulator::setWireTiming(bool on)
{
    std::lock_guard lock(m_mutex);
    m_wireTiming = on;
}

void MeterSimulator::setNoise(bool on)
{
    std::lock_guard lock(m_mutex);
    m_noise = on;
}

bool MeterSimulator::noise() const
{
    std::lock_guard lock(m_mutex);
    return m_noise;
}

void MeterSimulator::setEcho(bool on)
{
    std::lock_guard lock(m_mutex);
    m_echo = on;
}

bool MeterSimulator::echo() const
{
    std::lock_guard lock(m_mutex);
    return m_echo;
}

std::int64_t MeterSimulator::noiseBytesSent() const
{
    std::lock_guard lock(m_mutex);
    return m_noiseSent;
}

void MeterSimulator::setLogger(std::function<void(const QString &)> logger)
{
    std::lock_guard lock(m_mutex);
    m_logger = std::move(logger);
}

// Uses m_workerLogger, the copy taken at start, so the worker calls it without the lock; a
// setLogger after start takes effect only at the next start.
void MeterSimulator::log(const QString &line) const
{
    if (m_workerLogger)
        m_workerLogger(line);
}

bool MeterSimulator::start(QString *error)
{
    if (m_running)
        return true;
    {
        std::lock_guard lock(m_mutex);
        if (!m_pty.open(error))
            return false;
    }
    // If the pipe cannot be made, the pseudo-terminal opened just before is closed again, so a
    // failed start leaves nothing open.
    if (::pipe2(m_stopPipe, O_NONBLOCK | O_CLOEXEC) != 0) {
        if (error)
            *error = QStringLiteral("pipe: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
        std::lock_guard lock(m_mutex);
        m_pty.close();
        return false;
    }
    // The reader, queue and noise start are reset before the thread exists, so the worker never
    // shares them with this thread.
    m_reader = RequestReader();
    m_pending.clear();
    m_noiseFromUs = -1;
    {
        std::lock_guard lock(m_mutex);
        m_workerLogger = m_logger;
    }
    m_running = true;
    m_thread = std::thread([this] { run(); });
    return true;
}

void MeterSimulator::stop()
{
    // Without a worker thread there is nothing to stop, which also makes a second stop harmless.
    if (!m_thread.joinable())
        return;
    const char wake = 1;
    // The write is retried on EINTR so that the worker's poll surely sees the pipe readable.
    while (::write(m_stopPipe[1], &wake, 1) < 0 && errno == EINTR) {
    }
    // The join comes before the pipe and the pseudo-terminal are closed, so the worker never polls
    // or writes a closed descriptor.
    m_thread.join();
    m_running = false;
    ::close(m_stopPipe[0]);
    ::close(m_stopPipe[1]);
    m_stopPipe[0] = m_stopPipe[1] = -1;
    std::lock_guard lock(m_mutex);
    m_pty.close();
    m_pending.clear();
    m_changed.notify_all();
}

bool MeterSimulator::isRunning() const
{
    return m_running;
}

QString MeterSimulator::slavePath() const
{
    std::lock_guard lock(m_mutex);
    return m_pty.slavePath();
}

QList<ReceivedFrame> MeterSimulator::received() const
{
    std::lock_guard lock(m_mutex);
    return m_received;
}

QList<SentBurst> MeterSimulator::sent() const
{
    std::lock_guard lock(m_mutex);
    return m_sent;
}

void MeterSimulator::clearLog()
{
    std::lock_guard lock(m_mutex);
    m_received.clear();
    m_sent.clear();
}

bool MeterSimulator::waitForReceived(int count, int timeoutMs) const
{
    std::unique_lock lock(m_mutex);
    // A negative timeout is taken as 0. Because the logs are capped, a count above 100000 is never
    // reached.
    return m_changed.wait_for(lock, std::chrono::milliseconds(std::max(0, timeoutMs)),
                              [&] { return m_received.size() >= count; });
}

bool MeterSimulator::waitForSent(int count, int timeoutMs) const
{
    std::unique_lock lock(m_mutex);
    return m_changed.wait_for(lock, std::chrono::milliseconds(std::max(0, timeoutMs)),
                              [&] { return m_sent.size() >= count; });
}

int MeterSimulator::wakeUpBytes() const
{
    std::lock_guard lock(m_mutex);
    return m_wakeUpBytes;
}

int MeterSimulator::noiseBytes() const
{
    std::lock_guard lock(m_mutex);
    return m_noiseBytes;
}

void MeterSimulator::run()
{
    const int master = m_pty.masterFd();
    for (;;) {
        std::int64_t now = nowUs();
        double byteUs = 0;
        {
            std::lock_guard lock(m_mutex);
            // The byte time is taken afresh on each pass, so a speed change applies from the next
            // pass.
            byteUs = ByteTimeUs(baudrateLocked());
        }
        writeDue(now, byteUs);
        writeNoise(now, byteUs);
        const std::int64_t waitUs = std::max<std::int64_t>(0, nextWakeUs(now, byteUs) - now);
        pollfd fds[2] = {{master, POLLIN, 0}, {m_stopPipe[0], POLLIN, 0}};
        // The wait is rounded up to whole milliseconds so poll never wakes before the deadline:
        // 1500 µs gives 2 ms, 0 gives an immediate return.
        const int ready = ::poll(fds, 2, int((waitUs + 999) / 1000));
        // An interrupted poll just starts the next pass.
        if (ready < 0 && errno != EINTR) {
            log(QStringLiteral("poll failed: %1").arg(QString::fromLocal8Bit(std::strerror(errno))));
            return;
        }
        if (fds[1].revents & POLLIN)
            return;
        now = nowUs();
        if (fds[0].revents & POLLIN) {
            readInput(now);
        } else if (fds[0].revents & (POLLHUP | POLLERR)) {
            // Not expected while the held slave descriptor is open; never spin on it.
            ::usleep(10 * 1000);
        }
        // Expiring partial frames comes before processFrames, so a half frame that has waited out
        // the gap is dropped before any request is taken.
        m_reader.expire(now);
        processFrames();
    }
}

void MeterSimulator::readInput(std::int64_t now)
{
    bool echo = false;
    bool paced = false;
    {
        std::lock_guard lock(m_mutex);
        echo = m_echo;
        paced = m_wireTiming;
    }
    char buffer[4096];
    for (;;) {
        // Reads until read returns zero or less, feeding each chunk with the same time stamp.
        const ssize_t n = ::read(m_pty.masterFd(), buffer, sizeof buffer);
        if (n <= 0)
            break;
        m_reader.feed(buffer, int(n), now);
        if (echo) {
            // Ahead of the answers to these bytes, which come only once they have crossed.
            Pending back{now, QByteArray(buffer, int(n)), 0, 1, paced, 0, true};
            // upper_bound puts the echo after every entry due at or before now, keeping the queue
            // ordered by time.
            const auto at = std::upper_bound(m_pending.begin(), m_pending.end(), now,
                                             [](std::int64_t t, const Pending &p) { return t < p.atUs; });
            m_pending.insert(at, back);
        }
    }
}

void MeterSimulator::processFrames()
{
    QStringList lines;
    {
        std::lock_guard lock(m_mutex);
        // Counter changes are logged only when there is a logger; the counters are copied either
        // way.
        if (m_workerLogger && m_reader.wakeUpBytes() != m_wakeUpBytes)
            lines << QStringLiteral("skipped %1 wake-up bytes so far").arg(m_reader.wakeUpBytes());
        if (m_workerLogger && m_reader.noiseBytes() != m_noiseBytes)
            lines << QStringLiteral("skipped %1 noise bytes so far").arg(m_reader.noiseBytes());
        m_wakeUpBytes = m_reader.wakeUpBytes();
        m_noiseBytes = m_reader.noiseBytes();
        Request request;
        bool any = false;
        while (m_reader.next(request)) {
            any = true;
            // A request is stamped with the time of its last byte.
            const std::int64_t at = m_reader.lastByteUs();
            appendCapped(m_received, ReceivedFrame{at, request.kind, request.bytes});
            const int baud = baudrateLocked();
            // On a real line the meter has the frame only once its last byte crossed the wire.
            const std::int64_t end =
                at + (m_wireTiming ? std::int64_t(ByteTimeUs(baud) * double(request.bytes.size())) : 0);
            const QList<LineEmission> line = m_bus.handle(request, end, baud);
            if (m_workerLogger)
                lines << QStringLiteral("%1 <- %2: %3").arg(stamp(at), RequestKindName(request.kind), hexBytes(request.bytes));
            for (const LineEmission &emission : line)
                m_pending.append(Pending{emission.atUs, emission.bytes, 0, emission.sources, m_wireTiming});
        }
        if (any) {
            // The stable sort keeps emissions with the same time in the order they were queued.
            std::stable_sort(m_pending.begin(), m_pending.end(),
                             [](const Pending &x, const Pending &y) { return x.atUs < y.atUs; });
            qsizetype total = 0;
            for (const Pending &p : std::as_const(m_pending))
                total += p.bytes.size() - p.written;
            // Unwritten bytes are counted and whole entries dropped from the front; with 70 KiB
            // queued, entries go until at most 64 KiB remain.
            while (total > kMaxPendingBytes && !m_pending.isEmpty()) {
                total -= m_pending.first().bytes.size() - m_pending.first().written;
                m_pending.removeFirst();
            }
            m_changed.notify_all();
        }
    }
    // Lines are logged after the lock is released, so a slow logger never holds up callers waiting
    // on m_mutex.
    for (const QString &line : std::as_const(lines))
        log(line);
}

void MeterSimulator::writeDue(std::int64_t now, double byteUs)
{
    QStringList lines;
    while (!m_pending.isEmpty()) {
        Pending &head = m_pending.first();
        // Only the head is written; a later entry waits even if it is due.
        if (head.atUs > now || head.retryUs > now)
            break;
        int due = int(head.bytes.size());
        // A paced entry releases one byte per byte time, plus the first at once: 2.5 byte times
        // after its start, 3 bytes are due.
        if (head.paced)
            due = std::min<int>(due, int(double(now - head.atUs) / byteUs) + 1);
        if (due <= head.written)
            break;
        const ssize_t n = ::write(m_pty.masterFd(), head.bytes.constData() + head.written, size_t(due - head.written));
        if (n < 0) {
            // A full buffer is retried after 5 ms instead of spinning.
            if (errno == EAGAIN || errno == EINTR) {
                head.retryUs = now + kFullBufferRetryUs;
                break;
            }
            lines << QStringLiteral("write failed, answer dropped: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
            m_pending.removeFirst();
            continue;
        }
        head.retryUs = 0;
        head.written += int(n);
        // A partial write keeps the entry at the head for the next pass.
        if (head.written < head.bytes.size())
            break;
        // Echoed bytes are logged but never go into the sent log.
        if (head.echo) {
            if (m_workerLogger)
                lines << QStringLiteral("%1 -> echo %2").arg(stamp(head.atUs), hexBytes(head.bytes));
            m_pending.removeFirst();
            continue;
        }
        {
            std::lock_guard lock(m_mutex);
            appendCapped(m_sent, SentBurst{head.atUs, head.bytes, head.sources});
            m_changed.notify_all();
        }
        if (m_workerLogger) {
            lines << QStringLiteral("%1 -> %2%3").arg(stamp(head.atUs), hexBytes(head.bytes),
                                                       head.sources > 1 ? QStringLiteral(" (collision of %1 answers)").arg(head.sources)
                                                                        : QString());
        }
        m_pending.removeFirst();
    }
    for (const QString &line : std::as_const(lines))
        log(line);
}

// Sends one random byte per byte time while noise is on; turning it off clears the start, so the
// next start counts slots from zero again.
void MeterSimulator::writeNoise(std::int64_t now, double byteUs)
{
    bool on = false;
    {
        std::lock_guard lock(m_mutex);
        on = m_noise;
    }
    if (!on) {
        m_noiseFromUs = -1;
        return;
    }
    if (m_noiseFromUs < 0) {
        m_noiseFromUs = now;
        m_noiseSlots = 0;
        log(QStringLiteral("%1 noise on the line").arg(stamp(now)));
    }
    const std::int64_t due = std::int64_t(double(now - m_noiseFromUs) / byteUs) + 1;
    QByteArray bytes;
    // At most 4096 bytes are made per pass.
    for (; m_noiseSlots < due && bytes.size() < 4096; ++m_noiseSlots) {
        std::uint8_t byte = 0;
        do {
            // A linear congruential step whose top 8 bits make the byte; two byte values are never
            // sent and are drawn again.
            m_noiseSeed = m_noiseSeed * 1664525u + 1013904223u;
            byte = std::uint8_t(m_noiseSeed >> 24);
        } while (byte == 0x68 || byte == 0xE5);
        bytes += char(byte);
    }
    // A reader that is away (the station's port closed) misses the noise; it is not kept.
    m_noiseSlots = std::max(m_noiseSlots, due);
    // Only the bytes the write took are counted.
    const ssize_t n = ::write(m_pty.masterFd(), bytes.constData(), size_t(bytes.size()));
    if (n > 0) {
        std::lock_guard lock(m_mutex);
        m_noiseSent += n;
    }
}

// Returns the earliest of: 50 ms from now, the next noise slot, the end of a partial frame's gap,
// or the head's next byte or retry time. A paced head started at 1000 µs with 3 bytes written and
// 4000 µs per byte gives 13000.
std::int64_t MeterSimulator::nextWakeUs(std::int64_t now, double byteUs) const
{
    std::int64_t wake = now + kIdleWakeUs;
    if (m_noiseFromUs >= 0)
        wake = std::min(wake, m_noiseFromUs + std::int64_t(double(m_noiseSlots) * byteUs));
    if (m_reader.hasPartialFrame())
        wake = std::min(wake, m_reader.lastByteUs() + RequestReader::kGapUs);
    if (!m_pending.isEmpty()) {
        const Pending &head = m_pending.first();
        std::int64_t next = head.atUs;
        if (head.paced && head.written > 0)
            next = head.atUs + std::int64_t(byteUs * head.written);
        wake = std::min(wake, std::max(next, head.retryUs));
    }
    return wake;
}

} // namespace meter_simulator
