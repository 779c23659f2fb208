/*
 * Keeps a table's cells as spans into one shared text buffer. Setting a cell appends its text to
 * the buffer and records where it starts and how long it is; reading a cell copies that span out.
 * A cell set again appends anew, and its old text stays in the buffer. A table of width zero has
 * no spans to count, so its rows are counted in m_rows.
 */
#include "viewer/core/text_rows.h"

#include "viewer/core/record_reader.h"

#include <algorithm>

#include "viewer/core/names.h"

namespace viewer_core {

TextRows::TextRows(const std::vector<QStringList> &rows)
{
    // The width is fixed from the longest list before any row is added, so every row gets that
    // many cells and a shorter list leaves its last cells empty.
    for (const QStringList &row : rows)
        m_width = std::max(m_width, static_cast<int>(row.size()));
    for (const QStringList &row : rows) {
        const std::size_t r = appendRow();
        for (int c = 0; c < row.size(); ++c)
            setCell(r, c, row[c]);
    }
}

void TextRows::reserve(std::size_t rows, std::size_t characters)
{
    m_cells.reserve(rows * std::size_t(m_width));
    m_text.reserve(static_cast<qsizetype>(characters));
}

std::size_t TextRows::appendRow()
{
    if (m_width == 0)
        return m_rows++;
    m_cells.resize(m_cells.size() + std::size_t(m_width));
    return size() - 1;
}

TextRows::Span TextRows::append(QStringView text)
{
    const Span span{m_text.size(), text.size()};
    m_text.append(text);
    return span;
}

void TextRows::setCell(std::size_t row, int column, QStringView text)
{
    if (column < 0 || column >= m_width || row >= size())
        return;
    // An empty text takes the empty span, and nothing is appended.
    m_cells[row * std::size_t(m_width) + std::size_t(column)] = text.isEmpty() ? Span() : append(text);
}

void TextRows::setCell(std::size_t row, int column, std::string_view bytes)
{
    if (column < 0 || column >= m_width || row >= size())
        return;
    Span &cell = m_cells[row * std::size_t(m_width) + std::size_t(column)];
    // ASCII bytes are the same characters in Latin-1, so they are appended as they are; a single
    // byte of 0x80 or above sends the whole cell through LineText.
    const bool ascii = std::all_of(bytes.begin(), bytes.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    if (!ascii) {
        cell = append(LineText(bytes));
        return;
    }
    cell = {m_text.size(), static_cast<qsizetype>(bytes.size())};
    m_text.append(QLatin1StringView(bytes.data(), static_cast<qsizetype>(bytes.size())));
}

QString TextRows::cell(std::size_t row, int column) const
{
    if (column < 0 || column >= m_width || row >= size())
        return QString();
    const Span &span = m_cells[row * std::size_t(m_width) + std::size_t(column)];
    return span.size ? m_text.mid(span.begin, span.size) : QString();
}

QStringList TextRows::row(std::size_t r) const
{
    QStringList cells;
    if (r >= size())
        return cells;
    cells.reserve(m_width);
    for (int c = 0; c < m_width; ++c)
        cells.append(cell(r, c));
    return cells;
}

bool operator==(const TextRows &a, const TextRows &b)
{
    if (a.size() != b.size())
        return false;
    // Comparing over the wider width works because cell() returns empty text past a table's width,
    // so empty columns that one table lacks do not make the tables unequal.
    const int width = std::max(a.width(), b.width());
    for (std::size_t r = 0; r < a.size(); ++r) {
        for (int c = 0; c < width; ++c) {
            if (a.cell(r, c) != b.cell(r, c))
                return false;
        }
    }
    return true;
}

bool operator==(const TextRows &a, const std::vector<QStringList> &b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t r = 0; r < b.size(); ++r) {
        if (a.row(r) != b[r])
            return false;
    }
    return true;
}

} // namespace viewer_core
