// Fuzzes the telegram decoder, the function the bus object uses for every answer. Each
// input, and the same input made a whole long frame, is decoded twice, once alone and once
// with other bytes behind it: the results must match, so nothing past the telegram is read;
// the record count must stay within the slots. The sanitizers catch every read outside the
// input.
#include "common/ini_file.h"
#include "mbus/bus.h"
#include "mbus/decoder.h"
#include "mbus/definitions.h"
#include "mbus/frames.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

using namespace mbus;

namespace {

const MBusDecode::DefinitionIndex &Definitions()
{
    static const IniFile file(QStringLiteral(QUELLMARK_SOURCE_DIR "/data/MBusdef.ini"));
    static const MBusDecode::DefinitionIndex index(file);
    return index;
}

QString Result(const MBusDecode::DecodedTelegram &telegram)
{
    QStringList parts{QString::number(telegram.decoded()), QString::number(static_cast<int>(telegram.refusal.error)),
                      QString::number(static_cast<int>(telegram.refusal.fault)),
                      QString::number(telegram.refusal.offset), QString::number(telegram.records.size()),
                      telegram.id, telegram.fabricationNumber, telegram.manufacturer, telegram.manufacturerName,
                      telegram.meterType, QString::number(telegram.moreRecords),
                      QString::number(telegram.recordsLeftOut)};
    for (const TMBUSVelicina &r : telegram.records) {
        std::uint64_t bits = 0;
        std::memcpy(&bits, &r.Value, sizeof bits);
        parts << r.Function << r.Name << QString::number(bits) << r.Unit << r.DifText << r.VifText
              << r.StorageText << r.TariffText << r.SubunitText << QString::number(r.IsActual) << r.Text
              << QString::number(static_cast<int>(r.Status));
    }
    return parts.join(QLatin1Char('|'));
}

QString Decode(const QByteArray &telegram, char tail)
{
    const QByteArray buffer = telegram + QByteArray(TMBUS::FrameSize - telegram.size(), tail);
    const MBusDecode::DecodedTelegram decoded = MBusDecode::DecodeTelegram(
        reinterpret_cast<const std::uint8_t *>(buffer.constData()), static_cast<int>(telegram.size()), Definitions(),
        QDate(2026, 1, 15));
    if (decoded.records.size() > static_cast<std::size_t>(TMBUS::MaxRecords))
        std::abort();
    // A record without a number never carries one.
    for (const TMBUSVelicina &r : decoded.records) {
        if ((r.Status == RecordStatus::Value) == std::isnan(r.Value))
            std::abort();
    }
    return Result(decoded);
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
    if (Decode(telegram, '\x00') != Decode(telegram, '\xA5'))
        std::abort();
    const QByteArray whole = WholeLongFrame(telegram);
    if (!whole.isEmpty() && Decode(whole, '\x00') != Decode(whole, '\xA5'))
        std::abort();
    return 0;
}
