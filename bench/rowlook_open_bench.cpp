// How long Rowlook takes to open a month of record files (1.5 million lines, about 160 MB):
// both passes and the first paint, offscreen, beside a plain read of the same file, in
// interleaved rounds; and the peak memory of the program that shows a file of 33.5 million
// short lines. Prints figures only; nothing is asserted.
//
//   rowlook_open_bench [--smoke] [--lines N] [--file PATH] [--rounds N] [--short-lines N]
//                      [--no-memory] [--grab PNG]
//     --smoke          tiny files, so that ctest keeps the benchmark building and running
//     --lines N        lines of the generated record file (default 1500000; 15000000 for 1.6 GB)
//     --file PATH      open an existing file instead of generating one
//     --rounds N       rounds of plain read and open, in turn (default 5)
//     --short-lines N  lines of "a TAB b TAB c" for the memory figure (default 33500000)
//     --no-memory      leave out the memory figures
//     --grab PNG       save a picture of the opened window
//   rowlook_open_bench --peak FILE   (run by the benchmark itself) opens FILE as Rowlook
//                                    does and prints the peak resident memory
#include "bench/samples.h"
#include "tableview/table_window.h"
#include "tests/support/process_memory.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <memory>
#include <unistd.h>
#include <vector>

using namespace test_support;
using namespace tableview;

namespace {

void printFigure(const char *name, const Samples &f, const char *unit = "s")
{
    std::printf("%-28s median %8.3f %s   (%.3f to %.3f over %zu rounds)\n", name, f.median(), unit, f.min(),
                f.max(), f.values.size());
}

// Lines written a block at a time, so generating never holds the file in memory.
class BlockWriter {
public:
    explicit BlockWriter(const QString &path)
        : m_out(std::fopen(QFile::encodeName(path).constData(), "wb")), m_buffer(1 << 20)
    {
    }
    ~BlockWriter()
    {
        if (m_out)
            std::fclose(m_out);
    }
    bool ok() const { return m_out != nullptr; }
    void add(const char *text, std::size_t n)
    {
        if (m_used + n > m_buffer.size()) {
            std::fwrite(m_buffer.data(), 1, m_used, m_out);
            m_used = 0;
        }
        std::copy(text, text + n, m_buffer.data() + m_used);
        m_used += n;
    }
    bool finish()
    {
        std::fwrite(m_buffer.data(), 1, m_used, m_out);
        const bool closed = std::fclose(m_out) == 0;
        m_out = nullptr;
        return closed;
    }

private:
    FILE *m_out;
    std::vector<char> m_buffer;
    std::size_t m_used = 0;
};

// Record lines as the station writes them: ten TAB-separated fields, CR LF, some Czech
// names in UTF-8.
bool generateRecordFile(const QString &path, qint64 lines)
{
    static const char *const nets[] = {"Kotelna", "Boiler room", "Výměníková stanice"};
    static const char *const variables[] = {"Energy", "Volume", "Teplota přívodu",
                                            "Return temperature", "Power", "Flow"};
    static const char *const units[] = {"kWh", "m3", "°C", "°C", "kW", "m3/h"};
    BlockWriter out(path);
    if (!out.ok())
        return false;
    for (qint64 i = 0; i < lines; ++i) {
        const int meter = int(i % 200);
        const int variable = int((i / 200) % 6);
        const int hour = int((i / 1200) % 24);
        const int day = int((i / 28800) % 28) + 1;
        char line[256];
        const int n = std::snprintf(
            line, sizeof line,
            "%03d%03d%02d\t%s %d\tMěřič tepla %03d\t%08d\t%s\t%.3f\t%s\tActual\t%d.12.2026\t%02d:00:00\r\n",
            meter / 50 + 1, meter + 1, variable + 1, nets[meter % 3], meter / 50 + 1, meter + 1,
            12345000 + meter, variables[variable], double(i % 100000) * 1.237, units[variable],
            day, hour);
        out.add(line, std::size_t(n));
    }
    return out.finish();
}

// The shortest lines a table has: three one-letter fields.
bool generateShortLines(const QString &path, qint64 lines)
{
    BlockWriter out(path);
    if (!out.ok())
        return false;
    for (qint64 i = 0; i < lines; ++i)
        out.add("a\tb\tc\n", 6);
    return out.finish();
}

// The yardstick: every byte read once in large blocks, nothing else done.
qint64 plainRead(const QString &path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    std::vector<char> block(std::size_t(4) << 20);
    qint64 total = 0;
    for (;;) {
        const ssize_t n = ::read(fd, block.data(), block.size());
        if (n <= 0)
            break;
        total += n;
    }
    ::close(fd);
    return total;
}

// Rowlook's open as the user waits for it: the measuring pass, the second pass and the
// first paint of the window.
struct Open {
    double measure = 0;
    double fill = 0;
    double paint = 0;
    double total() const { return measure + fill + paint; }
};

bool openWindow(TMainF &window, const QString &file, Open &times)
{
    QElapsedTimer timer;
    timer.start();
    if (!window.MeasureColumns(file))
        return false;
    times.measure = timer.nsecsElapsed() / 1e9;
    window.FillLines();
    times.fill = timer.nsecsElapsed() / 1e9 - times.measure;
    window.show();
    for (int i = 0; i < 1000 && window.Edit1->paintCount() == 0; ++i)
        QCoreApplication::processEvents();
    times.paint = timer.nsecsElapsed() / 1e9 - times.measure - times.fill;
    return window.Edit1->paintCount() > 0;
}

// The peak memory of a fresh program that opens the file, in MB; -1 when it fails.
double peakOfProgram(const QString &file)
{
    QProcess child;
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--peak"), file});
    if (!child.waitForFinished(600000) || child.exitCode() != 0)
        return -1;
    const QByteArray out = child.readAllStandardOutput();
    const qsizetype at = out.indexOf("peak-kb ");
    return at < 0 ? -1 : out.mid(at + 8).trimmed().toDouble() / 1024.0;
}

int peakMain(const QString &file)
{
    TMainF window;
    window.setExitHandler([](int) {});
    Open times;
    if (!openWindow(window, file, times))
        return 1;
    std::printf("lines %lld\npeak-kb %ld\n", static_cast<long long>(window.table().lineCount()), PeakMemoryKb());
    return 0;
}

}

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);

    qint64 lines = 1500000;
    qint64 shortLines = 33500000;
    int rounds = 5;
    bool memory = true;
    bool smoke = false;
    QString file;
    QString grab;
    const QStringList args = QCoreApplication::arguments();
    for (int i = 1; i < args.size(); ++i) {
        const bool hasValue = i + 1 < args.size();
        if (args[i] == "--peak" && hasValue)
            return peakMain(args[++i]);
        if (args[i] == "--smoke") {
            smoke = true;
            lines = 2000;
            shortLines = 20000;
            rounds = 2;
        } else if (args[i] == "--lines" && hasValue) {
            lines = std::max<qint64>(1, args[++i].toLongLong());
        } else if (args[i] == "--short-lines" && hasValue) {
            shortLines = std::max<qint64>(1, args[++i].toLongLong());
        } else if (args[i] == "--rounds" && hasValue) {
            rounds = std::clamp(args[++i].toInt(), 1, 50);
        } else if (args[i] == "--no-memory") {
            memory = false;
        } else if (args[i] == "--file" && hasValue) {
            file = args[++i];
        } else if (args[i] == "--grab" && hasValue) {
            grab = args[++i];
        } else {
            std::fprintf(stderr, "usage: rowlook_open_bench [--smoke] [--lines N] [--file PATH] [--rounds N] "
                                 "[--short-lines N] [--no-memory] [--grab PNG]\n");
            return 2;
        }
    }

    QTemporaryDir dir;
    if (file.isEmpty()) {
        file = dir.filePath("sum.csv");
        QElapsedTimer timer;
        timer.start();
        if (!generateRecordFile(file, lines)) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(file));
            return 1;
        }
        std::printf("generated %lld record lines in %.3f s\n", static_cast<long long>(lines),
                    timer.nsecsElapsed() / 1e9);
    }
    // Both are timed on a file the page cache holds.
    const qint64 bytes = plainRead(file);
    if (bytes < 0) {
        std::fprintf(stderr, "cannot read %s\n", qPrintable(file));
        return 1;
    }

    // Each round reads and opens in turn, the order changing from round to round, so that
    // both see the same load of a shared machine; the ratio is taken within each round.
    Samples read, measure, fill, paint, open, ratio;
    qint64 shownLines = 0;
    std::size_t columns = 0;
    for (int round = 0; round < rounds; ++round) {
        double readTime = 0;
        Open times;
        for (int turn = 0; turn < 2; ++turn) {
            if ((round + turn) % 2 == 0) {
                QElapsedTimer timer;
                timer.start();
                if (plainRead(file) != bytes) {
                    std::fprintf(stderr, "%s changed while measuring\n", qPrintable(file));
                    return 1;
                }
                readTime = timer.nsecsElapsed() / 1e9;
            } else {
                auto window = std::make_unique<TMainF>();
                window->setExitHandler([](int) {});
                if (!openWindow(*window, file, times)) {
                    std::fprintf(stderr, "Rowlook cannot open %s\n", qPrintable(file));
                    return 1;
                }
                shownLines = window->table().lineCount();
                columns = window->ColumnWidths().size();
                if (round == 0 && !grab.isEmpty())
                    window->grab().save(grab);
            }
        }
        read.values.push_back(readTime);
        measure.values.push_back(times.measure);
        fill.values.push_back(times.fill);
        paint.values.push_back(times.paint);
        open.values.push_back(times.total());
        ratio.values.push_back(readTime > 0 ? times.total() / readTime : 0.0);
    }

    std::printf("file: %lld lines, %.1f MB, %zu columns\n", static_cast<long long>(shownLines),
                double(bytes) / 1e6, columns);
    printFigure("plain read of the file:", read);
    printFigure("measuring pass:", measure);
    printFigure("second pass (fill view):", fill);
    printFigure("first paint:", paint);
    printFigure("open in all:", open);
    printFigure("open / plain read:", ratio, "x");

    double shortPeak = -1;
    if (memory) {
        // Each count in a program of its own, since a process's peak never goes down. Pairs
        // lie either side of 2^24 and 2^25 lines, where a store that doubles would jump.
        std::printf("peak memory of Rowlook showing a file (whole program, offscreen):\n");
        const double recordPeak = peakOfProgram(file);
        std::printf("  %11lld record lines (%.1f MB):  %7.1f MB\n", static_cast<long long>(shownLines),
                    double(bytes) / 1e6, recordPeak);
        const QString shortFile = dir.filePath("short.csv");
        const std::vector<qint64> counts = smoke ? std::vector<qint64>{shortLines}
                                                 : std::vector<qint64>{16777000, 16778000, shortLines, 33555000};
        for (const qint64 count : counts) {
            if (!generateShortLines(shortFile, count)) {
                std::fprintf(stderr, "cannot write %s\n", qPrintable(shortFile));
                return 1;
            }
            const double peak = peakOfProgram(shortFile);
            std::printf("  %11lld lines of a TAB b TAB c (%.1f MB):  %7.1f MB\n", static_cast<long long>(count),
                        double(count) * 6 / 1e6, peak);
            if (count == shortLines)
                shortPeak = peak;
        }
        QFile::remove(shortFile);
        if (recordPeak < 0 || shortPeak < 0) {
            std::fprintf(stderr, "a program that measures its memory failed\n");
            return 1;
        }
    }

    // One line per aim, for scripts: the open within 2.5 times a plain read (median of the
    // rounds), and the peak memory for 33.5 million short lines within 200 MB.
    std::printf("ratio rowlook-open %.3f yardstick plain-read\n", ratio.median());
    if (memory)
        std::printf("ratio rowlook-peak-memory-short-lines %.3f yardstick 200MB\n", shortPeak / 200.0);
    return 0;
}
