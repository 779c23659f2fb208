// A series reduced to the plot's pixel columns draws the same line as all its points,
// whole and zoomed, and keeps the readings through which the line leaves the plot.
#include "viewer/core/pixel_columns.h"

#include "support/qt_print.h"

#include <QImage>
#include <QPainter>
#include <QPolygonF>
#include <cmath>
#include <gtest/gtest.h>
#include <random>

using namespace viewer_core;

namespace {

// A year of hourly readings: a slow rise, daily swings, noise, a few spikes and a pause.
std::vector<ChartPoint> yearOfReadings()
{
    std::vector<ChartPoint> points;
    std::mt19937 random(29);
    std::normal_distribution<double> noise(0, 2.0);
    for (int hour = 0; hour < 365 * 24; ++hour) {
        if (hour >= 2000 && hour < 2100)
            continue;   // the meter was silent for four days
        const double day = hour / 24.0;
        double value = 500 + day * 0.8 + 30 * std::sin(hour * 2 * M_PI / 24) + noise(random);
        if (hour % 997 == 0)
            value += 300;
        points.push_back({day, value, QString(), hour == 2100});
    }
    return points;
}

// The line through the given points as the chart draws it: value range mapped onto the
// plot's height, no antialiasing, clipped to the plot.
QImage drawLine(const std::vector<ChartPoint> &points, const std::vector<std::size_t> *only,
                const PlotColumns &plot, double yMin, double yMax, int penWidth)
{
    QImage image(int(plot.left + plot.width) + 20, 300, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setPen(QPen(Qt::blue, penWidth));
    painter.setClipRect(QRectF(plot.left, 10, plot.width, 280));
    QPolygonF line;
    auto add = [&](const ChartPoint &p) {
        line << QPointF(plot.left + (p.x - plot.xMin) / (plot.xMax - plot.xMin) * plot.width,
                        290 - (p.y - yMin) / (yMax - yMin) * 280);
    };
    if (only) {
        for (std::size_t i : *only)
            add(points[i]);
    } else {
        for (const ChartPoint &p : points)
            add(p);
    }
    painter.drawPolyline(line);
    return image;
}

int differingPixels(const QImage &a, const QImage &b)
{
    int count = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x)
            count += a.pixel(x, y) != b.pixel(x, y);
    }
    return count;
}

int drawnPixels(const QImage &a)
{
    int count = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x)
            count += a.pixel(x, y) != qRgb(255, 255, 255);
    }
    return count;
}

}  // namespace

TEST(PixelColumnReduction, DrawsTheSameLineAsEveryReadingWholeAndZoomed)
{
    const std::vector<ChartPoint> points = yearOfReadings();
    struct View {
        double xMin, xMax, left, width;
        const char *what;
    };
    const View views[] = {
        {-0.01, 365.01, 60.0, 700.0, "the whole year"},
        {-0.01, 365.01, 48.5, 403.0, "a narrow plot at half a pixel"},
        {80.3, 90.7, 60.0, 700.0, "ten days, edges between readings"},
        {83.2, 83.6, 60.0, 700.0, "a few hours inside the pause's neighbourhood"},
        {84.0, 87.0, 60.0, 700.0, "inside the pause: no reading in view"},
    };
    PixelColumnReduction reduction;
    for (const View &v : views) {
        const PlotColumns plot{v.xMin, v.xMax, v.left, v.width};
        const std::vector<std::size_t> &kept = reduction.reduce(points, plot);
        ASSERT_FALSE(kept.empty()) << v.what;
        EXPECT_TRUE(std::is_sorted(kept.begin(), kept.end())) << v.what;
        EXPECT_EQ(std::adjacent_find(kept.begin(), kept.end()), kept.end()) << v.what;
        // At most eight a column, and the two beyond the edges.
        EXPECT_LE(kept.size(), 8 * std::size_t(std::ceil(v.width) + 1) + 2) << v.what;
        for (int pen : {1, 2}) {
            const QImage all = drawLine(points, nullptr, plot, 300, 1200, pen);
            const QImage reduced = drawLine(points, &kept, plot, 300, 1200, pen);
            ASSERT_GT(drawnPixels(all), 0) << v.what;
            // The thin pen may end a vertical run one pixel shorter or longer at a peak.
            EXPECT_LE(differingPixels(all, reduced), drawnPixels(all) / (pen == 1 ? 100 : 500) + 2)
                << v.what << ", pen " << pen << ": " << kept.size() << " of " << points.size() << " points";
        }
    }
    // The whole year keeps a small share of its readings.
    EXPECT_LT(reduction.reduce(points, {-0.01, 365.01, 60, 700}).size(), points.size() / 2);
}

TEST(PixelColumnReduction, KeepsFirstLowestHighestAndLastOfEachColumnAndTheReadingsBeyondTheEdges)
{
    // Column 0 holds x 0.0 .. 0.9, column 1 holds 1.0 .. 1.9 (one pixel a unit of x).
    std::vector<ChartPoint> points;
    const double values[] = {5, 9, 1, 7, 6, 3, 3, 8, 2, 4};
    points.push_back({-3.0, 50, QString(), false});   // beyond the left edge
    points.push_back({-1.0, 40, QString(), false});   // beyond the left edge, nearer
    for (int i = 0; i < 10; ++i)
        points.push_back({i / 10.0, values[i], QString(), false});
    for (int i = 0; i < 10; ++i)
        points.push_back({1 + i / 10.0, values[9 - i], QString(), false});
    points.push_back({2.5, 20, QString(), false});    // beyond the right edge
    points.push_back({4.0, 30, QString(), false});

    PixelColumnReduction reduction;
    const std::vector<std::size_t> &kept = reduction.reduce(points, {0.0, 1.99, 0.0, 1.99});
    // The nearer point on the left; column 0: first (5), highest (9) and its neighbours,
    // lowest (1) and its neighbours, last (4); column 1: first (4), highest (9) and lowest (1)
    // with their neighbours, last (5); the nearer point on the right.
    EXPECT_EQ(kept, (std::vector<std::size_t>{1, 2, 3, 4, 5, 11, 12, 18, 19, 20, 21, 22}));

    // Zoomed in until each column holds a reading or none: every reading in view stays.
    const std::vector<std::size_t> &all = reduction.reduce(points, {0.0, 1.99, 0.0, 199});
    EXPECT_EQ(all.size(), 22u);   // twenty in view and the two beyond

    // Nothing in view: the line between the two neighbours crosses the plot.
    EXPECT_EQ(reduction.reduce(points, {2.1, 2.4, 0, 100}), (std::vector<std::size_t>{21, 22}));
    // Nothing at all, and a plot without width.
    EXPECT_TRUE(reduction.reduce({}, {0, 1, 0, 100}).empty());
    EXPECT_TRUE(reduction.reduce(points, {0, 1, 0, 0}).empty());
    EXPECT_TRUE(reduction.reduce(points, {1, 1, 0, 100}).empty());
}

TEST(PixelColumnReduction, LeavesOutValuesThatAreNoNumber)
{
    std::vector<ChartPoint> points = {{0.0, 1, QString(), false}, {0.2, NAN, QString(), false},
                                      {0.4, 3, QString(), false}, {0.6, INFINITY, QString(), false},
                                      {5.0, NAN, QString(), false}};
    PixelColumnReduction reduction;
    EXPECT_EQ(reduction.reduce(points, {0, 1, 0, 1}), (std::vector<std::size_t>{0, 2}));
    EXPECT_EQ(reduction.reduce(points, {0.3, 1, 0, 100}), (std::vector<std::size_t>{0, 2}));
}

TEST(PixelColumnReduction, VisibleRangeAndOrderByTime)
{
    std::vector<ChartPoint> points = {{2.0, 1, "a", false}, {1.0, 2, "b", false}, {2.0, 3, "c", true},
                                      {0.5, 4, "d", false}};
    SortByX(points);
    QStringList order;
    for (const ChartPoint &p : points)
        order << p.label;
    // Equal times keep the file's order, and each point keeps its value and gap.
    EXPECT_EQ(order, QStringList({"d", "b", "a", "c"}));
    EXPECT_TRUE(points[3].gap);
    EXPECT_EQ(points[3].y, 3);

    EXPECT_EQ(PixelColumnReduction::visibleRange(points, 1.0, 2.0), std::make_pair(std::size_t(1), std::size_t(4)));
    EXPECT_EQ(PixelColumnReduction::visibleRange(points, 1.1, 1.9), std::make_pair(std::size_t(2), std::size_t(2)));
    EXPECT_EQ(PixelColumnReduction::visibleRange(points, -5, 0), std::make_pair(std::size_t(0), std::size_t(0)));
    EXPECT_EQ(PixelColumnReduction::visibleRange(points, 0, 9), std::make_pair(std::size_t(0), std::size_t(4)));

    // The reading nearest a place on the line; of readings at one time, the first.
    struct Case {
        double x;
        std::size_t index;
    };
    const Case cases[] = {{-3, 0}, {0.5, 0}, {0.7, 0}, {0.8, 1}, {1.2, 1}, {1.6, 2}, {2.0, 2}, {7, 2}};
    for (const Case &c : cases)
        EXPECT_EQ(NearestByX(points, c.x), c.index) << c.x;
    EXPECT_EQ(NearestByX({}, 1), 0u);
    EXPECT_EQ(NearestByX(points, NAN), points.size());
}
