// The sections this library builds itself, for the registry's start.
#pragma once

#include <QString>

namespace hmi::widgets {
class TrendChart;
}

namespace hmi {

class SectionRegistry;

// TrendChart: X Axis, Y Axis, Curves.
void add_trend_sections(SectionRegistry& registry);
// The sampling hint under a trend chart's interval and history rows:
// "≈ <shown> shown / <retained> retained @ <interval> ms".
QString _trend_hint_text(const widgets::TrendChart& chart);

// NumericDisplay: Display, Write, Background. Gauge: Display, Color Zones.
void add_value_display_sections(SectionRegistry& registry);
// PushButton: Appearance, Write, Button Color Tag. Indicator: Colors, Lamp.
void add_button_lamp_sections(SectionRegistry& registry);
// StaticLabel: Label, Messages, Write.
void add_label_sections(SectionRegistry& registry);
// MultiStateLampWidget: Lamp States.
void add_multi_state_lamp_sections(SectionRegistry& registry);
// RulerWidget: Ruler. ToggleSwitchWidget: Toggle Switch.
void add_ruler_toggle_sections(SectionRegistry& registry);
// RotarySwitchWidget: Colors, Positions. SliderWidget: Setpoint.
void add_rotary_slider_sections(SectionRegistry& registry);
// Tank, Valve, Motor / Pump, Pipe, Conveyor, Piston and Scale.
void add_equipment_sections(SectionRegistry& registry);
// ComboBoxWidget: Item Text, Items. DateTimeEntryWidget: Date / Time.
void add_entry_widget_sections(SectionRegistry& registry);
// ShapeWidget: Shape. ImageWidget: Image, Tag-Driven Images.
// PIDSymbolWidget: P&ID Symbol.
void add_graphics_sections(SectionRegistry& registry);
// AlarmBannerWidget: Alarm Banner, Alarms.
void add_alarm_banner_sections(SectionRegistry& registry);
// RecipeWidget: Edit Button Access.
void add_recipe_widget_sections(SectionRegistry& registry);
// GridView: Grid Config, Cell Editor.
void add_grid_view_sections(SectionRegistry& registry);
// DigitalTwinWidget and LeakTestTwinWidget: their label, tags, thresholds,
// reset access, calibration, output tags and storage.
void add_twin_sections(SectionRegistry& registry);

}  // namespace hmi
