/*
 * Shows the shared AlarmModel in a table and lets the operator confirm alarms one at a time or all
 * at once, logging each confirmation before the alarm is removed. Rows are numbered as in a grid
 * whose row 0 is the header. currentRow, setCurrentRow, CmSelCell and the confirm methods all
 * treat model row r as grid row r+1. AlarmRowCount counts that header too, so a count below 2
 * means no alarm is left. The model's alarmRaised signal turns both confirm buttons off, row
 * removals and resets refit the columns, and closing is refused while any alarm remains.
 */
#include "station_app/dialogs/alarm_window.h"

#include "common/lang.h"
#include "common/ui_services.h"
#include "station/alarm_model.h"
#include "station/error_record.h"

#include <QCloseEvent>
#include <QDebug>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QTableView>
#include <QVBoxLayout>
#include <algorithm>
#include <exception>

#include "station_app/dialogs/names.h"

namespace station_dialogs {

namespace {

// Runs a handler and logs what it raises: nothing may leave a Qt slot.
template <typename Handler>
void guarded(const char *name, Handler handler)
{
    // Only exceptions derived from std::exception are caught; the handler's name starts the log
    // line.
    try {
        handler();
    } catch (const std::exception &e) {
        qWarning() << name << e.what();
    }
}

}  // namespace

TAlarmyF::TAlarmyF(AlarmModel &alarms, QWidget *parent)
    : QWidget(parent, Qt::Window), m_alarms(alarms)
{
    setObjectName("AlarmyF");
    resize(760, 360);

    captionTable = new QLabel(this);
    captionTable->setObjectName("captionTable");
    QFont bold = captionTable->font();
    bold.setBold(true);
    captionTable->setFont(bold);

    tableAlarms = new QTableView(this);
    tableAlarms->setObjectName("tableAlarms");
    tableAlarms->setModel(&m_alarms);
    // Whole single rows, so the current index names one alarm for PotvrditVybrany.
    tableAlarms->setSelectionBehavior(QAbstractItemView::SelectRows);
    tableAlarms->setSelectionMode(QAbstractItemView::SingleSelection);
    tableAlarms->setEditTriggers(QAbstractItemView::NoEditTriggers);
    tableAlarms->verticalHeader()->setVisible(false);
    // One line per alarm, so each column can be as wide as its longest text: a port
    // failure's reason runs to a hundred characters and must be read whole.
    tableAlarms->setWordWrap(false);
    tableAlarms->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    tableAlarms->horizontalHeader()->setTextElideMode(Qt::ElideNone);

    buttonConfirmAll = new QPushButton(this);
    buttonConfirmAll->setObjectName("buttonConfirmAll");
    buttonConfirmSelectedAlarm = new QPushButton(this);
    buttonConfirmSelectedAlarm->setObjectName("buttonConfirmSelectedAlarm");

    captionMessage = new QLabel(this);
    captionMessage->setObjectName("captionMessage");
    captionMessage->setStyleSheet("color: #b00000; font-weight: bold;");
    captionMessage->hide();

    auto *buttons = new QHBoxLayout;
    buttons->addWidget(buttonConfirmSelectedAlarm);
    buttons->addWidget(buttonConfirmAll);
    buttons->addStretch(1);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(captionTable);
    layout->addWidget(tableAlarms, 1);
    layout->addLayout(buttons);
    layout->addWidget(captionMessage);

    connect(buttonConfirmAll, &QPushButton::clicked, this,
            [this]() { guarded("PotvrditVsechny:", [this]() { PotvrditVsechny(); }); });
    connect(buttonConfirmSelectedAlarm, &QPushButton::clicked, this,
            [this]() { guarded("PotvrditVybrany:", [this]() { PotvrditVybrany(); }); });
    // The model row is shifted by one into grid numbering, so model row 0 becomes 1. No current
    // index gives 0, which CmSelCell treats as no alarm.
    connect(tableAlarms->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex &current, const QModelIndex &) {
                guarded("CmSelCell:", [&]() {
                    CmSelCell(current.column(), current.isValid() ? current.row() + 1 : 0);
                });
            });
    connect(&m_alarms, &AlarmModel::alarmRaised, this, [this](int row, bool isNew) {
        guarded("AddAlarm:", [&]() { onAlarmRaised(row, isNew); });
    });
    // Confirmed rows may have held the widest text.
    connect(&m_alarms, &QAbstractItemModel::rowsRemoved, this, [this]() { FitColumns(); });
    connect(&m_alarms, &QAbstractItemModel::modelReset, this, [this]() { FitColumns(); });

    CmCreate();
}

int TAlarmyF::AlarmRowCount() const
{
    return m_alarms.AlarmRowCount();
}

void TAlarmyF::CmCreate()
{
    TranslateAlarmWindow();
}

void TAlarmyF::TranslateAlarmWindow()
{
    setWindowTitle(Translate("Alarms"));
    buttonConfirmSelectedAlarm->setText(Translate("Confirm selected alarm"));
    buttonConfirmAll->setText(Translate("Confirm all alarms"));
    captionTable->setText(Translate("Table of Alarms"));
    captionMessage->setText(Translate("Please confirm all alarms before terminating"));
    m_alarms.WriteHeader();
}

int TAlarmyF::currentRow() const
{
    const QModelIndex current = tableAlarms->currentIndex();
    if (!current.isValid())
        return 0;
    return current.row() + 1;
}

void TAlarmyF::setCurrentRow(int row)
{
    // Row 0, the header, and rows past the last alarm clear the current index instead of
    // selecting. Example: with a count of 4 (the header and three alarms), rows 1 to 3 select
    // model rows 0 to 2 and row 4 clears.
    if (row < 1 || row >= AlarmRowCount()) {
        tableAlarms->setCurrentIndex(QModelIndex());
        return;
    }
    tableAlarms->setCurrentIndex(m_alarms.index(row - 1, 0));
    tableAlarms->selectRow(row - 1);
}

bool TAlarmyF::CmClosq() const
{
    // A count of 1 (only the header) or 0 lets the window close.
    return AlarmRowCount() < 2;
}

void TAlarmyF::PotvrditVsechny()
{
    // Every alarm is logged first. TranslateAlarmWindow then rewrites the header through the
    // model, and close() gets past closeEvent only when fewer than two rows remain.
    ConfirmAllToLog(m_alarms);
    TranslateAlarmWindow();
    close();
}

void TAlarmyF::PotvrditVybrany()
{
    const int row = currentRow();
    // The header row is not an alarm: confirming it would log and delete the captions.
    if (row < 1 || row >= AlarmRowCount()) {
        AppUi().messageBox("Vyberte prosím alarm", "Tallymere");
        return;
    }
    // Logged before deletion, while the row still holds the alarm's text.
    ConfirmOneToLog(m_alarms, row);
    m_alarms.DeleteAlarmRow(row);
    if (AlarmRowCount() < 2) {
        close();
        return;
    }
    // The selection keeps its position, or moves up when the last alarm went. Example: with the
    // header and three alarms, confirming row 3 leaves a count of 3 and selects row min(3, 2) = 2.
    setCurrentRow(qMin(row, AlarmRowCount() - 1));
}

void TAlarmyF::CmSelCell(int, int row)
{
    // While an alarm run holds Confirm all off, picking a row does not turn Confirm selected back
    // on.
    buttonConfirmSelectedAlarm->setEnabled(row >= 1 && row < AlarmRowCount()
                                           && buttonConfirmAll->isEnabled());
}

void TAlarmyF::FitColumns()
{
    tableAlarms->resizeColumnsToContents();
    // A hidden window only gets its column widths; it is widened the next time it is fitted while
    // shown.
    if (!isVisible())
        return;
    // The window grows to show every column whole, up to the screen's width; beyond it the
    // table scrolls.
    layout()->activate();
    // The layout was activated just above, so the viewport width used next matches the window's
    // present size.
    int columns = 0;
    for (int c = 0; c < m_alarms.columnCount(); ++c)
        columns += tableAlarms->columnWidth(c);
    // This is how much wider the columns plus a vertical scroll bar are than the visible area.
    // Example: columns summing to 900, a 17-pixel scroll bar and a 700-pixel viewport give 217, so
    // a 760-pixel window asks for 977, capped at the screen's available width.
    const int extra = columns + tableAlarms->verticalScrollBar()->sizeHint().width()
                      - tableAlarms->viewport()->width();
    if (extra <= 0)
        return;
    int wanted = width() + extra;
    if (const QScreen *display = screen())
        wanted = std::min(wanted, display->availableGeometry().width());
    // The window only grows here; narrower columns do not shrink it.
    if (wanted > width())
        resize(wanted, height());
}

void TAlarmyF::onAlarmRaised(int row, bool isNew)
{
    // Only a new alarm on an alarm row pops the window up and selects that row. Otherwise only the
    // columns are refitted and the buttons turned off.
    if (isNew && row >= 1) {
        show();
        setCurrentRow(row);
    }
    FitColumns();
    // Confirming waits for the end of the run that raised the alarm.
    buttonConfirmAll->setEnabled(false);
    buttonConfirmSelectedAlarm->setEnabled(false);
}

void TAlarmyF::closeEvent(QCloseEvent *event)
{
    // Every close goes through this check, including the ones the confirm methods make.
    if (CmClosq())
        event->accept();
    else
        event->ignore();
}

} // namespace station_dialogs
