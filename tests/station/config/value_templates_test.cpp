// Value templates: the exact bytes written, reading them back, C integer counts, templates
// refused whole (counts that disagree, lines of another shape, multipliers), CR LF or LF,
// and applying a template to a list of devices.
#include "station/config/value_templates.h"

#include "config_fixture.h"
#include "station/config/value_table.h"
#include "station/station_test_helpers.h"
#include "support/hang_guard.h"
#include "support/unreadable_files.h"

#include <QFileInfo>

using namespace test_support;
using namespace station_config;

using config_test::Keys;
using config_test::Sections;
using config_test::SettingsFixture;

namespace {

// Builds a variable with fixed Function, VIF, DIF, Storage and Tariff, and a ValueText of "123".
// The tests can then check which fields a template carries and that the read value is not among
// them.
TMBusValue value(const char *name, bool enabled, const char *unit, const char *multiplier, const char *module = "")
{
    TMBusValue v;
    v.Name = QString::fromUtf8(name);
    v.Enabled = enabled;
    v.Unit = QString::fromUtf8(unit);
    v.Multiplier = QString::fromUtf8(multiplier);
    v.Function = "Inst";
    v.VIF = "06";
    v.DIF = "04";
    v.Storage = "0";
    v.Tariff = "-";
    v.Module = QString::fromUtf8(module);
    v.ValueText = "123";
    return v;
}

TEST(ValueTemplate, GoldenBytes)
{
    // The third name holds a tab and a CR LF, either of which would break the tab-separated line.
    const std::vector<TMBusValue> values = {value("Energy", true, "kWh", "1"),
                                            value("Teplota vstupu", false, "°C", "0,1", "1"),
                                            value("Bad\tname\r\nhere", true, "m3", "0.01")};
    // The header carries the count. Each variable then takes two lines. The first holds its
    // two-digit number, 1 or 0 for enabled, the name, an empty field, the unit, the multiplier,
    // then Function, VIF, DIF, Storage and Tariff. The second holds the Module. Every line ends in
    // CR LF. The degree sign is written as UTF-8, and the tab, CR and LF in the third name each
    // become one space.
    const QByteArray expected =
        "***MBusValuesTemplate***3\r\n"
        "01\t1\tEnergy\t\tkWh\t1\tInst\t06\t04\t0\t-\r\n"
        "\r\n"
        "02\t0\tTeplota vstupu\t\t\xC2\xB0" "C\t0,1\tInst\t06\t04\t0\t-\r\n"
        "1\r\n"
        "03\t1\tBad name  here\t\tm3\t0.01\tInst\t06\t04\t0\t-\r\n"
        "\r\n";
    EXPECT_EQ(FormatValueTemplate(values), expected);
}

TEST(ValueTemplate, TwelveVariablesNumberedFrom01To12)
{
    std::vector<TMBusValue> values(12, value("V", true, "u", "1"));
    // Splitting on LF leaves the CR at the end of each line, and leaves one empty element after
    // the final LF.
    const QList<QByteArray> lines = FormatValueTemplate(values).split('\n');
    EXPECT_EQ(lines[0], "***MBusValuesTemplate***12\r");
    EXPECT_TRUE(lines[1].startsWith("01\t"));
    // Twelve variables of two lines each follow the header. The twelfth variable's first line is
    // therefore at 1 + 2 × 11 = 23, and there are 26 elements in all, counting the empty one at
    // the end.
    EXPECT_TRUE(lines[23].startsWith("12\t"));
    EXPECT_EQ(lines.size(), 1 + 24 + 1);
}

TEST_F(SettingsFixture, RoundTripGivesTheSameVariablesWithoutValues)
{
    load();
    // The non-ASCII name and the comma multiplier must survive the round trip unchanged.
    const std::vector<TMBusValue> values = {value("Energy", true, "kWh", "1", "0"),
                                            value("Průtok", false, "m3/h", "0,001", "2")};
    const QString path = folder.path("heat.mbvaltempl");
    ASSERT_TRUE(SaveValueTemplate(path, values));
    std::vector<TMBusValue> read;
    QString error;
    ASSERT_TRUE(LoadValueTemplate(path, read, &error)) << error.toStdString();
    ASSERT_EQ(read.size(), 2u);
    for (size_t i = 0; i < read.size(); ++i) {
        EXPECT_EQ(read[i].Name, values[i].Name);
        EXPECT_EQ(read[i].Enabled, values[i].Enabled);
        EXPECT_EQ(read[i].Unit, values[i].Unit);
        EXPECT_EQ(read[i].Multiplier, values[i].Multiplier);
        EXPECT_EQ(read[i].Function, values[i].Function);
        EXPECT_EQ(read[i].VIF, values[i].VIF);
        EXPECT_EQ(read[i].DIF, values[i].DIF);
        EXPECT_EQ(read[i].Storage, values[i].Storage);
        EXPECT_EQ(read[i].Tariff, values[i].Tariff);
        EXPECT_EQ(read[i].Module, values[i].Module);
        // ValueText "123" is never written, so it reads back empty.
        EXPECT_TRUE(read[i].ValueText.isEmpty());
    }
}

// A template of `held` variables named V01... whose header announces `count`.
QByteArray templateBytes(const QByteArray &count, int held, const QByteArray &end = "\r\n")
{
    // An empty count gives a header with no number. The end argument sets the line end used for
    // every line.
    QByteArray out = "***MBusValuesTemplate***" + count + end;
    for (int i = 1; i <= held; ++i) {
        // The number is padded to two digits, so 7 becomes "07". From 10 upwards it stays as it
        // is, for example "999".
        const QByteArray n = QByteArray::number(i).rightJustified(2, '0');
        // Each variable is a field line followed by a module line holding "0".
        out += n + "\t1\tV" + n + "\t\tkWh\t0,001\tInst\t06\t04\t0\t-" + end + "0" + end;
    }
    return out;
}

// One ParseValueTemplate case. The count is the expected list size when the template is accepted,
// and line is the prefix the error must start with when it is refused.
struct ReadCase {
    const char *name;
    QByteArray bytes;
    int count;  // -1: refused
    const char *line = "";  // the line a refusal names
};

class TemplateRead : public ::testing::TestWithParam<ReadCase> {};

// A template is taken whole or not at all: one that disagrees with its count or holds a
// line of another shape is refused with the line named, and the list stays as it was.
TEST_P(TemplateRead, TakesTheWholeTemplateOrNothing)
{
    const ReadCase &c = GetParam();
    // The list starts with four "Old" variables, so a refusal can be seen leaving both the size
    // and the contents untouched.
    std::vector<TMBusValue> values(4, value("Old", true, "x", "1"));
    QString error;
    EXPECT_EQ(ParseValueTemplate(c.bytes, values, &error), c.count >= 0);
    EXPECT_EQ(static_cast<int>(values.size()), c.count >= 0 ? c.count : 4);
    EXPECT_EQ(error.isEmpty(), c.count >= 0);
    if (c.count < 0) {
        EXPECT_EQ(values[0].Name, "Old");
        if (*c.line) {
            // The error starts with the line it names, counted from 1 at the header.
            EXPECT_TRUE(error.startsWith(QLatin1String(c.line) + ':')) << error.toStdString();
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Files, TemplateRead,
    ::testing::Values(
        ReadCase{"lf", "***MBusValuesTemplate***1\n01\t1\tA\t\tu\t1\t\t\t\t\t\nm\n", 1},
        ReadCase{"lastModuleWithoutLineEnd", "***MBusValuesTemplate***1\r\n01\t1\tA\t\tu\t1\t\t\t\t\t\r\nm", 1},
        ReadCase{"trailingBlankLines", templateBytes("2", 2) + "\r\n  \r\n", 2},
        ReadCase{"octal", templateBytes("010", 8), 8},
        ReadCase{"hex", templateBytes("0x0A", 10), 10},
        ReadCase{"zero", "***MBusValuesTemplate***0\r\n", 0},
        ReadCase{"max", templateBytes("999", 999), 999},
        ReadCase{"wrongHeader", "***MBusValueTemplate***1\r\n01\t1\tA\r\n", -1},
        ReadCase{"noNumber", "***MBusValuesTemplate***x\r\n", -1, "Line 1"},
        ReadCase{"negative", "***MBusValuesTemplate***-1\r\n", -1},
        ReadCase{"tooMany", "***MBusValuesTemplate***1000\r\n", -1},
        ReadCase{"huge", "***MBusValuesTemplate***99999999999999999999\r\n", -1},
        ReadCase{"empty", "", -1},
        ReadCase{"countLargerThanHeld", templateBytes("20", 5), -1, "Line 12"},
        ReadCase{"countSmallerThanHeld", templateBytes("2", 5), -1, "Line 6"},
        ReadCase{"noCountLine", templateBytes("", 3), -1, "Line 1"},
        ReadCase{"crOnly", templateBytes("3", 3, "\r"), -1, "Line 1"},
        ReadCase{"countWithJunk", templateBytes("2 x", 2), -1, "Line 1"},
        ReadCase{"oneJunkLine", "***MBusValuesTemplate***999\r\njunk\r\n", -1, "Line 2"},
        ReadCase{"moduleMissing", "***MBusValuesTemplate***1\r\n01\t1\tA\t\tu\t1\t\t\t\t\t\r\n", -1, "Line 3"},
        ReadCase{"tabInName", "***MBusValuesTemplate***1\r\n01\t1\tA\tB\t\tu\t1\t\t\t\t\t\r\nm\r\n", -1, "Line 2"},
        ReadCase{"tabInModule", "***MBusValuesTemplate***1\r\n01\t1\tA\t\tu\t1\t\t\t\t\t\r\nm\tx\r\n", -1,
                 "Line 3"},
        ReadCase{"multiplierSmallest", "***MBusValuesTemplate***1\r\n01\t1\tA\t\tu\t1e-27\t\t\t\t\t\r\nm\r\n", 1},
        ReadCase{"multiplierLargest", "***MBusValuesTemplate***1\r\n01\t1\tA\t\tu\t1e27\t\t\t\t\t\r\nm\r\n", 1},
        ReadCase{"multiplierTooSmall", "***MBusValuesTemplate***1\r\n01\t1\tA\t\tu\t1e-28\t\t\t\t\t\r\nm\r\n", -1,
                 "Line 2"},
        ReadCase{"multiplierTooLarge", "***MBusValuesTemplate***1\r\n01\t1\tA\t\tu\t1e28\t\t\t\t\t\r\nm\r\n", -1,
                 "Line 2"},
        ReadCase{"multiplierZero", "***MBusValuesTemplate***1\r\n01\t1\tA\t\tu\t0\t\t\t\t\t\r\nm\r\n", -1, "Line 2"},
        ReadCase{"multiplierText", templateBytes("2", 1) + "02\t1\tB\t\tu\tabc\t\t\t\t\t\r\nm\r\n", -1, "Line 4"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(ValueTemplate, EnabledMeansExactlyOne)
{
    std::vector<TMBusValue> values;
    // An Enabled field of "2" reads as disabled, so only "1" enables. The second variable's module
    // line is empty.
    ASSERT_TRUE(ParseValueTemplate("***MBusValuesTemplate***2\r\n01\t2\tA\t\tu\t1\t\t\t\t\t\r\nm\r\n"
                                   "02\t1\tB\t\tu\t1\t\t\t\t\t\r\n\r\n",
                                   values));
    ASSERT_EQ(values.size(), 2u);
    EXPECT_FALSE(values[0].Enabled);
    EXPECT_EQ(values[0].Name, "A");
    EXPECT_EQ(values[0].Module, "m");
    EXPECT_TRUE(values[1].Enabled);
    EXPECT_TRUE(values[1].Module.isEmpty());
}

TEST_F(SettingsFixture, ApplyingATemplateWritesEveryListedDeviceMarkedConfigured)
{
    load();
    const std::vector<TMBusValue> values = {value("Energy", true, "kWh", "1"), value("Volume", true, "m3", "1")};
    std::vector<int> addresses;
    QString error;
    // "5-7,20" stands for the addresses 5, 6, 7 and 20, and they are returned in that order.
    ASSERT_TRUE(ApplyTemplateToDevices(*ini, 1, "5-7,20", values, &error, &addresses)) << error.toStdString();
    EXPECT_EQ(addresses, std::vector<int>({5, 6, 7, 20}));
    const auto after = Sections(IniFile(folder.path("Tallymere.ini")));
    for (const char *device : {"NET_001_DEV_005", "NET_001_DEV_006", "NET_001_DEV_007", "NET_001_DEV_020"}) {
        // Each listed device ends with exactly these two keys in its section, plus one value
        // section per variable.
        EXPECT_EQ(after.value(device), QStringList({"NumberOfValues=2", "ConfiguredValues=1"})) << device;
        EXPECT_EQ(Keys(after, QString(device) + "_VAL").size(), 2) << device;
    }
}

TEST_F(SettingsFixture, ApplyingToAWrongListWritesNothing)
{
    load();
    const QByteArray before = fileBytes();
    QString error;
    // Address 2000 makes the whole list wrong, so it is refused before anything is written.
    EXPECT_FALSE(ApplyTemplateToDevices(*ini, 1, "5-7,2000", {value("E", true, "u", "1")}, &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(fileBytes(), before);
    // The in-memory settings still match the file, so nothing was changed in memory either.
    EXPECT_EQ(Sections(*ini), Sections(IniFile(folder.path("Tallymere.ini"))));
}

TEST_F(SettingsFixture, AMissingTemplateIsAnError)
{
    std::vector<TMBusValue> values(2);
    QString error;
    // A missing file gives false and an error, and the two existing entries stay in the list.
    EXPECT_FALSE(LoadValueTemplate(folder.path("missing.mbvaltempl"), values, &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(values.size(), 2u);
}

// A named pipe chosen as a template would hold the dialog in open() or read(), and saving
// over it would replace it: both are refused at once, naming the file.
TEST_F(SettingsFixture, ANamedPipeIsNoTemplate)
{
    const QString path = folder.path("pipe.mbvaltempl");
    ASSERT_TRUE(MakeFifo(path));
    std::vector<TMBusValue> values(2);
    QString loadError;
    QString saveError;
    // Both calls run inside FinishesWithin with a 5000 limit and the pipe's path, and each must
    // return false.
    ASSERT_TRUE(FinishesWithin(5000, {path}, [&]() {
        EXPECT_FALSE(LoadValueTemplate(path, values, &loadError));
        EXPECT_FALSE(SaveValueTemplate(path, {value("New", true, "u", "1")}, &saveError));
    }));
    EXPECT_EQ(loadError, "Not a regular file: " + path);
    EXPECT_EQ(saveError, "Not a regular file: " + path);
    EXPECT_EQ(values.size(), 2u);
    // The path is still not a regular file, so the save did not replace the pipe.
    EXPECT_FALSE(QFileInfo(path).isFile());
}

}  // namespace

namespace {

// The demo's templates let a newcomer give the demo meters their variables through the
// variables dialog; they must hold what the ready-made demo installation holds.
TEST(DemoTemplates, HoldTheVariablesOfTheDemoInstallation)
{
    // This is the demo settings file from the source tree. It is opened read-only and only loaded
    // from.
    const IniFile demo(QStringLiteral(QUELLMARK_SOURCE_DIR "/data/demo/Tallymere.ini"));
    const struct {
        int address;
        const char *file;
    } cases[] = {{1, "heat-meter-flat-1"}, {3, "heat-meter-flat-3"}, {501, "water-meter-cellar"}};
    for (const auto &c : cases) {
        ValueRecordTable expected;
        expected.NetNumber = 1;
        expected.DeviceAddress = c.address;
        ASSERT_TRUE(expected.LoadValues(demo));
        std::vector<TMBusValue> read;
        QString error;
        ASSERT_TRUE(LoadValueTemplate(QStringLiteral(QUELLMARK_SOURCE_DIR "/data/demo/") + c.file + ".mbvaltempl",
                                      read, &error))
            << error.toStdString();
        // Each template must hold as many variables as its device, and the same enabled flag,
        // name, unit and multiplier at each index.
        ASSERT_EQ(read.size(), expected.Values.size()) << c.file;
        for (size_t i = 0; i < read.size(); ++i) {
            EXPECT_EQ(read[i].Enabled, expected.Values[i].Enabled) << c.file << " " << i;
            EXPECT_EQ(read[i].Name, expected.Values[i].Name) << c.file << " " << i;
            EXPECT_EQ(read[i].Unit, expected.Values[i].Unit) << c.file << " " << i;
            EXPECT_EQ(read[i].Multiplier, expected.Values[i].Multiplier) << c.file << " " << i;
        }
        // Formatting what was read must give back the file byte for byte, so the demo files are
        // exactly in the writer's format.
        EXPECT_EQ(FormatValueTemplate(read), config_test::FileBytes(QStringLiteral(QUELLMARK_SOURCE_DIR "/data/demo/")
                                                                     + c.file + ".mbvaltempl"));
    }
}

}  // namespace

namespace {

TEST_F(SettingsFixture, ATemplateThatDoesNotFitOnTheDiskLeavesTheOldFileWhole)
{
    const QString path = folder.path("full.mbvaltempl");
    // Forty variables with long names make a file well beyond the size limit set below.
    std::vector<TMBusValue> values(40, value("A long name for a variable", true, "kWh", "0.001"));
    ASSERT_TRUE(SaveValueTemplate(path, {value("Old", true, "u", "1")}));
    const QByteArray before = config_test::FileBytes(path);
    bool saved = true;
    {
        // The size a file may grow to is limited to just above the old file for as long as this
        // block runs.
        FileSizeLimit full(static_cast<rlim_t>(before.size() + 10));
        saved = SaveValueTemplate(path, values);
    }
    EXPECT_FALSE(saved);
    // The save fails and the old bytes are unchanged, so the old file was not cut short and then
    // partly overwritten.
    EXPECT_EQ(config_test::FileBytes(path), before);
}

}  // namespace
