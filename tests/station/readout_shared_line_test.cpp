// A readout whose line another program holds when the net is due (a second station on the
// same adapter): the run waits for the line within a bound, reads once it is free, and a
// line that stays taken costs only that net, with the owner named in every error.
#include "station/readout_engine.h"

#include "common/ini_file.h"
#include "fast_clock.h"
#include "mbus/bus.h"
#include "mbus/termios_port.h"
#include "recording_station_ui.h"
#include "scaled_clock.h"
#include "station/configuration.h"
#include "station/error_record.h"
#include "support/test_files.h"
#include "telegrams.h"
#include "temp_data_folder.h"
#include "tools/meter_simulator/hex_file.h"
#include "tools/meter_simulator/meter_simulator.h"

#include <QTimer>
#include <gtest/gtest.h>
#include <memory>
#include <unistd.h>

using namespace test_support;
using namespace station;
using namespace meter_simulator;

namespace {

class StopListener : public ReadoutListener {
public:
    bool stop = false;
    bool stopRequested() override { return stop; }
};

const char kSettings[] =
    "[Options]\r\nNets=1\r\n"
    "[NET_001]\r\nName=Shared\r\nPort=1\r\nBaudrate=2400\r\nRepeat=2\r\nCommandPause=20\r\n"
    "NKEToUD2Pause=0\r\nMBusDevices=1-2\r\nTimeOut=1000\r\n"
    "[NET_001_DEV_001]\r\nEnabled=1\r\nName=One\r\nMBusAddress=1\r\nNumberOfValues=1\r\n"
    "[NET_001_DEV_001_VAL_01]\r\nName=Volume\r\n"
    "[NET_001_DEV_002]\r\nEnabled=1\r\nName=Two\r\nMBusAddress=2\r\nNumberOfValues=1\r\n"
    "[NET_001_DEV_002_VAL_01]\r\nName=Volume\r\n";

class SharedLineTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        SKIP_WITHOUT_TELEGRAMS();
        for (int address = 1; address <= 2; ++address) {
            MeterConfig meter;
            meter.primaryAddress = address;
            QByteArray telegram;
            ASSERT_TRUE(ReadHexFile(TelegramsDir() + "/test-frames/GWF-MTKcoder.hex", telegram));
            meter.telegrams << telegram;
            QString error;
            ASSERT_GE(sim.addMeter(meter, &error), 0) << error.toStdString();
        }
        QString error;
        ASSERT_TRUE(sim.start(&error)) << error.toStdString();
        writeFile(folder.path("Tallymere.ini"), kSettings);
        settings = std::make_unique<IniFile>(folder.path("Tallymere.ini"));
        port = std::make_unique<TermiosPort>(sim.slavePath());
        holder = std::make_unique<TermiosPort>(sim.slavePath());
        bus.Attach(port.get());
        bus.DefinitionFile = &definitions;
        config = std::make_unique<StationConfiguration>(settings.get(), &ui);
        errors = std::make_unique<ErrorRecord>(*config, nullptr, &ui);
        engine = std::make_unique<ReadoutEngine>(bus, *config, &ui, errors.get(), &listener);
    }

    QStringList log() const
    {
        QStringList texts;
        for (const QByteArray &line : readFile(folder.path("logReadingNet1.txt")).split('\n')) {
            if (!line.isEmpty())
                texts << QString::fromUtf8(line.mid(line.indexOf("  ") + 2)).trimmed();
        }
        return texts;
    }

    QString inUse() const { return QStringLiteral("COM1 is in use by another program (pid %1)").arg(::getpid()); }

    TempDataFolder folder;
    MeterSimulator sim;
    std::unique_ptr<TermiosPort> port;
    std::unique_ptr<TermiosPort> holder;    // the other station's port on the same line
    std::unique_ptr<IniFile> settings;
    IniFile definitions{QStringLiteral(QUELLMARK_SOURCE_DIR "/data/MBusdef.ini")};
    TMBUS bus;
    RecordingStationUi ui;
    StopListener listener;
    std::unique_ptr<StationConfiguration> config;
    std::unique_ptr<ErrorRecord> errors;
    std::unique_ptr<ReadoutEngine> engine;
};

// The other station lets go of the line a few seconds into the wait: every meter is read.
TEST_F(SharedLineTest, LineInUseAtTheStartIsWaitedForAndRead)
{
    ScaledClock clock(10.0);
    ASSERT_TRUE(holder->open());
    QTimer::singleShot(400, [this] { holder->close(); });

    const ReadoutRun run = engine->ReadAllNets("10.3.2026", "14:00:00");
    EXPECT_TRUE(run.Errors.empty()) << run.Errors.front().Detail.toStdString();
    ASSERT_EQ(run.Rows.size(), 2u);
    EXPECT_EQ(run.Rows[0].Identification, "00100101");
    EXPECT_EQ(run.Rows[1].Identification, "00100201");
    EXPECT_TRUE(ui.statusHistory.contains(inUse() + " - Waiting for the port..."));
    const QStringList lines = log();
    const qsizetype waiting = lines.indexOf(inUse() + " - Waiting for the port");
    ASSERT_GE(waiting, 0) << lines.join('|').toStdString();
    EXPECT_EQ(lines.count(inUse() + " - Waiting for the port"), 1);
    EXPECT_EQ(lines.value(waiting + 1), "Start reading");
}

// A line that stays taken: the net is given up once the bound has passed (or at once after
// Stop), the meters are not touched, and each enabled device's error names the owner.
TEST_F(SharedLineTest, LineHeldThroughTheWaitGivesTheNetUpNamingTheOwner)
{
    const struct {
        bool stop;
        std::int64_t leastMs;
        std::int64_t mostMs;
    } cases[] = {
        {false, ReadoutEngine::PortBusyWaitMs, ReadoutEngine::PortBusyWaitMs + 5 * ReadoutEngine::PortBusyRetryMs},
        {true, 0, 2 * ReadoutEngine::PortBusyRetryMs},
    };
    ASSERT_TRUE(holder->open());
    for (const auto &c : cases) {
        FastClock clock;
        listener.stop = c.stop;
        ui.statusHistory.clear();
        const ReadoutRun run = engine->ReadAllNets("10.3.2026", "14:00:00");
        const std::int64_t waited = clock.tickMs();
        EXPECT_GE(waited, c.leastMs) << c.stop;
        EXPECT_LE(waited, c.mostMs) << c.stop;
        EXPECT_TRUE(run.Rows.empty()) << c.stop;
        ASSERT_EQ(run.Errors.size(), 2u) << c.stop;
        for (const ReadoutError &error : run.Errors) {
            EXPECT_EQ(error.Code, 1000) << c.stop;
            EXPECT_EQ(error.Detail, inUse()) << c.stop;
        }
        EXPECT_EQ(run.FailureText, "Error: The serial port can not be opened: " + inUse()) << c.stop;
        EXPECT_EQ(log().last(), "Error: The serial port can not be opened: " + inUse()) << c.stop;
    }
    EXPECT_TRUE(sim.received().isEmpty());
    EXPECT_TRUE(readFile(folder.path("errors.log")).contains(inUse().toUtf8()));
}

} // namespace
