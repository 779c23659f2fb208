// VIF and VIFE chain of a data record, and the plain-text unit.
#include "mbus/value_information.h"

#include "mbus/bus.h"
#include "mbus/definitions.h"
#include "mbus/values.h"

namespace MBusDecode {

namespace {

// First-extension (0xFD) codes that are points in time.
constexpr std::uint8_t TariffStart = 0x30;
constexpr std::uint8_t BatteryChange = 0x70;
constexpr std::uint8_t FirstExtensionTable = 0xFD;
constexpr std::uint8_t SecondExtensionTable = 0xFB;
// Combinable VIFEs: the next one is of the combinable extension table; the ones after this
// one are the manufacturer's.
constexpr std::uint8_t CombinableExtension = 0x7C;
constexpr std::uint8_t ManufacturerSpecific = 0x7F;
// Combinable VIFEs that are points in time.
constexpr std::uint8_t StartDateOf = 0x39;
constexpr std::uint8_t EndDateOf = 0x13;   // of the combinable extension table

bool IsDateVife(std::uint8_t code)
{
    // E100 uf1b: date (/time) of begin or end of the first or last lower or upper limit exceed.
    if ((code & 0xF2) == 0x42)
        return true;
    // E110 1f1b: date (/time) of begin or end of the first or last ...
    if ((code & 0xFA) == 0x6A)
        return true;
    return code == StartDateOf;
}

} // namespace

FrameError ReadValueInformation(TMBUS &bus, ValueInformation &info)
{
    info = ValueInformation();
    if (bus.Pos >= bus.DecodeEnd)
        return FrameError::TooShort;
    info.vif = FrameByte(bus, bus.Pos);
    ++bus.Pos;
    bus.Vif = info.vif;
    info.chain[info.count++] = info.vif;
    if (info.hasPlainText()) {
        // The length byte and that many characters, before the VIFEs.
        if (bus.Pos >= bus.DecodeEnd)
            return FrameError::TooShort;
        info.plainTextLength = FrameByte(bus, bus.Pos);
        ++bus.Pos;
        if (info.plainTextLength > bus.DecodeEnd - bus.Pos)
            return FrameError::TooShort;
        info.plainTextStart = bus.Pos;
        bus.Pos += info.plainTextLength;
    }
    std::uint8_t last = info.vif;
    for (int n = 0; (last & VifCode::Extension) != 0; ++n) {
        if (bus.Pos >= bus.DecodeEnd)
            return FrameError::TooShort;
        last = FrameByte(bus, bus.Pos);
        ++bus.Pos;
        bus.Vife = last;
        info.chain[info.count++] = last;
        if (n >= VifCode::MaxExtensions)
            return FrameError::BadRecord;
    }
    return FrameError::None;
}

DatePoint DatePointOf(const std::uint8_t *chain, int count)
{
    if (count <= 0)
        return DatePoint{DateCoding::None};
    const std::uint8_t vif = chain[0];
    const std::uint8_t code = vif & ~VifCode::Extension;
    if (code == VifCode::Date)
        return DatePoint{DateCoding::Date, 0};
    if (code == VifCode::DateTime)
        return DatePoint{DateCoding::DateTime, 0};
    if (code == ManufacturerSpecific)
        return DatePoint{DateCoding::None};
    int first = 1;
    if (vif == FirstExtensionTable || vif == SecondExtensionTable) {
        if (count < 2)
            return DatePoint{DateCoding::None};
        const std::uint8_t table = chain[1] & ~VifCode::Extension;
        if (vif == FirstExtensionTable && (table == TariffStart || table == BatteryChange))
            return DatePoint{DateCoding::DateTime, 1};
        first = 2;
    }
    for (int i = first; i < count; ++i) {
        const std::uint8_t vife = chain[i] & ~VifCode::Extension;
        if (vife == ManufacturerSpecific)
            break;
        if (vife == CombinableExtension) {
            if (i + 1 < count && (chain[i + 1] & ~VifCode::Extension) == EndDateOf)
                return DatePoint{DateCoding::DateTime, i + 1};
            ++i;
            continue;
        }
        if (IsDateVife(vife))
            return DatePoint{DateCoding::DateTime, i};
    }
    return DatePoint{DateCoding::None};
}

} // namespace MBusDecode
