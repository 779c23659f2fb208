// Times the rebuild of the view file: CopyAll and CopyRecentDays (31 days) against cp of
// the same output file, each onto a new view file, and CopyAll against cp onto an existing
// view file, as every station run finds one. CopyRecentDays is timed as every run after
// the first meets it (the station knows the output file up to its new lines) and as the
// first run after a start meets it (the whole file read once). Prints the ratios and the peak memory. Like
// for like: a copy onto a new file writes one that is removed as soon as it has been timed;
// a copy onto an existing file finds a whole earlier copy there, written and synced the same
// way for both; every copy starts after a sync; the order of the five turns with each round,
// so none always goes first; every round is timed (at least 5) and the medians compared.
// Default: a year of hourly readings of 200 meters x 10 variables (about 17.5 million
// lines). Usage: record_copy_bench [--smoke] [--meters N] [--days N] [--rounds N] [--dir PATH]
// [--verbose]
#include "bench/samples.h"
#include "common/clock.h"
#include "station/date_texts.h"
#include "station/record_files.h"
#include "station/station_ui.h"
#include "tests/support/process_memory.h"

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

using namespace test_support;
using namespace station;

namespace {

struct Options {
    int meters = 200;
    int days = 365;
    int rounds = 5;
    bool verbose = false;
    QString dir;
};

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
// pages an earlier one (or the building of the file) left dirty. Wall time, and the kernel
// time of this process and of the children it waited for (cp).
struct Times {
    double wall = 0;
    double kernel = 0;
};

double kernelSeconds()
{
    rusage self{};
    rusage children{};
    getrusage(RUSAGE_SELF, &self);
    getrusage(RUSAGE_CHILDREN, &children);
    return self.ru_stime.tv_sec + children.ru_stime.tv_sec
           + (self.ru_stime.tv_usec + children.ru_stime.tv_usec) / 1e6;
}

template <typename Run>
Times timed(Run run, bool &ok)
{
    ::sync();
    const double kernelBefore = kernelSeconds();
    QElapsedTimer timer;
    timer.start();
    ok = run() && ok;
    return Times{timer.nsecsElapsed() / 1e9, kernelSeconds() - kernelBefore};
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
            options.rounds = 5;
        } else if (a == "--meters" && hasValue) {
            options.meters = std::clamp(args[++i].toInt(), 1, 999);
        } else if (a == "--days" && hasValue) {
            options.days = std::clamp(args[++i].toInt(), 1, 3660);
        } else if (a == "--rounds" && hasValue) {
            options.rounds = std::clamp(args[++i].toInt(), 5, 20);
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
    const double memoryBefore = PeakMemoryKb() / 1024.0;
    std::printf("output file: %lld lines, %.1f MB\n", static_cast<long long>(lines), bytes / 1e6);

    NullStationUi ui;
    RecordFiles files(&ui);
    bool ok = true;
    const QString cp = QStandardPaths::findExecutable(QStringLiteral("cp"));
    const char *reference = cp.isEmpty() ? "plain copy (32 KB blocks)" : "cp                        ";
    auto referenceCopy = [&](const QString &target) {
        return cp.isEmpty() ? plainCopy(output, target) : cpCopy(cp, output, target);
    };
    // The view file an earlier run left: a whole copy, written and on the disk, its pages
    // in the cache as a copy leaves them.
    const QString existing = temp.filePath("existing.csv");
    auto leaveEarlierCopy = [&]() {
        QFile::remove(existing);
        const bool made = plainCopy(output, existing);
        ::sync();
        return made;
    };
    // Every round counts; the medians of the rounds are compared. The line count of the
    // recent view is taken from the first round's copy before it is removed.
    enum Turn { CpNew, CopyAllNew, RecentNew, CpExisting, CopyAllExisting, RecentFirstRun, TurnCount };
    Samples wall[TurnCount];
    Samples kernel[TurnCount];
    qint64 viewLines = -1;
    for (const QString &target : {plain, view, recentView})
        QFile::remove(target);
    // The station's runs after its first: the output file known up to its new lines.
    ok = files.CopyRecentDays(output, recentView, 31) && ok;
    QFile::remove(recentView);
    for (int round = 1; round <= options.rounds; ++round) {
        Times t[TurnCount];
        for (int turn = 0; turn < TurnCount; ++turn) {
            const int which = (round - 1 + turn) % TurnCount;
            switch (which) {
            case CpNew:
                t[which] = timed([&] { return referenceCopy(plain); }, ok);
                QFile::remove(plain);
                break;
            case CopyAllNew:
                t[which] = timed([&] { return files.CopyAll(output, view); }, ok);
                QFile::remove(view);
                break;
            case RecentNew:
                t[which] = timed([&] { return files.CopyRecentDays(output, recentView, 31); }, ok);
                if (viewLines < 0)
                    viewLines = countLines(recentView);
                QFile::remove(recentView);
                break;
            case RecentFirstRun: {
                RecordFiles started(&ui);
                t[which] = timed([&] { return started.CopyRecentDays(output, recentView, 31); }, ok);
                QFile::remove(recentView);
                break;
            }
            case CpExisting:
                ok = leaveEarlierCopy() && ok;
                t[which] = timed([&] { return referenceCopy(existing); }, ok);
                break;
            default:
                ok = leaveEarlierCopy() && ok;
                t[which] = timed([&] { return files.CopyAll(output, existing); }, ok);
                break;
            }
        }
        QFile::remove(existing);
        if (options.verbose) {
            std::printf("round %d: reference %.3f s, CopyAll %.3f s, CopyRecentDays %.3f s; onto an existing file: "
                        "reference %.3f s (kernel %.3f s), CopyAll %.3f s (kernel %.3f s)\n",
                        round, t[CpNew].wall, t[CopyAllNew].wall, t[RecentNew].wall, t[CpExisting].wall,
                        t[CpExisting].kernel, t[CopyAllExisting].wall, t[CopyAllExisting].kernel);
        }
        for (int turn = 0; turn < TurnCount; ++turn) {
            wall[turn].values.push_back(t[turn].wall);
            kernel[turn].values.push_back(t[turn].kernel);
        }
    }
    auto spread = [](const Samples &rounds) { return QString::asprintf("%.3f-%.3f s", rounds.min(), rounds.max()); };
    const double plainTime = wall[CpNew].median();
    const double allTime = wall[CopyAllNew].median();
    const double recentTime = wall[RecentNew].median();
    const double recentFirstTime = wall[RecentFirstRun].median();
    const double cpExistingTime = wall[CpExisting].median();
    const double allExistingTime = wall[CopyAllExisting].median();
    const double memoryAfter = PeakMemoryKb() / 1024.0;

    std::printf("medians of %d rounds (spread)\n", options.rounds);
    std::printf("%s : %8.3f s  %8.1f MB/s (%s)\n", reference, plainTime, bytes / 1e6 / plainTime,
                qPrintable(spread(wall[CpNew])));
    std::printf("CopyAll                    : %8.3f s  ratio %.2f to the reference (aim: at most 1.10) (%s)\n",
                allTime, allTime / plainTime, qPrintable(spread(wall[CopyAllNew])));
    std::printf("CopyRecentDays (31 days)   : %8.3f s  ratio %.2f to the reference, %.2f to CopyAll "
                "(aim: below 1); view file %lld lines (%s)\n",
                recentTime, recentTime / plainTime, recentTime / allTime, static_cast<long long>(viewLines),
                qPrintable(spread(wall[RecentNew])));
    std::printf("CopyRecentDays, first run  : %8.3f s  ratio %.2f to CopyAll (reads the whole output file "
                "once after a start) (%s)\n",
                recentFirstTime, recentFirstTime / allTime, qPrintable(spread(wall[RecentFirstRun])));
    std::printf("onto an existing file:\n");
    std::printf("  %s : %8.3f s, kernel %.3f s (%s)\n", reference, cpExistingTime, kernel[CpExisting].median(),
                qPrintable(spread(wall[CpExisting])));
    std::printf("  CopyAll                    : %8.3f s, kernel %.3f s  ratio %.2f to the reference "
                "(aim: at most 1.10) (%s)\n",
                allExistingTime, kernel[CopyAllExisting].median(), allExistingTime / cpExistingTime,
                qPrintable(spread(wall[CopyAllExisting])));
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
    std::printf("ratio copy-recent-days-first-run %.3f yardstick copy-all\n", recentFirstTime / allTime);
    std::printf("ratio copy-all-existing %.3f yardstick cp\n", allExistingTime / cpExistingTime);
    return 0;
}
