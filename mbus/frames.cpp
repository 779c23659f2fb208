/*
 * Builds the master's frames into a buffer the caller provides and returns their length. The short
 * frames are SND_NKE and REQ_UD2; the long frames are selection by secondary address, setting a
 * primary address, and a manufacturer command. The helpers that go with them compute the sum
 * checksum, check addresses, and turn a decimal secondary address into its four BCD bytes with the
 * most significant pair in id[0]. On the receiving side, AnswerIsFrom checks that an answer comes
 * from the addressed or selected meter, and CheckLongFrame tests a received long frame's framing
 * in wire order.
 */
#include "mbus/frames.h"

#include <algorithm>
#include <initializer_list>

#include "mbus/names.h"

namespace mbus {

using namespace MBusLink;

// The sum wraps modulo 256: 0x7B + 0xFE gives 0x79.
std::uint8_t FrameChecksum(const std::uint8_t *bytes, int count)
{
    std::uint8_t sum = 0;
    for (int i = 0; i < count; ++i)
        sum = static_cast<std::uint8_t>(sum + bytes[i]);
    return sum;
}

namespace {

int BuildShort(std::uint8_t *frame, std::uint8_t control, std::uint8_t address)
{
    frame[0] = ShortStart;
    frame[1] = control;
    frame[2] = address;
    // A short frame's checksum covers only the control and address bytes.
    frame[3] = FrameChecksum(frame + 1, 2);
    frame[4] = Stop;
    return ShortFrameLength;
}

// Writes a long frame around the given bytes from the C field on: both start bytes, the
// length twice, then the bytes, checksum and stop byte.
int BuildLong(std::uint8_t *frame, std::initializer_list<std::uint8_t> user)
{
    // L counts the bytes from the C field on. The lists given here hold at most 11 bytes, so the
    // whole frame takes at most 17 bytes of the caller's buffer.
    const int length = static_cast<int>(user.size());
    frame[0] = LongStart;
    frame[1] = static_cast<std::uint8_t>(length);
    frame[2] = static_cast<std::uint8_t>(length);
    frame[3] = LongStart;
    std::copy(user.begin(), user.end(), frame + 4);
    frame[4 + length] = FrameChecksum(frame + 4, length);
    frame[5 + length] = Stop;
    return length + 6;
}

} // namespace

int BuildSndNke(std::uint8_t *frame, std::uint8_t address)
{
    return BuildShort(frame, SndNkeControl, address);
}

int BuildReqUd2(std::uint8_t *frame, std::uint8_t address, bool fcb)
{
    return BuildShort(frame, fcb ? ReqUd2ControlFcb : ReqUd2Control, address);
}

// id[0] holds the most significant BCD pair and is sent last, so "12345678" goes out as 78 56 34
// 12.
int BuildSelection(std::uint8_t *frame, const std::uint8_t id[4])
{
    // Identification least significant pair first; FF FF FF FF for any manufacturer,
    // version and medium.
    return BuildLong(frame, {SndUdControl, NetworkLayerAddress, SelectionCI, id[3], id[2], id[1], id[0],
                             0xFF, 0xFF, 0xFF, 0xFF});
}

int BuildSetPrimaryAddress(std::uint8_t *frame, std::uint8_t destination, std::uint8_t newAddress)
{
    // DIF 01 (8-bit integer), VIF 7A (bus address).
    return BuildLong(frame, {SndUdControl, destination, DataSendCI, 0x01, 0x7A, newAddress});
}

int BuildManufacturerFrame(std::uint8_t *frame, std::uint8_t address, std::uint8_t n)
{
    // DIF 01 (8-bit integer), VIF FF with VIFE 08 (manufacturer specific).
    return BuildLong(frame, {SndUdControlFcb, address, DataSendCI, 0x01, 0xFF, 0x08, n});
}

// 0 is accepted as a destination but not as a new address.
bool IsValidNewPrimaryAddress(int address)
{
    return address >= 1 && address <= MaxPrimaryAddress;
}

bool IsValidPrimaryAddress(int address)
{
    return address >= 0 && address <= MaxPrimaryAddress;
}

// Only 1 to 8 decimal digits are accepted, so the number never exceeds 99999999. "123" becomes 00
// 00 01 23, while an empty text, nine digits or a sign are refused.
bool SecondaryIdFromText(const QString &text, std::uint8_t id[4])
{
    if (text.isEmpty() || text.size() > 8)
        return false;
    unsigned number = 0;
    for (const QChar c : text) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
        number = number * 10 + static_cast<unsigned>(c.unicode() - '0');
    }
    for (int i = 3; i >= 0; --i) {
        id[i] = static_cast<std::uint8_t>((number % 10) + 16 * ((number / 10) % 10));
        number /= 100;
    }
    return true;
}

bool AnswerIsFrom(const std::uint8_t *frame, int count, std::uint8_t address,
                  const std::uint8_t *selectedId)
{
    // 68 L L 68 C A CI, then for CI 0x72 and 0x73 the identification, least significant first.
    constexpr int AddressAt = 5;
    constexpr int IdAt = 7;
    // Without a selection, an address at or above SelectedAddress accepts any A field; any other
    // address must match the answer's A field.
    if (selectedId == nullptr)
        return count > AddressAt && (address >= SelectedAddress || frame[AddressAt] == address);
    if (count < IdAt + 4)
        return false;
    for (int i = 0; i < 4; ++i) {
        if (frame[IdAt + i] != selectedId[3 - i])
            return false;
    }
    return true;
}

// Tests in wire order, so the first fault found is the one reported. With L = 3 the frame must be
// exactly 9 bytes: 8 bytes give TooShort and 10 give BadLength.
FrameError CheckLongFrame(const std::uint8_t *frame, int count)
{
    if (count < 2)
        return FrameError::TooShort;
    if (frame[0] != LongStart)
        return FrameError::BadStart;
    if (count < 4)
        return FrameError::TooShort;
    const int length = frame[1];
    if (frame[2] != frame[1])
        return FrameError::BadLength;
    if (frame[3] != LongStart)
        return FrameError::BadStart;
    if (count < length + 6)
        return FrameError::TooShort;
    if (count > length + 6)
        return FrameError::BadLength;
    if (frame[4 + length] != FrameChecksum(frame + 4, length))
        return FrameError::BadChecksum;
    if (frame[5 + length] != Stop)
        return FrameError::BadStop;
    return FrameError::None;
}

} // namespace mbus
