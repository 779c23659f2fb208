// Builders of the frames the master sends (EN 13757-2 short and long frames), their
// checksum, and the link-level check of a received long frame. Pure functions on byte
// buffers; TMBUS puts the frames into its Frame buffer and sends them.
#pragma once
#include "mbus/bus.h"

#include <QString>
#include <cstdint>

#include "mbus/names.h"

namespace mbus {

namespace MBusLink {
constexpr std::uint8_t ShortStart = 0x10;
constexpr std::uint8_t LongStart = 0x68;
constexpr std::uint8_t Stop = 0x16;
constexpr std::uint8_t Ack = 0xE5;

constexpr std::uint8_t SndNkeControl = 0x40;
constexpr std::uint8_t ReqUd2Control = 0x7B;      // FCB argument 0
constexpr std::uint8_t ReqUd2ControlFcb = 0x5B;   // FCB argument not 0
constexpr std::uint8_t SndUdControl = 0x53;
constexpr std::uint8_t SndUdControlFcb = 0x73;

// A meter selected by its secondary address answers at 253; 254 reaches every meter
// and is used when only one is on the bus.
constexpr std::uint8_t NetworkLayerAddress = 0xFD;
constexpr std::uint8_t SelectedAddress = 253;
constexpr std::uint8_t BroadcastAddress = 0xFE;

constexpr std::uint8_t DataSendCI = 0x51;   // CI of data sent to a meter
constexpr std::uint8_t SelectionCI = 0x52;

constexpr int ShortFrameLength = 5;
constexpr int SelectionFrameLength = 17;
constexpr int SetAddressFrameLength = 12;
constexpr int ManufacturerFrameLength = 13;
// A long frame is its L field + 6 bytes; L is one byte.
constexpr int MaxLongFrameLength = 255 + 6;

// Highest primary address a meter may be given (251 to 255 have special meanings).
constexpr int MaxPrimaryAddress = 250;
}

// 8-bit sum of the bytes (C field to the last byte before the checksum).
std::uint8_t FrameChecksum(const std::uint8_t *bytes, int count);

// Each builder writes its frame at the start of frame and returns its length.
int BuildSndNke(std::uint8_t *frame, std::uint8_t address);
int BuildReqUd2(std::uint8_t *frame, std::uint8_t address, bool fcb);
// id holds the identification number as four BCD bytes, most significant pair first;
// the frame carries them least significant first and FF for manufacturer, version, medium.
int BuildSelection(std::uint8_t *frame, const std::uint8_t id[4]);
// destination is the old primary address, or BroadcastAddress for the one meter on the bus.
int BuildSetPrimaryAddress(std::uint8_t *frame, std::uint8_t destination, std::uint8_t newAddress);
int BuildManufacturerFrame(std::uint8_t *frame, std::uint8_t address, std::uint8_t n);

// 1 to 250: an address a meter may be given.
bool IsValidNewPrimaryAddress(int address);
// An address a meter can answer at: 0 (where meters leave the factory) to MaxPrimaryAddress.
bool IsValidPrimaryAddress(int address);
// A secondary address of 1 to 8 decimal digits as four BCD bytes, most significant pair
// first ("123" gives 00 00 01 23). Anything else (signs, blanks, letters, 9 or more digits)
// is refused: a wrong number would select another meter.
bool SecondaryIdFromText(const QString &text, std::uint8_t id[4]);

// Whether a received long frame of count bytes is the answer of the meter asked: its A field
// is `address` (253 and 254 reach a meter whatever its own address), or, with `selectedId`
// (four BCD bytes as for BuildSelection), its identification number is that of the meter
// selected. A late answer of the meter asked before must never be taken for this one's.
bool AnswerIsFrom(const std::uint8_t *frame, int count, std::uint8_t address,
                  const std::uint8_t *selectedId = nullptr);

// Link-level check of a received long frame of count bytes: both start bytes, the length
// given twice and matching count, checksum and stop byte. FrameError::None when whole.
FrameError CheckLongFrame(const std::uint8_t *frame, int count);

} // namespace mbus
