// The three-way merge that brings a new brief revision into a project the
// designer has edited since: base is the project built from the revision
// applied last, theirs the project as the designer left it, mine the build
// of the new revision. A change made on one side is taken over, the same
// change on both sides once; where both changed a value differently the
// project (theirs) wins and the place is listed by its merge conflict path,
// which the brief update parses:
//
//   ".logic_routines[(6,)].source"   the source of the routine with id 6
//   ".tags[('ALARMS.X',)]"           the tag ALARMS.X
//   "(root)"                         the whole document
//   "<list path>[<identity>] removed in the brief but edited in the project -- kept"
//
// Values every build draws afresh (VOLATILE_KEYS: a user's salt and hash, a
// widget's id) never count as a change. Where mine's value is taken for a
// place theirs holds too, those keys of the records both hold keep theirs'
// values: a rebuild never hands users a hash of a password nobody was shown,
// never reverts a password the designer set, and keeps widget ids.
#pragma once

#include "core/value.h"

#include <QString>
#include <QStringList>
#include <QStringView>

#include <array>
#include <optional>
#include <vector>

namespace hmi::brief {

inline constexpr std::array<QStringView, 3> VOLATILE_KEYS{u"salt", u"widget_id", u"password_hash"};
bool is_volatile_key(QStringView key);

// A new copy without the volatile keys, at every depth (key order kept).
Value norm(const Value& v);
// norm(a) == norm(b), without building either copy.
bool norm_equal(const Value& a, const Value& b);

// The identity of a list item: a kind text and its values, or none.
//   a tag (name, data_type and plc_address)      ("tag", name)
//   a widget (type, with x or canvas)            ("w", type, label, tag_name, message_tag,
//                                                  target_screen_id when button_mode is "screen")
//   the first of screen_id, master_id, routine_id, ladder_id, recipe_id, data_log_id, udt_id,
//   device_id, username                          (that key, its value)
//   a map with name                              ("name", name)
using Identity = std::vector<Value>;
std::optional<Identity> item_key(const Value& item);
// The identity without its kind, as a tuple: "(6,)", "('ALARMS.X',)",
// "('PushButton', 'Start', None, None, None)".
QString identity_text(const Identity& identity);

struct KeyedItem {
    Identity identity;
    int occurrence = 0;  // earlier items of the list with an equal identity
    Value item;
};
// The list's items with their keys, or none when an item has no identity.
std::optional<std::vector<KeyedItem>> keyed(const List& list);

// The merged value, built from the inputs themselves (unchanged parts are
// shared with them). Conflicts are appended to `conflicts` when given.
Value three_way_merge(const Value& base, const Value& theirs, const Value& mine, const QString& path = QString(),
                      QStringList* conflicts = nullptr);

}  // namespace hmi::brief
