#include "viewer/chart_markers.h"

#include "viewer/core/pixel_columns.h"
#include "viewer/series_style.h"

#include <QChart>
#include <QLineSeries>
#include <QPainter>
#include <QPainterPath>
#include <QValueAxis>
#include <algorithm>
#include <cmath>
#include <utility>

#include "viewer/names.h"

namespace viewer {

namespace {

// Marks the pixels that already hold a marker of one kind of one series: a year of
// readings puts many on the same pixel, and one drawing there is enough.
class DrawnPixels {
public:
    void reset(const QRect &area)
    {
        m_area = area;
        m_bits.assign(static_cast<std::size_t>(std::max(area.width(), 0)) * std::max(area.height(), 0), 0);
    }
    // True the first time a pixel is named.
    bool take(int x, int y)
    {
        if (!m_area.contains(x, y))
            return false;
        std::uint8_t &bit = m_bits[std::size_t(y - m_area.top()) * std::size_t(m_area.width()) + std::size_t(x - m_area.left())];
        if (bit)
            return false;
        bit = 1;
        return true;
    }

private:
    QRect m_area;
    std::vector<std::uint8_t> m_bits;
};

}  // namespace

QImage ChartMarkerImage(const SeriesStyle &style, bool gap)
{
    const QColor fill = gap ? QColor::fromRgb(static_cast<QRgb>(ChartGapColor)) : style.pointBrush;
    const int side = 2 * style.pointSize + 1;
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    // The outline in the series' colour: a dense chart of markers keeps its line's colour.
    // A silver marker gets a darker silver edge, or it would fade into a white plot.
    const QColor edge = gap ? fill.darker(140) : style.line;
    if (style.shape == SeriesStyle::Rectangle) {
        // Whole pixels: a small square drawn smooth would blur into a round dot.
        painter.fillRect(QRect(0, 0, side, side), edge);
        painter.fillRect(QRect(1, 1, side - 2, side - 2), fill);
        return image;
    }
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(edge, 1));
    painter.setBrush(fill);
    // A one-pixel pen on the edges of this box covers exactly `side` pixels.
    const QRectF box(0.5, 0.5, side - 1, side - 1);
    QPainterPath path;
    switch (style.shape) {
    case SeriesStyle::Rectangle:
        break;   // drawn above
    case SeriesStyle::Circle:
        path.addEllipse(box);
        break;
    case SeriesStyle::Triangle:
        path.moveTo(box.center().x(), box.top());
        path.lineTo(box.bottomRight());
        path.lineTo(box.bottomLeft());
        path.closeSubpath();
        break;
    case SeriesStyle::DownTriangle:
        path.moveTo(box.topLeft());
        path.lineTo(box.topRight());
        path.lineTo(box.center().x(), box.bottom());
        path.closeSubpath();
        break;
    }
    painter.drawPath(path);
    return image;
}

ChartMarkers::ChartMarkers(QChart *chart, QAbstractAxis *valueAxis, QAbstractAxis *timeAxis,
                           std::vector<QLineSeries *> series, const Readings *readings)
    : QGraphicsItem(chart), m_chart(chart), m_valueAxis(valueAxis), m_timeAxis(timeAxis), m_series(std::move(series)),
      m_readings(readings)
{
    for (int k = 1; k <= ChartSeriesCount; ++k) {
        m_images[std::size_t(k - 1)] = ChartMarkerImage(SeriesStyleOf(k), false);
        m_gapImages[std::size_t(k - 1)] = ChartMarkerImage(SeriesStyleOf(k), true);
    }
}

void ChartMarkers::plotChanged()
{
    prepareGeometryChange();
    update();
}

QRectF ChartMarkers::boundingRect() const
{
    return m_chart->plotArea();
}

bool MarkerFrame::of(const QAbstractAxis *timeAxis, const QAbstractAxis *valueAxis, const QRectF &plot,
                     MarkerFrame &out)
{
    const auto *time = qobject_cast<const QValueAxis *>(timeAxis);
    const auto *value = qobject_cast<const QValueAxis *>(valueAxis);
    if (!time || !value || plot.width() < 1 || plot.height() < 1)
        return false;
    out = {plot, time->min(), time->max(), value->min(), value->max()};
    return out.xMax > out.xMin && out.yMax > out.yMin;
}

int PaintReadingMarkers(QPainter &painter, const MarkerFrame &frame, const std::vector<ChartPoint> &points,
                        const QImage &image, const QImage &gapImage, QPointF offset)
{
    const QRectF &plot = frame.plot;
    const double sx = plot.width() / (frame.xMax - frame.xMin);
    const double sy = plot.height() / (frame.yMax - frame.yMin);
    const int half = image.width() / 2;
    // Readings just beyond the edges still show part of their marker.
    const double margin = (half + 1) / sx;
    const auto [from, to] = PixelColumnReduction::visibleRange(points, frame.xMin - margin, frame.xMax + margin);
    const QRect area = plot.toAlignedRect().adjusted(-half - 1, -half - 1, half + 1, half + 1);
    const QPoint shift(static_cast<int>(std::lround(offset.x())), static_cast<int>(std::lround(offset.y())));
    DrawnPixels drawn;
    drawn.reset(area);
    std::vector<QPoint> gaps;
    int count = 0;
    for (std::size_t i = from; i < to; ++i) {
        const ChartPoint &p = points[i];
        if (!std::isfinite(p.y))
            continue;
        const double px = plot.left() + (p.x - frame.xMin) * sx;
        const double py = plot.bottom() - (p.y - frame.yMin) * sy;
        if (!(py > area.top() && py < area.bottom() + 1))
            continue;
        const QPoint at(static_cast<int>(std::floor(px)), static_cast<int>(std::floor(py)));
        if (p.gap) {
            gaps.push_back(at);
            continue;
        }
        if (!drawn.take(at.x(), at.y()))
            continue;
        painter.drawImage(at + shift - QPoint(half, half), image);
        ++count;
    }
    // The silver ones last, so that the series' other markers never hide them.
    if (!gaps.empty())
        drawn.reset(area);
    for (const QPoint &at : gaps) {
        if (!drawn.take(at.x(), at.y()))
            continue;
        painter.drawImage(at + shift - QPoint(half, half), gapImage);
        ++count;
    }
    return count;
}

void ChartMarkers::paint(QPainter *painter, const QStyleOptionGraphicsItem *, QWidget *)
{
    m_drawn = 0;
    MarkerFrame frame;
    if (!MarkerFrame::of(m_timeAxis, m_valueAxis, m_chart->plotArea(), frame))
        return;
    painter->save();
    painter->setClipRect(frame.plot);
    for (std::size_t s = 0; s < m_series.size() && s < m_readings->size(); ++s) {
        if (m_series[s]->isVisible())
            m_drawn += PaintReadingMarkers(*painter, frame, (*m_readings)[s], m_images[s], m_gapImages[s]);
    }
    painter->restore();
}

} // namespace viewer
