// The widget types this library builds, put into the widget registry in
// place of their placeholders.
#pragma once

namespace hmi::widgets {

// Registers every built widget type with the widget registry. Called once
// where the application assembles itself, before any screen is loaded.
void register_widget_types();

}  // namespace hmi::widgets
