// Link layer of the bus object: frames out, answers in, the wake-up burst. Every wait
// goes through the program's clock in slices that let the windows stay alive.
#include "mbus/bus.h"

#include "common/clock.h"
#include "mbus/frames.h"

#include <algorithm>
#include <cstring>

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
        if (bus.Comm != nullptr && bus.Comm->available() >= count) {
            const int got = bus.Comm->read(buffer, count);
            return std::max(got, 0);
        }
        // A device that is gone answers nothing: waiting out the time-out of every try of
        // every remaining meter would only delay the report.
        if (bus.PortLost())
            return 0;
        clock.sleepMs(PollMs);
        clock.processEvents();
        const auto elapsed = static_cast<std::uint64_t>(clock.tickMs() - start);
        if (elapsed >= static_cast<std::uint64_t>(timeOutMs))
            return 0;
    }
}

FrameError NoAnswerReason(const TMBUS &bus)
{
    if (bus.PortLost())
        return FrameError::PortLost;
    return bus.Comm != nullptr && bus.Comm->isOpen() ? FrameError::TimeOut : FrameError::NotOpen;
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
    if (LineUnsettled || Available() > 0)
        WaitQuietLine();
    // A failed write leaves -1 here; the answer then never comes and the try ends at
    // its time-out, with the port's own text in Comm->lastError().
    BytesWritten = Comm != nullptr ? Comm->write(bytes, count) : 0;
    if (FrameHook)
        FrameHook(false, bytes, count);
    return true;
}

int TMBUS::Receive(std::uint8_t *buffer, int count)
{
    const int got = ReceiveRaw(*this, buffer, count, TimeOut);
    LastError = got > 0 || count <= 0 ? FrameError::None : NoAnswerReason(*this);
    if (got > 0 && FrameHook)
        FrameHook(true, buffer, got);
    return got;
}

bool TMBUS::ReceiveLongFrameTo(std::uint8_t *buffer)
{
    BytesRead = ReceiveRaw(*this, buffer, 2, TimeOut);
    int seen = BytesRead;
    bool complete = false;
    if (BytesRead < 2) {
        LastError = NoAnswerReason(*this);
    } else if (buffer[0] != MBusLink::LongStart) {
        LastError = FrameError::BadStart;
    } else {
        // Only the length is looked at here; the decoder tests the rest of the frame.
        ExpectedLength = buffer[1] + 4;
        // A meter that has begun to answer is still talking: a long telegram at a slow
        // speed takes longer on the wire than the time-out. Abandoned, its tail would be
        // taken for the start of the next answer, and every try after it would fail too.
        const int speed = Comm != nullptr ? Comm->baudrate() : 0;
        const std::int64_t wait = TimeOut + WireTimeMs(ExpectedLength, speed);
        BytesRead = ReceiveRaw(*this, buffer + 2, ExpectedLength, wait);
        seen += BytesRead;
        complete = BytesRead == ExpectedLength;
        LastError = complete ? FrameError::None : FrameError::TooShort;
    }
    if (seen > 0 && FrameHook)
        FrameHook(true, buffer, seen);
    return complete;
}

bool TMBUS::ReceiveLongFrame()
{
    return ReceiveLongFrameTo(Frame);
}

bool TMBUS::WaitAck()
{
    BytesRead = Receive(Frame, 1);
    const bool ack = BytesRead == 1 && Frame[0] == MBusLink::Ack;
    if (BytesRead == 1 && !ack)
        LastError = FrameError::BadStart;
    return ack;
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
    return Comm != nullptr ? Comm->available() : 0;
}

void TMBUS::Flush()
{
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
    if (Comm == nullptr)
        return true;
    Clock &clock = AppClock();
    const int speed = Comm->baudrate();
    const std::int64_t quietMs = QuietLineMs(speed);
    const std::int64_t limitMs = TimeOut + WireTimeMs(LongestFrameBytes, speed);
    const std::int64_t start = clock.tickMs();
    std::int64_t lastByte = start;
    std::uint8_t scratch[FlushBufferSize];
    for (;;) {
        const int waiting = Comm->available();
        if (waiting > 0) {
            Comm->read(scratch, std::min(waiting, FlushBufferSize));
            lastByte = clock.tickMs();
        }
        if (PortLost())
            return false;
        const std::int64_t now = clock.tickMs();
        if (now - lastByte >= quietMs)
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
    while (ms > WaitSliceMs) {
        clock.sleepMs(WaitSliceMs);
        ms -= WaitSliceMs;
        clock.processEvents();
    }
    if (ms > 0)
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
