// VIF and VIFE chain of a data record, and the plain-text unit.
#include "mbus/value_information.h"

#include "mbus/bus.h"
#include "mbus/values.h"

namespace MBusDecode {

bool ReadValueInformation(TMBUS &bus, ValueInformation &info)
{
    info = ValueInformation();
    info.vif = FrameByte(bus, bus.Pos);
    ++bus.Pos;
    bus.Vif = info.vif;
    info.text = QString::asprintf("%02X", info.vif);
    std::uint8_t last = info.vif;
    for (int n = 0; (last & VifCode::Extension) != 0; ++n) {
        last = FrameByte(bus, bus.Pos);
        ++bus.Pos;
        bus.Vife = last;
        info.text += QString::asprintf("%02X", last);
        if (n >= VifCode::MaxExtensions)
            return false;
    }
    return true;
}

QString ReadPlainTextUnit(TMBUS &bus)
{
    const int length = FrameByte(bus, bus.Pos);
    ++bus.Pos;
    const QByteArray text = FrameText(bus, bus.Pos, length);
    bus.Pos += length;
    return MeterText(text);
}

bool IsDateVif(std::uint8_t vif)
{
    return vif == VifCode::Date || vif == VifCode::DateTime;
}

} // namespace MBusDecode
