// The primary-address search and the search by a known secondary address end to end, on
// the simulator through the real serial code (a scaled clock, and one test each on real
// time with short settings).
#include "station/config/primary_search.h"
#include "station/config/secondary_search.h"

#include "common/version.h"
#include "search_fixture.h"
#include "station/station_test_helpers.h"

#include <QRegularExpression>
#include <cerrno>
#include <cstring>
#include <unistd.h>

using namespace station_config;

namespace {

// Fixture for the primary search, on net 1 with port COM1 at 2400 bps as header() expects; each
// search() call builds a new PrimarySearch over the fixture's bus, settings, UI and net.
class PrimarySearchTest : public BusToolTest {
protected:
    // The clock returned for factor lives only until Run returns; the default 20.0 scales the
    // simulator's timing, while the real-time tests pass 1.0.
    bool search(const QString &range, double factor = 20.0)
    {
        const auto clock = ClockFor(factor);
        // Replaced on every call, so switchedOff() and the status callback's requestStop() refer
        // to the run started here.
        primary = std::make_unique<PrimarySearch>(bus, *settings, ui, net);
        return primary->Run(range);
    }

    // All log lines of net 1's primary search, including the indented per-variable lines.
    QStringList log() const { return LogTexts(logPath("logSearchPrimaryAdrNet1.txt")); }
    // Same log without the lines that carry the six-space "[" marker, which are the variable lines
    // counted at the end of the first test, so the expected lists name only addresses, replies and
    // summaries.
    QStringList withoutVariables() const
    {
        return LogTextsWithout(logPath("logSearchPrimaryAdrNet1.txt"), {"      ["});
    }
    // Opening lines of every primary-search log; tests compare what follows from header().size()
    // on.
    QStringList header() const
    {
        return {QStringLiteral("Version: ") + FileVersionText(), "Net: NET_001", "Port: COM1",
                "Baudrate: 2400bps", "Start searching"};
    }

    // Kept after Run so a test can read switchedOff() and a status callback can stop the run in
    // progress.
    std::unique_ptr<PrimarySearch> primary;
};

// Only 3 and 7 answer; device 1 was enabled before the search, so its silence must end in the
// switched-off summary.
TEST_F(PrimarySearchTest, RangeOneToTenFindsTheMetersAtThreeAndSeven)
{
    addMeter(Meter(3, {"abb_delta"}, 0x11111111));
    addMeter(Meter(7, {"GWF-MTKcoder"}, 0x22222222));
    start("[NET_001]\r\nMBusDevices=1\r\n[NET_001_DEV_001]\r\nEnabled=1\r\nName=Old\r\n");
    ASSERT_TRUE(search("1-10"));

    // Built address by address: a silent address gives one log line, an answering one gives three
    // (reply, decoded count, Found).
    QStringList expected = header();
    for (int a = 1; a <= 10; ++a) {
        if (a != 3 && a != 7) {
            expected << QString::asprintf("%03i - SND_NKE not reply", a);
            continue;
        }
        const QString id = a == 3 ? "11111111" : "22222222";
        // 14 and 2 are the value counts the two meter profiles decode to; the same 14 is checked
        // as device 3's NumberOfValues below.
        const int values = a == 3 ? 14 : 2;
        expected << QString::asprintf("%03i - reply 'E5'", a)
                 << QString::asprintf("%03i - decoded %i values", a, values);
        // The middle of the Found line is not fixed by this test, so it is read from the actual
        // log at the index it should hold, checked only by prefix and by the secondary-address
        // suffix, then appended.
        const QString found = withoutVariables().value(expected.size());
        EXPECT_TRUE(found.startsWith(QString::asprintf("%03i - Found ", a)) && found.endsWith(" (sec." + id + ")"))
            << found.toStdString();
        expected << found;
    }
    // Device 1 was enabled before the search and stayed silent.
    expected << "1 configured meter did not answer and was switched off: 001" << "End of search";
    EXPECT_EQ(withoutVariables(), expected);
    // 16 variable lines: 14 from meter 3 plus 2 from meter 7, counted whether ticked or not.
    EXPECT_EQ(log().filter(QRegularExpression("^      \\[[x ]\\]\\d\\d - ")).size(), 16);

    IniFile saved(folder.path("Tallymere.ini"));
    // The net's list is rewritten to the searched range, replacing the stored "1".
    EXPECT_EQ(saved.ReadString("NET_001", "MBusDevices", ""), "1-10");
    // Default true means a silent address passes only if its section was written with Enabled off;
    // only 3 and 7 read true.
    for (int a = 1; a <= 10; ++a)
        EXPECT_EQ(saved.ReadBool(StationConfiguration::DeviceSectionName(1, a), "Enabled", true), a == 3 || a == 7) << a;
    // Switching device 1 off keeps its other keys, such as its Name.
    EXPECT_EQ(saved.ReadString("NET_001_DEV_001", "Name", ""), "Old");
    EXPECT_EQ(saved.ReadString("NET_001_DEV_007", "SecondaryMBusAddress", ""), "22222222");
    EXPECT_EQ(saved.ReadInteger("NET_001_DEV_003", "NumberOfValues", 0), 14);
    EXPECT_TRUE(ui.statusHistory.contains("End of search"));
    // Stop button shown when the run starts and hidden when it ends.
    EXPECT_EQ(ui.stopVisible.first(), true);
    EXPECT_EQ(ui.stopVisible.last(), false);
}

// With Repeat 1 and TimeOut 300 on real time, each address gets one SND_NKE and only the answering
// meter gets a REQ_UD2.
TEST_F(PrimarySearchTest, OneMeterOnRealTimingWithShortSettings)
{
    addMeter(Meter(2, {"abb_delta"}, 0x31313131));
    start();
    net.Repeat = 1;
    net.TimeOut = 300;
    ASSERT_TRUE(search("1-3", 1.0));

    const QStringList lines = withoutVariables();
    // Six lines after the header: 001 silent, three for 002, 003 silent, End of search; no summary
    // line, since no device was configured.
    ASSERT_EQ(lines.size(), header().size() + 6);
    EXPECT_EQ(lines.mid(header().size(), 3),
              (QStringList{"001 - SND_NKE not reply", "002 - reply 'E5'", "002 - decoded 14 values"}));
    EXPECT_TRUE(lines.at(header().size() + 3).startsWith("002 - Found "));
    EXPECT_EQ(lines.mid(header().size() + 4), (QStringList{"003 - SND_NKE not reply", "End of search"}));
    // frameKinds lists the frames in the order the simulator received them.
    EXPECT_EQ(frameKinds(), (QStringList{"SND_NKE 1", "SND_NKE 2", "REQ_UD2 2", "SND_NKE 3"}));
}

// A fixed-structure answer carries no medium and maker: the meter after a variable-data
// one must not inherit that one's type.
TEST_F(PrimarySearchTest, FixedDataMeterDoesNotInheritTheTypeBefore)
{
    addMeter(Meter(1, {"abb_delta"}, 0x11111111));
    addMeter(Meter(2, {"sen_pollusonic_2"}));
    start();
    ASSERT_TRUE(search("1-2"));
    IniFile saved(folder.path("Tallymere.ini"));
    EXPECT_EQ(saved.ReadString("NET_001_DEV_001", "Type", ""), "Electricity ABB");
    // The default "x" tells a missing key from an empty one: Type is written, but blank.
    EXPECT_EQ(saved.ReadString("NET_001_DEV_002", "Type", "x").trimmed(), "");
    // The fixed-data meter answered, so it is enabled.
    EXPECT_TRUE(saved.ReadBool("NET_001_DEV_002", "Enabled", false));
}

TEST_F(PrimarySearchTest, PortFailureLeavesTheNetsListAsItWas)
{
    // A port path that does not exist, so opening fails with ENOENT.
    start("[NET_001]\r\nMBusDevices=1-3\r\n", QStringLiteral("/nonexistent/tty"));
    // Raw bytes are compared, so even formatting of the settings file must stay the same.
    const QByteArray before = settingsBytes();
    EXPECT_FALSE(search("1-10"));

    EXPECT_EQ(settings->ReadString("NET_001", "MBusDevices", ""), "1-3");
    EXPECT_EQ(settingsBytes(), before);
    // The expected text takes the system's own ENOENT message, so it matches in any locale.
    const QString failure = QStringLiteral("Error: The serial port can not be opened: /nonexistent/tty: ") + QString::fromLocal8Bit(std::strerror(ENOENT));
    EXPECT_EQ(log().last(), failure);
    EXPECT_EQ(ui.panels[SearchUi::PanelMessage], failure);
}

// Another station reading on the same adapter: the search leaves the line and the list alone
// and names that station.
TEST_F(PrimarySearchTest, LineInUseIsRefusedNamingItsOwner)
{
    addMeter(Meter(2, {"abb_delta"}, 0x31313131));
    start("[NET_001]\r\nMBusDevices=1-3\r\n");
    // The test opens the simulator's line first as the other station; the refusal therefore names
    // this process's own pid.
    TermiosPort otherStation(sim.slavePath());
    ASSERT_TRUE(otherStation.open());
    const QByteArray before = settingsBytes();
    EXPECT_FALSE(search("1-10"));

    const QString refusal = QStringLiteral("Error: The serial port can not be opened: COM1 is in use by another program (pid %1)")
                                .arg(::getpid());
    EXPECT_EQ(log().last(), refusal);
    EXPECT_EQ(ui.panels[SearchUi::PanelMessage], refusal);
    EXPECT_EQ(settingsBytes(), before);
    // The refusal comes before any frame reaches the simulator.
    EXPECT_TRUE(sim.received().isEmpty());
}

TEST_F(PrimarySearchTest, WrongRangeChangesNothingAndWritesNoLog)
{
    start("[NET_001]\r\nMBusDevices=1-3\r\n");
    // Each range is refused: 251 and 501 lie outside what is accepted, letters are no number, and
    // "1,,2" has an empty element.
    for (const char *range : {"1-251", "0", "501", "abc", "1,,2"}) {
        EXPECT_FALSE(search(QString::fromLatin1(range))) << range;
        // A message box is shown on every refusal, each with the same text.
        ASSERT_FALSE(answers.shown.isEmpty());
        EXPECT_EQ(answers.shown.last().text, "Wrong address format");
    }
    // The range is checked before the log is opened, so no log file is created at all.
    EXPECT_FALSE(QFile::exists(logPath("logSearchPrimaryAdrNet1.txt")));
    EXPECT_EQ(settings->ReadString("NET_001", "MBusDevices", ""), "1-3");
}

TEST_F(PrimarySearchTest, NoKeepsTheStoredValuesAndTheirCount)
{
    addMeter(Meter(2, {"abb_delta"}, 0x31313131));
    start("[NET_001]\r\nMBusDevices=2\r\n[NET_001_DEV_002]\r\nEnabled=1\r\nConfiguredValues=1\r\nNumberOfValues=2\r\n"
          "[NET_001_DEV_002_VAL_01]\r\nName=Mine\r\n[NET_001_DEV_002_VAL_02]\r\nName=Also mine\r\n");
    // Scripted answer for the question the search asks about a device with configured values; No
    // keeps the stored ones.
    answers.answers = {UiServices::AnswerNo};
    ASSERT_TRUE(search("2"));

    // This line stands where "decoded N values" would be.
    EXPECT_TRUE(log().contains("002 - using previous values"));
    IniFile saved(folder.path("Tallymere.ini"));
    // Count stays at the stored 2, not the 14 the meter's profile decodes.
    EXPECT_EQ(saved.ReadInteger("NET_001_DEV_002", "NumberOfValues", 0), 2);
    EXPECT_EQ(saved.ReadString("NET_001_DEV_002_VAL_01", "Name", ""), "Mine");
}

// Stop pressed while meter 2 is asked, after it answered SND_NKE: the search ends there,
// and no meter it did not finish is switched off or loses its variables.
TEST_F(PrimarySearchTest, StopAfterAnAnswerLeavesTheDevicesItDidNotFinishAsTheyWere)
{
    // Three answering meters with ids 0x31313131 to 0x31313133.
    for (int a = 1; a <= 3; ++a)
        addMeter(Meter(a, {"abb_delta"}, 0x31313130 + a));
    // Each device is enabled with one named variable and ConfiguredValues=1, so what the stop
    // leaves behind can be checked per device.
    QByteArray stored = "[NET_001]\r\nMBusDevices=1-3\r\n";
    for (int a = 1; a <= 3; ++a)
        stored += QString::asprintf("[NET_001_DEV_%03i]\r\nEnabled=1\r\nName=Flat %i\r\nConfiguredValues=1\r\n"
                                    "NumberOfValues=1\r\n[NET_001_DEV_%03i_VAL_01]\r\nName=Mine %i\r\n",
                                    a, a, a, a).toUtf8();
    start(stored);
    // One No suffices: the log below shows only meter 1 reaching the values question.
    answers.answers = {UiServices::AnswerNo};
    // Fires on each status text; the stop is requested on a REQ_UD2 status while the device panel
    // shows DEV_002, that is, after meter 2 answered SND_NKE.
    ui.onStatus = [this](const QString &text) {
        if (text.contains("REQ_UD2") && ui.panels[SearchUi::PanelDevice] == "DEV_002" && primary)
            primary->requestStop();
    };
    // Up to 250, so reaching the end would ask far more addresses than the three meters; the stop
    // must end the run early.
    ASSERT_TRUE(search("1-250"));

    // The lookahead drops the Found lines, whose text varies; what remains shows meter 1 finished
    // with its kept values and meter 2 stopped after its E5.
    EXPECT_EQ(withoutVariables().mid(header().size()).filter(QRegularExpression("^00[1-3] - (?!Found)")),
              (QStringList{"001 - reply 'E5'", "001 - using previous values", "002 - reply 'E5'"}));
    EXPECT_EQ(withoutVariables().mid(withoutVariables().size() - 2), (QStringList{"Stopped by user", "End of search"}));
    EXPECT_FALSE(frameKinds().contains("SND_NKE 3"));
    // Empty after a stop, although devices 2 and 3 never finished.
    EXPECT_TRUE(primary->switchedOff().empty());

    IniFile saved(folder.path("Tallymere.ini"));
    // All three keep Enabled, count and variable name, including 3, which was never asked.
    for (int a = 1; a <= 3; ++a) {
        const QString section = StationConfiguration::DeviceSectionName(1, a);
        EXPECT_TRUE(saved.ReadBool(section, "Enabled", false)) << a;
        EXPECT_EQ(saved.ReadInteger(section, "NumberOfValues", 0), 1) << a;
        EXPECT_EQ(saved.ReadString(section + "_VAL_01", "Name", ""), QString::asprintf("Mine %i", a)) << a;
    }
}

// A meter the readout has been reading that stays silent in the search is switched off;
// the end of the search names each such one, in the log and in the status bar. Devices
// that were off, or not in the net's list, are not named.
TEST_F(PrimarySearchTest, EndNamesTheConfiguredMetersThatWereSwitchedOff)
{
    addMeter(Meter(1, {"abb_delta"}, 0x11111111));
    // Devices 1, 2 and 17 are enabled and listed; 3 is listed but off; 5 is enabled but not
    // listed. Only 1 answers, so the summary names 2 and 17.
    start("[NET_001]\r\nMBusDevices=1-3,17\r\n"
          "[NET_001_DEV_001]\r\nEnabled=1\r\n[NET_001_DEV_002]\r\nEnabled=1\r\n"
          "[NET_001_DEV_003]\r\nEnabled=0\r\n[NET_001_DEV_017]\r\nEnabled=1\r\n"
          "[NET_001_DEV_005]\r\nEnabled=1\r\n");
    ASSERT_TRUE(search("1-20"));

    // Addresses are written with three digits and in rising order: 002, 017.
    const QString switchedOff = "2 configured meters did not answer and were switched off: 002, 017";
    EXPECT_EQ(primary->switchedOff(), (std::vector<int>{2, 17}));
    EXPECT_EQ(log().mid(log().size() - 2), (QStringList{switchedOff, "End of search"}));
    // The status panel joins "End of search - " and the summary.
    EXPECT_EQ(ui.panels[SearchUi::PanelMessage], "End of search - " + switchedOff);
    IniFile saved(folder.path("Tallymere.ini"));
    EXPECT_FALSE(saved.ReadBool("NET_001_DEV_017", "Enabled", true));
    EXPECT_TRUE(saved.ReadBool("NET_001_DEV_001", "Enabled", false));
}

// An empty list gives empty text; one address takes the singular wording, more take the plural
// with the count in front. Every case here passes false.
TEST(SwitchedOffText, CountAndAddresses)
{
    EXPECT_EQ(SwitchedOffText({}, false), "");
    EXPECT_EQ(SwitchedOffText({2}, false), "1 configured meter did not answer and was switched off: 002");
    EXPECT_EQ(SwitchedOffText({2, 17, 250}, false),
              "3 configured meters did not answer and were switched off: 002, 017, 250");
}

// Fixture for the search by a known secondary address, with its own log file for net 1.
class KnownSecondaryTest : public BusToolTest {
protected:
    // address is the text as typed; factor scales the clock as in the primary fixture.
    bool search(const QString &address, double factor = 20.0)
    {
        const auto clock = ClockFor(factor);
        known = std::make_unique<KnownSecondarySearch>(bus, *settings, ui, net);
        return known->Run(address);
    }
    QStringList log() const { return LogTexts(logPath("logSearchSecondaryAdrNet1.txt")); }

    std::unique_ptr<KnownSecondarySearch> known;
};

TEST_F(KnownSecondaryTest, ShortAddressFindsTheMeterWithLeadingZeros)
{
    // Primary address 0 with selectionOnly set; the real-time test shows such a meter reached by
    // selection and then by REQ_UD2 to address 253.
    MeterConfig meter = Meter(0, {"abb_delta"}, 0x00000123);
    meter.selectionOnly = true;
    addMeter(meter);
    start("[NET_001]\r\nMBusDevices=4\r\n[NET_001_DEV_004]\r\nEnabled=1\r\n");
    // Three typed digits; the address is padded to eight, 00000123.
    ASSERT_TRUE(search("123"));

    // The first four log lines are skipped; the rest reads: search, read, found, added.
    EXPECT_EQ(log().mid(4), (QStringList{"Search known secondary address", "Reading values",
                                         "00000123 - Found ABB(int.501)", "Secondary address added successfully"}));
    IniFile saved(folder.path("Tallymere.ini"));
    // With no stored secondary device, the new device takes internal number 501, here and in the
    // real-time test, and is appended to the list "4".
    EXPECT_EQ(saved.ReadString("NET_001", "MBusDevices", ""), "4,501");
    EXPECT_EQ(saved.ReadString("NET_001_DEV_501", "SecondaryMBusAddress", ""), "00000123");
    EXPECT_EQ(saved.ReadInteger("NET_001_DEV_501", "NumberOfValues", 0), 14);
    EXPECT_TRUE(saved.ReadBool("NET_001_DEV_501", "ConfiguredValues", false));
    EXPECT_EQ(saved.ReadString("NET_001_DEV_501_VAL_02", "Name", "").right(3), "-T1");
    EXPECT_EQ(ui.panels[SearchUi::PanelMessage], "Secondary address added succesfully");
}

// The known meter's stored internal address comes back with its stored name and type.
TEST_F(KnownSecondaryTest, MeterFoundAgainKeepsItsStoredNameAndType)
{
    MeterConfig meter = Meter(0, {"abb_delta"}, 0x12000071);
    meter.selectionOnly = true;
    addMeter(meter);
    // DEV_503 is not in the list but already holds this secondary address, so it is reused instead
    // of 501 and keeps its Name, Type and MaxMBusFrames.
    start("[NET_001]\r\nMBusDevices=4\r\n[NET_001_DEV_004]\r\nEnabled=1\r\n"
          "[NET_001_DEV_503]\r\nEnabled=1\r\nName=Water meter cellar\r\nType=Water meter Itron\r\n"
          "SecondaryMBusAddress=12000071\r\nMaxMBusFrames=2\r\n");
    ASSERT_TRUE(search("12000071"));

    IniFile saved(folder.path("Tallymere.ini"));
    EXPECT_EQ(saved.ReadString("NET_001", "MBusDevices", ""), "4,503");
    EXPECT_EQ(saved.ReadString("NET_001_DEV_503", "Name", ""), "Water meter cellar");
    EXPECT_EQ(saved.ReadString("NET_001_DEV_503", "Type", ""), "Water meter Itron");
    EXPECT_EQ(saved.ReadInteger("NET_001_DEV_503", "MaxMBusFrames", 0), 2);
    // The values are now configured for the reused device.
    EXPECT_TRUE(saved.ReadBool("NET_001_DEV_503", "ConfiguredValues", false));
}

// A meter that answered but whose variables do not fit on the disk: neither "added" nor
// "not responding" (it did respond), and the file on disk stays as it was.
TEST_F(KnownSecondaryTest, SettingsThatCannotBeSavedAreNoSuccess)
{
    MeterConfig meter = Meter(0, {"abb_delta"}, 0x00000123);
    meter.selectionOnly = true;
    addMeter(meter);
    start("[NET_001]\r\nMBusDevices=4\r\n[NET_001_DEV_004]\r\nEnabled=1\r\n");
    const QByteArray before = settingsBytes();
    bool found = true;
    {
        // The limit holds only inside the braces, so the checks after it read the files without
        // it.
        FileSizeLimit full(1200);   // the search log fits, the meter's variables do not
        found = search("123");
    }
    EXPECT_FALSE(found);
    // The failed save leaves the old bytes, not a partly written file.
    EXPECT_EQ(settingsBytes(), before);
    EXPECT_EQ(ui.panels[SearchUi::PanelMessage], "Cannot save the configuration");
    EXPECT_EQ(log().last(), "Cannot save the configuration");
    // The meter did answer, so the failure must not be reported as silence.
    EXPECT_FALSE(log().contains("The device is not responding"));
}

TEST_F(KnownSecondaryTest, OnRealTiming)
{
    MeterConfig meter = Meter(0, {"GWF-MTKcoder"}, 0x87654321);
    meter.selectionOnly = true;
    addMeter(meter);
    start();
    net.Repeat = 1;
    net.TimeOut = 300;
    ASSERT_TRUE(search("87654321", 1.0));
    // Two selection frames, then one REQ_UD2 to 253, the address that reaches the selected meter.
    EXPECT_EQ(frameKinds(), (QStringList{"selection", "selection", "REQ_UD2 253"}));
    // From empty settings, the list becomes "501" alone.
    EXPECT_EQ(IniFile(folder.path("Tallymere.ini")).ReadString("NET_001", "MBusDevices", ""), "501");
}

// One refusal case: name names the test case, typed is the entered text, settings the starting
// settings file.
struct Refusal {
    const char *name;
    const char *typed;
    const char *settings;
    const char *text;    // the log line
    const char *shown;   // the status bar and the message box: what is wrong
};

class KnownSecondaryRefusalTest : public KnownSecondaryTest, public ::testing::WithParamInterface<Refusal> {};

// Every refusal is logged and shown, sends nothing and leaves the settings file as it was.
TEST_P(KnownSecondaryRefusalTest, RefusedWithoutTraffic)
{
    const Refusal &r = GetParam();
    addMeter(Meter(0, {"abb_delta"}, 0x00000123));
    QByteArray text = r.settings;
    // The TooManyDevices case needs 250 listed devices; its settings are built here, not in the
    // table.
    if (QByteArray(r.name) == "TooManyDevices") {
        text = "[NET_001]\r\nMBusDevices=1-250\r\n";
    }
    start(text);
    const QByteArray before = settingsBytes();
    EXPECT_FALSE(search(QString::fromLatin1(r.typed)));
    EXPECT_EQ(log().last(), QString::fromLatin1(r.text));
    EXPECT_EQ(ui.panels[SearchUi::PanelMessage], QString::fromUtf8(r.shown));
    // Exactly one message box, with the same text as the status panel.
    ASSERT_EQ(answers.shown.size(), 1);
    EXPECT_EQ(answers.shown[0].text, QString::fromUtf8(r.shown));
    EXPECT_EQ(settingsBytes(), before);
    // Every refusal comes before any frame is sent.
    EXPECT_TRUE(sim.received().isEmpty());
}

// Cases: letters, nine digits, empty text; a stored 00000123 that clashes with the typed "123"
// once padded; a net already at 250 devices.
INSTANTIATE_TEST_SUITE_P(
    Cases, KnownSecondaryRefusalTest,
    ::testing::Values(Refusal{"Letters", "12AB", "", "Wrong format of secondary address",
                              "Wrong format of secondary address: \"12AB\" - enter a number of up to 8 digits"},
                      Refusal{"NineDigits", "123456789", "", "Wrong format of secondary address",
                              "Wrong format of secondary address: \"123456789\" - enter a number of up to 8 digits"},
                      Refusal{"Empty", "", "", "Wrong format of secondary address",
                              "Wrong format of secondary address: \"\" - enter a number of up to 8 digits"},
                      Refusal{"ListedWithLeadingZeros", "123",
                              "[NET_001]\r\nMBusDevices=502\r\n[NET_001_DEV_502]\r\nSecondaryMBusAddress=00000123\r\n"
                              "Name=Heat meter flat 1\r\n",
                              "Secondary address already exists",
                              "Secondary address 00000123 is used by Heat meter flat 1 (DEV_502)"},
                      Refusal{"TooManyDevices", "123", "", "Number of secondary addresses exceeded the maximum",
                              "Number of secondary addresses exceeded the maximum: the net has 250 devices"}),
    [](const auto &info) { return std::string(info.param.name); });

// One silent case: the meter's fault mode and secondary id.
struct Silence {
    const char *name;
    MeterFaultMode fault;
    std::uint32_t id;
};

class KnownSecondaryFailureTest : public KnownSecondaryTest, public ::testing::WithParamInterface<Silence> {};

// A meter that answers the selection but no telegram, or no meter at all, is not added,
// and nothing else changes.
TEST_P(KnownSecondaryFailureTest, NotRespondingAddsNothing)
{
    // No selectionOnly here, unlike the successful searches.
    MeterConfig meter = Meter(0, {"abb_delta"}, GetParam().id);
    meter.fault.mode = GetParam().fault;
    addMeter(meter);
    start("[NET_001]\r\nMBusDevices=4\r\n");
    const QByteArray before = settingsBytes();
    // One attempt per frame keeps the unanswered exchanges short.
    net.Repeat = 1;
    EXPECT_FALSE(search("00000123"));
    EXPECT_EQ(log().mid(log().size() - 2), (QStringList{"Reading values", "The device is not responding"}));
    EXPECT_EQ(ui.panels[SearchUi::PanelMessage], "The device is not responding");
    EXPECT_EQ(settingsBytes(), before);
}

// AcknowledgeOnly carries the searched id but sends no telegram; NoSuchMeter has id 00000999, so
// nothing answers the selection of 00000123.
INSTANTIATE_TEST_SUITE_P(Cases, KnownSecondaryFailureTest,
                         ::testing::Values(Silence{"AcknowledgeOnly", MeterFaultMode::AcknowledgeOnly, 0x00000123},
                                           Silence{"NoSuchMeter", MeterFaultMode::None, 0x00000999}),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
