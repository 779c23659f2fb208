// The rows of a table as plain data: the texts of all cells in one buffer, every row as
// wide as the table. A year's device table has over a hundred thousand cells; one string
// per cell would cost as many allocations to make and to free on every click, so a cell
// becomes a QString only when it is asked for (the grid asks for the cells it shows).
#pragma once
#include <QString>
#include <QStringList>
#include <QStringView>
#include <cstddef>
#include <iterator>
#include <string_view>
#include <vector>

#include "viewer/core/names.h"

namespace viewer_core {

class TextRows {
public:
    TextRows() = default;
    // Rows of `width` cells.
    explicit TextRows(int width) : m_width(width > 0 ? width : 0) {}
    // The rows of lists, as wide as the longest: a shorter row ends in empty cells.
    explicit TextRows(const std::vector<QStringList> &rows);

    int width() const { return m_width; }
    std::size_t size() const { return m_width ? m_cells.size() / std::size_t(m_width) : m_rows; }
    bool empty() const { return size() == 0; }
    void reserve(std::size_t rows, std::size_t characters);

    // Appends a row of empty cells; returns its index.
    std::size_t appendRow();
    // A cell of row `row` (< size()) and column `column` (< width()); a cell set again
    // takes the new text.
    void setCell(std::size_t row, int column, QStringView text);
    // The bytes of a record line, decoded as the line's other texts are (LineText).
    void setCell(std::size_t row, int column, std::string_view bytes);

    // Empty outside the table.
    QString cell(std::size_t row, int column) const;
    QStringList row(std::size_t row) const;
    QStringList operator[](std::size_t r) const { return row(r); }
    // Every row as a list.
    operator std::vector<QStringList>() const { return {begin(), end()}; }

    // Rows as lists, for code that walks the table as a whole.
    class const_iterator {
    public:
        using iterator_category = std::random_access_iterator_tag;
        using value_type = QStringList;
        using difference_type = std::ptrdiff_t;
        using pointer = void;
        using reference = QStringList;

        const_iterator() = default;
        const_iterator(const TextRows *rows, std::size_t at) : m_rows(rows), m_at(at) {}
        QStringList operator*() const { return m_rows->row(m_at); }
        QStringList operator[](difference_type n) const { return m_rows->row(std::size_t(difference_type(m_at) + n)); }
        const_iterator &operator++() { ++m_at; return *this; }
        const_iterator operator++(int) { const_iterator old = *this; ++m_at; return old; }
        const_iterator &operator--() { --m_at; return *this; }
        const_iterator operator--(int) { const_iterator old = *this; --m_at; return old; }
        const_iterator &operator+=(difference_type n) { m_at = std::size_t(difference_type(m_at) + n); return *this; }
        const_iterator &operator-=(difference_type n) { return *this += -n; }
        friend const_iterator operator+(const_iterator it, difference_type n) { return it += n; }
        friend const_iterator operator+(difference_type n, const_iterator it) { return it += n; }
        friend const_iterator operator-(const_iterator it, difference_type n) { return it -= n; }
        friend difference_type operator-(const const_iterator &a, const const_iterator &b)
        {
            return difference_type(a.m_at) - difference_type(b.m_at);
        }
        friend bool operator==(const const_iterator &a, const const_iterator &b) { return a.m_at == b.m_at; }
        friend auto operator<=>(const const_iterator &a, const const_iterator &b) { return a.m_at <=> b.m_at; }

    private:
        const TextRows *m_rows = nullptr;
        std::size_t m_at = 0;
    };
    using iterator = const_iterator;
    using value_type = QStringList;
    using size_type = std::size_t;

    const_iterator begin() const { return {this, 0}; }
    const_iterator end() const { return {this, size()}; }

    // Equal texts cell by cell (an empty cell equals an empty text); against lists, equal
    // rows as lists.
    friend bool operator==(const TextRows &a, const TextRows &b);
    friend bool operator==(const TextRows &a, const std::vector<QStringList> &b);

private:
    struct Span {
        qsizetype begin = 0;
        qsizetype size = 0;
    };
    Span append(QStringView text);

    int m_width = 0;
    std::size_t m_rows = 0;       // rows of a table without columns
    std::vector<Span> m_cells;    // row by row
    QString m_text;               // the cells' characters
};

} // namespace viewer_core
