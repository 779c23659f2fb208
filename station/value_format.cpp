#include "station/value_format.h"

#include "common/format_settings.h"
#include "mbus/records.h"

#include <QChar>
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "station/names.h"

namespace station {

namespace {

// One strict number under one decimal separator: blanks, sign, digits with at most one
// separator, an optional exponent, blanks. Returns false for anything else.
bool parseWithSeparator(const QString &text, QChar separator, double &value)
{
    const int n = text.size();
    int i = 0;
    QString plain;
    plain.reserve(n);
    auto takeSign = [&]() {
        if (i < n && (text.at(i) == '+' || text.at(i) == '-'))
            plain += text.at(i++);
    };
    auto takeDigits = [&]() {
        int count = 0;
        for (; i < n && text.at(i) >= '0' && text.at(i) <= '9'; ++i, ++count)
            plain += text.at(i);
        return count;
    };
    while (i < n && text.at(i).isSpace())
        ++i;
    takeSign();
    int digits = takeDigits();
    if (i < n && text.at(i) == separator) {
        plain += '.';
        ++i;
        digits += takeDigits();
    }
    if (digits == 0)
        return false;
    if (i < n && (text.at(i) == 'e' || text.at(i) == 'E')) {
        plain += 'e';
        ++i;
        takeSign();
        if (takeDigits() == 0)
            return false;
    }
    while (i < n && text.at(i).isSpace())
        ++i;
    if (i != n)
        return false;
    bool ok = false;
    const double result = plain.toDouble(&ok);
    if (!ok || !std::isfinite(result))
        return false;
    value = result;
    return true;
}

// Digits before the decimal point of |x| (0 below 1).
int integerDigits(double ax)
{
    int count = 0;
    while (ax >= 1.0 && count < 400) {
        ax /= 10.0;
        ++count;
    }
    return count;
}

// Zeros between the decimal point and the first significant digit of |x| < 1.
int leadingZeros(double ax)
{
    int count = 0;
    while (ax > 0.0 && ax < 0.1 && count < 400) {
        ax *= 10.0;
        ++count;
    }
    return count;
}

constexpr int kPrecision = 12;
constexpr int kMaxDecimals = 18;
// A value that looks like a half in decimal is often stored a few units of the last
// binary place below it (1.235 is 1.23499999999999998...); such a rest still rounds up.
constexpr double kHalfTolerance = 1e-14;

// The decimals a value is written with: a record's own, within 0 to 18.
int shownDecimals(int decimals)
{
    return std::clamp(decimals, 0, kMaxDecimals);
}

} // namespace

bool ParseFloatText(const QString &text, double &value)
{
    const QChar separator = AppFormat().DecimalSeparator;
    if (parseWithSeparator(text, separator, value))
        return true;
    QString commas = text;
    commas.replace('.', ',');
    if (parseWithSeparator(commas, separator, value))
        return true;
    QString points = commas;
    points.replace(',', '.');
    return parseWithSeparator(points, separator, value);
}

double ParseFloatText(const QString &text)
{
    double value = 0.0;
    return ParseFloatText(text, value) ? value : 0.0;
}

std::optional<double> ComputeValue(double value, double coefficient, const QString &multiplier)
{
    double result = value;
    if (coefficient != 0.0 && coefficient != 1.0) {
        double factor = 0.0;
        if (!ParseFloatText(multiplier, factor))
            return std::nullopt;
        result = factor * (value / coefficient);
    }
    if (!std::isfinite(result))
        return std::nullopt;
    return result;
}

std::optional<double> ComputeValue(const TMBUSVelicina &record, const QString &multiplier)
{
    return ComputeValue(record.Value, record.Coefficient, multiplier);
}

QString FormatValue(double value, int decimals)
{
    if (!std::isfinite(value))
        return NoDataText;
    const int d = shownDecimals(decimals);
    const double ax = std::fabs(value);
    const int intDigits = integerDigits(ax);
    if (intDigits > kPrecision)
        return QString::number(value, 'E', kPrecision - 1).replace('.', AppFormat().DecimalSeparator);

    // Only 12 significant digits are rounded; the decimals beyond them are shown as zeros.
    const int significantDecimals = intDigits > 0 ? kPrecision - intDigits : kPrecision + leadingZeros(ax);
    const int rounded = d < significantDecimals ? d : significantDecimals;
    const double scaled = ax * std::pow(10.0, rounded);
    double whole = std::floor(scaled);
    if (scaled - whole + scaled * kHalfTolerance >= 0.5)
        whole += 1.0;
    const auto units = static_cast<std::int64_t>(whole);

    QString digits = QString::number(units);
    if (digits.size() <= rounded)
        digits = QString(rounded - digits.size() + 1, '0') + digits;
    QString text = digits.left(digits.size() - rounded);
    if (d > 0)
        text += AppFormat().DecimalSeparator + digits.right(rounded) + QString(d - rounded, '0');
    // No "-0.00": a value that rounds to zero has no sign.
    if (units != 0 && value < 0)
        text.prepend('-');
    return text;
}

QString FormatValue(const std::optional<double> &value, int decimals)
{
    return value ? FormatValue(*value, decimals) : NoDataText;
}

QString FormatInteger(std::int64_t value, int decimals)
{
    const int d = shownDecimals(decimals);
    QString text = QString::number(value);
    if (d > 0)
        text += AppFormat().DecimalSeparator + QString(d, '0');
    return text;
}

QString FormatRecordValue(const TMBUSVelicina &record, const std::optional<double> &computed)
{
    // With a coefficient of 1 the multiplier is not applied: the value is the meter's number.
    if (computed && record.Integer && record.Coefficient == 1.0)
        return FormatInteger(*record.Integer, record.Decimals);
    return FormatValue(computed, record.Decimals);
}

} // namespace station
