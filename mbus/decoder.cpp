// Telegram decoder: tests a meter's answer, takes its identification and walks the
// records of a variable-data telegram into the bus object's record slots.
#include "mbus/decoder.h"

#include "common/lang.h"
#include "mbus/bus.h"
#include "mbus/data_information.h"
#include "mbus/definitions.h"
#include "mbus/frames.h"
#include "mbus/value_information.h"
#include "mbus/values.h"

#include <algorithm>
#include <cmath>
#include <iterator>

using namespace MBusDecode;

namespace {

bool Refuse(TMBUS &bus, FrameError reason)
{
    bus.LastError = reason;
    return false;
}

// The fabrication number of a BCD record: the value truncated, eight digits at least.
// A coefficient in the definition file may make it anything, so it is bounded first.
// Assigns only when the text is not already the very same string: a slot decoded again
// from the same row keeps its text without touching reference counts.
void SetText(QString &target, const QString &source)
{
    if (!(target.isSharedWith(source) && target.constData() == source.constData() && target.size() == source.size()))
        target = source;
}

QString FabricationNumberText(double value)
{
    double whole = std::trunc(value);
    if (!(std::fabs(whole) < 9.0e18))
        whole = 0.0;
    return QString::asprintf("%08lld", static_cast<long long>(whole));
}

QString SubunitSuffix(int subunit)
{
    return QStringLiteral("(%1)").arg(subunit);
}

} // namespace

bool MBusDecode::IsRspUdControl(std::uint8_t control)
{
    return (control & ~0x30) == 0x08;
}

QString MBusDecode::ManufacturerLetters(std::uint16_t number)
{
    QByteArray letters;
    letters.append(static_cast<char>((number >> 10) + 64));
    letters.append(static_cast<char>(((number >> 5) & 0x1F) + 64));
    letters.append(static_cast<char>((number & 0x1F) + 64));
    return MeterText(letters);
}

bool MBusDecode::LoadTelegram(TMBUS &bus, const QByteArray &bytes)
{
    if (bytes.size() > TMBUS::FrameSize)
        return false;
    std::fill(std::begin(bus.Frame), std::end(bus.Frame), std::uint8_t(0));
    std::copy(bytes.begin(), bytes.end(), bus.Frame);
    bus.FrameLength = static_cast<int>(bytes.size());
    return true;
}

bool TMBUS::DecodeFrame()
{
    RecordCount = 0;
    Pos = 0;
    LastError = FrameError::None;
    DecodeEnd = 0;

    // The length holds for this telegram only: the next answer off the line fills the buffer
    // without setting it.
    const int received = std::clamp(FrameLength, 0, static_cast<int>(FrameSize));
    FrameLength = FrameSize;
    const int length = received >= 2 ? Frame[1] : 0;
    const FrameError link = CheckLongFrame(Frame, std::min(received, length + 6));
    if (link != FrameError::None)
        return Refuse(*this, link);
    if (!IsRspUdControl(Frame[Telegram::ControlOffset]))
        return Refuse(*this, FrameError::WrongControlField);

    // Only the user data are data: a record cut short must not take the checksum and the
    // stop byte for its own, nor anything behind them.
    std::fill(Frame + length + 6, Frame + FrameSize, std::uint8_t(0));
    DecodeEnd = length + 4;

    if (length < Telegram::MinCiLength)
        return Refuse(*this, FrameError::TooShort);
    const std::uint8_t ci = Frame[Telegram::CiOffset];
    const bool known = ci == Telegram::VariableDataCI || ci == Telegram::FixedDataCI;
    // Application-error answers (CI 0x70) are this short: a wrong CI, not a broken frame.
    if (!known && length < Telegram::MinIdentificationLength)
        return Refuse(*this, FrameError::WrongCI);
    if (length < Telegram::MinIdentificationLength
        || (ci == Telegram::VariableDataCI && length < Telegram::MinVariableDataLength)
        || (ci == Telegram::FixedDataCI && length < Telegram::MinFixedDataLength))
        return Refuse(*this, FrameError::TooShort);

    CI = ci;
    const std::uint8_t *id = Frame + Telegram::IdOffset;
    const std::uint32_t number = std::uint32_t(id[0]) | std::uint32_t(id[1]) << 8
                                 | std::uint32_t(id[2]) << 16 | std::uint32_t(id[3]) << 24;
    Id = QString::asprintf("%08X", number);
    FabricationNumber = Id;
    SecondaryAddress = Id;

    if (ci == Telegram::VariableDataCI)
        return DecodeVariableData();
    if (ci == Telegram::FixedDataCI)
        return DecodeFixedData();
    return Refuse(*this, FrameError::WrongCI);
}

bool TMBUS::DecodeVariableData()
{
    const std::uint16_t maker = std::uint16_t(FrameByte(*this, Telegram::ManufacturerOffset)
                                              | FrameByte(*this, Telegram::ManufacturerOffset + 1) << 8);
    Manufacturer = ManufacturerLetters(maker);
    Medium = FrameByte(*this, Telegram::MediumOffset);
    MeterType = LookupMeterType(Medium);
    ManufacturerName = LookupManufacturer(Manufacturer);
    Status = FrameByte(*this, Telegram::StatusOffset);
    Pos = Telegram::RecordsOffset;
    MoreRecords = false;
    RecordCount = std::clamp(RecordCount, 0, static_cast<int>(MaxRecords));
    // The four function texts, translated once per telegram.
    const QString functions[4] = {FunctionText(0x00), FunctionText(0x10), FunctionText(0x20), FunctionText(0x30)};
    const DefinitionIndex &definitions = IndexedDefinitions();
    const QString noName;

    // Every part of a record must lie within the user data: one that does not ends the
    // decode with false, the records before it kept.
    while (Pos < DecodeEnd) {
        if (RecordCount >= MaxRecords) {
            // The slots are full: the rest of this telegram stays undecoded, but a 0x1F right
            // here still tells that the meter has more telegrams.
            MoreRecords = FrameByte(*this, Pos) == DifCode::MoreRecordsFollow;
            return true;
        }
        DataInformation data;
        const FrameError dataError = ReadDataInformation(*this, data);
        if (dataError != FrameError::None)
            return Refuse(*this, dataError);
        if (data.dif == DifCode::ManufacturerData)
            return true;
        if (data.dif == DifCode::MoreRecordsFollow) {
            MoreRecords = true;
            return true;
        }
        // An idle filler in the last byte pads the telegram; it has no VIF to read.
        if (data.dif == DifCode::IdleFiller && Pos >= DecodeEnd)
            return true;

        ValueInformation value;
        const FrameError valueError = ReadValueInformation(*this, value);
        if (valueError != FrameError::None)
            return Refuse(*this, valueError);
        // A reserved variable length hides where the next record starts.
        const int fieldSize = DataFieldSize(*this, data.dif & 0x0F);
        if (fieldSize < 0)
            return Refuse(*this, Pos >= DecodeEnd ? FrameError::TooShort : FrameError::BadRecord);
        if (fieldSize > DecodeEnd - Pos)
            return Refuse(*this, FrameError::TooShort);

        // Name, unit, coefficient and decimals go straight into the slot; the working
        // fields keep them for the data field (Coefficient) only.
        const VifLookup found = definitions.FindVif(value.chain, value.count);
        TMBUSVelicina &slot = Records[RecordCount];
        SetText(slot.Name, found.row != nullptr ? found.row->name : noName);
        SetText(slot.Unit, found.row != nullptr ? found.row->unit : Definitions::DefaultUnit);
        Coefficient = found.row != nullptr ? found.row->coefficient * found.correction : Definitions::DefaultCoefficient;
        Decimals = found.row != nullptr ? found.row->decimals : Definitions::DefaultDecimals;
        if (value.hasPlainText())
            slot.Name += QLatin1Char(' ') + value.plainText;
        DecodeDataField(IsDateVif(value.vif));
        const int subunit = static_cast<int>(data.subunit & 0xFF);
        if (subunit >= 1 && subunit <= 8)
            slot.Name += SubunitSuffix(subunit);

        if (value.vif == VifCode::FabricationNumber) {
            if (data.dif == DifCode::EightDigitBcd && std::isfinite(Value))
                FabricationNumber = FabricationNumberText(Value);
            else if (data.dif == DifCode::VariableLength)
                FabricationNumber = LvarText;
        }

        // Every field of the slot is set, so it needs no clearing first.
        const QString &function = functions[(data.dif >> 4) & 0x03];
        SetText(slot.Function, function);
        slot.Value = Value;
        slot.Decimals = Decimals;
        slot.DifText = std::move(data.text);
        slot.VifText = std::move(value.text);
        slot.TariffText = NumberOrDash(data.tariff);
        slot.StorageText = NumberOrDash(data.storage);
        slot.Coefficient = Coefficient;
        slot.SubunitText = NumberOrDash(data.subunit);
        slot.IsActual = !slot.Name.isEmpty() && !slot.Name.startsWith(QLatin1Char('*'))
                        && &function == &functions[0] && data.storage == 0;
        ++RecordCount;
    }
    return true;
}

void TMBUS::AppendSubunit(int subunit)
{
    if (subunit >= 1 && subunit <= 8)
        Name += SubunitSuffix(subunit);
}
