// Pieces the configuration dialogs share: the status bar of six panels, the coloured
// header band, the grid, the progress bar and the "YES"/"no" cell text.
#pragma once
#include "common/ui_services.h"

#include <QString>
#include <array>
#include <functional>
#include <initializer_list>
#include <vector>

#include "station_app/dialogs/names.h"

class QAction;
class QLabel;
class QProgressBar;
class QPushButton;
class QStatusBar;
class QTableView;
class QTableWidget;
class QDialog;
class QHBoxLayout;
class QWidget;

namespace station_dialogs {

namespace dialog_parts {

// The translation of "YES" for a set flag, of "no" otherwise.
QString YesNoText(bool on);

// A status bar of six panels with the given widths.
QStatusBar *MakeStatusBar(QWidget *parent, const std::array<int, 6> &widths, std::array<QLabel *, 6> &panels);

// The header band above a grid.
QLabel *MakeCaptionBand(QWidget *parent, const char *name);

// A grid of whole rows, ranges selectable, resizable columns.
QTableWidget *MakeGrid(QWidget *parent, const char *name, std::initializer_list<int> widths);
void SetCell(QTableWidget *grid, int row, int column, const QString &text);
// The cells of `row` from column 0 on.
void SetCells(QTableWidget *grid, int row, std::initializer_list<QString> cells);

QProgressBar *MakeProgressBar(QWidget *parent);

// An action with a name, a shortcut-free text set later and a handler run guarded: an
// exception never leaves a slot, it is logged instead.
QAction *MakeAction(QWidget *parent, const char *name, const std::function<void()> &handler);
void RunGuarded(const char *name, const std::function<void()> &handler);

// "buttonApply" (the default button) and "buttonCancel", right-aligned in a row of their own
// for the dialog's layout.
QHBoxLayout *MakeApplyCancelRow(QWidget *parent, QPushButton *&apply, QPushButton *&cancel);

// A push button that runs `action` and follows its enabled state and tooltip.
QPushButton *MakeButton(QWidget *parent, const char *name, QAction *action);

// The grid's header texts, each translated.
void SetHeaders(QTableWidget *grid, const char *const *headers, int count);

// Column widths for `available` pixels: each column gets its natural width when all fit;
// otherwise the widest are cut to one common width, never below their minimum (a
// horizontal scroll bar then shows the rest).
std::vector<int> FitWidths(const std::vector<int> &natural, const std::vector<int> &minimum, int available);

// Keeps the view's columns as wide as their content and captions, refitted when rows or
// captions change and when the view is resized. Where the captions alone are too wide for
// the view they wrap onto a second header line. Columns the user drags keep their width
// until the content changes.
void FitColumnsToContent(QTableView *view);
// Fits once, now.
void FitColumnsNow(QTableView *view);

// Status-bar panels 0 to 5 (other numbers are ignored).
QString PanelText(const std::array<QLabel *, 6> &panels, int panel);
void SetPanel(const std::array<QLabel *, 6> &panels, int panel, const QString &text);
// A message on panel 4 and in a message box with one OK button.
void ShowMessage(const std::array<QLabel *, 6> &panels, const QString &message, const QString &caption,
                 UiServices::Icon icon);
// Panels 0 to 2: the net, its port and its speed ("NET_001", "COM1", "2400bps").
void SetNetPanels(const std::array<QLabel *, 6> &panels, int net, int port, int baudrate);

// The layout the three list editors share: close button and header band on top, the grid
// with its progress bar on the left, the command buttons, the labelled edit fields (one
// label made per field, returned in `labels`), Apply and Cancel and any further widgets on
// the right, the status bar at the bottom.
struct EditorLayout {
    QPushButton *close = nullptr;
    QLabel *caption = nullptr;
    QTableWidget *grid = nullptr;
    QProgressBar *progress = nullptr;
    QStatusBar *status = nullptr;
    std::vector<QWidget *> commands;
    std::vector<QWidget *> fields;
    std::vector<QWidget *> afterFields;
    QPushButton *apply = nullptr;
    QPushButton *cancel = nullptr;
    std::vector<QWidget *> below;
};
std::vector<QLabel *> LayOutEditor(QDialog *dialog, const EditorLayout &parts);


}  // namespace dialog_parts

} // namespace station_dialogs
