// Telegram decoder: tests a meter's answer, takes its identification and walks the
// records of a variable-data telegram, each into a record with its own status.
#include "mbus/decoder.h"

#include "mbus/data_information.h"
#include "mbus/definitions.h"
#include "mbus/fixed_data.h"
#include "mbus/frames.h"
#include "mbus/texts.h"
#include "mbus/value_information.h"
#include "mbus/values.h"

#include <algorithm>
#include <cmath>

#include "mbus/names.h"

namespace mbus {

using namespace MBusDecode;

namespace {

constexpr int MaxSubunitSuffix = 8;
// Decimals of a date and time shown as YYYYMMDD.hhmm.
constexpr int DateTimeDecimals = 4;
// A fabrication number beyond this is no number a meter prints on its plate.
constexpr double LargestFabricationNumber = 9.0e18;

struct RecordError {
    int code;
    const char *text;
};

// Record error codes of EN 13757-3 (combinable VIFEs 0x00 to 0x1F from a meter).
constexpr RecordError RecordErrors[] = {
    {0x01, "too many DIFEs"},
    {0x02, "storage number not implemented"},
    {0x03, "unit number not implemented"},
    {0x04, "tariff number not implemented"},
    {0x05, "function not implemented"},
    {0x06, "data class not implemented"},
    {0x07, "data size not implemented"},
    {0x0B, "too many VIFEs"},
    {0x0C, "illegal VIF group"},
    {0x0D, "illegal VIF exponent"},
    {0x0E, "VIF/DIF mismatch"},
    {0x0F, "unimplemented action"},
    {0x15, "no data available"},
    {0x16, "data overflow"},
    {0x17, "data underflow"},
    {0x18, "data error"},
    {0x1C, "premature end of record"},
};

QString RecordErrorText(int code, bool translated)
{
    for (const RecordError &error : RecordErrors) {
        if (error.code == code)
            return EnglishOrTranslated(error.text, translated);
    }
    return EnglishOrTranslated("record error code", translated) + QString::asprintf(" %02X", code);
}

QString NumberText(std::uint64_t number)
{
    return number == 0 ? QStringLiteral("-") : QString::number(number);
}

// The fabrication number of a number record: the value truncated, eight digits at least.
// A coefficient in the definition file may make it anything, so it is bounded first.
QString FabricationNumberText(double value)
{
    double whole = std::trunc(value);
    if (!(std::fabs(whole) < LargestFabricationNumber))
        whole = 0.0;
    return QString::asprintf("%08lld", static_cast<long long>(whole));
}

void Refuse(DecodedTelegram &result, FrameError error, RecordFault fault = RecordFault::None, int offset = -1)
{
    result.refusal.error = error;
    result.refusal.fault = fault;
    result.refusal.offset = offset;
}

void RefuseRecord(DecodedTelegram &result, RecordFault fault, int offset)
{
    Refuse(result, fault == RecordFault::Cut ? FrameError::TooShort : FrameError::BadRecord, fault, offset);
}

// An idle filler (0x2F) that no other filler follows pads the telegram by one byte
// (EN 13757-3) and is stepped over. A pair of them stays one record, DIF and VIF, as
// always: stored variables pair with records by position.
bool SkipLoneFiller(const TelegramBytes &bytes, int &pos)
{
    if (bytes.at(pos) != DifCode::IdleFiller)
        return false;
    if (pos + 1 < bytes.end() && bytes.at(pos + 1) == DifCode::IdleFiller)
        return false;
    ++pos;
    return true;
}

// Where the parts of one record lie.
struct RecordParts {
    int start = 0;
    DataInformation data;
    ValueInformation value;
    int fieldPos = 0;
};

enum class Step { Record, End, Broken };

// Reads the parts of the record at `pos` and moves past it. End at 0x0F and 0x1F (which
// sets moreRecords); Broken, with the telegram refused, when nothing from this record on
// can be read: every part must lie within the user data.
Step ReadRecordParts(const TelegramBytes &bytes, int &pos, RecordParts &parts, DecodedTelegram &result)
{
    parts.start = pos;
    // Nobody knows how long a reserved special-function block is.
    if (IsReservedSpecialFunction(bytes.at(pos))) {
        RefuseRecord(result, RecordFault::ReservedDif, pos);
        return Step::Broken;
    }
    RecordFault fault = ReadDataInformation(bytes, pos, parts.data);
    if (fault != RecordFault::None) {
        RefuseRecord(result, fault, parts.start);
        return Step::Broken;
    }
    if (parts.data.dif == DifCode::ManufacturerData || parts.data.dif == DifCode::MoreRecordsFollow) {
        result.closingDif = parts.data.dif;
        result.moreRecords = parts.data.dif == DifCode::MoreRecordsFollow;
        return Step::End;
    }
    fault = ReadValueInformation(bytes, pos, parts.value);
    if (fault != RecordFault::None) {
        RefuseRecord(result, fault, parts.start);
        return Step::Broken;
    }
    // A reserved variable length hides where the next record starts.
    const int fieldSize = DataFieldSize(bytes, pos, parts.data.dataField());
    if (fieldSize < 0) {
        RefuseRecord(result, pos >= bytes.end() ? RecordFault::Cut : RecordFault::ReservedLength, parts.start);
        return Step::Broken;
    }
    if (fieldSize > bytes.end() - pos) {
        RefuseRecord(result, RecordFault::Cut, parts.start);
        return Step::Broken;
    }
    parts.fieldPos = pos;
    pos += fieldSize;
    return Step::Record;
}

class RecordWalk {
public:
    RecordWalk(const TelegramBytes &bytes, const DefinitionIndex &definitions, QDate today, DecodedTelegram &result)
        : m_bytes(bytes), m_definitions(definitions), m_today(today), m_result(result),
          m_functions{FunctionText(0x00), FunctionText(0x10), FunctionText(0x20), FunctionText(0x30)}
    {
    }

    void run();

private:
    TMBUSVelicina record(const RecordParts &parts);
    QString name(const RecordParts &parts, const VifLookup &found, bool borrowedName) const;
    void takeFabricationNumber(const RecordParts &parts, const TMBUSVelicina &record, const FieldValue &field);

    const TelegramBytes &m_bytes;
    const DefinitionIndex &m_definitions;
    QDate m_today;
    DecodedTelegram &m_result;
    const QString m_functions[4];
};

void RecordWalk::run()
{
    int pos = Telegram::RecordsOffset;
    while (pos < m_bytes.end()) {
        if (SkipLoneFiller(m_bytes, pos))
            continue;
        RecordParts parts;
        const Step step = ReadRecordParts(m_bytes, pos, parts, m_result);
        if (step != Step::Record)
            return;
        // The slots are full: the rest is only walked, to count what is left out, to find a
        // 0x1F that announces more telegrams, and to refuse a broken tail as a broken slot.
        if (static_cast<int>(m_result.records.size()) >= Telegram::MaxRecords)
            ++m_result.recordsLeftOut;
        else
            m_result.records.push_back(record(parts));
    }
}

QString RecordWalk::name(const RecordParts &parts, const VifLookup &found, bool borrowedName) const
{
    const ValueInformation &value = parts.value;
    QString name = found.row != nullptr ? found.row->name : QString();
    if (value.hasPlainText()) {
        // Control characters become blanks; none may trail the name.
        const QString unit = ReversedMeterText(m_bytes, value.plainTextStart, value.plainTextLength).trimmed();
        if (!unit.isEmpty())
            name = name.isEmpty() ? unit : name + QLatin1Char(' ') + unit;
    }
    if (borrowedName && found.row != nullptr)
        name += m_definitions.DateSuffix(parts.data.dataField() != TimeField::Date);
    const std::uint64_t subunit = parts.data.subunit & 0xFF;
    if (subunit >= 1 && subunit <= MaxSubunitSuffix)
        name += QStringLiteral("(%1)").arg(subunit);
    return name;
}

void RecordWalk::takeFabricationNumber(const RecordParts &parts, const TMBUSVelicina &record, const FieldValue &field)
{
    if (parts.value.vif != VifCode::FabricationNumber)
        return;
    const std::uint8_t dif = parts.data.dif;
    if (dif != DifCode::EightDigitBcd && dif != DifCode::VariableLength)
        return;
    // An identification needs no scale: a definition file that cannot give one must not
    // cost the meter its number.
    const bool unscaled = record.Status == RecordStatus::NoCoefficient || record.Status == RecordStatus::NoDefinitions;
    const double number = unscaled ? field.value : record.Value;
    if (std::isfinite(number))
        m_result.fabricationNumber = FabricationNumberText(number);
    else if (dif == DifCode::VariableLength)
        m_result.fabricationNumber = field.text;
}

TMBUSVelicina RecordWalk::record(const RecordParts &parts)
{
    const DataInformation &data = parts.data;
    const ValueInformation &value = parts.value;
    const int dataField = data.dataField();

    TMBUSVelicina record;
    const int function = (data.dif >> 4) & 0x03;
    record.Function = m_functions[function];
    record.DifText = HexText(data.bytes, data.count);
    record.VifText = HexText(value.chain, value.count);
    record.StorageText = NumberText(data.storage);
    record.TariffText = NumberText(data.tariff);
    record.SubunitText = NumberText(data.subunit);
    record.Unit = Definitions::DefaultUnit;
    record.Decimals = Definitions::DefaultDecimals;

    // A pair of fillers keeps its place among the records, never a reading.
    if (data.dif == DifCode::IdleFiller) {
        record.Value = NotValid;
        record.Status = RecordStatus::Filler;
        return record;
    }

    // A time point named by an extension is a date whatever the VIF's quantity: a row
    // that spells the extension names it; a shorter row (the quantity's) lends only its
    // name, with the date text after it, and such a record is not enabled by default.
    const VifLookup found = m_definitions.FindVif(value.chain, value.count);
    const DatePoint date = DatePointOf(value.chain, value.count);
    const bool isDate = date.coding != DateCoding::None;
    const bool rowNamesDate = isDate && found.row != nullptr && found.coveredBytes > date.index;
    const bool borrowedName = isDate && !rowNamesDate;
    const VifRow *row = borrowedName ? nullptr : found.row;

    record.Name = name(parts, found, borrowedName);
    double coefficient = Definitions::DefaultCoefficient;
    if (row != nullptr) {
        record.Unit = row->unit;
        coefficient = row->coefficient * found.correction;
        record.Decimals = row->decimals;
    } else if (isDate && dataField == TimeField::Date) {
        record.Decimals = 0;
    } else if (isDate && (dataField == TimeField::DateTime || dataField == TimeField::LongDateTime)) {
        record.Decimals = DateTimeDecimals;
    }
    // A time of day, hhmmss, has no decimals whatever the date-time row says.
    if (date.coding == DateCoding::DateTime && dataField == TimeField::TimeOfDay)
        record.Decimals = 0;
    record.Coefficient = coefficient;

    const FieldValue field = DecodeValue(m_bytes, parts.fieldPos, dataField, date.coding, coefficient, m_today);
    record.Value = field.value;
    record.Integer = field.exact;
    record.Status = field.status;
    record.Text = field.text;
    const int errorCode = ExtensionMeaningOf(value.chain, value.count).errorCode;
    if (errorCode != 0) {
        record.Status = RecordStatus::MeterError;
        record.ErrorCode = errorCode;
    } else if (field.scaled && field.status == RecordStatus::Value) {
        // A number the definition file cannot scale is no reading.
        if (m_definitions.Refused())
            record.Status = RecordStatus::NoDefinitions;
        else if (row != nullptr && !row->coefficientSound)
            record.Status = RecordStatus::NoCoefficient;
    }
    if (record.Status == RecordStatus::MeterError || record.Status == RecordStatus::NoCoefficient
        || record.Status == RecordStatus::NoDefinitions) {
        record.Value = NotValid;
        record.Integer.reset();
        record.Text = NoValueText(record, true);
    }
    takeFabricationNumber(parts, record, field);

    record.IsActual = !record.Name.isEmpty() && !record.Name.startsWith(QLatin1Char('*')) && function == 0
                      && data.storage == 0 && !borrowedName;
    return record;
}

void DecodeVariableData(const TelegramBytes &bytes, const DefinitionIndex &definitions, QDate today,
                        DecodedTelegram &result)
{
    const auto maker = static_cast<std::uint16_t>(bytes.at(Telegram::ManufacturerOffset)
                                                  | bytes.at(Telegram::ManufacturerOffset + 1) << 8);
    result.hasHeader = true;
    result.variableData = true;
    result.manufacturer = ManufacturerLetters(maker);
    result.medium = bytes.at(Telegram::MediumOffset);
    result.meterType = definitions.MeterType(result.medium);
    result.manufacturerName = definitions.Manufacturer(result.manufacturer);
    result.status = bytes.at(Telegram::StatusOffset);
    RecordWalk(bytes, definitions, today, result).run();
}

} // namespace

bool MBusDecode::IsRspUdControl(std::uint8_t control)
{
    return (control & ~0x30) == 0x08;
}

QString MBusDecode::ManufacturerLetters(std::uint16_t number)
{
    QString letters;
    for (const int letter : {(number >> 10) + 64, ((number >> 5) & 0x1F) + 64, (number & 0x1F) + 64})
        letters.append(QChar(letter == 0x7F ? u' ' : char16_t(letter)));
    return letters;
}

DecodedTelegram MBusDecode::DecodeTelegram(const std::uint8_t *frame, int count, const DefinitionIndex &definitions,
                                           QDate today)
{
    DecodedTelegram result;
    count = std::max(count, 0);
    const int length = count >= 2 ? frame[1] : 0;
    const FrameError link = CheckLongFrame(frame, std::min(count, length + 6));
    if (link != FrameError::None) {
        Refuse(result, link);
        return result;
    }
    if (!IsRspUdControl(frame[Telegram::ControlOffset])) {
        Refuse(result, FrameError::WrongControlField);
        return result;
    }
    // Only the user data are data: a record cut short must not take the checksum and the
    // stop byte for its own, nor anything behind them.
    const TelegramBytes bytes(frame, length + 4);
    if (length < Telegram::MinCiLength) {
        Refuse(result, FrameError::TooShort);
        return result;
    }
    const std::uint8_t ci = bytes.at(Telegram::CiOffset);
    const bool known = ci == Telegram::VariableDataCI || ci == Telegram::FixedDataCI;
    // Application-error answers (CI 0x70) are this short: a wrong CI, not a broken frame.
    if (!known && length < Telegram::MinIdentificationLength) {
        Refuse(result, FrameError::WrongCI);
        return result;
    }
    if (length < Telegram::MinIdentificationLength
        || (ci == Telegram::VariableDataCI && length < Telegram::MinVariableDataLength)
        || (ci == Telegram::FixedDataCI && length < Telegram::MinFixedDataLength)) {
        Refuse(result, FrameError::TooShort);
        return result;
    }

    result.identified = true;
    result.ci = ci;
    // Eight hex digits, most significant byte first: BCD digits read as the decimal number.
    const std::uint8_t id[4] = {bytes.at(Telegram::IdOffset + 3), bytes.at(Telegram::IdOffset + 2),
                                bytes.at(Telegram::IdOffset + 1), bytes.at(Telegram::IdOffset)};
    result.id = HexText(id, 4);
    result.fabricationNumber = result.id;

    if (ci == Telegram::VariableDataCI) {
        DecodeVariableData(bytes, definitions, today, result);
    } else if (ci == Telegram::FixedDataCI) {
        const FixedDataRecords fixed = DecodeFixedData(bytes);
        result.hasHeader = true;
        result.manufacturer = QStringLiteral("   ");
        result.status = fixed.status;
        result.records.assign(std::begin(fixed.records), std::end(fixed.records));
    } else {
        Refuse(result, FrameError::WrongCI);
    }
    return result;
}

DecodedTelegram MBusDecode::DecodeTelegram(const QByteArray &frame, const DefinitionIndex &definitions, QDate today)
{
    return DecodeTelegram(reinterpret_cast<const std::uint8_t *>(frame.constData()), static_cast<int>(frame.size()),
                          definitions, today);
}

QString MBusDecode::NoValueText(const TMBUSVelicina &record, bool translated)
{
    switch (record.Status) {
    case RecordStatus::Value:
        return QString();
    case RecordStatus::Text:
        return EnglishOrTranslated("a text, no number", translated);
    case RecordStatus::NoData:
        return EnglishOrTranslated("no data", translated);
    case RecordStatus::NotValid:
        return EnglishOrTranslated("value not valid", translated);
    case RecordStatus::MeterError:
        return RecordErrorText(record.ErrorCode, translated);
    case RecordStatus::Filler:
        return EnglishOrTranslated("filler", translated);
    case RecordStatus::NoCoefficient:
        return EnglishOrTranslated("no valid coefficient in the definition file for VIF", translated) + QLatin1Char(' ')
               + record.VifText;
    case RecordStatus::NoDefinitions:
        return EnglishOrTranslated("the definition file cannot be read", translated);
    }
    return QString();
}

QString MBusDecode::RefusalText(const Refusal &refusal, bool translated)
{
    QString text;
    switch (refusal.fault) {
    case RecordFault::TooManyDifes:
        text = EnglishOrTranslated("too many DIFEs", translated);
        break;
    case RecordFault::TooManyVifes:
        text = EnglishOrTranslated("too many VIFEs", translated);
        break;
    case RecordFault::ReservedLength:
        text = EnglishOrTranslated("reserved variable length", translated);
        break;
    case RecordFault::ReservedDif:
        text = EnglishOrTranslated("reserved DIF", translated);
        break;
    case RecordFault::Cut:
        text = EnglishOrTranslated("record cut short", translated);
        break;
    case RecordFault::None:
        break;
    }
    if (!text.isEmpty())
        return text + QLatin1Char(' ') + EnglishOrTranslated("in the record at byte", translated) + QLatin1Char(' ')
               + QString::number(refusal.offset);
    switch (refusal.error) {
    case FrameError::BadStart:
        return EnglishOrTranslated("wrong start byte", translated);
    case FrameError::BadLength:
        return EnglishOrTranslated("wrong length", translated);
    case FrameError::BadChecksum:
        return EnglishOrTranslated("wrong checksum", translated);
    case FrameError::BadStop:
        return EnglishOrTranslated("wrong stop byte", translated);
    case FrameError::WrongControlField:
        return EnglishOrTranslated("wrong control field", translated);
    case FrameError::WrongCI:
        return EnglishOrTranslated("no data telegram (CI field)", translated);
    case FrameError::TooShort:
        return EnglishOrTranslated("telegram too short", translated);
    default:
        return EnglishOrTranslated("telegram not valid", translated);
    }
}

} // namespace mbus
