// Tag creation, and the rule that every dotted tag group is an instance of a
// user-defined type whose members are the group's tags.
#include "ai_workspace/workspace.h"

#include "ai_workspace/write_guard.h"
#include "brief_import/tag_list.h"
#include "core/pycompat.h"
#include "core/record.h"
#include "logic/udt/udt_model.h"
#include "project/tag_database.h"

#include <QRegularExpression>
#include <QSet>

#include <algorithm>

namespace hmi::ai_workspace {

namespace {

const QStringList TAG_TYPES{QStringLiteral("BOOL"), QStringLiteral("INT"),  QStringLiteral("DINT"),
                            QStringLiteral("REAL"), QStringLiteral("LREAL"), QStringLiteral("STRING")};

// A text field of an input record: absent, null or empty give the empty
// text; any other non-text is bad input.
QString text_field(const Dict& rec, QStringView key)
{
    const Value v = rec.get(key);
    if (!v.truthy())
        return QString();
    if (!v.is_string())
        throw std::invalid_argument(key.toString().toStdString() + " must be a text");
    return v.as_string();
}

void sort_by_code_points(QStringList& names)
{
    std::sort(names.begin(), names.end(),
              [](const QString& a, const QString& b) { return compare_code_points(a, b) < 0; });
}

}  // namespace

void Workspace::store_udt_def(const QString& type, const QString& source, const Dict& descriptions)
{
    const Value def = udt_def(type);
    if (def.is_dict()) {
        Dict d = def.as_dict();
        d.set(QStringLiteral("source"), source);
        d.set(QStringLiteral("descriptions"), descriptions);
        return;
    }
    List defs = required_key(p, u"logic_udt_defs").as_list();
    defs.append(Dict{{QStringLiteral("udt_id"), Value(next_id(defs, u"udt_id"))},
                     {QStringLiteral("name"), type},
                     {QStringLiteral("source"), source},
                     {QStringLiteral("descriptions"), descriptions}});
}

void Workspace::write_group_type(const QString& type, const QString& group)
{
    const QString prefix = group + u'.';
    std::vector<brief::MemberPair> members;
    Dict descriptions;
    for (const Value& t : required_key(p, u"tags").as_list()) {
        const QString name = str(t, u"name");
        if (!name.startsWith(prefix) || !str(t, u"device_id").isEmpty())
            continue;
        const QString member = name.mid(prefix.size());
        members.emplace_back(member, str(t, u"data_type"));
        descriptions.set(member, str(t, u"description"));
    }
    store_udt_def(type, brief::udt_source(type, members, descriptions), descriptions);
}

void Workspace::rebuild_udt(const QString& group)
{
    const QString prefix = group + u'.';
    std::vector<Dict> members;
    QString type;
    for (const Value& t : required_key(p, u"tags").as_list()) {
        if (!str(t, u"name").startsWith(prefix) || !str(t, u"device_id").isEmpty())
            continue;
        members.push_back(t.as_dict());
        if (type.isEmpty())
            type = str(t, u"udt_type");
    }
    if (type.isEmpty())
        type = group + QStringLiteral("_UDT");

    QSet<QString> others;
    for (const Value& t : required_key(p, u"tags").as_list()) {
        const QString instance = str(t, u"udt_instance");
        if (str(t, u"udt_type") == type && !instance.isEmpty() && instance != group)
            others.insert(instance);
    }
    if (!others.isEmpty()) {
        QStringList names(others.begin(), others.end());
        sort_by_code_points(names);
        throw ToolError(QStringLiteral("Group ") + group + QStringLiteral(" uses the shared type ") + type
                        + QStringLiteral(" (also used by ") + names.join(u", ")
                        + QStringLiteral("); add new members to a new group instead."));
    }

    write_group_type(type, group);
    for (Dict& t : members) {
        t.set(QStringLiteral("plc_address"), str(t, u"name"));
        t.set(QStringLiteral("udt_type"), type);
        t.set(QStringLiteral("udt_instance"), group);
        t.set(QStringLiteral("udt_base_address"), group);
    }
}

void Workspace::rebuild_udts_checked(const QStringList& touched, const QString& what)
{
    if (touched.isEmpty())
        return;
    // Only the types change here, so only errors that were not there before
    // are this change's: a member named like a Structured Text keyword, or
    // a name the front end does not read, breaks every routine using the type.
    const List old_defs = list_of(p, u"logic_udt_defs").deep_copy();
    for (const QString& group : touched)
        rebuild_udt(group);
    const QStringList brought = errors_brought(nullptr, &old_defs);
    if (!brought.isEmpty())
        throw ToolError(QStringLiteral("The logic does not compile with ") + what + QStringLiteral(" (not saved): ")
                        + brought.mid(0, 8).join(QStringLiteral(" | ")));
}

QString Workspace::add_tags(const List& records)
{
    static const QRegularExpression tag_name =
        py_regex(QStringLiteral("\\A(?:[A-Za-z_]\\w*(\\.[A-Za-z_]\\w*)?)\\z"));
    WriteGuard guard(*this, {QStringLiteral("tags"), QStringLiteral("logic_udt_defs")});
    Dict names = tags();
    List tag_list = required_key(p, u"tags").as_list();
    QStringList touched;
    for (const Value& item : records) {
        if (!item.is_dict())
            throw std::invalid_argument("each tag must be a map");
        const Dict rec = item.as_dict();
        const QString name = py_strip(text_field(rec, u"name"));
        // The tag dialog's rule first, with its reason; then the narrower
        // form the workspace's tags take.
        if (const std::optional<QString> problem = tag_name_problem(name))
            throw ToolError(QStringLiteral("Bad tag name '") + name + QStringLiteral("': ") + *problem
                            + QStringLiteral("; choose another name."));
        if (!tag_name.match(name).hasMatch())
            throw ToolError(QStringLiteral("Bad tag name '") + name
                            + QStringLiteral("': use GROUP.Member or a plain identifier (letters, digits, _)."));
        if (const std::optional<QString> problem = sequence_group_problem(name))
            throw ToolError(*problem);
        // A group is a type instance and a member one of its elements: a
        // word the type and member dialogs refuse is a name no routine can
        // use in either place.
        for (const QString& part : name.split(u'.')) {
            // Folded as the lexer reads keywords, in ASCII letters only: a
            // dotless i does not make END_IF of END_ıF.
            QString upper = part;
            for (QChar& c : upper) {
                if (c >= u'a' && c <= u'z')
                    c = QChar(char16_t(c.unicode() - (u'a' - u'A')));
            }
            if (logic::udt_reserved_words().contains(upper))
                throw ToolError(QStringLiteral("Bad tag name '") + name + QStringLiteral("': ") + part
                                + QStringLiteral(" is a reserved word of Structured Text; choose another name."));
        }
        if (names.contains(name))
            throw ToolError(QStringLiteral("Tag ") + name + QStringLiteral(" already exists."));
        const qsizetype dot = name.indexOf(u'.');
        if (dot >= 0 && is_io_group(QStringView(name).left(dot)))
            throw ToolError(name + QStringLiteral(": I/O tags come from the brief's I/O list (each is tied to a device "
                                                  "channel). Ask the user to add the I/O to the brief, or use your own "
                                                  "group."));
        QString data_type = text_field(rec, u"data_type").toUpper();
        if (data_type.isEmpty())
            data_type = QStringLiteral("BOOL");
        if (!TAG_TYPES.contains(data_type))
            throw ToolError(name + QStringLiteral(": data_type must be BOOL, INT, DINT, REAL, LREAL or STRING."));

        const Value initial = rec.get(u"initial");
        const bool no_initial = initial.is_null() || (initial.is_string() && initial.as_string().isEmpty());
        Dict entry{{QStringLiteral("name"), name},
                   {QStringLiteral("data_type"), data_type},
                   {QStringLiteral("description"), rec.get(u"description", QString())},
                   {QStringLiteral("plc_address"), name},
                   {QStringLiteral("array_dim"), 1},
                   {QStringLiteral("initial_value"), no_initial ? QString() : py_str(initial)},
                   // Written false as well as true: the tag database and the
                   // soft PLC's retention read a missing key as retentive.
                   {QStringLiteral("retentive"), rec.get(u"retentive").truthy()}};
        tag_list.append(entry);
        names.set(name, entry);
        if (dot >= 0 && !touched.contains(name.left(dot)))
            touched.append(name.left(dot));
    }
    sort_by_code_points(touched);
    rebuild_udts_checked(touched, QStringLiteral("these tags"));
    const QString count = QString::number(records.size());
    guard.commit(QStringLiteral("added ") + count + QStringLiteral(" tags")
                 + (touched.isEmpty() ? QString() : QStringLiteral(" in ") + touched.join(u", ")));
    return QStringLiteral("Added ") + count + QStringLiteral(" tags.");
}

}  // namespace hmi::ai_workspace
