// One decoded data record of a meter's answer (EN 13757-3), as the bus object hands it
// to the readout, the searches and the variables editor.
#pragma once
#include <QString>

struct TMBUSVelicina {
    QString Function;      // translated "Actual", "Maximal", "Minimal" or "Error"
    QString Name;          // definition-file name + plain-text unit + subunit suffix
    double Value = 0.0;    // already multiplied by Coefficient (not dates, not LVAR)
    QString Unit;
    int Decimals = 0;
    QString DifText;       // DIF and DIFEs as upper-case hex, wire order ("8C10")
    QString VifText;       // VIF and VIFEs the same way ("FB0D"); the definition-file key
    QString TariffText;    // decimal, "-" for 0
    QString StorageText;   // decimal, "-" for 0
    double Coefficient = 1.0;
    bool IsActual = false;
    QString SubunitText;   // decimal, "-" for 0

    void Clear() { *this = TMBUSVelicina(); }
};
