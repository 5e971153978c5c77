/*
 * Converts between a byte-map record and the row a table shows for it. row_from_field fills gaps
 * with defaults and turns cell values into text; field_from_row trims and parses the texts into a
 * new record. Mapping values that have no column travel through the row, so a record keeps them
 * when the table is read back. The maps are deep-copied both ways, so neither side's later edits
 * reach the other.
 */
#include "features/data_exchange/core/byte_map_field.h"

#include "comms/kit/device_tags.h"
#include "core/pycompat.h"
#include "core/record.h"
#include "project/tag_types.h"

#include <algorithm>

namespace hmi::data_exchange {

namespace {

template <std::size_t N>
QStringList to_list(const std::array<QLatin1StringView, N>& items)
{
    QStringList out;
    for (const QLatin1StringView s : items)
        out.append(s);
    return out;
}

// A copy of the map at key; an empty map when missing, empty or no map.
Dict map_copy(const Dict& field, QStringView key)
{
    const Value* v = field.find(key);
    if (!v || !v->is_dict())
        return Dict();
    return v->as_dict().deep_copy();
}

// A mapping text as stored; an empty text when missing or empty.
Value mapping_text(const Dict& field, QStringView key)
{
    const Value* v = field.find(key);
    if (!v || !v->truthy())
        return QString();
    return *v;
}

}  // namespace

// The list is built on the first call and kept, so the returned reference stays valid; the two
// functions below work the same way.
const QStringList& data_type_items()
{
    static const QStringList items = to_list(TAG_DATA_TYPES);
    return items;
}

const QStringList& register_kind_items()
{
    static const QStringList items = to_list(comms::MODBUS_REGISTER_KINDS);
    return items;
}

const QStringList& direction_items()
{
    static const QStringList items = to_list(DIRECTIONS);
    return items;
}

ByteRow row_from_field(const Dict& field)
{
    ByteRow row;
    row.name = str(field, u"name");
    row.offset = py_str(field.get(u"offset", Value(0)));
    row.length = py_str(field.get(u"length", Value(1)));
    row.data_type = py_str(field.get(u"data_type", Value(QStringLiteral("INT"))));
    const Value kind = field.get(u"register_kind");
    // The default kind depends on the data type, so row.data_type must be filled before this line.
    // An empty or null stored kind counts as missing.
    row.register_kind = kind.truthy() ? py_str(kind) : comms::default_register_kind(row.data_type);
    row.direction = py_str(field.get(u"direction", Value(QStringLiteral("Read"))));
    row.description = py_str(field.get(u"description", Value(QString())));
    row.mapped_tag = mapping_text(field, u"mapped_tag");
    row.assign_direction = mapping_text(field, u"assign_direction");
    row.bit_mapped_tags = map_copy(field, u"bit_mapped_tags");
    row.array_mapped_tags = map_copy(field, u"array_mapped_tags");
    row.bit_assign_direction = map_copy(field, u"bit_assign_direction");
    row.array_assign_direction = map_copy(field, u"array_assign_direction");
    return row;
}

std::optional<Dict> field_from_row(const ByteRow& row)
{
    const QString name = py_strip(row.name);
    if (name.isEmpty())
        return std::nullopt;
    const QString offset_text = py_strip(row.offset);
    Value offset = offset_text;
    // An offset may also be a command or a node name: "40" is stored as the integer 40, "LE" stays
    // text, and a blank cell stays an empty text.
    if (const std::optional<std::int64_t> n = parse_plain_int(offset_text); n && !offset_text.isEmpty())
        offset = *n;
    const std::optional<std::int64_t> length = parse_plain_int(py_strip(row.length));
    Dict f;
    f.set(QStringLiteral("name"), name);
    f.set(QStringLiteral("offset"), offset);
    // "8" gives 8, while "0", "-3" and "abc" all give 1.
    f.set(QStringLiteral("length"), std::max<std::int64_t>(1, length.value_or(1)));
    f.set(QStringLiteral("data_type"), row.data_type);
    f.set(QStringLiteral("register_kind"), row.register_kind);
    f.set(QStringLiteral("direction"), row.direction);
    f.set(QStringLiteral("description"), py_strip(row.description));
    // Text is trimmed. A value of another type is kept as it is when truthy, and otherwise becomes
    // an empty text, so the key is always set.
    f.set(QStringLiteral("mapped_tag"),
          row.mapped_tag.is_string() ? Value(py_strip(row.mapped_tag.as_string()))
                                     : (row.mapped_tag.truthy() ? row.mapped_tag : Value(QString())));
    f.set(QStringLiteral("bit_mapped_tags"), row.bit_mapped_tags.deep_copy());
    f.set(QStringLiteral("array_mapped_tags"), row.array_mapped_tags.deep_copy());
    f.set(QStringLiteral("assign_direction"), row.assign_direction.truthy() ? row.assign_direction : Value(QString()));
    f.set(QStringLiteral("bit_assign_direction"), row.bit_assign_direction.deep_copy());
    f.set(QStringLiteral("array_assign_direction"), row.array_assign_direction.deep_copy());
    return f;
}

}  // namespace hmi::data_exchange
