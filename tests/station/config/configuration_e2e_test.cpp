// From an empty data folder to a recorded readout: a net with a meter by primary address
// and a meter by secondary address is configured through the tables behind the dialogs,
// then one run over the meter simulator (real serial code on a pseudo-terminal) records
// both meters.
#include "telegrams.h"
#include "station/config/device_table.h"
#include "station/config/net_table.h"
#include "station/config/record_settings.h"
#include "station/config/value_table.h"
#include "station/config/value_templates.h"

#include "common/ini_file.h"
#include "fast_clock.h"
#include "mbus/bus.h"
#include "mbus/termios_port.h"
#include "station/configuration.h"
#include "station/error_record.h"
#include "station/readout_engine.h"
#include "station/record_files.h"
#include "support/qt_print.h"
#include "temp_data_folder.h"
#include "tools/meter_simulator/hex_file.h"
#include "tools/meter_simulator/meter_simulator.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

using namespace test_support;
using namespace station_config;
using namespace meter_simulator;

namespace {

QString framesDir()
{
    return TelegramsDir();
}

QByteArray telegram(const QString &name)
{
    QByteArray bytes;
    EXPECT_TRUE(ReadHexFile(framesDir() + "/test-frames/" + name, bytes)) << name.toStdString();
    return bytes;
}

TMBusValue variable(const char *name, const char *unit, const char *multiplier, bool enabled = true)
{
    TMBusValue v;
    v.Name = name;
    v.Unit = unit;
    v.Multiplier = multiplier;
    v.Enabled = enabled;
    return v;
}

class NullListener : public ReadoutListener {
public:
    bool stopRequested() override { return false; }
};

TEST(ConfigurationEndToEnd, ANetConfiguredThroughTheDialogsTablesIsReadAndRecorded)
{
    if (!QDir(framesDir() + "/test-frames").exists())
        GTEST_SKIP() << "no test frames in " << framesDir().toStdString();
    TempDataFolder folder;
    ShiftedClock clock{QDateTime(QDate(2026, 3, 10), QTime(14, 0, 0))};

    MeterSimulator sim;
    MeterConfig heat;
    heat.primaryAddress = 1;
    heat.telegrams << telegram("example_data_01.hex");
    MeterConfig water;
    water.primaryAddress = 0;
    water.telegrams << telegram("GWF-MTKcoder.hex");
    MeterIdentity identity;
    identity.id = 0x12345678;
    identity.manufacturer = 0x1E35;
    water.identity = identity;
    QString error;
    ASSERT_GE(sim.addMeter(heat, &error), 0) << error.toStdString();
    ASSERT_GE(sim.addMeter(water, &error), 0) << error.toStdString();
    ASSERT_TRUE(sim.start(&error)) << error.toStdString();

    // The settings file does not exist yet.
    const QString iniPath = folder.path("Tallymere.ini");
    ASSERT_FALSE(QFile::exists(iniPath));
    IniFile ini(iniPath);
    ini.WriteString("Ports", "1", sim.slavePath());

    // Nets dialog: the empty file shows net 1 by default; it is taken over as it is shown.
    NetRecordTable nets;
    ASSERT_TRUE(nets.LoadNets(ini));
    ASSERT_EQ(nets.Nets.size(), 1u);
    ASSERT_TRUE(nets.ApplyNet(0, {1, "Boiler room", 1, 2400, ""}, ini));
    ASSERT_TRUE(nets.ApplyExtendedSettings(0, {"2", "20", "0", "1500", "0"}, ini));

    // Device dialog: a heat meter by primary address, a water meter by secondary address.
    DeviceRecordTable devices;
    devices.ListNet = 1;
    ASSERT_TRUE(devices.LoadDevices(ini));
    int index = devices.AddDevice("New device");
    ASSERT_EQ(devices.Devices[static_cast<size_t>(index)].MBusAddress, 1);
    QString message;
    ASSERT_TRUE(devices.ApplyDevice(index, {1, "Heat meter", "Heat", "", "00000000", 1}, ini, &message))
        << message.toStdString();
    index = devices.AddDevice("New device");
    ASSERT_TRUE(devices.ApplyDevice(index, {501, "Water", "Water", "", "12345678", 1}, ini, &message))
        << message.toStdString();
    EXPECT_EQ(ini.ReadString("NET_001", "MBusDevices", ""), "1,501");

    // Variables dialog: the heat meter's list typed in, the water meter's from a template.
    ValueRecordTable values;
    values.NetNumber = 1;
    values.DeviceAddress = 1;
    ASSERT_TRUE(values.LoadValues(ini));
    EXPECT_TRUE(values.Values.empty());
    values.Values = {variable("Energy", "kWh", "1"), variable("Volume", "m3", "0,01")};
    values.ConfiguredFlag = true;
    ASSERT_TRUE(values.SaveValues(ini));
    const QString templatePath = folder.path("water.mbvaltempl");
    ASSERT_TRUE(SaveValueTemplate(templatePath, {variable("Date", "-", "1", false), variable("Volume", "m3", "1")}));
    std::vector<TMBusValue> water501;
    ASSERT_TRUE(LoadValueTemplate(templatePath, water501));
    ASSERT_TRUE(ApplyTemplateToDevices(ini, 1, "501", water501));

    // Reading settings.
    RecordSettings record;
    ASSERT_TRUE(CheckRecordSettings(record).ok());
    ASSERT_TRUE(SaveRecordSettings(ini, record));

    // The next start of the station reads the file from disk.
    IniFile onDisk(iniPath);
    TermiosPort port(sim.slavePath());
    TMBUS bus;
    bus.Attach(&port);
    IniFile definitions(QStringLiteral(QUELLMARK_SOURCE_DIR "/data/MBusdef.ini"));
    bus.DefinitionFile = &definitions;
    NullStationUi ui;
    NullListener listener;
    StationConfiguration config(&onDisk, &ui);
    ErrorRecord errors(config, nullptr, &ui);
    RecordFiles files(&ui);
    ReadoutEngine engine(bus, config, &ui, &errors, &listener);
    const ReadoutRun run = engine.Readout(&files);
    ASSERT_TRUE(run.ConfigurationLoaded);

    QFile sum(folder.path("sum.csv"));
    ASSERT_TRUE(sum.open(QIODevice::ReadOnly));
    const QByteArray when = "\t10.3.2026\t" + run.RecordTime.toLatin1() + "\r\n";
    EXPECT_EQ(sum.readAll(), "00100101\tBoiler room\tHeat meter\t03575845\tEnergy\t1389817\tkWh\tHeat" + when
                                 + "00100102\tBoiler room\tHeat meter\t03575845\tVolume\t50464.7\tm3\tHeat" + when
                                 + "00150102\tBoiler room\tWater\t12345678\tVolume\t269\tm3\tWater" + when);
    EXPECT_FALSE(QFile::exists(folder.path("errors.log")) && QFile(folder.path("errors.log")).size() > 0);
}

}  // namespace
