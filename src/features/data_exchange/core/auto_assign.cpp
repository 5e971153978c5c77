/*
 * Splits a device's byte-map records into rows at the grain of its tags, and turns the edited rows
 * back into records and bridge mappings. expand_auto_assign_rows settles the grain of a field
 * once, and the other functions go by the sub_kind it left in the row. The rows hold handles to
 * the device's records, so what apply_auto_assign sets through them changes the device. Tag names
 * and edits are paired with rows by position alone, so both lists must keep the order of the rows.
 */
#include "features/data_exchange/core/auto_assign.h"

#include "core/record.h"

#include <QHash>

namespace hmi::data_exchange {

using comms::DeviceTagPart;

namespace {

QString data_type_of(const Dict& field)
{
    return str(Value(field), u"data_type", QStringLiteral("BOOL"));
}

std::int64_t length_of(const Dict& field)
{
    return integer(Value(field), u"length", 1);
}

// The bit and element maps are keyed by the index as decimal text, so bit 3 is stored under "3".
// Reading and writing both go through here and must agree.
QString index_key(const AutoAssignRow& row)
{
    return QString::number(row.sub_index);
}

QStringView tags_key(DeviceTagPart part)
{
    return part == DeviceTagPart::Bit ? u"bit_mapped_tags" : u"array_mapped_tags";
}

QStringView directions_key(DeviceTagPart part)
{
    return part == DeviceTagPart::Bit ? u"bit_assign_direction" : u"array_assign_direction";
}

}  // namespace

// A BOOL of Length 8 counts as eight bits; with Length 1, or none stored, it is a whole field.
bool is_packed_bits(const Dict& field)
{
    return str(Value(field), u"data_type") == u"BOOL" && length_of(field) > 1;
}

// The Length of a STRING does not make it an array, so a STRING of Length 20 stays one row.
bool is_array(const Dict& field)
{
    const QString text = str(Value(field), u"data_type");
    return text != u"BOOL" && text != u"STRING" && length_of(field) > 1;
}

std::vector<AutoAssignRow> expand_auto_assign_rows(const Dict& module)
{
    std::vector<AutoAssignRow> rows;
    for (const bool process : {true, false}) {
        const QString table = process ? QStringLiteral("Process") : QStringLiteral("Config");
        for (const Value& f : list_of(Value(module), process ? u"process_bytes" : u"config_bytes")) {
            if (!f.is_dict())
                continue;
            const Dict field = f.as_dict();
            const DeviceTagPart part = is_packed_bits(field) ? DeviceTagPart::Bit
                                       : is_array(field)     ? DeviceTagPart::Element
                                                             : DeviceTagPart::Whole;
            // A whole field gives one row whatever its Length, so a Length of 0 still shows up.
            // For the other two kinds the length is above 1 by the tests that chose them.
            const std::int64_t count = part == DeviceTagPart::Whole ? 1 : length_of(field);
            for (std::int64_t n = 0; n < count; ++n)
                rows.push_back(AutoAssignRow{table, field, n, part});
        }
    }
    return rows;
}

QString row_field_label(const AutoAssignRow& row)
{
    const QString name = str(Value(row.field), u"name");
    switch (row.sub_kind) {
    case DeviceTagPart::Bit:
        return name + QStringLiteral(".Bit") + QString::number(row.sub_index);
    case DeviceTagPart::Element:
        return name + u'[' + QString::number(row.sub_index) + u']';
    case DeviceTagPart::Whole:
        break;
    }
    return name;
}

QString row_current_mapped_tag(const AutoAssignRow& row)
{
    if (row.sub_kind == DeviceTagPart::Whole)
        return str(Value(row.field), u"mapped_tag");
    return str(Value(dict_of(Value(row.field), tags_key(row.sub_kind))), index_key(row));
}

QString row_current_assign_direction(const AutoAssignRow& row)
{
    const Value stored = row.sub_kind == DeviceTagPart::Whole
                             ? row.field.get(u"assign_direction")
                             : dict_of(Value(row.field), directions_key(row.sub_kind)).get(index_key(row));
    // Text that matches neither direction exactly is passed over like a missing one. A field of
    // direction "Read/Write" without a usable override then shows "Input", as it is not equal to
    // "Write".
    if (stored.is_string()) {
        for (QLatin1StringView d : ASSIGN_DIRECTIONS)
            if (stored.as_string() == d)
                return d;
    }
    return str(Value(row.field), u"direction") == u"Write" ? QStringLiteral("Output") : QStringLiteral("Input");
}

std::vector<QString> propose_bridge_names(const std::vector<AutoAssignRow>& rows,
                                          const std::vector<QString>& mapped_tags,
                                          const QSet<QString>& existing_names)
{
    // The names typed in the table are gathered before the first proposal, so a proposal for an
    // early row cannot clash with a name mapped further down.
    QSet<QString> used = existing_names;
    for (const QString& t : mapped_tags)
        if (!t.isEmpty())
            used.insert(t);
    std::vector<QString> out(rows.size());
    // The result has one entry per row; rows past the end of mapped_tags keep their empty text.
    for (std::size_t i = 0; i < rows.size() && i < mapped_tags.size(); ++i) {
        if (!mapped_tags[i].isEmpty())
            continue;
        const QString suffix = str(Value(rows[i].field), u"direction") == u"Write" ? QStringLiteral("Output")
                                                                                 : QStringLiteral("Input");
        const QString base = comms::sanitize_device_prefix(row_field_label(rows[i])) + u'_' + suffix;
        QString name = base;
        // The base name is tried first, then numbers from 2: with X_Input and X_Input_2 taken, the
        // proposal is X_Input_3.
        for (int n = 2; used.contains(name); ++n)
            name = base + u'_' + QString::number(n);
        // Recording the proposal keeps the next row with the same base from getting the same name.
        used.insert(name);
        out[i] = name;
    }
    return out;
}

List apply_auto_assign(const Dict& module, const std::vector<AutoAssignRow>& rows,
                       const std::vector<AutoAssignEdit>& edits)
{
    const QString prefix = comms::device_tag_prefix(module);
    // Each bit or element map is replaced on the first row of its field, so
    // entries past a shortened Length or cleared in the table disappear.
    QSet<const void*> seen_packed_fields;
    // Records are told apart by identity, not content, so two fields with equal contents are each
    // cleared. The rows of one field share one record, so it is cleared once.
    QSet<const void*> seen_array_fields;
    for (const AutoAssignRow& row : rows) {
        if (row.sub_kind == DeviceTagPart::Whole)
            continue;
        QSet<const void*>& seen = row.sub_kind == DeviceTagPart::Bit ? seen_packed_fields : seen_array_fields;
        if (seen.contains(row.field.identity()))
            continue;
        seen.insert(row.field.identity());
        // Copying the Dict copies a handle to the same record, which lets the record behind a
        // const row be changed.
        Dict field = row.field;
        field.set(tags_key(row.sub_kind).toString(), Value(Dict()));
        field.set(directions_key(row.sub_kind).toString(), Value(Dict()));
    }
    List mappings;
    for (std::size_t i = 0; i < rows.size() && i < edits.size(); ++i) {
        const AutoAssignRow& row = rows[i];
        const AutoAssignEdit& edit = edits[i];
        Dict field = row.field;
        // A whole field is written also when its tag is empty, since that is what removes an old
        // mapping. Bits and elements need no such write: their maps were emptied in the first
        // pass, so an unmapped one is simply not entered.
        if (row.sub_kind == DeviceTagPart::Whole) {
            field.set(QStringLiteral("mapped_tag"), Value(edit.mapped_tag));
            field.set(QStringLiteral("assign_direction"), Value(edit.assign_as));
        } else if (!edit.mapped_tag.isEmpty()) {
            // The entry goes into the Dict that the first pass placed in the record, so that pass
            // must be finished before this loop starts.
            dict_of(Value(field), tags_key(row.sub_kind)).set(index_key(row), Value(edit.mapped_tag));
            dict_of(Value(field), directions_key(row.sub_kind)).set(index_key(row), Value(edit.assign_as));
        }
        if (edit.mapped_tag.isEmpty())
            continue;
        // The kind goes into the slug along with the field, so the raw tag depends on which of the
        // two tables the row came from. It has to match the name the device's generated tag
        // carries.
        const QString kind = row.table_name == u"Process" ? QStringLiteral("PB") : QStringLiteral("CB");
        const QString raw_tag =
            comms::device_tag_name(prefix, comms::device_field_slug(field, kind), row.sub_kind, row.sub_index);
        const QString data_type = row.sub_kind == DeviceTagPart::Bit ? QStringLiteral("BOOL") : data_type_of(field);
        // Output becomes a Write mapping and anything else a Read one. A bit row mapped to "Pump"
        // as "Output" gives bridge_tag "Pump", direction "Write" and data_type "BOOL"; an element
        // row would carry the type of its field.
        mappings.append(Value(Dict{
            {QStringLiteral("raw_tag"), Value(raw_tag)},
            {QStringLiteral("bridge_tag"), Value(edit.mapped_tag)},
            {QStringLiteral("direction"), Value(edit.assign_as == u"Output" ? QStringLiteral("Write")
                                                                            : QStringLiteral("Read"))},
            {QStringLiteral("data_type"), Value(data_type)},
        }));
    }
    return mappings;
}

}  // namespace hmi::data_exchange
