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

static_assert(ComposedTexts::Records == TMBUS::MaxRecords);

namespace {

bool Refuse(TMBUS &bus, FrameError reason)
{
    bus.LastError = reason;
    return false;
}

// Assigns only when the text is not already the very same string: a slot decoded again
// from the same row keeps its text without touching reference counts.
void SetText(QString &target, const QString &source)
{
    if (!(target.constData() == source.constData() && target.size() == source.size()))
        target = source;
}

// Starts a composed text: the field lets go of the storage, which is emptied with its
// capacity kept. The caller appends, then assigns the storage to the field.
QString &Compose(QString &field, QString &storage)
{
    constexpr qsizetype Reserve = 32;
    field = QString();
    storage.resize(0);
    if (storage.capacity() < Reserve)
        storage.reserve(Reserve);
    return storage;
}

void AppendDecimal(QString &text, std::uint64_t number)
{
    char16_t digits[20];
    int at = 20;
    do {
        digits[--at] = char16_t(u'0' + number % 10);
        number /= 10;
    } while (number != 0);
    text.append(reinterpret_cast<const QChar *>(digits + at), 20 - at);
}

// Storage, tariff and subunit numbers: shared texts for the usual ones.
void SetNumberText(QString &field, QString &storage, std::uint64_t number)
{
    if (const QString *shared = SharedNumberText(number)) {
        SetText(field, *shared);
        return;
    }
    AppendDecimal(Compose(field, storage), number);
    field = storage;
}

// The fabrication number of a BCD record: the value truncated, eight digits at least.
// A coefficient in the definition file may make it anything, so it is bounded first.
void SetFabricationNumber(QString &field, QString &storage, double value)
{
    double whole = std::trunc(value);
    if (!(std::fabs(whole) < 9.0e18))
        whole = 0.0;
    const long long number = static_cast<long long>(whole);
    const std::uint64_t magnitude = number < 0 ? 0 - static_cast<std::uint64_t>(number) : static_cast<std::uint64_t>(number);
    // Eight characters at least, a minus sign included, as printf's "%08lld".
    int digits = 1;
    for (std::uint64_t rest = magnitude / 10; rest != 0; rest /= 10)
        ++digits;
    QString &text = Compose(field, storage);
    if (number < 0)
        text.append(QLatin1Char('-'));
    for (int width = digits + (number < 0 ? 1 : 0); width < 8; ++width)
        text.append(QLatin1Char('0'));
    AppendDecimal(text, magnitude);
    field = text;
}

// The three letters of a manufacturer number. The first is not masked to five bits: a set
// top bit gives a lower-case letter, and 127 (DEL) a blank.
void AppendManufacturerLetters(QString &text, std::uint16_t number)
{
    for (const int letter : {(number >> 10) + 64, ((number >> 5) & 0x1F) + 64, (number & 0x1F) + 64})
        text.append(QChar(letter == 0x7F ? u' ' : char16_t(letter)));
}

// An idle filler (0x2F) that no other filler follows pads the telegram by one byte
// (EN 13757-3) and is stepped over. A pair of them stays one record, DIF and VIF, as
// always: stored variables pair with records by position.
bool SkipLoneFiller(TMBUS &bus)
{
    if (FrameByte(bus, bus.Pos) != DifCode::IdleFiller)
        return false;
    if (bus.Pos + 1 < bus.DecodeEnd && FrameByte(bus, bus.Pos + 1) == DifCode::IdleFiller)
        return false;
    ++bus.Pos;
    return true;
}

// Walks the records after the last slot without decoding them and returns how many there
// are; stops at the end of the user data, at 0x0F or 0x1F (which sets MoreRecords) and at
// a record that cannot be read.
int CountRecordsLeft(TMBUS &bus)
{
    int count = 0;
    while (bus.Pos < bus.DecodeEnd) {
        if (SkipLoneFiller(bus))
            continue;
        DataInformation data;
        if (ReadDataInformation(bus, data) != FrameError::None || data.dif == DifCode::ManufacturerData)
            break;
        if (data.dif == DifCode::MoreRecordsFollow) {
            bus.MoreRecords = true;
            break;
        }
        ValueInformation value;
        if (ReadValueInformation(bus, value) != FrameError::None)
            break;
        const int fieldSize = DataFieldSize(bus, data.dif & 0x0F);
        if (fieldSize < 0 || fieldSize > bus.DecodeEnd - bus.Pos)
            break;
        bus.Pos += fieldSize;
        ++count;
    }
    return count;
}

constexpr int MaxSubunitSuffix = 8;
// Decimals of a date and time shown as YYYYMMDD.hhmm.
constexpr int DateTimeDecimals = 4;

} // namespace

bool MBusDecode::IsRspUdControl(std::uint8_t control)
{
    return (control & ~0x30) == 0x08;
}

QString MBusDecode::ManufacturerLetters(std::uint16_t number)
{
    QString letters;
    AppendManufacturerLetters(letters, number);
    return letters;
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
    // Dates of every year take their year from today, read once per telegram.
    struct Today {
        int &day;
        explicit Today(int &d) : day(d) { day = -1; }
        ~Today() { day = 0; }
    } today(m_decodeToday);
    RecordCount = 0;
    RecordsLeftOut = 0;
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
    // Eight hex digits, most significant byte first: BCD digits read as the decimal number.
    const std::uint8_t id[4] = {Frame[Telegram::IdOffset + 3], Frame[Telegram::IdOffset + 2],
                                Frame[Telegram::IdOffset + 1], Frame[Telegram::IdOffset]};
    ComposedTexts &composed = ComposedTextStorage();
    FabricationNumber = QString();
    SecondaryAddress = QString();
    AppendHexBytes(Compose(Id, composed.id), id, 4);
    Id = composed.id;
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
    ComposedTexts &composed = ComposedTextStorage();
    // The maker's name may be the code itself, sharing its storage: let it go first.
    ManufacturerName = QString();
    AppendManufacturerLetters(Compose(Manufacturer, composed.manufacturer), maker);
    Manufacturer = composed.manufacturer;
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
        if (SkipLoneFiller(*this))
            continue;
        if (RecordCount >= MaxRecords) {
            // The slots are full: the rest of the telegram is only walked, to count what is
            // left out and to find a 0x1F that announces more telegrams.
            RecordsLeftOut = CountRecordsLeft(*this);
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
        ValueInformation value;
        const FrameError valueError = ReadValueInformation(*this, value);
        if (valueError != FrameError::None)
            return Refuse(*this, valueError);
        // A reserved variable length hides where the next record starts.
        const int dataField = data.dif & 0x0F;
        const int fieldSize = DataFieldSize(*this, dataField);
        if (fieldSize < 0)
            return Refuse(*this, Pos >= DecodeEnd ? FrameError::TooShort : FrameError::BadRecord);
        if (fieldSize > DecodeEnd - Pos)
            return Refuse(*this, FrameError::TooShort);

        // A time point named by an extension is a date whatever the VIF's quantity: a row
        // that spells the extension names it; a shorter row (the quantity's) lends only its
        // name, with the date text after it, and such a record is not enabled by default.
        const VifLookup found = definitions.FindVif(value.chain, value.count);
        const DatePoint date = DatePointOf(value.chain, value.count);
        const bool isDate = date.coding != DateCoding::None;
        const bool rowNamesDate = isDate && found.row != nullptr && found.coveredBytes > date.index;
        const bool borrowedName = isDate && !rowNamesDate;
        const VifRow *row = borrowedName ? nullptr : found.row;
        const bool dateTime = dataField != 2;

        // Name, unit, coefficient and decimals go straight into the slot; the working
        // fields keep them for the data field (Coefficient) only.
        TMBUSVelicina &slot = Records[RecordCount];
        ComposedTexts::Slot &texts = composed.records[RecordCount];
        const QString &baseName = found.row != nullptr ? found.row->name : noName;
        const QString &dateSuffix = borrowedName && found.row != nullptr ? definitions.DateSuffix(dateTime) : noName;
        const int subunit = static_cast<int>(data.subunit & 0xFF);
        const bool subunitSuffix = subunit >= 1 && subunit <= MaxSubunitSuffix;
        if (value.hasPlainText() || !dateSuffix.isEmpty() || subunitSuffix) {
            QString &name = Compose(slot.Name, texts.name);
            name.append(baseName);
            if (value.hasPlainText()) {
                name.append(QLatin1Char(' '));
                AppendMeterText(name, *this, value.plainTextStart, value.plainTextLength);
            }
            name.append(dateSuffix);
            if (subunitSuffix) {
                name.append(QLatin1Char('('));
                name.append(QChar(char16_t(u'0' + subunit)));
                name.append(QLatin1Char(')'));
            }
            slot.Name = name;
        } else {
            SetText(slot.Name, baseName);
        }
        SetText(slot.Unit, row != nullptr ? row->unit : Definitions::DefaultUnit);
        Coefficient = row != nullptr ? row->coefficient * found.correction : Definitions::DefaultCoefficient;
        if (row != nullptr)
            Decimals = row->decimals;
        else if (isDate && (dataField == 2 || dataField == 4 || dataField == 6))
            Decimals = dateTime ? DateTimeDecimals : 0;
        else
            Decimals = Definitions::DefaultDecimals;
        DecodeDataField(date.coding);

        if (dataField == DifCode::VariableLength && !LvarText.isEmpty()) {
            QString &text = Compose(slot.Text, texts.text);
            text.append(LvarText);
            slot.Text = text;
        } else if (!slot.Text.isNull()) {
            slot.Text = QString();
        }

        if (value.vif == VifCode::FabricationNumber) {
            const bool number = std::isfinite(Value);
            if (data.dif == DifCode::EightDigitBcd && number) {
                SetFabricationNumber(FabricationNumber, composed.fabricationNumber, Value);
            } else if (data.dif == DifCode::VariableLength) {
                if (number) {
                    SetFabricationNumber(FabricationNumber, composed.fabricationNumber, Value);
                } else {
                    Compose(FabricationNumber, composed.fabricationNumber).append(LvarText);
                    FabricationNumber = composed.fabricationNumber;
                }
            }
        }

        // Every field of the slot is set, so it needs no clearing first.
        const QString &function = functions[(data.dif >> 4) & 0x03];
        SetText(slot.Function, function);
        slot.Value = Value;
        slot.Integer = ExactValue;
        slot.Decimals = Decimals;
        if (data.count == 1) {
            SetText(slot.DifText, HexByteText(data.dif));
        } else {
            AppendHexBytes(Compose(slot.DifText, texts.difText), data.bytes, data.count);
            slot.DifText = texts.difText;
        }
        if (value.count == 1) {
            SetText(slot.VifText, HexByteText(value.vif));
        } else if (found.row != nullptr && found.coveredBytes == value.count) {
            SetText(slot.VifText, found.row->key);
        } else {
            AppendHexBytes(Compose(slot.VifText, texts.vifText), value.chain, value.count);
            slot.VifText = texts.vifText;
        }
        SetNumberText(slot.TariffText, texts.tariffText, data.tariff);
        SetNumberText(slot.StorageText, texts.storageText, data.storage);
        slot.Coefficient = Coefficient;
        SetNumberText(slot.SubunitText, texts.subunitText, data.subunit);
        slot.IsActual = !slot.Name.isEmpty() && !slot.Name.startsWith(QLatin1Char('*'))
                        && &function == &functions[0] && data.storage == 0 && !borrowedName;
        ++RecordCount;
    }
    return true;
}

MBusDecode::ComposedTexts &TMBUS::ComposedTextStorage()
{
    if (!m_composedTexts)
        m_composedTexts = std::make_shared<ComposedTexts>();
    return *m_composedTexts;
}

void TMBUS::AppendSubunit(int subunit)
{
    if (subunit >= 1 && subunit <= MaxSubunitSuffix)
        Name += QStringLiteral("(%1)").arg(subunit);
}
