/*
 * Tests how StationConfiguration turns settings text into its net, device and value tables.
 * LoadConfiguration reads the Window, Options and Record keys and the net list. Then LoadDevices
 * reads the devices of the net at NetIndex, and LoadValues reads the variables of the device at
 * DeviceIndex, so each step needs the table and index left by the one before. The fixture's
 * IniFile holds the text, and the RecordingStationUi keeps what the loader shows: placements,
 * minimise calls, status lines, progress and log lines. Tests check those records as well as the
 * tables.
 */
#include "station/configuration.h"

#include "common/ini_file.h"
#include "common/lang.h"
#include "recording_station_ui.h"
#include "support/temp_data_folder.h"

#include <QDir>
#include <QFile>
#include "station_test_helpers.h"

#include <gtest/gtest.h>
#include <memory>

using namespace test_support;
using namespace station;

namespace {

// The loader's defaults of the Window, Options and Record keys that are numbers or flags.
void ExpectNumberAndFlagDefaults(const StationConfiguration &config)
{
    // Both the empty-settings test and the malformed-values test check against this one list of
    // defaults.
    EXPECT_EQ(config.Window.Left, 32);
    EXPECT_EQ(config.Window.Top, 32);
    EXPECT_EQ(config.Window.Width, 862);
    EXPECT_EQ(config.Window.Height, 600);
    EXPECT_FALSE(config.Window.Maximized);
    EXPECT_TRUE(config.Visible);
    EXPECT_FALSE(config.EnableAlarms);
    EXPECT_EQ(config.BusTimeOut, 500);
    EXPECT_EQ(config.WakeUpCount, 0);
    EXPECT_FALSE(config.Overwrite);
    EXPECT_TRUE(config.IsPeriod);
    EXPECT_EQ(config.HistoryDays, -1);
    EXPECT_FALSE(config.ExtendedReadingMenu);
}

class ConfigurationTest : public ::testing::Test {
protected:
    void load(const QString &text)
    {
        // SetText replaces the whole text, so each load sees only what is given. Tables filled by
        // an earlier load are not necessarily cleared, as the disabled-net test shows.
        ini.SetText(text);
        ASSERT_TRUE(config.LoadConfiguration());
    }
    // Loads the configuration and the devices of net index `net`.
    void loadDevices(const QString &text, int net = 0)
    {
        load(text);
        // LoadDevices reads the net at NetIndex, which has to point into the net table that load
        // filled.
        config.NetIndex = net;
        ASSERT_TRUE(config.LoadDevices());
    }

    // The loader's default file names are expected inside this folder, for example sum.csv.
    TempDataFolder data;
    IniFile ini;
    RecordingStationUi ui;
    // The config holds the addresses of ini and ui, so those members are declared, and therefore
    // constructed, before it.
    StationConfiguration config{&ini, &ui};
};

TEST_F(ConfigurationTest, EmptySettingsGiveTheLoadersDefaults)
{
    load("");
    ExpectNumberAndFlagDefaults(config);
    // Without File or FileView keys, the output and view files default to sum.csv and sumview.csv
    // in the data folder.
    EXPECT_EQ(config.OutputFile, data.path("sum.csv"));
    EXPECT_EQ(config.ViewFile, data.path("sumview.csv"));
    EXPECT_EQ(config.PeriodText, "1:00:00");
    EXPECT_EQ(config.PointsText, "");
    EXPECT_EQ(config.PointCount, 0);
    EXPECT_EQ(config.StartText, "");
    EXPECT_EQ(config.NetsText, "");
    EXPECT_EQ(config.NetCount, 0);
    // Visible defaults to true, so the window is never minimised.
    EXPECT_EQ(ui.minimized, 0);
}

// Every integer and boolean key of the loader with a value that is not a decimal
// integer: each reads as the loader's own default, as if it were missing.
TEST_F(ConfigurationTest, MalformedIntegersReadAsTheLoadersDefaults)
{
    // The bad texts are letters, trailing junk, empty, a decimal fraction and hex. "0x10" is
    // refused here, unlike template counts, which accept C hex.
    for (const char *bad : {"abc", "12x", "", "1.5", "0x10"}) {
        SCOPED_TRACE(bad);
        const QString b = bad;
        // The net and device keys get the bad text too. Nets, MBusDevices and the device's Enabled
        // stay valid so that the device is loaded and its fallbacks can be checked.
        loadDevices("[Window]\nLeft=" + b + "\nTop=" + b + "\nWidth=" + b + "\nHeight=" + b
                    + "\nInitMax=" + b
                    + "\n[Options]\nVisible=" + b + "\nEnableAlarms=" + b + "\nTimeOut=" + b
                    + "\nWakeUpBytes=" + b + "\nNets=1"
                    + "\n[Record]\nOverwrite=" + b + "\nIsPeriod=" + b + "\nHistoryDays=" + b
                    + "\nExtendedReadingMenu=" + b
                    + "\n[NET_001]\nEnabled=" + b + "\nPort=" + b + "\nBaudrate=" + b
                    + "\nRepeat=" + b + "\nCommandPause=" + b + "\nNKEToUD2Pause=" + b
                    + "\nTimeOut=" + b + "\nWakeUpBytes=" + b + "\nMBusDevices=4"
                    + "\n[NET_001_DEV_004]\nEnabled=1\nExtendedID=" + b + "\nMaxMBusFrames=" + b
                    + "\nNumberOfValues=" + b + "\nConfiguredValues=" + b + "\nMBusAddress=" + b
                    + "\n[NET_001_DEV_004_VAL_01]\nEnabled=" + b + "\n");
        ExpectNumberAndFlagDefaults(config);
        const TMBusNet &net = config.NetTable[0];
        EXPECT_TRUE(net.Enabled);
        EXPECT_EQ(net.Port, 1);
        EXPECT_EQ(net.Baudrate, 2400);
        EXPECT_EQ(net.Repeat, 5);
        EXPECT_EQ(net.CommandPause, 100);
        EXPECT_EQ(net.NKEToUD2Pause, 2);
        EXPECT_EQ(net.TimeOut, 2500);
        EXPECT_EQ(net.WakeUpBytes, 0);
        const TMBusDevice &device = config.DeviceTable[0];
        EXPECT_TRUE(device.ExtendedID);
        EXPECT_EQ(device.MaxMBusFrames, 1);
        EXPECT_EQ(device.NumberOfValues, 1);
        EXPECT_FALSE(device.ConfiguredValues);
        // The bad MBusAddress falls back to the address 4 from the MBusDevices list.
        EXPECT_EQ(device.MBusAddress, 4);
        ASSERT_TRUE(config.LoadValues());
        // NumberOfValues falls back to 1, and that one variable's bad Enabled reads as enabled.
        EXPECT_EQ(config.ValueCount, 1);
        EXPECT_TRUE(config.ValueTable[0].Enabled);
    }
}

TEST_F(ConfigurationTest, NetDefaultsAndNameFromTheSection)
{
    // Nets=1,7 gives two nets. NET_001 has no section, so it takes every default and uses its
    // section name as its name.
    load("[Options]\nNets=1,7\n[NET_007]\nName=Boiler room\nPort=3\n");
    ASSERT_EQ(config.NetCount, 2);
    const TMBusNet &first = config.NetTable[0];
    EXPECT_EQ(first.NetNumber, 1);
    EXPECT_TRUE(first.Enabled);
    EXPECT_EQ(first.Name, "NET_001");
    EXPECT_EQ(first.Port, 1);
    EXPECT_EQ(first.Baudrate, 2400);
    EXPECT_EQ(first.Repeat, 5);
    EXPECT_EQ(first.CommandPause, 100);
    EXPECT_EQ(first.NKEToUD2Pause, 2);
    EXPECT_EQ(first.MBusDevices, "");
    EXPECT_EQ(first.TimeOut, 2500);
    EXPECT_EQ(first.WakeUpBytes, 0);
    EXPECT_EQ(config.NetTable[1].Name, "Boiler room");
    EXPECT_EQ(config.NetTable[1].Port, 3);
    EXPECT_EQ(config.NetIndex, 0);
}

TEST_F(ConfigurationTest, DisabledNetKeepsWhatAnEarlierLoadRead)
{
    load("[Options]\nNets=1\n[NET_001]\nName=North\nPort=4\n");
    // The second load sets Enabled=0, which marks the net disabled without reading its other keys.
    // Name and Port therefore keep what the first load left in the table.
    load("[Options]\nNets=1\n[NET_001]\nEnabled=0\nName=South\nPort=9\n");
    EXPECT_FALSE(config.NetTable[0].Enabled);
    EXPECT_EQ(config.NetTable[0].Name, "North");
    EXPECT_EQ(config.NetTable[0].Port, 4);
}

TEST_F(ConfigurationTest, SectionAndKeyNamesMatchWhateverTheirCase)
{
    // Every section and key name is written in a different case from the loader's own.
    loadDevices("[options]\nNETS=2\n[net_002]\nnAmE=Lower\nmbusdevices=5\n"
                "[Net_002_Dev_005]\nENABLED=1\nmbusADDRESS=6\nname=Meter\n");
    EXPECT_EQ(config.NetTable[0].Name, "Lower");
    ASSERT_EQ(config.DeviceCount, 1);
    // The device's MBusAddress 6 replaces the list address 5.
    EXPECT_EQ(config.DeviceTable[0].MBusAddress, 6);
    EXPECT_EQ(config.DeviceTable[0].Name, "Meter");
}

TEST_F(ConfigurationTest, WindowPlacementVisibleAndQuickReadItemsReachTheWindow)
{
    load("[Window]\nLeft=10\nTop=20\nWidth=abc\nHeight=700\nInitMax=1\n"
         "[Options]\nVisible=0\n[Record]\nExtendedReadingMenu=1\n");
    // Exactly one placement reaches the window. Width=abc falls back to 862 there, just as in the
    // configuration itself.
    ASSERT_EQ(ui.placements.size(), 1);
    EXPECT_EQ(ui.placements[0].Left, 10);
    EXPECT_EQ(ui.placements[0].Top, 20);
    EXPECT_EQ(ui.placements[0].Width, 862);
    EXPECT_EQ(ui.placements[0].Height, 700);
    EXPECT_TRUE(ui.placements[0].Maximized);
    // Visible=0 minimises the window once.
    EXPECT_EQ(ui.minimized, 1);
    ASSERT_EQ(ui.quickReadVisible.size(), 1);
    // ExtendedReadingMenu=1 reaches the window as one call showing the quick-read items.
    EXPECT_TRUE(ui.quickReadVisible[0]);
    // Every load minimises again (every run reloads the configuration).
    ASSERT_TRUE(config.LoadConfiguration());
    EXPECT_EQ(ui.minimized, 2);
}

TEST_F(ConfigurationTest, RecordSettingsAndFileNames)
{
    // An absolute File is used as it stands, and a bare FileView goes into the data folder. Points
    // is split on semicolons and commas, trimmed, and stripped of empty items, so " 08:00:00;;
    // 20:00:00 ," gives two points.
    load("[Record]\nFile=/srv/data/out.csv\nFileView=view.csv\nOverwrite=1\nIsPeriod=0\n"
         "Period=0:15:00\nPoints= 08:00:00;; 20:00:00 ,\nStart=1.1.2026 00:00:00\nHistoryDays=31\n");
    EXPECT_EQ(config.OutputFile, "/srv/data/out.csv");
    EXPECT_EQ(config.ViewFile, data.path("view.csv"));
    EXPECT_TRUE(config.Overwrite);
    EXPECT_FALSE(config.IsPeriod);
    EXPECT_EQ(config.PeriodText, "0:15:00");
    ASSERT_EQ(config.PointCount, 2);
    EXPECT_EQ(config.RecordPoints[0], "08:00:00");
    EXPECT_EQ(config.RecordPoints[1], "20:00:00");
    EXPECT_EQ(config.StartText, "1.1.2026 00:00:00");
    EXPECT_EQ(config.HistoryDays, 31);

    // A path with a drive letter and backslashes is kept as written. With IsPeriod=1 the Points
    // key is not read, so the two points from the earlier load are cleared.
    load("[Record]\nFile=C:\\data\\out.csv\nIsPeriod=1\nPoints=08:00:00\n");
    EXPECT_EQ(config.OutputFile, "C:\\data\\out.csv");
    EXPECT_EQ(config.PointsText, "");
    EXPECT_EQ(config.PointCount, 0);
}

TEST_F(ConfigurationTest, LoaderShowsItsTextAndProgressAndClearsThemAtTheEnd)
{
    // Nets=1-3 gives three nets, so progress runs to a maximum of 3 and moves through positions 0,
    // 1 and 2, one per net. The status starts with the translated loading text and ends cleared,
    // and progress is hidden at the end.
    load("[Options]\nNets=1-3\n");
    ASSERT_GE(ui.statusHistory.size(), 2);
    EXPECT_EQ(ui.statusHistory.first(), TranslateEllipsis("Loading configuration"));
    EXPECT_EQ(ui.statusHistory.last(), "");
    EXPECT_EQ(ui.progressMaxima, QList<int>{3});
    EXPECT_EQ(ui.progressPositions, (QList<int>{0, 1, 2}));
    EXPECT_FALSE(ui.progressVisible);
    EXPECT_GE(ui.repaints, 1);
}

TEST_F(ConfigurationTest, NetListIsCutAtFiftyNets)
{
    // The range 1-60 gives 60 nets, but only the first 50 are kept, the last being net 50.
    load("[Options]\nNets=1-60\n");
    EXPECT_EQ(config.NetCount, 50);
    EXPECT_EQ(config.NetTable[49].NetNumber, 50);
}

TEST_F(ConfigurationTest, DeviceDefaultsOfTheLoader)
{
    // Device 3 has Enabled=1 and no other key. Device 4 has a Name but no Enabled.
    loadDevices("[Options]\nNets=1\n[NET_001]\nMBusDevices=3,4\n[NET_001_DEV_003]\nEnabled=1\n"
                "[NET_001_DEV_004]\nName=Not enabled\n");
    ASSERT_EQ(config.DeviceCount, 2);
    const TMBusDevice &device = config.DeviceTable[0];
    EXPECT_TRUE(device.Enabled);
    EXPECT_EQ(device.MBusAddress, 3);
    EXPECT_EQ(device.Name, "");
    EXPECT_EQ(device.Type, "");
    EXPECT_EQ(device.SerialNumber, "");
    EXPECT_EQ(device.SecondaryMBusAddress, "");
    EXPECT_TRUE(device.ExtendedID);
    EXPECT_EQ(device.MaxMBusFrames, 1);
    EXPECT_EQ(device.NumberOfValues, 1);
    EXPECT_FALSE(device.ConfiguredValues);
    // A section without Enabled is a disabled device; its other keys are not read.
    EXPECT_FALSE(config.DeviceTable[1].Enabled);
    EXPECT_NE(config.DeviceTable[1].Name, "Not enabled");
}

struct ClampCase {
    const char *key;
    const char *value;
    int frames;
    int values;
};

// googletest calls PrintTo to print a case, so failures show the key and value of the case that
// broke.
void PrintTo(const ClampCase &c, std::ostream *os)
{
    *os << c.key << "_" << CaseLabel(c.value);
}

class DeviceClampTest : public ConfigurationTest, public ::testing::WithParamInterface<ClampCase> {};

TEST_P(DeviceClampTest, FramesAndValueCountsStayWithinTheTables)
{
    const ClampCase &c = GetParam();
    // One device at address 9, with the case's key set to the case's value.
    loadDevices(QString("[Options]\nNets=1\n[NET_001]\nMBusDevices=9\n[NET_001_DEV_009]\nEnabled=1\n%1=%2\n")
                    .arg(c.key, c.value));
    EXPECT_EQ(config.DeviceTable[0].MaxMBusFrames, c.frames);
    EXPECT_EQ(config.DeviceTable[0].NumberOfValues, c.values);
    config.DeviceIndex = 0;
    ASSERT_TRUE(config.LoadValues());
    EXPECT_EQ(config.ValueCount, c.values);
}

// MaxMBusFrames is kept within 1 to 10, so 0 becomes 1 and 25 becomes 10. NumberOfValues is kept
// within 0 to 999, so 5000 becomes 999 and -3 becomes 0. LoadValues then loads exactly that many
// variables.
INSTANTIATE_TEST_SUITE_P(Keys, DeviceClampTest,
                         ::testing::Values(ClampCase{"MaxMBusFrames", "0", 1, 1},
                                           ClampCase{"MaxMBusFrames", "25", 10, 1},
                                           ClampCase{"MaxMBusFrames", "7", 7, 1},
                                           ClampCase{"NumberOfValues", "5000", 1, 999},
                                           ClampCase{"NumberOfValues", "-3", 1, 0},
                                           ClampCase{"NumberOfValues", "999", 1, 999}));

TEST_F(ConfigurationTest, MBusAddressReplacesTheListAddressWhenValid)
{
    // Device 3 moves to address 12. Device 501 has no MBusAddress. A stray value section sits
    // under DEV_000. Device 4 asks for address 300.
    loadDevices("[Options]\nNets=1\n[NET_001]\nMBusDevices=3,501,4\n"
                "[NET_001_DEV_003]\nEnabled=1\nMBusAddress=12\n"
                "[NET_001_DEV_501]\nEnabled=1\nSecondaryMBusAddress=12345678\n"
                "[NET_001_DEV_501_VAL_01]\nName=Energy\n[NET_001_DEV_000_VAL_01]\nName=Wrong\n"
                "[NET_001_DEV_004]\nEnabled=1\nMBusAddress=300\n");
    ASSERT_EQ(config.DeviceCount, 3);
    EXPECT_EQ(config.DeviceTable[0].MBusAddress, 12);
    // No MBusAddress: the list address stays, and the values are found under it.
    EXPECT_EQ(config.DeviceTable[1].MBusAddress, 501);
    EXPECT_TRUE(config.DeviceTable[1].Enabled);
    EXPECT_EQ(config.DeviceTable[1].SecondaryMBusAddress, "12345678");
    // 300 would reach the bus as 300 & 0xFF = 44, another meter: not read at all.
    EXPECT_FALSE(config.DeviceTable[2].Enabled);
    EXPECT_EQ(config.DeviceTable[2].MBusAddress, 4);
    // The bad address gives one log line naming the section and a translated status line.
    ASSERT_EQ(ui.logLines.size(), 1);
    EXPECT_TRUE(ui.logLines[0].startsWith("NET_001_DEV_004: MBusAddress 300"));
    EXPECT_EQ(ui.status(), TranslateFormat("Device address %i is not valid, the device is not read", 300));

    config.DeviceIndex = 1;
    ASSERT_TRUE(config.LoadValues());
    // The values come from the NET_001_DEV_501 section, not from the stray DEV_000 section.
    EXPECT_EQ(config.ValueTable[0].Name, "Energy");
}

TEST_F(ConfigurationTest, DeviceRunThroughInvalidAddressesDoesNotReadThem)
{
    // The range 250-501 holds 252 addresses, so index 50 is address 300 and index 251 is address
    // 501. Address 300 has Enabled=1 but is not read, while 501 is.
    loadDevices("[Options]\nNets=1\n[NET_001]\nMBusDevices=250-501\n[NET_001_DEV_300]\nEnabled=1\n"
                "[NET_001_DEV_501]\nEnabled=1\n");
    EXPECT_EQ(config.DeviceCount, 252);
    EXPECT_FALSE(config.DeviceTable[50].Enabled);
    EXPECT_EQ(config.DeviceTable[50].MBusAddress, 300);
    EXPECT_TRUE(config.DeviceTable[251].Enabled);
}

TEST_F(ConfigurationTest, WrongDeviceListFailsAndKeepsTheIndex)
{
    // A single 251 in the list makes LoadDevices fail, although the range in the previous test
    // loaded. DeviceCount stops at the two addresses before it.
    load("[Options]\nNets=1\n[NET_001]\nMBusDevices=1,2,251,3\n");
    config.DeviceIndex = 7;
    EXPECT_FALSE(config.LoadDevices());
    EXPECT_EQ(config.DeviceCount, 2);
    // A failed load keeps DeviceIndex and clears the progress and status it showed.
    EXPECT_EQ(config.DeviceIndex, 7);
    EXPECT_FALSE(ui.progressVisible);
    EXPECT_EQ(ui.status(), "");
}

TEST_F(ConfigurationTest, ValueDefaultsSectionNamesAndTheHundredthVariable)
{
    // Device 12 declares 100 variables. VAL_02 is disabled, VAL_03 sets every key, and VAL_100
    // needs three digits.
    loadDevices("[Options]\nNets=1\n[NET_001]\nMBusDevices=12\n[NET_001_DEV_012]\nEnabled=1\n"
                "NumberOfValues=100\n"
                "[NET_001_DEV_012_VAL_02]\nEnabled=0\nName=Skipped\n"
                "[NET_001_DEV_012_VAL_03]\nName=Energy\nUnit=kWh\nMultiplier=0,5\nVIF=06\nDIF=04\n"
                "Storage=0\nTariff=-\nFunction=Actual\nModule=2\n"
                "[NET_001_DEV_012_VAL_100]\nName=Hundredth\n");
    config.DeviceIndex = 0;
    config.ValueIndex = 5;
    ASSERT_TRUE(config.LoadValues());
    // LoadValues leaves ValueIndex as the caller set it.
    EXPECT_EQ(config.ValueIndex, 5);
    ASSERT_EQ(config.ValueCount, 100);
    const TMBusValue &first = config.ValueTable[0];
    EXPECT_TRUE(first.Enabled);
    EXPECT_EQ(first.Name, "");
    EXPECT_EQ(first.Unit, "-");
    EXPECT_EQ(first.Multiplier, "1");
    EXPECT_FALSE(config.ValueTable[1].Enabled);
    EXPECT_NE(config.ValueTable[1].Name, "Skipped");
    const TMBusValue &third = config.ValueTable[2];
    EXPECT_EQ(third.Name, "Energy");
    EXPECT_EQ(third.Unit, "kWh");
    EXPECT_EQ(third.Multiplier, "0,5");
    EXPECT_EQ(third.VIF, "06");
    EXPECT_EQ(third.DIF, "04");
    EXPECT_EQ(third.Storage, "0");
    EXPECT_EQ(third.Tariff, "-");
    EXPECT_EQ(third.Function, "Actual");
    EXPECT_EQ(third.Module, "");   // the loader does not read Module
    EXPECT_EQ(config.ValueTable[99].Name, "Hundredth");

    config.NetIndex = 0;
    config.ValueIndex = 99;
    // Section names pad the value number, which is the index plus one, to at least two digits, so
    // index 99 gives VAL_100 and index 2 gives VAL_03. Nets are padded to at least three digits,
    // so 1000 gives NET_1000.
    EXPECT_EQ(config.ValueSectionName(), "NET_001_DEV_012_VAL_100");
    config.ValueIndex = 2;
    EXPECT_EQ(config.ValueSectionName(), "NET_001_DEV_012_VAL_03");
    EXPECT_EQ(config.CurrentValueName(), "Energy");
    EXPECT_EQ(config.CurrentValueUnit(), "kWh");
    EXPECT_TRUE(config.CurrentValueEnabled());
    EXPECT_EQ(config.DeviceSectionName(), "NET_001_DEV_012");
    EXPECT_EQ(config.NetSectionName(), "NET_001");
    // DeviceStatusText is built from CurrentDeviceAddress, not from the device table.
    config.CurrentDeviceAddress = 5;
    EXPECT_EQ(config.DeviceStatusText(), "DEV_005");
    EXPECT_EQ(StationConfiguration::NetSectionName(1000), "NET_1000");
}

TEST_F(ConfigurationTest, AccessorsOutsideTheTablesThrowInsteadOfReadingBeyond)
{
    load("");
    // MaxNets is one past the last valid net index.
    config.NetIndex = StationConfiguration::MaxNets;
    EXPECT_THROW(config.CurrentNet(), std::out_of_range);
    config.NetIndex = 0;
    config.DeviceIndex = -1;
    EXPECT_THROW(config.CurrentDeviceName(), std::out_of_range);
    // A loader over such an index fails instead of throwing.
    EXPECT_FALSE(config.LoadValues());
}

TEST_F(ConfigurationTest, SaveWindowSettingsWritesLanguageAndPlacement)
{
    // SaveWindowSettings writes to whatever settings object setSettings last gave the
    // configuration.
    const QString path = data.path("Tallymere.ini");
    auto file = std::make_unique<IniFile>(path);
    config.setSettings(file.get());
    const int savedLanguage = CurrentLanguage;
    // CurrentLanguage is global, so it is saved here and put back after the call.
    CurrentLanguage = 1;
    // The placement saved is the one the window reports through the ui.
    ui.current = WindowPlacement{5, 6, 1000, 700, true};
    ASSERT_TRUE(config.SaveWindowSettings());
    CurrentLanguage = savedLanguage;
    const IniFile reread(path);
    EXPECT_EQ(reread.ReadInteger("Options", "Language", -1), 1);
    EXPECT_EQ(reread.ReadInteger("Window", "Left", -1), 5);
    EXPECT_EQ(reread.ReadInteger("Window", "Top", -1), 6);
    EXPECT_EQ(reread.ReadInteger("Window", "Width", -1), 1000);
    EXPECT_EQ(reread.ReadInteger("Window", "Height", -1), 700);
    // A maximised window is written as InitMax=1.
    EXPECT_EQ(reread.ReadString("Window", "InitMax", ""), "1");

    // A settings file in a folder that does not exist cannot be written.
    IniFile nowhere(data.path("missing/Tallymere.ini"));
    config.setSettings(&nowhere);
    EXPECT_FALSE(config.SaveWindowSettings());
    // With no settings object at all, both saving and loading return false.
    config.setSettings(nullptr);
    EXPECT_FALSE(config.SaveWindowSettings());
    EXPECT_FALSE(config.LoadConfiguration());
}

}  // namespace
