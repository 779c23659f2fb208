// Frame handling on the meter side of the simulated bus (EN 13757-2 and the 0x72 header of
// EN 13757-3): reads the master's requests out of a byte stream and patches answer telegrams.
// Written apart from mbus/ on purpose: a mistake in the master's frame code cannot be mirrored
// here and pass unnoticed.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <cstdint>

#include "tools/meter_simulator/names.h"

namespace meter_simulator {

// What a master's frame asks for. Only frames with a correct checksum and stop byte get a kind;
// anything else on the line is noise to a meter.
enum class RequestKind {
    SndNke,                // 10 40 A CS 16
    ReqUd2,                // 10 5B/7B A CS 16
    ReqUd1,                // 10 5A/7A A CS 16
    OtherShort,            // any other short frame
    Selection,             // 68 0B 0B 68 53/73 FD 52 id(4) man(2) ver med CS 16
    SetPrimaryAddress,     // 68 06 06 68 53/73 A 51 01 7A N CS 16
    ManufacturerSpecific,  // 68 07 07 68 53/73 A 51 01 FF 08 n CS 16
    ApplicationReset,      // SND_UD with CI 0x50
    OtherSendUserData,     // any other SND_UD (C 0x53/0x73)
    OtherLong,             // a long or control frame that is not a SND_UD
};

QString RequestKindName(RequestKind kind);

// Puts text into *error when the caller asked for it; false, so a failing check returns it.
inline bool SetError(QString *error, const QString &text)
{
    if (error)
        *error = text;
    return false;
}

struct Request {
    RequestKind kind = RequestKind::OtherShort;
    QByteArray bytes;               // the whole frame as it came in
    std::uint8_t c = 0;             // C field
    std::uint8_t a = 0;             // A field
    std::uint8_t ci = 0;            // long frames only
    QByteArray data;                // long frames: the bytes after CI, up to the checksum
    bool fcb() const { return (c & 0x20) != 0; }
};

// Splits the bytes a master sends into frames. A meter listens to everything on the line, so
// wake-up bytes (0x55), noise and damaged frames are skipped byte by byte until a frame with a
// correct length, checksum and stop byte starts; a frame hidden behind noise is still found.
class RequestReader {
public:
    // A frame whose bytes stop arriving for this long is given up: a master never pauses
    // inside a frame, so the bytes were noise (or the master was cut off).
    static constexpr std::int64_t kGapUs = 100 * 1000;

    void feed(const char *data, int count, std::int64_t nowUs);
    // Gives up a half-received frame after the gap; call it whenever the line is quiet.
    void expire(std::int64_t nowUs);
    // The next complete frame, in order of arrival.
    bool next(Request &out);
    bool hasPartialFrame() const { return !m_buffer.isEmpty(); }
    std::int64_t lastByteUs() const { return m_lastByteUs; }

    int wakeUpBytes() const { return m_wakeUpBytes; }
    int noiseBytes() const { return m_noiseBytes; }

private:
    void scan();
    void dropFirstByte();

    QByteArray m_buffer;
    QList<Request> m_ready;
    std::int64_t m_lastByteUs = 0;
    int m_wakeUpBytes = 0;
    int m_noiseBytes = 0;
};

// Sorts a frame that passed the length, checksum and stop-byte tests into a Request.
Request ClassifyFrame(const QByteArray &frame);

// The 8-bit sum of frame[from] .. frame[to - 1].
std::uint8_t SumBytes(const QByteArray &frame, int from, int to);

// The identification a meter is selected by: the eight bytes after CI 0x72, in the same layout
// as the selection frame. `id` holds the eight digits as nibbles (12345678 is 0x12345678).
struct MeterIdentity {
    std::uint32_t id = 0;
    std::uint16_t manufacturer = 0;
    std::uint8_t version = 0;
    std::uint8_t medium = 0;
    bool operator==(const MeterIdentity &) const = default;
};

// Three-letter manufacturer code (EN 13757-3: 5 bits per letter, 'A' = 1) to its 16-bit form.
bool ManufacturerFromCode(const QString &code, std::uint16_t &value);
QString ManufacturerCode(std::uint16_t value);

// Whether a selection frame's data (8 bytes after CI 0x52) picks this meter: every digit of
// the identification is compared unless the selection has F there; manufacturer FFFF, version
// FF and medium FF match anything.
bool SelectionMatches(const QByteArray &selectionData, const MeterIdentity &identity);

// Helpers for answer telegrams (long frames 68 L L 68 C A CI ... CS 16).
// Checks the frame's structure: start bytes, equal lengths, size L + 6, checksum, stop byte.
bool CheckLongFrame(const QByteArray &frame, QString *error = nullptr);
// Recomputes the checksum of a long frame whose size is L + 6.
void FixChecksum(QByteArray &frame);
// Each patch keeps the frame valid (checksum fixed) and returns false, leaving the frame
// untouched, when the frame is not a long frame of the needed kind.
bool PatchAddress(QByteArray &frame, std::uint8_t address);
bool PatchControlField(QByteArray &frame, std::uint8_t c);
// CI 0x72 gets the whole identity; CI 0x73 (fixed data) carries only the identification number.
bool PatchIdentity(QByteArray &frame, const MeterIdentity &identity);
bool ReadIdentity(const QByteArray &frame, MeterIdentity &identity);
// Announces (DIF 0x1F) or withdraws (DIF 0x0F) further telegrams in a CI 0x72 telegram. The
// records are walked to find an existing 0x0F/0x1F; without one, 0x1F is appended after the
// last record. False when the records cannot be walked or the frame has no room.
bool SetMoreRecordsFollow(QByteArray &frame, bool more, QString *error = nullptr);
// Index of the 0x0F/0x1F DIF in a CI 0x72 telegram, -1 when there is none; false when the
// records cannot be walked.
bool FindManufacturerDif(const QByteArray &frame, int &index, QString *error = nullptr);

} // namespace meter_simulator
