// The chart page of the viewer: the chart Chart1 with its ten line series and the small
// tool bar of chart commands (zoom, title, 3D, points). It takes a record pass's ChartData
// in one replace per series. Qt Charts draws flat: the 3D switch is kept as state.
#pragma once
#include "viewer/core/chart_series.h"

#include <QColor>
#include <QWidget>
#include <array>
#include <vector>

class QChart;
class QChartView;
class QCheckBox;
class QLineSeries;
class QToolButton;
class QCategoryAxis;
class QValueAxis;

// A colour of the form, 0x00BBGGRR, as a Qt colour.
QColor ColorFromTColor(unsigned tcolor);

// The look of series k (1 to 10).
struct SeriesStyle {
    enum Shape { Rectangle, Circle, Triangle, DownTriangle };
    QColor line;
    QColor pointBrush;   // the line colour, except Series1's red points
    int lineWidth = 1;
    Shape shape = Rectangle;
    int pointSize = 2;   // half the marker's side, as the form gives it
};
SeriesStyle SeriesStyleOf(int k);

class ChartPanel : public QWidget {
    Q_OBJECT
public:
    explicit ChartPanel(QWidget *parent = nullptr);

    QChartView *Chart1 = nullptr;
    std::array<QLineSeries *, ChartSeriesCount> Series{};   // Series1 .. Series10
    QValueAxis *LeftAxis = nullptr;
    // Days since the first reading, labelled with readings' date-time texts.
    QCategoryAxis *BottomAxis = nullptr;
    QToolButton *SpeedButton10 = nullptr;   // zoom in
    QToolButton *SpeedButton5 = nullptr;    // zoom out
    QToolButton *SpeedButton6 = nullptr;    // 100 %
    QToolButton *SpeedButton11 = nullptr;   // chart title
    QCheckBox *Ch3d = nullptr;
    QCheckBox *diaPoints = nullptr;

    QChart *chart() const;

    // The points and axes of a pass, every series replaced at once; undoes any zoom.
    void setChartData(const ChartData &data);
    void clearSeries(int k);   // k = 1 .. 10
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

    void setView3D(bool on);
    bool view3D() const { return m_view3D; }
    int view3DZoom() const { return m_view3DZoom; }

    void setPointsVisible(bool visible);
    bool pointsVisible() const { return m_pointsVisible; }

private:
    QLineSeries *series(int k) const;
    void labelBottomAxis(const ChartData &data);
    // Puts `count` (2 to 4) of the kept labels on the time axis.
    void showBottomLabels(int count);
    // As many labels as the plot's width holds whole (QtCharts cuts a label that does
    // not fit its share of the axis to "...").
    void fitBottomLabels(qreal plotWidth);

    // The readings' date-time texts that may label the time axis, evenly spread over the
    // series with the most points, for 2, 3 and 4 labels.
    std::array<std::vector<ChartPoint>, 5> m_axisLabels;
    int m_labelCount = 0;
    int m_defaultRightMargin = 0;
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
