// A line that cannot be read (longer than the limit, an impossible date, a record key that
// cannot be read: NUL bytes, random bytes, blanks, a short key, no TABs) costs only itself:
// views and exports whose days do not hold it are as if it were not there, and those whose
// days hold it show every other reading and name it. An empty line costs nothing, and
// lines out of date order cost only their own bytes. The same with the indexes, with the
// day index alone and reading the whole file.
#include "viewer/core/device_export.h"

#include "common/ini_file.h"
#include "support/qt_print.h"
#include "viewer/core/record_passes.h"
#include "viewer/core/sheet_reader.h"
#include "viewer/core/structure_model.h"
#include "viewer/core/viewer_test_files.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <map>
#include <string>
#include <vector>

using namespace viewer_core;

using namespace viewer_test;

namespace {

// Misdated: twelve readable lines of 1.1.2000 (a station PC that booted with its clock
// reset), not damaged but out of date order.
enum class Damage { TooLong, BadDate, NulBlock, NulPrefixed, RandomBytes, Blanks, ShortKey, NoTabs, Empty, Misdated };

// The damaged line(s) put in after a reading of `key` on `date`.
std::vector<std::string> damagedLines(Damage damage, const std::string &key, const std::string &date)
{
    switch (damage) {
    case Damage::TooLong:
        return {stationLine(key, "1", date, "09:00:00", std::string(70000, 'x'))};
    case Damage::BadDate:
        return {stationLine(key, "1", "31.2.2021", "09:00:00")};
    case Damage::NulBlock:
        // A power loss leaves the blocks of the last writes as NUL bytes.
        return {std::string(4096, '\0')};
    case Damage::NulPrefixed:
        // ... and the next line the station appends is glued to them.
        return {std::string(100, '\0') + stationLine(key, "1", date, "09:00:00")};
    case Damage::RandomBytes: {
        // 8 KB of another file: four lines of bytes of every value but line ends.
        std::vector<std::string> lines(4);
        unsigned seed = 12345;
        for (std::string &line : lines) {
            for (int i = 0; i < 2048; ++i) {
                seed = seed * 1103515245u + 12345u;
                char c = static_cast<char>((seed >> 16) & 0xFF);
                line += c == '\n' || c == '\r' ? 'x' : c;
            }
        }
        return lines;
    }
    case Damage::Blanks:
        return {std::string(60, ' ')};
    case Damage::ShortKey:
        return {stationLine(key.substr(0, 7), "1", date, "09:00:00")};
    case Damage::NoTabs:
        return {key + " Net A Meter 12345678 Energy 1 kWh Heat " + date + " 09:00:00"};
    case Damage::Empty:
        return {""};
    case Damage::Misdated: {
        std::vector<std::string> lines;
        for (int k = 0; k < 12; ++k)
            lines.push_back(stationLine(key, std::to_string(k), "1.1.2000", (k < 10 ? "0" : "") + std::to_string(k) + ":00:00"));
        return lines;
    }
    }
    return {};
}

// Days 1 to 3 of March 2021, two readings a day of devices 001001 (variables 01 and 02)
// and 001002 (variable 01); after the first reading of `day` the damaged line(s) of
// `key`. Returns the file and the numbers of the lines put in (an empty line is counted
// but not listed).
std::string fileWithDamage(Damage damage, int day, const std::string &key, std::vector<std::int64_t> &numbers)
{
    std::string out;
    std::int64_t lines = 0;
    numbers.clear();
    for (int d = 1; d <= 3; ++d) {
        const std::string date = std::to_string(d) + ".3.2021";
        for (int h : {8, 20}) {
            const std::string time = (h < 10 ? "0" : "") + std::to_string(h) + ":00:00";
            out += stationLine("00100101", std::to_string(d * 100 + h), date, time) + "\r\n";
            out += stationLine("00100102", std::to_string(d * 100 + h + 1), date, time, "Volume", "m3") + "\r\n";
            out += stationLine("00100201", std::to_string(d * 100 + h + 2), date, time, "Energy", "kWh", "Net A",
                               "Other") + "\r\n";
            lines += 3;
            if (d == day && h == 8) {
                for (const std::string &line : damagedLines(damage, key, date)) {
                    out += line + "\r\n";
                    if (damage != Damage::Empty)
                        numbers.push_back(lines + 1);
                    ++lines;
                }
            }
        }
    }
    return out;
}

// The old form: one damaged line of `key`.
std::string fileWithDamage(Damage damage, int day, const std::string &key, std::int64_t &lineNumber)
{
    std::vector<std::int64_t> numbers;
    const std::string out = fileWithDamage(damage, day, key, numbers);
    lineNumber = numbers.empty() ? 0 : numbers.front();
    return out;
}

// The cells of a written sheet, one text per cell, for comparing whole sheets.
QStringList sheetCells(const QString &fileName)
{
    const ReadSheet sheet = ReadXlsFile(fileName);
    QStringList out;
    if (!sheet.ok)
        return {"cannot read " + fileName};
    for (auto it = sheet.cells.begin(); it != sheet.cells.end(); ++it)
        out << QString("%1,%2=%3").arg(it.key().first).arg(it.key().second)
                   .arg(it.value().isNumber ? QString::number(it.value().number, 'g', 15) : it.value().text);
    return out;
}

struct View {
    std::vector<QStringList> rows;
    QString message;
    PassOutcome::Kind kind;
};

View variableView(const PassContext &context, const char *key, int from, int to)
{
    const PassResult r = LoadVariableRecords(context, key, QDate(2021, 3, from), QDate(2021, 3, to));
    return {std::vector<QStringList>(r.rows.begin(), r.rows.begin() + r.ShownRows), r.outcome.message, r.outcome.kind};
}

View deviceView(const PassContext &context, const char *key, int variables, int from, int to)
{
    TColumnKeys keys;
    for (int v = 1; v <= variables; ++v)
        keys.AddColumnKey(QString::fromLatin1(key) + QStringLiteral("0") + QString::number(v));
    const PassResult r = LoadDeviceRecords(context, key, keys, QDate(2021, 3, from), QDate(2021, 3, to));
    return {std::vector<QStringList>(r.rows.begin(), r.rows.begin() + r.ShownRows), r.outcome.message, r.outcome.kind};
}

} // namespace

TEST(DamagedLine, CostsAViewOnlyItsOwnReadingWithAndWithoutIndexes)
{
    // The damaged reading is of variable 00100101 on the 2nd; the views show the 2nd.
    for (const Damage damage : {Damage::TooLong, Damage::BadDate}) {
        const QString cause = damage == Damage::TooLong ? "The line is too long" : "The date is not valid";
        std::int64_t lineNumber = 0;
        const std::string clean = [] {
            std::int64_t ignored = 0;
            return fileWithDamage(Damage::BadDate, 0, "00100101", ignored);
        }();
        LoadedFile reference(clean);
        ASSERT_EQ(reference.outcome, StructureResult::Loaded);
        struct Case { const char *where; int day; bool named; };
        const Case cases[] = {{"before", 1, false}, {"inside", 2, true}, {"after", 3, false}};
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(damage == Damage::TooLong ? "too long " : "bad date ") + c.where);
            LoadedFile f(fileWithDamage(damage, c.day, "00100101", lineNumber));
            ASSERT_EQ(f.outcome, StructureResult::Loaded);
            EXPECT_TRUE(f.model.dayIndex().isUsable());
            EXPECT_TRUE(f.model.lineIndex().isUsable());
            const QString named = "Corrupted file\nLine " + QString::number(lineNumber) + ": " + cause;
            for (int way = 0; way < 3; ++way) {
                SCOPED_TRACE(way == 0 ? "indexed" : way == 1 ? "day index only" : "whole file");
                const PassContext context = way == 0 ? f.indexed() : way == 1 ? f.daysOnly() : f.plain();
                // The damaged line's own variable and device, and the other device.
                const View variable = variableView(context, "00100101", 2, 2);
                const View device = deviceView(context, "001001", 2, 2, 2);
                const View other = deviceView(context, "001002", 1, 2, 2);
                EXPECT_EQ(variable.rows, variableView(reference.indexed(), "00100101", 2, 2).rows);
                EXPECT_EQ(device.rows, deviceView(reference.indexed(), "001001", 2, 2, 2).rows);
                EXPECT_EQ(other.rows, deviceView(reference.indexed(), "001002", 1, 2, 2).rows);
                EXPECT_EQ(variable.rows.size(), 2u);
                EXPECT_EQ(variable.message, c.named ? named : QString());
                EXPECT_EQ(device.message, c.named ? named : QString());
                EXPECT_EQ(variable.kind, c.named ? PassOutcome::Corrupted : PassOutcome::Done);
                EXPECT_EQ(other.kind, PassOutcome::Done);
                EXPECT_TRUE(other.message.isEmpty());
                // The other variable of the same device is not touched either.
                EXPECT_EQ(variableView(context, "00100102", 2, 2).kind, PassOutcome::Done);
                // A range of all three days holds it wherever it is.
                EXPECT_EQ(variableView(context, "00100101", 1, 3).message, named);
                EXPECT_EQ(variableView(context, "00100101", 1, 3).rows.size(), 6u);
            }
        }
    }
}

TEST(DamagedLine, TheStructurePassNamesItAndKeepsBothIndexes)
{
    std::int64_t lineNumber = 0;
    LoadedFile f(fileWithDamage(Damage::TooLong, 2, "00100101", lineNumber));
    ASSERT_EQ(f.outcome, StructureResult::Loaded);
    const StructureResult again = f.model.LoadStructure(f.path);
    EXPECT_EQ(again.damaged.count(), 1);
    EXPECT_EQ(StructureStatusText(again),
              "Done.  1 line(s) could not be read: Line " + QString::number(lineNumber) + ": The line is too long");
    EXPECT_EQ(f.model.VariableCount(), 3);
    EXPECT_EQ(f.model.VariableTable[0].Rows, 7);
}

TEST(DamagedLine, AnExportOfTheDayWritesEveryOtherReadingAndNamesIt)
{
    QTemporaryDir out;
    for (const Damage damage : {Damage::TooLong, Damage::BadDate}) {
        const QString cause = damage == Damage::TooLong ? "The line is too long" : "The date is not valid";
        std::int64_t lineNumber = 0;
        LoadedFile f(fileWithDamage(damage, 2, "00100201", lineNumber));
        ASSERT_EQ(f.outcome, StructureResult::Loaded);
        const QString lineText = "Line " + QString::number(lineNumber) + ": " + cause;
        for (int day : {1, 2, 3}) {
            SCOPED_TRACE(std::to_string(day));
            const QString name = out.filePath(QString("devices-%1-%2.xls").arg(int(damage)).arg(day));
            const DevicesExportOutcome r = ExportDevicesOfDay(f.model, QDate(2021, 3, day), name, DevicesExport::Devices);
            ASSERT_TRUE(r.written) << r.message.toStdString();
            const ReadSheet sheet = ReadXlsFile(name);
            ASSERT_TRUE(sheet.ok);
            // Device 001002's two readings of the day, under its name and header.
            EXPECT_EQ(sheet.at(6, 0).text, "Other");
            EXPECT_EQ(sheet.at(8, 2).number, day * 100 + 10);
            EXPECT_EQ(sheet.at(9, 2).number, day * 100 + 22);
            if (day == 2) {
                EXPECT_TRUE(r.warning);
                EXPECT_EQ(r.message, "File exported successfully.\nLines that could not be read are left out: 1\n" + lineText);
                EXPECT_EQ(r.status, "File exported successfully.  1 line(s) could not be read: " + lineText);
            } else {
                EXPECT_TRUE(r.message.isEmpty());
                EXPECT_EQ(r.status, "File exported successfully.");
            }
        }
        // Report 2 takes the day's first readable reading.
        const DevicesExportOutcome report =
            ExportDevicesOfDay(f.model, QDate(2021, 3, 2), out.filePath("report.xlsx"), DevicesExport::Report2);
        EXPECT_TRUE(report.written);
        EXPECT_TRUE(report.message.contains(lineText));
    }
}

TEST(DamagedLine, AnExportOfADayWithoutAReadableReadingWritesNothingAndSaysSo)
{
    // Both readings of the 1st have impossible times; the 2nd is whole.
    LoadedFile f(crlf(std::vector<std::string>{stationLine("00100101", "1", "1.3.2021", "25:00:00"),
                                               stationLine("00100101", "2", "1.3.2021", "26:00:00"),
                                               stationLine("00100101", "3", "2.3.2021", "08:00:00")}));
    ASSERT_EQ(f.outcome, StructureResult::Loaded);
    QTemporaryDir out;
    DevicesExportOutcome r = ExportDevicesOfDay(f.model, QDate(2021, 3, 1), out.filePath("a.xls"), DevicesExport::Devices);
    EXPECT_FALSE(r.written);
    EXPECT_FALSE(QFile::exists(out.filePath("a.xls")));
    EXPECT_FALSE(r.warning);
    EXPECT_EQ(r.message, "Nothing was exported: no reading of the day could be read\n"
                         "Line 1: The time is not valid\nLine 2: The time is not valid");
    EXPECT_EQ(r.status, "Nothing was exported: 2 line(s) could not be read: Line 1: The time is not valid; "
                        "Line 2: The time is not valid");
    // A day without any line is exported as before: every device with an empty view.
    r = ExportDevicesOfDay(f.model, QDate(2021, 3, 9), out.filePath("b.xls"), DevicesExport::Devices);
    EXPECT_TRUE(r.written);
    EXPECT_TRUE(r.message.isEmpty());
    r = ExportDevicesOfDay(f.model, QDate(2021, 3, 2), out.filePath("c.xls"), DevicesExport::Report3);
    EXPECT_TRUE(r.written);
    EXPECT_EQ(r.status, "File exported successfully.");
}

namespace {

struct DamageKind {
    Damage damage;
    const char *name;
    const char *cause;   // empty: nothing is named
    bool keyless;        // its record key cannot be read: every view of its days names it
};

const DamageKind kDamageKinds[] = {
    {Damage::TooLong, "too long", "The line is too long", false},
    {Damage::BadDate, "bad date", "The date is not valid", false},
    {Damage::NulBlock, "NUL block", "The record key is not valid", true},
    {Damage::NulPrefixed, "NULs before a line", "The record key is not valid", true},
    {Damage::RandomBytes, "random bytes", "The record key is not valid", true},
    {Damage::Blanks, "blanks", "The record key is not valid", true},
    {Damage::ShortKey, "short key", "The record key is not valid", true},
    {Damage::NoTabs, "no TABs", "The record key is not valid", true},
    {Damage::Empty, "empty line", "", true},
};

// "HEADLINE\nLine 7: CAUSE\nLine 8: CAUSE" for the lines, as the views and exports name them.
QString namedLines(const QString &headline, const std::vector<std::int64_t> &numbers, const QString &cause)
{
    QString text = headline;
    for (std::int64_t n : numbers)
        text += "\nLine " + QString::number(n) + ": " + cause;
    return text;
}

} // namespace

// Every kind of damaged line, before, inside and after the days shown, read through both
// indexes, the day index alone and the whole file; the structure pass, the views, the
// device export and the reports.
TEST(DamagedLine, EveryKindCostsOnlyItselfWhereverItIs)
{
    std::vector<std::int64_t> none;
    LoadedFile reference(fileWithDamage(Damage::Empty, 0, "00100101", none));
    ASSERT_EQ(reference.outcome, StructureResult::Loaded);
    QTemporaryDir out;
    // The reference's exports, per day and kind.
    const DevicesExport kinds[] = {DevicesExport::Devices, DevicesExport::Report2, DevicesExport::Report3,
                                   DevicesExport::Report4};
    std::map<std::pair<int, int>, QStringList> referenceSheets;
    for (int day : {1, 2, 3}) {
        for (const DevicesExport kind : kinds) {
            const QString name = out.filePath(QString("reference-%1-%2.xls").arg(day).arg(int(kind)));
            ASSERT_TRUE(ExportDevicesOfDay(reference.model, QDate(2021, 3, day), name, kind).written);
            referenceSheets[{day, int(kind)}] = sheetCells(name);
        }
    }
    for (const DamageKind &kind : kDamageKinds) {
        struct Case { const char *where; int day; };
        for (const Case c : {Case{"before", 1}, Case{"inside", 2}, Case{"after", 3}}) {
            SCOPED_TRACE(std::string(kind.name) + " " + c.where);
            std::vector<std::int64_t> numbers;
            LoadedFile f(fileWithDamage(kind.damage, c.day, "00100101", numbers));
            ASSERT_EQ(f.outcome, StructureResult::Loaded);
            EXPECT_TRUE(f.model.dayIndex().isUsable());
            EXPECT_TRUE(f.model.lineIndex().isUsable());
            // The structure pass: every net, device and variable, every line counted.
            const StructureResult loaded = f.model.LoadStructure(f.path);
            EXPECT_EQ(f.model.VariableCount(), 3);
            EXPECT_EQ(f.model.VariableTable[1].Rows, 6);
            EXPECT_EQ(f.model.VariableTable[2].Rows, 6);
            EXPECT_EQ(loaded.damaged.count(), static_cast<std::int64_t>(numbers.size()));
            if (numbers.empty())
                EXPECT_EQ(StructureStatusText(loaded), "Done.");
            else
                EXPECT_EQ(StructureStatusText(loaded),
                          "Done.  " + QString::number(numbers.size()) + " line(s) could not be read: Line "
                              + QString::number(numbers.front()) + ": " + kind.cause
                              + (numbers.size() > 1 ? QString::fromUtf8("; \u2026") : QString()));
            int first = 0, last = 0;
            ASSERT_TRUE(f.model.dayIndex().dayRange(first, last));
            EXPECT_EQ(first, DayNumber(QDate(2021, 3, 1)));
            EXPECT_EQ(last, DayNumber(QDate(2021, 3, 3)));

            const bool inside = c.day == 2 && !numbers.empty();
            const QString named = namedLines("Corrupted file", numbers, kind.cause);
            for (int way = 0; way < 3; ++way) {
                SCOPED_TRACE(way == 0 ? "indexed" : way == 1 ? "day index only" : "whole file");
                const PassContext context = way == 0 ? f.indexed() : way == 1 ? f.daysOnly() : f.plain();
                const View variable = variableView(context, "00100101", 2, 2);
                const View otherVariable = variableView(context, "00100102", 2, 2);
                const View device = deviceView(context, "001001", 2, 2, 2);
                const View other = deviceView(context, "001002", 1, 2, 2);
                EXPECT_EQ(variable.rows, variableView(reference.indexed(), "00100101", 2, 2).rows);
                EXPECT_EQ(otherVariable.rows, variableView(reference.indexed(), "00100102", 2, 2).rows);
                EXPECT_EQ(device.rows, deviceView(reference.indexed(), "001001", 2, 2, 2).rows);
                EXPECT_EQ(other.rows, deviceView(reference.indexed(), "001002", 1, 2, 2).rows);
                // Its own views name it; a line without a readable key may be any view's.
                EXPECT_EQ(variable.message, inside ? named : QString());
                EXPECT_EQ(device.message, inside ? named : QString());
                EXPECT_EQ(otherVariable.message, inside && kind.keyless ? named : QString());
                EXPECT_EQ(other.message, inside && kind.keyless ? named : QString());
                EXPECT_EQ(variable.kind, inside ? PassOutcome::Corrupted : PassOutcome::Done);
                // A range of all three days holds it wherever it is.
                const View all = variableView(context, "00100101", 1, 3);
                EXPECT_EQ(all.rows.size(), 6u);
                EXPECT_EQ(all.message, numbers.empty() ? QString() : named);
            }

            // The exports of each day: every reading the reference writes, and the lines
            // named where the day holds them.
            for (int day : {1, 2, 3}) {
                for (const DevicesExport exportKind : kinds) {
                    SCOPED_TRACE(QString("export %1 of day %2").arg(int(exportKind)).arg(day).toStdString());
                    const QString name = out.filePath(QString("damaged-%1-%2.xls").arg(day).arg(int(exportKind)));
                    const DevicesExportOutcome r = ExportDevicesOfDay(f.model, QDate(2021, 3, day), name, exportKind);
                    ASSERT_TRUE(r.written) << r.message.toStdString();
                    EXPECT_EQ(sheetCells(name), (referenceSheets[{day, int(exportKind)}]));
                    if (day == c.day && !numbers.empty()) {
                        EXPECT_TRUE(r.warning);
                        EXPECT_EQ(r.message, namedLines("File exported successfully.\nLines that could not be read are "
                                                        "left out: " + QString::number(numbers.size()),
                                                        numbers, kind.cause));
                    } else {
                        EXPECT_TRUE(r.message.isEmpty()) << r.message.toStdString();
                        EXPECT_EQ(r.status, "File exported successfully.");
                    }
                }
            }
        }
    }
}

// A day whose every line is too long counts to its own day: its export names the lines
// and writes nothing; the days around it are not touched.
TEST(DamagedLine, ADayOfLinesTooLongIsItsOwnDay)
{
    std::vector<std::string> lines;
    std::vector<std::int64_t> day2;
    for (int d = 1; d <= 3; ++d) {
        for (int h = 8; h <= 10; ++h) {
            const std::string date = std::to_string(d) + ".3.2021";
            const std::string time = (h < 10 ? "0" : "") + std::to_string(h) + ":00:00";
            lines.push_back(stationLine("00100101", std::to_string(d * 100 + h), date, time,
                                        d == 2 ? std::string(70000, 'x') : std::string("Energy")));
            if (d == 2)
                day2.push_back(static_cast<std::int64_t>(lines.size()));
        }
    }
    LoadedFile f(crlf(lines));
    ASSERT_EQ(f.outcome, StructureResult::Loaded);
    QTemporaryDir out;
    const DevicesExportOutcome second =
        ExportDevicesOfDay(f.model, QDate(2021, 3, 2), out.filePath("2.xls"), DevicesExport::Devices);
    EXPECT_FALSE(second.written);
    EXPECT_EQ(second.message, namedLines("Nothing was exported: no reading of the day could be read", day2,
                                         "The line is too long"));
    for (int day : {1, 3}) {
        const DevicesExportOutcome r =
            ExportDevicesOfDay(f.model, QDate(2021, 3, day), out.filePath(QString("%1.xls").arg(day)), DevicesExport::Devices);
        EXPECT_TRUE(r.written);
        EXPECT_TRUE(r.message.isEmpty()) << day;
        for (int way = 0; way < 3; ++way) {
            const PassContext context = way == 0 ? f.indexed() : way == 1 ? f.daysOnly() : f.plain();
            const View view = variableView(context, "00100101", day, day);
            EXPECT_EQ(view.rows.size(), 3u);
            EXPECT_EQ(view.kind, PassOutcome::Done) << day << " " << way;
        }
    }
}

// Twelve lines dated 1.1.2000 in the middle of the file (a station PC that booted with its
// clock reset), before, inside and after the days shown: the day index stays usable, a
// click reads only its days and the odd lines of them, and the filter's default range is
// the ordered bulk's; the status bar names the odd lines.
TEST(DamagedLine, MisdatedLinesInTheMiddleCostOnlyTheirOwnBytes)
{
    std::vector<std::int64_t> none;
    LoadedFile reference(fileWithDamage(Damage::Empty, 0, "00100101", none));
    for (const int position : {1, 2, 3}) {
        SCOPED_TRACE(position);
        std::vector<std::int64_t> odd;
        const std::string bytes = fileWithDamage(Damage::Misdated, position, "00100101", odd);
        ASSERT_EQ(odd.size(), 12u);
        const std::int64_t firstOdd = odd.front();
        LoadedFile f(bytes);
        ASSERT_EQ(f.outcome, StructureResult::Loaded);
        const StructureResult loaded = f.model.LoadStructure(f.path);
        EXPECT_TRUE(loaded.damaged.empty());
        EXPECT_EQ(StructureStatusText(loaded),
                  "Done.  12 line(s) are not in date order: Line " + QString::number(firstOdd) + " (1.1.2000)");
        ASSERT_TRUE(f.model.dayIndex().isUsable());
        ASSERT_TRUE(f.model.lineIndex().isUsable());
        int first = 0, last = 0;
        ASSERT_TRUE(f.model.dayIndex().dayRange(first, last));
        EXPECT_EQ(first, DayNumber(QDate(2021, 3, 1)));
        EXPECT_EQ(last, DayNumber(QDate(2021, 3, 3)));
        for (int way = 0; way < 3; ++way) {
            SCOPED_TRACE(way == 0 ? "indexed" : way == 1 ? "day index only" : "whole file");
            const PassContext context = way == 0 ? f.indexed() : way == 1 ? f.daysOnly() : f.plain();
            for (int day : {1, 2, 3}) {
                const PassResult r = LoadVariableRecords(context, "00100101", QDate(2021, 3, day), QDate(2021, 3, day));
                EXPECT_EQ(r.outcome.kind, PassOutcome::Done);
                EXPECT_EQ(std::vector<QStringList>(r.rows.begin(), r.rows.begin() + r.ShownRows),
                          variableView(reference.indexed(), "00100101", day, day).rows);
                EXPECT_EQ(deviceView(context, "001001", 2, day, day).rows,
                          deviceView(reference.indexed(), "001001", 2, day, day).rows);
                if (way < 2) {
                    // Only the day's bytes: never the whole file.
                    EXPECT_TRUE(r.outcome.usedIndex);
                    EXPECT_LE(r.outcome.linesRead, 6);
                }
            }
            // The odd day shows its twelve readings; a range over both shows all of them.
            const PassResult oddDay = LoadVariableRecords(context, "00100101", QDate(2000, 1, 1), QDate(2000, 1, 1));
            EXPECT_EQ(oddDay.ShownRows, 12);
            EXPECT_EQ(oddDay.rows[0], (QStringList{"1.1.2000", "00:00:00", "0"}));
            const PassResult both = LoadVariableRecords(context, "00100101", QDate(2000, 1, 1), QDate(2021, 3, 3));
            EXPECT_EQ(both.ShownRows, 18);
            EXPECT_EQ(both.outcome.kind, PassOutcome::Done);
        }
    }
}

// A station whose clock went back writes two readings of a variable at one date and time.
// The variable view shows both; the device view and the exports have one cell for them and
// keep the later: the exports name the line they leave out.
TEST(DamagedLine, TwoReadingsAtOneTimeNameTheOneTheExportLeavesOut)
{
    LoadedFile f(crlf(std::vector<std::string>{
        stationLine("00100101", "1", "2.3.2021", "08:00:00"),
        stationLine("00100102", "2", "2.3.2021", "08:00:00", "Volume", "m3"),
        stationLine("00100101", "3", "2.3.2021", "08:00:00"),
        stationLine("00100102", "4", "2.3.2021", "08:00:00", "Volume", "m3"),
        stationLine("00100101", "5", "2.3.2021", "09:00:00"),
    }));
    ASSERT_EQ(f.outcome, StructureResult::Loaded);
    EXPECT_EQ(variableView(f.indexed(), "00100101", 2, 2).rows.size(), 3u);
    EXPECT_EQ(deviceView(f.indexed(), "001001", 2, 2, 2).rows,
              (std::vector<QStringList>{{"2.3.2021", "08:00:00", "3", "4"}, {"2.3.2021", "09:00:00", "5", ""}}));
    QTemporaryDir out;
    const QString cause = "Another reading of the variable has the same date and time";
    const DevicesExportOutcome r =
        ExportDevicesOfDay(f.model, QDate(2021, 3, 2), out.filePath("devices.xls"), DevicesExport::Devices);
    ASSERT_TRUE(r.written);
    EXPECT_TRUE(r.warning);
    EXPECT_EQ(r.message, namedLines("File exported successfully.\nReadings left out: 2", {1, 2}, cause));
    EXPECT_EQ(r.status, "File exported successfully.  2 reading(s) left out: Line 1: " + cause + "; Line 2: " + cause);
    const ReadSheet sheet = ReadXlsFile(r.fileName);
    ASSERT_TRUE(sheet.ok);
    EXPECT_EQ(sheet.at(3, 1).text, "08:00:00");
    EXPECT_EQ(sheet.at(3, 2).number, 3);
    EXPECT_EQ(sheet.at(3, 3).number, 4);
    const DevicesExportOutcome report =
        ExportDevicesOfDay(f.model, QDate(2021, 3, 2), out.filePath("report.xls"), DevicesExport::Report2);
    EXPECT_TRUE(report.written);
    EXPECT_TRUE(report.message.contains("Line 1: " + cause));
    // A day without two readings at one time says nothing of the kind.
    EXPECT_TRUE(ExportDevicesOfDay(f.model, QDate(2021, 3, 3), out.filePath("empty.xls"), DevicesExport::Devices)
                    .message.isEmpty());
}
