// Tests of the meter simulator: the strict .hex reader, the meter-side frame reader, the meters'
// answers (FCB, selection, addresses) and fault modes, collisions on the line, scenarios, and
// the whole simulator driven through a raw pseudo-terminal descriptor as a station would.
#include "support/qt_print.h"
#include "tools/meter_simulator/hex_file.h"
#include "tools/meter_simulator/meter_simulator.h"
#include "tools/meter_simulator/scenario.h"
#include "tools/meter_simulator/simulated_bus.h"
#include "tools/meter_simulator/simulated_meter.h"
#include "tools/meter_simulator/slave_frames.h"
#include "telegrams.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

using namespace test_support;
using namespace meter_simulator;

namespace {

// Checks the meter simulator layer by layer, from hand-built bytes up to a live pseudo-terminal:
// the strict hex reader, RequestReader's splitting of a byte stream into requests, the frame
// helpers, one SimulatedMeter, a SimulatedBus of several meters, the running MeterSimulator, and
// the scenario parser. The helpers at the top build requests with correct L fields and checksums,
// so each test can set any C, A or CI value. Send passes a frame through ClassifyFrame into a
// meter, and Meter returns a config that has already been through PrepareMeterConfig. Tests share
// no state; each builds its own reader, meter, bus or simulator. A RawPort may only be opened on
// slavePath after start, because that path is empty once the simulator stops.
QByteArray Hex(const char *text)
{
    QByteArray bytes;
    QString error;
    // A failed parse is recorded as a non-fatal failure, so the calling test still runs on with
    // whatever bytes came back.
    EXPECT_TRUE(ParseHexText(QString::fromLatin1(text), bytes, &error)) << error.toStdString();
    return bytes;
}

QString FramesDir()
{
    return TelegramsDir();
}

QByteArray RealFrame(const QString &name)
{
    QByteArray bytes;
    QString error;
    // Telegrams are read from the test-frames subfolder of the telegram directory. As in Hex, a
    // read failure is reported but does not end the test.
    EXPECT_TRUE(ReadHexFile(FramesDir() + QStringLiteral("/test-frames/") + name, bytes, &error)) << error.toStdString();
    return bytes;
}

std::uint8_t At(const QByteArray &bytes, int index)
{
    // QByteArray::at yields a plain char, which may be signed. Without the cast, a byte such as
    // 0xE5 would compare unequal to the literal 0xE5.
    return static_cast<std::uint8_t>(bytes.at(index));
}

QByteArray ShortFrame(std::uint8_t c, std::uint8_t a)
{
    QByteArray f;
    // The checksum is C + A truncated to one byte, so SndNke(5) gives 10 40 05 45 16 and
    // ReqUd2(0xFE, true) gives 10 7B FE 79 16 (0x7B + 0xFE = 0x179).
    f.append(char(0x10)).append(char(c)).append(char(a)).append(char(c + a)).append(char(0x16));
    return f;
}

QByteArray LongFrame(std::uint8_t c, std::uint8_t a, std::uint8_t ci, const QByteArray &data)
{
    // L counts C, A and CI plus the data. Select's eight data bytes give L = 11 = 0x0B, as in the
    // 68 0B 0B 68 frames used below.
    const int l = 3 + int(data.size());
    QByteArray f;
    f.append(char(0x68)).append(char(l)).append(char(l)).append(char(0x68));
    f.append(char(c)).append(char(a)).append(char(ci)).append(data);
    // At this point f holds 68 L L 68 followed by the body, so the sum starts at index 4, the C
    // field. For the selection frame used below this yields 0xB2.
    f.append(char(SumBytes(f, 4, int(f.size())))).append(char(0x16));
    return f;
}

QByteArray SndNke(std::uint8_t a) { return ShortFrame(0x40, a); }
// The two REQ_UD2 control values differ only in bit 0x20 (0x7B versus 0x5B), which is the frame
// count bit that the FCB tests toggle.
QByteArray ReqUd2(std::uint8_t a, bool fcb) { return ShortFrame(fcb ? 0x7B : 0x5B, a); }
QByteArray Select(const char *eightBytes) { return LongFrame(0x53, 0xFD, 0x52, Hex(eightBytes)); }
// The data is 01 7A followed by the new address. This makes a six-byte body sent with CI 0x51,
// which RequestReader reports as SetPrimaryAddress.
QByteArray SetAddress(std::uint8_t a, std::uint8_t n) { return LongFrame(0x53, a, 0x51, Hex("01 7A") + char(n)); }

// A CI 0x72 telegram with the header only: id 12345678, manufacturer PAD, version 1, medium 7.
const char kHeaderOnly[] = "68 0F 0F 68 08 05 72 78 56 34 12 24 40 01 07 55 00 00 00 54 16";

std::optional<MeterAnswer> Send(SimulatedMeter &meter, const QByteArray &frame)
{
    // The frame is classified exactly as the bus would classify it, so these tests exercise the
    // meter's answer rules without any line or timing in between.
    return meter.handle(ClassifyFrame(frame));
}

MeterConfig Meter(int address, QList<QByteArray> telegrams)
{
    MeterConfig config;
    config.primaryAddress = address;
    config.telegrams = std::move(telegrams);
    QString error;
    // Preparation can rewrite the config, for example by adding more-records markers and an
    // identity. Callers therefore get the prepared form, and tests compare against meter.config()
    // or state rather than the raw files.
    EXPECT_TRUE(PrepareMeterConfig(config, &error)) << error.toStdString();
    return config;
}

// The station's side of the pseudo-terminal, opened as the termios port opens a serial line.
class RawPort {
public:
    // A failed open leaves m_fd at -1 without any assertion, so each caller checks isOpen itself.
    explicit RawPort(const QString &path) { open(path); }
    ~RawPort() { close(); }

    bool open(const QString &path)
    {
        // O_NONBLOCK keeps the open from waiting on the line, and reads below only follow a poll.
        // O_NOCTTY stops the pty from becoming the test's controlling terminal.
        m_fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        if (m_fd < 0)
            return false;
        // The return values of the terminal calls are ignored. TIOCEXCL then keeps any further
        // open of the same path out, as a serial port opened by the station would.
        termios tio {};
        ::tcgetattr(m_fd, &tio);
        ::cfmakeraw(&tio);
        ::cfsetispeed(&tio, B2400);
        ::cfsetospeed(&tio, B2400);
        ::tcsetattr(m_fd, TCSANOW, &tio);
        ::ioctl(m_fd, TIOCEXCL);
        return true;
    }

    // A pty keeps its exclusive flag while the simulator holds it open, so the exclusive use
    // is given up before closing; otherwise an unprivileged reopen fails with EBUSY.
    void close()
    {
        if (m_fd < 0)
            return;
        ::ioctl(m_fd, TIOCNXCL);
        ::close(m_fd);
        // Resetting to -1 makes a second close, or the destructor after an explicit close, a
        // no-op.
        m_fd = -1;
    }

    bool isOpen() const { return m_fd >= 0; }
    int fd() const { return m_fd; }

    // A short write counts as a failure. On this non-blocking descriptor it returns at once
    // instead of waiting for room.
    bool write(const QByteArray &bytes) { return ::write(m_fd, bytes.constData(), size_t(bytes.size())) == bytes.size(); }

    // Reads until `count` bytes came or `timeoutMs` passed.
    QByteArray read(int count, int timeoutMs)
    {
        QByteArray out;
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        // The loop stops either with exactly count bytes or at the deadline. With a zero or
        // negative timeoutMs it returns empty without polling.
        while (out.size() < count) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count();
            if (left <= 0)
                break;
            pollfd p{m_fd, POLLIN, 0};
            // A poll that times out or is interrupted just loops back, and the remaining time is
            // recomputed, so the deadline holds either way.
            if (::poll(&p, 1, int(left)) <= 0)
                continue;
            char buffer[512];
            // No more than the missing byte count is read. Bytes beyond count stay in the pty for
            // the next read, which is what the late-answer and noise tests rely on.
            const ssize_t n = ::read(m_fd, buffer, size_t(std::min<qsizetype>(qsizetype(sizeof buffer), count - out.size())));
            if (n > 0)
                out.append(buffer, n);
        }
        return out;
    }

    // Writes a request and reads an answer of `count` bytes. The simulator answers at once;
    // the time-out only ends a test that has already failed, so it is generous for loaded machines.
    QByteArray ask(const QByteArray &request, int count, int timeoutMs = 10000)
    {
        EXPECT_TRUE(write(request));
        return read(count, timeoutMs);
    }

private:
    int m_fd = -1;
};

// ---------------------------------------------------------------------------------------------
// .hex files

struct HexCase {
    const char *text;
    bool ok;
    // These are compared with QByteArray::fromHex, so an empty string stands for no bytes at all.
    const char *bytes;  // expected bytes, as hex digits without blanks
};

TEST(HexFile, ParsesOnlyTwoDigitTokens)
{
    // Each case is one whole input. Any token that is not exactly two hex digits, such as a single
    // digit, a 0x prefix, a comma or a minus, fails the whole text, and so does a text with no
    // tokens.
    const HexCase cases[] = {
        {"68 03 03 68", true, "68030368"},
        {"68\t03\r\n03 68\n", true, "68030368"},
        {"e5", true, "e5"},
        {"aB Cd", true, "abcd"},
        {"", false, ""},
        {" \n\t ", false, ""},
        {"6", false, ""},
        {"68 3", false, ""},
        {"683", false, ""},
        {"GG", false, ""},
        {"0x68", false, ""},
        {"68,03", false, ""},
        {"68 03 -1", false, ""},
    };
    for (const HexCase &c : cases) {
        // Starting from non-empty bytes checks that a failed parse clears its output instead of
        // leaving earlier content behind.
        QByteArray bytes("left over");
        QString error;
        EXPECT_EQ(ParseHexText(QString::fromLatin1(c.text), bytes, &error), c.ok) << c.text;
        EXPECT_EQ(bytes, QByteArray::fromHex(c.bytes)) << c.text;
        // The error text must be set exactly when parsing fails, and left empty on success.
        EXPECT_EQ(error.isEmpty(), c.ok) << c.text;
    }
}

TEST(HexFile, ErrorNamesTheBadTokenAndItsPlace)
{
    QByteArray bytes;
    QString error;
    EXPECT_FALSE(ParseHexText(QStringLiteral("68 03 0Z 68"), bytes, &error));
    EXPECT_TRUE(error.contains(QLatin1String("\"0Z\""))) << error.toStdString();
    // Places are counted from one by token: 0Z is the third token, so the message says byte 3.
    EXPECT_TRUE(error.contains(QLatin1String("byte 3"))) << error.toStdString();
}

TEST(HexFile, EveryRealTelegramReadsAsOneLongFrame)
{
    SKIP_WITHOUT_TELEGRAMS();
    const QDir dir(FramesDir() + QStringLiteral("/test-frames"));
    const QStringList names = dir.entryList({QStringLiteral("*.hex")}, QDir::Files);
    // Without this guard, an empty or misplaced folder would let the loop below pass having
    // checked nothing.
    ASSERT_FALSE(names.isEmpty()) << dir.path().toStdString();
    for (const QString &name : names) {
        QByteArray bytes;
        QString error;
        ASSERT_TRUE(ReadHexFile(dir.filePath(name), bytes, &error)) << error.toStdString();
        EXPECT_TRUE(CheckLongFrame(bytes, &error)) << name.toStdString() << ": " << error.toStdString();
    }
}

TEST(HexFile, RefusesMissingBinaryAndSloppyFiles)
{
    SKIP_WITHOUT_TELEGRAMS();
    QTemporaryDir temp;
    ASSERT_TRUE(temp.isValid());
    const QString binary = temp.filePath(QStringLiteral("binary.hex"));
    QFile file(binary);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // A .hex file holding non-ASCII bytes between valid tokens must be refused, not skipped over.
    file.write(QByteArray("68 \xC3\xA9 16"));
    file.close();

    QByteArray bytes("left over");
    QString error;
    EXPECT_FALSE(ReadHexFile(temp.filePath(QStringLiteral("missing.hex")), bytes, &error));
    EXPECT_TRUE(error.contains(QLatin1String("missing.hex")));
    // The missing-file case must also empty the caller's bytes. The same bytes and error are
    // reused by the two calls that follow.
    EXPECT_TRUE(bytes.isEmpty());
    EXPECT_FALSE(ReadHexFile(binary, bytes, &error));
    // One of the odd telegrams starts with a single digit; a strict reader does not guess.
    EXPECT_FALSE(ReadHexFile(FramesDir() + QStringLiteral("/unsupported-frames/manual_frame1.hex"), bytes, &error));
    // The bad token is quoted in the error, here the lone digit at the start of that file.
    EXPECT_TRUE(error.contains(QLatin1String("\"D\""))) << error.toStdString();
}

// ---------------------------------------------------------------------------------------------
// Reading the master's frames

struct StreamCase {
    const char *name;
    // Each chunk arrives 1000 us after the previous one, far inside the gap, so a frame split over
    // chunks is still joined.
    QList<QByteArray> chunks;             // fed one after the other
    bool expireAtEnd;                     // the line then stays quiet past the gap
    QList<RequestKind> kinds;
    // Counts of 0x55 bytes consumed as wake-up, and of bytes thrown away as noise. Damaged and
    // cut-off frames count their discarded bytes as noise.
    int wakeUpBytes;
    int noiseBytes;
};

TEST(RequestReader, FindsFramesBetweenWakeUpBytesNoiseAndDamage)
{
    const QByteArray sndNke = Hex("10 40 05 45 16");
    // This is the reference SND_NKE to address 5; every case except the split one and the
    // cut-off-only one ends with it or with other valid frames.
    const QList<StreamCase> cases = {
        {"wake-up burst", {QByteArray(40, char(0x55)) + sndNke}, false, {RequestKind::SndNke}, 40, 0},
        {"noise that looks like start bytes", {Hex("00 FF 10 68") + sndNke}, false, {RequestKind::SndNke}, 0, 4},
        {"bad checksum, then a good frame", {Hex("10 40 05 46 16") + sndNke}, false, {RequestKind::SndNke}, 0, 5},
        {"frame split over reads", {Hex("68 0B 0B 68 53 FD"), Hex("52 78 56 34 12 FF FF FF FF B2 16")}, false,
         {RequestKind::Selection}, 0, 0},
        {"both REQ_UD2 forms", {Hex("10 7B FE 79 16 10 5B FE 59 16")}, false, {RequestKind::ReqUd2, RequestKind::ReqUd2}, 0, 0},
        {"set address and manufacturer frame",
         {SetAddress(5, 9) + Hex("68 07 07 68 73 05 51 01 FF 08 02 D3 16")}, false,
         {RequestKind::SetPrimaryAddress, RequestKind::ManufacturerSpecific}, 0, 0},
        {"application reset and other SND_UD", {LongFrame(0x73, 5, 0x50, {}) + LongFrame(0x53, 5, 0x51, Hex("01 FD 1B 01"))}, false,
         {RequestKind::ApplicationReset, RequestKind::OtherSendUserData}, 0, 0},
        {"REQ_UD1 and an RSP_UD from another slave", {Hex("10 5A 05 5F 16") + Hex(kHeaderOnly)}, false,
         {RequestKind::ReqUd1, RequestKind::OtherLong}, 0, 0},
        // A master cut off inside a frame: the frame is given up after the gap, and a frame
        // that came before the gap and hides inside the stuck bytes is still found.
        {"cut-off frame given up", {Hex("68 0B 0B 68 53 FD") + sndNke}, true, {RequestKind::SndNke}, 0, 6},
        {"cut-off frame only", {Hex("68 0B 0B 68 53 FD 52")}, true, {}, 0, 7},
    };
    for (const StreamCase &c : cases) {
        RequestReader reader;
        std::int64_t now = 0;
        for (const QByteArray &chunk : c.chunks) {
            reader.feed(chunk.constData(), int(chunk.size()), now);
            // Time only moves forward between chunks, never within one, so only expireAtEnd can
            // push the reader past kGapUs.
            now += 1000;
        }
        if (c.expireAtEnd)
            reader.expire(now + RequestReader::kGapUs);
        QList<RequestKind> kinds;
        Request request;
        // next is called until it returns false, so every complete request the reader has found is
        // collected in arrival order.
        while (reader.next(request))
            kinds << request.kind;
        EXPECT_EQ(kinds, c.kinds) << c.name;
        EXPECT_EQ(reader.wakeUpBytes(), c.wakeUpBytes) << c.name;
        EXPECT_EQ(reader.noiseBytes(), c.noiseBytes) << c.name;
        // After the gap has expired, no half frame may remain buffered.
        EXPECT_FALSE(reader.hasPartialFrame() && c.expireAtEnd) << c.name;
    }
}

TEST(RequestReader, KeepsAHalfFrameUntilTheGap)
{
    RequestReader reader;
    const QByteArray part = Hex("68 0B 0B 68 53 FD 52");
    reader.feed(part.constData(), int(part.size()), 0);
    // Just one microsecond short of the gap, the seven bytes of the selection header must still be
    // held.
    reader.expire(RequestReader::kGapUs - 1);
    EXPECT_TRUE(reader.hasPartialFrame());
    const QByteArray rest = Hex("78 56 34 12 FF FF FF FF B2 16");
    // The rest arrives at the same instant, so the joined frame completes before any gap has
    // elapsed.
    reader.feed(rest.constData(), int(rest.size()), RequestReader::kGapUs - 1);
    Request request;
    ASSERT_TRUE(reader.next(request));
    EXPECT_EQ(request.kind, RequestKind::Selection);
    // The request's data holds only the bytes after CI, not C, A or CI, so the selection carries
    // the eight identification bytes.
    EXPECT_EQ(request.data, Hex("78 56 34 12 FF FF FF FF"));
}

// ---------------------------------------------------------------------------------------------
// Identity, selection and telegram patches

TEST(SlaveFrames, SelectionMatchesWithWildcards)
{
    std::uint16_t gwf = 0;
    ASSERT_TRUE(ManufacturerFromCode(QStringLiteral("GWF"), gwf));
    // The three-letter code survives the round trip through its 16-bit form.
    EXPECT_EQ(ManufacturerCode(gwf), QStringLiteral("GWF"));
    const MeterIdentity meter{0x12345678, gwf, 0x35, 0x07};
    // The meter's own eight bytes are the identification number in low-byte-first order, the
    // manufacturer low byte first, then version 0x35 and medium 0x07.
    const QByteArray own = QByteArray::fromHex("78563412") + char(gwf & 0xFF) + char(gwf >> 8) + Hex("35 07");
    struct Case {
        QByteArray selection;
        bool matches;
    } cases[] = {
        {Hex("78 56 34 12 FF FF FF FF"), true},
        {own, true},
        {Hex("FF FF FF FF FF FF FF FF"), true},
        {Hex("7F 56 34 12 FF FF FF FF"), true},
        {Hex("F8 56 34 12 FF FF FF FF"), true},
        {Hex("FF FF FF 1F FF FF FF FF"), true},
        {Hex("FF FF FF 2F FF FF FF FF"), false},
        {Hex("79 56 34 12 FF FF FF FF"), false},
        {Hex("78 56 34 12 FF 00 FF FF"), false},
        {Hex("78 56 34 12 FF FF 36 FF"), false},
        {Hex("78 56 34 12 FF FF FF 04"), false},
        {Hex("78 56 34 12 FF FF FF"), false},
    };
    // FF stands for any byte, and an F nibble inside the identification number stands for any
    // digit. So 7F matches 78, F8 matches 78, and 1F matches 12 but 2F does not. Manufacturer,
    // version and medium need an exact match unless they are FF, and the selection must be exactly
    // eight bytes.
    for (const Case &c : cases)
        EXPECT_EQ(SelectionMatches(c.selection, meter), c.matches) << c.selection.toHex(' ').toStdString();
}

TEST(SlaveFrames, PatchesKeepTelegramsValid)
{
    SKIP_WITHOUT_TELEGRAMS();
    QByteArray frame = RealFrame(QStringLiteral("GWF-MTKcoder.hex"));
    MeterIdentity identity;
    ASSERT_TRUE(ReadIdentity(frame, identity));
    // The identity read from the file: the number 00182007 is held at bytes 7 to 10, low byte
    // first.
    EXPECT_EQ(identity.id, 0x00182007u);
    EXPECT_EQ(ManufacturerCode(identity.manufacturer), QStringLiteral("GWF"));

    // Byte 5 is the A field, 7 to 10 the identification number, 13 the version, 14 the medium, and
    // 4 the C field. Each patch must leave the frame with a correct checksum, which the
    // CheckLongFrame below proves.
    ASSERT_TRUE(PatchAddress(frame, 42));
    EXPECT_EQ(At(frame, 5), 42);
    ASSERT_TRUE(PatchIdentity(frame, MeterIdentity{0x87654321, identity.manufacturer, 9, 4}));
    EXPECT_EQ(frame.mid(7, 4), Hex("21 43 65 87"));
    EXPECT_EQ(At(frame, 13), 9);
    EXPECT_EQ(At(frame, 14), 4);
    ASSERT_TRUE(PatchControlField(frame, 0x18));
    EXPECT_EQ(At(frame, 4), 0x18);
    QString error;
    EXPECT_TRUE(CheckLongFrame(frame, &error)) << error.toStdString();

    // Fixed data (CI 0x73) carries the identification number only.
    QByteArray fixed = RealFrame(QStringLiteral("sen_pollusonic_2.hex"));
    const QByteArray before = fixed;
    // On fixed data (CI 0x73) only the number is written. The FF manufacturer, version and medium
    // are ignored, so everything from byte 11 up to the checksum stays as before.
    ASSERT_TRUE(PatchIdentity(fixed, MeterIdentity{0x11223344, 0xFFFF, 0xFF, 0xFF}));
    EXPECT_EQ(fixed.mid(7, 4), Hex("44 33 22 11"));
    EXPECT_EQ(fixed.mid(11, fixed.size() - 13), before.mid(11, before.size() - 13));
    EXPECT_TRUE(CheckLongFrame(fixed));

    QByteArray shortOne = Hex("10 40 05 45 16");
    // A short frame has no long-frame A field to patch, so it is refused and left unchanged.
    EXPECT_FALSE(PatchAddress(shortOne, 1));
    EXPECT_EQ(shortOne, Hex("10 40 05 45 16"));
}

TEST(SlaveFrames, MoreRecordsMarkerOnEveryRealTelegram)
{
    SKIP_WITHOUT_TELEGRAMS();
    const QDir dir(FramesDir() + QStringLiteral("/test-frames"));
    int checked = 0;
    for (const QString &name : dir.entryList({QStringLiteral("*.hex")}, QDir::Files)) {
        const QByteArray original = RealFrame(name);
        // Only variable-data telegrams (CI 0x72) can carry a more-records marker; fixed data is
        // refused further down.
        if (At(original, 6) != 0x72)
            continue;
        for (const bool more : {true, false}) {
            QByteArray frame = original;
            QString error;
            ASSERT_TRUE(SetMoreRecordsFollow(frame, more, &error)) << name.toStdString() << ": " << error.toStdString();
            EXPECT_TRUE(CheckLongFrame(frame, &error)) << name.toStdString() << ": " << error.toStdString();
            int index = -1;
            ASSERT_TRUE(FindManufacturerDif(frame, index));
            // Setting the flag must yield a 0x1F record. Clearing it may either leave a 0x0F or
            // have no manufacturer DIF at all (index stays -1).
            if (more) {
                ASSERT_GE(index, 0) << name.toStdString();
                EXPECT_EQ(At(frame, index), 0x1F) << name.toStdString();
            } else if (index >= 0) {
                EXPECT_EQ(At(frame, index), 0x0F) << name.toStdString();
            }
        }
        ++checked;
    }
    // More than 30 variable-data telegrams must have been checked, so a nearly empty folder fails
    // instead of passing.
    EXPECT_GT(checked, 30);
}

TEST(SlaveFrames, MarkerRefusedWhereItCannotGo)
{
    SKIP_WITHOUT_TELEGRAMS();
    QString error;
    QByteArray fixed = RealFrame(QStringLiteral("sen_pollusonic_2.hex"));
    EXPECT_FALSE(SetMoreRecordsFollow(fixed, true, &error));
    // A record announcing more bytes than the frame holds: the walk stops instead of reading on.
    QByteArray cut = Hex(kHeaderOnly);
    // The record is inserted before the checksum and stop byte. DIF 04 with VIF 13 is followed by
    // only two data bytes before the checksum.
    cut.insert(cut.size() - 2, Hex("04 13 01 02"));
    // L is the total length minus the six bytes 68 L L 68 CS 16. With 25 bytes that gives 0x13,
    // the same frame as in the scenario error case.
    cut[1] = cut[2] = char(cut.size() - 6);
    // The checksum is repaired so that the frame passes as valid. The refusal below then comes
    // from the record walk alone, not from a bad frame.
    FixChecksum(cut);
    ASSERT_TRUE(CheckLongFrame(cut));
    EXPECT_FALSE(SetMoreRecordsFollow(cut, true, &error));
    EXPECT_TRUE(error.contains(QLatin1String("past the end"))) << error.toStdString();
}

// ---------------------------------------------------------------------------------------------
// One meter's answers

TEST(SimulatedMeter, AnswersOnlyWhereItIsAddressed)
{
    SKIP_WITHOUT_TELEGRAMS();
    // Address 5 takes part in every line of the table. Broadcasts to 254 are answered, 253 is
    // answered only when the meter is selected, and 255 gets no reply.
    SimulatedMeter meter(Meter(5, {RealFrame(QStringLiteral("GWF-MTKcoder.hex"))}));
    struct Case {
        QByteArray frame;
        bool answers;
    } cases[] = {
        {SndNke(5), true},
        {SndNke(254), true},
        {SndNke(6), false},
        {SndNke(253), false},  // not selected
        {SndNke(255), false},  // broadcast without reply
        {ReqUd2(5, true), true},
        {ReqUd2(7, true), false},
        {ReqUd2(255, true), false},
        {ShortFrame(0x5A, 5), false},
        {LongFrame(0x53, 5, 0x51, Hex("01 FD 1B 01")), true},
        {LongFrame(0x53, 6, 0x51, Hex("01 FD 1B 01")), false},
    };
    for (const Case &c : cases) {
        const std::optional<MeterAnswer> answer = Send(meter, c.frame);
        EXPECT_EQ(answer.has_value(), c.answers) << c.frame.toHex(' ').toStdString();
    }
    // The meter holds state across the table above, but an SND_NKE at its own address is
    // acknowledged with the single byte E5 regardless.
    const std::optional<MeterAnswer> ack = Send(meter, SndNke(5));
    ASSERT_TRUE(ack);
    EXPECT_EQ(ack->bytes, Hex("E5"));
    const std::optional<MeterAnswer> data = Send(meter, ReqUd2(5, true));
    ASSERT_TRUE(data);
    EXPECT_TRUE(CheckLongFrame(data->bytes));
    // The telegram's A field is rewritten to the meter's primary address, so At(data, 5) reads 5
    // even though the file carried another value.
    EXPECT_EQ(At(data->bytes, 5), 5);  // its own address, whatever the file said
}

TEST(SimulatedMeter, TelegramsInTurnFollowTheFrameCountBit)
{
    SKIP_WITHOUT_TELEGRAMS();
    const QList<QByteArray> telegrams = {RealFrame(QStringLiteral("GWF-MTKcoder.hex")),
                                         RealFrame(QStringLiteral("kamstrup_382_005.hex")),
                                         RealFrame(QStringLiteral("abb_delta.hex"))};
    SimulatedMeter meter(Meter(3, telegrams));
    // The prepared telegrams differ from the files, because markers were added. Expected answers
    // are therefore taken from the config, not from RealFrame.
    const QList<QByteArray> &prepared = meter.config().telegrams;
    ASSERT_EQ(prepared.size(), 3);
    // All but the last announce more records; the last one no longer does.
    const int markers[] = {0x1F, 0x1F, 0x0F};
    for (int i = 0; i < 3; ++i) {
        int index = -1;
        ASSERT_TRUE(FindManufacturerDif(prepared.at(i), index));
        ASSERT_GE(index, 0);
        EXPECT_EQ(At(prepared.at(i), index), markers[i]) << i;
    }

    // The FCB trace: a toggled FCB moves to the next telegram, a repeated FCB resends the current
    // one, and after telegram 2 the sequence wraps to 0. SND_NKE and the application reset (CI
    // 0x50) both restart at 0, and the first REQ_UD2 after them counts as fresh whatever its FCB.
    struct Step {
        QByteArray frame;
        int telegram;  // -1: acknowledge
    } steps[] = {
        {SndNke(3), -1},
        {ReqUd2(3, true), 0},
        {ReqUd2(3, false), 1},
        {ReqUd2(3, false), 1},  // repeated FCB: the master lost the answer
        {ReqUd2(3, true), 2},
        {ReqUd2(3, false), 0},  // after the last one the meter starts over
        {SndNke(3), -1},
        {ReqUd2(3, false), 0},  // a reset starts over whatever the FCB
        {ReqUd2(3, true), 1},
        {LongFrame(0x53, 3, 0x50, {}), -1},  // application reset
        {ReqUd2(3, true), 0},
    };
    int n = 0;
    for (const Step &step : steps) {
        const std::optional<MeterAnswer> answer = Send(meter, step.frame);
        ASSERT_TRUE(answer) << "step " << n;
        if (step.telegram < 0) {
            EXPECT_EQ(answer->bytes, Hex("E5")) << "step " << n;
        } else {
            QByteArray expected = prepared.at(step.telegram);
            // The expected answer is the prepared telegram with the meter's address, patched the
            // same way the meter patches its answers.
            PatchAddress(expected, 3);
            EXPECT_EQ(answer->bytes, expected) << "step " << n;
            EXPECT_EQ(meter.state().telegramIndex, step.telegram) << "step " << n;
        }
        ++n;
    }
}

// These are the outcomes FaultModes tells apart; None means the meter stayed silent.
enum class Outcome { None, Ack, LateAck, Good, Late, BadChecksum, Truncated, WrongC };

Outcome Classify(const std::optional<MeterAnswer> &answer, int baseDelayMs)
{
    if (!answer)
        return Outcome::None;
    // An answer counts as late only when its delay exceeds the configured base delay. FaultModes
    // passes 5 ms both here and in the config.
    const bool late = answer->delayMs > baseDelayMs;
    if (answer->bytes == Hex("E5"))
        return late ? Outcome::LateAck : Outcome::Ack;
    QString error;
    // The acknowledge check comes first, since E5 is not a long frame. A damaged telegram is then
    // labelled bad-checksum when the error mentions the checksum, and truncated for any other
    // frame error.
    if (!CheckLongFrame(answer->bytes, &error))
        return error.contains(QLatin1String("checksum")) ? Outcome::BadChecksum : Outcome::Truncated;
    // A well-formed frame whose C field is not 0x08 (RSP_UD) is classed as a wrong control field.
    if (At(answer->bytes, 4) != 0x08)
        return Outcome::WrongC;
    return late ? Outcome::Late : Outcome::Good;
}

struct FaultCase {
    const char *name;
    MeterFault fault;
    // All three REQ_UD2 use FCB true, so the last two are repeats that ask for the same telegram
    // again.
    QList<Outcome> outcomes;  // for SND_NKE, then three tries of one REQ_UD2
};

TEST(SimulatedMeter, FaultModes)
{
    SKIP_WITHOUT_TELEGRAMS();
    using O = Outcome;
    using M = MeterFaultMode;
    // Tries count only the frames a fault actually changes. Silent for two frames covers the
    // SND_NKE and the first REQ_UD2, while bad checksum twice leaves the acknowledge alone and
    // spoils the first two telegrams. A tries value of -1 keeps the fault for every frame it
    // applies to.
    const QList<FaultCase> cases = {
        {"none", {}, {O::Ack, O::Good, O::Good, O::Good}},
        {"silent", {M::Silent, -1}, {O::None, O::None, O::None, O::None}},
        {"silent for two frames", {M::Silent, 2}, {O::None, O::None, O::Good, O::Good}},
        {"late once", {M::Late, 1, 700}, {O::LateAck, O::Good, O::Good, O::Good}},
        {"late always", {M::Late, -1, 700}, {O::LateAck, O::Late, O::Late, O::Late}},
        {"late to the first of a kind", {M::LateFirst, -1, 700}, {O::LateAck, O::Late, O::Good, O::Good}},
        {"bad checksum twice", {M::BadChecksum, 2}, {O::Ack, O::BadChecksum, O::BadChecksum, O::Good}},
        {"truncated", {M::Truncated, -1, 0, 10}, {O::Ack, O::Truncated, O::Truncated, O::Truncated}},
        {"truncated to half once", {M::Truncated, 1}, {O::Ack, O::Truncated, O::Good, O::Good}},
        {"wrong C field once", {M::WrongControlField, 1}, {O::Ack, O::WrongC, O::Good, O::Good}},
        {"acknowledge only", {M::AcknowledgeOnly, -1}, {O::Ack, O::None, O::None, O::None}},
    };
    for (const FaultCase &c : cases) {
        MeterConfig config = Meter(8, {RealFrame(QStringLiteral("kamstrup_382_005.hex"))});
        // With a base delay of 5, the 700 ms late fault is clearly above the lateness threshold in
        // Classify.
        config.answerDelayMs = 5;
        config.fault = c.fault;
        SimulatedMeter meter(config);
        QList<Outcome> outcomes;
        outcomes << Classify(Send(meter, SndNke(8)), 5);
        for (int i = 0; i < 3; ++i)
            outcomes << Classify(Send(meter, ReqUd2(8, true)), 5);
        EXPECT_EQ(outcomes, c.outcomes) << c.name;
    }
}

TEST(SimulatedMeter, TruncatedAndLateKeepTheirSettings)
{
    SKIP_WITHOUT_TELEGRAMS();
    MeterConfig config = Meter(8, {RealFrame(QStringLiteral("kamstrup_382_005.hex"))});
    config.fault = {MeterFaultMode::Truncated, -1, 0, 10};
    SimulatedMeter cut(config);
    // The fourth fault value sets the length, so the answer is cut to exactly 10 bytes. The third
    // value sets the delay, which comes out exactly 1234 ms.
    EXPECT_EQ(Send(cut, ReqUd2(8, true))->bytes.size(), 10);

    config.fault = {MeterFaultMode::Late, -1, 1234};
    SimulatedMeter late(config);
    EXPECT_EQ(Send(late, ReqUd2(8, true))->delayMs, 1234);

    config.fault = {MeterFaultMode::WrongControlField, -1};
    config.fault.controlField = 0x53;
    SimulatedMeter wrong(config);
    const QByteArray answer = Send(wrong, ReqUd2(8, true))->bytes;
    EXPECT_EQ(At(answer, 4), 0x53);
    // The checksum is recomputed over the replaced C field, so only the control field is wrong and
    // the frame itself still checks out.
    EXPECT_TRUE(CheckLongFrame(answer));  // only the C field is wrong
}

// Junk in front of every answer, the acknowledge included, as long as the fault lasts.
TEST(SimulatedMeter, JunkGoesInFrontOfEveryAnswer)
{
    // Inline telegrams are used, so this test runs without the telegram folder.
    MeterConfig config = Meter(8, {Hex(kHeaderOnly)});
    config.fault.mode = MeterFaultMode::Junk;
    config.fault.tries = 2;
    ASSERT_TRUE(PrepareMeterConfig(config));
    SimulatedMeter meter(config);
    // With no junk set, the prepared config supplies these three bytes. The first two answers, the
    // E5 included, each use up one of the two tries.
    EXPECT_EQ(Send(meter, SndNke(8))->bytes, Hex("00 55 A3 E5"));
    QByteArray telegram = Hex(kHeaderOnly);
    PatchAddress(telegram, 8);
    EXPECT_EQ(Send(meter, ReqUd2(8, true))->bytes, Hex("00 55 A3") + telegram);
    // The third answer comes after both tries are used and is the plain telegram.
    EXPECT_EQ(Send(meter, ReqUd2(8, true))->bytes, telegram);

    config.fault = {};
    config.fault.mode = MeterFaultMode::Junk;
    config.fault.junk.clear();
    QString error;
    // Junk mode with an emptied junk list is refused, and the error names the junk.
    EXPECT_FALSE(PrepareMeterConfig(config, &error));
    EXPECT_TRUE(error.contains(QLatin1String("junk"))) << error.toStdString();
}

TEST(SimulatedMeter, FixedDataTelegramAndIdentity)
{
    SKIP_WITHOUT_TELEGRAMS();
    SimulatedMeter meter(Meter(0, {RealFrame(QStringLiteral("sen_pollusonic_2.hex"))}));
    const MeterState state = meter.state();
    // For fixed data the identity is read from the telegram itself.
    EXPECT_EQ(state.identity.id, 0x90919293u);
    const std::optional<MeterAnswer> answer = Send(meter, ReqUd2(0, true));
    ASSERT_TRUE(answer);
    // Byte 6 is still CI 0x73 in the answer, so the meter sends fixed data as fixed data.
    EXPECT_EQ(At(answer->bytes, 6), 0x73);
    EXPECT_TRUE(CheckLongFrame(answer->bytes));
}

TEST(SimulatedMeter, RefusesUnusableConfigurations)
{
    QByteArray badChecksum = Hex(kHeaderOnly);
    // 0x55 replaces the checksum byte at size minus 2. In kHeaderOnly that byte is 0x54, so the
    // frame no longer checks out.
    badChecksum[badChecksum.size() - 2] = char(0x55);
    struct Case {
        const char *name;
        int address;
        QList<QByteArray> telegrams;
    } cases[] = {
        {"address 251", 251, {Hex(kHeaderOnly)}},
        {"negative address", -1, {Hex(kHeaderOnly)}},
        {"bad checksum", 1, {badChecksum}},
        {"short frame", 1, {Hex("10 40 05 45 16")}},
        {"no telegrams: a meter that only acknowledges", 1, {}},
    };
    for (const Case &c : cases) {
        MeterConfig config;
        config.primaryAddress = c.address;
        config.telegrams = c.telegrams;
        QString error;
        const bool ok = PrepareMeterConfig(config, &error);
        // Only the last case is accepted: a valid address with no telegrams makes a meter that
        // acknowledges but has nothing to send. Every refusal must set an error, and every success
        // must leave it empty.
        EXPECT_EQ(ok, c.telegrams.isEmpty()) << c.name;
        EXPECT_EQ(error.isEmpty(), ok) << c.name;
    }
    MeterConfig late;
    late.fault = {MeterFaultMode::Late, -1, 60001};
    // A late delay of 60001 ms is refused.
    EXPECT_FALSE(PrepareMeterConfig(late));
}

// ---------------------------------------------------------------------------------------------
// Several meters on one line

TEST(SimulatedBus, CollisionsAreTheAndOfOverlappingAnswers)
{
    // One byte time at 2400 bit/s, used to place the second answer of a case exactly one byte
    // later.
    const double byte = ByteTimeUs(2400);
    struct Case {
        const char *name;
        QList<LineEmission> answers;
        QList<QByteArray> line;
        QList<int> sources;
    } cases[] = {
        {"two acknowledges", {{0, Hex("E5")}, {0, Hex("E5")}}, {Hex("E5")}, {2}},
        {"different telegrams", {{0, Hex("68 1B 1B 68")}, {0, Hex("68 2F 2F 68")}}, {Hex("68 0B 0B 68")}, {2}},
        {"shifted by one byte", {{0, Hex("F0 F0")}, {std::int64_t(byte), Hex("0F 0F")}}, {Hex("F0 00 0F")}, {2}},
        {"one after the other", {{std::int64_t(byte * 3), Hex("E5")}, {0, Hex("11 22")}}, {Hex("11 22"), Hex("E5")}, {1, 1}},
        {"nobody", {}, {}, {}},
    };
    for (const Case &c : cases) {
        // Overlapping bytes are ANDed. In the shifted case F0 F0 at 0 and 0F 0F one byte later
        // give F0, F0 & 0F = 00, then 0F. The different-telegrams case gives 1B & 2F = 0B.
        const QList<LineEmission> line = MergeOnLine(c.answers, 2400);
        QList<QByteArray> bytes;
        QList<int> sources;
        for (const LineEmission &e : line) {
            bytes << e.bytes;
            // sources counts how many answers make up each emission. Answers that do not overlap
            // come out as separate emissions in time order, so the E5 sent three byte times in
            // follows 11 22.
            sources << e.sources;
        }
        EXPECT_EQ(bytes, c.line) << c.name;
        EXPECT_EQ(sources, c.sources) << c.name;
    }
}

TEST(SimulatedBus, SelectionSetAddressAndDeselection)
{
    SimulatedBus bus;
    MeterConfig a = Meter(5, {Hex(kHeaderOnly)});
    MeterConfig b = Meter(6, {Hex(kHeaderOnly)});
    // The second meter's number differs from the first only in the last digit, so a selection with
    // an F wildcard there matches both. The changed identity needs a second preparation before the
    // meter is added.
    b.identity = MeterIdentity{0x12345679, a.identity->manufacturer, 1, 7};
    ASSERT_TRUE(PrepareMeterConfig(b));
    bus.addMeter(a);
    bus.addMeter(b);
    const auto send = [&bus](const QByteArray &frame) {
        const QList<LineEmission> line = bus.handle(ClassifyFrame(frame), 0, 2400);
        // The lambda keeps only the first emission; an empty line is returned as an emission with
        // no bytes and zero sources.
        return line.isEmpty() ? LineEmission{0, {}, 0} : line.first();
    };

    // A wildcard over the last digit selects both: their E5s collide but stay readable.
    LineEmission out = send(Select("7F 56 34 12 FF FF FF FF"));
    EXPECT_EQ(out.bytes, Hex("E5"));
    EXPECT_EQ(out.sources, 2);
    // Naming one meter deselects the other, as real meters do.
    out = send(Select("78 56 34 12 FF FF FF FF"));
    EXPECT_EQ(out.sources, 1);
    EXPECT_TRUE(bus.meter(0).state().selected);
    EXPECT_FALSE(bus.meter(1).state().selected);
    out = send(ReqUd2(253, true));
    EXPECT_EQ(out.sources, 1);
    // The selected meter answers at 253 with its own primary address in the A field.
    EXPECT_EQ(At(out.bytes, 5), 5);

    // Set the selected meter's address through 253, then the addressed form, then 254 to all.
    out = send(SetAddress(253, 17));
    EXPECT_EQ(out.bytes, Hex("E5"));
    EXPECT_EQ(bus.meter(0).state().primaryAddress, 17);
    EXPECT_EQ(bus.meter(1).state().primaryAddress, 6);
    EXPECT_EQ(send(SetAddress(6, 250)).bytes, Hex("E5"));
    EXPECT_EQ(bus.meter(1).state().primaryAddress, 250);
    // 251 is not a valid primary address, so the meter stays silent and keeps 250.
    EXPECT_TRUE(send(SetAddress(250, 251)).bytes.isEmpty());  // not an address a meter can have
    EXPECT_EQ(bus.meter(1).state().primaryAddress, 250);
    EXPECT_TRUE(send(SetAddress(255, 40)).bytes.isEmpty());   // broadcast: done, no answer
    EXPECT_EQ(bus.meter(0).state().primaryAddress, 40);
    EXPECT_EQ(bus.meter(1).state().primaryAddress, 40);
    // Both meters now at 40 acknowledge a set-address to 254, so the collided E5 shows two
    // sources.
    EXPECT_EQ(send(SetAddress(254, 41)).sources, 2);
    // Both answers carry 41 in the A field, so the AND of the collided bytes still keeps every bit
    // of 41.
    EXPECT_EQ(At(send(ReqUd2(41, true)).bytes, 5) & 41, 41);

    // SND_NKE to 253 ends the selection; the manufacturer frame is acknowledged and kept.
    send(Select("79 56 34 12 FF FF FF FF"));
    EXPECT_EQ(send(SndNke(253)).bytes, Hex("E5"));
    EXPECT_FALSE(bus.meter(1).state().selected);
    // After the deselection nobody answers at 253.
    EXPECT_TRUE(send(ReqUd2(253, true)).bytes.isEmpty());
    EXPECT_EQ(send(LongFrame(0x73, 254, 0x51, Hex("01 FF 08 02"))).sources, 2);
    // The manufacturer frame to 254 is acknowledged by both meters, and its value 2 is kept in
    // meter 0's state.
    EXPECT_EQ(bus.meter(0).state().manufacturerValue, 2);
}

// ---------------------------------------------------------------------------------------------
// The whole simulator on a pseudo-terminal

TEST(MeterSimulator, AnswersThroughThePseudoTerminalAndRecordsFrames)
{
    SKIP_WITHOUT_TELEGRAMS();
    MeterSimulator sim;
    // addMeter returns the new meter's index, 0 for the first.
    ASSERT_EQ(sim.addMeter(Meter(5, {RealFrame(QStringLiteral("GWF-MTKcoder.hex"))})), 0);
    QString error;
    ASSERT_TRUE(sim.start(&error)) << error.toStdString();
    ASSERT_TRUE(sim.isRunning());
    RawPort port(sim.slavePath());
    ASSERT_TRUE(port.isOpen()) << sim.slavePath().toStdString();

    // The thirty 0x55 bytes are counted as wake-up and 00 10 68 as three noise bytes, before the
    // SND_NKE is found.
    EXPECT_EQ(port.ask(QByteArray(30, char(0x55)) + Hex("00 10 68") + SndNke(5), 1), Hex("E5"));
    // 33 is the length of this telegram file. The read ends as soon as that many bytes have come.
    const QByteArray telegram = port.ask(ReqUd2(5, true), 33);
    EXPECT_TRUE(CheckLongFrame(telegram, &error)) << error.toStdString();
    EXPECT_EQ(At(telegram, 5), 5);

    // The log is filled by the simulator as it runs, so the test waits for two entries instead of
    // reading the log at once.
    ASSERT_TRUE(sim.waitForReceived(2, 10000));
    const QList<ReceivedFrame> frames = sim.received();
    ASSERT_EQ(frames.size(), 2);
    EXPECT_EQ(frames.at(0).kind, RequestKind::SndNke);
    EXPECT_EQ(frames.at(0).bytes, SndNke(5));
    EXPECT_EQ(frames.at(1).kind, RequestKind::ReqUd2);
    // Receive times never go backwards, and the last one does not exceed the simulator's clock.
    EXPECT_LE(frames.at(0).atUs, frames.at(1).atUs);
    EXPECT_LE(frames.at(1).atUs, sim.nowUs());
    EXPECT_EQ(sim.wakeUpBytes(), 30);
    EXPECT_EQ(sim.noiseBytes(), 3);
    ASSERT_TRUE(sim.waitForSent(2, 10000));
    // The second sent entry is the telegram exactly as the station read it.
    EXPECT_EQ(sim.sent().at(1).bytes, telegram);

    // clearLog empties both received and sent.
    sim.clearLog();
    EXPECT_TRUE(sim.received().isEmpty());
    EXPECT_TRUE(sim.sent().isEmpty());
}

TEST(MeterSimulator, TwoMetersAnsweringOneRequestGiveADamagedFrame)
{
    SKIP_WITHOUT_TELEGRAMS();
    const QByteArray first = RealFrame(QStringLiteral("GWF-MTKcoder.hex"));
    const QByteArray second = RealFrame(QStringLiteral("tecson.hex"));
    MeterSimulator sim;
    sim.addMeter(Meter(1, {first}));
    sim.addMeter(Meter(2, {second}));
    ASSERT_TRUE(sim.start());
    RawPort port(sim.slavePath());

    // Equal acknowledges overlap into one clean E5, and nothing follows it.
    EXPECT_EQ(port.ask(SndNke(254), 1), Hex("E5"));
    // A 200 ms read right after finds nothing, so the collided acknowledge was one byte and not
    // two.
    EXPECT_TRUE(port.read(1, 200).isEmpty());

    // The read waits for the longer telegram's length. Both answers start together, so the line is
    // a ANDed with b over the shorter length, followed by the tail of the longer one.
    const QByteArray line = port.ask(ReqUd2(254, true), int(qMax(first.size(), second.size())));
    QByteArray a = first, b = second;
    PatchAddress(a, 1);
    PatchAddress(b, 2);
    QByteArray expected = a.size() >= b.size() ? a : b;
    for (qsizetype i = 0; i < qMin(a.size(), b.size()); ++i)
        expected[i] = char(a.at(i) & b.at(i));
    EXPECT_EQ(line, expected);
    EXPECT_NE(line, a);
    EXPECT_NE(line, b);
    // The ANDed bytes break the checksum or structure, so the station sees a damaged frame rather
    // than either meter's telegram.
    EXPECT_FALSE(CheckLongFrame(line));
    ASSERT_TRUE(sim.waitForSent(2, 10000));
    // The second sent entry is the collided telegram, made up of two sources.
    EXPECT_EQ(sim.sent().at(1).sources, 2);
}

TEST(MeterSimulator, SurvivesTheStationClosingAndReopeningItsPort)
{
    MeterSimulator sim;
    sim.addMeter(Meter(5, {Hex(kHeaderOnly)}));
    ASSERT_TRUE(sim.start());
    const QString path = sim.slavePath();
    for (int round = 0; round < 3; ++round) {
        // The port is opened and destroyed once per round. Its close gives up the exclusive flag,
        // so the next round can reopen the same path.
        RawPort port(path);
        ASSERT_TRUE(port.isOpen()) << "round " << round;
        EXPECT_EQ(port.ask(SndNke(5), 1), Hex("E5")) << "round " << round;
        // kHeaderOnly is 21 bytes long. The FCB alternates between rounds, and each round's
        // SND_NKE restarts the meter anyway.
        EXPECT_EQ(port.ask(ReqUd2(5, round % 2 == 0), 21).size(), 21) << "round " << round;
    }
    EXPECT_TRUE(sim.isRunning());
    // Two frames per round over three rounds gives six received frames.
    EXPECT_EQ(sim.received().size(), 6);
}

TEST(MeterSimulator, LateAnswerArrivesAfterTheMasterGaveUp)
{
    MeterConfig config = Meter(9, {Hex(kHeaderOnly)});
    // Far later than the master's wait below, so that a stalled test thread still sees nothing.
    config.fault = {MeterFaultMode::Late, 1, 1500};
    MeterSimulator sim;
    sim.addMeter(config);
    ASSERT_TRUE(sim.start());
    RawPort port(sim.slavePath());

    // The 100 ms wait ends well before the 1500 ms delay, so the station sees nothing on this try.
    EXPECT_TRUE(port.ask(ReqUd2(9, true), 21, 100).isEmpty());
    // The bytes still come, late, and sit in the port until the next try's flush.
    const QByteArray late = port.read(21, 10000);
    EXPECT_TRUE(CheckLongFrame(late));
    // The late fault had one try, so the repeated request gets its 21 bytes with no delay.
    EXPECT_EQ(port.ask(ReqUd2(9, true), 21).size(), 21);
}

// A line that echoes hands the master every byte it sends back, ahead of the answer; the
// meters hear each frame once, and the echo is no burst of theirs.
TEST(MeterSimulator, EchoHandsTheMastersBytesBack)
{
    MeterSimulator sim;
    sim.addMeter(Meter(5, {Hex(kHeaderOnly)}));
    sim.setEcho(true);
    EXPECT_TRUE(sim.echo());
    ASSERT_TRUE(sim.start());
    RawPort port(sim.slavePath());
    // The six bytes read are the five echoed SND_NKE bytes followed by the E5.
    EXPECT_EQ(port.ask(SndNke(5), 6), SndNke(5) + Hex("E5"));
    ASSERT_TRUE(sim.waitForSent(1, 10000));
    // The echo appears neither as a second received frame nor in the sent log.
    EXPECT_EQ(sim.received().size(), 1);
    EXPECT_EQ(sim.sent().size(), 1);
    EXPECT_EQ(sim.sent().at(0).bytes, Hex("E5"));

    sim.setEcho(false);
    // With echo off, the first byte read is the E5 itself.
    EXPECT_EQ(port.ask(SndNke(5), 1), Hex("E5"));
}

TEST(MeterSimulator, WireTimingPacesAnswersAtTheLineSpeed)
{
    MeterSimulator sim;
    sim.addMeter(Meter(5, {Hex(kHeaderOnly)}));
    sim.setWireTiming(true);
    ASSERT_TRUE(sim.start());
    RawPort port(sim.slavePath());
    // The station sets 9600 on its side of the pty. The simulator reports that speed until
    // setBaudrate fixes the line at 2400.
    termios tio {};
    ::tcgetattr(port.fd(), &tio);
    ::cfsetispeed(&tio, B9600);
    ::cfsetospeed(&tio, B9600);
    ::tcsetattr(port.fd(), TCSANOW, &tio);
    EXPECT_EQ(sim.effectiveBaudrate(), 9600);
    sim.setBaudrate(2400);
    EXPECT_EQ(sim.effectiveBaudrate(), 2400);

    // The request's 5 bytes and the answer's 21 take 11 bits each on a 2400 bit/s line; the last
    // answer byte is written 25 byte times (115 ms) after the request at the earliest.
    const auto start = std::chrono::steady_clock::now();
    const QByteArray answer = port.ask(ReqUd2(5, true), 21);
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(answer.size(), 21);
    // 25 byte times of 11 bits at 2400 bit/s are 114.58 ms. The millisecond cast truncates, so 114
    // is the floor the test can demand.
    EXPECT_GE(elapsed, 114);
}

// A line of noise: a byte every byte time at the line speed, never 0x68 or 0xE5, and none
// kept for a reader that was away; the meters still hear and answer the master.
TEST(MeterSimulator, NoiseFillsTheLineAtItsSpeed)
{
    MeterSimulator sim;
    sim.addMeter(Meter(5, {Hex(kHeaderOnly)}));
    sim.setBaudrate(2400);
    sim.setNoise(true);
    EXPECT_TRUE(sim.noise());
    ASSERT_TRUE(sim.start());
    RawPort port(sim.slavePath());
    ::tcflush(port.fd(), TCIFLUSH);

    // 300 ms at 2400 bit/s are 65 byte times.
    const auto start = std::chrono::steady_clock::now();
    const QByteArray noise = port.read(100000, 300);
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    // At least 40 of the about 65 byte times must have produced a byte.
    EXPECT_GE(noise.size(), 40);
    // The upper bound is the bytes the line could carry in the time actually measured (elapsed *
    // 2400 / 11000), plus 12 bytes of slack.
    EXPECT_LE(noise.size(), elapsed * 2400 / 11000 + 12);
    EXPECT_FALSE(noise.contains(char(0x68)));
    EXPECT_FALSE(noise.contains(char(0xE5)));

    EXPECT_TRUE(port.write(ReqUd2(5, true)));
    ASSERT_TRUE(sim.waitForSent(1, 10000));
    EXPECT_EQ(sim.meterState(0).answers, 1);
    // The meter still answered one request through the noise, and more than 40 noise bytes have
    // gone out.
    EXPECT_GT(sim.noiseBytesSent(), 40);

    sim.setNoise(false);
    port.read(100000, 200);
    // The first read drains noise already in flight. After that, 200 ms of silence shows the noise
    // has stopped.
    EXPECT_TRUE(port.read(1, 200).isEmpty());
}

TEST(MeterSimulator, FaultsAndAddressesChangeWhileRunning)
{
    MeterSimulator sim;
    sim.addMeter(Meter(5, {Hex(kHeaderOnly)}));
    ASSERT_TRUE(sim.start());
    RawPort port(sim.slavePath());

    EXPECT_EQ(port.ask(SetAddress(5, 12), 1), Hex("E5"));
    // The address change has taken effect by the time the acknowledge is read.
    EXPECT_EQ(sim.meterState(0).primaryAddress, 12);
    const QByteArray answer = port.ask(ReqUd2(12, true), 21);
    ASSERT_EQ(answer.size(), 21);
    EXPECT_EQ(At(answer, 5), 12);

    ASSERT_TRUE(sim.setFault(0, {MeterFaultMode::BadChecksum, 1}));
    QString error;
    // The first request after setFault gets the spoiled checksum and uses up the single try. The
    // next one is clean, and with only one telegram it is the same frame.
    EXPECT_FALSE(CheckLongFrame(port.ask(ReqUd2(12, false), 21), &error));
    EXPECT_TRUE(error.contains(QLatin1String("checksum")));
    EXPECT_TRUE(CheckLongFrame(port.ask(ReqUd2(12, false), 21)));

    // A meter added while running answers at once; bad indexes are refused.
    EXPECT_EQ(sim.addMeter(Meter(30, {Hex(kHeaderOnly)})), 1);
    EXPECT_EQ(port.ask(SndNke(30), 1), Hex("E5"));
    EXPECT_FALSE(sim.setFault(2, {}));
    // An out-of-range index yields a default state with address 0, and setFault(2) is refused
    // because only indexes 0 and 1 exist.
    EXPECT_EQ(sim.meterState(-1).primaryAddress, 0);
    MeterConfig unreachable;
    unreachable.primaryAddress = 300;
    // An address of 300 fails preparation, so addMeter returns -1 and adds no meter.
    EXPECT_EQ(sim.addMeter(unreachable), -1);
}

TEST(MeterSimulator, StartsAndStopsCleanly)
{
    MeterSimulator sim;
    sim.stop();  // never started: nothing to do
    sim.addMeter(Meter(5, {Hex(kHeaderOnly)}));
    QStringList logged;
    std::mutex loggedMutex;
    // Every access to the logged lines takes the same mutex, both in the logger and in the read at
    // the end of the test.
    sim.setLogger([&](const QString &line) {
        std::lock_guard lock(loggedMutex);
        logged << line;
    });
    for (int round = 0; round < 2; ++round) {
        ASSERT_TRUE(sim.start());
        // A second start while running still succeeds.
        ASSERT_TRUE(sim.start());  // already running
        RawPort port(sim.slavePath());
        EXPECT_EQ(port.ask(SndNke(5), 1), Hex("E5"));
        sim.stop();
        EXPECT_FALSE(sim.isRunning());
        // After stop, the pty path is cleared. Each round therefore opens the fresh path from its
        // own start.
        EXPECT_TRUE(sim.slavePath().isEmpty());
    }
    sim.stop();
    std::lock_guard lock(loggedMutex);
    // Two rounds each log at least two lines, and the first line names the SND_NKE request.
    EXPECT_GE(logged.size(), 4);
    EXPECT_TRUE(logged.first().contains(QLatin1String("SND_NKE")));

    // Destroyed while a station still has the port open and an answer is on its way.
    MeterConfig slow = Meter(5, {Hex(kHeaderOnly)});
    // The 5 s delay makes sure the answer is still pending when the simulator is destroyed.
    slow.answerDelayMs = 5000;
    auto running = std::make_unique<MeterSimulator>();
    running->addMeter(slow);
    ASSERT_TRUE(running->start());
    RawPort port(running->slavePath());
    port.write(SndNke(5));
    ASSERT_TRUE(running->waitForReceived(1, 10000));
    // The simulator is destroyed explicitly while the port, declared later, is still open, and the
    // test must get past this point.
    running.reset();
}

// ---------------------------------------------------------------------------------------------
// Scenarios

TEST(Scenario, ReadsMetersTelegramsAndFaults)
{
    SKIP_WITHOUT_TELEGRAMS();
    const QString text = QStringLiteral(
        "# two meters\n"
        "speed 300\n"
        "wire-timing on\n"
        "noise on\n"
        "echo on\n"
        "\n"
        "meter 5 Heat meter hall   # first\n"
        "telegram GWF-MTKcoder.hex\n"
        "telegram-hex %1\n"
        "fault bad-checksum tries=2\n"
        "delay 20\n"
        "meter 0\n"
        "telegram sen_pollusonic_2.hex\n"
        "id 1234567F\n"
        "manufacturer abc\n"
        "medium 0x07\n"
        "fault late ms=800\n"
        "meter 7\n"
        "telegram GWF-MTKcoder.hex\n"
        "fault junk bytes=E5ff tries=3\n").arg(QLatin1String(kHeaderOnly));
    Scenario scenario;
    QString error;
    // Relative telegram names are looked up in the frames directory passed in.
    ASSERT_TRUE(ParseScenario(text, QDir::tempPath(), {FramesDir()}, scenario, &error)) << error.toStdString();
    EXPECT_EQ(scenario.baudrate, 300);
    EXPECT_TRUE(scenario.wireTiming);
    EXPECT_TRUE(scenario.noise);
    EXPECT_TRUE(scenario.echo);
    ASSERT_EQ(scenario.meters.size(), 3);

    const MeterConfig &heat = scenario.meters.at(0);
    // The rest of the meter line becomes the name, with the trailing comment and blanks dropped.
    EXPECT_EQ(heat.name, QStringLiteral("Heat meter hall"));
    EXPECT_EQ(heat.primaryAddress, 5);
    ASSERT_EQ(heat.telegrams.size(), 2);
    int index = -1;
    ASSERT_TRUE(FindManufacturerDif(heat.telegrams.at(0), index));
    // Of the heat meter's two telegrams, the first carries the more-records marker 0x1F.
    EXPECT_EQ(At(heat.telegrams.at(0), index), 0x1F);
    EXPECT_EQ(heat.fault.mode, MeterFaultMode::BadChecksum);
    EXPECT_EQ(heat.fault.tries, 2);
    EXPECT_EQ(heat.answerDelayMs, 20);
    // The heat meter's identity comes from its first telegram's number.
    EXPECT_EQ(heat.identity->id, 0x00182007u);

    const MeterConfig &water = scenario.meters.at(1);
    std::uint16_t abc = 0;
    ManufacturerFromCode(QStringLiteral("ABC"), abc);
    // The manufacturer is accepted in lower case and compared against the upper-case code. The id
    // with an F digit is accepted and written into the telegram low byte first.
    EXPECT_EQ(*water.identity, (MeterIdentity{0x1234567F, abc, 0, 7}));
    EXPECT_EQ(water.telegrams.at(0).mid(7, 4), Hex("7F 56 34 12"));
    EXPECT_EQ(water.fault.mode, MeterFaultMode::Late);
    EXPECT_EQ(water.fault.lateMs, 800);

    const MeterConfig &junky = scenario.meters.at(2);
    EXPECT_EQ(junky.fault.mode, MeterFaultMode::Junk);
    // The junk bytes are parsed as hex regardless of letter case.
    EXPECT_EQ(junky.fault.junk, Hex("E5 FF"));
    EXPECT_EQ(junky.fault.tries, 3);

    MeterSimulator sim;
    // Applying the scenario hands the speed, noise, echo and all three meters to the simulator.
    ASSERT_TRUE(ApplyScenario(scenario, sim, &error)) << error.toStdString();
    EXPECT_EQ(sim.meterCount(), 3);
    EXPECT_EQ(sim.effectiveBaudrate(), 300);
    EXPECT_TRUE(sim.noise());
    EXPECT_TRUE(sim.echo());
}

TEST(Scenario, ErrorsNameTheLine)
{
    struct Case {
        const char *text;
        const char *line;
    } cases[] = {
        {"telegram GWF-MTKcoder.hex", "line 1:"},
        {"meter 251", "line 1:"},
        {"meter five", "line 1:"},
        {"speed fast", "line 1:"},
        {"noise loud", "line 1:"},
        {"wire-timing maybe", "line 1:"},
        {"beep", "line 1:"},
        {"meter 5\nfault sleepy", "line 2:"},
        {"meter 5\nfault late ms=70000", "line 2:"},
        {"meter 5\nfault silent bytes=3", "line 2:"},
        {"echo loud", "line 1:"},
        {"meter 5\nfault junk bytes=5", "line 2:"},
        {"meter 5\nfault junk bytes=zz", "line 2:"},
        {"meter 5\nid 123", "line 2:"},
        {"meter 5\nid 0x123456", "line 2:"},
        {"meter 5\nmanufacturer A1C", "line 2:"},
        {"meter 5\nmedium 256", "line 2:"},
        {"meter 5\ntelegram missing.hex", "line 2:"},
        {"meter 5\ntelegram-hex 68 03 03 68 08 05 72 7E 16", "line 2:"},
        {"meter 5\ntelegram-hex 10 40 05 45 16", "line 2:"},
        // A telegram whose records cannot be walked gets no marker; the meter's line is named.
        {"# comment\nmeter 5\n"
         "telegram-hex 68 13 13 68 08 05 72 78 56 34 12 24 40 01 07 55 00 00 00 04 13 01 02 6E 16\n"
         "telegram-hex 68 0F 0F 68 08 05 72 78 56 34 12 24 40 01 07 55 00 00 00 54 16",
         "line 2:"},
    };
    for (const Case &c : cases) {
        Scenario scenario;
        // The preset baudrate proves that a failed parse leaves the scenario untouched.
        scenario.baudrate = 1234;
        QString error;
        EXPECT_FALSE(ParseScenario(QString::fromLatin1(c.text), QDir::tempPath(), {FramesDir()}, scenario, &error)) << c.text;
        EXPECT_TRUE(error.startsWith(QLatin1String(c.line))) << c.text << " -> " << error.toStdString();
        EXPECT_EQ(scenario.baudrate, 1234) << c.text;  // untouched on failure
    }
}

TEST(Scenario, LoadsAFileWithTelegramsBesideIt)
{
    QTemporaryDir temp;
    ASSERT_TRUE(temp.isValid());
    QFile hex(temp.filePath(QStringLiteral("own.hex")));
    ASSERT_TRUE(hex.open(QIODevice::WriteOnly));
    hex.write(QByteArray(kHeaderOnly) + "\n");
    hex.close();
    QFile file(temp.filePath(QStringLiteral("demo.scenario")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // CRLF line endings are accepted. "speed port" leaves baudrate at 0, and own.hex is found
    // beside the scenario file with no search folders given.
    file.write("speed port\r\nmeter 7 Own\r\ntelegram own.hex\r\nfault ack-only\r\n");
    file.close();

    Scenario scenario;
    QString error;
    ASSERT_TRUE(LoadScenarioFile(file.fileName(), {}, scenario, &error)) << error.toStdString();
    EXPECT_EQ(scenario.baudrate, 0);
    ASSERT_EQ(scenario.meters.size(), 1);
    EXPECT_EQ(scenario.meters.at(0).name, QStringLiteral("Own"));
    EXPECT_EQ(scenario.meters.at(0).fault.mode, MeterFaultMode::AcknowledgeOnly);
    // A telegram with only a header is kept byte for byte.
    EXPECT_EQ(scenario.meters.at(0).telegrams.at(0), Hex(kHeaderOnly));

    EXPECT_FALSE(LoadScenarioFile(temp.filePath(QStringLiteral("none.scenario")), {}, scenario, &error));
    // A missing scenario file is refused, and the error names the file.
    EXPECT_TRUE(error.contains(QLatin1String("none.scenario")));

    MeterConfig meter;
    ASSERT_TRUE(MeterFromHexFile(4, hex.fileName(), meter, &error)) << error.toStdString();
    EXPECT_EQ(meter.primaryAddress, 4);
    // The meter's name is the file's base name, and address 251 is refused.
    EXPECT_EQ(meter.name, QStringLiteral("own"));
    EXPECT_FALSE(MeterFromHexFile(251, hex.fileName(), meter, &error));
}

TEST(Scenario, ExampleFileStaysValid)
{
    SKIP_WITHOUT_TELEGRAMS();
    Scenario scenario;
    QString error;
    ASSERT_TRUE(LoadScenarioFile(QStringLiteral(QUELLMARK_SOURCE_DIR "/tools/meter_simulator/example.scenario"),
                                 {FramesDir()}, scenario, &error))
        << error.toStdString();
    // The example file must keep four meters, the third with two telegrams and identification
    // number 12345678.
    ASSERT_EQ(scenario.meters.size(), 4);
    EXPECT_EQ(scenario.meters.at(2).telegrams.size(), 2);
    EXPECT_EQ(scenario.meters.at(2).identity->id, 0x12345678u);
}

} // namespace
