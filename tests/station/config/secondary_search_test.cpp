// The wildcard walk over identification numbers end to end: the real termios port on a
// pseudo-terminal, simulated meters answering selections (colliding where several match),
// the real decoder. A scaled clock runs the walk's pauses and silent time-outs 20 times
// fast; one test keeps real time with short settings.
#include "station/config/secondary_search.h"

#include "common/version.h"
#include "search_fixture.h"
#include "station/station_test_helpers.h"

#include <stdexcept>
#include <cerrno>
#include <cstring>

using namespace station_config;

namespace {

// Patterns prefix + d for d = from..to, padded with wildcards.
QStringList Patterns(const QString &prefix, int from, int to)
{
    QStringList patterns;
    for (int d = from; d <= to; ++d)
        patterns << (prefix + QString::number(d)).leftJustified(8, QLatin1Char('F'));
    return patterns;
}

class SecondarySearchTest : public BusToolTest {
protected:
    // The walk on the simulator; the clock runs `factor` times fast.
    bool walk(double factor = 20.0, const SearchTiming &timing = SearchTiming())
    {
        const auto clock = ClockFor(factor);
        search = std::make_unique<SecondarySearch>(bus, *settings, ui, net);
        search->setTiming(timing);
        return search->Run();
    }

    QStringList log() const { return LogTexts(logPath("logSearchSecondaryAdrNet1.txt")); }

    // The log without the collision buffers and the variable lines.
    QStringList walkLines() const
    {
        return LogTextsWithout(logPath("logSearchSecondaryAdrNet1.txt"), {"COLLISION BUFFER:", "      ["});
    }

    QStringList header() const
    {
        return {QStringLiteral("Version: ") + FileVersionText(), "Net: NET_001", "Port: COM1",
                "Baudrate: 2400bps", "Start searching"};
    }

    std::unique_ptr<SecondarySearch> search;
};

TEST_F(SecondarySearchTest, EmptyBusGivesTheTenTopProbesOnRealTiming)
{
    start();
    // Real time with the walk's pauses cut to a tenth.
    ASSERT_TRUE(walk(1.0, SearchTiming().scaled(0.1)));

    const QStringList probes = Patterns(QString(), 0, 9);
    EXPECT_EQ(search->probedPatterns(), probes);
    EXPECT_EQ(log(), header() + probes + QStringList{"End of search"});
    ASSERT_TRUE(sim.waitForReceived(10, 5000));
    const QList<ReceivedFrame> frames = sim.received();
    ASSERT_EQ(frames.size(), 10);
    // 0FFFFFFF goes on the wire least significant byte first, with every other field wild.
    EXPECT_EQ(frames.first().bytes.toHex(' '), QByteArray("68 0b 0b 68 53 fd 52 ff ff ff 0f ff ff ff ff aa 16"));
    EXPECT_EQ(ui.panels[SearchUi::PanelMessage], "End of search");
    EXPECT_EQ(ui.panels[SearchUi::PanelResult], "");
    EXPECT_EQ(ui.stopVisible, (QList<bool>{true, false}));
    ASSERT_EQ(ui.controls.size(), 2);
    EXPECT_EQ(ui.controls.first(), SearchControlsFor(false, 0, true));
    EXPECT_TRUE(ui.controls.last().searchDevicesWithSecondaryAddress);
    EXPECT_EQ(ui.probeRows.first(), "501 Test. 0FFFFFFF");
    EXPECT_EQ(ui.probeRows.last(), "501 Test.......... 9FFFFFFF");
    EXPECT_FALSE(port->isOpen());
}

TEST_F(SecondarySearchTest, MetersSharingSevenDigitsAreFoundAfterCollisions)
{
    // Equal telegrams whose identifications differ in one bit would AND into a valid answer
    // of one of them; meters of different makes do not.
    addMeter(Meter(0, {"abb_delta"}, 0x12345678));
    addMeter(Meter(0, {"GWF-MTKcoder"}, 0x12345679));
    addMeter(Meter(0, {"abb_delta"}, 0x22000000));
    start();
    ASSERT_TRUE(walk());

    const QStringList expected = Patterns("", 0, 1) + Patterns("1", 0, 2) + Patterns("12", 0, 3) + Patterns("123", 0, 4)
                                 + Patterns("1234", 0, 5) + Patterns("12345", 0, 6) + Patterns("123456", 0, 7)
                                 + Patterns("1234567", 0, 9) + Patterns("123456", 8, 9) + Patterns("12345", 7, 9)
                                 + Patterns("1234", 6, 9) + Patterns("123", 5, 9) + Patterns("12", 4, 9) + Patterns("1", 3, 9)
                                 + Patterns("", 2, 9);
    EXPECT_EQ(search->probedPatterns(), expected);
    EXPECT_EQ(search->statistics().collisions, 7);
    EXPECT_EQ(search->statistics().appended, 3);

    // Every collision level: the answered probe, the collision, then one digit deeper.
    const QStringList lines = walkLines();
    const QString type = QStringLiteral(" - Found ");
    QStringList found;
    for (const QString &line : lines) {
        if (line.contains(type))
            found << line.left(8) + line.mid(line.lastIndexOf(QLatin1String("(int.")));
    }
    EXPECT_EQ(found, (QStringList{"12345678(int.501)", "12345679(int.502)", "22000000(int.503)"}));
    const qsizetype first = lines.indexOf("1FFFFFFF - reply 'E5'");
    ASSERT_GE(first, 0);
    EXPECT_EQ(lines.mid(first, 3), (QStringList{"1FFFFFFF - reply 'E5'", "COLLISION Decode Extra", "10FFFFFF"}));
    const qsizetype last = lines.indexOf("1234567F - reply 'E5'");
    ASSERT_GE(last, 0);
    EXPECT_EQ(lines.mid(last, 12),
              (QStringList{"1234567F - reply 'E5'", "COLLISION Decode Extra", "12345670", "12345671", "12345672",
                           "12345673", "12345674", "12345675", "12345676", "12345677",
                           "12345678 - reply 'E5'", lines.value(last + 11)}));
    EXPECT_TRUE(lines.value(last + 11).startsWith("12345678 - Found "));
    EXPECT_EQ(lines.mid(lines.size() - 2), (QStringList{"9FFFFFFF", "End of search"}));

    // The list is saved once at the end, each meter with its identity and its variables.
    IniFile saved(folder.path("Tallymere.ini"));
    EXPECT_EQ(saved.ReadString("NET_001", "MBusDevices", ""), "501-503");
    EXPECT_EQ(saved.ReadString("NET_001_DEV_502", "SecondaryMBusAddress", ""), "12345679");
    EXPECT_EQ(saved.ReadString("NET_001_DEV_501", "Name", ""), "ABB501");
    EXPECT_EQ(saved.ReadInteger("NET_001_DEV_502", "NumberOfValues", 0), 2);
    EXPECT_EQ(saved.ReadInteger("NET_001_DEV_501", "NumberOfValues", 0), 14);
    EXPECT_TRUE(saved.ReadBool("NET_001_DEV_502", "ConfiguredValues", false));
    EXPECT_TRUE(saved.ReadBool("NET_001_DEV_502", "ExtendedID", false));
    EXPECT_EQ(saved.ReadInteger("NET_001_DEV_502", "MaxMBusFrames", 0), 1);
    EXPECT_TRUE(saved.SectionExists("NET_001_DEV_503_VAL_14"));
    EXPECT_EQ(search->RecordCount(), 3);
}

// Two meters with one identification number (and different data), or one whose answer
// always comes twice, never clear at the full address: the walk gives that address up
// after three collisions there and ends.
struct UnresolvedCase {
    const char *name;
    std::uint32_t id;
    bool twin;
    MeterFaultMode fault;
    const char *marks;
};

class UnresolvedCollisionTest : public SecondarySearchTest,
                                public ::testing::WithParamInterface<UnresolvedCase> {};

TEST_P(UnresolvedCollisionTest, WalkEndsWithUnresolvedCollision)
{
    const UnresolvedCase &c = GetParam();
    MeterConfig first = Meter(0, {"abb_delta"}, c.id);
    first.fault.mode = c.fault;
    addMeter(first);
    if (c.twin)
        addMeter(Meter(0, {"GWF-MTKcoder"}, c.id));
    start();
    ASSERT_TRUE(walk());

    const QString full = QString::asprintf("%08X", c.id);
    const QStringList lines = walkLines();
    EXPECT_EQ(lines.count(full + " - reply 'E5'"), SecondarySearch::MaxFullAddressCollisions);
    const qsizetype given = lines.indexOf("Unresolved collision: " + full);
    ASSERT_GE(given, 1);
    EXPECT_EQ(lines.at(given - 1), QString::fromLatin1(c.marks));
    EXPECT_EQ(lines.last(), "End of search");
    EXPECT_EQ(search->statistics().unresolved, 1);
    EXPECT_EQ(search->statistics().appended, 0);
    // 99999999 is the last address of the walk: giving it up ends the walk.
    EXPECT_EQ(search->probedPatterns().last(), full);
    EXPECT_EQ(ui.statusHistory.filter("Unresolved collision: ").size(), 1);
    // The dialog's status says so when the search ends, not only the search log.
    EXPECT_EQ(ui.panels[SearchUi::PanelMessage], "End of search - unresolved collisions: 1");
}

INSTANTIATE_TEST_SUITE_P(Cases, UnresolvedCollisionTest,
                         ::testing::Values(UnresolvedCase{"TwinIdentification", 0x99999999, true, MeterFaultMode::None, "COLLISION Decode Extra"},
                                           UnresolvedCase{"AnswerAlwaysTwice", 0x99999999, false, MeterFaultMode::DoubleAnswer, "COLLISION Extra"}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(SecondarySearchTest, IdentificationWithLettersIsLoggedAndNotAppended)
{
    addMeter(Meter(0, {"abb_delta"}, 0x12AB5678));
    start();
    ASSERT_TRUE(walk());

    const QStringList expected = header() + QStringList{"0FFFFFFF", "1FFFFFFF - reply 'E5'", "Not valid address: 12AB5678"}
                                 + Patterns("", 2, 9) + QStringList{"End of search"};
    EXPECT_EQ(walkLines(), expected);
    EXPECT_EQ(search->statistics().refused, 1);
    IniFile saved(folder.path("Tallymere.ini"));
    EXPECT_EQ(saved.ReadString("NET_001", "MBusDevices", "x"), "");
    EXPECT_FALSE(saved.SectionExists("NET_001_DEV_501"));
}

TEST_F(SecondarySearchTest, KeptValuesKeepTheirCountAndTheStoredInternalAddress)
{
    addMeter(Meter(0, {"abb_delta"}, 0x30000001));
    // A meter found before under internal address 505, with three variables of its own.
    start("[NET_001]\r\nMBusDevices=501\r\n"
          "[NET_001_DEV_501]\r\nEnabled=1\r\nName=Other\r\nSecondaryMBusAddress=11111111\r\n"
          "[NET_001_DEV_505]\r\nEnabled=1\r\nName=Kept\r\nSecondaryMBusAddress=30000001\r\n"
          "ConfiguredValues=1\r\nNumberOfValues=3\r\n"
          "[NET_001_DEV_505_VAL_01]\r\nName=Energy\r\n[NET_001_DEV_505_VAL_02]\r\nName=Volume\r\n"
          "[NET_001_DEV_505_VAL_03]\r\nName=Power\r\n");
    answers.answers = {UiServices::AnswerNo};
    ASSERT_TRUE(walk());

    ASSERT_EQ(answers.shown.size(), 1);
    EXPECT_EQ(answers.shown.first().text, "Read the new values again? (Recommended)");
    EXPECT_EQ(answers.shown.first().caption, "Device with configured values");
    IniFile saved(folder.path("Tallymere.ini"));
    EXPECT_EQ(saved.ReadString("NET_001", "MBusDevices", ""), "501,505");
    EXPECT_EQ(saved.ReadInteger("NET_001_DEV_505", "NumberOfValues", 0), 3);
    EXPECT_TRUE(saved.ReadBool("NET_001_DEV_505", "ConfiguredValues", false));
    EXPECT_EQ(saved.ReadString("NET_001_DEV_505_VAL_02", "Name", ""), "Volume");
    EXPECT_FALSE(saved.SectionExists("NET_001_DEV_505_VAL_04"));
}

// A primary search dropped device 501 from the list; its section stays. Found again by the
// wildcard walk, it gets 501 back with what the operator stored for it, not an empty record.
TEST_F(SecondarySearchTest, MeterFoundAgainKeepsItsStoredNameTypeAndValues)
{
    addMeter(Meter(0, {"abb_delta"}, 0x12000071));
    start("[NET_001]\r\nMBusDevices=\r\n"
          "[NET_001_DEV_501]\r\nEnabled=0\r\nName=Water meter cellar\r\nType=Water meter Itron\r\n"
          "SecondaryMBusAddress=12000071\r\nExtendedID=0\r\nMaxMBusFrames=2\r\n"
          "ConfiguredValues=1\r\nNumberOfValues=2\r\n"
          "[NET_001_DEV_501_VAL_01]\r\nName=Volume\r\nUnit=m3\r\nMultiplier=0.001\r\n"
          "[NET_001_DEV_501_VAL_02]\r\nName=Flow\r\n");
    answers.answers = {UiServices::AnswerNo};   // keep the stored variables
    ASSERT_TRUE(walk());

    EXPECT_EQ(search->statistics().appended, 1);
    IniFile saved(folder.path("Tallymere.ini"));
    EXPECT_EQ(saved.ReadString("NET_001", "MBusDevices", ""), "501");
    EXPECT_EQ(saved.ReadString("NET_001_DEV_501", "Name", ""), "Water meter cellar");
    EXPECT_EQ(saved.ReadString("NET_001_DEV_501", "Type", ""), "Water meter Itron");
    EXPECT_FALSE(saved.ReadBool("NET_001_DEV_501", "Enabled", true));
    EXPECT_FALSE(saved.ReadBool("NET_001_DEV_501", "ExtendedID", true));
    EXPECT_EQ(saved.ReadInteger("NET_001_DEV_501", "MaxMBusFrames", 0), 2);
    EXPECT_EQ(saved.ReadInteger("NET_001_DEV_501", "NumberOfValues", 0), 2);
    EXPECT_EQ(saved.ReadString("NET_001_DEV_501_VAL_01", "Multiplier", ""), "0.001");
    EXPECT_EQ(saved.ReadString("NET_001_DEV_501_VAL_02", "Name", ""), "Flow");
    EXPECT_FALSE(saved.SectionExists("NET_001_DEV_501_VAL_03"));
}

TEST_F(SecondarySearchTest, ListedMeterIsReportedNotAppendedAgain)
{
    addMeter(Meter(0, {"abb_delta"}, 0x00000123));
    start("[NET_001]\r\nMBusDevices=7\r\n[NET_001_DEV_007]\r\nEnabled=1\r\nSecondaryMBusAddress=123\r\n");
    ASSERT_TRUE(walk());

    EXPECT_EQ(search->statistics().listed, 1);
    EXPECT_EQ(search->statistics().appended, 0);
    EXPECT_EQ(IniFile(folder.path("Tallymere.ini")).ReadString("NET_001", "MBusDevices", ""), "7");
    // The meter got no internal address, and its line names none: it names the listing device.
    const QStringList found = log().filter(" - Found ");
    ASSERT_EQ(found.size(), 1);
    EXPECT_TRUE(found[0].startsWith("00000123 - Found ")) << found[0].toStdString();
    EXPECT_TRUE(found[0].endsWith(" (listed as DEV_007)")) << found[0].toStdString();
    EXPECT_FALSE(found[0].contains("(int.")) << found[0].toStdString();
    EXPECT_EQ(ui.panels[SearchUi::PanelMessage], "End of search");
}

// Meters found but a list that does not fit on the disk: the search says so instead of a
// plain "End of search", and the file on disk stays as it was.
TEST_F(SecondarySearchTest, ListThatCannotBeSavedIsReported)
{
    addMeter(Meter(0, {"GWF-MTKcoder"}, 0x10000000));
    // A settings file larger than the whole search log, so that only its saving fails.
    start("[Padding]\r\nText=" + QByteArray(3000, 'x') + "\r\n");
    const QByteArray before = settingsBytes();
    {
        FileSizeLimit full(3100);
        walk();
    }
    EXPECT_EQ(search->statistics().appended, 1);
    EXPECT_EQ(settingsBytes(), before);
    EXPECT_EQ(ui.panels[SearchUi::PanelMessage], "Cannot save the configuration");
    EXPECT_TRUE(log().contains("Cannot save the configuration"));
    EXPECT_EQ(log().last(), "End of search");
}

// A try that gets no answer says nothing about a collision: when the next try brings a
// clean telegram the meter is taken at once, without a descent.
TEST_F(SecondarySearchTest, LostAnswerIsNoCollision)
{
    addMeter(Meter(0, {"abb_delta"}, 0x10000000));
    start();
    bool armed = false;
    bus.FrameHook = [&](bool incoming, const std::uint8_t *, int count) {
        if (incoming && count == 1 && !armed) {
            armed = true;
            MeterFault silent;
            silent.mode = MeterFaultMode::Silent;
            silent.tries = 1;
            sim.setFault(0, silent);
        }
    };
    ASSERT_TRUE(walk());

    EXPECT_EQ(search->probedPatterns(), Patterns(QString(), 0, 9));
    EXPECT_EQ(search->statistics().collisions, 0);
    EXPECT_EQ(search->statistics().appended, 1);
    EXPECT_TRUE(ui.statusHistory.contains("2/10: Send REQ_UD2 #1FFFFFFF"));
    EXPECT_TRUE(walkLines().filter("COLLISION").isEmpty());
}

TEST_F(SecondarySearchTest, StopDuringTheWalkSavesWhatWasFound)
{
    addMeter(Meter(0, {"abb_delta"}, 0x12345678));
    start();
    int probes = 0;
    bus.FrameHook = [&](bool incoming, const std::uint8_t *data, int count) {
        if (!incoming && count == 17 && data[6] == 0x52 && ++probes == 4)
            search->requestStop();
    };
    ASSERT_TRUE(walk());

    EXPECT_EQ(search->probedPatterns(), (QStringList{"0FFFFFFF", "1FFFFFFF", "2FFFFFFF", "3FFFFFFF"}));
    EXPECT_EQ(walkLines().mid(walkLines().size() - 2), (QStringList{"Stopped by user", "End of search"}));
    EXPECT_EQ(IniFile(folder.path("Tallymere.ini")).ReadString("NET_001", "MBusDevices", ""), "501");
}

// An error inside the walk ends it with "Error during search": port and log closed, the
// controls given back, and nothing of the run saved.
TEST_F(SecondarySearchTest, ErrorDuringTheWalkIsLoggedAndGivesTheControlsBack)
{
    struct FailingUi : RecordingSearchUi {
        int rows = 0;
        void showProbeRow(int a, const QString &progress, const QString &pattern) override
        {
            RecordingSearchUi::showProbeRow(a, progress, pattern);
            if (++rows == 3)
                throw std::runtime_error("grid broke");
        }
    } failing;
    addMeter(Meter(0, {"abb_delta"}, 0x10000000));
    start("[NET_001]\r\nMBusDevices=7\r\n[NET_001_DEV_007]\r\nEnabled=1\r\n");
    SecondarySearch search(bus, *settings, failing, net);
    {
        ScaledClock clock(20.0);
        EXPECT_FALSE(search.Run());
    }
    const QStringList lines = log();
    EXPECT_EQ(lines.last(), "Error during search");
    EXPECT_FALSE(lines.contains("End of search"));
    EXPECT_EQ(failing.panels[SearchUi::PanelMessage], "Error during search");
    EXPECT_EQ(failing.controls.last(), SearchControlsFor(true, 1, true));
    EXPECT_EQ(failing.stopVisible.last(), false);
    EXPECT_FALSE(port->isOpen());
    // The meter found before the error is not in the list (its variables were stored when
    // they were taken, as always).
    EXPECT_EQ(IniFile(folder.path("Tallymere.ini")).ReadString("NET_001", "MBusDevices", ""), "7");
    EXPECT_EQ(search.RecordCount(), 1);
    EXPECT_FALSE(search.isRunning());
}

TEST_F(SecondarySearchTest, PortThatCannotBeOpenedProbesNothing)
{
    start("", QStringLiteral("/nonexistent/tty"));
    EXPECT_FALSE(walk());
    const QString failure = QStringLiteral("Error: The serial port can not be opened: /nonexistent/tty: ") + QString::fromLocal8Bit(std::strerror(ENOENT));
    EXPECT_EQ(log(), (QStringList{QStringLiteral("Version: ") + FileVersionText(), "Net: NET_001", "Port: COM1",
                                  "Baudrate: 2400bps", failure}));
    EXPECT_EQ(ui.panels[SearchUi::PanelMessage], failure);
    EXPECT_TRUE(search->probedPatterns().isEmpty());
}

} // namespace
