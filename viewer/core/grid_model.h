// The table StringGrid1 of the viewer as a model over the rows a record pass returns: row 0
// of the grid is the header, data rows follow. No item per cell, so a pass of 50000 rows
// costs one move of its rows, and a cell becomes text when the grid shows it.
#pragma once
#include "viewer/core/text_rows.h"

#include <QAbstractTableModel>
#include <QStringList>
#include <vector>

#include "viewer/core/names.h"

namespace viewer_core {

class GridModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit GridModel(QObject *parent = nullptr);

    // Columns of the grid; header texts and widths of new columns start empty and 64.
    void setColCount(int count);
    int colCount() const { return static_cast<int>(m_headers.size()); }
    void setHeader(int column, const QString &text);
    QString header(int column) const;
    void setColumnWidth(int column, int width);
    int columnWidth(int column) const;
    // Data rows (grid rows 1...). A row shorter than the column count has empty cells.
    void setRows(TextRows rows);
    void setRows(const std::vector<QStringList> &rows) { setRows(TextRows(rows)); }
    void clearRows();
    int dataRowCount() const { return static_cast<int>(m_rows.size()); }
    // A cell as the grid addresses it: row 0 is the header.
    QString cell(int column, int row) const;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

signals:
    void columnWidthChanged(int column, int width);

private:
    QStringList m_headers;
    std::vector<int> m_widths;
    TextRows m_rows;
};

} // namespace viewer_core
