// Decode time per telegram over the real telegrams of the project's collection (the folder
// in MBUS_FRAMES_DIR, by default tests/data/telegrams of the sources), with the shipped
// definition file and without one: the difference is what naming and scaling the records
// costs (the file is indexed once, before). Each time is printed beside the time the
// telegram takes on the wire at 2400 bit/s (11 bits per byte), and the whole run as
// telegrams per second. The decoder is called as the bus object calls it, with no bus.
// Usage: decoder_bench [--smoke] [--rounds N]   (--smoke: one round, for ctest)
#include "common/ini_file.h"
#include "mbus/bus.h"
#include "mbus/decoder.h"
#include "mbus/definitions.h"

#include <QDate>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

using namespace mbus;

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

// Microseconds per decode of one telegram, over `rounds` decodes.
double DecodeMicroseconds(const MBusDecode::DefinitionIndex &definitions, const Telegram &telegram, int rounds,
                          int &records)
{
    const QDate today(2026, 1, 15);
    QElapsedTimer timer;
    timer.start();
    for (int r = 0; r < rounds; ++r) {
        const MBusDecode::DecodedTelegram decoded = MBusDecode::DecodeTelegram(telegram.bytes, definitions, today);
        records = static_cast<int>(decoded.records.size());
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

    const IniFile file(QStringLiteral(QUELLMARK_SOURCE_DIR "/data/MBusdef.ini"));
    const std::vector<Telegram> corpus = LoadCorpus();
    // The index is built once, when the file is loaded; it is timed on its own.
    QElapsedTimer indexing;
    indexing.start();
    const MBusDecode::DefinitionIndex named(file);
    std::printf("definition file indexed in %.3f ms\n", indexing.nsecsElapsed() / 1e6);
    const MBusDecode::DefinitionIndex plain;

    std::printf("%-36s %5s %7s %12s %12s %8s %10s\n", "telegram", "bytes", "records", "decode us", "no-file us",
                "file/no", "decode/wire");
    double totalNamed = 0.0;
    double totalPlain = 0.0;
    double totalWire = 0.0;
    for (const Telegram &telegram : corpus) {
        int records = 0;
        // File and no file interleaved telegram by telegram, so both see the same machine.
        const double namedUs = DecodeMicroseconds(named, telegram, rounds, records);
        const double plainUs = DecodeMicroseconds(plain, telegram, rounds, records);
        const double wireUs = WireMicroseconds(telegram.bytes.size());
        std::printf("%-36s %5d %7d %12.3f %12.3f %8.2f %10.3e\n", qPrintable(telegram.name.left(36)),
                    static_cast<int>(telegram.bytes.size()), records, namedUs, plainUs,
                    plainUs > 0.0 ? namedUs / plainUs : 0.0, namedUs / wireUs);
        totalNamed += namedUs;
        totalPlain += plainUs;
        totalWire += wireUs;
    }
    const double n = static_cast<double>(corpus.size());
    const double namedRate = totalNamed > 0.0 ? 1e6 * n / totalNamed : 0.0;
    const double plainRate = totalPlain > 0.0 ? 1e6 * n / totalPlain : 0.0;
    std::printf("%zu telegrams, %d rounds: with the definition file %.3f us per telegram (%.0f telegrams/s), "
                "without %.3f us (%.0f telegrams/s), file/no file %.2f; wire %.0f us, decode/wire %.3e\n",
                corpus.size(), rounds, totalNamed / n, namedRate, totalPlain / n, plainRate,
                totalPlain > 0.0 ? totalNamed / totalPlain : 0.0, totalWire / n, totalNamed / totalWire);
    // Naming and scaling should cost little beside the record walk itself.
    std::printf("ratio decoder_file_to_no_file_time %.3f yardstick 1.000\n",
                totalPlain > 0.0 ? totalNamed / totalPlain : 0.0);
    // Decoding takes a few millionths of the wire time: in fixed notation it would read 0.
    std::printf("ratio decoder_decode_to_wire_time %.3e yardstick 1.000e+00\n", totalNamed / totalWire);
    return 0;
}
