// One decoded data record of a meter's answer (EN 13757-3), as the bus object hands it
// to the readout, the searches and the variables editor.
#pragma once
#include <QString>
#include <cstdint>
#include <optional>

struct TMBUSVelicina {
    QString Function;      // translated "Actual", "Maximal", "Minimal" or "Error"
    QString Name;          // definition-file name + plain-text unit + subunit suffix
    // Already multiplied by Coefficient (not dates); not a number (NaN) where the record
    // holds none: a text, a date that is no date, a value the meter marks not valid.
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
    // The text of a variable-length text field, readable; empty for every other record,
    // whose value is a number.
    QString Text;

    void Clear() { *this = TMBUSVelicina(); }
};
