// What the device searches and "Load from device" need of the dialogs that host them: the
// status panels, the grid with its probe row, the Stop button and the controls that are
// switched off while a search runs. The device dialog implements it; tests and the search
// benchmark use recording or empty ones. Questions and input boxes go through AppUi().
#pragma once
#include "station/configuration.h"

#include <QString>
#include <vector>

#include "station/config/names.h"

namespace station_config {

// Which of the device dialog's commands and controls are enabled around a search.
struct SearchControls {
    bool addDevice = false;
    bool deleteDevice = false;
    bool setValues = false;
    bool enableDevice = false;
    bool disableDevice = false;
    bool moveDevice = false;
    bool searchDevices = false;
    bool searchKnownSecondaryAddress = false;
    bool searchDevicesWithSecondaryAddress = false;
    bool fields = false;   // the grid and the edit fields beside it
    bool operator==(const SearchControls &) const = default;
};

// EnableSearchControls: everything off while a search runs; afterwards adding needs room
// (fewer than 250 devices), the commands on devices need one, the wildcard search needs a
// net at 2400 bit/s.
SearchControls SearchControlsFor(bool enable, int deviceCount, bool secondarySearchAllowed);

class SearchUi {
public:
    // The six panels of the device dialog's status bar.
    enum Panel { PanelNet = 0, PanelPort = 1, PanelSpeed = 2, PanelDevice = 3,
                 PanelMessage = 4, PanelResult = 5 };

    virtual ~SearchUi() = default;
    virtual void setPanel(int panel, const QString &text) = 0;
    void setStatus(const QString &text) { setPanel(PanelMessage, text); }
    // Repaints at once without letting other window messages run.
    virtual void repaint() {}
    // Stop shown and enabled while a search runs, hidden at its end. A click on it, Esc and
    // the close button call the running search's requestStop().
    virtual void setStopVisible(bool visible) { (void)visible; }
    virtual void enableSearchControls(const SearchControls &controls) { (void)controls; }
    // The search's device table changed: refill the grid with its first `count` records.
    virtual void fillGrid(const std::vector<TMBusDevice> &devices, int count) { (void)devices; (void)count; }
    // Selects the device's grid row and shows it in the edit fields.
    virtual void showCurrentDevice(int index) { (void)index; }
    // The wildcard search's probe row after the last device: the internal address a new
    // meter would get, the progress text and the probed pattern. Hidden at the end.
    virtual void showProbeRow(int internalAddress, const QString &progress, const QString &pattern)
    {
        (void)internalAddress; (void)progress; (void)pattern;
    }
    virtual void hideProbeRow() {}
};

// Shows nothing; for the benchmark and tools without a window.
class NullSearchUi : public SearchUi {
public:
    void setPanel(int, const QString &) override {}
};

} // namespace station_config
