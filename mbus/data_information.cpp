// DIF and DIFE chain of a data record.
#include "mbus/data_information.h"

#include "common/lang.h"

#include "mbus/names.h"

namespace mbus {

namespace MBusDecode {

bool IsReservedSpecialFunction(std::uint8_t dif)
{
    // Only the low nibble picks the special-function field; the three full DIF values excluded
    // next are the known special functions.
    if ((dif & 0x0F) != DifCode::SpecialFunctionField)
        return false;
    return dif != DifCode::ManufacturerData && dif != DifCode::MoreRecordsFollow && dif != DifCode::IdleFiller;
}

RecordFault ReadDataInformation(const TelegramBytes &bytes, int &pos, DataInformation &info)
{
    // Cleared first, so a refused record leaves none of the previous record's fields behind.
    info = DataInformation();
    if (pos >= bytes.end())
        return RecordFault::Cut;
    info.dif = bytes.at(pos++);
    info.bytes[info.count++] = info.dif;
    std::uint64_t storage = 0;
    std::uint8_t last = info.dif;
    // The n-th DIFE adds its 4 storage bits, 2 tariff bits and 1 subunit bit above those of the
    // DIFEs before it.
    for (int n = 0; (last & DifCode::Extension) != 0; ++n) {
        if (pos >= bytes.end())
            return RecordFault::Cut;
        last = bytes.at(pos++);
        info.bytes[info.count++] = last;
        // The 11th DIFE is stored in bytes before the refusal, so the record's text still shows
        // it.
        if (n >= DifCode::MaxExtensions)
            return RecordFault::TooManyDifes;
        storage += std::uint64_t(last & 0x0F) << (4 * n);
        info.tariff += std::uint64_t((last >> 4) & 0x03) << (2 * n);
        info.subunit += std::uint64_t((last >> 6) & 0x01) << n;
    }
    // The DIF's storage bit is the lowest bit: DIF 0xC4 then DIFE 0x01 gives 1 * 2 + 1 = 3.
    info.storage = storage * 2 + ((info.dif & DifCode::StorageBit) != 0 ? 1 : 0);
    return RecordFault::None;
}

QString FunctionText(std::uint8_t dif)
{
    switch ((dif >> 4) & 0x03) {
    case 0:
        return Translate(QStringLiteral("Actual"));
    case 1:
        return Translate(QStringLiteral("Maximal"));
    case 2:
        return Translate(QStringLiteral("Minimal"));
    default:
        return Translate(QStringLiteral("Error"));
    }
}

} // namespace MBusDecode

} // namespace mbus
