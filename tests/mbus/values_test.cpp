// Data fields of records: integers, BCD with sign nibble, reals, dates, variable-length
// fields and meter texts.
#include "common/lang.h"
#include "mbus/data_information.h"
#include "mbus/values.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace mbus;

namespace {

using namespace MBusDecode;

// A data field at a position in the middle of a telegram, as the record walk finds it.
class ValuesTest : public ::testing::Test {
protected:
    const TelegramBytes &place(const QByteArray &bytes)
    {
        m_buffer = QByteArray(Start, '\0') + bytes + QByteArray(64, '\0');
        m_bytes = TelegramBytes(reinterpret_cast<const std::uint8_t *>(m_buffer.constData()),
                                static_cast<int>(m_buffer.size()));
        return m_bytes;
    }

    static constexpr int Start = 100;
    const QDate m_today = QDate(2026, 1, 15);
    QByteArray m_buffer;
    TelegramBytes m_bytes{nullptr, 0};
};

TEST_F(ValuesTest, BcdByteReadsHexDigitsByTheirOwnRule)
{
    const struct {
        std::uint8_t b;
        int value;
    } cases[] = {
        {0x00, 0}, {0x34, 34}, {0x99, 99}, {0x1A, 20}, {0x9F, 75},
        {0xF5, 5}, {0xA5, 55}, {0xE5, 15}, {0xFF, 15},
    };
    for (const auto &c : cases)
        EXPECT_EQ(BcdByte(c.b), c.value) << int(c.b);
}

enum class Coding { Integer, Bcd, Real };

double DecodeNumber(Coding coding, const char *hex)
{
    const QByteArray bytes = QByteArray::fromHex(hex);
    const auto *data = reinterpret_cast<const std::uint8_t *>(bytes.constData());
    switch (coding) {
    case Coding::Integer:
        return IntegerValue(data, static_cast<int>(bytes.size()));
    case Coding::Bcd:
        return BcdValue(data, static_cast<int>(bytes.size()));
    case Coding::Real:
        return RealValue(data);
    }
    return 0.0;
}

// Integers are two's complement; reals little-endian single precision. The BCD sign is a
// high nibble F in the most significant byte; any other digit above 9 (meters send them for
// "no value") makes the field not valid.
TEST_F(ValuesTest, NumbersDecodeByTheirCoding)
{
    const struct {
        Coding coding;
        const char *hex;
        double value;
    } cases[] = {
        {Coding::Integer, "80", -128}, {Coding::Integer, "7F", 127}, {Coding::Integer, "FF", -1},
        {Coding::Integer, "00", 0}, {Coding::Integer, "3412", 0x1234}, {Coding::Integer, "FFFF", -1},
        {Coding::Integer, "0080", -32768}, {Coding::Integer, "563412", 0x123456},
        {Coding::Integer, "FFFFFF", -1}, {Coding::Integer, "78563412", 0x12345678},
        {Coding::Integer, "FFFFFFFF", -1}, {Coding::Integer, "00000080", -2147483648.0},
        {Coding::Integer, "010000000000", 1}, {Coding::Integer, "FFFFFFFFFFFF", -1},
        {Coding::Integer, "0000000000000080", -9223372036854775808.0},
        {Coding::Integer, "FFFFFFFFFFFFFF7F", 9223372036854775807.0},
        {Coding::Integer, "FFFFFFFFFFFFFFFF", -1}, {Coding::Integer, "FEFFFFFFFFFFFFFF", -2},
        {Coding::Bcd, "3412", 1234}, {Coding::Bcd, "34F1", -134},
        {Coding::Bcd, "F5", -5}, {Coding::Bcd, "99", 99}, {Coding::Bcd, "785634", 345678},
        {Coding::Bcd, "0200F0", -2}, {Coding::Bcd, "78563412", 12345678},
        {Coding::Bcd, "785634F9", -9345678}, {Coding::Bcd, "123456789012", 129078563412.0},
        {Coding::Real, "0000803F", 1.0}, {Coding::Real, "0000C0BF", -1.5}, {Coding::Real, "00000000", 0.0},
        {Coding::Real, "2B4BAC41", 21.53670310974121},
    };
    for (const auto &c : cases)
        EXPECT_DOUBLE_EQ(DecodeNumber(c.coding, c.hex), c.value) << c.hex;
}

TEST_F(ValuesTest, BcdWithDigitsAboveNineIsNotValid)
{
    for (const char *hex : {"DDB4EBDD", "F512", "1A", "A1", "EEEE", "FFFF", "0F00", "12F4F0", "9F"})
        EXPECT_TRUE(std::isnan(DecodeNumber(Coding::Bcd, hex))) << hex;
    // The same under a record's coefficient: still no number, and the field is passed over.
    const FieldValue field = DecodeValue(place(QByteArray::fromHex("DDB4EBDD")), Start, 0x0C, DateCoding::None, 0.001,
                                         m_today);
    EXPECT_EQ(field.status, RecordStatus::NotValid);
    EXPECT_TRUE(std::isnan(field.value));
    EXPECT_EQ(field.consumed, 4);
}

// Data fields 0 (no data), 8 (selection for readout) and 15 (special function) carry no
// value: never a 0 the meter did not send.
TEST_F(ValuesTest, DataFieldsDecodeByTheirCode)
{
    const struct {
        std::uint8_t dif;
        const char *hex;
        double coefficient;
        RecordStatus status;
        double value;
        int consumed;
    } cases[] = {
        {0x00, "11", 1, RecordStatus::NoData, NotValid, 0},
        {0x01, "FE", 1, RecordStatus::Value, -2, 1},
        {0x02, "E803", 0.1, RecordStatus::Value, 100, 2},
        {0x03, "FFFFFF", 1, RecordStatus::Value, -1, 3},
        {0x04, "10270000", 0.001, RecordStatus::Value, 10, 4},
        {0x05, "0000C0BF", 2, RecordStatus::Value, -3, 4},
        {0x06, "FFFFFFFFFF7F", 1, RecordStatus::Value, 140737488355327.0, 6},
        {0x07, "0000000000000080", 1, RecordStatus::Value, -9223372036854775808.0, 8},
        {0x08, "11", 1, RecordStatus::NoData, NotValid, 0},
        {0x09, "42", 1, RecordStatus::Value, 42, 1},
        {0x0A, "3412", 0.01, RecordStatus::Value, 12.34, 2},
        {0x0B, "0200F0", 0.1, RecordStatus::Value, -0.2, 3},
        {0x0C, "78563412", 1, RecordStatus::Value, 12345678, 4},
        {0x0D, "024142", 1, RecordStatus::Text, NotValid, 3},   // a text holds no number
        {0x0D, "C23412", 0.01, RecordStatus::Value, 12.34, 3},
        {0x0E, "123456789012", 1, RecordStatus::Value, 129078563412.0, 6},
        {0x0F, "11", 1, RecordStatus::NoData, NotValid, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.dif);
        const FieldValue field = DecodeValue(place(QByteArray::fromHex(c.hex)), Start, c.dif & 0x0F, DateCoding::None,
                                             c.coefficient, m_today);
        EXPECT_EQ(field.status, c.status);
        if (std::isnan(c.value))
            EXPECT_TRUE(std::isnan(field.value)) << field.value;
        else
            EXPECT_NEAR(field.value, c.value, std::fabs(c.value) * 1e-15);
        EXPECT_EQ(field.consumed, c.consumed);
    }
}

// A whole number is kept exactly beside the double, which holds only 15 to 16 digits: the
// 64-bit counter 0x0102030405060708 and eighteen BCD digits come out digit for digit. Not
// for a scaled value, a real, or digits that are no number.
TEST_F(ValuesTest, WholeNumbersAreKeptExactly)
{
    const struct {
        std::uint8_t dif;
        const char *hex;
        double coefficient;
        std::optional<std::int64_t> exact;
    } cases[] = {
        {0x07, "0807060504030201", 1, 72623859790382856},
        {0x07, "FFFFFFFFFFFFFFFF", 1, -1},
        {0x01, "FE", 1, -2},
        {0x0E, "123456789012", 1, 129078563412},
        {0x0C, "785634F2", 1, -2345678},
        {0x0D, "C9123456789012345678", 1, 785634129078563412},
        {0x0D, "D23412", 1, -1234},
        {0x0D, "E80807060504030201", 1, 72623859790382856},
        {0x07, "0807060504030201", 0.001, std::nullopt},
        {0x05, "0000C0BF", 1, std::nullopt},
        {0x0C, "FFFFFFFF", 1, std::nullopt},
        {0x0D, "03434241", 1, std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.hex);
        const FieldValue field = DecodeValue(place(QByteArray::fromHex(c.hex)), Start, c.dif & 0x0F, DateCoding::None,
                                             c.coefficient, m_today);
        EXPECT_EQ(field.exact, c.exact);
    }
}

TEST_F(ValuesTest, FunctionComesFromDifBitsFourAndFive)
{
    const struct {
        std::uint8_t dif;
        QString function;
    } cases[] = {
        {0x04, Translate("Actual")}, {0x14, Translate("Maximal")},
        {0x24, Translate("Minimal")}, {0x34, Translate("Error")}, {0xF4, Translate("Error")},
    };
    for (const auto &c : cases)
        EXPECT_EQ(FunctionText(c.dif), c.function) << int(c.dif);
}

TEST_F(ValuesTest, DatesOnlyUnderTheDateFlagAndNeverScaled)
{
    const struct {
        const char *hex;
        DateCoding date;
        double value;
        bool scaled;
    } cases[] = {
        {"0F34", DateCoding::Date, 20240415.0, false},
        {"0F34", DateCoding::None, 0x340F * 10.0, true},
        {"0B0BCD13", DateCoding::Date, 20140313.1111, false},
        // Six bytes under the date-time VIF are a date-time of type I; under the date VIF
        // they stay an integer.
        {"1E2D0D0F3400", DateCoding::DateTime, 20240415.1345, false},
        {"010000000000", DateCoding::Date, 10.0, true},
        // Three bytes under the date-time VIF are a time of day (type J) as hhmmss; under
        // the date VIF an integer.
        {"051E0A", DateCoding::DateTime, 103005, false},
        {"010000", DateCoding::Date, 10.0, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.hex);
        const QByteArray bytes = QByteArray::fromHex(c.hex);
        const FieldValue field = DecodeValue(place(bytes), Start, static_cast<int>(bytes.size()), c.date, 10, m_today);
        EXPECT_DOUBLE_EQ(field.value, c.value);
        EXPECT_EQ(field.scaled, c.scaled);
        EXPECT_EQ(field.status, RecordStatus::Value);
        EXPECT_EQ(field.consumed, bytes.size());
    }
}

// Dates as YYYYMMDD (type G, 2 bytes) and YYYYMMDD.hhmm (types F, 4 bytes, and I, 6 bytes).
// A set time-invalid bit makes the value not valid; the summer-time bit is not looked at.
// The year: the hundred-year bits of type F where set, else below 81 is 20xx, else 19xx.
// A date no calendar has is not valid either: meters send 00 00 and FF FF for "no date
// set", month 15 for "every month".
TEST_F(ValuesTest, DatesOfTypesGFAndI)
{
    const struct {
        const char *hex;
        double value;   // NaN: not valid
    } cases[] = {
        {"0F34", 20240415}, {"FF2C", 20231231},
        {"0000", NotValid}, {"FFFF", NotValid},
        {"0F30", NotValid},   // month 0
        {"0F3D", NotValid},   // month 13
        {"0F3F", NotValid},   // month 15: every month
        {"0034", NotValid},   // day 0
        {"1F34", NotValid},   // 31 April
        {"1D32", 20240229},   // 29 February of a leap year
        {"5D32", NotValid},   // 29 February 2026
        {"00000000", NotValid}, {"0000FFFF", NotValid},
        {"00180F34", NotValid},   // hour 24
        {"3C000F34", NotValid},   // minute 60
        {"000000000000", NotValid}, {"00001C0F3400", NotValid},
        {"E1F1", 20260101},   // year field 127: the latest 1 January not in the future
        {"F0F1", 20250116},   // 16 January lies ahead: last year's
        {"EFFC", 20251215},
        {"0FC4", 19960415},   // year 96
        {"0FA4", 20800415},   // year 80
        {"0B0BCD13", 20140313.1111}, {"0B8BCD13", 20140313.1111}, {"3B17FF2C", 20231231.2359},
        {"8B0BCD13", NotValid}, {"BB8BCD13", NotValid},
        {"2D0D0FC4", 19960415.1345},   // year 96, no hundred-year bits
        {"2D2DAF04", 20050415.1345},   // year 5, hundred-year bits 1
        {"2D4DAF04", 21050415.1345},   // year 5, hundred-year bits 2
        {"2D0DAF04", 20050415.1345},   // year 5, no hundred-year bits
        {"00000101", 20000101.0}, {"0000E1F1", 20260101.0},
        {"1E2D0D0F3400", 20240415.1345}, {"1EAD0D0F3400", NotValid}, {"000000E1F100", 20260101.0},
        {"00000D0FC400", 19960415.13},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.hex);
        const QByteArray bytes = QByteArray::fromHex(c.hex);
        const auto *b = reinterpret_cast<const std::uint8_t *>(bytes.constData());
        const double value = bytes.size() == 2   ? DecodeDateG(b, m_today)
                             : bytes.size() == 4 ? DecodeDateTimeF(b, m_today)
                                                 : DecodeDateTimeI(b, m_today);
        if (std::isnan(c.value))
            EXPECT_TRUE(std::isnan(value)) << value;
        else
            EXPECT_DOUBLE_EQ(value, c.value);
    }
}

// A time of day (type J): seconds, minutes and hours, shown as hhmmss the way dates are
// shown as YYYYMMDD; a time no clock shows is not valid.
TEST_F(ValuesTest, TimeOfDayOfTypeJ)
{
    const struct {
        const char *hex;
        double value;   // NaN: not valid
    } cases[] = {
        {"051E0A", 103005}, {"000000", 0}, {"3B3B17", 235959},
        {"3C0000", NotValid}, {"003C00", NotValid}, {"000018", NotValid},
    };
    for (const auto &c : cases) {
        const QByteArray bytes = QByteArray::fromHex(c.hex);
        const double value = DecodeTimeJ(reinterpret_cast<const std::uint8_t *>(bytes.constData()));
        if (std::isnan(c.value))
            EXPECT_TRUE(std::isnan(value)) << c.hex << " " << value;
        else
            EXPECT_DOUBLE_EQ(value, c.value) << c.hex;
    }
}

TEST_F(ValuesTest, InferYearTakesTheLatestDayNotInTheFuture)
{
    const struct {
        int month;
        int day;
        int year;
    } cases[] = {
        {6, 15, 2026}, {6, 16, 2025}, {6, 14, 2026}, {7, 1, 2025}, {5, 31, 2026}, {1, 1, 2026}, {12, 31, 2025},
    };
    for (const auto &c : cases)
        EXPECT_EQ(InferYear(QDate(2026, 6, 15), c.month, c.day), c.year) << c.month << "/" << c.day;
}

// A variable-length field is a text (last character first), a BCD number, positive or
// negative, or a binary number; numbers are scaled like fixed fields. A text, a reserved
// length and a number that is none have no value: never 0, which the meter did not send.
TEST_F(ValuesTest, VariableLengthFields)
{
    const struct {
        const char *hex;
        bool result;
        int consumed;
        const char *text;
        double value;   // NaN: not valid; before the coefficient of 10
    } cases[] = {
        {"03434241", true, 4, "ABC", NotValid},
        {"00", true, 1, "", NotValid},
        {"0309410A", true, 4, " A ", NotValid},   // LF and TAB become blanks
        {"C23412", true, 3, "", 1234},
        {"C178", true, 2, "", 78},
        {"C59078563412", true, 6, "", 1234567890},
        {"C2FFFF", true, 3, "", NotValid},           // digits above 9
        {"C0", true, 1, "", NotValid},               // no digits at all
        {"D23412", true, 3, "", -1234},
        {"D5", true, 6, "", 0},
        {"CA", true, 11, "", NotValid},              // reserved length of BCD
        {"E1FE", true, 2, "", -2},
        {"E23412", true, 3, "", 0x1234},
        {"E80100000000000080", true, 9, "", -9223372036854775807.0},
        {"E3", true, 4, "", 0},
        {"EF", true, 16, "", 0},
        {"E9" "010000000000000001", true, 10, "010000000000000001", NotValid},   // beyond 64 bits: hex text
        {"E9" "FFFFFFFFFFFFFFFFFF", true, 10, "", -1},         // the top byte only extends the sign
        {"F0" "01000000000000000000000000000000", true, 17, "", 1},   // 4 x (n - 0xEC) bytes
        {"F0" "00000000000000000000000000000001", true, 17, "01000000000000000000000000000000", NotValid},
        {"F4", true, 33, "", 0},
        {"F5", true, 49, "", 0},
        {"F6", true, 65, "", 0},
        {"F7", false, 1, "", NotValid},    // reserved: nobody knows the length
        {"FA", false, 1, "", NotValid},
        {"FF", false, 1, "", NotValid},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.hex);
        const FieldValue field = DecodeLvar(place(QByteArray::fromHex(c.hex)), Start, 10);
        EXPECT_EQ(field.lengthKnown, c.result);
        EXPECT_EQ(field.consumed, c.consumed);
        EXPECT_EQ(field.text, QString::fromLatin1(c.text));
        if (std::isnan(c.value))
            EXPECT_TRUE(std::isnan(field.value)) << field.value;
        else
            EXPECT_DOUBLE_EQ(field.value, c.value * 10);
    }
}

TEST_F(ValuesTest, LongTextStopsAtTheEndOfTheTelegram)
{
    const QByteArray bytes = QByteArray(Start, '\0') + QByteArray::fromHex("BF41") + QByteArray(300, 'x');
    const TelegramBytes telegram(reinterpret_cast<const std::uint8_t *>(bytes.constData()), Start + 2);
    const FieldValue field = DecodeLvar(telegram, Start, 1);
    EXPECT_EQ(field.consumed, 1 + 0xBF);
    EXPECT_EQ(field.text.size(), 0xBF);
    EXPECT_TRUE(field.text.endsWith(QLatin1Char('A')));
    EXPECT_FALSE(field.text.contains(QLatin1Char('x')));
}

TEST_F(ValuesTest, MeterTextsNeverHoldControlCharacters)
{
    const struct {
        QByteArray bytes;
        QString text;
    } cases[] = {
        {QByteArray("a\tb\rc\nd"), QStringLiteral("a b c d")},
        {QByteArray("\x01\x1F\x7F"), QStringLiteral("   ")},
        {QByteArray("\xC2\x85x"), QStringLiteral(" x")},           // UTF-8 NEL
        {QByteArray("\xC4\x8D"), QStringLiteral("č")},
        {QByteArray("\xE8"), QStringLiteral("č")},                 // not UTF-8: Windows-1250
    };
    for (const auto &c : cases)
        EXPECT_EQ(MeterText(c.bytes), c.text) << c.bytes.toHex().toStdString();
}

TEST_F(ValuesTest, FrameBytesOutsideTheTelegramReadAsZero)
{
    const std::uint8_t buffer[] = {0x11, 0x22, 0x33};
    const TelegramBytes telegram(buffer, 1);
    EXPECT_EQ(telegram.at(0), 0x11);
    EXPECT_EQ(telegram.at(1), 0);
    EXPECT_EQ(telegram.at(-1), 0);
    std::uint8_t copied[3] = {0xEE, 0xEE, 0xEE};
    telegram.copy(0, 3, copied);
    EXPECT_EQ(copied[0], 0x11);
    EXPECT_EQ(copied[1], 0);
    EXPECT_EQ(copied[2], 0);
    EXPECT_EQ(TelegramBytes(buffer, 3).at(2), 0x33);
}

} // namespace
