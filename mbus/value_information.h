// The value information block of a record (EN 13757-3): the VIF and its VIFEs, whose hex
// text is the definition file's key, and the plain-text unit that follows VIF 0x7C.
#pragma once
#include <QString>
#include <cstdint>

class TMBUS;

namespace MBusDecode {

namespace VifCode {
constexpr std::uint8_t Extension = 0x80;
constexpr std::uint8_t Date = 0x6C;               // type G
constexpr std::uint8_t DateTime = 0x6D;           // type F
constexpr std::uint8_t FabricationNumber = 0x78;
// The unit is a text in the telegram, right after the VIF.
constexpr std::uint8_t PlainText = 0x7C;
constexpr int MaxExtensions = 10;
}

struct ValueInformation {
    std::uint8_t vif = 0;
    QString text;   // VIF and VIFEs as upper-case hex, wire order ("FB0D")
};

// Reads the VIF at bus.Pos and its VIFEs, advancing Pos and setting bus.Vif and bus.Vife.
// False when an 11th VIFE follows: the record cannot be read.
bool ReadValueInformation(TMBUS &bus, ValueInformation &info);

// The length byte at bus.Pos and that many characters, in the order they arrive
// (unlike the text of a variable-length data field, these are not reversed).
QString ReadPlainTextUnit(TMBUS &bus);

// Dates and date-times are decoded as such only under their own VIFs.
bool IsDateVif(std::uint8_t vif);

} // namespace MBusDecode
