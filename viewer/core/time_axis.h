// The ticks of the chart's time axis: round steps (seconds to years) chosen from the visible
// span and the room their labels need, placed by time, labelled in a form that suits the
// step. The chart panel lays the axis out anew on every zoom, scroll and resize.
#pragma once
#include <QString>
#include <QStringList>
#include <functional>
#include <vector>

#include "viewer/core/names.h"

namespace viewer_core {

// One tick: its place on the axis (days since the chart's origin) and its label, whose
// lines (date, then time for steps below a day) are apart.
struct TimeTick {
    double x = 0;
    QStringList lines;
};

struct TimeAxisLayout {
    std::vector<TimeTick> ticks;
    double stepDays = 0;   // the chosen step (months and years as 30 and 365 days); 0: none
};

// What the axis offers its labels.
struct TimeAxisRoom {
    double pixels = 0;   // length of the visible axis
    double gap = 8;      // blank space between two neighbouring labels
    // Each of n labels gets at most pixels / (n + 1), as a category axis gives them; a
    // wider label would be cut short.
    bool sharedRoom = true;
    // Width of one line of a label.
    std::function<double(const QString &)> lineWidth;
};

// Ticks for the visible part [minX, maxX] of an axis whose x = 0 is the date-time number
// `origin` (days since 30.12.1899, the time of day as the fraction). Every tick lies inside
// the visible part, no two labels overlap, and the step is the smallest round one that
// allows this; where none does, one label at the roundest time shown. No ticks when the span is empty or not finite or no step fits.
TimeAxisLayout LayoutTimeAxis(double origin, double minX, double maxX, const TimeAxisRoom &room);

} // namespace viewer_core
