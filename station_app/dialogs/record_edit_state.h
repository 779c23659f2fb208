// The editing state the nets, devices and variables editors share: the record the fields
// show, the selected range of rows, whether a record is being added or edited, and the
// controls that follow from it. Each form keeps its own rules for which command is offered.
#pragma once
#include <QString>
#include <array>
#include <functional>
#include <vector>

class QAction;
class QDialog;
class QLabel;
class QObject;
class QPushButton;
class QTableWidget;
class QWidget;

class RecordEditState {
public:
    // EditMode while a new record is added and while the current one is edited. The mode
    // is not cleared when editing ends; only Apply and Cancel look at it.
    static constexpr int Adding = 1000;
    static constexpr int Editing = 1001;

    int EditMode = 0;
    int CurrentIndex = 0;   // the record the fields show: grid row, no header row counted
    int SelectionFirst = 0;
    int SelectionLast = 0;

    // Apply and Cancel: the actions "actionOk" and "actionCancel" run `apply` and `cancel`,
    // the buttons "buttonApply" (the default) and "buttonCancel" follow them, and
    // "buttonClose" ends `form` with modal result 2. The edit state offers and withdraws them.
    void makeApplyCancel(QDialog *form, const std::function<void()> &apply, const std::function<void()> &cancel,
                         QAction *&ok, QAction *&cancelAction, QPushButton *&applyButton, QPushButton *&cancelButton,
                         QPushButton *&closeButton);

    // The form's other controls, handed over once the form has made them. The commands off
    // while editing come back when the edit ends, and the form then applies its own limits
    // (a full table, an empty one); those off while busy stay offered during an edit.
    void setControls(QTableWidget *grid, const std::array<QLabel *, 6> &panels, std::vector<QAction *> offWhileEditing,
                     std::vector<QWidget *> fields = {}, std::vector<QAction *> offWhileBusy = {});

    // Selections the user makes run `click`, guarded so that nothing it throws leaves the
    // slot; rows the program fills or selects do not.
    void connectClick(QObject *context, const char *name, const std::function<void()> &click);
    // Runs `fill` with the grid's selection signal muted.
    void fillQuietly(const std::function<void()> &fill);
    // The grid holds `count` rows, each filled by `fillRow`, with the selection signal muted.
    void fillRows(int count, const std::function<void(int row)> &fillRow);
    // Selects grid row `row` (none when out of range); the click follows as for the user.
    void selectRow(int row);
    // Makes record `index` current and the whole selection without a click; -1 selects
    // no row and leaves record 0 current.
    void selectRecord(int index);
    // The click: takes the grid's selection among the first `count` records. The current
    // record is the current row when it lies in the selection, else the first selected one.
    // False, with the current record and the selection at 0, when none of them is selected.
    bool takeSelection(int count);
    // True when the current record is one of `count`.
    bool hasCurrent(int count) const { return CurrentIndex >= 0 && CurrentIndex < count; }
    // True when one record is selected and it is one of `count`: the fields show it.
    bool showsOneRecord(int count) const { return hasCurrent(count) && SelectionFirst == SelectionLast; }
    // The selection for the status bar: `format` of the first selected record's number and,
    // for a range, " .. " and that of the last one.
    QString selectionText(const char *format, const std::function<int(int index)> &number) const;

    bool editing() const { return m_editing; }
    // A field entered (cmEnter): with one of `count` records selected, editing starts in mode
    // 1001, and the answer is true so the form shows its edit state. Entering a field while
    // a record is added edits it from then on.
    bool enterField(int count);
    // Add: the new record is the current one, in mode 1000.
    void startAdding() { EditMode = Adding; }
    // The edit state's share of the controls: commands and grid off, Apply and Cancel
    // offered, the close button hidden.
    void enterEditState();
    // Back to the list: the commands on (the form applies its limits next), Apply and Cancel
    // withdrawn, the fields and close button back, the grid on when `gridEnabled`.
    void leaveEditState(bool gridEnabled = true);
    // While a search or a reading runs: every command, Apply, Cancel, the grid and the close
    // button off, and the fields when typing into one would spoil the run. The form's own
    // enter or leave gives them back, after `release` for the commands off while busy.
    void hold(bool fieldsToo);
    void release();

    // While a chosen number is held by another record, `hint` says by whom: Apply greyed
    // with the hint as its tip and on panel 4. An empty hint clears only a panel text a hint
    // put there; leaving the edit clears it too.
    void showUsedHint(const QString &hint);

    // Runs `change` over the selected range; the current record stays current.
    void forSelection(const std::function<void(int first, int last)> &change);
    // "Are you sure?" under `caption`, Yes and No with the stop icon: true on Yes.
    static bool confirmed(const QString &caption);
    // After the selection was removed: the record now at its first row, or the new last
    // one; -1 when none of `count` is left.
    int recordAfterRemoval(int count) const;
    // After Cancel: the last of `count` records when the added one was `dropped`, else the
    // current one; -1 when there is none.
    int recordAfterCancel(bool dropped, int count) const;

private:
    void showEditButtons(bool editing);
    void enableFields(bool on);
    void clearUsedHint();

    QTableWidget *m_grid = nullptr;
    const std::array<QLabel *, 6> *m_panels = nullptr;
    std::vector<QAction *> m_offWhileEditing;
    std::vector<QAction *> m_offWhileBusy;
    std::vector<QWidget *> m_fields;
    QAction *m_ok = nullptr;
    QAction *m_cancel = nullptr;
    QPushButton *m_applyButton = nullptr;
    QPushButton *m_cancelButton = nullptr;
    QPushButton *m_closeButton = nullptr;
    bool m_editing = false;
    bool m_filling = false;
    QString m_hintShown;   // the used-number hint while panel 4 shows it
};
