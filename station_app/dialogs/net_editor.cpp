/*
 * Edits the station's nets in a table with a row of fields below it. m_table (NetRecordTable)
 * holds the nets and does every load, check and settings write. m_edit (RecordEditState) holds the
 * edit mode, current row and selection and drives the grid, actions and status panels. Prepare
 * stores the settings, builds the serial port offers and calls cmActivate, which reloads, refills
 * the grid and reselects a row. Any field change goes through cmEnter into edit state; Apply hands
 * the fields to ApplyNet and Cancel rolls back through CancelEdit. The device and
 * extended-settings dialogs are children opened on the current net.
 */
#include "station_app/dialogs/net_editor.h"

#include "common/ini_file.h"
#include "common/lang.h"
#include "common/ui_services.h"
#include "station_app/dialogs/device_editor.h"
#include "station_app/dialogs/dialog_parts.h"
#include "station_app/dialogs/extended_net_settings.h"
#include "station_app/dialogs/machine_serial_ports.h"
#include "station_app/dialogs/net_choice.h"

#include <QAction>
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
// Column titles in the order FillGrid passes cells to SetCells.
const char *const kHeaders[6] = {"Number of net", "Enabled", "Name", "Serial port", "Speed", "List of devices"};
// Captions matched to m_labels by index in TranslateForm; the device field's label is kept apart
// in m_deviceLabel.
const char *const kLabels[5] = {"Number of net", "Name", "Serial port", "Speed", "List of devices"};
// Item order of comboBoxRychlost, so its index maps back to a baud rate in ShowCurrent and
// actionOkExecute.
const int kSpeeds[3] = {300, 2400, 9600};
}  // namespace

TeditSiteF::TeditSiteF(TformSelectionNet *netChoice, QWidget *parent) : RecordEditorDialog(parent)
{
    setObjectName(QStringLiteral("editSiteF"));
    m_devices = new TeditDevicesF(this);
    // The device editor gets the shared net choice for moving devices to another net.
    m_devices->NetChoice = netChoice;
    m_extended = new TformExtendedNetSettings(this);
    captionTable = dialog_parts::MakeCaptionBand(this, "captionTable");
    stringGridNets = dialog_parts::MakeGrid(this, "stringGridNets", {100, 60, 200, 80, 60, 250});
    progressBar = dialog_parts::MakeProgressBar(this);
    StatusBar1 = dialog_parts::MakeStatusBar(this, {120, 60, 60, 150, 300, 60}, StatusPanels);

    comboBoxCislo = new QComboBox(this);
    comboBoxCislo->setObjectName(QStringLiteral("comboBoxCislo"));
    // Item index equals net number, so ShowCurrent and actionOkExecute convert with no offset.
    for (int n = 0; n <= 999; ++n)
        comboBoxCislo->addItem(QString::asprintf("%03i", n));
    comboBoxPort = new QComboBox(this);
    comboBoxPort->setObjectName(QStringLiteral("comboBoxPort"));
    // Item index is the port number minus one: COM1 is index 0, COM99 index 98.
    for (int p = 1; p <= 99; ++p)
        comboBoxPort->addItem(QString::asprintf("COM%i", p));
    comboBoxRychlost = new QComboBox(this);
    comboBoxRychlost->setObjectName(QStringLiteral("comboBoxRychlost"));
    for (int speed : kSpeeds)
        comboBoxRychlost->addItem(QString::number(speed));
    editNazev = new QLineEdit(this);
    editNazev->setObjectName(QStringLiteral("editNazev"));
    comboBoxDevice = new QComboBox(this);
    comboBoxDevice->setObjectName(QStringLiteral("comboBoxDevice"));
    comboBoxDevice->setEditable(true);
    // Typed paths are never added as items, so the items stay exactly m_offers and deviceChosen
    // can index m_offers with the activated index.
    comboBoxDevice->setInsertPolicy(QComboBox::NoInsert);
    comboBoxDevice->setMinimumContentsLength(18);
    comboBoxDevice->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    labelDevice = new QLabel(this);
    labelDevice->setObjectName(QStringLiteral("labelDevice"));
    labelDevice->setWordWrap(true);
    // Read in fillPortOffers at each Prepare, so it may be replaced any time before the dialog
    // opens.
    ListSerialPorts = MachineSerialPorts;
    editPristroje = new QLineEdit(this);
    editPristroje->setObjectName(QStringLiteral("editPristroje"));
    editPristroje->hide();
    // Each field's handler calls cmEnter first, so the first change switches the editor into edit
    // state before the field's own reaction runs.
    connect(editNazev, &QLineEdit::textEdited, this, [this]() { cmEnter(); });
    connect(comboBoxCislo, &QComboBox::activated, this, [this]() {
        cmEnter();
        comboBoxCisloChange();
    });
    connect(comboBoxPort, &QComboBox::activated, this, [this]() {
        cmEnter();
        portChosen();
    });
    connect(comboBoxDevice, &QComboBox::activated, this, [this](int index) {
        cmEnter();
        deviceChosen(index);
    });
    connect(comboBoxDevice->lineEdit(), &QLineEdit::textEdited, this, [this](const QString &text) {
        cmEnter();
        // A typed path is described against the current offers while the user types; no item is
        // selected by this.
        labelDevice->setText(SerialPortChoice(SerialByIdFolder).DescribePath(m_offers, text));
    });
    connect(comboBoxRychlost, &QComboBox::activated, this, [this]() { cmEnter(); });

    actionAddNet = MakeAction(this, "actionAddNet", [this]() { actionAddNetExecute(); });
    actionSetDevices = MakeAction(this, "actionSetDevices", [this]() { actionSetDevicesExecute(); });
    actionSetDevices->setShortcut(QKeySequence(Qt::Key_F10));
    // Adding the action to the dialog makes F10 work in this window, not only in the grid.
    addAction(actionSetDevices);
    actionExtendedParameters =
        MakeAction(this, "actionExtendedParameters", [this]() { actionExtendedParametersExecute(); });
    actionEnableNet = MakeAction(this, "actionEnableNet", [this]() { actionEnableNetExecute(); });
    actionDisableNet = MakeAction(this, "actionDisableNet", [this]() { actionDisableNetExecute(); });
    actionDeleteNet = MakeAction(this, "actionDeleteNet", [this]() { actionDeleteNetExecute(); });
    // Enable, disable and delete have no buttons; they are attached only to the grid.
    for (QAction *item : {actionEnableNet, actionDisableNet, actionDeleteNet})
        stringGridNets->addAction(item);

    buttonAddNet = dialog_parts::MakeButton(this, "buttonAddNet", actionAddNet);
    buttonSetDevices = dialog_parts::MakeButton(this, "buttonSetDevices", actionSetDevices);
    buttonExtendedParameters = dialog_parts::MakeButton(this, "buttonExtendedParameters", actionExtendedParameters);
    m_edit.makeApplyCancel(this, [this]() { actionOkExecute(); }, [this]() { actionCancelExecute(); }, actionOk,
                           actionCancel, buttonApply, buttonCancel, buttonClose);
    m_edit.setControls(stringGridNets, StatusPanels, {actionAddNet, actionDeleteNet, actionSetDevices});
    m_edit.connectClick(this, "cmClick", [this]() { cmClick(); });
    // A double-click on a cell runs the same devices command as F10 and the button, with the same
    // guards.
    connect(stringGridNets, &QTableWidget::cellDoubleClicked, actionSetDevices, &QAction::trigger);

    dialog_parts::EditorLayout parts;
    parts.close = buttonClose;
    parts.caption = captionTable;
    parts.grid = stringGridNets;
    parts.progress = progressBar;
    parts.status = StatusBar1;
    parts.commands = {buttonAddNet, buttonSetDevices, buttonExtendedParameters};
    parts.fields = {comboBoxCislo, editNazev, comboBoxPort, comboBoxDevice, comboBoxRychlost};
    parts.afterFields = {labelDevice};
    parts.apply = buttonApply;
    parts.cancel = buttonCancel;
    // Labels come back in the order of parts.fields, so index 3 is the device field's and index 4
    // the speed field's; the hidden device list gets its own label below.
    const std::vector<QLabel *> labels = dialog_parts::LayOutEditor(this, parts);
    m_labels[0] = labels[0];
    m_labels[1] = labels[1];
    m_labels[2] = labels[2];
    m_deviceLabel = labels[3];
    m_labels[3] = labels[4];
    // The device list is kept in a hidden field, and so is its label.
    m_labels[4] = new QLabel(this);
    m_labels[4]->hide();
    resize(1100, 520);
    TranslateForm();
    // Starts outside edit state, which also sets Add and Delete from the still-empty table.
    LeaveEditState();
}

TeditSiteF::~TeditSiteF() = default;

void TeditSiteF::TranslateForm()
{
    setWindowTitle(Translate("Configuration of the nets"));
    dialog_parts::SetHeaders(stringGridNets, kHeaders, static_cast<int>(std::size(kHeaders)));
    captionTable->setText(Translate("List of nets"));
    buttonAddNet->setText(Translate("Add net"));
    buttonSetDevices->setText(Translate("Setup devices"));
    buttonExtendedParameters->setText(Translate("Extended parameters"));
    m_edit.translate();
    // The bound 5 matches both kLabels and m_labels.
    for (int i = 0; i < 5; ++i)
        m_labels[i]->setText(Translate(QString::fromLatin1(kLabels[i])));
    m_deviceLabel->setText(Translate("Device"));
    actionEnableNet->setText(Translate("Enable net(s)"));
    actionDisableNet->setText(Translate("Disable net(s)"));
    actionDeleteNet->setText(TranslateEllipsis("Delete net(s)"));
}

TMBusNet TeditSiteF::CurrentNet() const
{
    // With no current row a default TMBusNet comes back, which callers cannot tell from a real net
    // without their own hasCurrent check.
    if (!m_edit.hasCurrent(static_cast<int>(m_table.Nets.size())))
        return TMBusNet();
    return m_table.Nets[static_cast<size_t>(m_edit.CurrentIndex)];
}

void TeditSiteF::Prepare(IniFile *settings)
{
    m_settings = settings;
    // Offers are rebuilt at each opening so newly plugged ports appear; this must come before
    // cmActivate, whose ShowCurrent describes paths against them.
    fillPortOffers();
    TranslateForm();
    // Every opening starts on the first net; cmActivate clamps the row to the list.
    m_edit.CurrentIndex = 0;
    cmActivate();
}

int TeditSiteF::Execute(IniFile *settings)
{
    Prepare(settings);
    return exec();
}

void TeditSiteF::cmActivate()
{
    // The row is kept across the reload, so returning from the device editor stays on the same
    // net. Example: keep 5 with 3 nets selects row 2; with no nets -1 is selected.
    const int keep = m_edit.CurrentIndex;
    LoadNets();
    FillGrid();
    LeaveEditState();
    const int count = static_cast<int>(m_table.Nets.size());
    m_edit.selectRecord(count > 0 ? std::clamp(keep, 0, count - 1) : -1);
    cmClick();
    // The warning comes after the grid is filled, so whatever did load is already visible.
    if (m_table.ListFailed()) {
        dialog_parts::ShowMessage(StatusPanels, m_table.LoadWarning(), Translate("Warning"), UiServices::Warning);
    }
}

bool TeditSiteF::LoadNets()
{
    // Without settings nothing is loaded and the table keeps what it held.
    if (!m_settings)
        return false;
    return m_table.LoadNets(*m_settings);
}

bool TeditSiteF::SaveNets()
{
    if (!m_settings)
        return false;
    QString message;
    const bool ok = m_table.SaveNets(*m_settings, &message);
    // Panel 4 gets the save message whether or not the save worked.
    setPanel(4, message);
    return ok;
}

void TeditSiteF::FillGrid()
{
    m_edit.fillRows(static_cast<int>(m_table.Nets.size()), [this](int row) {
        const TMBusNet &n = m_table.Nets[static_cast<size_t>(row)];
        dialog_parts::SetCells(stringGridNets, row,
                               {QString::asprintf("%03i", n.NetNumber), dialog_parts::YesNoText(n.Enabled), n.Name,
                                QString::asprintf("COM%i", n.Port), QString::number(n.Baudrate), n.MBusDevices});
        if (m_settings)
            stringGridNets->item(row, 3)->setToolTip(SerialPortChoice::DevicePath(*m_settings, n.Port));
    });
}

void TeditSiteF::ShowCurrent()
{
    // When m_edit does not show one record, every field is blanked so no earlier net's values
    // remain.
    if (!m_edit.showsOneRecord(static_cast<int>(m_table.Nets.size()))) {
        comboBoxCislo->setCurrentIndex(-1);
        comboBoxPort->setCurrentIndex(-1);
        comboBoxRychlost->setCurrentIndex(-1);
        editNazev->clear();
        editPristroje->clear();
        showPortDevice(QString());
        return;
    }
    const TMBusNet &n = m_table.Nets[static_cast<size_t>(m_edit.CurrentIndex)];
    // Out-of-range numbers select no item rather than a wrong one; the same holds for ports below.
    comboBoxCislo->setCurrentIndex(n.NetNumber >= 0 && n.NetNumber <= 999 ? n.NetNumber : -1);
    editNazev->setText(n.Name);
    comboBoxPort->setCurrentIndex(n.Port >= 1 && n.Port <= 99 ? n.Port - 1 : -1);
    // Only a rate found in kSpeeds changes the selection; any other rate leaves the combo as it
    // was.
    for (int i = 0; i < 3; ++i) {
        if (kSpeeds[i] == n.Baudrate)
            comboBoxRychlost->setCurrentIndex(i);
    }
    editPristroje->setText(n.MBusDevices);
    // The device field shows the path the settings hold for the net's COM number.
    showPortDevice(m_settings ? SerialPortChoice::DevicePath(*m_settings, n.Port) : QString());
}

void TeditSiteF::fillPortOffers()
{
    // With no ListSerialPorts the offers are built from an empty port list.
    m_offers = SerialPortChoice(SerialByIdFolder).Offers(ListSerialPorts ? ListSerialPorts()
                                                                          : std::vector<SerialPortEntry>());
    // The shown text is saved and restored because clear() would also wipe the edit text.
    const QString shown = comboBoxDevice->currentText();
    comboBoxDevice->clear();
    for (const SerialPortOffer &offer : m_offers) {
        comboBoxDevice->addItem(offer.text, offer.path);
        comboBoxDevice->setItemData(comboBoxDevice->count() - 1, offer.path, Qt::ToolTipRole);
    }
    // No item stays selected, so the field keeps the restored text instead of the first offer.
    comboBoxDevice->setCurrentIndex(-1);
    comboBoxDevice->setEditText(shown);
}

// The field holds the path itself; the line under it says which port that is.
void TeditSiteF::showPortDevice(const QString &path)
{
    // Clearing the index first and then setting the text leaves the path shown with no offer
    // selected.
    comboBoxDevice->setCurrentIndex(-1);
    comboBoxDevice->setEditText(path);
    labelDevice->setText(path.isEmpty() ? QString() : SerialPortChoice(SerialByIdFolder).DescribePath(m_offers, path));
}

void TeditSiteF::portChosen()
{
    // Choosing a COM number shows the path already stored for it; index 0 is COM1, so one is
    // added.
    if (m_settings && comboBoxPort->currentIndex() >= 0)
        showPortDevice(SerialPortChoice::DevicePath(*m_settings, comboBoxPort->currentIndex() + 1));
}

void TeditSiteF::deviceChosen(int index)
{
    if (index >= 0 && index < static_cast<int>(m_offers.size()))
        showPortDevice(m_offers[static_cast<size_t>(index)].path);
}

void TeditSiteF::cmClick()
{
    // Panels 0 to 3 describe the selection and are cleared first; panel 4 keeps the last save or
    // refusal message.
    for (int p = 0; p < 4; ++p)
        setPanel(p, QString());
    // takeSelection reads the current row and selection from the grid; the fields and the delete
    // command are refreshed even when nothing is selected.
    const bool selected = m_edit.takeSelection(static_cast<int>(m_table.Nets.size()));
    ShowCurrent();
    updateDeleteCommand();
    if (!selected)
        return;
    const TMBusNet &f = m_table.Nets[static_cast<size_t>(m_edit.SelectionFirst)];
    // One net: its number, port and speed go to the panels and its device list to panel 3.
    // Several: panel 0 gets a text built with the pattern NET_%03i from the selected nets'
    // numbers.
    if (m_edit.SelectionFirst == m_edit.SelectionLast) {
        dialog_parts::SetNetPanels(StatusPanels, f.NetNumber, f.Port, f.Baudrate);
        setPanel(3, f.MBusDevices);
    } else {
        setPanel(0, m_edit.selectionText("NET_%03i", [this](int index) {
            return m_table.Nets[static_cast<size_t>(index)].NetNumber;
        }));
    }
}

void TeditSiteF::updateDeleteCommand()
{
    // Delete is off during an edit, and otherwise NetRecordTable decides whether the selected
    // range may go.
    actionDeleteNet->setEnabled(!m_edit.editing() && m_table.CanDelete(m_edit.SelectionFirst, m_edit.SelectionLast));
}

void TeditSiteF::EnterEditState()
{
    m_edit.enterEditState();
}

void TeditSiteF::LeaveEditState()
{
    m_edit.leaveEditState();
    // Adding stays off when the list failed to load or already holds MaxNets nets.
    actionAddNet->setEnabled(!m_table.ListFailed() && static_cast<int>(m_table.Nets.size()) < NetRecordTable::MaxNets);
    updateDeleteCommand();
}

void TeditSiteF::showRefusal(const QString &message)
{
    dialog_parts::ShowMessage(StatusPanels, message, Translate("Error"), UiServices::Error);
}

void TeditSiteF::cmEnter()
{
    // EnterEditState runs only when enterField reports that this field change starts an edit.
    if (m_edit.enterField(static_cast<int>(m_table.Nets.size())))
        EnterEditState();
}

void TeditSiteF::comboBoxCisloChange()
{
    // Only a hint: Apply checks the number again and refuses a used one. A greyed Apply
    // says nothing by itself, so the status bar and the button's tip say whose number it is.
    m_edit.showUsedHint(m_table.NumberUsedText(comboBoxCislo->currentIndex(), m_edit.CurrentIndex));
}

void TeditSiteF::actionAddNetExecute()
{
    // No adding without settings or after a failed load.
    if (!m_settings || m_table.ListFailed())
        return;
    const int index = m_table.AddNet(Translate("New net"));
    // A negative index means the table did not add a net.
    if (index < 0)
        return;
    // The new record is marked as being added before the grid is refilled and it is selected, and
    // the fields then go into edit state to be filled.
    m_edit.startAdding();
    FillGrid();
    m_edit.selectRecord(index);
    cmClick();
    EnterEditState();
}

void TeditSiteF::actionOkExecute()
{
    const int index = m_edit.CurrentIndex;
    if (!m_settings || !m_edit.hasCurrent(static_cast<int>(m_table.Nets.size())))
        return;
    NetFields fields;
    // Combo indices become values: the item index is the net number, the port index plus one the
    // COM number. With nothing chosen these are -1 and 0, and ApplyNet receives them as they are.
    fields.NetNumber = comboBoxCislo->currentIndex();
    fields.Name = editNazev->text();
    fields.Port = comboBoxPort->currentIndex() + 1;
    const int speed = comboBoxRychlost->currentIndex();
    // Example: index 2 gives 9600; with no speed chosen 2400 is used.
    fields.Baudrate = speed >= 0 && speed < 3 ? kSpeeds[speed] : 2400;
    fields.MBusDevices = editPristroje->text();
    // Trimmed, so blanks around a typed path are not passed to ApplyNet.
    const QString device = comboBoxDevice->currentText().trimmed();
    QString message;
    if (!m_table.ApplyNet(index, fields, *m_settings, &message, &device)) {
        // On a refusal the editor stays in edit state with the user's values, so they can be
        // corrected and applied again.
        showRefusal(message);
        return;
    }
    FillGrid();
    LeaveEditState();
    m_edit.selectRecord(index);
    cmClick();
    stringGridNets->setFocus();
}

void TeditSiteF::actionCancelExecute()
{
    // CancelEdit reports whether the record was dropped; recordAfterCancel then picks the row to
    // show within the new count.
    const bool dropped = m_table.CancelEdit();
    const int index = m_edit.recordAfterCancel(dropped, static_cast<int>(m_table.Nets.size()));
    FillGrid();
    LeaveEditState();
    m_edit.selectRecord(index);
    cmClick();
    stringGridNets->setFocus();
}

void TeditSiteF::actionSetDevicesExecute()
{
    // The device editor is not opened during an edit, and only on a current net.
    if (!m_settings || m_edit.editing() || !m_edit.hasCurrent(static_cast<int>(m_table.Nets.size())))
        return;
    m_devices->Execute(m_settings, CurrentNet());
    // Everything is reloaded because the device editor works on the same settings and can move
    // devices between nets.
    cmActivate();
}

void TeditSiteF::actionExtendedParametersExecute()
{
    if (!m_settings || !m_edit.hasCurrent(static_cast<int>(m_table.Nets.size())))
        return;
    const TMBusNet net = CurrentNet();
    // The net's speed sets the lowest time-out and pause the extended dialog accepts.
    m_extended->SetFields(net);
    m_extended->captionTable->setText(Translate("Net") + QStringLiteral(" - ") + net.Name);
    // Any result but Apply leaves the settings untouched.
    if (m_extended->Execute() != TformExtendedNetSettings::Apply)
        return;
    QString message;
    if (!m_table.ApplyExtendedSettings(m_edit.CurrentIndex, m_extended->Fields(), *m_settings, &message))
        showRefusal(message);
    // The grid is refilled even after a refusal, so it shows what the table now holds.
    FillGrid();
}

void TeditSiteF::setEnabledOfSelection(bool on)
{
    if (!m_settings)
        return;
    // forSelection calls back with each selected range; every call may show its own refusal and
    // refills the grid.
    m_edit.forSelection([&](int first, int last) {
        QString message;
        if (!m_table.SetEnabled(first, last, on, *m_settings, &message))
            showRefusal(message);
        FillGrid();
    });
}

void TeditSiteF::actionEnableNetExecute()
{
    setEnabledOfSelection(true);
}

void TeditSiteF::actionDisableNetExecute()
{
    setEnabledOfSelection(false);
}

void TeditSiteF::actionDeleteNetExecute()
{
    DeleteSelectedNets();
}

void TeditSiteF::DeleteSelectedNets()
{
    // CanDelete is checked before asking, so a range that may not go never gets a confirmation
    // question.
    if (!m_settings || !m_table.CanDelete(m_edit.SelectionFirst, m_edit.SelectionLast))
        return;
    // No writes at all on No: the list and the sections stay exactly as they are.
    if (!RecordEditState::confirmed(Translate("Confirmation")))
        return;
    QString message;
    if (!m_table.DeleteNets(m_edit.SelectionFirst, m_edit.SelectionLast, *m_settings, &message))
        showRefusal(message);
    FillGrid();
    // recordAfterRemoval picks a row within the now shorter list.
    m_edit.selectRecord(m_edit.recordAfterRemoval(static_cast<int>(m_table.Nets.size())));
    cmClick();
}

} // namespace station_dialogs
