// The output program generator's core: one AUTO/MANUAL interlock rung per
// output tag, the grouping of additional interlocks into AND/OR branches,
// the discovery of a project's OUTPUTS members, and the stored record of the
// generator's inputs (a ladder routine's `auto_output_source`).
//
// The rung template, with · for AND and + for OR:
//
//   Comm1 · Comm2 · Comm3 · [common] · ((Auto_Mode · [auto]) + (Man_Mode · MAN_CMD · [man])) → OTE(output)
//
// A blank tag is left out, never replaced by an always-true contact. Pure
// functions of their arguments; any thread.
#pragma once

#include "core/value.h"

#include <QString>
#include <QStringList>

#include <array>
#include <optional>
#include <utility>
#include <vector>

namespace hmi::logic::ladder {

// One additional interlock of an output: where it goes ("common", "auto",
// "man"; anything else counts as common), how it joins the entry before it
// of the same position ("OR" starts an alternative, anything else ANDs) and
// its condition node, placed into the rung as it is.
struct ExtraInterlock {
    QString position;
    QString join;
    Value node;

    bool operator==(const ExtraInterlock& other) const
    {
        return position == other.position && join == other.join && node == other.node;
    }
};
using ExtraInterlocks = std::vector<ExtraInterlock>;

// (join, node) pairs in order → the nodes to AND into the caller's chain.
// Each later node whose join is exactly "OR" starts a new chain (the first
// node's join is ignored). One chain gives its nodes; more give a single
// parallel node whose legs are one series per chain, each chain wrapped even
// when it holds one node.
List group_join_items(const std::vector<std::pair<QString, Value>>& items);

// The rung of one output: {comment, condition (a series), outputs (one OTE
// coil on output_tag)}. Texts are taken as given (callers trim them).
Dict build_auto_output_rung(const QString& comm1, const QString& comm2, const QString& comm3,
                            const QString& auto_mode, const QString& man_mode, const QString& man_cmd,
                            const QString& output_tag, const ExtraInterlocks& extra_interlocks = {},
                            const QString& comment = QString());

// The members of the first user-defined type whose declared name is OUTPUTS
// (any capitalisation), in declaration order; none when no type matches.
// Sources that do not parse are skipped.
std::optional<QStringList> find_outputs_udt_members(const List& udt_defs);

// The OUTPUTS group of the tag list with the most members (ties: the group
// seen first) as (base, members in tag-list order); none when no tag name
// is of the form [prefix(":"|".")]OUTPUTS.member.
std::optional<std::pair<QString, QStringList>> find_outputs_tag_members(const List& tags);

// The MAN_CMD group of an OUTPUTS base: its trailing OUTPUTS (any
// capitalisation) becomes MAN_CMD; "MAN_CMD" for any other base.
QString default_man_cmd_base(const QString& base);

// One stored interlock entry as a triple: a three-element list keeps its
// position and node and a join of "AND"/"OR" ("AND" for any other join); any
// other length is the older [position, node], joined by "AND". None for an
// entry that is not a list of at least two elements (never written).
std::optional<ExtraInterlock> migrate_extra_entry(const Value& entry);

// The five common input tags, by the keys of `system_tags`, in stored order.
inline constexpr std::array<QStringView, 5> AUTO_OUTPUT_SYSTEM_KEYS{u"comm1", u"comm2", u"comm3", u"auto_mode",
                                                                    u"man_mode"};
inline constexpr QStringView AUTO_OUTPUT_DEFAULT_NAME = u"Auto_Output_Program";

// One output row of a stored program.
struct AutoOutputRow {
    QString output;
    QString man_cmd;
    bool man_cmd_enabled = true;
    ExtraInterlocks extras;

    bool operator==(const AutoOutputRow&) const = default;
};

// The saved inputs of one output program (`auto_output_source`). Reading
// never refuses a record: missing keys take their defaults, a system tag
// that is absent (or not a text) stays none so the form keeps its field,
// interlock entries are migrated, `seq_condition` is ignored.
struct AutoOutputSource {
    QString name;
    std::array<std::optional<QString>, 5> system_tags;
    std::vector<AutoOutputRow> rows;

    static AutoOutputSource read(const Value& record);
    // The record in key order: name, system_tags (every key, "" when none),
    // rows with output, man_cmd, man_cmd_enabled, extras (three-element
    // lists) and a blank seq_condition. Nodes are deep copies.
    Dict to_record() const;

    bool operator==(const AutoOutputSource&) const = default;
};

// One row of the generator's form as it reads: the cells' texts (trimmed
// here) and the row's interlocks.
struct AutoOutputFormRow {
    QString output;
    QString man_cmd;
    bool man_cmd_enabled = true;
    ExtraInterlocks extras;
};

// What a generation hands the ladder routine list: {name, rungs,
// auto_output_source}.
struct GeneratedOutputProgram {
    QString name;
    List rungs;
    Dict source;

    Dict to_result() const;
};

// Rows → one rung per row that names an output, and the record. A blank
// MAN_CMD reads as "MAN_CMD." + output (stored whatever the check box says;
// used only when it is on); the rung comment is the output tag; a blank
// name is "Auto_Output_Program". None when no row names an output. Rungs
// and record hold their own copies of the interlock nodes, so editing a
// rung on the canvas never reaches the stored inputs.
std::optional<GeneratedOutputProgram> generate_output_program(const QString& name,
                                                              const std::array<QString, 5>& system_tags,
                                                              const std::vector<AutoOutputFormRow>& rows);

// Puts a generated program into an existing routine in place of the one it
// holds: `source` becomes its `auto_output_source`, and `rungs` go into the
// routine's own rung list (made when it has none), which open designers and
// live views hold, so they see the new rungs. The old rungs and record are
// dropped in the background (release_later), so replacing a large program
// does not wait for its memory to be given back.
void install_output_program(Dict& routine, const List& rungs, const Dict& source);

}  // namespace hmi::logic::ladder
