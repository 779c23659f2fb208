#include "viewer/core/html_export.h"
#include "viewer/core/export_files.h"

#include <QSaveFile>

#include "viewer/core/names.h"

namespace viewer_core {

QString HtmlCellText(const QString &text)
{
    // toHtmlEscaped replaces exactly &, <, > and the double quote.
    return text.isEmpty() ? QStringLiteral("&nbsp;") : text.toHtmlEscaped();
}

void ConvertValueColumns(TextGrid &grid, QChar decimalSeparator)
{
    const int columns = grid.columnCount();
    for (int r = 1; r < grid.rowCount(); ++r) {
        for (int c = 2; c < columns; ++c) {
            const QString text = grid.cell(c, r);
            const QString converted = SystemDecimalText(text, decimalSeparator);
            if (converted != text)
                grid.setCell(c, r, converted);
        }
    }
}

QByteArray HtmlPageBytes(const TextGrid &grid)
{
    QString page;
    page += QStringLiteral(
        "<html><head>\n"
        "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-16\">\n"
        "<title>Export</title>\n"
        "<style>\n"
        "<!--\n"
        "TD{ font-family: \"arial\", \"helvetica\"; font-size: 10pt }\n"
        "-->\n"
        "</style>\n"
        "</head><body>\n"
        "<table width=\"100%\" border=\"1\" cellpadding=\"2\" cellspacing=\"2\">\n");
    const int columns = grid.columnCount();
    for (int r = 0; r < grid.rowCount(); ++r) {
        const bool header = r == 0;
        page += header ? QStringLiteral("<tr bgcolor=\"#BDD6EF\">\n") : QStringLiteral("<tr>\n");
        for (int c = 0; c < columns; ++c) {
            const QString cell = HtmlCellText(grid.cell(c, r));
            if (header)
                page += QStringLiteral("<td><b>") + cell + QStringLiteral("</b></td>\n");
            else
                page += QStringLiteral("<td>") + cell + QStringLiteral("</td>\n");
        }
        page += QStringLiteral("</tr>\n");
    }
    page += QStringLiteral("</table></body></html>");

    QByteArray bytes;
    bytes.reserve((page.size() + 1) * 2);
    bytes.append(char(0xFF));
    bytes.append(char(0xFE));
    for (const QChar c : page) {
        bytes.append(char(c.unicode() & 0xFF));
        bytes.append(char(c.unicode() >> 8));
    }
    return bytes;
}

bool ExportGridToHtml(const TextGrid &grid, const QString &fileName, QString *error,
                      QString *writtenName)
{
    const QString name = CompleteExportName(fileName, {QStringLiteral("htm"), QStringLiteral("html")});
    if (writtenName)
        *writtenName = name;
    // QSaveFile writes beside the name and renames only after every write and the close
    // succeeded, so a full disk never leaves half a page under the chosen name.
    QSaveFile file(name);
    // Unbuffered: a write that does not fit fails at once with the system's reason ("No
    // space left on device"); a buffered one fails only in the commit, whose text says
    // no more than "Unknown error".
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
        if (error)
            *error = file.errorString();
        return false;
    }
    const QByteArray bytes = HtmlPageBytes(grid);
    // A short write is no error to the file object yet: writing on past it brings the
    // system's reason.
    for (qint64 done = 0; done < bytes.size();) {
        const qint64 n = file.write(bytes.constData() + done, bytes.size() - done);
        if (n <= 0) {
            if (error)
                *error = file.errorString();
            file.cancelWriting();
            return false;
        }
        done += n;
    }
    if (!file.commit()) {
        if (error)
            *error = file.errorString();
        return false;
    }
    return true;
}

} // namespace viewer_core
