// The record files of the viewer benchmarks: a month or a year of hourly readings of
// many meters, written as the station writes them. Shared by viewer_bench and
// viewer_export_bench, so both measure the same files.
#pragma once
#include <QDate>
#include <QFile>
#include <QString>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace viewer_bench {

// Per hour, every meter's ten variables with the hour's date and time, oldest first, as
// the station writes them. Meters are spread over four nets.
inline std::int64_t generate(const QString &path, int meters, int days, const QDate &firstDay)
{
    FILE *out = std::fopen(QFile::encodeName(path).constData(), "wb");
    if (!out)
        return -1;
    static const char *names[10] = {"Energy", "Volume", "Power", "Flow", "Flow temperature",
                                    "Return temperature", "Difference", "Operating time",
                                    "Error hours", "Tariff energy"};
    static const char *units[10] = {"kWh", "m3", "kW", "m3/h", "C", "C", "K", "h", "h", "kWh"};
    std::string chunk;
    chunk.reserve(1 << 22);
    std::int64_t lines = 0;
    char line[256];
    for (int d = 0; d < days; ++d) {
        const QDate date = firstDay.addDays(d);
        char dateText[16];
        std::snprintf(dateText, sizeof dateText, "%d.%d.%d", date.day(), date.month(), date.year());
        for (int hour = 0; hour < 24; ++hour) {
            for (int m = 0; m < meters; ++m) {
                const int net = 1 + m % 4;
                const int address = 1 + m / 4;
                for (int v = 1; v <= 10; ++v) {
                    const double value = (d * 24 + hour) * 0.125 + m * 10 + v;
                    const int n = std::snprintf(
                        line, sizeof line,
                        "%03d%03d%02d\tNet %d Boiler house\tHeat meter %d Block A\t%08d\t%s\t%.3f\t%s\tHeat meter\t%s\t%02d:00:00\r\n",
                        net, address, v, net, address, 70000000 + m, names[v - 1], value,
                        units[v - 1], dateText, hour);
                    chunk.append(line, static_cast<std::size_t>(n));
                    ++lines;
                }
            }
            if (chunk.size() > (3u << 20)) {
                std::fwrite(chunk.data(), 1, chunk.size(), out);
                chunk.clear();
            }
        }
    }
    std::fwrite(chunk.data(), 1, chunk.size(), out);
    const bool ok = std::fclose(out) == 0;
    return ok ? lines : -1;
}

// The files of a run: a tiny one for --smoke, else a month and/or a year ("month",
// "year" or "both") of 200 meters.
struct FileSize {
    const char *name;
    int meters;
    int days;
};
inline std::vector<FileSize> FileSizes(bool smoke, const QString &size)
{
    std::vector<FileSize> sizes;
    if (smoke) {
        sizes.push_back({"smoke", 3, 3});
        return sizes;
    }
    if (size == "month" || size == "both")
        sizes.push_back({"month", 200, 30});
    if (size == "year" || size == "both")
        sizes.push_back({"year", 200, 365});
    return sizes;
}

}  // namespace viewer_bench
