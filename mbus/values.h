// Data fields of M-Bus records (EN 13757-3 annex A): integers, BCD with its sign nibble,
// reals and the texts meters send, read from the telegram the bus object holds.
#pragma once
#include <QByteArray>
#include <QString>
#include <cstdint>

class TMBUS;

namespace MBusDecode {

// Byte `index` of the telegram being decoded, 0 outside it: a record that runs past the
// end of its telegram reads zeros, never bytes of an older answer or past the buffer.
std::uint8_t FrameByte(const TMBUS &bus, int index);
// `count` bytes from `index` on, each read like FrameByte.
void FrameBytes(const TMBUS &bus, int index, int count, std::uint8_t *out);
QByteArray FrameText(const TMBUS &bus, int index, int count);

// Bytes of the data field for the DIF's data field code (0 to 15); -1 for the
// variable-length field (13), whose first byte tells.
int DataFieldBytes(int dataField);

// Little-endian two's complement integer of 1 to 8 bytes, in double precision.
double IntegerValue(const std::uint8_t *bytes, int count);
// BCD of 1 to 8 bytes, least significant digit pair first. A high nibble F in the most
// significant byte marks a negative number and counts as digit 0 ("34 F1" is -134);
// other hex digits (meters' error markers) go through TMBUS::BcdByte.
double BcdValue(const std::uint8_t *bytes, int count);
// Little-endian IEEE single-precision number.
double RealValue(const std::uint8_t *bytes);

// A text as a meter sent it: UTF-8 when it is valid, else Windows-1250; TAB, CR, LF and
// every other control character become blanks, so no meter can add a line or a column
// to a settings file or a record file.
QString MeterText(const QByteArray &bytes);

} // namespace MBusDecode
