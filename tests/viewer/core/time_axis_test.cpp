// The time axis's ticks: placed by time inside the visible range, labels that never overlap
// and that name the time at their place, on uneven data, tiny and large spans and zooms.
#include "viewer/core/time_axis.h"

#include "support/qt_print.h"
#include "viewer/core/record_reader.h"

#include <QDate>
#include <QDateTime>
#include <QTime>
#include <gtest/gtest.h>
#include <cmath>

using namespace viewer_core;

namespace {

// A fixed-pitch stand-in for the label font: 7 pixels a character.
double lineWidth(const QString &line)
{
    return 7.0 * line.size();
}

TimeAxisRoom room(double pixels)
{
    TimeAxisRoom r;
    r.pixels = pixels;
    r.lineWidth = lineWidth;
    return r;
}

double dateTime(const QDate &date, int hour = 0, int minute = 0, int second = 0)
{
    return DayNumber(date) + (hour * 3600 + minute * 60 + second) / 86400.0;
}

// The date-time a label names, as a day number with the fraction.
double labelTime(const TimeTick &tick)
{
    const QDate date = QDate::fromString(tick.lines.value(0), "d.M.yyyy");
    if (date.isValid()) {
        double t = DayNumber(date);
        if (tick.lines.size() > 1) {
            const QStringList parts = tick.lines[1].split(':');
            t += parts.value(0).toInt() / 24.0 + parts.value(1).toInt() / 1440.0 + parts.value(2).toInt() / 86400.0;
        }
        return t;
    }
    return DayNumber(QDate(tick.lines.value(0).toInt(), 1, 1));   // a year
}

// Checks every promise of a layout; returns the labels for a closer look.
QStringList checked(double origin, double minX, double maxX, double pixels, const char *what)
{
    const TimeAxisLayout layout = LayoutTimeAxis(origin, minX, maxX, room(pixels));
    EXPECT_FALSE(layout.ticks.empty()) << what;
    QStringList labels;
    double previousRight = -1e300;
    for (const TimeTick &tick : layout.ticks) {
        EXPECT_GE(tick.x, minX) << what;
        EXPECT_LE(tick.x, maxX) << what;
        // The label names the time at its place.
        EXPECT_NEAR(labelTime(tick), origin + tick.x, 0.5 / 86400) << what << " " << tick.lines.join(' ').toStdString();
        double width = 0;
        for (const QString &line : tick.lines)
            width = std::max(width, lineWidth(line));
        const double at = (tick.x - minX) / (maxX - minX) * pixels;
        EXPECT_GE(at - width / 2, previousRight) << what << ": labels overlap at " << tick.lines.join(' ').toStdString();
        EXPECT_LE(width, pixels / double(layout.ticks.size() + 1)) << what;
        previousRight = at + width / 2;
        labels << tick.lines.join(' ');
    }
    return labels;
}

} // namespace

TEST(LayoutTimeAxis, PlacesRoundTicksByTimeOnUnevenData)
{
    // Readings 1-9 January, a gap, then 1-2 March: the chart's x runs from the first reading.
    const double first = dateTime(QDate(2025, 1, 1), 8);
    const double last = dateTime(QDate(2025, 3, 2), 23);
    const QStringList labels = checked(first, -0.01, last - first + 0.01, 600, "gap of two months");
    EXPECT_GE(labels.size(), 3) << labels.join(" | ").toStdString();

    // Two readings a minute apart: minutes, with the date above the time.
    const double a = dateTime(QDate(2025, 5, 6), 10, 15);
    const QStringList minute = checked(a, -0.01, 60 / 86400.0 + 0.01, 600, "a minute apart");
    EXPECT_GE(minute.size(), 2);
    for (const QString &label : minute)
        EXPECT_TRUE(label.startsWith("6.5.2025 10:")) << label.toStdString();

    // One reading: the chart's span of 0.02 days around it.
    const QStringList one = checked(a, -0.01, 0.01, 600, "one reading");
    EXPECT_GE(one.size(), 2);

    // A year of hourly readings: month starts.
    const double year = dateTime(QDate(2025, 1, 1));
    const QStringList months = checked(year, -0.01, 364.01, 700, "a year");
    EXPECT_TRUE(months.contains("1.7.2025"));
    // Twenty years on a narrow axis: years.
    const QStringList years = checked(year, 0, 7305, 300, "twenty years");
    EXPECT_TRUE(years.contains("2030") || years.contains("2035")) << years.join(" | ").toStdString();
}

TEST(LayoutTimeAxis, ZoomedRangesShowOnlyTheirOwnTimes)
{
    const double first = dateTime(QDate(2025, 1, 1), 8);
    const double span = dateTime(QDate(2025, 3, 2), 23) - first;
    // Zoomed into the gap, into the first days, and scrolled along a year, at various widths.
    struct Zoom { double from, to; };
    const Zoom zooms[] = {{span / 3, span * 2 / 3}, {0, span / 3}, {span * 0.9, span}, {2.5, 2.6}, {3.0, 3.0001}};
    for (const Zoom &z : zooms) {
        for (double pixels : {250.0, 400.0, 800.0}) {
            const std::string what = "zoom " + std::to_string(z.from) + "-" + std::to_string(z.to) + " at "
                                      + std::to_string(int(pixels));
            const QStringList labels = checked(first, z.from, z.to, pixels, what.c_str());
            Q_UNUSED(labels);
        }
    }
    // A year zoomed twice, on its first and its second half.
    const double year = dateTime(QDate(2025, 1, 1));
    const QStringList left = checked(year, 0, 182, 500, "first half");
    EXPECT_EQ(left.first(), "1.1.2025");
    const QStringList right = checked(year, 182, 364, 500, "second half");
    EXPECT_EQ(right.last(), "1.12.2025");
}

TEST(LayoutTimeAxis, GivesNoTicksWithoutASpanOrRoom)
{
    const double t = dateTime(QDate(2025, 1, 1));
    EXPECT_TRUE(LayoutTimeAxis(t, 1, 1, room(500)).ticks.empty());
    EXPECT_TRUE(LayoutTimeAxis(t, 0, 1, room(0)).ticks.empty());
    EXPECT_TRUE(LayoutTimeAxis(t, 0, NAN, room(500)).ticks.empty());
    EXPECT_TRUE(LayoutTimeAxis(t, -1e20, 1e20, room(500)).ticks.empty());
    // Too narrow for even one label.
    EXPECT_TRUE(LayoutTimeAxis(t, 0, 1, room(20)).ticks.empty());
}

TEST(LayoutTimeAxis, LabelsNameTheDateAndTimeOfTheirPlaceInEveryYear)
{
    struct Case {
        QDate day;
        double span;   // days shown
    };
    const Case cases[] = {
        {QDate(2025, 1, 1), 1.0},       {QDate(2025, 12, 31), 0.02},   {QDate(2024, 2, 29), 0.0005},
        {QDate(999, 12, 30), 3.0},      {QDate(1000, 1, 1), 0.5},      {QDate(9999, 12, 30), 1.5},
        {QDate(1899, 12, 30), 10.0},    {QDate(1850, 6, 15), 40.0},
    };
    for (const Case &c : cases) {
        const double origin = DayNumber(c.day) + 0.3;
        const TimeAxisLayout layout = LayoutTimeAxis(origin, 0, c.span, room(900));
        ASSERT_FALSE(layout.ticks.empty()) << c.day.toString("d.M.yyyy").toStdString();
        for (const TimeTick &tick : layout.ticks) {
            const double at = origin + tick.x;
            const long long seconds = std::llround(at * 86400.0);
            const long long day = seconds / 86400 - (seconds % 86400 < 0 ? 1 : 0);
            const int second = static_cast<int>(seconds - day * 86400);
            EXPECT_EQ(tick.lines.value(0), DateOfDayNumber(static_cast<int>(day)).toString("d.M.yyyy"));
            if (tick.lines.size() > 1) {
                const QString form = tick.lines[1].size() > 5 ? "hh:mm:ss" : "hh:mm";
                EXPECT_EQ(tick.lines[1], QTime(0, 0).addSecs(second).toString(form));
            }
        }
    }
}
