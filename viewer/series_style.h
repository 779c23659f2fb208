// The look of the chart's ten series (colour, line width, marker shape and size), which the
// chart panel, its markers and the 3D ribbons share.
#pragma once
#include <QColor>

#include "viewer/names.h"

namespace viewer {

// A colour of the form, 0x00BBGGRR, as a Qt colour.
QColor ColorFromTColor(unsigned tcolor);

// The look of series k (1 to 10).
struct SeriesStyle {
    enum Shape { Rectangle, Circle, Triangle, DownTriangle };
    QColor line;
    QColor pointBrush;   // the line colour
    int lineWidth = 1;
    Shape shape = Rectangle;
    int pointSize = 2;   // half the marker's side less its middle pixel, as the form gives it
};
SeriesStyle SeriesStyleOf(int k);

} // namespace viewer
