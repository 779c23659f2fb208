// Data fields of a record, dates and times, and variable-length fields.
#include "mbus/values.h"

#include "common/text_codec.h"

#include <algorithm>
#include <bit>
#include <cmath>

#include "mbus/names.h"

namespace mbus {

namespace MBusDecode {

namespace {

constexpr int MaxTextLvar = 0xBF;
// 0xC0 to 0xEF: BCD, negative BCD and binary numbers of (LVAR AND 0x0F) bytes.
constexpr int MaxShortNumberLvar = 0xEF;
// 0xF0 to 0xF4: binary numbers of 4 x (LVAR - 0xEC) bytes; 0xF5 and 0xF6: 48 and 64 bytes.
constexpr int MaxLongNumberLvar = 0xF4;
constexpr int LongNumberBase = 0xEC;
constexpr int Lvar48Bytes = 0xF5;
constexpr int Lvar64Bytes = 0xF6;

// Year field 127 means "every year": the date recurs, so it is the latest such day
// that is not in the future.
constexpr int EveryYear = 127;
// Two-digit years below this are 20xx, the others 19xx.
constexpr int CenturyWindow = 81;

// Time-invalid bit of types F (minute byte) and I (minute byte, the second of the field).
constexpr std::uint8_t TimeInvalid = 0x80;

constexpr int LastHour = 23;
constexpr int LastMinute = 59;
constexpr int LastSecond = 59;

// Variable-length numbers (EN 13757-3, LVAR): BCD of up to nine bytes, binary of up to 64.
constexpr int FirstPositiveBcd = 0xC0;
constexpr int LastPositiveBcd = 0xC9;
constexpr int FirstNegativeBcd = 0xD0;
constexpr int LastNegativeBcd = 0xD9;
constexpr int FirstBinary = 0xE0;
constexpr int LastBinary = 0xF6;
constexpr int Int64Bytes = 8;
constexpr int MaxLvarBytes = 64;

constexpr int RealField = 5;
constexpr int FirstBcdField = 9;
constexpr int VariableLengthField = 13;

// YYYYMMDD of the two date bytes that types G, F and I share: the day with the year's low
// three bits, the month with its high four. NotValid for a day that no calendar has.
double DateNumber(QDate today, std::uint8_t dayByte, std::uint8_t monthByte, int hundredYears)
{
    const int day = dayByte & 0x1F;
    const int month = monthByte & 0x0F;
    if (day == 0 || month == 0 || month > 12)
        return NotValid;
    const int yearField = (monthByte >> 4) * 8 + (dayByte >> 5);
    const int year = DateYear(today, yearField, hundredYears, month, day);
    if (day > DaysInMonth(year, month))
        return NotValid;
    return year * 10000.0 + month * 100.0 + day;
}

// .hhmm of an hour byte and a minute byte; NotValid for an hour or minute no clock shows.
double TimeFraction(std::uint8_t hourByte, std::uint8_t minuteByte)
{
    const int hour = hourByte & 0x1F;
    const int minute = minuteByte & 0x3F;
    if (hour > LastHour || minute > LastMinute)
        return NotValid;
    return hour * 0.01 + minute * 0.0001;
}

// The two's-complement number of 1 to 8 bytes, least significant first. Summed in 64 bits:
// in double precision the two's complement of a small negative 8-byte number (FF FF ... FF)
// would round to 0.
std::int64_t SignedInteger(const std::uint8_t *bytes, int count)
{
    std::uint64_t bits = 0;
    for (int i = count - 1; i >= 0; --i)
        bits = bits << 8 | bytes[i];
    if (count < Int64Bytes && bytes[count - 1] >= 0x80)
        bits |= ~std::uint64_t(0) << (8 * count);
    return static_cast<std::int64_t>(bits);
}

FieldValue Number(double value, double coefficient, int consumed)
{
    FieldValue field;
    field.consumed = consumed;
    field.scaled = true;
    field.value = value * coefficient;
    field.status = std::isnan(field.value) ? RecordStatus::NotValid : RecordStatus::Value;
    return field;
}

FieldValue PointInTime(double value, int consumed)
{
    FieldValue field;
    field.consumed = consumed;
    field.value = value;
    field.status = std::isnan(value) ? RecordStatus::NotValid : RecordStatus::Value;
    return field;
}

} // namespace

int DataFieldBytes(int dataField)
{
    static constexpr int bytes[16] = {0, 1, 2, 3, 4, 4, 6, 8, 0, 1, 2, 3, 4, -1, 6, 0};
    return bytes[dataField & 0x0F];
}

int LvarBytes(int lvar)
{
    if (lvar <= MaxTextLvar)
        return lvar;
    if (lvar <= MaxShortNumberLvar)
        return lvar & 0x0F;
    if (lvar <= MaxLongNumberLvar)
        return 4 * (lvar - LongNumberBase);
    if (lvar == Lvar48Bytes)
        return 48;
    if (lvar == Lvar64Bytes)
        return 64;
    return -1;
}

int DataFieldSize(const TelegramBytes &bytes, int pos, int dataField)
{
    const int count = DataFieldBytes(dataField);
    if (count >= 0)
        return count;
    if (pos >= bytes.end())
        return -1;
    const int lvar = LvarBytes(bytes.at(pos));
    return lvar < 0 ? -1 : 1 + lvar;
}

int InferYear(QDate today, int month, int day)
{
    if (month > today.month() || (month == today.month() && day > today.day()))
        return today.year() - 1;
    return today.year();
}

int DateYear(QDate today, int yearField, int hundredYears, int month, int day)
{
    if (yearField == EveryYear)
        return InferYear(today, month, day);
    if (hundredYears != 0)
        return 1900 + 100 * hundredYears + yearField;
    return yearField < CenturyWindow ? 2000 + yearField : 1900 + yearField;
}

double IntegerValue(const std::uint8_t *bytes, int count)
{
    count = std::clamp(count, 0, Int64Bytes);
    return count == 0 ? 0.0 : static_cast<double>(SignedInteger(bytes, count));
}

namespace {

std::optional<std::int64_t> ExactInteger(const std::uint8_t *bytes, int count)
{
    if (count <= 0 || count > Int64Bytes)
        return std::nullopt;
    return SignedInteger(bytes, count);
}

std::optional<std::int64_t> ExactBcd(const std::uint8_t *bytes, int count)
{
    // Eighteen digits fit into 64 bits.
    constexpr int MaxBcdBytes = 9;
    if (count <= 0 || count > MaxBcdBytes)
        return std::nullopt;
    const bool negative = (bytes[count - 1] >> 4) == 0x0F;
    std::int64_t value = 0;
    for (int i = count - 1; i >= 0; --i) {
        const int high = bytes[i] >> 4;
        const int low = bytes[i] & 0x0F;
        const bool sign = negative && i == count - 1;
        if (low > 9 || (high > 9 && !sign))
            return std::nullopt;
        value = value * 100 + (sign ? 0 : high) * 10 + low;
    }
    return negative ? -value : value;
}

std::optional<std::int64_t> LvarExact(int lvar, const std::uint8_t *bytes, int count)
{
    if (lvar >= FirstPositiveBcd && lvar <= LastPositiveBcd)
        return ExactBcd(bytes, count);
    if (lvar >= FirstNegativeBcd && lvar <= LastNegativeBcd) {
        const std::optional<std::int64_t> magnitude = ExactBcd(bytes, count);
        return magnitude ? std::optional<std::int64_t>(-*magnitude) : std::nullopt;
    }
    if (lvar < FirstBinary || lvar > LastBinary)
        return std::nullopt;
    // LvarNumber has made sure that bytes above 64 bits merely extend the sign.
    return ExactInteger(bytes, std::min(count, Int64Bytes));
}

} // namespace

double BcdValue(const std::uint8_t *bytes, int count)
{
    if (count <= 0)
        return 0.0;
    const bool negative = (bytes[count - 1] >> 4) == 0x0F;
    double value = 0.0;
    double weight = 1.0;
    for (int i = 0; i < count; ++i) {
        const int high = bytes[i] >> 4;
        const int low = bytes[i] & 0x0F;
        const bool sign = negative && i == count - 1;
        if (low > 9 || (high > 9 && !sign))
            return NotValid;
        value += ((sign ? 0 : high) * 10 + low) * weight;
        weight *= 100.0;
    }
    return negative ? -value : value;
}

int BcdByte(std::uint8_t b)
{
    const int high = b >> 4;
    const int low = b & 0x0F;
    if (b <= 0x99)
        return high * 10 + low;
    return (15 - high) * 10 + low;
}

double RealValue(const std::uint8_t *bytes)
{
    const std::uint32_t bits = std::uint32_t(bytes[0]) | std::uint32_t(bytes[1]) << 8
                               | std::uint32_t(bytes[2]) << 16 | std::uint32_t(bytes[3]) << 24;
    return static_cast<double>(std::bit_cast<float>(bits));
}

double DecodeDateG(const std::uint8_t bytes[2], QDate today)
{
    return DateNumber(today, bytes[0], bytes[1], 0);
}

double DecodeDateTimeF(const std::uint8_t bytes[4], QDate today)
{
    if ((bytes[0] & TimeInvalid) != 0)
        return NotValid;
    const int hundredYears = (bytes[1] >> 5) & 0x03;
    return DateNumber(today, bytes[2], bytes[3], hundredYears) + TimeFraction(bytes[1], bytes[0]);
}

double DecodeDateTimeI(const std::uint8_t bytes[6], QDate today)
{
    if ((bytes[1] & TimeInvalid) != 0)
        return NotValid;
    // Seconds, weekday, week and summer time have no place in YYYYMMDD.hhmm.
    return DateNumber(today, bytes[3], bytes[4], 0) + TimeFraction(bytes[2], bytes[1]);
}

double DecodeTimeJ(const std::uint8_t bytes[3])
{
    const int second = bytes[0] & 0x3F;
    const int minute = bytes[1] & 0x3F;
    const int hour = bytes[2] & 0x1F;
    if (hour > LastHour || minute > LastMinute || second > LastSecond)
        return NotValid;
    return hour * 10000.0 + minute * 100.0 + second;
}

QString MeterText(const QByteArray &bytes)
{
    QString text = DecodeText(bytes);
    for (QChar &c : text) {
        const char16_t u = c.unicode();
        if (u < 0x20 || (u >= 0x7F && u <= 0x9F) || u == 0x2028 || u == 0x2029)
            c = u' ';
    }
    return text;
}

QString ReversedMeterText(const TelegramBytes &bytes, int index, int count)
{
    QByteArray text = bytes.text(index, count);
    std::reverse(text.begin(), text.end());
    return MeterText(text);
}

int DaysInMonth(int year, int month)
{
    static constexpr int days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month < 1 || month > 12)
        return 0;
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : days[month - 1];
}

double LvarNumber(int lvar, const std::uint8_t *bytes, int count)
{
    if (count <= 0)
        return NotValid;
    if (lvar >= FirstPositiveBcd && lvar <= LastPositiveBcd)
        return BcdValue(bytes, count);
    if (lvar >= FirstNegativeBcd && lvar <= LastNegativeBcd)
        return -BcdValue(bytes, count);
    if (lvar < FirstBinary || lvar > LastBinary)
        return NotValid;
    if (count <= Int64Bytes)
        return IntegerValue(bytes, count);
    // A longer field is a number only when its top bytes merely extend the sign.
    const std::uint8_t extension = (bytes[Int64Bytes - 1] & 0x80) != 0 ? 0xFF : 0x00;
    for (int i = Int64Bytes; i < count; ++i) {
        if (bytes[i] != extension)
            return NotValid;
    }
    return IntegerValue(bytes, Int64Bytes);
}

FieldValue DecodeValue(const TelegramBytes &bytes, int pos, int dataField, DateCoding date, double coefficient,
                       QDate today)
{
    dataField &= 0x0F;
    if (dataField == VariableLengthField)
        return DecodeLvar(bytes, pos, coefficient);
    const int count = DataFieldBytes(dataField);
    if (count == 0) {
        // No data, selection for readout, special function: 0 would be a reading the
        // meter never sent.
        FieldValue field;
        field.status = RecordStatus::NoData;
        return field;
    }
    std::uint8_t field[8] = {};
    bytes.copy(pos, count, field);
    if (date != DateCoding::None) {
        if (dataField == TimeField::Date)
            return PointInTime(DecodeDateG(field, today), count);
        if (dataField == TimeField::DateTime)
            return PointInTime(DecodeDateTimeF(field, today), count);
        if (date == DateCoding::DateTime && dataField == TimeField::LongDateTime)
            return PointInTime(DecodeDateTimeI(field, today), count);
        if (date == DateCoding::DateTime && dataField == TimeField::TimeOfDay)
            return PointInTime(DecodeTimeJ(field), count);
    }
    if (dataField == RealField)
        return Number(RealValue(field), coefficient, count);
    const bool bcd = dataField >= FirstBcdField;
    FieldValue number = Number(bcd ? BcdValue(field, count) : IntegerValue(field, count), coefficient, count);
    if (coefficient == 1.0 && number.status == RecordStatus::Value)
        number.exact = bcd ? ExactBcd(field, count) : ExactInteger(field, count);
    return number;
}

FieldValue DecodeLvar(const TelegramBytes &bytes, int pos, double coefficient)
{
    const int lvar = bytes.at(pos);
    const int count = LvarBytes(lvar);
    if (count < 0) {
        FieldValue field;
        field.consumed = 1;
        field.lengthKnown = false;
        return field;
    }
    if (lvar <= MaxTextLvar) {
        // A text holds no number; 0 would be a reading the meter never sent.
        FieldValue field;
        field.consumed = 1 + count;
        field.text = ReversedMeterText(bytes, pos + 1, count);
        field.status = RecordStatus::Text;
        return field;
    }
    std::uint8_t number[MaxLvarBytes];
    bytes.copy(pos + 1, count, number);
    FieldValue field = Number(LvarNumber(lvar, number, count), coefficient, 1 + count);
    if (coefficient == 1.0 && field.status == RecordStatus::Value)
        field.exact = LvarExact(lvar, number, count);
    // A binary number beyond 64 bits (a meter's 128-bit counter or key) has no value here,
    // but its digits are kept, most significant byte first, as the record's text.
    if (std::isnan(field.value) && lvar >= FirstBinary && count > Int64Bytes) {
        std::reverse(number, number + count);
        field.text = QString::fromLatin1(
            QByteArray(reinterpret_cast<const char *>(number), count).toHex().toUpper());
    }
    return field;
}

} // namespace MBusDecode

} // namespace mbus
