/*
 * Edits the M-Bus devices of one net. Prepare takes the settings and the net and loads its devices
 * into m_table; the grid mirrors those records row for row, and the fields show the current one.
 * m_edit tracks the current record, the selection and the edit state. Typing enters that state,
 * Apply hands the fields to m_table.ApplyDevice and Cancel calls CancelEdit, and each path ends by
 * refilling the grid and leaving the state. The three searches run through runSearch, which lends
 * the dialog to the search as a DeviceDialogSearchUi and keeps the search in m_search. While it is
 * set, field edits and another search are turned away, and closing becomes a stop request.
 */
#include "station_app/dialogs/device_editor.h"

#include "common/ini_file.h"
#include "common/lang.h"
#include "common/ui_services.h"
#include "station_app/dialogs/dialog_parts.h"
#include "station_app/dialogs/net_choice.h"
#include "station/config/primary_search.h"
#include "station/config/search_ui.h"
#include "station/config/secondary_search.h"
#include "station_app/dialogs/variable_editor.h"

#include <QAction>
#include <QCloseEvent>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QStatusBar>
#include <QTableWidget>
#include <QVBoxLayout>
#include <iterator>

#include "station_app/dialogs/names.h"

namespace station_dialogs {

using dialog_parts::MakeAction;

namespace {
// Ten column captions: one per grid column, created with ten widths in the constructor, and one
// per cell that FillGridRow writes.
const char *const kHeaders[10] = {"MBus Address", "Enabled", "Name", "Type", "Serial number",
                                  "Sec. MBus Address", "Max. MBus Frames", "Extended S/N",
                                  "Configured values", "Number of values"};
// Field captions in the same order as parts.fields, so the i-th label returned by LayOutEditor
// names the i-th field.
const char *const kLabels[6] = {"MBus Address", "Name", "Type", "Serial number", "Secondary MBus address",
                                "Max. MBus Frames"};
}  // namespace

TeditDevicesF::TeditDevicesF(QWidget *parent) : RecordEditorDialog(parent)
{
    setObjectName(QStringLiteral("editDevicesF"));
    m_values = new TeditValuesF(this);
    captionTable = dialog_parts::MakeCaptionBand(this, "captionTable");
    stringGridDevices =
        dialog_parts::MakeGrid(this, "stringGridDevices", {78, 55, 107, 151, 76, 107, 80, 80, 80, 80});
    progressBar = dialog_parts::MakeProgressBar(this);
    StatusBar1 = dialog_parts::MakeStatusBar(this, {60, 60, 60, 150, 300, 60}, StatusPanels);

    comboMBusAddress = new QComboBox(this);
    comboMBusAddress->setObjectName(QStringLiteral("comboMBusAddress"));
    // Entries run 001 to 250, then 501 to 999; SelectAddressEntry maps an address back to its
    // position in this list.
    for (int a = 1; a <= 250; ++a)
        comboMBusAddress->addItem(QString::asprintf("%03i", a));
    for (int a = 501; a <= 999; ++a)
        comboMBusAddress->addItem(QString::asprintf("%03i", a));
    comboBoxMaxMBusFrames = new QComboBox(this);
    comboBoxMaxMBusFrames->setObjectName(QStringLiteral("comboBoxMaxMBusFrames"));
    // The entry index is the frame count minus one, which ShowCurrentDevice and actionOkExecute
    // rely on.
    for (int f = 1; f <= 10; ++f)
        comboBoxMaxMBusFrames->addItem(QString::number(f));
    auto lineEdit = [this](const char *name) {
        auto *e = new QLineEdit(this);
        e->setObjectName(QString::fromLatin1(name));
        // textEdited fires only when the operator types, not on setText, so showing a record does
        // not enter the edit state.
        connect(e, &QLineEdit::textEdited, this, [this]() { cmEnter(); });
        return e;
    };
    editName = lineEdit("editName");
    editType = lineEdit("editType");
    editSerialNumber = lineEdit("editSerialNumber");
    editSecondaryMBusAddress = lineEdit("editSecondaryMBusAddress");
    // activated likewise fires only on the operator's choice; the used-address hint is then
    // refreshed for the new address.
    connect(comboMBusAddress, &QComboBox::activated, this, [this]() {
        cmEnter();
        comboMBusAddressChange();
    });
    connect(comboBoxMaxMBusFrames, &QComboBox::activated, this, [this]() { cmEnter(); });

    actionAddDevice = MakeAction(this, "actionAddDevice", [this]() { actionAddDeviceExecute(); });
    actionSearchDevices = MakeAction(this, "actionSearchDevices", [this]() { actionSearchDevicesExecute(); });
    actionSearchDevicesWithSecondaryAdress = MakeAction(this, "actionSearchDevicesWithSecondaryAdress",
                                                        [this]() { actionSearchDevicesWithSecondaryAdressExecute(); });
    actionSearchKnownSecondaryAddress = MakeAction(this, "actionSearchKnownSecondaryAddress",
                                                   [this]() { actionSearchKnownSecondaryAddressExecute(); });
    actionSetValues = MakeAction(this, "actionSetValues", [this]() { actionSetValuesExecute(); });
    actionSetValues->setShortcut(QKeySequence(Qt::Key_F10));
    // Added to the dialog so its F10 shortcut is live in this window.
    addAction(actionSetValues);
    actionEnableDevice = MakeAction(this, "actionEnableDevice", [this]() { actionEnableDeviceExecute(); });
    actionDisableDevice = MakeAction(this, "actionDisableDevice", [this]() { actionDisableDeviceExecute(); });
    actionDeleteDevice = MakeAction(this, "actionDeleteDevice", [this]() { actionDeleteDeviceExecute(); });
    actionMoveDevice = MakeAction(this, "actionMoveDevice", [this]() { actionMoveDeviceExecute(); });
    // These four act on the grid's selection and are attached to the grid.
    for (QAction *item : {actionEnableDevice, actionDisableDevice, actionDeleteDevice, actionMoveDevice})
        stringGridDevices->addAction(item);

    buttonAddDevice = dialog_parts::MakeButton(this, "buttonAddDevice", actionAddDevice);
    buttonSearchDevices = dialog_parts::MakeButton(this, "buttonSearchDevices", actionSearchDevices);
    buttonSearchDevicesWithSecondaryAddress =
        dialog_parts::MakeButton(this, "buttonSearchDevicesWithSecondaryAddress", actionSearchDevicesWithSecondaryAdress);
    buttonSearchKnownSecondaryAddress = dialog_parts::MakeButton(this, "buttonSearchKnownSecondaryAddress", actionSearchKnownSecondaryAddress);
    buttonSetupVariables = dialog_parts::MakeButton(this, "buttonSetupVariables", actionSetValues);
    m_edit.makeApplyCancel(this, [this]() { actionOkExecute(); }, [this]() { actionCancelExecute(); }, actionOk,
                           actionCancel, buttonApply, buttonCancel, buttonClose);
    buttonStop = new QPushButton(this);
    buttonStop->setObjectName(QStringLiteral("buttonStop"));
    buttonStop->hide();
    connect(buttonStop, &QPushButton::clicked, this,
            [this]() { dialog_parts::RunGuarded("buttonStopClick", [this]() { buttonStopClick(); }); });

    // No search while a device is being edited (it would refuse at once): the known-secondary
    // search goes off with the others, so that its button does not seem to do nothing.
    m_edit.setControls(stringGridDevices, StatusPanels,
                       {actionAddDevice, actionDeleteDevice, actionSetValues, actionEnableDevice, actionDisableDevice,
                        actionMoveDevice, actionSearchDevices, actionSearchDevicesWithSecondaryAdress,
                        actionSearchKnownSecondaryAddress},
                       {comboMBusAddress, editName, editType, editSerialNumber, editSecondaryMBusAddress,
                        comboBoxMaxMBusFrames});
    m_edit.connectClick(this, "cmClick", [this]() { cmClick(); });
    // A double click runs the same handler as F10 and the Setup variables button.
    connect(stringGridDevices, &QTableWidget::cellDoubleClicked, actionSetValues, &QAction::trigger);

    dialog_parts::EditorLayout parts;
    parts.close = buttonClose;
    parts.caption = captionTable;
    parts.grid = stringGridDevices;
    parts.progress = progressBar;
    parts.status = StatusBar1;
    parts.commands = {buttonAddDevice, buttonSearchDevices, buttonSearchDevicesWithSecondaryAddress,
                      buttonSearchKnownSecondaryAddress, buttonSetupVariables};
    parts.fields = {comboMBusAddress, editName, editType, editSerialNumber, editSecondaryMBusAddress,
                    comboBoxMaxMBusFrames};
    parts.apply = buttonApply;
    parts.cancel = buttonCancel;
    parts.below = {buttonStop};
    const std::vector<QLabel *> labels = dialog_parts::LayOutEditor(this, parts);
    std::copy(labels.begin(), labels.end(), m_labels);
    setMinimumSize(800, 620);
    resize(1180, 620);
    TranslateForm();
    LeaveEditState();
}

TeditDevicesF::~TeditDevicesF() = default;

void TeditDevicesF::TranslateForm()
{
    setWindowTitle(Translate("Configuration of the devices"));
    dialog_parts::SetHeaders(stringGridDevices, kHeaders, static_cast<int>(std::size(kHeaders)));
    for (int i = 0; i < 6; ++i)
        m_labels[i]->setText(Translate(QString::fromLatin1(kLabels[i])));
    buttonAddDevice->setText(Translate("Add device"));
    buttonSearchDevices->setText(Translate("Search devices with primary address"));
    buttonSearchDevicesWithSecondaryAddress->setText(Translate("Search devices with secondary address"));
    buttonSearchKnownSecondaryAddress->setText(Translate("Search known secondary address"));
    buttonSetupVariables->setText(Translate("Setup variables"));
    m_edit.translate();
    buttonStop->setText(Translate("Stop"));
    actionEnableDevice->setText(Translate("Enable device(s)"));
    actionDisableDevice->setText(Translate("Disable device(s)"));
    actionDeleteDevice->setText(Translate("Delete device(s)"));
    actionMoveDevice->setText(Translate("Move device(s) to another net"));
}

const TMBusDevice *TeditDevicesF::currentRecord() const
{
    // Null unless m_edit has a current record within the loaded list. The accessors below rely on
    // this to return empty text instead of indexing out of range.
    return m_edit.hasCurrent(RecordCount()) ? &m_table.Devices[static_cast<size_t>(m_edit.CurrentIndex)] : nullptr;
}

QString TeditDevicesF::DeviceStatusText() const
{
    const TMBusDevice *device = currentRecord();
    return device ? QString::asprintf("DEV_%03i", device->MBusAddress) : QString();
}

TMBusDevice &TeditDevicesF::CurrentDevice()
{
    // at() throws when CurrentIndex lies outside the list; ReadConfiguredValues checks
    // currentRecord() before calling this.
    return m_table.Devices.at(static_cast<size_t>(m_edit.CurrentIndex));
}

QString TeditDevicesF::AddressText() const
{
    const TMBusDevice *device = currentRecord();
    return device ? QString::asprintf("%03i", device->MBusAddress) : QString();
}

QString TeditDevicesF::AddressNumberText() const
{
    const TMBusDevice *device = currentRecord();
    return device ? QString::number(device->MBusAddress) : QString();
}

QString TeditDevicesF::DeviceSectionName() const
{
    return m_table.DeviceSectionName(m_edit.CurrentIndex);
}

QString TeditDevicesF::NetSectionName() const
{
    return StationConfiguration::NetSectionName(ListNet);
}

bool TeditDevicesF::HasConfiguredValues() const
{
    // False when no settings are attached or the device's section lacks the key.
    return m_settings && m_settings->ReadBool(DeviceSectionName(), QStringLiteral("ConfiguredValues"), false);
}

void TeditDevicesF::ReadConfiguredValues()
{
    if (currentRecord())
        CurrentDevice().ConfiguredValues = HasConfiguredValues();
}

bool TeditDevicesF::WriteDeviceListText(const QString &text)
{
    std::vector<int> addresses;
    // The text must parse as a device list before it is written; the parsed addresses are not
    // kept.
    if (!m_settings || !DeviceRecordTable::ParseDeviceList(text, addresses))
        return false;
    m_settings->WriteString(NetSectionName(), QStringLiteral("MBusDevices"), text);
    return true;
}

int TeditDevicesF::SelectAddressEntry(int address)
{
    // Example: 250 gives index 249, the last of the low block, and 501 gives 250, the first entry
    // after it. Any other address falls back to entry 0, shown as 001.
    if (address >= 1 && address <= 250)
        return address - 1;
    if (address >= 501 && address <= 999)
        return address - 251;
    return 0;
}

void TeditDevicesF::Prepare(IniFile *settings, const TMBusNet &net)
{
    m_settings = settings;
    m_net = net;
    ListNet = net.NetNumber;
    ListPort = net.Port;
    ListBaudrate = net.Baudrate;
    // Secondary search is offered only on a 2400 baud net; LeaveEditState and the search action
    // both test this flag.
    SecondarySearchAllowed = net.Baudrate == 2400;
    TranslateForm();
    dialog_parts::SetNetPanels(StatusPanels, ListNet, ListPort, ListBaudrate);
    // Panels 4 and 5 are cleared of any text left from before.
    setPanel(4, QString());
    setPanel(5, QString());
    captionTable->setText(Translate("List of devices - net") + QLatin1Char(' ') + QString::asprintf("%03i", ListNet));
    cmActivate();
}

int TeditDevicesF::Execute(IniFile *settings, const TMBusNet &net)
{
    Prepare(settings, net);
    return exec();
}

void TeditDevicesF::cmActivate()
{
    LoadDevices();
    FillGrid();
    LeaveEditState();
    // The first device becomes current, or none for an empty net.
    showDevice(RecordCount() > 0 ? 0 : -1);
    if (m_table.ListFailed()) {
        dialog_parts::ShowMessage(StatusPanels, m_table.LoadWarning(), Translate("Warning"), UiServices::Warning);
    }
}

bool TeditDevicesF::LoadDevices()
{
    if (!m_settings)
        return false;
    m_table.ListNet = ListNet;
    const bool ok = m_table.LoadDevices(*m_settings);
    // Keeps the current index inside the reloaded list. Example: index 5 with three devices
    // becomes 2; an empty list gives 0.
    m_edit.CurrentIndex = std::clamp(m_edit.CurrentIndex, 0, std::max(0, RecordCount() - 1));
    return ok;
}

bool TeditDevicesF::SaveDevices()
{
    if (!m_settings)
        return false;
    QString message;
    const bool ok = m_table.SaveDevices(*m_settings, &message);
    // The save's message replaces whatever panel 4 showed.
    setPanel(4, message);
    return ok;
}

void TeditDevicesF::FillGridRow(int index)
{
    const TMBusDevice &d = m_table.Devices[static_cast<size_t>(index)];
    dialog_parts::SetCells(stringGridDevices, index,
                           {QString::asprintf("%03i", d.MBusAddress), dialog_parts::YesNoText(d.Enabled), d.Name,
                            d.Type, d.SerialNumber, d.SecondaryMBusAddress, QString::number(d.MaxMBusFrames),
                            dialog_parts::YesNoText(d.ExtendedID), dialog_parts::YesNoText(d.ConfiguredValues),
                            QString::number(d.NumberOfValues)});
}

void TeditDevicesF::FillGrid()
{
    m_edit.fillRows(RecordCount(), [this](int row) { FillGridRow(row); });
}

void TeditDevicesF::showDevice(int index)
{
    m_edit.selectRecord(index);
    ShowCurrentDevice();
    setPanel(3, DeviceStatusText());
}

void TeditDevicesF::ShowCurrentDevice()
{
    // Several selected rows, or none, clear the fields; the frames combo keeps its entry.
    if (!m_edit.showsOneRecord(RecordCount())) {
        editName->clear();
        editType->clear();
        editSerialNumber->clear();
        editSecondaryMBusAddress->clear();
        comboMBusAddress->setCurrentIndex(-1);
        return;
    }
    TMBusDevice &d = m_table.Devices[static_cast<size_t>(m_edit.CurrentIndex)];
    comboMBusAddress->setCurrentIndex(SelectAddressEntry(d.MBusAddress));
    // The stored value itself is clamped to 1..10, so an out-of-range count shows as the nearest
    // combo entry: 0 becomes 1 and 15 becomes 10.
    d.MaxMBusFrames = std::clamp(d.MaxMBusFrames, 1, 10);
    comboBoxMaxMBusFrames->setCurrentIndex(d.MaxMBusFrames - 1);
    editName->setText(d.Name);
    editType->setText(d.Type);
    editSerialNumber->setText(d.SerialNumber);
    editSecondaryMBusAddress->setText(d.SecondaryMBusAddress);
}

void TeditDevicesF::cmClick()
{
    // With no usable selection, only the device panel is emptied.
    if (!m_edit.takeSelection(RecordCount())) {
        setPanel(3, QString());
        return;
    }
    ShowCurrentDevice();
    // The panel names the selected devices by address, as DEV_ followed by three digits.
    setPanel(3, m_edit.selectionText("DEV_%03i", [this](int index) {
        return m_table.Devices[static_cast<size_t>(index)].MBusAddress;
    }));
}

void TeditDevicesF::EnterEditState()
{
    m_edit.enterEditState();
}

void TeditDevicesF::LeaveEditState()
{
    const int count = RecordCount();
    m_edit.leaveEditState(count > 0);
    // Adding needs a loaded list below MaxDevices. Searching is still offered when the list is
    // full, and secondary search also needs a 2400 baud net.
    actionAddDevice->setEnabled(!m_table.ListFailed() && count < DeviceRecordTable::MaxDevices);
    for (QAction *a : {actionDeleteDevice, actionSetValues, actionEnableDevice, actionDisableDevice, actionMoveDevice})
        a->setEnabled(count > 0);
    actionSearchDevices->setEnabled(count <= DeviceRecordTable::MaxDevices);
    actionSearchDevicesWithSecondaryAdress->setEnabled(count <= DeviceRecordTable::MaxDevices && SecondarySearchAllowed);
}

void TeditDevicesF::EnableSearchControls(bool on)
{
    // Turning controls back on recomputes them from the record count rather than restoring an
    // earlier state.
    if (on)
        LeaveEditState();
    else
        // Typing into a field would enter the edit state and offer Apply, which would write
        // the fields over the record the search is filling.
        m_edit.hold(true);
}

void TeditDevicesF::ShowProgress(int maximum)
{
    // A negative maximum becomes 0; repaint draws the bar at once, before the search's work goes
    // on.
    progressBar->setRange(0, std::max(0, maximum));
    progressBar->setValue(0);
    progressBar->show();
    repaint();
}

void TeditDevicesF::SetProgress(int position)
{
    // Positions outside the bar's range are pinned to its ends.
    progressBar->setValue(std::clamp(position, progressBar->minimum(), progressBar->maximum()));
}

void TeditDevicesF::HideProgress()
{
    progressBar->hide();
}

void TeditDevicesF::ShowProbeRow(int internalAddress, const QString &progressText, const QString &pattern)
{
    m_edit.fillQuietly([&]() {
        // The probe row goes one past the last record, so it does not overwrite a device row.
        // Cells 1 and 5 hold the progress text and the address pattern.
        const int row = RecordCount();
        stringGridDevices->setRowCount(row + 1);
        dialog_parts::SetCells(stringGridDevices, row,
                               {QString::number(internalAddress), progressText, QString(), QString(), QString(),
                                pattern, QString(), QString()});
        stringGridDevices->setCurrentCell(row, 0);
    });
}

int TeditDevicesF::chosenAddress() const
{
    bool ok = false;
    // The zero-padded text parses as a plain number, so "007" gives 7. With no current entry the
    // text is empty, which gives 0.
    const int address = comboMBusAddress->currentText().toInt(&ok);
    return ok ? address : 0;
}

void TeditDevicesF::showRefusal(const QString &message, const QString &caption)
{
    dialog_parts::ShowMessage(StatusPanels, message, caption, UiServices::Error);
}

void TeditDevicesF::cmEnter()
{
    // Fields do not enter the edit state while a search runs, since the search is filling the
    // records.
    if (!m_search && m_edit.enterField(RecordCount()))
        EnterEditState();
}

void TeditDevicesF::comboMBusAddressChange()
{
    // Only a hint: Apply checks the address again and refuses a used one. A greyed Apply
    // says nothing by itself, so the status bar and the button's tip say whose address it is.
    m_edit.showUsedHint(m_table.AddressUsedText(chosenAddress(), m_edit.CurrentIndex));
}

void TeditDevicesF::actionAddDeviceExecute()
{
    if (!m_settings || m_table.ListFailed())
        return;
    // A negative index means the table refused to add. Otherwise the new record becomes current
    // and starts in the edit state.
    const int index = m_table.AddDevice(Translate("New device"));
    if (index < 0)
        return;
    m_edit.startAdding();
    FillGrid();
    showDevice(index);
    EnterEditState();
}

void TeditDevicesF::actionOkExecute()
{
    // The index is taken before any check, so the same record is shown again after Apply.
    const int index = m_edit.CurrentIndex;
    if (!m_settings || !m_edit.hasCurrent(RecordCount()))
        return;
    DeviceFields fields;
    fields.MBusAddress = chosenAddress();
    fields.Name = editName->text();
    fields.Type = editType->text();
    fields.SerialNumber = editSerialNumber->text();
    fields.SecondaryMBusAddress = editSecondaryMBusAddress->text();
    // No chosen entry (index -1) is stored as one frame.
    fields.MaxMBusFrames = std::max(1, comboBoxMaxMBusFrames->currentIndex() + 1);
    QString message;
    if (!m_table.ApplyDevice(index, fields, *m_settings, &message)) {
        // The dialog stays in its edit state, so the operator can mend the field.
        showRefusal(message, Translate("Error"));
        // The refusal is recognised by its translated opening words, so the focus lands on the
        // field to mend.
        if (message.startsWith(Translate("Wrong format of secondary address")))
            editSecondaryMBusAddress->setFocus();
        return;
    }
    FillGrid();
    LeaveEditState();
    showDevice(index);
    setPanel(4, QString());
    stringGridDevices->setFocus();
}

void TeditDevicesF::actionCancelExecute()
{
    const bool dropped = m_table.CancelEdit();
    const int index = m_edit.recordAfterCancel(dropped, RecordCount());
    FillGrid();
    LeaveEditState();
    showDevice(index);
}

void TeditDevicesF::actionSetValuesExecute()
{
    const int index = m_edit.CurrentIndex;
    if (!m_settings || m_edit.editing() || !m_edit.hasCurrent(RecordCount()))
        return;
    m_values->Execute(m_settings, m_net, m_table.Devices[static_cast<size_t>(index)]);
    // The variables dialog wrote the device's counts: show them.
    LoadDevices();
    FillGrid();
    // The list may have shrunk while the variables dialog ran. min keeps the selection inside it,
    // giving -1 when no device is left.
    m_edit.selectRecord(std::min(index, RecordCount() - 1));
    ShowCurrentDevice();
}

void TeditDevicesF::setEnabledOfSelection(bool on)
{
    if (!m_settings)
        return;
    // The callback runs once per selected range, and the grid is refilled after each whether the
    // table accepted it or not.
    m_edit.forSelection([&](int first, int last) {
        QString message;
        if (!m_table.SetEnabled(first, last, on, *m_settings, &message))
            showRefusal(message, Translate("Error"));
        FillGrid();
    });
}

void TeditDevicesF::actionEnableDeviceExecute()
{
    setEnabledOfSelection(true);
}

void TeditDevicesF::actionDisableDeviceExecute()
{
    setEnabledOfSelection(false);
}

void TeditDevicesF::actionDeleteDeviceExecute()
{
    if (!m_settings)
        return;
    if (RecordCount() == 0) {
        AppUi().messageBox(Translate("Cannot delete item"), Translate("Error"), UiServices::Ok, UiServices::Error);
        return;
    }
    // The panel shows the pending deletion while confirmation is asked. Whatever the answer, the
    // panel is cleared and the controls are recomputed below.
    setPanel(4, TranslateEllipsis("Deleting device(s)"));
    if (RecordEditState::confirmed(Translate("Deleting device(s)"))) {
        QString message;
        if (!m_table.DeleteDevices(m_edit.SelectionFirst, m_edit.SelectionLast, *m_settings, &message))
            showRefusal(message, Translate("Error"));
        FillGrid();
        // recordAfterRemoval picks the record to show from the shrunken list.
        showDevice(m_edit.recordAfterRemoval(RecordCount()));
    }
    HideProgress();
    setPanel(4, QString());
    EnableSearchControls(true);
}

void TeditDevicesF::actionMoveDeviceExecute()
{
    if (!m_settings || RecordCount() == 0)
        return;
    const QString header = Translate("Select destination net");
    int destination = -1;
    // A destination callback, when set, takes precedence over the net choice dialog; -1 means
    // nothing was chosen.
    if (ChooseDestinationNet) {
        destination = ChooseDestinationNet(header);
    } else if (NetChoice && NetChoice->Execute(header) == TformSelectionNet::Apply) {
        destination = NetChoice->ChosenNetNumber();
    }
    if (destination < 0)
        return;
    if (destination == ListNet) {
        showRefusal(Translate("The devices are already in this net"), Translate("Moving device(s)"));
        return;
    }
    if (!RecordEditState::confirmed(Translate("Moving device(s)")))
        return;
    setPanel(4, TranslateEllipsis("Moving device(s)"));
    const DeviceMoveResult result =
        m_table.MoveDevices(m_edit.SelectionFirst, m_edit.SelectionLast, destination, *m_settings);
    // A move can succeed while leaving some devices behind; their reasons are listed one per line
    // as a warning.
    if (!result.ok)
        showRefusal(result.message, Translate("Moving device(s)"));
    else if (!result.skipped.isEmpty())
        AppUi().messageBox(result.skipped.join(QLatin1Char('\n')), Translate("Moving device(s)"), UiServices::Ok,
                           UiServices::Warning);
    LoadDevices();
    FillGrid();
    // Moved devices have left this net, so the list is reloaded and the first remaining device is
    // shown.
    showDevice(RecordCount() > 0 ? 0 : -1);
    HideProgress();
    setPanel(4, QString());
    EnableSearchControls(true);
}

// The device dialog as the searches see it: its status panels, grid, probe row, Stop button
// and controls.
class DeviceDialogSearchUi : public SearchUi {
public:
    explicit DeviceDialogSearchUi(TeditDevicesF &dialog) : m_dialog(dialog) {}

    void setPanel(int panel, const QString &text) override { m_dialog.setPanel(panel, text); }
    void repaint() override { m_dialog.repaint(); }
    void setStopVisible(bool visible) override
    {
        m_dialog.buttonStop->setVisible(visible);
        m_dialog.buttonStop->setEnabled(visible);
    }
    void enableSearchControls(const SearchControls &controls) override
    {
        // Only the all-off value holds the dialog. Any other value re-enables controls by
        // LeaveEditState's rules, whichever controls the search named.
        m_dialog.EnableSearchControls(!(controls == SearchControls()));
    }
    void fillGrid(const std::vector<TMBusDevice> &devices, int count) override
    {
        // Copies at most count devices, and no more than the search's vector holds.
        m_dialog.m_table.Devices.assign(devices.begin(), devices.begin() + std::min<size_t>(devices.size(), size_t(count)));
        m_dialog.FillGrid();
    }
    void showCurrentDevice(int index) override
    {
        if (index < 0 || index >= m_dialog.RecordCount())
            return;
        m_dialog.showDevice(index);
    }
    void showProbeRow(int internalAddress, const QString &progress, const QString &pattern) override
    {
        m_dialog.ShowProbeRow(internalAddress, progress, pattern);
    }
    void hideProbeRow() override { m_dialog.FillGrid(); }

private:
    TeditDevicesF &m_dialog;
};

template <typename Search, typename Start>
void TeditDevicesF::runSearch(Start start)
{
    // Bus is used when set, MBUS otherwise. Nothing starts without settings or a bus, during
    // another search, or during an edit.
    TMBUS *bus = Bus ? Bus : MBUS;
    if (!m_settings || !bus || m_search || m_edit.editing())
        return;
    DeviceDialogSearchUi ui(*this);
    Search search(*bus, *m_settings, ui, m_net);
    m_search = &search;
    // Clears m_search whenever runSearch leaves, including by an exception from the search, so the
    // pointer does not outlive the search object on the stack.
    struct Clear {
        DeviceSearch *&search;
        ~Clear() { search = nullptr; }
    } clear{m_search};
    start(search);
    // The search's updated device list is copied back so the next search and the variables dialog
    // see it.
    m_net.MBusDevices = search.net().MBusDevices;
    const int index = m_edit.CurrentIndex;
    // Devices are reloaded from the settings the search wrote; the old current index is kept when
    // it still lies inside the list.
    LoadDevices();
    FillGrid();
    showDevice(RecordCount() > 0 ? std::clamp(index, 0, RecordCount() - 1) : -1);
    buttonStop->hide();
    LeaveEditState();
}

void TeditDevicesF::actionSearchDevicesExecute()
{
    runSearch<PrimarySearch>([](PrimarySearch &search) { search.Execute(); });
}

void TeditDevicesF::actionSearchDevicesWithSecondaryAdressExecute()
{
    if (!SecondarySearchAllowed)
        return;
    runSearch<SecondarySearch>([](SecondarySearch &search) { search.Run(); });
}

void TeditDevicesF::actionSearchKnownSecondaryAddressExecute()
{
    runSearch<KnownSecondarySearch>([](KnownSecondarySearch &search) { search.Execute(); });
}

void TeditDevicesF::buttonStopClick()
{
    if (m_search)
        m_search->requestStop();
    // Disabled at once so a second click does nothing; setStopVisible enables it again for the
    // next search.
    buttonStop->setEnabled(false);
}

void TeditDevicesF::done(int result)
{
    // While a search runs, accept, reject or Esc become a stop request and the dialog stays open.
    if (m_search) {
        buttonStopClick();
        return;
    }
    QDialog::done(result);
}

void TeditDevicesF::closeEvent(QCloseEvent *event)
{
    // Closing the window during a search likewise only asks the search to stop.
    if (m_search) {
        buttonStopClick();
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

} // namespace station_dialogs
