/*
 * Checks the station's number handling for meter values. Each table-driven check runs once with
 * '.' and once with ',' as the decimal separator set for its scope. ParseFloatText reads a number
 * from text. ComputeValue turns a record and a multiplier text into an optional value.
 * FormatValue, FormatInteger and FormatRecordValue write that value as text with the scoped
 * separator, or "NODATA" when there is no number.
 */
#include "station/value_format.h"

#include "common/format_settings.h"
#include "mbus/records.h"

#include <gtest/gtest.h>

#include <QString>
#include "support/separator_scope.h"
#include <cmath>
#include <limits>

using namespace test_support;
using namespace station;

namespace {

class BothSeparators : public ::testing::TestWithParam<char> {};

struct ParseCase {
    const char *text;
    bool ok;
    double value;
};

// Either separator parses under either setting. A text is rejected when it holds both separators,
// two points or trailing letters. A lone sign or a bare exponent is rejected too, and so is a
// result beyond double range (1e999) or one that is not finite. Spaces around the number are
// allowed.
const ParseCase kParseCases[] = {
    {"0.5", true, 0.5},
    {"0,5", true, 0.5},
    {"  12.25 ", true, 12.25},
    {"-3,75", true, -3.75},
    {"+7", true, 7.0},
    {"1e3", true, 1000.0},
    {"2,5E-2", true, 0.025},
    {".5", true, 0.5},
    {"5.", true, 5.0},
    {"abc", false, 0.0},
    {"", false, 0.0},
    {"   ", false, 0.0},
    {"1.000,5", false, 0.0},
    {"1,000.5", false, 0.0},
    {"1.2.3", false, 0.0},
    {"12abc", false, 0.0},
    {"1e", false, 0.0},
    {"-", false, 0.0},
    {"1e999", false, 0.0},
    {"inf", false, 0.0},
    {"nan", false, 0.0},
};

TEST_P(BothSeparators, ParseFloatTextAcceptsPointAndComma)
{
    SeparatorScope scope{QChar(GetParam())};
    for (const ParseCase &c : kParseCases) {
        // Starts at -99 so that a success which never wrote the value fails the check; on failure
        // the value is not checked at all.
        double value = -99.0;
        EXPECT_EQ(ParseFloatText(QString::fromLatin1(c.text), value), c.ok) << c.text;
        if (c.ok) {
            EXPECT_DOUBLE_EQ(value, c.value) << c.text;
        }
        // The one-argument form folds a failure into 0.0, so its result alone cannot tell "0" from
        // bad text.
        EXPECT_DOUBLE_EQ(ParseFloatText(QString::fromLatin1(c.text)), c.ok ? c.value : 0.0) << c.text;
    }
}

struct ComputeCase {
    const char *what;
    double value;
    double coefficient;
    const char *multiplier;
    bool hasValue;
    double expected;
};

// For a coefficient other than 0 or 1, the cases fit value divided by coefficient times
// multiplier: 12.34 / 0.01 = 1234, times 0.1 = 123.4. With coefficient 0 or 1 the value passes
// through and even "abc" is accepted. 1e300 / 1e-300 already leaves double range, so that case
// gives no value.
const ComputeCase kComputeCases[] = {
    {"coefficient 1 ignores the multiplier", 12.34, 1.0, "2", true, 12.34},
    {"coefficient 1 ignores even letters", 12.34, 1.0, "abc", true, 12.34},
    {"coefficient 0 ignores the multiplier", 7.0, 0.0, "5", true, 7.0},
    {"multiplier replaces coefficient 0.01", 12.34, 0.01, "0.1", true, 123.4},
    {"multiplier with a comma", 10.0, 0.1, "0,5", true, 50.0},
    {"multiplier with a point", 10.0, 0.1, "0.5", true, 50.0},
    {"letters give no data", 10.0, 0.1, "abc", false, 0.0},
    {"empty multiplier gives no data", 10.0, 0.1, "", false, 0.0},
    {"negative value", -2.5, 0.001, "1", true, -2500.0},
    {"overflow gives no data", 1e300, 1e-300, "1e10", false, 0.0},
    {"not a number gives no data", std::numeric_limits<double>::quiet_NaN(), 1.0, "1", false, 0.0},
};

TEST_P(BothSeparators, ComputeValueReplacesCoefficientByMultiplier)
{
    SeparatorScope scope{QChar(GetParam())};
    for (const ComputeCase &c : kComputeCases) {
        TMBUSVelicina record;
        record.Value = c.value;
        record.Coefficient = c.coefficient;
        const std::optional<double> result = ComputeValue(record, QString::fromLatin1(c.multiplier));
        ASSERT_EQ(result.has_value(), c.hasValue) << c.what;
        if (c.hasValue) {
            EXPECT_NEAR(*result, c.expected, std::fabs(c.expected) * 1e-12) << c.what;
        }
    }
}

struct FormatCase {
    double value;
    int decimals;
    const char *expected;   // with "." as separator
};

const FormatCase kFormatCases[] = {
    {1.234, 2, "1.23"},
    {1.235, 2, "1.24"},          // stored as 1.23499999999999998...
    {1.2351, 2, "1.24"},
    {1.2300, 2, "1.23"},
    {1.005, 2, "1.01"},          // stored just below the half as well
    {-1.6, 0, "-2"},
    {-1.4, 0, "-1"},
    {2.5, 0, "3"},
    {-2.5, 0, "-3"},
    {0.125, 2, "0.13"},
    {-0.125, 2, "-0.13"},
    {-0.001, 2, "0.00"},         // no negative zero
    {0.0, 3, "0.000"},
    {123.4, 1, "123.4"},
    {12345678, 0, "12345678"},
    {0.05, 1, "0.1"},
    {0.04999, 1, "0.0"},
    {9.995, 2, "10.00"},
    {99.5, 0, "100"},
    {1.5, -3, "2"},                       // negative decimals are none
    {1.0, 25, "1.000000000000000000"},    // at most 18 decimals
    {123456.123456789, 9, "123456.123457000"},   // 12 significant digits
    {0.000123456789012345, 18, "0.000123456789012000"},
    {999999999999.4, 2, "999999999999.00"},
    {4294967296.0, 0, "4294967296"},
};

TEST_P(BothSeparators, FormatValueRoundsHalfAwayFromZero)
{
    const QChar separator(GetParam());
    SeparatorScope scope(separator);
    for (const FormatCase &c : kFormatCases) {
        QString expected = QString::fromLatin1(c.expected);
        // The expected texts are written with '.', so each is rewritten to the separator in force.
        expected.replace('.', separator);
        EXPECT_EQ(FormatValue(c.value, c.decimals), expected) << c.value << " " << c.decimals;
    }
}

INSTANTIATE_TEST_SUITE_P(Separators, BothSeparators, ::testing::Values('.', ','));

TEST(FormatValue, NoNumberGivesNoData)
{
    EXPECT_EQ(FormatValue(std::numeric_limits<double>::quiet_NaN(), 2), "NODATA");
    EXPECT_EQ(FormatValue(std::numeric_limits<double>::infinity(), 2), "NODATA");
    // An empty optional gives NODATA as well, and a present one formats exactly like the plain
    // double.
    EXPECT_EQ(FormatValue(std::optional<double>(), 2), "NODATA");
    EXPECT_EQ(FormatValue(std::optional<double>(0.5), 1), FormatValue(0.5, 1));
}

// A whole number the meter sent is written with all its digits, whatever their count, and
// the decimals of its record as zeros; a scaled or computed value goes through FormatValue.
TEST(FormatValue, WholeNumbersOfTheMeterAreWrittenExactly)
{
    SeparatorScope scope(',');
    // Digits come from the integer, not from a double: 72623859790382856 lies beyond 2^53, where
    // doubles stop holding every whole number. The minimum int64 keeps its sign. Requested
    // decimals become zeros, at most 18 of them.
    EXPECT_EQ(FormatInteger(72623859790382856, 0), "72623859790382856");
    EXPECT_EQ(FormatInteger(-9223372036854775807 - 1, 0), "-9223372036854775808");
    EXPECT_EQ(FormatInteger(12, 3), "12,000");
    EXPECT_EQ(FormatInteger(12, 40), "12," + QString(18, '0'));

    TMBUSVelicina record;
    record.Value = 72623859790382856.0;
    record.Integer = 72623859790382856;
    record.Decimals = 0;
    // Multiplier "5" still yields a value here, and when a value is present the text is the
    // meter's own integer; no value gives NODATA.
    EXPECT_EQ(FormatRecordValue(record, ComputeValue(record, "5")), "72623859790382856");
    EXPECT_EQ(FormatRecordValue(record, std::nullopt), "NODATA");
    record.Value = 1234.0;
    record.Integer = 1234;
    record.Decimals = 2;
    EXPECT_EQ(FormatRecordValue(record, ComputeValue(record, "")), FormatValue(1234.0, 2));
    // Scaled by the definition file's coefficient, the multiplier applies: no whole number.
    record.Coefficient = 0.01;
    record.Value = 12.34;
    // 12.34 / 0.01 × 0.1 = 123.4, written with the record's 2 decimals; the Integer 1234 left over
    // from before is not used.
    EXPECT_EQ(FormatRecordValue(record, ComputeValue(record, "0,1")), FormatValue(123.4, 2));
}

TEST(FormatValue, HugeValuesUseExponentForm)
{
    SeparatorScope scope('.');
    // 999999999999.4 above stays plain, so the switch to 12 significant digits with an exponent
    // lies between that value and 1.5e15.
    EXPECT_EQ(FormatValue(1.5e15, 2), "1.50000000000E+15");
}

} // namespace
