// The fixed-pitch text of a printed table: right-aligned cells in 18-character columns,
// at most nine columns, the view title and rules. Built for the print preview `TTiskF`.
#pragma once
#include "viewer/core/text_grid.h"
#include <QString>
#include <QStringList>

#include "viewer/core/names.h"

namespace viewer_core {

class PreviewLayout {
public:
    static constexpr int ColumnWidth = 18;
    static constexpr int MaxColumns = 9;

    QString PreviewLine;   // the line being built; empty between lines
    QStringList lines;     // the finished lines (the preview's text)

    // Right-aligns the cell so that it ends at the next multiple of 18 characters; a
    // cell too long for that is appended as it is and pushes the following cells right.
    void AppendPreviewCell(const QString &text);
    void FlushPreviewLine();
    void AddPreviewLine(const QString &text);
    void clear();
};

// The preview of a table: four lines of one blank, "  " + title, a rule, the header row,
// a rule, then the data rows, each over the grid's first nine columns.
QStringList BuildTablePreview(const TextGrid &grid, const QString &title);

} // namespace viewer_core
