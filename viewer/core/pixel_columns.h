// A chart series reduced to what the plot's pixel columns can show: a year of hourly
// readings has far more points than a plot has columns, and a line through the first, the
// lowest, the highest and the last reading of each column (and the neighbours of the
// lowest and the highest) draws the same pixels as one through all of them. The chart
// panel reduces anew on every zoom, scroll and resize.
#pragma once
#include "viewer/core/chart_series.h"

#include <cstddef>
#include <utility>
#include <vector>

#include "viewer/core/names.h"

namespace viewer_core {

// Where the visible part of the time axis lies on the plot, in device pixels.
struct PlotColumns {
    double xMin = 0;    // the visible range of x
    double xMax = 1;
    double left = 0;    // the pixel at which xMin stands
    double width = 0;   // pixels from xMin to xMax
    bool operator==(const PlotColumns &) const = default;
};

class PixelColumnReduction {
public:
    // The indexes, ascending, of the points of `points` (ascending x) that a line through
    // the visible range needs: for each pixel column the first, lowest, highest and last
    // point and the points next to the lowest and the highest in that column, and the
    // nearest point beyond each edge, through which the line leaves the plot. Points whose
    // value is not a number are left out. Valid until the next call.
    const std::vector<std::size_t> &reduce(const std::vector<ChartPoint> &points, const PlotColumns &plot);

    // The points with x in [xMin, xMax], as the index range [first, last).
    static std::pair<std::size_t, std::size_t> visibleRange(const std::vector<ChartPoint> &points, double xMin,
                                                            double xMax);

private:
    std::vector<std::size_t> m_kept;
};

// The index of the point whose x lies nearest to `x` among points in ascending x (the
// first of equals), or points.size() when there is none: the reading a pointer on the
// chart's line is at, whatever points the line was drawn from.
std::size_t NearestByX(const std::vector<ChartPoint> &points, double x);

// Puts the points in ascending order of x, keeping the file's order of equal x; the chart
// draws its lines from left to right whatever order the file has.
void SortByX(std::vector<ChartPoint> &points);

} // namespace viewer_core
