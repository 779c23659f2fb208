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

using dialog_parts::MakeAction;

namespace {
const char *const kHeaders[6] = {"Number of net", "Enabled", "Name", "Serial port", "Speed", "List of devices"};
const char *const kLabels[5] = {"Number of net", "Name", "Serial port", "Speed", "List of devices"};
const int kSpeeds[3] = {300, 2400, 9600};
}  // namespace

TeditSiteF::TeditSiteF(TformSelectionNet *netChoice, QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("editSiteF"));
    m_devices = new TeditDevicesF(this);
    m_devices->NetChoice = netChoice;
    m_extended = new TformExtendedNetSettings(this);
    captionTable = dialog_parts::MakeCaptionBand(this, "captionTable");
    stringGridNets = dialog_parts::MakeGrid(this, "stringGridNets", {100, 60, 200, 80, 60, 250});
    progressBar = dialog_parts::MakeProgressBar(this);
    StatusBar1 = dialog_parts::MakeStatusBar(this, {120, 60, 60, 150, 300, 60}, StatusPanels);

    comboBoxCislo = new QComboBox(this);
    comboBoxCislo->setObjectName(QStringLiteral("comboBoxCislo"));
    for (int n = 0; n <= 999; ++n)
        comboBoxCislo->addItem(QString::asprintf("%03i", n));
    comboBoxPort = new QComboBox(this);
    comboBoxPort->setObjectName(QStringLiteral("comboBoxPort"));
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
    comboBoxDevice->setInsertPolicy(QComboBox::NoInsert);
    comboBoxDevice->setMinimumContentsLength(18);
    comboBoxDevice->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    labelDevice = new QLabel(this);
    labelDevice->setObjectName(QStringLiteral("labelDevice"));
    labelDevice->setWordWrap(true);
    ListSerialPorts = MachineSerialPorts;
    editPristroje = new QLineEdit(this);
    editPristroje->setObjectName(QStringLiteral("editPristroje"));
    editPristroje->hide();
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
        labelDevice->setText(SerialPortChoice(SerialByIdFolder).DescribePath(m_offers, text));
    });
    connect(comboBoxRychlost, &QComboBox::activated, this, [this]() { cmEnter(); });

    actionAddNet = MakeAction(this, "actionAddNet", [this]() { actionAddNetExecute(); });
    actionSetDevices = MakeAction(this, "actionSetDevices", [this]() { actionSetDevicesExecute(); });
    actionSetDevices->setShortcut(QKeySequence(Qt::Key_F10));
    addAction(actionSetDevices);
    actionExtendedParameters =
        MakeAction(this, "actionExtendedParameters", [this]() { actionExtendedParametersExecute(); });
    actionOk = MakeAction(this, "actionOk", [this]() { actionOkExecute(); });
    actionCancel = MakeAction(this, "actionCancel", [this]() { actionCancelExecute(); });
    actionEnableNet = MakeAction(this, "actionEnableNet", [this]() { actionEnableNetExecute(); });
    actionDisableNet = MakeAction(this, "actionDisableNet", [this]() { actionDisableNetExecute(); });
    actionDeleteNet = MakeAction(this, "actionDeleteNet", [this]() { actionDeleteNetExecute(); });
    for (QAction *item : {actionEnableNet, actionDisableNet, actionDeleteNet})
        stringGridNets->addAction(item);

    buttonAddNet = dialog_parts::MakeButton(this, "buttonAddNet", actionAddNet);
    buttonSetDevices = dialog_parts::MakeButton(this, "buttonSetDevices", actionSetDevices);
    buttonExtendedParameters = dialog_parts::MakeButton(this, "buttonExtendedParameters", actionExtendedParameters);
    buttonApply = dialog_parts::MakeButton(this, "buttonApply", actionOk);
    buttonApply->setDefault(true);
    buttonCancel = dialog_parts::MakeButton(this, "buttonCancel", actionCancel);
    buttonClose = new QPushButton(QStringLiteral("\u2715"), this);
    buttonClose->setObjectName(QStringLiteral("buttonClose"));
    connect(buttonClose, &QPushButton::clicked, this, [this]() { done(2); });

    connect(stringGridNets, &QTableWidget::itemSelectionChanged, this, [this]() {
        if (!m_filling)
            dialog_parts::RunGuarded("cmClick", [this]() { cmClick(); });
    });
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
    LeaveEditState();
}

TeditSiteF::~TeditSiteF() = default;

QString TeditSiteF::panelText(int panel) const
{
    return dialog_parts::PanelText(StatusPanels, panel);
}

void TeditSiteF::setPanel(int panel, const QString &text)
{
    dialog_parts::SetPanel(StatusPanels, panel, text);
}

void TeditSiteF::TranslateForm()
{
    setWindowTitle(Translate("Configuration of the nets"));
    dialog_parts::SetHeaders(stringGridNets, kHeaders, static_cast<int>(std::size(kHeaders)));
    captionTable->setText(Translate("List of nets"));
    buttonAddNet->setText(Translate("Add net"));
    buttonSetDevices->setText(Translate("Setup devices"));
    buttonExtendedParameters->setText(Translate("Extended parameters"));
    buttonApply->setText(Translate("Apply"));
    buttonCancel->setText(Translate("Cancel"));
    for (int i = 0; i < 5; ++i)
        m_labels[i]->setText(Translate(QString::fromLatin1(kLabels[i])));
    m_deviceLabel->setText(Translate("Device"));
    actionEnableNet->setText(Translate("Enable net(s)"));
    actionDisableNet->setText(Translate("Disable net(s)"));
    actionDeleteNet->setText(TranslateEllipsis("Delete net(s)"));
}

TMBusNet TeditSiteF::CurrentNet() const
{
    if (CurrentIndex < 0 || CurrentIndex >= static_cast<int>(m_table.Nets.size()))
        return TMBusNet();
    return m_table.Nets[static_cast<size_t>(CurrentIndex)];
}

void TeditSiteF::Prepare(IniFile *settings)
{
    m_settings = settings;
    fillPortOffers();
    TranslateForm();
    CurrentIndex = 0;
    cmActivate();
}

int TeditSiteF::Execute(IniFile *settings)
{
    Prepare(settings);
    return exec();
}

void TeditSiteF::cmActivate()
{
    const int keep = CurrentIndex;
    LoadNets();
    FillGrid();
    LeaveEditState();
    const int count = static_cast<int>(m_table.Nets.size());
    selectNet(count > 0 ? std::clamp(keep, 0, count - 1) : -1);
    cmClick();
    if (m_table.ListFailed()) {
        dialog_parts::ShowMessage(StatusPanels, m_table.LoadWarning(), Translate("Warning"), UiServices::Warning);
    }
}

bool TeditSiteF::LoadNets()
{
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
    setPanel(4, message);
    return ok;
}

void TeditSiteF::FillGrid()
{
    m_filling = true;
    const int count = static_cast<int>(m_table.Nets.size());
    stringGridNets->setRowCount(count);
    for (int i = 0; i < count; ++i) {
        const TMBusNet &n = m_table.Nets[static_cast<size_t>(i)];
        const QString cells[6] = {QString::asprintf("%03i", n.NetNumber), dialog_parts::YesNoText(n.Enabled), n.Name,
                                  QString::asprintf("COM%i", n.Port), QString::number(n.Baudrate), n.MBusDevices};
        for (int c = 0; c < 6; ++c)
            dialog_parts::SetCell(stringGridNets, i, c, cells[c]);
        if (m_settings)
            stringGridNets->item(i, 3)->setToolTip(SerialPortChoice::DevicePath(*m_settings, n.Port));
    }
    m_filling = false;
}

void TeditSiteF::selectNet(int index)
{
    m_filling = true;
    dialog_parts::SelectRow(stringGridNets, index);
    m_filling = false;
    CurrentIndex = std::max(0, index);
    SelectionFirst = SelectionLast = CurrentIndex;
}

void TeditSiteF::ShowCurrent()
{
    const int count = static_cast<int>(m_table.Nets.size());
    if (CurrentIndex < 0 || count == 0 || CurrentIndex >= count || SelectionFirst != SelectionLast) {
        comboBoxCislo->setCurrentIndex(-1);
        comboBoxPort->setCurrentIndex(-1);
        comboBoxRychlost->setCurrentIndex(-1);
        editNazev->clear();
        editPristroje->clear();
        showPortDevice(QString());
        return;
    }
    const TMBusNet &n = m_table.Nets[static_cast<size_t>(CurrentIndex)];
    comboBoxCislo->setCurrentIndex(n.NetNumber >= 0 && n.NetNumber <= 999 ? n.NetNumber : -1);
    editNazev->setText(n.Name);
    comboBoxPort->setCurrentIndex(n.Port >= 1 && n.Port <= 99 ? n.Port - 1 : -1);
    for (int i = 0; i < 3; ++i) {
        if (kSpeeds[i] == n.Baudrate)
            comboBoxRychlost->setCurrentIndex(i);
    }
    editPristroje->setText(n.MBusDevices);
    showPortDevice(m_settings ? SerialPortChoice::DevicePath(*m_settings, n.Port) : QString());
}

void TeditSiteF::fillPortOffers()
{
    m_offers = SerialPortChoice(SerialByIdFolder).Offers(ListSerialPorts ? ListSerialPorts()
                                                                          : std::vector<SerialPortEntry>());
    const QString shown = comboBoxDevice->currentText();
    comboBoxDevice->clear();
    for (const SerialPortOffer &offer : m_offers) {
        comboBoxDevice->addItem(offer.text, offer.path);
        comboBoxDevice->setItemData(comboBoxDevice->count() - 1, offer.path, Qt::ToolTipRole);
    }
    comboBoxDevice->setCurrentIndex(-1);
    comboBoxDevice->setEditText(shown);
}

// The field holds the path itself; the line under it says which port that is.
void TeditSiteF::showPortDevice(const QString &path)
{
    comboBoxDevice->setCurrentIndex(-1);
    comboBoxDevice->setEditText(path);
    labelDevice->setText(path.isEmpty() ? QString() : SerialPortChoice(SerialByIdFolder).DescribePath(m_offers, path));
}

void TeditSiteF::portChosen()
{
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
    for (int p = 0; p < 4; ++p)
        setPanel(p, QString());
    int first = -1;
    int last = -1;
    if (!dialog_parts::SelectedRecords(stringGridNets, static_cast<int>(m_table.Nets.size()), first, last,
                                       CurrentIndex)) {
        CurrentIndex = SelectionFirst = SelectionLast = 0;
        ShowCurrent();
        updateDeleteCommand();
        return;
    }
    SelectionFirst = first;
    SelectionLast = last;
    ShowCurrent();
    const TMBusNet &f = m_table.Nets[static_cast<size_t>(first)];
    if (first == last) {
        dialog_parts::SetNetPanels(StatusPanels, f.NetNumber, f.Port, f.Baudrate);
        setPanel(3, f.MBusDevices);
    } else {
        setPanel(0, QString::asprintf("NET_%03i .. NET_%03i", f.NetNumber,
                                      m_table.Nets[static_cast<size_t>(last)].NetNumber));
    }
    updateDeleteCommand();
}

void TeditSiteF::updateDeleteCommand()
{
    actionDeleteNet->setEnabled(!m_editing && m_table.CanDelete(SelectionFirst, SelectionLast));
}

void TeditSiteF::EnterEditState()
{
    m_editing = true;
    actionAddNet->setEnabled(false);
    actionDeleteNet->setEnabled(false);
    actionSetDevices->setEnabled(false);
    dialog_parts::ShowEditButtons(true, actionOk, actionCancel, buttonApply, buttonCancel, buttonClose);
    stringGridNets->setEnabled(false);
}

void TeditSiteF::LeaveEditState()
{
    m_editing = false;
    dialog_parts::ClearUsedHint(StatusPanels, m_refusalShown);
    actionAddNet->setEnabled(!m_table.ListFailed() && static_cast<int>(m_table.Nets.size()) < NetRecordTable::MaxNets);
    actionSetDevices->setEnabled(true);
    dialog_parts::ShowEditButtons(false, actionOk, actionCancel, buttonApply, buttonCancel, buttonClose);
    stringGridNets->setEnabled(true);
    updateDeleteCommand();
}

void TeditSiteF::showRefusal(const QString &message)
{
    dialog_parts::ShowMessage(StatusPanels, message, Translate("Error"), UiServices::Error);
}

void TeditSiteF::cmEnter()
{
    if (m_editing) {
        if (EditMode == 1000)
            EditMode = 1001;
        return;
    }
    if (SelectionFirst != SelectionLast || m_table.Nets.empty())
        return;
    EditMode = 1001;
    EnterEditState();
}

void TeditSiteF::comboBoxCisloChange()
{
    // Only a hint: Apply checks the number again and refuses a used one. A greyed Apply
    // says nothing by itself, so the status bar and the button's tip say whose number it is.
    dialog_parts::ShowUsedHint(StatusPanels, actionOk,
                               m_table.NumberUsedText(comboBoxCislo->currentIndex(), CurrentIndex), m_refusalShown);
}

void TeditSiteF::actionAddNetExecute()
{
    if (!m_settings || m_table.ListFailed())
        return;
    const int index = m_table.AddNet(Translate("New net"));
    if (index < 0)
        return;
    EditMode = 1000;
    FillGrid();
    selectNet(index);
    cmClick();
    EnterEditState();
}

void TeditSiteF::actionOkExecute()
{
    if (!m_settings || CurrentIndex < 0 || CurrentIndex >= static_cast<int>(m_table.Nets.size()))
        return;
    NetFields fields;
    fields.NetNumber = comboBoxCislo->currentIndex();
    fields.Name = editNazev->text();
    fields.Port = comboBoxPort->currentIndex() + 1;
    const int speed = comboBoxRychlost->currentIndex();
    fields.Baudrate = speed >= 0 && speed < 3 ? kSpeeds[speed] : 2400;
    fields.MBusDevices = editPristroje->text();
    const QString device = comboBoxDevice->currentText().trimmed();
    QString message;
    if (!m_table.ApplyNet(CurrentIndex, fields, *m_settings, &message, &device)) {
        showRefusal(message);
        return;
    }
    const int index = CurrentIndex;
    FillGrid();
    LeaveEditState();
    selectNet(index);
    cmClick();
    stringGridNets->setFocus();
}

void TeditSiteF::actionCancelExecute()
{
    if (m_table.CancelEdit())
        CurrentIndex = std::max(0, static_cast<int>(m_table.Nets.size()) - 1);
    const int index = CurrentIndex;
    FillGrid();
    LeaveEditState();
    selectNet(m_table.Nets.empty() ? -1 : index);
    cmClick();
    stringGridNets->setFocus();
}

void TeditSiteF::actionSetDevicesExecute()
{
    if (!m_settings || m_editing || m_table.Nets.empty() || CurrentIndex < 0
        || CurrentIndex >= static_cast<int>(m_table.Nets.size()))
        return;
    m_devices->Execute(m_settings, CurrentNet());
    cmActivate();
}

void TeditSiteF::actionExtendedParametersExecute()
{
    if (!m_settings || CurrentIndex < 0 || CurrentIndex >= static_cast<int>(m_table.Nets.size()))
        return;
    const TMBusNet net = CurrentNet();
    m_extended->SetFields(net);
    m_extended->captionTable->setText(Translate("Net") + QStringLiteral(" - ") + net.Name);
    if (m_extended->Execute() != TformExtendedNetSettings::Apply)
        return;
    QString message;
    if (!m_table.ApplyExtendedSettings(CurrentIndex, m_extended->Fields(), *m_settings, &message))
        showRefusal(message);
    FillGrid();
}

void TeditSiteF::setEnabledOfSelection(bool on)
{
    if (!m_settings)
        return;
    const int keep = CurrentIndex;
    QString message;
    if (!m_table.SetEnabled(SelectionFirst, SelectionLast, on, *m_settings, &message))
        showRefusal(message);
    FillGrid();
    CurrentIndex = keep;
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
    if (!m_settings || !m_table.CanDelete(SelectionFirst, SelectionLast))
        return;
    // No writes at all on No: the list and the sections stay exactly as they are.
    if (AppUi().messageBox(Translate("Are you sure?"), Translate("Confirmation"), UiServices::YesNo,
                           UiServices::Stop) != UiServices::AnswerYes)
        return;
    const int first = SelectionFirst;
    QString message;
    if (!m_table.DeleteNets(SelectionFirst, SelectionLast, *m_settings, &message))
        showRefusal(message);
    FillGrid();
    const int count = static_cast<int>(m_table.Nets.size());
    selectNet(count > 0 ? std::min(first, count - 1) : -1);
    cmClick();
}
