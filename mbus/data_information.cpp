// DIF and DIFE chain of a data record.
#include "mbus/data_information.h"

#include "common/lang.h"
#include "mbus/bus.h"
#include "mbus/values.h"

namespace MBusDecode {

namespace {

QString HexByte(std::uint8_t b)
{
    return QString::asprintf("%02X", b);
}

} // namespace

bool ReadDataInformation(TMBUS &bus, DataInformation &info)
{
    info = DataInformation();
    info.dif = FrameByte(bus, bus.Pos);
    ++bus.Pos;
    bus.Dif = info.dif;
    info.text = HexByte(info.dif);
    std::uint64_t storage = 0;
    std::uint8_t last = info.dif;
    for (int n = 0; (last & DifCode::Extension) != 0; ++n) {
        last = FrameByte(bus, bus.Pos);
        ++bus.Pos;
        info.text += HexByte(last);
        if (n >= DifCode::MaxExtensions)
            return false;
        storage += std::uint64_t(last & 0x0F) << (4 * n);
        info.tariff += std::uint64_t((last >> 4) & 0x03) << (2 * n);
        info.subunit += std::uint64_t((last >> 6) & 0x01) << n;
    }
    info.storage = storage * 2 + ((info.dif & DifCode::StorageBit) != 0 ? 1 : 0);
    return true;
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
