// The editing state the nets, devices and variables editors share, without the form: the
// record the fields show, the selected range of records, whether an edit is under way and
// its mode. The editors' widget side (RecordEditState) adds the grid and the controls.
#pragma once
#include <QString>
#include <functional>
#include <vector>

#include "station/config/names.h"

namespace station_config {

// Rows top to bottom of one selected range of a grid (no header row counted).
struct RowRange {
    int top = 0;
    int bottom = 0;
};

class RecordEdit {
public:
    // The edit mode: Adding while a record appended by Add waits for Apply or Cancel and no
    // field has been entered yet, Editing once one has (the added record's too). Which
    // record is being added only the editor's table knows (its PendingIndex), so the mode
    // is asked with it. The mode is not cleared when the edit ends; only Apply and Cancel
    // look at it.
    static constexpr int Adding = 1000;
    static constexpr int Editing = 1001;

    int CurrentIndex = 0;   // the record the fields show
    int SelectionFirst = 0;
    int SelectionLast = 0;

    // The click: takes the grid's selected ranges (in any order) among the first `count`
    // records. The current record is `currentRow` when it lies in the selection, else the
    // first selected one. False, with the current record and the selection at 0, when none
    // of them is selected.
    bool takeSelection(const std::vector<RowRange> &ranges, int currentRow, int count);
    // Makes record `index` current and the whole selection; below 0 leaves record 0 current.
    void setCurrentRecord(int index);
    // True when the current record is one of `count`.
    bool hasCurrent(int count) const { return CurrentIndex >= 0 && CurrentIndex < count; }
    // True when one record is selected and it is one of `count`: the fields show it.
    bool showsOneRecord(int count) const { return hasCurrent(count) && SelectionFirst == SelectionLast; }
    // The selection for the status bar: `format` of the first selected record's number and,
    // for a range, " .. " and that of the last one.
    QString selectionText(const char *format, const std::function<int(int index)> &number) const;
    // Runs `change` over the selected range; the current record stays current.
    void forSelection(const std::function<void(int first, int last)> &change);
    // After the selection was removed: the record now at its first row, or the new last
    // one; -1 when none of `count` is left.
    int recordAfterRemoval(int count) const;
    // After Cancel: the last of `count` records when the added one was `dropped`, else the
    // current one; -1 when there is none.
    int recordAfterCancel(bool dropped, int count) const;

    bool editing() const { return m_editing; }
    void setEditing(bool on) { m_editing = on; }
    // Add: a new record, no field entered yet.
    void startAdding() { m_fieldEntered = false; }
    // A field entered (cmEnter): with one of `count` records selected, an edit starts in mode
    // Editing and the answer is true, so the form shows its edit state. A field entered
    // during an edit (an added record's) makes the mode Editing from then on.
    bool enterField(int count);
    // The mode while the table holds the record `addedIndex` as added (-1: none).
    int editMode(int addedIndex = -1) const;

private:
    bool m_editing = false;
    bool m_fieldEntered = false;
};

} // namespace station_config
