// Times the viewer's exports over all devices on the viewer benchmark's files (200 meters
// x 10 variables, hourly, a month of about 160 MB and a year of about 1.8 GB): the export
// of every device's From day and reports 2, 3 and 4, each from one read of that day
// through the day index. Beside them: one device's view of the day read from the whole
// file without the index, times the device count, which is what showing each device in
// turn costs, and a plain read of the file.
// Usage: viewer_export_bench [--smoke] [--size month|year|both] [--dir PATH]
#include "bench/viewer_bench_files.h"
#include "viewer/core/device_export.h"
#include "viewer/core/structure_model.h"

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <functional>
#include <unistd.h>
#include <vector>

using namespace viewer_core;

namespace {

double msSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

double bestMs(int rounds, const std::function<bool()> &work, bool &ok)
{
    double best = 1e300;
    ok = true;
    for (int i = 0; i < rounds; ++i) {
        const auto start = std::chrono::steady_clock::now();
        ok = work() && ok;
        best = std::min(best, msSince(start));
    }
    return best;
}

double plainReadMs(const QString &path)
{
    const auto start = std::chrono::steady_clock::now();
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY);
    if (fd < 0)
        return -1;
    std::vector<char> block(1 << 20);
    while (::read(fd, block.data(), block.size()) > 0) {
    }
    ::close(fd);
    return msSince(start);
}

int measure(const QString &path, const QDate &day, const QString &outFolder, int rounds)
{
    StructureModel model;
    const auto loadStart = std::chrono::steady_clock::now();
    const StructureResult loaded = model.LoadStructure(path);
    if (loaded.outcome != StructureResult::Loaded) {
        std::fprintf(stderr, "cannot load %s\n", qPrintable(path));
        return 1;
    }
    std::printf("  structure pass (builds the day index)  %10.1f ms   %d devices\n", msSince(loadStart),
                model.DeviceCount());

    // The reference: one device's view of the day from a full read, as each device cost
    // when every device was shown in turn.
    TColumnKeys keys;
    QStringList header;
    DeviceViewLayout(model, 0, keys, header);
    PassContext fullRead;
    fullRead.fileName = path;
    const TPristroj &first = model.DeviceTable.front();
    bool ok = true;
    const double oneDevice = bestMs(1, [&] {
        return LoadDeviceRecords(fullRead, DeviceKey(first.NetNumber, first.DeviceAddress), keys, day, day)
                   .outcome.kind == PassOutcome::Done;
    }, ok);
    const double perDevice = oneDevice * model.DeviceCount();
    const double plain = plainReadMs(path);
    std::printf("  reference: one device by full read     %10.1f ms   x %d devices = %.1f s   plain read %.1f ms\n",
                oneDevice, model.DeviceCount(), perDevice / 1000, plain);

    struct Export { const char *name; std::function<ExportResult(const std::vector<DeviceDay> &, const QString &)> run; };
    const Export exports[] = {
        {"devices to xls", [](const auto &d, const QString &f) { return ExportDevicesToXls(d, f); }},
        {"report 2 to xls", [](const auto &d, const QString &f) { return ExportDeviceReport(DeviceReport::Report2, d, f); }},
        {"report 3 to xls", [](const auto &d, const QString &f) { return ExportDeviceReport(DeviceReport::Report3, d, f); }},
        {"report 4 to xls", [](const auto &d, const QString &f) { return ExportDeviceReport(DeviceReport::Report4, d, f); }},
    };
    int rc = 0;
    for (const Export &e : exports) {
        std::size_t devices = 0;
        const double ms = bestMs(rounds, [&] {
            const DeviceDays days = ReadDeviceDays(model, day);
            devices = days.devices.size();
            if (days.outcome.kind != PassOutcome::Done)
                return false;
            return e.run(days.devices, outFolder + "/export.xls").ok;
        }, ok);
        if (!ok) {
            std::fprintf(stderr, "%s failed\n", e.name);
            rc = 1;
        }
        std::printf("  %-38s %10.1f ms   %zu devices   ratio to the per-device reference %.5f\n", e.name, ms,
                    devices, perDevice > 0 ? ms / perDevice : 0.0);
    }
    return rc;
}

}  // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    bool smoke = false;
    QString size = "both";
    QString dir;
    const QStringList args = app.arguments();
    for (int i = 1; i < args.size(); ++i) {
        if (args[i] == "--smoke")
            smoke = true;
        else if (args[i] == "--size" && i + 1 < args.size())
            size = args[++i];
        else if (args[i] == "--dir" && i + 1 < args.size())
            dir = args[++i];
        else {
            std::fprintf(stderr, "usage: viewer_export_bench [--smoke] [--size month|year|both] [--dir PATH]\n");
            return 2;
        }
    }
    QTemporaryDir temp(dir.isEmpty() ? QDir::tempPath() + "/viewer_export_bench-XXXXXX"
                                     : dir + "/viewer_export_bench-XXXXXX");
    if (!temp.isValid()) {
        std::fprintf(stderr, "cannot create a temporary folder\n");
        return 1;
    }
    const std::vector<viewer_bench::FileSize> sizes = viewer_bench::FileSizes(smoke, size);
    int rc = 0;
    const QDate firstDay(2025, 1, 1);
    for (const viewer_bench::FileSize &s : sizes) {
        const QString path = temp.path() + "/" + s.name + ".csv";
        const auto start = std::chrono::steady_clock::now();
        if (viewer_bench::generate(path, s.meters, s.days, firstDay) < 0) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
            return 1;
        }
        const QDate day = firstDay.addDays(s.days / 2);
        std::printf("== %s: %d meters x 10 variables, %d days, From day %s (generated in %.1f s)\n", s.name,
                    s.meters, s.days, qPrintable(day.toString("d.M.yyyy")), msSince(start) / 1000);
        rc |= measure(path, day, temp.path(), smoke ? 1 : 3);
        QFile::remove(path);   // a year's file is 1.8 GB: never leave it behind
    }
    return rc;
}
