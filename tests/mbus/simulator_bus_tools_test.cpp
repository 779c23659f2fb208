// The simulator's additions for the bus tools: a meter reached only by selection, a meter
// whose telegram always comes twice, and their scenario statements.
#include "support/qt_print.h"
#include "tools/meter_simulator/scenario.h"
#include "tools/meter_simulator/simulated_meter.h"
#include "tools/meter_simulator/slave_frames.h"

#include <gtest/gtest.h>

using namespace meter_simulator;

namespace {

// A CI 0x72 telegram with the header only: id 12345678, manufacturer PAD, version 1, medium 7.
const QByteArray kHeaderOnly =
    QByteArray::fromHex("680F0F680805727856341224400107550000005416");

QByteArray Frame(const char *hex)
{
    QByteArray frame = QByteArray::fromHex(hex);
    FixChecksum(frame);
    return frame;
}

QByteArray Short(std::uint8_t c, std::uint8_t a)
{
    QByteArray f;
    f.append(char(0x10)).append(char(c)).append(char(a)).append(char(c + a)).append(char(0x16));
    return f;
}

SimulatedMeter MakeMeter(bool selectionOnly, MeterFaultMode fault = MeterFaultMode::None)
{
    MeterConfig config;
    config.primaryAddress = 5;
    config.telegrams = {kHeaderOnly};
    config.selectionOnly = selectionOnly;
    config.fault.mode = fault;
    EXPECT_TRUE(PrepareMeterConfig(config));
    return SimulatedMeter(config);
}

bool Answers(SimulatedMeter &meter, const QByteArray &frame)
{
    return meter.handle(ClassifyFrame(frame)).has_value();
}

TEST(SimulatedMeterForBusTools, SelectionOnlyMeterIsDeafToItsPrimaryAddressAnd254)
{
    SimulatedMeter meter = MakeMeter(true);
    EXPECT_FALSE(Answers(meter, Short(0x40, 5)));
    EXPECT_FALSE(Answers(meter, Short(0x40, 254)));
    EXPECT_FALSE(Answers(meter, Short(0x7B, 253)));   // not selected yet
    // Selection 12345678, any manufacturer, version and medium.
    EXPECT_TRUE(Answers(meter, Frame("680B0B6853FD5278563412FFFFFFFF0016")));
    EXPECT_TRUE(Answers(meter, Short(0x7B, 253)));
    // A new primary address through 253 is taken; the meter still does not answer there.
    EXPECT_TRUE(Answers(meter, Frame("6806066853FD51017A090016")));
    EXPECT_EQ(meter.state().primaryAddress, 9);
    EXPECT_FALSE(Answers(meter, Short(0x40, 9)));
}

TEST(SimulatedMeterForBusTools, DoubleAnswerSendsTheTelegramTwice)
{
    SimulatedMeter meter = MakeMeter(false, MeterFaultMode::DoubleAnswer);
    const std::optional<MeterAnswer> answer = meter.handle(ClassifyFrame(Short(0x7B, 5)));
    ASSERT_TRUE(answer);
    ASSERT_EQ(answer->bytes.size(), 2 * kHeaderOnly.size());
    EXPECT_EQ(answer->bytes.left(kHeaderOnly.size()), answer->bytes.mid(kHeaderOnly.size()));
    EXPECT_TRUE(CheckLongFrame(answer->bytes.left(kHeaderOnly.size())));
    // Acknowledges stay single.
    EXPECT_EQ(meter.handle(ClassifyFrame(Short(0x40, 5)))->bytes.size(), 1);
}

TEST(ScenarioForBusTools, SelectionOnlyAndDoubleAreRead)
{
    Scenario scenario;
    QString error;
    ASSERT_TRUE(ParseScenario("meter 0 Twin\ntelegram-hex 68 0F 0F 68 08 05 72 78 56 34 12 24 40 01 07 55 00 00 00 54 16\n"
                              "selection-only on\nfault double tries=2\n",
                              QString(), {}, scenario, &error))
        << error.toStdString();
    ASSERT_EQ(scenario.meters.size(), 1);
    EXPECT_TRUE(scenario.meters.first().selectionOnly);
    EXPECT_EQ(scenario.meters.first().fault.mode, MeterFaultMode::DoubleAnswer);
    EXPECT_EQ(scenario.meters.first().fault.tries, 2);
    EXPECT_FALSE(ParseScenario("meter 0 X\nselection-only maybe\n", QString(), {}, scenario, &error));
}

} // namespace
