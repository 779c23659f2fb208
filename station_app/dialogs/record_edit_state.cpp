/*
 * Keeps the shared edit state of the list editors wired to the form's controls, which it holds by
 * raw pointer and never deletes, and switches them between list, edit and busy modes. setControls
 * must run before anything that touches the grid, panels, commands or fields, and makeApplyCancel
 * before anything that touches Apply, Cancel or the close button. A filling flag, saved and
 * restored around each fill, mutes the grid's selection handler, so only selections the user makes
 * reach the click that connectClick wires. The used-number hint is remembered so that panel 4 is
 * cleared only while it still shows that hint.
 */
#include "station_app/dialogs/record_edit_state.h"

#include "common/lang.h"
#include "common/ui_services.h"
#include "station_app/dialogs/dialog_parts.h"

#include <QAction>
#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <utility>

#include "station_app/dialogs/names.h"

namespace station_dialogs {

QString RecordEditorDialog::panelText(int panel) const
{
    return dialog_parts::PanelText(StatusPanels, panel);
}

void RecordEditorDialog::setPanel(int panel, const QString &text)
{
    dialog_parts::SetPanel(StatusPanels, panel, text);
}

// The lists are taken by value and moved in, so a caller passing temporaries pays no copy.
void RecordEditState::setControls(QTableWidget *grid, const std::array<QLabel *, 6> &panels,
                                  std::vector<QAction *> offWhileEditing, std::vector<QWidget *> fields,
                                  std::vector<QAction *> offWhileBusy)
{
    m_grid = grid;
    m_panels = panels;
    m_offWhileEditing = std::move(offWhileEditing);
    m_fields = std::move(fields);
    m_offWhileBusy = std::move(offWhileBusy);
}

void RecordEditState::makeApplyCancel(QDialog *form, const std::function<void()> &apply,
                                      const std::function<void()> &cancel, QAction *&ok, QAction *&cancelAction,
                                      QPushButton *&applyButton, QPushButton *&cancelButton, QPushButton *&closeButton)
{
    // Each chained assignment fills both the caller's out-parameter and the member that
    // showEditButtons, hold and showUsedHint use later.
    m_ok = ok = dialog_parts::MakeAction(form, "actionOk", apply);
    m_cancel = cancelAction = dialog_parts::MakeAction(form, "actionCancel", cancel);
    m_applyButton = applyButton = dialog_parts::MakeButton(form, "buttonApply", ok);
    applyButton->setDefault(true);
    m_cancelButton = cancelButton = dialog_parts::MakeButton(form, "buttonCancel", cancelAction);
    // The close button is a plain button rather than an action, so edit and busy modes can hide or
    // disable it apart from the commands.
    m_closeButton = closeButton = new QPushButton(QStringLiteral("\u2715"), form);
    closeButton->setObjectName(QStringLiteral("buttonClose"));
    // Result 2 differs from QDialog's Accepted (1) and Rejected (0), so whoever called exec can
    // tell the close button from Apply or Cancel.
    QObject::connect(closeButton, &QPushButton::clicked, form, [form]() { form->done(2); });
}

void RecordEditState::translate()
{
    m_applyButton->setText(Translate("Apply"));
    m_cancelButton->setText(Translate("Cancel"));
}

void RecordEditState::connectClick(QObject *context, const char *name, const std::function<void()> &click)
{
    // `name` is kept as a pointer inside the lambda, so it must outlive the connection, as a
    // string literal does.
    QObject::connect(m_grid, &QTableWidget::itemSelectionChanged, context, [this, name, click]() {
        // The flag is read when the signal fires, so selection changes made inside fillQuietly
        // never run `click`.
        if (!m_filling)
            dialog_parts::RunGuarded(name, click);
    });
}

void RecordEditState::fillQuietly(const std::function<void()> &fill)
{
    // Restoring the outer value lets fills nest: in a nested call the flag stays true until the
    // outermost fill ends.
    const bool outer = m_filling;
    m_filling = true;
    fill();
    m_filling = outer;
}

void RecordEditState::fillRows(int count, const std::function<void(int row)> &fillRow)
{
    fillQuietly([&]() {
        // Sizing the grid first lets `fillRow` write rows 0 to count-1; a smaller count drops the
        // extra rows.
        m_grid->setRowCount(count);
        for (int row = 0; row < count; ++row)
            fillRow(row);
    });
}

void RecordEditState::selectRow(int row)
{
    QTableWidget *grid = m_grid;
    // Covers -1 and an empty grid as well: with 3 rows, both row 3 and row -1 clear the selection.
    if (row < 0 || row >= grid->rowCount()) {
        grid->clearSelection();
        return;
    }
    // ClearAndSelect with Rows replaces any earlier selection with the whole row and makes it
    // current.
    grid->setCurrentCell(row, 0, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

void RecordEditState::selectRecord(int index)
{
    // The row is selected with the signal muted, and the record is then set directly, so no click
    // runs.
    fillQuietly([&]() { selectRow(index); });
    setCurrentRecord(index);
}

bool RecordEditState::takeSelection(int count)
{
    // A scattered selection gives several ranges: rows 1 to 2 plus row 5 become {1,2} and {5,5}.
    std::vector<RowRange> ranges;
    for (const QTableWidgetSelectionRange &range : m_grid->selectedRanges())
        ranges.push_back({range.topRow(), range.bottomRow()});
    // currentRow is -1 when no cell is current; that value is passed to the base overload
    // unchanged.
    return takeSelection(ranges, m_grid->currentRow(), count);
}

void RecordEditState::showEditButtons(bool editing)
{
    m_ok->setEnabled(editing);
    // Clears any used-number hint left as Apply's tip from an earlier edit.
    m_ok->setToolTip(QString());
    m_cancel->setEnabled(editing);
    m_applyButton->setVisible(editing);
    m_cancelButton->setVisible(editing);
    m_closeButton->setEnabled(!editing);
    m_closeButton->setVisible(!editing);
}

void RecordEditState::enterEditState()
{
    setEditing(true);
    for (QAction *command : m_offWhileEditing)
        command->setEnabled(false);
    showEditButtons(true);
    // The grid is off during an edit so the selection cannot move to another record under the open
    // one.
    m_grid->setEnabled(false);
}

void RecordEditState::leaveEditState(bool gridEnabled)
{
    setEditing(false);
    // The hint is dropped before the buttons are withdrawn, so panel 4 does not keep a stale
    // reason after the edit.
    clearUsedHint();
    for (QAction *command : m_offWhileEditing)
        command->setEnabled(true);
    showEditButtons(false);
    m_grid->setEnabled(gridEnabled);
    // Fields come back even when hold(true) had turned them off.
    enableFields(true);
}

void RecordEditState::hold(bool fieldsToo)
{
    // Iterates over pointers to both vectors, so neither list is copied.
    for (const auto *commands : {&m_offWhileEditing, &m_offWhileBusy}) {
        for (QAction *command : *commands)
            command->setEnabled(false);
    }
    m_ok->setEnabled(false);
    m_cancel->setEnabled(false);
    m_grid->setEnabled(false);
    // The close button is disabled but left visible or hidden as the mode before left it.
    m_closeButton->setEnabled(false);
    if (fieldsToo)
        enableFields(false);
}

void RecordEditState::release()
{
    // Only the busy-time commands come back here; the commands that are off while editing wait for
    // leaveEditState.
    for (QAction *command : m_offWhileBusy)
        command->setEnabled(true);
}

void RecordEditState::enableFields(bool on)
{
    for (QWidget *field : m_fields)
        field->setEnabled(on);
}

void RecordEditState::showUsedHint(const QString &hint)
{
    // Apply is offered only with an empty hint; a non-empty hint becomes both its tip and the
    // panel 4 text.
    m_ok->setEnabled(hint.isEmpty());
    m_ok->setToolTip(hint);
    // An empty hint clears panel 4 only while it still shows the previous hint, so any other
    // message placed there survives.
    if (!hint.isEmpty())
        dialog_parts::SetPanel(m_panels, 4, hint);
    else if (dialog_parts::PanelText(m_panels, 4) == m_hintShown)
        dialog_parts::SetPanel(m_panels, 4, QString());
    m_hintShown = hint;
}

void RecordEditState::clearUsedHint()
{
    if (!m_hintShown.isEmpty() && dialog_parts::PanelText(m_panels, 4) == m_hintShown)
        dialog_parts::SetPanel(m_panels, 4, QString());
    m_hintShown.clear();
}

bool RecordEditState::confirmed(const QString &caption)
{
    // Only a Yes answer gives true; No, or any other result of the box, gives false.
    return AppUi().messageBox(Translate("Are you sure?"), caption, UiServices::YesNo, UiServices::Stop)
           == UiServices::AnswerYes;
}

} // namespace station_dialogs
