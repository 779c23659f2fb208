// Fuzzes TMBUS::DecodeFrame, the entry the bus uses for every answer. Each input, and the
// same input made a whole long frame, is decoded twice, once with zeros and once with other
// bytes behind it in the buffer: the results must match, so nothing past the telegram is
// read; the record count must stay within the slots. The sanitizers catch every read
// outside the buffer.
#include "common/ini_file.h"
#include "mbus/bus.h"
#include "mbus/decoder.h"
#include "mbus/frames.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <algorithm>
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
              << r.StorageText << r.TariffText << r.SubunitText << QString::number(r.IsActual) << r.Text;
    }
    return parts.join(QLatin1Char('|'));
}

// A fresh bus object for every decode, copied from one that has indexed the definition
// file already: indexing it for every input would cost more than the decode.
const TMBUS &Prototype()
{
    static const TMBUS prototype = [] {
        TMBUS bus;
        bus.DefinitionFile = &Definitions();
        bus.IndexDefinitions();
        return bus;
    }();
    return prototype;
}

QString Decode(const QByteArray &telegram, std::uint8_t tail)
{
    auto bus = std::make_unique<TMBUS>(Prototype());
    if (!MBusDecode::LoadTelegram(*bus, telegram))
        return QString();
    std::memset(bus->Frame + telegram.size(), tail, TMBUS::FrameSize - telegram.size());
    const bool decoded = bus->DecodeFrame();
    if (bus->RecordCount < 0 || bus->RecordCount > TMBUS::MaxRecords)
        std::abort();
    return Result(*bus, decoded);
}

// The same bytes with the link layer made whole (start bytes, both lengths, checksum, stop
// byte): a mutation almost always breaks the checksum, and the records behind it would
// otherwise hardly ever reach the decoder.
QByteArray WholeLongFrame(const QByteArray &input)
{
    if (input.size() < 6)
        return QByteArray();
    const int length = static_cast<int>(std::min<qsizetype>(input.size() - 6, 255));
    QByteArray frame = input.left(length + 6);
    frame[0] = frame[3] = static_cast<char>(0x68);
    frame[1] = frame[2] = static_cast<char>(length);
    frame[4 + length] = static_cast<char>(
        FrameChecksum(reinterpret_cast<const std::uint8_t *>(frame.constData()) + 4, length));
    frame[5 + length] = static_cast<char>(0x16);
    return frame;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size > static_cast<std::size_t>(TMBUS::FrameSize))
        return 0;
    const QByteArray telegram(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    if (Decode(telegram, 0x00) != Decode(telegram, 0xA5))
        std::abort();
    const QByteArray whole = WholeLongFrame(telegram);
    if (!whole.isEmpty() && Decode(whole, 0x00) != Decode(whole, 0xA5))
        std::abort();
    return 0;
}
