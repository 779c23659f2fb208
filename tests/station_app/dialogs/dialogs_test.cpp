// Wiring of the configuration dialogs: components and texts, the commands reaching their
// tables, refusals shown through the UI services, and a picture of each dialog under
// <build>/screenshots/.
#include "common/folders.h"
#include "mbus/bus.h"
#include "station/alarm_model.h"
#include "station_app/dialogs/alarm_window.h"
#include "station_app/dialogs/device_editor.h"
#include "station_app/dialogs/extended_net_settings.h"
#include "station_app/dialogs/net_choice.h"
#include "station_app/dialogs/net_editor.h"
#include "station_app/dialogs/reading_settings.h"
#include "station_app/dialogs/set_primary_address.h"
#include "station_app/dialogs/variable_editor.h"

#include "common/lang.h"
#include "dialog_fixture.h"
#include "station/configuration.h"
#include "station/station_test_helpers.h"
#include "support/scripted_ui.h"
#include "support/modal_dialogs.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>

using namespace test_support;
using namespace station_dialogs;

using config_test::SettingsFixture;
using config_test::savePicture;

namespace {

// A cell with no item reads as an empty string, so checks on empty cells need no null test.
QString cell(const QTableWidget *grid, int row, int column)
{
    const QTableWidgetItem *item = grid->item(row, column);
    return item ? item->text() : QString();
}

// Net 1 on COM1 at 2400 bit/s, the rate at which the wildcard secondary search is offered.
TMBusNet netOne()
{
    TMBusNet net;
    net.NetNumber = 1;
    net.Name = "Boiler room";
    net.Port = 1;
    net.Baudrate = 2400;
    return net;
}

class DialogsTest : public SettingsFixture {
protected:
    // Records each message box and serves the answers, inputs and file names that tests queue.
    ScriptedUi ui;
    void SetUp() override
    {
        // Language 0 is set before the settings load; the tests expect English texts, and the
        // Czech test sets 1.
        CurrentLanguage = 0;
        load();
    }
};

TEST_F(DialogsTest, NetsDialogListsAddsCancelsAndRefusesADuplicateNumber)
{
    TformSelectionNet choice;
    TeditSiteF dialog(&choice);
    dialog.Prepare(ini.get());
    EXPECT_EQ(dialog.windowTitle(), "Configuration of the nets");
    // The loaded settings hold two nets; the device list of net 1 is shown packed into ranges as
    // "1-2,501".
    ASSERT_EQ(dialog.stringGridNets->rowCount(), 2);
    EXPECT_EQ(cell(dialog.stringGridNets, 0, 0), "001");
    EXPECT_EQ(cell(dialog.stringGridNets, 0, 1), "YES");
    EXPECT_EQ(cell(dialog.stringGridNets, 1, 3), "COM2");
    EXPECT_EQ(cell(dialog.stringGridNets, 0, 5), "1-2,501");
    EXPECT_EQ(dialog.panelText(0), "NET_001");
    EXPECT_EQ(dialog.panelText(2), "2400bps");
    EXPECT_EQ(dialog.editNazev->text(), "Boiler room");
    EXPECT_TRUE(dialog.editPristroje->isHidden());
    EXPECT_TRUE(dialog.actionDeleteNet->isEnabled());
    savePicture(dialog, "net_editor.png");

    // The file bytes are kept so each refusal can be shown to write nothing.
    const QByteArray before = fileBytes();
    // Adding a net appends a row, locks the grid until Apply or Cancel, and offers the next free
    // number, 003.
    dialog.actionAddNet->trigger();
    EXPECT_EQ(dialog.stringGridNets->rowCount(), 3);
    EXPECT_FALSE(dialog.stringGridNets->isEnabled());
    EXPECT_TRUE(dialog.buttonApply->isVisible());
    EXPECT_EQ(dialog.comboBoxCislo->currentText(), "003");
    savePicture(dialog, "net_editor_adding.png");
    // The operator picks a number that net 2 has: Apply refuses with a message.
    dialog.comboBoxCislo->setCurrentIndex(2);
    // The change handler is called directly after the index is set. Index i holds number i, so
    // index 2 is 002, which net 2 already uses.
    dialog.comboBoxCisloChange();
    EXPECT_FALSE(dialog.actionOk->isEnabled());
    // The greyed Apply says why, in the status bar and in its tip.
    EXPECT_EQ(dialog.panelText(4), "Net number 002 is used by Cellar");
    EXPECT_EQ(dialog.buttonApply->toolTip(), "Net number 002 is used by Cellar");
    dialog.comboBoxCislo->setCurrentIndex(4);
    dialog.comboBoxCisloChange();
    EXPECT_TRUE(dialog.actionOk->isEnabled());
    EXPECT_EQ(dialog.panelText(4), "");
    dialog.comboBoxCislo->setCurrentIndex(2);
    dialog.comboBoxCisloChange();
    // Apply is forced on, so the Apply handler itself must refuse the duplicate: its message names
    // 002 and the file is unchanged.
    dialog.actionOk->setEnabled(true);
    dialog.actionOk->trigger();
    ASSERT_FALSE(ui.shown.isEmpty());
    EXPECT_TRUE(ui.shown.last().text.contains("002"));
    EXPECT_EQ(fileBytes(), before);
    // Cancel drops the unsaved row and unlocks the grid.
    dialog.actionCancel->trigger();
    EXPECT_EQ(dialog.stringGridNets->rowCount(), 2);
    EXPECT_TRUE(dialog.stringGridNets->isEnabled());
    EXPECT_EQ(fileBytes(), before);

    // A second add keeps the offered 003 and saves both the net list and the new net's name.
    dialog.actionAddNet->trigger();
    dialog.editNazev->setText("Attic");
    dialog.actionOk->trigger();
    EXPECT_EQ(read("Options", "Nets"), "001,002,003");
    EXPECT_EQ(read("NET_003", "Name"), "Attic");
}

// The nets dialog shows the device behind the chosen COM number and offers the machine's
// ports (here a list handed in) to map it to; Apply stores the choice in section Ports.
TEST_F(DialogsTest, NetsDialogShowsAndMapsTheDeviceOfAComNumber)
{
    // Maps COM2 to a device path that the port list below does not contain.
    ini->WriteString("Ports", "2", "/dev/ttyUSB93");
    TformSelectionNet choice;
    TeditSiteF dialog(&choice);
    // Points at a folder the test never creates, so the by-id links of the machine running the
    // test cannot change the list.
    dialog.SerialByIdFolder = folder.path("no-by-id");
    // Fixed port list: the combo sorts entries by name (ttyS0 first) and joins each entry's
    // non-empty texts with " - ".
    dialog.ListSerialPorts = []() {
        return std::vector<SerialPortEntry>{{"ttyUSB0", "/dev/ttyUSB0", "FT232R USB UART", "FTDI", "A12345"},
                                            {"ttyS0", "/dev/ttyS0", "", "", ""}};
    };
    dialog.Prepare(ini.get());
    dialog.show();
    QCoreApplication::processEvents();
    ASSERT_EQ(dialog.comboBoxDevice->count(), 2);
    EXPECT_EQ(dialog.comboBoxDevice->itemText(0), "ttyS0");
    EXPECT_EQ(dialog.comboBoxDevice->itemText(1), "ttyUSB0 - FT232R USB UART - FTDI - A12345");
    // Net 1 is on COM1, which no key maps: the default device.
    EXPECT_EQ(dialog.comboBoxDevice->currentText(), "/dev/ttyS0");
    EXPECT_EQ(dialog.labelDevice->text(), "ttyS0");
    // The port cell of net 2 carries its mapped path as a tip.
    EXPECT_EQ(dialog.stringGridNets->item(1, 3)->toolTip(), "/dev/ttyUSB93");

    // COM2 is mapped in the file; then the operator picks the USB adapter for it.
    dialog.comboBoxPort->setCurrentIndex(1);
    // setCurrentIndex alone does not emit activated, so the signal is emitted by hand, as a user's
    // pick would emit it.
    emit dialog.comboBoxPort->activated(1);
    EXPECT_EQ(dialog.comboBoxDevice->currentText(), "/dev/ttyUSB93");
    // A mapped path missing from the machine's list is named as not present.
    EXPECT_EQ(dialog.labelDevice->text(), "Not present on this machine");
    dialog.comboBoxDevice->setCurrentIndex(1);
    emit dialog.comboBoxDevice->activated(1);
    EXPECT_EQ(dialog.comboBoxDevice->currentText(), "/dev/ttyUSB0");
    EXPECT_EQ(dialog.labelDevice->text(), "ttyUSB0 - FT232R USB UART - FTDI - A12345");
    EXPECT_TRUE(dialog.buttonApply->isVisible());
    savePicture(dialog, "net_editor_serial_device.png");
    // Apply moves net 1 to COM2 and maps COM2 to the USB adapter; a fresh IniFile reads the result
    // from disk.
    dialog.actionOk->trigger();
    EXPECT_EQ(IniFile(folder.path("Tallymere.ini")).ReadString("NET_001", "Port", ""), "2");
    EXPECT_EQ(IniFile(folder.path("Tallymere.ini")).ReadString("Ports", "2", ""), "/dev/ttyUSB0");
    EXPECT_TRUE(ui.shown.isEmpty());
}

TEST_F(DialogsTest, NetsDialogOpensTheExtendedSettingsAndTheDevices)
{
    TformSelectionNet choice;
    TeditSiteF dialog(&choice);
    dialog.Prepare(ini.get());
    dialog.show();

    // The callback runs on the next modal dialog, so it is registered before the action that opens
    // it.
    onNextModal([](QWidget *modal) {
        auto *extended = qobject_cast<TformExtendedNetSettings *>(modal);
        ASSERT_NE(extended, nullptr);
        EXPECT_EQ(extended->captionTable->text(), "Net - Boiler room");
        EXPECT_EQ(extended->editTimeOut->text(), "1500");
        savePicture(*extended, "extended_net_settings.png");
        extended->editNumberOfRepetitions->setText("0");
        // Zero repetitions are refused; the dialog stays open.
        extended->buttonApply->click();   // refused: the dialog stays open
        EXPECT_TRUE(extended->isVisible());
        extended->editNumberOfRepetitions->setText("3");
        // Below the minimum of 2400 bit/s: every long answer would be cut off.
        extended->editTimeOut->setText("800");
        extended->buttonApply->click();
        EXPECT_TRUE(extended->isVisible());
        // A refused timeout puts focus back on its field.
        EXPECT_TRUE(extended->editTimeOut->hasFocus());
        extended->editTimeOut->setText("1800");
        extended->buttonApply->click();
    });
    dialog.actionExtendedParameters->trigger();
    EXPECT_EQ(read("NET_001", "Repeat"), "3");
    EXPECT_EQ(read("NET_001", "TimeOut"), "1800");
    // One message for each refused Apply: first repetitions, then the timeout with its range from
    // 1500 to 65535.
    ASSERT_EQ(ui.shown.size(), 2);
    EXPECT_TRUE(ui.shown[0].text.contains("Number of repetitions"));
    EXPECT_EQ(ui.shown[1].text, "Timeout[ms]: Enter a whole number from 1500 - 65535");

    onNextModal([](QWidget *modal) {
        auto *devices = qobject_cast<TeditDevicesF *>(modal);
        ASSERT_NE(devices, nullptr);
        // Net 1 has devices 1, 2 and 501.
        EXPECT_EQ(devices->RecordCount(), 3);
        EXPECT_EQ(devices->captionTable->text(), "List of devices - net 001");
        devices->buttonClose->click();
    });
    dialog.actionSetDevices->trigger();
}

TEST_F(DialogsTest, DeviceDialogShowsTheNetAndItsBusCommands)
{
    TeditDevicesF dialog;
    dialog.Prepare(ini.get(), netOne());
    EXPECT_EQ(dialog.windowTitle(), "Configuration of the devices");
    ASSERT_EQ(dialog.stringGridDevices->rowCount(), 3);
    EXPECT_EQ(cell(dialog.stringGridDevices, 2, 0), "501");
    EXPECT_EQ(cell(dialog.stringGridDevices, 2, 5), "12345678");
    EXPECT_EQ(cell(dialog.stringGridDevices, 0, 8), "YES");
    EXPECT_EQ(cell(dialog.stringGridDevices, 0, 9), "2");
    EXPECT_EQ(dialog.panelText(0), "NET_001");
    EXPECT_EQ(dialog.panelText(1), "COM1");
    EXPECT_EQ(dialog.panelText(3), "DEV_001");
    EXPECT_EQ(dialog.comboMBusAddress->count(), 749);
    EXPECT_EQ(dialog.comboMBusAddress->currentText(), "001");
    for (QAction *search : {dialog.actionSearchDevices, dialog.actionSearchKnownSecondaryAddress})
        EXPECT_TRUE(search->isEnabled()) << search->objectName().toStdString();
    // The wildcard search action follows SecondarySearchAllowed rather than a fixed state.
    EXPECT_EQ(dialog.actionSearchDevicesWithSecondaryAdress->isEnabled(), dialog.SecondarySearchAllowed);
    EXPECT_TRUE(dialog.buttonSearchDevices->isEnabled());
    EXPECT_TRUE(dialog.buttonStop->isHidden());
    savePicture(dialog, "device_editor.png");

    // What the searches and the variables dialog take from the current device.
    EXPECT_EQ(dialog.AddressText(), "001");
    EXPECT_EQ(dialog.AddressNumberText(), "1");
    EXPECT_EQ(dialog.DeviceSectionName(), "NET_001_DEV_001");
    EXPECT_EQ(dialog.NetSectionName(), "NET_001");
    EXPECT_TRUE(dialog.HasConfiguredValues());
    EXPECT_EQ(dialog.CurrentDevice().Name, "Heat");
    // A list with address 2000 is refused and leaves the file as it was; "1-10" is accepted and
    // written as typed.
    EXPECT_FALSE(dialog.WriteDeviceListText("1,2000"));
    EXPECT_EQ(read("NET_001", "MBusDevices"), "1-2,501");
    EXPECT_TRUE(dialog.WriteDeviceListText("1-10"));
    EXPECT_EQ(read("NET_001", "MBusDevices"), "1-10");
    // Restores the original list so the later steps see devices 1, 2 and 501.
    ini->WriteString("NET_001", "MBusDevices", "1-2,501");

    // With all three rows selected, the status shows the first and last device, and the edit
    // fields are cleared.
    dialog.stringGridDevices->setRangeSelected(QTableWidgetSelectionRange(0, 0, 2, 9), true);
    EXPECT_EQ(dialog.panelText(3), "DEV_001 .. DEV_501");
    EXPECT_TRUE(dialog.editName->text().isEmpty());
}

TEST_F(DialogsTest, DeviceDialogAddsRefusesAUsedAddressAndMovesToAnotherNet)
{
    TeditDevicesF dialog;
    dialog.Prepare(ini.get(), netOne());
    dialog.show();
    dialog.actionAddDevice->trigger();
    EXPECT_EQ(dialog.RecordCount(), 4);
    // A new device is offered 502, the address after the highest used, 501.
    EXPECT_EQ(dialog.comboMBusAddress->currentText(), "502");
    EXPECT_EQ(dialog.editName->text(), "New device");
    EXPECT_FALSE(dialog.actionSearchKnownSecondaryAddress->isEnabled());
    savePicture(dialog, "device_editor_adding.png");

    const QByteArray before = fileBytes();
    // SelectAddressEntry turns an address into its index in the address combo.
    dialog.comboMBusAddress->setCurrentIndex(TeditDevicesF::SelectAddressEntry(2));
    dialog.comboMBusAddressChange();
    EXPECT_FALSE(dialog.actionOk->isEnabled());
    // The greyed Apply says why, in the status bar and in its tip.
    EXPECT_EQ(dialog.panelText(4), "Address 002 is used by Cold");
    EXPECT_EQ(dialog.buttonApply->toolTip(), "Address 002 is used by Cold");
    savePicture(dialog, "device_editor_used_address.png");
    // Apply is forced on, so the Apply handler itself must refuse address 2; its message matches
    // the status text.
    dialog.actionOk->setEnabled(true);
    dialog.actionOk->trigger();
    ASSERT_EQ(ui.shown.size(), 1);
    EXPECT_EQ(ui.shown[0].text, "Address 002 is used by Cold");
    EXPECT_EQ(fileBytes(), before);
    // Address 3 is free: the list becomes "1-3,501" and the new device starts with no variables.
    dialog.comboMBusAddress->setCurrentIndex(TeditDevicesF::SelectAddressEntry(3));
    dialog.actionOk->trigger();
    EXPECT_EQ(read("NET_001", "MBusDevices"), "1-3,501");
    EXPECT_EQ(read("NET_001_DEV_003", "NumberOfValues"), "0");

    // Move the selected device 2 to net 2.
    int asked = 0;
    // Stands in for the net choice dialog: it counts its calls and always picks net 2.
    dialog.ChooseDestinationNet = [&asked](const QString &header) {
        ++asked;
        EXPECT_EQ(header, "Select destination net");
        return 2;
    };
    dialog.stringGridDevices->setRangeSelected(QTableWidgetSelectionRange(1, 0, 1, 9), true);
    dialog.stringGridDevices->setCurrentCell(1, 0);
    // The first move is answered No and writes nothing. The chooser still counts as asked, so it
    // runs before the question; asked reaches 2 over both moves.
    ui.answers << UiServices::AnswerNo;
    const QByteArray beforeMove = fileBytes();
    dialog.actionMoveDevice->trigger();
    EXPECT_EQ(fileBytes(), beforeMove);
    // The current cell is set again before the second move, which goes through.
    dialog.stringGridDevices->setCurrentCell(1, 0);
    dialog.actionMoveDevice->trigger();
    EXPECT_EQ(asked, 2);
    // Device 2 joins net 2's list and leaves net 1's, and the grid drops to three records.
    EXPECT_EQ(read("NET_002", "MBusDevices"), "2,5");
    EXPECT_EQ(read("NET_001", "MBusDevices"), "1,3,501");
    EXPECT_EQ(dialog.RecordCount(), 3);
}

TEST_F(DialogsTest, VariablesDialogTogglesSavesAndLoadsTemplates)
{
    TMBusDevice device;
    device.MBusAddress = 1;
    TeditValuesF dialog;
    dialog.Prepare(ini.get(), netOne(), device);
    EXPECT_EQ(dialog.windowTitle(), "Configuration of the variables");
    EXPECT_EQ(dialog.captionTable->text(), "List of the variables - device 001");
    ASSERT_EQ(dialog.stringGridValues->rowCount(), 2);
    EXPECT_EQ(cell(dialog.stringGridValues, 0, 0), "01");
    // Variable 2 starts disabled; a double-click on its row switches it on in the file.
    EXPECT_EQ(cell(dialog.stringGridValues, 1, 1), "no");
    EXPECT_EQ(cell(dialog.stringGridValues, 1, 5), "0.01");
    EXPECT_EQ(dialog.panelText(3), "DEV_001");
    EXPECT_TRUE(dialog.actionLoadFromDevice->isEnabled());
    savePicture(dialog, "variable_editor.png");

    dialog.stringGridValues->setCurrentCell(1, 0);
    dialog.stringGridValuesDblClick();
    EXPECT_EQ(read("NET_001_DEV_001_VAL_02", "Enabled"), "1");

    // A wrong multiplier keeps the dialog editing, writes nothing and says what is wrong.
    dialog.cmEnter();
    const QByteArray before = fileBytes();
    // Both multipliers lie outside 1e-27 to 1e27; each one keeps the grid locked and shows one
    // message, also in the status bar.
    for (const char *wrong : {"0", "1e28"}) {
        dialog.editMultiplier->setText(wrong);
        const qsizetype boxes = ui.shown.size();
        dialog.actionOk->trigger();
        EXPECT_EQ(fileBytes(), before);
        EXPECT_FALSE(dialog.stringGridValues->isEnabled());
        const QString expected = QStringLiteral("Multiplier \"%1\" is not a number from 1e-27 to 1e27").arg(wrong);
        EXPECT_EQ(dialog.panelText(4), expected);
        ASSERT_EQ(ui.shown.size(), boxes + 1);
        EXPECT_EQ(ui.shown.last().text, expected);
    }
    // A decimal comma is accepted and stored as typed.
    dialog.editMultiplier->setText("0,1");
    dialog.actionOk->trigger();
    EXPECT_TRUE(dialog.stringGridValues->isEnabled());
    EXPECT_EQ(read("NET_001_DEV_001_VAL_02", "Multiplier"), "0,1");

    const QString path = folder.path("heat.mbvaltempl");
    // Queues the answer of the next save dialog.
    ui.saveNames << path;
    dialog.actionSaveAsTemplate->trigger();
    EXPECT_TRUE(QFile::exists(path));

    // A file that is no template changes nothing.
    QFile bad(folder.path("bad.mbvaltempl"));
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
    // A template header with a count of -5 is refused and changes nothing, but the status bar says
    // why.
    bad.write("***MBusValuesTemplate***-5\r\n");
    bad.close();
    const QByteArray beforeBad = fileBytes();
    ui.openNames << bad.fileName();
    dialog.actionLoadFromTemplateExecute();
    EXPECT_EQ(fileBytes(), beforeBad);
    EXPECT_FALSE(dialog.panelText(4).isEmpty());

    // Nor does one that disagrees with its count, loaded or applied: the message names the
    // line, in the status bar and in a box.
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
    bad.write("***MBusValuesTemplate***999\r\njunk\r\n");
    bad.close();
    ui.openNames << bad.fileName() << bad.fileName();
    ui.shown.clear();
    dialog.actionLoadFromTemplateExecute();
    dialog.actionApplyTemplateToMoreDevicesExecute();
    EXPECT_EQ(fileBytes(), beforeBad);
    ASSERT_EQ(ui.shown.size(), 2);
    for (const auto &shown : ui.shown) {
        EXPECT_TRUE(shown.text.startsWith("Line 2: ")) << shown.text.toStdString();
        EXPECT_EQ(shown.caption, "Error");
    }
    EXPECT_EQ(dialog.panelText(4), ui.shown.last().text);
    savePicture(dialog, "variable_editor_refused_template.png");

    // A loaded template is shown from its first variable, in the grid and in the fields.
    ui.openNames << path;
    dialog.actionLoadFromTemplateExecute();
    EXPECT_EQ(dialog.stringGridValues->currentRow(), 0);
    EXPECT_EQ(dialog.stringGridValues->selectedItems().value(0)->row(), 0);
    EXPECT_EQ(dialog.editMultiplier->text(), cell(dialog.stringGridValues, 0, 5));

    ui.openNames << path;
    // Applying to devices 5 to 7 writes both variables to each, as device 6 shows.
    ui.inputs << "5-7";
    dialog.actionApplyTemplateToMoreDevicesExecute();
    EXPECT_EQ(read("NET_001_DEV_006", "NumberOfValues"), "2");
    EXPECT_EQ(read("NET_001_DEV_006_VAL_02", "Multiplier"), "0,1");
    EXPECT_EQ(dialog.panelText(4), "Applying template was succesfull");

    ui.openNames << path;
    // An address list with a non-number is refused before anything is written.
    ui.inputs << "5,x";
    const QByteArray beforeWrong = fileBytes();
    dialog.actionApplyTemplateToMoreDevicesExecute();
    EXPECT_EQ(fileBytes(), beforeWrong);
    EXPECT_EQ(ui.shown.last().text, "Wrong address format");
}

TEST_F(DialogsTest, ReadingSettingsRefusesABadScheduleAndHandsValidPointsOver)
{
    // The live configuration holds one point, 06:00:00, while the dialog shows the values stored
    // in the file.
    StationConfiguration live(ini.get());
    live.PointsText = "06:00:00";
    live.PointCount = ParsePoints(live.PointsText, live.RecordPoints);
    TSettingsF dialog;
    dialog.Prepare(ini.get(), &live);
    EXPECT_EQ(dialog.windowTitle(), "Configuration reading");
    EXPECT_EQ(dialog.editPeriod->text(), "01:00:00");
    EXPECT_EQ(dialog.editPoints->text(), "12:00:00");
    EXPECT_TRUE(dialog.radioButtonPeriod->isChecked());
    savePicture(dialog, "reading_settings.png");

    const QByteArray before = fileBytes();
    // A date is no period: one error box, and the file stays as it was.
    dialog.editPeriod->setText("1.1.2020");
    dialog.buttonApply->click();
    ASSERT_EQ(ui.shown.size(), 1);
    EXPECT_EQ(ui.shown[0].text, QString::fromUtf8("Neplatný formát"));
    EXPECT_EQ(ui.shown[0].caption, "Chyba");
    EXPECT_EQ(fileBytes(), before);

    dialog.editPoints->setText("06:00:00 25:00:00");
    // Editing the points selects the points mode.
    dialog.cmChangePoints();
    EXPECT_TRUE(dialog.radioButtonPoints->isChecked());
    dialog.buttonApply->click();
    EXPECT_EQ(ui.shown.size(), 2);
    EXPECT_EQ(fileBytes(), before);
    // A refused save leaves the live configuration untouched.
    EXPECT_EQ(live.PointsText, "06:00:00");
    EXPECT_EQ(live.PointCount, 1);

    // A valid schedule is saved in points mode and handed to the live configuration: two points,
    // the second 18:30:00.
    dialog.editPoints->setText("06:00:00 18:30:00");
    dialog.buttonApply->click();
    EXPECT_EQ(ui.shown.size(), 2);
    EXPECT_EQ(read("Record", "IsPeriod"), "0");
    EXPECT_EQ(read("Record", "Points"), "06:00:00 18:30:00");
    EXPECT_EQ(live.PointCount, 2);
    EXPECT_EQ(live.RecordPoints[1], "18:30:00");

    // The file choosers open on the file the field names; a bare name lies in the data folder.
    dialog.editMainFile->setText("sum.csv");
    // The save answer is queued for the main file only; with nothing queued for the view file,
    // that chooser returns nothing.
    ui.saveNames << "/tmp/elsewhere/records.csv";
    dialog.buttonSelectMainFileClick();
    EXPECT_EQ(dialog.editMainFile->text(), "/tmp/elsewhere/records.csv");
    dialog.editViewFile->setText("/srv/view.csv");
    dialog.buttonSelectViewFileClick();   // cancelled: the field keeps its file
    EXPECT_EQ(dialog.editViewFile->text(), "/srv/view.csv");
    ASSERT_GE(ui.dialogFolders.size(), 2);
    // dialogFolders records where each chooser opened: the bare name inside the data folder, the
    // full path as given.
    EXPECT_EQ(ui.dialogFolders[ui.dialogFolders.size() - 2], DataFilePath("sum.csv"));
    EXPECT_EQ(ui.dialogFolders.last(), "/srv/view.csv");
}

TEST_F(DialogsTest, ReadingSettingsThatCannotBeSavedSayItAndStayOpen)
{
    TSettingsF dialog;
    dialog.Prepare(ini.get(), nullptr);
    dialog.show();
    const QByteArray before = fileBytes();
    {
        // The limit of 16 holds only inside this block, so it applies just to this Apply.
        FileSizeLimit full(16);
        dialog.editPeriod->setText("0:30:00");
        dialog.buttonApply->click();
    }
    ASSERT_EQ(ui.shown.size(), 1);
    EXPECT_EQ(ui.shown[0].text, "Cannot save the configuration");
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_EQ(fileBytes(), before);
}

TEST_F(DialogsTest, ADamagedListIsShownAsAWarningWhenADialogOpens)
{
    // Net list holds 2000 and net 1's device list holds "x", so each dialog warns on opening, with
    // the damaged line in the text.
    load("[Options]\r\nNets=1,2000\r\n[NET_001]\r\nMBusDevices=1,x\r\n");
    TeditSiteF nets;
    nets.Prepare(ini.get());
    ASSERT_EQ(ui.shown.size(), 1);
    EXPECT_TRUE(ui.shown[0].text.contains("Nets=1,2000")) << ui.shown[0].text.toStdString();
    EXPECT_EQ(nets.panelText(4), ui.shown[0].text);
    // With a damaged net list, adding nets is disabled.
    EXPECT_FALSE(nets.actionAddNet->isEnabled());

    TeditDevicesF devices;
    devices.Prepare(ini.get(), netOne());
    ASSERT_EQ(ui.shown.size(), 2);
    EXPECT_TRUE(ui.shown[1].text.contains("MBusDevices=1,x")) << ui.shown[1].text.toStdString();
    EXPECT_EQ(devices.RecordCount(), 1);
    const QByteArray before = fileBytes();
    EXPECT_FALSE(devices.actionAddDevice->isEnabled());
    // Neither disabling a device nor calling the add handler directly changes the records or the
    // file.
    devices.actionDisableDevice->trigger();
    devices.actionAddDeviceExecute();
    EXPECT_EQ(devices.RecordCount(), 1);
    EXPECT_EQ(fileBytes(), before);
}

TEST_F(DialogsTest, TheProbeRowOfTheWildcardSearchStandsBelowTheDevices)
{
    TeditDevicesF dialog;
    dialog.Prepare(ini.get(), netOne());
    // The probe row goes below the three devices and becomes the current row, but RecordCount
    // still counts only devices.
    dialog.ShowProbeRow(777, "3/16", "12FFFFFF");
    ASSERT_EQ(dialog.stringGridDevices->rowCount(), 4);
    EXPECT_EQ(cell(dialog.stringGridDevices, 3, 0), "777");
    EXPECT_EQ(cell(dialog.stringGridDevices, 3, 1), "3/16");
    EXPECT_EQ(cell(dialog.stringGridDevices, 3, 5), "12FFFFFF");
    EXPECT_EQ(dialog.stringGridDevices->currentRow(), 3);
    EXPECT_EQ(dialog.RecordCount(), 3);
}

// A caption wider than its column is cut ("MBus Address" read "Bus Addres"); captions
// over selected rows stay in the normal font, so the width measured holds.
TEST_F(DialogsTest, EveryGridCaptionFitsItsColumn)
{
    TformSelectionNet choice;
    TeditSiteF nets(&choice);
    nets.Prepare(ini.get());
    TeditDevicesF devices;
    devices.Prepare(ini.get(), netOne());
    TMBusDevice device;
    device.MBusAddress = 1;
    TeditValuesF values;
    values.Prepare(ini.get(), netOne(), device);
    for (const QTableWidget *grid : {nets.stringGridNets, devices.stringGridDevices, values.stringGridValues}) {
        const QHeaderView *header = grid->horizontalHeader();
        // Captions over selected rows are not highlighted, so the width measured in the normal
        // font holds.
        EXPECT_FALSE(header->highlightSections()) << grid->objectName().toStdString();
        for (int column = 0; column < grid->columnCount(); ++column)
            EXPECT_GE(grid->columnWidth(column), header->sectionSizeHint(column))
                << grid->objectName().toStdString() << " column " << column << " \""
                << grid->horizontalHeaderItem(column)->text().toStdString() << "\"";
    }
}

TEST_F(DialogsTest, NetChoiceListsTheNetsAndTranslatesAtEveryOpening)
{
    TformSelectionNet choice;
    choice.FillNets = []() { return NetChoiceList{{1, "Boiler room"}, {2, "Cellar"}}; };
    choice.Prepare("Choose one net for reading");
    ASSERT_EQ(choice.listBoxNets->count(), 2);
    // Each entry is padded with 18 spaces before its number and name.
    EXPECT_EQ(choice.listBoxNets->item(1)->text(), QString(18, ' ') + "002 - Cellar");
    EXPECT_EQ(choice.SelectedIndex(), 0);
    EXPECT_EQ(choice.ChosenNetNumber(), 1);
    EXPECT_EQ(choice.windowTitle(), "Selection of the Net");
    savePicture(choice, "net_choice.png");
    choice.hide();

    onNextModal([](QWidget *modal) {
        auto *dialog = qobject_cast<TformSelectionNet *>(modal);
        ASSERT_NE(dialog, nullptr);
        dialog->listBoxNets->setCurrentRow(1);
        dialog->buttonApply->click();
    });
    // The callback picks the second net and applies, so Execute returns Apply and the chosen
    // number is 2.
    EXPECT_EQ(choice.Execute("Select destination net"), TformSelectionNet::Apply);
    EXPECT_EQ(choice.ChosenNetNumber(), 2);

    choice.FillNets = []() { return NetChoiceList{}; };
    onNextModal([](QWidget *modal) { qobject_cast<TformSelectionNet *>(modal)->buttonCancel->click(); });
    EXPECT_EQ(choice.Execute("x"), TformSelectionNet::Cancel);
    // With no nets and Cancel, the chosen number is -1.
    EXPECT_EQ(choice.ChosenNetNumber(), -1);
}

}  // namespace

// Every text the dialogs show in Czech is in the Czech message file: nothing lands in the
// missing-texts file, which lists any that is not.
TEST_F(DialogsTest, CzechDialogsLackNoText)
{
    // Language 1 is Czech; its language table and messages are loaded before any dialog is built.
    CurrentLanguage = 1;
    LoadLanguageTable();
    LoadMessages();
    {
        TformSelectionNet choice;
        choice.TranslateForm();
        TeditSiteF nets(&choice);
        nets.Prepare(ini.get());
        nets.TranslateForm();
        TeditDevicesF devices;
        devices.Prepare(ini.get(), netOne());
        devices.TranslateForm();
        TMBusDevice device;
        device.MBusAddress = 1;
        TeditValuesF values;
        values.Prepare(ini.get(), netOne(), device);
        values.TranslateForm();
        TformExtendedNetSettings extended;
        extended.TranslateForm();
        StationConfiguration live(ini.get());
        TSettingsF reading;
        reading.Prepare(ini.get(), &live);
        reading.TranslateForm();
        TMBUS bus;
        TformSetNewPrimaryAddress setter(bus);
        setter.TranslateForm();
        AlarmModel alarms;
        alarms.WriteHeader();
        TAlarmyF alarmWindow(alarms);
    }
    QFile todo(MissingTextsFilePath());
    QString missing;
    // If the file cannot be opened, nothing is missing and the test passes.
    if (todo.open(QIODevice::ReadOnly)) {
        const QByteArray bytes = todo.readAll();
        // Skips the first two bytes and joins each following byte pair, low byte first, into one
        // UTF-16 unit.
        for (int i = 2; i + 1 < bytes.size(); i += 2)
            missing += QChar(static_cast<char16_t>(static_cast<unsigned char>(bytes[i])
                                                   | (static_cast<unsigned char>(bytes[i + 1]) << 8)));
    }
    EXPECT_TRUE(missing.isEmpty()) << "missing from messages_cz.txt:\n" << missing.toStdString();
    // Switches back to language 0 and reloads its messages so later tests see English texts.
    CurrentLanguage = 0;
    LoadMessages();
}
