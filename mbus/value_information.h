// The value information block of a record (EN 13757-3): the VIF and its VIFEs, whose hex
// text is the definition file's key, the plain-text unit that follows VIF 0x7C/0xFC, and
// what the combinable VIFEs say: an error instead of a value, another quantity, a point
// in time.
#pragma once
#include "mbus/refusal.h"
#include "mbus/telegram_bytes.h"

#include <cstdint>

#include "mbus/names.h"

namespace mbus {

namespace MBusDecode {

// How a date or date-time point is coded in its data field: a date (type G in 2 bytes,
// also type F in 4) under VIF 0x6C, or a date and time (types G, F and I in 2, 4 and 6
// bytes, a time of day of type J in 3) under VIF 0x6D and every extension that names a
// time point.
enum class DateCoding { None, Date, DateTime };

namespace VifCode {
constexpr std::uint8_t Extension = 0x80;
constexpr std::uint8_t Date = 0x6C;               // type G
constexpr std::uint8_t DateTime = 0x6D;           // type F, I in six bytes, J (time) in three
constexpr std::uint8_t FabricationNumber = 0x78;
// The unit is a text in the telegram, right after the VIF (and before its VIFEs).
constexpr std::uint8_t PlainText = 0x7C;
// As a VIF: the record is the manufacturer's own; as a VIFE: the VIFEs after it are.
constexpr std::uint8_t ManufacturerSpecific = 0x7F;
// VIFs whose first VIFE picks a code of another table: combinable VIFEs come after it.
constexpr std::uint8_t FirstExtensionTable = 0xFD;
constexpr std::uint8_t SecondExtensionTable = 0xFB;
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

// Reads the VIF at `pos`, the plain-text unit after a VIF 0x7C or 0xFC, and the VIFEs,
// advancing `pos`. RecordFault::TooManyVifes when an 11th VIFE follows, RecordFault::Cut
// when a byte of it would lie past the user data (bytes.end()); RecordFault::None otherwise.
RecordFault ReadValueInformation(const TelegramBytes &bytes, int &pos, ValueInformation &info);

// Index of the first VIFE of the chain that is a combinable one (after the VIF, or after
// the table code of 0xFB and 0xFD); the chain's length when none can be (a manufacturer's
// VIF 0x7F).
int FirstCombinable(const std::uint8_t *chain, int count);

// What the combinable VIFEs of a chain say beyond the VIF's quantity (EN 13757-3). Nothing
// after a manufacturer-specific VIFE (0x7F) counts, nor the code after 0x7C (the
// combinable extension table).
struct ExtensionMeaning {
    // A record error code (0x01 to 0x1F): the meter sends an error instead of the value.
    int errorCode = 0;
    // Index in the chain of the first VIFE that makes the value another quantity: per time
    // unit (0x20-0x27), per pulse or per unit of another quantity (0x28-0x35), multiplied by
    // a time or a voltage (0x36-0x38), a limit value, its count or duration (0x40-0x6F but
    // the points in time among them). -1 when there is none.
    int quantityChange = -1;
};
ExtensionMeaning ExtensionMeaningOf(const std::uint8_t *chain, int count);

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

} // namespace mbus
