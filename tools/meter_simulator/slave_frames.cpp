/*
 * Builds, checks and edits M-Bus frames for the simulator. RequestReader collects received bytes,
 * and scan cuts out complete short (10 C A sum 16) and long (68 L L 68 … sum 16) frames whose
 * checksum matches, drops bytes that start no valid frame, and hands each frame to ClassifyFrame
 * for its RequestKind. The remaining functions work on RSP_UD long frames: CheckLongFrame
 * validates one, the Patch functions overwrite header bytes and recompute the checksum with
 * FixChecksum, and FindManufacturerDif walks the data records to find the DIF 0x0F/0x1F marker
 * that SetMoreRecordsFollow rewrites or inserts.
 */
#include "tools/meter_simulator/slave_frames.h"

#include "tools/meter_simulator/names.h"

namespace meter_simulator {

namespace {

constexpr std::uint8_t kShortStart = 0x10;
constexpr std::uint8_t kLongStart = 0x68;
constexpr std::uint8_t kStop = 0x16;
constexpr std::uint8_t kWakeUp = 0x55;
constexpr int kShortSize = 5;
// 68 L L 68 C A CI: the CI byte sits at index 6, the 0x72 header (12 bytes) follows.
constexpr int kCiIndex = 6;
// CI at index 6 plus the 12-byte header: the first data record starts at index 19.
constexpr int kVariableRecordsStart = 19;
constexpr int kMaxExtensions = 10;  // DIFE and VIFE chains are at most 10 long

std::uint8_t byteAt(const QByteArray &bytes, int index)
{
    return static_cast<std::uint8_t>(bytes.at(index));
}

// Length of a long frame whose header is complete, or -1 when the header is not one.
int longFrameSize(const QByteArray &bytes, int pos)
{
    // The caller must ensure four bytes from pos exist. L counts C, A, CI and data; six more bytes
    // hold 68 L L 68, checksum and 16, so L=3 gives 9 bytes, the smallest long frame.
    const int l = byteAt(bytes, pos + 1);
    if (l < 3 || byteAt(bytes, pos + 2) != l || byteAt(bytes, pos + 3) != kLongStart)
        return -1;
    return l + 6;
}

} // namespace

QString RequestKindName(RequestKind kind)
{
    switch (kind) {
    case RequestKind::SndNke: return QStringLiteral("SND_NKE");
    case RequestKind::ReqUd2: return QStringLiteral("REQ_UD2");
    case RequestKind::ReqUd1: return QStringLiteral("REQ_UD1");
    case RequestKind::OtherShort: return QStringLiteral("short frame");
    case RequestKind::Selection: return QStringLiteral("selection");
    case RequestKind::SetPrimaryAddress: return QStringLiteral("set primary address");
    case RequestKind::ManufacturerSpecific: return QStringLiteral("manufacturer-specific");
    case RequestKind::ApplicationReset: return QStringLiteral("application reset");
    case RequestKind::OtherSendUserData: return QStringLiteral("SND_UD");
    case RequestKind::OtherLong: return QStringLiteral("long frame");
    }
    return QString();
}

std::uint8_t SumBytes(const QByteArray &frame, int from, int to)
{
    std::uint8_t sum = 0;
    for (int i = from; i < to; ++i)
        sum = static_cast<std::uint8_t>(sum + byteAt(frame, i));
    return sum;
}

Request ClassifyFrame(const QByteArray &frame)
{
    Request r;
    r.bytes = frame;
    // Exactly five bytes means a short frame; any other size is read as a long frame with C, A and
    // CI at indexes 4 to 6.
    if (frame.size() == kShortSize) {
        r.c = byteAt(frame, 1);
        r.a = byteAt(frame, 2);
        // Masking with 0xDF clears the FCB bit 0x20, so REQ_UD2 matches as 5B or 7B and REQ_UD1 as
        // 5A or 7A.
        if (r.c == 0x40)
            r.kind = RequestKind::SndNke;
        else if ((r.c & 0xDF) == 0x5B)
            r.kind = RequestKind::ReqUd2;
        else if ((r.c & 0xDF) == 0x5A)
            r.kind = RequestKind::ReqUd1;
        else
            r.kind = RequestKind::OtherShort;
        return r;
    }
    r.c = byteAt(frame, 4);
    r.a = byteAt(frame, 5);
    r.ci = byteAt(frame, kCiIndex);
    // data runs from after CI up to the checksum, so a frame with L=3 has empty data.
    r.data = frame.mid(kCiIndex + 1, frame.size() - kCiIndex - 3);
    const auto d = [&r](int i) { return static_cast<std::uint8_t>(r.data.at(i)); };
    // SND_UD with either FCB value; every other long frame is OtherLong.
    if ((r.c & 0xDF) != 0x53) {
        r.kind = RequestKind::OtherLong;
    } else if (r.ci == 0x52 && r.data.size() == 8) {
        r.kind = RequestKind::Selection;
    } else if (r.ci == 0x51 && r.data.size() == 3 && d(0) == 0x01 && d(1) == 0x7A) {
        r.kind = RequestKind::SetPrimaryAddress;
    } else if (r.ci == 0x51 && r.data.size() == 4 && d(0) == 0x01 && d(1) == 0xFF && d(2) == 0x08) {
        r.kind = RequestKind::ManufacturerSpecific;
    } else if (r.ci == 0x50) {
        r.kind = RequestKind::ApplicationReset;
    } else {
        r.kind = RequestKind::OtherSendUserData;
    }
    return r;
}

void RequestReader::feed(const char *data, int count, std::int64_t nowUs)
{
    if (count <= 0)
        return;
    m_buffer.append(data, count);
    m_lastByteUs = nowUs;
    scan();
}

void RequestReader::expire(std::int64_t nowUs)
{
    // Dropping the start byte of the stuck frame lets the scan look for a frame inside it.
    while (!m_buffer.isEmpty() && nowUs - m_lastByteUs >= kGapUs) {
        dropFirstByte();
        scan();
    }
}

bool RequestReader::next(Request &out)
{
    if (m_ready.isEmpty())
        return false;
    out = m_ready.takeFirst();
    return true;
}

void RequestReader::dropFirstByte()
{
    if (m_buffer.isEmpty())
        return;
    // 0x55 bytes are counted as wake-up bytes, all other discarded bytes as noise.
    if (byteAt(m_buffer, 0) == kWakeUp)
        ++m_wakeUpBytes;
    else
        ++m_noiseBytes;
    m_buffer.remove(0, 1);
}

void RequestReader::scan()
{
    while (!m_buffer.isEmpty()) {
        const std::uint8_t first = byteAt(m_buffer, 0);
        int size = -1;
        if (first == kShortStart) {
            // An incomplete frame stays buffered until more bytes arrive or expire drops it.
            if (m_buffer.size() < kShortSize)
                return;  // wait for the rest
            size = kShortSize;
            // The short frame's checksum is C + A (indexes 1 and 2), compared with index 3.
            if (byteAt(m_buffer, 4) != kStop || SumBytes(m_buffer, 1, 3) != byteAt(m_buffer, 3))
                size = -1;
        } else if (first == kLongStart) {
            if (m_buffer.size() < 4)
                return;
            // -1 when the length bytes differ, L is below 3 or the fourth byte is not 68; such a
            // start is then dropped.
            size = longFrameSize(m_buffer, 0);
            if (size > 0) {
                if (m_buffer.size() < size)
                    return;
                if (byteAt(m_buffer, size - 1) != kStop
                    || SumBytes(m_buffer, 4, size - 2) != byteAt(m_buffer, size - 2))
                    size = -1;
            }
        }
        // Dropping a single byte and rescanning lets a valid frame that begins inside the rejected
        // bytes still be found.
        if (size < 0) {
            dropFirstByte();
            continue;
        }
        m_ready.append(ClassifyFrame(m_buffer.left(size)));
        m_buffer.remove(0, size);
    }
}

bool ManufacturerFromCode(const QString &code, std::uint16_t &value)
{
    if (code.size() != 3)
        return false;
    std::uint16_t v = 0;
    for (const QChar ch : code) {
        const char16_t u = ch.toUpper().unicode();
        if (u < u'A' || u > u'Z')
            return false;
        // Five bits per letter with A=1, case-insensitive: "ABC" gives (1<<10)|(2<<5)|3 = 1091.
        v = static_cast<std::uint16_t>((v << 5) | (u - u'A' + 1));
    }
    value = v;
    return true;
}

QString ManufacturerCode(std::uint16_t value)
{
    QString code;
    // The reverse of ManufacturerFromCode: 1091 gives "ABC"; a group of 0 or above 26 shows as
    // '?', and bit 15 is ignored.
    for (int shift = 10; shift >= 0; shift -= 5) {
        const int letter = (value >> shift) & 0x1F;
        code += (letter >= 1 && letter <= 26) ? QChar(u'A' + letter - 1) : QChar(u'?');
    }
    return code;
}

bool SelectionMatches(const QByteArray &selectionData, const MeterIdentity &identity)
{
    if (selectionData.size() != 8)
        return false;
    // Each of the id's eight digits is compared on its own, lowest byte first; a request nibble F
    // matches any digit, so id bytes FF FF FF FF match every meter.
    for (int i = 0; i < 4; ++i) {
        const std::uint8_t wanted = byteAt(selectionData, i);
        const std::uint8_t own = static_cast<std::uint8_t>(identity.id >> (8 * i));
        for (int shift = 0; shift <= 4; shift += 4) {
            const int w = (wanted >> shift) & 0x0F;
            if (w != 0x0F && w != ((own >> shift) & 0x0F))
                return false;
        }
    }
    const std::uint16_t manufacturer =
        static_cast<std::uint16_t>(byteAt(selectionData, 4) | (byteAt(selectionData, 5) << 8));
    // 0xFFFF for the manufacturer and 0xFF for version and medium match anything.
    if (manufacturer != 0xFFFF && manufacturer != identity.manufacturer)
        return false;
    const std::uint8_t version = byteAt(selectionData, 6);
    if (version != 0xFF && version != identity.version)
        return false;
    const std::uint8_t medium = byteAt(selectionData, 7);
    return medium == 0xFF || medium == identity.medium;
}

bool CheckLongFrame(const QByteArray &frame, QString *error)
{
    // Checks size, start bytes, length bytes, announced size, stop byte and checksum in that order
    // and reports the first failure; 9 bytes guarantee the header reads below stay in range.
    if (frame.size() < 9)
        return SetError(error, QStringLiteral("a long frame has at least 9 bytes, this one %1").arg(frame.size()));
    if (byteAt(frame, 0) != kLongStart || byteAt(frame, 3) != kLongStart)
        return SetError(error, QStringLiteral("a long frame starts with 68 L L 68"));
    const int size = longFrameSize(frame, 0);
    if (size < 0)
        return SetError(error, QStringLiteral("the two length bytes differ or are below 3"));
    if (frame.size() != size)
        return SetError(error, QStringLiteral("the length byte announces %1 bytes, the frame has %2").arg(size).arg(frame.size()));
    if (byteAt(frame, size - 1) != kStop)
        return SetError(error, QStringLiteral("the last byte is not 16"));
    if (SumBytes(frame, 4, size - 2) != byteAt(frame, size - 2))
        return SetError(error, QStringLiteral("wrong checksum"));
    return true;
}

void FixChecksum(QByteArray &frame)
{
    // Does nothing unless the size agrees with the L byte, so a truncated or grown frame keeps its
    // old checksum.
    if (frame.size() < 9 || frame.size() != byteAt(frame, 1) + 6)
        return;
    frame[frame.size() - 2] = static_cast<char>(SumBytes(frame, 4, frame.size() - 2));
}

static bool patchHeaderByte(QByteArray &frame, int index, std::uint8_t value)
{
    // A frame that fails the checks is left untouched and false is returned.
    if (!CheckLongFrame(frame))
        return false;
    frame[index] = static_cast<char>(value);
    FixChecksum(frame);
    return true;
}

bool PatchAddress(QByteArray &frame, std::uint8_t address)
{
    return patchHeaderByte(frame, 5, address);
}

bool PatchControlField(QByteArray &frame, std::uint8_t c)
{
    return patchHeaderByte(frame, 4, c);
}

bool ReadIdentity(const QByteArray &frame, MeterIdentity &identity)
{
    if (!CheckLongFrame(frame))
        return false;
    const std::uint8_t ci = byteAt(frame, kCiIndex);
    // CI 0x72 needs the whole 12-byte header before the checksum; for 0x73 only the four id bytes
    // at indexes 7 to 10 are required and read, and manufacturer, version and medium keep their
    // defaults.
    const int needed = ci == 0x72 ? kVariableRecordsStart : ci == 0x73 ? kCiIndex + 5 : -1;
    if (needed < 0 || frame.size() - 2 < needed)
        return false;
    MeterIdentity result;
    for (int i = 0; i < 4; ++i)
        result.id |= std::uint32_t(byteAt(frame, kCiIndex + 1 + i)) << (8 * i);
    if (ci == 0x72) {
        result.manufacturer = static_cast<std::uint16_t>(byteAt(frame, 11) | (byteAt(frame, 12) << 8));
        result.version = byteAt(frame, 13);
        result.medium = byteAt(frame, 14);
    }
    identity = result;
    return true;
}

bool PatchIdentity(QByteArray &frame, const MeterIdentity &identity)
{
    MeterIdentity old;
    // Frames without a readable header stay unchanged; for CI 0x73 only the id is written.
    if (!ReadIdentity(frame, old))
        return false;
    for (int i = 0; i < 4; ++i)
        frame[kCiIndex + 1 + i] = static_cast<char>(identity.id >> (8 * i));
    if (byteAt(frame, kCiIndex) == 0x72) {
        frame[11] = static_cast<char>(identity.manufacturer & 0xFF);
        frame[12] = static_cast<char>(identity.manufacturer >> 8);
        frame[13] = static_cast<char>(identity.version);
        frame[14] = static_cast<char>(identity.medium);
    }
    FixChecksum(frame);
    return true;
}

bool FindManufacturerDif(const QByteArray &frame, int &index, QString *error)
{
    // index stays -1 when the records end without a 0x0F/0x1F marker, which still returns true.
    index = -1;
    if (!CheckLongFrame(frame, error))
        return false;
    if (byteAt(frame, kCiIndex) != 0x72 || frame.size() - 2 < kVariableRecordsStart)
        return SetError(error, QStringLiteral("not a CI 0x72 telegram"));
    // Indexed by the DIF's low nibble; the entries for 0x0D and 0x0F are never used as lengths,
    // since those cases are handled separately below.
    static constexpr int kDataLength[16] = {0, 1, 2, 3, 4, 4, 6, 8, 0, 1, 2, 3, 4, -1, 6, -1};
    const int end = frame.size() - 2;  // the checksum
    int i = kVariableRecordsStart;
    const auto cut = [&](int at) {
        return SetError(error, QStringLiteral("record at byte %1 runs past the end").arg(at));
    };
    while (i < end) {
        const int recordStart = i;
        const std::uint8_t dif = byteAt(frame, i++);
        if (dif == 0x2F)
            continue;  // idle filler
        // Other DIFs with low nibble F are refused, so the walk stops with an error instead of
        // guessing their length.
        if ((dif & 0x0F) == 0x0F) {
            if (dif == 0x0F || dif == 0x1F) {
                index = recordStart;
                return true;
            }
            return SetError(error, QStringLiteral("unexpected special DIF %1").arg(dif, 2, 16, QLatin1Char('0')));
        }
        std::uint8_t ext = dif;
        // Follows extension bytes while bit 7 is set, at most 10, each one before the checksum.
        for (int n = 0; ext & 0x80; ++n) {
            if (i >= end || n >= kMaxExtensions)
                return cut(recordStart);
            ext = byteAt(frame, i++);
        }
        if (i >= end)
            return cut(recordStart);
        const std::uint8_t vif = byteAt(frame, i++);
        // Matches 0x7C and 0xFC, the latter with the extension bit that the VIFE loop below then
        // follows.
        if ((vif & 0x7F) == 0x7C) {
            // Plain-text unit: its length byte and letters come right after the VIF, before
            // any VIFE (as in the Elvaco CMa10 telegrams: FC 03 "HR%" 74).
            if (i >= end)
                return cut(recordStart);
            // Skips the length byte and that many letters; an overshoot past the checksum is
            // caught by the VIFE loop or the check after the data.
            i += 1 + byteAt(frame, i);
        }
        ext = vif;
        for (int n = 0; ext & 0x80; ++n) {
            if (i >= end || n >= kMaxExtensions)
                return cut(recordStart);
            ext = byteAt(frame, i++);
        }
        int length = kDataLength[dif & 0x0F];
        if ((dif & 0x0F) == 0x0D) {  // variable length: the first data byte tells how long
            if (i >= end)
                return cut(recordStart);
            const std::uint8_t lvar = byteAt(frame, i++);
            // 0x00 to 0xBF give the length directly; 0xC0 to 0xEF keep only the low nibble, so
            // 0xC4 gives 4; larger values are refused.
            if (lvar <= 0xBF)
                length = lvar;
            else if (lvar <= 0xEF)
                length = lvar & 0x0F;
            else
                return SetError(error, QStringLiteral("unsupported variable length %1 at byte %2")
                                           .arg(lvar, 2, 16, QLatin1Char('0')).arg(i - 1));
        }
        i += length;
        // i may equal end: a record filling the frame right up to the checksum is accepted.
        if (i > end)
            return cut(recordStart);
    }
    return true;
}

bool SetMoreRecordsFollow(QByteArray &frame, bool more, QString *error)
{
    int index = -1;
    if (!FindManufacturerDif(frame, index, error))
        return false;
    // An existing marker is overwritten in place and the frame keeps its size.
    if (index >= 0) {
        frame[index] = static_cast<char>(more ? 0x1F : 0x0F);
        FixChecksum(frame);
        return true;
    }
    // No marker present and none wanted: the frame stays as it is.
    if (!more)
        return true;
    // L is a single byte, so a frame at L=255 cannot grow.
    if (byteAt(frame, 1) >= 255)
        return SetError(error, QStringLiteral("no room for the more-records marker"));
    // Inserted before checksum and stop byte, after the last record; both L bytes then grow by
    // one, so L=32 (38 bytes) becomes L=33 (39 bytes), and the checksum is recomputed.
    frame.insert(frame.size() - 2, char(0x1F));
    frame[1] = static_cast<char>(byteAt(frame, 1) + 1);
    frame[2] = frame[1];
    FixChecksum(frame);
    return true;
}

} // namespace meter_simulator
