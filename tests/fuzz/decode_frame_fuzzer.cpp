// Fuzzes TMBUS::DecodeFrame, the entry the bus uses for every answer. Each input is
// decoded twice, once with zeros and once with other bytes behind it in the buffer: the
// results must match, so nothing past the telegram is read; the record count must stay
// within the slots. The sanitizers catch every read outside the buffer.
#include "common/ini_file.h"
#include "mbus/bus.h"
#include "mbus/decoder.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

IniFile &Definitions()
{
    static IniFile file(QStringLiteral(QUELLMARK_SOURCE_DIR "/data/MBusdef.ini"));
    return file;
}

QString Result(const TMBUS &bus, bool decoded)
{
    QStringList parts{QString::number(decoded), QString::number(static_cast<int>(bus.LastError)),
                      QString::number(bus.RecordCount), bus.Id, bus.FabricationNumber, bus.Manufacturer,
                      bus.ManufacturerName, bus.MeterType, QString::number(bus.MoreRecords), bus.LvarText};
    for (int i = 0; i < bus.RecordCount; ++i) {
        const TMBUSVelicina &r = bus.Records[i];
        std::uint64_t bits = 0;
        std::memcpy(&bits, &r.Value, sizeof bits);
        parts << r.Function << r.Name << QString::number(bits) << r.Unit << r.DifText << r.VifText
              << r.StorageText << r.TariffText << r.SubunitText << QString::number(r.IsActual);
    }
    return parts.join(QLatin1Char('|'));
}

QString Decode(const QByteArray &telegram, std::uint8_t tail)
{
    auto bus = std::make_unique<TMBUS>();
    bus->DefinitionFile = &Definitions();
    if (!MBusDecode::LoadTelegram(*bus, telegram))
        return QString();
    std::memset(bus->Frame + telegram.size(), tail, TMBUS::FrameSize - telegram.size());
    const bool decoded = bus->DecodeFrame();
    if (bus->RecordCount < 0 || bus->RecordCount > TMBUS::MaxRecords)
        std::abort();
    return Result(*bus, decoded);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size > static_cast<std::size_t>(TMBUS::FrameSize))
        return 0;
    const QByteArray telegram(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    if (Decode(telegram, 0x00) != Decode(telegram, 0xA5))
        std::abort();
    return 0;
}
