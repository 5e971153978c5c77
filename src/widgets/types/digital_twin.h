// DigitalTwinWidget ("DigitalTwinWidget"): the health of one vacuum pump. Its
// record is the pump twin's configuration (tags, enable flags, model
// constants, thresholds, output tags) that the twin service reads from the
// saved project; on screen it shows the latest result the service keeps for
// it: a round badge with the fused health index, a trend strip of recent
// cycles and a verdict. It samples and computes nothing: it takes the host's
// entry when the entry's `cycle_count` changes.
#pragma once

#include "widgets/types/twin_widget_base.h"

#include <QColor>
#include <QPointF>
#include <QRectF>

#include <optional>
#include <vector>

namespace hmi::widgets {

inline constexpr QStringView TWIN_COLOR_OK = u"#2a9d8f";
inline constexpr QStringView TWIN_COLOR_WARN = u"#e9c46a";
inline constexpr QStringView TWIN_COLOR_ALARM = u"#e76f51";
inline constexpr QStringView TWIN_COLOR_NONE = u"#b0bcd4";

// The colour of a fused index against the alarm threshold: alarm from the
// threshold, warning from half of it.
QColor twin_status_color(std::optional<double> fused_z, double alarm_sigma);

// Where the parts of a DigitalTwinWidget lie for a widget w × h with font size f.
struct DigitalTwinLayout {
    QRectF title;
    int title_pt = 0;
    QRectF badge;
    int badge_pt = 0;
    QRectF caption;
    int caption_pt = 0;
    QRectF strip;
    QRectF verdict;
    int verdict_pt = 0;
};
DigitalTwinLayout digital_twin_layout(double w, double h, int f);

// The trend line's points in `strip`: oldest at the left edge; the range
// reaches 0 and the alarm threshold. Empty for fewer than two values.
std::vector<QPointF> twin_trend_points(const std::vector<double>& history, double alarm_sigma, const QRectF& strip);

struct DigitalTwinShown {
    std::optional<double> fused_z;
    bool alarm = false;
    QStringList flagged_signals;
    QString diagnosis;
    std::optional<double> forecast_cycles;
    std::vector<double> history;
    std::int64_t cycle_count = 0;
};
QString digital_twin_verdict(const DigitalTwinShown& s);

class DigitalTwinWidget : public TwinWidgetBase {
    Q_OBJECT
public:
    static constexpr QStringView TYPE = u"DigitalTwinWidget";

    explicit DigitalTwinWidget(QWidget* parent = nullptr);
    QString typeName() const override { return TYPE.toString(); }
    QSet<QString> all_tags() const override;

    void _pull_latest() override;
    QString _reset_confirm_text() const override;
    void _on_baseline_reset() override;
    void _forget_pulled() override { _last_pulled_sig.reset(); }
    QColor _status_color() const;

    double alarm_sigma() const;

    const DigitalTwinShown& shown() const { return _shown; }

protected:
    void paint_content(QPainter& painter) override;

private:
    std::optional<std::int64_t> _last_pulled_sig;
    DigitalTwinShown _shown;
};

}  // namespace hmi::widgets
