// The bus object's link layer on a recording fake port: frames out, receive timing and
// all-or-nothing reads, long frames, flushing and the wake-up burst.
#include "mbus/bus.h"

#include "support/fake_port.h"
#include "support/fast_clock.h"
#include "support/qt_print.h"

#include <gtest/gtest.h>
#include <memory>

using namespace test_support;

namespace {

// Records each sleep and each "let messages run", so the shape of a wait can be checked.
class RecordingClock : public Clock {
public:
    RecordingClock() { SetAppClock(this); }
    ~RecordingClock() override { SetAppClock(nullptr); }
    std::int64_t tickMs() override { return m_ms; }
    void sleepMs(int ms) override
    {
        steps << QStringLiteral("sleep %1").arg(ms);
        m_ms += ms;
    }
    void processEvents() override { steps << QStringLiteral("events"); }
    QDateTime now() override { return QDateTime(); }

    QStringList steps;

private:
    std::int64_t m_ms = 0;
};

class BusTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        bus = std::make_unique<TMBUS>();
        ASSERT_TRUE(bus->Attach(&port));
        bus->CommandPause = 0;
        port.open();
        port.calls.clear();
    }

    int writeCount() const
    {
        int n = 0;
        for (const QString &call : port.calls)
            n += call.startsWith(QLatin1String("write")) ? 1 : 0;
        return n;
    }

    QByteArray frameBytes(int count) const
    {
        return QByteArray(reinterpret_cast<const char *>(bus->Frame), count);
    }

    FastClock clock;
    FakePort port;
    std::unique_ptr<TMBUS> bus;
};

TEST_F(BusTest, AttachSetsTheDefaultTimingAndRefusesNoPort)
{
    TMBUS other;
    other.TimeOut = 7;
    other.CommandPause = 7;
    EXPECT_FALSE(other.Attach(nullptr));
    EXPECT_EQ(other.TimeOut, 7);
    EXPECT_TRUE(other.Attach(&port));
    EXPECT_EQ(other.TimeOut, 500);
    EXPECT_EQ(other.CommandPause, 50);
    EXPECT_EQ(other.Comm, &port);
}

TEST_F(BusTest, PortSettingsAndOpenGoToThePort)
{
    bus->Close();
    bus->SetPort(3);
    bus->SetBaudrate(300);
    port.openResults = {false, true};
    EXPECT_FALSE(bus->Open());
    EXPECT_TRUE(bus->Open());
    EXPECT_EQ(port.calls, QStringList({"close", "port 3", "speed 300", "open failed", "open"}));
    TMBUS unattached;
    EXPECT_FALSE(unattached.Open());
}

struct OperationCase {
    const char *name;
    std::function<bool(TMBUS &)> run;
    const char *expected;
};

TEST_F(BusTest, OperationsSendTheirFrames)
{
    const OperationCase cases[] = {
        {"SndNke", [](TMBUS &b) { b.SetAddress(5); return b.SndNke(); }, "10 40 05 45 16"},
        {"ReqUd2 FCB 0", [](TMBUS &b) { b.SetAddress(1); return b.ReqUd2(0); }, "10 7B 01 7C 16"},
        {"ReqUd2 FCB set", [](TMBUS &b) { b.SetAddress(254); return b.ReqUd2(1); }, "10 5B FE 59 16"},
        {"ReqUd2 any FCB byte", [](TMBUS &b) { b.SetAddress(254); return b.ReqUd2(0x20); }, "10 5B FE 59 16"},
        {"SelectSecondary",
         [](TMBUS &b) {
             const std::uint8_t id[4] = {0x12, 0x34, 0x56, 0x78};
             return b.SelectSecondary(id);
         },
         "68 0B 0B 68 53 FD 52 78 56 34 12 FF FF FF FF B2 16"},
        {"SelectSecondaryText 8 digits", [](TMBUS &b) { return b.SelectSecondaryText("12345678"); },
         "68 0B 0B 68 53 FD 52 78 56 34 12 FF FF FF FF B2 16"},
        {"SelectSecondaryText 3 digits", [](TMBUS &b) { return b.SelectSecondaryText("123"); },
         "68 0B 0B 68 53 FD 52 23 01 00 00 FF FF FF FF C2 16"},
        {"SelectStoredSecondary",
         [](TMBUS &b) {
             b.SecondaryAddress = "00000042";
             return b.SelectStoredSecondary();
         },
         "68 0B 0B 68 53 FD 52 42 00 00 00 FF FF FF FF E0 16"},
        {"SetPrimaryAddressBroadcast 250", [](TMBUS &b) { return b.SetPrimaryAddressBroadcast(250); },
         "68 06 06 68 53 FE 51 01 7A FA 17 16"},
        {"SendSelFrame", [](TMBUS &b) { b.SetAddress(3); return b.SendSelFrame(1); },
         "68 07 07 68 73 03 51 01 FF 08 01 D0 16"},
    };
    for (const OperationCase &c : cases) {
        port.writes.clear();
        EXPECT_TRUE(c.run(*bus)) << c.name;
        ASSERT_EQ(port.writes.size(), 1u) << c.name;
        EXPECT_EQ(port.writes[0].bytes.toHex(' '), HexBytes(c.expected).toHex(' ')) << c.name;
        EXPECT_EQ(bus->BytesWritten, port.writes[0].bytes.size()) << c.name;
    }
}

TEST_F(BusTest, RefusedAddressesWriteNothing)
{
    const OperationCase cases[] = {
        {"set 5 to 251", [](TMBUS &b) { return b.SetPrimaryAddress(5, 251); }, ""},
        {"set 5 to 0", [](TMBUS &b) { return b.SetPrimaryAddress(5, 0); }, ""},
        {"broadcast 0", [](TMBUS &b) { return b.SetPrimaryAddressBroadcast(0); }, ""},
        {"broadcast 255", [](TMBUS &b) { return b.SetPrimaryAddressBroadcast(255); }, ""},
        {"letters", [](TMBUS &b) { return b.SelectSecondaryText("12AB5678"); }, ""},
        {"negative", [](TMBUS &b) { return b.SelectSecondaryText("-1"); }, ""},
        {"nine digits", [](TMBUS &b) { return b.SelectSecondaryText("112345678"); }, ""},
        {"empty stored", [](TMBUS &b) { b.SecondaryAddress.clear(); return b.SelectStoredSecondary(); }, ""},
    };
    for (const OperationCase &c : cases) {
        EXPECT_FALSE(c.run(*bus)) << c.name;
        EXPECT_EQ(writeCount(), 0) << c.name;
    }
}

TEST_F(BusTest, AddressedSetAddressWaitsForTheAcknowledge)
{
    port.onWrite = [](FakePort &p, const QByteArray &) { p.deliver(HexBytes("E5"), 20); };
    EXPECT_TRUE(bus->SetPrimaryAddress(5, 250));
    EXPECT_EQ(port.writes.at(0).bytes, HexBytes("68 06 06 68 53 05 51 01 7A FA 1E 16"));
    port.onWrite = nullptr;
    EXPECT_FALSE(bus->SetPrimaryAddress(5, 250));
    // The broadcast form reads nothing after its write: the E5 stays for whoever reads next.
    port.onWrite = [](FakePort &p, const QByteArray &) {
        p.deliver(HexBytes("E5"));
        p.availableCalls = 0;
    };
    EXPECT_TRUE(bus->SetPrimaryAddressBroadcast(7));
    EXPECT_EQ(port.availableCalls, 0);
    EXPECT_EQ(port.pending(), 1);
}

TEST_F(BusTest, SendWaitsTheCommandPauseFirst)
{
    bus->CommandPause = 50;
    const std::int64_t before = clock.tickMs();
    bus->SetAddress(1);
    bus->SndNke();
    ASSERT_EQ(port.writes.size(), 1u);
    EXPECT_GE(port.writes[0].tick - before, 50);

    bus->CommandPause = 0;
    const std::int64_t again = clock.tickMs();
    bus->SndNke();
    EXPECT_EQ(port.writes[1].tick, again);
}

TEST_F(BusTest, SendDropsWhatArrivedBeforeTheRequestIsWritten)
{
    // The tail of an abandoned answer arrives during the pause before the next request; it
    // must not pass for the start of that request's answer.
    bus->CommandPause = 50;
    bus->TimeOut = 100;
    port.deliver(HexBytes("AA BB"), 0);
    port.deliver(HexBytes("CC DD EE"), 30);
    port.onWrite = [](FakePort &p, const QByteArray &) { p.deliver(HexBytes("68 03 03 68 08 01 72 7B 16"), 10); };
    bus->SetAddress(1);
    bus->ReqUd2(0);
    EXPECT_TRUE(bus->ReceiveLongFrame());
    EXPECT_EQ(frameBytes(9), HexBytes("68 03 03 68 08 01 72 7B 16"));
    EXPECT_EQ(port.pending(), 0);
}

TEST_F(BusTest, LongFrameStillArrivingIsNotAbandonedAtTheTimeOut)
{
    // 232 bytes at 2400 bit/s take 1063 ms on the wire, far longer than the time-out.
    bus->TimeOut = 100;
    port.setBaudrate(2400);
    QByteArray frame("\x68\xE2\xE2\x68", 4);
    frame += QByteArray(0xE2, '\x01');
    frame += HexBytes("E2 16");
    ASSERT_EQ(frame.size(), 232);
    const double byteMs = 11.0 * 1000.0 / 2400.0;
    for (int i = 0; i < frame.size(); ++i)
        port.deliver(frame.mid(i, 1), 20 + static_cast<std::int64_t>((i + 1) * byteMs));
    EXPECT_TRUE(bus->ReceiveLongFrame());
    EXPECT_EQ(bus->BytesRead, 230);
    EXPECT_EQ(frameBytes(232), frame);
    EXPECT_EQ(bus->LastError, FrameError::None);

    // A frame whose rest never comes is given up after the time-out plus the wire time of
    // the bytes it announced, counted from its first two bytes.
    bus->Flush();
    port.deliver(HexBytes("68 E2 E2 68 08"), 10);
    const std::int64_t start = clock.tickMs();
    EXPECT_FALSE(bus->ReceiveLongFrame());
    const std::int64_t took = clock.tickMs() - start;
    const std::int64_t rest = WireTimeMs(0xE2 + 4, 2400);
    EXPECT_EQ(rest, 1055);   // 230 bytes: 1054.2 ms
    EXPECT_GE(took, 10 + 100 + rest);
    EXPECT_LE(took, 10 + 100 + rest + 15);
    EXPECT_EQ(bus->LastError, FrameError::TooShort);
}

TEST(QuietLine, ThirtyThreeBitTimesAndNeverBelow50Ms)
{
    EXPECT_EQ(QuietLineMs(2400), 50);   // 13.75 ms
    EXPECT_EQ(QuietLineMs(9600), 50);
    EXPECT_EQ(QuietLineMs(300), 110);
    EXPECT_EQ(QuietLineMs(110), 300);
    EXPECT_EQ(QuietLineMs(0), 50);
}

// A meter still talking when the next frame is due (bytes came in during the pause): the
// frame goes out once no byte has come for the quiet time, and what came is dropped.
TEST_F(BusTest, SendIntoABusyLineWaitsUntilItIsQuiet)
{
    bus->CommandPause = 20;
    bus->TimeOut = 500;
    port.setBaudrate(2400);
    const std::int64_t start = clock.tickMs();
    for (int at = 10; at <= 290; at += 20)
        port.deliver(HexBytes("12 34"), at);
    bus->SetAddress(1);
    bus->SndNke();
    ASSERT_EQ(port.writes.size(), 1u);
    EXPECT_GE(port.writes[0].tick - start, 290 + QuietLineMs(2400));
    EXPECT_LE(port.writes[0].tick - start, 290 + QuietLineMs(2400) + 10);
    EXPECT_EQ(port.pending(), 0);
    EXPECT_FALSE(bus->LineUnsettled);

    // Left unsettled by a garbled try, a line that is already quiet costs the quiet time.
    bus->LineUnsettled = true;
    const std::int64_t again = clock.tickMs();
    bus->SndNke();
    EXPECT_GE(port.writes[1].tick - again, 20 + QuietLineMs(2400));
    EXPECT_LE(port.writes[1].tick - again, 20 + QuietLineMs(2400) + 10);
    EXPECT_FALSE(bus->LineUnsettled);

    // A quiet line that nobody left unsettled costs nothing more than the pause (and the
    // millisecond the fast clock gives each round of window messages).
    const std::int64_t healthy = clock.tickMs();
    bus->SndNke();
    EXPECT_LE(port.writes[2].tick - healthy, 20 + 1);
}

// A line that never goes quiet holds the next frame no longer than the time-out plus the
// wire time of the longest frame.
TEST_F(BusTest, QuietWaitOnAChatteringLineIsBounded)
{
    bus->TimeOut = 200;
    port.setBaudrate(2400);
    for (int at = 0; at <= 5000; at += 10)
        port.deliver(HexBytes("55"), at);
    const std::int64_t limit = 200 + WireTimeMs(LongestFrameBytes, 2400);
    EXPECT_EQ(limit, 200 + 1197);
    const std::int64_t start = clock.tickMs();
    EXPECT_FALSE(bus->WaitQuietLine());
    EXPECT_GE(clock.tickMs() - start, limit);
    EXPECT_LE(clock.tickMs() - start, limit + 10);

    bus->LineUnsettled = true;
    const std::int64_t send = clock.tickMs();
    bus->SetAddress(1);
    bus->SndNke();
    EXPECT_LE(port.writes[0].tick - send, limit + 10);
    EXPECT_FALSE(bus->LineUnsettled);
}

TEST(WireTime, ElevenBitsAByteRoundedUp)
{
    EXPECT_EQ(WireTimeMs(1, 2400), 5);      // 4.58 ms
    EXPECT_EQ(WireTimeMs(232, 2400), 1064); // 1063.3 ms
    EXPECT_EQ(WireTimeMs(100, 300), 3667);
    EXPECT_EQ(WireTimeMs(100, 0), 0);
    EXPECT_EQ(WireTimeMs(0, 2400), 0);
}

TEST_F(BusTest, SendReportsWhatThePortTook)
{
    port.failWrites = true;
    EXPECT_TRUE(bus->SndNke());
    EXPECT_EQ(bus->BytesWritten, -1);
    port.failWrites = false;
    port.close();
    EXPECT_TRUE(bus->SndNke());
    EXPECT_EQ(bus->BytesWritten, 0);
}

TEST_F(BusTest, WaitMsServesMessagesInSlicesOf100)
{
    RecordingClock recording;
    bus->WaitMs(250);
    EXPECT_EQ(recording.steps,
              QStringList({"events", "sleep 100", "events", "sleep 100", "events", "sleep 50"}));
    recording.steps.clear();
    bus->WaitMs(100);
    EXPECT_EQ(recording.steps, QStringList({"events", "sleep 100"}));
    recording.steps.clear();
    bus->WaitMs(0);
    EXPECT_EQ(recording.steps, QStringList({"events"}));
}

TEST_F(BusTest, ReceivePollsEvery5MsFromTheCall)
{
    RecordingClock recording;
    bus->TimeOut = 12;
    std::uint8_t buffer[4];
    EXPECT_EQ(bus->Receive(buffer, 1), 0);
    EXPECT_EQ(recording.steps,
              QStringList({"sleep 5", "sleep 5", "events", "sleep 5", "events"}));
    EXPECT_EQ(bus->LastError, FrameError::TimeOut);
}

TEST_F(BusTest, ReceiveWithTimeOut0LooksOnceAfter5Ms)
{
    bus->TimeOut = 0;
    std::uint8_t buffer[4];
    port.deliver(HexBytes("E5"), 5);
    port.availableCalls = 0;
    EXPECT_EQ(bus->Receive(buffer, 1), 1);
    EXPECT_EQ(port.availableCalls, 1);

    port.deliver(HexBytes("E5"), 30);
    port.availableCalls = 0;
    EXPECT_EQ(bus->Receive(buffer, 1), 0);
    EXPECT_EQ(port.availableCalls, 1);
}

TEST_F(BusTest, ReceiveIsAllOrNothing)
{
    bus->TimeOut = 100;
    std::uint8_t buffer[8] = {};
    // Three bytes arriving one by one are read together once the last one is there.
    port.deliver(HexBytes("01"), 10);
    port.deliver(HexBytes("02"), 40);
    port.deliver(HexBytes("03"), 80);
    EXPECT_EQ(bus->Receive(buffer, 3), 3);
    EXPECT_EQ(QByteArray(reinterpret_cast<char *>(buffer), 3), HexBytes("01 02 03"));
    EXPECT_EQ(bus->LastError, FrameError::None);

    // Two of three within the time-out: nothing is read, both stay in the port.
    port.deliver(HexBytes("04 05"), 10);
    port.deliver(HexBytes("06"), 150);
    const std::int64_t start = clock.tickMs();
    EXPECT_EQ(bus->Receive(buffer, 3), 0);
    const std::int64_t took = clock.tickMs() - start;
    EXPECT_GE(took, 100);
    EXPECT_LE(took, 100 + 10);   // one poll step past the time-out at most
    EXPECT_EQ(port.pending(), 3);
    EXPECT_EQ(bus->Available(), 2);
}

TEST_F(BusTest, ClosedPortReceivesNothingUntilTheTimeOut)
{
    port.deliver(HexBytes("E5"));
    port.close();
    bus->TimeOut = 50;
    EXPECT_FALSE(bus->WaitAck());
    EXPECT_EQ(bus->BytesRead, 0);
    EXPECT_EQ(bus->LastError, FrameError::NotOpen);
    EXPECT_EQ(bus->Available(), 0);
}

TEST_F(BusTest, WaitAckAndWaitAnyByte)
{
    bus->TimeOut = 50;
    port.deliver(HexBytes("E5"), 10);
    EXPECT_TRUE(bus->WaitAck());
    EXPECT_EQ(bus->BytesRead, 1);

    port.deliver(HexBytes("A2"), 10);
    EXPECT_FALSE(bus->WaitAck());
    EXPECT_EQ(bus->BytesRead, 1);

    port.deliver(HexBytes("A2"), 10);
    EXPECT_TRUE(bus->WaitAnyByte());

    EXPECT_FALSE(bus->WaitAnyByte());
    EXPECT_EQ(bus->BytesRead, 0);
}

TEST_F(BusTest, LongFrameReception)
{
    bus->TimeOut = 100;
    struct Case {
        const char *name;
        QByteArray arriving;
        bool complete;
        int bytesRead;
        bool beforeTimeOut;
    };
    const Case cases[] = {
        {"whole minimal frame", HexBytes("68 03 03 68 08 01 72 7B 16"), true, 7, true},
        // Only the length is used here: a bad checksum still completes the frame.
        {"bad checksum", HexBytes("68 03 03 68 08 01 72 00 16"), true, 7, true},
        // Bytes before a start are skipped until the time-out: the answer may still follow.
        {"ack pair", HexBytes("E5 E5"), false, 0, false},
        {"lone ack", HexBytes("E5"), false, 0, false},
        {"stops short", HexBytes("68 03 03 68 08"), false, 0, false},
        {"silence", QByteArray(), false, 0, false},
    };
    for (const Case &c : cases) {
        if (!c.arriving.isEmpty())
            port.deliver(c.arriving, 20);
        const std::int64_t start = clock.tickMs();
        EXPECT_EQ(bus->ReceiveLongFrame(), c.complete) << c.name;
        EXPECT_EQ(bus->BytesRead, c.bytesRead) << c.name;
        EXPECT_EQ(clock.tickMs() - start < 100, c.beforeTimeOut) << c.name;
        if (c.complete) {
            EXPECT_EQ(frameBytes(c.arriving.size()), c.arriving) << c.name;
        }
        bus->Flush();
    }
}

// A late 0xE5, junk, or a 0x68 that is no start in front of the answer: skipped and
// counted, and the answer behind them is read. Without an answer the receive fails at the
// time-out and names the stray bytes.
TEST_F(BusTest, StrayBytesBeforeTheStartAreSkipped)
{
    bus->TimeOut = 100;
    const QByteArray frame = HexBytes("68 03 03 68 08 01 72 7B 16");
    const struct {
        const char *what;
        QByteArray before;
        QByteArray after;
        bool complete;
        int stray;
    } cases[] = {
        {"a late acknowledge", HexBytes("E5"), frame, true, 1},
        {"junk", HexBytes("00 55 A3"), frame, true, 3},
        {"a 0x68 without its head", HexBytes("68 00"), frame, true, 2},
        {"a head that is none", HexBytes("68 03 04"), frame, true, 3},
        {"a head of a length too short", HexBytes("68 02 02 68"), frame, true, 4},
        {"junk and no answer", HexBytes("00 55 A3"), QByteArray(), false, 3},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        port.deliver(c.before, 10);
        if (!c.after.isEmpty())
            port.deliver(c.after, 40);
        const std::int64_t strayBefore = bus->StrayBytes;
        const std::int64_t start = clock.tickMs();
        EXPECT_EQ(bus->ReceiveLongFrame(), c.complete);
        EXPECT_EQ(bus->StrayBytes - strayBefore, c.stray);
        if (c.complete) {
            EXPECT_EQ(frameBytes(frame.size()), frame);
            EXPECT_EQ(bus->LastError, FrameError::None);
            EXPECT_LT(clock.tickMs() - start, 100);
        } else {
            EXPECT_EQ(bus->LastError, FrameError::BadStart);
            EXPECT_GE(clock.tickMs() - start, 100);
        }
        EXPECT_EQ(port.pending(), 0);
    }
}

// Bytes before the acknowledge (junk a converter puts on the line, another meter's late
// answer) are skipped; the 0xE5 behind them counts.
TEST_F(BusTest, AcknowledgeBehindStrayBytesCounts)
{
    bus->TimeOut = 100;
    port.deliver(HexBytes("00 55 A3"), 10);
    port.deliver(HexBytes("E5"), 30);
    const std::int64_t strayBefore = bus->StrayBytes;
    EXPECT_TRUE(bus->WaitAck());
    EXPECT_EQ(bus->StrayBytes - strayBefore, 3);
    EXPECT_EQ(bus->LastError, FrameError::None);
}

// A line that echoes: each frame comes back before its answer. The echo is dropped, counted,
// and the answer's time-out counts from its end; the echo of a selection, which looks like
// the head of a long frame, is no answer either.
TEST_F(BusTest, EchoOfTheFrameJustSentIsDropped)
{
    bus->TimeOut = 100;
    const QByteArray longAnswer = HexBytes("68 03 03 68 08 01 72 7B 16");
    QByteArray answer = HexBytes("E5");
    int echoDelay = 2;
    port.onWrite = [&](FakePort &p, const QByteArray &written) {
        p.deliver(written, echoDelay);
        if (!answer.isEmpty())
            p.deliver(answer, echoDelay + 30);
    };
    const std::int64_t echoes = bus->EchoesDropped;
    bus->SetAddress(5);
    bus->SndNke();
    EXPECT_TRUE(bus->WaitAck());

    EXPECT_TRUE(bus->SelectSecondaryText("12345678"));
    EXPECT_TRUE(bus->WaitAnyByte());
    EXPECT_EQ(bus->Frame[0], 0xE5);

    answer = longAnswer;
    bus->ReqUd2(0);
    EXPECT_TRUE(bus->ReceiveLongFrame());
    EXPECT_EQ(frameBytes(longAnswer.size()), longAnswer);
    EXPECT_EQ(bus->EchoesDropped - echoes, 3);

    // A late echo still leaves the meter its whole time-out.
    echoDelay = 80;
    answer = HexBytes("E5");
    bus->SndNke();
    EXPECT_TRUE(bus->WaitAck());

    // Only the echo, no answer: the try ends a time-out after the echo.
    answer.clear();
    echoDelay = 2;
    const std::int64_t start = clock.tickMs();
    bus->SndNke();
    EXPECT_FALSE(bus->WaitAck());
    EXPECT_EQ(bus->LastError, FrameError::TimeOut);
    EXPECT_GE(clock.tickMs() - start, 2 + 100);
    EXPECT_LE(clock.tickMs() - start, 2 + 100 + WireTimeMs(5, 2400) + 20);
    EXPECT_EQ(bus->EchoesDropped - echoes, 5);
    EXPECT_EQ(port.pending(), 0);
}

// The first bytes that only begin like the frame sent are no echo: they count as stray, and
// the byte that differed is the answer.
TEST_F(BusTest, EchoCutShortLeavesTheAnswer)
{
    bus->TimeOut = 100;
    port.onWrite = [](FakePort &p, const QByteArray &) { p.deliver(HexBytes("10 40 E5"), 5); };
    const std::int64_t strayBefore = bus->StrayBytes;
    const std::int64_t echoes = bus->EchoesDropped;
    bus->SetAddress(5);
    bus->SndNke();
    EXPECT_TRUE(bus->WaitAck());
    EXPECT_EQ(bus->StrayBytes - strayBefore, 2);
    EXPECT_EQ(bus->EchoesDropped, echoes);

    // Without an echo the answer comes first and is read as it is.
    port.onWrite = [](FakePort &p, const QByteArray &) { p.deliver(HexBytes("E5"), 5); };
    bus->SndNke();
    EXPECT_TRUE(bus->WaitAck());
    EXPECT_EQ(bus->EchoesDropped, echoes);
}

// Answers a late meter still owes: the next frame goes out after the time they are due and
// after they have passed, never into them.
TEST_F(BusTest, FrameWaitsForTheAnswersStillOwed)
{
    bus->CommandPause = 0;
    bus->TimeOut = 100;
    const std::int64_t start = clock.tickMs();
    bus->OwedAnswersUntil = start + 300;
    port.deliver(HexBytes("E5"), 280);
    bus->SetAddress(1);
    bus->SndNke();
    ASSERT_EQ(port.writes.size(), 1u);
    EXPECT_GE(port.writes[0].tick - start, 280 + QuietLineMs(2400));
    EXPECT_EQ(port.pending(), 0);
    EXPECT_EQ(bus->OwedAnswersUntil, 0);

    // Once the time has passed nothing is waited for.
    bus->OwedAnswersUntil = clock.tickMs() - 1;
    const std::int64_t again = clock.tickMs();
    bus->SndNke();
    EXPECT_EQ(port.writes[1].tick, again);
}

// A program asked to close waits for nothing more on the line.
TEST_F(BusTest, CancelledBusWaitsForNothing)
{
    bus->TimeOut = 1000;
    bus->Cancelled = true;
    const std::int64_t start = clock.tickMs();
    EXPECT_FALSE(bus->ReceiveLongFrame());
    EXPECT_EQ(bus->LastError, FrameError::Cancelled);
    EXPECT_FALSE(bus->WaitAck());
    bus->WaitMs(5000);
    EXPECT_LE(clock.tickMs() - start, 20);
}

TEST_F(BusTest, LongFrameThatStopsShortKeepsItsStart)
{
    bus->TimeOut = 60;
    port.deliver(HexBytes("68 10 10 68 08 01"), 10);
    EXPECT_FALSE(bus->ReceiveLongFrame());
    EXPECT_EQ(bus->ExpectedLength, 0x10 + 4);
    EXPECT_EQ(frameBytes(2), HexBytes("68 10"));
    EXPECT_EQ(bus->LastError, FrameError::TooShort);
}

TEST_F(BusTest, ReceiveLongFrameToTakesAnyBuffer)
{
    std::uint8_t buffer[300] = {};
    QByteArray longest("\x68\xFF\xFF\x68", 4);
    longest += QByteArray(255, '\x01');
    longest += HexBytes("FF 16");
    port.deliver(longest, 5);
    EXPECT_TRUE(bus->ReceiveLongFrameTo(buffer));
    EXPECT_EQ(bus->BytesRead, 259);
    EXPECT_EQ(QByteArray(reinterpret_cast<char *>(buffer), longest.size()), longest);
}

TEST_F(BusTest, FlushDropsAtMost2000Bytes)
{
    port.deliver(QByteArray(2500, '\x33'));
    bus->Flush();
    EXPECT_EQ(bus->Available(), 500);
    bus->Flush();
    EXPECT_EQ(bus->Available(), 0);
    // What has not arrived yet is not dropped.
    port.deliver(HexBytes("E5"), 50);
    bus->Flush();
    EXPECT_EQ(port.pending(), 1);
    port.close();
    bus->Flush();
}

TEST_F(BusTest, WakeUpSendsTheBurstWithoutParityAndRestoresEven)
{
    const std::int64_t start = clock.tickMs();
    bus->WakeUp(3);
    EXPECT_EQ(port.calls, QStringList({"close", "parity none", "open", "write 3", "close", "parity even", "open"}));
    ASSERT_EQ(port.writes.size(), 1u);
    EXPECT_EQ(port.writes[0].bytes, HexBytes("55 55 55"));
    EXPECT_EQ(port.writes[0].parity, SerialPort::Parity::None);
    EXPECT_TRUE(port.isOpen());
    EXPECT_EQ(port.parity(), SerialPort::Parity::Even);
    EXPECT_GE(clock.tickMs() - start, 10500);
    EXPECT_EQ(bus->BytesWritten, 3);
}

TEST_F(BusTest, WakeUpWaitsInServedSlices)
{
    RecordingClock recording;
    bus->WakeUp(1);
    int slept = 0;
    for (const QString &step : recording.steps) {
        if (step.startsWith(QLatin1String("sleep"))) {
            const int ms = step.mid(6).toInt();
            EXPECT_LE(ms, 100);
            slept += ms;
        }
    }
    EXPECT_EQ(slept, 10500);
    EXPECT_EQ(recording.steps.count(QStringLiteral("events")), 20 + 20 * 5 + 1 + 1 + 5);
}

TEST_F(BusTest, WakeUpOfZeroLeavesThePortAlone)
{
    const std::int64_t start = clock.tickMs();
    bus->WakeUp(0);
    bus->WakeUp(-5);
    EXPECT_TRUE(port.calls.isEmpty());
    EXPECT_EQ(clock.tickMs(), start);
}

TEST_F(BusTest, WakeUpAboveTheBufferGoesOutInPieces)
{
    bus->WakeUp(2500);
    ASSERT_EQ(port.writes.size(), 3u);
    EXPECT_EQ(port.writes[0].bytes.size(), 1000);
    EXPECT_EQ(port.writes[1].bytes.size(), 1000);
    EXPECT_EQ(port.writes[2].bytes.size(), 500);
    EXPECT_EQ(port.written(), QByteArray(2500, '\x55'));
    EXPECT_EQ(bus->BytesWritten, 2500);
}

TEST_F(BusTest, WakeUpWhoseOpenFailsRestoresEvenParityAndStaysClosed)
{
    port.openResults = {false};
    const std::int64_t start = clock.tickMs();
    bus->WakeUp(10);
    EXPECT_EQ(port.calls, QStringList({"close", "parity none", "open failed", "parity even"}));
    EXPECT_FALSE(port.isOpen());
    EXPECT_EQ(clock.tickMs(), start);

    port.calls.clear();
    port.openResults = {true, false};
    bus->WakeUp(10);
    EXPECT_EQ(port.calls.last(), QStringLiteral("open failed"));
    EXPECT_FALSE(port.isOpen());
    EXPECT_EQ(port.parity(), SerialPort::Parity::Even);
}

TEST_F(BusTest, IdTextReadsTheIdentificationMostSignificantFirst)
{
    const QByteArray frame = HexBytes("68 0F 0F 68 08 01 72 78 56 34 12");
    std::memcpy(bus->Frame, frame.constData(), static_cast<size_t>(frame.size()));
    EXPECT_EQ(bus->IdText(), QStringLiteral("12345678"));
    EXPECT_TRUE(bus->IdIsNumeric());
    bus->Frame[7] = 0x0A;
    EXPECT_EQ(bus->IdText(), QStringLiteral("1234560A"));
    EXPECT_FALSE(bus->IdIsNumeric());
    bus->Frame[10] = 0xF2;
    bus->Frame[7] = 0x78;
    EXPECT_EQ(bus->IdText(), QStringLiteral("F2345678"));
    EXPECT_FALSE(bus->IdIsNumeric());
}

TEST_F(BusTest, FrameHookSeesFramesBothWays)
{
    QStringList seen;
    bus->FrameHook = [&](bool incoming, const std::uint8_t *data, int count) {
        seen << QStringLiteral("%1 %2").arg(incoming ? "in" : "out",
                                            QByteArray(reinterpret_cast<const char *>(data), count).toHex(' '));
    };
    bus->TimeOut = 50;
    port.onWrite = [](FakePort &p, const QByteArray &) { p.deliver(HexBytes("68 03 03 68 08 01 72 7B 16"), 10); };
    bus->SetAddress(1);
    bus->ReqUd2(0);
    EXPECT_TRUE(bus->ReceiveLongFrame());
    EXPECT_EQ(seen, QStringList({"out 10 7b 01 7c 16", "in 68 03 03 68 08 01 72 7b 16"}));
}

} // namespace

TEST(BusMilliseconds, ClampedInsteadOfWrapped)
{
    EXPECT_EQ(BusMilliseconds(65536), 65535);
    EXPECT_EQ(BusMilliseconds(70000), 65535);
    EXPECT_EQ(BusMilliseconds(-5), 0);
    EXPECT_EQ(BusMilliseconds(2500), 2500);
}
