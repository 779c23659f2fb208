// One decoded data record of a meter's answer (EN 13757-3), as the bus object hands it
// to the readout, the searches and the variables editor.
#pragma once
#include <QString>
#include <cstdint>
#include <optional>

#include "mbus/names.h"

namespace mbus {

// What a record holds. Only a Value record has a number; every other one has a Value
// that is not a number (NaN), so the station records "NODATA" for it.
enum class RecordStatus : std::uint8_t {
    Value,           // a number or a point in time the meter sent
    Text,            // a text (variable-length field); Text holds it
    NoData,          // the data field carries no value: no data, selection for readout
    NotValid,        // the meter marks the value not valid, or it is no number or date at all
    MeterError,      // the meter names an error instead of a value (an error VIFE, ErrorCode)
    Filler,          // a pair of idle fillers, holding its place among the records
    NoCoefficient,   // the definition file gives no sound coefficient for the record's VIF
    NoDefinitions,   // the definition file cannot be read: no number can be scaled
};

struct TMBUSVelicina {
    QString Function;      // translated "Actual", "Maximal", "Minimal" or "Error"
    QString Name;          // definition-file name + plain-text unit + subunit suffix
    // Already multiplied by Coefficient (not dates); not a number (NaN) where the record
    // holds none (Status says why).
    double Value = 0.0;
    // The whole number of an integer or BCD field exactly, where Value is it (coefficient 1):
    // a double holds only 15 to 16 digits, and a meter's 64-bit counter has up to 19.
    std::optional<std::int64_t> Integer;
    QString Unit;
    int Decimals = 0;
    QString DifText;       // DIF and DIFEs as upper-case hex, wire order ("8C10")
    QString VifText;       // VIF and VIFEs the same way ("FB0D"); the definition-file key
    QString TariffText;    // decimal, "-" for 0
    QString StorageText;   // decimal, "-" for 0
    double Coefficient = 1.0;
    bool IsActual = false;
    QString SubunitText;   // decimal, "-" for 0
    // The text of a variable-length text field, readable; for a record without a value the
    // reason where the meter or the definition file gives one ("data error"); empty for
    // every other record, whose value is a number.
    QString Text;
    RecordStatus Status = RecordStatus::Value;
    // The meter's record error code (the error VIFE, 0x01 to 0x1F) of a MeterError record.
    int ErrorCode = 0;

    void Clear() { *this = TMBUSVelicina(); }
};

} // namespace mbus
