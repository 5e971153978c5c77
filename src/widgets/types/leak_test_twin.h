// LeakTestTwinWidget ("LeakTestTwinWidget"): a vacuum-decay leak test. Its
// record is the leak twin's configuration (tags, calibration standard, reject
// limit, output tags) that the twin service reads; on screen it shows the
// latest result the service keeps for it: a PASS / FAIL badge, the calibrated
// chamber and part leak rates and the pump-down z-tau.
//
// It takes an entry whenever any value it shows changes, not only the cycle
// count: a hold finished after its pump-down leaves the count as it was, and
// the badge must still show the new verdict.
#pragma once

#include "widgets/types/twin_widget_base.h"

#include <QColor>
#include <QRectF>

#include <optional>

namespace hmi::widgets {

struct LeakTestShown {
    std::optional<bool> pass_fail;
    std::optional<double> leak_chamber;
    std::optional<double> leak_part;
    std::optional<double> z_tau;
    std::int64_t cycle_count = 0;

    bool operator==(const LeakTestShown&) const = default;
};

QColor leak_test_status_color(std::optional<bool> pass_fail);
// "cycle N — no calibration yet", or the rates joined by " · " (%.3g).
QString leak_test_reading(const LeakTestShown& s);
// "pump-down z-tau 3.0σ"; red from 3.0 by the unformatted value.
QString leak_test_z_tau_text(double z_tau);
QColor leak_test_z_tau_color(double z_tau);

struct LeakTestLayout {
    QRectF title;
    int title_pt = 0;
    QRectF badge;
    int badge_pt = 0;
    QRectF caption;
    int caption_pt = 0;
    QRectF reading;
    QRectF z_tau;
    int reading_pt = 0;
};
LeakTestLayout leak_test_layout(double w, double h, int f);

class LeakTestTwinWidget : public TwinWidgetBase {
    Q_OBJECT
public:
    static constexpr QStringView TYPE = u"LeakTestTwinWidget";

    explicit LeakTestTwinWidget(QWidget* parent = nullptr);
    QString typeName() const override { return TYPE.toString(); }
    QSet<QString> all_tags() const override;

    void _pull_latest() override;
    QString _reset_confirm_text() const override;
    void _on_baseline_reset() override;
    void _forget_pulled() override { _last_pulled.reset(); }
    QColor _status_color() const { return leak_test_status_color(_shown.pass_fail); }

    const LeakTestShown& shown() const { return _shown; }

protected:
    void paint_content(QPainter& painter) override;

private:
    // What the last entry taken gave: its signature is everything shown.
    std::optional<LeakTestShown> _last_pulled;
    LeakTestShown _shown;
};

}  // namespace hmi::widgets
