// The table of open alarms: one row per net, device and error text, with the count of
// repeats. The error record adds to it, the alarm window (TAlarmyF) shows and confirms
// it. Row 0 holds the column captions, as in the alarm window's grid; the Qt view shows
// rows 1 on as its rows and row 0 as its header.
#pragma once
#include <QAbstractTableModel>
#include <QStringList>
#include <vector>

#include "station/names.h"

namespace station {

class AlarmModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { ColDate, ColTime, ColNet, ColNetName, ColDevice, ColDeviceName, ColError,
                  ColRepeating, ColumnCount };

    explicit AlarmModel(QObject *parent = nullptr);

    // Used rows including the header row: 0 before the header is written, 1 with the
    // header and no alarm. Alarms are rows 1 to AlarmRowCount() - 1. The table grows
    // with the alarms; there is no fixed limit to overflow.
    int AlarmRowCount() const { return static_cast<int>(m_rows.size()); }

    // Counts up the alarm of the same net, device and error text, or appends a new row
    // (the header when the table is empty). Emits alarmRaised.
    void AddAlarm(const QString &date, const QString &time, const QString &net,
                  const QString &netName, const QString &device, const QString &deviceName,
                  const QString &error, const QString &repeating);
    // Row (1 on) of the alarm of that net, device and error text (case-sensitive); 0 when none.
    int FindAlarm(const QString &net, const QString &device, const QString &error) const;
    // Empties the table, header included.
    void ClearAlarmTable();
    // Removes alarm row `row` (1 on); the rows below move up. Other rows are ignored.
    void DeleteAlarmRow(int row);
    // Empties the table and writes the translated captions as the header row.
    void WriteHeader();
    // The eight texts of a row (0 the header); empty texts for a row outside the table.
    QStringList Row(int row) const;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;

signals:
    // After every AddAlarm: the table row that was added or counted up, and whether it
    // is new. Row 0 is the header.
    void alarmRaised(int row, bool isNew);

private:
    std::vector<QStringList> m_rows;
};

} // namespace station
