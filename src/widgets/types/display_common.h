// What the value display widgets share: colours from stored texts
// (sheet_color.h), the edit badge of writable widgets, and the guard every
// entry gesture runs under.
#pragma once

#include "core/record.h"
#include "core/value.h"
#include "widgets/base/sheet_color.h"

#include <QColor>
#include <QString>
#include <QStringView>

#include <functional>

class QPainter;

namespace hmi::widgets {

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
// Whether two stored values are the same as stored: the same kind and the
// same content (2 and 2.0 differ; reals bit for bit, so 0.0 and -0.0 differ
// and a NaN matches only itself; a list or record only as the same object).
// Widgets compare what they painted or showed from with it.
bool same_stored(const Value& a, const Value& b);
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
