// The fixed data structure of EN 13757-3 (CI 0x73): two counters, each with a 6-bit
// unit code, shown through a unit table of the program's own.
#pragma once
#include "mbus/records.h"
#include "mbus/telegram_bytes.h"

#include <QString>
#include <cstdint>

#include "mbus/names.h"

namespace mbus {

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
// Unit codes without a unit of their own: 62 is "same unit as counter 1, historic value"
// (counter 2 only), 63 "without unit".
constexpr int SameUnitAsCounter1 = 62;
constexpr int WithoutUnit = 63;
}

struct FixedUnitRow {
    QString name;
    QString unit;
    double coefficient = 1.0;
};

// Name, unit and the factor that converts the counter to that unit, for the unit code
// in the low six bits of the byte. Code 63 is a number without unit ("-"), unscaled; 62
// means nothing on its own (counter 2 takes counter 1's row) and, as the reserved codes 57
// to 61, gives "Není" and "---".
const FixedUnitRow &FixedUnitOf(std::uint8_t unitByte);

// The counter of four bytes at `offset`: binary when status bit 7 is set, else BCD (with
// the rules of BCD records: digits A to F mark "no value").
double FixedCounter(const TelegramBytes &bytes, int offset);

// The two records of a fixed-structure telegram (from its first start byte), and its status
// byte as 1 (not 0) or 0.
struct FixedDataRecords {
    TMBUSVelicina records[2];
    std::uint8_t status = 0;
};
FixedDataRecords DecodeFixedData(const TelegramBytes &bytes);

} // namespace MBusDecode

} // namespace mbus
