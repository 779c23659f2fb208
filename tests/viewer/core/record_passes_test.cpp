// The record passes: date filter, table rows, chart points and axes, failures, and the
// same results with and without the day index.
#include "viewer/core/record_passes.h"

#include "support/fast_clock.h"
#include "support/qt_print.h"
#include "viewer/core/device_export.h"
#include "viewer/core/structure_model.h"
#include "viewer/core/viewer_test_files.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

using namespace test_support;
using namespace viewer_core;

using namespace viewer_test;

namespace {

// Builds one station record line from key, value, date and time with no line end; callers add CRLF
// themselves or join the lines through crlf.
std::string line(const char *key, const char *value, const char *date, const char *time)
{
    return stationLine(key, value, date, time);
}

std::vector<QStringList> rowsOf(const PassResult &r)
{
    return r.rows;
}

// Compares the two charts point by point in every series, plus the value axis limits and the time
// axis maximum. An ASSERT here returns only from this helper, so the calling test keeps running.
void expectSameCharts(const ChartData &a, const ChartData &b)
{
    for (int s = 0; s < ChartSeriesCount; ++s) {
        const auto &pa = a.series[static_cast<std::size_t>(s)].points;
        const auto &pb = b.series[static_cast<std::size_t>(s)].points;
        ASSERT_EQ(pa.size(), pb.size()) << "series " << s;
        for (std::size_t i = 0; i < pa.size(); ++i) {
            EXPECT_EQ(pa[i].x, pb[i].x);
            EXPECT_EQ(pa[i].y, pb[i].y);
            EXPECT_EQ(pa[i].label, pb[i].label);
            EXPECT_EQ(pa[i].gap, pb[i].gap);
        }
    }
    EXPECT_EQ(a.left.minimum, b.left.minimum);
    EXPECT_EQ(a.left.maximum, b.left.maximum);
    EXPECT_EQ(a.bottom.maximum, b.bottom.maximum);
}

// Seven lines over four days for two keys. Key 00100201 holds the values 1 to 5, two of them on
// 1.2.2020 at its first and last second, which tests both ends of a day. Lines are numbered from 1
// in file order.
const std::vector<std::string> kDays = {
    line("00100201", "1", "1.2.2020", "00:00:00"),
    line("00100202", "9", "1.2.2020", "00:00:00"),
    line("00100201", "2", "1.2.2020", "23:59:59"),
    line("00100201", "3", "2.2.2020", "12:00:00"),
    line("00100201", "4", "3.2.2020", "00:00:00"),
    line("00100202", "9", "3.2.2020", "00:00:00"),
    line("00100201", "5", "4.2.2020", "10:00:00"),
};

} // namespace

TEST(LoadVariableRecords, KeepsBothEndsOfTheDateRangeWithAndWithoutTheIndex)
{
    // indexed() and plain() give pass contexts on the same file: one uses the day index and the
    // other reads every line.
    LoadedFile f(crlf(kDays));
    ASSERT_EQ(f.outcome, StructureResult::Loaded);
    struct Case { QDate from, to; std::vector<const char *> values; };
    // Date ranges include both ends: 2.2 to 3.2 takes 3 at noon and 4 at midnight, and 1.2 alone
    // takes 2 at 23:59:59. A range whose end comes before its start is empty.
    const Case cases[] = {
        {QDate(2020, 2, 2), QDate(2020, 2, 3), {"3", "4"}},
        {QDate(2020, 2, 1), QDate(2020, 2, 1), {"1", "2"}},
        {QDate(2020, 1, 1), QDate(2020, 12, 31), {"1", "2", "3", "4", "5"}},
        {QDate(2020, 2, 4), QDate(2020, 2, 4), {"5"}},
        {QDate(2020, 2, 5), QDate(2020, 3, 1), {}},
        {QDate(2020, 2, 3), QDate(2020, 2, 2), {}},
    };
    for (const Case &c : cases) {
        const PassResult withIndex = LoadVariableRecords(f.indexed(), "00100201", c.from, c.to);
        const PassResult without = LoadVariableRecords(f.plain(), "00100201", c.from, c.to);
        // The indexed context reports that it used its index even when the range holds no reading.
        EXPECT_TRUE(withIndex.outcome.usedIndex);
        EXPECT_FALSE(without.outcome.usedIndex);
        EXPECT_EQ(withIndex.outcome.kind, PassOutcome::Done);
        EXPECT_EQ(withIndex.ShownRows, static_cast<int>(c.values.size()));
        QStringList values;
        // Column 2 of each row holds the value text; columns 0 and 1 hold the date and the time.
        for (int i = 0; i < withIndex.ShownRows; ++i)
            values.append(withIndex.rows[static_cast<std::size_t>(i)][2]);
        QStringList expected;
        for (const char *v : c.values)
            expected.append(v);
        EXPECT_EQ(values, expected) << c.from.toString().toStdString();
        // The index may only narrow which lines are read, so rows and chart must match a full
        // walk.
        EXPECT_EQ(rowsOf(withIndex), rowsOf(without));
        expectSameCharts(withIndex.chart, without.chart);
        EXPECT_EQ(withIndex.statusText, "Hotovo.");
    }
}

TEST(LoadVariableRecords, NoReadingGivesOneEmptyRowAndTheDefaultAxes)
{
    LoadedFile f(crlf(kDays));
    // A range in a year that has no readings at all.
    const PassResult r = LoadVariableRecords(f.indexed(), "00100201", QDate(2021, 1, 1), QDate(2021, 1, 2));
    EXPECT_EQ(r.ShownRows, 0);
    // The table keeps one row of three empty cells while ShownRows stays 0.
    EXPECT_EQ(r.rows, (std::vector<QStringList>{{"", "", ""}}));
    EXPECT_TRUE(r.chart.series[0].points.empty());
    // With no values the value axis spans 0 to 1, widened by a quarter of that span on each side
    // to give -0.25 to 1.25. The time axis lies 0.01 to either side of 0.
    EXPECT_DOUBLE_EQ(r.chart.left.minimum, -0.25);
    EXPECT_DOUBLE_EQ(r.chart.left.maximum, 1.25);
    EXPECT_DOUBLE_EQ(r.chart.bottom.minimum, -0.01);
    EXPECT_DOUBLE_EQ(r.chart.bottom.maximum, 0.01);
    EXPECT_DOUBLE_EQ(r.chart.bottom.increment, 0.01);
}

TEST(LoadVariableRecords, SetsTheValueAxisFromTheValues)
{
    struct Case { const char *name; std::vector<const char *> values; double min, max; int points; };
    // The value axis is the range of the numeric values widened by a quarter of their span: 0 to
    // 10 gives -2.5 to 12.5. A constant value gets 0.0025 on each side. nan, inf, abc and 1e400,
    // which lies beyond a double's range, make no point, so 2 and 4 give 1.5 to 4.5. A comma works
    // as the decimal separator.
    const Case cases[] = {
        {"all NODATA", {"NODATA", "NODATA"}, -0.25, 1.25, 0},
        {"constant 5", {"5", "5", "5"}, 4.9975, 5.0025, 3},
        {"0 to 10", {"0", "10", "NODATA", "5"}, -2.5, 12.5, 3},
        {"not finite or no number", {"nan", "inf", "1e400", "abc", "2", "4"}, 1.5, 4.5, 2},
        {"comma separator", {"1,5", "2,5"}, 1.25, 2.75, 2},
    };
    for (const Case &c : cases) {
        std::vector<std::string> lines;
        int hour = 0;
        for (const char *v : c.values)
            lines.push_back(line("00100201", v, "1.2.2020", QString::asprintf("%02d:00:00", hour++).toLatin1().constData()));
        LoadedFile f(crlf(lines));
        const PassResult r = LoadVariableRecords(f.indexed(), "00100201", QDate(2020, 2, 1), QDate(2020, 2, 1));
        EXPECT_EQ(r.ShownRows, static_cast<int>(c.values.size())) << c.name;
        EXPECT_EQ(static_cast<int>(r.chart.series[0].points.size()), c.points) << c.name;
        EXPECT_NEAR(r.chart.left.minimum, c.min, 1e-12) << c.name;
        EXPECT_NEAR(r.chart.left.maximum, c.max, 1e-12) << c.name;
        // Every reading is in the table with its text as written.
        for (std::size_t i = 0; i < c.values.size(); ++i)
            EXPECT_EQ(r.rows[i][2], QString(c.values[i])) << c.name;
    }
}

TEST(LoadVariableRecords, MarksGapsOfADayOrMoreAndMeasuresXFromTheFirstReading)
{
    // Gaps are measured from the reading before, even a NODATA one that makes no point. So 2 comes
    // 23 hours after the NODATA line and has no gap, although it is 24 hours after 1. A gap of
    // exactly one day counts, as with 4.
    LoadedFile f(crlf(std::vector<std::string>{
        line("00100201", "1", "1.2.2020", "08:00:00"),
        line("00100201", "NODATA", "1.2.2020", "09:00:00"),
        line("00100201", "2", "2.2.2020", "08:00:00"),   // 23 hours after the NODATA reading
        line("00100201", "3", "3.2.2020", "20:00:00"),   // 1.5 days later
        line("00100201", "4", "4.2.2020", "20:00:00"),   // exactly one day later
    }));
    const PassResult r = LoadVariableRecords(f.indexed(), "00100201", QDate(2020, 1, 1), QDate(2020, 3, 1));
    const auto &p = r.chart.series[0].points;
    ASSERT_EQ(p.size(), 4u);
    EXPECT_FALSE(p[0].gap);
    EXPECT_FALSE(p[1].gap);
    EXPECT_TRUE(p[2].gap);
    EXPECT_TRUE(p[3].gap);
    EXPECT_DOUBLE_EQ(p[0].x, 0);
    EXPECT_NEAR(p[1].x, 1.0, 1e-9);
    // x counts days from the first reading: 4.2.2020 20:00 is 3.5 days after 1.2.2020 08:00.
    EXPECT_NEAR(p[3].x, 3.5, 1e-9);
    EXPECT_EQ(p[1].label, "2.2.2020 08:00:00");
    // The time axis ends 0.01 past the last x; the expected value is rounded through float to
    // match what the pass stores.
    EXPECT_NEAR(r.chart.bottom.maximum, static_cast<float>(3.5 + 0.01), 1e-9);
    // The table row keeps date, time and value as three texts, as written in the line.
    EXPECT_EQ(r.rows[0], QStringList({"1.2.2020", "08:00:00", "1"}));
}

TEST(LoadVariableRecords, ShowsOnlyTheWholeKeyAndKeepsEveryRow)
{
    std::vector<std::string> lines;
    QDateTime t(QDate(2015, 1, 1), QTime(0, 0));
    // 60000 hourly readings from 2015 reach into 2021, inside the queried 2000 to 2030. Every
    // thousandth hour also writes two longer keys that begin with 00100212.
    for (int i = 0; i < 60000; ++i, t = t.addSecs(3600)) {
        const std::string date = t.date().toString("d.M.yyyy").toStdString();
        const std::string time = t.time().toString("hh:mm:ss").toStdString();
        lines.push_back(line("00100212", "12", date.c_str(), time.c_str()));
        if (i % 1000 == 0) {
            lines.push_back(line("001002123", "123", date.c_str(), time.c_str()));
            lines.push_back(line("001002120", "120", date.c_str(), time.c_str()));
        }
    }
    LoadedFile f(crlf(lines));
    // Only lines whose key is exactly 00100212 count, and all 60000 rows are kept without being
    // cut down for size.
    const PassResult twelve = LoadVariableRecords(f.indexed(), "00100212", QDate(2000, 1, 1), QDate(2030, 1, 1));
    EXPECT_EQ(twelve.ShownRows, 60000);
    EXPECT_EQ(twelve.rows.size(), 60000u);
    EXPECT_DOUBLE_EQ(twelve.chart.left.maximum, 12.0025);
    const PassResult big = LoadVariableRecords(f.indexed(), "001002123", QDate(2000, 1, 1), QDate(2030, 1, 1));
    // The longer key is matched on its own: 60 of the 60000 hours.
    EXPECT_EQ(big.ShownRows, 60);
    EXPECT_EQ(big.rows[0][2], "123");
}

TEST(LoadVariableRecords, SkipsAnEmptyLineAndLeavesOutALastLineWithoutLf)
{
    const std::string a = line("00100201", "1", "1.2.2020", "08:00:00");
    const std::string b = line("00100201", "2", "2.2.2020", "08:00:00");
    const std::string c = line("00100201", "3", "3.2.2020", "08:00:00");
    // Both contexts must skip the empty line and drop the unterminated last line in the same way.
    for (bool indexed : {true, false}) {
        LoadedFile empty(a + "\r\n\r\n" + b + "\r\n");
        const PassResult r1 = LoadVariableRecords(indexed ? empty.indexed() : empty.plain(), "00100201",
                                                  QDate(2020, 1, 1), QDate(2020, 3, 1));
        EXPECT_EQ(r1.ShownRows, 2);
        EXPECT_EQ(r1.outcome.kind, PassOutcome::Done);
        // Line c has no LF, so only a and b are shown and the pass still ends Done.
        LoadedFile noLf(a + "\r\n" + b + "\r\n" + c);
        const PassResult r2 = LoadVariableRecords(indexed ? noLf.indexed() : noLf.plain(), "00100201",
                                                  QDate(2020, 1, 1), QDate(2020, 3, 1));
        EXPECT_EQ(r2.outcome.kind, PassOutcome::Done);
        EXPECT_EQ(r2.ShownRows, 2);
        EXPECT_EQ(r2.rows[1][2], "2");
    }
}

TEST(LoadVariableRecords, AnImpossibleDateOfTheKeyCostsOnlyItsOwnRowAndNamesItsLine)
{
    LoadedFile f(crlf(std::vector<std::string>{
        line("00100201", "1", "1.2.2020", "08:00:00"),
        line("00100202", "1", "30.2.2020", "08:00:00"),   // another key: skipped
        line("00100201", "2", "31.2.2020", "08:00:00"),
        line("00100201", "3", "2.3.2020", "08:00:00"),
    }));
    // The day index stays usable despite the bad dates.
    EXPECT_TRUE(f.model.dayIndex().isUsable());
    for (bool indexed : {true, false}) {
        const PassResult r = LoadVariableRecords(indexed ? f.indexed() : f.plain(), "00100201",
                                                 QDate(2020, 1, 1), QDate(2020, 3, 31));
        EXPECT_EQ(r.outcome.kind, PassOutcome::Corrupted);
        EXPECT_EQ(r.outcome.message, "Corrupted file\nLine 3: The date is not valid");
        // complete is true: the pass read to the end and lost only the bad line's row.
        EXPECT_TRUE(r.outcome.complete);
        EXPECT_EQ(r.ShownRows, 2);
        EXPECT_EQ(r.rows, (std::vector<QStringList>{{"1.2.2020", "08:00:00", "1"}, {"2.3.2020", "08:00:00", "3"}}));
        EXPECT_EQ(r.chart.series[0].points.size(), 2u);
    }

    // A bad time is reported like a bad date. With no row left, the table shows its one empty row.
    const PassResult badTime = LoadVariableRecords(
        LoadedFile(line("00100201", "1", "1.2.2020", "25:00:00") + "\r\n").plain(), "00100201",
        QDate(2020, 1, 1), QDate(2020, 3, 31));
    EXPECT_EQ(badTime.outcome.kind, PassOutcome::Corrupted);
    EXPECT_EQ(badTime.outcome.message, "Corrupted file\nLine 1: The time is not valid");
    EXPECT_EQ(badTime.ShownRows, 0);
    EXPECT_EQ(badTime.rows, (std::vector<QStringList>{{"", "", ""}}));
}

namespace {

// What the window's variable view shows after loading the file (as viewer_bench --rows
// prints it): "date TAB time TAB value" per row, then the view's message.
QStringList variableView(const std::string &bytes, const char *key, const QDate &from, const QDate &to)
{
    LoadedFile f(bytes);
    QStringList out;
    // A file whose structure fails to load gives one marker line instead of rows.
    if (f.outcome != StructureResult::Loaded)
        return {QStringLiteral("structure failed")};
    const PassResult r = LoadVariableRecords(f.indexed(), key, from, to);
    for (int i = 0; i < r.ShownRows; ++i)
        out << r.rows[std::size_t(i)].join(QLatin1Char('\t'));
    // Every shown value in these files is a number, so each row must also make one chart point.
    EXPECT_EQ(r.chart.series[0].points.size(), std::size_t(r.ShownRows));
    QString message = r.outcome.message;
    // With no message and no rows the view shows EmptyRangeText, which names the first and last
    // dates in the file.
    if (message.isEmpty() && r.ShownRows == 0)
        message = EmptyRangeText(f.model);
    if (!message.isEmpty())
        out << message;
    return out;
}

} // namespace

TEST(VariableView, ShowsWhatItCanReadOfSmallRecordFiles)
{
    std::string five;
    QStringList fiveRows;
    for (int d = 1; d <= 5; ++d) {
        const std::string day = std::to_string(d) + ".2.2025";
        five += line("00100201", std::to_string(d).c_str(), day.c_str(), "08:00:00") + "\r\n";
        five += line("00100202", "7", day.c_str(), "08:00:00") + "\r\n";
        fiveRows << QString::fromStdString(day + "\t08:00:00\t" + std::to_string(d));
    }
    const std::string sixth = line("00100201", "6", "6.2.2025", "08:00:00");
    // valueAt is the offset of the sixth line's value, found between the tabs around it; dateAt is
    // where its date starts.
    const std::size_t valueAt = sixth.find("\t6\t") + 1;
    const std::size_t dateAt = sixth.find("6.2.2025");
    struct Case {
        const char *name;
        std::string bytes;
        QDate from, to;
        QStringList expected;
    };
    const QDate from(2025, 1, 1), to(2025, 12, 31);
    // Each cut leaves the sixth line unterminated. So wherever the cut falls, in key, value or
    // date, only the five complete days show and no error is reported. A bad date on another key
    // leaves this key's rows alone.
    const Case cases[] = {
        {"cut inside the key", five + sixth.substr(0, 5), from, to, fiveRows},
        {"cut inside the value", five + sixth.substr(0, valueAt + 1) , from, to, fiveRows},
        {"cut inside the date", five + sixth.substr(0, dateAt + 5), from, to, fiveRows},
        {"whole last line without LF", five + sixth, from, to, fiveRows},
        {"bad date on another variable",
         five + line("00100202", "9", "45.45.2025", "08:00:00") + "\r\n" + sixth + "\r\n", from, to,
         fiveRows + QStringList{"6.2.2025\t08:00:00\t6"}},
        {"empty range", five, QDate(2024, 1, 1), QDate(2024, 12, 31),
         {QString::fromUtf8("The time filter holds no readings. Readings in the file: 1.2.2025 \u2013 5.2.2025")}},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(variableView(c.bytes, "00100201", c.from, c.to), c.expected) << c.name;
    }

    // A bad date in the middle of the shown variable: every other row, and its line.
    std::string middle;
    for (int d = 1; d <= 5; ++d) {
        const std::string day = std::to_string(d) + ".2.2025";
        middle += line("00100201", std::to_string(d).c_str(), d == 3 ? "45.45.2025" : day.c_str(), "08:00:00") + "\r\n";
    }
    EXPECT_EQ(variableView(middle, "00100201", from, to),
              QStringList({fiveRows[0], fiveRows[1], fiveRows[3], fiveRows[4],
                           "Corrupted file\nLine 3: The date is not valid"}));
}

TEST(LoadVariableRecords, ABadDateMetWhileTheIndexIsRebuiltCostsOnlyTheDaysAroundIt)
{
    std::vector<std::string> lines;
    for (int d = 1; d <= 4; ++d) {
        const std::string day = std::to_string(d) + ".2.2025";
        lines.push_back(line("00100201", std::to_string(d).c_str(), day.c_str(), "08:00:00"));
        lines.push_back(line("00100301", std::to_string(d).c_str(), d == 2 ? "45.45.2025" : day.c_str(), "08:00:00"));
    }
    LoadedFile f(crlf(lines));
    ASSERT_EQ(f.outcome, StructureResult::Loaded);
    // The station appends a run: the index no longer matches and the next walk rebuilds it.
    struct Case { const char *key; int from, to; PassOutcome::Kind kind; int rows; };
    const Case cases[] = {
        {"00100301", 3, 4, PassOutcome::Done, 2},        // after the bad line
        {"00100301", 1, 1, PassOutcome::Done, 1},        // before it
        {"00100301", 1, 4, PassOutcome::Corrupted, 3},   // around it: every row but its own
        {"00100201", 1, 4, PassOutcome::Done, 4},        // another key
    };
    // Each case appends a reading dated from 5.2.2025 on, outside every queried range, and
    // rewrites the file. The stored index then no longer matches, and the pass rebuilds it.
    int appended = 5;
    for (const Case &c : cases) {
        lines.push_back(line("00100201", "5", (std::to_string(appended++) + ".2.2025").c_str(), "08:00:00"));
        f.folder.write(crlf(lines));
        const PassResult r = LoadVariableRecords(f.indexed(), c.key, QDate(2025, 2, c.from), QDate(2025, 2, c.to));
        EXPECT_EQ(r.outcome.kind, c.kind) << c.key << " " << c.from << "-" << c.to;
        EXPECT_EQ(r.ShownRows, c.rows) << c.key << " " << c.from << "-" << c.to;
        EXPECT_TRUE(r.outcome.rebuiltIndex) << c.key << " " << c.from << "-" << c.to;
        if (c.kind == PassOutcome::Corrupted) {
            EXPECT_EQ(r.outcome.message, "Corrupted file\nLine 4: The date is not valid");
        }
    }
    // A device export of a clean day after another rewrite.
    lines.push_back(line("00100201", "5", "20.2.2025", "08:00:00"));
    f.folder.write(crlf(lines));
    // ReadDeviceDays reads one day for the devices of the model, and 3.2 holds no bad line.
    const DeviceDays days = ReadDeviceDays(f.model, QDate(2025, 2, 3));
    EXPECT_EQ(days.outcome.kind, PassOutcome::Done);
}

TEST(ReadDeviceDays, ABadDateOnAnotherDayCostsNoExport)
{
    LoadedFile f(crlf(std::vector<std::string>{
        line("00100201", "1", "1.2.2025", "08:00:00"),
        line("00100301", "1", "1.2.2025", "08:00:00"),
        line("00100201", "2", "2.2.2025", "08:00:00"),
        line("00100301", "2", "45.45.2025", "08:00:00"),
        line("00100201", "3", "3.2.2025", "08:00:00"),
        line("00100301", "3", "3.2.2025", "08:00:00"),
    }));
    ASSERT_EQ(f.outcome, StructureResult::Loaded);
    for (int day : {1, 3}) {
        // Days 1 and 3 export both devices. devices[1] is device 003, and its grid cell at column
        // 2, row 1 holds that day's value.
        const DeviceDays clean = ReadDeviceDays(f.model, QDate(2025, 2, day));
        EXPECT_EQ(clean.outcome.kind, PassOutcome::Done) << day;
        ASSERT_EQ(clean.devices.size(), 2u);
        EXPECT_EQ(clean.devices[1].grid.cell(2, 1), QString::number(day)) << day;
    }
    // The day that holds the line fails, and says where.
    const DeviceDays bad = ReadDeviceDays(f.model, QDate(2025, 2, 2));
    EXPECT_EQ(bad.outcome.kind, PassOutcome::Corrupted);
    EXPECT_EQ(bad.outcome.message, "Corrupted file\nLine 4: The date is not valid");
}

TEST(LoadVariableRecords, AFileThatCannotBeOpenedLeavesTheViewAlone)
{
    FastClock clock;
    RecordFolder folder;
    // A context that holds only the file name, for a file that does not exist.
    PassContext c;
    c.fileName = folder.path("missing.csv");
    const PassResult r = LoadVariableRecords(c, "00100201", QDate(2020, 1, 1), QDate(2020, 3, 31));
    EXPECT_EQ(r.outcome.kind, PassOutcome::CannotOpen);
    EXPECT_EQ(r.outcome.message, "Cannot open file");
    // Unlike an empty range, a failed open returns no rows at all, not even the empty placeholder
    // row.
    EXPECT_TRUE(r.rows.empty());
}

TEST(LoadVariableRecords, AFileRewrittenBetweenTwoPassesShowsItsNewContent)
{
    LoadedFile f(crlf(kDays));
    const PassResult before = LoadVariableRecords(f.indexed(), "00100201", QDate(2020, 2, 1), QDate(2020, 2, 1));
    ASSERT_TRUE(before.outcome.usedIndex);
    ASSERT_EQ(before.ShownRows, 2);

    // The station rewrites the view file: recent days only, new readings appended.
    f.folder.write(crlf(std::vector<std::string>{
        line("00100201", "30", "3.2.2020", "00:00:00"),
        line("00100201", "50", "4.2.2020", "10:00:00"),
        line("00100201", "60", "5.2.2020", "10:00:00"),
    }));
    // The index describes the old file, so the pass does not use it. It reads the new content and
    // rebuilds the index. The 60 on 5.2 lies outside the range.
    const PassResult after = LoadVariableRecords(f.indexed(), "00100201", QDate(2020, 2, 1), QDate(2020, 2, 4));
    EXPECT_FALSE(after.outcome.usedIndex);
    EXPECT_TRUE(after.outcome.rebuiltIndex);
    ASSERT_EQ(after.ShownRows, 2);
    EXPECT_EQ(after.rows[0][2], "30");
    EXPECT_EQ(after.rows[1][2], "50");

    // The next pass on the unchanged file uses the rebuilt index.
    const PassResult again = LoadVariableRecords(f.indexed(), "00100201", QDate(2020, 2, 5), QDate(2020, 2, 5));
    EXPECT_TRUE(again.outcome.usedIndex);
    ASSERT_EQ(again.ShownRows, 1);
    EXPECT_EQ(again.rows[0][2], "60");
}

TEST(LoadDeviceRecords, GroupsTheVariablesOfOneReadingIntoOneRow)
{
    // 00100203 is no column, but its 100 still widens the value axis: values 1 to 100 give 100 +
    // 99/4 at the top. NODATA goes into the table as written yet makes no point, so series 1 holds
    // only the 3. The net 002 line falls outside device 001002.
    LoadedFile f(crlf(std::vector<std::string>{
        line("00100201", "1", "1.2.2020", "08:00:00"),
        line("00100202", "NODATA", "1.2.2020", "08:00:00"),
        line("00100203", "100", "1.2.2020", "08:00:00"),   // not a column: widens the axis only
        line("00200201", "7", "1.2.2020", "08:00:00"),     // another net
        line("00100201", "2", "1.2.2020", "09:00:00"),
        line("00100202", "3", "1.2.2020", "09:00:00"),
        line("00100201", "4", "1.2.2020", "08:00:00"),     // the same time again: a new row
    }));
    TColumnKeys keys;
    ASSERT_TRUE(keys.AddColumnKey("00100201"));
    ASSERT_TRUE(keys.AddColumnKey("00100202"));
    for (bool indexed : {true, false}) {
        const PassResult r = LoadDeviceRecords(indexed ? f.indexed() : f.plain(), "001002", keys,
                                               QDate(2020, 2, 1), QDate(2020, 2, 1));
        EXPECT_EQ(r.outcome.kind, PassOutcome::Done);
        // Three rows: the last reading repeats 08:00 after the 09:00 row and starts a row of its
        // own, with an empty cell for the column it lacks.
        EXPECT_EQ(r.ShownRows, 3);
        EXPECT_EQ(r.rows, (std::vector<QStringList>{{"1.2.2020", "08:00:00", "1", "NODATA"},
                                                    {"1.2.2020", "09:00:00", "2", "3"},
                                                    {"1.2.2020", "08:00:00", "4", ""}}));
        EXPECT_EQ(r.chart.series[0].points.size(), 3u);
        EXPECT_EQ(r.chart.series[1].points.size(), 1u);
        EXPECT_DOUBLE_EQ(r.chart.left.maximum, 100 + 99 / 4.0);
        EXPECT_TRUE(r.chart.legendVisible);
        EXPECT_DOUBLE_EQ(r.chart.bottom.increment, 0.001);
        EXPECT_EQ(r.statusText, "Done.");
    }
}

TEST(LoadDeviceRecords, DrawsTheFirstTenColumnsAndFillsAHundred)
{
    std::vector<std::string> lines;
    for (int v = 1; v <= 120; ++v)
        lines.push_back(line(VariableKey(1, 2, v).toLatin1().constData(), QByteArray::number(v).constData(),
                             "1.2.2020", "08:00:00"));
    LoadedFile f(crlf(lines));
    TColumnKeys keys;
    for (int v = 1; v <= 120; ++v)
        EXPECT_EQ(keys.AddColumnKey(VariableKey(1, 2, v)), v <= 100);
    EXPECT_EQ(keys.Count(), 100);
    // FindColumnKey gives the zero-based column: variable 100 is 99 and variable 10 is 9, while
    // variable 101, never added, gives -1.
    EXPECT_EQ(keys.FindColumnKey(QString("001002100")), 99);
    EXPECT_EQ(keys.FindColumnKey(QString("00100210")), 9);
    EXPECT_EQ(keys.FindColumnKey(QString("001002101")), -1);
    const PassResult r = LoadDeviceRecords(f.indexed(), "001002", keys, QDate(2020, 2, 1), QDate(2020, 2, 1));
    ASSERT_EQ(r.ShownRows, 1);
    // A row holds date, time and 100 value cells, 102 in all; cell 101 belongs to variable 100.
    EXPECT_EQ(r.rows[0].size(), 102);
    EXPECT_EQ(r.rows[0][101], "100");
    // Each of the ChartSeriesCount series gets the one reading of its column.
    for (int s = 0; s < ChartSeriesCount; ++s)
        EXPECT_EQ(r.chart.series[static_cast<std::size_t>(s)].points.size(), 1u);
    // The value axis still covers all 120 values, columns or not: 120 + 119/4.
    EXPECT_DOUBLE_EQ(r.chart.left.maximum, 120 + 119 / 4.0);
}

TEST(LoadDeviceRecords, ValueTextsInAnyEncodingShowAsTheLineReadsThem)
{
    // A value that is no number goes into the table as written: UTF-8, Windows-1250, or bytes
    // neither of them reads.
    const std::vector<std::string> values = {"M\xC4\x9B\xC5\x99i\xC4\x8D", "M\xEC\xF8i\xE8", "\xFF", "7"};
    std::vector<std::string> lines;
    for (std::size_t v = 0; v < values.size(); ++v)
        lines.push_back(line(VariableKey(1, 2, int(v) + 1).toLatin1().constData(), values[v].c_str(), "1.2.2020",
                             "08:00:00"));
    LoadedFile f(crlf(lines));
    TColumnKeys keys;
    for (std::size_t v = 0; v < values.size(); ++v)
        keys.AddColumnKey(VariableKey(1, 2, int(v) + 1));
    const PassResult device = LoadDeviceRecords(f.indexed(), "001002", keys, QDate(2020, 2, 1), QDate(2020, 2, 1));
    ASSERT_EQ(device.ShownRows, 1);
    for (std::size_t v = 0; v < values.size(); ++v) {
        // The device table and the variable pass both show each value as LineText reads the line.
        EXPECT_EQ(device.rows[0][int(v) + 2], LineText(values[v])) << v;
        const PassResult variable =
            LoadVariableRecords(f.indexed(), VariableKey(1, 2, int(v) + 1), QDate(2020, 2, 1), QDate(2020, 2, 1));
        EXPECT_EQ(variable.rows, (std::vector<QStringList>{{"1.2.2020", "08:00:00", LineText(values[v])}})) << v;
    }
    // The UTF-8 text and the Windows-1250 text read as the same string.
    EXPECT_EQ(device.rows[0][2], QString::fromUtf8("M\u011B\u0159i\u010D"));
    EXPECT_EQ(device.rows[0][3], device.rows[0][2]);
}

TEST(LoadDeviceRecords, StopsWhenClosingAndLeavesNoStaleRows)
{
    LoadedFile f(crlf(kDays));
    TColumnKeys keys;
    keys.AddColumnKey("00100201");
    CancelFlag closing;
    // The cancel flag is set before the pass starts.
    closing.set();
    PassContext c = f.indexed();
    c.cancel = &closing;
    const PassResult r = LoadDeviceRecords(c, "001002", keys, QDate(2020, 1, 1), QDate(2020, 3, 1));
    EXPECT_EQ(r.outcome.kind, PassOutcome::Cancelled);
    EXPECT_EQ(r.ShownRows, 0);
    // A cancelled pass keeps none of what it read: ShownRows is 0 and the table has only the empty
    // placeholder row.
    EXPECT_EQ(r.rows, (std::vector<QStringList>{{"", "", ""}}));
}

TEST(ForEachRecordLine, WalksTheLinesOfADayRangeForAnyKey)
{
    LoadedFile f(crlf(kDays));
    RecordFilter filter;
    filter.from = QDate(2020, 2, 3);
    filter.to = QDate(2020, 2, 4);
    std::vector<std::int64_t> lineNumbers;
    std::vector<std::uint32_t> keys;
    // The callback gets each line in the day range, whatever its key; returning true asks for the
    // next line.
    const PassOutcome o = ForEachRecordLine(f.indexed(), filter, [&](const ParsedLine &l) {
        lineNumbers.push_back(l.lineNumber);
        keys.push_back(l.key.packed());
        return true;
    });
    EXPECT_EQ(o.kind, PassOutcome::Done);
    EXPECT_TRUE(o.usedIndex);
    // With the index, only the three lines of 3.2 and 4.2 are read.
    EXPECT_EQ(o.linesRead, 3);
    EXPECT_EQ(lineNumbers, (std::vector<std::int64_t>{5, 6, 7}));
    // packed() puts net, device and variable into decimal places: 001, 002 and 01 become 1·1000000
    // + 2·1000 + 1 = 1002001.
    EXPECT_EQ(keys, (std::vector<std::uint32_t>{1002001, 1002002, 1002001}));

    int calls = 0;
    const PassOutcome stopped = ForEachRecordLine(f.indexed(), filter, [&](const ParsedLine &) {
        // Returns true on the first call and false on the second, which ends the walk.
        return ++calls < 2;
    });
    EXPECT_EQ(stopped.kind, PassOutcome::Stopped);
    EXPECT_EQ(calls, 2);
}

TEST(DatePart, CutsAtTheLastBlankAndDropsOneLeadingZero)
{
    struct Case { const char *text, *date, *time; };
    const Case cases[] = {
        {"1.2.2020 08:30:00", "1.2.2020", "08:30:00"},
        {"01.02.2020 08:30:00", "1.02.2020", "08:30:00"},
        {"1.2.2020", "", ""},
        {"a b c", "a b", "c"},
    };
    for (const Case &c : cases) {
        // DatePart is the text before the last blank with one leading zero removed, and TimePart
        // is the text after that blank; with no blank both are empty.
        EXPECT_EQ(DatePart(c.text), QString(c.date));
        EXPECT_EQ(TimePart(c.text), QString(c.time));
    }
    // Only one zero is removed, so 007 keeps 07.
    EXPECT_EQ(StripLeadingZero("007"), "07");
    EXPECT_EQ(StripLeadingZero("7"), "7");
}
