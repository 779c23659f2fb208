// The alarm window: the table of open alarms with the buttons that confirm one alarm or
// all of them. It refuses to close while alarms are left. The table lives in an
// AlarmModel that the main window owns and the error record fills.
#pragma once
#include <QWidget>

#include "station_app/dialogs/names.h"

class QLabel;
class QPushButton;
class QTableView;

namespace station { class AlarmModel; }

namespace station_dialogs {

class TAlarmyF : public QWidget {
    Q_OBJECT
public:
    explicit TAlarmyF(AlarmModel &alarms, QWidget *parent = nullptr);

    QLabel *captionTable = nullptr;
    QTableView *tableAlarms = nullptr;
    QPushButton *buttonConfirmAll = nullptr;
    QPushButton *buttonConfirmSelectedAlarm = nullptr;
    QLabel *captionMessage = nullptr;   // shown by the main window when exit is refused

    AlarmModel &alarms() { return m_alarms; }
    int AlarmRowCount() const;

    // Captions in the current language, the table emptied, the header row written.
    void TranslateAlarmWindow();
    // The grid's current row: 1 on for alarms, 0 when no alarm row is current.
    int currentRow() const;
    void setCurrentRow(int row);

    void CmCreate();
    // Whether the window may close: only when no alarm is left.
    bool CmClosq() const;
    void PotvrditVsechny();    // "Confirm all alarms"
    void PotvrditVybrany();    // "Confirm selected alarm"
    void CmSelCell(int column, int row);
    // Each column as wide as its caption and its longest text; a visible window widens
    // (within the screen) until every column shows whole.
    void FitColumns();

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void onAlarmRaised(int row, bool isNew);

    AlarmModel &m_alarms;
};

} // namespace station_dialogs
