// The 3D look of the viewer's chart: a box of back wall, left wall and floor behind the
// plot, each series a ribbon in a depth row of its own, drawn on the chart's own scene so
// that zooming and printing take it along. The chart panel shows it while "3D" is ticked.
#pragma once
#include <QGraphicsItem>
#include <QPointF>
#include <vector>

#include "viewer/names.h"

class QCategoryAxis;
class QChart;
class QLineSeries;

namespace viewer {

class ChartMarkers;

// The oblique projection of the box: a point of the plot's front face moves by
// depth * (1, -1) * extent when it goes back by `depth` (0 = front face, 1 = back wall).
struct DepthGeometry {
    double extent = 0;   // pixels the back wall stands right of and above the front face
    QPointF offset(double depth) const { return QPointF(depth * extent, -depth * extent); }
};

// The depth the box gets within a flat plot area of this size: 15 % of its smaller side.
double ChartDepthExtent(double plotWidth, double plotHeight);

// The ribbon rows of the series, front to back: row r spans depths [r / n, (r + 1) / n]
// less a small gap on each side. n is at least 1.
struct DepthRow {
    double front = 0;
    double back = 0;
};
DepthRow DepthRowOf(int row, int rows);

class ChartDepth : public QGraphicsItem {
public:
    // `markers` gives the readings and marker images of the flat chart's "Points".
    ChartDepth(QChart *chart, QCategoryAxis *valueAxis, QCategoryAxis *timeAxis,
               std::vector<QLineSeries *> series, const ChartMarkers *markers);

    QRectF boundingRect() const override;
    void paint(QPainter *painter, const QStyleOptionGraphicsItem *option, QWidget *widget) override;

    void setExtent(double extent);
    double extent() const { return m_geometry.extent; }
    // Markers on the ribbons' front edges: one for every reading in view, as on the flat
    // chart, the one after a pause in silver.
    void setPointsVisible(bool visible);
    // How many markers the last paint drew.
    int drawnMarkers() const { return m_drawnMarkers; }

private:
    void paintBox(QPainter &painter, const QRectF &plot) const;
    void paintRibbon(QPainter &painter, const QRectF &plot, std::size_t series, const DepthRow &row);

    QChart *m_chart;
    QCategoryAxis *m_valueAxis;
    QCategoryAxis *m_timeAxis;
    std::vector<QLineSeries *> m_series;
    DepthGeometry m_geometry;
    const ChartMarkers *m_markers;
    bool m_pointsVisible = false;
    int m_drawnMarkers = 0;
};

} // namespace viewer
