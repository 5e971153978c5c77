// The widget tag field table: every place of a widget record (WidgetDict)
// that holds a tag name, with the label a reference shows for it and whether
// the widget writes the tag through it.
//
// It is the one list of those places: the cross reference's find and rename,
// the delete-safety scan and the exchange bundles' tag listing all walk it, so
// a tag is found exactly where a rename rewrites it. A widget type that gains
// a tag key adds it here (the coverage test over the default records fails
// until it does).
//
// It sits beside the widget record tables (not in a feature) because the
// bundles and the cross reference both read it and features never link each
// other.
#pragma once

#include "core/value.h"

#include <QString>
#include <QStringList>
#include <QStringView>

#include <array>
#include <cstdint>
#include <vector>

namespace hmi {

// Whether a widget writes the tag a field holds.
enum class TagWrite : std::uint8_t {
    Never,
    Always,
    // `tag_name`: by the widget's type (widget_tag_name_writes).
    ByType,
};

struct WidgetTagField {
    QStringView key;
    TagWrite write;
};

// The single-tag keys of a widget record, in walk order. Their hit label is
// the key itself. After them come the tag keys of list entries: `curves` and
// `bars` (`tag_name`), `alarms` (`tag`), `teach_programs` (`result_tag`,
// `score_tag`, then their `regions`' `score_tag`, `match_tag`), `cells` (rows
// of cells: `tag_name`, `color_tag`, `bg_color_tag`) and `profiles` (a recipe
// widget's `unique_tag`).
extern const std::array<WidgetTagField, 48> WIDGET_TAG_FIELDS;

// The widget types whose `tag_name` is written in Run mode.
extern const std::array<QStringView, 8> WRITE_CAPABLE_WIDGET_TYPES;

// Whether the widget writes its `tag_name`: a write-capable type; a valve
// only when it is operated (`write_mode` not "none") and has no command tag
// of its own (`write_tag_name` empty).
bool widget_tag_name_writes(const Dict& widget);

struct WidgetTagHit {
    QString label;
    bool writes = false;
};

// Every place of the table whose stored text equals `tag` exactly (case
// sensitive, untrimmed), in table order.
std::vector<WidgetTagHit> widget_tag_hits(const Dict& widget, const QString& tag);

// Renames `old_name` to `new_name` in every place of the table, in place;
// the number of fields and list-entry keys changed. No key is added.
int rename_widget_tags(const Dict& widget, const QString& old_name, const QString& new_name);

// The non-empty texts of every place, as stored, in table order (repeats
// kept).
QStringList widget_tag_values(const Dict& widget);

// Every distinct tag name the widget names: each text trimmed, empty ones
// skipped, in table order.
QStringList widget_tag_names(const Dict& widget);

// Distinct tag names referenced by the widgets of `canvas` (a screen's
// canvas record, a master's bare canvas record, or null), in order of first
// appearance, as widget_tag_names gives them.
QStringList referenced_tag_names_in_canvas(const Value& canvas);

}  // namespace hmi
