// The device editor's table: the editors' address-list parser and formatter, add / apply /
// cancel, refused duplicates, a changed address with its variables, delete, move between
// nets and erasing a net, each compared section by section.
#include "station/config/device_table.h"

#include "config_fixture.h"
#include "station/address_lists.h"

using namespace station_config;

using config_test::Keys;
using config_test::Sections;
using config_test::SettingsFixture;

namespace {

// The device table of net 1 as the editor loads it.
DeviceRecordTable loadNet1(const IniFile &ini)
{
    // ListNet has to be set before LoadDevices, which reads that net's MBusDevices list. The load
    // result is ignored here.
    DeviceRecordTable table;
    table.ListNet = 1;
    table.LoadDevices(ini);
    return table;
}

// Both ends are included: range(1, 250) gives 250 numbers.
std::vector<int> range(int from, int to)
{
    std::vector<int> out;
    for (int i = from; i <= to; ++i)
        out.push_back(i);
    return out;
}

// One parser case. addresses is what the vector must hold afterwards, and it is checked whenever
// ok is true or the list is non-empty.
struct ParseCase {
    const char *text;
    bool primaryOnly;
    bool ok;
    std::vector<int> addresses;
};

class EditorListParser : public ::testing::TestWithParam<ParseCase> {};

TEST_P(EditorListParser, AcceptsStrictTokensOnly)
{
    const ParseCase &c = GetParam();
    std::vector<int> addresses;
    EXPECT_EQ(ParseEditorDeviceList(QString::fromUtf8(c.text), addresses, c.primaryOnly), c.ok) << c.text;
    // After a failed parse the vector keeps what was stored before the bad token, so "1,,2" leaves
    // {1}. A failing case with an empty list is not checked for content.
    if (!c.addresses.empty() || c.ok) {
        EXPECT_EQ(addresses, c.addresses) << c.text;
    }
}

// "9-5" gives only its two ends, 9 and 5. A trailing comma is accepted, but a leading or doubled
// comma, a sign, a hex prefix or trailing letters are refused. So are 0, 251, 500 and 1000, and
// 501 when only primary addresses are allowed. "250,501-999" is refused because it has 500
// entries, more than 250.
INSTANTIATE_TEST_SUITE_P(
    Lists, EditorListParser,
    ::testing::Values(ParseCase{"1,3,5-9", false, true, {1, 3, 5, 6, 7, 8, 9}},
                      ParseCase{"9-5", false, true, {9, 5}}, ParseCase{"1-250", false, true, range(1, 250)},
                      ParseCase{"", false, true, {}}, ParseCase{"1,", false, true, {1}},
                      ParseCase{"1-251", false, false, {}}, ParseCase{"0", false, false, {}},
                      ParseCase{"500", false, false, {}}, ParseCase{"1000", false, false, {}},
                      ParseCase{"3]", false, false, {3}}, ParseCase{"1,,2", false, false, {1}},
                      ParseCase{",1", false, false, {}}, ParseCase{"+5", false, false, {}},
                      ParseCase{"5a", false, false, {}}, ParseCase{"0x5", false, false, {}},
                      ParseCase{"501", true, false, {}}, ParseCase{"250,501-999", false, false, {}},
                      ParseCase{"1,2000,3", false, false, {1}}));

TEST(EditorListParser, AListOfTwoHundredFiftyOneFailsWithTheLastEntryStored)
{
    std::vector<int> addresses;
    // Expanding 250-501 stops when the list reaches 251 entries. The parse fails, and those 251
    // stay in the vector.
    EXPECT_FALSE(ParseEditorDeviceList("250-501", addresses));
    EXPECT_EQ(addresses.size(), 251u);
}

TEST(AddressListFormat, RunsAscendingAndOutOfRangeNumbersLeftOut)
{
    // The numbers are sorted and consecutive ones are joined: {1,2,3} becomes "1-3" and {5,6}
    // becomes "5-6". Numbers outside 1-250 and 501-999 (0, 251, 500, 1000, -3) are dropped.
    EXPECT_EQ(FormatAddressList({7, 1, 2, 3, 501}), "1-3,7,501");
    EXPECT_EQ(FormatAddressList({5, 6}), "5-6");
    EXPECT_EQ(FormatAddressList({}), "");
    EXPECT_EQ(FormatAddressList({0, 251, 250, 500, 1000, 999, -3}), "250,999");
    // Each valid text survives a parse followed by a format unchanged.
    for (const char *text : {"1-3,7,501", "1-250", "5,9,11-13,600-800", "1,250,501,999"}) {
        std::vector<int> addresses;
        ASSERT_TRUE(ParseEditorDeviceList(text, addresses)) << text;
        EXPECT_EQ(FormatAddressList(addresses), text);
    }
}

struct AddCase {
    const char *list;
    int expected;
};

class AddAddress : public SettingsFixture, public ::testing::WithParamInterface<AddCase> {};

// The test loads net 1 with only the given MBusDevices list and asks the table for the address a
// new device would get.
TEST_P(AddAddress, TakesTheSmallestFreeAddressAboveTheLastInItsRange)
{
    load(QByteArray("[NET_001]\r\nMBusDevices=") + GetParam().list + "\r\n");
    DeviceRecordTable table = loadNet1(*ini);
    EXPECT_EQ(table.NewDeviceAddress(), GetParam().expected) << GetParam().list;
}

// The expected address is the smallest free one above the last listed entry, within that entry's
// range. For "5,9,6" the last entry is 6, giving 7; for "2,3,1" it is 1, and 2 and 3 are taken,
// giving 4. With nothing above, the search starts again from 1, so "1,250" gives 2. When the
// primary range is full it goes to 501, so "1-250,999" gives 501.
INSTANTIATE_TEST_SUITE_P(Lists, AddAddress,
                         ::testing::Values(AddCase{"", 1}, AddCase{"7", 8}, AddCase{"250", 1}, AddCase{"1,250", 2},
                                           AddCase{"999", 1}, AddCase{"1-240,990-998", 999}, AddCase{"2,3,1", 4},
                                           AddCase{"1-250,999", 501}, AddCase{"5,9,6", 7}));

TEST_F(SettingsFixture, AddedDeviceHasNoVariablesAndStaleSectionsAreErased)
{
    // A device once at 3 left its sections behind; a new device at 3 must not inherit them.
    load("[NET_001]\r\nMBusDevices=1-2\r\n"
         "[NET_001_DEV_003]\r\nName=Old\r\nNumberOfValues=2\r\nConfiguredValues=1\r\n"
         "[NET_001_DEV_003_VAL_01]\r\nName=Old energy\r\n[NET_001_DEV_003_VAL_02]\r\nName=Old volume\r\n");
    DeviceRecordTable table = loadNet1(*ini);
    // The new row is appended after devices 1 and 2, at index 2, and gets the next address, 3.
    const int index = table.AddDevice("New device");
    ASSERT_EQ(index, 2);
    const TMBusDevice &device = table.Devices[2];
    EXPECT_EQ(device.MBusAddress, 3);
    EXPECT_EQ(device.SecondaryMBusAddress, "00000000");
    EXPECT_TRUE(device.Enabled);
    EXPECT_EQ(device.MaxMBusFrames, 1);
    EXPECT_EQ(device.NumberOfValues, 0);
    EXPECT_FALSE(device.ConfiguredValues);
    // Applying writes the device section anew, with the keys in this order. The old VAL sections
    // of address 3 are gone, and the list is rewritten as the run "1-3".
    ASSERT_TRUE(table.ApplyDevice(index, {3, "New device", "", "", "00000000", 1}, *ini));
    const auto after = Sections(*ini);
    EXPECT_EQ(after.value("NET_001_DEV_003"),
              QStringList({"MBusAddress=3", "Name=New device", "Enabled=1", "ExtendedID=0", "Type=", "SerialNumber=",
                           "SecondaryMBusAddress=00000000", "MaxMBusFrames=1", "ConfiguredValues=0",
                           "NumberOfValues=0"}));
    EXPECT_TRUE(Keys(after, "NET_001_DEV_003_VAL").isEmpty());
    EXPECT_EQ(read("NET_001", "MBusDevices"), "1-3");
}

TEST_F(SettingsFixture, CancelAfterAddDropsTheDeviceEvenAfterAFieldWasEntered)
{
    load();
    DeviceRecordTable table = loadNet1(*ini);
    // Net 1 starts with devices 1, 2 and 501, so the added row makes four.
    table.AddDevice("New device");
    ASSERT_EQ(table.Devices.size(), 4u);
    EXPECT_TRUE(table.CancelEdit());
    EXPECT_EQ(table.Devices.size(), 3u);
    // SetEnabled saves the list; after the cancel it must still be "1-2,501".
    ASSERT_TRUE(table.SetEnabled(0, 0, true, *ini));
    EXPECT_EQ(read("NET_001", "MBusDevices"), "1-2,501");
}

TEST_F(SettingsFixture, SavingWhileADeviceIsBeingAddedDoesNotWriteIt)
{
    load();
    DeviceRecordTable table = loadNet1(*ini);
    // The pending new device would get 502, the address after 501, so a 502 section would show
    // that it had been written.
    table.AddDevice("New device");
    ASSERT_TRUE(table.SaveDevices(*ini));
    EXPECT_FALSE(ini->SectionExists("NET_001_DEV_502"));
}

struct DeviceRefusal {
    const char *name;
    int index;
    DeviceFields fields;
    // An empty message field means only that a message must exist.
    const char *message;   // empty: only that there is one
};

class DeviceApplyRefused : public SettingsFixture, public ::testing::WithParamInterface<DeviceRefusal> {};

TEST_P(DeviceApplyRefused, LeavesTheFileByteIdentical)
{
    load();
    const QByteArray before = fileBytes();
    DeviceRecordTable table = loadNet1(*ini);
    QString message;
    EXPECT_FALSE(table.ApplyDevice(GetParam().index, GetParam().fields, *ini, &message));
    EXPECT_FALSE(message.isEmpty());
    if (*GetParam().message) {
        EXPECT_EQ(message, QString::fromLatin1(GetParam().message));
    }
    // Neither the file bytes nor the sections held in memory may change. The second check compares
    // memory with a fresh read of the file.
    EXPECT_EQ(fileBytes(), before);
    EXPECT_EQ(Sections(*ini), Sections(IniFile(folder.path("Tallymere.ini"))));
}

// In each case, index is the row being edited. "duplicate" moves Heat (row 0) to Cold's address 2.
// "duplicateSecondary" moves Cold to Water's 501, and the message pads the address to three
// digits. 251 is outside both ranges, letters and nine digits are refused as secondary addresses,
// and row 7 does not exist.
INSTANTIATE_TEST_SUITE_P(
    Cases, DeviceApplyRefused,
    ::testing::Values(DeviceRefusal{"duplicate", 0, {2, "Heat", "", "", "00000000", 1}, "Address 002 is used by Cold"},
                      DeviceRefusal{"duplicateSecondary", 1, {501, "Cold", "", "", "1", 1}, "Address 501 is used by Water"},
                      DeviceRefusal{"outside", 0, {251, "Heat", "", "", "", 1}, ""},
                      DeviceRefusal{"letters", 2, {501, "Water", "", "", "12AB5678", 1},
                                    "Wrong format of secondary address: \"12AB5678\" - enter a number of up to 8 digits"},
                      DeviceRefusal{"tooLong", 2, {501, "Water", "", "", "123456789", 1}, ""},
                      DeviceRefusal{"noIndex", 7, {7, "x", "", "", "", 1}, ""}),
    [](const auto &info) { return std::string(info.param.name); });

// The hint beside a greyed Apply: whose address it is; a device without a name is named by
// its address, and its own address is no refusal.
TEST_F(SettingsFixture, AddressUsedTextNamesTheDeviceThatHasIt)
{
    load();
    DeviceRecordTable table = loadNet1(*ini);
    // A name of only spaces counts as no name.
    table.Devices[1].Name = "  ";
    // The arguments are the address and the row asking. Row 2 asking for address 1 is told it is
    // Heat's. Address 2 belongs to the nameless row, shown as DEV_002. A row's own address, or an
    // unused one, gives an empty text.
    EXPECT_EQ(table.AddressUsedText(1, 2), "Address 001 is used by Heat");
    EXPECT_EQ(table.AddressUsedText(2, 0), "Address 002 is used by DEV_002");
    EXPECT_EQ(table.AddressUsedText(1, 0), "");
    EXPECT_EQ(table.AddressUsedText(3, 0), "");
}

TEST_F(SettingsFixture, ChangingAnAddressTakesTheVariablesAlong)
{
    load();
    const auto before = Sections(*ini);
    DeviceRecordTable table = loadNet1(*ini);
    // Device 1 moves to address 9 and MaxMBusFrames becomes 2.
    ASSERT_TRUE(table.ApplyDevice(0, {9, "Heat", "Heat meter", "111", "00000000", 2}, *ini));
    const auto after = Sections(*ini);
    EXPECT_TRUE(Keys(after, "NET_001_DEV_001").isEmpty());
    // The moved VAL_01 section begins with the four lines the old section had.
    EXPECT_EQ(after.value("NET_001_DEV_009_VAL_01").mid(0, 4), before.value("NET_001_DEV_001_VAL_01"));
    EXPECT_TRUE(after.value("NET_001_DEV_009_VAL_02").contains("Multiplier=0.01"));
    // Only as many VAL sections as NumberOfValues (2) are carried, so the old third one is not
    // recreated under 009.
    EXPECT_FALSE(after.contains("NET_001_DEV_009_VAL_03"));
    EXPECT_TRUE(after.value("NET_001_DEV_009").contains("NumberOfValues=2"));
    EXPECT_TRUE(after.value("NET_001_DEV_009").contains("MaxMBusFrames=2"));
    // The list is re-sorted: 9 goes between 2 and 501.
    EXPECT_EQ(read("NET_001", "MBusDevices"), "2,9,501");
}

TEST_F(SettingsFixture, DeleteErasesTheDevicesAndTheirVariablesOnly)
{
    load();
    const auto before = Sections(*ini);
    DeviceRecordTable table = loadNet1(*ini);
    // The two arguments are the first and last row, both included: rows 0-1 are devices 1 and 2.
    // The prefix NET_001_DEV_00 covers both sections and their variables.
    ASSERT_TRUE(table.DeleteDevices(0, 1, *ini));
    const auto after = Sections(*ini);
    EXPECT_TRUE(Keys(after, "NET_001_DEV_00").isEmpty());
    EXPECT_EQ(after.value("NET_001_DEV_501_VAL_01"), before.value("NET_001_DEV_501_VAL_01"));
    EXPECT_EQ(read("NET_001", "MBusDevices"), "501");
    // Deleting the last device leaves an empty list and no device sections for net 1.
    ASSERT_TRUE(table.DeleteDevices(0, 0, *ini));
    EXPECT_EQ(read("NET_001", "MBusDevices"), "");
    EXPECT_TRUE(Keys(Sections(*ini), "NET_001_DEV").isEmpty());
}

TEST_F(SettingsFixture, MoveCarriesDevicesAndVariablesToTheOtherNet)
{
    load();
    const auto before = Sections(*ini);
    DeviceRecordTable table = loadNet1(*ini);
    // Rows 1-2 (devices 2 and 501) move to net 2, which already has device 5.
    const DeviceMoveResult result = table.MoveDevices(1, 2, 2, *ini);
    ASSERT_TRUE(result.ok) << result.message.toStdString();
    EXPECT_EQ(result.moved, 2);
    EXPECT_TRUE(result.skipped.isEmpty());
    const auto after = Sections(*ini);
    EXPECT_EQ(read("NET_001", "MBusDevices"), "1");
    EXPECT_EQ(read("NET_002", "MBusDevices"), "2,5,501");
    // Every line of each moved VAL section has to be found in the section under NET_002, and the
    // NET_001 copy has to be gone.
    for (const char *name : {"_DEV_002_VAL_01", "_DEV_501_VAL_01"}) {
        const QStringList moved = after.value(QStringLiteral("NET_002") + name);
        for (const QString &line : before.value(QStringLiteral("NET_001") + name))
            EXPECT_TRUE(moved.contains(line)) << name << line.toStdString();
        EXPECT_FALSE(after.contains(QStringLiteral("NET_001") + name));
    }
    EXPECT_EQ(after.value("NET_002_DEV_005"), before.value("NET_002_DEV_005"));
    EXPECT_EQ(after.value("NET_001_DEV_001_VAL_01"), before.value("NET_001_DEV_001_VAL_01"));
    EXPECT_EQ(table.Devices.size(), 1u);
}

TEST_F(SettingsFixture, MoveSkipsAndReportsADeviceWhoseAddressTheDestinationHas)
{
    // Net 2 now has its own device 2, so net 1's device 2 cannot move there.
    load(QByteArray(config_test::kTwoNets).replace("MBusDevices=5\r\n", "MBusDevices=2,5\r\n")
         + "[NET_002_DEV_002]\r\nMBusAddress=2\r\nName=Cellar two\r\nEnabled=1\r\nNumberOfValues=0\r\n");
    const auto before = Sections(*ini);
    DeviceRecordTable table = loadNet1(*ini);
    // Rows 0-1 are devices 1 and 2. Device 1 moves and device 2 is reported. The skipped entry
    // names it as DEV_002 and its sections stay where they were.
    const DeviceMoveResult result = table.MoveDevices(0, 1, 2, *ini);
    ASSERT_TRUE(result.ok);
    EXPECT_EQ(result.moved, 1);
    ASSERT_EQ(result.skipped.size(), 1);
    EXPECT_TRUE(result.skipped[0].startsWith("DEV_002")) << result.skipped[0].toStdString();
    const auto after = Sections(*ini);
    EXPECT_EQ(after.value("NET_002_DEV_002"), before.value("NET_002_DEV_002"));
    EXPECT_EQ(after.value("NET_001_DEV_002"), before.value("NET_001_DEV_002"));
    EXPECT_EQ(read("NET_001", "MBusDevices"), "2,501");
    EXPECT_EQ(read("NET_002", "MBusDevices"), "1-2,5");
}

TEST_F(SettingsFixture, MoveIntoTheSameNetOrAnUnreadableNetIsRefusedAndWritesNothing)
{
    // Net 3's list holds 2000, so it cannot be parsed.
    load(QByteArray(config_test::kTwoNets) + "[NET_003]\r\nMBusDevices=1,2000\r\n");
    const QByteArray before = fileBytes();
    DeviceRecordTable table = loadNet1(*ini);
    // Moving into net 1, the table's own net, is refused with a message. Moving into net 3 is
    // refused because its list is unreadable. Neither writes, and the table keeps all three rows.
    DeviceMoveResult result = table.MoveDevices(0, 2, 1, *ini);
    EXPECT_FALSE(result.ok);
    EXPECT_FALSE(result.message.isEmpty());
    result = table.MoveDevices(0, 0, 3, *ini);
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(fileBytes(), before);
    EXPECT_EQ(table.Devices.size(), 3u);
}

TEST_F(SettingsFixture, ADeviceListThatFailsToParseIsWarnedAndNeverWrittenBack)
{
    // The parse stops at 2000, so only device 1, the entry before it, is loaded.
    load("[NET_001]\r\nMBusDevices=1,2000,3\r\n[NET_001_DEV_001]\r\nName=One\r\n[NET_001_DEV_003]\r\nName=Three\r\n");
    const QByteArray before = fileBytes();
    DeviceRecordTable table;
    table.ListNet = 1;
    EXPECT_FALSE(table.LoadDevices(*ini));
    EXPECT_TRUE(table.ListFailed());
    EXPECT_TRUE(table.LoadWarning().contains("1,2000,3")) << table.LoadWarning().toStdString();
    ASSERT_EQ(table.Devices.size(), 1u);
    QString message;
    // Once the list has failed, every writing call refuses, including the static RenumberNet for
    // this net, so the damaged list is never replaced.
    EXPECT_FALSE(table.SaveDevices(*ini, &message));
    EXPECT_FALSE(table.SetEnabled(0, 0, false, *ini));
    EXPECT_FALSE(table.DeleteDevices(0, 0, *ini));
    EXPECT_FALSE(table.MoveDevices(0, 0, 2, *ini).ok);
    EXPECT_FALSE(table.ApplyDevice(0, {1, "x", "", "", "", 1}, *ini));
    EXPECT_FALSE(DeviceRecordTable::RenumberNet(1, 4, *ini));
    EXPECT_EQ(fileBytes(), before);
}

TEST_F(SettingsFixture, RenumberWithEqualNumbersChangesNothing)
{
    load();
    const QByteArray before = fileBytes();
    // Renumbering 1 to 1 succeeds without touching anything: the text in memory matches a fresh
    // read, and the file bytes are unchanged.
    EXPECT_TRUE(DeviceRecordTable::RenumberNet(1, 1, *ini));
    EXPECT_EQ(ini->Text(), IniFile(folder.path("Tallymere.ini")).Text());
    EXPECT_EQ(fileBytes(), before);
}

TEST_F(SettingsFixture, EraseAllDevicesRemovesEverySectionOfTheNetListedOrNot)
{
    // Device 77 has a section but is not listed; it must be erased too.
    load(QByteArray(config_test::kTwoNets) + "[NET_001_DEV_077]\r\nName=Orphan\r\n");
    const auto before = Sections(*ini);
    DeviceRecordTable::EraseAllDevices(1, *ini);
    const auto after = Sections(*ini);
    // Every NET_001_ section goes, but NET_001 itself stays unchanged. Net 2's sections are
    // compared one by one.
    EXPECT_TRUE(Keys(after, "NET_001_").isEmpty());
    EXPECT_EQ(after.value("NET_001"), before.value("NET_001"));
    for (const QString &name : Keys(before, "NET_002"))
        EXPECT_EQ(after.value(name), before.value(name));
}

TEST_F(SettingsFixture, LoadReadsTheEditorDefaultsAndKeepsFramesInRange)
{
    // Device 1 has MaxMBusFrames=0 and no other keys. Device 2 has 15 frames and 5000 values.
    load("[NET_001]\r\nMBusDevices=1,2\r\n[NET_001_DEV_001]\r\nMaxMBusFrames=0\r\n"
         "[NET_001_DEV_002]\r\nMaxMBusFrames=15\r\nNumberOfValues=5000\r\n");
    DeviceRecordTable table;
    table.ListNet = 1;
    ASSERT_TRUE(table.LoadDevices(*ini));
    // Frames are kept within 1-10 (0 becomes 1, 15 becomes 10) and values within 1-999 (5000
    // becomes 999). A missing Enabled reads as false, a missing ExtendedID as true, and a missing
    // NumberOfValues as 1.
    EXPECT_EQ(table.Devices[0].MaxMBusFrames, 1);
    EXPECT_EQ(table.Devices[1].MaxMBusFrames, 10);
    EXPECT_FALSE(table.Devices[0].Enabled);
    EXPECT_TRUE(table.Devices[0].ExtendedID);
    EXPECT_EQ(table.Devices[0].NumberOfValues, 1);
    EXPECT_EQ(table.Devices[1].NumberOfValues, 999);
}

TEST(SecondaryText, WholeNumbersOfUpToEightDigits)
{
    // A valid secondary text is one to eight decimal digits. An empty text, nine digits, hex
    // letters, a sign or a decimal point are refused.
    for (const char *good : {"0", "00000000", "12345678", "99999999"})
        EXPECT_TRUE(DeviceRecordTable::IsValidSecondaryText(good)) << good;
    for (const char *bad : {"", "123456789", "12AB5678", "-1", "1.5", "FFFFFFFF"})
        EXPECT_FALSE(DeviceRecordTable::IsValidSecondaryText(bad)) << bad;
}

}  // namespace

namespace {

TEST_F(SettingsFixture, MoveSkipsWhatNoLongerFitsIntoAFullNet)
{
    // Net 2's list becomes 3-250 and 501-502: 248 + 2 = 250 devices.
    load(QByteArray(config_test::kTwoNets).replace("MBusDevices=5\r\n", "MBusDevices=3-250,501-502\r\n"));
    DeviceRecordTable table = loadNet1(*ini);
    const DeviceMoveResult result = table.MoveDevices(0, 2, 2, *ini);
    ASSERT_TRUE(result.ok);
    // Net 2 holds 250 devices: 1 and 2 do not fit, 501 is there already.
    EXPECT_EQ(result.moved, 0);
    EXPECT_EQ(result.skipped.size(), 3);
    // When every device is skipped, both lists stay as they were.
    EXPECT_EQ(read("NET_001", "MBusDevices"), "1-2,501");
    EXPECT_EQ(read("NET_002", "MBusDevices"), "3-250,501-502");
}

}  // namespace
