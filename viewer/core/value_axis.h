// The ticks of the chart's value axis: a round step (1, 2 or 5 x 10^n) chosen from the
// visible range and the room the labels need, ticks at its multiples. The chart panel lays
// the axis out anew on every zoom, scroll and resize.
#pragma once
#include <QChar>
#include <QString>
#include <vector>

#include "viewer/core/names.h"

namespace viewer_core {

struct ValueAxisLayout {
    double step = 0;     // 0: no ticks
    int decimals = 0;    // digits after the point that the step needs
    std::vector<double> ticks;   // the multiples of step inside the range, ascending
};

// What the axis offers its labels.
struct ValueAxisRoom {
    double pixels = 0;        // length of the visible axis
    double labelHeight = 14;  // the labels stand one above the other
    double gap = 6;           // blank space between two neighbouring labels
};

// Ticks for the visible range [minimum, maximum]: the smallest round step whose labels
// keep apart; where the room holds no two labels, one at the roundest value shown. No ticks
// when the range is empty or not finite.
ValueAxisLayout LayoutValueAxis(double minimum, double maximum, const ValueAxisRoom &room);

// A tick's label: the value with the step's decimals and the given decimal separator.
QString ValueTickText(double value, int decimals, QChar decimalSeparator);

} // namespace viewer_core
