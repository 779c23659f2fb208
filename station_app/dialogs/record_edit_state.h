// The editing state the nets, devices and variables editors share (RecordEdit) with the
// grid and the controls that follow from it, and the dialog the three editors are. Each form
// keeps its own rules for which command is offered.
#pragma once
#include "station/config/record_edit.h"

#include <QDialog>
#include <QString>
#include <array>
#include <functional>
#include <vector>

#include "station_app/dialogs/names.h"

class QAction;
class QLabel;
class QObject;
class QPushButton;
class QTableWidget;
class QWidget;

namespace station_dialogs {

// A list editor: a dialog whose status bar has six panels.
class RecordEditorDialog : public QDialog {
public:
    using QDialog::QDialog;

    std::array<QLabel *, 6> StatusPanels{};
    // Panels 0 to 5 (other numbers are ignored).
    QString panelText(int panel) const;
    void setPanel(int panel, const QString &text);
};

// Grid rows are records: row r shows record r.
class RecordEditState : public RecordEdit {
public:
    // Apply and Cancel: the actions "actionOk" and "actionCancel" run `apply` and `cancel`,
    // the buttons "buttonApply" (the default) and "buttonCancel" follow them, and
    // "buttonClose" ends `form` with modal result 2. The edit state offers and withdraws them.
    void makeApplyCancel(QDialog *form, const std::function<void()> &apply, const std::function<void()> &cancel,
                         QAction *&ok, QAction *&cancelAction, QPushButton *&applyButton, QPushButton *&cancelButton,
                         QPushButton *&closeButton);
    // The translated captions of Apply and Cancel.
    void translate();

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
    // The click: takes the grid's selection and current row among the first `count` records.
    using RecordEdit::takeSelection;
    bool takeSelection(int count);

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

    // "Are you sure?" under `caption`, Yes and No with the stop icon: true on Yes.
    static bool confirmed(const QString &caption);

private:
    void showEditButtons(bool editing);
    void enableFields(bool on);
    void clearUsedHint();

    QTableWidget *m_grid = nullptr;
    std::array<QLabel *, 6> m_panels{};
    std::vector<QAction *> m_offWhileEditing;
    std::vector<QAction *> m_offWhileBusy;
    std::vector<QWidget *> m_fields;
    QAction *m_ok = nullptr;
    QAction *m_cancel = nullptr;
    QPushButton *m_applyButton = nullptr;
    QPushButton *m_cancelButton = nullptr;
    QPushButton *m_closeButton = nullptr;
    bool m_filling = false;
    QString m_hintShown;   // the used-number hint while panel 4 shows it
};

} // namespace station_dialogs
