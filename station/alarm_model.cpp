/*
 * Holds the alarm rows as eight-text lists in m_rows and presents them to a Qt view shifted by
 * one. View row r is m_rows[r + 1], and the horizontal header reads m_rows[0]. AddAlarm either
 * counts up the row FindAlarm finds or appends a new one, and it emits the model signal that fits
 * the shift. The first row ever added becomes the caption row, so WriteHeader must run before
 * alarms show as view rows.
 */
#include "station/alarm_model.h"

#include "common/lang.h"

#include "station/names.h"

namespace station {

AlarmModel::AlarmModel(QObject *parent) : QAbstractTableModel(parent)
{
}

void AlarmModel::AddAlarm(const QString &date, const QString &time, const QString &net,
                          const QString &netName, const QString &device,
                          const QString &deviceName, const QString &error,
                          const QString &repeating)
{
    const int found = FindAlarm(net, device, error);
    // FindAlarm never returns the caption row, so found > 0 means an alarm row. The count is
    // stored as text: a count that does not parse counts as 0 and becomes "1". The changed cell is
    // view row found - 1.
    if (found > 0) {
        QString &count = m_rows[static_cast<size_t>(found)][ColRepeating];
        count = QString::number(count.toInt() + 1);
        const QModelIndex cell = index(found - 1, ColRepeating);
        emit dataChanged(cell, cell);
        emit alarmRaised(found, false);
        return;
    }
    const QStringList row{date, time, net, netName, device, deviceName, error, repeating};
    const int newRow = AlarmRowCount();
    // The first row is the header. rowCount subtracts it, so the view still has 0 rows; only the
    // captions change, and no insert is signalled. Any later row lands at index newRow in m_rows,
    // which is view row newRow - 1.
    if (newRow == 0) {
        m_rows.push_back(row);
        emit headerDataChanged(Qt::Horizontal, 0, ColumnCount - 1);
    } else {
        beginInsertRows(QModelIndex(), newRow - 1, newRow - 1);
        m_rows.push_back(row);
        endInsertRows();
    }
    emit alarmRaised(newRow, true);
}

int AlarmModel::FindAlarm(const QString &net, const QString &device, const QString &error) const
{
    // The search runs from the bottom and stops at 1, so the newest match wins and the captions
    // never match. For an empty table the loop starts at -1 and returns 0 at once.
    for (int row = AlarmRowCount() - 1; row >= 1; --row) {
        const QStringList &cells = m_rows[static_cast<size_t>(row)];
        if (cells[ColNet] == net && cells[ColDevice] == device && cells[ColError] == error)
            return row;
    }
    return 0;
}

void AlarmModel::ClearAlarmTable()
{
    beginResetModel();
    m_rows.clear();
    endResetModel();
    // headerData reads the captions from m_rows.front(), so the view must also learn that they are
    // gone.
    emit headerDataChanged(Qt::Horizontal, 0, ColumnCount - 1);
}

void AlarmModel::DeleteAlarmRow(int row)
{
    // Row 0 is refused, so this cannot delete the header. The view sees the removal one row
    // higher.
    if (row < 1 || row >= AlarmRowCount())
        return;
    beginRemoveRows(QModelIndex(), row - 1, row - 1);
    m_rows.erase(m_rows.begin() + row);
    endRemoveRows();
}

void AlarmModel::WriteHeader()
{
    ClearAlarmTable();
    AddAlarm(Translate("Date"), Translate("Time"), Translate("Net"), Translate("Description"),
             Translate("Device"), Translate("Description"), Translate("Error"),
             Translate("Repeating"));
}

QStringList AlarmModel::Row(int row) const
{
    if (row < 0 || row >= AlarmRowCount())
        return QStringList(ColumnCount, QString());
    return m_rows[static_cast<size_t>(row)];
}

int AlarmModel::rowCount(const QModelIndex &parent) const
{
    if (parent.isValid())
        return 0;
    // qMax keeps a table with no header at 0 view rows instead of -1.
    return qMax(0, AlarmRowCount() - 1);
}

int AlarmModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant AlarmModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || role != Qt::DisplayRole)
        return QVariant();
    const int row = index.row() + 1;
    if (row >= AlarmRowCount() || index.column() < 0 || index.column() >= ColumnCount)
        return QVariant();
    return m_rows[static_cast<size_t>(row)][index.column()];
}

QVariant AlarmModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole)
        return QVariant();
    if (orientation == Qt::Vertical)
        return section + 1;
    if (section < 0 || section >= ColumnCount || m_rows.empty())
        return QVariant();
    return m_rows.front()[section];
}

} // namespace station
