/*
 * Builds a pass's ChartData one reading at a time: noteReading sets the current time and whether a
 * pause of a day or more came before it, addValue stores values at x = days since the first
 * reading and tracks the overall extremes, and finish derives both axis ranges. noteReading must
 * precede its reading's values.
 */
#include "viewer/core/chart_series.h"

#include <algorithm>

#include "viewer/core/names.h"

namespace viewer_core {

void ChartData::clear()
{
    *this = ChartData();
}

void ChartBuilder::noteReading(double dateTime)
{
    if (!m_anyReading) {
        m_anyReading = true;
        m_data.first = dateTime;
        m_previous = dateTime;
    }
    m_current = dateTime;
    // Readings are whole seconds apart (1/86400 of a day), so a tolerance far below that
    // keeps "exactly one day later" a gap despite rounding of the day numbers.
    m_gap = m_current - m_previous >= 1.0 - 1e-7;
    m_previous = m_current;
}

void ChartBuilder::addValue(int series, double value, const QString &label)
{
    if (!m_anyValue) {
        m_anyValue = true;
        m_minimum = m_maximum = value;
    }
    m_minimum = std::min(m_minimum, value);
    m_maximum = std::max(m_maximum, value);
    // A value of a series outside 0 .. ChartSeriesCount - 1 still widens the value range but is
    // stored nowhere.
    if (series >= 0 && series < ChartSeriesCount)
        m_data.series[static_cast<std::size_t>(series)].points.push_back(
            {m_current - m_data.first, value, label, m_gap});
}

ChartData ChartBuilder::finish(bool legendVisible)
{
    // A flat range becomes 0.01: values all 5 give the axis 4.9975 to 5.0025.
    const double range = std::max(m_maximum - m_minimum, 0.01);
    m_data.left.minimum = m_minimum - range / 4;
    m_data.left.maximum = m_maximum + range / 4;
    m_data.left.increment = 0;
    m_data.bottom.minimum = -0.01;
    m_data.bottom.increment = m_bottomIncrement;
    const double span = m_anyReading ? m_current - m_data.first : 0.0;
    m_data.bottom.maximum = std::max(static_cast<double>(static_cast<float>(span + 0.01)), 0.01);
    m_data.legendVisible = legendVisible;
    m_data.anyReading = m_anyReading;
    return std::move(m_data);
}

} // namespace viewer_core
