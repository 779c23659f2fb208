// Link layer of the bus object: frames out, answers in, the wake-up burst. Every wait
// goes through the program's clock in slices that let the windows stay alive.
#include "mbus/bus.h"

#include "common/clock.h"
#include "mbus/frames.h"

#include <algorithm>
#include <cstring>

#include "mbus/names.h"

namespace mbus {

TMBUS *MBUS = nullptr;

namespace {

constexpr int PollMs = 5;
// Waits are cut into slices so that the window is served ten times a second.
constexpr int WaitSliceMs = 100;
constexpr int FlushLimit = 2000;
constexpr int FlushBufferSize = 2048;
constexpr int WakeUpBufferSize = 1000;
constexpr std::uint8_t WakeUpByte = 0x55;
// Meters need the 0x55 train for a while to switch their receivers on; they count
// this quiet time as part of waking up.
constexpr int WakeUpSettleSlices = 20;
constexpr int WakeUpSettleSliceMs = 500;
constexpr int WakeUpClosedMs = 500;

// Reads count bytes that are known to wait, the byte a receive left first.
int Take(TMBUS &bus, std::uint8_t *buffer, int count)
{
    int taken = 0;
    if (bus.m_heldByte >= 0) {
        buffer[0] = static_cast<std::uint8_t>(bus.m_heldByte);
        bus.m_heldByte = -1;
        taken = 1;
    }
    if (taken < count)
        taken += std::max(bus.Comm->read(buffer + taken, count - taken), 0);
    return taken;
}

// Takes count bytes when that many wait: count, else 0.
int TakeWaiting(TMBUS &bus, std::uint8_t *buffer, int count)
{
    if (count <= 0 || bus.Comm == nullptr || bus.Available() < count)
        return 0;
    return Take(bus, buffer, count);
}

// Polls the port until count bytes wait, then reads them all; 0 at the time-out. The
// time-out counts from the call, and the port is looked at once even with a time-out of 0.
int ReceiveRaw(TMBUS &bus, std::uint8_t *buffer, int count, std::int64_t timeOutMs)
{
    Clock &clock = AppClock();
    std::int64_t start = clock.tickMs();
    clock.sleepMs(PollMs);
    for (;;) {
        const std::int64_t now = clock.tickMs();
        if (now < start)
            start = now;
        if (bus.Comm != nullptr && bus.Available() >= count)
            return Take(bus, buffer, count);
        // A device that is gone answers nothing: waiting out the time-out of every try of
        // every remaining meter would only delay the report. A program that is closing
        // waits for nothing more.
        if (bus.PortLost() || bus.Cancelled)
            return 0;
        clock.sleepMs(PollMs);
        clock.processEvents();
        const auto elapsed = static_cast<std::uint64_t>(clock.tickMs() - start);
        if (elapsed >= static_cast<std::uint64_t>(timeOutMs))
            return 0;
    }
}

// count bytes at once when they wait, else polled until timeOutMs after start has passed.
int ReceiveBytes(TMBUS &bus, std::uint8_t *buffer, int count, std::int64_t start, std::int64_t timeOutMs)
{
    if (const int taken = TakeWaiting(bus, buffer, count); taken > 0)
        return taken;
    return ReceiveRaw(bus, buffer, count, TimeLeftMs(start, timeOutMs));
}

enum class Echo { NothingCame, None, Dropped };

// Many level converters hand every byte the master sends back to it, so the first bytes
// after a frame went out may be that frame: compared as they come, they are dropped when
// they are all of it. The first byte that differs is left for the receive; bytes that
// matched before it were a cut echo and count as stray.
Echo DropEcho(TMBUS &bus, std::int64_t start, std::int64_t timeOutMs)
{
    if (!bus.m_echoPossible || bus.m_sentCount <= 0)
        return Echo::None;
    bus.m_echoPossible = false;
    std::uint8_t byte = 0;
    if (ReceiveBytes(bus, &byte, 1, start, timeOutMs) != 1)
        return Echo::NothingCame;
    if (byte != bus.m_sent[0]) {
        bus.m_heldByte = byte;
        return Echo::None;
    }
    // The echo comes back at the pace the frame went out.
    const int speed = bus.Comm != nullptr ? bus.Comm->baudrate() : 0;
    const std::int64_t echoStart = AppClock().tickMs();
    const std::int64_t echoMs = WireTimeMs(bus.m_sentCount, speed) + QuietLineMs(speed);
    for (int i = 1; i < bus.m_sentCount; ++i) {
        const bool came = ReceiveBytes(bus, &byte, 1, echoStart, echoMs) == 1;
        if (!came || byte != bus.m_sent[i]) {
            if (came)
                bus.m_heldByte = byte;
            bus.StrayBytes += i;
            return Echo::None;
        }
    }
    ++bus.EchoesDropped;
    return Echo::Dropped;
}

FrameError NoAnswerReason(const TMBUS &bus)
{
    if (bus.PortLost())
        return FrameError::PortLost;
    if (bus.Cancelled)
        return FrameError::Cancelled;
    return bus.Comm != nullptr && bus.Comm->isOpen() ? FrameError::TimeOut : FrameError::NotOpen;
}

// Why a receive found no answer: only stray bytes came, or nothing at all.
FrameError NoAnswerReason(const TMBUS &bus, int strayBytes)
{
    const FrameError reason = NoAnswerReason(bus);
    return strayBytes > 0 && reason == FrameError::TimeOut ? FrameError::BadStart : reason;
}

// The start of a receive: drops the echo of the frame just sent. False when nothing came
// within the time-out (LastError says why); else `start` is where the time-out counts from.
bool DropEchoAtStart(TMBUS &bus, std::int64_t &start, std::int64_t timeOutMs)
{
    switch (DropEcho(bus, start, timeOutMs)) {
    case Echo::NothingCame:
        bus.LastError = NoAnswerReason(bus);
        return false;
    case Echo::Dropped:
        start = AppClock().tickMs();
        return true;
    case Echo::None:
        return true;
    }
    return true;
}

} // namespace

std::int64_t WireTimeMs(int bytes, int bitsPerSecond)
{
    if (bytes <= 0 || bitsPerSecond <= 0)
        return 0;
    const std::int64_t bits = static_cast<std::int64_t>(bytes) * BitsPerByteOnWire;
    return (bits * 1000 + bitsPerSecond - 1) / bitsPerSecond;
}

std::int64_t QuietLineMs(int bitsPerSecond)
{
    constexpr std::int64_t IdleBits = 33;
    constexpr std::int64_t LeastQuietMs = 50;
    if (bitsPerSecond <= 0)
        return LeastQuietMs;
    return std::max(LeastQuietMs, (IdleBits * 1000 + bitsPerSecond - 1) / bitsPerSecond);
}

std::int64_t TimeLeftMs(std::int64_t start, std::int64_t timeOutMs)
{
    return std::max<std::int64_t>(start + timeOutMs - AppClock().tickMs(), 0);
}

bool TMBUS::Attach(SerialPort *comm)
{
    Comm = comm;
    if (comm == nullptr)
        return false;
    TimeOut = 500;
    CommandPause = 50;
    return true;
}

bool TMBUS::Open()
{
    return Comm != nullptr && Comm->open();
}

void TMBUS::Close()
{
    if (Comm != nullptr)
        Comm->close();
}

void TMBUS::SetPort(int comNumber)
{
    if (Comm != nullptr)
        Comm->setPortNumber(comNumber);
}

void TMBUS::SetBaudrate(int bitsPerSecond)
{
    if (Comm != nullptr)
        Comm->setBaudrate(bitsPerSecond);
}

std::uint16_t BusMilliseconds(int ms)
{
    return static_cast<std::uint16_t>(std::clamp(ms, 0, 65535));
}

void TMBUS::SetTimeout(std::uint16_t ms)
{
    TimeOut = ms;
}

void TMBUS::SetAddress(std::uint8_t address)
{
    Address = address;
}

bool TMBUS::Send(const std::uint8_t *bytes, int count)
{
    if (CommandPause != 0)
        WaitMs(CommandPause);
    // Whatever arrived up to now (the tail of a late answer, an echo, line noise) answers
    // nothing of this request; read later, it would pass for the start of its answer. And a
    // meter still talking would garble the answer to this frame: a healthy bus brings no
    // byte here, so only a line that is busy, or was left so, is waited quiet first.
    if (OwedAnswersUntil != 0 && OwedAnswersUntil <= AppClock().tickMs())
        OwedAnswersUntil = 0;
    if (LineUnsettled || OwedAnswersUntil != 0 || Available() > 0)
        WaitQuietLine();
    // A failed write leaves -1 here; the answer then never comes and the try ends at
    // its time-out, with the port's own text in Comm->lastError().
    BytesWritten = Comm != nullptr ? Comm->write(bytes, count) : 0;
    LastSendTick = AppClock().tickMs();
    m_sentCount = std::clamp(count, 0, FrameSize);
    if (m_sentCount > 0 && bytes != m_sent)
        std::memmove(m_sent, bytes, static_cast<size_t>(m_sentCount));
    m_echoPossible = m_sentCount > 0;
    if (FrameHook)
        FrameHook(false, bytes, count);
    return true;
}

int TMBUS::Receive(std::uint8_t *buffer, int count)
{
    int got = 0;
    if (!m_echoPossible) {
        got = ReceiveRaw(*this, buffer, count, TimeOut);
    } else {
        std::int64_t start = AppClock().tickMs();
        if (DropEchoAtStart(*this, start, TimeOut))
            got = ReceiveBytes(*this, buffer, count, start, TimeOut);
    }
    LastError = got > 0 || count <= 0 ? FrameError::None : NoAnswerReason(*this);
    if (got > 0 && FrameHook)
        FrameHook(true, buffer, got);
    return got;
}

bool TMBUS::ReceiveLongFrameTo(std::uint8_t *buffer)
{
    return ReceiveLongFrameWithin(buffer, TimeOut);
}

bool TMBUS::ReceiveLongFrameWithin(std::uint8_t *buffer, std::int64_t startTimeOutMs)
{
    Clock &clock = AppClock();
    std::int64_t start = clock.tickMs();
    BytesRead = 0;
    if (!DropEchoAtStart(*this, start, startTimeOutMs))
        return false;

    const int speed = Comm != nullptr ? Comm->baudrate() : 0;
    // Bytes of a head that proved false, looked at again before new ones are read.
    std::uint8_t again[4];
    int againCount = 0;
    const auto takeAgain = [&] {
        const std::uint8_t first = again[0];
        std::memmove(again, again + 1, static_cast<size_t>(--againCount));
        return first;
    };
    int skipped = 0;
    bool headFound = false;
    while (!headFound) {
        std::uint8_t byte = 0;
        if (againCount > 0) {
            byte = takeAgain();
        } else if (ReceiveBytes(*this, &byte, 1, start, startTimeOutMs) != 1) {
            StrayBytes += skipped;
            LastError = NoAnswerReason(*this, skipped);
            return false;
        }
        if (byte != MBusLink::LongStart) {
            ++skipped;
            continue;
        }
        // The head 68 L L 68: a 0x68 among junk is no start unless the three bytes after it
        // make one with it.
        buffer[0] = byte;
        const std::int64_t headStart = clock.tickMs();
        const std::int64_t headMs = TimeOut + WireTimeMs(3, speed);
        int have = 1;
        while (have < 4 && againCount > 0)
            buffer[have++] = takeAgain();
        if (have < 4 && ReceiveBytes(*this, buffer + have, 4 - have, headStart, headMs) != 4 - have) {
            // A start whose head never came whole: the frame stopped short.
            StrayBytes += skipped;
            ExpectedLength = have >= 2 ? buffer[1] + 4 : 0;
            LastError = FrameError::TooShort;
            if (FrameHook)
                FrameHook(true, buffer, have);
            return false;
        }
        headFound = buffer[1] == buffer[2] && buffer[3] == MBusLink::LongStart && buffer[1] >= 3;
        if (!headFound) {
            ++skipped;
            std::memcpy(again, buffer + 1, 3);
            againCount = 3;
        }
    }
    StrayBytes += skipped;

    // Only the length is looked at here; the decoder tests the rest of the frame.
    ExpectedLength = buffer[1] + 4;
    // A meter that has begun to answer is still talking: a long telegram at a slow
    // speed takes longer on the wire than the time-out. Abandoned, its tail would be
    // taken for the start of the next answer, and every try after it would fail too.
    const std::int64_t restStart = clock.tickMs();
    const std::int64_t restMs = TimeOut + WireTimeMs(ExpectedLength, speed);
    const int rest = ExpectedLength - 2;
    const bool complete = ReceiveBytes(*this, buffer + 4, rest, restStart, restMs) == rest;
    BytesRead = complete ? ExpectedLength : 0;
    LastError = complete ? FrameError::None : FrameError::TooShort;
    if (FrameHook)
        FrameHook(true, buffer, complete ? ExpectedLength + 2 : 4);
    return complete;
}

QByteArray TMBUS::FrameBytes() const
{
    return QByteArray(reinterpret_cast<const char *>(Frame), std::clamp(ExpectedLength + 2, 0, FrameSize));
}

bool TMBUS::ReceiveLongFrame()
{
    return ReceiveLongFrameTo(Frame);
}

bool TMBUS::WaitAck()
{
    std::int64_t start = AppClock().tickMs();
    BytesRead = 0;
    if (!DropEchoAtStart(*this, start, TimeOut))
        return false;
    // A byte that is no 0xE5 (a late meter's answer, junk in front of the acknowledge)
    // answers nothing; the acknowledge may still follow it.
    int skipped = 0;
    for (;;) {
        std::uint8_t byte = 0;
        if (ReceiveBytes(*this, &byte, 1, start, TimeOut) != 1) {
            StrayBytes += skipped;
            BytesRead = skipped > 0 ? 1 : 0;
            LastError = NoAnswerReason(*this, skipped);
            return false;
        }
        if (byte == MBusLink::Ack) {
            Frame[0] = byte;
            BytesRead = 1;
            StrayBytes += skipped;
            LastError = FrameError::None;
            if (FrameHook)
                FrameHook(true, Frame, 1);
            return true;
        }
        ++skipped;
    }
}

bool TMBUS::WaitAnyByte()
{
    BytesRead = Receive(Frame, 1);
    return BytesRead == 1;
}

bool TMBUS::PortLost() const
{
    return Comm != nullptr && Comm->isLost();
}

int TMBUS::Available()
{
    return (Comm != nullptr ? Comm->available() : 0) + (m_heldByte >= 0 ? 1 : 0);
}

void TMBUS::Flush()
{
    m_heldByte = -1;
    if (Comm == nullptr)
        return;
    std::uint8_t scratch[FlushBufferSize];
    const int waiting = std::min(Comm->available(), FlushLimit);
    if (waiting > 0)
        Comm->read(scratch, waiting);
}

bool TMBUS::WaitQuietLine()
{
    LineUnsettled = false;
    m_heldByte = -1;
    Clock &clock = AppClock();
    const std::int64_t start = clock.tickMs();
    // Answers a late meter still owes are dropped as they come, up to the time they are due.
    const std::int64_t owedUntil = std::max(start, OwedAnswersUntil);
    OwedAnswersUntil = 0;
    if (Comm == nullptr)
        return true;
    const int speed = Comm->baudrate();
    const std::int64_t quietMs = QuietLineMs(speed);
    const std::int64_t limitMs = (owedUntil - start) + TimeOut + WireTimeMs(LongestFrameBytes, speed);
    std::int64_t lastByte = start;
    std::uint8_t scratch[FlushBufferSize];
    for (;;) {
        const int waiting = Comm->available();
        if (waiting > 0) {
            Comm->read(scratch, std::min(waiting, FlushBufferSize));
            lastByte = clock.tickMs();
        }
        if (PortLost() || Cancelled)
            return false;
        const std::int64_t now = clock.tickMs();
        if (now >= owedUntil && now - lastByte >= quietMs)
            return true;
        if (now - start >= limitMs)
            return false;
        clock.sleepMs(PollMs);
        clock.processEvents();
    }
}

void TMBUS::WaitMs(int ms)
{
    Clock &clock = AppClock();
    clock.processEvents();
    while (ms > WaitSliceMs && !Cancelled) {
        clock.sleepMs(WaitSliceMs);
        ms -= WaitSliceMs;
        clock.processEvents();
    }
    if (ms > 0 && !Cancelled)
        clock.sleepMs(ms);
}

bool TMBUS::SndNke()
{
    return Send(Frame, BuildSndNke(Frame, Address));
}

bool TMBUS::ReqUd2(std::uint8_t fcb)
{
    return Send(Frame, BuildReqUd2(Frame, Address, fcb != 0));
}

bool TMBUS::SelectSecondary(const std::uint8_t id[4])
{
    std::uint8_t copy[4];
    std::memcpy(copy, id, sizeof copy);   // id may point into Frame
    return Send(Frame, BuildSelection(Frame, copy));
}

bool TMBUS::SelectSecondaryText(const QString &text)
{
    std::uint8_t id[4];
    if (!SecondaryIdFromText(text, id))
        return false;
    return SelectSecondary(id);
}

bool TMBUS::SelectStoredSecondary()
{
    return SelectSecondaryText(SecondaryAddress);
}

bool TMBUS::SetPrimaryAddressBroadcast(std::uint8_t newAddress)
{
    if (!IsValidNewPrimaryAddress(newAddress))
        return false;
    Send(Frame, BuildSetPrimaryAddress(Frame, MBusLink::BroadcastAddress, newAddress));
    return true;
}

bool TMBUS::SetPrimaryAddress(std::uint8_t oldAddress, std::uint8_t newAddress)
{
    if (!IsValidNewPrimaryAddress(newAddress))
        return false;
    Send(Frame, BuildSetPrimaryAddress(Frame, oldAddress, newAddress));
    return WaitAck();
}

bool TMBUS::SendSelFrame(std::uint8_t n)
{
    return Send(Frame, BuildManufacturerFrame(Frame, Address, n));
}

void TMBUS::WakeUp(int count)
{
    if (count <= 0 || Comm == nullptr)
        return;
    // The parity switches close and reopen the port: the line stays this program's in
    // between, so that no other program takes it in the middle of a run.
    const SerialLineHold hold(*Comm);
    Comm->close();
    Comm->setParity(SerialPort::Parity::None);
    if (!Comm->open()) {
        Comm->setParity(SerialPort::Parity::Even);
        return;
    }
    Clock &clock = AppClock();
    clock.processEvents();
    // Counts above the buffer go out in pieces of it, one after the other.
    std::uint8_t burst[WakeUpBufferSize];
    std::memset(burst, WakeUpByte, sizeof burst);
    BytesWritten = 0;
    for (int left = count; left > 0;) {
        const int piece = std::min(left, WakeUpBufferSize);
        const int written = Comm->write(burst, piece);
        if (written < 0) {
            BytesWritten = -1;
            break;
        }
        BytesWritten += written;
        left -= piece;
    }
    for (int i = 0; i < WakeUpSettleSlices; ++i) {
        clock.processEvents();
        WaitMs(WakeUpSettleSliceMs);
    }
    Comm->close();
    clock.processEvents();
    WaitMs(WakeUpClosedMs);
    Comm->setParity(SerialPort::Parity::Even);
    Comm->open();
}

QString TMBUS::IdText() const
{
    return QString::asprintf("%02X%02X%02X%02X", Frame[10], Frame[9], Frame[8], Frame[7]);
}

bool TMBUS::IdIsNumeric() const
{
    const QString text = IdText();
    return std::all_of(text.begin(), text.end(),
                       [](QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); });
}

} // namespace mbus
