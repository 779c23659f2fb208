// The fixed data structure (CI 0x73): unit table, BCD or binary counters, the two records.
#include "common/lang.h"
#include "mbus/bus.h"
#include "mbus/decoder.h"
#include "mbus/fixed_data.h"
#include "tools/meter_simulator/slave_frames.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

using namespace meter_simulator;
using namespace mbus;

namespace {

// 68 L L 68 08 01 73 <id 12345678> <access> <status> <units> <counters> CS 16.
QByteArray FixedTelegram(std::uint8_t status, std::uint8_t unit1, std::uint8_t unit2,
                         const char *counter1, const char *counter2)
{
    // The header holds start 0x68, two zero length bytes patched below, the second 0x68, C 0x08, A
    // 0x01, CI 0x73, the identification low byte first (78 56 34 12, so Id reads 12345678) and the
    // access number 0x2A.
    QByteArray frame = QByteArray::fromHex("6800006808017378563412" "2A");
    frame += static_cast<char>(status);
    frame += static_cast<char>(unit1);
    frame += static_cast<char>(unit2);
    frame += QByteArray::fromHex(counter1) + QByteArray::fromHex(counter2);
    // A zero checksum byte and the stop byte 0x16 close the frame, so its size is known before the
    // lengths are set.
    frame += QByteArray::fromHex("0016");
    // L counts the bytes from C to the last counter byte, which is the size less the four header
    // bytes and the trailing checksum and stop. With two 4-byte counters the frame has 25 bytes,
    // so L is 19 (0x13).
    frame[1] = frame[2] = static_cast<char>(frame.size() - 6);
    // The checksum is set last, once every byte it covers is final.
    FixChecksum(frame);
    return frame;
}

// Each case pins one unit byte to the name, unit and coefficient the lookup returns. 0x78 and 0x38
// share the low six bits 0x38 and expect the same row.
TEST(FixedData, UnitTableNamesScalesAndConvertsEachCode)
{
    const struct {
        std::uint8_t unitByte;
        const char *name;
        const char *unit;
        double coefficient;
    } cases[] = {
        {0x00, "Čas", "", 1},
        {0x01, "Čas", "", 1},
        {0x02, "Energie", "kWh", 0.001},
        {0x05, "Energie", "MWh", 0.001},
        {0x0A, "Energie", "GWh", 0.1},
        {0x0B, "Energie", "GJ", 1e-6},
        {0x11, "Energie", "GJ", 1},
        {0x13, "Energie", "GJ", 100},
        {0x14, "Výkon", "kW", 0.001},
        {0x19, "Výkon", "MW", 0.1},
        {0x1A, "Výkon", "GW", 0.001},
        {0x1D, "Výkon", "MJ/h", 0.001},
        {0x20, "Výkon", "GJ/h", 0.001},
        {0x25, "Výkon", "TJ/h", 0.1},
        {0x26, "Objem", "m^3", 1e-6},
        {0x29, "Objem", "m^3", 0.001},
        {0x2C, "Objem", "m^3", 1},
        {0x2E, "Objem", "m^3", 100},
        {0x2F, "Průtok", "l/h", 0.001},
        {0x32, "Průtok", "m^3/h", 0.001},
        {0x37, "Průtok", "m^3/h", 100},
        {0x38, "Teplota", "°C", 0.001},
        {0x78, "Teplota", "°C", 0.001},   // the top bits (medium) are not part of the code
        {0x39, "Není", "---", 1},
        {0x3E, "Není", "---", 1},   // same unit as counter 1: nothing on its own
        {0x3F, "Není", "-", 1},     // without unit
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.unitByte);
        const MBusDecode::FixedUnitRow &row = MBusDecode::FixedUnitOf(c.unitByte);
        EXPECT_EQ(row.name, QString::fromUtf8(c.name));
        EXPECT_EQ(row.unit, QString::fromUtf8(c.unit));
        // EXPECT_DOUBLE_EQ allows a few units in the last place, so coefficients such as 1e-6 and
        // 0.1 still match after binary rounding.
        EXPECT_DOUBLE_EQ(row.coefficient, c.coefficient);
    }
}

// Status bit 7 tells the coding of the counters: clear BCD, set binary.
TEST(FixedData, CountersAreBcdOrBinaryByStatusBitSeven)
{
    // Unit 0x05 scales by 0.001. BCD 00 00 01 00 reads 10000, and binary 10 27 00 00 is 0x2710 =
    // 10000, so both give 10.0. Status 0x01 has bit 7 clear, so 34 12 00 00 is BCD 1234, giving
    // 1.234. The expected Status is 1 for both 0x80 and 0x01, so it does not follow bit 7 alone.
    const struct {
        std::uint8_t status;
        const char *counter;
        double value;
        int statusField;
    } cases[] = {
        {0x00, "00000100", 10.0, 0},
        {0x80, "10270000", 10.0, 1},
        {0x00, "99999999", 99999.999, 0},
        {0x80, "FFFFFFFF", 4294967.295, 1},
        {0x01, "34120000", 1.234, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.counter);
        // A fresh TMBUS per case keeps records and status from carrying over between cases.
        auto bus = std::make_unique<TMBUS>();
        // Counter 2 is zero under unit 0x2C, so only record 0 carries the case.
        ASSERT_TRUE(MBusDecode::LoadTelegram(*bus, FixedTelegram(c.status, 0x05, 0x2C, c.counter, "00000000")));
        ASSERT_TRUE(bus->DecodeFrame());
        ASSERT_EQ(bus->RecordCount, 2);
        EXPECT_DOUBLE_EQ(bus->Records[0].Value, c.value);
        EXPECT_EQ(bus->Records[0].Unit, QStringLiteral("MWh"));
        EXPECT_EQ(bus->Status, c.statusField);
    }
}

// Fields set before decoding (MoreRecords, Medium, MeterType, ManufacturerName) must survive a
// fixed telegram, while CI, Id and Manufacturer come from the frame.
TEST(FixedData, TwoActualRecordsAndOnlyTheirFieldsChange)
{
    auto bus = std::make_unique<TMBUS>();
    bus->MoreRecords = true;
    bus->Medium = 0x07;
    bus->MeterType = QStringLiteral("Water");
    bus->ManufacturerName = QStringLiteral("Maker");
    // BCD 31 65 00 00 is 6531, times 0.001 gives 6.531 MWh. Unit 0x69 keeps only its low six bits,
    // 0x29 (m^3 × 0.001), so 69 00 00 00 gives 0.069.
    ASSERT_TRUE(MBusDecode::LoadTelegram(*bus, FixedTelegram(0x00, 0x05, 0x69, "31650000", "69000000")));
    ASSERT_TRUE(bus->DecodeFrame());
    EXPECT_EQ(bus->CI, 0x73);
    EXPECT_EQ(bus->Id, QStringLiteral("12345678"));
    // The fixed structure carries no manufacturer code, and the expected value is three spaces.
    EXPECT_EQ(bus->Manufacturer, QStringLiteral("   "));
    EXPECT_TRUE(bus->MoreRecords);
    EXPECT_EQ(bus->Medium, 0x07);
    EXPECT_EQ(bus->MeterType, QStringLiteral("Water"));
    EXPECT_EQ(bus->ManufacturerName, QStringLiteral("Maker"));

    ASSERT_EQ(bus->RecordCount, 2);
    const double values[] = {6.531, 0.069};
    const char *units[] = {"MWh", "m^3"};
    for (int i = 0; i < 2; ++i) {
        const TMBUSVelicina &r = bus->Records[i];
        EXPECT_DOUBLE_EQ(r.Value, values[i]);
        EXPECT_EQ(r.Unit, QLatin1String(units[i]));
        EXPECT_EQ(r.Function, Translate("Actual"));
        EXPECT_TRUE(r.IsActual);
        // The scale is already applied to Value, so every record keeps Coefficient 1.0 and the
        // same four decimals.
        EXPECT_EQ(r.Decimals, 4);
        EXPECT_DOUBLE_EQ(r.Coefficient, 1.0);
        // No DIF, VIF, storage, tariff or subunit exist in this structure, so all their texts stay
        // empty.
        EXPECT_TRUE(r.DifText.isEmpty());
        EXPECT_TRUE(r.VifText.isEmpty());
        EXPECT_TRUE(r.StorageText.isEmpty());
        EXPECT_TRUE(r.TariffText.isEmpty());
        EXPECT_TRUE(r.SubunitText.isEmpty());
    }
    EXPECT_EQ(bus->Records[1].Name, QStringLiteral("Objem"));
}

// Code 62 makes counter 2 a historic value of counter 1: its name, unit and scale, and
// not enabled by default, being no current value. Code 63 is a number without unit.
TEST(FixedData, SameUnitAsCounterOneAndWithoutUnit)
{
    // Status 0x80 makes both counters binary: 10 27 00 00 is 10000 and D2 04 00 00 is 1234. Under
    // code 0x3E, counter 2 takes counter 1's scale, so 1234 × 0.001 gives 1.234. Under code 0x3F
    // it stays 1234 with unit "-".
    const struct {
        std::uint8_t unit1;
        std::uint8_t unit2;
        const char *name2;
        const char *unit;
        double value2;
        bool actual2;
    } cases[] = {
        {0x05, 0x3E, "Energie", "MWh", 1.234, false},   // MWh of kWh: x 0.001
        {0x45, 0xBE, "Energie", "MWh", 1.234, false},   // the top bits are not part of the code
        {0x29, 0x3E, "Objem", "m^3", 1.234, false},
        {0x05, 0x3F, "Není", "-", 1234, true},
        {0x3F, 0x3F, "Není", "-", 1234, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(int(c.unit2));
        auto bus = std::make_unique<TMBUS>();
        ASSERT_TRUE(MBusDecode::LoadTelegram(*bus, FixedTelegram(0x80, c.unit1, c.unit2, "10270000", "D2040000")));
        ASSERT_TRUE(bus->DecodeFrame());
        ASSERT_EQ(bus->RecordCount, 2);
        const TMBUSVelicina &r = bus->Records[1];
        EXPECT_EQ(r.Name, QString::fromUtf8(c.name2));
        EXPECT_EQ(r.Unit, QString::fromUtf8(c.unit));
        EXPECT_DOUBLE_EQ(r.Value, c.value2);
        // Only code 0x3E clears IsActual on record 1; record 0 stays actual in every case.
        EXPECT_EQ(r.IsActual, c.actual2);
        EXPECT_TRUE(bus->Records[0].IsActual);
        EXPECT_DOUBLE_EQ(r.Coefficient, 1.0);
    }
}

TEST(FixedData, CountersAtTheirOffsets)
{
    const QByteArray frame = FixedTelegram(0x80, 0x2C, 0x2C, "01000000", "02000000");
    // Dropping the last two bytes (checksum and stop) leaves the bytes up to the end of counter 2.
    const MBusDecode::TelegramBytes bytes(reinterpret_cast<const std::uint8_t *>(frame.constData()),
                                          static_cast<int>(frame.size()) - 2);
    // Status 0x80 makes the counters binary, so 01 00 00 00 and 02 00 00 00 read 1 and 2 at the
    // two offsets.
    EXPECT_DOUBLE_EQ(MBusDecode::FixedCounter(bytes, MBusDecode::FixedData::FirstCounterOffset), 1.0);
    EXPECT_DOUBLE_EQ(MBusDecode::FixedCounter(bytes, MBusDecode::FixedData::SecondCounterOffset), 2.0);
}

} // namespace

namespace {

// BCD counters (status bit 7 clear) follow the rules of BCD records: digits above 9 mark
// "no value", and the counter is recorded as not valid.
TEST(FixedData, BcdCounterWithDigitsAboveNineIsNotValid)
{
    // Counter 1 has nibbles above 9, and counter 2 (34 12 00 00 under unit 0x2C, coefficient 1)
    // must still decode as 1234.
    auto bus = std::make_unique<TMBUS>();
    ASSERT_TRUE(MBusDecode::LoadTelegram(*bus, FixedTelegram(0x00, 0x2C, 0x2C, "DDB4EBDD", "34120000")));
    ASSERT_TRUE(bus->DecodeFrame());
    ASSERT_EQ(bus->RecordCount, 2);
    // NaN never compares equal to itself, so std::isnan is the only way to test for it.
    EXPECT_TRUE(std::isnan(bus->Records[0].Value));
    EXPECT_EQ(bus->Records[0].Status, RecordStatus::NotValid);
    EXPECT_DOUBLE_EQ(bus->Records[1].Value, 1234.0);
    EXPECT_EQ(bus->Records[1].Status, RecordStatus::Value);
}

} // namespace
