// Pipe ("PipeWidget"): one straight pipe segment, a thick line across its
// frame. While its General Tag is on the pipe takes its flowing colour and
// carries a white dashed line, whose dashes travel the way the conveyor's
// chevrons do (left to right, or top to bottom), one step every 60 ms in Run
// mode. Display only.
#pragma once

#include "core/value.h"
#include "widgets/base/hmi_widget.h"
#include "widgets/types/anim_clock.h"

namespace hmi::widgets {

class PipeWidget : public HMIWidget, public AnimClient {
    Q_OBJECT

public:
    static constexpr QStringView TYPE = u"PipeWidget";
    static constexpr std::chrono::milliseconds TICK{60};
    // The dash pattern (dash 4, gap 6, in dash-pen widths) repeats every 10
    // units; the phase wraps there so the dashes never jump back.
    static constexpr double DASH_PERIOD = 10.0;

    explicit PipeWidget(QWidget* parent = nullptr);

    QString typeName() const override { return TYPE.toString(); }
    Dict to_dict() const override;
    void from_dict(const Dict& d) override;
    // On by the shared on-rule ("1", "true", "on" in any case, else truth).
    void set_value(const Value& value) override;
    void set_edit_mode(bool on) override;
    void _update_fonts() override { update(); }
    void _on_tick() override;

    bool flowing() const { return _flowing; }
    // How far the dashes have travelled along the pipe, in dash-pen widths:
    // 0, 2, 4, 6, 8, then 0 again.
    double dash_offset() const { return _dash_offset; }

    // Record fields, kept as stored.
    Value direction = QStringLiteral("Horizontal");
    Value pipe_width = 10;
    Value color_idle = QStringLiteral("#94a3b8");
    Value color_flowing = QStringLiteral("#2ea8e8");

protected:
    void paint_content(QPainter& painter) override;

private:
    void _sync_timer() { anim_follow(_flowing && !edit_mode()); }

    bool _flowing = false;
    double _dash_offset = 0.0;
};

}  // namespace hmi::widgets
