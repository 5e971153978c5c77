// The two hand-painted chart panels of the Twin Charts widget. A history
// panel plots value series against the cycle index (one value per recorded
// cycle, oldest first) with optional dashed reference lines and a dotted
// marker; a curve panel overlays, for one phase of a cycle, the OK-part
// baseline band (mean ± one deviation, dashed mean), the calibration
// standard's curve (dashed) and the latest part's curve (solid), against
// phase progress 0 to 1.
//
// What a paint draws is a plan computed from the panel's data and size by a
// pure function (range, mapped points, texts), so it can be checked without
// pixels; the panels hold their data and the plan of their last paint, made
// again when the data or the size changes (no picture of the chart is kept). Values that are not finite are gaps: they neither set
// the range nor get drawn.
#pragma once

#include <QColor>
#include <QImage>
#include <QLine>
#include <QLineF>
#include <QPolygonF>
#include <QRectF>
#include <QString>
#include <QWidget>

#include <optional>
#include <vector>

class QPainter;

namespace hmi::widgets {

inline constexpr QStringView TWIN_CHART_GRID = u"#dce8f0";
inline constexpr QStringView TWIN_CHART_AXIS_TEXT = u"#6680aa";

// One series of a history panel: its value per cycle index (no value: a
// gap), the colour of its points, reference line and legend text, its legend
// text, "line" to join its points (anything else draws dots) and the value
// of its reference line.
struct HistorySeries {
    std::vector<std::optional<double>> values;
    QString color;
    QString label;
    QString style;
    std::optional<double> ref;

    // Not-a-number equals itself here: a panel compares what it holds with
    // what a refresh hands it, and a stored NaN must not repaint it forever.
    bool operator==(const HistorySeries& other) const;
};

// A text of a plan in its rectangle with its alignment flags.
struct PlanText {
    QRectF rect;
    int flags = 0;
    QString text;
    QColor color;
};

struct HistorySeriesPlan {
    QColor color;
    bool line = false;
    std::vector<QLine> segments;  // "line": one per pair of neighbouring points, gaps bridged
    std::vector<QPoint> dots;     // otherwise (or a single point)
};

struct HistoryPlan {
    QRectF title;
    QRectF plot;
    bool no_data = true;  // only the title and "no data yet" are drawn
    double lo = 0.0;      // the padded range
    double hi = 0.0;
    int n = 0;            // the longest series' length
    std::vector<PlanText> axis_texts;  // hi, lo, "cycle 0 - N"
    std::optional<QLine> marker;
    std::vector<std::pair<QLine, QColor>> refs;
    std::vector<HistorySeriesPlan> series;
    std::vector<PlanText> legend;
};

// The plan of a history panel w × h showing `series` with the marker at
// cycle `vline_x` (none: no marker).
HistoryPlan history_plan(const std::vector<HistorySeries>& series, std::optional<int> vline_x, double w, double h);
void paint_history_plan(QPainter& painter, const QString& title, const HistoryPlan& plan);
// The series of a plan alone: one drawLine per segment, one drawPoint per dot.
void paint_history_series(QPainter& painter, const std::vector<HistorySeriesPlan>& series);

// The four curves of one phase, one value per bin; an empty list is none.
struct PhaseCurves {
    std::vector<double> baseline_mean;
    std::vector<double> baseline_std;
    std::vector<double> calibration;
    std::vector<double> latest;

    // As for HistorySeries: not-a-number equals itself.
    bool operator==(const PhaseCurves& other) const;
};

struct CurvePlan {
    QRectF title;
    QRectF plot;
    bool no_data = true;  // the title, the frame and "no data yet"
    double lo = 0.0;
    double hi = 0.0;
    std::vector<PlanText> axis_texts;  // hi, lo, "phase progress"
    QPolygonF band;                    // upper edge, then the lower edge reversed
    std::vector<QLineF> mean_line;
    std::vector<QLine> calibration;
    std::vector<QLine> latest;
};

CurvePlan curve_plan(const PhaseCurves& curves, double w, double h);
void paint_curve_plan(QPainter& painter, const QString& title, const CurvePlan& plan);

// A panel's style-sheet ground, painted by its style once per size, state
// and palette and then copied: the style's rule lookup costs more than the
// chart. Only a ground whose every pixel is opaque is kept (copying it then
// gives the very pixels the style paints); any other is painted each time.
// A ground of one colour inside a one-pixel frame of another (what a plain
// background and a solid border give) is filled instead of copied.
class PanelGround {
public:
    void paint(QWidget& widget, QPainter& painter);
    void reset() { image_ = QImage(); key_valid_ = false; }
    // Drops the kept ground when the widget's style or palette changed.
    void note_change(const QEvent& event);

private:
    QImage image_;
    bool key_valid_ = false;
    bool opaque_ = false;
    bool plain_ = false;
    QRgb inside_ = 0;
    QRgb frame_ = 0;
    QSize size_;
    qreal dpr_ = 0;
    int state_ = 0;
    int direction_ = 0;
    qint64 palette_key_ = 0;
};

// The history panel: keeps the series last handed to it and paints them.
class HistoryPanel : public QWidget {
    Q_OBJECT
public:
    explicit HistoryPanel(const QString& title, QWidget* parent = nullptr);

    // Replaces the series and the marker; a repaint is requested only when
    // they differ from what the panel holds.
    void set_series(std::vector<HistorySeries> series, std::optional<int> vline_x = std::nullopt);

    QString title;
    const std::vector<HistorySeries>& series() const { return series_; }
    std::optional<int> vline_x() const { return vline_x_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    std::vector<HistorySeries> series_;
    std::optional<int> vline_x_;
    // The plan of the last paint, kept until the data or the size changes.
    std::optional<HistoryPlan> plan_;
    QSize plan_size_;
    PanelGround ground_;
};

// The curve panel of one phase.
class CurvePanel : public QWidget {
    Q_OBJECT
public:
    explicit CurvePanel(const QString& title, QWidget* parent = nullptr);

    // Replaces all four curves; a repaint is requested only when they changed.
    void set_curves(PhaseCurves curves);

    QString title;
    const PhaseCurves& curves() const { return curves_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    PhaseCurves curves_;
    std::optional<CurvePlan> plan_;
    QSize plan_size_;
    PanelGround ground_;
};

}  // namespace hmi::widgets
