// The telegram decoder: header tests, identification, the record walk and its limits, each
// record's status; and what the bus object takes over from a decode.
#include "common/ini_file.h"
#include "common/lang.h"
#include "mbus/bus.h"
#include "mbus/decoder.h"
#include "mbus/definitions.h"
#include "mbus/values.h"
#include "support/telegrams.h"
#include "tools/meter_simulator/hex_file.h"
#include "tools/meter_simulator/slave_frames.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

using namespace test_support;
using namespace meter_simulator;

namespace {

// Identification 12345678, manufacturer KAM, version 1, medium 04, access 2A, status 00.
const QByteArray VariableHeader = QByteArray::fromHex("72" "78563412" "2D2C" "01" "04" "2A" "00" "0000");

// A long frame 68 L L 68 C A <user data> CS 16 with L and the checksum worked out.
QByteArray LongFrame(const QByteArray &userData, std::uint8_t control = 0x08)
{
    QByteArray frame = QByteArray::fromHex("68000068");
    frame += static_cast<char>(control);
    frame += '\x01';
    frame += userData;
    frame += QByteArray::fromHex("0016");
    frame[1] = frame[2] = static_cast<char>(frame.size() - 6);
    FixChecksum(frame);
    return frame;
}

QByteArray VariableTelegram(const QByteArray &records, std::uint8_t control = 0x08)
{
    return LongFrame(VariableHeader + records, control);
}

const char *const Definitions = R"(
[VIF_NAMES]
13=Volume
936F=Volume, end of last period
7C=Value
78=*Fabrication number
FD17=*Error flags
9341=Number of exceeds of the lower volume limit
5B=Flow temperature
6C=*Date
6D=*Date and time
FDC8=Voltage
FD4B=Voltage
FDC9FF01=Current of phase 1
fdc9=Current
[VIF_UNITS]
13=m^3
936F=date
5B=°C
FDC8=V
FD4B=V
FDC9FF01=mA
fdc9=A
[VIF_COEFS]
13=0.001
936F=1
7C=1
78=1
5B=1
6C=10
6D=1
FD17=1
9341=1
FDC8=0.1
FD4B=0.01
FDC9FF01=1
FDC9=0.001
fdc9=0.5
[VIF_DPS]
13=3
936F=2
5B=0
[METER_TYPE]
04=Heat (outlet)
[MANUFACTURER]
KAM=Kamstrup, Denmark
)";

using MBusDecode::DecodedTelegram;
using MBusDecode::RecordFault;

// Dates whose year field says "every year" take it from this day.
const QDate Today(2026, 1, 15);

class DecoderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_definitions.SetText(QString::fromUtf8(Definitions));
        m_index = MBusDecode::DefinitionIndex(m_definitions);
        m_bus->DefinitionFile = &m_definitions;
    }

    bool decode(const QByteArray &frame)
    {
        m_result = MBusDecode::DecodeTelegram(frame, m_index, Today);
        return m_result.decoded();
    }
    const TMBUSVelicina &record(int i) const { return m_result.records.at(static_cast<std::size_t>(i)); }
    int count() const { return static_cast<int>(m_result.records.size()); }
    FrameError error() const { return m_result.refusal.error; }

    // The bus object's decode of the same telegram: what its callers read.
    bool decodeOnBus(const QByteArray &frame)
    {
        EXPECT_TRUE(MBusDecode::LoadTelegram(*m_bus, frame));
        return m_bus->DecodeFrame();
    }

    IniFile m_definitions;
    MBusDecode::DefinitionIndex m_index;
    DecodedTelegram m_result;
    std::unique_ptr<TMBUS> m_bus = std::make_unique<TMBUS>();
};

TEST_F(DecoderTest, AcceptsEveryRspUdControlField)
{
    const struct {
        std::uint8_t control;
        bool accepted;
    } cases[] = {
        {0x08, true}, {0x18, true}, {0x28, true}, {0x38, true},
        {0x48, false}, {0x53, false}, {0x09, false}, {0x00, false}, {0x88, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.control);
        EXPECT_EQ(decode(VariableTelegram(QByteArray::fromHex("0413E8030000"), c.control)), c.accepted);
        EXPECT_EQ(error(), c.accepted ? FrameError::None : FrameError::WrongControlField);
        EXPECT_EQ(count(), c.accepted ? 1 : 0);
    }
}

TEST_F(DecoderTest, RefusesBrokenFramesWithTheirReason)
{
    const QByteArray good = VariableTelegram(QByteArray::fromHex("0413E8030000"));
    const struct {
        const char *what;
        int index;
        char byte;
        FrameError reason;
    } cases[] = {
        {"first start byte", 0, 0x10, FrameError::BadStart},
        {"second start byte", 3, 0x69, FrameError::BadStart},
        {"second length", 2, 0x20, FrameError::BadLength},
        {"checksum", static_cast<int>(good.size()) - 2, static_cast<char>(good.at(good.size() - 2) + 1),
         FrameError::BadChecksum},
        {"stop byte 0x15", static_cast<int>(good.size()) - 1, 0x15, FrameError::BadStop},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        QByteArray frame = good;
        frame[c.index] = c.byte;
        m_bus->Id = QStringLiteral("unchanged");
        EXPECT_FALSE(decodeOnBus(frame));
        EXPECT_EQ(m_bus->LastError, c.reason);
        EXPECT_EQ(m_bus->RecordCount, 0);
        EXPECT_EQ(m_bus->Id, QStringLiteral("unchanged"));
    }

    // Accepting the other RSP_UD control fields does not relax the other tests.
    for (const std::uint8_t control : {0x18, 0x28, 0x38}) {
        SCOPED_TRACE(control);
        QByteArray frame = VariableTelegram(QByteArray::fromHex("0413E8030000"), control);
        frame[frame.size() - 1] = 0x15;
        EXPECT_FALSE(decodeOnBus(frame));
        EXPECT_EQ(m_bus->LastError, FrameError::BadStop);
        EXPECT_EQ(m_bus->RecordCount, 0);
    }
}

TEST_F(DecoderTest, RefusesAFrameLongerThanTheBytesReceived)
{
    const QByteArray frame = VariableTelegram(QByteArray::fromHex("0413E8030000"));
    EXPECT_FALSE(decode(frame.left(frame.size() - 1)));
    EXPECT_EQ(error(), FrameError::TooShort);
    EXPECT_EQ(count(), 0);
}

// The length given with a telegram holds for that one decode: an answer the link layer puts
// into the buffer afterwards is not judged by it.
TEST_F(DecoderTest, GivenLengthHoldsForOneDecodeOnly)
{
    ASSERT_TRUE(decodeOnBus(VariableTelegram(QByteArray())));
    const QByteArray longer = VariableTelegram(QByteArray::fromHex("0413E8030000"));
    std::copy(longer.begin(), longer.end(), m_bus->Frame);
    EXPECT_TRUE(m_bus->DecodeFrame());
    EXPECT_EQ(m_bus->RecordCount, 1);
}

// A header that does not fit its L is refused before anything is taken from it.
TEST_F(DecoderTest, RefusesHeadersThatDoNotFitTheirLength)
{
    const struct {
        const char *what;
        QByteArray userData;
        FrameError reason;
    } cases[] = {
        {"variable data with L 14", VariableHeader.left(12), FrameError::TooShort},
        {"fixed data with L 18", QByteArray::fromHex("73785634122A00050000000000000000"), FrameError::TooShort},
        {"only C, A and CI 72", QByteArray::fromHex("72"), FrameError::TooShort},
        {"application error CI 70", QByteArray::fromHex("7008"), FrameError::WrongCI},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        m_bus->Id = QStringLiteral("unchanged");
        m_bus->Manufacturer = QStringLiteral("old");
        m_bus->CI = 0;
        EXPECT_FALSE(decodeOnBus(LongFrame(c.userData)));
        EXPECT_EQ(m_bus->LastError, c.reason);
        EXPECT_EQ(m_bus->Id, QStringLiteral("unchanged"));
        EXPECT_EQ(m_bus->Manufacturer, QStringLiteral("old"));
        EXPECT_EQ(m_bus->CI, 0);
    }
    EXPECT_TRUE(decodeOnBus(LongFrame(VariableHeader)));
    EXPECT_EQ(m_bus->RecordCount, 0);
}

TEST_F(DecoderTest, UnknownCiKeepsTheIdentificationAndGivesNoRecords)
{
    EXPECT_FALSE(decodeOnBus(LongFrame(QByteArray::fromHex("78" "0A000000"))));
    EXPECT_EQ(m_bus->LastError, FrameError::WrongCI);
    EXPECT_EQ(m_bus->Id, QStringLiteral("0000000A"));
    EXPECT_EQ(m_bus->FabricationNumber, QStringLiteral("0000000A"));
    EXPECT_EQ(m_bus->SecondaryAddress, QStringLiteral("0000000A"));
    EXPECT_EQ(m_bus->RecordCount, 0);
}

TEST_F(DecoderTest, TakesIdentificationManufacturerMediumAndStatus)
{
    QByteArray header = VariableHeader;
    header[10] = '\x10';   // status
    ASSERT_TRUE(decodeOnBus(LongFrame(header)));
    EXPECT_EQ(m_bus->CI, 0x72);
    EXPECT_EQ(m_bus->Id, QStringLiteral("12345678"));
    EXPECT_EQ(m_bus->SecondaryAddress, QStringLiteral("12345678"));
    EXPECT_EQ(m_bus->Manufacturer, QStringLiteral("KAM"));
    EXPECT_EQ(m_bus->ManufacturerName, QStringLiteral("Kamstrup"));
    EXPECT_EQ(m_bus->Medium, 0x04);
    EXPECT_EQ(m_bus->MeterType, QStringLiteral("Heat (outlet)"));
    EXPECT_EQ(m_bus->Status, 0x10);
}

TEST_F(DecoderTest, ManufacturerLettersKeepTheTopBitAndBlankControls)
{
    const struct {
        std::uint16_t number;
        const char *letters;
    } cases[] = {
        {0x2C2D, "KAM"},
        {0xAC2D, "kAM"},      // top bit set: the first letter is not masked
        {0xFFFF, " __"},      // 127 would be DEL
        {0x0000, "@@@"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(MBusDecode::ManufacturerLetters(c.number), QString::fromLatin1(c.letters)) << c.number;
}

TEST_F(DecoderTest, UnknownManufacturerIsNamedByItsCode)
{
    QByteArray header = VariableHeader;
    header[5] = '\x34';   // 0x1534: "ETT"
    header[6] = '\x16';
    ASSERT_TRUE(decode(LongFrame(header)));
    EXPECT_EQ(m_result.manufacturer, m_result.manufacturerName);
}

TEST_F(DecoderTest, DecodesARecordWithItsDefinitionRow)
{
    ASSERT_TRUE(decode(VariableTelegram(QByteArray::fromHex("0413" "39300000"))));
    ASSERT_EQ(count(), 1);
    const TMBUSVelicina &r = record(0);
    EXPECT_EQ(r.DifText, QStringLiteral("04"));
    EXPECT_EQ(r.VifText, QStringLiteral("13"));
    EXPECT_EQ(r.StorageText, QStringLiteral("-"));
    EXPECT_EQ(r.TariffText, QStringLiteral("-"));
    EXPECT_EQ(r.SubunitText, QStringLiteral("-"));
    EXPECT_DOUBLE_EQ(r.Value, 12.345);
    EXPECT_EQ(r.Name, QStringLiteral("Volume"));
    EXPECT_EQ(r.Unit, QStringLiteral("m^3"));
    EXPECT_EQ(r.Decimals, 3);
    EXPECT_DOUBLE_EQ(r.Coefficient, 0.001);
    EXPECT_EQ(r.Function, Translate("Actual"));
    EXPECT_TRUE(r.IsActual);
}

TEST_F(DecoderTest, StorageTariffAndSubunitComeFromDifAndDifes)
{
    const struct {
        const char *record;
        const char *difText;
        const char *storage;
        const char *tariff;
        const char *subunit;
        const char *name;
        bool actual;
    } cases[] = {
        {"4413E8030000", "44", "1", "-", "-", "Volume", false},
        {"841013E8030000", "8410", "-", "1", "-", "Volume", true},
        {"844013E8030000", "8440", "-", "-", "1", "Volume(1)", true},
        {"C4FF0F13E8030000", "C4FF0F", "511", "3", "1", "Volume(1)", false},
        {"848040" "13E8030000", "848040", "-", "-", "2", "Volume(2)", true},
        {"84C0C0C04013E8030000", "84C0C0C040", "-", "-", "15", "Volume", true},
        // Ten DIFEs: 41 bits of storage number.
        {"848F8F8F8F8F8F8F8F8F0F13E8030000", "848F8F8F8F8F8F8F8F8F0F", "2199023255550", "-", "-", "Volume", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.record);
        ASSERT_TRUE(decode(VariableTelegram(QByteArray::fromHex(c.record))));
        ASSERT_EQ(count(), 1);
        EXPECT_EQ(record(0).DifText, QLatin1String(c.difText));
        EXPECT_EQ(record(0).StorageText, QLatin1String(c.storage));
        EXPECT_EQ(record(0).TariffText, QLatin1String(c.tariff));
        EXPECT_EQ(record(0).SubunitText, QLatin1String(c.subunit));
        EXPECT_EQ(record(0).Name, QLatin1String(c.name));
        EXPECT_EQ(record(0).IsActual, c.actual);
        EXPECT_DOUBLE_EQ(record(0).Value, 1.0);
    }
}

TEST_F(DecoderTest, AppendsSubunitsOneToEightOnly)
{
    const struct {
        const char *dib;
        const char *name;
    } cases[] = {
        {"04", "Volume"}, {"8440", "Volume(1)"}, {"8480808040", "Volume(8)"}, {"84C0808040", "Volume"},
        {"84C0C0C0C0C0C0C0C040", "Volume"},   // subunit 511: its low eight bits are 255
    };
    for (const auto &c : cases) {
        ASSERT_TRUE(decode(VariableTelegram(QByteArray::fromHex(QByteArray(c.dib) + "13E8030000"))));
        EXPECT_EQ(record(0).Name, QLatin1String(c.name)) << c.dib;
    }
}

TEST_F(DecoderTest, RecordsNotEnabledByDefault)
{
    const struct {
        const char *record;
        const char *why;
    } cases[] = {
        {"0422E8030000", "no definition row"},
        {"0C7812345678", "name starts with *"},
        {"1413E8030000", "maximum, not an actual value"},
        {"3413E8030000", "value during error"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.why);
        ASSERT_TRUE(decode(VariableTelegram(QByteArray::fromHex(c.record))));
        ASSERT_EQ(count(), 1);
        EXPECT_FALSE(record(0).IsActual);
    }
    EXPECT_EQ(record(0).Function, Translate("Error"));
}

TEST_F(DecoderTest, UnknownVifGivesTheDefaults)
{
    ASSERT_TRUE(decode(VariableTelegram(QByteArray::fromHex("0422" "E8030000"))));
    EXPECT_EQ(record(0).Name, QString());
    EXPECT_EQ(record(0).Unit, QStringLiteral("-"));
    EXPECT_DOUBLE_EQ(record(0).Coefficient, 1.0);
    EXPECT_EQ(record(0).Decimals, 3);
    EXPECT_DOUBLE_EQ(record(0).Value, 1000.0);
}

TEST_F(DecoderTest, WithoutDefinitionFileEveryRecordGetsTheDefaults)
{
    m_index = MBusDecode::DefinitionIndex();
    ASSERT_TRUE(decode(VariableTelegram(QByteArray::fromHex("0413" "E8030000"))));
    EXPECT_EQ(m_result.manufacturerName, QStringLiteral("KAM"));
    EXPECT_EQ(m_result.meterType, QString());
    EXPECT_EQ(record(0).Name, QString());
    EXPECT_DOUBLE_EQ(record(0).Value, 1000.0);
}

// Meters send a plain-text unit last character first, as the texts of variable-length fields.
TEST_F(DecoderTest, PlainTextUnitIsTurnedRound)
{
    ASSERT_TRUE(decode(VariableTelegram(QByteArray::fromHex("027C036D2F68" "0500"))));
    ASSERT_EQ(count(), 1);
    EXPECT_EQ(record(0).Name, QStringLiteral("Value h/m"));
    EXPECT_EQ(record(0).VifText, QStringLiteral("7C"));
    EXPECT_DOUBLE_EQ(record(0).Value, 5.0);

    // Control characters of a meter's text never reach a name, and no blank trails it.
    const struct {
        const char *vib;
        const char *name;
    } cases[] = {
        {"7C030A0961", "Value a"}, {"7C00", "Value"}, {"7C020A09", "Value"}, {"7C03410A42", "Value B A"},
    };
    for (const auto &c : cases) {
        ASSERT_TRUE(decode(VariableTelegram(QByteArray::fromHex(QByteArray("02") + c.vib + "0500"))));
        EXPECT_EQ(record(0).Name, QLatin1String(c.name)) << c.vib;
        EXPECT_DOUBLE_EQ(record(0).Value, 5.0);
    }
}

// VIF 0xFC is the plain-text unit followed by VIFEs: the text comes first, then the VIFEs,
// and the records after it line up.
TEST_F(DecoderTest, VifFcReadsItsTextThenItsExtensions)
{
    ASSERT_TRUE(decode(VariableTelegram(QByteArray::fromHex("02FC03" "6D2F68" "74" "0500" "0413E8030000"))));
    ASSERT_EQ(count(), 2);
    EXPECT_EQ(record(0).VifText, QStringLiteral("FC74"));
    EXPECT_EQ(record(0).Name, QStringLiteral("Value h/m"));
    EXPECT_DOUBLE_EQ(record(0).Coefficient, 0.01);   // the 7C row and correction 0x74: 10^-2
    EXPECT_DOUBLE_EQ(record(0).Value, 0.05);
    EXPECT_EQ(record(1).VifText, QStringLiteral("13"));
    EXPECT_DOUBLE_EQ(record(1).Value, 1.0);
}

// A chain without a row of its own takes the row of its longest leading part that has one,
// with the correction VIFEs the row does not cover; an exact row always wins. Keys match
// without regard to case, the first of two equal keys winning.
TEST_F(DecoderTest, VifChainWithoutItsOwnRowTakesTheLongestLeadingRow)
{
    const struct {
        const char *record;
        const char *vifText;
        const char *name;
        const char *unit;
        double value;
    } cases[] = {
        {"02FDC8FF01" "D108", "FDC8FF01", "Voltage", "V", 225.7},          // FDC8FF, then FDC8
        {"02FDC9FF01" "D108", "FDC9FF01", "Current of phase 1", "mA", 2257},   // exact row
        {"02FDC9FF02" "D108", "FDC9FF02", "Current", "A", 2.257},          // first of FDC9 and fdc9
        {"02FDCBFF01" "D108", "FDCBFF01", "Voltage", "V", 22.57},          // FDCB read as FD4B
        {"02FDC874" "D108", "FDC874", "Voltage", "V", 2.257},              // correction 10^-2
        {"02FDC87D" "D108", "FDC87D", "Voltage", "V", 225700},             // correction 10^3
        {"02FDC8FF74" "D108", "FDC8FF74", "Voltage", "V", 225.7},          // manufacturer's VIFE
        {"0293" "74" "E803", "9374", "Volume", "m^3", 0.01},               // 0x13 with 10^-2
        {"0293" "FF" "74" "E803", "93FF74", "Volume", "m^3", 1.0},
        {"02FD74" "E803", "FD74", "", "-", 1000},                          // 0x74 picks a row of 0xFD
        {"02FDFD" "74" "E803", "FDFD74", "", "-", 1000},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.record);
        ASSERT_TRUE(decode(VariableTelegram(QByteArray::fromHex(c.record))));
        ASSERT_EQ(count(), 1);
        EXPECT_EQ(record(0).VifText, QLatin1String(c.vifText));
        EXPECT_EQ(record(0).Name, QString::fromUtf8(c.name));
        EXPECT_EQ(record(0).Unit, QString::fromUtf8(c.unit));
        EXPECT_NEAR(record(0).Value, c.value, std::fabs(c.value) * 1e-12);
    }
}

// The date flag looks at the VIF without its extension bit; six bytes under the date-time VIF
// are a date-time of type I. A date-time the meter marks invalid and BCD digits above 9 give
// no value.
TEST_F(DecoderTest, DatesAndValuesTheMeterMarksInvalid)
{
    const struct {
        const char *record;
        double value;   // NaN: not valid
    } cases[] = {
        {"02EC7E" "0F34", 20240415},
        {"02EC7E" "0FC4", 19960415},
        {"046D" "2D0D0F34", 20240415.1345},
        {"04ED7E" "2D0D0F34", 20240415.1345},
        {"066D" "1E2D0D0F3400", 20240415.1345},
        {"046D" "AD0D0F34", MBusDecode::NotValid},
        {"066D" "1EAD0D0F3400", MBusDecode::NotValid},
        {"0C13" "DDB4EBDD", MBusDecode::NotValid},
        {"0A13" "F512", MBusDecode::NotValid},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.record);
        ASSERT_TRUE(decode(VariableTelegram(QByteArray::fromHex(c.record) + QByteArray::fromHex("0413E8030000"))));
        ASSERT_EQ(count(), 2);
        if (std::isnan(c.value))
            EXPECT_TRUE(std::isnan(record(0).Value)) << record(0).Value;
        else
            EXPECT_DOUBLE_EQ(record(0).Value, c.value);
        EXPECT_DOUBLE_EQ(record(1).Value, 1.0);
    }
}

// A variable-length field is a text (into the record's Text, no value) or a number, BCD
// or binary, scaled like any other; the records after it line up.
TEST_F(DecoderTest, VariableLengthFieldsGiveTextsOrNumbers)
{
    const struct {
        std::string field;
        double value;   // NaN: not valid
        const char *text;
    } cases[] = {
        {"03434241", MBusDecode::NotValid, "ABC"},
        {"00", MBusDecode::NotValid, ""},
        {"C23412", 1.234, ""},
        {"C3563412", 123.456, ""},
        {"C2F1FF", MBusDecode::NotValid, ""},   // BCD digits above 9
        {"D23412", -1.234, ""},
        {"E105", 0.005, ""},
        {"E1FE", -0.002, ""},
        {"E23412", 4.66, ""},
        {"E8" "0500000000000000", 0.005, ""},
        {"E8" "FFFFFFFFFFFFFFFF", -0.001, ""},
        {"F0" "05000000000000000000000000000000", 0.005, ""},
        {"F0" "050000000000000000000000000000FF", MBusDecode::NotValid,
         "FF000000000000000000000000000005"},   // no 64-bit number: its bytes as hex text
        {"F4" + std::string(64, '0'), 0, ""},
        {"F6" + std::string(128, '0'), 0, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.field);
        const QByteArray records = QByteArray::fromHex(QByteArray("0D13") + c.field.c_str() + "0413E8030000");
        ASSERT_TRUE(decode(VariableTelegram(records)));
        ASSERT_EQ(count(), 2);
        if (std::isnan(c.value))
            EXPECT_TRUE(std::isnan(record(0).Value)) << record(0).Value;
        else
            EXPECT_NEAR(record(0).Value, c.value, 1e-12);
        EXPECT_EQ(record(0).Text, QLatin1String(c.text));
        EXPECT_EQ(record(0).Name, QStringLiteral("Volume"));
        EXPECT_EQ(record(1).VifText, QStringLiteral("13"));
        EXPECT_DOUBLE_EQ(record(1).Value, 1.0);
        EXPECT_TRUE(record(1).Text.isEmpty());
    }
    // A reserved length tells nothing of where the next record starts.
    EXPECT_FALSE(decode(VariableTelegram(QByteArray::fromHex("0413E8030000" "0DFD0B" "F7" "0413E8030000"))));
    EXPECT_EQ(error(), FrameError::BadRecord);
    EXPECT_EQ(m_result.refusal.fault, RecordFault::ReservedLength);
    EXPECT_EQ(m_result.refusal.offset, 25);
    EXPECT_EQ(count(), 1);
}

// EN 13757-3 names points in time by extensions: the combinable VIFEs "date (/time) of"
// begin or end of the first or last period or limit exceed, "start date of", the
// combinable extension's "end date of", and the first extension's tariff start and
// battery change. Their data field is a date of type G, F or I whatever the VIF's quantity.
// Without a row of its own such a record keeps its quantity's name with the date text
// (from the rows of 6C and 6D), has no unit, and is not enabled by default: here a flow
// temperature's date of the first or last limit exceed is never a temperature in °C.
TEST_F(DecoderTest, ExtensionsThatNameATimePointMakeTheFieldADate)
{
    const char *const vifes[] = {"6A", "6B", "6E", "EF00", "42", "43", "46", "47", "4A", "4B", "4E", "4F", "39",
                                 "FC13"};
    const struct {
        const char *dif;
        const char *data;
        double value;
        int decimals;
        const char *suffix;
    } fields[] = {
        {"02", "0F34", 20240415, 0, " (Date)"},
        {"04", "2D0D0F34", 20240415.1345, 4, " (Date and time)"},
        {"06", "1E2D0D0F3400", 20240415.1345, 4, " (Date and time)"},
        {"02", "0000", MBusDecode::NotValid, 0, " (Date)"},       // no date set
        {"04", "00000000", MBusDecode::NotValid, 4, " (Date and time)"},
        {"06", "1E2D0DFF3400", MBusDecode::NotValid, 4, " (Date and time)"},   // month 15
    };
    for (const char *vife : vifes) {
        for (const auto &f : fields) {
            SCOPED_TRACE(std::string(vife) + " " + f.data);
            const QByteArray records = QByteArray::fromHex(QByteArray(f.dif) + "DB" + vife + f.data + "0413E8030000");
            ASSERT_TRUE(decode(VariableTelegram(records)));
            ASSERT_EQ(count(), 2);
            const TMBUSVelicina &r = record(0);
            if (std::isnan(f.value))
                EXPECT_TRUE(std::isnan(r.Value)) << r.Value;
            else
                EXPECT_DOUBLE_EQ(r.Value, f.value);
            EXPECT_EQ(r.Name, QStringLiteral("Flow temperature") + QLatin1String(f.suffix));
            EXPECT_EQ(r.Unit, QStringLiteral("-"));
            EXPECT_EQ(r.Decimals, f.decimals);
            EXPECT_DOUBLE_EQ(r.Coefficient, 1.0);
            EXPECT_FALSE(r.IsActual);
            EXPECT_EQ(r.VifText, QStringLiteral("DB") + QLatin1String(vife));
            EXPECT_DOUBLE_EQ(record(1).Value, 1.0);
        }
    }
}

TEST_F(DecoderTest, TimePointsWithTheirOwnRowOrWithoutAnyRow)
{
    const struct {
        const char *record;
        double value;
        const char *name;
        const char *unit;
        int decimals;
        bool actual;
    } cases[] = {
        // The row of the whole chain names it.
        {"04936F" "2D0D0F34", 20240415.1345, "Volume, end of last period", "date", 2, true},
        {"02936F" "0F34", 20240415, "Volume, end of last period", "date", 2, true},
        // First extension: start of tariff and battery change; no row at all, no name.
        {"02FD30" "0F34", 20240415, "", "-", 0, false},
        {"04FD70" "2D0D0F34", 20240415.1345, "", "-", 4, false},
        {"06FDF000" "1E2D0D0F3400", 20240415.1345, "", "-", 4, false},
        // Not time points: the first extension's own 0x6A (months since cumulation), and a
        // date VIFE after the manufacturer's VIFE.
        {"02FD6A" "0F34", 0x340F, "", "-", 3, false},
        {"0493FF6F" "2D0D0F34", 0x340F0D2D * 0.001, "Volume", "m^3", 3, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.record);
        ASSERT_TRUE(decode(VariableTelegram(QByteArray::fromHex(c.record))));
        ASSERT_EQ(count(), 1);
        EXPECT_DOUBLE_EQ(record(0).Value, c.value);
        EXPECT_EQ(record(0).Name, QString::fromUtf8(c.name));
        EXPECT_EQ(record(0).Unit, QString::fromUtf8(c.unit));
        EXPECT_EQ(record(0).Decimals, c.decimals);
        EXPECT_EQ(record(0).IsActual, c.actual);
    }
}

// A slot's texts are written into storage kept from one decode to the next; a copy a caller
// took keeps what it was.
TEST_F(DecoderTest, TextsTakenFromTheSlotsStayAsTheyWere)
{
    ASSERT_TRUE(decodeOnBus(VariableTelegram(QByteArray::fromHex("8410" "93FF01" "E8030000" "844013E8030000"
                                                            "0D13" "03434241"))));
    ASSERT_EQ(m_bus->RecordCount, 3);
    const TMBUSVelicina copy = m_bus->Records[0];
    const QString name = m_bus->Records[1].Name;
    const QString text = m_bus->Records[2].Text;
    const QString id = m_bus->Id;

    QByteArray header = VariableHeader;
    header[1] = '\x11';
    ASSERT_TRUE(decodeOnBus(LongFrame(header + QByteArray::fromHex("8420" "93FF02" "E8030000" "848040" "13E8030000"
                                                             "0D13" "03464544"))));
    ASSERT_EQ(m_bus->RecordCount, 3);
    EXPECT_EQ(copy.DifText, QStringLiteral("8410"));
    EXPECT_EQ(copy.VifText, QStringLiteral("93FF01"));
    EXPECT_EQ(copy.TariffText, QStringLiteral("1"));
    EXPECT_EQ(name, QStringLiteral("Volume(1)"));
    EXPECT_EQ(text, QStringLiteral("ABC"));
    EXPECT_EQ(id, QStringLiteral("12345678"));

    EXPECT_EQ(m_bus->Records[0].DifText, QStringLiteral("8420"));
    EXPECT_EQ(m_bus->Records[0].VifText, QStringLiteral("93FF02"));
    EXPECT_EQ(m_bus->Records[0].TariffText, QStringLiteral("2"));
    EXPECT_EQ(m_bus->Records[1].Name, QStringLiteral("Volume(2)"));
    EXPECT_EQ(m_bus->Records[2].Text, QStringLiteral("DEF"));
    EXPECT_EQ(m_bus->Id, QStringLiteral("12345611"));
}

TEST_F(DecoderTest, FabricationNumberFromBcdOrTextRecord)
{
    ASSERT_TRUE(decode(VariableTelegram(QByteArray::fromHex("0C78" "05000000"))));
    EXPECT_EQ(m_result.fabricationNumber, QStringLiteral("00000005"));
    EXPECT_EQ(m_result.id, QStringLiteral("12345678"));

    ASSERT_TRUE(decode(VariableTelegram(QByteArray::fromHex("0D78" "04" "34333231"))));
    EXPECT_EQ(m_result.fabricationNumber, QStringLiteral("1234"));
    EXPECT_TRUE(std::isnan(record(0).Value));
    EXPECT_EQ(record(0).Text, QStringLiteral("1234"));

    // A variable-length BCD number is a number like the 8-digit one.
    ASSERT_TRUE(decode(VariableTelegram(QByteArray::fromHex("0D78" "C3" "563412"))));
    EXPECT_EQ(m_result.fabricationNumber, QStringLiteral("00123456"));

    // Another data field under VIF 0x78 leaves the identification number.
    ASSERT_TRUE(decode(VariableTelegram(QByteArray::fromHex("0478" "05000000"))));
    EXPECT_EQ(m_result.fabricationNumber, QStringLiteral("12345678"));
}

TEST_F(DecoderTest, DateIsNotScaledByItsCoefficient)
{
    ASSERT_TRUE(decode(VariableTelegram(QByteArray::fromHex("426C" "0F34"))));
    EXPECT_DOUBLE_EQ(record(0).Value, 20240415.0);
    EXPECT_EQ(record(0).StorageText, QStringLiteral("1"));
}

// Data fields 0 (no data) and 8 (selection for readout) carry no value: the records hold
// their places without one, never with a 0 the meter did not send.
TEST_F(DecoderTest, RecordsWithoutValueStayInTheList)
{
    ASSERT_TRUE(decode(VariableTelegram(QByteArray::fromHex("0013" "0813" "0D13" "02" "4142" "0413E8030000"))));
    ASSERT_EQ(count(), 4);
    for (int i = 0; i < 2; ++i) {
        EXPECT_TRUE(std::isnan(record(i).Value)) << i;
        EXPECT_EQ(record(i).Status, RecordStatus::NoData) << i;
    }
    EXPECT_TRUE(std::isnan(record(2).Value));
    EXPECT_EQ(record(2).Text, QStringLiteral("BA"));
    EXPECT_EQ(record(2).Status, RecordStatus::Text);
    EXPECT_DOUBLE_EQ(record(3).Value, 1.0);
    EXPECT_EQ(record(3).Status, RecordStatus::Value);
}

TEST_F(DecoderTest, ManufacturerDataEndTheWalk)
{
    ASSERT_TRUE(decode(VariableTelegram(QByteArray::fromHex("0413E8030000" "0F" "0413E8030000"))));
    EXPECT_EQ(count(), 1);
    EXPECT_FALSE(m_result.moreRecords);
    EXPECT_EQ(m_result.closingDif, 0x0F);

    ASSERT_TRUE(decode(VariableTelegram(QByteArray::fromHex("0413E8030000" "1F" "0102"))));
    EXPECT_EQ(count(), 1);
    EXPECT_TRUE(m_result.moreRecords);
}

TEST_F(DecoderTest, MoreRecordsFlagIsClearedOnlyByVariableData)
{
    m_bus->MoreRecords = true;
    EXPECT_FALSE(decodeOnBus(VariableTelegram(QByteArray(), 0x53)));
    EXPECT_TRUE(m_bus->MoreRecords);
    ASSERT_TRUE(decodeOnBus(LongFrame(QByteArray::fromHex("73785634122A00050000000000000000000000"))));
    EXPECT_TRUE(m_bus->MoreRecords);
    ASSERT_TRUE(decodeOnBus(VariableTelegram(QByteArray())));
    EXPECT_FALSE(m_bus->MoreRecords);
}

// A pair of fillers is one record (DIF 2F, VIF 2F), as stored variables expect, but without
// name or value, so it is never enabled into a column; a filler that no filler follows is
// one byte of padding and makes no record, wherever it stands.
TEST_F(DecoderTest, LoneFillerIsSkippedAndPairsStayRecords)
{
    const struct {
        const char *what;
        const char *records;
        const char *difs;       // DifText of each record
        const char *values;     // Value of each record
        bool moreRecords;
    } cases[] = {
        {"lone before", "2F" "0413E8030000", "04", "1", false},
        {"lone between", "0413102700002F" "0413204E00002F2F", "04 04 2F", "10 20 nan", false},
        {"lone after", "0413E8030000" "2F", "04", "1", false},
        {"lone before 0x1F", "0413E8030000" "2F" "1F", "04", "1", true},
        {"pair before", "2F2F" "0413E8030000", "2F 04", "nan 1", false},
        {"pair after", "0413E8030000" "2F2F", "04 2F", "1 nan", false},
        {"three", "0413E8030000" "2F2F2F" "0413D0070000", "04 2F 04", "1 nan 2", false},
        {"three at the end", "0413E8030000" "2F2F2F", "04 2F", "1 nan", false},
        {"five", "2F2F2F2F2F" "0413E8030000", "2F 2F 04", "nan nan 1", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(decode(VariableTelegram(QByteArray::fromHex(c.records))));
        QStringList difs;
        QStringList values;
        for (int i = 0; i < count(); ++i) {
            difs << record(i).DifText;
            values << QString::number(record(i).Value);
        }
        EXPECT_EQ(difs.join(' '), QLatin1String(c.difs));
        EXPECT_EQ(values.join(' '), QLatin1String(c.values));
        EXPECT_EQ(m_result.moreRecords, c.moreRecords);
        for (int i = 0; i < count(); ++i) {
            if (record(i).DifText == QLatin1String("2F")) {
                EXPECT_EQ(record(i).VifText, QStringLiteral("2F"));
                EXPECT_EQ(record(i).Status, RecordStatus::Filler);
                EXPECT_TRUE(record(i).Name.isEmpty());
                EXPECT_FALSE(record(i).IsActual);
            }
        }
    }
}

// A real meter's telegram padded with a pair of fillers in front and seven behind: the
// pairs are records and the seventh pads, as before lone fillers were skipped.
TEST_F(DecoderTest, RealTelegramWithTrailingFillersDecodesAsBefore)
{
    SKIP_WITHOUT_TELEGRAMS();
    QByteArray telegram;
    ASSERT_TRUE(ReadHexFile(TelegramsDir() + "/test-frames/filler.hex", telegram));
    ASSERT_TRUE(decode(telegram));
    QStringList difs;
    for (int i = 0; i < count(); ++i)
        difs << record(i).DifText + QLatin1Char('/') + record(i).VifText;
    EXPECT_EQ(difs.join(' '), QStringLiteral("2F/2F 04/833B 2F/2F 2F/2F 2F/2F"));
}

TEST_F(DecoderTest, EleventhDifeOrVifeEndsTheDecodeWithEarlierRecordsKept)
{
    const struct {
        const char *record;
        bool decoded;
        RecordFault fault;
    } cases[] = {
        {"848F8F8F8F8F8F8F8F8F8F0F13E8030000", false, RecordFault::TooManyDifes},
        {"04938484848484848484848413E8030000", false, RecordFault::TooManyVifes},   // VIF and 11 VIFEs
        {"0493848484848484848484" "13E8030000", true, RecordFault::None},          // VIF and 10 VIFEs
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.record);
        EXPECT_EQ(decode(VariableTelegram(QByteArray::fromHex(QByteArray("0413E8030000") + c.record))), c.decoded);
        EXPECT_EQ(error(), c.decoded ? FrameError::None : FrameError::BadRecord);
        EXPECT_EQ(m_result.refusal.fault, c.fault);
        EXPECT_EQ(m_result.refusal.offset, c.decoded ? -1 : 25);
        EXPECT_EQ(count(), c.decoded ? 2 : 1);
        EXPECT_DOUBLE_EQ(record(0).Value, 1.0);
    }
}

// The first 64 records are kept; the ones after them are counted, fillers skipped as in
// the records kept, up to a 0x1F that still announces more telegrams.
TEST_F(DecoderTest, KeepsSixtyFourRecordsAndCountsTheRest)
{
    QByteArray records;
    for (int i = 0; i < 70; ++i)
        records += QByteArray::fromHex("0113") + static_cast<char>(i);
    ASSERT_TRUE(decode(VariableTelegram(records)));
    EXPECT_EQ(count(), TMBUS::MaxRecords);
    EXPECT_EQ(m_result.recordsLeftOut, 6);
    EXPECT_EQ(error(), FrameError::None);
    EXPECT_DOUBLE_EQ(record(63).Value, 0.063);
    EXPECT_FALSE(m_result.moreRecords);

    records = records.left(64 * 3) + QByteArray::fromHex("1F");
    ASSERT_TRUE(decode(VariableTelegram(records)));
    EXPECT_EQ(count(), TMBUS::MaxRecords);
    EXPECT_EQ(m_result.recordsLeftOut, 0);
    EXPECT_TRUE(m_result.moreRecords);

    // 80 records in all: after the 64 kept, a lone filler, a long variable-length number, a
    // pair of fillers and 14 records without data, then 0x1F.
    records = records.left(64 * 3)
              + QByteArray::fromHex("2F" "0D13E9010000000000000001" "2F2F" "0013001300130013001300130013"
                                    "0013001300130013001300130013" "1F0102");
    ASSERT_TRUE(decode(VariableTelegram(records)));
    EXPECT_EQ(count(), TMBUS::MaxRecords);
    EXPECT_EQ(m_result.recordsLeftOut, 16);
    EXPECT_TRUE(m_result.moreRecords);
    EXPECT_EQ(error(), FrameError::None);

    // A record cut short or broken among the ones left out refuses the telegram as it would
    // among the slots; the slots stay.
    const struct {
        const char *tail;
        FrameError error;
        RecordFault fault;
    } broken[] = {
        {"001300130013001300130013" "0413E803", FrameError::TooShort, RecordFault::Cut},
        {"0013" "848F8F8F8F8F8F8F8F8F8F0F13E8030000", FrameError::BadRecord, RecordFault::TooManyDifes},
        {"0013" "3F0413E8030000", FrameError::BadRecord, RecordFault::ReservedDif},
        {"0013" "0D13F7", FrameError::BadRecord, RecordFault::ReservedLength},
    };
    for (const auto &b : broken) {
        SCOPED_TRACE(b.tail);
        records = records.left(64 * 3) + QByteArray::fromHex(b.tail);
        EXPECT_FALSE(decode(VariableTelegram(records)));
        EXPECT_EQ(error(), b.error);
        EXPECT_EQ(m_result.refusal.fault, b.fault);
        EXPECT_EQ(count(), TMBUS::MaxRecords);
        EXPECT_DOUBLE_EQ(record(63).Value, 0.063);
    }
}

// The walk ends with the user data: a record cut at any of its parts ends the decode with
// false and the records before it kept, whatever lies behind the telegram.
TEST_F(DecoderTest, RecordCutShortEndsTheDecode)
{
    // DIF, DIFE, VIF, VIFE, four data bytes.
    const QByteArray whole = QByteArray::fromHex("8410" "9374" "E8030000");
    const QByteArray first = QByteArray::fromHex("0413E8030000");
    for (int cut = 1; cut < whole.size(); ++cut) {
        SCOPED_TRACE(cut);
        // Whatever lies behind the telegram is never read.
        const QByteArray frame = VariableTelegram(first + whole.left(cut)) + QByteArray(64, '\xEE');
        EXPECT_FALSE(decode(frame));
        EXPECT_EQ(error(), FrameError::TooShort);
        EXPECT_EQ(m_result.refusal.fault, RecordFault::Cut);
        ASSERT_EQ(count(), 1);
        EXPECT_DOUBLE_EQ(record(0).Value, 1.0);
    }
    ASSERT_TRUE(decode(VariableTelegram(first + whole)));
    EXPECT_EQ(count(), 2);

    const char *const cutFields[] = {
        "0D13",              // no length byte
        "0D13" "05414243",   // five characters announced, three there
        "0DFD0B" "F0" "0102030405060708",
        "027C",              // plain-text unit without its length
        "027C" "034142",     // text cut
        "02FC" "0141",       // text, but not the VIFE 0xFC announces
        "02FC" "014174",     // text and VIFE, no data
    };
    for (const char *field : cutFields) {
        SCOPED_TRACE(field);
        EXPECT_FALSE(decode(VariableTelegram(first + QByteArray::fromHex(field))));
        EXPECT_EQ(error(), FrameError::TooShort);
        EXPECT_EQ(count(), 1);
    }
}

// Records that carry no value, or a value of another quantity, between good ones: each
// is what it is, and the good records around it stay as they were.
TEST_F(DecoderTest, RecordsWithoutValueOrWithAnotherQuantity)
{
    const struct {
        const char *what;
        const char *record;
        RecordStatus status;
        double value;   // NaN: none
        const char *name;
        bool actual;
        const char *text;
    } cases[] = {
        {"no data", "0013", RecordStatus::NoData, MBusDecode::NotValid, "Volume", true, ""},
        {"selection for readout", "0813", RecordStatus::NoData, MBusDecode::NotValid, "Volume", true, ""},
        {"no data, storage 1", "4013", RecordStatus::NoData, MBusDecode::NotValid, "Volume", false, ""},
        {"no data, tariff 1", "801013", RecordStatus::NoData, MBusDecode::NotValid, "Volume", true, ""},
        {"no data under error flags", "00FD17", RecordStatus::NoData, MBusDecode::NotValid, "*Error flags", false, ""},
        {"error 0x15", "0493150100" "0000", RecordStatus::MeterError, MBusDecode::NotValid, "Volume", true,
         "no data available"},
        {"error 0x16", "04931601000000", RecordStatus::MeterError, MBusDecode::NotValid, "Volume", true, "data overflow"},
        {"error 0x17", "04931701000000", RecordStatus::MeterError, MBusDecode::NotValid, "Volume", true,
         "data underflow"},
        {"error 0x18", "04931801000000", RecordStatus::MeterError, MBusDecode::NotValid, "Volume", true, "data error"},
        {"error 0x01", "04930101000000", RecordStatus::MeterError, MBusDecode::NotValid, "Volume", true,
         "too many DIFEs"},
        {"error 0x1C", "04931C01000000", RecordStatus::MeterError, MBusDecode::NotValid, "Volume", true,
         "premature end of record"},
        {"reserved error 0x1F", "04931F01000000", RecordStatus::MeterError, MBusDecode::NotValid, "Volume", true,
         "record error code 1F"},
        {"error after a correction", "0493F41801000000", RecordStatus::MeterError, MBusDecode::NotValid, "Volume",
         true, "data error"},
        {"no error 0x00", "04930001000000", RecordStatus::Value, 0.001, "Volume", true, ""},
        {"per hour", "04932201000000", RecordStatus::Value, 1, "", false, ""},
        {"per pulse", "04932801000000", RecordStatus::Value, 1, "", false, ""},
        {"per litre", "04932C01000000", RecordStatus::Value, 1, "", false, ""},
        {"times seconds", "04933601000000", RecordStatus::Value, 1, "", false, ""},
        {"lower limit value", "04934001000000", RecordStatus::Value, 1, "", false, ""},
        {"count of exceeds with its own row", "04934105000000", RecordStatus::Value, 5,
         "Number of exceeds of the lower volume limit", true, ""},
        {"count of exceeds, upper", "04934905000000", RecordStatus::Value, 5, "", false, ""},
        {"duration of an exceed", "04935005000000", RecordStatus::Value, 5, "", false, ""},
        {"after a manufacturer's VIFE", "0493FF2201000000", RecordStatus::Value, 0.001, "Volume", true, ""},
        {"correction stays", "04937401000000", RecordStatus::Value, 0.00001, "Volume", true, ""},
        {"future value stays", "04937E01000000", RecordStatus::Value, 0.001, "Volume", true, ""},
        {"filler pair", "2F2F", RecordStatus::Filler, MBusDecode::NotValid, "", false, ""},
        {"time of day", "036D051E0A", RecordStatus::Value, 103005, "*Date and time", false, ""},
        {"time of day not valid", "036D05001A", RecordStatus::NotValid, MBusDecode::NotValid, "*Date and time",
         false, ""},
    };
    const QByteArray good = QByteArray::fromHex("0413E8030000");
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(decode(VariableTelegram(good + QByteArray::fromHex(c.record) + good)));
        ASSERT_EQ(count(), 3);
        const TMBUSVelicina &r = record(1);
        EXPECT_EQ(r.Status, c.status);
        if (std::isnan(c.value))
            EXPECT_TRUE(std::isnan(r.Value)) << r.Value;
        else
            EXPECT_NEAR(r.Value, c.value, 1e-12);
        EXPECT_EQ(r.Name, QLatin1String(c.name));
        EXPECT_EQ(r.IsActual, c.actual);
        EXPECT_EQ(r.Text, QLatin1String(c.text));
        for (const int i : {0, 2}) {
            EXPECT_DOUBLE_EQ(record(i).Value, 1.0);
            EXPECT_EQ(record(i).Status, RecordStatus::Value);
        }
    }
    // A time of day shows no decimals.
    ASSERT_TRUE(decode(VariableTelegram(QByteArray::fromHex("036D051E0A"))));
    EXPECT_EQ(record(0).Decimals, 0);
    // The meter's own error code travels with the record.
    ASSERT_TRUE(decode(VariableTelegram(QByteArray::fromHex("04931801000000"))));
    EXPECT_EQ(record(0).ErrorCode, 0x18);
    EXPECT_EQ(MBusDecode::NoValueText(record(0), false), QStringLiteral("data error"));
}

// A special-function DIF that is no record (reserved 0x3F-0x6F, the master's 0x7F, data field
// F with a DIFE) hides how long its block is: the records before it stay, the telegram is
// refused from that byte on, and nothing after it becomes a record.
TEST_F(DecoderTest, ReservedSpecialFunctionsEndTheTelegramAsDamaged)
{
    const QByteArray good = QByteArray::fromHex("0413E8030000");
    for (const char *dif : {"3F", "4F", "5F", "6F", "7F", "8F", "8F00", "BF", "FF"}) {
        const struct {
            const char *where;
            QByteArray records;
            int before;
        } placements[] = {
            {"before", QByteArray::fromHex(dif) + QByteArray::fromHex("0413102700000413E8030000"), 0},
            {"between", good + QByteArray::fromHex(dif) + QByteArray::fromHex("0413102700000413E8030000"), 1},
            {"after", good + good + QByteArray::fromHex(dif), 2},
        };
        for (const auto &p : placements) {
            SCOPED_TRACE(std::string(dif) + " " + p.where);
            EXPECT_FALSE(decode(VariableTelegram(p.records)));
            EXPECT_EQ(error(), FrameError::BadRecord);
            EXPECT_EQ(m_result.refusal.fault, RecordFault::ReservedDif);
            EXPECT_EQ(m_result.refusal.offset, 19 + 6 * p.before);
            ASSERT_EQ(count(), p.before);
            for (int i = 0; i < count(); ++i)
                EXPECT_DOUBLE_EQ(record(i).Value, 1.0);
        }
    }
    // The three special functions that are no damage.
    EXPECT_TRUE(decode(VariableTelegram(good + QByteArray::fromHex("0F3F"))));
    EXPECT_TRUE(decode(VariableTelegram(good + QByteArray::fromHex("1F"))));
    EXPECT_TRUE(decode(VariableTelegram(good + QByteArray::fromHex("2F"))));
}

// A definition file that cannot scale a number gives its records no value, with the reason;
// dates need no coefficient, and a row with a sound one is read as ever.
TEST_F(DecoderTest, NumbersWithoutASoundCoefficientHaveNoValue)
{
    m_definitions.WriteString(QStringLiteral("VIF_COEFS"), QStringLiteral("13"), QStringLiteral("abc"));
    m_index = MBusDecode::DefinitionIndex(m_definitions);
    ASSERT_TRUE(decode(VariableTelegram(QByteArray::fromHex("0413E8030000" "426C0F34" "0C780500000" "0" "0A5B3412"))));
    ASSERT_EQ(count(), 4);
    EXPECT_EQ(record(0).Status, RecordStatus::NoCoefficient);
    EXPECT_TRUE(std::isnan(record(0).Value));
    EXPECT_EQ(record(0).Name, QStringLiteral("Volume"));
    EXPECT_EQ(record(0).Text, QStringLiteral("no valid coefficient in the definition file for VIF 13"));
    EXPECT_DOUBLE_EQ(record(1).Value, 20240415.0);
    EXPECT_DOUBLE_EQ(record(2).Value, 5.0);
    EXPECT_DOUBLE_EQ(record(3).Value, 1234.0);

    // A file refused as a whole scales nothing; the identification stays.
    IniFile empty;
    m_index = MBusDecode::DefinitionIndex(empty);
    ASSERT_TRUE(m_index.Refused());
    ASSERT_TRUE(decode(VariableTelegram(QByteArray::fromHex("0413E8030000" "426C0F34" "0C7878563412" "0D13024142"))));
    ASSERT_EQ(count(), 4);
    EXPECT_EQ(record(0).Status, RecordStatus::NoDefinitions);
    EXPECT_TRUE(std::isnan(record(0).Value));
    EXPECT_EQ(record(0).Text, QStringLiteral("the definition file cannot be read"));
    EXPECT_DOUBLE_EQ(record(1).Value, 20240415.0);
    EXPECT_EQ(record(2).Status, RecordStatus::NoDefinitions);
    EXPECT_EQ(m_result.fabricationNumber, QStringLiteral("12345678"));
    EXPECT_EQ(record(3).Status, RecordStatus::Text);
}

TEST_F(DecoderTest, RefusalsSayWhatBrokeAndWhere)
{
    const struct {
        QByteArray frame;
        const char *text;
    } cases[] = {
        {VariableTelegram(QByteArray::fromHex("0413E8030000" "848F8F8F8F8F8F8F8F8F8F0F13E8030000")),
         "too many DIFEs in the record at byte 25"},
        {VariableTelegram(QByteArray::fromHex("04938484848484848484848413E8030000")),
         "too many VIFEs in the record at byte 19"},
        {VariableTelegram(QByteArray::fromHex("0413E8030000" "3F0413E8030000")), "reserved DIF in the record at byte 25"},
        {VariableTelegram(QByteArray::fromHex("0D13F7")), "reserved variable length in the record at byte 19"},
        {VariableTelegram(QByteArray::fromHex("0413E803")), "record cut short in the record at byte 19"},
        {VariableTelegram(QByteArray(), 0x53), "wrong control field"},
        {LongFrame(QByteArray::fromHex("78" "0A000000")), "no data telegram (CI field)"},
    };
    for (const auto &c : cases) {
        EXPECT_FALSE(decode(c.frame));
        EXPECT_EQ(MBusDecode::RefusalText(m_result.refusal, false), QLatin1String(c.text));
    }
    QByteArray broken = VariableTelegram(QByteArray());
    broken[broken.size() - 2] = static_cast<char>(broken.at(broken.size() - 2) + 1);
    EXPECT_FALSE(decode(broken));
    EXPECT_EQ(MBusDecode::RefusalText(m_result.refusal, false), QStringLiteral("wrong checksum"));
}

// The bus object keeps why its last decode refused a telegram, and clears it with the next
// one it decodes.
TEST_F(DecoderTest, BusKeepsTheLastRefusal)
{
    EXPECT_FALSE(decodeOnBus(VariableTelegram(QByteArray::fromHex("0413E8030000" "3F"))));
    EXPECT_EQ(m_bus->LastError, FrameError::BadRecord);
    EXPECT_EQ(m_bus->LastRefusal.fault, RecordFault::ReservedDif);
    EXPECT_EQ(m_bus->LastRefusal.offset, 25);
    EXPECT_EQ(m_bus->RecordCount, 1);
    EXPECT_TRUE(decodeOnBus(VariableTelegram(QByteArray::fromHex("0413E8030000"))));
    EXPECT_FALSE(m_bus->LastRefusal.refused());
}

} // namespace
