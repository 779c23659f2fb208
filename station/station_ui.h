// How the station's plain classes (configuration loader, record files, error record,
// readout engine) report to the main window: status-bar panels, the progress bar, the
// net's reading log and the window effects of loading the configuration.
// TMainF implements it; tests use recording fakes. Message boxes go through AppUi().
#pragma once
#include <QString>

#include "station/names.h"

namespace station {

// Main-window placement as the settings file keeps it (section Window).
struct WindowPlacement {
    int Left = 32;
    int Top = 32;
    int Width = 862;
    int Height = 600;
    bool Maximized = false;   // key InitMax
};

class StationUi {
public:
    // The six panels of the main window's status bar.
    enum Panel { PanelNet = 0, PanelPort = 1, PanelSpeed = 2, PanelDevice = 3,
                 PanelMessage = 4, PanelSchedule = 5 };

    virtual ~StationUi() = default;

    // Sets one status-bar panel (0 to 5).
    virtual void setPanel(int panel, const QString &text) = 0;
    // The message panel (4): where almost every status text of a run goes.
    void setStatus(const QString &text) { setPanel(PanelMessage, text); }
    // Repaints the window at once, without letting other window messages run, so a
    // status text shows before a long blocking step.
    virtual void repaint() {}

    // The progress bar of the configuration loaders.
    virtual void showProgress(int maximum) { (void)maximum; }
    virtual void setProgress(int position) { (void)position; }
    virtual void hideProgress() {}

    // A line for the reading log of the net being read; nowhere when no net is read.
    virtual void log(const QString &text) { (void)text; }
    // A line for the station's own log, for what concerns no net: the record files, rows
    // held back and written late, backups and restores.
    virtual void stationLog(const QString &text) { (void)text; }

    // Window effects of every configuration load: placement (maximised, or normal and
    // laid out again), minimising when Visible is 0, the seven quick-read menu items.
    virtual void applyWindowPlacement(const WindowPlacement &placement) { (void)placement; }
    virtual void minimizeWindow() {}
    virtual void setQuickReadMenuVisible(bool visible) { (void)visible; }
    // The window's current placement, stored by SaveWindowSettings.
    virtual WindowPlacement windowPlacement() const { return WindowPlacement(); }
};

// Reports nowhere; for callers that have no window (benchmarks, tools).
class NullStationUi : public StationUi {
public:
    void setPanel(int, const QString &) override {}
};

} // namespace station
