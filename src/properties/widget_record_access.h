// Reading and writing one key of a widget through its record.
//
// A section that does not know the widget's class (or a type that is still a
// placeholder keeping its record) reads a key from to_dict() and writes it by
// applying the record with the key changed (from_dict): every type that
// round-trips its record can be edited this way, and the widget re-applies
// itself as it does after a load.
#pragma once

#include "core/value.h"

#include <QString>
#include <QStringView>

class QObject;

namespace hmi::widgets {
class HMIWidget;
}

namespace hmi {

// The key's value in the record; else the default of the type's key table;
// else `def`.
Value record_value(const Dict& record, QStringView type, QStringView key, const Value& def = Value());
Value record_value(const widgets::HMIWidget& w, QStringView key, const Value& def = Value());

// The text form of a value as an editor shows it: a text as it stands,
// anything else printed (the number 1 as "1").
QString value_text(const Value& v);

// Applies a record to the widget (from_dict). The widget's zoom-1 font size
// stays as it was when the shown size did not change, so re-applying the
// shown size at a zoom other than 1 does not drift it.
void apply_record(widgets::HMIWidget& w, const Dict& record);
// Stores one key: the widget's record with the key set, applied.
void set_record_value(widgets::HMIWidget& w, const QString& key, const Value& value);

// Calls the object's Q_INVOKABLE method (or slot) with this normalized
// signature ("refresh_labels()", "set_rotation(double)") when its class has
// one; true when it did.
bool call_hook(QObject& target, const char* signature);
bool call_hook(QObject& target, const char* signature, double arg);

}  // namespace hmi
