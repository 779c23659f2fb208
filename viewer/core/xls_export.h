// Spreadsheet files of the viewer's exports: a new workbook of three sheets whose first
// sheet takes the cells, saved as Excel 97-2003 (".xls", BIFF8 in an OLE2 file) or, when
// the chosen name ends in ".xlsx", as Office Open XML. Used by the export commands.
#pragma once
#include "viewer/core/text_grid.h"
#include <QString>
#include <QStringList>
#include <cstdint>
#include <vector>

#include "viewer/core/names.h"

namespace viewer_core {

enum class SheetFormat { Xls, Xlsx };

// ".xlsx" (any case) gives Xlsx; every other name Xls.
SheetFormat SheetFormatForName(const QString &fileName);
// The name unchanged when it ends in ".xls" or ".xlsx" (any case), else with ".xls".
QString CompleteSpreadsheetName(const QString &fileName);

class Workbook {
public:
    struct Cell {
        std::uint32_t row = 0;      // from 0
        std::uint32_t column = 0;   // from 0
        bool isNumber = false;
        double number = 0;
        QString text;
    };

    explicit Workbook(SheetFormat format);

    SheetFormat format() const { return m_format; }
    int maxRows() const;
    int maxColumns() const;
    int maxTextLength() const;
    // The row count after which the device exports stop taking rows: a little below the
    // format's last row, so a device's heading never lands outside the sheet.
    int rowBound() const { return maxRows() - 536; }

    // Rows and columns count from 1, as the sheet shows them. A later cell at the same
    // place replaces the earlier one. A cell outside the format's sheet is dropped and a
    // text longer than a cell holds is cut; both mark the workbook as truncated.
    void setNumber(int row, int column, double value);
    void setText(int row, int column, const QString &text);
    // A number when ParseCellNumber accepts the text, else the text; an empty text
    // leaves the cell empty.
    void setCellText(int row, int column, const QString &text);
    void markTruncated() { m_truncated = true; }
    bool truncated() const { return m_truncated; }

    // The cells in sheet order, one per place (the last one written wins).
    std::vector<Cell> sortedCells() const;

    // Writes the file under a temporary name and renames it to fileName only after a
    // checked close. False, with the reason in error, when anything failed; no file is
    // then left under fileName.
    bool save(const QString &fileName, QString *error) const;

private:
    bool accept(int row, int column);

    SheetFormat m_format;
    std::vector<Cell> m_cells;
    bool m_truncated = false;
};

// The BIFF8 "Workbook" stream of a workbook with three sheets, the cells in the first.
QByteArray Biff8WorkbookStream(const std::vector<Workbook::Cell> &cells);

// The next sheet row is ExportRow + 1; every export starts it at 0.
struct SheetExport {
    explicit SheetExport(SheetFormat format) : book(format) {}
    Workbook book;
    int ExportRow = 0;
};

// Every row of the grid (header included) below ExportRow; stops once ExportRow passes
// the format's row bound (and marks the workbook as truncated when rows are left).
void AppendGridRows(const TextGrid &grid, SheetExport &sheet);

struct ExportResult {
    bool ok = false;
    bool truncated = false;   // cut at the format's limits
    QString fileName;         // the completed name
    QString error;            // why it failed
    QStringList leftOut;      // reports: "DEVICE: VARIABLE" whose column holds another value
};

// Saves the export's workbook under the completed name and fills in the result.
void SaveSheetExport(const SheetExport &sheet, ExportResult &result);

// The whole grid, cell (c, r) at sheet row r + 1, column c + 1.
ExportResult ExportGridToXls(const TextGrid &grid, const QString &fileName);

} // namespace viewer_core
