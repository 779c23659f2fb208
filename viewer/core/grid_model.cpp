/*
 * Keeps the grid's column headers and widths in two parallel lists sized by setColCount, and its
 * data rows in one TextRows block that setRows replaces whole. Views see data rows only: Qt row i
 * is grid row i + 1, and they get the header through headerData. cell() keeps the grid's own
 * addressing, with the header as row 0.
 */
#include "viewer/core/grid_model.h"

#include "viewer/core/names.h"

namespace viewer_core {

namespace {

constexpr int kDefaultWidth = 64;

}  // namespace

GridModel::GridModel(QObject *parent) : QAbstractTableModel(parent) {}

void GridModel::setColCount(int count)
{
    // A negative count is taken as zero. New columns announce their width of 64 through
    // columnWidthChanged once the insertion has ended; removed columns send no width signal.
    count = std::max(count, 0);
    const int old = colCount();
    if (count == old)
        return;
    if (count > old) {
        beginInsertColumns(QModelIndex(), old, count - 1);
        while (m_headers.size() < count)
            m_headers.append(QString());
        m_widths.resize(count, kDefaultWidth);
        endInsertColumns();
        for (int c = old; c < count; ++c)
            emit columnWidthChanged(c, kDefaultWidth);
    } else {
        beginRemoveColumns(QModelIndex(), count, old - 1);
        m_headers.resize(count);
        m_widths.resize(count);
        endRemoveColumns();
    }
}

void GridModel::setHeader(int column, const QString &text)
{
    if (column < 0 || column >= colCount())
        return;
    m_headers[column] = text;
    emit headerDataChanged(Qt::Horizontal, column, column);
}

QString GridModel::header(int column) const
{
    return column >= 0 && column < colCount() ? m_headers[column] : QString();
}

void GridModel::setColumnWidth(int column, int width)
{
    if (column < 0 || column >= colCount())
        return;
    m_widths[column] = width;
    emit columnWidthChanged(column, width);
}

int GridModel::columnWidth(int column) const
{
    return column >= 0 && column < colCount() ? m_widths[column] : 0;
}

void GridModel::setRows(TextRows rows)
{
    // A reset rather than row insertions, since the whole block is swapped in one move.
    beginResetModel();
    m_rows = std::move(rows);
    endResetModel();
}

void GridModel::clearRows()
{
    setRows(TextRows());
}

QString GridModel::cell(int column, int row) const
{
    if (row == 0)
        return header(column);
    // Grid row r maps to stored row r - 1; an out-of-range column or row gives an empty text.
    if (column < 0 || column >= colCount() || row < 1 || row > dataRowCount())
        return QString();
    return m_rows.cell(std::size_t(row - 1), column);
}

int GridModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : dataRowCount();
}

int GridModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : colCount();
}

QVariant GridModel::data(const QModelIndex &index, int role) const
{
    if (role != Qt::DisplayRole || !index.isValid())
        return {};
    return cell(index.column(), index.row() + 1);
}

QVariant GridModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole)
        return {};
    if (orientation == Qt::Horizontal)
        return header(section);
    // Vertical header numbers count from 1, matching the grid rows of the data.
    return section + 1;
}

} // namespace viewer_core
