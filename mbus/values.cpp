// Data fields of a record, dates of types G and F, and variable-length fields.
#include "mbus/values.h"

#include "common/clock.h"
#include "common/text_codec.h"
#include "mbus/bus.h"
#include "mbus/data_information.h"
#include "mbus/definitions.h"
#include "mbus/value_information.h"

#include <algorithm>
#include <bit>
#include <cmath>

using namespace MBusDecode;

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

// Time-point bytes that cannot be a date or a time of day: meters send 00 00 or FF FF for
// "no date set" and month 15 for "every month".
constexpr int LastHour = 23;
constexpr int LastMinute = 59;

// YYYYMMDD of the two date bytes that types G, F and I share: the day with the year's low
// three bits, the month with its high four. NotValid for a day that no calendar has.
double DateNumber(TMBUS &bus, std::uint8_t dayByte, std::uint8_t monthByte, int hundredYears)
{
    const int day = dayByte & 0x1F;
    const int month = monthByte & 0x0F;
    if (day == 0 || month == 0 || month > 12)
        return NotValid;
    const int yearField = (monthByte >> 4) * 8 + (dayByte >> 5);
    const int year = DateYear(bus, yearField, hundredYears, month, day);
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

// Variable-length numbers (EN 13757-3, LVAR): BCD of up to nine bytes, binary of up to 64.
constexpr int FirstPositiveBcd = 0xC0;
constexpr int LastPositiveBcd = 0xC9;
constexpr int FirstNegativeBcd = 0xD0;
constexpr int LastNegativeBcd = 0xD9;
constexpr int FirstBinary = 0xE0;
constexpr int LastBinary = 0xF6;
constexpr int Int64Bytes = 8;
constexpr int MaxLvarBytes = 64;

} // namespace

namespace MBusDecode {

std::uint8_t FrameByte(const TMBUS &bus, int index)
{
    const int end = std::clamp(bus.DecodeEnd, 0, TMBUS::FrameSize);
    return index >= 0 && index < end ? bus.Frame[index] : 0;
}

void FrameBytes(const TMBUS &bus, int index, int count, std::uint8_t *out)
{
    for (int i = 0; i < count; ++i)
        out[i] = FrameByte(bus, index + i);
}

QByteArray FrameText(const TMBUS &bus, int index, int count)
{
    QByteArray text;
    text.reserve(count);
    for (int i = 0; i < count; ++i)
        text.append(static_cast<char>(FrameByte(bus, index + i)));
    return text;
}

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

int DataFieldSize(const TMBUS &bus, int dataField)
{
    const int count = DataFieldBytes(dataField);
    if (count >= 0)
        return count;
    if (bus.Pos >= bus.DecodeEnd)
        return -1;
    const int bytes = LvarBytes(FrameByte(bus, bus.Pos));
    return bytes < 0 ? -1 : 1 + bytes;
}

int DateYear(TMBUS &bus, int yearField, int hundredYears, int month, int day)
{
    if (yearField == EveryYear)
        return bus.InferYear(month, day);
    if (hundredYears != 0)
        return 1900 + 100 * hundredYears + yearField;
    return yearField < CenturyWindow ? 2000 + yearField : 1900 + yearField;
}

double IntegerValue(const std::uint8_t *bytes, int count)
{
    // Summed in 64 bits: in double precision the two's complement of a small negative
    // 8-byte number (FF FF ... FF) would round to 0.
    count = std::clamp(count, 0, 8);
    if (count == 0)
        return 0.0;
    std::uint64_t bits = 0;
    for (int i = count - 1; i >= 0; --i)
        bits = bits << 8 | bytes[i];
    if (count < 8 && bytes[count - 1] >= 0x80)
        bits |= ~std::uint64_t(0) << (8 * count);
    return static_cast<double>(static_cast<std::int64_t>(bits));
}

namespace {

std::optional<std::int64_t> ExactInteger(const std::uint8_t *bytes, int count)
{
    if (count <= 0 || count > Int64Bytes)
        return std::nullopt;
    std::uint64_t bits = 0;
    for (int i = count - 1; i >= 0; --i)
        bits = bits << 8 | bytes[i];
    if (count < Int64Bytes && bytes[count - 1] >= 0x80)
        bits |= ~std::uint64_t(0) << (8 * count);
    return static_cast<std::int64_t>(bits);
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

double RealValue(const std::uint8_t *bytes)
{
    const std::uint32_t bits = std::uint32_t(bytes[0]) | std::uint32_t(bytes[1]) << 8
                               | std::uint32_t(bytes[2]) << 16 | std::uint32_t(bytes[3]) << 24;
    return static_cast<double>(std::bit_cast<float>(bits));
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

void AppendMeterText(QString &out, const TMBUS &bus, int index, int count)
{
    bool ascii = true;
    for (int i = 0; i < count && ascii; ++i)
        ascii = FrameByte(bus, index + i) < 0x80;
    if (!ascii) {
        QByteArray text = FrameText(bus, index, count);
        std::reverse(text.begin(), text.end());
        out += MeterText(text);
        return;
    }
    if (out.capacity() < out.size() + count)
        out.reserve(out.size() + count);
    for (int i = count - 1; i >= 0; --i) {
        const std::uint8_t c = FrameByte(bus, index + i);
        out.append(QChar(c < 0x20 || c == 0x7F ? u' ' : char16_t(c)));
    }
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

namespace {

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

} // namespace MBusDecode

int TMBUS::BcdByte(std::uint8_t b)
{
    const int high = b >> 4;
    const int low = b & 0x0F;
    if (b <= 0x99)
        return high * 10 + low;
    return (15 - high) * 10 + low;
}

bool TMBUS::DecodeValue(bool isDate)
{
    Function = FunctionText(Dif);
    // Six bytes are a date and time of type I only under the date-time VIF.
    const bool dateTime = (Vif & ~VifCode::Extension) == VifCode::DateTime;
    return DecodeDataField(!isDate ? DateCoding::None : dateTime ? DateCoding::DateTime : DateCoding::Date);
}

bool TMBUS::DecodeDataField(DateCoding date)
{
    Value = 0.0;
    ExactValue.reset();
    const int dataField = Dif & 0x0F;
    const int count = DataFieldBytes(dataField);
    if (count < 0)
        return DecodeLvar() && !std::isnan(Value);
    if (count == 0)
        return false;
    if (date != DateCoding::None && dataField == 2) {
        Value = DecodeDateG();
        return true;
    }
    if (date != DateCoding::None && dataField == 4) {
        Value = DecodeDateTimeF();
        return true;
    }
    if (date == DateCoding::DateTime && dataField == 6) {
        Value = DecodeDateTimeI();
        return true;
    }
    std::uint8_t bytes[8] = {};
    FrameBytes(*this, Pos, count, bytes);
    Pos += count;
    std::optional<std::int64_t> exact;
    if (dataField == 5) {
        Value = RealValue(bytes);
    } else if (dataField >= 9) {
        Value = BcdValue(bytes, count);
        exact = ExactBcd(bytes, count);
    } else {
        Value = IntegerValue(bytes, count);
        exact = ExactInteger(bytes, count);
    }
    Value *= Coefficient;
    if (Coefficient == 1.0)
        ExactValue = exact;
    return true;
}

bool TMBUS::DecodeLvar()
{
    ExactValue.reset();
    // Emptied, not cleared: its storage serves the next text.
    LvarText.resize(0);
    const int lvar = FrameByte(*this, Pos);
    ++Pos;
    // A text, or a field whose length nobody knows, holds no number; 0 would be a reading
    // the meter never sent.
    Value = NotValid;
    const int bytes = LvarBytes(lvar);
    if (bytes < 0)
        return false;
    if (lvar <= MaxTextLvar) {
        AppendMeterText(LvarText, *this, Pos, bytes);
    } else {
        std::uint8_t number[MaxLvarBytes];
        FrameBytes(*this, Pos, bytes, number);
        Value = LvarNumber(lvar, number, bytes) * Coefficient;
        if (Coefficient == 1.0 && std::isfinite(Value))
            ExactValue = LvarExact(lvar, number, bytes);
        // A binary number beyond 64 bits (a meter's 128-bit counter or key) has no value
        // here, but its digits are kept, most significant byte first, as the record's text.
        if (std::isnan(Value) && lvar >= FirstBinary && bytes > Int64Bytes) {
            std::reverse(number, number + bytes);
            AppendHexBytes(LvarText, number, bytes);
        }
    }
    Pos += bytes;
    return true;
}

double TMBUS::DecodeDateG()
{
    const std::uint8_t b0 = FrameByte(*this, Pos);
    const std::uint8_t b1 = FrameByte(*this, Pos + 1);
    Pos += 2;
    return DateNumber(*this, b0, b1, 0);
}

double TMBUS::DecodeDateTimeF()
{
    std::uint8_t b[4];
    FrameBytes(*this, Pos, 4, b);
    Pos += 4;
    if ((b[0] & TimeInvalid) != 0)
        return NotValid;
    const int hundredYears = (b[1] >> 5) & 0x03;
    return DateNumber(*this, b[2], b[3], hundredYears) + TimeFraction(b[1], b[0]);
}

double TMBUS::DecodeDateTimeI()
{
    std::uint8_t b[6];
    FrameBytes(*this, Pos, 6, b);
    Pos += 6;
    if ((b[1] & TimeInvalid) != 0)
        return NotValid;
    // Seconds, weekday, week and summer time have no place in YYYYMMDD.hhmm.
    return DateNumber(*this, b[3], b[4], 0) + TimeFraction(b[2], b[1]);
}

int TMBUS::InferYear(int month, int day)
{
    int today = m_decodeToday;
    if (today <= 0) {
        const QDate date = AppClock().now().date();
        today = date.year() * 10000 + date.month() * 100 + date.day();
        if (m_decodeToday < 0)
            m_decodeToday = today;
    }
    const int year = today / 10000;
    const int thisMonth = today / 100 % 100;
    if (month > thisMonth || (month == thisMonth && day > today % 100))
        return year - 1;
    return year;
}
