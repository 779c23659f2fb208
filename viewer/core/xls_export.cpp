#include "viewer/core/xls_export.h"
#include "viewer/core/export_files.h"

#include <QByteArray>
#include <QFileInfo>
#include <algorithm>
#include <cerrno>
#include <clocale>
#include <cstring>
#include <locale.h>

#include <gsf/gsf-infile.h>
#include <gsf/gsf-output-stdio.h>
#include <gsf/gsf-outfile-msole.h>
#include <gsf/gsf-outfile.h>
#include <gsf/gsf-utils.h>
#include <xlsxwriter.h>

#include "viewer/core/names.h"

namespace viewer_core {

namespace {

// Excel 97-2003 sheet: 65536 rows, 256 columns; a LABEL cell holds 255 characters.
constexpr int kXlsRows = 65536;
constexpr int kXlsColumns = 256;
constexpr int kXlsText = 255;
// Office Open XML sheet: 1048576 rows, 16384 columns, 32767 characters per cell.
constexpr int kXlsxRows = 1048576;
constexpr int kXlsxColumns = 16384;
constexpr int kXlsxText = 32767;

const char *const kSheetNames[] = {"Sheet1", "Sheet2", "Sheet3"};

// Little-endian record builder for the BIFF8 stream.
class Biff {
public:
    QByteArray bytes;

    void u8(unsigned v) { bytes.append(char(v & 0xFF)); }
    void u16(unsigned v) { u8(v); u8(v >> 8); }
    void u32(std::uint32_t v) { u16(v & 0xFFFF); u16(v >> 16); }
    void f64(double v)
    {
        std::uint64_t bits;
        std::memcpy(&bits, &v, sizeof bits);
        u32(std::uint32_t(bits & 0xFFFFFFFFu));
        u32(std::uint32_t(bits >> 32));
    }

    // Starts a record; end() fills in its length. No body may exceed 8224 bytes.
    void begin(unsigned type)
    {
        u16(type);
        m_lengthAt = bytes.size();
        u16(0);
    }
    void end()
    {
        const qsizetype length = bytes.size() - m_lengthAt - 2;
        Q_ASSERT(length <= 8224);
        bytes[m_lengthAt] = char(length & 0xFF);
        bytes[m_lengthAt + 1] = char((length >> 8) & 0xFF);
    }
    void record(unsigned type, const QByteArray &body)
    {
        begin(type);
        bytes.append(body);
        end();
    }

    void bof(unsigned type)
    {
        begin(0x0809);
        u16(0x0600);   // BIFF8
        u16(type);     // 5 workbook globals, 0x10 worksheet
        u16(0x0DBB);   // build
        u16(0x07CC);   // year
        u32(0);        // file history
        u32(0x0006);   // lowest BIFF version that reads the file
        end();
    }
    void eof() { record(0x000A, QByteArray()); }

    // A short Latin-1 name with a one-byte length (fonts, sheet names).
    void shortName(const char *name)
    {
        const std::size_t n = std::strlen(name);
        u8(unsigned(n));
        u8(0);   // 8-bit characters
        bytes.append(name, qsizetype(n));
    }

private:
    qsizetype m_lengthAt = 0;
};

void writeGlobals(Biff &b, std::uint32_t sheetOffsets[3], qsizetype offsetAt[3])
{
    b.bof(0x0005);
    b.begin(0x0042);   // CODEPAGE: UTF-16
    b.u16(1200);
    b.end();
    b.begin(0x003D);   // WINDOW1
    b.u16(0);
    b.u16(0);
    b.u16(0x3A5C);
    b.u16(0x2328);
    b.u16(0x0038);
    b.u16(0);       // active sheet
    b.u16(0);       // first visible tab
    b.u16(1);       // selected tabs
    b.u16(0x0258);  // tab bar ratio
    b.end();
    // Excel expects at least five fonts (index 4 is never used).
    for (int i = 0; i < 5; ++i) {
        b.begin(0x0031);   // FONT
        b.u16(200);        // 10 points
        b.u16(0);
        b.u16(0x7FFF);     // automatic colour
        b.u16(400);        // normal weight
        b.u16(0);
        b.u8(0);
        b.u8(0);
        b.u8(0);
        b.u8(0);
        b.shortName("Arial");
        b.end();
    }
    // Fifteen style formats and the one cell format (index 15) that every cell uses.
    for (int i = 0; i < 16; ++i) {
        const bool cellXf = i == 15;
        b.begin(0x00E0);   // XF
        b.u16(0);          // font
        b.u16(0);          // number format "General"
        b.u16(cellXf ? 0x0001 : 0xFFF5);   // locked; style XFs have no parent
        b.u8(0x20);        // bottom aligned
        b.u8(0);
        b.u8(0);
        b.u8(cellXf ? 0x00 : 0xF4);
        b.u32(0);
        b.u32(0);
        b.u16(0x20C0);     // automatic pattern colours
        b.end();
    }
    b.begin(0x0293);   // STYLE: "Normal" on XF 0
    b.u16(0x8000);
    b.u8(0);
    b.u8(0xFF);
    b.end();
    for (int s = 0; s < 3; ++s) {
        b.begin(0x0085);   // BOUNDSHEET
        offsetAt[s] = b.bytes.size();
        b.u32(sheetOffsets[s]);
        b.u8(0);           // visible
        b.u8(0);           // worksheet
        b.shortName(kSheetNames[s]);
        b.end();
    }
    b.eof();
}

void writeSheet(Biff &b, const std::vector<Workbook::Cell> &cells, bool active)
{
    b.bof(0x0010);
    std::uint32_t rowMac = 0;
    unsigned colMac = 0;
    for (const Workbook::Cell &cell : cells) {
        rowMac = std::max(rowMac, cell.row + 1);
        colMac = std::max(colMac, unsigned(cell.column + 1));
    }
    b.begin(0x0200);   // DIMENSIONS
    b.u32(0);
    b.u32(rowMac);
    b.u16(0);
    b.u16(colMac);
    b.u16(0);
    b.end();
    for (const Workbook::Cell &cell : cells) {
        if (cell.isNumber) {
            b.begin(0x0203);   // NUMBER
            b.u16(cell.row);
            b.u16(cell.column);
            b.u16(15);
            b.f64(cell.number);
            b.end();
        } else {
            // LABEL with a UTF-16 string: no shared string table, so no CONTINUE records.
            b.begin(0x0204);
            b.u16(cell.row);
            b.u16(cell.column);
            b.u16(15);
            b.u16(unsigned(cell.text.size()));
            b.u8(1);
            for (const QChar c : cell.text)
                b.u16(c.unicode());
            b.end();
        }
    }
    b.begin(0x023E);   // WINDOW2
    b.u16(active ? 0x06B6 : 0x00B6);
    b.u16(0);
    b.u16(0);
    b.u32(64);         // header colour
    b.u16(0);
    b.u16(0);
    b.u32(0);
    b.end();
    b.eof();
}

bool writeXls(const std::vector<Workbook::Cell> &cells, const QString &path, QString *error)
{
    const QByteArray stream = Biff8WorkbookStream(cells);
    gsf_init();
    GError *gerror = nullptr;
    const QByteArray encoded = QFileInfo(path).absoluteFilePath().toLocal8Bit();
    GsfOutput *sink = gsf_output_stdio_new(encoded.constData(), &gerror);
    if (!sink) {
        if (error)
            *error = gerror ? QString::fromUtf8(gerror->message) : QStringLiteral("cannot create file");
        if (gerror)
            g_error_free(gerror);
        return false;
    }
    GsfOutfile *ole = gsf_outfile_msole_new(sink);
    GsfOutput *workbook = ole ? gsf_outfile_new_child(ole, "Workbook", FALSE) : nullptr;
    bool ok = workbook != nullptr;
    // Written in slices: gsf's write takes a size_t, but a failure should name itself early.
    const qsizetype slice = 1 << 20;
    for (qsizetype at = 0; ok && at < stream.size(); at += slice) {
        const qsizetype n = std::min(slice, stream.size() - at);
        ok = gsf_output_write(workbook, gsize(n), reinterpret_cast<const guint8 *>(stream.constData() + at));
    }
    QString why;
    auto note = [&](GsfOutput *output) {
        if (why.isEmpty() && output) {
            const GError *e = gsf_output_error(output);
            if (e)
                why = QString::fromUtf8(e->message);
        }
    };
    if (!ok)
        note(workbook);
    if (workbook) {
        if (!gsf_output_close(workbook)) {
            note(workbook);
            ok = false;
        }
        g_object_unref(workbook);
    }
    if (ole) {
        if (!gsf_output_close(GSF_OUTPUT(ole))) {
            note(GSF_OUTPUT(ole));
            ok = false;
        }
        g_object_unref(ole);
    } else {
        ok = false;
    }
    if (!gsf_output_is_closed(sink) && !gsf_output_close(sink)) {
        note(sink);
        ok = false;
    }
    note(sink);
    g_object_unref(sink);
    if (!ok && error)
        *error = why.isEmpty() ? QStringLiteral("write error") : why;
    return ok;
}

// The .xlsx writer formats its numbers with printf, which follows the C library's
// LC_NUMERIC: under a Czech locale every number cell would read "1234,567", which
// spreadsheet programs refuse. The programs keep LC_NUMERIC at "C"; this makes the
// writer safe whatever the caller set, for this thread only.
class CNumbersOnThisThread {
public:
    CNumbersOnThisThread()
    {
        // The other categories stay as the process has them.
        const locale_t base = duplocale(LC_GLOBAL_LOCALE);
        m_c = base ? newlocale(LC_NUMERIC_MASK, "C", base) : locale_t(nullptr);
        if (!m_c) {
            if (base)
                freelocale(base);
            return;
        }
        m_previous = uselocale(m_c);
    }
    ~CNumbersOnThisThread()
    {
        if (!m_c)
            return;
        uselocale(m_previous);
        freelocale(m_c);
    }
    CNumbersOnThisThread(const CNumbersOnThisThread &) = delete;
    CNumbersOnThisThread &operator=(const CNumbersOnThisThread &) = delete;
    bool ok() const { return m_c != nullptr; }

private:
    locale_t m_c = nullptr;
    locale_t m_previous = nullptr;
};

bool writeXlsx(const std::vector<Workbook::Cell> &cells, const QString &path, QString *error)
{
    const CNumbersOnThisThread cNumbers;
    if (!cNumbers.ok()) {
        if (error)
            *error = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    const QByteArray encoded = QFileInfo(path).absoluteFilePath().toLocal8Bit();
    lxw_workbook *workbook = workbook_new(encoded.constData());
    if (!workbook) {
        if (error)
            *error = QStringLiteral("cannot create workbook");
        return false;
    }
    lxw_worksheet *sheets[3] = {};
    for (int s = 0; s < 3; ++s)
        sheets[s] = workbook_add_worksheet(workbook, kSheetNames[s]);
    lxw_error failure = LXW_NO_ERROR;
    if (!sheets[0])
        failure = LXW_ERROR_MEMORY_MALLOC_FAILED;
    for (const Workbook::Cell &cell : cells) {
        if (failure != LXW_NO_ERROR)
            break;
        if (cell.isNumber) {
            failure = worksheet_write_number(sheets[0], cell.row, lxw_col_t(cell.column), cell.number, nullptr);
        } else {
            const QByteArray utf8 = cell.text.toUtf8();
            failure = worksheet_write_string(sheets[0], cell.row, lxw_col_t(cell.column), utf8.constData(), nullptr);
        }
    }
    // The close writes the file; it must run even after a failed cell to free the workbook.
    errno = 0;
    const lxw_error closeResult = workbook_close(workbook);
    const int closeErrno = errno;
    if (failure == LXW_NO_ERROR)
        failure = closeResult;
    if (failure != LXW_NO_ERROR) {
        // The library's own text of a failed write is a generic zip error; the system's
        // reason ("No space left on device") is what the user can act on.
        if (error)
            *error = closeResult != LXW_NO_ERROR && closeErrno != 0
                         ? QString::fromLocal8Bit(std::strerror(closeErrno))
                         : QString::fromUtf8(lxw_strerror(failure));
        return false;
    }
    return true;
}

}  // namespace

SheetFormat SheetFormatForName(const QString &fileName)
{
    return QFileInfo(fileName).suffix().compare(QStringLiteral("xlsx"), Qt::CaseInsensitive) == 0
               ? SheetFormat::Xlsx
               : SheetFormat::Xls;
}

QString CompleteSpreadsheetName(const QString &fileName)
{
    return CompleteExportName(fileName, {QStringLiteral("xls"), QStringLiteral("xlsx")});
}

Workbook::Workbook(SheetFormat format) : m_format(format) {}

int Workbook::maxRows() const
{
    return m_format == SheetFormat::Xls ? kXlsRows : kXlsxRows;
}

int Workbook::maxColumns() const
{
    return m_format == SheetFormat::Xls ? kXlsColumns : kXlsxColumns;
}

int Workbook::maxTextLength() const
{
    return m_format == SheetFormat::Xls ? kXlsText : kXlsxText;
}

bool Workbook::accept(int row, int column)
{
    if (row < 1 || column < 1 || row > maxRows() || column > maxColumns()) {
        m_truncated = true;
        return false;
    }
    return true;
}

void Workbook::setNumber(int row, int column, double value)
{
    if (!accept(row, column))
        return;
    Cell cell;
    cell.row = std::uint32_t(row - 1);
    cell.column = std::uint32_t(column - 1);
    cell.isNumber = true;
    cell.number = value;
    m_cells.push_back(std::move(cell));
}

void Workbook::setText(int row, int column, const QString &text)
{
    if (!accept(row, column))
        return;
    Cell cell;
    cell.row = std::uint32_t(row - 1);
    cell.column = std::uint32_t(column - 1);
    if (text.size() > maxTextLength()) {
        qsizetype keep = maxTextLength();
        if (text[keep - 1].isHighSurrogate())
            --keep;
        cell.text = text.left(keep);
        m_truncated = true;
    } else {
        cell.text = text;
    }
    m_cells.push_back(std::move(cell));
}

void Workbook::setCellText(int row, int column, const QString &text)
{
    if (text.isEmpty())
        return;
    bool ok = false;
    const double value = ParseCellNumber(text, ok);
    if (ok)
        setNumber(row, column, value);
    else
        setText(row, column, text);
}

std::vector<Workbook::Cell> Workbook::sortedCells() const
{
    std::vector<Cell> cells = m_cells;
    std::stable_sort(cells.begin(), cells.end(), [](const Cell &a, const Cell &b) {
        return a.row != b.row ? a.row < b.row : a.column < b.column;
    });
    // Of equal places the last written is the last of its run after the stable sort.
    std::vector<Cell> unique;
    unique.reserve(cells.size());
    for (std::size_t i = 0; i < cells.size(); ++i) {
        if (i + 1 < cells.size() && cells[i + 1].row == cells[i].row && cells[i + 1].column == cells[i].column)
            continue;
        unique.push_back(std::move(cells[i]));
    }
    return unique;
}

bool Workbook::save(const QString &fileName, QString *error) const
{
    StagedFile staged(fileName);
    if (!staged.isValid()) {
        if (error)
            *error = staged.errorText();
        return false;
    }
    const std::vector<Cell> cells = sortedCells();
    const bool written = m_format == SheetFormat::Xls ? writeXls(cells, staged.tempPath(), error)
                                                      : writeXlsx(cells, staged.tempPath(), error);
    if (!written)
        return false;
    if (!staged.commit()) {
        if (error)
            *error = staged.errorText();
        return false;
    }
    return true;
}

QByteArray Biff8WorkbookStream(const std::vector<Workbook::Cell> &cells)
{
    // The globals come first and name the absolute position of each sheet's BOF, so they
    // are written once to learn their size and the offsets are filled in afterwards.
    Biff b;
    std::uint32_t offsets[3] = {0, 0, 0};
    qsizetype offsetAt[3] = {0, 0, 0};
    writeGlobals(b, offsets, offsetAt);
    for (int s = 0; s < 3; ++s) {
        offsets[s] = std::uint32_t(b.bytes.size());
        writeSheet(b, s == 0 ? cells : std::vector<Workbook::Cell>(), s == 0);
    }
    for (int s = 0; s < 3; ++s) {
        for (int i = 0; i < 4; ++i)
            b.bytes[offsetAt[s] + i] = char((offsets[s] >> (8 * i)) & 0xFF);
    }
    return b.bytes;
}

void AppendGridRows(const TextGrid &grid, SheetExport &sheet)
{
    const int columns = grid.columnCount();
    const int bound = sheet.book.rowBound();
    for (int r = 0; r < grid.rowCount(); ++r) {
        for (int c = 0; c < columns; ++c)
            sheet.book.setCellText(sheet.ExportRow + 1, c + 1, grid.cell(c, r));
        ++sheet.ExportRow;
        if (sheet.ExportRow > bound) {
            if (r + 1 < grid.rowCount())
                sheet.book.markTruncated();
            return;
        }
    }
}

ExportResult ExportGridToXls(const TextGrid &grid, const QString &fileName)
{
    ExportResult result;
    result.fileName = CompleteSpreadsheetName(fileName);
    SheetExport sheet(SheetFormatForName(result.fileName));
    const int columns = grid.columnCount();
    while (sheet.ExportRow < grid.rowCount()) {
        for (int c = 0; c < columns; ++c)
            sheet.book.setCellText(sheet.ExportRow + 1, c + 1, grid.cell(c, sheet.ExportRow));
        ++sheet.ExportRow;
    }
    SaveSheetExport(sheet, result);
    return result;
}

void SaveSheetExport(const SheetExport &sheet, ExportResult &result)
{
    result.truncated = sheet.book.truncated();
    result.ok = sheet.book.save(result.fileName, &result.error);
}

} // namespace viewer_core
