// Numbered tag tables: many numbered groups of one type, or many numbered
// members of one group, in one call, with the array declaration that binds
// the table in a routine.
#include "ai_workspace/workspace.h"

#include "ai_workspace/write_guard.h"
#include "brief_import/tag_list.h"
#include "core/pycompat.h"
#include "core/record.h"
#include "project/tag_database.h"

#include <QRegularExpression>

#include <algorithm>

namespace hmi::ai_workspace {

namespace {

// Creates a numbered series of tags in one call, either as whole groups or as members of one
// group, together with the type that describes them. The arguments are checked first, then a write
// guard is opened, and the records gather in a separate list that joins the project's tags only
// when each has passed its checks. The type is stored or compared along the way, and the commit
// comes last, so an exception before it leaves the change uncommitted. The result also carries a
// declaration text for using the table as an array in a routine.
const QStringList TABLE_TYPES{QStringLiteral("BOOL"), QStringLiteral("INT"),  QStringLiteral("DINT"),
                              QStringLiteral("REAL"), QStringLiteral("LREAL"), QStringLiteral("STRING")};

// Renders the allowed types for error messages as ('BOOL', 'INT', ...), built from the same list
// that the checks use, so a new type shows up in both.
QString type_list()
{
    QStringList quoted;
    for (const QString& t : TABLE_TYPES)
        quoted.append(u'\'' + t + u'\'');
    return u'(' + quoted.join(QStringLiteral(", ")) + u')';
}

// A whole number as int() reads it: a fraction is cut toward zero, a text of
// digits is read; anything else is bad input.
std::int64_t whole(const Value& v, const char* key)
{
    const std::optional<std::int64_t> n = py_int(v);
    if (!n)
        throw std::invalid_argument(std::string(key) + " must be a whole number");
    return *n;
}

// Null is turned into an empty text before py_str can spell it out, so an absent field does not
// end up as a word in a tag record.
QString text_of(const Value& v)
{
    return v.is_null() ? QString() : py_str(v);
}

// Only null and an empty text mean "no initial value"; a false or a 0 is still written out as
// text.
QString initial_text(const Value& v)
{
    if (v.is_null() || (v.is_string() && v.as_string().isEmpty()))
        return QString();
    return py_str(v);
}

// The padded text goes into tag names and the bare number into descriptions: with two digits, 7
// gives the name part "07", but {n} becomes "7".
struct Entry {
    std::int64_t number;
    QString text;
};

}  // namespace

// A leading digit, a dot, a space or an empty text fails. The \z anchor also refuses a trailing
// newline, which $ would let through.
bool is_identifier(const QString& text)
{
    static const QRegularExpression ident = py_regex(QStringLiteral("\\A[A-Za-z_]\\w*\\z"));
    return ident.match(text).hasMatch();
}

// With start 1, count 3 and two digits, layout 'groups' with prefix Motor and members Run and
// Fault makes six tags, from Motor_01.Run to Motor_03.Fault. Layout 'members' with group Line and
// member prefix Speed makes three, from Line.Speed_01 to Line.Speed_03.
Dict Workspace::add_tag_table(const QString& layout, const Value& count_in, const QString& udt_type,
                              const QString& group_prefix, const Value& members_in, const QString& group,
                              const QString& member_prefix, const QString& data_type_in, const QString& description,
                              bool retentive, const Value& initial, const Value& start_in, const Value& digits_in)
{
    const std::int64_t count = whole(count_in, "count");
    const std::int64_t start = whole(start_in, "start");
    // Digits outside 1..4 are pulled to the nearer end instead of being refused, unlike count
    // below.
    const int digits = static_cast<int>(std::clamp<std::int64_t>(whole(digits_in, "digits"), 1, 4));
    // The bound applies to the numbers, not to the tags: 200 groups with 5 members each make 1000
    // tags. It also ensures that the list of numbers is never empty.
    if (count < 1 || count > 200)
        throw ToolError(QStringLiteral("count must be 1..200."));
    // Counts the tags present before this call, so a project with exactly 8000 still takes a whole
    // table.
    if (list_of(p, u"tags").size() > 8000)
        throw ToolError(QStringLiteral("The project already has more than 8000 tags."));
    if (layout != u"groups" && layout != u"members")
        throw ToolError(QStringLiteral("layout must be 'groups' or 'members'."));

    std::vector<Entry> numbers;
    numbers.reserve(static_cast<std::size_t>(count));
    // The width is a minimum: with two digits, 7 becomes "07" and 120 stays "120".
    for (std::int64_t n = start; n < start + count; ++n)
        numbers.push_back({n, format_value(Value(n), QStringLiteral("0%1d").arg(digits))});

    // Opened before the first step that changes the project and naming both parts touched here,
    // since a type may be stored before a later tag is refused.
    WriteGuard guard(*this, {QStringLiteral("tags"), QStringLiteral("logic_udt_defs")});
    // Holds the names from before this call. Repeats within the call are excluded by the distinct
    // numbers and, for groups, by the check on member names.
    const Dict existing = tags();
    List fresh;

    const auto mk = [&](const QString& name, const QString& type, const QString& desc, std::int64_t n,
                        const Value& init, bool keep) {
        // This helper only checks and builds a record; the caller appends it. A name must be well
        // formed, acceptable to the sequence check and not yet taken.
        if (const std::optional<QString> problem = tag_name_problem(name))
            throw ToolError(QStringLiteral("Bad tag name '") + name + QStringLiteral("': ") + *problem
                            + QStringLiteral("; choose another name."));
        if (const std::optional<QString> problem = sequence_group_problem(name))
            throw ToolError(*problem);
        if (existing.contains(name))
            throw ToolError(QStringLiteral("Tag ") + name + QStringLiteral(" already exists."));
        // replace() changes the text in place, so it works on a copy and the next number finds {n}
        // still there.
        QString d = desc;
        Dict rec{{QStringLiteral("name"), name},
                 {QStringLiteral("data_type"), type},
                 {QStringLiteral("description"), d.replace(QStringLiteral("{n}"), QString::number(n))},
                 {QStringLiteral("plc_address"), name},
                 {QStringLiteral("array_dim"), 1},
                 {QStringLiteral("initial_value"), initial_text(init)},
                 // Written false as well as true, as add_tags writes it: the
                 // soft PLC's retention reads a missing key as retentive.
                 {QStringLiteral("retentive"), keep}};
        return rec;
    };

    // The project holds `type` with exactly these members, appended when new.
    const auto ensure_udt = [&](const QString& type, const std::vector<brief::MemberPair>& pairs,
                                const Dict& descs) {
        const Value def = udt_def(type);
        if (def.is_dict()) {
            // Reads one member per match as name and first type word, so "Speed : REAL := 0.0;"
            // yields Speed and REAL.
            static const QRegularExpression decl =
                py_regex(QStringLiteral("^\\s*(\\w+)\\s*:\\s*(\\w+)"), QRegularExpression::MultilineOption);
            QString src = str(def, u"source");
            // Everything up to and including the six letters of STRUCT is cut off, so a heading
            // line such as "X : STRUCT" is not taken for a member.
            const qsizetype at = src.indexOf(QStringLiteral("STRUCT"));
            if (at >= 0)
                src = src.mid(at + 6);
            std::vector<brief::MemberPair> have;
            auto it = decl.globalMatch(src);
            while (it.hasNext()) {
                const QRegularExpressionMatch m = it.next();
                have.emplace_back(m.captured(1), m.captured(2).toUpper());
            }
            std::vector<brief::MemberPair> want;
            for (const auto& [name, t] : pairs)
                want.emplace_back(name, t.toUpper());
            // Number, order and names must agree exactly, while types are compared in upper case.
            // On a match the stored definition stays as it is, with its old descriptions.
            if (have != want)
                throw ToolError(QStringLiteral("UDT type ") + type
                                + QStringLiteral(" already exists with other members -- pick a new udt_type."));
            return;
        }
        store_udt_def(type, brief::udt_source(type, pairs, descs), descs);
    };

    // Ties a tag record to its type. The group name serves as both instance and base address, so
    // the tags of Motor_03 carry it in both fields.
    const auto mark = [](Dict rec, const QString& type, const QString& instance) {
        rec.set(QStringLiteral("udt_type"), type);
        rec.set(QStringLiteral("udt_instance"), instance);
        rec.set(QStringLiteral("udt_base_address"), instance);
    };

    const QString first = numbers.front().text;
    const QString last = numbers.back().text;
    QString label;
    QString element_type;
    QString pattern;
    if (layout == u"groups") {
        // Anything but a list counts as no members and gets the same message as an empty list.
        const List members = members_in.is_list() ? members_in.as_list() : List();
        if (!is_identifier(group_prefix) || members.empty())
            throw ToolError(QStringLiteral(
                "layout 'groups' needs group_prefix (identifier) and members [{name, data_type}]."));
        std::vector<brief::MemberPair> pairs;
        QStringList seen;
        for (const Value& m : members) {
            if (!m.is_dict())
                throw std::invalid_argument("each member must be a record");
            QString type = text_of(m.as_dict().get(u"data_type")).toUpper();
            // A missing type means BOOL in this layout, but DINT in the 'members' layout.
            if (type.isEmpty())
                type = QStringLiteral("BOOL");
            const Value name_value = m.as_dict().get(u"name");
            // A name that is not a text becomes empty, fails the identifier check and is reported
            // together with the whole member.
            const QString name = name_value.is_string() ? name_value.as_string() : QString();
            if (!is_identifier(name) || !TABLE_TYPES.contains(type))
                throw ToolError(QStringLiteral("Bad member ") + py_repr(m)
                                + QStringLiteral(": name must be an identifier, data_type one of ") + type_list()
                                + u'.');
            // Tag names are unique: one member name twice would make two tags
            // of one name and a type that declares it twice.
            if (seen.contains(name))
                throw ToolError(QStringLiteral("Member ") + name + QStringLiteral(" is given twice."));
            seen.append(name);
            pairs.emplace_back(name, type);
        }
        // Without a given type name, one is derived from the prefix: Motor gives MOTOR_UDT.
        const QString type = udt_type.isEmpty() ? group_prefix.toUpper() + QStringLiteral("_UDT") : udt_type;
        Dict descs;
        // The type describes a member for all groups at once, so "Motor {n} runs" becomes "Motor n
        // runs" here, while the tag of group 3 says "Motor 3 runs".
        for (const Value& m : members)
            descs.set(str(m, u"name"), text_of(m.as_dict().get(u"description")).replace(QStringLiteral("{n}"),
                                                                                          QStringLiteral("n")));
        ensure_udt(type, pairs, descs);
        for (const Entry& e : numbers) {
            const QString g = group_prefix + u'_' + e.text;
            // The loop above added exactly one pair per member or threw, so index i addresses the
            // same member in both lists.
            for (std::size_t i = 0; i < pairs.size(); ++i) {
                const Dict m = members[static_cast<qsizetype>(i)].as_dict();
                // find() tells a missing key from a false one: a member's own false overrides a
                // retentive table, and only a missing key takes the table's setting.
                const Value* own = m.find(u"retentive");
                Dict rec = mk(g + u'.' + pairs[i].first, pairs[i].second, text_of(m.get(u"description")), e.number,
                              m.get(u"initial"), own ? own->truthy() : retentive);
                mark(rec, type, g);
                fresh.append(rec);
            }
        }
        label = group_prefix + u'_' + first + QStringLiteral("..") + last + QStringLiteral(" (") + type + u')';
        element_type = type;
        pattern = group_prefix + QStringLiteral("_*");
    } else {
        if (!is_identifier(group) || !is_identifier(member_prefix))
            throw ToolError(QStringLiteral("layout 'members' needs group and member_prefix (identifiers)."));
        if (is_io_group(group))
            throw ToolError(group + QStringLiteral(" is an I/O group (from the brief's I/O list)."));
        QString type = data_type_in.toUpper();
        if (type.isEmpty())
            type = QStringLiteral("DINT");
        if (!TABLE_TYPES.contains(type))
            throw ToolError(QStringLiteral("data_type must be one of ") + type_list() + u'.');
        // The dot keeps similar names apart: tags of Line2 do not make group Line count as
        // existing.
        const QString dotted = group + u'.';
        bool group_existed = false;
        for (const Value& t : list_of(p, u"tags"))
            group_existed = group_existed || str(t, u"name").startsWith(dotted);
        for (const Entry& e : numbers)
            fresh.append(mk(dotted + member_prefix + u'_' + e.text, type, description, e.number, initial, retentive));
        // A given type is applied only to a group that had no tags before, because it is built
        // from the new tags alone. In the other cases the rebuild further down handles the group.
        if (!udt_type.isEmpty() && !group_existed) {
            std::vector<brief::MemberPair> pairs;
            Dict descs;
            for (const Value& rec : fresh) {
                const QString name = str(rec, u"name");
                const QString m = name.mid(name.indexOf(u'.') + 1);
                pairs.emplace_back(m, type);
                // Each number is a member of its own here, so the description is taken with {n}
                // already filled in.
                descs.set(m, str(rec, u"description"));
            }
            ensure_udt(udt_type, pairs, descs);
            for (const Value& rec : fresh)
                mark(rec.as_dict(), udt_type, group);
        }
        label = dotted + member_prefix + u'_' + first + QStringLiteral("..") + last;
        element_type = type;
        pattern = dotted + member_prefix + QStringLiteral("_*");
    }

    List tag_list = required_key(p, u"tags").as_list();
    for (const Value& rec : fresh)
        tag_list.append(rec);
    // A new group of numbered members gets its own type from all its tags;
    // the guard takes the table off again when that is refused.
    if (layout == u"members" && str(fresh[0], u"udt_type").isEmpty())
        rebuild_udts_checked({group}, QStringLiteral("this tag table"));

    const QString added = QString::number(fresh.size());
    // Stands after the rebuild, which can still refuse the table; past this point only the reply
    // is put together.
    guard.commit(QStringLiteral("added tag table ") + label + QStringLiteral(": ") + added + QStringLiteral(" tags"));
    // The bounds are the real tag numbers: start 5 and count 12 give ARRAY[5..16]. The element
    // type is the group's type in layout 'groups' and the plain data type in layout 'members'.
    const QString hint = QStringLiteral("VAR_IN_OUT X : ARRAY[") + QString::number(start) + QStringLiteral("..")
                         + QString::number(start + count - 1) + QStringLiteral("] OF ") + element_type
                         + QStringLiteral("; END_VAR with bindings {'X': '") + pattern + QStringLiteral("'}");
    return Dict{{QStringLiteral("added"), Value(static_cast<std::int64_t>(fresh.size()))},
                {QStringLiteral("table"), label},
                {QStringLiteral("st_hint"), hint}};
}

}  // namespace hmi::ai_workspace
