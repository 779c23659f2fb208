// Data fields of M-Bus records (EN 13757-3 annex A): integers, BCD with its sign nibble,
// reals, dates and times, variable-length fields and the texts meters send, read from
// the bytes of one telegram.
#pragma once
#include "mbus/records.h"
#include "mbus/telegram_bytes.h"
#include "mbus/value_information.h"

#include <QByteArray>
#include <QDate>
#include <QString>
#include <cstdint>
#include <limits>
#include <optional>

#include "mbus/names.h"

namespace mbus {

namespace MBusDecode {

// The value of a record that holds no number: the meter marks it not valid (a date-time
// with its time-invalid bit, BCD with digits A to F), it is no date at all (day 0, month
// 13), the field is a text or carries no value: never a number, so the station records
// "NODATA".
constexpr double NotValid = std::numeric_limits<double>::quiet_NaN();

// Data field codes of a fixed length that hold a point in time under a date VIF or VIFE.
namespace TimeField {
constexpr int Date = 2;           // type G
constexpr int TimeOfDay = 3;      // type J
constexpr int DateTime = 4;       // type F
constexpr int LongDateTime = 6;   // type I
} // namespace TimeField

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
// Bytes the data field at `pos` takes, its length byte included; -1 when that cannot be
// known (a reserved variable length), or when the length byte lies past the user data.
int DataFieldSize(const TelegramBytes &bytes, int pos, int dataField);

// Little-endian two's complement integer of 1 to 8 bytes, in double precision.
double IntegerValue(const std::uint8_t *bytes, int count);
// BCD of 1 to 8 bytes, least significant digit pair first. A high nibble F in the most
// significant byte marks a negative number and counts as digit 0 ("34 F1" is -134).
// Any other digit above 9 is a meter's marker for "no value": NotValid.
double BcdValue(const std::uint8_t *bytes, int count);
// One BCD byte as a number by the byte's own rule: up to 0x99 its two digits, above it
// (15 - high nibble) x 10 + low nibble (0xF5 gives 5, 0xA5 55).
int BcdByte(std::uint8_t b);
// Little-endian IEEE single-precision number.
double RealValue(const std::uint8_t *bytes);

// Year for a date whose year field is 127 ("every year"): the latest such day that is not
// after `today`.
int InferYear(QDate today, int month, int day);
// Year of a date's 7-bit year field: the hundred-year bits where the meter sets them, else
// the usual window (below 81 is 20xx); 127 means every year (InferYear).
int DateYear(QDate today, int yearField, int hundredYears, int month, int day);
// Points in time as numbers the record files carry: YYYYMMDD (type G, 2 bytes),
// YYYYMMDD.hhmm (types F, 4 bytes, and I, 6 bytes), hhmmss (type J, a time of day in 3
// bytes). NotValid for a time the meter marks invalid and for a day or time no calendar or
// clock has (meters send 00 00 and FF FF for "no date set", month 15 for "every month").
double DecodeDateG(const std::uint8_t bytes[2], QDate today);
double DecodeDateTimeF(const std::uint8_t bytes[4], QDate today);
double DecodeDateTimeI(const std::uint8_t bytes[6], QDate today);
double DecodeTimeJ(const std::uint8_t bytes[3]);

// A text as a meter sent it: UTF-8 when it is valid, else Windows-1250; TAB, CR, LF and
// every other control character become blanks, so no meter can add a line or a column
// to a settings file or a record file.
QString MeterText(const QByteArray &bytes);
// `count` bytes of the telegram from `index` on as a meter text, last byte first (meters
// send texts last character first).
QString ReversedMeterText(const TelegramBytes &bytes, int index, int count);

// Days of a month of the Gregorian calendar, 0 for a month outside 1 to 12.
int DaysInMonth(int year, int month);

// One data field decoded.
struct FieldValue {
    double value = NotValid;
    // Value for a number or a point in time, Text for a text, NoData for a field that
    // carries none, NotValid for one that holds no number or date.
    RecordStatus status = RecordStatus::NotValid;
    // The text of a text field; the digits of a binary number beyond 64 bits.
    QString text;
    // A number, multiplied by the coefficient (points in time are not).
    bool scaled = false;
    // Bytes of the field, its length byte included.
    int consumed = 0;
    // False for a variable length the standard reserves: nobody knows where the field ends.
    bool lengthKnown = true;
    // The whole number of an integer or BCD field exactly, where value is it (coefficient
    // 1): a double holds only 15 to 16 digits, and a meter's 64-bit counter has up to 19.
    std::optional<std::int64_t> exact;
};

// The data field at `pos` of the DIF's data field code (data field 0, 8 and 15 carry no
// value), a point in time as `date` says, numbers multiplied by `coefficient`; `today`
// for dates of every year.
FieldValue DecodeValue(const TelegramBytes &bytes, int pos, int dataField, DateCoding date, double coefficient,
                       QDate today);
// The variable-length field whose length byte is at `pos`: a text (last character first),
// a BCD or binary number multiplied by `coefficient`, or a reserved length.
FieldValue DecodeLvar(const TelegramBytes &bytes, int pos, double coefficient);

} // namespace MBusDecode

} // namespace mbus
