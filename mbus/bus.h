// The station's one M-Bus master (EN 13757-2): builds and sends frames, receives answers
// with a time-out, sends the wake-up burst, and holds what the decoder fills.
// Link operations live in bus.cpp; the decoding members in the decoder files.
#pragma once
#include "mbus/records.h"
#include "mbus/refusal.h"
#include "mbus/serial_port.h"
#include <QByteArray>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "mbus/names.h"

namespace common { class IniFile; }

namespace mbus {

namespace MBusDecode {
class DefinitionIndex;
}

// Why the last receive or decode failed; travels beside the bool results.
enum class FrameError {
    None, TimeOut, BadStart, BadLength, BadChecksum, BadStop, WrongControlField,
    WrongCI, TooShort, NotOpen, BadAddress,
    WrongSender, // an answer from another meter than the one asked (a late answer)
    BadRecord,  // a data record with more than 10 DIFEs or VIFEs, or a reserved variable length
    PortLost,   // the port's device went away (SerialPort::isLost)
    Repeated,   // the meter's previous telegram again, though the frame count bit was toggled
    Cancelled   // TMBUS::Cancelled: the program is closing, nothing more is asked
};

// A time-out or transmit pause from the settings for the bus object's 16-bit fields: a
// setting above 65535 ms waits the longest the bus can, never a wrapped-around short wait.
std::uint16_t BusMilliseconds(int ms);

// Bits one byte takes on the line: start bit, 8 data bits, even parity, stop bit.
constexpr int BitsPerByteOnWire = 11;
// Milliseconds that `bytes` bytes take on the line at the given speed, rounded up; 0 for an
// unknown speed.
std::int64_t WireTimeMs(int bytes, int bitsPerSecond);
// The longest long frame: 255 bytes from C on, its four-byte head, checksum and stop byte.
constexpr int LongestFrameBytes = 261;
// How long the line must stay without a byte before a meter counts as done talking: 33 bit
// times (EN 13757-2's idle line before a new frame), never below 50 ms, which also covers
// the delivery latency of USB adapters.
std::int64_t QuietLineMs(int bitsPerSecond);
// What is left of timeOutMs counted from `start` (program clock, ms); 0 once it has passed.
std::int64_t TimeLeftMs(std::int64_t start, std::int64_t timeOutMs);

class TMBUS {
public:
    static constexpr int MaxRecords = 64;
    static constexpr int FrameSize = 1032;

    SerialPort *Comm = nullptr;
    std::uint8_t Address = 0;
    int CI = 0;
    std::uint8_t Medium = 0;
    QString MeterType;
    QString ManufacturerName;
    TMBUSVelicina Records[MaxRecords];
    int RecordCount = 0;
    // Records of the last decoded telegram beyond the MaxRecords slots, counted but not kept.
    int RecordsLeftOut = 0;
    std::uint8_t Frame[FrameSize] = {};
    std::uint16_t TimeOut = 500;
    std::uint16_t CommandPause = 50;
    QString Manufacturer;
    QString Id;
    QString FabricationNumber;
    QString SecondaryAddress;
    std::uint8_t Status = 0;
    IniFile *DefinitionFile = nullptr;
    bool ParityError = false;
    bool MoreRecords = false;
    int BytesWritten = 0;
    int BytesRead = 0;
    int ExpectedLength = 0;
    // Bytes of the received telegram in Frame; the next decode refuses a frame whose length
    // field claims more, and puts it back to the whole buffer. Whoever fills Frame may set it.
    int FrameLength = FrameSize;
    // The bytes of the long frame last received into Frame (ExpectedLength + 2 of them).
    QByteArray FrameBytes() const;

    // Decoder: the index of DefinitionFile, and the file it was built from.
    std::shared_ptr<const MBusDecode::DefinitionIndex> m_definitionIndex;
    const IniFile *m_indexedFile = nullptr;

    // Reason of the last failed receive or decode (FrameError::None after success).
    FrameError LastError = FrameError::None;
    // Why the last decode refused its telegram, and where its records broke; nothing after a
    // decoded one. Whoever wants to know whether any answer came and was refused clears it
    // before asking.
    MBusDecode::Refusal LastRefusal;
    // A try saw bytes that answer nothing (a garbled, cut or foreign answer): whoever sent
    // them may still be talking, so the next frame goes out only once the line is quiet.
    bool LineUnsettled = false;
    // A meter answered late, on a retry: the answers it still owes to the earlier tries may
    // come until this tick of the program clock (0: none owed). The next frame goes out only
    // after it, on a quiet line.
    std::int64_t OwedAnswersUntil = 0;
    // When the last frame was written (program clock, ms).
    std::int64_t LastSendTick = 0;
    // Bytes skipped in front of answers since the bus object was made (a late 0xE5, junk, a
    // cut echo); callers log the difference over a conversation.
    std::int64_t StrayBytes = 0;
    // Echoes of the station's own frames dropped since the bus object was made: many level
    // converters hand every byte the master sends back to it.
    std::int64_t EchoesDropped = 0;
    // Set when the program is asked to close during a conversation: every wait ends at once
    // and no further try is made (FrameError::Cancelled).
    bool Cancelled = false;
    // Sees every frame in (incoming = true) and out; for tests and debugging.
    std::function<void(bool incoming, const std::uint8_t *data, int count)> FrameHook;

    // Link layer (bus.cpp)
    bool Attach(SerialPort *comm);
    bool Open();
    void Close();
    void SetPort(int comNumber);
    void SetBaudrate(int bitsPerSecond);
    void SetTimeout(std::uint16_t ms);
    void SetAddress(std::uint8_t address);
    // Waits CommandPause, drops what the port received so far, then writes. When the line is
    // unsettled, answers are owed or bytes came in meanwhile, it first waits for a quiet line
    // (WaitQuietLine). The next receive drops the frame's echo, should the line give one.
    bool Send(const std::uint8_t *bytes, int count);
    // Drops whatever arrives until OwedAnswersUntil has passed and no byte has come for
    // QuietLineMs, but waits no longer than that plus TimeOut plus the wire time of the
    // longest frame, so that a line that never goes quiet still lets the run move on. True
    // when the line went quiet. Clears LineUnsettled and OwedAnswersUntil.
    bool WaitQuietLine();
    // Each receive first drops the echo of the frame just sent (counted in EchoesDropped);
    // the time-out then counts from the end of the echo.
    int Receive(std::uint8_t *buffer, int count);
    // Bytes in front of the long frame's start 68 L L 68 (a late 0xE5, junk, a 0x68 without
    // its head) are skipped until the start comes or TimeOut has passed, and counted in
    // StrayBytes; only stray bytes and no start end with FrameError::BadStart. The rest of
    // the frame may take TimeOut plus the time its announced bytes need on the wire.
    bool ReceiveLongFrameTo(std::uint8_t *buffer);
    // The same with another time for the start to come (what is left of a try).
    bool ReceiveLongFrameWithin(std::uint8_t *buffer, std::int64_t startTimeOutMs);
    bool ReceiveLongFrame();
    // 0xE5 within TimeOut; other bytes before it are skipped and counted (FrameError::BadStart
    // when only they came).
    bool WaitAck();
    bool WaitAnyByte();
    // Received bytes waiting, the one a receive looked at and left included.
    int Available();
    // True once the port's device has gone away; every wait then ends at once.
    bool PortLost() const;
    void Flush();
    void WaitMs(int ms);
    bool SndNke();
    bool ReqUd2(std::uint8_t fcb);
    bool SelectSecondary(const std::uint8_t id[4]);
    bool SelectSecondaryText(const QString &text);
    bool SelectStoredSecondary();
    bool SetPrimaryAddressBroadcast(std::uint8_t newAddress);
    bool SetPrimaryAddress(std::uint8_t oldAddress, std::uint8_t newAddress);
    bool SendSelFrame(std::uint8_t n);
    void WakeUp(int count);
    QString IdText() const;
    bool IdIsNumeric() const;

    // Decoder (bus_decode.cpp): decodes the telegram in Frame with MBusDecode::DecodeTelegram
    // and copies the result into RecordCount, Records, RecordsLeftOut, MoreRecords, CI, the
    // identification texts, Medium, MeterType, ManufacturerName and Status, as far as the
    // telegram got (a refused frame keeps the identification of the last one that passed
    // the link tests). LastError and LastRefusal say why a telegram was refused.
    bool DecodeFrame();
    // The definition file's index, built when DefinitionFile is first used or changed.
    const MBusDecode::DefinitionIndex &IndexedDefinitions();
    // Builds the index anew; whoever changes the definition file's contents in place calls it.
    void IndexDefinitions();

    // Link layer state of bus.cpp: the frame last sent, for recognising its echo, and one
    // byte a receive has looked at and left for the next.
    std::uint8_t m_sent[FrameSize] = {};
    int m_sentCount = 0;
    bool m_echoPossible = false;
    int m_heldByte = -1;
};

// The program-wide bus object; the station's main window creates it.
extern TMBUS *MBUS;

namespace MBusDecode {
// Puts a telegram as it came off the line into the bus object's buffer, the rest of the
// buffer cleared, and sets FrameLength; false, and nothing changed, when it does not fit.
// For telegrams that never crossed a line: tests of the bus object's decode.
bool LoadTelegram(TMBUS &bus, const QByteArray &bytes);
}

} // namespace mbus
