// TeditDevicesF: the meters of one net. Lists them, adds and edits one, enables,
// disables, deletes and moves a selection to another net, and opens the variables of a
// device (F10). The bus searches live here too; the table and the settings work are
// DeviceRecordTable's.
#pragma once
#include "station/config/device_table.h"
#include "station_app/dialogs/record_edit_state.h"

#include <QDialog>
#include <array>
#include <functional>

#include "station_app/dialogs/names.h"

class QAction;
class QComboBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QStatusBar;
class QTableWidget;

namespace station_config { class DeviceSearch; }
namespace common { class IniFile; }
namespace mbus { class TMBUS; }

namespace station_dialogs {

class TeditValuesF;
class TformSelectionNet;

class TeditDevicesF : public RecordEditorDialog {
    Q_OBJECT
public:
    explicit TeditDevicesF(QWidget *parent = nullptr);
    ~TeditDevicesF() override;

    // Components.
    QLabel *captionTable = nullptr;
    QTableWidget *stringGridDevices = nullptr;
    QComboBox *comboMBusAddress = nullptr;
    QLineEdit *editName = nullptr;
    QLineEdit *editType = nullptr;
    QLineEdit *editSerialNumber = nullptr;
    QLineEdit *editSecondaryMBusAddress = nullptr;
    QComboBox *comboBoxMaxMBusFrames = nullptr;
    QPushButton *buttonAddDevice = nullptr;
    QPushButton *buttonSearchDevices = nullptr;
    QPushButton *buttonSearchDevicesWithSecondaryAddress = nullptr;
    QPushButton *buttonSearchKnownSecondaryAddress = nullptr;
    QPushButton *buttonSetupVariables = nullptr;
    QPushButton *buttonApply = nullptr;
    QPushButton *buttonCancel = nullptr;
    QPushButton *buttonClose = nullptr;
    QPushButton *buttonStop = nullptr;   // hidden; stops a search
    QStatusBar *StatusBar1 = nullptr;
    QProgressBar *progressBar = nullptr;

    QAction *actionAddDevice = nullptr;
    QAction *actionSearchDevices = nullptr;                      // bus tool
    QAction *actionSearchDevicesWithSecondaryAdress = nullptr;   // bus tool
    QAction *actionSearchKnownSecondaryAddress = nullptr;        // bus tool
    QAction *actionSetValues = nullptr;
    QAction *actionOk = nullptr;
    QAction *actionCancel = nullptr;
    QAction *actionEnableDevice = nullptr;
    QAction *actionDisableDevice = nullptr;
    QAction *actionDeleteDevice = nullptr;
    QAction *actionMoveDevice = nullptr;

    // The bus the searches drive: this one, or the program's MBUS when none is given.
    TMBUS *Bus = nullptr;
    // The search running now, null otherwise; Stop, Esc and the close button stop it.
    DeviceSearch *RunningSearch() const { return m_search; }
    void buttonStopClick();

    // State: the edit mode, CurrentIndex, SelectionFirst and SelectionLast, then the net's.
    const RecordEditState &editState() const { return m_edit; }
    int ListNet = 0;
    int ListPort = 0;
    int ListBaudrate = 0;
    bool SecondarySearchAllowed = false;
    int TransferAddress = 0;
    DeviceRecordTable &table() { return m_table; }
    int RecordCount() const { return static_cast<int>(m_table.Devices.size()); }
    IniFile *settings() const { return m_settings; }
    const TMBusNet &net() const { return m_net; }
    TeditValuesF &valuesDialog() { return *m_values; }

    // The net choice of the move command (the main window's TformSelectionNet); tests
    // may answer instead: the destination net number, or -1 for no choice.
    TformSelectionNet *NetChoice = nullptr;
    std::function<int(const QString &header)> ChooseDestinationNet;

    // Shows the devices of `net` modally.
    int Execute(IniFile *settings, const TMBusNet &net);
    // Everything Execute does before the dialog is shown.
    void Prepare(IniFile *settings, const TMBusNet &net);

    void cmActivate();
    bool LoadDevices();
    bool SaveDevices();
    void FillGrid();
    void FillGridRow(int index);
    void ShowCurrentDevice();
    void EnterEditState();
    void LeaveEditState();
    void EnableSearchControls(bool on);
    void TranslateForm();
    void ShowProgress(int maximum);
    void SetProgress(int position);
    void HideProgress();
    // The wildcard search's probe row below the devices.
    void ShowProbeRow(int internalAddress, const QString &progressText, const QString &pattern);
    QString DeviceStatusText() const;
    static int SelectAddressEntry(int address);

    // For the searches and the variables dialog. CurrentDevice throws std::out_of_range
    // when there is no current device.
    TMBusDevice &CurrentDevice();
    QString AddressText() const;         // "%03i" of the current device's address
    QString AddressNumberText() const;   // "%i"
    QString DeviceSectionName() const;   // "NET_%03i_DEV_%03i"
    QString NetSectionName() const;      // "NET_%03i"
    // The stored ConfiguredValues of the current device; Read... also takes it into the table.
    bool HasConfiguredValues() const;
    void ReadConfiguredValues();
    // Writes a device list text as the net's MBusDevices (settings object only). A text
    // that does not parse is refused.
    bool WriteDeviceListText(const QString &text);

    // Handlers.
    void actionAddDeviceExecute();
    void actionSearchDevicesExecute();
    void actionSearchDevicesWithSecondaryAdressExecute();
    void actionSearchKnownSecondaryAddressExecute();
    void actionSetValuesExecute();
    void actionOkExecute();
    void actionCancelExecute();
    void actionEnableDeviceExecute();
    void actionDisableDeviceExecute();
    void actionDeleteDeviceExecute();
    void actionMoveDeviceExecute();
    void cmClick();
    void cmEnter();
    void comboMBusAddressChange();

protected:
    // While a search runs, Esc and the close button act as Stop: the dialog stays open.
    void done(int result) override;
    void closeEvent(QCloseEvent *event) override;

private:
    friend class DeviceDialogSearchUi;
    // Runs one search with the dialog as its UI, then shows the table as it was saved.
    template <typename Search, typename Start>
    void runSearch(Start start);
    const TMBusDevice *currentRecord() const;   // null when there is no current device
    // Selects the row, shows its fields and names the device in the status bar.
    void showDevice(int index);
    int chosenAddress() const;
    void setEnabledOfSelection(bool on);
    void showRefusal(const QString &message, const QString &caption);

    DeviceRecordTable m_table;
    RecordEditState m_edit;
    IniFile *m_settings = nullptr;
    TMBusNet m_net;
    TeditValuesF *m_values = nullptr;
    DeviceSearch *m_search = nullptr;
    QLabel *m_labels[6] = {};
};

} // namespace station_dialogs
