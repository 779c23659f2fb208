/*
 * Keeps the record editors' selection and edit mode as plain integers and flags. takeSelection and
 * setCurrentRecord set CurrentIndex and the selected range. forSelection, recordAfterRemoval and
 * recordAfterCancel work from them after a change. enterField, startAdding and editMode track
 * m_fieldEntered against m_editing.
 */
#include "station/config/record_edit.h"

#include <algorithm>

#include "station/config/names.h"

namespace station_config {

// The ranges merge into one span from the lowest top to the highest bottom, gaps included.
// Example: ranges 7-8 and 2-3, currentRow 5, count 6: first 2, last 8 clipped to 5, current 5.
bool RecordEdit::takeSelection(const std::vector<RowRange> &ranges, int currentRow, int count)
{
    int first = -1;
    int last = -1;
    for (const RowRange &range : ranges) {
        if (first < 0 || range.top < first)
            first = range.top;
        last = std::max(last, range.bottom);
    }
    // first below 0 means no range was given.
    if (first < 0 || first >= count) {
        CurrentIndex = SelectionFirst = SelectionLast = 0;
        return false;
    }
    last = std::min(last, count - 1);
    CurrentIndex = currentRow >= first && currentRow <= last ? currentRow : first;
    SelectionFirst = first;
    SelectionLast = last;
    return true;
}

void RecordEdit::setCurrentRecord(int index)
{
    CurrentIndex = std::max(0, index);
    SelectionFirst = SelectionLast = CurrentIndex;
}

QString RecordEdit::selectionText(const char *format, const std::function<int(int index)> &number) const
{
    QString text = QString::asprintf(format, number(SelectionFirst));
    if (SelectionLast != SelectionFirst)
        text += QStringLiteral(" .. ") + QString::asprintf(format, number(SelectionLast));
    return text;
}

void RecordEdit::forSelection(const std::function<void(int first, int last)> &change)
{
    // `change` may move CurrentIndex; it is restored afterwards.
    const int keep = CurrentIndex;
    change(SelectionFirst, SelectionLast);
    CurrentIndex = keep;
}

int RecordEdit::recordAfterRemoval(int count) const
{
    // Example: SelectionFirst 4, count 3 after the removal: record 2.
    return count > 0 ? std::min(SelectionFirst, count - 1) : -1;
}

int RecordEdit::recordAfterCancel(bool dropped, int count) const
{
    if (count <= 0)
        return -1;
    return dropped ? count - 1 : CurrentIndex;
}

// True only when an edit starts here; during an edit it only marks the field as entered, and with
// several records or none selected it changes nothing.
bool RecordEdit::enterField(int count)
{
    if (m_editing) {
        m_fieldEntered = true;
        return false;
    }
    if (SelectionFirst != SelectionLast || count == 0)
        return false;
    m_fieldEntered = true;
    return true;
}

int RecordEdit::editMode(int addedIndex) const
{
    if (m_fieldEntered)
        return Editing;
    return addedIndex >= 0 ? Adding : 0;
}

} // namespace station_config
