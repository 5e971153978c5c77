// The sections this library builds itself, for the registry's start.
#pragma once

namespace hmi {

class SectionRegistry;

// NumericDisplay: Display, Write, Background. Gauge: Display, Color Zones.
void add_value_display_sections(SectionRegistry& registry);
// PushButton: Appearance, Write, Button Color Tag. Indicator: Colors, Lamp.
void add_button_lamp_sections(SectionRegistry& registry);
// Tank, Valve, Motor / Pump, Pipe, Conveyor, Piston and Scale.
void add_equipment_sections(SectionRegistry& registry);
// ComboBoxWidget: Item Text, Items. DateTimeEntryWidget: Date / Time.
void add_entry_widget_sections(SectionRegistry& registry);

}  // namespace hmi
