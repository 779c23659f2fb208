/*
 * Reduces a chart series, sorted by x, to the indexes that a line needs at the plot's pixel
 * resolution, and finds the point nearest an x. reduce first finds the visible index range and
 * keeps the nearest drawable point before it. It then walks the range pixel column by pixel
 * column, keeping up to eight indexes per column, and at the end keeps the nearest drawable point
 * after the range. The kept indexes rise throughout, because each group holds later indexes than
 * the one before. Every search here is a binary search on x, so the points must be in ascending x,
 * as SortByX leaves them.
 */
#include "viewer/core/pixel_columns.h"

#include <algorithm>
#include <cmath>

#include "viewer/core/names.h"

namespace viewer_core {

namespace {

bool drawable(const ChartPoint &point)
{
    return std::isfinite(point.x) && std::isfinite(point.y);
}

}  // namespace

// Both searches compare x only: for x values 1, 2, 2, 3 with xMin = xMax = 2, the range is [1, 3).
std::pair<std::size_t, std::size_t> PixelColumnReduction::visibleRange(const std::vector<ChartPoint> &points,
                                                                        double xMin, double xMax)
{
    const auto first = std::lower_bound(points.begin(), points.end(), xMin,
                                        [](const ChartPoint &p, double x) { return p.x < x; });
    const auto last = std::upper_bound(first, points.end(), xMax,
                                       [](double x, const ChartPoint &p) { return x < p.x; });
    return {static_cast<std::size_t>(first - points.begin()), static_cast<std::size_t>(last - points.begin())};
}

const std::vector<std::size_t> &PixelColumnReduction::reduce(const std::vector<ChartPoint> &points,
                                                             const PlotColumns &plot)
{
    m_kept.clear();
    // An empty series, an empty or reversed x range, a width that is zero, negative or not finite,
    // or a left edge that is not finite keeps nothing; NaN bounds fail the > tests as well.
    if (points.empty() || !(plot.xMax > plot.xMin) || !(plot.width > 0) || !std::isfinite(plot.width)
        || !std::isfinite(plot.left))
        return m_kept;
    const auto [from, to] = visibleRange(points, plot.xMin, plot.xMax);
    // The line leaves the plot towards the nearest point beyond each edge; the points
    // farther out are drawn outside the plot, which hides them.
    for (std::size_t i = from; i-- > 0;) {
        if (drawable(points[i])) {
            m_kept.push_back(i);
            break;
        }
    }
    const double scale = plot.width / (plot.xMax - plot.xMin);
    // The column in hand. The stroke of a wide pen at a peak follows the slant of the two
    // segments that meet there: the points on either side of the lowest and the highest
    // stay too, so that those segments are drawn as they are.
    struct Extreme {
        std::size_t at = 0, before = 0, after = 0;
        bool afterPending = false;
    };
    bool open = false;
    double column = 0;
    std::size_t first = 0, last = 0;
    Extreme low, high;
    auto flush = [&]() {
        // The eight slots often coincide; in a column with one point they are all the same index.
        // Sorting and unique leave each index once, in ascending order.
        std::size_t keep[8] = {first, low.before, low.at, low.after, high.before, high.at, high.after, last};
        std::sort(keep, keep + 8);
        m_kept.insert(m_kept.end(), keep, std::unique(keep, keep + 8));
    };
    for (std::size_t i = from; i < to; ++i) {
        const ChartPoint &p = points[i];
        if (!drawable(p))
            continue;
        // Columns are whole pixels. With left = 10, xMin = 0, xMax = 100 and width = 50, a point
        // at x = 33 falls in column floor(10 + 16.5) = 26.
        const double c = std::floor(plot.left + (p.x - plot.xMin) * scale);
        if (!open || c != column) {
            if (open)
                flush();
            open = true;
            column = c;
            first = last = i;
            // A new column starts with both extremes at its first point; before is that point
            // itself, and after waits for the column's next drawable point.
            low = high = {i, i, i, true};
            continue;
        }
        for (Extreme *e : {&low, &high}) {
            if (e->afterPending) {
                e->after = i;
                e->afterPending = false;
            }
        }
        // The strict comparisons keep the first of equal lows or highs. A new extreme takes the
        // column's previous drawable point as its before, and its after becomes the next drawable
        // point in the column, if there is one.
        if (p.y < points[low.at].y)
            low = {i, last, i, true};
        if (p.y > points[high.at].y)
            high = {i, last, i, true};
        last = i;
    }
    if (open)
        flush();
    for (std::size_t i = to; i < points.size(); ++i) {
        if (drawable(points[i])) {
            m_kept.push_back(i);
            break;
        }
    }
    return m_kept;
}

std::size_t NearestByX(const std::vector<ChartPoint> &points, double x)
{
    if (points.empty() || !std::isfinite(x))
        return points.size();
    const auto after = std::lower_bound(points.begin(), points.end(), x,
                                        [](const ChartPoint &p, double at) { return p.x < at; });
    if (after == points.begin())
        return 0;
    const auto before = std::lower_bound(points.begin(), after, (after - 1)->x,
                                         [](const ChartPoint &p, double at) { return p.x < at; });
    // before is the first point with the same x as the point just left of x, so the first of
    // equals wins; a tie in distance goes to before. For example, x values 1 and 3 with x = 2 give
    // index 0.
    if (after == points.end() || x - before->x <= after->x - x)
        return static_cast<std::size_t>(before - points.begin());
    return static_cast<std::size_t>(after - points.begin());
}

void SortByX(std::vector<ChartPoint> &points)
{
    const auto byX = [](const ChartPoint &a, const ChartPoint &b) { return a.x < b.x; };
    // stable_sort keeps the file's order among equal x, and the check skips the sort when the
    // points are already in order.
    if (!std::is_sorted(points.begin(), points.end(), byX))
        std::stable_sort(points.begin(), points.end(), byX);
}

} // namespace viewer_core
