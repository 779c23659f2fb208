// The record walk: both builds of its loop find the same lines and TABs as a plain read,
// across mapped windows and reads; lines too long are named and skipped with bounded
// memory; lines without a readable date belong to the day before them.
#include "viewer/core/record_walk.h"

#include "support/qt_print.h"
#include "viewer/core/viewer_test_files.h"
#include "support/process_memory.h"

#include <QFile>
#include <algorithm>
#include <gtest/gtest.h>
#include <string>
#include <vector>

using namespace test_support;
using namespace viewer_core;

using namespace viewer_test;

namespace {

// An owned copy of everything a WalkLine carries, so the lines can be checked after the walk has
// ended.
struct SeenLine {
    std::string text;
    std::string key;
    std::int64_t offset = 0;
    std::int64_t number = 0;
    LineShape shape;
    LineDamage damage = LineDamage::None;
    int day = 0;
    bool inDays = false;
};

// Keeps every line the walk hands out; every line is the pass's own.
struct Recorder {
    std::vector<SeenLine> lines;
    // SIZE_MAX means the recorder never asks the walk to stop.
    std::size_t stopAfter = SIZE_MAX;
    LineUse line(WalkLine &l)
    {
        lines.push_back({std::string(l.text), std::string(l.key), l.offset, l.number, l.shape, l.damage, l.day,
                         l.inDays});
        // Returns Stop once the count reaches stopAfter; with 3, the walk ends right after the
        // third line.
        return lines.size() >= stopAfter ? LineUse::Stop : LineUse::Own;
    }
};

// Runs each test twice: true forces the plain line scan and false the best one. The test is
// skipped when UsePlainLineScan refuses the requested build.
class BothBuilds : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override
    {
        if (!UsePlainLineScan(GetParam()))
            GTEST_SKIP() << "this processor has no AVX2";
    }
    // Switches the plain scan off again so that later tests do not inherit it.
    void TearDown() override { UsePlainLineScan(false); }
};

INSTANTIATE_TEST_SUITE_P(Builds, BothBuilds, ::testing::Values(true, false),
                         [](const auto &info) { return info.param ? "Plain" : "Best"; });

// Walks the whole file with the given map window, where 0 means plain reads, and returns the lines
// in walk order. An open failure gives an empty vector, and the end state and the damaged lines
// are handed back only when asked for.
std::vector<SeenLine> walkFile(const QString &path, std::size_t mapWindow, RecordWalk::End *end = nullptr,
                               DamagedLines *damaged = nullptr)
{
    RecordWalk walk(nullptr, nullptr, mapWindow);
    Recorder recorder;
    if (!walk.open(path))
        return {};
    const RecordWalk::End e = walk.walk(recorder);
    if (end)
        *end = e;
    if (damaged)
        *damaged = walk.damaged();
    return recorder.lines;
}

} // namespace

TEST_P(BothBuilds, FindsTheSameLinesAndTabsAsAPlainReadInAnyWindow)
{
    // Lines of every length up to a few steps, runs of TABs, CR LF, LF and a lone CR as
    // line ends, empty lines, a line of the longest length there may be, and a last line
    // without its end: the walk must agree with a plain read everywhere, also across the
    // edges of windows and reads.
    std::string bytes;
    unsigned seed = 7;
    // A fixed seed makes the same file on every run; each call gives a 15-bit number.
    auto rnd = [&]() { seed = seed * 1103515245u + 12345u; return (seed >> 16) & 0x7FFF; };
    for (int i = 0; i < 40000; ++i) {
        // Every hundredth line is up to 400 bytes long and the rest up to 120, and about one byte
        // in five is a TAB.
        const int len = 1 + static_cast<int>(rnd() % (i % 100 == 0 ? 400 : 120));
        for (int k = 0; k < len; ++k)
            bytes += rnd() % 5 == 0 ? '\t' : static_cast<char>('a' + rnd() % 26);
        const unsigned end = rnd() % 16;
        // Line ends are CR LF 7 times in 16, LF 7 times, a lone CR once and CR CR LF once.
        bytes += end < 7 ? "\r\n" : end < 14 ? "\n" : end == 14 ? "\r" : "\r\r\n";
        if (i == 20000)
            bytes += std::string(LineReader::MaxLineLength - 1, '\t') + "x\n";
    }
    bytes += "a\tb\tc";
    RecordFolder folder;
    const QString path = folder.write(bytes);
    // Every line but the empty ones, numbered as the file counts them.
    std::vector<std::string> expected;
    std::vector<std::int64_t> offsets;
    std::vector<std::int64_t> numbers;
    {
        LineReader plain(0);
        ASSERT_TRUE(plain.open(path));
        std::string_view line;
        std::int64_t offset = 0;
        std::int64_t number = 0;
        while (plain.next(line, offset)) {
            ++number;
            if (line.empty())
                continue;
            expected.emplace_back(line);
            offsets.push_back(offset);
            numbers.push_back(number);
        }
    }
    // Empty lines count in the numbering but are not kept, so the last number must be larger than
    // the count of kept lines; this proves the file really has empty lines.
    ASSERT_GT(numbers.back(), static_cast<std::int64_t>(expected.size()));
    // The last line has no line end: it is still being written and left out.
    expected.pop_back();
    // Read only, and through mapped windows of one and two pages, so that lines straddle
    // many windows and one line is longer than several, and of 256 KiB.
    for (std::size_t window : {std::size_t(0), std::size_t(4096), std::size_t(8192), std::size_t(1) << 18}) {
        SCOPED_TRACE(window);
        RecordWalk::End end = RecordWalk::End::Stopped;
        // A walk that runs to the end of the file must report Done.
        const std::vector<SeenLine> seen = walkFile(path, window, &end);
        EXPECT_EQ(end, RecordWalk::End::Done);
        ASSERT_EQ(seen.size(), expected.size());
        for (std::size_t i = 0; i < seen.size(); ++i) {
            const std::string &a = expected[i];
            const SeenLine &b = seen[i];
            ASSERT_EQ(b.text, a) << "line " << i;
            ASSERT_EQ(b.offset, offsets[i]) << "line " << i;
            ASSERT_EQ(b.number, numbers[i]);
            const int tabs = static_cast<int>(std::count(a.begin(), a.end(), '\t'));
            // The TAB count, first TAB, last TAB and key are checked against plain searches, and
            // ShapeOf run on the copied text must agree with the shape the walk found.
            ASSERT_EQ(b.shape.tabs, tabs) << "line " << i;
            const LineShape alone = ShapeOf(a);
            ASSERT_EQ(alone.tabs, tabs);
            if (tabs) {
                ASSERT_EQ(b.shape.firstTab, a.find('\t')) << "line " << i;
                ASSERT_EQ(b.shape.lastTab, a.rfind('\t')) << "line " << i;
                ASSERT_EQ(alone.lastTab, b.shape.lastTab);
                ASSERT_EQ(b.key, a.substr(0, a.find('\t')));
            }
            if (tabs > 1) {
                // The second-to-last TAB is searched backwards from one byte before the last TAB.
                ASSERT_EQ(b.shape.secondLastTab, a.rfind('\t', b.shape.lastTab - 1)) << "line " << i;
                ASSERT_EQ(alone.secondLastTab, b.shape.secondLastTab);
            }
        }
    }
}

TEST_P(BothBuilds, ReadsTheBytesOfADayRangeFromTheirFirstLine)
{
    std::string bytes;
    for (int i = 0; i < 5000; ++i)
        bytes += "line " + std::to_string(i) + std::string(static_cast<std::size_t>(i % 37), 'x') + "\r\n";
    RecordFolder folder;
    const QString path = folder.write(bytes);
    const std::int64_t middle = static_cast<std::int64_t>(bytes.find("line 2500x"));
    const std::int64_t later = static_cast<std::int64_t>(bytes.find("line 3000x"));
    for (std::size_t window : {std::size_t(0), std::size_t(4096)}) {
        RecordWalk walk(nullptr, nullptr, window);
        ASSERT_TRUE(walk.open(path));
        DayIndex::Range range;
        range.begin = middle;
        range.end = later;
        range.firstLine = 2501;
        walk.readRange(range);
        Recorder recorder;
        EXPECT_EQ(walk.walk(recorder), RecordWalk::End::Done);
        ASSERT_EQ(recorder.lines.size(), 500u);
        EXPECT_EQ(recorder.lines.front().text.substr(0, 10), "line 2500x");
        EXPECT_EQ(recorder.lines.front().number, 2501);
        EXPECT_EQ(recorder.lines.back().offset, static_cast<std::int64_t>(bytes.find("line 2999")));
    }
}

TEST_P(BothBuilds, ReadsADevicesRunsAlikeThroughReadsAndWindows)
{
    // Runs of a device between other devices' lines, some longer than a window, some lying
    // in the same window, some across a window's edge; the day range cuts the first and
    // the last run.
    std::string bytes;
    std::vector<LineIndex::Run> runs;
    std::vector<std::int64_t> lineStarts;
    std::int64_t lines = 0;
    auto add = [&](const std::string &line) {
        lineStarts.push_back(static_cast<std::int64_t>(bytes.size()));
        bytes += line + "\r\n";
        ++lines;
    };
    for (int hour = 0; hour < 300; ++hour) {
        const std::string time = (hour % 24 < 10 ? "0" : "") + std::to_string(hour % 24) + ":00:00";
        // Every seventh hour puts 200 lines of another device before the run, making long gaps
        // that span several windows.
        const int others = hour % 7 == 0 ? 200 : 1 + hour % 5;
        for (int o = 0; o < others; ++o)
            add(stationLine("00100301", std::to_string(o), "1.2.2020", time.c_str()));
        LineIndex::Run run;
        run.offset = static_cast<std::int64_t>(bytes.size());
        run.firstLine = static_cast<std::uint32_t>(lines + 1);
        // Every eleventh hour gives a 90-line run, which can be longer than a 4096-byte window.
        const int own = hour % 11 == 0 ? 90 : 1 + hour % 4;
        for (int v = 0; v < own; ++v)
            add(stationLine("00100201", std::to_string(hour * 100 + v), "1.2.2020", time.c_str()));
        // Each run records its byte offset, its 1-based first line number and its length, all
        // taken before and after its own lines are added.
        run.bytes = static_cast<std::uint32_t>(static_cast<std::int64_t>(bytes.size()) - run.offset);
        runs.push_back(run);
    }
    add(stationLine("00100301", "0", "1.2.2020", "23:00:00"));
    RecordFolder folder;
    const QString path = folder.write(bytes);
    DayIndex::Range range;
    // The range starts at the second line of run 3, so that run is cut at its front.
    range.begin = static_cast<std::int64_t>(bytes.find('\n', std::size_t(runs[3].offset))) + 1;
    range.end = runs[290].offset + runs[290].bytes / 2;
    // The range end is the middle of run 290, moved forward to the end of its line so that it
    // falls on a line boundary.
    range.end = static_cast<std::int64_t>(bytes.find('\n', std::size_t(range.end))) + 1;
    const auto lineAt = [&](std::int64_t offset) {
        // lower_bound finds a line start at the offset, and adding one gives the 1-based line
        // number.
        return std::int64_t(std::lower_bound(lineStarts.begin(), lineStarts.end(), offset) - lineStarts.begin()) + 1;
    };
    range.firstLine = lineAt(range.begin);
    std::vector<SeenLine> expected;
    for (const LineIndex::Run &run : runs) {
        // The expected lines are each run clipped to the range, in file order.
        for (std::int64_t at = std::max(run.offset, range.begin); at < std::min(run.end(), range.end);) {
            const std::size_t lf = bytes.find('\n', std::size_t(at));
            SeenLine line;
            // The - 1 drops the CR before the LF.
            line.text = bytes.substr(std::size_t(at), lf - std::size_t(at) - 1);
            line.offset = at;
            line.number = lineAt(at);
            expected.push_back(line);
            at = static_cast<std::int64_t>(lf) + 1;
        }
    }
    ASSERT_GT(expected.size(), 1000u);
    for (std::size_t window : {std::size_t(0), std::size_t(4096), std::size_t(8192), std::size_t(1) << 16,
                               LineReader::DefaultMapWindow}) {
        SCOPED_TRACE(window);
        RecordWalk walk(nullptr, nullptr, window);
        ASSERT_TRUE(walk.open(path));
        walk.readRuns(runs, range);
        Recorder recorder;
        EXPECT_EQ(walk.walk(recorder), RecordWalk::End::Done);
        ASSERT_EQ(recorder.lines.size(), expected.size());
        for (std::size_t i = 0; i < expected.size(); ++i) {
            ASSERT_EQ(recorder.lines[i].text, expected[i].text) << i;
            ASSERT_EQ(recorder.lines[i].offset, expected[i].offset) << i;
            ASSERT_EQ(recorder.lines[i].number, expected[i].number) << i;
        }
    }
}

TEST_P(BothBuilds, NamesALineTooLongAndGoesOnAfterIt)
{
    const std::string good = stationLine("00100201", "1", "1.2.2020", "08:00:00");
    // The filler alone fills the limit, so the key and date fields push the line past it.
    const std::string tooLong = "00100202\t" + std::string(LineReader::MaxLineLength, 'x') + "\t1.2.2020\t09:00:00";
    // A line over the limit with no TAB has no key.
    const std::string noKey(LineReader::MaxLineLength + 10, 'y');
    RecordFolder folder;
    const std::string bytes = good + "\r\n" + tooLong + "\r\n" + good + "\n" + noKey + "\n" + good + "\r\n";
    const QString path = folder.write(bytes);
    for (std::size_t window : {std::size_t(0), std::size_t(4096), LineReader::DefaultMapWindow}) {
        SCOPED_TRACE(window);
        DamagedLines damaged;
        RecordWalk::End end = RecordWalk::End::Stopped;
        const std::vector<SeenLine> seen = walkFile(path, window, &end, &damaged);
        EXPECT_EQ(end, RecordWalk::End::Done);
        ASSERT_EQ(seen.size(), 5u);
        EXPECT_EQ(seen[1].damage, LineDamage::TooLong);
        EXPECT_EQ(seen[1].key, "00100202");
        // Only the key is kept as the text of a line that is too long.
        EXPECT_EQ(seen[1].text, "00100202");
        // The second line starts after the first line and its CR LF, at good.size() + 2. The third
        // starts after both lines and their two CR LF pairs, at + 4.
        EXPECT_EQ(seen[1].offset, static_cast<std::int64_t>(good.size() + 2));
        EXPECT_EQ(seen[2].damage, LineDamage::None);
        EXPECT_EQ(seen[2].offset, static_cast<std::int64_t>(good.size() + tooLong.size() + 4));
        EXPECT_EQ(seen[3].damage, LineDamage::TooLong);
        EXPECT_EQ(seen[3].key, "");
        // Line numbers go on counting across the skipped lines, so the last line is number 5.
        EXPECT_EQ(seen[4].number, 5);
        EXPECT_EQ(seen[4].text, good);
        EXPECT_EQ(damaged.count(), 2);
        // Damaged lines are named by their 1-based numbers, in file order.
        EXPECT_EQ(damaged.summary(), "2 line(s) could not be read: Line 2: The line is too long; Line 4: The line is too long");
    }
}

// A line too long to keep counts to the day its last fields give; where they cannot be
// read, to the day before it. Its line end may be an LF, a CR LF or a lone CR, also when
// the end lies far behind the buffered bytes.
TEST_P(BothBuilds, ReadsTheDateOfALineTooLongFromItsEnd)
{
    const std::string day1 = stationLine("00100201", "1", "1.2.2020", "08:00:00");
    const std::string day3 = stationLine("00100201", "3", "3.2.2020", "08:00:00");
    struct Case { const char *name; std::string longLine; int day; };
    const Case cases[] = {
        {"station layout", stationLine("00100202", "2", "2.2.2020", "09:00:00", std::string(70000, 'x')), 2},
        {"older layout", "00100202\t" + std::string(70000, 'x') + "\t2\tkWh\t2.2.2020 09:00:00", 2},
        {"huge", stationLine("00100202", "2", "2.2.2020", "09:00:00", std::string(3 << 20, 'x')), 2},
        {"no date at its end", "00100202\t" + std::string(70000, 'x'), 1},
    };
    for (const Case &c : cases) {
        for (const char *end : {"\n", "\r\n", "\r"}) {
            // The trace names the line end: LF when the first byte is LF, CR LF when a second byte
            // follows, and a lone CR otherwise.
            SCOPED_TRACE(std::string(c.name) + (end[0] == '\n' ? " LF" : end[1] ? " CR LF" : " CR"));
            RecordFolder folder;
            const QString path = folder.write(day1 + end + c.longLine + end + day3 + end);
            for (std::size_t window : {std::size_t(0), std::size_t(4096), LineReader::DefaultMapWindow}) {
                for (int day : {1, 2, 3}) {
                    RecordWalk walk(nullptr, nullptr, window);
                    ASSERT_TRUE(walk.open(path));
                    // Only one day is chosen at a time, so the long line is in days for its own
                    // day only.
                    walk.setDays(DayNumber(QDate(2020, 2, day)), DayNumber(QDate(2020, 2, day)));
                    Recorder recorder;
                    EXPECT_EQ(walk.walk(recorder), RecordWalk::End::Done);
                    ASSERT_EQ(recorder.lines.size(), 3u);
                    EXPECT_EQ(recorder.lines[1].damage, LineDamage::TooLong);
                    EXPECT_EQ(recorder.lines[1].key, "00100202");
                    EXPECT_EQ(recorder.lines[1].inDays, day == c.day);
                    EXPECT_EQ(recorder.lines[2].text, day3);
                    // A damaged line is counted only when it falls inside the chosen days.
                    EXPECT_EQ(walk.damaged().count(), day == c.day ? 1 : 0) << day;
                }
            }
        }
    }
}

TEST(RecordWalk, SkipsAHugeLineWithBoundedMemoryAndLeavesOutOneThatNeverEnds)
{
    RecordFolder folder;
    const std::string good = stationLine("00100201", "1", "1.2.2020", "08:00:00") + "\r\n";
    // A 100 MB line (zeros, as a crash leaves them) between two good lines, written sparse.
    const QString path = folder.write(good);
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        // The file becomes 100 MiB and the new bytes are zeros, so the line after the first is one
        // long run of zeros.
        ASSERT_TRUE(f.resize(100LL << 20));
        ASSERT_TRUE(f.seek(f.size()));
        f.write("\n");
        f.write(good.data(), static_cast<qint64>(good.size()));
    }
    const long before = PeakMemoryKb();
    DamagedLines damaged;
    std::vector<SeenLine> seen = walkFile(path, LineReader::DefaultMapWindow, nullptr, &damaged);
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[1].damage, LineDamage::TooLong);
    EXPECT_EQ(seen[2].number, 3);
    // The zeros fill the file up to 100 MiB, the LF sits at 100 MiB, and the third line starts one
    // byte later.
    EXPECT_EQ(seen[2].offset, (100LL << 20) + 1);
    EXPECT_EQ(damaged.count(), 1);
    // The same line without its LF at the end of the file: never finished, left out.
    ASSERT_TRUE(QFile::resize(path, 100LL << 20));
    // The damaged list is assigned again, so an empty result shows that this walk named nothing:
    // an unfinished line is left out, not reported.
    seen = walkFile(path, 0, nullptr, &damaged);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_TRUE(damaged.empty());
    const long after = PeakMemoryKb();
    if (before > 0 && after > 0) {
        // Both walks together must keep peak memory growth under 24 MiB.
        EXPECT_LT(after - before, 24 * 1024) << "peak memory grew by " << after - before << " KiB";
    }
}

TEST(RecordWalk, ALineWithoutAReadableDateBelongsToTheDayBeforeIt)
{
    const std::vector<std::string> lines = {
        stationLine("00100201", "1", "45.45.2020", "08:00:00"),   // before any day
        stationLine("00100201", "1", "1.2.2020", "08:00:00"),
        stationLine("00100201", "2", "31.2.2020", "08:00:00"),    // among the 1st
        stationLine("00100201", "3", "2.2.2020", "25:00:00"),     // the 2nd, its time is bad
        stationLine("00100201", "4", "3.2.2020", "08:00:00"),
    };
    RecordFolder folder;
    const QString path = folder.write(crlf(lines));
    struct Case { int from, to; std::vector<bool> inDays; std::vector<std::int64_t> named; };
    const Case cases[] = {
        {1, 1, {false, true, true, false, false}, {3}},
        {2, 2, {false, false, false, true, false}, {4}},
        {3, 9, {false, false, false, false, true}, {}},
        {1, 9, {false, true, true, true, true}, {3, 4}},
    };
    for (const Case &c : cases) {
        RecordWalk walk;
        ASSERT_TRUE(walk.open(path));
        walk.setDays(DayNumber(QDate(2020, 2, c.from)), DayNumber(QDate(2020, 2, c.to)));
        Recorder recorder;
        EXPECT_EQ(walk.walk(recorder), RecordWalk::End::Done);
        ASSERT_EQ(recorder.lines.size(), lines.size());
        std::vector<bool> inDays;
        for (const SeenLine &l : recorder.lines)
            inDays.push_back(l.inDays);
        EXPECT_EQ(inDays, c.inDays) << c.from << "-" << c.to;
        std::vector<std::int64_t> named;
        for (const DamagedLines::Line &l : walk.damaged().first())
            named.push_back(l.number);
        EXPECT_EQ(named, c.named) << c.from << "-" << c.to;
    }
    EXPECT_EQ(DamageCause(LineDamage::BadTime), "The time is not valid");
}

TEST(RecordWalk, StopsWhenThePassSaysSoAndWhenClosing)
{
    RecordFolder folder;
    std::vector<std::string> lines(10, stationLine("00100201", "1", "1.2.2020", "08:00:00"));
    const QString path = folder.write(crlf(lines));
    RecordWalk walk;
    ASSERT_TRUE(walk.open(path));
    Recorder recorder;
    recorder.stopAfter = 3;
    // The walk ends as soon as the recorder returns Stop, and reports Stopped.
    EXPECT_EQ(walk.walk(recorder), RecordWalk::End::Stopped);
    EXPECT_EQ(recorder.lines.size(), 3u);

    CancelFlag closing;
    closing.set();
    // The second constructor argument is the cancel flag. Because it is already set, the walk ends
    // as Cancelled before it hands out any line.
    RecordWalk cancelled(nullptr, &closing);
    ASSERT_TRUE(cancelled.open(path));
    Recorder none;
    EXPECT_EQ(cancelled.walk(none), RecordWalk::End::Cancelled);
    EXPECT_TRUE(none.lines.empty());
}

TEST(DamagedLines, NamesTheFirstFiveAndCountsTheRest)
{
    DamagedLines damaged;
    // With nothing added, the summary is empty.
    EXPECT_EQ(damaged.summary(), "");
    for (int i = 1; i <= 7; ++i)
        damaged.add(i * 10, i % 2 ? LineDamage::BadDate : LineDamage::TooLong);
    EXPECT_EQ(damaged.count(), 7);
    // summary(1) names only the first line and marks the rest with an ellipsis, while the count
    // still covers all seven.
    EXPECT_EQ(damaged.summary(1), QString::fromUtf8("7 line(s) could not be read: Line 10: The date is not valid; \u2026"));
    // The message names the first five lines, one per line, and ends with the total count.
    EXPECT_EQ(damaged.message("Corrupted file"),
              "Corrupted file\nLine 10: The date is not valid\nLine 20: The line is too long\n"
              "Line 30: The date is not valid\nLine 40: The line is too long\nLine 50: The date is not valid\n"
              "7 line(s) could not be read");
}
