/*
 * Draws the chart's 3D view on the chart's scene. paint clips to the outline of the box's front
 * face and back wall, draws the walls and grid, then one ribbon per visible series in its own
 * depth row. frontEdge thins a series to at most two points per pixel column, and Mapping turns
 * axis values into plot pixels. Each ribbon is made of quads between the front and back offsets of
 * its row, then two outlines, then reading markers shifted onto the front edge. m_drawnMarkers is
 * reset on each paint and summed over the ribbons.
 */
#include "viewer/chart_depth.h"

#include "viewer/chart_markers.h"

#include <QCategoryAxis>
#include <QChart>
#include <QLineSeries>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>
#include <QValueAxis>
#include <algorithm>
#include <cmath>
#include <utility>

#include "viewer/names.h"

namespace viewer {

namespace {

// Where a value of an axis lies on the plot.
struct Mapping {
    double xMin, xMax, yMin, yMax;
    QRectF plot;
    QPointF operator()(const QPointF &value) const
    {
        // Pixel y grows downward, so yMin lands on plot.bottom(): with yMin 0, yMax 10, bottom 300
        // and height 200, a value of 5 maps to y 200. The only caller, paintRibbon, has already
        // required xMax > xMin and yMax > yMin.
        const double x = plot.left() + (value.x() - xMin) / (xMax - xMin) * plot.width();
        const double y = plot.bottom() - (value.y() - yMin) / (yMax - yMin) * plot.height();
        return QPointF(x, y);
    }
};

// A year of readings has far more points than the plot has pixels: per pixel column the
// lowest and the highest point are enough to draw the same ribbon.
std::vector<QPointF> frontEdge(const QList<QPointF> &points, const Mapping &map)
{
    std::vector<QPointF> out;
    // Capped at 4096 because a wide range of points collapses to a few per pixel column.
    out.reserve(std::min<std::size_t>(static_cast<std::size_t>(points.size()), 4096));
    const qsizetype n = points.size();
    qsizetype from = 0;
    qsizetype to = n;
    // One point beyond each end of the visible range keeps the ribbon reaching the walls.
    while (from + 1 < n && points[from + 1].x() < map.xMin)
        ++from;
    // to stops one past the first point right of xMax, which keeps the segment that crosses the
    // right wall.
    while (to - 1 > from && points[to - 2].x() > map.xMax)
        --to;
    long column = 0;
    bool open = false;
    QPointF low, high;
    // Writes the column's two extremes in x order so the polyline never runs backwards; if they
    // are the same point, it writes only one.
    auto flush = [&]() {
        if (!open)
            return;
        out.push_back(low.x() <= high.x() ? low : high);
        if (low != high)
            out.push_back(low.x() <= high.x() ? high : low);
        open = false;
    };
    for (qsizetype i = from; i < to; ++i) {
        const QPointF p = map(points[i]);
        // NaN or infinite values leave a hole: the point is skipped and the neighbouring points
        // join up.
        if (!std::isfinite(p.x()) || !std::isfinite(p.y()))
            continue;
        // Points at pixel x 10.2 and 10.7 share column 10. A larger pixel y means lower on screen,
        // so `low` keeps the larger y and `high` the smaller.
        const long c = std::lround(std::floor(p.x()));
        if (!open || c != column) {
            flush();
            column = c;
            low = high = p;
            open = true;
            continue;
        }
        if (p.y() > low.y())
            low = p;
        if (p.y() < high.y())
            high = p;
    }
    flush();
    return out;
}

}  // namespace

double ChartDepthExtent(double plotWidth, double plotHeight)
{
    // A plot of 800 by 400 gives 0.15 * 400 = 60 pixels of depth.
    return std::max(0.0, std::round(0.15 * std::min(plotWidth, plotHeight)));
}

DepthRow DepthRowOf(int row, int rows)
{
    rows = std::max(rows, 1);
    row = std::clamp(row, 0, rows - 1);
    // With two rows the gap is 0.06, so row 0 spans 0.06 to 0.44 and row 1 spans 0.56 to 0.94.
    const double gap = 0.12 / rows;
    return {double(row) / rows + gap, double(row + 1) / rows - gap};
}

ChartDepth::ChartDepth(QChart *chart, QCategoryAxis *valueAxis, QCategoryAxis *timeAxis,
                       std::vector<QLineSeries *> series, const ChartMarkers *markers)
    : QGraphicsItem(chart), m_chart(chart), m_valueAxis(valueAxis), m_timeAxis(timeAxis), m_series(std::move(series)),
      m_markers(markers)
{
}

QRectF ChartDepth::boundingRect() const
{
    const QRectF plot = m_chart->plotArea();
    // The back wall stands extent pixels right of and above the plot. The 2-pixel margin covers
    // the back wall's 2-pixel pen.
    return plot.adjusted(-2, -m_geometry.extent - 2, m_geometry.extent + 2, 2);
}

void ChartDepth::setExtent(double extent)
{
    if (extent == m_geometry.extent)
        return;
    // Must come before the change, because boundingRect depends on the extent.
    prepareGeometryChange();
    m_geometry.extent = extent;
}

void ChartDepth::setPointsVisible(bool visible)
{
    m_pointsVisible = visible;
    update();
}

void ChartDepth::paint(QPainter *painter, const QStyleOptionGraphicsItem *, QWidget *)
{
    // Reset first, so an early return reports no markers.
    m_drawnMarkers = 0;
    const QRectF plot = m_chart->plotArea();
    if (plot.width() < 2 || plot.height() < 2)
        return;
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing, true);
    paintBox(*painter, plot);

    // Nothing leaves the box: zoomed points lie beyond the walls.
    const QPointF back = m_geometry.offset(1);
    // The outline runs up the front face's left edge, across the back wall's top, down its right
    // side, and back to the front's bottom right.
    QPainterPath box;
    box.moveTo(plot.bottomLeft());
    box.lineTo(plot.topLeft());
    box.lineTo(plot.topLeft() + back);
    box.lineTo(plot.topRight() + back);
    box.lineTo(plot.bottomRight() + back);
    box.lineTo(plot.bottomRight());
    box.closeSubpath();
    painter->setClipPath(box);

    std::vector<std::size_t> shown;
    for (std::size_t s = 0; s < m_series.size(); ++s) {
        if (m_series[s]->isVisible())
            shown.push_back(s);
    }
    // The first series stands in front; the rows are drawn from the back so the nearer
    // ones cover the farther.
    const int rows = static_cast<int>(shown.size());
    // Rows are drawn from the back, so the row at index 0 is drawn last and covers the others.
    for (int r = rows - 1; r >= 0; --r)
        paintRibbon(*painter, plot, shown[std::size_t(r)], DepthRowOf(r, rows));
    painter->restore();
}

void ChartDepth::paintBox(QPainter &painter, const QRectF &plot) const
{
    const QPointF back = m_geometry.offset(1);
    const QPen edge(Qt::black, 1);
    painter.setPen(QPen(Qt::black, 2));
    painter.setBrush(Qt::white);
    painter.drawRect(plot.translated(back));
    painter.setPen(edge);
    painter.setBrush(QColor(236, 236, 236));
    painter.drawPolygon(QPolygonF({plot.topLeft(), plot.topLeft() + back, plot.bottomLeft() + back, plot.bottomLeft()}));
    painter.setBrush(QColor(222, 222, 222));
    painter.drawPolygon(
        QPolygonF({plot.bottomLeft(), plot.bottomLeft() + back, plot.bottomRight() + back, plot.bottomRight()}));

    // The grid lies on the walls, where the value and time ticks meet them.
    painter.setPen(QPen(QColor(190, 190, 190), 1));
    const double yMin = m_valueAxis->min();
    const double yMax = m_valueAxis->max();
    if (yMax > yMin) {
        for (const QString &label : m_valueAxis->categoriesLabels()) {
            // Each category's end value is a tick. Ticks at or beyond the plot's edges are skipped
            // because the wall edges already draw there.
            const double y = plot.bottom() - (m_valueAxis->endValue(label) - yMin) / (yMax - yMin) * plot.height();
            if (y <= plot.top() || y >= plot.bottom())
                continue;
            painter.drawLine(QPointF(plot.left(), y), QPointF(plot.left(), y) + back);
            painter.drawLine(QPointF(plot.left(), y) + back, QPointF(plot.right(), y) + back);
        }
    }
    const double xMin = m_timeAxis->min();
    const double xMax = m_timeAxis->max();
    if (xMax > xMin) {
        for (const QString &label : m_timeAxis->categoriesLabels()) {
            const double x = plot.left() + (m_timeAxis->endValue(label) - xMin) / (xMax - xMin) * plot.width();
            if (x <= plot.left() || x >= plot.right())
                continue;
            painter.drawLine(QPointF(x, plot.bottom()), QPointF(x, plot.bottom()) + back);
            painter.drawLine(QPointF(x, plot.bottom()) + back, QPointF(x, plot.top()) + back);
        }
    }
}

void ChartDepth::paintRibbon(QPainter &painter, const QRectF &plot, std::size_t index, const DepthRow &row)
{
    const QLineSeries &series = *m_series[index];
    const Mapping map{m_timeAxis->min(), m_timeAxis->max(), m_valueAxis->min(), m_valueAxis->max(), plot};
    // Guards the divisions in Mapping.
    if (!(map.xMax > map.xMin) || !(map.yMax > map.yMin))
        return;
    const std::vector<QPointF> edge = frontEdge(series.points(), map);
    if (edge.empty())
        return;
    const QPointF front = m_geometry.offset(row.front);
    const QPointF back = m_geometry.offset(row.back);
    const QColor colour = series.pen().color();
    // Seen from above and to the right: a falling stretch shows its top, a rising one its
    // underside.
    const QColor top = colour.lighter(125);
    const QColor under = colour.darker(125);
    // Faces without outlines (a year's ribbon would turn to hatching); its two edges are
    // drawn afterwards.
    painter.setPen(Qt::NoPen);
    for (std::size_t i = 0; i + 1 < edge.size(); ++i) {
        const QPointF a = edge[i];
        const QPointF b = edge[i + 1];
        // A falling pixel y means a rising value, which shows the underside. A flat stretch keeps
        // the plain colour.
        painter.setBrush(b.y() < a.y() ? under : b.y() > a.y() ? top : colour);
        painter.drawPolygon(QPolygonF({a + front, b + front, b + back, a + back}));
    }
    // One point yields no quads, so without this bar it would show only as a dot.
    if (edge.size() == 1) {
        // A single reading: a short bar across its row.
        painter.setPen(QPen(colour, 3));
        painter.drawLine(edge[0] + front, edge[0] + back);
    }
    QPolygonF line;
    QPolygonF far;
    for (const QPointF &p : edge) {
        line << p + front;
        far << p + back;
    }
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(colour.darker(140), 1));
    painter.drawPolyline(far);
    painter.setPen(QPen(colour.darker(110), 1.5));
    painter.drawPolyline(line);
    MarkerFrame frame;
    // MarkerFrame::of accepts these axes because QCategoryAxis derives from QValueAxis. Markers
    // are drawn with the `front` offset, so they sit on the row's front edge.
    if (m_pointsVisible && m_markers && index < m_markers->readings().size()
        && MarkerFrame::of(m_timeAxis, m_valueAxis, plot, frame)) {
        m_drawnMarkers += PaintReadingMarkers(painter, frame, m_markers->readings()[index], m_markers->image(index, false),
                                              m_markers->image(index, true), front);
    }
}

} // namespace viewer
