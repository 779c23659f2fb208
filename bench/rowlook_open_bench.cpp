// How long Rowlook takes to open a month of record files (1.5 million lines, about 160 MB):
// both passes and the first paint, offscreen, beside a plain read of the same file, and the
// peak memory. Prints figures only; nothing is asserted.
//
//   rowlook_open_bench [--smoke] [--lines N] [--file PATH] [--grab PNG]
//     --smoke      a tiny file, so that ctest keeps the benchmark building and running
//     --lines N    lines of the generated record file (default 1500000)
//     --file PATH  open an existing file instead of generating one
//     --grab PNG   save a picture of the opened window
#include "common/clock.h"
#include "tableview/table_window.h"

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>
#include <cstdio>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

namespace {

long peakMemoryKb()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;   // kilobytes on Linux
}

double seconds(std::int64_t ms)
{
    return double(ms) / 1000.0;
}

// Record lines as the station writes them: ten TAB-separated fields, CR LF, some Czech
// names in UTF-8. Written a block at a time, so generating never holds the file in memory.
bool generateRecordFile(const QString &path, qint64 lines)
{
    static const char *const nets[] = {"Kotelna", "Boiler room", "Výměníková stanice"};
    static const char *const variables[] = {"Energy", "Volume", "Teplota přívodu",
                                            "Return temperature", "Power", "Flow"};
    static const char *const units[] = {"kWh", "m3", "°C", "°C", "kW", "m3/h"};
    FILE *out = std::fopen(QFile::encodeName(path).constData(), "wb");
    if (!out)
        return false;
    std::vector<char> buffer(1 << 20);
    std::size_t used = 0;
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
        if (used + std::size_t(n) > buffer.size()) {
            std::fwrite(buffer.data(), 1, used, out);
            used = 0;
        }
        std::copy(line, line + n, buffer.data() + used);
        used += std::size_t(n);
    }
    std::fwrite(buffer.data(), 1, used, out);
    return std::fclose(out) == 0;
}

// The reference: every byte read once in large blocks, nothing else done.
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

}

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);

    qint64 lines = 1500000;
    QString file;
    QString grab;
    const QStringList args = QCoreApplication::arguments();
    for (int i = 1; i < args.size(); ++i) {
        if (args[i] == "--smoke")
            lines = 2000;
        else if (args[i] == "--lines" && i + 1 < args.size())
            lines = std::max<qint64>(1, args[++i].toLongLong());
        else if (args[i] == "--file" && i + 1 < args.size())
            file = args[++i];
        else if (args[i] == "--grab" && i + 1 < args.size())
            grab = args[++i];
    }

    Clock &clock = AppClock();
    QTemporaryDir dir;
    if (file.isEmpty()) {
        file = dir.filePath("sum.csv");
        const std::int64_t start = clock.tickMs();
        if (!generateRecordFile(file, lines)) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(file));
            return 1;
        }
        std::printf("generated %lld record lines in %.3f s\n", static_cast<long long>(lines),
                    seconds(clock.tickMs() - start));
    }
    const long memoryBefore = peakMemoryKb();

    std::int64_t start = clock.tickMs();
    const qint64 bytes = plainRead(file);
    const std::int64_t readMs = clock.tickMs() - start;
    if (bytes < 0) {
        std::fprintf(stderr, "cannot read %s\n", qPrintable(file));
        return 1;
    }

    TMainF window;
    window.setExitHandler([](int) {});
    start = clock.tickMs();
    if (!window.MeasureColumns(file))
        return 1;
    const std::int64_t measured = clock.tickMs();
    window.FillLines();
    const std::int64_t filled = clock.tickMs();
    window.show();
    for (int i = 0; i < 1000 && window.Edit1->paintCount() == 0; ++i)
        clock.processEvents();
    const std::int64_t painted = clock.tickMs();
    const long memoryAfter = peakMemoryKb();

    const double mb = double(bytes) / 1e6;
    const std::int64_t openMs = painted - start;
    std::printf("file: %lld lines, %.1f MB, %zu columns\n",
                static_cast<long long>(window.table().lineCount()), mb,
                window.ColumnWidths().size());
    std::printf("plain read of the file:  %7.3f s\n", seconds(readMs));
    std::printf("measuring pass:          %7.3f s\n", seconds(measured - start));
    std::printf("second pass (fill view): %7.3f s\n", seconds(filled - measured));
    std::printf("first paint:             %7.3f s%s\n", seconds(painted - filled),
                window.Edit1->paintCount() ? "" : " (no paint seen)");
    std::printf("open in all:             %7.3f s = %.1f x the plain read (aim: under 3 s)\n",
                seconds(openMs), readMs > 0 ? double(openMs) / double(readMs) : 0.0);
    std::printf("peak memory:             %7.1f MB = %.0f %% of the file (%.1f MB before opening)\n",
                double(memoryAfter) / 1024.0, mb > 0 ? 100.0 * memoryAfter / 1024.0 / mb : 0.0,
                double(memoryBefore) / 1024.0);
    if (!grab.isEmpty())
        window.grab().save(grab);
    // One line per aim, for scripts: the open within 3 times a plain read, and the peak
    // memory within 200 MB (the aim for a file of 1.6 GB: --lines 15000000).
    std::printf("ratio rowlook-open %.3f yardstick plain-read\n",
                readMs > 0 ? double(openMs) / double(readMs) : 0.0);
    std::printf("ratio rowlook-peak-memory %.3f yardstick 200MB\n", double(memoryAfter) / 1024.0 / 200.0);
    return 0;
}
