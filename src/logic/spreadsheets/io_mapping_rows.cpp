/*
 * Turns the rows of a tag sheet into I/O mappings in three steps that feed one another. The parse
 * step finds the columns by header, checks each row and keeps the rejected ones with a reason; the
 * mapping step expands the kept rows, one mapping per array element; the last step adds a tag
 * record for each name the mappings use and the tag list lacks. Only the parse step reads a file
 * or throws its own error.
 */
#include "logic/spreadsheets/io_mapping_rows.h"

#include "logic/spreadsheets/io_mapping_excel.h"
#include "logic/spreadsheets/tags_excel.h"
#include "project/tag_database.h"
#include "project/tag_types.h"

#include <QSet>

#include <algorithm>

namespace hmi::logic {

IoMappingRows parse_io_mapping_excel(const QString& path)
{
    QStringList header;
    const XlsxSheet sheet = open_tag_sheet(path, header);
    const QHash<QString, int> cols = find_columns(header);
    // The array length is not demanded here: without that column c_dim is -1 and each row keeps
    // the length 1.
    for (const char16_t* key : {u"udt", u"elem", u"dtype", u"address"})
        if (!cols.contains(QString::fromUtf16(key)))
            throw SpreadsheetError("Could not find all required columns.\nExpected: 'UDT_Name', 'Element', "
                                   "'Data Type', 'ADDRESS' in the header row.");
    const int c_udt = cols.value(QStringLiteral("udt"));
    const int c_elem = cols.value(QStringLiteral("elem"));
    const int c_dtype = cols.value(QStringLiteral("dtype"));
    const int c_addr = cols.value(QStringLiteral("address"));
    const int c_dim = cols.value(QStringLiteral("array_dim"), -1);
    // The rightmost required column decides whether a row is too short. The length column is left
    // out, so a row that ends before it is still accepted.
    const std::size_t reach = std::size_t(std::max({c_udt, c_elem, c_dtype, c_addr}));

    QSet<QString> accepted;
    for (QLatin1StringView t : TAG_DATA_TYPES)
        accepted.insert(QString(t));
    IoMappingRows out;
    std::int64_t elements = 0;
    for (std::size_t i = 1; i < sheet.rows.size(); ++i) {
        const XlsxRow& row = sheet.rows[i];
        // Index 0 is the header, so index 1 is reported as sheet row 2, the number a user sees in
        // the sheet.
        const std::int64_t row_no = std::int64_t(i) + 1;
        // This has to come before the length check: a row with no cells, or with only blank ones,
        // would otherwise be reported as too short.
        if (std::all_of(row.present().begin(), row.present().end(),
                        [](const auto& c) { return tag_cell_text(c.second).isEmpty(); }))
            continue;
        if (row.size() <= reach) {
            out.skipped.emplace_back(row_no, QStringLiteral("row too short"));
            continue;
        }
        const auto cell = [&row](int c) { return tag_cell_text(row[std::size_t(c)]); };
        IoMappingRow r{cell(c_udt), cell(c_elem), cell(c_dtype).toUpper(), 1, cell(c_addr)};
        if (r.udt_name.isEmpty() || r.element.isEmpty() || r.data_type.isEmpty()) {
            out.skipped.emplace_back(row_no, QStringLiteral("missing UDT_Name, Element, or Data Type"));
            continue;
        }
        if (!accepted.contains(r.data_type)) {
            out.skipped.emplace_back(row_no, QStringLiteral("unknown Data Type '") + r.data_type + u'\'');
            continue;
        }
        if (const QString reason = tag_name_reason(r.udt_name + u'.' + r.element); !reason.isEmpty()) {
            out.skipped.emplace_back(row_no, reason);
            continue;
        }
        if (c_dim >= 0 && std::size_t(c_dim) < row.size())
            r.array_dim = dim_of(row[std::size_t(c_dim)]);
        // The limit is judged on this row's length together with the elements accepted so far. The
        // total grows only after the check, so a skipped row uses up none of it.
        if (const QString reason = dim_limit_reason(r.array_dim, elements); !reason.isEmpty()) {
            out.skipped.emplace_back(row_no, reason);
            continue;
        }
        elements += r.array_dim;
        out.rows.push_back(std::move(r));
    }
    return out;
}

List build_mappings(const std::vector<IoMappingRow>& rows)
{
    List out;
    for (const IoMappingRow& r : rows) {
        if (r.address.isEmpty())
            continue;
        // The test ignores case and accepts the word anywhere: "Valve_Outputs" gives Write,
        // "Valve_Inputs" gives Read.
        const QString direction = r.udt_name.toUpper().contains(u"OUTPUT") ? QStringLiteral("Write")
                                                                            : QStringLiteral("Read");
        const QString bridge = r.udt_name + u'.' + r.element;
        auto add = [&](const QString& raw, const QString& bridge_tag) {
            out.append(Value(Dict{{QStringLiteral("raw_tag"), Value(raw)},
                                  {QStringLiteral("bridge_tag"), Value(bridge_tag)},
                                  {QStringLiteral("direction"), Value(direction)},
                                  {QStringLiteral("data_type"), Value(r.data_type)}}));
        };
        if (r.array_dim <= 1) {
            add(r.address, bridge);
            continue;
        }
        // A row "Pump.Speed" of length 3 gives the bridge tags Pump.Speed[0], Pump.Speed[1] and
        // Pump.Speed[2], each paired with the address stepped by the same index. A length of 1
        // took the branch above and has no index.
        for (std::int64_t i = 0; i < r.array_dim; ++i)
            add(increment_plc_address(r.address, i, r.data_type), bridge + u'[' + QString::number(i) + u']');
    }
    return out;
}

List ensure_tags_exist(const List& mappings, const List& existing_tags)
{
    List out;
    // Holds the existing names and grows with each tag added, so a name used by several mappings
    // is created once, with the data type of the first mapping that uses it.
    QSet<QString> names;
    for (const Value& t : existing_tags) {
        out.append(t);
        names.insert(tag::name(t));
    }
    for (const Value& m : mappings) {
        if (!m.is_dict())
            continue;
        const Dict map = m.as_dict();
        const Value type = map.get(u"data_type");
        // A mapping whose type is missing, empty or not a text still yields tags, typed BOOL.
        const QString data_type = type.is_string() && !type.as_string().isEmpty() ? type.as_string()
                                                                                  : QStringLiteral("BOOL");
        for (const QStringView key : {u"raw_tag", u"bridge_tag"}) {
            const QString name = map.get(key).to_text();
            if (names.contains(name))
                continue;
            names.insert(name);
            out.append(Value(Dict{{QStringLiteral("name"), Value(name)},
                                  {QStringLiteral("data_type"), Value(data_type)},
                                  {QStringLiteral("description"), Value(QString())},
                                  {QStringLiteral("plc_address"), Value(name)},
                                  {QStringLiteral("array_dim"), Value(1)}}));
        }
    }
    return out;
}

}  // namespace hmi::logic
