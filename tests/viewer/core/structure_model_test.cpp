// The structure pass: the model of nets, devices and variables, names and overrides,
// failures, and the day index it builds in the same read.
#include "viewer/core/structure_model.h"

#include "common/ini_file.h"
#include "common/lang.h"
#include "support/fast_clock.h"
#include "support/qt_print.h"
#include "viewer/core/viewer_test_files.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

using namespace viewer_test;

namespace {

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
    EXPECT_EQ(r.lines, 6);
    EXPECT_EQ(model.CurrentDataFile(), path);
    EXPECT_EQ(model.RootName, "Project");
    ASSERT_EQ(model.NetCount(), 3);
    EXPECT_EQ(model.NetTable[0].Name, "Net A");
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
    EXPECT_EQ(model.NetTable[0].Devices, std::vector<int>({0}));
    EXPECT_EQ(model.DeviceTable[0].Variables, std::vector<int>({0, 1}));
    EXPECT_EQ(model.VariableTable[3].DeviceIndex, 2);
}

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
    EXPECT_EQ(ini.ReadString("Nets", "002", ""), "Other net");
    EXPECT_EQ(ini.ReadString("Nets", "001", ""), "My net");
    // Device and variable names are read, never written back.
    EXPECT_FALSE(ini.ValueExists("Devices", "002002"));
    EXPECT_FALSE(ini.ValueExists("Variables", "00200201"));
}

TEST(LoadStructure, ReportsDamagedFilesWithLineAndCauseAndKeepsWhatItRead)
{
    struct Case { const char *name; std::string third; };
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
        const StructureResult r = model.LoadStructure(path);
        EXPECT_EQ(r.outcome, StructureResult::Damaged) << c.name;
        EXPECT_EQ(r.damagedLine, 3) << c.name;
        EXPECT_EQ(r.message, "Damaged file\nLine 3: The record key is not valid") << c.name;
        EXPECT_EQ(model.NetCount(), 2) << c.name;
        EXPECT_FALSE(model.dayIndex().isUsable()) << c.name;
    }
}

TEST(LoadStructure, StopsAtTheFirstEmptyLineAndLeavesOutALastLineWithoutLf)
{
    RecordFolder folder;
    StructureModel model;
    const QString emptyThird = folder.write(
        crlf(std::vector<std::string>{stationLine("00100201", "1", "1.2.2020", "08:00:00"),
                                      stationLine("00100202", "1", "1.2.2020", "08:00:00"), "",
                                      stationLine("00100203", "1", "1.2.2020", "08:00:00")}),
        "a.csv");
    ASSERT_EQ(model.LoadStructure(emptyThird).outcome, StructureResult::Loaded);
    EXPECT_EQ(model.VariableCount(), 2);

    // The station writes the view file while the viewer may read it: the last line may
    // end anywhere, even inside its key ("0010020" would be no key at all).
    const std::string first = stationLine("00100201", "1", "1.2.2020", "08:00:00") + "\r\n";
    const std::string whole = stationLine("00100202", "1", "2.2.2020", "08:00:00");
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
    EXPECT_EQ(model.FindVariable(1, 2, 2), -1);
    EXPECT_EQ(model.VariableTable[0].Rows, 2);
    // The indexes read around both lines.
    EXPECT_TRUE(model.dayIndex().isUsable());
    EXPECT_EQ(model.dayIndex().undatedCount(), 2);
    EXPECT_TRUE(model.lineIndex().isUsable());

    const StructureResult bom = model.LoadStructure(folder.write("\xEF\xBB\xBF" + good, "bom.csv"));
    EXPECT_EQ(bom.outcome, StructureResult::Loaded);
    EXPECT_EQ(model.VariableCount(), 1);
    EXPECT_EQ(model.dayIndex().days().front().offset, 3);
}

TEST(LoadStructure, RefusesAFileThatIsNoRegularFile)
{
    FastClock clock;
    StructureModel model;
    const StructureResult r = model.LoadStructure(QStringLiteral("/dev/zero"));
    EXPECT_EQ(r.outcome, StructureResult::CannotOpen);
    EXPECT_EQ(r.message, "Cannot open file\n/dev/zero is not a record file: it is no regular file");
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

    const StructureResult missing = model.LoadStructure(folder.path("missing.csv"));
    EXPECT_EQ(missing.outcome, StructureResult::CannotOpen);
    EXPECT_EQ(missing.message, "Cannot open file");
    EXPECT_EQ(model.CurrentDataFile(), good);
    EXPECT_EQ(model.VariableCount(), 1);
    EXPECT_TRUE(model.dayIndex().isUsable());

    for (const std::string &bytes : {std::string(), std::string("\r\n") + stationLine("00100201", "1", "1.2.2020", "08:00:00")}) {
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
    EXPECT_EQ(observer.texts,
              QStringList({"", "Opening 1 Net(s), 1 Device(s), 2 Value(s), 1000 Record(s)",
                           "Opening 1 Net(s), 1 Device(s), 2 Value(s), 2000 Record(s)", "Done."}));
    EXPECT_EQ(observer.events, 2);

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
    const std::int64_t len = static_cast<std::int64_t>(lines[0].size() + 2);
    EXPECT_EQ(index.days()[1].day, DayNumber(QDate(2020, 2, 2)));
    EXPECT_EQ(index.days()[1].offset, 2 * len);
    EXPECT_EQ(index.days()[1].lineNumber, 3);
    DayIndex::Range r;
    ASSERT_TRUE(index.range(DayNumber(QDate(2020, 2, 2)), DayNumber(QDate(2020, 2, 4)), r));
    EXPECT_EQ(r.begin, 2 * len);
    EXPECT_EQ(r.end, 3 * len + 1);   // the third line's day has a leading zero
    ASSERT_TRUE(index.range(DayNumber(QDate(2020, 2, 6)), DayNumber(QDate(2020, 2, 9)), r));
    EXPECT_EQ(r.begin, r.end);

    int first = 0, last = 0;
    ASSERT_TRUE(index.dayRange(first, last));
    EXPECT_EQ(first, DayNumber(QDate(2020, 2, 1)));
    EXPECT_EQ(last, DayNumber(QDate(2020, 2, 5)));

    // A day that comes back after a later one: the file is out of order.
    RecordFolder other;
    ASSERT_EQ(model.LoadStructure(other.write(crlf(std::vector<std::string>{lines[2], lines[0]})))
                  .outcome,
              StructureResult::Loaded);
    EXPECT_FALSE(model.dayIndex().isUsable());
    // It still knows the file's first and last day.
    ASSERT_TRUE(model.dayIndex().dayRange(first, last));
    EXPECT_EQ(first, DayNumber(QDate(2020, 2, 1)));
    EXPECT_EQ(last, DayNumber(QDate(2020, 2, 2)));
}

// Date texts of one length that differ in their first, a middle or their last byte each
// start a day of their own (the pass compares a line's date text with the last one's).
TEST(LoadStructure, DateTextsOfOneLengthDifferingAnywhereAreDaysApart)
{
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
