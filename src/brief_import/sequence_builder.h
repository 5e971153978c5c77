// One brief sequence as a Sequence Designer sequence: steps 10, 20, 30, ...
// in brief order, each leading to the next and the last to 9999 (complete,
// then Idle); the start condition ANDed with AUTO mode; digital outputs a
// step switches on held on through its `seq_outputs` while it is active,
// every other action written on step entry; timeouts to the step the brief
// names, else to Idle; Stop, manual mode and an alarm stop to Idle. With it
// the tags the sequence needs and what the user must finish by hand.
#pragma once

#include "brief_import/brief_context.h"
#include "brief_import/expr_tokens.h"
#include "core/value.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>
#include <vector>

namespace hmi::brief {

// One tag to create: the arguments of the tag list's add.
struct TagRow {
    QString name;
    QString data_type;
    QString description;
    bool retentive = false;
    std::optional<std::int64_t> initial_value;
};

struct SeqBuild {
    Dict sequence;
    std::vector<TagRow> tags;
    QStringList todo;      // what to finish in the Sequence Designer
    QStringList created;   // information lines
    Dict counts{{QStringLiteral("start"), 0}, {QStringLiteral("transitions"), 0}, {QStringLiteral("actions"), 0}};
    bool has_timeouts = false;
};

// The first start-condition term: AUTO mode.
Dict auto_term();
// The three fixed step overrides (Man mode, Stop, Alarm stop to Idle), a
// fresh copy on every call.
List overrides();

// Builds sequence `item` of the brief as sequence `seq_id`, its expressions
// parsed against `ctx`; `rdy` is the verdict of the brief's AUTO start
// conditions. Throws BriefValueError for a delay or timeout that is no
// finite number, is negative or does not fit the DINT settings tags (more
// than 2147483647 seconds), and for brief values of the wrong type.
SeqBuild build_sequence(const Dict& item, std::int64_t seq_id, const TagContext& ctx, const Result* rdy = nullptr);

// The tag groups the sequence named `seq` (as sequence_name gives it) makes:
// its status group, its step flags and the six groups of its step tags. A
// project tag a routine declares by one of these names, in any letter case,
// would be taken into the sequence's tags or stand beside them.
QStringList sequence_tag_groups(const QString& seq);
// The first of those groups that no tag may name (tag_name_problem: a
// keyword, If, Case), with the reason: "If.*: If is a reserved word of
// Structured Text"; nullopt when the sequence may have its name.
std::optional<QString> refused_tag_group(const QString& seq);

// The first two kept steps of sequence `item` whose names give one step
// name in any letter case, and so one step flag and one set of settings
// tags: "steps 10 and 20 are both named Go"; empty when there are none.
QString repeated_step(const Dict& item);

// The terms with every STATUS.Ready term replaced by the Ready expression
// (unchanged when `rdy` is null or not ok).
List inline_ready(const List& terms, const Result* rdy);

// Why a verdict was not built, with a leading blank; empty for none or ok.
QString why(const Result* r);

}  // namespace hmi::brief
