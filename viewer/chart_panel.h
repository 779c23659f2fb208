// The chart page of the viewer: the chart Chart1 with its ten line series and the small
// tool bar of chart commands (zoom, title, 3D, points). It keeps a record pass's readings
// and gives each line series only the points its plot's pixel columns can show, anew on
// every zoom, scroll and resize; the markers of "Points" (ChartMarkers) come from every
// reading in view. Qt Charts draws flat: with 3D on, the panel hides the flat lines and
// draws the box and the ribbons itself (ChartDepth) on the chart's scene.
#pragma once
#include "viewer/chart_markers.h"
#include "viewer/core/chart_series.h"
#include "viewer/core/pixel_columns.h"
#include "viewer/core/time_axis.h"
#include "viewer/series_style.h"

#include <QColor>
#include <QFont>
#include <QMargins>
#include <QWidget>
#include <array>
#include <optional>
#include <vector>

#include "viewer/names.h"

class QChart;
class QChartView;
class QCheckBox;
class QLineSeries;
class QToolButton;
class QCategoryAxis;
class QValueAxis;

namespace viewer {

class ChartDepth;

class ChartPanel : public QWidget {
    Q_OBJECT
public:
    explicit ChartPanel(QWidget *parent = nullptr);

    QChartView *Chart1 = nullptr;
    std::array<QLineSeries *, ChartSeriesCount> Series{};   // Series1 .. Series10
    // Values, labelled at round steps of the visible range.
    QCategoryAxis *LeftAxis = nullptr;
    // Days since the first reading, labelled at round times of the visible range.
    QCategoryAxis *BottomAxis = nullptr;
    QToolButton *SpeedButton10 = nullptr;   // zoom in
    QToolButton *SpeedButton5 = nullptr;    // zoom out
    QToolButton *SpeedButton6 = nullptr;    // 100 %
    QToolButton *SpeedButton11 = nullptr;   // chart title
    QCheckBox *Ch3d = nullptr;
    QCheckBox *diaPoints = nullptr;

    QChart *chart() const;

    // The points and axes of a pass, every series replaced at once; undoes any zoom.
    void setChartData(ChartData data);
    // A pass is about to replace the chart: its lines and markers leave the plot, so that
    // the new view's titles lay out and draw an empty plot, not the former lines. The
    // pass's chart takes their place; when the pass could not read the file at all,
    // restoreLines() brings the former ones back.
    void takeLinesOff();
    void restoreLines();
    void clearSeries(int k);   // k = 1 .. 10
    // The readings of series k in ascending time, all of them; the line series holds
    // those its plot can show.
    const std::vector<ChartPoint> &readings(int k) const;
    void setSeriesTitle(int k, const QString &title);
    QString seriesTitle(int k) const;
    // Active: drawn and listed in the legend.
    void setSeriesActive(int k, bool active);
    bool seriesActive(int k) const;
    void setLegendVisible(bool visible);
    bool legendVisible() const;

    void setTitle(const QString &title);
    QString title() const;
    void setLeftAxisTitle(const QString &title);
    QString leftAxisTitle() const;
    void setBottomAxisTitle(const QString &title);

    // The chart's zoom as a percentage of the unzoomed view (100 after UndoZoom).
    void ZoomPercent(double percent);
    void UndoZoom();
    double zoomLevel() const { return m_zoomLevel; }

    // 3D on: the depth box at 3D zoom 90 %; off: flat at 100 %.
    void setView3D(bool on);
    bool view3D() const { return m_view3D; }
    // The share of the chart the 3D drawing takes (100 to print at full size).
    void setView3DZoom(int percent);
    int view3DZoom() const { return m_view3DZoom; }
    const ChartDepth *depth() const { return m_depth; }

    void setPointsVisible(bool visible);
    bool pointsVisible() const { return m_pointsVisible; }
    const ChartMarkers *markers() const { return m_markers; }

    // The tooltip of series k's line at x: the series, the time and the value of the
    // reading nearest x among all readings; empty when there is none.
    QString readingTip(int k, double x) const;

    // On: the line series hold every reading (a printed page has more columns than the
    // screen); off: what the plot's pixel columns can show.
    void setFullDetail(bool on);

    // The tooltip at a point of the chart view: the whole title over a title that is
    // shortened with "…", else empty.
    QString titleTipAt(const QPoint &viewPoint) const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QLineSeries *series(int k) const;
    // The line series' points for the visible range and the plot's width.
    void reduceSeries(bool force);
    // Round values on the value axis for its visible range and the plot's height.
    void labelLeftAxis();
    // Ticks of the time axis for its visible range and the plot's width; run on every
    // change of either (zoom, scroll, resize, a new pass).
    void labelBottomAxis();
    // Margins: room for the last time label, and in 3D for the depth and the 3D zoom.
    void applyMargins();

    double m_origin = 0;         // date-time number of x = 0
    bool m_anyReading = false;   // without readings the time axis has no labels
    bool m_labelling = false;
    bool m_labellingLeft = false;
    bool m_margining = false;
    bool m_settingData = false;
    bool m_reducing = false;
    bool m_fullDetail = false;
    bool m_linesOff = false;
    ChartMarkers::Readings m_readings;
    PixelColumnReduction m_reduction;
    PlotColumns m_reducedFor;        // the plot of the series' present points
    bool m_reducedFull = false;      // they are every reading
    QMargins m_defaultMargins;
    int m_labelRightMargin = 0;
    // The time axis's last layout and what it was made for: the plot area changes several
    // times a pass, mostly without changing what the labels are.
    struct TimeLabelsFor {
        bool anyReading = false;
        double origin = 0, minX = 0, maxX = 0, pixels = 0;
        QFont font;
        bool operator==(const TimeLabelsFor &) const = default;
    };
    struct TimeLabels {
        std::optional<TimeLabelsFor> madeFor;   // none before the first layout
        TimeAxisLayout layout;
        qreal widest = 0;
    };
    TimeLabels m_timeLabels;
    ChartDepth *m_depth = nullptr;
    ChartMarkers *m_markers = nullptr;
    // The plain texts; the chart holds them escaped.
    QString m_title;
    QString m_leftAxisTitle;
    std::array<QString, ChartSeriesCount> m_seriesTitles;

    double m_zoomLevel = 100.0;
    bool m_view3D = false;
    int m_view3DZoom = 100;
    bool m_pointsVisible = false;
    AxisRange m_left;
    AxisRange m_bottom;
};

} // namespace viewer
