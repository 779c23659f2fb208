// The chart of a record pass as plain data: up to ten series of points and the ranges of
// both axes. The window's chart (and printing) takes it over as it is.
#pragma once
#include <QString>
#include <array>
#include <vector>

#include "viewer/core/names.h"

namespace viewer_core {

// One point: x in days since the first accepted reading, y the value.
struct ChartPoint {
    double x = 0;
    double y = 0;
    QString label;      // the reading's date-time text
    bool gap = false;   // a day or more after the previous reading: drawn silver
};

struct ChartSeries {
    std::vector<ChartPoint> points;
};

// An axis's manual limits; increment is the tick step (0 = the chart's choice).
struct AxisRange {
    double minimum = 0;
    double maximum = 1;
    double increment = 0;
};

constexpr int ChartSeriesCount = 10;
// The silver of points after a gap, as 0xRRGGBB.
constexpr unsigned ChartGapColor = 0xC0C0C0;

struct ChartData {
    std::array<ChartSeries, ChartSeriesCount> series;   // Series1 .. Series10
    AxisRange left;                 // value axis
    AxisRange bottom;               // time axis, in days since the first reading
    double first = 0;               // date-time number of the first accepted reading (x = 0)
    bool anyReading = false;        // false: first means nothing, the time axis has no labels
    bool legendVisible = false;     // device view: true
    void clear();
};

// Collects the points and value range of one pass, then works out the axes:
// value axis from minimum - range/4 to maximum + range/4 with range at least 0.01
// (0 and 1 when no value came), time axis from -0.01 to the last reading + 0.01.
class ChartBuilder {
public:
    explicit ChartBuilder(double bottomIncrement) : m_bottomIncrement(bottomIncrement) {}
    // Every accepted reading, NODATA included: moves the time origin and the gap test.
    void noteReading(double dateTime);
    // A value of the last noted reading; series -1 counts for the range without a point.
    void addValue(int series, double value, const QString &label);
    // The finished chart (axes computed).
    ChartData finish(bool legendVisible);

private:
    ChartData m_data;
    double m_bottomIncrement;
    bool m_anyReading = false;
    bool m_anyValue = false;
    double m_previous = 0;
    double m_current = 0;
    bool m_gap = false;
    double m_minimum = 0;
    double m_maximum = 1;
};

} // namespace viewer_core
