// Times the rebuild of the view file: CopyAll and CopyRecentDays (31 days) against cp of
// the same output file, and prints the ratios and the peak memory. Like for like: each copy
// writes a new file (the station's rebuild writes a new file and renames it over the old
// one) that is removed as soon as it has been timed, so no copy pays for the write-back of
// another's pages; every copy starts after a sync; the order of the three turns with each
// round, so none always goes first; and every round is timed.
// Default: a year of hourly readings of 200 meters x 10 variables (about 17.5 million
// lines). Usage: record_copy_bench [--smoke] [--meters N] [--days N] [--rounds N] [--dir PATH]
// [--verbose]
#include "common/clock.h"
#include "station/date_texts.h"
#include "station/record_files.h"
#include "station/station_ui.h"

#include <QCoreApplication>
#include <QProcess>
#include <QStandardPaths>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

namespace {

struct Options {
    int meters = 200;
    int days = 365;
    int rounds = 3;
    bool verbose = false;
    QString dir;
};

double peakMemoryMb()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024.0;   // ru_maxrss is in KiB on Linux
}

// Writes the output file: per hour, every meter's ten variables with that hour's date and
// time, oldest first, the last hour being the current one. Returns the number of lines.
qint64 buildOutputFile(const QString &path, const Options &options)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return -1;
    const QDateTime now = QDateTime::currentDateTime();
    const QDateTime last(now.date(), QTime(now.time().hour(), 0));
    const qint64 hours = static_cast<qint64>(options.days) * 24;
    QByteArray chunk;
    chunk.reserve(1 << 21);
    qint64 lines = 0;
    char buffer[256];
    for (qint64 h = hours - 1; h >= 0; --h) {
        const DateTimeTexts when = DateTimeToTexts(last.addSecs(-h * 3600));
        const QByteArray date = when.date.toLatin1();
        const QByteArray time = when.time.toLatin1();
        for (int meter = 1; meter <= options.meters; ++meter) {
            for (int variable = 1; variable <= 10; ++variable) {
                const int n = std::snprintf(
                    buffer, sizeof buffer,
                    "%03d%03d%02d\tBoiler house\tHeat meter %d\t%08d\tVariable %d\t%d.%03d\t"
                    "kWh\tHeat\t%s\t%s\r\n",
                    1, meter % 1000, variable, meter, 70000000 + meter, variable,
                    static_cast<int>((hours - h) % 100000), meter % 1000, date.constData(),
                    time.constData());
                chunk.append(buffer, n);
                ++lines;
            }
        }
        if (chunk.size() > (1 << 20)) {
            if (file.write(chunk) != chunk.size())
                return -1;
            chunk.clear();
        }
    }
    if (file.write(chunk) != chunk.size())
        return -1;
    return lines;
}

// The reference: cp, started with an argument vector and waited for.
bool cpCopy(const QString &cp, const QString &source, const QString &target)
{
    return QProcess::execute(cp, {QStringLiteral("--"), source, target}) == 0;
}

// Where there is no cp: the same bytes through 32 KB blocks, nothing else.
bool plainCopy(const QString &source, const QString &target)
{
    const int in = ::open(QFile::encodeName(source).constData(), O_RDONLY);
    const int out = ::open(QFile::encodeName(target).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    bool ok = in >= 0 && out >= 0;
    std::vector<char> block(RecordFiles::BlockSize);
    while (ok) {
        const ssize_t n = ::read(in, block.data(), block.size());
        if (n <= 0) {
            ok = n == 0;
            break;
        }
        ok = ::write(out, block.data(), static_cast<size_t>(n)) == n;
    }
    if (in >= 0)
        ::close(in);
    if (out >= 0 && ::close(out) != 0)
        ok = false;
    return ok;
}

// Each copy starts with nothing waiting to be written, so that no copy is throttled for the
// pages an earlier one (or the building of the file) left dirty.
template <typename Run>
double seconds(Run run, bool &ok)
{
    ::sync();
    QElapsedTimer timer;
    timer.start();
    ok = run() && ok;
    return timer.nsecsElapsed() / 1e9;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

qint64 countLines(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    qint64 lines = 0;
    while (!file.atEnd())
        lines += file.read(1 << 20).count('\n');
    return lines;
}

}  // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    Options options;
    const QStringList args = app.arguments();
    for (int i = 1; i < args.size(); ++i) {
        const QString &a = args[i];
        const bool hasValue = i + 1 < args.size();
        if (a == "--smoke") {
            options.meters = 5;
            options.days = 40;
            options.rounds = 1;
        } else if (a == "--meters" && hasValue) {
            options.meters = std::clamp(args[++i].toInt(), 1, 999);
        } else if (a == "--days" && hasValue) {
            options.days = std::clamp(args[++i].toInt(), 1, 3660);
        } else if (a == "--rounds" && hasValue) {
            options.rounds = std::clamp(args[++i].toInt(), 1, 20);
        } else if (a == "--verbose") {
            options.verbose = true;
        } else if (a == "--dir" && hasValue) {
            options.dir = args[++i];
        } else {
            std::fprintf(stderr, "usage: record_copy_bench [--smoke] [--meters N] [--days N] "
                                 "[--rounds N] [--dir PATH] [--verbose]\n");
            return 2;
        }
    }

    QTemporaryDir temp(options.dir.isEmpty() ? QDir::tempPath() + "/record_copy_bench-XXXXXX"
                                             : options.dir + "/record_copy_bench-XXXXXX");
    if (!temp.isValid()) {
        std::fprintf(stderr, "cannot create a temporary folder\n");
        return 1;
    }
    const QString output = temp.filePath("sum.csv");
    const QString plain = temp.filePath("plain.csv");
    const QString view = temp.filePath("sumview.csv");
    const QString recentView = temp.filePath("sumview-recent.csv");

    std::printf("building %d days x 24 h x %d meters x 10 variables...\n", options.days, options.meters);
    std::fflush(stdout);
    const qint64 lines = buildOutputFile(output, options);
    if (lines < 0) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(output));
        return 1;
    }
    const qint64 bytes = QFile(output).size();
    const double memoryBefore = peakMemoryMb();
    std::printf("output file: %lld lines, %.1f MB\n", static_cast<long long>(lines), bytes / 1e6);

    NullStationUi ui;
    RecordFiles files(&ui);
    bool ok = true;
    const QString cp = QStandardPaths::findExecutable(QStringLiteral("cp"));
    const char *reference = cp.isEmpty() ? "plain copy (32 KB blocks)" : "cp                        ";
    // Every round counts; the medians of the rounds are compared. The line count of the
    // recent view is taken from the first round's copy before it is removed.
    std::vector<double> plainTimes, allTimes, recentTimes;
    qint64 viewLines = -1;
    for (const QString &target : {plain, view, recentView})
        QFile::remove(target);
    for (int round = 1; round <= options.rounds; ++round) {
        double p = 0, a = 0, r = 0;
        for (int turn = 0; turn < 3; ++turn) {
            switch ((round - 1 + turn) % 3) {
            case 0:
                p = seconds([&] { return cp.isEmpty() ? plainCopy(output, plain) : cpCopy(cp, output, plain); }, ok);
                QFile::remove(plain);
                break;
            case 1:
                a = seconds([&] { return files.CopyAll(output, view); }, ok);
                QFile::remove(view);
                break;
            default:
                r = seconds([&] { return files.CopyRecentDays(output, recentView, 31); }, ok);
                if (viewLines < 0)
                    viewLines = countLines(recentView);
                QFile::remove(recentView);
                break;
            }
        }
        if (options.verbose)
            std::printf("round %d: reference %.3f s, CopyAll %.3f s, CopyRecentDays %.3f s\n", round, p, a, r);
        plainTimes.push_back(p);
        allTimes.push_back(a);
        recentTimes.push_back(r);
    }
    const double plainTime = median(plainTimes);
    const double allTime = median(allTimes);
    const double recentTime = median(recentTimes);
    const double memoryAfter = peakMemoryMb();

    std::printf("%s : %8.3f s  %8.1f MB/s\n", reference, plainTime, bytes / 1e6 / plainTime);
    std::printf("CopyAll                    : %8.3f s  ratio %.2f to the reference (aim: at most 1.10)\n",
                allTime, allTime / plainTime);
    std::printf("CopyRecentDays (31 days)   : %8.3f s  ratio %.2f to the reference, %.2f to CopyAll "
                "(aim: below 1); view file %lld lines\n",
                recentTime, recentTime / plainTime, recentTime / allTime, static_cast<long long>(viewLines));
    std::printf("peak memory                : %.1f MB after building the file, %.1f MB after the copies "
                "(file %.1f MB)\n",
                memoryBefore, memoryAfter, bytes / 1e6);
    if (!ok) {
        std::fprintf(stderr, "a copy failed\n");
        return 1;
    }
    // One line per aim, for scripts.
    std::printf("ratio copy-all %.3f yardstick cp\n", allTime / plainTime);
    std::printf("ratio copy-recent-days %.3f yardstick copy-all\n", recentTime / allTime);
    return 0;
}
