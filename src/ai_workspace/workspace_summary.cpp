// The project summary: one overview of the working project for the model.
#include "ai_workspace/workspace.h"

#include "core/pycompat.h"
#include "core/record.h"

#include <QRegularExpression>

#include <algorithm>
#include <tuple>

namespace hmi::ai_workspace {

namespace {

// Condenses the working project into one dictionary, mostly names and counts instead of full
// records. project_summary fills it section by section from the project data and from other
// workspace methods, and collapsed_groups shortens the tag group section by folding numbered
// groups of one type into a single line. The small helpers pull the name out of each record of a
// list and multiply two stored values. The methods are const and build new containers for their
// results.
List names_of(const Dict& p, QStringView key)
{
    List out;
    for (const Value& entry : list_of(p, key))
        out.append(entry.as_dict().get(u"name"));
    return out;
}

// a × b as stored: integers stay integers, anything else multiplies as a number.
Value product(const Value& a, const Value& b)
{
    if (a.is_int() && b.is_int())
        return Value(a.as_int() * b.as_int());
    // A value that cannot be read as a number counts as 0, which makes the product 0 instead of
    // raising an error.
    return Value(a.to_double().value_or(0.0) * b.to_double().value_or(0.0));
}

}  // namespace

bool Workspace::sequences_in_designer() const
{
    // Only the start of the text is compared, after lowering its case, so "Sequence Designer, all
    // steps" also matches. The literal must stay in lower case for this to work.
    return str(dict_of(brief, u"sequences"), u"build_in").toLower().startsWith(u"sequence designer");
}

// Maps each group name, or the label of a folded table, to a member count. Twelve groups Motor_01
// to Motor_12 of type MOTOR_UDT with 5 members each become one entry, "Motor_01..12 (12 groups of
// MOTOR_UDT)" with the value 5.
Dict Workspace::collapsed_groups(const Dict& group_map) const
{
    // The number serves for sorting, while the text keeps leading zeros for the label.
    struct Row {
        std::int64_t number;
        QString number_text;
        QString group;
        qsizetype members;
    };
    // Prefix and type together identify a table, so groups that share a prefix but differ in type
    // are folded apart.
    struct Table {
        QString prefix;
        QString type;
        std::vector<Row> rows;
    };
    // The digits must follow the last underscore and something must stand before it: "Line_2_07"
    // splits into "Line_2" and "07", while "_3" does not match.
    static const QRegularExpression numbered = py_regex(QStringLiteral("\\A(?:(.+)_(\\d+))\\z"));
    const Dict types = udt_types();
    Dict result;
    std::vector<Table> tables;
    for (const auto& [group, members] : group_map) {
        const qsizetype count = members.as_list().size();
        const QRegularExpressionMatch m = numbered.match(group);
        const QString type = str(types, group);
        // A numbered group without a type is listed on its own, since nothing shows that it is
        // shaped like its neighbours.
        if (m.hasMatch() && !type.isEmpty()) {
            const QString prefix = m.captured(1);
            auto table = std::find_if(tables.begin(), tables.end(),
                                      [&](const Table& t) { return t.prefix == prefix && t.type == type; });
            if (table == tables.end()) {
                tables.push_back({prefix, type, {}});
                // push_back may move the vector's storage, so the iterator is taken anew before it
                // is used below.
                table = tables.end() - 1;
            }
            const std::int64_t number = parse_py_int(m.captured(2)).value_or(0);
            table->rows.push_back({number, m.captured(2), group, count});
        } else {
            result.set(group, Value(count));
        }
    }
    for (Table& t : tables) {
        // One or two groups are listed by name; folding starts at three.
        if (t.rows.size() < 3) {
            for (const Row& r : t.rows)
                result.set(r.group, Value(r.members));
            continue;
        }
        // Sorting by number puts 2 before 10, which a text order would not. Equal numbers such as
        // 1 and 01 fall back to the text, so the order does not depend on the input.
        std::sort(t.rows.begin(), t.rows.end(), [](const Row& a, const Row& b) {
            if (a.number != b.number)
                return a.number < b.number;
            if (const int c = compare_code_points(a.number_text, b.number_text))
                return c < 0;
            if (const int c = compare_code_points(a.group, b.group))
                return c < 0;
            return a.members < b.members;
        });
        // The label gives the lowest and highest number and does not show gaps: 1, 2 and 5 read as
        // "1..5 (3 groups of ...)", where the count tells that numbers are absent.
        const QString label = t.prefix + u'_' + t.rows.front().number_text + QStringLiteral("..")
                              + t.rows.back().number_text + QStringLiteral(" (") + QString::number(t.rows.size())
                              + QStringLiteral(" groups of ") + t.type + u')';
        // The member count is that of the lowest-numbered group and stands for the whole table.
        result.set(label, Value(t.rows.front().members));
    }
    return result;
}

Dict Workspace::project_summary() const
{
    Dict out;
    out.set(QStringLiteral("tag_groups"), collapsed_groups(groups()));
    out.set(QStringLiteral("udt_types"), udt_types());

    List status;
    for (const auto& entry : device_prefixes()) {
        // Both names are formed from the device prefix, not looked up in the tag list.
        status.append(entry.first + QStringLiteral(".Connected"));
        status.append(entry.first + QStringLiteral(".Reconnect"));
    }
    out.set(QStringLiteral("device_status_tags"), status);

    List plain;
    for (const Value& t : required_key(p, u"tags").as_list()) {
        const Value name = required_key(t, u"name");
        // A dot separates group from member, so "Pump1.Run" is left out here and "EStop" is kept.
        if (!name.to_text().contains(u'.'))
            plain.append(name);
    }
    out.set(QStringLiteral("plain_tags"), plain);

    List devices;
    for (const Value& d : list_of(p, u"device_io_modules"))
        devices.append(Dict{{QStringLiteral("name"), required_key(d, u"name")}, {QStringLiteral("protocol"), required_key(d, u"protocol")}});
    out.set(QStringLiteral("devices"), devices);

    List routines;
    for (const Value& r : required_key(p, u"logic_routines").as_list()) {
        // Lines are counted as newlines plus one: an empty source counts as 1, and "a", newline,
        // "b" counts as 2.
        const QString source = required_key(r, u"source").to_text();
        routines.append(Dict{{QStringLiteral("name"), required_key(r, u"name")},
                             {QStringLiteral("main"), r.as_dict().get(u"is_main", false)},
                             {QStringLiteral("role"), r.as_dict().get(u"system_role", QString())},
                             {QStringLiteral("lines"), Value(source.count(u'\n') + 1)}});
    }
    out.set(QStringLiteral("routines"), routines);
    List calls;
    for (const QString& name : main_calls())
        calls.append(name);
    out.set(QStringLiteral("main_calls"), calls);
    out.set(QStringLiteral("ladders"), names_of(p, u"ladder_routines"));
    out.set(QStringLiteral("sequences"), names_of(p, u"sequences"));
    out.set(QStringLiteral("sequences_in_designer"), sequences_in_designer());

    List screens;
    for (const Value& s : required_key(p, u"screens").as_list()) {
        // An empty list means that access is not restricted and is reported as "all". A filled one
        // is deep-copied, so editing the summary does not reach the project's own list.
        const List allowed = list_of(s, u"allowed_groups");
        screens.append(Dict{{QStringLiteral("name"), required_key(s, u"name")},
                            {QStringLiteral("widgets"), Value(required_key(required_key(s, u"canvas"), u"widgets").as_list().size())},
                            {QStringLiteral("access"), allowed.empty() ? Value(QStringLiteral("all")) : Value(allowed.deep_copy())}});
    }
    out.set(QStringLiteral("screens"), screens);

    // The size is the number of zones times the zone size in each direction: 12 columns of width
    // 160 give 1920.
    const Value grid = required_key(p, u"screen_grid");
    out.set(QStringLiteral("screen_size"), List{product(required_key(grid, u"zone_cols"), required_key(grid, u"zone_w")),
                                                product(required_key(grid, u"zone_rows"), required_key(grid, u"zone_h"))});
    out.set(QStringLiteral("recipes"), names_of(p, u"recipes"));
    out.set(QStringLiteral("data_logs"), names_of(p, u"data_logging_configs"));
    out.set(QStringLiteral("security_groups"), list_of(required_key(p, u"security"), u"groups").deep_copy());

    // Errors in the routines become entries of the summary instead of making it fail.
    List errors;
    for (const QString& e : compile_errors())
        errors.append(e);
    out.set(QStringLiteral("compile_errors"), errors);
    return out;
}

}  // namespace hmi::ai_workspace
