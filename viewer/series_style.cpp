#include "viewer/series_style.h"

#include "viewer/core/chart_series.h"

#include "viewer/names.h"

namespace viewer {

namespace {

// The chart's own colours of the form, 0x00BBGGRR.
constexpr unsigned kGreen = 0x008000;
constexpr unsigned kBlue = 0xFF0000;
constexpr unsigned kGray = 0x808080;
constexpr unsigned kFuchsia = 0xFF00FF;
constexpr unsigned kTeal = 0x808000;

}  // namespace

QColor ColorFromTColor(unsigned tcolor)
{
    return QColor(static_cast<int>(tcolor & 0xFF), static_cast<int>((tcolor >> 8) & 0xFF),
                  static_cast<int>((tcolor >> 16) & 0xFF));
}

SeriesStyle SeriesStyleOf(int k)
{
    struct Row { unsigned colour; int width; SeriesStyle::Shape shape; int size; };
    static const Row rows[ChartSeriesCount] = {
        {0xFF8000, 2, SeriesStyle::Rectangle, 2},
        {0x2235DD, 2, SeriesStyle::Circle, 2},
        {kGreen, 2, SeriesStyle::Triangle, 2},
        {0x4080FF, 2, SeriesStyle::DownTriangle, 2},
        {kBlue, 2, SeriesStyle::Triangle, 3},
        {kGray, 2, SeriesStyle::DownTriangle, 3},
        {kFuchsia, 2, SeriesStyle::Circle, 3},
        {kTeal, 2, SeriesStyle::Triangle, 3},
        // The last two keep the chart's default pen and pointer.
        {0xA36644, 1, SeriesStyle::Rectangle, 4},
        {0x359CF3, 1, SeriesStyle::Rectangle, 4},
    };
    SeriesStyle style;
    if (k < 1 || k > ChartSeriesCount)
        return style;
    const Row &row = rows[k - 1];
    style.line = ColorFromTColor(row.colour);
    // Markers take their series' colour: on a dense chart they are all one sees of a line,
    // which must keep matching its legend entry.
    style.pointBrush = style.line;
    style.lineWidth = row.width;
    style.shape = row.shape;
    style.pointSize = row.size;
    return style;
}

} // namespace viewer
