// The structure pass: the model of nets, devices and variables, names and overrides,
// failures, and the day index it builds in the same read.
#include "viewer/core/structure_model.h"

#include "common/ini_file.h"
#include "common/lang.h"
#include "support/fast_clock.h"
#include "support/qt_print.h"
#include "viewer/core/viewer_test_files.h"

#include <QFileInfo>

#include <gtest/gtest.h>
#include <string>
#include <vector>

using namespace test_support;
using namespace viewer_core;

using namespace viewer_test;

namespace {

// Gives the names in table order, so a whole expected list can be compared in one assertion.
std::vector<QString> variableNames(const StructureModel &m)
{
    std::vector<QString> out;
    for (const TVelicina &v : m.VariableTable)
        out.push_back(v.Name);
    return out;
}

} // namespace

TEST(LoadStructure, BuildsNetsDevicesAndVariablesFromEveryLineKind)
{
    SetSpacedBothSides(true);   // the viewer's form of TranslateSpaced
    RecordFolder folder;
    // Keys read as three digits of net, three of device, then the variable number: "00100201" is
    // net 1, device 2, variable 1. The raw lines have six fields (with serial), five (name, value
    // and unit) and three (value and time only).
    const std::vector<std::string> lines = {
        stationLine("00100201", "1.5", "1.2.2020", "08:00:00", "Energy", "kWh", "Net A", "Meter 2", "11111111"),
        stationLine("00100202", "2.5", "1.2.2020", "08:00:00", "Volume", "m3", "Net A", "Meter 2", "11111111"),
        "00200301\t22222222\tPower\t3,5\tkW\t1.2.2020 08:00:00",
        "00200401\tFlow\t4\tm3/h\t1.2.2020 08:00:00",
        "00300501\t5\t1.2.2020 08:00:00",
        stationLine("00100201", "1.6", "1.2.2020", "09:00:00"),
    };
    const QString path = folder.write(crlf(lines));
    StructureModel model;
    const StructureResult r = model.LoadStructure(path);
    EXPECT_EQ(r.outcome, StructureResult::Loaded);
    // lines counts every line read. The repeated 00100201 reading adds to that variable's rows but
    // creates no new entry.
    EXPECT_EQ(r.lines, 6);
    EXPECT_EQ(model.CurrentDataFile(), path);
    EXPECT_EQ(model.RootName, "Project");
    ASSERT_EQ(model.NetCount(), 3);
    EXPECT_EQ(model.NetTable[0].Name, "Net A");
    // Nets, devices and variables with no name in the file get a default one from their number:
    // net 2 becomes "Net address 2", and variable 01 of 00300501 becomes "Variable no.1".
    EXPECT_EQ(model.NetTable[1].Name, "Net address 2");
    ASSERT_EQ(model.DeviceCount(), 4);
    EXPECT_EQ(model.DeviceTable[0].Name, "Meter 2");
    EXPECT_EQ(model.DeviceTable[0].Serial, "11111111");
    // The serial of a six-field line is the device's serial and part of its default name.
    EXPECT_EQ(model.DeviceTable[1].Name, "Device address 3 s/n 22222222");
    EXPECT_EQ(model.DeviceTable[1].Serial, "22222222");
    EXPECT_EQ(model.DeviceTable[2].Name, "Device address 4");
    EXPECT_EQ(variableNames(model),
              (std::vector<QString>{"Energy[kWh]", "Volume[m3]", "Power[kW]", "Flow[m3/h]", "Variable no.1"}));
    EXPECT_EQ(model.VariableTable[0].Rows, 2);
    // The tables link by index. Net 0 holds device 0, device 0 holds variables 0 and 1, and Flow
    // (00200401) belongs to device 2, the third one met.
    EXPECT_EQ(model.NetTable[0].Devices, std::vector<int>({0}));
    EXPECT_EQ(model.DeviceTable[0].Variables, std::vector<int>({0, 1}));
    EXPECT_EQ(model.VariableTable[3].DeviceIndex, 2);
}

// A nine-digit key carries a three-digit variable. 123 and 120 must stay apart from 12, and
// variables keep the order in which the file first shows them.
TEST(LoadStructure, KeepsThreeDigitVariablesApartFromTwoDigitOnes)
{
    RecordFolder folder;
    const QString path = folder.write(crlf(std::vector<std::string>{
        stationLine("00100212", "1", "1.2.2020", "08:00:00", "Twelve"),
        stationLine("001002123", "2", "1.2.2020", "08:00:00", "OneTwoThree"),
        stationLine("001002120", "3", "1.2.2020", "08:00:00", "OneTwenty"),
        stationLine("00100212", "4", "1.2.2020", "09:00:00", "Twelve"),
    }));
    StructureModel model;
    ASSERT_EQ(model.LoadStructure(path).outcome, StructureResult::Loaded);
    ASSERT_EQ(model.VariableCount(), 3);
    EXPECT_EQ(model.VariableTable[0].VariableNumber, 12);
    EXPECT_EQ(model.VariableTable[0].Rows, 2);
    EXPECT_EQ(model.VariableTable[1].VariableNumber, 123);
    EXPECT_EQ(model.VariableTable[2].VariableNumber, 120);
    EXPECT_EQ(model.FindVariable(1, 2, 123), 1);
}

TEST(LoadStructure, TakesNamesFromTheSettingsAndWritesNetNamesBack)
{
    RecordFolder folder;
    const QString path = folder.write(crlf(std::vector<std::string>{
        stationLine("00100201", "1", "1.2.2020", "08:00:00", "Energy", "kWh", "File net", "File meter"),
        stationLine("00200201", "1", "1.2.2020", "08:00:00", "Energy", "kWh", "Other net", "Other meter"),
    }));
    IniFile ini;
    // Settings sections are keyed by the net (3 digits), the net and device (6) and the full key
    // (8). A name found there wins over the file's own, and the file's name fills every gap.
    ini.SetText("[Projects]\n1=Plant\n[Nets]\n001=My net\n[Devices]\n001002=My meter\n"
                "[Variables]\n00100201=My energy\n");
    StructureModel model;
    model.setSettings(&ini);
    ASSERT_EQ(model.LoadStructure(path).outcome, StructureResult::Loaded);
    EXPECT_EQ(model.RootName, "Plant");
    EXPECT_EQ(model.NetTable[0].Name, "My net");
    EXPECT_EQ(model.NetTable[1].Name, "Other net");
    EXPECT_EQ(model.DeviceTable[0].Name, "My meter");
    EXPECT_EQ(model.DeviceTable[1].Name, "Other meter");
    EXPECT_EQ(model.VariableTable[0].Name, "My energy");
    // A net named only in the file is written into [Nets]; a net already named there keeps its
    // setting.
    EXPECT_EQ(ini.ReadString("Nets", "002", ""), "Other net");
    EXPECT_EQ(ini.ReadString("Nets", "001", ""), "My net");
    // Device and variable names are read, never written back.
    EXPECT_FALSE(ini.ValueExists("Devices", "002002"));
    EXPECT_FALSE(ini.ValueExists("Variables", "00200201"));
}

TEST(LoadStructure, NamesALineWhoseKeyCannotBeReadAndGoesOnAfterIt)
{
    struct Case { const char *name; std::string third; };
    // Three kinds of unreadable third line: a header, letters in the key, and a key one digit too
    // long.
    const Case cases[] = {
        {"header line", "Identification\tName of net\tName of device\tSerial number\tVariable\tValue\tUnit\tType\tDate\tTime"},
        {"letters in the key", stationLine("00A00201", "1", "1.2.2020", "08:00:00")},
        {"key too long", stationLine("0010020123", "1", "1.2.2020", "08:00:00")},
    };
    for (const Case &c : cases) {
        RecordFolder folder;
        const QString path = folder.write(crlf(std::vector<std::string>{
            stationLine("00100201", "1", "1.2.2020", "08:00:00"),
            stationLine("00200201", "1", "1.2.2020", "08:00:00"), c.third,
            stationLine("00300201", "1", "1.2.2020", "08:00:00")}));
        StructureModel model;
        RecordingObserver observer;
        const StructureResult r = model.LoadStructure(path, &observer);
        EXPECT_EQ(r.outcome, StructureResult::Loaded) << c.name;
        EXPECT_EQ(r.damaged.count(), 1) << c.name;
        // The last status text counts the damaged lines and names the first one, numbering lines
        // from 1.
        EXPECT_EQ(observer.texts.last(), "Done.  1 line(s) could not be read: Line 3: The record key is not valid")
            << c.name;
        // The net whose readings start after it is there too.
        EXPECT_EQ(model.NetCount(), 3) << c.name;
        // Both indexes stay usable, and the line index records the unreadable line as one keyless
        // run.
        EXPECT_TRUE(model.dayIndex().isUsable()) << c.name;
        EXPECT_TRUE(model.lineIndex().isUsable()) << c.name;
        EXPECT_EQ(model.lineIndex().keylessRuns().size(), 1u) << c.name;
    }
}

TEST(LoadStructure, SkipsEmptyLinesAndLeavesOutALastLineWithoutLf)
{
    RecordFolder folder;
    StructureModel model;
    // The empty third line is neither damage nor a record, so three records and three variables
    // remain.
    const QString emptyThird = folder.write(
        crlf(std::vector<std::string>{stationLine("00100201", "1", "1.2.2020", "08:00:00"),
                                      stationLine("00100202", "1", "1.2.2020", "08:00:00"), "",
                                      stationLine("00100203", "1", "1.2.2020", "08:00:00")}) + "\n",
        "a.csv");
    const StructureResult skipped = model.LoadStructure(emptyThird);
    ASSERT_EQ(skipped.outcome, StructureResult::Loaded);
    EXPECT_EQ(model.VariableCount(), 3);
    EXPECT_TRUE(skipped.damaged.empty());
    EXPECT_EQ(skipped.records, 3);
    EXPECT_TRUE(model.dayIndex().isUsable());

    // The station writes the view file while the viewer may read it: the last line may
    // end anywhere, even inside its key ("0010020" would be no key at all).
    const std::string first = stationLine("00100201", "1", "1.2.2020", "08:00:00") + "\r\n";
    const std::string whole = stationLine("00100202", "1", "2.2.2020", "08:00:00");
    // The last line is cut 7 bytes in (inside its key), at 40 bytes, 12 bytes before its end, and
    // not at all but left without its line end. Each time it is left out, so the day index ends at
    // the first line's end.
    for (std::size_t cut : {std::size_t(7), std::size_t(40), whole.size() - 12, whole.size()}) {
        const QString noLf = folder.write(first + whole.substr(0, cut), "b.csv");
        const StructureResult r = model.LoadStructure(noLf);
        ASSERT_EQ(r.outcome, StructureResult::Loaded) << cut;
        EXPECT_EQ(r.lines, 1) << cut;
        EXPECT_EQ(model.VariableCount(), 1) << cut;
        EXPECT_TRUE(model.dayIndex().isUsable()) << cut;
        EXPECT_EQ(model.dayIndex().endOffset(), static_cast<std::int64_t>(first.size())) << cut;
    }
}

// A lone CR ends a line, as the settings reader takes it: a file written with CR alone,
// and a CR among CR LF ends.
TEST(LoadStructure, TakesALoneCrAsALineEnd)
{
    std::vector<std::string> lines;
    // Twelve hourly readings alternate between two variables. Hours 0 to 5 fall on 1.2 and hours 6
    // to 11 on 2.2, and hours below 10 get a leading zero.
    for (int h = 0; h < 12; ++h)
        lines.push_back(stationLine(h % 2 ? "00100201" : "00100202", std::to_string(h), h < 6 ? "1.2.2020" : "2.2.2020",
                                    (h < 10 ? "0" : "") + std::to_string(h) + ":00:00"));
    std::string crOnly;
    for (const std::string &line : lines)
        crOnly += line + "\r";
    std::string mixed = crlf(lines);
    // Only the line end after the 04:00:00 line becomes a lone CR; the others stay CR LF.
    mixed.replace(mixed.find("\r\n", mixed.find("04:00:00")), 2, "\r");
    for (const std::string &bytes : {crOnly, mixed}) {
        RecordFolder folder;
        StructureModel model;
        const StructureResult r = model.LoadStructure(folder.write(bytes));
        ASSERT_EQ(r.outcome, StructureResult::Loaded);
        EXPECT_EQ(r.records, 12);
        EXPECT_TRUE(r.damaged.empty());
        EXPECT_EQ(model.VariableTable[0].Rows + model.VariableTable[1].Rows, 12);
        ASSERT_TRUE(model.dayIndex().isUsable());
        // The second pass reads 2.2 through the index the structure pass built. It gives six rows,
        // and hour 11 is odd, so its value falls under 00100201 (the first column key) and
        // 00100202's column is empty.
        const PassResult second = LoadDeviceRecords(ContextOf(model), "001002", [] {
            TColumnKeys keys;
            keys.AddColumnKey("00100201");
            keys.AddColumnKey("00100202");
            return keys;
        }(), QDate(2020, 2, 2), QDate(2020, 2, 2));
        EXPECT_EQ(second.ShownRows, 6);
        EXPECT_EQ(second.outcome.kind, PassOutcome::Done);
        EXPECT_EQ(second.rows[5], (QStringList{"2.2.2020", "11:00:00", "11", ""}));
    }
}

// A file picked by mistake holds no record line: it says so, naming how many lines it
// could not read; a file of empty lines holds no data.
TEST(LoadStructure, AFileWithoutRecordLinesSaysSo)
{
    RecordFolder folder;
    StructureModel model;
    // None of the three comma lines is a record. The message names the file and the count of lines
    // it could not read.
    const QString commas = folder.write("Date,Meter,Energy\r\n1.2.2020,Alpha,12.5\r\n2.2.2020,Alpha,13\r\n", "other.csv");
    RecordingObserver observer;
    const StructureResult r = model.LoadStructure(commas, &observer);
    EXPECT_EQ(r.outcome, StructureResult::NoData);
    EXPECT_EQ(r.message, commas + " holds no record lines (3 line(s) could not be read)");
    EXPECT_EQ(observer.texts.last(), r.message);
    EXPECT_EQ(model.NetCount(), 0);
}

// A file cut under the pass: the status bar says so instead of keeping the last progress.
TEST(LoadStructure, AFileCutWhileReadSaysSoInTheStatusBar)
{
    RecordFolder folder;
    std::string bytes;
    // Three windows of the reader, so the cut meets a mapped window.
    while (bytes.size() < 3 * LineReader::DefaultMapWindow)
        bytes += stationLine("00100201", "1", "1.2.2020", "08:00:00") + "\r\n";
    const QString path = folder.write(bytes);
    class Cutter : public RecordingObserver {
    public:
        QString path;
        // The cut happens on the first "Opening" progress text, in the middle of the pass. The
        // size check keeps later texts from cutting again.
        void statusText(const QString &text) override
        {
            RecordingObserver::statusText(text);
            if (text.startsWith("Opening") && QFileInfo(path).size() > 100)
                QFile::resize(path, 100);
        }
    } observer;
    observer.path = path;
    StructureModel model;
    const StructureResult r = model.LoadStructure(path, &observer);
    ASSERT_EQ(r.outcome, StructureResult::Damaged);
    EXPECT_TRUE(r.message.startsWith("Damaged file\nLine ")) << r.message.toStdString();
    // The status bar shows the message with each newline turned into two spaces.
    EXPECT_EQ(observer.texts.last(), QString(r.message).replace('\n', "  "));
    // The next file opens as any other.
    RecordingObserver next;
    // A load after the damaged one succeeds on the same model, so the failed pass leaves no state
    // that blocks it.
    EXPECT_EQ(model.LoadStructure(folder.write(crlf(std::vector<std::string>{stationLine("00100201", "1", "1.2.2020", "08:00:00")}), "next.csv"), &next).outcome,
              StructureResult::Loaded);
    EXPECT_EQ(next.texts.last(), "Done.");
}

TEST(LoadStructure, GoesOnAroundLinesItCannotReadAndSkipsAByteOrderMark)
{
    RecordFolder folder;
    StructureModel model;
    const std::string good = stationLine("00100201", "1", "1.2.2020", "08:00:00") + "\r\n";
    const std::string late = stationLine("00100201", "2", "3.2.2020", "08:00:00") + "\r\n";
    RecordingObserver observer;
    const StructureResult r = model.LoadStructure(
        folder.write(good + "00100202\t" + std::string(LineReader::MaxLineLength, 'x') + "\r\n"
                         + stationLine("00100203", "1", "31.2.2020", "08:00:00") + "\r\n" + late,
                     "long.csv"),
        &observer);
    EXPECT_EQ(r.outcome, StructureResult::Loaded);
    EXPECT_EQ(r.lines, 4);
    EXPECT_EQ(r.damaged.count(), 2);
    EXPECT_EQ(observer.texts.last(), "Done.  2 line(s) could not be read: Line 2: The line is too long; \u2026");
    // Names are never taken from a line too long to read; one with a bad date has them.
    EXPECT_EQ(variableNames(model), (std::vector<QString>{"Energy[kWh]", "Energy[kWh]"}));
    // The too-long line never creates 00100202. The bad-date line does create 00100203, whose
    // default name is also Energy[kWh]. Variable 0 counts the good and the late reading.
    EXPECT_EQ(model.FindVariable(1, 2, 2), -1);
    EXPECT_EQ(model.VariableTable[0].Rows, 2);
    // The indexes read around both lines.
    EXPECT_TRUE(model.dayIndex().isUsable());
    // Both unreadable lines are counted as undated in the day index.
    EXPECT_EQ(model.dayIndex().undatedCount(), 2);
    EXPECT_TRUE(model.lineIndex().isUsable());

    const StructureResult bom = model.LoadStructure(folder.write("\xEF\xBB\xBF" + good, "bom.csv"));
    EXPECT_EQ(bom.outcome, StructureResult::Loaded);
    EXPECT_EQ(model.VariableCount(), 1);
    // The three-byte byte order mark is skipped, so the first day starts at offset 3.
    EXPECT_EQ(model.dayIndex().days().front().offset, 3);
}

TEST(LoadStructure, RefusesAFileThatIsNoRegularFile)
{
    FastClock clock;
    StructureModel model;
    const StructureResult r = model.LoadStructure(QStringLiteral("/dev/zero"));
    EXPECT_EQ(r.outcome, StructureResult::CannotOpen);
    EXPECT_EQ(r.message, "Cannot open file\n/dev/zero is not a record file: it is no regular file");
    // sleptMs of 0 shows the refusal came without any sleep.
    EXPECT_EQ(clock.sleptMs(), 0);
}

TEST(LoadStructure, EmptyFileHasNoDataAndAFailedOpenKeepsThePreviousFile)
{
    FastClock clock;
    RecordFolder folder;
    StructureModel model;
    const QString good = folder.write(crlf(std::vector<std::string>{
                                          stationLine("00100201", "1", "1.2.2020", "08:00:00")}),
                                      "good.csv");
    ASSERT_EQ(model.LoadStructure(good).outcome, StructureResult::Loaded);

    // A file that cannot be opened leaves the previous model, its current file and its day index
    // in place.
    const StructureResult missing = model.LoadStructure(folder.path("missing.csv"));
    EXPECT_EQ(missing.outcome, StructureResult::CannotOpen);
    EXPECT_EQ(missing.message, "Cannot open file");
    EXPECT_EQ(model.CurrentDataFile(), good);
    EXPECT_EQ(model.VariableCount(), 1);
    EXPECT_TRUE(model.dayIndex().isUsable());

    // An empty file and one of line ends only are both NoData. Unlike a failed open, they replace
    // the model: no nets remain and the current file becomes empty.csv.
    for (const std::string &bytes : {std::string(), std::string("\r\n\n\r\n")}) {
        RecordingObserver observer;
        const StructureResult empty = model.LoadStructure(folder.write(bytes, "empty.csv"), &observer);
        EXPECT_EQ(empty.outcome, StructureResult::NoData);
        EXPECT_EQ(empty.message, "The file contains no data");
        EXPECT_EQ(observer.texts.last(), "Done.");
        EXPECT_EQ(model.NetCount(), 0);
        EXPECT_EQ(model.CurrentDataFile(), folder.path("empty.csv"));
    }
}

TEST(LoadStructure, ShowsProgressEveryThousandLinesAndStopsWhenClosing)
{
    RecordFolder folder;
    std::vector<std::string> lines;
    for (int i = 0; i < 2500; ++i)
        lines.push_back(stationLine(i % 2 ? "00100201" : "00100202", "1", "1.2.2020", "08:00:00"));
    const QString path = folder.write(crlf(lines));
    RecordingObserver observer;
    StructureModel model;
    ASSERT_EQ(model.LoadStructure(path, &observer).outcome, StructureResult::Loaded);
    // 2500 records give progress texts at 1000 and 2000, between the opening blank and "Done.".
    EXPECT_EQ(observer.texts,
              QStringList({"", "Opening 1 Net(s), 1 Device(s), 2 Value(s), 1000 Record(s)",
                           "Opening 1 Net(s), 1 Device(s), 2 Value(s), 2000 Record(s)", "Done."}));
    EXPECT_EQ(observer.events, 2);

    // With closing already set, the load stops before reading. It reports Cancelled with no
    // message and only the blank text, and the previous load's day index is no longer usable.
    CancelFlag closing;
    closing.set();
    RecordingObserver quiet;
    const StructureResult r = model.LoadStructure(path, &quiet, &closing);
    EXPECT_EQ(r.outcome, StructureResult::Cancelled);
    EXPECT_TRUE(r.message.isEmpty());
    EXPECT_EQ(quiet.texts, QStringList({""}));
    EXPECT_FALSE(model.dayIndex().isUsable());
}

TEST(LoadStructure, HasNoCapOnNetsDevicesOrVariables)
{
    // 60 nets of 50 devices with 20 variables: more than 50 nets, 2500 devices and
    // 50000 variables.
    std::string bytes;
    // 60 × 50 × 20 = 60000 variables, so the last key is found at index 59999 in file order.
    for (int net = 1; net <= 60; ++net)
        for (int dev = 1; dev <= 50; ++dev)
            for (int var = 1; var <= 20; ++var)
                bytes += stationLine(VariableKey(net, dev, var).toStdString(), "1", "1.2.2020", "08:00:00") + "\r\n";
    RecordFolder folder;
    StructureModel model;
    ASSERT_EQ(model.LoadStructure(folder.write(bytes)).outcome, StructureResult::Loaded);
    EXPECT_EQ(model.NetCount(), 60);
    EXPECT_EQ(model.DeviceCount(), 3000);
    EXPECT_EQ(model.VariableCount(), 60000);
    EXPECT_EQ(model.FindVariable(60, 50, 20), 59999);
}

TEST(LoadStructure, IndexesTheStartOfEachDay)
{
    const std::vector<std::string> lines = {
        stationLine("00100201", "1", "1.2.2020", "08:00:00"),
        stationLine("00100201", "1", "1.2.2020", "09:00:00"),
        stationLine("00100201", "1", "02.2.2020", "08:00:00"),
        stationLine("00100201", "1", "5.2.2020", "08:00:00"),
    };
    const std::string bytes = crlf(lines);
    RecordFolder folder;
    StructureModel model;
    ASSERT_EQ(model.LoadStructure(folder.write(bytes)).outcome, StructureResult::Loaded);
    const DayIndex &index = model.dayIndex();
    ASSERT_TRUE(index.isUsable());
    ASSERT_EQ(index.days().size(), 3u);
    // Each line takes its length plus 2 for CR LF. The third line's "02.2.2020" is one byte
    // longer, so it ends at 3 * len + 1, which is where the 2.2 range ends.
    const std::int64_t len = static_cast<std::int64_t>(lines[0].size() + 2);
    EXPECT_EQ(index.days()[1].day, DayNumber(QDate(2020, 2, 2)));
    EXPECT_EQ(index.days()[1].offset, 2 * len);
    EXPECT_EQ(index.days()[1].lineNumber, 3);
    std::vector<DayIndex::Range> r;
    ASSERT_TRUE(index.ranges(DayNumber(QDate(2020, 2, 2)), DayNumber(QDate(2020, 2, 4)), r));
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].begin, 2 * len);
    EXPECT_EQ(r[0].end, 3 * len + 1);   // the third line's day has a leading zero
    EXPECT_EQ(r[0].firstLine, 3);
    // Days past the last one are no failure: ranges returns true with no range.
    ASSERT_TRUE(index.ranges(DayNumber(QDate(2020, 2, 6)), DayNumber(QDate(2020, 2, 9)), r));
    EXPECT_TRUE(r.empty());

    int first = 0, last = 0;
    ASSERT_TRUE(index.dayRange(first, last));
    EXPECT_EQ(first, DayNumber(QDate(2020, 2, 1)));
    EXPECT_EQ(last, DayNumber(QDate(2020, 2, 5)));

    // A day that comes back after later ones: kept apart from the ordered bulk, which
    // gives the first and last day; the index stays usable and reads either.
    RecordFolder other;
    const std::vector<std::string> back = {lines[2], lines[2], lines[0], lines[3]};
    ASSERT_EQ(model.LoadStructure(other.write(crlf(back))).outcome, StructureResult::Loaded);
    ASSERT_TRUE(model.dayIndex().isUsable());
    ASSERT_EQ(model.dayIndex().oddLines().size(), 1u);
    EXPECT_EQ(model.dayIndex().oddLines()[0].lineNumber, 3);
    EXPECT_EQ(model.dayIndex().oddLineCount(), 1);
    ASSERT_TRUE(model.dayIndex().dayRange(first, last));
    EXPECT_EQ(first, DayNumber(QDate(2020, 2, 2)));
    EXPECT_EQ(last, DayNumber(QDate(2020, 2, 5)));
    ASSERT_TRUE(model.dayIndex().ranges(DayNumber(QDate(2020, 2, 1)), DayNumber(QDate(2020, 2, 1)), r));
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].firstLine, 3);
    ASSERT_TRUE(model.dayIndex().ranges(DayNumber(QDate(2020, 2, 1)), DayNumber(QDate(2020, 2, 9)), r));
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].begin, 0);
    EXPECT_EQ(r[0].firstLine, 1);
    ASSERT_TRUE(model.dayIndex().ranges(DayNumber(QDate(2020, 2, 2)), DayNumber(QDate(2020, 2, 2)), r));
    ASSERT_EQ(r.size(), 1u);
    // 2.2 alone ends after the two 2.2 lines, each the length of lines[2] plus 2.
    EXPECT_EQ(r[0].end, 2 * static_cast<std::int64_t>(lines[2].size() + 2));
}

// Date texts of one length that differ in their first, a middle or their last byte each
// start a day of their own (the pass compares a line's date text with the last one's).
TEST(LoadStructure, DateTextsOfOneLengthDifferingAnywhereAreDaysApart)
{
    // Each neighbouring pair of dates differs in one place. 1.2 to 1.3 changes a middle byte, 2020
    // to 2021 the last, 1 to 2 the first, and the ten-byte dates repeat this, so all eight dates
    // start days of their own.
    const std::vector<std::string> dates = {"1.2.2020", "1.3.2020", "1.3.2021", "2.3.2021",
                                            "10.10.2021", "10.11.2021", "11.11.2021", "11.11.2022"};
    std::vector<std::string> lines;
    for (const std::string &date : dates)
        lines.push_back(stationLine("00100201", "1", date, "08:00:00"));
    RecordFolder folder;
    StructureModel model;
    ASSERT_EQ(model.LoadStructure(folder.write(crlf(lines))).outcome, StructureResult::Loaded);
    const DayIndex &index = model.dayIndex();
    ASSERT_TRUE(index.isUsable());
    ASSERT_EQ(index.days().size(), dates.size());
    EXPECT_EQ(index.days()[1].day, DayNumber(QDate(2020, 3, 1)));
    EXPECT_EQ(index.days()[2].day, DayNumber(QDate(2021, 3, 1)));
    EXPECT_EQ(index.days()[3].day, DayNumber(QDate(2021, 3, 2)));
    EXPECT_EQ(index.days()[7].day, DayNumber(QDate(2022, 11, 11)));
}

TEST(LoadStructure, KeepsTheDayIndexAroundLinesWithoutAReadableDate)
{
    const std::vector<std::string> lines = {
        stationLine("00100201", "1", "1.2.2020", "08:00:00"),
        stationLine("00100202", "1", "45.45.2025", "08:00:00"),
        stationLine("00100201", "2", "2.2.2020", "08:00:00"),
        stationLine("00100201", "3", "", "08:00:00"),
        stationLine("00100201", "4", "3.2.2020", "08:00:00"),
    };
    RecordFolder folder;
    StructureModel model;
    ASSERT_EQ(model.LoadStructure(folder.write(crlf(lines))).outcome, StructureResult::Loaded);
    const DayIndex &index = model.dayIndex();
    ASSERT_TRUE(index.isUsable());
    EXPECT_EQ(index.days().size(), 3u);
    ASSERT_EQ(index.undatedCount(), 2);
    EXPECT_EQ(index.undatedLines()[0].lineNumber, 2);
    EXPECT_EQ(index.undatedLines()[1].lineNumber, 4);
    EXPECT_EQ(index.undatedLines()[0].offset, static_cast<std::int64_t>(lines[0].size() + 2));
}
