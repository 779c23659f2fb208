// The value axis's ticks: round steps of 1, 2 or 5 x 10^n, labels that keep apart and
// read exactly, on the ranges the record passes give and on zoomed and narrow axes.
#include "viewer/core/value_axis.h"

#include "support/qt_print.h"

#include <QString>
#include <QStringList>
#include <cmath>
#include <gtest/gtest.h>

using namespace viewer_core;

namespace {

// Every label is 14 pixels high with a 14-pixel gap, so neighbouring ticks need at least 28 pixels
// between them.
ValueAxisRoom room(double pixels)
{
    ValueAxisRoom r;
    r.pixels = pixels;
    r.labelHeight = 14;
    r.gap = 14;
    return r;
}

// Splits the step into a mantissa and a power of ten using floor(log10) and accepts a mantissa of
// 1, 2 or 5 within 1e-9. Also accepting 10 keeps a power of ten whose computed log10 falls just
// below the integer.
bool isRound(double step)
{
    const double exponent = std::floor(std::log10(step));
    const double mantissa = step / std::pow(10.0, exponent);
    for (double m : {1.0, 2.0, 5.0, 10.0}) {
        if (std::fabs(mantissa - m) < 1e-9)
            return true;
    }
    return false;
}

// The round step below `step`.
double previousRound(double step)
{
    const double exponent = std::floor(std::log10(step) + 1e-12);
    // The result only means something for a round step. A mantissa of 1 gives 5 x 10^(e-1), a
    // mantissa of 2 gives 1 x 10^e, and any other mantissa gives 2 x 10^e. For example, 200 gives
    // 100, 0.1 gives 0.05 and 500 gives 200.
    const double mantissa = std::round(step / std::pow(10.0, exponent));
    return mantissa == 1 ? 5 * std::pow(10.0, exponent - 1) : mantissa == 2 ? std::pow(10.0, exponent)
                                                                           : 2 * std::pow(10.0, exponent);
}

// One axis to lay out: the value range, the axis length in pixels, and a text streamed into every
// failure message.
struct Range {
    double minimum;
    double maximum;
    double pixels;
    const char *what;
};

}  // namespace

TEST(LayoutValueAxis, RoundStepsWhoseLabelsKeepApartAndReadExactly)
{
    const Range ranges[] = {
        {-323.6, 1155.0, 400, "a heat meter's kWh (the old axis read -323.6, 169.3, 662.2)"},
        {-0.25, 1.25, 400, "no reading: 0 to 1 widened by a quarter"},
        {4.9975, 5.0025, 400, "constant readings of 5"},
        {4.9975, 5.0025, 60, "constant readings of 5, a low chart"},
        {-12.5, -2.5, 300, "below zero"},
        {0, 2.5e7, 500, "large counters"},
        {98765.4321, 98765.4329, 400, "zoomed far into a large value"},
        {-3.2e-4, 7.1e-4, 350, "small values"},
        {1e19, 3e20, 400, "the limits a pass sets before the real ones"},
        {-0.25, 1.25, 2000, "a tall printed page"},
    };
    for (const Range &r : ranges) {
        const ValueAxisRoom space = room(r.pixels);
        const ValueAxisLayout layout = LayoutValueAxis(r.minimum, r.maximum, space);
        ASSERT_FALSE(layout.ticks.empty()) << r.what;
        EXPECT_TRUE(isRound(layout.step)) << r.what << ": step " << layout.step;
        // Pixels per value unit. Times the step, this is the distance between neighbouring ticks.
        // For example, 400 pixels over -323.6..1155 is about 0.27 pixels per unit, so 28 pixels
        // needs a step of at least about 103.5. The smallest round step above that is 200, and the
        // step below it, 100, gives only about 27 pixels.
        const double scale = r.pixels / (r.maximum - r.minimum);
        if (layout.ticks.size() > 1) {
            // Apart, and the step is the smallest round one that keeps them apart.
            EXPECT_GE(layout.step * scale, space.labelHeight + space.gap - 1e-6) << r.what;
            // With the check above, this pins the step from both sides: it is at least 28 pixels,
            // and the next smaller round step would fall short. A single tick has no neighbour, so
            // it is not checked.
            EXPECT_LT(previousRound(layout.step) * scale, space.labelHeight + space.gap) << r.what;
        }
        QStringList labels;
        for (std::size_t i = 0; i < layout.ticks.size(); ++i) {
            const double tick = layout.ticks[i];
            EXPECT_GE(tick, r.minimum) << r.what;
            EXPECT_LE(tick, r.maximum) << r.what;
            // A multiple of the step, and its label with the step's decimals names it exactly.
            EXPECT_NEAR(tick / layout.step, std::round(tick / layout.step), 1e-6) << r.what;
            // Printing with the layout's decimals and parsing back must land within a millionth of
            // the step, so the decimals are enough to tell neighbours apart.
            const QString label = QString::number(tick, 'f', layout.decimals);
            EXPECT_NEAR(label.toDouble(), tick, layout.step * 1e-6) << r.what << " " << label.toStdString();
            // A tick computed as a tiny negative number must not print as a negative zero.
            EXPECT_FALSE(label.startsWith("-0") && label.toDouble() == 0) << r.what;
            if (i > 0) {
                EXPECT_NEAR(tick - layout.ticks[i - 1], layout.step, layout.step * 1e-6) << r.what;
            }
            labels << label;
        }
        // No more decimals than the step needs.
        if (layout.decimals > 0) {
            // With one decimal fewer, the step must print as a different value. For example, with
            // a step of 0.1 and 1 decimal, 0 decimals gives "0".
            EXPECT_NE(QString::number(layout.step, 'f', layout.decimals - 1).toDouble(), layout.step) << r.what;
        }
        // removeDuplicates returns how many entries it dropped, so 0 means every label is
        // distinct.
        EXPECT_EQ(labels.removeDuplicates(), 0) << r.what;
    }
}

TEST(LayoutValueAxis, KnownSteps)
{
    struct Case {
        double minimum, maximum, pixels, step;
        std::vector<double> ticks;
    };
    // At 450 pixels, -0.25..1.25 is 300 pixels per unit, and 28/300 is about 0.093, so the step is
    // 0.1. At 150 pixels, 28/100 gives 0.5. Ticks are the step's multiples inside the range, so
    // the first case starts at -0.2. In the last case the ends are multiples of 0.0005 and become
    // ticks themselves.
    const Case cases[] = {
        {-0.25, 1.25, 450, 0.1, {-0.2, -0.1, 0, 0.1, 0.2, 0.3, 0.4, 0.5, 0.6, 0.7, 0.8, 0.9, 1.0, 1.1, 1.2}},
        {-0.25, 1.25, 150, 0.5, {0, 0.5, 1.0}},
        {-323.6, 1155.0, 250, 200, {-200, 0, 200, 400, 600, 800, 1000}},
        {4.9975, 5.0025, 300, 0.0005,
         {4.9975, 4.998, 4.9985, 4.999, 4.9995, 5.0, 5.0005, 5.001, 5.0015, 5.002, 5.0025}},
    };
    for (const Case &c : cases) {
        const ValueAxisLayout layout = LayoutValueAxis(c.minimum, c.maximum, room(c.pixels));
        EXPECT_DOUBLE_EQ(layout.step, c.step) << c.minimum << ".." << c.maximum;
        ASSERT_EQ(layout.ticks.size(), c.ticks.size()) << c.minimum << ".." << c.maximum;
        for (std::size_t i = 0; i < c.ticks.size(); ++i)
            EXPECT_NEAR(layout.ticks[i], c.ticks[i], c.step * 1e-9) << c.minimum << ".." << c.maximum;
    }
    // The decimals follow the step: 0.1 needs 1, 200 needs 0 and 0.0005 needs 4.
    EXPECT_EQ(LayoutValueAxis(-0.25, 1.25, room(450)).decimals, 1);
    EXPECT_EQ(LayoutValueAxis(-323.6, 1155.0, room(250)).decimals, 0);
    EXPECT_EQ(LayoutValueAxis(4.9975, 5.0025, room(300)).decimals, 4);
}

TEST(LayoutValueAxis, ANarrowAxisShowsOneLabelAndNothingIsShownForNoRange)
{
    // Room for less than two labels: one, at the roundest value near the middle.
    const ValueAxisLayout one = LayoutValueAxis(-0.25, 1.25, room(20));
    ASSERT_EQ(one.ticks.size(), 1u);
    // Twenty pixels is less than the 28 two labels need, and 0 is the roundest value in
    // -0.25..1.25.
    EXPECT_DOUBLE_EQ(one.ticks[0], 0.0);
    const ValueAxisLayout inside = LayoutValueAxis(97.3, 98.1, room(10));
    ASSERT_EQ(inside.ticks.size(), 1u);
    EXPECT_DOUBLE_EQ(inside.ticks[0], 98.0);

    // No ticks for a range of zero width, a reversed range, zero pixels, a NaN or infinite end, or
    // ends whose difference overflows a double to infinity.
    EXPECT_TRUE(LayoutValueAxis(1, 1, room(300)).ticks.empty());
    EXPECT_TRUE(LayoutValueAxis(2, 1, room(300)).ticks.empty());
    EXPECT_TRUE(LayoutValueAxis(0, 1, room(0)).ticks.empty());
    EXPECT_TRUE(LayoutValueAxis(std::nan(""), 1, room(300)).ticks.empty());
    EXPECT_TRUE(LayoutValueAxis(0, INFINITY, room(300)).ticks.empty());
    EXPECT_TRUE(LayoutValueAxis(-1e308, 1e308, room(300)).ticks.empty());
}

TEST(LayoutValueAxis, TickTextsInTheSystemsDecimalForm)
{
    struct Case {
        double value;
        int decimals;
        QChar separator;
        const char *text;
    };
    // The last digits of a binary fraction are dropped, a tiny negative loses its sign once it
    // rounds to zero, the separator replaces the point, and thousands get no grouping.
    const Case cases[] = {
        {0.30000000000000004, 1, '.', "0.3"}, {-2.7e-17, 1, '.', "0.0"}, {-2.7e-17, 0, ',', "0"},
        {-0.5, 1, ',', "-0,5"},                {1200, 0, ',', "1200"},    {4.9985, 4, ',', "4,9985"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ValueTickText(c.value, c.decimals, c.separator), c.text) << c.value;
}
