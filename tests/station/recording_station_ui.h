// A StationUi that records what the station's classes report, for tests.
#pragma once
#include "station/station_ui.h"
#include <QString>
#include <QStringList>

using namespace station;

// Stands in for the station's window: each call a StationUi method gets is stored or counted in a
// public member, so a test can read afterwards what the station showed and in which order.
class RecordingStationUi : public StationUi {
public:
    // Holds the latest text of each panel; setPanel drops numbers outside 0 to 5 here.
    QString panels[6];
    QStringList statusHistory;   // every text set on the message panel, in order
    QStringList logLines;
    QStringList stationLogLines;
    QList<int> progressMaxima;
    QList<int> progressPositions;
    bool progressVisible = false;
    int repaints = 0;
    int minimized = 0;
    QList<WindowPlacement> placements;
    QList<bool> quickReadVisible;
    WindowPlacement current;

    // A message-panel text goes to statusHistory as well, so a test still sees earlier messages
    // after a later one replaced it.
    void setPanel(int panel, const QString &text) override
    {
        if (panel >= 0 && panel < 6)
            panels[panel] = text;
        if (panel == PanelMessage)
            statusHistory << text;
    }
    void repaint() override { ++repaints; }
    // Each maximum is kept, and the bar counts as shown until hideProgress.
    void showProgress(int maximum) override
    {
        progressMaxima << maximum;
        progressVisible = true;
    }
    void setProgress(int position) override { progressPositions << position; }
    void hideProgress() override { progressVisible = false; }
    void log(const QString &text) override { logLines << text; }
    void stationLog(const QString &text) override { stationLogLines << text; }
    void applyWindowPlacement(const WindowPlacement &placement) override { placements << placement; }
    void minimizeWindow() override { ++minimized; }
    void setQuickReadMenuVisible(bool visible) override { quickReadVisible << visible; }
    // Returns whatever the test put in current; applyWindowPlacement only records, so applying a
    // placement does not change what is read back.
    WindowPlacement windowPlacement() const override { return current; }

    QString status() const { return panels[PanelMessage]; }
};
