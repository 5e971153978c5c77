// Conversions between OPC UA variants and the system's tag values.
//
// Reading: integers become int64, Float and Double become double, texts stay
// texts, DateTime becomes the shared DATE_TIME value (milliseconds since 1970
// on the local wall clock), arrays become Lists.
//
// Writing: servers take a value only in the node's own data type, so a value
// is converted to that type (range-checked) rather than sent as Int64 or
// Double.
#pragma once

#include "comms/opcua/opcua_binary.h"
#include "core/value.h"

#include <optional>

namespace hmi::comms::opcua {

// The data type of a node's value, as a write must send it.
struct NodeValueType {
    ua::BuiltinType type = ua::BuiltinType::Null;  // Null: unknown
    bool is_array = false;
    bool operator==(const NodeValueType&) const = default;
};

// What the tags that read a node hold: a value of more elements than this
// is not theirs. 0: one value (a scalar tag); N: a list of at most N single
// values (an array tag of N elements); ANY_ELEMENTS: whatever the node holds
// (no tag type says otherwise). A ByteString counts as a list of its bytes.
inline constexpr qsizetype ANY_ELEMENTS = -1;

// The tag value of a variant; nullopt with *error for kinds a tag cannot hold
// (structures) and for a value of another shape than `most_elements` allows
// (an array for a scalar tag, an array longer than the tag's, a ByteString of
// more bytes), which is told from the decoded variant before anything is
// converted. A null variant gives a null Value.
std::optional<Value> to_value(const ua::Variant& v, QString* error, qsizetype most_elements = ANY_ELEMENTS);

// The variant that writes `value` to a node of type `target`; nullopt with
// *error when the value does not fit (out of range, not a number, ...). An
// unknown target takes the value's own kind: bool Boolean, int Int64, float
// Double, text String, a list an array of its first element's kind.
std::optional<ua::Variant> to_variant(const Value& value, NodeValueType target, QString* error);

// The built-in type that carries values of a DataType node (i=11 Double,
// i=290 Duration -> Double, ...); Null for abstract or unknown types.
ua::BuiltinType builtin_type_of_data_type(const ua::NodeId& data_type);

// DATE_TIME values (milliseconds since 1970 on the local wall clock) and OPC
// UA DateTime.
std::int64_t date_time_value(const ua::DateTime& t);
ua::DateTime ua_date_time(std::int64_t date_time_value);

}  // namespace hmi::comms::opcua
