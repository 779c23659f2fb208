// The value information block of a record (EN 13757-3): the VIF and its VIFEs, whose hex
// text is the definition file's key, and the plain-text unit that follows VIF 0x7C/0xFC.
#pragma once
#include <QString>
#include <cstdint>

class TMBUS;
enum class FrameError;

namespace MBusDecode {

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
    // VIF and VIFEs in wire order; one more than the VIFEs allowed, for the one refused.
    std::uint8_t chain[VifCode::MaxExtensions + 2] = {};
    int count = 0;
    QString text;   // the chain as upper-case hex ("FB0D")
    QString plainText;   // the plain-text unit, readable (empty without one)

    bool hasPlainText() const { return (vif & ~VifCode::Extension) == VifCode::PlainText; }
    // The quantity, whatever the extension bit says about VIFEs (0xEC is a date as 0x6C).
    std::uint8_t code() const { return vif & ~VifCode::Extension; }
};

// Reads the VIF at bus.Pos, the plain-text unit after a VIF 0x7C or 0xFC, and the VIFEs,
// advancing Pos and setting bus.Vif and bus.Vife. FrameError::BadRecord when an 11th VIFE
// follows, FrameError::TooShort when a byte of it would lie past the user data
// (bus.DecodeEnd); FrameError::None otherwise.
FrameError ReadValueInformation(TMBUS &bus, ValueInformation &info);

// Dates and date-times are decoded as such only under their own VIFs, with or without
// the extension bit.
bool IsDateVif(std::uint8_t vif);

} // namespace MBusDecode
