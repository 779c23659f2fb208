/*
 * Dialog that edits a net's five extended settings as text fields. SetFields keeps a copy of the
 * net and shows its numbers. Apply checks the five texts against that copy with
 * NetRecordTable::ValidateExtendedSettings, and closes with Apply only when they pass; otherwise
 * it shows the message and puts focus on the field the check names. The stored copy is never
 * written back, so after Execute returns Apply the caller reads the texts through Fields().
 * SetFields must run before Execute, because the check needs the net.
 */
#include "station_app/dialogs/extended_net_settings.h"

#include "common/lang.h"
#include "common/ui_services.h"
#include "station_app/dialogs/dialog_parts.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "station_app/dialogs/names.h"

namespace station_dialogs {

namespace {
// The labels are in the same order as the edit arrays and Fields(), and the field index that
// validation reports is read in that order.
const char *const kLabels[5] = {"Number of repetitions", "Pause between commands[ms]", "Command NKE to UD2 pause[s]",
                                "Timeout[ms]", "Wake up number of bytes"};
}

TformExtendedNetSettings::TformExtendedNetSettings(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("formExtendedNetSettings"));
    captionTable = dialog_parts::MakeCaptionBand(this, "captionTable");
    auto edit = [this](const char *name) {
        auto *e = new QLineEdit(this);
        e->setObjectName(QString::fromLatin1(name));
        return e;
    };
    editNumberOfRepetitions = edit("editNumberOfRepetitions");
    editPauseBetweenCommands = edit("editPauseBetweenCommands");
    editNkeToUd2Pause = edit("editNkeToUd2Pause");
    editTimeOut = edit("editTimeOut");
    editWakeUpBytes = edit("editWakeUpBytes");
    auto *form = new QFormLayout;
    QLineEdit *edits[5] = {editNumberOfRepetitions, editPauseBetweenCommands, editNkeToUd2Pause, editTimeOut,
                           editWakeUpBytes};
    for (int i = 0; i < 5; ++i) {
        m_labels[i] = new QLabel(this);
        form->addRow(m_labels[i], edits[i]);
    }
    QHBoxLayout *buttons = dialog_parts::MakeApplyCancelRow(this, buttonApply, buttonCancel);
    connect(buttonApply, &QPushButton::clicked, this,
            [this]() { dialog_parts::RunGuarded("buttonApplyClick", [this]() { buttonApplyClick(); }); });
    // Cancel closes at once, with no check.
    connect(buttonCancel, &QPushButton::clicked, this, [this]() { done(Cancel); });
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(captionTable);
    layout->addLayout(form);
    layout->addLayout(buttons);
    resize(420, 260);
    // Translating here gives the labels text before Execute. Execute translates again so a
    // language switched in the meantime shows.
    TranslateForm();
}

void TformExtendedNetSettings::TranslateForm()
{
    setWindowTitle(Translate("Extended net settings"));
    for (int i = 0; i < 5; ++i)
        m_labels[i]->setText(Translate(QString::fromLatin1(kLabels[i])));
    buttonApply->setText(Translate("Apply"));
    buttonCancel->setText(Translate("Cancel"));
}

int TformExtendedNetSettings::Execute()
{
    TranslateForm();
    // Any other result of exec, such as closing with Esc, is reported as Cancel.
    return exec() == Apply ? Apply : Cancel;
}

void TformExtendedNetSettings::SetFields(const TMBusNet &net)
{
    // The copy is kept for Apply's check.
    m_net = net;
    editNumberOfRepetitions->setText(QString::number(net.Repeat));
    editPauseBetweenCommands->setText(QString::number(net.CommandPause));
    editNkeToUd2Pause->setText(QString::number(net.NKEToUD2Pause));
    editTimeOut->setText(QString::number(net.TimeOut));
    editWakeUpBytes->setText(QString::number(net.WakeUpBytes));
}

ExtendedNetTexts TformExtendedNetSettings::Fields() const
{
    return {editNumberOfRepetitions->text(), editPauseBetweenCommands->text(), editNkeToUd2Pause->text(),
            editTimeOut->text(), editWakeUpBytes->text()};
}

void TformExtendedNetSettings::buttonApplyClick()
{
    // The net's speed sets the lowest time-out and pause, so the check runs on its copy.
    TMBusNet scratch = m_net;
    QString message;
    int wrong = -1;
    // `wrong` stays -1 when the check names no field, and then focus is left where it is.
    if (!NetRecordTable::ValidateExtendedSettings(Fields(), scratch, &message, &wrong)) {
        AppUi().messageBox(message, Translate("Error"), UiServices::Ok, UiServices::Error);
        QLineEdit *const edits[5] = {editNumberOfRepetitions, editPauseBetweenCommands, editNkeToUd2Pause,
                                     editTimeOut, editWakeUpBytes};
        if (wrong >= 0 && wrong < 5) {
            edits[wrong]->setFocus();
            edits[wrong]->selectAll();
        }
        return;
    }
    done(Apply);
}

} // namespace station_dialogs
