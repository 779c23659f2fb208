// Pieces the configuration dialogs share: the status bar of six panels, the coloured
// header band, the grid, the progress bar and the "YES"/"no" cell text.
#pragma once
#include <QString>
#include <array>
#include <functional>
#include <initializer_list>

class QAction;
class QLabel;
class QProgressBar;
class QStatusBar;
class QTableWidget;
class QWidget;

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
// The first and last selected rows (-1 when none).
void SelectedRange(const QTableWidget *grid, int &first, int &last);
void SelectRow(QTableWidget *grid, int row);

QProgressBar *MakeProgressBar(QWidget *parent);

// An action with a name, a shortcut-free text set later and a handler run guarded: an
// exception never leaves a slot, it is logged instead.
QAction *MakeAction(QWidget *parent, const char *name, const std::function<void()> &handler);
void RunGuarded(const char *name, const std::function<void()> &handler);

}  // namespace dialog_parts
