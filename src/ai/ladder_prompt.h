// What the Ladder AI panel's model is told (its two tools and the system
// prompt rebuilt for every request from the live routine and the project's
// tags) and the pure halves of its tools: the rejection text of a rung list
// that failed the check, and the plan of a create_tags call. Pure: any thread.
#pragma once

#include "core/value.h"

#include <QSet>
#include <QString>
#include <QStringList>

namespace hmi::ai {

// set_ladder_rungs, create_tags.
const List& ladder_tools();

// The system prompt: the routine's name and rungs as JSON ("[] (empty)"
// without rungs) and one "name : type -- description" line per listed tag;
// beyond the prompt's tag limit the tags the routine's rungs already use
// come first.
QString ladder_system_prompt(const Dict& routine, const List& tags, const QString& last_user_message);

// The most validation errors a rejection hands the model.
inline constexpr qsizetype MAX_REPORTED_RUNG_ERRORS = 15;
// The tool result of a rejected rung list: the first 15 errors.
QString rung_rejection_text(const QStringList& errors);

// The data types create_tags makes: BOOL, DINT, INT, REAL, STRING.
const QStringList& new_tag_types();

// The items of a create_tags call judged against the project's tag names:
// one new-tag record (name, data_type, internal, description) per item that
// passes, one problem text per item that does not, in item order. Throws
// std::invalid_argument for an item that is no record (the tool fails).
struct NewTagsPlan {
    List records;
    QStringList problems;
};
NewTagsPlan plan_new_tags(const Value& items, const QSet<QString>& existing);
// The tool result once the host created `added`.
QString created_tags_text(const QStringList& added, const QStringList& problems);

}  // namespace hmi::ai
