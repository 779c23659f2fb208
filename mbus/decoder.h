// The long-frame header of a meter's RSP_UD answer (EN 13757-2/-3) as the decoder
// tests it before the records of a variable-data telegram are walked.
#pragma once
#include <QByteArray>
#include <QString>
#include <cstdint>

class TMBUS;

namespace MBusDecode {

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
}

// RSP_UD with or without the access-demand (0x20) and data-flow-control (0x10) bits:
// meters set them freely, and all four forms carry the same data.
bool IsRspUdControl(std::uint8_t control);

// The three letters of an EN 13757-3 manufacturer number. The first letter is not
// masked to five bits (a set top bit gives a lower-case letter); a control character
// that an odd number would give becomes a blank.
QString ManufacturerLetters(std::uint16_t number);

// Texts the decoder composes (DIF and VIF texts of several bytes, names with a suffix,
// large numbers, variable-length texts, the identification), each in storage the bus
// object keeps from one decode to the next: a record field lets go of its storage before
// the text is written, so the storage is written in place and the decode needs no heap,
// unless a caller still holds a copy of the old text (which it keeps unchanged).
struct ComposedTexts {
    struct Slot {
        QString name, difText, vifText, tariffText, storageText, subunitText, text;
    };
    static constexpr int Records = 64;   // TMBUS::MaxRecords
    Slot records[Records];
    QString id, fabricationNumber, manufacturer;
};

// Puts a telegram as it came off the line into the bus object's buffer, the rest of the
// buffer cleared, and sets FrameLength; false, and nothing changed, when it does not fit.
// For telegrams that never crossed a line: the fuzzer, the benchmark, tests.
bool LoadTelegram(TMBUS &bus, const QByteArray &bytes);

} // namespace MBusDecode
