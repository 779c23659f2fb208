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
    info.bytes[info.count++] = info.dif;
    std::uint64_t storage = 0;
    std::uint8_t last = info.dif;
    for (int n = 0; (last & DifCode::Extension) != 0; ++n) {
        if (bus.Pos >= bus.DecodeEnd)
            return FrameError::TooShort;
        last = FrameByte(bus, bus.Pos);
        ++bus.Pos;
        info.bytes[info.count++] = last;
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
        return Translate(QStringLiteral("Actual"));
    case 1:
        return Translate(QStringLiteral("Maximal"));
    case 2:
        return Translate(QStringLiteral("Minimal"));
    default:
        return Translate(QStringLiteral("Error"));
    }
}

const QString *SharedNumberText(std::uint64_t number)
{
    constexpr int Count = 1000;
    // "-", then 1 to 999, each ending in a zero as Qt's own texts do; the texts point into
    // the table and are never freed.
    struct Table {
        char16_t digits[2 + 9 * 2 + 90 * 3 + 900 * 4] = {};
        QString texts[Count];
        Table()
        {
            int at = 0;
            for (int n = 0; n < Count; ++n) {
                const int start = at;
                if (n == 0) {
                    digits[at++] = u'-';
                } else {
                    if (n >= 100)
                        digits[at++] = char16_t(u'0' + n / 100);
                    if (n >= 10)
                        digits[at++] = char16_t(u'0' + n / 10 % 10);
                    digits[at++] = char16_t(u'0' + n % 10);
                }
                texts[n] = QString::fromRawData(reinterpret_cast<const QChar *>(digits + start), at - start);
                ++at;   // the zero
            }
        }
    };
    static const Table table;
    return number < Count ? &table.texts[number] : nullptr;
}

} // namespace MBusDecode
