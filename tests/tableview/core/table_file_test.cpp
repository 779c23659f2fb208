// The measuring pass and the padded display lines of Rowlook, on a table of input files.
#include "tableview/core/table_file.h"

#include "support/qt_print.h"
#include "support/process_memory.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <cstring>
#include <mutex>
#include <ostream>
#include <string>
#include <sys/stat.h>
#include <vector>

using namespace test_support;
using namespace tableview_core;

namespace {

struct FileCase {
    const char *name;
    std::string bytes;
    std::vector<qint64> widths;
    QStringList lines;
};

void PrintTo(const FileCase &c, std::ostream *os)
{
    *os << c.name;
}

QString blanks(int n)
{
    return QString(n, QLatin1Char(' '));
}

std::vector<FileCase> fileCases()
{
    const QStringList twoLines{"a    bb  ", "ccc  d   "};
    const std::string longField(1000, 'x');

    // A line of 150 fields "0".."149": more columns than a fixed table of 100 would hold.
    std::string wide;
    QString wideLine;
    std::vector<qint64> wideWidths;
    for (int i = 0; i < 150; ++i) {
        const std::string field = std::to_string(i);
        wide += (i ? "\t" : "") + field;
        wideLine += QString::fromStdString(field) + "  ";
        wideWidths.push_back(qint64(field.size()));
    }

    // Two-byte characters at every place of the 64-byte steps of the measuring pass, one
    // line of them broken by a lone continuation byte (so read as Windows-1250).
    std::string czech;
    QString czechLine;
    for (int i = 0; i < 150; ++i) {
        czech += i % 7 ? "\xC5\x99" : "a";
        czechLine += i % 7 ? QStringLiteral("ř") : QStringLiteral("a");
    }
    return {
        {"Utf8AcrossSteps", czech + "\tx\n" + "y" + czech + "\tz\n", {151, 1},
         {czechLine + "   x  ", "y" + czechLine + "  z  "}},
        {"TwoLinesPadEveryFieldToWidthPlusTwo", "a\tbb\nccc\td\n", {3, 2}, twoLines},
        {"EmptyFileHasNoLines", "", {}, {}},
        {"LastLineWithoutLineFeed", "a\tbb\nccc\td", {3, 2}, twoLines},
        {"CrLfLineEndsAreStripped", "a\tbb\r\nccc\td\r\n", {3, 2}, twoLines},
        {"LongLineStaysOneWholeLine", longField + "\ty\nz\n", {1000, 1},
         {QString::fromStdString(longField) + "  y  ", "z" + blanks(1001)}},
        {"EmptyFieldIsBlanksOfItsWidth", "a\t\tb\ncc\tdd\tee\n", {2, 2, 2},
         {"a       b   ", "cc  dd  ee  "}},
        {"TrailingTabEndsWithAnEmptyField", "a\t\nbb\n", {2, 0}, {"a     ", "bb  "}},
        {"EmptyLineIsOneEmptyField", "a\n\nbb\n", {2}, {"a   ", "    ", "bb  "}},
        {"OnlyALineFeed", "\n", {0}, {"  "}},
        {"LinesWithFewerFields", "a\nb\tc\n", {1, 1}, {"a  ", "b  c  "}},
        {"OnlyTheCrBeforeTheLineFeedGoes", "a\rb\nc\r\r\n", {3}, {"a\rb  ", "c\r   "}},
        {"MoreThanHundredColumns", wide + "\n", wideWidths, {wideLine}},
        {"Utf8CountsCharactersNotBytes", "řádek\tx\nab\ty\n", {5, 1},
         {"řádek  x  ", "ab     y  "}},
        {"FourByteUtf8IsOneCharacter", "\xF0\x9F\x98\x80\tx\nab\ty\n", {2, 1},
         {"\U0001F600   x  ", "ab  y  "}},
        {"Windows1250LineIsOneCharacterPerByte", "\xF8\xE1" "dek\tx\nab\ty\n", {5, 1},
         {"řádek  x  ", "ab     y  "}},
        {"Utf8SequenceCutByTabIsWindows1250", "\xC5\tx\n", {1, 1}, {"Ĺ  x  "}},
        {"OverlongUtf8IsWindows1250", "\xC0\xAF\n", {2}, {"ŔŻ  "}},
        {"ByteOrderMarkIsNoPartOfTheText", "\xEF\xBB\xBF" "ab\tc\n", {2, 1}, {"ab  c  "}},
    };
}

class TableFileCases : public ::testing::TestWithParam<std::tuple<FileCase, int>> {
protected:
    QTemporaryDir dir;
};

QString writeFile(const QTemporaryDir &dir, const std::string &bytes)
{
    const QString path = dir.filePath("table.csv");
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes.data(), qint64(bytes.size()));
    return path;
}

}

TEST_P(TableFileCases, MeasuresWidthsAndPadsLines)
{
    const auto &[c, blockSize] = GetParam();
    TableFile table(blockSize);
    ASSERT_TRUE(table.open(writeFile(dir, c.bytes)));
    EXPECT_EQ(table.columnWidths(), c.widths);
    ASSERT_EQ(table.lineCount(), c.lines.size());
    for (qsizetype i = 0; i < c.lines.size(); ++i)
        EXPECT_EQ(table.displayLine(i), c.lines[i]) << "line " << i;
    EXPECT_FALSE(table.truncated());
}

// Tiny blocks put line ends, CR LF pairs and UTF-8 sequences on block edges.
INSTANTIATE_TEST_SUITE_P(
    Files, TableFileCases,
    ::testing::Combine(::testing::ValuesIn(fileCases()), ::testing::Values(4, 5, 7, 1 << 16)),
    [](const ::testing::TestParamInfo<TableFileCases::ParamType> &info) {
        return std::string(std::get<0>(info.param).name) + "_Block"
            + std::to_string(std::get<1>(info.param));
    });

// A lone continuation byte after many whole two-byte characters makes the line
// Windows-1250: one character per byte, however the line falls into the measuring steps.
TEST(TableFile, ABrokenSequenceAfterWholeOnesMeasuresBytes)
{
    std::string czech;
    for (int i = 0; i < 150; ++i)
        czech += i % 7 ? "\xC5\x99" : "a";
    const std::string broken = "b" + czech + "\x99";
    for (qint64 block : {qint64(5), qint64(64), qint64(1) << 16}) {
        QTemporaryDir dir;
        TableFile table(block);
        ASSERT_TRUE(table.open(writeFile(dir, broken + "\tx\r\nab\ty\n")));
        EXPECT_EQ(table.columnWidths(), (std::vector<qint64>{qint64(broken.size()), 1})) << block;
        EXPECT_EQ(TableFile::charCount(table.lineFields(0).value(0)), qint64(broken.size()));
    }
}

TEST(TableFile, FileThatCannotBeOpenedFails)
{
    QTemporaryDir dir;
    TableFile table;
    EXPECT_FALSE(table.open(dir.filePath("missing.csv")));
    EXPECT_FALSE(table.open(dir.path()));   // a folder
    EXPECT_FALSE(table.open(QString()));
    EXPECT_FALSE(table.isOpen());
    EXPECT_EQ(table.lineCount(), 0);
    EXPECT_EQ(table.displayWidth(), 0);
}

TEST(TableFile, FailedOpenDropsTheEarlierFile)
{
    QTemporaryDir dir;
    TableFile table;
    ASSERT_TRUE(table.open(writeFile(dir, "a\tb\n")));
    ASSERT_EQ(table.lineCount(), 1);
    EXPECT_FALSE(table.open(dir.filePath("missing.csv")));
    EXPECT_EQ(table.lineCount(), 0);
    EXPECT_TRUE(table.columnWidths().empty());
}

TEST(TableFile, LineLimitKeepsTheFirstLinesAndSaysSo)
{
    QTemporaryDir dir;
    TableFile limited(TableFile::DefaultBlockSize, 2);
    ASSERT_TRUE(limited.open(writeFile(dir, "a\nb\nccc\n")));
    EXPECT_TRUE(limited.truncated());
    ASSERT_EQ(limited.lineCount(), 2);
    EXPECT_EQ(limited.displayLine(1), "b  ");
    // The dropped line neither widens a column nor shows.
    EXPECT_EQ(limited.columnWidths(), std::vector<qint64>{1});
    EXPECT_EQ(limited.displayLine(2), QString());

    TableFile exact(TableFile::DefaultBlockSize, 3);
    ASSERT_TRUE(exact.open(writeFile(dir, "a\nb\nccc\n")));
    EXPECT_FALSE(exact.truncated());
    EXPECT_EQ(exact.lineCount(), 3);
}

TEST(TableFile, ColumnStartsAddTwoBlanksPerColumn)
{
    QTemporaryDir dir;
    TableFile table;
    ASSERT_TRUE(table.open(writeFile(dir, "a\tbb\nccc\td\tee\n")));
    EXPECT_EQ(table.columnStart(0), 0);
    EXPECT_EQ(table.columnStart(1), 5);
    EXPECT_EQ(table.columnStart(2), 9);
    EXPECT_EQ(table.columnStart(3), 13);
    EXPECT_EQ(table.columnStart(99), 13);
    EXPECT_EQ(table.displayWidth(), 13);
}

TEST(TableFile, OutOfRangeLinesAreEmpty)
{
    QTemporaryDir dir;
    TableFile table;
    ASSERT_TRUE(table.open(writeFile(dir, "a\tb\n")));
    for (qint64 line : {qint64(-1), qint64(1), qint64(1) << 40}) {
        EXPECT_EQ(table.displayLine(line), QString());
        EXPECT_TRUE(table.lineFields(line).isEmpty());
        EXPECT_TRUE(table.lineBytes(line).isEmpty());
    }
}

// Lines are read again when shown; a file cut short meanwhile must not crash the viewer.
TEST(TableFile, FileCutShortAfterMeasuringShowsBlankLines)
{
    QTemporaryDir dir;
    const QString path = writeFile(dir, "abc\tdef\nghi\tjkl\n");
    TableFile table;
    ASSERT_TRUE(table.open(path));
    ASSERT_TRUE(QFile::resize(path, 5));
    EXPECT_EQ(table.lineBytes(0), "abc\td");
    EXPECT_EQ(table.displayLine(0), "abc  d    ");
    EXPECT_EQ(table.lineBytes(1), QByteArray());
    EXPECT_EQ(table.displayLine(1), blanks(5));
}

// A pipe never ends for /dev/zero and cannot be read again at random when lines are shown:
// devices and pipes are refused at once, without waiting for a writer or reading a byte.
TEST(TableFile, DevicesAndPipesAreRefusedAtOnce)
{
    QTemporaryDir dir;
    const QString fifo = dir.filePath("pipe");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    for (const QString &path : {fifo, QStringLiteral("/dev/zero"), QStringLiteral("/dev/null")}) {
        TableFile table;
        EXPECT_FALSE(table.open(path)) << path.toStdString();
        EXPECT_EQ(table.openError(), TableFile::OpenError::NotRegularFile) << path.toStdString();
        EXPECT_EQ(table.lineCount(), 0);
    }
    TableFile table;
    EXPECT_FALSE(table.open(dir.filePath("missing.csv")));
    EXPECT_EQ(table.openError(), TableFile::OpenError::CannotOpen);
}

namespace {

}

// A column costs about a byte: a line of millions of empty fields is measured in less
// memory than the file takes, and shown cut after its first MaxLineBytes bytes.
TEST(TableFile, ALineOfTabsStaysUnderFourTimesItsSizeInMemory)
{
    QTemporaryDir dir;
    const qint64 size = qint64(24) << 20;
    const QString path = writeFile(dir, std::string(size_t(size), '\t') + "x\n" + std::string(size_t(size) / 2, '\t') + "\n");
    if (!ResetPeakMemory())
        GTEST_SKIP() << "the peak resident memory cannot be reset here";
    const long before = ProcessStatusKb("VmRSS:");
    {
        TableFile table;
        ASSERT_TRUE(table.open(path));
        EXPECT_EQ(table.lineCount(), 2);
        EXPECT_EQ(table.columnCount(), size + 1);
        EXPECT_EQ(table.columnWidth(size), 1);
        EXPECT_EQ(table.columnStart(size), 2 * size);
        EXPECT_EQ(table.columnAt(2 * size + 1), size);
        EXPECT_EQ(table.longLines(), 2);
        EXPECT_EQ(table.firstLongLine(), 0);
        const TableLine line = table.tableLine(0);
        EXPECT_EQ(line.fieldCount(), TableFile::MaxLineBytes + 1);
        EXPECT_EQ(line.field(TableFile::MaxLineBytes), QString::fromUtf8("\u2026"));
        EXPECT_EQ(line.field(size - 1), QString());
    }
    const long peak = ProcessStatusKb("VmHWM:");
    ASSERT_GT(before, 0);
    ASSERT_GT(peak, 0);
    const qint64 fileKb = QFileInfo(path).size() / 1024;
    EXPECT_LT(peak - before, 4 * fileKb) << "peak grew by " << peak - before << " KiB for a file of " << fileKb << " KiB";
}

namespace {

// What the measuring pass found, in a form two passes can be compared by.
struct Measured {
    std::vector<qint64> widths;
    std::vector<QByteArray> lines;
    std::vector<QStringList> fields;   // decoded as UTF-8 or Windows-1250, as each line was judged
    bool truncated = false;

    bool operator==(const Measured &) const = default;
};

Measured measuredBy(TableFile &table, const QString &path)
{
    Measured m;
    EXPECT_TRUE(table.open(path));
    m.widths = table.columnWidths();
    m.truncated = table.truncated();
    for (qint64 i = 0; i < table.lineCount(); ++i) {
        m.lines.push_back(table.lineBytes(i));
        m.fields.push_back(table.lineFields(i));
    }
    return m;
}

Measured measureWith(bool avx2, const QString &path, qint64 blockSize, qint64 maxLines)
{
    const bool before = TableFile::useAvx2Steps(avx2);
    TableFile table(blockSize, maxLines);
    const Measured m = measuredBy(table, path);
    TableFile::useAvx2Steps(before);
    return m;
}

// Bytes added to `bytes` up to `size`, made of the pieces that matter to the measuring
// pass: TABs, CR LF pairs, whole, cut and malformed UTF-8 sequences; mostly Czech text in
// whole pairs if asked. The seed goes on from file to file.
std::string piecesFile(std::string bytes, std::size_t size, std::uint32_t &seed, bool mostlyPairs)
{
    static const char *const pieces[] = {"a", "bc", "\t", "\n", "\r\n", "\r", "\xC5\x99", "\xC5",
                                         "\x99", "\xE2\x82\xAC", "\xE2\x82", "\xF0\x9F\x98\x80",
                                         "\xED\xA0\x80", "\xC0\xAF", "\xFF", "\xEF\xBB\xBF", "\t\t"};
    auto next = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return seed >> 8;
    };
    while (bytes.size() < size) {
        const std::uint32_t r = next();
        if (mostlyPairs && r % 4 != 0)
            bytes += (r / 4) % 5 == 0 ? "\t" : (r / 4) % 11 == 0 ? "\r\n" : "\xC5\x99" "a";
        else
            bytes += pieces[r % (sizeof pieces / sizeof *pieces)];
    }
    return bytes;
}

}

// The measuring pass has a build for AVX2 and a plain one; both find the same lines, the
// same widths and judge each line's encoding alike, on bytes chosen to put TABs, CR LF
// pairs and whole, cut and malformed UTF-8 sequences at every place of a step and a block.
TEST(TableFile, Avx2AndPlainStepsMeasureAlike)
{
    if (!TableFile::haveAvx2Steps())
        GTEST_SKIP() << "this processor has no AVX2";
    std::vector<std::string> files;
    for (const FileCase &c : fileCases())
        files.push_back(c.bytes);
    // Some files mostly Czech text in whole pairs, so that the quick way over a step is
    // taken and left again.
    std::uint32_t seed = 12345;
    for (int f = 0; f < 6; ++f)
        files.push_back(piecesFile(f == 0 ? "\xEF\xBB\xBF" : "", 6000, seed, f % 2 == 1));
    QTemporaryDir dir;
    for (size_t f = 0; f < files.size(); ++f) {
        const QString path = writeFile(dir, files[f]);
        for (qint64 block : {qint64(4), qint64(5), qint64(63), qint64(64), qint64(65), qint64(1) << 16}) {
            for (qint64 maxLines : {TableFile::DefaultMaxLines, qint64(3)}) {
                const Measured plain = measureWith(false, path, block, maxLines);
                const Measured avx2 = measureWith(true, path, block, maxLines);
                EXPECT_TRUE(plain == avx2) << "file " << f << ", block " << block << ", line limit " << maxLines;
            }
        }
    }
}

// A line whose only byte of 0x80 and above is a lead cut off by its line feed is
// Windows-1250, also when the line before it ended in the same 64-byte step of the
// measuring pass and the lead is that step's last byte.
TEST(TableFile, CutLeadAfterALineEndInTheSameStepIsWindows1250)
{
    const std::string bytes = std::string(60, 'a') + "\n" + "bc\xC5" + "\n";
    for (qint64 block : {qint64(5), qint64(64), qint64(1) << 16}) {
        QTemporaryDir dir;
        TableFile table(block);
        ASSERT_TRUE(table.open(writeFile(dir, bytes)));
        ASSERT_EQ(table.lineCount(), 2);
        EXPECT_EQ(table.lineFields(1), QStringList{"bcĹ"}) << block;
        EXPECT_EQ(table.columnWidths(), std::vector<qint64>{60}) << block;
    }
}

// A file of more than two mapped windows a thread is measured in parts on several threads.
// The parts join to what one pass over the whole file finds, wherever the part edges, the
// block edges and the line limit fall: at the first line, inside a later part, at the last
// line, one after it.
TEST(TableFile, PartsOnThreadsMeasureAsOnePass)
{
    std::uint32_t seed = 777;
    std::vector<std::string> files;
    files.push_back(piecesFile("\xEF\xBB\xBF", 60000, seed, false));
    files.push_back(piecesFile("", 60000, seed, true));
    // A line longer than a part, so that parts run together, and one without a line feed
    // at the end.
    files.push_back(piecesFile(std::string(20000, 'x') + "\t" + std::string(10000, '\t') + "\n", 60000, seed, true)
                    + "last\tline");
    QTemporaryDir dir;
    for (size_t f = 0; f < files.size(); ++f) {
        const QString path = writeFile(dir, files[f]);
        TableFile whole(TableFile::DefaultBlockSize, TableFile::DefaultMaxLines, 4096, 1);
        const Measured one = measuredBy(whole, path);
        const qint64 lines = qint64(one.lines.size());
        ASSERT_GT(lines, 100);
        const std::pair<qint64, qint64> settings[] = {
            {5, TableFile::DefaultMaxLines}, {qint64(1) << 16, TableFile::DefaultMaxLines},
            {qint64(1) << 16, 1}, {qint64(1) << 16, lines / 2}, {qint64(1) << 16, lines * 7 / 8},
            {qint64(1) << 16, lines - 1}, {qint64(1) << 16, lines}};
        for (const auto &[block, maxLines] : settings) {
            TableFile single(block, maxLines, 4096, 1);
            const Measured expected = measuredBy(single, path);
            for (int threads : {3, 8}) {
                TableFile parts(block, maxLines, 4096, threads);
                EXPECT_TRUE(measuredBy(parts, path) == expected)
                    << "file " << f << ", block " << block << ", line limit " << maxLines << ", threads " << threads;
                EXPECT_EQ(parts.truncated(), maxLines < lines);
            }
        }
    }
}

// The file is mapped while it is measured. One cut short meanwhile would end the program
// with SIGBUS on the first byte past its new end; instead the file fails to open, on one
// thread or several.
TEST(TableFile, FileCutShortWhileMeasuredFailsToOpen)
{
    std::string bytes;
    for (int i = 0; i < 20000; ++i)
        bytes += "00100201\tvalue " + std::to_string(i) + "\r\n";
    for (int threads : {1, 4}) {
        QTemporaryDir dir;
        const QString path = writeFile(dir, bytes);
        TableFile table(TableFile::DefaultBlockSize, TableFile::DefaultMaxLines, 4096, threads);
        std::once_flag once;
        table.setWindowScanned([&](qint64) { std::call_once(once, [&] { QFile::resize(path, 100); }); });
        EXPECT_FALSE(table.open(path)) << threads << " threads";
        EXPECT_EQ(table.openError(), TableFile::OpenError::Shrank);
        EXPECT_EQ(table.lineCount(), 0);
        EXPECT_FALSE(table.isOpen());
    }
}

// Line starts take 4 bytes a line and grow in small steps: a store that doubled would hold
// its old and its new copy at once just past a power of two lines.
TEST(TableFile, MemoryGrowsWithTheLinesWithoutDoubling)
{
    QTemporaryDir dir;
    const qint64 lines = (qint64(1) << 22) + 1000;
    std::string bytes;
    bytes.reserve(size_t(lines) * 2);
    for (qint64 i = 0; i < lines; ++i)
        bytes += "a\n";
    const QString path = writeFile(dir, bytes);
    std::string().swap(bytes);
    if (!ResetPeakMemory())
        GTEST_SKIP() << "the peak resident memory cannot be reset here";
    const long before = ProcessStatusKb("VmRSS:");
    {
        TableFile table;
        ASSERT_TRUE(table.open(path));
        EXPECT_EQ(table.lineCount(), lines);
    }
    const long grown = ProcessStatusKb("VmHWM:") - before;
    // The starts, one mapped window per thread and a little more.
    const long allowed = long(lines * 4 / 1024) + long(4 * TableFile::DefaultWindowSize / 1024) + 4096;
    EXPECT_LT(grown, allowed) << "peak grew by " << grown << " KiB for " << lines << " lines";
}

// A line longer than the limit is read and shown only up to it, cut at a whole character
// and marked with "…", so a line of hundreds of megabytes costs no more than the limit.
TEST(TableFile, ALineOverTheLimitIsShownCutWithAMark)
{
    QTemporaryDir dir;
    const qint64 limit = TableFile::MaxLineBytes;
    // The cut falls inside a two-byte character of a UTF-8 line; a Windows-1250 line gets
    // its own ellipsis.
    const std::string utf8 = "a\t" + std::string(std::size_t(limit) - 3, 'x') + "\xC3\xA9tail";
    const std::string cp1250 = "b\t" + std::string(std::size_t(limit), 'y') + "\x9Atail";
    const QString path = writeFile(dir, "short\tline\r\n" + utf8 + "\r\n" + cp1250 + "\n" + std::string(std::size_t(limit), 'z') + "\r\n");
    TableFile table;
    ASSERT_TRUE(table.open(path));
    EXPECT_EQ(table.lineCount(), 4);
    EXPECT_EQ(table.longLines(), 2);
    EXPECT_EQ(table.firstLongLine(), 1);
    EXPECT_EQ(table.lineBytes(0), "short\tline");
    const QByteArray cut = table.lineBytes(1);
    EXPECT_EQ(cut.size(), limit - 1 + 3);
    EXPECT_TRUE(cut.endsWith("x\xE2\x80\xA6"));
    EXPECT_EQ(table.lineFields(1).last(), QString(qsizetype(limit) - 3, 'x') + QString::fromUtf8("\u2026"));
    EXPECT_EQ(table.lineFields(2).last(), QString(qsizetype(limit) - 2, 'y') + QString::fromUtf8("\u2026"));
    // A line of exactly the limit is whole.
    EXPECT_EQ(table.lineBytes(3).size(), limit);
}
