// What the process equipment widgets share.
#pragma once

#include "core/value.h"
#include "widgets/base/hmi_widget.h"
#include "widgets/types/anim_clock.h"

namespace hmi::widgets {

// A stored pixel width as painted: its number when it has a finite one (a
// loaded record may hold anything), else `def`; never below `min`.
double stored_width(const Value& v, double def, double min);

// Whether a stored direction lays the item out top to bottom: only the exact
// text "Vertical" does.
bool is_vertical(const Value& direction);

// A widget that is on or off by its General Tag (the shared on-rule: "1",
// "true", "on" in any case, else the value's truth) and, while on in Run
// mode, moves a phase by `step` every tick, wrapping at `period`. The phase
// is never reset, so a stopped animation resumes where it stood. The
// conveyor and the pipe are such widgets.
class OnOffAnimatedWidget : public HMIWidget, public AnimClient {
public:
    void set_value(const Value& value) override;
    void set_edit_mode(bool on) override;
    void _update_fonts() override { update(); }
    void _on_tick() override;

protected:
    OnOffAnimatedWidget(QWidget* parent, std::chrono::milliseconds interval, double step, double period)
        : HMIWidget(parent), AnimClient(interval), _step(step), _period(period)
    {
    }

    bool _on = false;
    double _phase = 0.0;

private:
    void _sync_timer() { anim_follow(_on && !edit_mode()); }

    double _step;
    double _period;
};

}  // namespace hmi::widgets
