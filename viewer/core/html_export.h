// The shown table as an HTML page (UTF-16 with byte-order mark, LF line ends), written
// by the viewer's "Export to html" command.
#pragma once
#include "viewer/core/text_grid.h"
#include <QByteArray>
#include <QChar>
#include <QString>

#include "viewer/core/names.h"

namespace viewer_core {

// A cell's text for the page: &, <, > and " escaped; an empty cell is "&nbsp;".
QString HtmlCellText(const QString &text);
// Every value column (from column 2 on: the variable's value, or each variable of a
// device) below the header row in the system's decimal form, from either separator;
// texts that are no number stay as they are.
void ConvertValueColumns(TextGrid &grid, QChar decimalSeparator);
// The page's bytes: byte-order mark, the fixed head, one table row per grid row (row 0
// bold on the coloured row), no line end after the last line.
QByteArray HtmlPageBytes(const TextGrid &grid);
// Completes the name with ".htm" unless it ends in ".htm" or ".html", writes the page
// and reports success only after a checked close. On failure error (when given) says
// why and no file is left under the name. The name written is put into writtenName.
bool ExportGridToHtml(const TextGrid &grid, const QString &fileName, QString *error = nullptr,
                      QString *writtenName = nullptr);

} // namespace viewer_core
