// The main window's configuration commands: "Configuration nets" and "Configuration
// reading" open their dialogs with menus and record timer off, and "Read selected net"
// asks through the net choice dialog.
#include "station_app/dialogs/device_editor.h"
#include "station_app/dialogs/extended_net_settings.h"
#include "station_app/dialogs/net_choice.h"
#include "station_app/dialogs/net_editor.h"
#include "station_app/dialogs/reading_settings.h"
#include "station_app/dialogs/variable_editor.h"
#include "tools/meter_simulator/scenario.h"
#include "station_app/main_window.h"
#include "support/modal_dialogs.h"
#include "window_fixture.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>

using namespace test_support;
using namespace station_app;
using namespace meter_simulator;

using namespace window_test;

namespace {

// Each test gets its own temporary data folder, where it writes Tallymere.ini before building the
// window, and a scripted UI. Both are members, so they outlive the window built inside the test
// body.
class ConfigurationMenuTest : public ::testing::Test {
protected:
    TempDataFolder data;
    ScriptedUi ui;
};

TEST_F(ConfigurationMenuTest, ConfigurationNetsOpensTheNetsDialogWithControlsOffAndKeepsWhatItSaved)
{
    // One net in the INI, so the dialog opens with one row and the added net takes the next
    // number, 002.
    writeFile(data.path("Tallymere.ini"), "[Options]\nLanguage=0\nNets=001\n[NET_001]\nName=Boiler room\n");
    TMainF window;
    window.show();
    bool controlsOff = false;
    // Runs while the dialog's modal loop is up, so controlsOff records the window's state during
    // the dialog; the checks after the trigger see that state restored. An ASSERT in here only
    // leaves the callback.
    onNextModal([&](QWidget *modal) {
        auto *nets = qobject_cast<TeditSiteF *>(modal);
        ASSERT_NE(nets, nullptr);
        controlsOff = !window.RecordTimer->isActive() && !window.menuRead->isEnabled()
                      && !window.menuConfigurationNets->isEnabled();
        EXPECT_EQ(nets->stringGridNets->rowCount(), 1);
        nets->actionAddNet->trigger();
        nets->editNazev->setText("Cellar");
        // The INI checks after the trigger expect OK to have written both the net list and NET_002
        // before the dialog closes.
        nets->actionOk->trigger();
        savePicture(*nets, "main_window_configuration_nets.png");
        nets->buttonClose->click();
    });
    window.menuConfigurationNets->trigger();
    EXPECT_TRUE(controlsOff);
    EXPECT_TRUE(window.RecordTimer->isActive());
    EXPECT_TRUE(window.menuRead->isEnabled());
    IniFile disk(data.path("Tallymere.ini"));
    EXPECT_EQ(disk.ReadString("Options", "Nets", ""), "001,002");
    EXPECT_EQ(disk.ReadString("NET_002", "Name", ""), "Cellar");
}

TEST_F(ConfigurationMenuTest, ConfigurationReadingSavesReloadsAndReschedules)
{
    writeFile(data.path("Tallymere.ini"), "[Options]\nLanguage=0\n[Record]\nPeriod=1:00:00\n");
    TMainF window;
    window.show();
    // One tick schedules a next record time, so the test can see the new period clear it.
    window.RecordTimerTimer();
    ASSERT_FALSE(window.NextRecordTime().isEmpty());
    bool controlsOff = false;
    onNextModal([&](QWidget *modal) {
        auto *settings = qobject_cast<TSettingsF *>(modal);
        ASSERT_NE(settings, nullptr);
        controlsOff = !window.RecordTimer->isActive() && !window.menuConfigurationReading->isEnabled();
        savePicture(*settings, "main_window_configuration_reading.png");
        settings->editPeriod->setText("0:15:00");
        settings->buttonApply->click();
    });
    window.menuConfigurationReading->trigger();
    EXPECT_TRUE(controlsOff);
    EXPECT_EQ(window.configuration().PeriodText, "0:15:00");
    // Applying a new period clears the scheduled time, and the timer is running again.
    EXPECT_TRUE(window.NextRecordTime().isEmpty());
    EXPECT_TRUE(window.RecordTimer->isActive());
    EXPECT_EQ(IniFile(data.path("Tallymere.ini")).ReadString("Record", "Period", ""), "0:15:00");
}

TEST_F(ConfigurationMenuTest, ReadSelectedNetAsksThroughTheNetChoice)
{
    writeFile(data.path("Tallymere.ini"),
              "[Options]\nLanguage=0\nNets=001,002\n[NET_001]\nName=Boiler room\n[NET_002]\nName=Cellar\n");
    // A snapshot of the INI bytes, compared after Cancel to show that the choice dialog wrote
    // nothing.
    const QByteArray before = readFile(data.path("Tallymere.ini"));
    TMainF window;
    window.show();
    QStringList lines;
    onNextModal([&](QWidget *modal) {
        auto *choice = qobject_cast<TformSelectionNet *>(modal);
        ASSERT_NE(choice, nullptr);
        EXPECT_EQ(choice->captionTable->text(), "Choose one net for reading");
        // Items are trimmed, so the comparison ignores any padding around "address - name".
        for (int i = 0; i < choice->listBoxNets->count(); ++i)
            lines << choice->listBoxNets->item(i)->text().trimmed();
        choice->buttonCancel->click();
    });
    window.menuReadSelectedNet->trigger();
    EXPECT_EQ(lines, (QStringList{"001 - Boiler room", "002 - Cellar"}));
    EXPECT_FALSE(QFile::exists(data.path("sum.csv")));
    EXPECT_EQ(readFile(data.path("Tallymere.ini")), before);
    EXPECT_TRUE(window.RecordTimer->isActive());
}

}  // namespace

namespace {

// Types into a field as the operator does, replacing what it shows.
void typeInto(QLineEdit *edit, const QString &text)
{
    // Select-all and Delete empty the field first. Key clicks then pass through any validator and
    // the textEdited signal as real typing does, which setText would skip.
    edit->setFocus();
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Delete);
    QTest::keyClicks(edit, text);
}

// Picks an entry of a drop-down list as the operator does.
void pick(QComboBox *combo, const QString &text)
{
    const int index = combo->findText(text);
    // findText matches the whole entry; a missing entry fails the test and returns from this
    // helper only.
    ASSERT_GE(index, 0) << text.toStdString();
    combo->setCurrentIndex(index);
    // setCurrentIndex does not emit activated, because Qt sends that signal only for a user's
    // choice, so it is emitted here for handlers that listen to it.
    emit combo->activated(index);
}

// The README's walk through the dialogs, from a data folder that names only the port.
TEST(DemoFromAnEmptyDataFolder, IsSetUpInTheDialogsAndReadsEveryDemoMeter)
{
    TempDataFolder data;
    ScriptedUi ui;
    MeterSimulator simulator;
    Scenario scenario;
    QString error;
    // The simulator plays the demo scenario, and its slave path becomes port 1, the only setting
    // the INI holds besides the language.
    ASSERT_TRUE(LoadScenarioFile(demoFile("demo-scenario.txt"), {}, scenario, &error)) << error.toStdString();
    ASSERT_TRUE(ApplyScenario(scenario, simulator, &error)) << error.toStdString();
    ASSERT_TRUE(simulator.start(&error)) << error.toStdString();
    writeFile(data.path("Tallymere.ini"), "[Options]\nLanguage=0\n[Ports]\n1=" + simulator.slavePath().toUtf8() + "\n");

    QuickPauseClock clock;
    TMainF window;
    window.show();

    // An empty secondary leaves that field untouched. frames is the entry picked in the frames
    // list, and templateName names the template file loaded for the meter's variables.
    struct Meter {
        const char *address;
        const char *name;
        const char *type;
        const char *secondary;
        const char *frames;
        const char *templateName;
    };
    const Meter meters[] = {{"001", "Heat meter flat 1", "Heat meter", "", "1", "heat-meter-flat-1"},
                            {"003", "Heat meter flat 3", "Heat meter", "", "2", "heat-meter-flat-3"},
                            {"501", "Water meter cellar", "Water meter", "12000071", "1", "water-meter-cellar"}};

    // The dialogs nest: each onNextModal is set just before the click that opens the next dialog,
    // and each inner callback runs while the outer dialog is still open.
    onNextModal([&](QWidget *modal) {
        auto *nets = qobject_cast<TeditSiteF *>(modal);
        ASSERT_NE(nets, nullptr);
        // With no nets in the INI, the dialog still shows one row, and that row is edited here.
        ASSERT_EQ(nets->stringGridNets->rowCount(), 1);
        typeInto(nets->editNazev, "Demo boiler room");
        nets->buttonApply->click();

        onNextModal([](QWidget *extendedModal) {
            auto *extended = qobject_cast<TformExtendedNetSettings *>(extendedModal);
            ASSERT_NE(extended, nullptr);
            typeInto(extended->editTimeOut, "1500");
            typeInto(extended->editNkeToUd2Pause, "1");
            extended->buttonApply->click();
        });
        nets->buttonExtendedParameters->click();

        onNextModal([&](QWidget *devicesModal) {
            auto *devices = qobject_cast<TeditDevicesF *>(devicesModal);
            ASSERT_NE(devices, nullptr);
            for (const Meter &meter : meters) {
                devices->buttonAddDevice->click();
                pick(devices->comboMBusAddress, meter.address);
                typeInto(devices->editName, meter.name);
                typeInto(devices->editType, meter.type);
                if (*meter.secondary)
                    typeInto(devices->editSecondaryMBusAddress, meter.secondary);
                pick(devices->comboBoxMaxMBusFrames, meter.frames);
                devices->buttonApply->click();
            }
            ASSERT_EQ(devices->RecordCount(), 3);
            for (int row = 0; row < 3; ++row) {
                devices->stringGridDevices->setCurrentCell(row, 0);
                // Queues the template path as the scripted answer to the file question of the load
                // button. Rows follow the order of meters, so row 0 gets heat-meter-flat-1.
                ui.openNames << demoFile(QString::fromLatin1(meters[row].templateName) + ".mbvaltempl");
                onNextModal([](QWidget *valuesModal) {
                    auto *values = qobject_cast<TeditValuesF *>(valuesModal);
                    ASSERT_NE(values, nullptr);
                    values->buttonLoadFromTemplate->click();
                    values->buttonClose->click();
                });
                devices->buttonSetupVariables->click();
            }
            savePicture(*devices, "demo_setup_devices.png");
            devices->buttonClose->click();
        });
        nets->buttonSetDevices->click();
        savePicture(*nets, "demo_setup_nets.png");
        nets->buttonClose->click();
    });
    window.menuConfigurationNets->trigger();

    onNextModal([](QWidget *modal) {
        auto *settings = qobject_cast<TSettingsF *>(modal);
        ASSERT_NE(settings, nullptr);
        typeInto(settings->editPeriod, "0:01:00");
        settings->buttonApply->click();
    });
    window.menuConfigurationReading->trigger();
    // The message after << is built only when the check fails, so first() is reached only after a
    // message box was shown.
    EXPECT_TRUE(ui.shown.isEmpty()) << ui.shown.first().text.toStdString();

    // sum.csv is read as soon as CmVycist returns, so the whole reading must finish within the
    // call. It yields 17 tab-separated lines, with one line of each meter checked.
    window.CmVycist();
    const QStringList lines = fileLines(data.path("sum.csv"));
    ASSERT_EQ(lines.size(), 17) << lines.join('\n').toStdString();
    EXPECT_TRUE(lines[0].startsWith("00100103\tDemo boiler room\tHeat meter flat 1\t66660205\tEnergy\t0\tkWh\tHeat meter"))
        << lines[0].toStdString();
    EXPECT_TRUE(lines[7].startsWith("00100303\tDemo boiler room\tHeat meter flat 3\t10380010\tVolume\t12.9\tm^3"))
        << lines[7].toStdString();
    EXPECT_TRUE(lines[16].startsWith("00150105\tDemo boiler room\tWater meter cellar\t12000071\tVolume\t123.49\tm^3"))
        << lines[16].toStdString();
    EXPECT_EQ(window.configuration().PeriodText, "0:01:00");
}

}  // namespace
