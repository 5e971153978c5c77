// The property sections of the widget types, by type name.
//
// The properties panel builds the groups every widget shares itself; what is
// particular to a type comes from that type's section builder, registered
// here under the type's name (the `type` of its record, typeName() of its
// widgets). The panel looks the builder up on every rebuild, so adding a
// type adds one registration and never edits the panel.
//
// Writing a section (see the four in value_display_sections.cpp and
// button_lamp_sections.cpp):
//
//   void build_gauge_section(PropertiesPanel& panel, QFormLayout* form, widgets::HMIWidget* w)
//   {
//       QFormLayout* display = panel._add_group(form, QStringLiteral("Display"));
//       panel._text_row(display, QStringLiteral("Units:"), w, QStringLiteral("units"));
//       ...
//   }
//   default_sections().add(QStringLiteral("Gauge"), build_gauge_section);
//
// - Give every control its value before connecting its signal: building a
//   form writes nothing.
// - Make every change inside panel._apply(fn, kind) (or _apply_to(w, ...)),
//   never before it: the edit path snapshots the record, runs fn, re-renders
//   the widget, copies the change to the other selected widgets of the type
//   as EDIT_RULES says for the kind, and emits properties_changed once.
// - The row helpers of the panel (_text_row, _int_row, _double_row,
//   _check_row, _combo_row, _color_row, _tag_row, _hint_label, the value-list
//   rows of value_list_rows.h) read a record key and write it inside the edit
//   path through the widget's record (widget_record_access.h); a section of a
//   type with its own class may as well set its members inside fn.
// - A handler that runs after a modal prompt (colour dialog, tag picker,
//   input box) checks panel._still_shows(w, generation) before it writes.
// - Per-type hooks the panel calls when a type has them, as Q_INVOKABLE
//   methods without arguments: refresh_labels() after every edit (texts that
//   depend on properties), and the ones a section names (the numeric
//   display's _apply_bg_color() and _sync_blink_timer(), the push button's
//   _apply_shape() and _apply_color()); set_rotation(double) for the types
//   whose frame follows the angle.
//
// Registration happens once at start-up, on the GUI thread, before a panel
// shows a widget; a panel reads its registry only while it rebuilds.
#pragma once

#include <QString>
#include <QStringList>
#include <QStringView>

#include <functional>
#include <utility>
#include <vector>

class QFormLayout;

namespace hmi::widgets {
class HMIWidget;
}

namespace hmi {

class PropertiesPanel;

// Appends the type's groups to `form` (each one full-width row) for the
// widget `w`, which is of the registered type.
using SectionBuilder = std::function<void(PropertiesPanel& panel, QFormLayout* form, widgets::HMIWidget* w)>;

// Whether the panel may keep a type's section for the next widget of the
// type. Kept asks of the builder that every editor shows its value through a
// loader (the panel's record-bound rows, _tag_key_row, value lists, colour
// buttons, or panel._bind) and that every handler reaches the widget through
// panel._target_of(w), so that the rows it makes do not depend on the widget
// beyond what the loaders show.
enum class SectionReuse : bool { Rebuilt, Kept };

class SectionRegistry {
public:
    // Registers the builder of a type, replacing an earlier one.
    void add(const QString& type_name, SectionBuilder builder, SectionReuse reuse = SectionReuse::Rebuilt);
    // The builder of the exact (case-sensitive) type name, or nullptr.
    const SectionBuilder* find(QStringView type_name) const;
    // Rebuilt for a type without a builder.
    SectionReuse reuse(QStringView type_name) const;
    QStringList types() const;

private:
    struct Entry {
        QString name;
        SectionBuilder builder;
        SectionReuse reuse;
    };
    std::vector<Entry> _builders;
};

// The sections of the types this library builds itself (builtin_sections.h
// lists them).
void add_builtin_sections(SectionRegistry& registry);

// The registry a panel uses unless it is given its own: the built-in
// sections, then whatever the widget types register at start-up.
SectionRegistry& default_sections();

}  // namespace hmi
