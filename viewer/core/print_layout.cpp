/*
 * Lays out a table as fixed-pitch text lines: cells are appended to PreviewLine, padded to end at
 * 18-character column boundaries, and FlushPreviewLine moves each finished line into lines.
 * BuildTablePreview drives this, flushing once per rule or grid row.
 */
#include "viewer/core/print_layout.h"

#include <algorithm>

#include "viewer/core/names.h"

namespace viewer_core {

void PreviewLayout::AppendPreviewCell(const QString &text)
{
    // a is how far the line already reaches into its current column: with 20 characters written, a
    // is 2, so a 4-character cell gets 12 blanks and ends at 36.
    const int a = int(PreviewLine.size() % ColumnWidth);
    const int b = int(text.size());
    if (b < ColumnWidth - a)
        PreviewLine += QString(ColumnWidth - a - b, QLatin1Char(' '));
    PreviewLine += text;
}

void PreviewLayout::FlushPreviewLine()
{
    lines << PreviewLine;
    PreviewLine.clear();
}

// Any half-built line is dropped, not flushed.
void PreviewLayout::AddPreviewLine(const QString &text)
{
    lines << text;
    PreviewLine.clear();
}

void PreviewLayout::clear()
{
    lines.clear();
    PreviewLine.clear();
}

QStringList BuildTablePreview(const TextGrid &grid, const QString &title)
{
    PreviewLayout layout;
    const int columns = std::min(grid.columnCount(), PreviewLayout::MaxColumns);
    const QString rule(PreviewLayout::ColumnWidth, QLatin1Char('-'));
    for (int i = 0; i < 4; ++i)
        layout.AddPreviewLine(QStringLiteral(" "));
    layout.AddPreviewLine(QStringLiteral("  ") + title);
    auto addRule = [&] {
        for (int c = 0; c < columns; ++c)
            layout.AppendPreviewCell(rule);
        layout.FlushPreviewLine();
    };
    addRule();
    // Grid row 0 is the header; data rows start at 1 below the second rule.
    for (int c = 0; c < columns; ++c)
        layout.AppendPreviewCell(grid.cell(c, 0));
    layout.FlushPreviewLine();
    addRule();
    for (int r = 1; r < grid.rowCount(); ++r) {
        for (int c = 0; c < columns; ++c)
            layout.AppendPreviewCell(grid.cell(c, r));
        layout.FlushPreviewLine();
    }
    return layout.lines;
}

} // namespace viewer_core
