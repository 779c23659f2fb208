// Times the viewer's passes over a record file, each beside a plain sequential read of the
// same file in the same run: the structure pass (with the day index), variable passes over
// one day, one month and the whole range, device passes, and the peak memory.
// Default: generated files of a month (about 160 MB) and a year (about 1.8 GB) of hourly
// readings of 200 meters x 10 variables, in a temporary folder that is removed afterwards.
// Usage: viewer_bench [--smoke] [--size month|year|both] [--file PATH [--dump]] [--dir PATH]
//        viewer_bench --file PATH --rows KEY FROM TO  (the rows the variable view of KEY shows
//        for the days FROM to TO, d.M.yyyy: date TAB time TAB value, then the view's message)
//        viewer_bench --make PATH [--size month|year]   (writes the file and keeps it)
#include "bench/viewer_bench_files.h"
#include "viewer/core/day_index.h"
#include "viewer/core/record_passes.h"
#include "viewer/core/structure_model.h"

#include <QCoreApplication>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <string>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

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
    const StructureResult loaded = model.LoadStructure(path);
    if (loaded.outcome == StructureResult::CannotOpen || loaded.outcome == StructureResult::Damaged) {
        std::printf("%s\n", loaded.message.toUtf8().constData());
        return 1;
    }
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
    const QString wc = QStandardPaths::findExecutable(QStringLiteral("wc"));
    double structure = 1e300;
    double wcLines = 1e300;
    for (int i = 0; i < rounds + 1; ++i) {
        if (!wc.isEmpty()) {
            QProcess count;
            count.setStandardOutputFile(QProcess::nullDevice());
            const auto start = std::chrono::steady_clock::now();
            count.start(wc, {QStringLiteral("-l"), path});
            count.waitForFinished(-1);
            wcLines = std::min(wcLines, msSince(start));
        }
        const auto start = std::chrono::steady_clock::now();
        loaded = model.LoadStructure(path);
        structure = std::min(structure, msSince(start));
    }
    if (loaded.outcome != StructureResult::Loaded) {
        std::fprintf(stderr, "structure pass failed: %s\n", qPrintable(loaded.message));
        return 1;
    }
    line("structure pass (with day index)", structure, plain);
    if (!wc.isEmpty())
        std::printf("  %-38s %10.1f ms\n", "wc -l of the same file", wcLines);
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
    if (!wc.isEmpty())
        std::printf("ratio structure-pass %.3f yardstick wc-l\n", structure / wcLines);
    std::printf("ratio peak-memory %.3f yardstick 64MB-plus-indexes\n", peak / (64.0 + indexMb));
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    bool smoke = false;
    bool doDump = false;
    QString file;
    QString size = "both";
    QString dir;
    QString make;
    QStringList rowsArgs;
    const QStringList args = app.arguments();
    for (int i = 1; i < args.size(); ++i) {
        if (args[i] == "--smoke")
            smoke = true;
        else if (args[i] == "--dump")
            doDump = true;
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
        } else {
            std::fprintf(stderr, "usage: viewer_bench [--smoke] [--size month|year|both] "
                                 "[--file PATH [--dump | --rows KEY FROM TO]] [--dir PATH] [--make PATH]\n");
            return 2;
        }
    }
    if (!file.isEmpty() && !rowsArgs.isEmpty())
        return rows(file, rowsArgs[0], rowsArgs[1], rowsArgs[2]);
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
