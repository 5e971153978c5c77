// Pipe ("PipeWidget"): one straight pipe segment, a thick line across its
// frame. While its General Tag is on the pipe takes its flowing colour and
// carries a white dashed line, whose dashes travel the way the conveyor's
// chevrons do (left to right, or top to bottom), one step every 60 ms in Run
// mode. Display only.
#pragma once

#include "core/value.h"
#include "widgets/base/hmi_widget.h"
#include "widgets/types/equipment_common.h"

namespace hmi::widgets {

class PipeWidget : public OnOffAnimatedWidget {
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

    bool flowing() const { return _on; }
    // How far the dashes have travelled along the pipe, in dash-pen widths:
    // 0, 2, 4, 6, 8, then 0 again.
    double dash_offset() const { return _phase; }

    // Record fields, kept as stored.
    Value direction = QStringLiteral("Horizontal");
    Value pipe_width = 10;
    Value color_idle = QStringLiteral("#94a3b8");
    Value color_flowing = QStringLiteral("#2ea8e8");

protected:
    void paint_content(QPainter& painter) override;

};

}  // namespace hmi::widgets
