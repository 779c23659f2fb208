// The nets dialog's table: loading the Nets list, add / apply / cancel, refused
// duplicates, renumbering with devices and variables, delete and the extended settings.
#include "station/config/net_table.h"

#include "config_fixture.h"

using namespace station_config;

using config_test::Keys;
using config_test::Sections;
using config_test::SettingsFixture;

namespace {

// One Nets list case. A null nets means the key is absent, and complete tells whether the whole
// list was read.
struct LoadCase {
    const char *nets;   // nullptr: no key
    std::vector<int> numbers;
    bool complete;
};

class NetListLoad : public SettingsFixture, public ::testing::WithParamInterface<LoadCase> {};

// The table's warning and failed flag must match the load result: a list that stops early is
// flagged, and a complete one has no warning.
TEST_P(NetListLoad, ReadsTheListAndFlagsAListThatStopsEarly)
{
    const LoadCase &c = GetParam();
    QByteArray text = "[Options]\n";
    if (c.nets)
        text += QByteArray("Nets=") + c.nets + "\n";
    load(text);
    NetRecordTable table;
    EXPECT_EQ(table.LoadNets(*ini), c.complete);
    std::vector<int> numbers;
    for (const TMBusNet &net : table.Nets)
        numbers.push_back(net.NetNumber);
    EXPECT_EQ(numbers, c.numbers);
    EXPECT_EQ(table.ListFailed(), !c.complete);
    EXPECT_EQ(table.LoadWarning().isEmpty(), c.complete);
}

// Both ends are included.
std::vector<int> range(int from, int to)
{
    std::vector<int> out;
    for (int i = from; i <= to; ++i)
        out.push_back(i);
    return out;
}

// Without a Nets key, net 1 is loaded. "0-3" is expected to give 0 and 3 only. Leading zeros are
// accepted. A bad entry stops the list after the nets before it. "1-60" stops at 50 and is not
// complete, while "1-50" is.
INSTANTIATE_TEST_SUITE_P(
    Lists, NetListLoad,
    ::testing::Values(LoadCase{nullptr, {1}, true}, LoadCase{"1,3-6,10", {1, 3, 4, 5, 6, 10}, true},
                      LoadCase{"0-3", {0, 3}, true}, LoadCase{"", {}, true},
                      LoadCase{"001,002,005", {1, 2, 5}, true}, LoadCase{"1,2000,3", {1}, false},
                      LoadCase{"1,x,2", {1}, false}, LoadCase{"1,,2", {1}, false},
                      LoadCase{"4]", {4}, false}, LoadCase{"1-60", range(1, 50), false},
                      LoadCase{"1-50", range(1, 50), true}));

TEST_F(SettingsFixture, NetSectionWithoutKeysLoadsTheEditorDefaults)
{
    // With no NET_001 section at all, net 1 is loaded with these editor defaults.
    load("[Options]\n");
    NetRecordTable table;
    ASSERT_TRUE(table.LoadNets(*ini));
    ASSERT_EQ(table.Nets.size(), 1u);
    const TMBusNet &net = table.Nets[0];
    EXPECT_EQ(net.Name, "NET_001");
    EXPECT_EQ(net.Port, 1);
    EXPECT_EQ(net.Baudrate, 2400);
    EXPECT_EQ(net.TimeOut, 1500);
    EXPECT_EQ(net.NKEToUD2Pause, 0);
    EXPECT_EQ(net.Repeat, 5);
    EXPECT_EQ(net.CommandPause, 100);
    EXPECT_TRUE(net.Enabled);
    EXPECT_TRUE(net.MBusDevices.isEmpty());
}

TEST_F(SettingsFixture, ADamagedNetListIsNeverWrittenBack)
{
    // The list cannot be parsed past 2000. Every write is refused, including applying a net added
    // in memory, and the Nets key keeps its damaged text.
    load("[Options]\r\nNets=1,2000,3\r\n[NET_001]\r\nName=One\r\n[NET_003]\r\nName=Three\r\n");
    const QByteArray before = fileBytes();
    NetRecordTable table;
    EXPECT_FALSE(table.LoadNets(*ini));
    QString message;
    EXPECT_FALSE(table.SaveNets(*ini, &message));
    EXPECT_FALSE(message.isEmpty());
    EXPECT_FALSE(table.SetEnabled(0, 0, false, *ini));
    EXPECT_FALSE(table.ApplyExtendedSettings(0, {"5", "100", "0", "2000", "0"}, *ini));
    const int added = table.AddNet("New net");
    ASSERT_GE(added, 0);
    EXPECT_FALSE(table.ApplyNet(added, {7, "Seven", 1, 2400, ""}, *ini));
    EXPECT_EQ(fileBytes(), before);
    EXPECT_EQ(read("Options", "Nets"), "1,2000,3");
}

TEST_F(SettingsFixture, AddTakesTheSmallestFreeNumberAndNewNetDefaults)
{
    // The new net takes 1, the smallest unused number. It gets its own defaults (pause 2, time-out
    // 2500), which differ from those used when a section is loaded. Applying appends "001" after
    // the existing entries, without sorting.
    load("[Options]\r\nNets=005,007\r\n");
    NetRecordTable table;
    table.LoadNets(*ini);
    const int index = table.AddNet("New net");
    ASSERT_EQ(index, 2);
    const TMBusNet &net = table.Nets[2];
    EXPECT_EQ(net.NetNumber, 1);
    EXPECT_EQ(net.NKEToUD2Pause, 2);
    EXPECT_EQ(net.TimeOut, 2500);
    ASSERT_TRUE(table.ApplyNet(index, {1, "New net", 1, 2400, ""}, *ini));
    EXPECT_EQ(read("Options", "Nets"), "005,007,001");
    EXPECT_EQ(read("NET_001", "TimeOut"), "2500");
    EXPECT_EQ(read("NET_001", "NKEToUD2Pause"), "2");

    NetRecordTable again;
    again.LoadNets(*ini);
    EXPECT_EQ(again.Nets.size(), 3u);
}

TEST_F(SettingsFixture, FirstFreeNumberSkipsUsedOnes)
{
    // 3 is the first unused number counting from 1.
    load("[Options]\r\nNets=1,2,4\r\n");
    NetRecordTable table;
    table.LoadNets(*ini);
    EXPECT_EQ(table.FirstFreeNetNumber(), 3);
}

TEST_F(SettingsFixture, FiftyNetsFillTheTable)
{
    // With 49 nets the fiftieth can still be added, as number 50. After that AddNet returns -1.
    load("[Options]\r\nNets=1-49\r\n");
    NetRecordTable table;
    table.LoadNets(*ini);
    const int index = table.AddNet("New net");
    ASSERT_EQ(index, 49);
    EXPECT_EQ(table.Nets[49].NetNumber, 50);
    ASSERT_TRUE(table.ApplyNet(index, {50, "Fifty", 1, 2400, ""}, *ini));
    EXPECT_EQ(table.AddNet("More"), -1);
}

TEST_F(SettingsFixture, CancelAfterAddDropsTheNewNetEvenAfterEditing)
{
    // The default settings list nets 001 and 002. The pending row may be written neither by the
    // SetEnabled save nor by SaveNets after the cancel.
    load();
    const QByteArray before = fileBytes();
    NetRecordTable table;
    table.LoadNets(*ini);
    table.AddNet("New net");
    // Fields entered, then another command that saves: the phantom must not be written.
    ASSERT_TRUE(table.SetEnabled(0, 0, true, *ini));
    EXPECT_EQ(read("Options", "Nets"), "001,002");
    EXPECT_TRUE(table.CancelEdit());
    EXPECT_EQ(table.Nets.size(), 2u);
    ASSERT_TRUE(table.SaveNets(*ini));
    EXPECT_EQ(read("Options", "Nets"), "001,002");
    EXPECT_FALSE(ini->SectionExists("NET_003"));
    (void)before;
}

TEST_F(SettingsFixture, DuplicateNetNumberIsRefusedAndNothingIsWritten)
{
    load();
    const QByteArray before = fileBytes();
    const auto sectionsBefore = Sections(*ini);
    NetRecordTable table;
    table.LoadNets(*ini);
    QString message;
    // Row 1 is net 2. Giving it number 1 is refused, and the message names net 1, Boiler room,
    // with the number padded to three digits. A row's own number gives no text.
    EXPECT_FALSE(table.ApplyNet(1, {1, "Cellar", 2, 9600, "5"}, *ini, &message));
    EXPECT_EQ(message, "Net number 001 is used by Boiler room");
    EXPECT_EQ(table.NumberUsedText(2, 1), "");
    const int added = table.AddNet("New net");
    // A new row taking the used number 2 is refused as well, and neither the file nor the sections
    // change.
    EXPECT_FALSE(table.ApplyNet(added, {2, "New", 1, 2400, ""}, *ini, &message));
    EXPECT_EQ(fileBytes(), before);
    EXPECT_EQ(Sections(*ini), sectionsBefore);
}

struct ApplyRefusal {
    const char *name;
    NetFields fields;
};

class NetApplyRefused : public SettingsFixture, public ::testing::WithParamInterface<ApplyRefusal> {};

TEST_P(NetApplyRefused, LeavesTheFileByteIdentical)
{
    load();
    const QByteArray before = fileBytes();
    NetRecordTable table;
    table.LoadNets(*ini);
    QString message;
    EXPECT_FALSE(table.ApplyNet(0, GetParam().fields, *ini, &message));
    EXPECT_FALSE(message.isEmpty());
    EXPECT_EQ(fileBytes(), before);
    EXPECT_EQ(Sections(*ini), Sections(IniFile(folder.path("Tallymere.ini"))));
}

// Each case applies to row 0. "used" takes net 2's number. "list" and "bracket" give device lists
// that cannot be parsed. "range" uses number 1000, and "port" uses port 0.
INSTANTIATE_TEST_SUITE_P(
    Cases, NetApplyRefused,
    ::testing::Values(ApplyRefusal{"used", {2, "x", 1, 2400, "1-2,501"}},
                      ApplyRefusal{"list", {1, "x", 1, 2400, "1,2000"}},
                      ApplyRefusal{"bracket", {1, "x", 1, 2400, "3]"}},
                      ApplyRefusal{"range", {1000, "x", 1, 2400, ""}},
                      ApplyRefusal{"port", {1, "x", 0, 2400, ""}}),
    [](const auto &info) { return std::string(info.param.name); });

// Fields of one case: the speed applied, the time-out and pause set in the table beforehand, and
// the values expected in the file.
struct TimeOutCase {
    int baud;
    int timeOut;
    int stored;
    int pause;
    int storedPause;
};

class TimeOutMinimum : public SettingsFixture, public ::testing::WithParamInterface<TimeOutCase> {};

TEST_P(TimeOutMinimum, ApplyRaisesTheTimeOutAndPauseToTheSpeedsMinimum)
{
    load();
    NetRecordTable table;
    table.LoadNets(*ini);
    // The table's values are set before applying, so the stored result shows what Apply raised. At
    // 300 baud a time-out of 2500 is stored as 5000 and a pause of 0 as 37. At 2400 a 2500
    // time-out and a 100 pause stay.
    table.Nets[0].TimeOut = GetParam().timeOut;
    table.Nets[0].CommandPause = GetParam().pause;
    ASSERT_TRUE(table.ApplyNet(0, {1, "Boiler room", 1, GetParam().baud, "1-2,501"}, *ini));
    EXPECT_EQ(read("NET_001", "TimeOut").toInt(), GetParam().stored);
    EXPECT_EQ(read("NET_001", "CommandPause").toInt(), GetParam().storedPause);
}

// 11 bit times of idle line: 36.7 ms at 300 bit/s, 4.6 ms at 2400, 1.1 ms at 9600.
INSTANTIATE_TEST_SUITE_P(Speeds, TimeOutMinimum,
                         ::testing::Values(TimeOutCase{300, 2500, 5000, 0, 37}, TimeOutCase{9600, 1000, 1200, 0, 2},
                                           TimeOutCase{2400, 2500, 2500, 100, 100},
                                           TimeOutCase{2400, 100, 1500, 4, 5}, TimeOutCase{2400, 0, 1500, 0, 5}));

TEST_F(SettingsFixture, RenumberingANetMovesItsDevicesAndVariables)
{
    load();
    const auto before = Sections(*ini);
    NetRecordTable table;
    table.LoadNets(*ini);
    // The net keeps its place in the list, now as "007".
    ASSERT_TRUE(table.ApplyNet(0, {7, "Boiler room", 1, 2400, "1-2,501"}, *ini));
    const auto after = Sections(*ini);
    EXPECT_EQ(read("Options", "Nets"), "007,002");
    EXPECT_TRUE(Keys(after, "NET_001").isEmpty()) << Keys(after, "NET_001").join(' ').toStdString();
    // Every device and every variable under the new number, with the same keys; the stale
    // third value section of device 1 is not carried along.
    for (const char *name : {"_DEV_001", "_DEV_001_VAL_01", "_DEV_001_VAL_02", "_DEV_002", "_DEV_002_VAL_01",
                             "_DEV_501", "_DEV_501_VAL_01"}) {
        const QStringList moved = after.value(QStringLiteral("NET_007") + name);
        EXPECT_FALSE(moved.isEmpty()) << name;
        for (const QString &line : before.value(QStringLiteral("NET_001") + name))
            EXPECT_TRUE(moved.contains(line)) << name << " " << line.toStdString();
    }
    // Device 1's third value section is stale beyond its two values and is dropped, not renamed.
    EXPECT_FALSE(after.contains("NET_007_DEV_001_VAL_03"));
    EXPECT_EQ(read("NET_007", "MBusDevices"), "1-2,501");
    EXPECT_EQ(after.value("NET_002_DEV_005"), before.value("NET_002_DEV_005"));
}

TEST_F(SettingsFixture, DeleteRemovesTheNetWithDevicesAndKeepsTheOthers)
{
    load();
    const auto before = Sections(*ini);
    NetRecordTable table;
    table.LoadNets(*ini);
    // Deleting rows 0-1 would leave no net, so it is not allowed. Deleting row 0 takes net 1's
    // sections and keeps every line of net 2's.
    EXPECT_FALSE(table.CanDelete(0, 1));
    ASSERT_TRUE(table.DeleteNets(0, 0, *ini));
    const auto after = Sections(*ini);
    EXPECT_TRUE(Keys(after, "NET_001").isEmpty());
    for (const QString &name : Keys(before, "NET_002")) {
        for (const QString &line : before.value(name))
            EXPECT_TRUE(after.value(name).contains(line)) << name.toStdString() << " " << line.toStdString();
    }
    EXPECT_EQ(read("Options", "Nets"), "002");

    NetRecordTable one;
    one.LoadNets(*ini);
    // With only one net left, deleting it is refused and nothing is written.
    EXPECT_FALSE(one.CanDelete(0, 0));
    const QByteArray bytes = fileBytes();
    EXPECT_FALSE(one.DeleteNets(0, 0, *ini));
    EXPECT_EQ(fileBytes(), bytes);
}

struct ExtendedCase {
    ExtendedNetTexts texts;
    bool ok;
};

class ExtendedSettings : public SettingsFixture, public ::testing::WithParamInterface<ExtendedCase> {};

TEST_P(ExtendedSettings, AreCheckedAsAWholeBeforeAnyIsStored)
{
    load();
    const QByteArray before = fileBytes();
    NetRecordTable table;
    table.LoadNets(*ini);
    const TMBusNet old = table.Nets[0];
    QString message;
    // The texts are Repeat, the command pause, a third field, the time-out and WakeUpBytes. A
    // refusal must leave the file and the table row as they were.
    EXPECT_EQ(table.ApplyExtendedSettings(0, GetParam().texts, *ini, &message), GetParam().ok) << message.toStdString();
    if (GetParam().ok) {
        EXPECT_EQ(read("NET_001", "Repeat"), GetParam().texts.Repeat.trimmed());
        EXPECT_EQ(read("NET_001", "WakeUpBytes"), GetParam().texts.WakeUpBytes.trimmed());
    } else {
        EXPECT_FALSE(message.isEmpty());
        EXPECT_EQ(fileBytes(), before);
        EXPECT_EQ(table.Nets[0].Repeat, old.Repeat);
        EXPECT_EQ(table.Nets[0].TimeOut, old.TimeOut);
    }
}

// At the default 2400 baud the cases accept Repeat 1-99, a pause of 5-65535, a third field of
// 0-3600, a time-out of 1500-65535 and WakeUpBytes of 0-1000, with leading spaces trimmed. Empty
// text, letters, decimals and values just past each limit are refused.
INSTANTIATE_TEST_SUITE_P(
    Values, ExtendedSettings,
    ::testing::Values(ExtendedCase{{"3", "50", "2", "1800", "10"}, true},
                      ExtendedCase{{"99", "65535", "3600", "65535", "1000"}, true},
                      ExtendedCase{{" 1", "5", "0", "1500", "0"}, true},
                      ExtendedCase{{"0", "50", "2", "1800", "10"}, false},
                      ExtendedCase{{"100", "50", "2", "1800", "10"}, false},
                      ExtendedCase{{"3", "65536", "2", "1800", "10"}, false},
                      ExtendedCase{{"3", "0", "2", "1800", "10"}, false},
                      ExtendedCase{{"3", "4", "2", "1800", "10"}, false},
                      ExtendedCase{{"3", "50", "3601", "1800", "10"}, false},
                      ExtendedCase{{"3", "50", "2", "-1", "10"}, false},
                      ExtendedCase{{"3", "50", "2", "0", "10"}, false},
                      ExtendedCase{{"3", "50", "2", "1499", "10"}, false},
                      ExtendedCase{{"3", "50", "2", "1800", "1001"}, false},
                      ExtendedCase{{"3", "50", "2", "abc", "10"}, false},
                      ExtendedCase{{"3", "", "2", "1800", "10"}, false},
                      ExtendedCase{{"3", "5.5", "2", "1800", "10"}, false}));

struct SpeedLimitCase {
    int baud;
    ExtendedNetTexts texts;
    int wrongField;   // -1: accepted
    const char *message;
};

class ExtendedSpeedLimits : public ::testing::TestWithParam<SpeedLimitCase> {};

// The net's speed sets the lowest time-out and pause; the refusal names the field and the
// range, and points at the field to mend.
TEST_P(ExtendedSpeedLimits, FollowTheNetsSpeed)
{
    // Only Baudrate is set, because the speed alone sets the lowest pause and time-out. wrong
    // receives the index of the refused field, 1 for the pause and 3 for the time-out, or stays
    // -1.
    TMBusNet net;
    net.Baudrate = GetParam().baud;
    QString message;
    int wrong = -1;
    const bool ok = NetRecordTable::ValidateExtendedSettings(GetParam().texts, net, &message, &wrong);
    EXPECT_EQ(ok, GetParam().wrongField < 0) << message.toStdString();
    EXPECT_EQ(wrong, GetParam().wrongField);
    EXPECT_EQ(message, QString::fromLatin1(GetParam().message));
}

INSTANTIATE_TEST_SUITE_P(
    Speeds, ExtendedSpeedLimits,
    ::testing::Values(SpeedLimitCase{300, {"3", "37", "0", "5000", "0"}, -1, ""},
                      SpeedLimitCase{300, {"3", "36", "0", "5000", "0"}, 1,
                                     "Pause between commands[ms]: Enter a whole number from 37 - 65535"},
                      SpeedLimitCase{300, {"3", "50", "0", "4999", "0"}, 3,
                                     "Timeout[ms]: Enter a whole number from 5000 - 65535"},
                      SpeedLimitCase{9600, {"3", "2", "0", "1200", "0"}, -1, ""},
                      SpeedLimitCase{9600, {"3", "50", "0", "0", "0"}, 3,
                                     "Timeout[ms]: Enter a whole number from 1200 - 65535"}));

TEST_F(SettingsFixture, EnableAndDisableWriteEveryNet)
{
    load();
    NetRecordTable table;
    table.LoadNets(*ini);
    // Rows 0-1 are both disabled. The change is checked in memory and in a fresh read of the file.
    ASSERT_TRUE(table.SetEnabled(0, 1, false, *ini));
    EXPECT_EQ(read("NET_001", "Enabled"), "0");
    EXPECT_EQ(read("NET_002", "Enabled"), "0");
    IniFile disk(folder.path("Tallymere.ini"));
    EXPECT_EQ(disk.ReadString("NET_002", "Enabled", ""), "0");
}

}  // namespace

namespace {

// The device chosen for the net's COM number goes to section Ports with the net; a bare
// name is refused before anything is written.
TEST_F(SettingsFixture, ApplyStoresTheDeviceOfTheNetsPort)
{
    load();
    NetRecordTable table;
    table.LoadNets(*ini);
    const QByteArray before = fileBytes();
    QString message;
    const QString bare = QStringLiteral("ttyUSB0");
    // The port device comes as an extra pointer. A bare name without a path is refused before any
    // write.
    EXPECT_FALSE(table.ApplyNet(0, {1, "Boiler room", 4, 2400, "1-2,501"}, *ini, &message, &bare));
    EXPECT_EQ(message, "Enter the full path of the serial device, such as /dev/ttyUSB0: ttyUSB0");
    EXPECT_EQ(fileBytes(), before);

    const QString stable = QStringLiteral("/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A12345-if00-port0");
    // The full device path is stored in section Ports under the net's port number, 4, alongside
    // the net's own Port key.
    ASSERT_TRUE(table.ApplyNet(0, {1, "Boiler room", 4, 2400, "1-2,501"}, *ini, &message, &stable));
    EXPECT_EQ(read("NET_001", "Port"), "4");
    EXPECT_EQ(IniFile(folder.path("Tallymere.ini")).ReadString("Ports", "4", ""), stable);
}

}  // namespace
