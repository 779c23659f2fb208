/*
 * Turns the line-based scenario text into a Scenario (line settings plus meter configurations) and
 * hands it to a MeterSimulator. Lines outside a meter block set the line; a meter statement opens
 * a draft, the following lines fill it, and the next meter statement or the end of the text
 * finishes it through finishMeter, which checks it with PrepareMeterConfig. Telegram files are
 * found through a list of folders that frames statements extend. A scenario is written out only
 * when every line parsed.
 */
#include "tools/meter_simulator/scenario.h"

#include "common/text_codec.h"
#include "tools/meter_simulator/hex_file.h"
#include "tools/meter_simulator/meter_simulator.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include "tools/meter_simulator/names.h"

namespace meter_simulator {

namespace {

// Larger files are refused before reading, and the read itself is capped at this size.
constexpr qint64 kMaxScenarioSize = 1024 * 1024;
constexpr int kMaxMeters = 250;
constexpr int kMaxTelegramsPerMeter = 100;

// Decimal or 0x-hexadecimal number within [low, high].
bool parseNumber(const QString &text, int low, int high, int &value)
{
    bool ok = false;
    // For "0x1F" the prefix is stripped and "1F" read in base 16, giving 31; "0x" alone leaves an
    // empty string, which toInt rejects.
    const int v = text.startsWith(QLatin1String("0x"), Qt::CaseInsensitive) ? text.mid(2).toInt(&ok, 16)
                                                                            : text.toInt(&ok, 10);
    // On failure value is left untouched, so callers passing a field keep its earlier value.
    if (!ok || v < low || v > high)
        return false;
    value = v;
    return true;
}

// Hexadecimal byte pairs without blanks ("0055A3"), 1 to 64 bytes.
bool parseHexBytes(const QString &text, QByteArray &bytes)
{
    // Anchored, so an odd digit count or any blank fails; the 64-pair limit is what caps junk at
    // 64 bytes.
    static const QRegularExpression pairs(QStringLiteral("^([0-9A-Fa-f]{2}){1,64}$"));
    if (!pairs.match(text).hasMatch())
        return false;
    bytes = QByteArray::fromHex(text.toLatin1());
    return true;
}

bool parseSwitch(const QString &text, bool &value)
{
    // Only the exact lowercase words count; "On" or "1" fail and leave value unchanged.
    if (text == QLatin1String("on")) {
        value = true;
        return true;
    }
    if (text == QLatin1String("off")) {
        value = false;
        return true;
    }
    return false;
}

struct FaultName {
    const char *name;
    MeterFaultMode mode;
};

// Matched by exact name against the first word of a fault statement.
constexpr FaultName kFaultNames[] = {
    {"none", MeterFaultMode::None},
    {"silent", MeterFaultMode::Silent},
    {"late", MeterFaultMode::Late},
    {"late-first", MeterFaultMode::LateFirst},
    {"bad-checksum", MeterFaultMode::BadChecksum},
    {"truncated", MeterFaultMode::Truncated},
    {"wrong-c", MeterFaultMode::WrongControlField},
    {"ack-only", MeterFaultMode::AcknowledgeOnly},
    {"double", MeterFaultMode::DoubleAnswer},
    {"junk", MeterFaultMode::Junk},
};

// One meter block while it is being read; identity fields given in the file override the
// ones of the first telegram once the block is complete.
struct MeterDraft {
    int line = 0;
    MeterConfig config;
    std::optional<std::uint32_t> id;
    std::optional<std::uint16_t> manufacturer;
    std::optional<std::uint8_t> version;
    std::optional<std::uint8_t> medium;
};

bool finishMeter(MeterDraft &draft, Scenario &scenario, QString *error)
{
    MeterConfig &config = draft.config;
    // Overrides are laid over the identity of the first telegram for which ReadIdentity succeeds;
    // without any override config.identity is not touched.
    if (draft.id || draft.manufacturer || draft.version || draft.medium) {
        MeterIdentity identity;
        for (const QByteArray &telegram : std::as_const(config.telegrams)) {
            if (ReadIdentity(telegram, identity))
                break;
        }
        if (draft.id)
            identity.id = *draft.id;
        if (draft.manufacturer)
            identity.manufacturer = *draft.manufacturer;
        if (draft.version)
            identity.version = *draft.version;
        if (draft.medium)
            identity.medium = *draft.medium;
        config.identity = identity;
    }
    QString why;
    // The meter is appended only after PrepareMeterConfig accepts it; the error names the line of
    // the meter statement, not of the offending line.
    if (!PrepareMeterConfig(config, &why))
        return SetError(error, QStringLiteral("line %1: meter %2: %3").arg(draft.line).arg(config.primaryAddress).arg(why));
    scenario.meters.append(config);
    return true;
}

// Tries the name beside the scenario, then each folder and its test-frames subfolder in list
// order; if none exists the first candidate is returned so the read error names a path beside the
// scenario.
QString findTelegramFile(const QString &name, const QString &baseDir, const QStringList &framesDirs)
{
    if (QFileInfo(name).isAbsolute())
        return name;
    QStringList candidates{QDir(baseDir).filePath(name)};
    for (const QString &dir : framesDirs) {
        candidates << QDir(dir).filePath(name) << QDir(dir).filePath(QStringLiteral("test-frames/") + name);
    }
    for (const QString &candidate : std::as_const(candidates)) {
        if (QFileInfo(candidate).isFile())
            return candidate;
    }
    return candidates.first();
}

} // namespace

bool ParseFault(const QStringList &words, MeterFault &fault, QString *error)
{
    if (words.isEmpty())
        return SetError(error, QStringLiteral("fault needs a kind: silent, late, late-first, bad-checksum, truncated, wrong-c, ack-only, double, junk or none"));
    MeterFault result;
    bool known = false;
    for (const FaultName &f : kFaultNames) {
        // The loop does not stop at a match; the names are distinct, so at most one sets the mode.
        if (words.first() == QLatin1String(f.name)) {
            result.mode = f.mode;
            known = true;
        }
    }
    if (!known)
        return SetError(error, QStringLiteral("unknown fault \"%1\"").arg(words.first()));
    // Options are key=value words; each key is accepted only for the kinds it belongs to, so "late
    // ms=500" sets lateMs to 500 while "silent ms=500" ends in the bad-option error. A repeated
    // key keeps its last value.
    for (qsizetype i = 1; i < words.size(); ++i) {
        const QString &word = words.at(i);
        const qsizetype eq = word.indexOf(u'=');
        const QString key = eq < 0 ? word : word.left(eq);
        const QString value = eq < 0 ? QString() : word.mid(eq + 1);
        int number = 0;
        // tries is accepted for every kind, from -1 upward.
        if (key == QLatin1String("tries") && parseNumber(value, -1, 1000000, number)) {
            result.tries = number;
        } else if (key == QLatin1String("ms")
                   && (result.mode == MeterFaultMode::Late || result.mode == MeterFaultMode::LateFirst) && parseNumber(value, 0, 60000, number)) {
            result.lateMs = number;
        } else if (key == QLatin1String("bytes") && result.mode == MeterFaultMode::Truncated && parseNumber(value, 1, 260, number)) {
            result.truncateTo = number;
        } else if (key == QLatin1String("c") && result.mode == MeterFaultMode::WrongControlField && parseNumber(value, 0, 255, number)) {
            result.controlField = std::uint8_t(number);
        } else if (key == QLatin1String("bytes") && result.mode == MeterFaultMode::Junk) {
            if (!parseHexBytes(value, result.junk))
                return SetError(error, QStringLiteral("junk bytes are 1 to 64 hexadecimal pairs, as in bytes=0055A3"));
        } else {
            return SetError(error, QStringLiteral("bad fault option \"%1\" for %2").arg(word, words.first()));
        }
    }
    // fault is written only when every option parsed, so a failed statement leaves the earlier
    // fault in place.
    fault = result;
    return true;
}

bool ParseScenario(const QString &text, const QString &baseDir, const QStringList &framesDirs,
                   Scenario &scenario, QString *error)
{
    // Everything is built in result and copied to scenario only at the end, so on error scenario
    // keeps its old contents.
    Scenario result;
    QStringList folders = framesDirs;
    std::optional<MeterDraft> draft;
    const QStringList lines = text.split(u'\n');
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    for (qsizetype n = 0; n < lines.size(); ++n) {
        const int lineNumber = int(n) + 1;
        QString line = lines.at(n);
        // Everything after # is dropped, even inside a value, so file names and hex text cannot
        // hold a #.
        const qsizetype hash = line.indexOf(u'#');
        if (hash >= 0)
            line.truncate(hash);
        const QStringList words = line.split(blanks, Qt::SkipEmptyParts);
        if (words.isEmpty())
            continue;
        const QString &key = words.first();
        // rest keeps inner blanks, so "telegram my file.hex" gives the name "my file.hex" and
        // telegram-hex text may be spaced.
        const QString rest = line.trimmed().mid(key.size()).trimmed();
        const auto fail = [&](const QString &why) {
            return SetError(error, QStringLiteral("line %1: %2").arg(lineNumber).arg(why));
        };
        // Returns false through fail when no meter statement has opened a block yet.
        const auto needMeter = [&]() {
            return draft ? true : fail(QStringLiteral("\"%1\" belongs to a meter; start one with \"meter ADDRESS\"").arg(key));
        };
        int number = 0;

        if (key == QLatin1String("speed")) {
            if (words.size() != 2)
                return fail(QStringLiteral("speed takes one value"));
            // "port" stores 0, the value that makes the simulator follow the station's own port
            // speed.
            if (words.at(1) == QLatin1String("port"))
                result.baudrate = 0;
            else if (!parseNumber(words.at(1), 50, 1000000, result.baudrate))
                return fail(QStringLiteral("bad speed \"%1\"").arg(words.at(1)));
        } else if (key == QLatin1String("wire-timing")) {
            if (words.size() != 2 || !parseSwitch(words.at(1), result.wireTiming))
                return fail(QStringLiteral("wire-timing is on or off"));
        } else if (key == QLatin1String("noise")) {
            if (words.size() != 2 || !parseSwitch(words.at(1), result.noise))
                return fail(QStringLiteral("noise is on or off"));
        } else if (key == QLatin1String("echo")) {
            if (words.size() != 2 || !parseSwitch(words.at(1), result.echo))
                return fail(QStringLiteral("echo is on or off"));
        } else if (key == QLatin1String("frames")) {
            if (rest.isEmpty())
                return fail(QStringLiteral("frames needs a folder"));
            // Prepended, so a later frames statement is searched before earlier ones and before
            // the caller's folders, and only for telegram lines that follow it.
            folders.prepend(QDir(baseDir).absoluteFilePath(rest));
        } else if (key == QLatin1String("meter")) {
            // The previous block is finished before the count check, so 250 meters pass and the
            // 251st is refused.
            if (draft && !finishMeter(*draft, result, error))
                return false;
            if (result.meters.size() >= kMaxMeters)
                return fail(QStringLiteral("more than %1 meters").arg(kMaxMeters));
            if (words.size() < 2 || !parseNumber(words.at(1), 0, 250, number))
                return fail(QStringLiteral("meter needs a primary address from 0 to 250"));
            draft = MeterDraft{};
            draft->line = lineNumber;
            draft->config.primaryAddress = number;
            // Words after the address form the name, joined with single blanks; it may be empty.
            draft->config.name = words.mid(2).join(u' ');
        } else if (key == QLatin1String("telegram") || key == QLatin1String("telegram-hex")) {
            if (!needMeter())
                return false;
            if (rest.isEmpty())
                return fail(QStringLiteral("%1 needs a value").arg(key));
            if (draft->config.telegrams.size() >= kMaxTelegramsPerMeter)
                return fail(QStringLiteral("more than %1 telegrams for one meter").arg(kMaxTelegramsPerMeter));
            QByteArray bytes;
            QString why;
            const bool ok = key == QLatin1String("telegram")
                                ? ReadHexFile(findTelegramFile(rest, baseDir, folders), bytes, &why)
                                : ParseHexText(rest, bytes, &why);
            if (!ok)
                return fail(why);
            // Telegrams from files and inline hex must both pass CheckLongFrame before they are
            // kept.
            if (!CheckLongFrame(bytes, &why))
                return fail(QStringLiteral("not a usable telegram: %1").arg(why));
            draft->config.telegrams.append(bytes);
        } else if (key == QLatin1String("id")) {
            if (!needMeter())
                return false;
            static const QRegularExpression eightHexDigits(QStringLiteral("^[0-9A-Fa-f]{8}$"));
            if (words.size() != 2 || !eightHexDigits.match(words.at(1)).hasMatch())
                return fail(QStringLiteral("id takes 8 hexadecimal digits"));
            // The pattern above allows exactly eight hex digits, so this conversion cannot fail or
            // exceed 32 bits.
            const std::uint32_t id = words.at(1).toUInt(nullptr, 16);
            draft->id = id;
        } else if (key == QLatin1String("manufacturer")) {
            if (!needMeter())
                return false;
            std::uint16_t code = 0;
            if (words.size() != 2 || !ManufacturerFromCode(words.at(1), code))
                return fail(QStringLiteral("manufacturer takes three letters"));
            draft->manufacturer = code;
        } else if (key == QLatin1String("version") || key == QLatin1String("medium")) {
            if (!needMeter())
                return false;
            if (words.size() != 2 || !parseNumber(words.at(1), 0, 255, number))
                return fail(QStringLiteral("%1 takes a number from 0 to 255").arg(key));
            (key == QLatin1String("version") ? draft->version : draft->medium) = std::uint8_t(number);
        } else if (key == QLatin1String("more-records")) {
            if (!needMeter())
                return false;
            if (words.size() != 2 || !parseSwitch(words.at(1), draft->config.markMoreRecords))
                return fail(QStringLiteral("more-records is on or off"));
        } else if (key == QLatin1String("delay")) {
            if (!needMeter())
                return false;
            if (words.size() != 2 || !parseNumber(words.at(1), 0, 60000, draft->config.answerDelayMs))
                return fail(QStringLiteral("delay takes milliseconds from 0 to 60000"));
        } else if (key == QLatin1String("selection-only")) {
            if (!needMeter())
                return false;
            if (words.size() != 2 || !parseSwitch(words.at(1), draft->config.selectionOnly))
                return fail(QStringLiteral("selection-only is on or off"));
        } else if (key == QLatin1String("fault")) {
            if (!needMeter())
                return false;
            QString why;
            if (!ParseFault(words.mid(1), draft->config.fault, &why))
                return fail(why);
        } else {
            return fail(QStringLiteral("unknown statement \"%1\"").arg(key));
        }
    }
    // The last block has no following meter statement, so it is finished here.
    if (draft && !finishMeter(*draft, result, error))
        return false;
    scenario = result;
    return true;
}

bool LoadScenarioFile(const QString &path, const QStringList &framesDirs, Scenario &scenario, QString *error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return SetError(error, QStringLiteral("cannot open %1: %2").arg(path, file.errorString()));
    if (file.size() > kMaxScenarioSize)
        return SetError(error, QStringLiteral("%1 is too large for a scenario").arg(path));
    // ParseScenario splits only on \n, so the lines are joined back with \n; relative names
    // resolve against the scenario file's own folder.
    const QStringList lines = SplitLines(file.read(kMaxScenarioSize));
    QString why;
    if (!ParseScenario(lines.join(u'\n'), QFileInfo(path).absolutePath(), framesDirs, scenario, &why))
        return SetError(error, QStringLiteral("%1: %2").arg(path, why));
    return true;
}

QStringList DefaultFramesDirs()
{
    QStringList dirs;
    // MBUS_FRAMES_DIR comes first and is searched before the default; unset variables and paths
    // that are not folders are skipped.
    for (const char *name : {"MBUS_FRAMES_DIR", "MBUS_FRAMES_DIR_DEFAULT"}) {
        const QString dir = qEnvironmentVariable(name);
        if (!dir.isEmpty() && QFileInfo(dir).isDir())
            dirs << dir;
    }
    return dirs;
}

bool MeterFromHexFile(int primaryAddress, const QString &path, MeterConfig &meter, QString *error)
{
    MeterConfig config;
    config.primaryAddress = primaryAddress;
    // completeBaseName drops only the last suffix: "a.b.hex" gives the name "a.b".
    config.name = QFileInfo(path).completeBaseName();
    QByteArray bytes;
    if (!ReadHexFile(path, bytes, error))
        return false;
    config.telegrams.append(bytes);
    QString why;
    if (!PrepareMeterConfig(config, &why))
        return SetError(error, QStringLiteral("%1: %2").arg(path, why));
    meter = config;
    return true;
}

bool ApplyScenario(const Scenario &scenario, MeterSimulator &simulator, QString *error)
{
    // Line settings go in before any meter; a failing addMeter stops the loop, and the meters
    // added before it stay in the simulator.
    simulator.setBaudrate(scenario.baudrate);
    simulator.setWireTiming(scenario.wireTiming);
    simulator.setNoise(scenario.noise);
    simulator.setEcho(scenario.echo);
    for (const MeterConfig &meter : scenario.meters) {
        if (simulator.addMeter(meter, error) < 0)
            return false;
    }
    return true;
}

} // namespace meter_simulator
