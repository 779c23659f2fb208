/*
 * Tests the station's date and time texts. NowTexts turns the test clock's moment into a record
 * date and time. TryParseDateTimeText and ParseDateTimeText read "d.m.yyyy" texts, with an
 * optional time, into day numbers or refuse them. ToDateTimeNumber and FromDateTimeNumber convert
 * between moments and those numbers, and ParsePoints splits a list of record points into a table.
 * FastClock fixes the moment each test reads. The format test changes the shared AppFormat
 * settings and restores them before checking. The parse cases come from a table, each naming its
 * expected validity and moment.
 */
#include "station/date_texts.h"

#include "common/format_settings.h"
#include "common/operation_error.h"
#include "support/fast_clock.h"

#include "station_test_helpers.h"

#include <gtest/gtest.h>

using namespace test_support;
using namespace station;

namespace {

// 1.1.2000 is day 36526 of the date-time numbers (days from 30.12.1899).
constexpr double kFirstOf2000 = 36526.0;

TEST(NowTexts, GivesRecordDateAndTimeWithoutLeadingZerosInTheDate)
{
    // 9:05 on 1 March shows the difference between the two texts: the date drops its leading zeros
    // ("1.3.2026") while the time keeps them ("09:05:00").
    FastClock clock(QDateTime(QDate(2026, 3, 1), QTime(9, 5, 0)));
    const DateTimeTexts texts = NowTexts();
    EXPECT_EQ(texts.date, "1.3.2026");
    EXPECT_EQ(texts.time, "09:05:00");
}

TEST(NowTexts, AlwaysUsesColonsAndDotsWhateverTheLocale)
{
    FormatSettings saved = AppFormat();
    AppFormat().TimeSeparator = '.';
    AppFormat().DateSeparator = '/';
    AppFormat().ShortDateFormat = "M/d/yyyy";
    FastClock clock(QDateTime(QDate(2026, 12, 24), QTime(23, 59, 7)));
    const DateTimeTexts texts = NowTexts();
    // Restored before the checks, so a failing expectation cannot leave the shared format settings
    // changed for the tests that follow.
    AppFormat() = saved;
    // Despite the M/d/yyyy short date and the slash separator set above, the record date stays
    // day.month.year with dots.
    EXPECT_EQ(texts.date, "24.12.2026");
    EXPECT_EQ(texts.time, "23:59:07");
}

struct DateTimeCase {
    const char *text;
    bool valid;
    QDate date;
    int hour, minute, second;
};

// Lets gtest label each parameterised case by its text in failure messages.
void PrintTo(const DateTimeCase &c, std::ostream *os)
{
    *os << CaseLabel(c.text);
}

class ParseDateTimeTextTest : public ::testing::TestWithParam<DateTimeCase> {};

TEST_P(ParseDateTimeTextTest, ReadsOrRefuses)
{
    const DateTimeCase &c = GetParam();
    double number = 0;
    EXPECT_EQ(TryParseDateTimeText(c.text, number), c.valid) << c.text;
    if (!c.valid) {
        // A text that TryParseDateTimeText refuses must also make ParseDateTimeText throw, so the
        // two agree on every case.
        EXPECT_THROW(ParseDateTimeText(c.text), OperationError) << c.text;
        return;
    }
    // Midnight's day number plus the time as a fraction of a day; for "1.1.2000 12:00:00" that is
    // 36526 + 12/24 = 36526.5.
    const double expected = ToDateTimeNumber(QDateTime(c.date, QTime(0, 0)))
                            + c.hour / 24.0 + c.minute / 1440.0 + c.second / 86400.0;
    EXPECT_DOUBLE_EQ(ParseDateTimeText(c.text), expected) << c.text;
}

// The date must be a real calendar day with day, month and year present and dots between them, so
// 31.2, 29.2.2026 and five-digit years are refused. A time part that is not a number, as in
// "ab:cd:ef", reads as zero and does not make the text invalid.
INSTANTIATE_TEST_SUITE_P(
    Texts, ParseDateTimeTextTest,
    ::testing::Values(
        DateTimeCase{"10.3.2026 10:08:09", true, QDate(2026, 3, 10), 10, 8, 9},
        DateTimeCase{"10.03.2026 08:09:08", true, QDate(2026, 3, 10), 8, 9, 8},
        DateTimeCase{"10.3.2026", true, QDate(2026, 3, 10), 0, 0, 0},
        DateTimeCase{"10.3.2026 10:30", true, QDate(2026, 3, 10), 10, 30, 0},
        DateTimeCase{"10.3.2026 7", true, QDate(2026, 3, 10), 7, 0, 0},
        DateTimeCase{"10.3.2026 ab:cd:ef", true, QDate(2026, 3, 10), 0, 0, 0},
        DateTimeCase{"29.2.2024 00:00:00", true, QDate(2024, 2, 29), 0, 0, 0},
        DateTimeCase{"1.1.2000 12:00:00", true, QDate(2000, 1, 1), 12, 0, 0},
        DateTimeCase{"31.2.2026 10:00:00", false, {}, 0, 0, 0},
        DateTimeCase{"29.2.2026", false, {}, 0, 0, 0},
        DateTimeCase{"32.1.2026", false, {}, 0, 0, 0},
        DateTimeCase{"1.13.2026", false, {}, 0, 0, 0},
        DateTimeCase{"0.1.2026", false, {}, 0, 0, 0},
        DateTimeCase{"10.3", false, {}, 0, 0, 0},
        DateTimeCase{"10.3.", false, {}, 0, 0, 0},
        DateTimeCase{"10/3/2026", false, {}, 0, 0, 0},
        DateTimeCase{"", false, {}, 0, 0, 0},
        DateTimeCase{"NODATA", false, {}, 0, 0, 0},
        DateTimeCase{"1.1.99999999999", false, {}, 0, 0, 0},
        DateTimeCase{"1.1.10000", false, {}, 0, 0, 0}));

TEST(DateTimeNumber, CountsDaysFromTheEndOf1899)
{
    EXPECT_DOUBLE_EQ(ToDateTimeNumber(QDateTime(QDate(2000, 1, 1), QTime(0, 0))), kFirstOf2000);
    EXPECT_DOUBLE_EQ(ToDateTimeNumber(QDateTime(QDate(2000, 1, 1), QTime(18, 0))), kFirstOf2000 + 0.75);
    EXPECT_DOUBLE_EQ(ParseDateTimeText("1.1.2000 06:00:00"), kFirstOf2000 + 0.25);
    const QDateTime moment(QDate(2026, 3, 10), QTime(10, 8, 9));
    // Converting a moment to its number and back must give the same moment to the second.
    EXPECT_EQ(FromDateTimeNumber(ToDateTimeNumber(moment)), moment);
}

struct PointsCase {
    const char *text;
    QStringList points;
};

void PrintTo(const PointsCase &c, std::ostream *os)
{
    *os << CaseLabel(c.text);
}

class ParsePointsTest : public ::testing::TestWithParam<PointsCase> {};

TEST_P(ParsePointsTest, SplitsAtEverySeparatorAndSkipsEmptyPoints)
{
    RecordPointTable table;
    // A leftover entry in slot 5 checks that ParsePoints clears the slots it does not fill instead
    // of only overwriting the first ones.
    table[5] = "left over";
    const int count = ParsePoints(GetParam().text, table);
    // ASSERT stops the test before the loop would index past the expected list when the counts
    // differ.
    ASSERT_EQ(count, GetParam().points.size());
    for (int i = 0; i < count; ++i)
        EXPECT_EQ(table[static_cast<size_t>(i)], GetParam().points[i]);
    // Slot 5 may hold something only if the text itself filled it.
    EXPECT_TRUE(table[5].isEmpty() || count > 5);
}

// Commas, semicolons, tabs and spaces all separate points. A run of separators yields no empty
// point, and points are not checked to be times ("8" and "ab" are kept as they are).
INSTANTIATE_TEST_SUITE_P(
    Texts, ParsePointsTest,
    ::testing::Values(PointsCase{" 08:00:00;; 20:00:00 ,", {"08:00:00", "20:00:00"}},
                      PointsCase{"", {}},
                      PointsCase{" ,;\t", {}},
                      PointsCase{"06:00:00,18:00:00", {"06:00:00", "18:00:00"}},
                      PointsCase{"8\tab;12:30", {"8", "ab", "12:30"}}));

TEST(ParsePoints, KeepsTheFirstHundredPoints)
{
    QString text;
    for (int i = 0; i < 150; ++i)
        text += QString::number(i) + ",";
    RecordPointTable table;
    // 150 points are offered and the count stops at MaxRecordPoints; slots 0 and 99 show that the
    // first points are kept in order.
    EXPECT_EQ(ParsePoints(text, table), MaxRecordPoints);
    EXPECT_EQ(table[0], "0");
    EXPECT_EQ(table[99], "99");
}

}  // namespace
