// "Load from device" and the decoded-values helpers: records to variables (tariff suffix,
// number texts), the saved value sections, and reads from simulated meters through the
// real serial code.
#include "station/config/load_from_device.h"

#include "common/format_settings.h"
#include "search_fixture.h"
#include <cerrno>
#include <cstring>
#include <limits>

using namespace station_config;

namespace {

struct NumberCase {
    double value;
    const char *text;
};

// Up to 15 significant digits are printed. Numbers from 1E-5 up to but not including 1E15 are
// written plainly, and the rest with an E exponent, so 0.000001 becomes 1E-6. Rounding to 15
// digits turns 0.1 + 0.2 into 0.3.
TEST(GeneralNumberText, FifteenDigitsAndExponentOutsideTheUsualRange)
{
    const NumberCase cases[] = {
        {0, "0"}, {1, "1"}, {-2.5, "-2.5"}, {0.001, "0.001"}, {0.00001, "0.00001"},
        {0.000001, "1E-6"}, {1.5e-7, "1.5E-7"}, {123456789012345.0, "123456789012345"},
        {1e15, "1E15"}, {0.1 + 0.2, "0.3"}, {1234.5678, "1234.5678"},
    };
    // The separator is shared by the whole program. It is saved here and restored at the end so
    // other tests see it unchanged, and setting ',' shows the text follows it.
    const QChar separator = AppFormat().DecimalSeparator;
    AppFormat().DecimalSeparator = QLatin1Char('.');
    for (const NumberCase &c : cases)
        EXPECT_EQ(GeneralNumberText(c.value), QString::fromLatin1(c.text)) << c.value;
    AppFormat().DecimalSeparator = QLatin1Char(',');
    EXPECT_EQ(GeneralNumberText(0.25), "0,25");
    AppFormat().DecimalSeparator = separator;
}

TEST(ValueFromRecord, TariffSuffixOnlyWhenAskedAndOnlyWithATariff)
{
    // TariffText "2" adds "-T2" to the name only when the second argument is true. A tariff of "-"
    // means none, so no suffix is added.
    TMBUSVelicina record;
    record.Name = "Energy";
    record.TariffText = "2";
    record.IsActual = true;
    record.Coefficient = 0.001;
    record.Value = 12.5;
    record.Unit = "kWh";
    record.VifText = "04";
    record.DifText = "8410";
    record.StorageText = "-";
    record.SubunitText = "-";
    record.Function = "Actual";
    const TMBusValue withSuffix = ValueFromRecord(record, true);
    EXPECT_EQ(withSuffix.Name, "Energy-T2");
    EXPECT_EQ(ValueFromRecord(record, false).Name, "Energy");
    record.TariffText = "-";
    EXPECT_EQ(ValueFromRecord(record, true).Name, "Energy");
    EXPECT_TRUE(withSuffix.Enabled);
    // The multiplier and value texts come from Coefficient and Value through the same number
    // formatting, and the DIF text is copied as given.
    EXPECT_EQ(withSuffix.Multiplier, "0.001");
    EXPECT_EQ(withSuffix.ValueText, "12.5");
    EXPECT_EQ(withSuffix.Tariff, "2");
    EXPECT_EQ(withSuffix.Module, "-");
    EXPECT_EQ(withSuffix.DIF, "8410");
}

TEST(ValueFromRecord, TextAndInvalidRecordsShowTheirTextOrNodataNotNan)
{
    TMBUSVelicina record;
    record.Name = "Model";
    // A NaN value shows the record's Text when there is one and NODATA otherwise, never "nan".
    record.Value = std::numeric_limits<double>::quiet_NaN();
    record.Text = "ULTRAHEAT T230";
    EXPECT_EQ(ValueFromRecord(record, false).ValueText, "ULTRAHEAT T230");
    record.Text.clear();
    EXPECT_EQ(ValueFromRecord(record, false).ValueText, "NODATA");
}

TEST(NormalizedSecondaryAddress, OneToEightDigits)
{
    // One to eight digits are padded with leading zeros to eight. Anything else, including a
    // leading space or sign, gives a null QString.
    EXPECT_EQ(NormalizedSecondaryAddress("123"), "00000123");
    EXPECT_EQ(NormalizedSecondaryAddress("00000123"), "00000123");
    EXPECT_EQ(NormalizedSecondaryAddress("12345678"), "12345678");
    for (const char *bad : {"", "123456789", "12AB", " 123", "-1", "1.5"})
        EXPECT_EQ(NormalizedSecondaryAddress(QString::fromLatin1(bad)), QString()) << bad;
}

class LoadFromDeviceTest : public BusToolTest {
protected:
    // Each read builds a fresh loader on the fixture's bus and settings. Status texts and "index
    // name" rows are collected, and the clock made from factor lives until the read returns. The
    // tests pass 1.0 for real timing; the default is 20.
    bool read(const TMBusDevice &device, double factor = 20.0)
    {
        const auto clock = ClockFor(factor);
        loader = std::make_unique<DeviceValueLoader>(*&bus, *settings);
        loader->setStatusSink([this](const QString &text) { texts << text; });
        loader->setRowSink([this](int index, const TMBusValue &v) { rows << QString::number(index) + " " + v.Name; });
        return loader->ReadFromDevice(net, device);
    }

    // A test device that is enabled, with the given primary address, frame limit and secondary
    // address.
    static TMBusDevice Device(int address, int frames, const QString &secondary = QString())
    {
        TMBusDevice d;
        d.MBusAddress = address;
        d.MaxMBusFrames = frames;
        d.SecondaryMBusAddress = secondary;
        d.Enabled = true;
        return d;
    }

    std::unique_ptr<DeviceValueLoader> loader;
    QStringList texts;
    QStringList rows;
};

TEST_F(LoadFromDeviceTest, TwoTelegramsWithTariffRecords)
{
    // The meter at 5 answers with two telegrams. The settings hold a stale VAL_30 section that the
    // save must remove.
    addMeter(Meter(5, {"abb_delta", "GWF-MTKcoder"}, 0x44444444));
    start("[NET_001_DEV_005]\r\nNumberOfValues=30\r\n[NET_001_DEV_005_VAL_30]\r\nName=stale\r\n");
    // A two-second pause between SND_NKE and REQ_UD2 is reported each second, hence the two
    // waiting texts.
    net.NKEToUD2Pause = 2;
    ASSERT_TRUE(read(Device(5, 3)));

    // Both telegrams are read, the FCB alternating; the second one announces no more.
    ASSERT_TRUE(sim.waitForReceived(3, 5000));
    EXPECT_EQ(frameKinds(), (QStringList{"SND_NKE 5", "REQ_UD2 5", "REQ_UD2 5"}));
    const QList<ReceivedFrame> frames = sim.received();
    // Byte 1 of a short frame is the C field. REQ_UD2 is 0x7B with the FCB bit set and 0x5B with
    // it clear, so the two requests alternate.
    EXPECT_EQ(quint8(frames.at(1).bytes.at(1)), 0x7B);
    EXPECT_EQ(quint8(frames.at(2).bytes.at(1)), 0x5B);
    EXPECT_TRUE(texts.contains("Waiting for recalculating values(1s)"));
    EXPECT_TRUE(texts.contains("Waiting for recalculating values(2s)"));

    // The two telegrams give 16 values. Only those with a tariff carry the "-T" suffix. All 16 are
    // reported as rows and saved, and the port is closed afterwards.
    const std::vector<TMBusValue> &values = loader->values();
    ASSERT_EQ(values.size(), 16u);
    int tariffs = 0;
    for (const TMBusValue &v : values) {
        if (v.Tariff != "-") {
            ++tariffs;
            EXPECT_TRUE(v.Name.endsWith("-T" + v.Tariff)) << v.Name.toStdString();
        } else {
            EXPECT_FALSE(v.Name.contains("-T")) << v.Name.toStdString();
        }
    }
    EXPECT_GT(tariffs, 0);
    EXPECT_EQ(rows.size(), 16);
    IniFile saved(folder.path("Tallymere.ini"));
    EXPECT_EQ(saved.ReadInteger("NET_001_DEV_005", "NumberOfValues", 0), 16);
    EXPECT_TRUE(saved.ReadBool("NET_001_DEV_005", "ConfiguredValues", false));
    EXPECT_EQ(saved.ReadString("NET_001_DEV_005_VAL_16", "Name", ""), values.back().Name);
    EXPECT_FALSE(saved.SectionExists("NET_001_DEV_005_VAL_30"));
    EXPECT_FALSE(port->isOpen());
}

TEST_F(LoadFromDeviceTest, SecondaryMeterOnRealTiming)
{
    // This meter answers only once selected by its secondary address. The device's "42" is
    // compared as 00000042.
    MeterConfig meter = Meter(0, {"GWF-MTKcoder"}, 0x00000042);
    meter.selectionOnly = true;
    addMeter(meter);
    start();
    net.Repeat = 1;
    net.TimeOut = 300;
    ASSERT_TRUE(read(Device(501, 1, "42"), 1.0));
    // After the two selection frames, the data is requested at 253.
    EXPECT_EQ(frameKinds(), (QStringList{"selection", "selection", "REQ_UD2 253"}));
    EXPECT_EQ(loader->values().size(), 2u);
}

// The only meter of a line, asked at 254, answers with its own address: the check that an
// answer comes from the meter asked must take it.
TEST_F(LoadFromDeviceTest, OnlyMeterAskedAt254AnswersWithItsOwnAddress)
{
    addMeter(Meter(7, {"GWF-MTKcoder"}, 0x00000077));
    start();
    net.Repeat = 1;
    // The read asks at 254, yet the answer frame's byte 5 holds 7, the meter's own address, and
    // the read still succeeds.
    ASSERT_TRUE(read(Device(254, 1)));
    EXPECT_EQ(frameKinds(), (QStringList{"SND_NKE 254", "REQ_UD2 254"}));
    EXPECT_EQ(bus.Frame[5], 7);
    EXPECT_EQ(loader->values().size(), 2u);
}

// A meter that acknowledges but sends no telegram must not replace the configured
// variables with an empty list.
TEST_F(LoadFromDeviceTest, NoTelegramKeepsTheConfiguredVariables)
{
    // This meter acknowledges but never sends a telegram.
    MeterConfig meter = Meter(5, {"abb_delta"}, 0x44444444);
    meter.fault.mode = MeterFaultMode::AcknowledgeOnly;
    addMeter(meter);
    start("[NET_001_DEV_005]\r\nNumberOfValues=1\r\nConfiguredValues=1\r\n[NET_001_DEV_005_VAL_01]\r\nName=Mine\r\n");
    const QByteArray before = settingsBytes();
    // The read fails and the settings file keeps its bytes, so the configured variable Mine is not
    // lost.
    EXPECT_FALSE(read(Device(5, 1)));
    EXPECT_EQ(texts.last(), "The device is not responding");
    EXPECT_EQ(settingsBytes(), before);
}

TEST_F(LoadFromDeviceTest, PortThatCannotBeOpened)
{
    // The port is a device path that does not exist.
    start("", QStringLiteral("/nonexistent/tty"));
    EXPECT_FALSE(read(Device(5, 1)));
    // The device and the system's reason, not a bare "can not be opened".
    EXPECT_EQ(texts, (QStringList{"Initialization port...", QStringLiteral("Error: The serial port can not be opened: /nonexistent/tty: ") + QString::fromLocal8Bit(std::strerror(ENOENT))}));
}

} // namespace
