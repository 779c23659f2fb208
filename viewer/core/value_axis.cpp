#include "viewer/core/value_axis.h"

#include <algorithm>
#include <cmath>

#include "viewer/core/names.h"

namespace viewer_core {

namespace {

// The round steps from just below `least` upwards: 1, 2, 5, 10, 20, 50 ... x 10^n.
class RoundSteps {
public:
    explicit RoundSteps(double least)
        : m_exponent(static_cast<int>(std::floor(std::log10(least))))
    {
    }
    double value() const { return kMantissas[m_mantissa] * std::pow(10.0, m_exponent); }
    // Digits after the point that a multiple of this step needs.
    int decimals() const { return std::max(0, -m_exponent); }
    void up()
    {
        if (++m_mantissa == 3) {
            m_mantissa = 0;
            ++m_exponent;
        }
    }
    void down()
    {
        if (m_mantissa-- == 0) {
            m_mantissa = 2;
            --m_exponent;
        }
    }

private:
    static constexpr double kMantissas[3] = {1, 2, 5};
    int m_exponent;
    int m_mantissa = 0;
};

// A bound for a degenerate request; a real axis has a few dozen ticks at most.
constexpr long long kMaxTicks = 10000;

// The multiples of `step` inside [minimum, maximum].
std::vector<double> multiples(double step, double minimum, double maximum)
{
    std::vector<double> out;
    const double first = std::ceil(minimum / step - 1e-9);
    const double last = std::floor(maximum / step + 1e-9);
    if (!(last >= first) || last - first >= kMaxTicks)
        return out;
    // Counted in integers: far from zero, adding one to a large double may change nothing.
    const auto count = static_cast<long long>(last - first) + 1;
    for (long long i = 0; i < count; ++i) {
        const double tick = (first + double(i)) * step;
        out.push_back(tick == 0 ? 0.0 : tick);   // never "-0"
    }
    return out;
}

}  // namespace

ValueAxisLayout LayoutValueAxis(double minimum, double maximum, const ValueAxisRoom &room)
{
    ValueAxisLayout layout;
    const double span = maximum - minimum;
    const double apart = room.labelHeight + room.gap;
    if (!std::isfinite(minimum) || !std::isfinite(maximum) || !std::isfinite(span) || !(span > 0)
        || !(room.pixels > 0) || !(apart > 0) || !std::isfinite(room.pixels))
        return layout;
    // Neighbouring labels must stand `apart` pixels from each other.
    const double least = span * apart / room.pixels;
    RoundSteps step(least);
    while (step.value() < least * (1 - 1e-12))
        step.up();
    std::vector<double> ticks = multiples(step.value(), minimum, maximum);
    if (ticks.empty()) {
        // The axis is shorter than two labels need: one label, at the roundest value that
        // the range holds, nearest its middle.
        while (ticks.empty() && step.value() > span * 1e-12) {
            step.down();
            ticks = multiples(step.value(), minimum, maximum);
        }
        if (ticks.empty())
            return layout;
        const double middle = (minimum + maximum) / 2;
        const double nearest = *std::min_element(ticks.begin(), ticks.end(), [middle](double a, double b) {
            return std::fabs(a - middle) < std::fabs(b - middle);
        });
        ticks = {nearest};
    }
    layout.step = step.value();
    layout.decimals = step.decimals();
    layout.ticks = std::move(ticks);
    return layout;
}

QString ValueTickText(double value, int decimals, QChar decimalSeparator)
{
    QString text = QString::number(value, 'f', std::clamp(decimals, 0, 20));
    // A tick a rounding error below zero is zero, not "-0.0".
    if (text.startsWith(QLatin1Char('-')) && text.toDouble() == 0.0)
        text.remove(0, 1);
    if (decimalSeparator != QLatin1Char('.'))
        text.replace(QLatin1Char('.'), decimalSeparator);
    return text;
}

} // namespace viewer_core
