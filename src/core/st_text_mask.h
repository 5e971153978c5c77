// Which characters of a Structured Text source stand inside a string
// literal or a comment: what a pass that rewrites names or calls in code
// must leave alone.
#pragma once

#include <QString>

#include <vector>

namespace hmi {

// One string literal or comment of a source: [from, to), quotes or comment
// marks included.
struct StTextSpan {
    enum class Kind { String, Comment };
    Kind kind;
    qsizetype from;
    qsizetype to;
};

// The string literals ('...' or "...", read as the soft PLC reads them:
// "$" escapes nothing, a literal ends at the next quote of its kind) and
// comments ("//" to the line feed, as the soft PLC's lexer ends one: a
// carriage return alone runs through it, that of a CR LF ends it, "(* *)",
// "/* */") of `body` in text order; quotes inside comments open nothing.
// An unclosed string or comment runs to the end.
std::vector<StTextSpan> st_text_spans(const QString& body);

// Which characters of `body` stand inside a string literal and, with
// `comments`, inside a comment, as st_text_spans reads them.
std::vector<bool> st_text_mask(const QString& body, bool comments);

}  // namespace hmi
