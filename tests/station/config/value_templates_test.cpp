// Value templates: the exact bytes written, reading them back, C integer counts, refused
// headers and counts, CR LF or LF, and applying a template to a list of devices.
#include "station/config/value_templates.h"

#include "config_fixture.h"
#include "station/config/value_table.h"

using config_test::Keys;
using config_test::Sections;
using config_test::SettingsFixture;

namespace {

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
    const std::vector<TMBusValue> values = {value("Energy", true, "kWh", "1"),
                                            value("Teplota vstupu", false, "°C", "0,1", "1"),
                                            value("Bad\tname\r\nhere", true, "m3", "0.01")};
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
    const QList<QByteArray> lines = FormatValueTemplate(values).split('\n');
    EXPECT_EQ(lines[0], "***MBusValuesTemplate***12\r");
    EXPECT_TRUE(lines[1].startsWith("01\t"));
    EXPECT_TRUE(lines[23].startsWith("12\t"));
    EXPECT_EQ(lines.size(), 1 + 24 + 1);
}

TEST_F(SettingsFixture, RoundTripGivesTheSameVariablesWithoutValues)
{
    load();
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
        EXPECT_TRUE(read[i].ValueText.isEmpty());
    }
}

struct ReadCase {
    const char *name;
    QByteArray bytes;
    bool ok;
    int count;
};

class TemplateRead : public ::testing::TestWithParam<ReadCase> {};

TEST_P(TemplateRead, ChecksHeaderAndCountBeforeTakingAnything)
{
    std::vector<TMBusValue> values(4, value("Old", true, "x", "1"));
    QString error;
    EXPECT_EQ(ParseValueTemplate(GetParam().bytes, values, &error), GetParam().ok);
    EXPECT_EQ(static_cast<int>(values.size()), GetParam().count);
    EXPECT_EQ(error.isEmpty(), GetParam().ok);
}

INSTANTIATE_TEST_SUITE_P(
    Files, TemplateRead,
    ::testing::Values(
        ReadCase{"lf", "***MBusValuesTemplate***1\n01\t1\tA\t\tu\t1\t\t\t\t\t\nm\n", true, 1},
        ReadCase{"octal", "***MBusValuesTemplate***010\r\n", true, 8},
        ReadCase{"hex", "***MBusValuesTemplate***0x0A\r\n", true, 10},
        ReadCase{"zero", "***MBusValuesTemplate***0\r\n", true, 0},
        ReadCase{"max", "***MBusValuesTemplate***999\r\n", true, 999},
        ReadCase{"wrongHeader", "***MBusValueTemplate***1\r\n01\t1\tA\r\n", false, 4},
        ReadCase{"noNumber", "***MBusValuesTemplate***x\r\n", false, 4},
        ReadCase{"negative", "***MBusValuesTemplate***-1\r\n", false, 4},
        ReadCase{"tooMany", "***MBusValuesTemplate***1000\r\n", false, 4},
        ReadCase{"huge", "***MBusValuesTemplate***99999999999999999999\r\n", false, 4},
        ReadCase{"empty", "", false, 4}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(ValueTemplate, ShortFileGivesEmptyDisabledVariablesAndEnabledMeansExactlyOne)
{
    std::vector<TMBusValue> values;
    ASSERT_TRUE(ParseValueTemplate("***MBusValuesTemplate***3\r\n01\t2\tA\t\tu\t1\t\t\t\t\t\r\nm\r\n", values));
    ASSERT_EQ(values.size(), 3u);
    EXPECT_FALSE(values[0].Enabled);
    EXPECT_EQ(values[0].Name, "A");
    EXPECT_EQ(values[0].Module, "m");
    EXPECT_TRUE(values[1].Name.isEmpty());
    EXPECT_FALSE(values[2].Enabled);
}

TEST_F(SettingsFixture, ApplyingATemplateWritesEveryListedDeviceMarkedConfigured)
{
    load();
    const std::vector<TMBusValue> values = {value("Energy", true, "kWh", "1"), value("Volume", true, "m3", "1")};
    std::vector<int> addresses;
    QString error;
    ASSERT_TRUE(ApplyTemplateToDevices(*ini, 1, "5-7,20", values, &error, &addresses)) << error.toStdString();
    EXPECT_EQ(addresses, std::vector<int>({5, 6, 7, 20}));
    const auto after = Sections(IniFile(folder.path("Tallymere.ini")));
    for (const char *device : {"NET_001_DEV_005", "NET_001_DEV_006", "NET_001_DEV_007", "NET_001_DEV_020"}) {
        EXPECT_EQ(after.value(device), QStringList({"NumberOfValues=2", "ConfiguredValues=1"})) << device;
        EXPECT_EQ(Keys(after, QString(device) + "_VAL").size(), 2) << device;
    }
}

TEST_F(SettingsFixture, ApplyingToAWrongListWritesNothing)
{
    load();
    const QByteArray before = fileBytes();
    QString error;
    EXPECT_FALSE(ApplyTemplateToDevices(*ini, 1, "5-7,2000", {value("E", true, "u", "1")}, &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(fileBytes(), before);
    EXPECT_EQ(Sections(*ini), Sections(IniFile(folder.path("Tallymere.ini"))));
}

TEST_F(SettingsFixture, AMissingTemplateIsAnError)
{
    std::vector<TMBusValue> values(2);
    QString error;
    EXPECT_FALSE(LoadValueTemplate(folder.path("missing.mbvaltempl"), values, &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(values.size(), 2u);
}

}  // namespace

namespace {

// The demo's templates let a newcomer give the demo meters their variables through the
// variables dialog; they must hold what the ready-made demo installation holds.
TEST(DemoTemplates, HoldTheVariablesOfTheDemoInstallation)
{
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
        ASSERT_EQ(read.size(), expected.Values.size()) << c.file;
        for (size_t i = 0; i < read.size(); ++i) {
            EXPECT_EQ(read[i].Enabled, expected.Values[i].Enabled) << c.file << " " << i;
            EXPECT_EQ(read[i].Name, expected.Values[i].Name) << c.file << " " << i;
            EXPECT_EQ(read[i].Unit, expected.Values[i].Unit) << c.file << " " << i;
            EXPECT_EQ(read[i].Multiplier, expected.Values[i].Multiplier) << c.file << " " << i;
        }
        EXPECT_EQ(FormatValueTemplate(read), config_test::FileBytes(QStringLiteral(QUELLMARK_SOURCE_DIR "/data/demo/")
                                                                     + c.file + ".mbvaltempl"));
    }
}

}  // namespace
