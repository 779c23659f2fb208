/*
 * Implements the scripted serial port: every call is appended to calls, and accepted writes are
 * kept with their clock tick and parity. deliver() queues chunks by due time, and moveArrived()
 * moves them into the readable buffer once AppClock reaches them, so with a fast clock a test
 * makes answers ready by sleeping or advancing. Open failures, device loss and write refusal are
 * driven by public fields and loseDevice(). Also parses hex-pair text into bytes for scripted
 * answers and stored telegrams.
 */
#include "fake_port.h"

#include "common/clock.h"
#include "telegrams.h"

#include <QDir>
#include <QFile>
#include <algorithm>
#include <cctype>
#include <cstring>
#include <gtest/gtest.h>

#include "tests/support/names.h"

namespace test_support {

bool FakePort::open()
{
    // An empty list means success, so a test queues entries only for the opens it wants to fail;
    // each open consumes one entry.
    const bool ok = openResults.isEmpty() ? true : openResults.takeFirst();
    calls << (ok ? QStringLiteral("open") : QStringLiteral("open failed"));
    if (ok) {
        m_open = true;
        // A successful open clears any earlier error and loss, so reopening after loseDevice()
        // works again.
        m_error.clear();
        m_errorGroup.clear();
        m_lost = false;
    } else {
        // A refused open leaves m_open as it was and only sets what lastError() and
        // lastErrorGroup() report.
        m_error = openError;
        m_errorGroup = openErrorGroup;
    }
    return ok;
}

void FakePort::close()
{
    calls << QStringLiteral("close");
    m_open = false;
    m_lost = false;
}

void FakePort::loseDevice(const QString &reason)
{
    m_lost = true;
    m_error = reason;
    m_errorGroup.clear();
}

void FakePort::setPortNumber(int comNumber)
{
    calls << QStringLiteral("port %1").arg(comNumber);
    m_port = comNumber;
}

void FakePort::setBaudrate(int bitsPerSecond)
{
    calls << QStringLiteral("speed %1").arg(bitsPerSecond);
    m_baudrate = bitsPerSecond;
}

bool FakePort::setParity(Parity parity)
{
    calls << (parity == Parity::None ? QStringLiteral("parity none") : QStringLiteral("parity even"));
    m_parity = parity;
    return true;
}

int FakePort::write(const std::uint8_t *data, int count)
{
    calls << QStringLiteral("write %1").arg(count);
    // A closed port returns 0 before a lost one returns -1; in both cases calls has already logged
    // the write, but writes does not record it.
    if (!m_open)
        return 0;
    if (m_lost)
        return -1;
    if (failWrites) {
        m_error = QStringLiteral("write refused by the test");
        return -1;
    }
    const QByteArray bytes(reinterpret_cast<const char *>(data), count);
    // The tick is taken before onWrite runs, so an answer delivered from onWrite with delay d
    // becomes due at this tick plus d.
    writes.push_back({bytes, AppClock().tickMs(), m_parity});
    if (onWrite)
        onWrite(*this, bytes);
    return count;
}

void FakePort::moveArrived()
{
    const std::int64_t now = AppClock().tickMs();
    // Chunks are sorted by due time, so stopping at the first future one is enough: at now 10,
    // chunks due at 5, 5 and 20 move the first two.
    while (!m_coming.empty() && m_coming.front().due <= now) {
        m_arrived += m_coming.front().bytes;
        m_coming.pop_front();
    }
}

int FakePort::available()
{
    // Counted even when the port is closed or lost, so tests can check how often the code polled.
    ++availableCalls;
    if (!m_open || m_lost)
        return 0;
    moveArrived();
    return static_cast<int>(m_arrived.size());
}

int FakePort::read(std::uint8_t *data, int count)
{
    // A non-positive count returns 0 before the loss check, so a zero-length read on a lost device
    // still gives 0.
    if (!m_open || count <= 0)
        return 0;
    if (m_lost)
        return -1;
    moveArrived();
    const int n = std::min(count, static_cast<int>(m_arrived.size()));
    std::memcpy(data, m_arrived.constData(), static_cast<size_t>(n));
    m_arrived.remove(0, n);
    return n;
}

void FakePort::deliver(const QByteArray &bytes, std::int64_t delayMs)
{
    // For example, deliver(A, 50) and then deliver(B, 10) at tick 0 put B before A, while an equal
    // due time goes after the chunks already queued.
    const std::int64_t due = AppClock().tickMs() + delayMs;
    // Keep arrival order even when a later call names an earlier time.
    auto at = std::upper_bound(m_coming.begin(), m_coming.end(), due,
                               [](std::int64_t t, const Chunk &c) { return t < c.due; });
    m_coming.insert(at, Chunk{due, bytes});
}

int FakePort::pending() const
{
    // Unlike available(), this also counts chunks that are not due yet and moves nothing.
    int n = static_cast<int>(m_arrived.size());
    for (const Chunk &c : m_coming)
        n += static_cast<int>(c.bytes.size());
    return n;
}

QByteArray FakePort::written() const
{
    QByteArray all;
    for (const Write &w : writes)
        all += w.bytes;
    return all;
}

namespace {

bool ParseHexPairs(const QByteArray &text, QByteArray &bytes)
{
    bytes.clear();
    // simplified() turns line breaks and runs of blanks into single blanks, so multi-line file
    // text parses too.
    for (const QByteArray &token : text.simplified().split(' ')) {
        if (token.isEmpty())
            continue;
        if (token.size() != 2 || !std::isxdigit(static_cast<unsigned char>(token[0]))
            || !std::isxdigit(static_cast<unsigned char>(token[1])))
            return false;
        bytes.append(static_cast<char>(token.toInt(nullptr, 16)));
    }
    return true;
}

} // namespace

QByteArray HexBytes(const char *text)
{
    QByteArray bytes;
    // The test is marked failed but keeps running and gets the bytes parsed before the bad token.
    if (!ParseHexPairs(QByteArray(text), bytes))
        ADD_FAILURE() << "not hex pairs: " << text;
    return bytes;
}

QByteArray RealTelegram(const QString &name)
{
    QFile file(TelegramsDir() + QStringLiteral("/test-frames/") + name + QStringLiteral(".hex"));
    QByteArray bytes;
    // Reads at most 4096 bytes; a missing file or any malformed token gives an empty array.
    if (file.open(QIODevice::ReadOnly) && ParseHexPairs(file.read(4096), bytes))
        return bytes;
    return QByteArray();
}

} // namespace test_support
