// The definition file: names, units, coefficients and decimals of the records by their
// VIF text, meter types by medium and makers by manufacturer code. The station shell
// opens it and hands it to the bus object; the decoder only reads it.
#pragma once
#include <QString>

namespace MBusDecode {

namespace Definitions {
inline const QString VifNames = QStringLiteral("VIF_NAMES");
inline const QString VifUnits = QStringLiteral("VIF_UNITS");
inline const QString VifCoefficients = QStringLiteral("VIF_COEFS");
inline const QString VifDecimals = QStringLiteral("VIF_DPS");
inline const QString MeterTypes = QStringLiteral("METER_TYPE");
inline const QString Manufacturers = QStringLiteral("MANUFACTURER");

inline const QString DefaultUnit = QStringLiteral("-");
constexpr double DefaultCoefficient = 1.0;
constexpr int DefaultDecimals = 3;
// More decimals than a double holds mean a broken row.
constexpr int MaxDecimals = 15;
}

// A coefficient as written in the file, with "." or "," as decimal separator whatever
// the system's (files travel between installations); `fallback` when it is not a
// finite number.
double ParseCoefficient(const QString &text, double fallback = Definitions::DefaultCoefficient);

} // namespace MBusDecode
