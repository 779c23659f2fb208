// Lines, fields, line kinds, record keys and the date and value parsers of the record
// file reader.
#include "viewer/core/record_reader.h"

#include "support/fast_clock.h"
#include "support/qt_print.h"
#include "viewer/core/viewer_test_files.h"
#include "support/process_memory.h"

#include <QFile>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <string>
#include <vector>

using namespace test_support;
using namespace viewer_core;

using namespace viewer_test;

namespace {

// Collects every line the reader hands out, line ends removed, and gives an empty vector when the
// file cannot be opened. Each view is copied at once: the reader is local, so any view into it
// would dangle after the return.
std::vector<std::string> readAll(const QString &path)
{
    LineReader reader;
    std::vector<std::string> out;
    if (!reader.open(path))
        return out;
    std::string_view line;
    std::int64_t offset = 0;
    while (reader.next(line, offset))
        out.emplace_back(line);
    return out;
}

} // namespace

TEST(LineReader, ReadsWholeLinesWithEitherLineEndAndALastLineWithoutLf)
{
    RecordFolder folder;
    const std::string longLine(300, 'x');
    const std::string hugeLine(LineReader::MaxLineLength, 'y');   // the longest line there may be
    // The file holds CR LF, LF, a doubled CR LF that makes an empty line, a line of exactly the
    // limit, and a last line ending in a lone CR with no LF after it.
    const QString path = folder.write("a\r\nb\n" + longLine + "\r\n\r\n" + hugeLine + "\nlast\r");
    const std::vector<std::string> lines = readAll(path);
    ASSERT_EQ(lines.size(), 6u);
    EXPECT_EQ(lines[0], "a");
    EXPECT_EQ(lines[1], "b");
    EXPECT_EQ(lines[2], longLine);
    // The empty line between the two CR LF pairs is returned as an empty line, not skipped.
    EXPECT_EQ(lines[3], "");
    // A line of exactly MaxLineLength bytes is accepted, so the limit is inclusive.
    EXPECT_EQ(lines[4], hugeLine);
    // The CR of "last\r" is dropped even though no LF follows it.
    EXPECT_EQ(lines[5], "last");
}

TEST(LineReader, GivesTheOffsetOfEachLineAndSeeksToOne)
{
    RecordFolder folder;
    // "one\r\n" is 5 bytes, so "two" starts at 5; "two\n" is 4 bytes, so "three" starts at 9; the
    // file is 5 + 4 + 7 = 16 bytes.
    const QString path = folder.write("one\r\ntwo\nthree\r\n");
    LineReader reader;
    ASSERT_TRUE(reader.open(path));
    std::string_view line;
    // Starting at -1 proves that the first next() wrote 0 and did not just leave the value as it
    // was.
    std::int64_t offset = -1;
    ASSERT_TRUE(reader.next(line, offset));
    EXPECT_EQ(offset, 0);
    ASSERT_TRUE(reader.next(line, offset));
    EXPECT_EQ(offset, 5);
    // Offset 9 is the start of "three", so the seek lands on a line start and the next line is
    // read whole from there.
    ASSERT_TRUE(reader.seek(9));
    ASSERT_TRUE(reader.next(line, offset));
    EXPECT_EQ(line, "three");
    EXPECT_EQ(offset, 9);
    EXPECT_FALSE(reader.next(line, offset));
    // After the last line, position() is the file size.
    EXPECT_EQ(reader.position(), 16);
}

TEST(LineReader, MappedAndReadWalksAgreeAfterASeek)
{
    std::string bytes;
    for (int i = 0; i < 5000; ++i)
        bytes += "line " + std::to_string(i) + std::string(static_cast<std::size_t>(i % 37), 'x') + "\r\n";
    RecordFolder folder;
    const QString path = folder.write(bytes);
    // The constructor argument is the map window. 4096 walks through mapped pages and 0 reads
    // without mapping; both must give the same lines and offsets.
    LineReader mapped(4096), read(0);
    ASSERT_TRUE(mapped.open(path));
    ASSERT_TRUE(read.open(path));
    const std::int64_t middle = static_cast<std::int64_t>(bytes.find("line 2500x"));
    ASSERT_TRUE(mapped.seek(middle));
    ASSERT_TRUE(read.seek(middle));
    std::string_view a, b;
    std::int64_t offsetA = 0, offsetB = 0;
    int lines = 0;
    while (read.next(a, offsetA)) {
        ASSERT_TRUE(mapped.next(b, offsetB));
        ASSERT_EQ(a, b);
        ASSERT_EQ(offsetA, offsetB);
        ++lines;
    }
    EXPECT_FALSE(mapped.next(b, offsetB));
    EXPECT_EQ(lines, 2500);
    EXPECT_FALSE(mapped.failed());
}

TEST(LineReader, AFileCutShortUnderAMappedWindowIsUnreadableNotACrash)
{
    std::string bytes;
    for (int i = 0; i < 20000; ++i)
        bytes += "00100201\tvalue " + std::to_string(i) + "\r\n";
    RecordFolder folder;
    const QString path = folder.write(bytes);
    // A 64 KiB window is mapped over a file of about 500 KB, so the cut below removes bytes the
    // reader still has to reach.
    LineReader reader(1 << 16);
    ASSERT_TRUE(reader.open(path));
    std::string_view line;
    std::int64_t offset = 0;
    ASSERT_TRUE(reader.next(line, offset));
    // The station or a user empties the file while the viewer reads it.
    ASSERT_TRUE(QFile::resize(path, 100));
    int lines = 1;
    while (reader.next(line, offset))
        ++lines;
    EXPECT_TRUE(reader.failed());
    // Fewer than all 20000 lines are seen, because the walk stops at the cut.
    EXPECT_LT(lines, 20000);
}

TEST(LineReader, StopsAtALineLongerThanTheLimitWithBoundedMemory)
{
    RecordFolder folder;
    // A 100 MB line without any LF, written sparse so the test stays fast, after one good line.
    const QString path = folder.write("first\r\n");
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        // Resizing pads the file with zero bytes, so after "first" there is one 100 MiB line with
        // no LF.
        ASSERT_TRUE(f.resize(100LL << 20));
    }
    const long before = PeakMemoryKb();
    {
        LineReader reader;
        ASSERT_TRUE(reader.open(path));
        std::string_view line;
        std::int64_t offset = 0;
        ASSERT_TRUE(reader.next(line, offset));
        EXPECT_EQ(line, "first");
        EXPECT_FALSE(reader.next(line, offset));
        EXPECT_TRUE(reader.failed());
        // The over-long line ends the read with failed() and lineTooLong(), without handing out
        // any part of it.
        EXPECT_TRUE(reader.lineTooLong());
    }
    // The same with an LF after the long line.
    const QString ended = folder.write(std::string(LineReader::MaxLineLength + 1, 'x') + "\n", "ended.csv");
    LineReader reader;
    ASSERT_TRUE(reader.open(ended));
    std::string_view line;
    std::int64_t offset = 0;
    EXPECT_FALSE(reader.next(line, offset));
    EXPECT_TRUE(reader.lineTooLong());
    const long after = PeakMemoryKb();
    // The memory check runs only when both peak readings are positive. Growth must stay under 16
    // MiB, far below the 100 MiB line.
    if (before > 0 && after > 0) {
        EXPECT_LT(after - before, 16 * 1024) << "peak memory grew by " << after - before << " KiB";
    }
}

TEST(LineReader, SkipsAByteOrderMarkAndTellsALastLineWithoutLf)
{
    RecordFolder folder;
    const QString path = folder.write("\xEF\xBB\xBF" "a\tb\r\nc");
    LineReader reader;
    ASSERT_TRUE(reader.open(path));
    std::string_view line;
    std::int64_t offset = -1;
    ASSERT_TRUE(reader.next(line, offset));
    EXPECT_EQ(line, "a\tb");
    // The offset counts the three mark bytes, so the first line starts at 3 in the file.
    EXPECT_EQ(offset, 3);
    EXPECT_TRUE(reader.lineEnded());
    ASSERT_TRUE(reader.next(line, offset));
    EXPECT_EQ(line, "c");
    // lineEnded() is true after the CR LF line and false for "c", which reaches end of file with
    // no line end.
    EXPECT_FALSE(reader.lineEnded());
    // A mark anywhere else is text.
    ASSERT_TRUE(reader.open(folder.write("x\n\xEF\xBB\xBFy\n", "inner.csv")));
    ASSERT_TRUE(reader.next(line, offset));
    ASSERT_TRUE(reader.next(line, offset));
    EXPECT_EQ(line, "\xEF\xBB\xBFy");
}

TEST(OpenDataFile, RefusesDevicesFifosAndFoldersAtOnce)
{
    FastClock clock;
    RecordFolder folder;
    const QString fifo = folder.path("fifo.csv");
    // A named pipe in the folder, used as a second kind of file that is not a regular file.
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    for (const QString &path : {QStringLiteral("/dev/zero"), fifo}) {
        LineReader reader;
        RecordingObserver observer;
        EXPECT_FALSE(OpenDataFile(path, reader, &observer)) << path.toStdString();
        EXPECT_EQ(reader.openError(), LineReader::OpenError::NotRegularFile);
        // Refusals that come from the kind of file happen at once, with no retry pause.
        EXPECT_EQ(clock.sleptMs(), 0);
        EXPECT_EQ(CannotOpenText(path, reader.openError()),
                  "Cannot open file\n" + path + " is not a record file: it is no regular file");
    }
    LineReader reader;
    // An empty name gives the folder itself, which is refused in the same way.
    EXPECT_FALSE(reader.open(folder.path(QString())));
    EXPECT_EQ(reader.openError(), LineReader::OpenError::NotRegularFile);
}

TEST(OpenDataFile, TriesThreeTimesWithAPauseAndClearsTheStatus)
{
    FastClock clock;
    RecordFolder folder;
    LineReader reader;
    RecordingObserver observer;
    // A missing file is tried three times, and the clock records 3000 ms of pauses in all.
    EXPECT_FALSE(OpenDataFile(folder.path("missing.csv"), reader, &observer));
    EXPECT_EQ(clock.sleptMs(), 3000);
    // Each failed try shows its own status text and event, and a final empty text clears the
    // status.
    EXPECT_EQ(observer.texts,
              QStringList({"Opening file - 1. try", "Opening file - 2. try", "Opening file - 3. try", ""}));
    EXPECT_EQ(observer.events, 3);

    RecordingObserver second;
    EXPECT_TRUE(OpenDataFile(folder.write("x\r\n"), reader, &second));
    // A file that opens on the first try leaves only the clearing empty text.
    EXPECT_EQ(second.texts, QStringList({""}));
}

TEST(GetField, CutsAtTabAndLf)
{
    struct Case { const char *line; int n; const char *field; };
    // Field numbers start at 1. Field 0 or a number past the last field gives an empty field, two
    // TABs next to each other give an empty field, and a CR is kept because only TAB and LF end a
    // field.
    const Case cases[] = {
        {"a\tb\n", 2, "b"}, {"a\tb\n", 3, ""}, {"a\tb\n", 0, ""}, {"a\tb\n", 1, "a"},
        {"", 1, ""}, {"a\t\tc", 2, ""}, {"a\t\tc", 3, "c"}, {"a\tb\r", 2, "b\r"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(GetField(std::string_view(c.line), c.n), c.field) << c.line << " " << c.n;
        // The QString overload must cut at the same places as the string_view one.
        EXPECT_EQ(GetField(QString::fromUtf8(c.line), c.n), QString::fromUtf8(c.field));
    }
    EXPECT_EQ(CountTabs("a\tb\tc"), 2);
    EXPECT_EQ(CountTabs(""), 0);
}

TEST(SplitRecordLine, TakesTheFieldsOfEachLineKindWithCrLfOrLf)
{
    struct Case {
        const char *line;
        LineKind kind;
        const char *value;
        const char *dateTime;
        const char *variable;
    };
    // The kind follows the TAB count: 9 is Tabs9, 5 is Tabs5, 4 is Tabs4, and any other count is
    // TabsOther. In Tabs9 the value is field 6 and the date and time fields 9 and 10 are joined
    // with a space; Tabs5 takes the value from field 4 and the name from field 3; Tabs4 takes them
    // from fields 3 and 2.
    const Case cases[] = {
        {"00100203\tNet\tDev\t1234\tEnergy\t12.5\tkWh\tHeat\t1.2.2020\t08:30:00", LineKind::Tabs9,
         "12.5", "1.2.2020 08:30:00", "Energy"},
        {"00100203\t1234\tEnergy\t12,5\tkWh\t1.2.2020 08:30:00", LineKind::Tabs5, "12,5",
         "1.2.2020 08:30:00", "Energy"},
        {"00100203\tEnergy\tNODATA\tkWh\t1.2.2020 08:30:00", LineKind::Tabs4, "NODATA",
         "1.2.2020 08:30:00", "Energy"},
        {"00100203\t7\t1.2.2020 08:30:00", LineKind::TabsOther, "7", "1.2.2020 08:30:00", ""},
        {"00100203\ta\tb\tc\td\te\tf\t1.2.2020", LineKind::TabsOther, "a", "b", ""},
    };
    // Each case is written with CR LF and with LF. The reader drops the CR, so the last field and
    // the kind come out the same either way.
    for (const char *end : {"\r\n", "\n"}) {
        std::string bytes;
        for (const Case &c : cases)
            bytes += std::string(c.line) + end;
        RecordFolder folder;
        const std::vector<std::string> lines = readAll(folder.write(bytes));
        ASSERT_EQ(lines.size(), std::size(cases));
        for (std::size_t i = 0; i < lines.size(); ++i) {
            RecordLine fields;
            SplitRecordLine(lines[i], fields);
            EXPECT_EQ(fields.kind, cases[i].kind) << cases[i].line;
            EXPECT_EQ(fields.key, "00100203");
            EXPECT_EQ(fields.valueText, cases[i].value);
            EXPECT_EQ(fields.dateTimeText(), QString(cases[i].dateTime));
            EXPECT_EQ(fields.variableName, cases[i].variable);
        }
    }
}

TEST(ParseRecordKey, ReadsNetDeviceAndTheWholeVariable)
{
    struct Case { const char *text; bool ok; int net, device, variable; };
    // A key is 3 digits of net and 3 of device, then a variable of 2 or 3 digits. A 3-digit
    // variable with a leading zero ("012") is refused, so 12 has a single spelling. Lengths 7 and
    // 10, letters, a space and a sign are all refused.
    const Case cases[] = {
        {"00100203", true, 1, 2, 3},
        {"001002123", true, 1, 2, 123},
        {"00100212", true, 1, 2, 12},
        {"999999999", true, 999, 999, 999},
        {"001002012", false, 0, 0, 0},
        {"0010021", false, 0, 0, 0},
        {"0010021234", false, 0, 0, 0},
        {"00A00203", false, 0, 0, 0},
        {" 0100203", false, 0, 0, 0},
        {"+0100203", false, 0, 0, 0},
        {"Identification", false, 0, 0, 0},
        {"", false, 0, 0, 0},
    };
    for (const Case &c : cases) {
        RecordKey key;
        EXPECT_EQ(ParseRecordKey(std::string_view(c.text), key), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(key, (RecordKey{c.net, c.device, c.variable})) << c.text;
            // packed() and fromPacked() must give back the same key.
            EXPECT_EQ(RecordKey::fromPacked(key.packed()), key) << c.text;
        }
    }
    RecordKey a, b;
    ASSERT_TRUE(ParseRecordKey(QString("001002123"), a));
    ASSERT_TRUE(ParseRecordKey(QString("00100212"), b));
    // Variables 123 and 12 must pack to different values.
    EXPECT_NE(a.packed(), b.packed());
    // VariableKey writes the variable with at least two digits: 3 becomes "03", 123 stays "123".
    EXPECT_EQ(VariableKey(1, 2, 3), "00100203");
    EXPECT_EQ(VariableKey(1, 2, 123), "001002123");
    EXPECT_EQ(DeviceKey(1, 2), "001002");
    EXPECT_EQ(NetKey(7), "007");
}

TEST(ParseFloatText, ReadsEitherSeparatorInDoubleAndRefusesNonFiniteValues)
{
    struct Case { const char *text; bool ok; double value; };
    // Either '.' or ',' works as the single decimal separator, with spaces around, a leading '+'
    // and an exponent. NaN, infinity, overflow such as 1e400, both separators in one number, a
    // unit after the number and a doubled sign are refused.
    const Case cases[] = {
        {"12.5", true, 12.5}, {"12,5", true, 12.5}, {"-3", true, -3}, {"1e3", true, 1000},
        {"12345678.9", true, 12345678.9}, {" 7 ", true, 7}, {"+2", true, 2},
        {"abc", false, 0}, {"", false, 0}, {"nan", false, 0}, {"inf", false, 0},
        {"-infinity", false, 0}, {"1e400", false, 0}, {"1.234,5", false, 0}, {"12kWh", false, 0},
        {"NODATA", false, 0}, {"+2,5", true, 2.5}, {"-2,5e1", true, -25}, {"++2", false, 0},
        {"+", false, 0}, {"1.5.", false, 0},
    };
    for (const Case &c : cases) {
        double value = -1;
        EXPECT_EQ(ParseFloatText(c.text, value), c.ok) << c.text;
        // Value starts at -1 and is checked even on failure, so a refused text must set it to 0.
        EXPECT_EQ(value, c.value) << c.text;
    }
}

TEST(ParseDateText, ReadsDecimalDatesAndRefusesImpossibleOnes)
{
    const int feb1 = DayNumber(QDate(2020, 2, 1));
    struct Case { const char *text; bool ok; int day; };
    // Day and month may carry any number of leading zeros ("010" is 10). The calendar is checked,
    // so 31 February, 29 February 2021, month 13 and day 0 fail. A time after a space is allowed,
    // but any other trailing text is refused.
    const Case cases[] = {
        {"1.2.2020", true, feb1},
        {"01.02.2020", true, feb1},
        {"08.09.2020", true, DayNumber(QDate(2020, 9, 8))},
        {"010.1.2020", true, DayNumber(QDate(2020, 1, 10))},
        {"1.2.2020 13:30:00", true, feb1},
        {"29.2.2020", true, DayNumber(QDate(2020, 2, 29))},
        {"31.2.2020", false, 0}, {"29.2.2021", false, 0}, {"1.13.2020", false, 0},
        {"0.1.2020", false, 0}, {"1.2", false, 0}, {"a.b.c", false, 0}, {"1.2.2020x", false, 0},
        {"", false, 0}, {"1/2/2020", false, 0}, {"-1.2.2020", false, 0},
    };
    for (const Case &c : cases) {
        int day = -7;
        // Day starts at -7 and is compared only on success, because a refused text leaves it
        // unchecked.
        EXPECT_EQ(ParseDateText(c.text, day), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(day, c.day) << c.text;
        }
    }
    EXPECT_EQ(DateOfDayNumber(feb1), QDate(2020, 2, 1));
}

TEST(ParseDateTimeText, AddsTheTimeOfDayAndChecksItsRange)
{
    const double feb1 = DayNumber(QDate(2020, 2, 1));
    struct Case { const char *text; bool ok; double value; };
    // The time is added as a fraction of the day: 13:30 is 810 / 1440 = 0.5625, and 10:30 is 630 /
    // 1440 = 0.4375. Seconds are optional and a trailing space is allowed. Hour 24, minute 60,
    // second 61, a fourth part and text that is not a time are refused.
    const Case cases[] = {
        {"1.2.2020 13:30:00", true, feb1 + 0.5625},
        {"1.2.2020 08:09:00", true, feb1 + (8 * 60 + 9) / 1440.0},
        {"1.2.2020 10:30", true, feb1 + 0.4375},
        {"1.2.2020", true, feb1},
        {"1.2.2020 ", true, feb1},
        {"1.2.2020 24:00:00", false, 0},
        {"1.2.2020 10:60:00", false, 0},
        {"1.2.2020 10:30:61", false, 0},
        {"1.2.2020 10:30:00:00", false, 0},
        {"1.2.2020 ab", false, 0},
        {"31.2.2020 10:00:00", false, 0},
    };
    for (const Case &c : cases) {
        double value = -1;
        EXPECT_EQ(ParseDateTimeText(c.text, value), c.ok) << c.text;
        if (c.ok) {
            EXPECT_NEAR(value, c.value, 1e-9) << c.text;
        }
    }
    double joined = 0;
    ASSERT_TRUE(ParseDateTimeFields("1.2.2020", "13:30:00", joined));
    EXPECT_NEAR(joined, feb1 + 0.5625, 1e-9);
    EXPECT_FALSE(ParseDateTimeFields("1.2.2020", "25:00:00", joined));
    // When date and time come as separate fields, a date field that already carries a time is
    // refused.
    EXPECT_FALSE(ParseDateTimeFields("1.2.2020 1:00", "10:00:00", joined));
}

TEST(SplitValueFields, CutsTheFieldsAViewReadsAsTheWholeSplitDoes)
{
    const std::string longName(200, 'n');
    // The lines cover the full station layout, empty fields, 200-byte names, a 3-digit variable
    // key, the older 5-TAB and 4-TAB layouts, 2 TABs, no TAB and an empty line.
    const std::string lines[] = {
        "00100101\tNet\tMeter\t123\tEnergy\t12.5\tkWh\tHeat\t1.3.2020\t06:00:00",
        "00100101\t\t\t\t\t\t\t\t\t",
        "00100101\t" + longName + "\t" + longName + "\t1\t" + longName + "\t-1e3\tm3/h\t\t31.12.2024\t23:59:59",
        "001001101\tN\tD\tS\tV\tNODATA\tC\tX\t1.3.2020\t",
        "00100101\t12345\tVolume\t3,5\tm3\t1.3.2020 06:00",
        "00100101\tVolume\t3\tm3\t1.3.2020",
        "00100101\t7\t1.3.2020",
        "no tabs",
        "",
    };
    for (const std::string &line : lines) {
        SCOPED_TRACE(line);
        RecordLine whole, part;
        SplitRecordLine(line, whole);
        // SplitValueFields takes the shape worked out beforehand by ShapeOf, and must give the
        // same kind, key, value, unit, date and time as the full split.
        SplitValueFields(line, ShapeOf(line), part);
        EXPECT_EQ(part.kind, whole.kind);
        EXPECT_EQ(part.key, whole.key);
        EXPECT_EQ(part.valueText, whole.valueText);
        EXPECT_EQ(part.unit, whole.unit);
        EXPECT_EQ(part.dateText, whole.dateText);
        EXPECT_EQ(part.timeText, whole.timeText);
    }
}
