/*
 * Converts values between the tag side and the logic side, each function recursing through
 * containers so that nested lists and dicts are rebuilt element by element.
 */
#include "logic/engine/tag_io.h"

namespace hmi::logic {

StValue st_value_of(const Value& v)
{
    switch (v.type()) {
    case Value::Type::Null: return {};
    case Value::Type::Bool: return StValue::from_bool(v.as_bool());
    case Value::Type::Int: return StValue::from_int(v.as_int());
    case Value::Type::Float: return StValue::from_real(v.as_float());
    case Value::Type::String: return StValue::from_string(v.as_string());
    case Value::Type::List: {
        std::vector<StValue> items;
        for (const Value& e : v.as_list())
            items.push_back(st_value_of(e));
        return StValue::from_array(make_ref<ArrayValue>(std::move(items), 0));
    }
    case Value::Type::Dict: {
        std::vector<std::pair<QString, StValue>> pairs;
        for (const auto& [k, e] : v.as_dict())
            pairs.emplace_back(k, st_value_of(e));
        return StValue::from_struct(StructValue::from_pairs(std::move(pairs)));
    }
    }
    return {};
}

// The round trip is not exact. The list carries no start index, so an array declared from 1 would
// come back from st_value_of starting at 0, and a block comes back as plain text.
Value tag_value_of(const StValue& v)
{
    switch (v.kind()) {
    case ValueKind::Absent: return Value();
    case ValueKind::Bool: return Value(v.as_bool());
    case ValueKind::Int: return Value(v.as_int());
    case ValueKind::Real: return Value(v.as_real());
    case ValueKind::String: return Value(v.as_string());
    case ValueKind::Array: {
        List l;
        for (const StValue& e : v.as_array().items)
            l.append(tag_value_of(e));
        return Value(l);
    }
    case ValueKind::Struct: {
        Dict d;
        const StructValue& s = v.as_struct();
        // A structure keeps its values by position and its names in the layout; the shared index i
        // pairs them, so both must stay in the same order.
        for (std::size_t i = 0; i < s.values.size(); ++i)
            d.set(s.layout->names()[i], tag_value_of(s.values[i]));
        return Value(d);
    }
    case ValueKind::Block: return Value(literal_text(v));
    }
    return Value();
}

}  // namespace hmi::logic
