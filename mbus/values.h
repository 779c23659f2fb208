// Data fields of M-Bus records (EN 13757-3 annex A): integers, BCD with its sign nibble,
// reals and the texts meters send, read from the telegram the bus object holds.
#pragma once
#include <QByteArray>
#include <QString>
#include <cstdint>
#include <limits>

class TMBUS;

namespace MBusDecode {

// The value of a record that holds no number: the meter marks it not valid (a date-time
// with its time-invalid bit, BCD with digits A to F), it is no date at all (day 0, month
// 13), or the field is a text: never a number, so the station records "NODATA".
constexpr double NotValid = std::numeric_limits<double>::quiet_NaN();

// Byte `index` of the telegram being decoded, 0 outside it: a record that runs past the
// end of its telegram reads zeros, never bytes of an older answer or past the buffer.
std::uint8_t FrameByte(const TMBUS &bus, int index);
// `count` bytes from `index` on, each read like FrameByte.
void FrameBytes(const TMBUS &bus, int index, int count, std::uint8_t *out);
QByteArray FrameText(const TMBUS &bus, int index, int count);

// How a date or date-time point is coded in its data field: a date (type G in 2 bytes,
// also type F in 4) under VIF 0x6C, or a date and time (types G, F and I in 2, 4 and 6
// bytes) under VIF 0x6D and every extension that names a time point.
enum class DateCoding { None, Date, DateTime };

// Bytes of the data field for the DIF's data field code (0 to 15); -1 for the
// variable-length field (13), whose first byte tells.
int DataFieldBytes(int dataField);
// Bytes after the length byte of a variable-length field (EN 13757-3): characters up to
// 0xBF; BCD and binary numbers of (n AND 0x0F) bytes for 0xC0-0xEF; binary numbers of
// 4 x (n - 0xEC) bytes for 0xF0-0xF4, 48 bytes for 0xF5, 64 for 0xF6. -1 for the reserved
// 0xF7-0xFF, whose length nobody knows.
int LvarBytes(int lvar);
// The number of a variable-length field with its length byte `lvar` (0xC0 and above) and
// its `count` bytes: positive BCD for 0xC0-0xC9, negative BCD for 0xD0-0xD9, binary for
// 0xE0-0xF6. NotValid for an empty field, for BCD digits above 9, for the lengths the
// standard leaves reserved (0xCA-0xCF, 0xDA-0xDF), and for a binary number that does not
// fit 64 bits (a longer field whose top bytes only extend the sign is still a number).
double LvarNumber(int lvar, const std::uint8_t *bytes, int count);
// Bytes the data field of the record at bus.Pos takes, its length byte included; -1 when
// that cannot be known (a reserved variable length), or when the length byte lies past
// the user data.
int DataFieldSize(const TMBUS &bus, int dataField);

// Little-endian two's complement integer of 1 to 8 bytes, in double precision.
double IntegerValue(const std::uint8_t *bytes, int count);
// BCD of 1 to 8 bytes, least significant digit pair first. A high nibble F in the most
// significant byte marks a negative number and counts as digit 0 ("34 F1" is -134).
// Any other digit above 9 is a meter's marker for "no value": NotValid.
double BcdValue(const std::uint8_t *bytes, int count);
// Year of a date's 7-bit year field: the hundred-year bits where the meter sets them, else
// the usual window (below 81 is 20xx); 127 means every year (TMBUS::InferYear).
int DateYear(TMBUS &bus, int yearField, int hundredYears, int month, int day);
// Little-endian IEEE single-precision number.
double RealValue(const std::uint8_t *bytes);

// A text as a meter sent it: UTF-8 when it is valid, else Windows-1250; TAB, CR, LF and
// every other control character become blanks, so no meter can add a line or a column
// to a settings file or a record file.
QString MeterText(const QByteArray &bytes);
// Appends `count` bytes of the telegram from `index` on as a meter text, last byte first
// (meters send texts last character first). Plain ASCII, what meters send, is written
// straight into `out`, whose storage is reused; anything else goes through MeterText.
void AppendMeterText(QString &out, const TMBUS &bus, int index, int count);

// Days of a month of the Gregorian calendar, 0 for a month outside 1 to 12.
int DaysInMonth(int year, int month);

} // namespace MBusDecode
