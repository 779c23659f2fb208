// Reads the spreadsheets the exports write back for the tests: ".xls" through libfreexl,
// ".xlsx" by unpacking its sheet XML with 7-Zip.
#pragma once
#include <QMap>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QXmlStreamReader>
#include <freexl.h>

// A cell read from either format is a number (isNumber set, number filled, text left empty) or
// text (number left at 0), so callers test isNumber before reading either value.
struct SheetCell {
    bool isNumber = false;
    double number = 0;
    QString text;
};

// Both readers fill this. ok turns true only as their last step, and every early return leaves
// error set, though names and counts gathered before the failure stay filled in.
struct ReadSheet {
    bool ok = false;
    QString error;
    int sheetCount = 0;
    QStringList sheetNames;
    unsigned codepage = 0;
    QMap<QPair<int, int>, SheetCell> cells;   // (row, column) from 0, first sheet
    int otherSheetCells = 0;                  // cells found in the other sheets

    bool has(int row, int column) const { return cells.contains({row, column}); }
    // A missing cell comes back as a default SheetCell (no number, empty text), which looks like
    // an empty text cell; has() is what tells the two apart.
    SheetCell at(int row, int column) const { return cells.value({row, column}); }
};


// Cells of the first sheet, the count of the others.
inline ReadSheet ReadXlsFile(const QString &path)
{
    ReadSheet sheet;
    const void *handle = nullptr;
    const QByteArray name = path.toLocal8Bit();
    // On failure the freexl return code goes into the error, so a test message shows which open
    // error occurred.
    int rc = freexl_open(name.constData(), &handle);
    if (rc != FREEXL_OK) {
        sheet.error = QStringLiteral("freexl_open: %1").arg(rc);
        freexl_close(handle);
        return sheet;
    }
    // info starts at 0, so a sheet count that cannot be read leaves sheetCount at 0 and the sheet
    // loop does nothing.
    unsigned info = 0;
    freexl_get_info(handle, FREEXL_BIFF_SHEET_COUNT, &info);
    sheet.sheetCount = int(info);
    freexl_get_info(handle, FREEXL_BIFF_CODEPAGE, &sheet.codepage);
    // freexl reads cells only from the active worksheet, so each sheet is selected in turn. Its
    // name is taken before the selection, so a sheet that cannot be selected still appears in
    // sheetNames.
    for (int s = 0; s < sheet.sheetCount; ++s) {
        const char *sheetName = nullptr;
        if (freexl_get_worksheet_name(handle, (unsigned short)s, &sheetName) == FREEXL_OK && sheetName)
            sheet.sheetNames << QString::fromUtf8(sheetName);
        if (freexl_select_active_worksheet(handle, (unsigned short)s) != FREEXL_OK)
            continue;
        unsigned rows = 0;
        unsigned short columns = 0;
        if (freexl_worksheet_dimensions(handle, &rows, &columns) != FREEXL_OK)
            continue;
        // Row and column indices start at 0 and are stored as they are, so the first cell is (0,
        // 0), the same place ReadXlsxFile gives it after its shift by one.
        for (unsigned r = 0; r < rows; ++r) {
            for (unsigned c = 0; c < columns; ++c) {
                FreeXL_CellValue value;
                if (freexl_get_cell_value(handle, r, (unsigned short)c, &value) != FREEXL_OK)
                    continue;
                SheetCell cell;
                // Only integer, double and the two text kinds are kept. The continue in default
                // belongs to the column loop (a switch does not capture continue), so other cell
                // types are dropped without being stored or counted.
                switch (value.type) {
                case FREEXL_CELL_INT: cell.isNumber = true; cell.number = value.value.int_value; break;
                case FREEXL_CELL_DOUBLE: cell.isNumber = true; cell.number = value.value.double_value; break;
                case FREEXL_CELL_TEXT:
                case FREEXL_CELL_SST_TEXT: cell.text = QString::fromUtf8(value.value.text_value); break;
                default: continue;
                }
                // Only the first sheet's cells are stored; cells of later sheets only raise
                // otherSheetCells.
                if (s == 0)
                    sheet.cells.insert({int(r), int(c)}, cell);
                else
                    ++sheet.otherSheetCells;
            }
        }
    }
    freexl_close(handle);
    sheet.ok = true;
    return sheet;
}

// The named part of an .xlsx (a zip) as text; empty when missing.
inline QString XlsxPart(const QString &path, const QString &part)
{
    // The first of 7zz, 7z and 7za found on PATH is used. If none is found the result is empty,
    // the same as a missing part.
    QString sevenZip;
    for (const char *candidate : {"7zz", "7z", "7za"}) {
        sevenZip = QStandardPaths::findExecutable(QString::fromLatin1(candidate));
        if (!sevenZip.isEmpty())
            break;
    }
    if (sevenZip.isEmpty())
        return QString();
    QProcess process;
    // "e -so" extracts the part to standard output, and "--" ends the switches, so a path
    // beginning with a dash is not taken as an option. Neither standard error nor the exit code is
    // looked at, so empty output is the only sign of failure.
    process.start(sevenZip, {"e", "-so", "--", path, part});
    process.waitForFinished(30000);
    return QString::fromUtf8(process.readAllStandardOutput());
}

// The cells of the first sheet of an .xlsx. A number cell whose text is no number in the
// file format's own notation ("1234,567") makes the read fail, as it does in spreadsheet
// programs.
inline ReadSheet ReadXlsxFile(const QString &path)
{
    ReadSheet sheet;
    // Shared strings are indexed by the order of their si elements. The text of every t inside one
    // si is joined, so a string split into several runs reads as one. Without the part the list
    // stays empty, and any "s" cell then fails below.
    QStringList shared;
    {
        QXmlStreamReader xml(XlsxPart(path, QStringLiteral("xl/sharedStrings.xml")));
        QString current;
        bool inItem = false;
        while (!xml.atEnd()) {
            xml.readNext();
            if (xml.isStartElement() && xml.name() == QLatin1String("si")) {
                inItem = true;
                current.clear();
            } else if (inItem && xml.isStartElement() && xml.name() == QLatin1String("t")) {
                current += xml.readElementText();
            } else if (xml.isEndElement() && xml.name() == QLatin1String("si")) {
                shared << current;
                inItem = false;
            }
        }
    }
    // The workbook's sheet elements give the count and names in file order. Only sheet1.xml is
    // read for cells, so otherSheetCells stays 0 for .xlsx.
    const QString workbook = XlsxPart(path, QStringLiteral("xl/workbook.xml"));
    QXmlStreamReader names(workbook);
    while (!names.atEnd()) {
        names.readNext();
        if (names.isStartElement() && names.name() == QLatin1String("sheet")) {
            sheet.sheetNames << names.attributes().value(QLatin1String("name")).toString();
            ++sheet.sheetCount;
        }
    }
    const QString part = XlsxPart(path, QStringLiteral("xl/worksheets/sheet1.xml"));
    if (part.isEmpty()) {
        sheet.error = QStringLiteral("no first sheet in ") + path;
        return sheet;
    }
    QXmlStreamReader xml(part);
    while (!xml.atEnd()) {
        xml.readNext();
        if (!xml.isStartElement() || xml.name() != QLatin1String("c"))
            continue;
        const QString ref = xml.attributes().value(QLatin1String("r")).toString();
        const QString type = xml.attributes().value(QLatin1String("t")).toString();
        int column = 0;
        qsizetype i = 0;
        // Column letters are read in base 26 with A as 1, and the row digits follow. For "AB12": A
        // gives 1, B gives 1*26+2=28, and after the shift below the column is 27 and the row 11.
        for (; i < ref.size() && ref[i].isLetter(); ++i)
            column = column * 26 + (ref[i].unicode() - 'A' + 1);
        const int row = ref.mid(i).toInt() - 1;
        --column;
        QString value;
        bool hasValue = false;
        // This loop runs on to the cell's own end tag and joins the text of v, and of t inside an
        // inline string. readElementText leaves the reader on the child's end tag, which does not
        // stop the loop.
        while (!(xml.isEndElement() && xml.name() == QLatin1String("c")) && !xml.atEnd()) {
            xml.readNext();
            if (xml.isStartElement() && (xml.name() == QLatin1String("v") || xml.name() == QLatin1String("t"))) {
                value += xml.readElementText();
                hasValue = true;
            }
        }
        // Cells with no value (styled blanks, for instance) are skipped, as freexl does with them.
        if (!hasValue)
            continue;
        SheetCell cell;
        // An "s" cell holds an index into the shared list. An index out of range fails the whole
        // read instead of dropping that cell.
        if (type == QLatin1String("s")) {
            const int index = value.toInt();
            if (index < 0 || index >= shared.size()) {
                sheet.error = QStringLiteral("cell %1: no shared string %2").arg(ref, value);
                return sheet;
            }
            cell.text = shared[index];
        } else if (type == QLatin1String("str") || type == QLatin1String("inlineStr")) {
            cell.text = value;
        } else {
            bool ok = false;
            cell.number = value.toDouble(&ok);   // the file format's notation: a point
            if (!ok) {
                sheet.error = QStringLiteral("cell %1 holds no number: %2").arg(ref, value);
                return sheet;
            }
            cell.isNumber = true;
        }
        sheet.cells.insert({row, column}, cell);
    }
    // A malformed document ends the loop early. Cells already inserted stay, but ok remains false.
    if (xml.hasError()) {
        sheet.error = xml.errorString();
        return sheet;
    }
    sheet.ok = true;
    return sheet;
}

// An .xls or an .xlsx, by the name's extension.
inline ReadSheet ReadSheetFile(const QString &path)
{
    // The suffix is compared without regard to case. Every name not ending in xlsx, ".xls" or not,
    // goes to the freexl reader.
    return QFileInfo(path).suffix().compare(QStringLiteral("xlsx"), Qt::CaseInsensitive) == 0 ? ReadXlsxFile(path)
                                                                                           : ReadXlsFile(path);
}
