// TformExtendedNetSettings: the five timing and retry values of one net, for the nets
// dialog. Apply checks all five and keeps the dialog open on a wrong one.
#pragma once
#include "station/config/net_table.h"

#include <QDialog>

#include "station_app/dialogs/names.h"

class QLabel;
class QLineEdit;
class QPushButton;

namespace station_dialogs {

class TformExtendedNetSettings : public QDialog {
    Q_OBJECT
public:
    enum Result { Apply = 1, Cancel = 2 };

    explicit TformExtendedNetSettings(QWidget *parent = nullptr);

    QLabel *captionTable = nullptr;
    QLineEdit *editNumberOfRepetitions = nullptr;
    QLineEdit *editPauseBetweenCommands = nullptr;
    QLineEdit *editNkeToUd2Pause = nullptr;
    QLineEdit *editTimeOut = nullptr;
    QLineEdit *editWakeUpBytes = nullptr;
    QPushButton *buttonApply = nullptr;
    QPushButton *buttonCancel = nullptr;

    // Translates the form and shows it modally; Apply (1) or Cancel (2). The caller fills
    // the fields and the header before and reads them after.
    int Execute();
    void TranslateForm();

    // The fields of `net`; its speed sets the lowest time-out and pause Apply accepts.
    void SetFields(const TMBusNet &net);
    ExtendedNetTexts Fields() const;
    // Apply: the five values are checked together; a wrong one is shown and focused.
    void buttonApplyClick();

private:
    QLabel *m_labels[5] = {};
    TMBusNet m_net;
};

} // namespace station_dialogs
