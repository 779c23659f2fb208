// The value of one record line: the decoded record scaled by the configured multiplier,
// formatted with the record's decimals. Used by the readout engine and the variables editor.
#pragma once
#include <QString>
#include <cstdint>
#include <optional>

#include "station/names.h"

namespace mbus { struct TMBUSVelicina; }

namespace station {

// The text a record line carries instead of a number when no value could be computed;
// the viewer reads it as "no reading".
inline const QString NoDataText = QStringLiteral("NODATA");

// Reads a number written with "." or "," as decimal separator, whatever the system's
// separator is ("0,5" and "0.5" both give 0.5). Blanks around the number, a sign and an
// exponent are accepted; thousands separators are not. False when the text is no number.
bool ParseFloatText(const QString &text, double &value);
// The same, 0 for a text that is no number (what the variables editor shows).
double ParseFloatText(const QString &text);

// The value of a decoded record: the definition file's coefficient is replaced by the
// configured multiplier. A coefficient of 0 or 1 leaves the decoded value as it is (the
// multiplier then has no effect). Empty when the multiplier is no number or the result is
// not a finite number: a made-up 0 would look like a real reading.
std::optional<double> ComputeValue(double value, double coefficient, const QString &multiplier);
std::optional<double> ComputeValue(const TMBUSVelicina &record, const QString &multiplier);

// Fixed-point text with `decimals` digits after the system's decimal separator, rounded
// half away from zero (1.235 gives "1.24", -1.6 with 0 decimals gives "-2"). At most 12
// significant digits are rounded; further decimals are zeros. Decimals are kept within
// 0 to 18. Not a finite number gives "NODATA".
QString FormatValue(double value, int decimals);
// FormatValue of a computed value, "NODATA" when there is none.
QString FormatValue(const std::optional<double> &value, int decimals);
// A whole number with all its digits, then `decimals` (0 to 18) zeros after the separator.
QString FormatInteger(std::int64_t value, int decimals);
// The value of a row: the computed value of the record with its decimals; a whole number
// that the multiplier leaves as the meter sent it is written exactly, whatever its digits.
QString FormatRecordValue(const TMBUSVelicina &record, const std::optional<double> &computed);

} // namespace station
