// The bus transactions end to end: the real termios port on a pseudo-terminal, simulated
// meters on the other side, the real decoder on real meters' telegrams, real time with
// short time-outs.
#include "mbus/transactions.h"

#include "common/ini_file.h"
#include "mbus/termios_port.h"
#include "support/fake_port.h"
#include "support/fast_clock.h"
#include "support/qt_print.h"
#include "support/temp_data_folder.h"
#include "tools/meter_simulator/meter_simulator.h"
#include "telegrams.h"

#include <QFile>
#include <QThread>
#include <gtest/gtest.h>
#include <memory>

using namespace test_support;
using namespace meter_simulator;

namespace {

MeterFault Fault(MeterFaultMode mode, int tries = -1)
{
    MeterFault fault;
    fault.mode = mode;
    fault.tries = tries;
    return fault;
}

// Identification of the GWF telegram used below, as its label and the selection give it.
const char *const TelegramId = "00182007";

// The meters answer at once, but a loaded machine may hold either side back for a while: a
// meter that answers is given plenty of time. Only the silent meter waits the time-out out.
constexpr std::uint16_t AnswerTimeOutMs = 2000;
constexpr std::uint16_t SilenceTimeOutMs = 300;
// How long a test waits for the simulator to log what it received; only reached on failure.
constexpr int LogWaitMs = 10000;

class TransactionE2eTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        SKIP_WITHOUT_TELEGRAMS();
        telegram = RealTelegram(QStringLiteral("GWF-MTKcoder"));
        ASSERT_FALSE(telegram.isEmpty());
        settings.Repeat = 3;
        settings.Pause = 20;
        settings.Status = [this](const QString &text) { texts << text; };
    }

    void addMeter(int primaryAddress, const MeterFault &fault = MeterFault())
    {
        MeterConfig meter;
        meter.primaryAddress = primaryAddress;
        meter.telegrams = {telegram};
        meter.fault = fault;
        QString error;
        ASSERT_GE(sim.addMeter(meter, &error), 0) << error.toStdString();
    }

    // Starts the simulator and opens the station's side of the line with short timing.
    void connect(std::unique_ptr<TermiosPort> station = nullptr, int comNumber = 1)
    {
        QString error;
        ASSERT_TRUE(sim.start(&error)) << error.toStdString();
        port = station ? std::move(station) : std::make_unique<TermiosPort>(sim.slavePath());
        bus = std::make_unique<TMBUS>();
        ASSERT_TRUE(bus->Attach(port.get()));
        bus->DefinitionFile = &definitions;
        bus->SetPort(comNumber);
        bus->SetBaudrate(2400);
        bus->SetTimeout(AnswerTimeOutMs);
        bus->CommandPause = 10;
        ASSERT_TRUE(bus->Open()) << port->lastError().toStdString();
    }

    QList<ReceivedFrame> received(int count)
    {
        EXPECT_TRUE(sim.waitForReceived(count, LogWaitMs));
        return sim.received();
    }

    // The frames as "SND_NKE 5, selection, REQ_UD2 253" (short frames with their address).
    static QString describe(const QList<ReceivedFrame> &frames)
    {
        QStringList parts;
        for (const ReceivedFrame &f : frames) {
            switch (f.kind) {
            case RequestKind::SndNke:
                parts << QStringLiteral("SND_NKE %1").arg(quint8(f.bytes.at(2)));
                break;
            case RequestKind::ReqUd2:
                parts << QStringLiteral("REQ_UD2 %1").arg(quint8(f.bytes.at(2)));
                break;
            case RequestKind::Selection:
                parts << QStringLiteral("selection");
                break;
            default:
                parts << QStringLiteral("other");
                break;
            }
        }
        return parts.join(QStringLiteral(", "));
    }

    QByteArray frame(int count) const
    {
        return QByteArray(reinterpret_cast<const char *>(bus->Frame), count);
    }

    QByteArray telegram;
    IniFile definitions;
    MeterSimulator sim;
    std::unique_ptr<TermiosPort> port;
    std::unique_ptr<TMBUS> bus;
    TransactionSettings settings;
    QStringList texts;
};

TEST_F(TransactionE2eTest, SilentMeterGetsRepeatFramesThenIsNotResponding)
{
    // The station finds the simulator's line through section Ports of its own settings.
    TempDataFolder folder;
    QFile ini(folder.path(QStringLiteral("Tallymere.ini")));
    addMeter(5, Fault(MeterFaultMode::Silent));
    QString error;
    ASSERT_TRUE(sim.start(&error)) << error.toStdString();
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
    ini.write("[Ports]\n7=" + sim.slavePath().toUtf8() + "\n");
    ini.close();
    connect(std::make_unique<TermiosPort>(), 7);
    bus->SetTimeout(SilenceTimeOutMs);

    EXPECT_FALSE(SndNkeWithRepeat(*bus, 5, settings));
    EXPECT_EQ(texts, QStringList({"Sending SND_NKE - 1.try", "Sending SND_NKE - 2.try",
                                  "Sending SND_NKE - 3.try", "Device is not responding"}));
    EXPECT_EQ(describe(received(3)), QStringLiteral("SND_NKE 5, SND_NKE 5, SND_NKE 5"));
    EXPECT_EQ(bus->LastError, FrameError::TimeOut);
}

TEST_F(TransactionE2eTest, BadChecksumThenGoodAnswer)
{
    addMeter(5, Fault(MeterFaultMode::BadChecksum, 1));
    connect();

    ASSERT_TRUE(SndNkeWithRepeat(*bus, 5, settings));
    texts.clear();
    EXPECT_TRUE(ReqUd2WithRepeat(*bus, 5, false, settings));
    EXPECT_EQ(texts, QStringList({"Sending REQ_UD2 - 1.tray", "The response received",
                                  "Error in decoding the response", "Sending REQ_UD2 - 2.tray",
                                  "The response received"}));
    EXPECT_EQ(describe(received(3)), QStringLiteral("SND_NKE 5, REQ_UD2 5, REQ_UD2 5"));
    // The meter puts its own primary address into the A field (and so the checksum).
    EXPECT_EQ(frame(telegram.size()).mid(6, telegram.size() - 8), telegram.mid(6, telegram.size() - 8));
    EXPECT_EQ(bus->Id, QString::fromLatin1(TelegramId));
    EXPECT_EQ(bus->RecordCount, 2);
}

TEST_F(TransactionE2eTest, SecondaryMeterIsSelectedBeforeEveryTry)
{
    addMeter(0, Fault(MeterFaultMode::BadChecksum, 1));
    connect();
    bus->SecondaryAddress = QString::fromLatin1(TelegramId);
    settings.ReqUd2Text = ReqUd2StatusText::Dialog;

    EXPECT_TRUE(ReqUd2WithRepeat(*bus, 501, true, settings));
    EXPECT_EQ(texts, QStringList({"Sending REQ_UD2 1.tray", "The response received",
                                  "Error in decoding the response", "Sending REQ_UD2 2.tray",
                                  "The response received"}));
    const QList<ReceivedFrame> frames = received(4);
    EXPECT_EQ(describe(frames), QStringLiteral("selection, REQ_UD2 253, selection, REQ_UD2 253"));
    ASSERT_EQ(frames.size(), 4);
    EXPECT_EQ(frames[1].bytes.at(1), char(0x5B));
    EXPECT_EQ(bus->Address, 253);
    EXPECT_EQ(bus->RecordCount, 2);
    EXPECT_TRUE(sim.meterState(0).selected);
}

TEST_F(TransactionE2eTest, LateAnswerIsDroppedByTheNextTrysFlush)
{
    addMeter(0);
    connect();
    bus->SecondaryAddress = QString::fromLatin1(TelegramId);
    settings.Repeat = 2;
    // Once the first selection is answered, the meter's next answer (to REQ_UD2) comes late:
    // after the time-out, while the second try's selection settles. The settle second is the
    // whole window, so the answer aims at its middle and either side may lag by half of it.
    constexpr std::uint16_t timeOutMs = 1000;
    bus->SetTimeout(timeOutMs);
    bool armed = false;
    bus->FrameHook = [&](bool incoming, const std::uint8_t *, int) {
        if (incoming && !armed) {
            armed = true;
            MeterFault late = Fault(MeterFaultMode::Late, 1);
            late.lateMs = timeOutMs + SelectionSettleMs / 2;
            sim.setFault(0, late);
        }
    };

    EXPECT_TRUE(ReqUd2WithRepeat(*bus, 501, false, settings));
    EXPECT_EQ(texts, QStringList({"Sending REQ_UD2 - 1.tray", "Sending REQ_UD2 - 2.tray",
                                  "The response received"}));
    const QList<ReceivedFrame> frames = received(4);
    EXPECT_EQ(describe(frames), QStringLiteral("selection, REQ_UD2 253, selection, REQ_UD2 253"));
    // The late telegram was on the line before the second REQ_UD2 went out...
    ASSERT_TRUE(sim.waitForSent(4, LogWaitMs));
    const QList<SentBurst> bursts = sim.sent();
    ASSERT_EQ(frames.size(), 4);
    QList<std::int64_t> telegramTimes;
    for (const SentBurst &burst : bursts) {
        if (burst.bytes.size() == telegram.size())
            telegramTimes << burst.atUs;
    }
    ASSERT_EQ(telegramTimes.size(), 2);
    EXPECT_GT(telegramTimes[0], frames[2].atUs);
    EXPECT_LT(telegramTimes[0], frames[3].atUs);
    // ...and was dropped: the answer read is the fresh one and nothing is left over.
    QThread::msleep(50);
    EXPECT_EQ(bus->Available(), 0);
    EXPECT_EQ(bus->Id, QString::fromLatin1(TelegramId));
}

TEST_F(TransactionE2eTest, WakeUpBurstCrossesTheRealPort)
{
    addMeter(5);
    connect();
    {
        // The burst's ten seconds of settling are skipped; the bytes still cross the line.
        FastClock fast;
        bus->WakeUp(1500);
    }
    EXPECT_TRUE(port->isOpen());
    EXPECT_EQ(port->parity(), SerialPort::Parity::Even);
    for (int i = 0; i < LogWaitMs / 10 && sim.wakeUpBytes() < 1500; ++i)
        QThread::msleep(10);
    EXPECT_EQ(sim.wakeUpBytes(), 1500);
    EXPECT_EQ(bus->BytesWritten, 1500);
    EXPECT_TRUE(SndNkeWithRepeat(*bus, 5, settings));
}

} // namespace
