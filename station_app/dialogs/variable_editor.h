// TeditValuesF: the variables of one meter (names, units, multipliers, which are recorded)
// and the value templates. Opened by the device editor for its current device; the table
// and the settings work are ValueRecordTable's.
#pragma once
#include "station/config/value_table.h"
#include "station_app/dialogs/record_edit_state.h"

#include <QDialog>
#include <array>

#include "station_app/dialogs/names.h"

class QAction;
class QCheckBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QStatusBar;
class QTableWidget;

namespace common { class IniFile; }
namespace mbus { class TMBUS; }

namespace station_dialogs {

class TeditValuesF : public RecordEditorDialog {
    Q_OBJECT
public:
    explicit TeditValuesF(QWidget *parent = nullptr);

    // Components.
    QLabel *captionTable = nullptr;
    QTableWidget *stringGridValues = nullptr;
    QLineEdit *editName = nullptr;
    QLineEdit *editUnit = nullptr;
    QLineEdit *editMultiplier = nullptr;
    QCheckBox *checkBoxEnabled = nullptr;   // hidden; follows the current variable
    QPushButton *buttonLoadFromDevice = nullptr;
    QPushButton *buttonLoadFromTemplate = nullptr;
    QPushButton *buttonSaveToTemplate = nullptr;
    QPushButton *buttonApplyTemplateToMoreDevices = nullptr;
    QPushButton *buttonApply = nullptr;
    QPushButton *buttonCancel = nullptr;
    QPushButton *buttonClose = nullptr;
    QStatusBar *StatusBar1 = nullptr;
    QProgressBar *progressBar = nullptr;

    QAction *actionLoadFromDevice = nullptr;
    QAction *actionLoadFromTemplate = nullptr;
    QAction *actionSaveAsTemplate = nullptr;
    QAction *actionApplyTemplateToMoreDevices = nullptr;
    QAction *actionOk = nullptr;
    QAction *actionCancel = nullptr;
    QAction *actionEnableVariable = nullptr;
    QAction *actionDisableVariable = nullptr;

    // The bus "Load from device" reads through: this one, or the program's MBUS.
    TMBUS *Bus = nullptr;

    // State: the edit mode (1001 while the current variable is edited; nothing is added
    // here), CurrentIndex, SelectionFirst and SelectionLast.
    const RecordEditState &editState() const { return m_edit; }
    ValueRecordTable &table() { return m_table; }
    IniFile *settings() const { return m_settings; }

    // Shows the variables of `device` of `net` modally.
    int Execute(IniFile *settings, const TMBusNet &net, const TMBusDevice &device);
    // Everything Execute does before the dialog is shown (tests and the searches).
    void Prepare(IniFile *settings, const TMBusNet &net, const TMBusDevice &device);
    const TMBusNet &net() const { return m_net; }
    const TMBusDevice &device() const { return m_device; }

    void cmActivate();
    bool LoadValues();
    bool SaveValues();
    void FillGrid();
    void FillGridRow(int index);
    void ShowCurrent();
    void EnterEditState();
    void LeaveEditState();
    void TranslateForm();

    // Handlers.
    void actionLoadFromDeviceExecute();
    void actionLoadFromTemplateExecute();
    void actionSaveAsTemplateExecute();
    void actionApplyTemplateToMoreDevicesExecute();
    void actionOkExecute();
    void actionCancelExecute();
    void actionEnableVariableExecute();
    void actionDisableVariableExecute();
    void stringGridValuesClick();
    void stringGridValuesDblClick();
    void cmEnter();

    bool Reading() const { return m_reading; }

    // While a meter is read, Esc and the close button wait for the reading to end.
    void done(int result) override;

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void setEnabledOfSelection(bool on);
    void enableReadingControls(bool on);
    void showFirstVariable();
    bool chooseTemplate(const QString &caption, std::vector<TMBusValue> &values);

    ValueRecordTable m_table;
    RecordEditState m_edit;
    IniFile *m_settings = nullptr;
    TMBusNet m_net;
    TMBusDevice m_device;
    bool m_reading = false;
    QLabel *m_labels[3] = {};
};

} // namespace station_dialogs
