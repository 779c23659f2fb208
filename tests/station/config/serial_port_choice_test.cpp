// The serial ports the nets editor offers for a COM number: one line per device with its
// stable by-id name, and the Ports section that keeps only real choices.
#include "station/config/serial_port_choice.h"

#include "config_fixture.h"
#include "common/ini_file.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

using namespace station_config;

using config_test::Keys;
using config_test::SettingsFixture;

namespace {

// A stand-in for /dev: device files and a by-id folder of links to some of them.
class FakeDevices : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        // mkpath creates both serial and serial/by-id in one call. QFile::link below needs the
        // folder to exist already.
        QDir(dir.path()).mkpath("serial/by-id");
        for (const char *name : {"ttyUSB0", "ttyUSB1", "ttyS0", "ttyACM0"}) {
            QFile f(device(name));
            // Opening for writing creates an empty device file. The QFile closes it when it leaves
            // scope at the end of each pass.
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        }
        ASSERT_TRUE(QFile::link(device("ttyUSB1"), byId("usb-FTDI_FT232R_USB_UART_A12345-if00-port0")));
        // The target "../../ttyACM0" is relative to the by-id folder. It resolves to the ttyACM0
        // file two folders up, so the offers must also follow relative links.
        ASSERT_TRUE(QFile::link("../../ttyACM0", byId("usb-Relay_MBus_Master_77-if00")));
    }
    QString device(const char *name) const { return dir.path() + "/" + name; }
    QString byId(const char *name) const { return dir.path() + "/serial/by-id/" + name; }
    QString byIdFolder() const { return dir.path() + "/serial/by-id"; }
    // Builds an entry whose path is the named device file inside the temporary folder. Any
    // descriptive field not passed is an empty string.
    SerialPortEntry entry(const char *name, const char *description = "", const char *maker = "",
                          const char *serial = "") const
    {
        return {QString::fromLatin1(name), device(name), QString::fromLatin1(description),
                QString::fromLatin1(maker), QString::fromLatin1(serial)};
    }

    // The QTemporaryDir is removed with its contents when the fixture is destroyed, so each test
    // builds the same tree afresh.
    QTemporaryDir dir;
};

TEST_F(FakeDevices, OffersPreferTheStableNameAndShowWhatThePortIs)
{
    // The choice is given the fixture's by-id folder, so only the two links made in SetUp can be
    // found.
    SerialPortChoice choice(byIdFolder());
    // Five entries go in, with ttyUSB1 listed twice. The repeat is dropped and the rest are sorted
    // by name, giving ACM0, S0, USB0 and USB1.
    const std::vector<SerialPortOffer> offers =
        choice.Offers({entry("ttyUSB1", "FT232R USB UART", "FTDI", "A12345"), entry("ttyS0"),
                       entry("ttyACM0", "MBus Master", "Relay", "77"), entry("ttyUSB0", "CP2102", " ", ""),
                       entry("ttyUSB1", "listed twice")});
    ASSERT_EQ(offers.size(), 4u);
    EXPECT_EQ(offers[0].text, "ttyACM0 - MBus Master - Relay - 77");
    EXPECT_EQ(offers[0].path, byId("usb-Relay_MBus_Master_77-if00"));   // a relative link
    EXPECT_EQ(offers[1].text, "ttyS0");
    EXPECT_EQ(offers[1].path, device("ttyS0"));
    // The maker is a single space and the serial is empty, so neither adds a part. Only the
    // description follows the name.
    EXPECT_EQ(offers[2].text, "ttyUSB0 - CP2102");
    EXPECT_EQ(offers[2].path, device("ttyUSB0"));
    // This offer carries the description of the first ttyUSB1 entry, so the first of two duplicate
    // entries is the one kept.
    EXPECT_EQ(offers[3].text, "ttyUSB1 - FT232R USB UART - FTDI - A12345");
    EXPECT_EQ(offers[3].path, byId("usb-FTDI_FT232R_USB_UART_A12345-if00-port0"));
    // The offer keeps both the by-id path it offers and the device the link points at, which is
    // why OfferIndex can match either one.
    EXPECT_EQ(offers[3].device, device("ttyUSB1"));

    // A stored device name or its by-id link both find the port.
    EXPECT_EQ(choice.OfferIndex(offers, device("ttyUSB1")), 3);
    EXPECT_EQ(choice.OfferIndex(offers, byId("usb-FTDI_FT232R_USB_UART_A12345-if00-port0")), 3);
    // An unknown path and the empty string both give -1.
    EXPECT_EQ(choice.OfferIndex(offers, "/dev/ttyUSB7"), -1);
    EXPECT_EQ(choice.OfferIndex(offers, ""), -1);
    EXPECT_EQ(choice.DescribePath(offers, device("ttyACM0")), "ttyACM0 - MBus Master - Relay - 77");
    // A path that matches no offer is described with the fixed text rather than being left empty.
    EXPECT_EQ(choice.DescribePath(offers, dir.path() + "/nothing"), "Not present on this machine");
}

TEST(SerialPortNames, TenComesAfterTwo)
{
    // With a by-id folder that does not exist there are no links, so every offer keeps its device
    // path.
    SerialPortChoice choice(QStringLiteral("/nonexistent/by-id"));
    std::vector<SerialPortEntry> ports;
    for (const char *name : {"ttyS10", "ttyUSB0", "ttyS2", "ttyS1"})
        ports.push_back({QString::fromLatin1(name), "/nonexistent/" + QString::fromLatin1(name), {}, {}, {}});
    QStringList order;
    for (const SerialPortOffer &offer : choice.Offers(ports))
        order << offer.text;
    // Names are compared by their text first and then by their trailing number as a number. So
    // ttyS10 follows ttyS2, and the whole ttyS group comes before ttyUSB0.
    EXPECT_EQ(order, (QStringList{"ttyS1", "ttyS2", "ttyS10", "ttyUSB0"}));
}

// One MapPort case. It gives the COM number, the text the operator typed, whether MapPort accepts
// it, and what the Ports key holds afterwards; nullptr means the key is absent.
struct MapCase {
    const char *name;
    int com;
    const char *path;
    bool ok;
    const char *stored;   // nullptr: no key
};

class PortMapping : public SettingsFixture, public ::testing::WithParamInterface<MapCase> {};

// Only a full path is stored; the default device or nothing leaves the key out, so the
// file says only what the operator chose.
TEST_P(PortMapping, KeepsOnlyRealChoices)
{
    // Each case starts with COM3 already mapped to /dev/ttyUSB9. A refusal must leave that key as
    // it was, and an accepted default or empty path must remove it.
    load("[Ports]\r\n3=/dev/ttyUSB9\r\n");
    const MapCase &c = GetParam();
    QString message;
    EXPECT_EQ(SerialPortChoice::MapPort(*ini, c.com, QString::fromLatin1(c.path), &message), c.ok);
    // The message is filled exactly when MapPort refuses, and left empty when it accepts.
    EXPECT_EQ(message.isEmpty(), c.ok) << message.toStdString();
    const QString key = QString::number(c.com);
    if (c.stored) {
        EXPECT_EQ(ini->ReadString("Ports", key, ""), QString::fromLatin1(c.stored));
    } else {
        EXPECT_FALSE(ini->ValueExists("Ports", key));
    }
    // Without a key, DevicePath falls back to /dev/ttyS with the number minus one; for example
    // COM3 gives /dev/ttyS2. This is only checked for numbers from 1 to 99.
    if (c.ok && c.com >= 1 && c.com <= 99) {
        EXPECT_EQ(SerialPortChoice::DevicePath(*ini, c.com),
                  c.stored ? QString::fromLatin1(c.stored) : QStringLiteral("/dev/ttyS%1").arg(c.com - 1));
    }
}

// The spaces around the by-id path are trimmed before it is stored. For COM3, /dev/ttyS2 is the
// default and so removes the key. A bare name with no folder is refused and keeps ttyUSB9. COM 100
// is outside 1 to 99 and writes nothing.
INSTANTIATE_TEST_SUITE_P(
    Cases, PortMapping,
    ::testing::Values(MapCase{"ByIdName", 1, " /dev/serial/by-id/usb-FTDI-if00 ", true, "/dev/serial/by-id/usb-FTDI-if00"},
                      MapCase{"Replaced", 3, "/dev/ttyUSB0", true, "/dev/ttyUSB0"},
                      MapCase{"DefaultDropsTheKey", 3, "/dev/ttyS2", true, nullptr},
                      MapCase{"EmptyDropsTheKey", 3, "", true, nullptr},
                      MapCase{"BareName", 3, "ttyUSB0", false, "/dev/ttyUSB9"},
                      MapCase{"OutsideTheNumbers", 100, "/dev/ttyUSB0", false, nullptr}),
    [](const auto &info) { return std::string(info.param.name); });

}  // namespace
