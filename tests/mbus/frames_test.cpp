// The frames the master sends, byte for byte, and the link-level check of long frames.
#include "mbus/frames.h"

#include "support/fake_port.h"
#include "support/qt_print.h"

#include <cstring>
#include <functional>
#include <gtest/gtest.h>

using namespace test_support;

namespace {

// Copies the bytes into a QByteArray so they can be compared as hex text.
QByteArray Bytes(const std::uint8_t *frame, int count)
{
    return QByteArray(reinterpret_cast<const char *>(frame), count);
}

// build writes a frame into the buffer and returns its byte count; name becomes the test's suffix.
struct BuilderCase {
    const char *name;
    std::function<int(std::uint8_t *)> build;
    const char *expected;
};

class FrameBuilders : public ::testing::TestWithParam<BuilderCase> {};

TEST_P(FrameBuilders, WriteTheExpectedBytes)
{
    // The 0xAA fill shows any byte written past the returned count.
    std::uint8_t frame[64];
    std::memset(frame, 0xAA, sizeof frame);
    const int count = GetParam().build(frame);
    // Comparing spaced hex strings makes a failure print both frames readably.
    EXPECT_EQ(Bytes(frame, count).toHex(' '), HexBytes(GetParam().expected).toHex(' '));
    // Nothing past the frame is touched.
    EXPECT_EQ(frame[count], 0xAA);
}

// Identifications are given as BCD digits, most significant first; the Selection frames carry them
// reversed, 78 56 34 12.
const std::uint8_t Id12345678[4] = {0x12, 0x34, 0x56, 0x78};
const std::uint8_t Id00000123[4] = {0x00, 0x00, 0x01, 0x23};

// Each checksum is the byte sum from C onward, modulo 256. For example, 0x40 + 0xFF = 0x13F gives
// 0x3F, and 0x5B + 0xFE = 0x159 gives 0x59. The fcb argument switches C between 0x7B (false) and
// 0x5B (true). Selection sums 53+FD+52+78+56+34+12+4×FF = 0x6B2, giving 0xB2.
INSTANTIATE_TEST_SUITE_P(
    Frames, FrameBuilders,
    ::testing::Values(
        BuilderCase{"SndNkeTo5", [](std::uint8_t *f) { return BuildSndNke(f, 5); }, "10 40 05 45 16"},
        BuilderCase{"SndNkeTo255Wraps", [](std::uint8_t *f) { return BuildSndNke(f, 255); }, "10 40 FF 3F 16"},
        BuilderCase{"ReqUd2Fcb0", [](std::uint8_t *f) { return BuildReqUd2(f, 1, false); }, "10 7B 01 7C 16"},
        BuilderCase{"ReqUd2FcbSetTo254Wraps", [](std::uint8_t *f) { return BuildReqUd2(f, 254, true); },
                    "10 5B FE 59 16"},
        BuilderCase{"Selection12345678", [](std::uint8_t *f) { return BuildSelection(f, Id12345678); },
                    "68 0B 0B 68 53 FD 52 78 56 34 12 FF FF FF FF B2 16"},
        BuilderCase{"Selection123", [](std::uint8_t *f) { return BuildSelection(f, Id00000123); },
                    "68 0B 0B 68 53 FD 52 23 01 00 00 FF FF FF FF C2 16"},
        BuilderCase{"SetAddressBroadcast", [](std::uint8_t *f) { return BuildSetPrimaryAddress(f, 0xFE, 5); },
                    "68 06 06 68 53 FE 51 01 7A 05 22 16"},
        BuilderCase{"SetAddressFrom5To250", [](std::uint8_t *f) { return BuildSetPrimaryAddress(f, 5, 250); },
                    "68 06 06 68 53 05 51 01 7A FA 1E 16"},
        BuilderCase{"ManufacturerFrame", [](std::uint8_t *f) { return BuildManufacturerFrame(f, 3, 1); },
                    "68 07 07 68 73 03 51 01 FF 08 01 D0 16"}),
    [](const ::testing::TestParamInfo<BuilderCase> &info) { return std::string(info.param.name); });

// 0xFF + 0x02 + 0x80 + 0x80 = 0x201 keeps 0x01; with no bytes the sum is 0.
TEST(FrameChecksum, IsTheByteSumModulo256)
{
    const std::uint8_t bytes[] = {0xFF, 0x02, 0x80, 0x80};
    EXPECT_EQ(FrameChecksum(bytes, 4), 0x01);
    EXPECT_EQ(FrameChecksum(bytes, 0), 0x00);
}

// id is compared only for accepted text.
struct SecondaryCase {
    const char *text;
    bool accepted;
    std::uint8_t id[4];
};

TEST(SecondaryIdFromText, AcceptsOneToEightDigitsOnly)
{
    // Accepted text is packed as right-aligned BCD, so "123" becomes 00 00 01 23.
    const SecondaryCase cases[] = {
        {"12345678", true, {0x12, 0x34, 0x56, 0x78}},
        {"123", true, {0x00, 0x00, 0x01, 0x23}},
        {"0", true, {0x00, 0x00, 0x00, 0x00}},
        {"99999999", true, {0x99, 0x99, 0x99, 0x99}},
        {"00000001", true, {0x00, 0x00, 0x00, 0x01}},
        // A sign would turn into wildcard-looking nibbles and select other meters.
        {"-1", false, {}},
        {"+5", false, {}},
        // Nine digits would silently lose the first one and select another meter.
        {"123456789", false, {}},
        {"", false, {}},
        {"12a4", false, {}},
        {"0x12", false, {}},
        {" 123", false, {}},
        {"123 ", false, {}},
        {"1234567F", false, {}},
        {"\xd9\xa3", false, {}},   // an Arabic-Indic digit is not a decimal digit here
    };
    for (const SecondaryCase &c : cases) {
        // The 0xEE fill shows whether every byte of an accepted identification is written.
        std::uint8_t id[4] = {0xEE, 0xEE, 0xEE, 0xEE};
        const bool accepted = SecondaryIdFromText(QString::fromUtf8(c.text), id);
        EXPECT_EQ(accepted, c.accepted) << c.text;
        if (c.accepted) {
            EXPECT_EQ(Bytes(id, 4).toHex(), Bytes(c.id, 4).toHex()) << c.text;
        }
    }
}

// The valid range ends at 1 and 250 inclusive; 0, 251 and negative values are refused.
TEST(IsValidNewPrimaryAddress, OneTo250)
{
    EXPECT_FALSE(IsValidNewPrimaryAddress(0));
    EXPECT_TRUE(IsValidNewPrimaryAddress(1));
    EXPECT_TRUE(IsValidNewPrimaryAddress(250));
    EXPECT_FALSE(IsValidNewPrimaryAddress(251));
    EXPECT_FALSE(IsValidNewPrimaryAddress(-1));
}

// The frame's checksum is 0x08 + 0x01 + 0x72 = 0x7B.
TEST(CheckLongFrame, TellsWhatIsWrong)
{
    // A minimal RSP_UD: C 08, A 01, CI 72 and nothing else; checksum 0x7B.
    const QByteArray good = HexBytes("68 03 03 68 08 01 72 7B 16");
    struct Case { const char *name; QByteArray frame; FrameError expected; };
    // Copies the good frame and replaces the byte at one index, so each case breaks exactly one
    // field.
    const auto patched = [&](int at, char value) { QByteArray f = good; f[at] = value; return f; };
    // A five-byte short frame passes the length minimum and fails on its first byte. A trailing
    // extra byte no longer fits L, so it gives BadLength rather than BadStop.
    const Case cases[] = {
        {"whole", good, FrameError::None},
        {"empty", QByteArray(), FrameError::TooShort},
        {"lone ack", HexBytes("E5"), FrameError::TooShort},
        {"short frame", HexBytes("10 40 05 45 16"), FrameError::BadStart},
        {"lengths differ", patched(2, 0x04), FrameError::BadLength},
        {"second start", patched(3, 0x69), FrameError::BadStart},
        {"checksum", patched(7, 0x7C), FrameError::BadChecksum},
        {"stop", patched(8, 0x17), FrameError::BadStop},
        {"cut", good.left(8), FrameError::TooShort},
        {"too long", good + HexBytes("00"), FrameError::BadLength},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(CheckLongFrame(reinterpret_cast<const std::uint8_t *>(c.frame.constData()),
                                 static_cast<int>(c.frame.size())),
                  c.expected)
            << c.name;
    }
}

// Addresses 253 and 254 accept any A byte. An identification, when given, must match bytes 7 to 10
// in reversed order.
TEST(AnswerIsFrom, AddressOrSelectedIdentification)
{
    // RSP_UD of the meter at 7 with identification 12345678 (wire order 78 56 34 12).
    const QByteArray answer = HexBytes("68 0B 0B 68 08 07 72 78 56 34 12 FF FF FF FF 00 16");
    const std::uint8_t selected[4] = {0x12, 0x34, 0x56, 0x78};
    const std::uint8_t other[4] = {0x12, 0x34, 0x56, 0x79};
    struct Case { const char *name; int count; std::uint8_t address; const std::uint8_t *id; bool expected; };
    const int whole = static_cast<int>(answer.size());
    // A count of 9 stops inside the identification, and a count of 5 ends just before the A byte
    // at index 5.
    const Case cases[] = {
        {"asked at its address", whole, 7, nullptr, true},
        {"asked at another address", whole, 8, nullptr, false},
        {"asked at 253", whole, 253, nullptr, true},
        {"asked at 254, the only meter", whole, 254, nullptr, true},
        {"selected, same identification", whole, 253, selected, true},
        {"selected, other identification", whole, 253, other, false},
        {"selected, too short for an identification", 9, 253, selected, false},
        {"too short for an address", 5, 7, nullptr, false},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(AnswerIsFrom(reinterpret_cast<const std::uint8_t *>(answer.constData()), c.count,
                               c.address, c.id),
                  c.expected)
            << c.name;
    }
}

} // namespace
