/*
 * Edits a widget of any type through its record: a write takes the whole record, changes one key
 * and applies it all again. Reads go from the record to the type's key table and then to the
 * caller's default. Methods outside the common base are reached by signature text, so callers need
 * not know the class.
 */
#include "properties/widget_record_access.h"

#include "project/widget_records.h"
#include "widgets/base/hmi_widget.h"

#include <QMetaMethod>

namespace hmi {

Value record_value(const Dict& record, QStringView type, QStringView key, const Value& def)
{
    if (const Value* v = record.find(key))
        return *v;
    for (const KeyDefault& k : widget_type_keys(type)) {
        // Copied, so that editing the returned value cannot change the type's own default.
        if (k.key == key)
            return k.def.deep_copy();
    }
    return def;
}

Value record_value(const widgets::HMIWidget& w, QStringView key, const Value& def)
{
    return record_value(w.to_dict(), w.typeName(), key, def);
}

QString value_text(const Value& v)
{
    return v.is_string() ? v.as_string() : v.to_text();
}

void apply_record(widgets::HMIWidget& w, const Dict& record)
{
    // Both sizes must be read before from_dict(), which may change them.
    const int shown = w.font_size();
    const Value logical = w.logical_font_size();
    w.from_dict(record);
    if (w.font_size() == shown)
        w.set_logical_font_size(logical);
}

void set_record_value(widgets::HMIWidget& w, const QString& key, const Value& value)
{
    Dict record = w.to_dict();
    record.set(key, value);
    apply_record(w, record);
}

namespace {

QMetaMethod find_method(const QObject& target, const char* signature)
{
    const QMetaObject* mo = target.metaObject();
    const int index = mo->indexOfMethod(signature);
    return index >= 0 ? mo->method(index) : QMetaMethod();
}

}  // namespace

bool call_hook(QObject& target, const char* signature)
{
    const QMetaMethod m = find_method(target, signature);
    // A direct call: the method has finished when this returns.
    return m.isValid() && m.invoke(&target, Qt::DirectConnection);
}

bool call_hook(QObject& target, const char* signature, double arg)
{
    const QMetaMethod m = find_method(target, signature);
    return m.isValid() && m.invoke(&target, Qt::DirectConnection, Q_ARG(double, arg));
}

}  // namespace hmi
