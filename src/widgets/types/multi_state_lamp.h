// MultiStateLampWidget ("MultiStateLampWidget"): a stack light. A column of
// round lamps in a dark housing, each with its own colour and trigger
// conditions, bound to one tag: a lamp is lit while the tag's value matches
// any of its conditions, and blinks while a matching condition blinks. Several
// lamps may be lit at once; all blinking lamps of a widget share one phase.
// Display only.
//
// A value that leaves every lamp as it was repaints nothing. Code that edits
// `lamps` in place (a trigger, a colour) repaints; the conditions are read
// again at the next paint, and _sync_blink_timer reads them as well.
#pragma once

#include "core/value.h"
#include "project/display_value_rules.h"
#include "project/display_widget_records.h"
#include "widgets/base/hmi_widget.h"
#include "widgets/types/blink_clock.h"

#include <utility>
#include <vector>

namespace hmi::widgets {

class MultiStateLampWidget : public HMIWidget, public BlinkClient {
    Q_OBJECT

public:
    static constexpr QStringView TYPE = u"MultiStateLampWidget";

    explicit MultiStateLampWidget(QWidget* parent = nullptr);

    QString typeName() const override { return TYPE.toString(); }
    Dict to_dict() const override;
    void from_dict(const Dict& d) override;
    void set_value(const Value& value) override;
    bool reports_value_repaints() const override { return true; }
    void set_edit_mode(bool on) override;
    void _update_fonts() override { update(); }

    // Editing (the properties panel). None repaints or resizes.
    Lamp& add_lamp();
    void remove_lamp(int index);
    // The new condition, or nullptr for an index out of range.
    LampCondition* add_condition(int lamp_index);
    void remove_condition(int lamp_index, int cond_index);

    // (matched, blink) of one lamp against the held value.
    std::pair<bool, bool> _lamp_lit(const Lamp& lamp) const;
    bool _any_blinking_lamp_lit() const;
    Q_INVOKABLE void _sync_blink_timer();
    void _on_blink_tick() override;

    const Value& value() const { return _value; }
    bool blinking() const { return blink_running(); }

    // Top to bottom; never empty.
    std::vector<Lamp> lamps;

protected:
    void paint_content(QPainter& painter) override;

private:
    enum class Look : std::uint8_t { Dark, Lit, Blinking };
    // Reads the conditions again and works out every lamp's look.
    void recompile();
    // Every lamp's look for the held value; true when one changed.
    bool update_looks();
    // Blinks while a lamp is lit blinking in Run mode; true when stopping
    // turned the phase back on.
    bool follow_looks();
    void _draw_lamp(QPainter& painter, const QRectF& rect, const QColor& color, bool lit) const;

    Value _value = QString();

    struct Condition {
        MatchTarget target;
        bool blink = false;
    };
    std::vector<std::vector<Condition>> _conditions;  // per lamp
    std::vector<Look> _looks;                          // per lamp
};

}  // namespace hmi::widgets
