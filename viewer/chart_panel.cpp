#include "viewer/chart_panel.h"

#include "common/format_settings.h"
#include "viewer/chart_depth.h"
#include "viewer/core/time_axis.h"
#include "viewer/core/value_axis.h"

#include <QBoxLayout>
#include <QCategoryAxis>
#include <QChart>
#include <QChartView>
#include <QCheckBox>
#include <QCoreApplication>
#include <QCursor>
#include <QFontMetricsF>
#include <QGraphicsLayout>
#include <QGraphicsScene>
#include <QLegend>
#include <QLegendMarker>
#include <QLineSeries>
#include <QPainter>
#include <QToolButton>
#include <QHelpEvent>
#include <QToolTip>
#include <QValueAxis>
#include <algorithm>
#include <charconv>
#include <cmath>

#include "viewer/names.h"

namespace viewer {

namespace {

// The plot's size before the chart has been laid out; labels and lines are made anew once
// it is.
constexpr qreal kUnlaidPlotWidth = 600;
constexpr qreal kUnlaidPlotHeight = 400;

void applyRange(QValueAxis *axis, const AxisRange &range)
{
    double minimum = range.minimum;
    double maximum = range.maximum;
    if (!std::isfinite(minimum) || !std::isfinite(maximum) || maximum <= minimum) {
        minimum = std::isfinite(minimum) ? minimum : 0.0;
        maximum = minimum + 1.0;
    }
    axis->setRange(minimum, maximum);
}

// One tick of an axis: its label and its place.
struct AxisTick {
    QString label;
    double at = 0;
};

// Whether the axis holds these ticks already.
bool holdsTicks(QCategoryAxis *axis, const std::vector<AxisTick> &ticks)
{
    const QStringList labels = axis->categoriesLabels();
    if (labels.size() != static_cast<qsizetype>(ticks.size()) || axis->startValue() != axis->min())
        return false;
    for (std::size_t i = 0; i < ticks.size(); ++i) {
        if (labels[qsizetype(i)] != ticks[i].label || axis->endValue(labels[qsizetype(i)]) != ticks[i].at)
            return false;
    }
    return true;
}

// Puts the ticks on the axis in place of its former ones. The same ticks again change
// nothing: new labels lay the chart out anew.
void setTicks(QCategoryAxis *axis, std::vector<AxisTick> ticks)
{
    // A category axis without any category is laid out as if it were not there, and its
    // title lands in the chart's top left corner: an axis without ticks keeps one blank.
    if (ticks.empty())
        ticks.push_back({QStringLiteral(" "), axis->min()});
    if (holdsTicks(axis, ticks))
        return;
    for (const QString &label : axis->categoriesLabels())
        axis->remove(label);
    axis->setStartValue(axis->min());
    for (const AxisTick &tick : ticks)
        axis->append(tick.label, tick.at);
}

}  // namespace

ChartPanel::ChartPanel(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("TabSheet2Panel"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);

    auto *bar = new QHBoxLayout;
    bar->setContentsMargins(4, 2, 4, 0);
    auto button = [this, bar](const char *name, const QString &text, const QString &tip) {
        auto *b = new QToolButton(this);
        b->setObjectName(QString::fromLatin1(name));
        b->setText(text);
        b->setToolTip(tip);
        bar->addWidget(b);
        return b;
    };
    SpeedButton10 = button("SpeedButton10", QStringLiteral("+"), QStringLiteral("Zoom in"));
    SpeedButton5 = button("SpeedButton5", QStringLiteral("-"), QStringLiteral("Zoom out"));
    SpeedButton6 = button("SpeedButton6", QStringLiteral("100 %"), QStringLiteral("100 %"));
    SpeedButton11 = button("SpeedButton11", QStringLiteral("T"), QStringLiteral("Chart title"));
    Ch3d = new QCheckBox(QStringLiteral("  3D"), this);
    Ch3d->setObjectName(QStringLiteral("Ch3d"));
    bar->addWidget(Ch3d);
    diaPoints = new QCheckBox(QStringLiteral(" Points "), this);
    diaPoints->setObjectName(QStringLiteral("diaPoints"));
    bar->addWidget(diaPoints);
    bar->addStretch(1);
    layout->addLayout(bar);

    auto *chart = new QChart;
    chart->setAnimationOptions(QChart::NoAnimation);
    chart->legend()->setVisible(false);
    chart->legend()->setAlignment(Qt::AlignRight);
    chart->setBackgroundRoundness(0);
    QPen frame(Qt::black, 2);
    chart->setPlotAreaBackgroundPen(frame);
    chart->setPlotAreaBackgroundVisible(true);

    LeftAxis = new QCategoryAxis(chart);
    LeftAxis->setLabelsPosition(QCategoryAxis::AxisLabelsPositionOnValue);
    BottomAxis = new QCategoryAxis(chart);
    BottomAxis->setLabelsPosition(QCategoryAxis::AxisLabelsPositionOnValue);
    chart->addAxis(LeftAxis, Qt::AlignLeft);
    chart->addAxis(BottomAxis, Qt::AlignBottom);
    for (int k = 1; k <= ChartSeriesCount; ++k) {
        auto *s = new QLineSeries(chart);
        s->setObjectName(QStringLiteral("Series%1").arg(k));
        s->setName(QStringLiteral("Series%1").arg(k));
        m_seriesTitles[std::size_t(k - 1)] = s->name();
        const SeriesStyle style = SeriesStyleOf(k);
        QPen pen(style.line, style.lineWidth);
        s->setPen(pen);
        s->setPointsVisible(false);
        chart->addSeries(s);
        s->attachAxis(BottomAxis);
        s->attachAxis(LeftAxis);
        Series[k - 1] = s;
        // The line may be drawn from a few of the readings; the tooltip names the reading
        // under the pointer among all of them.
        connect(s, &QXYSeries::hovered, this, [this, k](const QPointF &point, bool over) {
            const QString tip = over && !m_view3D ? readingTip(k, point.x()) : QString();
            if (tip.isEmpty())
                QToolTip::hideText();
            else
                QToolTip::showText(QCursor::pos(), tip, Chart1);
        });
    }
    LeftAxis->setRange(0, 1);
    BottomAxis->setRange(0, 1);

    m_defaultMargins = chart->margins();
    m_markers = new ChartMarkers(chart, LeftAxis, BottomAxis, std::vector<QLineSeries *>(Series.begin(), Series.end()),
                                 &m_readings);
    m_depth = new ChartDepth(chart, LeftAxis, BottomAxis, std::vector<QLineSeries *>(Series.begin(), Series.end()),
                             m_markers);
    // Above the plot's background and grid, below the axes: the axes stand in front.
    m_depth->setZValue(2.5);
    m_depth->setVisible(false);
    // Above the lines, below the legend.
    m_markers->setZValue(4.5);
    m_markers->setVisible(false);
    connect(chart, &QChart::plotAreaChanged, this, [this]() {
        labelLeftAxis();
        labelBottomAxis();
        reduceSeries(false);
        m_depth->update();
        m_markers->plotChanged();
    });
    // The depth follows the chart's size, also when a print gives it the page's.
    connect(chart, &QGraphicsWidget::geometryChanged, this, [this]() { applyMargins(); });
    // Zooming and scrolling change the visible range: the labels follow it.
    connect(BottomAxis, &QValueAxis::rangeChanged, this, [this]() {
        labelBottomAxis();
        reduceSeries(false);
        m_depth->update();
        m_markers->update();
    });
    connect(LeftAxis, &QValueAxis::rangeChanged, this, [this]() {
        labelLeftAxis();
        m_depth->update();
        m_markers->update();
    });

    Chart1 = new QChartView(chart, this);
    Chart1->setObjectName(QStringLiteral("Chart1"));
    Chart1->setRenderHint(QPainter::Antialiasing, false);
    Chart1->viewport()->installEventFilter(this);
    layout->addWidget(Chart1, 1);
}

QString ChartPanel::titleTipAt(const QPoint &viewPoint) const
{
    const QChart *c = chart();
    if (m_title.isEmpty())
        return QString();
    // The title stands above the plot; Qt Charts shortens it to the chart's width less
    // its margins.
    const QPointF at = c->mapFromScene(Chart1->mapToScene(viewPoint));
    if (at.y() >= c->plotArea().top() || at.y() < 0)
        return QString();
    const qreal room = c->size().width() - c->margins().left() - c->margins().right();
    if (QFontMetricsF(c->titleFont()).horizontalAdvance(m_title) <= room)
        return QString();
    return m_title;
}

bool ChartPanel::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == Chart1->viewport() && event->type() == QEvent::ToolTip) {
        const auto *help = static_cast<QHelpEvent *>(event);
        const QString tip = titleTipAt(help->pos());
        if (!tip.isEmpty()) {
            QToolTip::showText(help->globalPos(), tip, Chart1);
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

QChart *ChartPanel::chart() const
{
    return Chart1->chart();
}

QLineSeries *ChartPanel::series(int k) const
{
    return k >= 1 && k <= ChartSeriesCount ? Series[k - 1] : nullptr;
}

const std::vector<ChartPoint> &ChartPanel::readings(int k) const
{
    static const std::vector<ChartPoint> none;
    return series(k) ? m_readings[std::size_t(k - 1)] : none;
}

void ChartPanel::setChartData(ChartData data)
{
    // A pass changes nearly every item of the chart's scene. The view ignores the single
    // changes and is drawn whole once afterwards; the scene takes its queued updates
    // before the view listens again, or they would draw the chart a second time.
    Chart1->setUpdatesEnabled(false);
    // Every change of an axis or of the margins lays the series out again: they are emptied
    // first and filled last, once the axes and the plot stand.
    m_settingData = true;
    m_linesOff = false;
    m_markers->setVisible(m_pointsVisible && !m_view3D);
    for (int k = 1; k <= ChartSeriesCount; ++k) {
        clearSeries(k);
        std::vector<ChartPoint> &readings = m_readings[std::size_t(k - 1)];
        readings = std::move(data.series[std::size_t(k - 1)].points);
        SortByX(readings);
    }
    m_origin = data.first;
    m_anyReading = data.anyReading;
    m_left = data.left;
    m_bottom = data.bottom;
    UndoZoom();
    labelLeftAxis();
    labelBottomAxis();
    setLegendVisible(data.legendVisible);
    // New labels, margins or legend entries move the plot area; a chart that has a size
    // lays itself out now, while the series are empty, not after they hold their points.
    if (QGraphicsLayout *layout = chart()->layout(); layout && chart()->plotArea().width() > 1) {
        // The labels of a new plot area may ask for another layout, until the plot stands.
        QRectF plot;
        for (int round = 0; round < 4 && chart()->plotArea() != plot; ++round) {
            plot = chart()->plotArea();
            layout->activate();
            QCoreApplication::sendPostedEvents(chart(), QEvent::LayoutRequest);
        }
    }
    m_settingData = false;
    reduceSeries(true);
    m_depth->update();
    m_markers->update();
    QGraphicsScene *scene = chart()->scene();
    if (scene && Chart1->isVisible())
        QCoreApplication::sendPostedEvents(scene, QEvent::MetaCall);
    Chart1->setUpdatesEnabled(true);
}

void ChartPanel::takeLinesOff()
{
    m_linesOff = true;
    m_markers->setVisible(false);
    for (QLineSeries *s : Series) {
        if (s->count() > 0)
            s->clear();
    }
}

void ChartPanel::restoreLines()
{
    if (!m_linesOff)
        return;
    m_linesOff = false;
    m_markers->setVisible(m_pointsVisible && !m_view3D);
    reduceSeries(true);
}

void ChartPanel::reduceSeries(bool force)
{
    if (m_settingData || m_reducing || m_linesOff)
        return;
    const QRectF plot = chart()->plotArea();
    // Pixel columns of the screen: a high-resolution screen has more of them.
    const qreal ratio = Chart1 ? Chart1->devicePixelRatioF() : 1.0;
    PlotColumns columns;
    columns.xMin = BottomAxis->min();
    columns.xMax = BottomAxis->max();
    columns.left = plot.left() * ratio;
    columns.width = (plot.width() > 1 ? plot.width() : kUnlaidPlotWidth) * ratio;
    const bool unchanged = m_fullDetail ? m_reducedFull : !m_reducedFull && columns == m_reducedFor;
    if (unchanged && !force)
        return;
    m_reducing = true;
    m_reducedFor = columns;
    m_reducedFull = m_fullDetail;
    for (int k = 1; k <= ChartSeriesCount; ++k) {
        QLineSeries *s = series(k);
        const std::vector<ChartPoint> &points = m_readings[std::size_t(k - 1)];
        QList<QPointF> list;
        if (m_fullDetail) {
            list.reserve(static_cast<qsizetype>(points.size()));
            for (const ChartPoint &p : points) {
                if (std::isfinite(p.y))
                    list.append(QPointF(p.x, p.y));
            }
        } else {
            const std::vector<std::size_t> &kept = m_reduction.reduce(points, columns);
            list.reserve(static_cast<qsizetype>(kept.size()));
            for (std::size_t i : kept)
                list.append(QPointF(points[i].x, points[i].y));
        }
        if (list.isEmpty() && s->count() == 0)
            continue;
        s->replace(list);
    }
    m_reducing = false;
}

QString ChartPanel::readingTip(int k, double x) const
{
    const std::vector<ChartPoint> &points = readings(k);
    const std::size_t i = NearestByX(points, x);
    if (i >= points.size())
        return QString();
    // The passes read values in single precision: the shortest text that reads back as
    // that value, not the digits of its double.
    char digits[32];
    const auto end = std::to_chars(digits, digits + sizeof digits, static_cast<float>(points[i].y)).ptr;
    QString value = QString::fromLatin1(digits, end - digits);
    value.replace(QLatin1Char('.'), AppFormat().DecimalSeparator);
    return seriesTitle(k) + QLatin1Char('\n') + points[i].label + QStringLiteral("   ") + value;
}

void ChartPanel::setFullDetail(bool on)
{
    m_fullDetail = on;
    reduceSeries(false);
}

void ChartPanel::labelLeftAxis()
{
    if (m_labellingLeft)
        return;
    m_labellingLeft = true;
    const QFontMetricsF metrics(LeftAxis->labelsFont());
    ValueAxisRoom room;
    const qreal plotHeight = chart()->plotArea().height();
    room.pixels = plotHeight > 1 ? plotHeight : kUnlaidPlotHeight;
    room.labelHeight = metrics.height();
    // A label's height between two labels: they read as a scale, not as a column of text.
    room.gap = metrics.height();
    const ValueAxisLayout layout = LayoutValueAxis(LeftAxis->min(), LeftAxis->max(), room);
    std::vector<AxisTick> ticks;
    for (double tick : layout.ticks)
        ticks.push_back({ValueTickText(tick, layout.decimals, AppFormat().DecimalSeparator), tick});
    setTicks(LeftAxis, std::move(ticks));
    m_labellingLeft = false;
}

void ChartPanel::labelBottomAxis()
{
    // Changing the labels and the margin lays the chart out anew, which calls back here.
    if (m_labelling)
        return;
    m_labelling = true;
    const QFont font = BottomAxis->labelsFont();
    const QFontMetricsF metrics(font);
    TimeAxisRoom room;
    const qreal plotWidth = chart()->plotArea().width();
    room.pixels = plotWidth > 1 ? plotWidth : kUnlaidPlotWidth;
    room.gap = 2 * metrics.averageCharWidth();
    room.lineWidth = [&metrics](const QString &line) { return metrics.horizontalAdvance(line); };
    TimeLabels &labels = m_timeLabels;
    const TimeLabelsFor wanted{m_anyReading, m_origin, BottomAxis->min(), BottomAxis->max(), room.pixels, font};
    if (labels.madeFor != wanted) {
        labels.madeFor = wanted;
        labels.layout = m_anyReading ? LayoutTimeAxis(m_origin, BottomAxis->min(), BottomAxis->max(), room)
                                     : TimeAxisLayout();
        labels.widest = 0;
        for (const TimeTick &tick : labels.layout.ticks) {
            for (const QString &line : tick.lines)
                labels.widest = std::max(labels.widest, metrics.horizontalAdvance(line));
        }
    }
    const TimeAxisLayout &layout = labels.layout;
    const qreal widest = labels.widest;
    std::vector<AxisTick> ticks;
    for (const TimeTick &tick : layout.ticks) {
        // Date above time: a whole date-time text is too wide for a narrow chart.
        QStringList lines;
        for (const QString &line : tick.lines)
            lines << line.toHtmlEscaped();
        ticks.push_back({lines.join(QLatin1String("<br>")), tick.x});
    }
    setTicks(BottomAxis, std::move(ticks));
    // A label on a tick near the plot's right edge stands half beyond it: the chart keeps
    // room for that half, or the view cuts it off.
    const int labelRight = int(std::ceil(widest / 2 + metrics.averageCharWidth()));
    if (labelRight != m_labelRightMargin) {
        m_labelRightMargin = labelRight;
        applyMargins();
    }
    m_depth->update();
    m_labelling = false;
}

void ChartPanel::applyMargins()
{
    if (m_margining)
        return;
    m_margining = true;
    QMargins margins = m_defaultMargins;
    margins.setRight(std::max(margins.right(), m_labelRightMargin));
    if (chart()->margins() != margins)
        chart()->setMargins(margins);
    // The box stands inside the plot area the chart lays out for a flat chart: its back
    // wall then never covers the title or the legend. The 3D zoom shrinks it further.
    chart()->setPlotArea(QRectF());
    if (m_view3D) {
        if (chart()->layout()) {
            chart()->layout()->invalidate();
            chart()->layout()->activate();
        }
        const QRectF flat = chart()->plotArea();
        const double extent = ChartDepthExtent(flat.width(), flat.height());
        const double wide = flat.width() * (100 - m_view3DZoom) / 200.0;
        const double high = flat.height() * (100 - m_view3DZoom) / 200.0;
        const QRectF front = flat.adjusted(wide, extent + high, -extent - wide, -high);
        m_depth->setExtent(extent);
        if (front.width() > 1 && front.height() > 1)
            chart()->setPlotArea(front);
    }
    m_margining = false;
}

void ChartPanel::clearSeries(int k)
{
    if (QLineSeries *s = series(k)) {
        m_readings[std::size_t(k - 1)].clear();
        s->clear();
        m_markers->update();
    }
}

// QtCharts shows titles, legend entries and axis titles as rich text: a name holding "<" or
// "&" (a tag, an entity) would lose characters or change the look. The chart gets them
// escaped; the panel keeps the plain texts.
void ChartPanel::setSeriesTitle(int k, const QString &title)
{
    if (QLineSeries *s = series(k)) {
        m_seriesTitles[std::size_t(k - 1)] = title;
        s->setName(title.toHtmlEscaped());
    }
}

QString ChartPanel::seriesTitle(int k) const
{
    return series(k) ? m_seriesTitles[std::size_t(k - 1)] : QString();
}

void ChartPanel::setSeriesActive(int k, bool active)
{
    QLineSeries *s = series(k);
    if (!s)
        return;
    s->setVisible(active);
    for (QLegendMarker *marker : chart()->legend()->markers(s))
        marker->setVisible(active);
    m_depth->update();
}

bool ChartPanel::seriesActive(int k) const
{
    QLineSeries *s = series(k);
    return s && s->isVisible();
}

void ChartPanel::setLegendVisible(bool visible)
{
    if (chart()->legend()->isVisible() == visible)
        return;
    chart()->legend()->setVisible(visible);
    if (m_view3D)
        applyMargins();
}

bool ChartPanel::legendVisible() const
{
    return chart()->legend()->isVisible();
}

void ChartPanel::setTitle(const QString &title)
{
    m_title = title;
    chart()->setTitle(title.toHtmlEscaped());
    if (m_view3D)
        applyMargins();
}

QString ChartPanel::title() const
{
    return m_title;
}

void ChartPanel::setLeftAxisTitle(const QString &title)
{
    m_leftAxisTitle = title;
    LeftAxis->setTitleText(title.toHtmlEscaped());
}

QString ChartPanel::leftAxisTitle() const
{
    return m_leftAxisTitle;
}

void ChartPanel::setBottomAxisTitle(const QString &title)
{
    BottomAxis->setTitleText(title.toHtmlEscaped());
}

void ChartPanel::ZoomPercent(double percent)
{
    if (!(percent > 0) || !std::isfinite(percent))
        return;
    chart()->zoom(percent / 100.0);
    m_zoomLevel = m_zoomLevel * percent / 100.0;
    // 120 % and then 100/1.2 % is the former scale; keep the level exact at 100.
    if (std::abs(m_zoomLevel - 100.0) < 1e-9)
        m_zoomLevel = 100.0;
}

void ChartPanel::UndoZoom()
{
    chart()->zoomReset();
    applyRange(LeftAxis, m_left);
    applyRange(BottomAxis, m_bottom);
    m_zoomLevel = 100.0;
}

void ChartPanel::setView3D(bool on)
{
    m_view3D = on;
    m_view3DZoom = on ? 90 : 100;
    // The flat lines, their grid and the flat plot make way for the box; the legend keeps
    // listing the series.
    for (QLineSeries *s : Series)
        s->setOpacity(on ? 0.0 : 1.0);
    m_markers->setVisible(m_pointsVisible && !on && !m_linesOff);
    LeftAxis->setGridLineVisible(!on);
    BottomAxis->setGridLineVisible(!on);
    chart()->setPlotAreaBackgroundVisible(!on);
    m_depth->setVisible(on);
    applyMargins();
    m_depth->update();
}

void ChartPanel::setView3DZoom(int percent)
{
    m_view3DZoom = std::clamp(percent, 10, 100);
    applyMargins();
}

void ChartPanel::setPointsVisible(bool visible)
{
    m_pointsVisible = visible;
    // The flat chart's markers come from the readings, the 3D ones from the ribbons.
    m_markers->setVisible(visible && !m_view3D && !m_linesOff);
    m_depth->setPointsVisible(visible);
}

} // namespace viewer
