// What the Logic AI panel's model is told: its two tools and the system
// prompt rebuilt for every request from the routine's source, the project's
// tags and its data types; and the tag ranking that the Ladder AI panel
// shares when a project has more tags than a prompt lists. Pure: any thread.
#pragma once

#include "core/value.h"

#include <QSet>
#include <QString>
#include <QStringList>

#include <utility>
#include <vector>

namespace hmi::ai {

// Most tags a system prompt lists.
inline constexpr qsizetype MAX_GROUNDED_TAGS = 300;

// set_routine_source, set_variable_binding.
const List& logic_tools();

// The ranking words of a message: every maximal run of a-z and 0-9 in the
// lower-cased text, in order, repeats kept ("Füllstand" gives f, llstand).
QStringList message_words(const QString& message);
// How many entries of `words` occur inside the lower-cased tag name (each
// entry once, however often it occurs; no word boundaries).
int tag_relevance(const QString& tag_name, const QStringList& words);

// The tags a prompt lists: all of them, in their order, up to
// MAX_GROUNDED_TAGS; beyond that the first MAX_GROUNDED_TAGS by (name in
// `used`, relevance to `words`), highest first, ties keeping their order.
struct GroundedTags {
    List kept;
    qsizetype omitted = 0;
};
GroundedTags ground_tags(const List& tags, const QStringList& words, const QSet<QString>& used = {});

// A record's field as the prompts write it: empty when absent, a text as it
// is, anything else its text form.
QString record_text(const Value& record, QStringView key);
// The omission line after the listed tags.
QString omitted_tags_line(qsizetype omitted);

// The template with each placeholder replaced once, where the template holds
// it: an inserted text is never scanned for placeholders.
QString fill_template(const QString& tmpl, const std::vector<std::pair<QString, QString>>& values);

// The system prompt of one request: the source ("(empty)" when empty), one
// "name : type — description" line per listed tag and every data type's
// name and source.
QString logic_system_prompt(const QString& source, const List& tags, const List& udts,
                            const QString& last_user_message);

}  // namespace hmi::ai
