// The two bus transactions on a scripted meter behind the fake port, on the fast clock:
// tries, status texts, address paths, selections before every try, pauses and flushing.
#include "mbus/transactions.h"

#include "common/ini_file.h"
#include "mbus/frames.h"
#include "support/fake_port.h"
#include "support/fast_clock.h"
#include "support/qt_print.h"
#include "telegrams.h"

#include <gtest/gtest.h>
#include <deque>
#include <memory>

using namespace test_support;

namespace {

// With a changed checksum byte the frame is whole on the line but does not decode.
QByteArray WithBadChecksum(QByteArray frame)
{
    frame[frame.size() - 2] = static_cast<char>(frame[frame.size() - 2] + 1);
    return frame;
}

// The frame with bytes from `offset` replaced and its checksum made right again: a real
// telegram as the meter at another address (A field, offset 5) or with another
// identification (offset 7, least significant byte first) would send it.
QByteArray Patched(QByteArray frame, int offset, const QByteArray &bytes)
{
    frame.replace(offset, bytes.size(), bytes);
    frame[frame.size() - 2] = static_cast<char>(FrameChecksum(
        reinterpret_cast<const std::uint8_t *>(frame.constData()) + 4, static_cast<int>(frame.size()) - 6));
    return frame;
}

QByteArray Meter5Telegram()
{
    return Patched(RealTelegram(QStringLiteral("GWF-MTKcoder")), 5, HexBytes("05"));
}

// A well-formed answer with an unknown CI: the decoder takes its identification and then
// refuses it.
QByteArray UnknownCiAnswer(const char *idWireOrder)
{
    QByteArray user = HexBytes("08 FD 99") + HexBytes(idWireOrder);
    QByteArray frame = HexBytes("68") + char(user.size()) + char(user.size()) + HexBytes("68") + user;
    frame += char(FrameChecksum(reinterpret_cast<const std::uint8_t *>(user.constData()),
                                static_cast<int>(user.size())));
    return frame + HexBytes("16");
}

// One meter as the fake port's far end: acknowledges SND_NKE at its primary address,
// answers a selection of its secondary address, and answers REQ_UD2 at its primary
// address or at 253 while selected, one scripted answer per request.
struct ScriptedMeter {
    std::uint8_t primary = 5;
    QString secondary = QStringLiteral("12345678");
    bool acknowledges = true;
    QByteArray selectionAnswer = QByteArray(1, char(0xE5));
    std::deque<QByteArray> answers;    // empty entry: silence; the last one repeats
    std::int64_t answerDelayMs = 10;
    bool selected = false;
    int requests = 0;
    int selections = 0;

    void attach(FakePort &port)
    {
        port.onWrite = [this](FakePort &p, const QByteArray &frame) { hear(p, frame); };
    }

    void hear(FakePort &port, const QByteArray &frame)
    {
        const auto byte = [&](int i) { return static_cast<std::uint8_t>(frame.at(i)); };
        if (byte(0) == 0x10) {
            const bool forMe = byte(2) == primary || (byte(2) == 253 && selected) || byte(2) == 254;
            if (!forMe)
                return;
            if (byte(1) == 0x40 && acknowledges) {
                port.deliver(QByteArray(1, char(0xE5)), answerDelayMs);
            } else if ((byte(1) == 0x7B || byte(1) == 0x5B) && !answers.empty()) {
                ++requests;
                const QByteArray answer = answers.front();
                if (answers.size() > 1)
                    answers.pop_front();
                if (!answer.isEmpty())
                    port.deliver(answer, answerDelayMs);
            }
        } else if (frame.size() == 17 && byte(6) == 0x52) {
            ++selections;
            const QString id = QString::asprintf("%02X%02X%02X%02X", byte(10), byte(9), byte(8), byte(7));
            selected = id == secondary.rightJustified(8, QLatin1Char('0'));
            if (selected && !selectionAnswer.isEmpty())
                port.deliver(selectionAnswer, answerDelayMs);
        }
    }
};

class TransactionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        bus = std::make_unique<TMBUS>();
        bus->Attach(&port);
        bus->DefinitionFile = &definitions;
        bus->TimeOut = 200;
        bus->CommandPause = 20;
        port.open();
        meter.attach(port);
        settings.Repeat = 3;
        settings.Pause = 30;
        settings.Status = [this](const QString &text) {
            texts << text;
            textTicks.push_back(clock.tickMs());
        };
    }

    QStringList writtenHex() const
    {
        QStringList frames;
        for (const FakePort::Write &w : port.writes)
            frames << QString::fromLatin1(w.bytes.toHex(' ').toUpper());
        return frames;
    }

    FastClock clock;
    FakePort port;
    IniFile definitions;
    ScriptedMeter meter;
    std::unique_ptr<TMBUS> bus;
    TransactionSettings settings;
    QStringList texts;
    std::vector<std::int64_t> textTicks;
};

const char *const SndNke5 = "10 40 05 45 16";
const char *const Select12345678 = "68 0B 0B 68 53 FD 52 78 56 34 12 FF FF FF FF B2 16";

TEST(MeterPathOf, PrimaryUpTo254SecondaryFrom501)
{
    const struct { int address; MeterPath path; } cases[] = {
        {-1, MeterPath::Invalid}, {0, MeterPath::Primary}, {1, MeterPath::Primary},
        {250, MeterPath::Primary}, {254, MeterPath::Primary}, {255, MeterPath::Invalid},
        {300, MeterPath::Invalid}, {500, MeterPath::Invalid}, {501, MeterPath::Secondary},
        {999, MeterPath::Secondary},
    };
    for (const auto &c : cases)
        EXPECT_EQ(MeterPathOf(c.address), c.path) << c.address;
}

TEST_F(TransactionTest, SndNkeAnsweredOnTheFirstTry)
{
    EXPECT_TRUE(SndNkeWithRepeat(*bus, 5, settings));
    EXPECT_EQ(texts, QStringList({"Sending SND_NKE - 1.try", "Received response E5"}));
    EXPECT_EQ(writtenHex(), QStringList({SndNke5}));
    EXPECT_EQ(bus->Address, 5);
    // 100 ms of quiet and the command pause come between the text and the frame.
    EXPECT_GE(port.writes[0].tick - textTicks[0], 100 + 20);
}

TEST_F(TransactionTest, SilentMeterFailsAfterRepeatTries)
{
    meter.acknowledges = false;
    EXPECT_FALSE(SndNkeWithRepeat(*bus, 5, settings));
    EXPECT_EQ(texts, QStringList({"Sending SND_NKE - 1.try", "Sending SND_NKE - 2.try",
                                  "Sending SND_NKE - 3.try", "Device is not responding"}));
    EXPECT_EQ(writtenHex(), QStringList({SndNke5, SndNke5, SndNke5}));
    EXPECT_EQ(bus->LastError, FrameError::TimeOut);
}

// A device that goes away mid-conversation ends the transaction after the try it broke,
// at once: no further try can reach the meter, and each would cost a whole time-out.
TEST_F(TransactionTest, LostPortEndsBothTransactionsAfterTheBrokenTry)
{
    port.onWrite = [](FakePort &p, const QByteArray &) { p.loseDevice(QStringLiteral("/dev/ttyUSB0: Input/output error")); };
    const std::int64_t start = clock.tickMs();
    EXPECT_FALSE(SndNkeWithRepeat(*bus, 5, settings));
    EXPECT_EQ(texts, QStringList({"Sending SND_NKE - 1.try", "Device is not responding"}));
    EXPECT_EQ(bus->LastError, FrameError::PortLost);
    EXPECT_TRUE(bus->PortLost());
    EXPECT_LT(clock.tickMs() - start, 100 + 20 + bus->TimeOut);

    texts.clear();
    EXPECT_FALSE(ReqUd2WithRepeat(*bus, 5, false, settings));
    EXPECT_EQ(texts, QStringList({"Device is not responding"}));
    EXPECT_EQ(writtenHex().size(), 1);
    EXPECT_EQ(PortLostText(&port, false), "Error: The serial port was lost: /dev/ttyUSB0: Input/output error");
}

TEST_F(TransactionTest, WrongAcknowledgeByteIsAFailedTry)
{
    meter.acknowledges = false;
    port.onWrite = [](FakePort &p, const QByteArray &) { p.deliver(HexBytes("A2"), 5); };
    settings.Repeat = 2;
    EXPECT_FALSE(SndNkeWithRepeat(*bus, 5, settings));
    EXPECT_EQ(port.writes.size(), 2u);
}

TEST_F(TransactionTest, RepeatZeroSendsNothing)
{
    settings.Repeat = 0;
    EXPECT_FALSE(SndNkeWithRepeat(*bus, 5, settings));
    EXPECT_FALSE(ReqUd2WithRepeat(*bus, 5, false, settings));
    EXPECT_EQ(texts, QStringList({"Device is not responding", "Device is not responding"}));
    EXPECT_TRUE(port.writes.empty());
}

TEST_F(TransactionTest, AddressesOutsideBothRangesFailAtOnce)
{
    for (int address : {-1, -256, 255, 256, 261, 500}) {
        texts.clear();
        const std::int64_t start = clock.tickMs();
        EXPECT_FALSE(SndNkeWithRepeat(*bus, address, settings)) << address;
        EXPECT_EQ(bus->LastError, FrameError::BadAddress);
        EXPECT_FALSE(ReqUd2WithRepeat(*bus, address, false, settings)) << address;
        EXPECT_EQ(bus->LastError, FrameError::BadAddress);
        EXPECT_EQ(texts, QStringList({"Device is not responding", "Device is not responding"})) << address;
        EXPECT_EQ(clock.tickMs(), start) << address;
    }
    EXPECT_TRUE(port.writes.empty());
    EXPECT_TRUE(port.calls.filter(QStringLiteral("write")).isEmpty());
}

TEST_F(TransactionTest, EdgesOfThePrimaryRangeGoToTheirOwnAddress)
{
    meter.acknowledges = false;
    settings.Repeat = 1;
    SndNkeWithRepeat(*bus, 0, settings);
    SndNkeWithRepeat(*bus, 254, settings);
    EXPECT_EQ(writtenHex(), QStringList({"10 40 00 40 16", "10 40 FE 3E 16"}));
}

TEST_F(TransactionTest, SecondaryMeterIsSelectedInsteadOfReset)
{
    bus->SecondaryAddress = QStringLiteral("12345678");
    // Any byte answers a selection: two selected meters would garble the E5.
    meter.selectionAnswer = HexBytes("A2");
    EXPECT_TRUE(SndNkeWithRepeat(*bus, 501, settings));
    EXPECT_EQ(texts, QStringList({"Sending SND_NKE - 1.try", "Received response E5"}));
    EXPECT_EQ(writtenHex(), QStringList({Select12345678}));
    EXPECT_EQ(bus->Address, 253);
    // The meter gets its second to settle before anything else happens.
    EXPECT_GE(textTicks[1] - port.writes[0].tick, 1000);
}

TEST_F(TransactionTest, SilentSecondaryMeterWaitsAfterEverySelection)
{
    bus->SecondaryAddress = QStringLiteral("87654321");
    const std::int64_t start = clock.tickMs();
    EXPECT_FALSE(SndNkeWithRepeat(*bus, 600, settings));
    EXPECT_EQ(texts, QStringList({"Sending SND_NKE - 1.try", "Sending SND_NKE - 2.try",
                                  "Sending SND_NKE - 3.try", "Device is not responding"}));
    ASSERT_EQ(port.writes.size(), 3u);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(port.writes[i].bytes, HexBytes("68 0B 0B 68 53 FD 52 21 43 65 87 FF FF FF FF EE 16"));
    EXPECT_GE(clock.tickMs() - start, 3 * (1000 + 200));
    EXPECT_EQ(bus->SecondaryAddress, QStringLiteral("87654321"));
}

TEST_F(TransactionTest, UnusableSecondaryAddressSendsNothing)
{
    for (const char *text : {"", "-5", "123456789", "12 45"}) {
        bus->SecondaryAddress = QString::fromLatin1(text);
        EXPECT_FALSE(SndNkeWithRepeat(*bus, 501, settings)) << text;
        EXPECT_FALSE(ReqUd2WithRepeat(*bus, 501, false, settings)) << text;
        EXPECT_EQ(bus->LastError, FrameError::BadAddress) << text;
    }
    EXPECT_TRUE(port.writes.empty());
}

TEST_F(TransactionTest, SndNkeFiveTriesTriesFiveTimes)
{
    meter.acknowledges = false;
    QStringList shown;
    EXPECT_FALSE(SndNkeFiveTries(*bus, 5, [&](const QString &t) { shown << t; }));
    EXPECT_EQ(port.writes.size(), 5u);
    EXPECT_EQ(shown.last(), QStringLiteral("Device is not responding"));
    EXPECT_EQ(shown.at(4), QStringLiteral("Sending SND_NKE - 5.try"));
}

TEST_F(TransactionTest, ReqUd2WithoutAnswerShowsOnlyTheTryTexts)
{
    settings.ReqUd2Text = ReqUd2StatusText::Dialog;
    EXPECT_FALSE(ReqUd2WithRepeat(*bus, 5, true, settings));
    EXPECT_EQ(texts, QStringList({"Sending REQ_UD2 1.tray", "Sending REQ_UD2 2.tray",
                                  "Sending REQ_UD2 3.tray", "Device is not responding"}));
    // The caller's FCB goes to every try.
    EXPECT_EQ(writtenHex(), QStringList({"10 5B 05 60 16", "10 5B 05 60 16", "10 5B 05 60 16"}));
}

TEST_F(TransactionTest, ReqUd2ReadsAndDecodesARealTelegram)
{
    SKIP_WITHOUT_TELEGRAMS();
    const QByteArray telegram = Meter5Telegram();
    meter.answers = {telegram};
    std::int64_t doneAt = 0;
    bus->FrameHook = [&](bool incoming, const std::uint8_t *, int) {
        if (incoming)
            doneAt = clock.tickMs();
    };
    EXPECT_TRUE(ReqUd2WithRepeat(*bus, 5, false, settings));
    EXPECT_EQ(texts, QStringList({"Sending REQ_UD2 - 1.tray", "The response received"}));
    EXPECT_EQ(writtenHex(), QStringList({"10 7B 05 80 16"}));
    EXPECT_EQ(QByteArray(reinterpret_cast<const char *>(bus->Frame), telegram.size()), telegram);
    EXPECT_EQ(bus->Id, QStringLiteral("00182007"));
    EXPECT_EQ(bus->RecordCount, 2);
    // The pause and the command pause before the frame, the pause again after the answer.
    EXPECT_GE(port.writes[0].tick - textTicks[0], 30 + 20);
    EXPECT_GE(clock.tickMs() - doneAt, 30);
}

TEST_F(TransactionTest, BadChecksumThenGoodAnswer)
{
    SKIP_WITHOUT_TELEGRAMS();
    const QByteArray telegram = Meter5Telegram();
    meter.answers = {WithBadChecksum(telegram), telegram};
    EXPECT_TRUE(ReqUd2WithRepeat(*bus, 5, false, settings));
    EXPECT_EQ(texts, QStringList({"Sending REQ_UD2 - 1.tray", "The response received",
                                  "Error in decoding the response", "Sending REQ_UD2 - 2.tray",
                                  "The response received"}));
    EXPECT_EQ(meter.requests, 2);
}

TEST_F(TransactionTest, LateAnswerIsDroppedByTheNextTrysFlush)
{
    SKIP_WITHOUT_TELEGRAMS();
    const QByteArray late = RealTelegram(QStringLiteral("frame2"));
    const QByteArray onTime = Meter5Telegram();
    int request = 0;
    // The first answer comes just after the master has stopped waiting for it.
    port.onWrite = [&](FakePort &p, const QByteArray &frame) {
        if (frame.at(0) != 0x10)
            return;
        ++request;
        p.deliver(request == 1 ? late : onTime, request == 1 ? 200 + 3 : 10);
    };
    EXPECT_TRUE(ReqUd2WithRepeat(*bus, 5, false, settings));
    EXPECT_EQ(request, 2);
    EXPECT_EQ(QByteArray(reinterpret_cast<const char *>(bus->Frame), onTime.size()), onTime);
    EXPECT_EQ(bus->Id, QStringLiteral("00182007"));
    EXPECT_EQ(port.pending(), 0);
}

// After a try that saw bytes which answer nothing, the next try goes out only once the
// line has been quiet, so it is not sent into the rest of what is still coming; a try that
// saw nothing, or a clean frame the decoder refuses, keeps its timing.
TEST_F(TransactionTest, TryThatSawNoAnswerLeavesTheLineToGoQuiet)
{
    SKIP_WITHOUT_TELEGRAMS();
    const QByteArray good = Meter5Telegram();
    QByteArray otherControl = Patched(good, 4, HexBytes("53"));
    const struct {
        const char *what;
        QByteArray first;
        bool unsettled;
    } cases[] = {
        {"wrong first byte", HexBytes("12 34 56 78"), true},
        {"cut short", good.left(20), true},
        {"another meter", Patched(good, 5, HexBytes("01")), true},
        {"bad checksum", WithBadChecksum(good), true},
        {"bad stop byte", Patched(good, int(good.size()) - 1, HexBytes("15")), true},
        {"clean frame of another kind", otherControl, false},
        {"nothing", QByteArray(), false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        port.writes.clear();
        bus->LineUnsettled = false;
        settings.Repeat = 1;
        meter.answers = {c.first};
        EXPECT_FALSE(ReqUd2WithRepeat(*bus, 5, false, settings));
        EXPECT_EQ(bus->LineUnsettled, c.unsettled);

        // The next try (here of the next transaction) waits for the quiet line or not.
        meter.answers = {good};
        const std::int64_t before = clock.tickMs();
        EXPECT_TRUE(ReqUd2WithRepeat(*bus, 5, false, settings));
        ASSERT_EQ(port.writes.size(), 2u);
        const std::int64_t gap = port.writes[1].tick - before;
        if (c.unsettled)
            EXPECT_GE(gap, 30 + 20 + QuietLineMs(2400));
        else
            EXPECT_LE(gap, 30 + 20 + 5);
    }
}

// A garbled answer whose rest keeps coming for 400 ms: the second try goes out after it
// ended and the line stayed quiet, not into it, and gets its answer.
TEST_F(TransactionTest, NextTryWaitsForTheEndOfAGarbledAnswer)
{
    SKIP_WITHOUT_TELEGRAMS();
    const QByteArray good = Meter5Telegram();
    int request = 0;
    std::int64_t garbleEnd = 0;
    port.onWrite = [&](FakePort &p, const QByteArray &frame) {
        if (frame.at(0) != 0x10)
            return;
        if (++request == 1) {
            for (int at = 10; at <= 400; at += 10)
                p.deliver(HexBytes("2A 2A"), at);
            garbleEnd = clock.tickMs() + 400;
        } else {
            p.deliver(good, 10);
        }
    };
    EXPECT_TRUE(ReqUd2WithRepeat(*bus, 5, false, settings));
    EXPECT_EQ(request, 2);
    ASSERT_EQ(port.writes.size(), 2u);
    EXPECT_GE(port.writes[1].tick, garbleEnd + QuietLineMs(2400));
    EXPECT_EQ(bus->Id, QStringLiteral("00182007"));

    // SND_NKE answered by a wrong byte in a stream of them: the same.
    request = 0;
    port.writes.clear();
    port.onWrite = [&](FakePort &p, const QByteArray &) {
        if (++request == 1) {
            for (int at = 5; at <= 305; at += 10)
                p.deliver(HexBytes("A2"), at);
            garbleEnd = clock.tickMs() + 305;
        } else {
            p.deliver(HexBytes("E5"), 10);
        }
    };
    EXPECT_TRUE(SndNkeWithRepeat(*bus, 5, settings));
    ASSERT_EQ(port.writes.size(), 2u);
    EXPECT_GE(port.writes[1].tick, garbleEnd + QuietLineMs(2400));
}

// The answer of the meter at 1 (late for its own request) reaches the master while it asks
// the meter at 5: never decoded as meter 5's.
TEST_F(TransactionTest, AnswerFromAnotherMeterIsNoAnswer)
{
    SKIP_WITHOUT_TELEGRAMS();
    const QByteArray other = RealTelegram(QStringLiteral("GWF-MTKcoder"));
    meter.answers = {other, Meter5Telegram()};
    EXPECT_TRUE(ReqUd2WithRepeat(*bus, 5, false, settings));
    EXPECT_EQ(meter.requests, 2);
    EXPECT_EQ(bus->Frame[5], 5);

    meter.answers = {other};
    meter.requests = 0;
    texts.clear();
    EXPECT_FALSE(ReqUd2WithRepeat(*bus, 5, false, settings));
    EXPECT_EQ(meter.requests, 3);
    EXPECT_EQ(bus->LastError, FrameError::WrongSender);
    EXPECT_EQ(texts.last(), QStringLiteral("Device is not responding"));
    EXPECT_FALSE(texts.contains(QStringLiteral("The response received")));
}

// A meter late by more than two tries' time-outs answers the first SND_NKE during the third
// try, and still owes the acknowledges of the second and third (its lateness varying a
// little). They must not answer for the next meter, which is not on the bus at all.
TEST_F(TransactionTest, SlowMetersOwedAcknowledgesNeverAnswerForTheNextMeter)
{
    int request = 0;
    std::vector<std::int64_t> owedAt;
    port.onWrite = [&](FakePort &p, const QByteArray &frame) {
        if (static_cast<std::uint8_t>(frame.at(2)) != 5)
            return;
        const std::int64_t late = ++request == 1 ? 700 : 650;
        p.deliver(HexBytes("E5"), late);
        if (request > 1)
            owedAt.push_back(clock.tickMs() + late);
    };
    EXPECT_TRUE(SndNkeWithRepeat(*bus, 5, settings));
    EXPECT_EQ(request, 3);

    texts.clear();
    EXPECT_FALSE(SndNkeWithRepeat(*bus, 6, settings));
    EXPECT_EQ(texts.last(), QStringLiteral("Device is not responding"));
    ASSERT_EQ(owedAt.size(), 2u);
    ASSERT_EQ(port.writes.size(), 6u);
    EXPECT_GE(port.writes[3].tick, owedAt[1] + QuietLineMs(2400));
    EXPECT_EQ(port.pending(), 0);
}

// A meter answering every REQ_UD2 late: its answer to the first try comes during the
// second and is taken; the one it owes to the second try (the same telegram, its frame count
// bit being the same) would come during the request for its next telegram. That request
// goes out only after it, and the next telegram is the meter's second one.
TEST_F(TransactionTest, LateMetersRepeatNeverPassesForItsNextTelegram)
{
    SKIP_WITHOUT_TELEGRAMS();
    const QByteArray first = Meter5Telegram();
    const QByteArray second = Patched(RealTelegram(QStringLiteral("frame2")), 5, HexBytes("05"));
    std::int64_t lastFirstAt = 0;
    port.onWrite = [&](FakePort &p, const QByteArray &frame) {
        // The caller's first frame goes out with C field 0x7B, the next with 0x5B.
        const bool next = static_cast<std::uint8_t>(frame.at(1)) == 0x5B;
        p.deliver(next ? second : first, 350);
        if (!next)
            lastFirstAt = clock.tickMs() + 350;
    };
    EXPECT_TRUE(ReqUd2WithRepeat(*bus, 5, false, settings));
    EXPECT_EQ(QByteArray(reinterpret_cast<const char *>(bus->Frame), first.size()), first);
    const QByteArray previous(reinterpret_cast<const char *>(bus->Frame), first.size());

    EXPECT_TRUE(ReqUd2WithRepeat(*bus, 5, true, settings, previous));
    EXPECT_EQ(QByteArray(reinterpret_cast<const char *>(bus->Frame), second.size()), second);
    ASSERT_EQ(port.writes.size(), 4u);
    EXPECT_EQ(port.writes[2].bytes, HexBytes("10 5B 05 60 16"));
    EXPECT_GE(port.writes[2].tick, lastFirstAt + QuietLineMs(2400));
}

// The meter's previous telegram again after the frame count bit was toggled is the late
// repeat of an earlier request, never its next telegram: passed over, and the try listens on.
TEST_F(TransactionTest, PreviousTelegramAgainIsNoNewTelegram)
{
    SKIP_WITHOUT_TELEGRAMS();
    const QByteArray first = Meter5Telegram();
    const QByteArray second = Patched(RealTelegram(QStringLiteral("frame2")), 5, HexBytes("05"));
    const struct {
        const char *what;
        QList<QList<QByteArray>> answers;   // per request, the frames in turn
        bool read;
        int requests;
    } cases[] = {
        {"only the repeat", {{first}, {first}}, false, 2},
        {"the repeat, then the new telegram within the try", {{first, second}}, true, 1},
        {"the repeat, the new telegram on the retry", {{first}, {second}}, true, 2},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        settings.Repeat = 2;
        texts.clear();
        int request = 0;
        port.onWrite = [&](FakePort &p, const QByteArray &) {
            const QList<QByteArray> &frames = c.answers.at(std::min<qsizetype>(request++, c.answers.size() - 1));
            for (int i = 0; i < frames.size(); ++i)
                p.deliver(frames.at(i), 10 + 60 * i);
        };
        EXPECT_EQ(ReqUd2WithRepeat(*bus, 5, true, settings, first), c.read);
        EXPECT_EQ(request, c.requests);
        if (c.read) {
            EXPECT_EQ(QByteArray(reinterpret_cast<const char *>(bus->Frame), second.size()), second);
        } else {
            EXPECT_EQ(bus->LastError, FrameError::Repeated);
            EXPECT_FALSE(texts.contains(QStringLiteral("The response received")));
        }
        bus->Flush();
        bus->OwedAnswersUntil = 0;
        bus->LineUnsettled = false;
    }
    // Without a telegram before it, the same bytes are an answer like any other.
    port.onWrite = [&](FakePort &p, const QByteArray &) { p.deliver(first, 10); };
    EXPECT_TRUE(ReqUd2WithRepeat(*bus, 5, true, settings));
}

// A program asked to close sends nothing more; the transaction says so.
TEST_F(TransactionTest, CancelledBusMakesNoTry)
{
    bus->Cancelled = true;
    EXPECT_FALSE(SndNkeWithRepeat(*bus, 5, settings));
    EXPECT_EQ(bus->LastError, FrameError::Cancelled);
    EXPECT_FALSE(ReqUd2WithRepeat(*bus, 5, false, settings));
    EXPECT_EQ(bus->LastError, FrameError::Cancelled);
    EXPECT_TRUE(port.writes.empty());
}

TEST_F(TransactionTest, SecondaryMeterIsSelectedBeforeEveryTry)
{
    SKIP_WITHOUT_TELEGRAMS();
    const QByteArray telegram = Patched(Meter5Telegram(), 7, HexBytes("78 56 34 12"));
    bus->SecondaryAddress = QStringLiteral("12345678");
    // The first answer is whole but names another meter, so it is no answer; the second
    // try must still select the meter the call started with.
    meter.answers = {UnknownCiAnswer("11 11 11 11"), telegram};
    EXPECT_TRUE(ReqUd2WithRepeat(*bus, 777, true, settings));
    EXPECT_EQ(writtenHex(), QStringList({Select12345678, "10 5B FD 58 16", Select12345678, "10 5B FD 58 16"}));
    EXPECT_EQ(texts, QStringList({"Sending REQ_UD2 - 1.tray", "Sending REQ_UD2 - 2.tray",
                                  "The response received"}));
    EXPECT_EQ(bus->Id, QStringLiteral("12345678"));
    EXPECT_EQ(bus->Address, 253);
    // Each REQ_UD2 follows its selection by the settle time.
    EXPECT_GE(port.writes[1].tick - port.writes[0].tick, 1000);
    EXPECT_GE(port.writes[3].tick - port.writes[2].tick, 1000);
}

TEST_F(TransactionTest, FailedSecondaryReadKeepsTheStartingAddress)
{
    bus->SecondaryAddress = QStringLiteral("12345678");
    meter.answers = {UnknownCiAnswer("11 11 11 11")};
    EXPECT_FALSE(ReqUd2WithRepeat(*bus, 501, false, settings));
    EXPECT_EQ(meter.selections, 3);
    EXPECT_EQ(bus->SecondaryAddress, QStringLiteral("12345678"));
    ASSERT_EQ(port.writes.size(), 6u);
    for (int i = 0; i < 6; i += 2)
        EXPECT_EQ(port.writes[i].bytes, HexBytes(Select12345678)) << i;
}

TEST_F(TransactionTest, UnansweredSelectionShowsNoRequestText)
{
    bus->SecondaryAddress = QStringLiteral("12345678");
    meter.selectionAnswer.clear();
    meter.answers = {HexBytes("68 03 03 68 08 FD 72 6F 16")};
    EXPECT_FALSE(ReqUd2WithRepeat(*bus, 501, false, settings));
    EXPECT_EQ(texts, QStringList({"Device is not responding"}));
    EXPECT_EQ(writtenHex(), QStringList({Select12345678, Select12345678, Select12345678}));
}

// A refused open names a group to join only when users are meant to join it; the owner
// of any other device (root above all) is no group to give a user: the administrator is.
TEST(PortOpenFailure, RefusedPermissionAdvisesByTheDevicesGroup)
{
    struct Case {
        const char *group;    // owner of the device file; empty: not a refused permission
        const char *advice;   // what follows the port's reason, empty for nothing
    };
    const Case cases[] = {
        {"dialout", " - the user must be in group dialout"},
        {"uucp", " - the user must be in group uucp"},
        {"tty", " - ask the administrator for access to the device"},
        {"root", " - ask the administrator for access to the device"},
        {"disk", " - ask the administrator for access to the device"},
        {"alice", " - ask the administrator for access to the device"},
        {"1234", " - ask the administrator for access to the device"},
        {"Dialout", " - ask the administrator for access to the device"},
        {"", ""},
    };
    for (const Case &c : cases) {
        FakePort port;
        port.openResults = {false};
        port.openError = QStringLiteral("/dev/ttyS0: Permission denied");
        port.openErrorGroup = QString::fromUtf8(c.group);
        EXPECT_FALSE(port.open());
        const QString reason = QStringLiteral("/dev/ttyS0: Permission denied") + QString::fromUtf8(c.advice);
        EXPECT_EQ(PortFailureReason(&port, false), reason) << c.group;
        EXPECT_EQ(PortFailureReason(&port, true), reason) << c.group;
        EXPECT_EQ(PortOpenFailureText(&port, false), "Error: The serial port can not be opened: " + reason) << c.group;
    }
}

} // namespace
