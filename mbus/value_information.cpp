// VIF and VIFE chain of a data record, and the plain-text unit.
#include "mbus/value_information.h"

#include "mbus/bus.h"
#include "mbus/definitions.h"
#include "mbus/values.h"

#include <algorithm>

namespace MBusDecode {

namespace {

// The length byte at bus.Pos and that many characters. Meters send the last character
// first, as in the text of a variable-length data field: the text is turned round.
FrameError ReadPlainTextUnit(TMBUS &bus, QString &unit)
{
    if (bus.Pos >= bus.DecodeEnd)
        return FrameError::TooShort;
    const int length = FrameByte(bus, bus.Pos);
    ++bus.Pos;
    if (length > bus.DecodeEnd - bus.Pos)
        return FrameError::TooShort;
    QByteArray text = FrameText(bus, bus.Pos, length);
    bus.Pos += length;
    std::reverse(text.begin(), text.end());
    unit = MeterText(text);
    return FrameError::None;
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
    AppendHex(info.text, info.vif);
    if (info.hasPlainText()) {
        const FrameError unit = ReadPlainTextUnit(bus, info.plainText);
        if (unit != FrameError::None)
            return unit;
    }
    std::uint8_t last = info.vif;
    for (int n = 0; (last & VifCode::Extension) != 0; ++n) {
        if (bus.Pos >= bus.DecodeEnd)
            return FrameError::TooShort;
        last = FrameByte(bus, bus.Pos);
        ++bus.Pos;
        bus.Vife = last;
        info.chain[info.count++] = last;
        AppendHex(info.text, last);
        if (n >= VifCode::MaxExtensions)
            return FrameError::BadRecord;
    }
    return FrameError::None;
}

bool IsDateVif(std::uint8_t vif)
{
    const std::uint8_t code = vif & ~VifCode::Extension;
    return code == VifCode::Date || code == VifCode::DateTime;
}

} // namespace MBusDecode
