// Builders of ladder routine records (rungs, conditions, outputs) as the
// ladder designer stores them, for the tests of the generator, the canvas and
// the designer windows.
#pragma once

#include "core/value.h"

#include <QString>

#include <initializer_list>
#include <utility>

namespace hmi::test::ladder_records {

using namespace Qt::Literals::StringLiterals;

// Assembles nested records from the inside out: contacts, comparisons and raw text go into series
// or parallel groups, a group becomes a rung's condition, coils and function blocks become its
// outputs, and a ladder names a list of rungs. Elements carry a "type" key that tells them apart;
// rungs and ladders have none. Nothing is validated, so a test can also build malformed records.
inline Value contact(const QString& op, const QString& tag, const QString& instance = {})
{
    Dict d{{u"type"_s, Value(u"contact"_s)}, {u"op"_s, Value(op)}, {u"tag"_s, Value(tag)}};
    // The key is left out when no instance is given, so a plain contact has just type, op and tag.
    if (!instance.isEmpty())
        d.set(u"instance"_s, Value(instance));
    return Value(d);
}
inline Value xic(const QString& tag) { return contact(u"XIC"_s, tag); }
inline Value xio(const QString& tag) { return contact(u"XIO"_s, tag); }
inline Value compare(const QString& a, const QString& opr, const QString& b)
{
    // Both operands are stored as text, a number included: compare("Level", ">", "80") puts the
    // string "80" in tag2.
    return Value(Dict{{u"type"_s, Value(u"compare"_s)}, {u"tag1"_s, Value(a)}, {u"opr"_s, Value(opr)},
                      {u"tag2"_s, Value(b)}});
}
inline Value fb_bit(const QString& instance, const QString& field = {})
{
    Dict d{{u"type"_s, Value(u"fb_bit"_s)}, {u"instance"_s, Value(instance)}};
    if (!field.isEmpty())
        d.set(u"field"_s, Value(field));
    return Value(d);
}
inline Value raw(const QString& text) { return Value(Dict{{u"type"_s, Value(u"raw"_s)}, {u"text"_s, Value(text)}}); }
inline Value series(std::initializer_list<Value> items)
{
    return Value(Dict{{u"type"_s, Value(u"series"_s)}, {u"items"_s, Value(List(items))}});
}
inline Value parallel(std::initializer_list<Value> items)
{
    return Value(Dict{{u"type"_s, Value(u"parallel"_s)}, {u"items"_s, Value(List(items))}});
}
inline Value coil(const QString& op, const QString& tag)
{
    return Value(Dict{{u"type"_s, Value(u"coil"_s)}, {u"op"_s, Value(op)}, {u"tag"_s, Value(tag)}});
}
inline Value timer(const QString& fb, const QString& instance, Value preset_ms)
{
    // The preset is a Value, not an integer, so a test can pass a number or a text and it is
    // stored with its own type.
    return Value(Dict{{u"type"_s, Value(u"timer"_s)}, {u"fb_type"_s, Value(fb)}, {u"instance"_s, Value(instance)},
                      {u"preset_ms"_s, std::move(preset_ms)}});
}
inline Value counter(const QString& fb, const QString& instance, Value preset, Value reset = {}, const QString& acc = {})
{
    // Unlike the optional keys of contact() and fb_bit(), these are written even when not given:
    // reset_condition is then a null Value and acc_tag an empty text.
    return Value(Dict{{u"type"_s, Value(u"counter"_s)}, {u"fb_type"_s, Value(fb)}, {u"instance"_s, Value(instance)},
                      {u"preset"_s, std::move(preset)}, {u"reset_condition"_s, std::move(reset)},
                      {u"acc_tag"_s, Value(acc)}});
}
inline Value motion(const QString& fb, const QString& instance, const QString& axis, Dict axis_tags = {},
             std::initializer_list<std::pair<QString, QString>> fields = {})
{
    Dict d{{u"type"_s, Value(u"motion"_s)}, {u"fb_type"_s, Value(fb)},       {u"instance"_s, Value(instance)},
           {u"axis_name"_s, Value(axis)},   {u"axis_tags"_s, Value(axis_tags)}};
    // The extra fields land at the top level of the record, beside axis_name and not inside
    // axis_tags, and their values are text even where they look numeric.
    for (const auto& [k, v] : fields)
        d.set(k, Value(v));
    return Value(d);
}
inline Value raw_st(const QString& text) { return Value(Dict{{u"type"_s, Value(u"raw_st"_s)}, {u"text"_s, Value(text)}}); }
inline Value rung(const QString& comment, Value condition, std::initializer_list<Value> outputs)
{
    return Value(Dict{{u"comment"_s, Value(comment)}, {u"condition"_s, std::move(condition)},
                      {u"outputs"_s, Value(List(outputs))}});
}
inline Dict ladder(const QString& name, std::initializer_list<Value> rungs)
{
    return Dict{{u"name"_s, Value(name)}, {u"rungs"_s, Value(List(rungs))}};
}

// The start/stop rung: the coil follows Start unless Stop is pressed.
// Tag records of these names (BOOL): the project's tags for rungs that
// name them.
inline List bool_tags(std::initializer_list<const char16_t*> names)
{
    List tags;
    for (const char16_t* name : names)
        tags.append(Value(Dict{{u"name"_s, Value(QString::fromUtf16(name))}, {u"data_type"_s, Value(u"BOOL"_s)}}));
    return tags;
}

inline Value start_stop_rung(const QString& coil_tag = u"Motor"_s)
{
    // Power passes with Start = 1 and Stop = 0; either Start = 0 or Stop = 1 breaks the series. No
    // branch around Start holds the coil in, so it drops as soon as Start does.
    return rung({}, series({xic(u"Start"_s), xio(u"Stop"_s)}), {coil(u"OTE"_s, coil_tag)});
}

}  // namespace hmi::test::ladder_records
