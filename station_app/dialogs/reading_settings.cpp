/*
 * Shows and saves the reading settings: the record type (a period or time points), the main and
 * viewing output files with the overwrite flag, alarms and the extended reading menu. Prepare
 * keeps the settings file and an optional live StationConfiguration and loads the fields through
 * LoadRecordSettings; Settings gathers them back. Apply runs CheckRecordSettings first, then saves
 * with SaveRecordSettings, and only after a successful save copies the checked points into the
 * live configuration and closes. Typing in either time field selects its radio button.
 */
#include "station_app/dialogs/reading_settings.h"

#include "common/folders.h"
#include "common/ini_file.h"
#include "common/lang.h"
#include "common/ui_services.h"
#include "station_app/dialogs/dialog_parts.h"
#include "station/configuration.h"

#include <QFileInfo>
#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "station_app/dialogs/names.h"

namespace station_dialogs {

TSettingsF::TSettingsF(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("SettingsF"));
    captionTable = dialog_parts::MakeCaptionBand(this, "captionTable");
    // Sets the object name and hands the widget back.
    auto named = [](QWidget *w, const char *name) {
        w->setObjectName(QString::fromLatin1(name));
        return w;
    };
    radioGroupTypeOfRecord = new QGroupBox(this);
    named(radioGroupTypeOfRecord, "radioGroupTypeOfRecord");
    // Both radio buttons have the group box as parent, so Qt keeps them exclusive: checking one
    // clears the other.
    radioButtonPeriod = new QRadioButton(radioGroupTypeOfRecord);
    named(radioButtonPeriod, "radioButtonPeriod");
    radioButtonPoints = new QRadioButton(radioGroupTypeOfRecord);
    named(radioButtonPoints, "radioButtonPoints");
    editPeriod = new QLineEdit(radioGroupTypeOfRecord);
    named(editPeriod, "editPeriod");
    editPeriod->setPlaceholderText(QStringLiteral("HH:MM:SS"));
    editPeriod->setToolTip(QStringLiteral("HH:MM:SS"));
    editPoints = new QLineEdit(radioGroupTypeOfRecord);
    named(editPoints, "editPoints");
    editPoints->setPlaceholderText(QStringLiteral("HH:MM:SS HH:MM:SS ....."));
    editPoints->setToolTip(QStringLiteral("HH:MM:SS HH:MM:SS ....."));
    auto *typeLayout = new QGridLayout(radioGroupTypeOfRecord);
    typeLayout->addWidget(radioButtonPeriod, 0, 0);
    typeLayout->addWidget(editPeriod, 0, 1);
    typeLayout->addWidget(radioButtonPoints, 1, 0);
    typeLayout->addWidget(editPoints, 1, 1);

    radioGroupOutputFile = new QGroupBox(this);
    named(radioGroupOutputFile, "radioGroupOutputFile");
    editMainFile = new QLineEdit(radioGroupOutputFile);
    named(editMainFile, "editMainFile");
    buttonSelectMainFile = new QPushButton(radioGroupOutputFile);
    named(buttonSelectMainFile, "buttonSelectMainFile");
    checkOverwrite = new QCheckBox(radioGroupOutputFile);
    named(checkOverwrite, "checkOverwrite");
    auto *mainLayout = new QGridLayout(radioGroupOutputFile);
    mainLayout->addWidget(editMainFile, 0, 0);
    mainLayout->addWidget(buttonSelectMainFile, 0, 1);
    mainLayout->addWidget(checkOverwrite, 1, 0);

    radioGroupOutputFileForViewing = new QGroupBox(this);
    named(radioGroupOutputFileForViewing, "radioGroupOutputFileForViewing");
    editViewFile = new QLineEdit(radioGroupOutputFileForViewing);
    named(editViewFile, "editViewFile");
    buttonSelectViewFile = new QPushButton(radioGroupOutputFileForViewing);
    named(buttonSelectViewFile, "buttonSelectViewFile");
    auto *viewLayout = new QHBoxLayout(radioGroupOutputFileForViewing);
    viewLayout->addWidget(editViewFile, 1);
    viewLayout->addWidget(buttonSelectViewFile);

    checkEnableAlarms = new QCheckBox(this);
    named(checkEnableAlarms, "checkEnableAlarms");
    checkExtendedReadingMenu = new QCheckBox(this);
    named(checkExtendedReadingMenu, "checkExtendedReadingMenu");
    QHBoxLayout *buttons = dialog_parts::MakeApplyCancelRow(this, buttonApply, buttonCancel);

    // Each click runs its handler through dialog_parts::RunGuarded, tagged with the handler's
    // name.
    auto guarded = [this](QPushButton *b, const char *name, void (TSettingsF::*handler)()) {
        connect(b, &QPushButton::clicked, this,
                [this, name, handler]() { dialog_parts::RunGuarded(name, [this, handler]() { (this->*handler)(); }); });
    };
    guarded(buttonApply, "buttonApplyClick", &TSettingsF::buttonApplyClick);
    guarded(buttonCancel, "buttonCancelClick", &TSettingsF::buttonCancelClick);
    guarded(buttonSelectMainFile, "buttonSelectMainFileClick", &TSettingsF::buttonSelectMainFileClick);
    guarded(buttonSelectViewFile, "buttonSelectViewFileClick", &TSettingsF::buttonSelectViewFileClick);
    // textEdited fires only on the user's typing, not on setText, so LoadSettings does not flip
    // the radio buttons.
    connect(editPeriod, &QLineEdit::textEdited, this, [this]() { cmChangePeriod(); });
    connect(editPoints, &QLineEdit::textEdited, this, [this]() { cmChangePoints(); });

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(captionTable);
    layout->addWidget(radioGroupTypeOfRecord);
    layout->addWidget(radioGroupOutputFile);
    layout->addWidget(radioGroupOutputFileForViewing);
    layout->addWidget(checkExtendedReadingMenu);
    layout->addWidget(checkEnableAlarms);
    layout->addLayout(buttons);
    resize(560, 420);
    TranslateForm();
}

void TSettingsF::TranslateForm()
{
    setWindowTitle(Translate("Configuration reading"));
    captionTable->setText(Translate("Settings"));
    buttonCancel->setText(Translate("Cancel"));
    buttonApply->setText(Translate("Apply"));
    radioGroupTypeOfRecord->setTitle(Translate("Type of record"));
    radioButtonPeriod->setText(Translate("Period or record HH:MM:SS"));
    radioButtonPoints->setText(Translate("Time points"));
    radioGroupOutputFile->setTitle(Translate("Output file"));
    radioGroupOutputFileForViewing->setTitle(Translate("Output file for viewing"));
    buttonSelectMainFile->setText(TranslateEllipsis("Select"));
    buttonSelectViewFile->setText(TranslateEllipsis("Select"));
    checkOverwrite->setText(Translate("Overwrite"));
    checkExtendedReadingMenu->setText(Translate("Extended tools menu - more type of reading"));
    checkEnableAlarms->setText(Translate("Enable alarms"));
}

void TSettingsF::Prepare(IniFile *settings, StationConfiguration *live)
{
    m_settings = settings;
    m_live = live;
    // The fields are read again at each opening, so they show what the file holds now.
    LoadSettings();
    TranslateForm();
}

int TSettingsF::Execute(IniFile *settings, StationConfiguration *live)
{
    Prepare(settings, live);
    return exec();
}

void TSettingsF::LoadSettings()
{
    // A null settings pointer gives the RecordSettings defaults.
    const RecordSettings s = m_settings ? LoadRecordSettings(*m_settings) : RecordSettings();
    editPeriod->setText(s.Period);
    editPoints->setText(s.Points);
    editMainFile->setText(s.File);
    checkOverwrite->setChecked(s.Overwrite);
    editViewFile->setText(s.FileView);
    checkEnableAlarms->setChecked(s.EnableAlarms);
    checkExtendedReadingMenu->setChecked(s.ExtendedReadingMenu);
    // Exactly one radio button ends up checked, chosen by IsPeriod.
    radioButtonPeriod->setChecked(s.IsPeriod);
    radioButtonPoints->setChecked(!s.IsPeriod);
}

RecordSettings TSettingsF::Settings() const
{
    RecordSettings s;
    // Both time texts are kept whatever the type, so the one not in use is not lost.
    s.IsPeriod = radioButtonPeriod->isChecked();
    s.Period = editPeriod->text();
    s.Points = editPoints->text();
    s.File = editMainFile->text();
    s.FileView = editViewFile->text();
    s.Overwrite = checkOverwrite->isChecked();
    s.ExtendedReadingMenu = checkExtendedReadingMenu->isChecked();
    s.EnableAlarms = checkEnableAlarms->isChecked();
    return s;
}

bool TSettingsF::SaveSettings()
{
    // Without a settings file nothing is written and false comes back, which Apply reports as an
    // error.
    return m_settings && SaveRecordSettings(*m_settings, Settings());
}

void TSettingsF::buttonApplyClick()
{
    const RecordSettings s = Settings();
    // On failure badField names the time field at fault; the check also yields the parsed points
    // used below.
    const RecordSettingsCheck check = CheckRecordSettings(s);
    if (!check.ok()) {
        // Focus goes to editPeriod when badField is Period and to editPoints in every other case,
        // before the message box.
        QLineEdit *field = check.badField == RecordSettingsCheck::Period ? editPeriod : editPoints;
        field->setFocus();
        AppUi().messageBox(QStringLiteral("Neplatný formát"), QStringLiteral("Chyba"), UiServices::Ok,
                           UiServices::Error);
        return;
    }
    // A failed save keeps the dialog open and leaves the live schedule unchanged.
    if (!SaveSettings()) {
        AppUi().messageBox(Translate("Cannot save the configuration"), Translate("Error"), UiServices::Ok,
                           UiServices::Error);
        return;
    }
    // Saved: only now may the running schedule take the new points.
    if (m_live && !s.IsPeriod) {
        m_live->PointsText = s.Points;
        m_live->RecordPoints = check.points;
        m_live->PointCount = check.pointCount;
    }
    accept();
}

void TSettingsF::buttonCancelClick()
{
    reject();
}

void TSettingsF::chooseFile(QLineEdit *edit)
{
    // The dialog opens on the file the field names (a bare name lies in the data folder),
    // so the user sees where the records go now.
    const QString current = edit->text().trimmed();
    // Example: an empty field starts at DataFilePath of an empty name, "out.csv" at
    // DataFilePath("out.csv"), and an absolute path is used as it stands.
    const QString start = current.isEmpty()                 ? DataFilePath(QString())
                          : QFileInfo(current).isAbsolute() ? current
                                                            : DataFilePath(current);
    const QString file = AppUi().saveFileName(Translate("Select"), start, QStringLiteral("*.csv|*.csv"),
                                              QStringLiteral("csv"), false);
    // An empty result leaves the field as it was.
    if (!file.isEmpty())
        edit->setText(file);
}

void TSettingsF::buttonSelectMainFileClick()
{
    chooseFile(editMainFile);
}

void TSettingsF::buttonSelectViewFileClick()
{
    chooseFile(editViewFile);
}

void TSettingsF::cmChangePeriod()
{
    // Typing in a time field selects its record type, so Apply checks the field being edited.
    radioButtonPeriod->setChecked(true);
}

void TSettingsF::cmChangePoints()
{
    radioButtonPoints->setChecked(true);
}

} // namespace station_dialogs
