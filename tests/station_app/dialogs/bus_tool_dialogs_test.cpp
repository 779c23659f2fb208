// Wiring of the bus tools in the device and variables dialogs: the search buttons run the
// searches on the dialog's net and show what they found, Esc acts as Stop while a search
// runs, and "Load from device" fills the variables. Pictures go to <build>/screenshots/.
#include "station_app/dialogs/device_editor.h"
#include "station_app/dialogs/variable_editor.h"

#include "dialog_fixture.h"
#include "scaled_clock.h"
#include "station/config/search_fixture.h"

#include <QAction>
#include <QComboBox>
#include <QLineEdit>
#include <QCoreApplication>
#include <QPushButton>
#include <QTableWidget>

using namespace test_support;
using namespace station_dialogs;

namespace {

using config_test::savePicture;

class BusToolDialogsTest : public BusToolTest {
protected:
    // The variables dialog of meter 5, which answers on the simulated bus, with one
    // configured variable.
    void prepareVariables(TeditValuesF &dialog)
    {
        addMeter(Meter(5, {"GWF-MTKcoder"}, 0x66666666));
        start("[NET_001]\r\nMBusDevices=5\r\n[NET_001_DEV_005]\r\nEnabled=1\r\nNumberOfValues=1\r\n"
              "[NET_001_DEV_005_VAL_01]\r\nName=Old\r\n");
        TMBusDevice device;
        device.MBusAddress = 5;
        device.MaxMBusFrames = 1;
        dialog.Bus = &bus;
        dialog.Prepare(settings.get(), net, device);
    }
};

TEST_F(BusToolDialogsTest, KnownSecondaryButtonAddsTheMeterToTheGrid)
{
    MeterConfig meter = Meter(0, {"abb_delta"}, 0x00000123);
    meter.selectionOnly = true;
    addMeter(meter);
    start("[NET_001]\r\nMBusDevices=4\r\n[NET_001_DEV_004]\r\nEnabled=1\r\nName=Old\r\n");
    TeditDevicesF dialog;
    dialog.Bus = &bus;
    dialog.Prepare(settings.get(), net);
    ASSERT_TRUE(dialog.actionSearchKnownSecondaryAddress->isEnabled());
    answers.inputs = {"123"};
    {
        ScaledClock clock(20.0);
        dialog.buttonSearchKnownSecondaryAddress->click();
    }
    ASSERT_EQ(dialog.stringGridDevices->rowCount(), 2);
    EXPECT_EQ(dialog.stringGridDevices->item(1, 0)->text(), "501");
    EXPECT_EQ(dialog.stringGridDevices->item(1, 5)->text(), "00000123");
    EXPECT_TRUE(dialog.buttonStop->isHidden());
    EXPECT_TRUE(dialog.actionSearchDevices->isEnabled());
    EXPECT_EQ(dialog.RunningSearch(), nullptr);
    savePicture(dialog, "device_editor_after_search.png");
}

TEST_F(BusToolDialogsTest, EscDuringTheWildcardSearchStopsIt)
{
    addMeter(Meter(0, {"abb_delta"}, 0x50000000));
    start();
    TeditDevicesF dialog;
    dialog.Bus = &bus;
    dialog.Prepare(settings.get(), net);
    dialog.show();
    int probes = 0;
    bool stopShown = false;
    bool controlsOff = false;
    bus.FrameHook = [&](bool incoming, const std::uint8_t *data, int count) {
        if (incoming || count != 17 || data[6] != 0x52 || ++probes != 2)
            return;
        stopShown = dialog.buttonStop->isVisible() && dialog.buttonStop->isEnabled();
        controlsOff = !dialog.actionSearchDevices->isEnabled() && !dialog.actionAddDevice->isEnabled();
        dialog.reject();   // what Esc does
    };
    {
        ScaledClock clock(20.0);
        dialog.buttonSearchDevicesWithSecondaryAddress->click();
    }
    EXPECT_TRUE(stopShown);
    EXPECT_TRUE(controlsOff);
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_EQ(probes, 2);
    const QStringList log = LogTexts(logPath("logSearchSecondaryAdrNet1.txt"));
    EXPECT_EQ(log.mid(log.size() - 2), (QStringList{"Stopped by user", "End of search"}));
    EXPECT_TRUE(dialog.actionSearchDevicesWithSecondaryAdress->isEnabled());
    dialog.reject();
    EXPECT_FALSE(dialog.isVisible());
}

// Two meters with one identification number cannot be told apart: the dialog's status says
// how many collisions stayed unresolved when the search ends, not only the search log.
TEST_F(BusToolDialogsTest, WildcardSearchCountsUnresolvedCollisionsInTheStatus)
{
    addMeter(Meter(0, {"abb_delta"}, 0x99999999));
    addMeter(Meter(0, {"GWF-MTKcoder"}, 0x99999999));
    start();
    TeditDevicesF dialog;
    dialog.Bus = &bus;
    dialog.Prepare(settings.get(), net);
    {
        ScaledClock clock(20.0);
        dialog.buttonSearchDevicesWithSecondaryAddress->click();
    }
    EXPECT_EQ(dialog.panelText(4), "End of search - unresolved collisions: 1");
    EXPECT_EQ(dialog.stringGridDevices->rowCount(), 0);
    savePicture(dialog, "device_editor_unresolved_collisions.png");
}

// Configured meters that stay silent in a primary search are switched off; the dialog's
// status names them when the search ends, so the operator knows which readings stop.
TEST_F(BusToolDialogsTest, PrimarySearchNamesTheMetersItSwitchedOffInTheStatus)
{
    addMeter(Meter(1, {"GWF-MTKcoder"}, 0x11111111));
    start("[NET_001]\r\nMBusDevices=1,2,17\r\n[NET_001_DEV_001]\r\nEnabled=1\r\nName=Flat 1\r\n"
          "[NET_001_DEV_002]\r\nEnabled=1\r\nName=Flat 2\r\n[NET_001_DEV_017]\r\nEnabled=1\r\nName=Flat 17\r\n");
    TeditDevicesF dialog;
    dialog.Bus = &bus;
    dialog.Prepare(settings.get(), net);
    dialog.show();
    answers.inputs = {"1-20"};
    {
        ScaledClock clock(20.0);
        dialog.buttonSearchDevices->click();
    }
    EXPECT_EQ(dialog.panelText(4), "End of search - 2 configured meters did not answer and were switched off: 002, 017");
    ASSERT_EQ(dialog.stringGridDevices->rowCount(), 20);
    EXPECT_EQ(dialog.RunningSearch(), nullptr);
    savePicture(dialog, "device_editor_meters_switched_off.png");
}

// Typing into a field during a search entered the edit state and offered Apply, which
// wrote the fields over the record the search was filling.
TEST_F(BusToolDialogsTest, FieldsAreOffWhileASearchRuns)
{
    addMeter(Meter(0, {"abb_delta"}, 0x50000000));
    start("[NET_001]\r\nMBusDevices=4\r\n[NET_001_DEV_004]\r\nEnabled=1\r\nName=Old\r\n");
    TeditDevicesF dialog;
    dialog.Bus = &bus;
    dialog.Prepare(settings.get(), net);
    dialog.show();
    int probes = 0;
    bool fieldsOff = false;
    bool applyOffered = true;
    bus.FrameHook = [&](bool incoming, const std::uint8_t *data, int count) {
        if (incoming || count != 17 || data[6] != 0x52 || ++probes != 2)
            return;
        fieldsOff = !dialog.editName->isEnabled() && !dialog.comboMBusAddress->isEnabled()
                    && !dialog.editSecondaryMBusAddress->isEnabled() && !dialog.comboBoxMaxMBusFrames->isEnabled();
        dialog.cmEnter();   // what entering a field does
        applyOffered = dialog.actionOk->isEnabled();
        dialog.buttonStopClick();
    };
    {
        ScaledClock clock(20.0);
        dialog.buttonSearchDevicesWithSecondaryAddress->click();
    }
    EXPECT_TRUE(fieldsOff);
    EXPECT_FALSE(applyOffered);
    EXPECT_TRUE(dialog.editName->isEnabled());
    EXPECT_TRUE(dialog.comboMBusAddress->isEnabled());
    EXPECT_TRUE(dialog.comboBoxMaxMBusFrames->isEnabled());
    EXPECT_EQ(settings->ReadString("NET_001_DEV_004", "Name", ""), "Old");
}

TEST_F(BusToolDialogsTest, WildcardSearchIsOffAwayFrom2400)
{
    start();
    TeditDevicesF dialog;
    dialog.Bus = &bus;
    net.Baudrate = 9600;
    dialog.Prepare(settings.get(), net);
    EXPECT_FALSE(dialog.actionSearchDevicesWithSecondaryAdress->isEnabled());
    EXPECT_TRUE(dialog.actionSearchDevices->isEnabled());
}

TEST_F(BusToolDialogsTest, LoadFromDeviceFillsTheVariables)
{
    TeditValuesF dialog;
    prepareVariables(dialog);
    ASSERT_TRUE(dialog.actionLoadFromDevice->isEnabled());
    {
        ScaledClock clock(20.0);
        dialog.buttonLoadFromDevice->click();
    }
    ASSERT_EQ(dialog.stringGridValues->rowCount(), 2);
    EXPECT_FALSE(dialog.stringGridValues->item(0, 3)->text().isEmpty());
    EXPECT_EQ(settings->ReadInteger("NET_001_DEV_005", "NumberOfValues", 0), 2);
    savePicture(dialog, "variable_editor_after_load.png");
}

// The bus waits let window messages run: Esc, the close button or a second click during the
// reading must not close the dialog (the device behind it could then be deleted before the
// reading saves its variables) nor start a second reading on the same bus.
TEST_F(BusToolDialogsTest, LoadFromDeviceHoldsTheDialogUntilTheReadingEnds)
{
    TeditValuesF dialog;
    prepareVariables(dialog);
    dialog.show();
    int requests = 0;
    bool commandsOff = false;
    bus.FrameHook = [&](bool incoming, const std::uint8_t *data, int count) {
        // REQ_UD2 to the meter: 10 5B/7B 05 cs 16
        if (incoming || count != 5 || (data[1] & 0x4F) != 0x4B)
            return;
        if (++requests != 1)
            return;
        commandsOff = !dialog.actionLoadFromDevice->isEnabled() && !dialog.actionLoadFromTemplate->isEnabled()
                      && !dialog.actionApplyTemplateToMoreDevices->isEnabled() && !dialog.buttonClose->isEnabled();
        dialog.reject();                                // what Esc does
        dialog.actionLoadFromDeviceExecute();           // a second click reaching the handler
    };
    {
        ScaledClock clock(20.0);
        dialog.buttonLoadFromDevice->click();
    }
    EXPECT_TRUE(commandsOff);
    EXPECT_EQ(requests, 1);
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_FALSE(dialog.Reading());
    EXPECT_EQ(settings->ReadInteger("NET_001_DEV_005", "NumberOfValues", 0), 2);
    EXPECT_TRUE(dialog.actionLoadFromDevice->isEnabled());
    EXPECT_TRUE(dialog.actionLoadFromTemplate->isEnabled());
    EXPECT_TRUE(dialog.buttonClose->isEnabled());
    dialog.reject();
    EXPECT_FALSE(dialog.isVisible());
}

} // namespace
