// Fixed data structure: two records from the counters.
#include "mbus/fixed_data.h"

#include "common/lang.h"
#include "mbus/values.h"

#include <array>
#include <cmath>

#include "mbus/names.h"

namespace mbus {

using namespace MBusDecode;

namespace {

struct UnitRange {
    int first;
    int last;
    const char *name;   // UTF-8
    const char *unit;
    int exponentBase;   // coefficient 10^(code - base); 0 for a fixed coefficient
    double coefficient;
};

// The standard's fixed-structure units (Wh, kWh, MWh, kJ, MJ, GJ, W, kW, MW, kJ/h, MJ/h,
// GJ/h, ml, l, m3, ml/h, l/h, m3/h, each times 1, 10 and 100), each shown in a larger unit
// of its kind: Wh as kWh, kJ and MJ as GJ, ml and l as m^3.
constexpr UnitRange Units[] = {
    {0, 1, "Čas", "", 0, 1.0},
    {2, 4, "Energie", "kWh", 5, 0},
    {5, 7, "Energie", "MWh", 8, 0},
    {8, 10, "Energie", "GWh", 11, 0},
    {11, 19, "Energie", "GJ", 17, 0},
    {20, 22, "Výkon", "kW", 23, 0},
    {23, 25, "Výkon", "MW", 26, 0},
    {26, 28, "Výkon", "GW", 29, 0},
    {29, 31, "Výkon", "MJ/h", 32, 0},
    {32, 34, "Výkon", "GJ/h", 35, 0},
    {35, 37, "Výkon", "TJ/h", 38, 0},
    {38, 46, "Objem", "m^3", 44, 0},
    {47, 49, "Průtok", "l/h", 50, 0},
    {50, 55, "Průtok", "m^3/h", 53, 0},
    {56, 56, "Teplota", "°C", 0, 0.001},
};

TMBUSVelicina FixedRecord(const FixedUnitRow &row, double counter, bool actual)
{
    TMBUSVelicina record;
    record.Name = row.name;
    record.Unit = row.unit;
    record.Value = counter * row.coefficient;
    record.Status = std::isnan(record.Value) ? RecordStatus::NotValid : RecordStatus::Value;
    record.Function = Translate(QStringLiteral("Actual"));
    record.Decimals = FixedData::ShownDecimals;
    record.Coefficient = 1.0;
    record.IsActual = actual;
    return record;
}

} // namespace

const FixedUnitRow &MBusDecode::FixedUnitOf(std::uint8_t unitByte)
{
    // Made once: the records share the texts.
    static const auto rows = [] {
        std::array<FixedUnitRow, 64> table;
        for (int code = 0; code < 64; ++code) {
            FixedUnitRow &row = table[static_cast<std::size_t>(code)];
            row = FixedUnitRow{QStringLiteral("Není"), QStringLiteral("---"), 1.0};
            if (code == FixedData::WithoutUnit)
                row.unit = QStringLiteral("-");
            for (const UnitRange &range : Units) {
                if (code < range.first || code > range.last)
                    continue;
                row.name = QString::fromUtf8(range.name);
                row.unit = QString::fromUtf8(range.unit);
                row.coefficient = range.exponentBase != 0 ? std::pow(10.0, code - range.exponentBase)
                                                          : range.coefficient;
            }
        }
        return table;
    }();
    return rows[unitByte & 0x3F];
}

double MBusDecode::FixedCounter(const TelegramBytes &bytes, int offset)
{
    std::uint8_t counter[FixedData::CounterBytes];
    bytes.copy(offset, FixedData::CounterBytes, counter);
    if ((bytes.at(FixedData::StatusOffset) & FixedData::BinaryCounters) == 0)
        return BcdValue(counter, FixedData::CounterBytes);
    double value = 0.0;
    double weight = 1.0;
    for (const std::uint8_t b : counter) {
        value += b * weight;
        weight *= 256.0;
    }
    return value;
}

FixedDataRecords MBusDecode::DecodeFixedData(const TelegramBytes &bytes)
{
    FixedDataRecords fixed;
    fixed.status = bytes.at(FixedData::StatusOffset) != 0 ? 1 : 0;
    const FixedUnitRow &first = FixedUnitOf(bytes.at(FixedData::FirstUnitOffset));
    fixed.records[0] = FixedRecord(first, FixedCounter(bytes, FixedData::FirstCounterOffset), true);
    // Code 62 makes counter 2 a historic value of counter 1's quantity: it keeps counter 1's
    // name, unit and coefficient, and, being no current value, is not enabled by default.
    const std::uint8_t secondUnit = bytes.at(FixedData::SecondUnitOffset);
    const bool historic = (secondUnit & 0x3F) == FixedData::SameUnitAsCounter1;
    const FixedUnitRow &second = historic ? first : FixedUnitOf(secondUnit);
    fixed.records[1] = FixedRecord(second, FixedCounter(bytes, FixedData::SecondCounterOffset), !historic);
    return fixed;
}

} // namespace mbus
