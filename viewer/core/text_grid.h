// The cell texts of a shown table, row 0 being the header row, as the exports and the
// print preview take them. Plain data, so exports run without a window.
#pragma once
#include <QList>
#include <QString>
#include <QStringList>

#include "viewer/core/names.h"

namespace viewer_core {

struct TextGrid {
    QList<QStringList> rows;   // rows may be shorter than columnCount(): missing cells are empty

    int rowCount() const { return int(rows.size()); }
    int columnCount() const;
    // Empty outside the grid.
    QString cell(int column, int row) const;
    void setCell(int column, int row, const QString &text);
};

} // namespace viewer_core
