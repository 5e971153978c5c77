// What the value display widgets share: colours from stored texts, the edit
// badge of writable widgets, and the guard every entry gesture runs under.
#pragma once

#include "core/record.h"
#include "core/value.h"

#include <QColor>
#include <QString>
#include <QStringView>

#include <functional>

class QPainter;

namespace hmi::widgets {

// The colour a stored colour text names (every form QColor reads: #rgb,
// #rrggbb, #aarrggbb, names); an invalid colour for any other text or kind.
QColor color_of(const Value& text);

// A colour text as it may stand in a style sheet: the name of the colour it
// parses to (#rrggbb, or #aarrggbb when not opaque), or an empty text when it
// parses to none. A stored text thus never adds rules of its own to a sheet.
QString sheet_color(const Value& text);
// `property` followed by the sheet colour and ";", or nothing when the colour
// is invalid: sheet_decl("background:", v) is "background:#ff0000;".
QString sheet_decl(QStringView property, const Value& text);

// A record value as a widget keeps it: a list as a new list of copies of its
// entries (so the widget and the record share nothing), anything else as it
// stands.
Value stored_copy(const Value& v);
// The value of `key` in a record as stored, or the type table's value when
// the record lacks it.
Value read_key(const Dict& record, const KeyTable& table, QStringView key);

// The text a stored value stands for where a text is expected: a text as
// itself, anything else empty.
const QString& text_of(const Value& v);
// Empty or white space only.
bool is_blank(const Value& v);

// The pencil badge of a writable label or numeric display in Edit mode,
// centred 12 px in from the top-right corner of a widget `width` wide.
void paint_edit_badge(QPainter& painter, int width);

// Runs an operator gesture's work (a touch dialog and the write after it): an
// exception is logged under `what` and goes no further than the event
// handler it started in.
void run_guarded(const char* what, const std::function<void()>& work);

}  // namespace hmi::widgets
