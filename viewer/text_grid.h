// The cell texts of a shown table, row 0 being the header row, as the exports and the
// print preview take them. Plain data, so exports run without a window.
#pragma once
#include <QList>
#include <QString>
#include <QStringList>

class QAbstractItemModel;

struct TextGrid {
    QList<QStringList> rows;   // rows may be shorter than columnCount(): missing cells are empty

    int rowCount() const { return int(rows.size()); }
    int columnCount() const;
    // Empty outside the grid.
    QString cell(int column, int row) const;
    void setCell(int column, int row, const QString &text);
};

// A table model as a grid: the horizontal header texts become row 0, the display texts
// of the model's rows follow.
TextGrid TextGridFromModel(const QAbstractItemModel &model);
