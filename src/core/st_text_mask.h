// Which characters of a Structured Text source stand inside a string
// literal or a comment: what a pass that rewrites names or calls in code
// must leave alone.
#pragma once

#include <QString>

#include <vector>

namespace hmi {

// Which characters of `body` stand inside a string literal ('...' or
// "...", "$" escaping the next character) and, with `comments`, inside a
// comment ("//" to the line end, "(* *)", "/* */"); quotes inside comments
// open nothing. An unclosed string or comment runs to the end.
std::vector<bool> st_text_mask(const QString& body, bool comments);

}  // namespace hmi
