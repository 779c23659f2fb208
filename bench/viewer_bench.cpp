// Times the viewer's passes over a record file, each beside a plain sequential read of the
// same file in the same run: the structure pass (with the day index; also on 1, 2 and 4
// threads beside wc -l), variable passes over one day, one month and the whole range,
// device passes, and the peak memory.
// Default: generated files of a month (about 160 MB) and a year (about 1.8 GB) of hourly
// readings of 200 meters x 10 variables, in a temporary folder that is removed afterwards.
// Usage: viewer_bench [--smoke] [--size month|year|both] [--file PATH [--dump]] [--dir PATH]
//        viewer_bench --file PATH --structure [--rounds N]  (the structure pass and wc -l only,
//        in N interleaved rounds, 5 unless told)
//        viewer_bench --file PATH --rows KEY FROM TO  (the rows the variable view of KEY shows
//        for the days FROM to TO, d.M.yyyy: date TAB time TAB value, then the view's message)
//        viewer_bench --file PATH --export-devices DAY OUT  (the window's "Export devices to
//        xls" of the day d.M.yyyy into OUT, .xls or .xlsx: prints the message the window
//        would show and the status text; exit code 0 when a file was written)
//        viewer_bench --make PATH [--size month|year]   (writes the file and keeps it)
#include "bench/samples.h"
#include "bench/viewer_bench_files.h"
#include "viewer/core/day_index.h"
#include "viewer/core/device_export.h"
#include "viewer/core/record_passes.h"
#include "viewer/core/structure_model.h"

#include <QCoreApplication>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <functional>
#include <string>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

using namespace viewer_core;

namespace {

double peakMemoryMb()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024.0;   // KiB on Linux
}

double msSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// Best of a few rounds, so one disturbance of a shared machine does not decide a figure.
double bestMs(int rounds, const std::function<void()> &work)
{
    double best = 1e300;
    for (int i = 0; i < rounds; ++i) {
        const auto start = std::chrono::steady_clock::now();
        work();
        best = std::min(best, msSince(start));
    }
    return best;
}

// The reference: read the file in 1 MB blocks and count its lines, nothing else.
std::int64_t plainRead(const QString &path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY);
    if (fd < 0)
        return -1;
    std::vector<char> block(1 << 20);
    std::int64_t lines = 0;
    for (;;) {
        const ssize_t n = ::read(fd, block.data(), block.size());
        if (n <= 0)
            break;
        const char *p = block.data();
        const char *end = p + n;
        while ((p = static_cast<const char *>(std::memchr(p, '\n', static_cast<std::size_t>(end - p))))) {
            ++lines;
            ++p;
        }
    }
    ::close(fd);
    return lines;
}

using viewer_bench::generate;

// Rounds of the structure pass and of its yardstick `wc -l`, taken in turns so both meet
// the same cache state and the same load of the machine. Wall times decide the ratio;
// the processor times are printed beside them, since on a busy machine a process waits
// for a processor longer in some rounds than in others.
constexpr int kStructureRounds = 5;

struct YardstickRounds {
    Samples figure, yardstick, figureCpu, yardstickCpu, ratios;
    bool haveYardstick = false;
    // The median of the rounds' own ratios: each round compares like with like.
    double ratio() const { return ratios.median(); }
    void print(const char *what, const char *yardstickName) const
    {
        std::printf("  %zu interleaved rounds, median (min-max):\n", ratios.values.size());
        std::printf("    %-20s %8.1f ms (%.1f-%.1f), processor %8.1f ms (%.1f-%.1f)\n", what,
                    figure.median(), figure.min(), figure.max(), figureCpu.median(), figureCpu.min(),
                    figureCpu.max());
        std::printf("    %-20s %8.1f ms (%.1f-%.1f), processor %8.1f ms (%.1f-%.1f)\n", yardstickName,
                    yardstick.median(), yardstick.min(), yardstick.max(), yardstickCpu.median(),
                    yardstickCpu.min(), yardstickCpu.max());
        std::printf("    ratio per round %.3f (%.3f-%.3f); processor time %.3f\n", ratio(), ratios.min(),
                    ratios.max(), yardstickCpu.median() > 0 ? figureCpu.median() / yardstickCpu.median() : 0.0);
    }
};

double cpuMs(const rusage &u)
{
    return (u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1000.0 + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1000.0;
}

// Runs `wc -l PATH` with its output thrown away; false when it cannot be started.
bool timeWcLines(const QString &wc, const QString &path, double &wallMs, double &processorMs)
{
    const QByteArray program = QFile::encodeName(wc);
    const QByteArray file = QFile::encodeName(path);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    char *argv[] = {const_cast<char *>(program.constData()), const_cast<char *>("-l"),
                    const_cast<char *>(file.constData()), nullptr};
    pid_t pid = 0;
    const auto start = std::chrono::steady_clock::now();
    const int rc = posix_spawn(&pid, program.constData(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0)
        return false;
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) != pid)
        return false;
    wallMs = msSince(start);
    processorMs = cpuMs(usage);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

double selfCpuMs()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return cpuMs(usage);
}

YardstickRounds structureRounds(const QString &path, StructureModel &model, StructureResult &loaded, int rounds)
{
    YardstickRounds out;
    const QString wc = QStandardPaths::findExecutable(QStringLiteral("wc"));
    for (int i = 0; i < rounds; ++i) {
        double wcWall = 0, wcCpu = 0;
        const bool wcRan = !wc.isEmpty() && timeWcLines(wc, path, wcWall, wcCpu);
        const double cpuBefore = selfCpuMs();
        const auto start = std::chrono::steady_clock::now();
        loaded = model.LoadStructure(path);
        const double wall = msSince(start);
        out.figure.values.push_back(wall);
        out.figureCpu.values.push_back(selfCpuMs() - cpuBefore);
        if (wcRan) {
            out.haveYardstick = true;
            out.yardstick.values.push_back(wcWall);
            out.yardstickCpu.values.push_back(wcCpu);
            out.ratios.values.push_back(wall / wcWall);
        }
    }
    return out;
}

// The structure pass on 1, 2 and 4 threads beside wc -l, in interleaved rounds.
void threadRounds(const QString &path, int rounds)
{
    const QString wc = QStandardPaths::findExecutable(QStringLiteral("wc"));
    const int threads[] = {1, 2, 4};
    Samples pass[3], ratio[3], yardstick;
    for (int i = 0; i < rounds; ++i) {
        double wcWall = 0, wcCpu = 0;
        const bool wcRan = !wc.isEmpty() && timeWcLines(wc, path, wcWall, wcCpu);
        if (wcRan)
            yardstick.values.push_back(wcWall);
        for (int t = 0; t < 3; ++t) {
            StructureModel model;
            model.setPassThreads(threads[t]);
            const auto start = std::chrono::steady_clock::now();
            model.LoadStructure(path);
            const double wall = msSince(start);
            pass[t].values.push_back(wall);
            if (wcRan)
                ratio[t].values.push_back(wall / wcWall);
        }
    }
    std::printf("  structure pass by threads, %d interleaved rounds, median (min-max):\n", rounds);
    if (!yardstick.values.empty())
        std::printf("    %-20s %8.1f ms (%.1f-%.1f)\n", "wc -l", yardstick.median(), yardstick.min(),
                    yardstick.max());
    for (int t = 0; t < 3; ++t) {
        std::printf("    %d thread(s)          %8.1f ms (%.1f-%.1f)", threads[t], pass[t].median(), pass[t].min(),
                    pass[t].max());
        if (!ratio[t].values.empty())
            std::printf("   ratio to wc -l %.3f (%.3f-%.3f)", ratio[t].median(), ratio[t].min(), ratio[t].max());
        std::printf("\n");
    }
}

// False, and the reason printed, when the rounds' structure pass did not load the file.
bool structureLoaded(const StructureResult &loaded)
{
    if (loaded.outcome == StructureResult::Loaded)
        return true;
    std::fprintf(stderr, "structure pass failed: %s\n", qPrintable(loaded.message));
    return false;
}

// Only the structure pass and its yardstick, for profiling and quick checks.
int measureStructure(const QString &path, int rounds)
{
    plainRead(path);
    StructureModel model;
    StructureResult loaded;
    const YardstickRounds r = structureRounds(path, model, loaded, rounds);
    if (!structureLoaded(loaded))
        return 1;
    std::printf("file %s: %lld lines\n", qPrintable(path), static_cast<long long>(loaded.lines));
    if (!r.haveYardstick) {
        std::printf("  structure pass median %.1f ms (no wc found)\n", r.figure.median());
        return 0;
    }
    r.print("structure pass", "wc -l");
    threadRounds(path, rounds);
    std::printf("ratio structure-pass %.3f yardstick wc-l\n", r.ratio());
    return 0;
}

void line(const char *what, double ms, double reference)
{
    std::printf("  %-38s %10.1f ms   plain read %8.1f ms   ratio %6.3f\n", what, ms, reference,
                reference > 0 ? ms / reference : 0.0);
}

int dump(const QString &path)
{
    StructureModel model;
    const StructureResult r = model.LoadStructure(path);
    if (r.outcome == StructureResult::CannotOpen || r.outcome == StructureResult::Damaged) {
        std::fprintf(stderr, "%s\n", qPrintable(r.message));
        return 1;
    }
    std::vector<int> order(model.VariableTable.size());
    for (std::size_t i = 0; i < order.size(); ++i)
        order[i] = static_cast<int>(i);
    std::vector<QString> keys;
    for (const TVelicina &v : model.VariableTable)
        keys.push_back(VariableKey(v.NetNumber, v.DeviceAddress, v.VariableNumber));
    std::sort(order.begin(), order.end(), [&](int a, int b) { return keys[static_cast<std::size_t>(a)] < keys[static_cast<std::size_t>(b)]; });
    for (int i : order) {
        const TVelicina &v = model.VariableTable[static_cast<std::size_t>(i)];
        const TPristroj &d = model.DeviceTable[static_cast<std::size_t>(v.DeviceIndex)];
        const TSit &n = model.NetTable[static_cast<std::size_t>(d.NetIndex)];
        std::printf("%s\t%s\t%s\t%s\t%lld\n", qPrintable(keys[static_cast<std::size_t>(i)]),
                    n.Name.toUtf8().constData(), d.Name.toUtf8().constData(),
                    v.Name.toUtf8().constData(), static_cast<long long>(v.Rows));
    }
    return 0;
}

// The structure of a file as the window loads it; false (and the reason printed) when
// the window would show no tree.
bool loadForCheck(const QString &path, StructureModel &model)
{
    const StructureResult loaded = model.LoadStructure(path);
    if (loaded.outcome == StructureResult::CannotOpen || loaded.outcome == StructureResult::Damaged) {
        std::printf("%s\n", loaded.message.toUtf8().constData());
        return false;
    }
    return true;
}

// What the window's variable view shows after a load of the file, printed for checks
// from outside the window.
int rows(const QString &path, const QString &key, const QString &fromText, const QString &toText)
{
    const QDate from = QDate::fromString(fromText, QStringLiteral("d.M.yyyy"));
    const QDate to = QDate::fromString(toText, QStringLiteral("d.M.yyyy"));
    RecordKey parsed;
    if (!from.isValid() || !to.isValid() || !ParseRecordKey(key, parsed)) {
        std::fprintf(stderr, "--rows needs a variable key and two dates d.M.yyyy\n");
        return 2;
    }
    StructureModel model;
    if (!loadForCheck(path, model))
        return 1;
    const PassResult result = LoadVariableRecords(ContextOf(model), key, from, to);
    for (int r = 0; r < result.ShownRows && r < static_cast<int>(result.rows.size()); ++r) {
        const QStringList &row = result.rows[static_cast<std::size_t>(r)];
        std::printf("%s\t%s\t%s\n", row.value(0).toUtf8().constData(), row.value(1).toUtf8().constData(),
                    row.value(2).toUtf8().constData());
    }
    QString message = result.outcome.message;
    if (message.isEmpty() && result.outcome.kind == PassOutcome::Done && result.ShownRows == 0)
        message = EmptyRangeText(model);
    if (!message.isEmpty())
        std::printf("%s\n", message.toUtf8().constData());
    return result.outcome.kind == PassOutcome::Done ? 0 : 1;
}

// What the window's "Export devices to xls" makes of the day after a load of the file:
// the message box's text (if any), then the status bar's text. Exit code 0 when a file
// was written.
int exportDevices(const QString &path, const QString &dayText, const QString &outName)
{
    const QDate day = QDate::fromString(dayText, QStringLiteral("d.M.yyyy"));
    const QString lower = outName.toLower();
    if (!day.isValid() || !(lower.endsWith(QStringLiteral(".xls")) || lower.endsWith(QStringLiteral(".xlsx")))) {
        std::fprintf(stderr, "--export-devices needs a day d.M.yyyy and a file name ending in .xls or .xlsx\n");
        return 2;
    }
    StructureModel model;
    if (!loadForCheck(path, model))
        return 1;
    const DevicesExportOutcome outcome = ExportDevicesOfDay(model, day, outName, DevicesExport::Devices);
    if (!outcome.message.isEmpty())
        std::printf("%s\n", outcome.message.toUtf8().constData());
    std::printf("%s\n", outcome.status.toUtf8().constData());
    return outcome.written ? 0 : 1;
}

// Runs every figure on one file. The first and last day come from the day index.
int measure(const QString &path, int rounds)
{
    const std::int64_t fileSize = QFile(path).size();
    plainRead(path);   // warm the page cache so both sides read from memory alike
    std::int64_t lines = 0;
    const double plain = bestMs(rounds, [&] { lines = plainRead(path); });
    std::printf("file %s: %.1f MB, %lld lines\n", qPrintable(path), fileSize / 1048576.0,
                static_cast<long long>(lines));

    // The structure pass beside wc -l on the same file, taken in turns so both meet the
    // same cache state and the same load of the machine.
    StructureModel model;
    StructureResult loaded;
    const YardstickRounds rounds5 = structureRounds(path, model, loaded, kStructureRounds);
    if (!structureLoaded(loaded))
        return 1;
    const double structure = rounds5.figure.median();
    line("structure pass (with day index)", structure, plain);
    if (rounds5.haveYardstick)
        rounds5.print("structure pass", "wc -l");
    threadRounds(path, rounds);
    const double indexMb = (model.lineIndex().memoryBytes()
                            + model.dayIndex().days().capacity() * sizeof(DayIndex::DayStart)) / 1048576.0;
    std::printf("  %d nets, %d devices, %d variables, %zu indexed days\n", model.NetCount(),
                model.DeviceCount(), model.VariableCount(), model.dayIndex().days().size());
    if (model.VariableCount() == 0 || model.dayIndex().days().empty())
        return 0;

    const QDate first = DateOfDayNumber(model.dayIndex().days().front().day);
    const QDate last = DateOfDayNumber(model.dayIndex().days().back().day);
    const QDate middle = first.addDays(first.daysTo(last) / 2);
    const TVelicina &v = model.VariableTable[model.VariableTable.size() / 2];
    const QString variableKey = VariableKey(v.NetNumber, v.DeviceAddress, v.VariableNumber);
    const TPristroj &device = model.DeviceTable[static_cast<std::size_t>(v.DeviceIndex)];
    const QString deviceKey = DeviceKey(device.NetNumber, device.DeviceAddress);
    TColumnKeys columns;
    for (int i : device.Variables) {
        const TVelicina &dv = model.VariableTable[static_cast<std::size_t>(i)];
        columns.AddColumnKey(VariableKey(dv.NetNumber, dv.DeviceAddress, dv.VariableNumber));
    }

    struct Range { const char *name; QDate from, to; };
    const Range ranges[] = {
        {"one day", middle, middle},
        {"one month", middle, std::min(last, middle.addDays(29))},
        {"whole range", first, last},
    };
    PassContext indexed = ContextOf(model);
    PassContext plainContext;
    plainContext.fileName = path;
    for (const Range &r : ranges) {
        int rows = 0;
        const double ms = bestMs(rounds, [&] {
            rows = LoadVariableRecords(indexed, variableKey, r.from, r.to).ShownRows;
        });
        const std::string what = std::string("variable pass, ") + r.name + " (" + std::to_string(rows) + " rows)";
        line(what.c_str(), ms, plain);
    }
    {
        const double ms = bestMs(rounds, [&] {
            LoadVariableRecords(plainContext, variableKey, middle, middle);
        });
        line("variable pass, one day, no index", ms, plain);
    }
    for (const Range &r : ranges) {
        int rows = 0;
        const double ms = bestMs(rounds, [&] {
            rows = LoadDeviceRecords(indexed, deviceKey, columns, r.from, r.to).ShownRows;
        });
        const std::string what = std::string("device pass, ") + r.name + " (" + std::to_string(rows) + " rows)";
        line(what.c_str(), ms, plain);
    }
    const double peak = peakMemoryMb();
    std::printf("  peak memory %.1f MB (file %.1f MB; the indexes hold %.1f MB)\n", peak,
                fileSize / 1048576.0, indexMb);
    // One line per aim, for scripts.
    if (rounds5.haveYardstick)
        std::printf("ratio structure-pass %.3f yardstick wc-l\n", rounds5.ratio());
    std::printf("ratio peak-memory %.3f yardstick 64MB-plus-indexes\n", peak / (64.0 + indexMb));
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    bool smoke = false;
    bool doDump = false;
    bool structureOnly = false;
    int rounds = kStructureRounds;
    QString file;
    QString size = "both";
    QString dir;
    QString make;
    QStringList rowsArgs;
    QStringList exportArgs;
    const QStringList args = app.arguments();
    for (int i = 1; i < args.size(); ++i) {
        if (args[i] == "--smoke")
            smoke = true;
        else if (args[i] == "--dump")
            doDump = true;
        else if (args[i] == "--structure")
            structureOnly = true;
        else if (args[i] == "--rounds" && i + 1 < args.size())
            rounds = std::max(1, args[++i].toInt());
        else if (args[i] == "--file" && i + 1 < args.size())
            file = args[++i];
        else if (args[i] == "--size" && i + 1 < args.size())
            size = args[++i];
        else if (args[i] == "--dir" && i + 1 < args.size())
            dir = args[++i];
        else if (args[i] == "--make" && i + 1 < args.size())
            make = args[++i];
        else if (args[i] == "--rows" && i + 3 < args.size()) {
            rowsArgs = args.mid(i + 1, 3);
            i += 3;
        } else if (args[i] == "--export-devices" && i + 2 < args.size()) {
            exportArgs = args.mid(i + 1, 2);
            i += 2;
        } else {
            std::fprintf(stderr, "usage: viewer_bench [--smoke] [--size month|year|both] "
                                 "[--file PATH [--dump | --structure [--rounds N] | --rows KEY FROM TO | --export-devices DAY OUT]] "
                                 "[--dir PATH] "
                                 "[--make PATH]\n");
            return 2;
        }
    }
    if (!file.isEmpty() && !rowsArgs.isEmpty())
        return rows(file, rowsArgs[0], rowsArgs[1], rowsArgs[2]);
    if (!file.isEmpty() && !exportArgs.isEmpty())
        return exportDevices(file, exportArgs[0], exportArgs[1]);
    if (!file.isEmpty() && structureOnly)
        return measureStructure(file, rounds);
    if (!file.isEmpty())
        return doDump ? dump(file) : measure(file, 3);
    if (!make.isEmpty()) {
        const viewer_bench::FileSize s = viewer_bench::FileSizes(smoke, size == "both" ? "year" : size).front();
        return generate(make, s.meters, s.days, QDate(2025, 1, 1)) < 0 ? 1 : 0;
    }

    QTemporaryDir temp(dir.isEmpty() ? QDir::tempPath() + "/viewer_bench-XXXXXX" : dir + "/viewer_bench-XXXXXX");
    if (!temp.isValid()) {
        std::fprintf(stderr, "cannot create a temporary folder\n");
        return 1;
    }
    const std::vector<viewer_bench::FileSize> sizes = viewer_bench::FileSizes(smoke, size);
    int rc = 0;
    for (const viewer_bench::FileSize &s : sizes) {
        const QString path = temp.path() + "/" + s.name + ".csv";
        const auto start = std::chrono::steady_clock::now();
        const std::int64_t lines = generate(path, s.meters, s.days, QDate(2025, 1, 1));
        if (lines < 0) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
            return 1;
        }
        std::printf("== %s: %d meters x 10 variables, %d days (generated in %.1f s)\n", s.name,
                    s.meters, s.days, msSince(start) / 1000);
        rc |= measure(path, smoke ? 1 : 3);
        QFile::remove(path);   // a year's file is 1.8 GB: never leave it behind
    }
    return rc;
}
