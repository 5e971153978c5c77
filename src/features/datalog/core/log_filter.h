// The little language of the log viewer's column filter boxes. A box's text
// is split at "&" into conditions that must all accept a cell's text:
//   >= <= > <  comparison (as numbers when both sides read as numbers,
//              otherwise as lower-cased texts; an empty cell never passes)
//   =          equality (numbers or lower-cased texts as above)
//   !          the lower-cased cell does not contain the rest
//   otherwise  the lower-cased cell contains the condition
// Every text compiles; nothing here ever reports an error.
#pragma once

#include "core/pycompat.h"

#include <QString>
#include <QStringView>

#include <functional>
#include <optional>

namespace hmi::log_filter {

// A test of one cell's text (the empty text for a missing or NULL value).
using CellTest = std::function<bool(QStringView cell)>;

// The number a text reads as (float() of the trimmed text), or nullopt.
std::optional<double> as_number(QStringView s);

// One condition (a piece holding no "&").
CellTest compile_condition(QStringView expr);

// A whole box; nullopt when the box is inactive (nothing but blanks and "&").
std::optional<CellTest> compile_filter(QStringView text);

// Texts ordered by Unicode code point (not by UTF-16 unit): <0, 0 or >0.
using hmi::compare_code_points;

}  // namespace hmi::log_filter
