/*
 * Shows one meter's variables in a grid, lets the user change the current one's name, unit,
 * multiplier and enabled state, and loads variables from the meter or from template files, or
 * applies a template to other devices. Prepare stores the settings, net and device and calls
 * cmActivate, which loads m_table from the settings, fills the grid and shows the first variable.
 * m_edit holds the edit mode, the current index and the selection; typing in a field enters edit
 * state through cmEnter, and actionOkExecute applies and saves. Changes reach the settings through
 * m_table: SaveValues after edits, templates and the enable commands, SaveEnabled for a
 * double-click. m_reading, set during "Load from device", blocks a second reading and closing the
 * dialog until the reading ends.
 */
#include "station_app/dialogs/variable_editor.h"

#include "common/folders.h"
#include "common/ini_file.h"
#include "common/lang.h"
#include "common/ui_services.h"
#include "mbus/bus.h"
#include "station_app/dialogs/dialog_parts.h"
#include "station/config/load_from_device.h"
#include "station/config/value_templates.h"

#include <QAction>
#include <QCloseEvent>
#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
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
// Twelve column captions in grid order; they match the twelve widths given to MakeGrid and the
// twelve cells FillGridRow writes.
const char *const kHeaders[12] = {"Index", "Enabled", "Name", "Value", "Unit", "Multiplier",
                                  "Function", "VIF", "DIF", "Storage", "Tariff", "Module"};
// A description and a pattern joined by '|', handed to the open and save file dialogs.
const QString kTemplateFilter = QStringLiteral("MBus|*.mbvaltempl");
const QString kTemplateExtension = QStringLiteral("mbvaltempl");
}  // namespace

TeditValuesF::TeditValuesF(QWidget *parent) : RecordEditorDialog(parent)
{
    setObjectName(QStringLiteral("editValuesF"));
    captionTable = dialog_parts::MakeCaptionBand(this, "captionTable");
    stringGridValues = dialog_parts::MakeGrid(this, "stringGridValues", {40, 50, 150, 90, 50, 70, 70, 50, 50, 50, 50, 50});
    progressBar = dialog_parts::MakeProgressBar(this);
    StatusBar1 = dialog_parts::MakeStatusBar(this, {60, 60, 60, 60, 300, 60}, StatusPanels);

    // textEdited fires only for user typing, not for setText, so ShowCurrent filling the fields
    // never starts an edit.
    auto lineEdit = [this](const char *name) {
        auto *e = new QLineEdit(this);
        e->setObjectName(QString::fromLatin1(name));
        connect(e, &QLineEdit::textEdited, this, [this]() { cmEnter(); });
        return e;
    };
    editName = lineEdit("editName");
    editUnit = lineEdit("editUnit");
    editMultiplier = lineEdit("editMultiplier");
    // Kept hidden; it carries the current variable's Enabled value so that ApplyEdits writes it
    // back unchanged unless set elsewhere.
    checkBoxEnabled = new QCheckBox(this);
    checkBoxEnabled->setObjectName(QStringLiteral("checkBoxEnabled"));
    checkBoxEnabled->hide();

    actionLoadFromDevice = MakeAction(this, "actionLoadFromDevice", [this]() { actionLoadFromDeviceExecute(); });
    actionLoadFromDevice->setShortcut(QKeySequence(Qt::Key_F10));
    actionLoadFromTemplate = MakeAction(this, "actionLoadFromTemplate", [this]() { actionLoadFromTemplateExecute(); });
    actionSaveAsTemplate = MakeAction(this, "actionSaveAsTemplate", [this]() { actionSaveAsTemplateExecute(); });
    actionApplyTemplateToMoreDevices = MakeAction(this, "actionApplyTemplateToMoreDevices",
                                                  [this]() { actionApplyTemplateToMoreDevicesExecute(); });
    actionEnableVariable = MakeAction(this, "actionEnableVariable", [this]() { actionEnableVariableExecute(); });
    actionDisableVariable = MakeAction(this, "actionDisableVariable", [this]() { actionDisableVariableExecute(); });
    // Added to the dialog itself so that F10 works whichever child has the focus.
    addAction(actionLoadFromDevice);
    stringGridValues->addAction(actionEnableVariable);
    stringGridValues->addAction(actionDisableVariable);

    buttonLoadFromDevice = dialog_parts::MakeButton(this, "buttonLoadFromDevice", actionLoadFromDevice);
    buttonLoadFromTemplate = dialog_parts::MakeButton(this, "buttonLoadFromTemplate", actionLoadFromTemplate);
    buttonSaveToTemplate = dialog_parts::MakeButton(this, "buttonSaveToTemplate", actionSaveAsTemplate);
    buttonApplyTemplateToMoreDevices = dialog_parts::MakeButton(this, "buttonApplyTemplateToMoreDevices", actionApplyTemplateToMoreDevices);
    // Apply and Cancel run actionOkExecute and actionCancelExecute through the shared record-edit
    // state.
    m_edit.makeApplyCancel(this, [this]() { actionOkExecute(); }, [this]() { actionCancelExecute(); }, actionOk,
                           actionCancel, buttonApply, buttonCancel, buttonClose);
    // "Load from device" and the template for more devices stay offered while a variable is
    // edited; a reading holds them too.
    m_edit.setControls(stringGridValues, StatusPanels, {actionLoadFromTemplate, actionSaveAsTemplate}, {},
                       {actionLoadFromDevice, actionApplyTemplateToMoreDevices, actionEnableVariable,
                        actionDisableVariable});
    m_edit.connectClick(this, "stringGridValuesClick", [this]() { stringGridValuesClick(); });
    // A double-click toggles the current variable's Enabled at once, without entering edit state.
    connect(stringGridValues, &QTableWidget::cellDoubleClicked, this, [this]() {
        dialog_parts::RunGuarded("stringGridValuesDblClick", [this]() { stringGridValuesDblClick(); });
    });

    dialog_parts::EditorLayout parts;
    parts.close = buttonClose;
    parts.caption = captionTable;
    parts.grid = stringGridValues;
    parts.progress = progressBar;
    parts.status = StatusBar1;
    parts.commands = {buttonLoadFromDevice, buttonLoadFromTemplate, buttonSaveToTemplate,
                      buttonApplyTemplateToMoreDevices};
    parts.fields = {editName, editUnit, editMultiplier};
    parts.afterFields = {checkBoxEnabled};
    parts.apply = buttonApply;
    parts.cancel = buttonCancel;
    const std::vector<QLabel *> labels = dialog_parts::LayOutEditor(this, parts);
    // TranslateForm labels these by index: 0 Name, 1 Unit, 2 Multiplier, in the order of
    // parts.fields.
    std::copy(labels.begin(), labels.end(), m_labels);
    resize(1000, 560);
    TranslateForm();
    // The dialog starts outside edit state, with no variable being edited.
    LeaveEditState();
}

void TeditValuesF::TranslateForm()
{
    setWindowTitle(Translate("Configuration of the variables"));
    dialog_parts::SetHeaders(stringGridValues, kHeaders, static_cast<int>(std::size(kHeaders)));
    buttonLoadFromDevice->setText(Translate("Load from device"));
    buttonLoadFromTemplate->setText(Translate("Load from template"));
    buttonSaveToTemplate->setText(Translate("Save to template"));
    buttonApplyTemplateToMoreDevices->setText(Translate("Apply template to more devices"));
    m_edit.translate();
    m_labels[0]->setText(Translate("Name"));
    m_labels[1]->setText(Translate("Unit"));
    m_labels[2]->setText(Translate("Multiplier"));
    checkBoxEnabled->setText(Translate("Enabled"));
    actionEnableVariable->setText(QStringLiteral("Enable variable"));
    actionDisableVariable->setText(QStringLiteral("Disable variable"));
}

void TeditValuesF::Prepare(IniFile *settings, const TMBusNet &net, const TMBusDevice &device)
{
    m_settings = settings;
    m_net = net;
    m_device = device;
    // The table is keyed by net number and device address; ConfiguredFlag stays false until a
    // device reading or a template fills the table.
    m_table.NetNumber = net.NetNumber;
    m_table.DeviceAddress = device.MBusAddress;
    m_table.ConfiguredFlag = false;
    captionTable->setText(Translate("List of the variables - device") + QLatin1Char(' ')
                          + QString::asprintf("%03i", device.MBusAddress));
    TranslateForm();
    dialog_parts::SetNetPanels(StatusPanels, net.NetNumber, net.Port, net.Baudrate);
    // Panel 3 names the device, for example "DEV_005"; panel 4 is the message panel and starts
    // empty.
    setPanel(3, QString::asprintf("DEV_%03i", device.MBusAddress));
    setPanel(4, QString());
    cmActivate();
}

int TeditValuesF::Execute(IniFile *settings, const TMBusNet &net, const TMBusDevice &device)
{
    Prepare(settings, net, device);
    return exec();
}

void TeditValuesF::cmActivate()
{
    // Load, fill, leave editing, then select: the selection and fields must reflect the freshly
    // loaded list.
    LoadValues();
    FillGrid();
    LeaveEditState();
    showFirstVariable();
}

void TeditValuesF::showFirstVariable()
{
    // The fields and the highlighted row always show the same variable: a new list starts
    // at its first one.
    m_edit.CurrentIndex = m_edit.SelectionFirst = m_edit.SelectionLast = 0;
    if (!m_table.Values.empty())
        m_edit.selectRow(0);
    ShowCurrent();
}

bool TeditValuesF::LoadValues()
{
    if (!m_settings)
        return false;
    QString report;
    const bool ok = m_table.LoadValues(*m_settings, &report);
    // Keeps the index inside the loaded list: with 3 values an index of 7 becomes 2, and an empty
    // list gives 0 through max(0, -1).
    m_edit.CurrentIndex = std::clamp(m_edit.CurrentIndex, 0, std::max(0, static_cast<int>(m_table.Values.size()) - 1));
    setPanel(4, report);
    return ok;
}

bool TeditValuesF::SaveValues()
{
    if (!m_settings)
        return false;
    // Panel 4 shows the saving text during the save, then is cleared on success or shows the
    // failure.
    setPanel(4, TranslateEllipsis("Saving configuration"));
    const bool ok = m_table.SaveValues(*m_settings);
    setPanel(4, ok ? QString() : Translate("Cannot save the configuration"));
    return ok;
}

void TeditValuesF::FillGridRow(int index)
{
    // Precondition: index is a valid position in m_table.Values.
    const TMBusValue &v = m_table.Values[static_cast<size_t>(index)];
    dialog_parts::SetCells(stringGridValues, index,
                           {QString::asprintf("%02i", index + 1), dialog_parts::YesNoText(v.Enabled), v.Name,
                            v.ValueText, v.Unit, v.Multiplier, v.Function, v.VIF, v.DIF, v.Storage, v.Tariff,
                            v.Module});
}

void TeditValuesF::FillGrid()
{
    m_edit.fillRows(static_cast<int>(m_table.Values.size()), [this](int row) { FillGridRow(row); });
}

void TeditValuesF::ShowCurrent()
{
    // When the selection is not a single record the fields are cleared and the hidden checkbox
    // defaults to enabled.
    if (!m_edit.showsOneRecord(static_cast<int>(m_table.Values.size()))) {
        editName->clear();
        editUnit->clear();
        editMultiplier->clear();
        checkBoxEnabled->setChecked(true);
        return;
    }
    const TMBusValue &v = m_table.Values[static_cast<size_t>(m_edit.CurrentIndex)];
    editName->setText(v.Name);
    editUnit->setText(v.Unit);
    editMultiplier->setText(v.Multiplier);
    checkBoxEnabled->setChecked(v.Enabled);
}

void TeditValuesF::EnterEditState()
{
    m_edit.enterEditState();
}

void TeditValuesF::LeaveEditState()
{
    m_edit.leaveEditState();
}

void TeditValuesF::stringGridValuesClick()
{
    if (!m_edit.takeSelection(static_cast<int>(m_table.Values.size()))) {
        setPanel(4, QString());
        return;
    }
    ShowCurrent();
    // The panel names the selection one-based, for example "VAL_01" for the first row.
    setPanel(4, m_edit.selectionText("VAL_%02i", [](int index) { return index + 1; }));
}

void TeditValuesF::stringGridValuesDblClick()
{
    const int index = m_edit.CurrentIndex;
    // Nothing happens without a current variable or without settings to save into.
    if (!m_edit.hasCurrent(static_cast<int>(m_table.Values.size())) || !m_settings)
        return;
    TMBusValue &v = m_table.Values[static_cast<size_t>(index)];
    v.Enabled = !v.Enabled;
    // Only this variable's enabled state is saved, and only column 1 of its row is rewritten.
    m_table.SaveEnabled(*m_settings, index);
    dialog_parts::SetCell(stringGridValues, index, 1, dialog_parts::YesNoText(v.Enabled));
}

void TeditValuesF::cmEnter()
{
    // enterField decides from the current index and the list size whether typing starts an edit.
    if (m_edit.enterField(static_cast<int>(m_table.Values.size())))
        EnterEditState();
}

void TeditValuesF::actionOkExecute()
{
    // Outside edit state Ok only saves the table and leaves.
    if (m_edit.editMode() == RecordEdit::Editing) {
        if (!m_table.ApplyEdits(m_edit.CurrentIndex, editName->text(), editUnit->text(), editMultiplier->text(),
                                checkBoxEnabled->isChecked())) {
            // A wrong multiplier keeps the dialog editing; the status bar says what is
            // wrong and the field shows where.
            const QString refusal = ValueRecordTable::MultiplierRefusal(editMultiplier->text());
            dialog_parts::ShowMessage(StatusPanels,
                                      refusal.isEmpty() ? Translate("Cannot save the configuration") : refusal,
                                      Translate("Error"), UiServices::Error);
            editMultiplier->setFocus();
            editMultiplier->selectAll();
            return;
        }
        // The grid is refilled from the applied values before they are saved.
        FillGrid();
    }
    SaveValues();
    LeaveEditState();
    stringGridValues->setFocus();
}

void TeditValuesF::actionCancelExecute()
{
    LeaveEditState();
}

void TeditValuesF::setEnabledOfSelection(bool on)
{
    // The body runs with the first and last selected rows; the grid, fields and settings are then
    // all brought up to date.
    m_edit.forSelection([&](int first, int last) {
        m_table.SetEnabled(first, last, on);
        FillGrid();
        ShowCurrent();
        SaveValues();
    });
}

void TeditValuesF::actionEnableVariableExecute()
{
    setEnabledOfSelection(true);
}

void TeditValuesF::actionDisableVariableExecute()
{
    setEnabledOfSelection(false);
}

void TeditValuesF::actionLoadFromDeviceExecute()
{
    // A bus set on the dialog takes precedence over the program's MBUS; with neither, or during a
    // reading, nothing happens.
    TMBUS *bus = Bus ? Bus : MBUS;
    if (!m_settings || !bus || m_reading)
        return;
    // The bus waits let window messages run: a second click, a template command or closing
    // the dialog (then deleting the device behind it) would otherwise run in the middle of
    // the reading, which saves its variables at the end.
    m_reading = true;
    enableReadingControls(false);
    // The destructor clears m_reading and restores the controls on each way out of this function,
    // including an exception from the loader.
    struct Done {
        TeditValuesF *dialog;
        ~Done()
        {
            dialog->m_reading = false;
            dialog->enableReadingControls(true);
        }
    } finish{this};
    DeviceValueLoader loader(*bus, *m_settings);
    loader.setStatusSink([this](const QString &text) {
        setPanel(4, text);
        // Repainting shows each status text while the bus waits.
        repaint();
    });
    loader.setRowSink([this](int index, const TMBusValue &value) {
        // Rows arrive one by one during the reading; the grid grows as needed and gets only the
        // first four columns until FillGrid writes all twelve.
        if (index >= stringGridValues->rowCount())
            stringGridValues->setRowCount(index + 1);
        dialog_parts::SetCells(stringGridValues, index,
                               {QString::asprintf("%02i", index + 1), dialog_parts::YesNoText(value.Enabled),
                                value.Name, value.ValueText});
    });
    if (loader.ReadFromDevice(m_net, m_device)) {
        // The values read stay in the grid; the variables themselves are saved already.
        m_table.Values = loader.values();
        m_table.ConfiguredFlag = true;
        setPanel(4, QString());
    } else {
        // Nothing was saved: the configured variables stay as they are.
        const QString why = panelText(4);
        LoadValues();
        setPanel(4, why);
    }
    FillGrid();
    showFirstVariable();
}

void TeditValuesF::enableReadingControls(bool on)
{
    if (!on) {
        // While reading, the controls are held; release returns them to edit or browse state as
        // they were before.
        m_edit.hold(false);
        return;
    }
    m_edit.release();
    if (m_edit.editing())
        EnterEditState();
    else
        LeaveEditState();
}

void TeditValuesF::done(int result)
{
    // Esc, Apply or Cancel cannot end the dialog while a reading runs; the call is dropped, not
    // delayed.
    if (m_reading)
        return;
    QDialog::done(result);
}

void TeditValuesF::closeEvent(QCloseEvent *event)
{
    if (m_reading) {
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

bool TeditValuesF::chooseTemplate(const QString &caption, std::vector<TMBusValue> &values)
{
    const QString file = AppUi().openFileName(caption, DataFilePath(QString()), kTemplateFilter, kTemplateExtension);
    // An empty name means the file dialog was cancelled.
    if (file.isEmpty())
        return false;
    // The template is read and checked once, before anything is written: an unreadable
    // one changes nothing, and the message names the line that is wrong.
    QString error;
    if (!LoadValueTemplate(file, values, &error)) {
        dialog_parts::ShowMessage(StatusPanels, error, Translate("Error"), UiServices::Error);
        return false;
    }
    return true;
}

void TeditValuesF::actionLoadFromTemplateExecute()
{
    std::vector<TMBusValue> values;
    if (!chooseTemplate(Translate("Load from template"), values))
        return;
    // The template replaces the whole list and is saved at once.
    m_table.Values = std::move(values);
    m_table.ConfiguredFlag = true;
    FillGrid();
    showFirstVariable();
    SaveValues();
}

void TeditValuesF::actionSaveAsTemplateExecute()
{
    const QString file = AppUi().saveFileName(Translate("Save to template"), DataFilePath(QString()),
                                              kTemplateFilter, kTemplateExtension, true);
    if (file.isEmpty())
        return;
    QString error;
    // The template holds the variables as they are in memory, including unsaved changes applied
    // with Ok.
    if (!SaveValueTemplate(file, m_table.Values, &error))
        setPanel(4, Translate("Cannot save the template") + QStringLiteral(": ") + error);
    else
        setPanel(4, Translate("Ok"));
}

void TeditValuesF::actionApplyTemplateToMoreDevicesExecute()
{
    if (!m_settings)
        return;
    std::vector<TMBusValue> values;
    if (!chooseTemplate(Translate("Apply template to more devices"), values))
        return;
    // The address list is prefilled with the current device's address.
    QString list = QString::number(m_device.MBusAddress);
    if (!AppUi().inputQuery(Translate("List of addresses to apply the template"), Translate("One or more addresses"),
                            list))
        return;
    std::vector<int> addresses;
    QString error;
    // On failure the error shows in a message box and stays in panel 4; the dialog's own table is
    // not reloaded.
    if (!ApplyTemplateToDevices(*m_settings, m_net.NetNumber, list, values, &error, &addresses)) {
        AppUi().messageBox(error, Translate("Error"), UiServices::Ok, UiServices::Error);
        setPanel(4, error);
        return;
    }
    // The current device may be in the list, so its variables are read back from the settings.
    LoadValues();
    FillGrid();
    showFirstVariable();
    setPanel(3, QString::asprintf("DEV_%03i", m_device.MBusAddress));
    setPanel(4, Translate("Applying template was succesfull"));
}

} // namespace station_dialogs
