// The value information block of a record (EN 13757-3): the VIF and its VIFEs, whose hex
// text is the definition file's key, and the plain-text unit that follows VIF 0x7C/0xFC.
#pragma once
#include <QString>
#include <cstdint>

class TMBUS;
enum class FrameError;

namespace MBusDecode {

enum class DateCoding;

namespace VifCode {
constexpr std::uint8_t Extension = 0x80;
constexpr std::uint8_t Date = 0x6C;               // type G
constexpr std::uint8_t DateTime = 0x6D;           // type F, or type I in six bytes
constexpr std::uint8_t FabricationNumber = 0x78;
// The unit is a text in the telegram, right after the VIF (and before its VIFEs).
constexpr std::uint8_t PlainText = 0x7C;
constexpr int MaxExtensions = 10;
}

struct ValueInformation {
    std::uint8_t vif = 0;
    // VIF and VIFEs in wire order (their hex text, "FB0D", is the record's VifText and the
    // definition file's key); one more than the VIFEs allowed, for the one refused.
    std::uint8_t chain[VifCode::MaxExtensions + 2] = {};
    int count = 0;
    // The plain-text unit's characters in the telegram, as they came (last one first).
    int plainTextStart = 0;
    int plainTextLength = 0;

    bool hasPlainText() const { return (vif & ~VifCode::Extension) == VifCode::PlainText; }
    // The quantity, whatever the extension bit says about VIFEs (0xEC is a date as 0x6C).
    std::uint8_t code() const { return vif & ~VifCode::Extension; }
};

// Reads the VIF at bus.Pos, the plain-text unit after a VIF 0x7C or 0xFC, and the VIFEs,
// advancing Pos and setting bus.Vif and bus.Vife. FrameError::BadRecord when an 11th VIFE
// follows, FrameError::TooShort when a byte of it would lie past the user data
// (bus.DecodeEnd); FrameError::None otherwise.
FrameError ReadValueInformation(TMBUS &bus, ValueInformation &info);

// Where a VIF chain says that its data field holds a point in time (EN 13757-3): the
// coding, and the index in the chain of the byte that says so.
struct DatePoint {
    DateCoding coding;
    int index = -1;
};
// The date VIFs 0x6C and 0x6D; the first extension's 0x30 (start of tariff) and 0x70
// (battery change); the combinable VIFEs 0x39 (start date of), 0x42-0x4F with bit 1 set
// (date of begin or end of the first or last limit exceed), 0x6A, 0x6B, 0x6E, 0x6F (date
// of begin or end of the first or last ...), and 0x13 of the combinable extension table
// (end date of). A date point names the data field's coding whatever quantity the VIF
// before it has. Nothing after a manufacturer-specific VIFE (0x7F) counts.
DatePoint DatePointOf(const std::uint8_t *chain, int count);

} // namespace MBusDecode
