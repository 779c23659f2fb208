// The searches' shared helpers without a bus: internal addresses, secondary-address
// lookups, the controls around a search, patterns, the primary range, the search log.
#include "station/config/device_search.h"
#include "station/config/primary_search.h"
#include "station/config/secondary_search.h"

#include "common/ini_file.h"
#include "common/version.h"
#include "qt_print.h"
#include "search_fixture.h"

#include <gtest/gtest.h>

using namespace station_config;

namespace {

// Fixture for the tests that need a loaded search: PrimarySearch runs on net 3 at 2400 baud with
// no bus traffic, and LoadDevices has to succeed before any helper is checked.
class DeviceSearchHelpers : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Net 3 lists devices 1, 501-503 and 505. Device 777 has a section but is not in the list,
        // and device 600 belongs to net 4. The tests below use these to separate a lookup that
        // reads sections from one that reads the list.
        ini.SetText("[NET_003]\nMBusDevices=1,501-503,505\n"
                    "[NET_003_DEV_001]\nSecondaryMBusAddress=00000077\n"
                    "[NET_003_DEV_502]\nSecondaryMBusAddress=12345678\n"
                    "[NET_003_DEV_777]\nSecondaryMBusAddress=123\n"
                    "[NET_004_DEV_600]\nSecondaryMBusAddress=55555555\n");
        net.NetNumber = 3;
        net.Baudrate = 2400;
        search = std::make_unique<PrimarySearch>(bus, ini, ui, net);
        ASSERT_TRUE(search->LoadDevices());
    }

    IniFile ini;
    TMBUS bus;
    NullSearchUi ui;
    TMBusNet net;
    std::unique_ptr<PrimarySearch> search;
};

TEST_F(DeviceSearchHelpers, FreeInternalAddressSkipsUsedOnes)
{
    // Five records: device 1, the three from 501-503, and 505.
    EXPECT_EQ(search->RecordCount(), 5);
    // From 0 the first free internal address is 504, because 501-503 are taken. From 505 it is
    // 506. 999 is free and is itself the answer, and 1000 lies past the range, so the call fails.
    EXPECT_TRUE(search->FreeInternalAddress(0));
    EXPECT_EQ(search->NextInternalAddress, 504);
    EXPECT_TRUE(search->FreeInternalAddress(505));
    EXPECT_EQ(search->NextInternalAddress, 506);
    EXPECT_TRUE(search->FreeInternalAddress(999));
    EXPECT_EQ(search->NextInternalAddress, 999);
    EXPECT_FALSE(search->FreeInternalAddress(1000));
}

TEST_F(DeviceSearchHelpers, SecondaryAddressesCompareAsEightDigits)
{
    // Secondary addresses compare as eight-digit numbers, so "123" and "00000123" both find device
    // 777 even though 777 is not listed.
    EXPECT_EQ(search->InternalAddressOfSecondary("12345678"), 502);
    EXPECT_EQ(search->InternalAddressOfSecondary("00000123"), 777);
    EXPECT_EQ(search->InternalAddressOfSecondary("123"), 777);
    // Only net 3 is searched, so net 4's 55555555 is not found. "77" matches device 1's 00000077,
    // but device 1 has a primary address and yields 0. Text that is not a number never matches.
    EXPECT_EQ(search->InternalAddressOfSecondary("55555555"), 0);   // another net's
    EXPECT_EQ(search->InternalAddressOfSecondary("77"), 0);         // a primary device's
    EXPECT_EQ(search->InternalAddressOfSecondary("abc"), 0);
    // IsSecondaryListed goes by the listed devices: device 1 counts, and the unlisted 777 does
    // not.
    EXPECT_TRUE(search->IsSecondaryListed("77"));
    EXPECT_TRUE(search->IsSecondaryListed("12345678"));
    EXPECT_FALSE(search->IsSecondaryListed("123"));
}

TEST(SearchControls, OffWhileSearchingThenByTheTable)
{
    // With false as the first argument, every control equals a default SearchControls, whatever
    // the row count and the third flag.
    EXPECT_EQ(SearchControlsFor(false, 10, true), SearchControls());
    // With an empty table only adding and the searches stay on; searching with secondary addresses
    // follows the third argument, false here.
    const SearchControls empty = SearchControlsFor(true, 0, false);
    EXPECT_TRUE(empty.addDevice);
    EXPECT_FALSE(empty.deleteDevice || empty.setValues || empty.enableDevice || empty.disableDevice || empty.moveDevice);
    EXPECT_TRUE(empty.searchDevices && empty.searchKnownSecondaryAddress && empty.fields);
    EXPECT_FALSE(empty.searchDevicesWithSecondaryAddress);
    // At 250 rows adding is off, and delete, move and the secondary search are on.
    const SearchControls full = SearchControlsFor(true, 250, true);
    EXPECT_FALSE(full.addDevice);
    EXPECT_TRUE(full.deleteDevice && full.moveDevice && full.searchDevicesWithSecondaryAddress);
}

TEST(SearchPatterns, TextAndMatching)
{
    // Each digit 0-15 becomes one hex character, so 15 prints as F.
    EXPECT_EQ(PatternText({1, 9, 9, 15, 15, 15, 15, 15}), "199FFFFF");
    EXPECT_EQ(PatternText({0, 0, 0, 0, 0, 0, 0, 0}), "00000000");
    // Each F in a pattern matches any character in its place and every other digit must be equal;
    // "12AB5678" passes "1FFFFFFF" because A and B sit under F. A seven-character address never
    // matches an eight-character pattern.
    EXPECT_TRUE(PatternMatches("19912345", "199FFFFF"));
    EXPECT_FALSE(PatternMatches("20012345", "199FFFFF"));
    EXPECT_TRUE(PatternMatches("12AB5678", "1FFFFFFF"));
    EXPECT_FALSE(PatternMatches("1234567", "1FFFFFFF"));
}

TEST(SearchTimingScale, EveryPauseAndTimeOut)
{
    // After scaling by 0.5 the probe time-out, the collision pause and the port settle time are
    // expected at 800, 1700 and 125 ms; probeTries is a count and is expected at 10.
    const SearchTiming t = SearchTiming().scaled(0.5);
    EXPECT_EQ(t.probeTimeOutMs, 800);
    EXPECT_EQ(t.collisionPauseMs, 1700);
    EXPECT_EQ(t.portSettleMs, 125);
    EXPECT_EQ(t.probeTries, 10);
}

TEST(SearchLogFile, NamesAndFirstLine)
{
    TempDataFolder folder;
    // The name is built from the kind of search and the net number, with no zero padding: net 7
    // gives Net7.
    EXPECT_EQ(SearchLog::FileName(SearchLog::Primary, 7), "logSearchPrimaryAdrNet7.txt");
    EXPECT_EQ(SearchLog::FileName(SearchLog::Secondary, 12), "logSearchSecondaryAdrNet12.txt");
    SearchLog log;
    ASSERT_TRUE(log.OpenLog(folder.path("a.txt")));
    log.WriteLog("Start searching");
    log.CloseLog();
    // The version line comes first in the file, ahead of the first text given to WriteLog.
    EXPECT_EQ(LogTexts(folder.path("a.txt")), (QStringList{"Version: " + FileVersionText(), "Start searching"}));
}

} // namespace
