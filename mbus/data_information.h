// The data information block of a record (EN 13757-3): the DIF and its DIFEs give the
// coding of the data field, its function, storage number, tariff and subunit.
#pragma once
#include <QString>
#include <cstdint>

class TMBUS;
enum class FrameError;

namespace MBusDecode {

namespace DifCode {
// Manufacturer-specific data follow up to the end of the telegram.
constexpr std::uint8_t ManufacturerData = 0x0F;
// As ManufacturerData, and the meter has more records for the next REQ_UD2.
constexpr std::uint8_t MoreRecordsFollow = 0x1F;
constexpr std::uint8_t EightDigitBcd = 0x0C;
constexpr std::uint8_t VariableLength = 0x0D;
// Fills a telegram up; taken as a record (its next byte as VIF) where a VIF can follow.
constexpr std::uint8_t IdleFiller = 0x2F;
constexpr std::uint8_t Extension = 0x80;
constexpr std::uint8_t StorageBit = 0x40;
// At most ten DIFEs fit the standard's 41-bit storage number; an 11th is a broken record.
constexpr int MaxExtensions = 10;
}

struct DataInformation {
    std::uint8_t dif = 0;
    // DIF and DIFEs in wire order (their hex text is the record's DifText); one more than
    // the DIFEs allowed, for the one refused.
    std::uint8_t bytes[DifCode::MaxExtensions + 2] = {};
    int count = 0;
    // Ten DIFEs give 41 bits of storage number: computed in 64 bits, never overflowing.
    std::uint64_t storage = 0;
    std::uint64_t tariff = 0;
    std::uint64_t subunit = 0;
};

// Reads the DIF at bus.Pos and its DIFEs, advancing Pos and setting bus.Dif.
// FrameError::BadRecord when an 11th DIFE follows, FrameError::TooShort when a DIFE would
// lie past the user data (bus.DecodeEnd): the record cannot be read and the telegram is
// broken from there on. FrameError::None otherwise.
FrameError ReadDataInformation(TMBUS &bus, DataInformation &info);

// The translated function of the DIF (bits 5-4): "Actual", "Maximal", "Minimal", "Error".
QString FunctionText(std::uint8_t dif);

// Storage, tariff and subunit numbers in decimal, "-" for 0, for the numbers records mostly
// carry (0 to 999), as texts made once and shared by every record; null for a larger
// number, which its record composes itself.
const QString *SharedNumberText(std::uint64_t number);

} // namespace MBusDecode
