// The captions of rung elements: the text above a contact, function-block bit
// or coil symbol, the inline text of a compare or raw condition box, the
// caption of a timer, counter, motion or raw Structured Text output box, and
// the line breaking of symbol captions.
//
// Symbol captions are broken by their own rule rather than the label's word
// wrap: a tag name is usually one long token joined by underscores, which
// word wrapping alone would leave on one clipped line. Pure functions; any
// thread.
#pragma once

#include "core/value.h"

#include <QString>

namespace hmi::logic::ladder {

// Contact: its tag or "(no tag)"; fb_bit: instance "." field; compare:
// "tag1 opr tag2"; raw: its text or "(empty)"; anything else "?".
QString leaf_label_text(const Value& node);
// A coil's tag or "(no tag)".
QString coil_label_text(const Value& out);
// Timer "TON  T1  PT=1.5s", counter "CTU  C1  PV=10[  ACC=tag]", motion
// "MC_Move…  M1  Axis=X[  Pos=…  Vel=…]", raw_st "ST: " and the first 40
// characters of its trimmed text; "?" for anything else.
QString output_label(const Value& out);

// Characters per caption line for a character advance of `char_w` pixels
// (0 counts as 1) in `width_px` pixels: at least 3.
int label_chars_per_line(int char_w, int width_px);
// `text` broken into lines of at most `per_line` characters, joined by line
// feeds: greedy filling, words longer than a line cut where the room runs
// out, never at hyphens; white space becomes single spaces (tabs expanded to
// 8 columns first), spaces at line ends and line starts (but the first) are
// dropped. An empty or white-space-only text comes back unchanged.
QString wrap_label_lines(const QString& text, int per_line);

}  // namespace hmi::logic::ladder
