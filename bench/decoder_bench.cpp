// Decode time per telegram over the real telegrams of the project's collection (the folder
// in MBUS_FRAMES_DIR, by default tests/data/telegrams of the sources), with the shipped
// definition file and without one: the difference is what naming and scaling the records
// costs (the file is indexed once when the bus object first uses it). Each time is printed
// beside the time the telegram takes on the wire at 2400 bit/s (11 bits per byte), and the
// whole run as telegrams per second, and the heap allocations one decode makes once the
// bus object has decoded the telegram before (counted by replacing malloc in this program).
// Usage: decoder_bench [--smoke] [--rounds N]   (--smoke: one round, for ctest)
#include "common/ini_file.h"
#include "mbus/bus.h"
#include "mbus/decoder.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

// Every heap allocation of the program, Qt's included, goes through malloc, calloc or
// realloc: counting them here counts them all. The sanitizers bring their own allocator,
// which must stay in charge; under them nothing is counted.
#if defined(__SANITIZE_ADDRESS__)
#define DECODER_BENCH_COUNTS_ALLOCATIONS 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(memory_sanitizer) || __has_feature(thread_sanitizer)
#define DECODER_BENCH_COUNTS_ALLOCATIONS 0
#endif
#endif
#ifndef DECODER_BENCH_COUNTS_ALLOCATIONS
#define DECODER_BENCH_COUNTS_ALLOCATIONS 1
#endif

namespace {
std::atomic<unsigned long long> g_allocations{0};
}

#if DECODER_BENCH_COUNTS_ALLOCATIONS
extern "C" {
void *__libc_malloc(std::size_t size);
void *__libc_calloc(std::size_t count, std::size_t size);
void *__libc_realloc(void *pointer, std::size_t size);

void *malloc(std::size_t size)
{
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_malloc(size);
}

void *calloc(std::size_t count, std::size_t size)
{
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_calloc(count, size);
}

void *realloc(void *pointer, std::size_t size)
{
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_realloc(pointer, size);
}
}
#endif

namespace {

constexpr int Baudrate = 2400;
constexpr double BitsPerByte = 11.0;   // start, 8 data, parity, stop
constexpr int DefaultRounds = 2000;

// A heat meter's answer, for a machine without the collection: energy, volume, power,
// flow, two temperatures, date and time, fabrication number.
const char *const BuiltInTelegram =
    "68 41 41 68 08 01 72 78 56 34 12 2D 2C 01 04 2A 00 00 00 0C 06 78 56 34 12 0C 14 21 43 65 00"
    " 0B 2D 50 12 00 0B 3B 40 01 00 0A 5A 45 06 0A 5E 23 04 04 6D 0B 0B CD 13 0C 78 91 64 00 08"
    " 02 FD 17 00 00 0F 01 02 95 16";

struct Telegram {
    QString name;
    QByteArray bytes;
};

QString FramesFolder()
{
    QString root = qEnvironmentVariable("MBUS_FRAMES_DIR");
    if (root.isEmpty())
        root = QStringLiteral(QUELLMARK_SOURCE_DIR "/tests/data/telegrams");
    const QString sub = root + QStringLiteral("/test-frames");
    return QFileInfo(sub).isDir() ? sub : root;
}

std::vector<Telegram> LoadCorpus()
{
    std::vector<Telegram> corpus;
    const QString folder = FramesFolder();
    for (const QString &name : QDir(folder).entryList({QStringLiteral("*.hex")}, QDir::Files, QDir::Name)) {
        QFile file(folder + QLatin1Char('/') + name);
        if (!file.open(QIODevice::ReadOnly))
            continue;
        // fromHex passes over the blanks and line ends between the bytes.
        const QByteArray bytes = QByteArray::fromHex(file.read(TMBUS::FrameSize * 4));
        if (!bytes.isEmpty() && bytes.size() <= TMBUS::FrameSize)
            corpus.push_back(Telegram{name.chopped(4), bytes});
    }
    if (corpus.empty()) {
        std::printf("no telegrams in %s: timing one built-in telegram\n", qPrintable(folder));
        corpus.push_back(Telegram{QStringLiteral("built-in heat meter"), QByteArray::fromHex(BuiltInTelegram)});
    }
    return corpus;
}

double WireMicroseconds(qsizetype bytes)
{
    return static_cast<double>(bytes) * BitsPerByte * 1e6 / Baudrate;
}

// Heap allocations of one decode of the telegram, the bus object having decoded it before:
// what a station pays for every answer once its slots are in use.
double AllocationsPerDecode(TMBUS &bus, const Telegram &telegram, int rounds)
{
    MBusDecode::LoadTelegram(bus, telegram.bytes);
    bus.DecodeFrame();
    unsigned long long counted = 0;
    for (int r = 0; r < rounds; ++r) {
        MBusDecode::LoadTelegram(bus, telegram.bytes);
        const unsigned long long before = g_allocations.load(std::memory_order_relaxed);
        bus.DecodeFrame();
        counted += g_allocations.load(std::memory_order_relaxed) - before;
    }
    return static_cast<double>(counted) / rounds;
}

// Microseconds per decode of one telegram, over `rounds` decodes.
double DecodeMicroseconds(TMBUS &bus, const Telegram &telegram, int rounds, int &records)
{
    QElapsedTimer timer;
    timer.start();
    for (int r = 0; r < rounds; ++r) {
        MBusDecode::LoadTelegram(bus, telegram.bytes);
        bus.DecodeFrame();
        records = bus.RecordCount;
    }
    return timer.nsecsElapsed() / 1000.0 / rounds;
}

} // namespace

int main(int argc, char **argv)
{
    int rounds = DefaultRounds;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--smoke") == 0) {
            rounds = 1;
        } else if (std::strcmp(argv[i], "--rounds") == 0 && i + 1 < argc) {
            rounds = std::max(1, std::atoi(argv[++i]));
        } else {
            std::fprintf(stderr, "usage: %s [--smoke] [--rounds N]\n", argv[0]);
            return 2;
        }
    }

    IniFile definitions(QStringLiteral(QUELLMARK_SOURCE_DIR "/data/MBusdef.ini"));
    auto named = std::make_unique<TMBUS>();
    named->DefinitionFile = &definitions;
    auto plain = std::make_unique<TMBUS>();
    const std::vector<Telegram> corpus = LoadCorpus();
    // The index is built once, when the file is loaded; it is timed on its own.
    QElapsedTimer indexing;
    indexing.start();
    named->IndexDefinitions();
    plain->IndexDefinitions();
    std::printf("definition file indexed in %.3f ms\n", indexing.nsecsElapsed() / 1e6);

    std::printf("%-36s %5s %7s %12s %12s %8s %10s %8s %8s\n", "telegram", "bytes", "records", "decode us",
                "no-file us", "file/no", "decode/wire", "allocs", "no-file");
    double totalNamed = 0.0;
    double totalPlain = 0.0;
    double totalWire = 0.0;
    double totalAllocNamed = 0.0;
    double totalAllocPlain = 0.0;
    const int allocationRounds = std::min(rounds, 20);
    for (const Telegram &telegram : corpus) {
        int records = 0;
        const double namedUs = DecodeMicroseconds(*named, telegram, rounds, records);
        const double plainUs = DecodeMicroseconds(*plain, telegram, rounds, records);
        const double wireUs = WireMicroseconds(telegram.bytes.size());
        const double allocNamed = AllocationsPerDecode(*named, telegram, allocationRounds);
        const double allocPlain = AllocationsPerDecode(*plain, telegram, allocationRounds);
        std::printf("%-36s %5d %7d %12.3f %12.3f %8.2f %10.3e %8.2f %8.2f\n", qPrintable(telegram.name.left(36)),
                    static_cast<int>(telegram.bytes.size()), records, namedUs, plainUs,
                    plainUs > 0.0 ? namedUs / plainUs : 0.0, namedUs / wireUs, allocNamed, allocPlain);
        totalNamed += namedUs;
        totalPlain += plainUs;
        totalWire += wireUs;
        totalAllocNamed += allocNamed;
        totalAllocPlain += allocPlain;
    }
    const double n = static_cast<double>(corpus.size());
    const double namedRate = totalNamed > 0.0 ? 1e6 * n / totalNamed : 0.0;
    const double plainRate = totalPlain > 0.0 ? 1e6 * n / totalPlain : 0.0;
    std::printf("%zu telegrams, %d rounds: with the definition file %.3f us per telegram (%.0f telegrams/s), "
                "without %.3f us (%.0f telegrams/s), file/no file %.2f; wire %.0f us, decode/wire %.3e\n",
                corpus.size(), rounds, totalNamed / n, namedRate, totalPlain / n, plainRate,
                totalPlain > 0.0 ? totalNamed / totalPlain : 0.0, totalWire / n, totalNamed / totalWire);
    if (DECODER_BENCH_COUNTS_ALLOCATIONS)
        std::printf("heap allocations per telegram: %.2f with the definition file, %.2f without\n",
                    totalAllocNamed / n, totalAllocPlain / n);
    else
        std::printf("heap allocations not counted (sanitizer build)\n");
    // Naming and scaling should cost next to nothing beside the record walk itself; a decode
    // of a telegram the slots have held before should not touch the heap at all.
    std::printf("ratio decoder_file_to_no_file_time %.3f yardstick 1.000\n",
                totalPlain > 0.0 ? totalNamed / totalPlain : 0.0);
    std::printf("ratio decoder_allocations_per_telegram %.2f yardstick 0.00\n", totalAllocNamed / n);
    // Decoding takes a few millionths of the wire time: in fixed notation it would read 0.
    std::printf("ratio decoder_decode_to_wire_time %.3e yardstick 1.000e+00\n", totalNamed / totalWire);
    return 0;
}
