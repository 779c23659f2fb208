// TSettingsF: how and where the station records (period or time points, output file,
// view file, overwrite, extended reading menu, alarms). Apply checks the schedule, saves
// the keys and only then hands new points to the running station.
#pragma once
#include "station/config/record_settings.h"

#include <QDialog>

#include "station_app/dialogs/names.h"

class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace common { class IniFile; }
namespace station { class StationConfiguration; }

namespace station_dialogs {

class TSettingsF : public QDialog {
    Q_OBJECT
public:
    explicit TSettingsF(QWidget *parent = nullptr);

    QLabel *captionTable = nullptr;
    QGroupBox *radioGroupTypeOfRecord = nullptr;
    QRadioButton *radioButtonPeriod = nullptr;
    QRadioButton *radioButtonPoints = nullptr;
    QLineEdit *editPeriod = nullptr;
    QLineEdit *editPoints = nullptr;
    QGroupBox *radioGroupOutputFile = nullptr;
    QLineEdit *editMainFile = nullptr;
    QPushButton *buttonSelectMainFile = nullptr;
    QCheckBox *checkOverwrite = nullptr;
    QGroupBox *radioGroupOutputFileForViewing = nullptr;
    QLineEdit *editViewFile = nullptr;
    QPushButton *buttonSelectViewFile = nullptr;
    QCheckBox *checkEnableAlarms = nullptr;
    QCheckBox *checkExtendedReadingMenu = nullptr;
    QPushButton *buttonApply = nullptr;
    QPushButton *buttonCancel = nullptr;

    // Reads the settings, translates the form and shows it modally. `live` is the
    // running station's configuration, whose time points Apply replaces (may be null).
    int Execute(IniFile *settings, StationConfiguration *live);
    void Prepare(IniFile *settings, StationConfiguration *live);

    void LoadSettings();
    bool SaveSettings();
    RecordSettings Settings() const;
    void TranslateForm();

    // Handlers.
    void buttonApplyClick();
    void buttonCancelClick();
    void buttonSelectMainFileClick();
    void buttonSelectViewFileClick();
    void cmChangePeriod();
    void cmChangePoints();

private:
    void chooseFile(QLineEdit *edit);

    IniFile *m_settings = nullptr;
    StationConfiguration *m_live = nullptr;
};

} // namespace station_dialogs
