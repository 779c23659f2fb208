/*
 * Serves the readout rows to a Qt view as a ten-column table: the stored rows, then, during a run,
 * one progress row. rowCount never returns less than one, so with nothing stored a single empty
 * row shows, and rowAt resolves any row to a stored row, the progress row or an empty ReadoutRow.
 * The mutators send Qt's insert, remove or reset signals only when the shown count changes, and
 * dataChanged otherwise.
 */
#include "station/readout_table_model.h"

#include <QFont>

#include "station/names.h"

namespace station {

ReadoutTableModel::ReadoutTableModel(QObject *parent) : QAbstractTableModel(parent)
{
    // headerData can answer every column before setCaptions is called.
    for (int i = 0; i < ReadoutRow::FieldCount; ++i)
        m_captions << QString();
}

int ReadoutTableModel::rowCount(const QModelIndex &parent) const
{
    if (parent.isValid())
        return 0;
    const int shown = static_cast<int>(m_rows.size()) + (m_hasProgress ? 1 : 0);
    // No rows and no progress still show the one empty row.
    return shown > 0 ? shown : 1;
}

int ReadoutTableModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ReadoutRow::FieldCount;
}

ReadoutRow ReadoutTableModel::rowAt(int row) const
{
    if (row >= 0 && row < static_cast<int>(m_rows.size()))
        return m_rows[static_cast<size_t>(row)];
    if (m_hasProgress && row == static_cast<int>(m_rows.size()))
        return m_progress;
    return ReadoutRow();
}

QVariant ReadoutTableModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount() || index.column() >= ReadoutRow::FieldCount)
        return QVariant();
    if (role == Qt::DisplayRole || role == Qt::ToolTipRole)
        return rowAt(index.row()).field(index.column());
    return QVariant();
}

QVariant ReadoutTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QAbstractTableModel::headerData(section, orientation, role);
    if (section < 0 || section >= m_captions.size())
        return QVariant();
    return m_captions.at(section);
}

void ReadoutTableModel::setCaptions(const QStringList &captions)
{
    // Extra captions are dropped and missing ones padded: twelve give ten, eight give eight plus
    // two empty.
    m_captions = captions.mid(0, ReadoutRow::FieldCount);
    while (m_captions.size() < ReadoutRow::FieldCount)
        m_captions << QString();
    emit headerDataChanged(Qt::Horizontal, 0, ReadoutRow::FieldCount - 1);
}

void ReadoutTableModel::setRows(const ReadoutRows &rows)
{
    beginResetModel();
    m_rows = rows;
    m_hasProgress = false;
    endResetModel();
}

void ReadoutTableModel::appendRow(const ReadoutRow &row)
{
    // The new row goes in above the progress row, which moves down by one; without a
    // progress row it takes the place of the one empty row or comes last.
    const int oldCount = rowCount();
    const int at = static_cast<int>(m_rows.size());
    // With nothing stored, oldCount is 1 and at + 1 is 1, so the empty row is filled without an
    // insert; with 3 rows and progress, 5 > 4 inserts at 3.
    const bool growing = at + 1 + (m_hasProgress ? 1 : 0) > oldCount;
    if (growing)
        beginInsertRows(QModelIndex(), at, at);
    m_rows.push_back(row);
    if (growing)
        endInsertRows();
    emit dataChanged(index(at, 0), index(at, ReadoutRow::FieldCount - 1));
}

void ReadoutTableModel::clear()
{
    setRows(ReadoutRows());
}

void ReadoutTableModel::setProgress(const QString &netName, const QString &deviceName)
{
    const int row = static_cast<int>(m_rows.size());
    // With no stored rows, the empty row becomes the progress row, so the count stays one and only
    // dataChanged is sent.
    if (!m_hasProgress && row > 0) {
        beginInsertRows(QModelIndex(), row, row);
        m_hasProgress = true;
        endInsertRows();
    }
    // A repeated call replaces the progress text in place.
    m_hasProgress = true;
    m_progress = ReadoutRow();
    m_progress.NetName = netName;
    m_progress.DeviceName = deviceName;
    emit dataChanged(index(row, 0), index(row, ReadoutRow::FieldCount - 1));
}

void ReadoutTableModel::clearProgress()
{
    if (!m_hasProgress)
        return;
    const int row = static_cast<int>(m_rows.size());
    // The progress row is removed only when stored rows remain; otherwise it turns back into the
    // empty row.
    if (row > 0) {
        beginRemoveRows(QModelIndex(), row, row);
        m_hasProgress = false;
        endRemoveRows();
    } else {
        m_hasProgress = false;
        emit dataChanged(index(0, 0), index(0, ReadoutRow::FieldCount - 1));
    }
}

ReadoutRows ReadoutTableModel::shownRows() const
{
    ReadoutRows shown;
    // rowCount is used so the empty row and the progress row are included.
    for (int r = 0; r < rowCount(); ++r)
        shown.push_back(rowAt(r));
    return shown;
}

} // namespace station
