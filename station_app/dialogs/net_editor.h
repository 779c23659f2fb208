// TeditSiteF: the nets of the station. Lists them, adds and edits one, renumbers,
// enables, disables and deletes nets, opens a net's devices and its extended settings.
// The table and the settings work are NetRecordTable's.
#pragma once
#include "station/config/net_table.h"
#include "station/config/serial_port_choice.h"
#include "station_app/dialogs/record_edit_state.h"

#include <QDialog>
#include <array>
#include <functional>
#include <vector>

#include "station_app/dialogs/names.h"

class QAction;
class QComboBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QStatusBar;
class QTableWidget;

namespace common { class IniFile; }

namespace station_dialogs {

class TeditDevicesF;
class TformExtendedNetSettings;
class TformSelectionNet;

class TeditSiteF : public RecordEditorDialog {
    Q_OBJECT
public:
    // `netChoice` is the program's net choice, used by the device editor's move.
    explicit TeditSiteF(TformSelectionNet *netChoice = nullptr, QWidget *parent = nullptr);
    ~TeditSiteF() override;

    // Components.
    QLabel *captionTable = nullptr;
    QTableWidget *stringGridNets = nullptr;
    QComboBox *comboBoxCislo = nullptr;      // net number, 000 to 999
    QLineEdit *editNazev = nullptr;          // name
    QComboBox *comboBoxPort = nullptr;       // COM1 to COM99
    QComboBox *comboBoxRychlost = nullptr;   // 300, 2400, 9600
    // The device file behind the chosen COM number: the machine's serial ports to pick
    // from, or a path typed in; stored in section Ports on Apply.
    QComboBox *comboBoxDevice = nullptr;
    QLabel *labelDevice = nullptr;           // what the device list says about that path
    QLineEdit *editPristroje = nullptr;      // hidden: the net's device list
    QPushButton *buttonAddNet = nullptr;
    QPushButton *buttonSetDevices = nullptr;
    QPushButton *buttonExtendedParameters = nullptr;
    QPushButton *buttonApply = nullptr;
    QPushButton *buttonCancel = nullptr;
    QPushButton *buttonClose = nullptr;
    QStatusBar *StatusBar1 = nullptr;
    QProgressBar *progressBar = nullptr;

    QAction *actionAddNet = nullptr;
    QAction *actionSetDevices = nullptr;
    QAction *actionExtendedParameters = nullptr;
    QAction *actionOk = nullptr;
    QAction *actionCancel = nullptr;
    QAction *actionEnableNet = nullptr;
    QAction *actionDisableNet = nullptr;
    QAction *actionDeleteNet = nullptr;

    // State: the edit mode, CurrentIndex, SelectionFirst and SelectionLast.
    const RecordEditState &editState() const { return m_edit; }
    NetRecordTable &table() { return m_table; }
    // Lists the machine's serial ports when the dialog opens; tests hand in their own.
    std::function<std::vector<SerialPortEntry>()> ListSerialPorts;
    // The by-id folder the stable port names are looked up in.
    QString SerialByIdFolder = QStringLiteral("/dev/serial/by-id");
    const std::vector<SerialPortOffer> &portOffers() const { return m_offers; }
    IniFile *settings() const { return m_settings; }
    TeditDevicesF &devicesDialog() { return *m_devices; }
    TformExtendedNetSettings &extendedSettingsDialog() { return *m_extended; }
    // The net on the current row (a default record when there is none).
    TMBusNet CurrentNet() const;

    // Shows the nets modally; the caller writes the settings to disk afterwards.
    int Execute(IniFile *settings);
    // Everything Execute does before the dialog is shown.
    void Prepare(IniFile *settings);

    void cmActivate();
    bool LoadNets();
    bool SaveNets();
    void FillGrid();
    void ShowCurrent();
    void EnterEditState();
    void LeaveEditState();
    void TranslateForm();

    // Handlers.
    void actionAddNetExecute();
    void actionSetDevicesExecute();
    void actionExtendedParametersExecute();
    void actionOkExecute();
    void actionCancelExecute();
    void actionEnableNetExecute();
    void actionDisableNetExecute();
    void actionDeleteNetExecute();
    void DeleteSelectedNets();
    void cmClick();
    void cmEnter();
    void comboBoxCisloChange();

private:
    void updateDeleteCommand();
    void showRefusal(const QString &message);
    void setEnabledOfSelection(bool on);
    void fillPortOffers();
    void showPortDevice(const QString &path);
    void portChosen();
    void deviceChosen(int index);

    NetRecordTable m_table;
    RecordEditState m_edit;
    IniFile *m_settings = nullptr;
    TeditDevicesF *m_devices = nullptr;
    TformExtendedNetSettings *m_extended = nullptr;
    QLabel *m_labels[5] = {};
    QLabel *m_deviceLabel = nullptr;
    std::vector<SerialPortOffer> m_offers;
};

} // namespace station_dialogs
