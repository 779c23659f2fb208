// The markers of the flat chart ("Points"): one for every reading in view, of every active
// series, drawn on the chart's scene above the lines. The lines themselves are drawn from
// fewer points (PixelColumnReduction), so the markers come from the readings, not from
// the series. A reading after a pause of a day or more is marked in silver.
#pragma once
#include "viewer/core/chart_series.h"

#include <QGraphicsItem>
#include <QImage>
#include <QPointF>
#include <QRectF>
#include <array>
#include <vector>

#include "viewer/names.h"

class QAbstractAxis;
class QChart;
class QLineSeries;

namespace viewer {

struct SeriesStyle;

// A marker of the series' shape, a side of 2 x pointSize + 1 pixels (the form's sizes are
// half-widths): in the series' colour, or silver for a reading after a pause.
QImage ChartMarkerImage(const SeriesStyle &style, bool gap);

// The axes' ranges and the plot they are drawn on.
struct MarkerFrame {
    QRectF plot;
    double xMin = 0, xMax = 0, yMin = 0, yMax = 0;
    // A frame of the axes' present ranges; false when they have no width or height.
    static bool of(const QAbstractAxis *timeAxis, const QAbstractAxis *valueAxis, const QRectF &plot, MarkerFrame &out);
};

// Draws a marker for every reading of `points` (ascending x) that lies in the frame, moved
// by `offset`; a reading after a pause gets `gapImage`, drawn after the others so that none
// hides it. A reading on the pixel of an earlier one of its kind is not drawn again.
// Returns how many markers were drawn.
int PaintReadingMarkers(QPainter &painter, const MarkerFrame &frame, const std::vector<ChartPoint> &points,
                        const QImage &image, const QImage &gapImage, QPointF offset = QPointF());

class ChartMarkers : public QGraphicsItem {
public:
    using Readings = std::array<std::vector<ChartPoint>, ChartSeriesCount>;

    // `readings` are the panel's, series by series in ascending x.
    ChartMarkers(QChart *chart, QAbstractAxis *valueAxis, QAbstractAxis *timeAxis, std::vector<QLineSeries *> series,
                 const Readings *readings);

    // The plot moved or changed its size.
    void plotChanged();

    QRectF boundingRect() const override;
    void paint(QPainter *painter, const QStyleOptionGraphicsItem *option, QWidget *widget) override;

    // How many markers the last paint drew (a reading that falls on the pixel of the
    // series' previous marker is not drawn twice).
    int drawnCount() const { return m_drawn; }

    // What the 3D ribbons mark their front edges with: the same readings and images.
    const Readings &readings() const { return *m_readings; }
    const QImage &image(std::size_t series, bool gap) const { return gap ? m_gapImages[series] : m_images[series]; }

private:
    QChart *m_chart;
    QAbstractAxis *m_valueAxis;
    QAbstractAxis *m_timeAxis;
    std::vector<QLineSeries *> m_series;
    const Readings *m_readings;
    std::array<QImage, ChartSeriesCount> m_images;
    std::array<QImage, ChartSeriesCount> m_gapImages;
    int m_drawn = 0;
};

} // namespace viewer
