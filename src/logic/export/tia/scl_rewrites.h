// The text rewrites a routine body needs on its way into an SCL block: tag
// bindings into tag data block paths, "#" before the block's own names, the
// standard functions TIA Portal rejects as written, timer ".ET" reads and
// leftover TIME literals; and declaration starting values as SCL literals.
#pragma once

#include "core/value.h"
#include "logic/export/studio5000/alias_index.h"
#include "logic/export/tia/scl_sanitize.h"
#include "logic/st/st_value.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace hmi::logic::tia {

// Where a binding's target leads in the tag data block: the stored target
// as text, and its member path there (declared names) when it names an
// exported tag; `io` for a physical I/O address, which no tag can hold.
struct BindingTarget {
    QString target;
    std::optional<QString> path;
    bool io = false;
};
BindingTarget resolve_binding(const Value& target, const QString& prefix, const studio5000::AliasTargetIndex& tags,
                              const NameRenames& renames);

struct RewiredBody {
    QString body;
    QSet<QString> resolved;
    // Local name to its binding target as stored, in binding order.
    std::vector<std::pair<QString, QString>> orphaned;
};

// Every bare use (whole word, not after ".", case-sensitive) of a local
// whose binding resolves against the exported tags becomes
// "<db_name>".<declared path>, in one pass. A local I/O target or one that
// does not resolve is handed back with a warning. `var_bindings` is the
// routine's map of local name to tag name, read in stored order.
RewiredBody rewire_tag_bindings(const QString& body, const Value& var_bindings, const QString& prefix,
                                const studio5000::AliasTargetIndex& tags, const NameRenames& renames,
                                const QString& db_name, const QString& routine_name, QStringList& warnings);

// "#" before every whole-word use of `names` not after a "." and not inside
// a string literal or a comment, in one pass.
QString prefix_locals(const QString& body, const QStringList& names);
// Every whole-word use of `name` not after a "." and not inside a string
// literal or a comment as `to`.
QString rename_in_code(const QString& body, const QString& name, const QString& to);
// Every whole-word use of a key of `to` (identifiers: letters, digits and
// "_") not after a "." and not inside a string literal or a comment as its
// value, in one pass over the body: a word at a time, each looked up, so
// that the cost follows the body however many names there are.
QString replace_names_in_code(const QString& body, const QHash<QString, QString>& to);
// Which of `names` (identifiers) have such a use in `body`; one set serves
// every body.
QSet<QString> names_in_code(const QString& body, const QSet<QString>& names);
// The members `renames` (declared name -> final name, any letter case) of
// instance `instance` as their final names in code: keyword arguments of
// its calls ("instance(Name := ...)", "Name =>") and member uses
// ("instance.Name"). A name spelt as one of `renames` is that one; in other
// letter case, the first of its letters in code point order.
QString rename_instance_members(const QString& body, const QString& instance, const QHash<QString, QString>& renames);
// Every '...' string literal of `body`, read as the soft PLC reads it, in
// SCL's escaping (scl_string_text); comments and code as they stand.
QString scl_escape_literals(const QString& body);

// Every call "func_name(...)" (exact case, blanks allowed before "(") with
// `expected_argc` top-level arguments replaced by formatter(trimmed args);
// other counts stay as written with a warning; one summary warning ending
// in `rewrite_note` counts the rewritten calls. Calls nested in a rewritten
// call's arguments are left to the formatter's text.
QString rewrite_call_expr(const QString& body, const QString& func_name, int expected_argc,
                          const std::function<QString(const QStringList&)>& formatter, const QString& routine_name,
                          QStringList& warnings, const QString& rewrite_note);
// EXPT to "**", SCALE to its linear formula, CONCAT and DELETE to their
// keyword-parameter calls.
QString rewrite_stdlib_calls(const QString& body, const QString& routine_name, QStringList& warnings);
// "#T.ET" of every TON, TOF or TP among `internal_decls` (name, SCL type)
// as TIME_TO_DINT(#T.ET).
QString wrap_timer_et_reads(const QString& body, const std::vector<std::pair<QString, QString>>& internal_decls,
                            const QString& routine_name, QStringList& warnings);
// "T#<n>MS" that is not a timer's "PT :=" argument as its bare digits.
QString strip_leftover_time_literals(const QString& body, const QString& routine_name, QStringList& warnings);

// `text` as it stands between the quotes of an SCL string literal: "$" as
// "$$", "'" as "$'", line feed, return and tab as "$L", "$R", "$T", any
// other control character as "$" and two hex digits.
QString scl_string_text(const QString& text);

// The SCL literal of an evaluated declaration value of scalar `kind`
// ("BOOL", "INT", "DINT", "REAL", "LREAL", "TIME", "STRING"); none for any
// other kind, and for a REAL or LREAL that is infinite or not a number
// (SCL has no literal for them).
std::optional<QString> scl_initial_text(const QString& kind, const StValue& value);

}  // namespace hmi::logic::tia
