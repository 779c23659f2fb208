// The fixed data structure of EN 13757-3 (CI 0x73): two counters, each with a 6-bit
// unit code, shown through a unit table of the program's own.
#pragma once
#include <QString>
#include <cstdint>

namespace MBusDecode {

namespace FixedData {
constexpr int StatusOffset = 12;
constexpr int FirstUnitOffset = 13;
constexpr int SecondUnitOffset = 14;
constexpr int FirstCounterOffset = 15;
constexpr int SecondCounterOffset = 19;
constexpr int CounterBytes = 4;
// Status bit 7 set: the counters are binary; clear: BCD.
constexpr std::uint8_t BinaryCounters = 0x80;
constexpr int ShownDecimals = 4;
}

struct FixedUnitRow {
    QString name;
    QString unit;
    double coefficient = 1.0;
};

// Name, unit and the factor that converts the counter to that unit, for the unit code
// in the low six bits of the byte.
FixedUnitRow FixedUnitOf(std::uint8_t unitByte);

} // namespace MBusDecode
