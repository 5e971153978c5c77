/*
 * Copies the project into the working record, answers look-ups from it and judges whether its
 * logic and tag types still hold together. Look-ups scan the lists in the project record on each
 * call, and several build on a shared test that splits a dotted tag name into group and member.
 * The repeated name check instead keeps an index with change stamps, refreshed when a name can't
 * be confirmed. Compile checks load the lists into a new engine each time, so one check leaves
 * nothing behind for the next.
 */
#include "ai_workspace/workspace.h"

#include "brief_import/brief_values.h"
#include "comms/kit/device_tags.h"
#include "core/json.h"
#include "core/record.h"
#include "logic/engine/engine.h"
#include "logic/st/parser.h"

#include <algorithm>

namespace hmi::ai_workspace {

// The text is held twice: as UTF-8 for what(), and as a QString that message() returns without
// converting back.
ToolError::ToolError(const QString& message) : std::runtime_error(message.toStdString()), message_(message) {}

bool is_protected_routine(QStringView name)
{
    // The whole name must match, letter case included.
    return std::find(PROTECTED_ROUTINES.begin(), PROTECTED_ROUTINES.end(), name) != PROTECTED_ROUTINES.end();
}

bool is_unlisted_tag(QStringView name)
{
    for (QStringView prefix : SYSTEM_TAG_PREFIXES) {
        if (name.startsWith(prefix))
            return true;
    }
    // These are endings of the whole name, so "Pump1.Connected" passes without a check that a
    // device Pump1 exists.
    return name.endsWith(u".Connected") || name.endsWith(u".Reconnect");
}

List texts(const QStringList& lines)
{
    List out;
    out.reserve(lines.size());
    for (const QString& line : lines)
        out.append(line);
    return out;
}

std::int64_t next_id(const List& records, QStringView key)
{
    // Starting from 0 gives an empty list id 1 and passes over negative ids; ids 1, 2 and 7 give
    // 8, so gaps are not filled.
    std::int64_t highest = 0;
    for (const Value& r : records)
        highest = std::max(highest, integer(r, key));
    return highest + 1;
}

Value required_key(const Value& rec, QStringView key)
{
    // A record that is no map ends in the same missing-key error as a map without the key.
    const Value* v = rec.is_dict() ? rec.as_dict().find(key) : nullptr;
    if (!v)
        throw brief::BriefKeyError(key.toString());
    return *v;
}

bool is_io_group(QStringView group)
{
    return std::find(IO_GROUPS.begin(), IO_GROUPS.end(), group) != IO_GROUPS.end();
}

Workspace::Workspace(const Dict& project, const Dict& brief_record, const QStringList& todo_texts, Renderer render,
                     const QString& folder, std::shared_ptr<const AttachmentImages> image_service)
    : p(project.deep_copy()),
      brief(brief_record.empty() ? Dict() : brief_record),
      brief_dir(folder),
      renderer(std::move(render)),
      images(std::move(image_service))
{
    for (const QString& text : todo_texts)
        todo.append(Dict{{QStringLiteral("text"), text}, {QStringLiteral("done"), false}, {QStringLiteral("note"), QString()}});
}

Dict Workspace::tags() const
{
    Dict out;
    const List list = list_of(p, u"tags");
    out.reserve(list.size());
    for (const Value& t : list)
        out.set(str(t, u"name"), t);
    return out;
}

namespace {

// The group and member of a tag that takes part in a group: a dotted name,
// split at its first dot, of a tag no device owns.
bool group_member_of(const Value& tag, QStringView& name, qsizetype& dot)
{
    // `name` becomes a view into the record's own text, so it must not outlive that record. Both
    // outputs may be written even when the answer is false. "Mix.Speed.Max" gives dot 3: group
    // "Mix", member "Speed.Max".
    const Value* n = tag.is_dict() ? tag.as_dict().find(u"name") : nullptr;
    if (!n || !n->is_string())
        return false;
    name = n->as_string();
    dot = name.indexOf(u'.');
    return dot >= 0 && str(tag, u"device_id").isEmpty();
}

}  // namespace

Dict Workspace::groups() const
{
    Dict out;
    for (const Value& t : list_of(p, u"tags")) {
        QStringView name;
        qsizetype dot = 0;
        if (!group_member_of(t, name, dot))
            continue;
        const QString group = name.left(dot).toString();
        Value* members = out.find(group);
        if (!members) {
            out.set(group, List());
            members = out.find(group);
        }
        members->as_list().append(List{name.mid(dot + 1).toString(), str(t, u"data_type")});
    }
    return out;
}

List Workspace::group_members(QStringView group) const
{
    List out;
    for (const Value& t : list_of(p, u"tags")) {
        // The cheap test first: most tags are of other groups.
        const Value* n = t.is_dict() ? t.as_dict().find(u"name") : nullptr;
        // A prefix match alone is not enough: for group "Mix", "MixTank.Level" passes here but its
        // dot is at 7, not 3, so the test below drops it.
        if (!n || !n->is_string() || !n->as_string().startsWith(group))
            continue;
        QStringView name;
        qsizetype dot = 0;
        if (group_member_of(t, name, dot) && dot == group.size())
            out.append(List{name.mid(dot + 1).toString(), str(t, u"data_type")});
    }
    return out;
}

Dict Workspace::device_prefixes() const
{
    Dict out;
    // When two device names reduce to the same prefix, the later device's name stands.
    for (const Value& d : list_of(p, u"device_io_modules"))
        out.set(comms::sanitize_device_prefix(str(d, u"name")), str(d, u"name"));
    return out;
}

Dict Workspace::udt_types() const
{
    Dict out;
    for (const Value& t : list_of(p, u"tags")) {
        const QString type = str(t, u"udt_type");
        const QString instance = str(t, u"udt_instance");
        if (!type.isEmpty() && !instance.isEmpty() && !out.contains(instance))
            out.set(instance, type);
    }
    return out;
}

bool Workspace::tag_exists(QStringView name) const
{
    // An empty name passes as existing, so a caller needs its own check where a tag is mandatory.
    if (name.isEmpty() || is_unlisted_tag(name))
        return true;
    return tag_listed(name);
}

void Workspace::read_tag_names() const
{
    const List tags = list_of(p, u"tags");
    TagNames& seen = tag_names_;
    if (records_unchanged(tags, seen.stamps))
        return;
    // A list that was appended to (add_tags) reads only its new records.
    qsizetype from = qsizetype(seen.stamps.size());
    // Stamps that no longer match the start of the list make the stored positions useless, so both
    // parts are dropped and reading restarts at 0. Otherwise, with 100 stamps and 103 tags, just
    // positions 100 to 102 are read.
    if (!records_continue(tags, seen.stamps)) {
        seen.stamps.clear();
        seen.first.clear();
        from = 0;
    }
    // One stamp is added per tag, in list order, so a position stored in `first` serves as index
    // into both the tag list and `stamps`.
    for (RecordStamp& stamp : record_stamps(tags, from))
        seen.stamps.push_back(std::move(stamp));
    for (qsizetype i = from; i < tags.size(); ++i) {
        QString name = str(tags[i], u"name");
        // A repeated name keeps its earliest position.
        if (!seen.first.contains(name))
            seen.first.insert(std::move(name), i);
    }
}

bool Workspace::tag_listed_again(const QString& name) const
{
    // The order of the tests matters: the position is checked against the present list before
    // tags[i] is read, and the record is confirmed before its change count is taken. Any change to
    // the record fails the test, even one that left its name alone.
    const auto stands = [this, &name] {
        const auto it = tag_names_.first.constFind(name);
        if (it == tag_names_.first.cend())
            return false;
        const List tags = list_of(p, u"tags");
        const qsizetype i = *it;
        const RecordStamp& stamp = tag_names_.stamps[std::size_t(i)];
        return i < tags.size() && stamp.record && tags[i].same_object(stamp.element) &&
               dict_change_count(tags[i].as_dict()) == stamp.changes;
    };
    if (stands())
        return true;
    // A failed first try doesn't prove the name is absent: its record may have moved or been
    // edited, or the tag may be new. The answer is therefore given after a fresh read.
    read_tag_names();
    return stands();
}

bool Workspace::tag_listed(QStringView name) const
{
    for (const Value& t : list_of(p, u"tags")) {
        const Value* n = t.is_dict() ? t.as_dict().find(u"name") : nullptr;
        if (n && n->is_string() && n->as_string() == name)
            return true;
    }
    return false;
}

Value Workspace::udt_def(QStringView type_name) const
{
    for (const Value& u : list_of(p, u"logic_udt_defs")) {
        if (str(u, u"name") == type_name)
            return u;
    }
    return Value();
}

Dict Workspace::routine(const QString& name) const
{
    // Names are gathered while searching, so the list is complete exactly when no routine matched
    // and the error needs it.
    QStringList names;
    for (const Value& r : list_of(p, u"logic_routines")) {
        if (str(r, u"name") == name)
            return r.as_dict();
        names.append(str(r, u"name"));
    }
    throw ToolError(QStringLiteral("No routine ") + name + QStringLiteral(". Routines: ") + names.join(u", "));
}

Dict Workspace::screen(const QString& name) const
{
    QStringList names;
    const QString wanted = name.toUpper();
    for (const Value& s : list_of(p, u"screens")) {
        if (str(s, u"name").toUpper() == wanted)
            return s.as_dict();
        names.append(str(s, u"name"));
    }
    throw ToolError(QStringLiteral("No screen ") + name + QStringLiteral(". Screens: ") + names.join(u", "));
}

QStringList Workspace::compile_errors() const
{
    logic::LogicEngine engine;
    return engine.load(list_of(p, u"logic_routines"), list_of(p, u"logic_udt_defs"),
                       list_of(p, u"logic_function_blocks"));
}

QStringList Workspace::errors_brought(const List* old_routines, const List* old_udt_defs) const
{
    // The present state is compiled first, so clean logic costs one compile instead of two.
    const QStringList after = compile_errors();
    if (after.isEmpty())
        return {};
    logic::LogicEngine engine;
    // A null argument takes the present list, and function blocks are the same on both sides.
    // Errors are compared by their full text: with A before and A, B after, B is returned, while
    // an old error whose wording shifted counts as new.
    const QStringList before =
        engine.load(old_routines ? *old_routines : list_of(p, u"logic_routines"),
                    old_udt_defs ? *old_udt_defs : list_of(p, u"logic_udt_defs"), list_of(p, u"logic_function_blocks"));
    QStringList brought;
    for (const QString& e : after) {
        if (!before.contains(e))
            brought.append(e);
    }
    return brought;
}

QByteArray Workspace::render_screen(const QString& screen_name) const
{
    // Called for its ToolError alone, so an unknown screen is reported ahead of a missing
    // renderer. The renderer receives the name as the caller spelled it, whatever its letter case.
    screen(screen_name);
    if (!renderer)
        throw ToolError(QStringLiteral("Screen rendering is not available here."));
    return renderer(p, screen_name);
}

QString Workspace::result_json() const
{
    return json_dump_string(Value(p), 1);
}

QStringList Workspace::check_invariants() const
{
    QStringList faults;
    for (const Value& t : list_of(p, u"tags")) {
        const QString name = str(t, u"name");
        if (name.contains(u'.') && str(t, u"device_id").isEmpty()
            && (str(t, u"udt_type").isEmpty() || str(t, u"udt_instance").isEmpty()))
            faults.append(name + QStringLiteral(": no udt_type/udt_instance"));
    }
    // The types come from the tags themselves, so a group is checked against the type named by its
    // first tag that carries both fields.
    const Dict types = udt_types();
    for (const auto& [group, members] : groups()) {
        const QString type = str(types, group);
        const Value def = udt_def(type);
        if (!def.is_dict()) {
            faults.append(group + QStringLiteral(": no UdtDef ") + type);
            // Without a definition there are no declared members to compare, so the group yields
            // this one fault.
            continue;
        }
        QStringList declared;
        QStringList expected;
        // A parse error is recorded as a fault instead of ending the check. `declared` then stays
        // empty, and since a group has at least one member, the mismatch below is reported as
        // well.
        try {
            for (const logic::VarDecl& m : logic::parse_udt(str(def, u"source")).members)
                declared.append(m.name);
        } catch (const logic::ParseError& e) {
            faults.append(type + QStringLiteral(": ") + e.text());
        }
        for (const Value& m : members.as_list())
            expected.append(m.as_list()[0].as_string());
        // Order counts as well as names: a type declaring Run,Speed over tags listed Speed,Run is
        // a fault.
        if (declared != expected)
            faults.append(group + QStringLiteral(": type ") + type + QStringLiteral(" declares ") + declared.join(u",")
                          + QStringLiteral(", tags are ") + expected.join(u","));
    }
    faults += compile_errors();
    return faults;
}

}  // namespace hmi::ai_workspace
