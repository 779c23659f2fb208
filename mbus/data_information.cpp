// DIF and DIFE chain of a data record.
#include "mbus/data_information.h"

#include "common/lang.h"
#include "mbus/bus.h"
#include "mbus/definitions.h"
#include "mbus/values.h"

namespace MBusDecode {

FrameError ReadDataInformation(TMBUS &bus, DataInformation &info)
{
    info = DataInformation();
    if (bus.Pos >= bus.DecodeEnd)
        return FrameError::TooShort;
    info.dif = FrameByte(bus, bus.Pos);
    ++bus.Pos;
    bus.Dif = info.dif;
    AppendHex(info.text, info.dif);
    std::uint64_t storage = 0;
    std::uint8_t last = info.dif;
    for (int n = 0; (last & DifCode::Extension) != 0; ++n) {
        if (bus.Pos >= bus.DecodeEnd)
            return FrameError::TooShort;
        last = FrameByte(bus, bus.Pos);
        ++bus.Pos;
        AppendHex(info.text, last);
        if (n >= DifCode::MaxExtensions)
            return FrameError::BadRecord;
        storage += std::uint64_t(last & 0x0F) << (4 * n);
        info.tariff += std::uint64_t((last >> 4) & 0x03) << (2 * n);
        info.subunit += std::uint64_t((last >> 6) & 0x01) << n;
    }
    info.storage = storage * 2 + ((info.dif & DifCode::StorageBit) != 0 ? 1 : 0);
    return FrameError::None;
}

QString FunctionText(std::uint8_t dif)
{
    switch ((dif >> 4) & 0x03) {
    case 0:
        return Translate("Actual");
    case 1:
        return Translate("Maximal");
    case 2:
        return Translate("Minimal");
    default:
        return Translate("Error");
    }
}

QString NumberOrDash(std::uint64_t number)
{
    return number == 0 ? QStringLiteral("-") : QString::number(number);
}

} // namespace MBusDecode
