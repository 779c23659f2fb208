// The telegram decoder: a meter's RSP_UD answer (EN 13757-2/-3) in, the decoded telegram
// out: its header, up to 64 records each with its own status, and the reason it was
// refused. A plain function of the bytes, the definition index and today; the bus object
// copies its result into the fields the callers read (TMBUS::DecodeFrame).
#pragma once
#include "mbus/records.h"
#include "mbus/refusal.h"

#include <QByteArray>
#include <QDate>
#include <QString>
#include <cstdint>
#include <vector>

#include "mbus/names.h"

namespace mbus {

namespace MBusDecode {

class DefinitionIndex;

namespace Telegram {
constexpr std::uint8_t VariableDataCI = 0x72;
constexpr std::uint8_t FixedDataCI = 0x73;

// Offsets from the first start byte.
constexpr int ControlOffset = 4;
constexpr int CiOffset = 6;
constexpr int IdOffset = 7;
constexpr int ManufacturerOffset = 11;
constexpr int MediumOffset = 14;
constexpr int StatusOffset = 16;
constexpr int RecordsOffset = 19;

// Smallest L field that holds C, A and CI; C, A, CI and the identification number; the
// whole variable-data header; the whole fixed structure.
constexpr int MinCiLength = 3;
constexpr int MinIdentificationLength = 7;
constexpr int MinVariableDataLength = 15;
constexpr int MinFixedDataLength = 19;

// The slots of the bus object: records after them are counted, not kept.
constexpr int MaxRecords = 64;
}

// RSP_UD with or without the access-demand (0x20) and data-flow-control (0x10) bits:
// meters set them freely, and all four forms carry the same data.
bool IsRspUdControl(std::uint8_t control);

// The three letters of an EN 13757-3 manufacturer number. The first letter is not
// masked to five bits (a set top bit gives a lower-case letter); a control character
// that an odd number would give becomes a blank.
QString ManufacturerLetters(std::uint16_t number);

struct DecodedTelegram {
    // Refused: refusal.refused(). The records before a broken one stay.
    Refusal refusal;
    // The frame passed the link tests and is long enough to hold an identification:
    // ci, id and fabricationNumber are set.
    bool identified = false;
    int ci = 0;
    QString id;                 // eight hex digits, most significant first
    QString fabricationNumber;  // the id, or the meter's own fabrication-number record
    // CI 0x72 or 0x73 was decoded: manufacturer and status are set.
    bool hasHeader = false;
    QString manufacturer;       // three letters; three blanks for the fixed structure
    std::uint8_t status = 0;    // the status byte (fixed structure: 1 when not 0)
    // CI 0x72 only: medium and the definition file's texts, and the walk's end.
    bool variableData = false;
    std::uint8_t medium = 0;
    QString meterType;
    QString manufacturerName;
    bool moreRecords = false;   // 0x1F: the meter has more records for the next REQ_UD2
    // The DIF that ended the walk: 0x0F (manufacturer data follow), 0x1F, or 0 where the
    // user data ran out.
    std::uint8_t closingDif = 0;
    std::vector<TMBUSVelicina> records;   // at most Telegram::MaxRecords
    int recordsLeftOut = 0;               // whole records after the slots

    bool decoded() const { return !refusal.refused(); }
};

// Decodes the long frame of `count` bytes received (count may exceed the frame: the rest is
// not read). `today` gives the year of dates that recur every year.
DecodedTelegram DecodeTelegram(const std::uint8_t *frame, int count, const DefinitionIndex &definitions,
                               QDate today);
DecodedTelegram DecodeTelegram(const QByteArray &frame, const DefinitionIndex &definitions, QDate today);

// A record's reason for having no value, for a log ("data error", "no data"); empty for
// a record with a value. Translated where `translated`.
QString NoValueText(const TMBUSVelicina &record, bool translated);

} // namespace MBusDecode

} // namespace mbus
