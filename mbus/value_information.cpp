// VIF and VIFE chain of a data record, the plain-text unit, and what the VIFEs mean.
#include "mbus/value_information.h"

#include "mbus/names.h"

namespace mbus {

namespace MBusDecode {

namespace {

// First-extension (0xFD) codes that are points in time.
constexpr std::uint8_t TariffStart = 0x30;
constexpr std::uint8_t BatteryChange = 0x70;
// Combinable VIFEs: the next one is of the combinable extension table.
constexpr std::uint8_t CombinableExtension = 0x7C;
// Combinable VIFEs that are points in time.
constexpr std::uint8_t StartDateOf = 0x39;
constexpr std::uint8_t EndDateOf = 0x13;   // of the combinable extension table
// Record error codes: 0x00 is "no error".
constexpr std::uint8_t FirstErrorCode = 0x01;
constexpr std::uint8_t LastErrorCode = 0x1F;
// Per second ... per revolution, per pulse, per litre ... per ampere, multiplied by s, s/V, s/A.
constexpr std::uint8_t FirstOtherQuantity = 0x20;
constexpr std::uint8_t LastOtherQuantity = 0x38;
// Limit values, the counts and durations of their exceeds, values during an exceed.
constexpr std::uint8_t FirstLimitCode = 0x40;
constexpr std::uint8_t LastLimitCode = 0x6F;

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

bool IsExtensionTable(std::uint8_t vif)
{
    return vif == VifCode::FirstExtensionTable || vif == VifCode::SecondExtensionTable;
}

} // namespace

RecordFault ReadValueInformation(const TelegramBytes &bytes, int &pos, ValueInformation &info)
{
    info = ValueInformation();
    if (pos >= bytes.end())
        return RecordFault::Cut;
    info.vif = bytes.at(pos++);
    info.chain[info.count++] = info.vif;
    if (info.hasPlainText()) {
        // The length byte and that many characters, before the VIFEs.
        if (pos >= bytes.end())
            return RecordFault::Cut;
        info.plainTextLength = bytes.at(pos++);
        if (info.plainTextLength > bytes.end() - pos)
            return RecordFault::Cut;
        info.plainTextStart = pos;
        pos += info.plainTextLength;
    }
    std::uint8_t last = info.vif;
    for (int n = 0; (last & VifCode::Extension) != 0; ++n) {
        if (pos >= bytes.end())
            return RecordFault::Cut;
        last = bytes.at(pos++);
        info.chain[info.count++] = last;
        if (n >= VifCode::MaxExtensions)
            return RecordFault::TooManyVifes;
    }
    return RecordFault::None;
}

int FirstCombinable(const std::uint8_t *chain, int count)
{
    if (count == 0 || (chain[0] & ~VifCode::Extension) == VifCode::ManufacturerSpecific)
        return count;
    return IsExtensionTable(chain[0]) ? 2 : 1;
}

ExtensionMeaning ExtensionMeaningOf(const std::uint8_t *chain, int count)
{
    ExtensionMeaning meaning;
    for (int i = FirstCombinable(chain, count); i < count; ++i) {
        const std::uint8_t code = chain[i] & ~VifCode::Extension;
        if (code == VifCode::ManufacturerSpecific)
            break;
        if (code == CombinableExtension) {
            ++i;
            continue;
        }
        if (code >= FirstErrorCode && code <= LastErrorCode) {
            if (meaning.errorCode == 0)
                meaning.errorCode = code;
            continue;
        }
        const bool otherQuantity = (code >= FirstOtherQuantity && code <= LastOtherQuantity)
                                   || (code >= FirstLimitCode && code <= LastLimitCode && !IsDateVife(code));
        if (otherQuantity && meaning.quantityChange < 0)
            meaning.quantityChange = i;
    }
    return meaning;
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
    if (IsExtensionTable(vif) && count >= 2) {
        const std::uint8_t table = chain[1] & ~VifCode::Extension;
        if (vif == VifCode::FirstExtensionTable && (table == TariffStart || table == BatteryChange))
            return DatePoint{DateCoding::DateTime, 1};
    }
    for (int i = FirstCombinable(chain, count); i < count; ++i) {
        const std::uint8_t vife = chain[i] & ~VifCode::Extension;
        if (vife == VifCode::ManufacturerSpecific)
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

} // namespace mbus
