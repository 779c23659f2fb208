/*
 * Reads and writes the cells of a TextGrid whose rows may differ in length; the column count is
 * that of the longest row.
 */
#include "viewer/core/text_grid.h"

#include <algorithm>

#include "viewer/core/names.h"

namespace viewer_core {

int TextGrid::columnCount() const
{
    qsizetype columns = 0;
    for (const QStringList &row : rows)
        columns = std::max(columns, row.size());
    return int(columns);
}

QString TextGrid::cell(int column, int row) const
{
    if (row < 0 || row >= rows.size() || column < 0 || column >= rows[row].size())
        return QString();
    return rows[row][column];
}

void TextGrid::setCell(int column, int row, const QString &text)
{
    if (row < 0 || column < 0)
        return;
    // Writing cell (2, 3) into an empty grid adds rows 0 to 3 and cells 0 to 2 of row 3, all other
    // cells empty.
    while (rows.size() <= row)
        rows.append(QStringList());
    QStringList &cells = rows[row];
    while (cells.size() <= column)
        cells.append(QString());
    cells[column] = text;
}

} // namespace viewer_core
