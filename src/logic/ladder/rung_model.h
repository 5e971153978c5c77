// The rung records of a ladder routine.
//
// A routine's `rungs` is a list of plain Dicts, shared by reference with every
// widget and editor that shows them; an edit changes them in place. A rung
// holds `comment`, `condition` (always a "series" node) and `outputs`.
// Condition nodes are "series"/"parallel" groups (their `items`) or leaves:
// "contact" (op, tag, instance for edge contacts), "compare" (opr, tag1,
// tag2), "fb_bit" (instance, field) and "raw" (text). Outputs are "coil" (op,
// tag), "timer" (fb_type, instance, preset_ms), "counter" (fb_type, instance,
// preset, reset_condition, acc_tag), "motion" (fb_type, instance, axis_name,
// axis_tags, position, velocity, acceleration, deceleration) and "raw_st"
// (text).
//
// Missing keys are never an error, and neither is a key of the wrong type: a
// reader goes through the accessors below, which give the key's default in
// both cases. Pure functions of their arguments; any thread.
#pragma once

#include "core/record.h"
#include "core/value.h"

#include <QSet>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <array>
#include <optional>

namespace hmi::logic::ladder {

// Palette kinds, in the palette's display order.
inline constexpr std::array<QStringView, 14> PALETTE_KINDS{
    u"XIC", u"XIO",  u"OSR", u"OSF",   u"COMPARE", u"FBBIT",  u"BRANCH",
    u"OTE", u"OTL",  u"OTU", u"TIMER", u"COUNTER", u"MOTION", u"RAWST",
};
inline constexpr std::array<QStringView, 4> PALETTE_CONTACT_KINDS{u"XIC", u"XIO", u"OSR", u"OSF"};
inline constexpr std::array<QStringView, 3> PALETTE_COIL_KINDS{u"OTE", u"OTL", u"OTU"};
bool is_contact_kind(QStringView kind);
bool is_coil_kind(QStringView kind);
// The kinds a condition row accepts (contacts, COMPARE, FBBIT, BRANCH) and the
// kinds an outputs column accepts (coils, TIMER, COUNTER, MOTION, RAWST).
bool is_condition_kind(QStringView kind);
bool is_output_kind(QStringView kind);

// The editors' choice lists.
inline constexpr std::array<QStringView, 4> CONTACT_OPS{u"XIC", u"XIO", u"OSR", u"OSF"};
inline constexpr std::array<QStringView, 3> COIL_OPS{u"OTE", u"OTL", u"OTU"};
inline constexpr std::array<QStringView, 6> COMPARISON_OPRS{u"=", u"<>", u"<", u">", u"<=", u">="};
inline constexpr std::array<QStringView, 11> FB_FIELDS{
    u"Q", u"ET", u"CV", u"Done", u"Busy", u"Active", u"Error", u"ErrorID", u"Status", u"InVelocity", u"CommandAborted",
};
inline constexpr std::array<QStringView, 3> TIMER_TYPES{u"TON", u"TOF", u"TP"};
inline constexpr std::array<QStringView, 2> COUNTER_TYPES{u"CTU", u"CTD"};

// Accessors (beside hmi::str and friends of core/record.h).
// A text for showing: a text as stored, a number or boolean in its usual text
// form, anything else (absent, none, list, record) as `def`.
QString shown_key(const Value& rec, QStringView key, const QString& def = QString());
// `type` of a node (empty when absent or not a text).
QString node_type(const Value& node);
// The `items` list of a group (an alias), or a new empty list when absent or
// not a list.
List node_items(const Value& node);
// The `condition` of a rung (an alias) when it is a record, else none.
std::optional<Dict> rung_condition(const Value& rung);
// The `outputs` of a rung, the `rungs` of a routine: aliases, or new empty
// lists when absent or not lists.
List rung_outputs(const Value& rung);
List routine_rungs(const Value& routine);

// Stores the defaults the canvas relies on before showing a record: `items`
// in a group (an empty list), `condition` (a new empty series; a node that is
// not a series becomes the only item of one) and `outputs` in a rung, `rungs`
// in a routine, and `type` "series" in a leg of a parallel that has none. A
// leaf standing directly in a parallel is wrapped into a one-item series. A
// key of the wrong type is replaced by its default.
void complete_group(Dict& node);
void complete_rung(Dict& rung);
void complete_routine(Dict& routine);

// A new empty series; a new list on every call.
Dict new_series();
// A new rung as "+ Add Rung" makes it.
Dict new_rung();
// The record a palette kind creates, keys in their documented order; none
// for a kind the target does not take.
std::optional<Dict> new_condition(QStringView kind);
std::optional<Dict> new_output(QStringView kind);

// The invariants every writer keeps, checked over one rung: the condition is
// a series, the legs of a parallel are series, no parallel is without legs,
// and an XIC/XIO contact carries no `instance`. Returns one message per
// breach, each naming the path of the node ("condition.items[2]" …); empty
// when the rung keeps them.
QStringList check_invariants(const Value& rung);

// The project tags an element record mentions, without duplicates, in order
// of first mention: its own trimmed `tag` first (known or not), then, for
// every other text value outside type/op/opr/field/fb_type, each tag token
// cut back at its dots to the longest leading part that is a known tag name.
// Nested records and lists are not scanned.
QStringList referenced_tags(const Value& element, const QSet<QString>& known);

}  // namespace hmi::logic::ladder
