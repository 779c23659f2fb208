// The variables dialog's table: loading with the editor's defaults, the count kept within
// the table, stale value sections erased on save, and the multiplier check.
#include "station/config/value_table.h"

#include "config_fixture.h"

using namespace station_config;

using config_test::Keys;
using config_test::Sections;
using config_test::SettingsFixture;

namespace {

// Returns a table set to one net and device address with nothing loaded. LoadValues names the
// sections from these two numbers; for example net 1 and address 4 give NET_001_DEV_004.
ValueRecordTable tableOf(int net, int address)
{
    ValueRecordTable table;
    table.NetNumber = net;
    table.DeviceAddress = address;
    return table;
}

TEST_F(SettingsFixture, ADeviceWithoutKeysLoadsOneDefaultVariable)
{
    // DEV_004 has a section but no NumberOfValues. DEV_005 has an explicit 0. DEV_006 holds two
    // variables whose Enabled values are "2" and "yes".
    load("[NET_001_DEV_004]\r\n[NET_001_DEV_005]\r\nNumberOfValues=0\r\n"
         "[NET_001_DEV_006]\r\nNumberOfValues=2\r\n[NET_001_DEV_006_VAL_01]\r\nEnabled=2\r\n"
         "[NET_001_DEV_006_VAL_02]\r\nEnabled=yes\r\n");
    ValueRecordTable table = tableOf(1, 4);
    ASSERT_TRUE(table.LoadValues(*ini));
    // A missing NumberOfValues counts as one variable, and that variable gets the editor's
    // defaults.
    ASSERT_EQ(table.Values.size(), 1u);
    EXPECT_EQ(table.Values[0].Name, "");
    EXPECT_TRUE(table.Values[0].Enabled);
    EXPECT_EQ(table.Values[0].Unit, "-");
    EXPECT_EQ(table.Values[0].Multiplier, "1");
    // There is no ConfiguredValues key, so the flag stays false.
    EXPECT_FALSE(table.ConfiguredFlag);

    table = tableOf(1, 5);
    table.LoadValues(*ini);
    // An explicit 0 gives an empty list, unlike a missing key, which gives one variable.
    EXPECT_TRUE(table.Values.empty());

    table = tableOf(1, 6);
    table.LoadValues(*ini);
    ASSERT_EQ(table.Values.size(), 2u);
    // Enabled=2 also reads as enabled.
    EXPECT_TRUE(table.Values[0].Enabled);
    // Not an integer: the default, as every reader of the settings file does.
    EXPECT_TRUE(table.Values[1].Enabled);
}

TEST_F(SettingsFixture, ACountOutsideTheTableIsCutAndReported)
{
    // 5000 is cut to the table size of 999, and -3 is raised to 0. In both cases the report names
    // the NumberOfValues key.
    for (const char *count : {"5000", "-3"}) {
        load(QByteArray("[NET_001_DEV_001]\r\nNumberOfValues=") + count + "\r\n");
        ValueRecordTable table = tableOf(1, 1);
        QString report;
        table.LoadValues(*ini, &report);
        EXPECT_EQ(table.Values.size(), QByteArray(count).startsWith('-') ? 0u : 999u);
        EXPECT_TRUE(report.contains("NumberOfValues")) << count;
    }
}

TEST_F(SettingsFixture, SaveWritesTheKeysInOrderAndErasesSectionsAboveTheCount)
{
    // The fixture's default settings give DEV_001 two variables, Energy and Volume, as the checks
    // below show.
    load();
    ValueRecordTable table = tableOf(1, 1);
    table.LoadValues(*ini);
    ASSERT_EQ(table.Values.size(), 2u);
    // Dropping the second variable makes the saved count 1, so the old VAL_02 section has to be
    // erased.
    table.Values.pop_back();
    table.ConfiguredFlag = true;
    ASSERT_TRUE(table.SaveValues(*ini));
    // This reads the file on disk rather than the in-memory settings, so it checks what SaveValues
    // actually wrote.
    const auto after = Sections(IniFile(folder.path("Tallymere.ini")));
    EXPECT_EQ(Keys(after, "NET_001_DEV_001_VAL"), QStringList({"NET_001_DEV_001_VAL_01"}));
    // All ten keys are written in this fixed order, including the ones whose values are empty.
    EXPECT_EQ(after.value("NET_001_DEV_001_VAL_01"),
              QStringList({"Name=Energy", "Enabled=1", "Unit=kWh", "Multiplier=1", "Function=", "VIF=", "DIF=",
                           "Storage=", "Tariff=", "Module="}));
    EXPECT_TRUE(after.value("NET_001_DEV_001").contains("NumberOfValues=1"));
    // Setting ConfiguredFlag true writes ConfiguredValues=1 into the device section.
    EXPECT_TRUE(after.value("NET_001_DEV_001").contains("ConfiguredValues=1"));
}

TEST_F(SettingsFixture, DoubleClickWritesOnlyTheEnabledKey)
{
    load();
    ValueRecordTable table = tableOf(1, 1);
    table.LoadValues(*ini);
    table.Values[1].Enabled = true;
    // SaveEnabled writes only the Enabled key of the variable at index 1, which is section VAL_02.
    // The other keys there keep their values, and none of the other value keys are added.
    ASSERT_TRUE(table.SaveEnabled(*ini, 1));
    EXPECT_EQ(Sections(*ini).value("NET_001_DEV_001_VAL_02"),
              QStringList({"Name=Volume", "Enabled=1", "Unit=m3", "Multiplier=0.01"}));
}

struct MultiplierCase {
    const char *text;
    bool valid;
};

class Multiplier : public ::testing::TestWithParam<MultiplierCase> {};

TEST_P(Multiplier, MustBeANumberFromTenToTheMinus27ToTenToThe27)
{
    // A comma works as the decimal mark as well as a point. The range is inclusive, so both 1e-27
    // and 1e27 pass. Zero, negative numbers, 1e28, text and the empty string are refused.
    EXPECT_EQ(ValueRecordTable::MultiplierValid(GetParam().text), GetParam().valid) << GetParam().text;
    // A refusal says what was typed and what is accepted.
    const QString refusal = ValueRecordTable::MultiplierRefusal(GetParam().text);
    EXPECT_EQ(refusal.isEmpty(), GetParam().valid);
    if (!GetParam().valid) {
        EXPECT_EQ(refusal, QStringLiteral("Multiplier \"%1\" is not a number from 1e-27 to 1e27").arg(GetParam().text));
    }
}

INSTANTIATE_TEST_SUITE_P(Texts, Multiplier,
                         ::testing::Values(MultiplierCase{"0,001", true}, MultiplierCase{"0.001", true},
                                           MultiplierCase{"1", true}, MultiplierCase{"1e27", true},
                                           MultiplierCase{"1e-27", true}, MultiplierCase{"0", false},
                                           MultiplierCase{"-1", false}, MultiplierCase{"1e28", false},
                                           MultiplierCase{"abc", false}, MultiplierCase{"", false}));

TEST(ValueEdits, AnInvalidMultiplierChangesNothing)
{
    ValueRecordTable table;
    table.Values.resize(1);
    table.Values[0].Name = "Energy";
    // A refused multiplier makes ApplyEdits return false and leaves the whole row unchanged,
    // including the name.
    EXPECT_FALSE(table.ApplyEdits(0, "New", "kWh", "0", true));
    EXPECT_EQ(table.Values[0].Name, "Energy");
    EXPECT_TRUE(table.ApplyEdits(0, "New", "kWh", "0,5", false));
    // An accepted multiplier is stored exactly as typed, comma and all.
    EXPECT_EQ(table.Values[0].Multiplier, "0,5");
    // Row 3 does not exist in a one-row table, so the edit is refused.
    EXPECT_FALSE(table.ApplyEdits(3, "x", "y", "1", true));
}

}  // namespace
