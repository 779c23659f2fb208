// Data fields of a record, dates of types G and F, and variable-length fields.
#include "mbus/values.h"

#include "common/clock.h"
#include "common/text_codec.h"
#include "mbus/bus.h"
#include "mbus/data_information.h"

#include <algorithm>
#include <bit>

using namespace MBusDecode;

namespace {

constexpr int MaxTextLvar = 0xBF;
// 0xC0 to 0xFA announce numbers of (LVAR AND 0x0F) bytes that are passed over;
// 0xFB to 0xFF are reserved and carry nothing we could skip safely.
constexpr int MaxSkippedLvar = 0xFA;

// Year field 127 means "every year": the date recurs, so it is the latest such day
// that is not in the future.
constexpr int EveryYear = 127;

int YearOf(TMBUS &bus, int yearField, int month, int day)
{
    return yearField == EveryYear ? bus.InferYear(month, day) : 2000 + yearField;
}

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

double IntegerValue(const std::uint8_t *bytes, int count)
{
    double value = 0.0;
    double weight = 1.0;
    for (int i = 0; i < count; ++i) {
        value += bytes[i] * weight;
        weight *= 256.0;
    }
    if (count > 0 && bytes[count - 1] >= 0x80)
        value -= weight;
    return value;
}

double BcdValue(const std::uint8_t *bytes, int count)
{
    double value = 0.0;
    double weight = 1.0;
    for (int i = 0; i < count; ++i) {
        value += TMBUS::BcdByte(bytes[i]) * weight;
        weight *= 100.0;
    }
    if (count > 0 && (bytes[count - 1] >> 4) == 0x0F)
        value = -value;
    return value;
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
    Value = 0.0;
    const int dataField = Dif & 0x0F;
    const int count = DataFieldBytes(dataField);
    if (count < 0) {
        DecodeLvar();
        Value = 0.0;
        return false;
    }
    if (count == 0)
        return false;
    if (isDate && dataField == 2) {
        Value = DecodeDateG();
        return true;
    }
    if (isDate && dataField == 4) {
        Value = DecodeDateTimeF();
        return true;
    }
    std::uint8_t bytes[8] = {};
    FrameBytes(*this, Pos, count, bytes);
    Pos += count;
    if (dataField == 5)
        Value = RealValue(bytes);
    else if (dataField >= 9)
        Value = BcdValue(bytes, count);
    else
        Value = IntegerValue(bytes, count);
    Value *= Coefficient;
    return true;
}

bool TMBUS::DecodeLvar()
{
    LvarText.clear();
    const int lvar = FrameByte(*this, Pos);
    ++Pos;
    Value = 0.0;
    if (lvar <= MaxTextLvar) {
        // Meters send the last character first.
        QByteArray text = FrameText(*this, Pos, lvar);
        Pos += lvar;
        std::reverse(text.begin(), text.end());
        LvarText = MeterText(text);
        return true;
    }
    if (lvar <= MaxSkippedLvar) {
        Pos += lvar & 0x0F;
        return true;
    }
    return false;
}

double TMBUS::DecodeDateG()
{
    const std::uint8_t b0 = FrameByte(*this, Pos);
    const std::uint8_t b1 = FrameByte(*this, Pos + 1);
    Pos += 2;
    if (b0 == 0xFF && b1 == 0xFF)
        return 65535.0;
    const int day = b0 & 0x1F;
    const int month = b1 & 0x0F;
    const int yearField = (b1 >> 4) * 8 + (b0 >> 5);
    const int year = YearOf(*this, yearField, month, day);
    return year * 10000.0 + month * 100.0 + day;
}

double TMBUS::DecodeDateTimeF()
{
    std::uint8_t b[4];
    FrameBytes(*this, Pos, 4, b);
    Pos += 4;
    const int minute = b[0] & 0x3F;
    const int hour = b[1] & 0x1F;
    const int day = b[2] & 0x1F;
    const int month = b[3] & 0x0F;
    const int yearField = (b[3] >> 4) * 8 + (b[2] >> 5);
    const int year = YearOf(*this, yearField, month, day);
    return year * 10000.0 + month * 100.0 + day + hour * 0.01 + minute * 0.0001;
}

int TMBUS::InferYear(int month, int day)
{
    const QDate today = AppClock().now().date();
    if (month > today.month() || (month == today.month() && day > today.day()))
        return today.year() - 1;
    return today.year();
}
