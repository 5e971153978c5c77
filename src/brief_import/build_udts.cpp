#include "brief_import/build_udts.h"

#include "brief_import/brief_values.h"
#include "brief_import/devices.h"
#include "comms/kit/device_tags.h"
#include "core/pycompat.h"
#include "project/tag_database.h"

namespace hmi::brief {

using namespace Qt::Literals::StringLiterals;

namespace {

bool ends_with_any(const QString& name, std::initializer_list<QStringView> tails)
{
    for (const QStringView t : tails)
        if (name.endsWith(t))
            return true;
    return false;
}

// The sequence a settings or report group belongs to.
QString sequence_part(const QString& group)
{
    QString s = group;
    if (const qsizetype i = s.lastIndexOf(u"_Settings"_s); i >= 0)
        s.truncate(i);
    if (const qsizetype i = s.lastIndexOf(u"_Report"_s); i >= 0)
        s.truncate(i);
    return s;
}

// The tag groups in the order they were first used. Until the device tags
// join the list, each of its dotted names is one add() made, whose group it
// made or joined: the list's own order of groups is that order.
QStringList groups_in_order(const TagList& T)
{
    return T.group_order;
}

// The brief's own tag names are typed by its author, as in the tag dialog,
// and meet the same rule: a keyword or an empty part makes a name no routine
// can use.
void check_brief_tag_name(const QString& name)
{
    if (const std::optional<QString> problem = tag_name_problem(name))
        throw BriefValueError(u"bad tag name "_s + shown_tag_name(name) + u": "_s + *problem
                              + u" -- rename it in the brief."_s);
}

// Every tag group of the build becomes a UDT instance whose members are the
// group's members: a member that holds a "." or "[" (Mixer.Level.Level,
// Tank.A.B) would be a member no UDT type can declare, and a group with a
// "[" (Tank[1].Lvl) an instance no routine can; the type written of either
// would not parse.
void check_brief_group(const QString& name, const QString& group, const QString& member)
{
    const auto nested = [](const QString& part, bool dot) {
        return part.contains(u'[') || part.contains(u']') || (dot && part.contains(u'.'));
    };
    if (nested(group, false) || nested(member, true))
        throw BriefValueError(u"bad tag name "_s + shown_tag_name(name) + u": its group "_s + group
                              + u" becomes a UDT, whose members are each one name without '.' or '[' -- rename it "
                                u"in the brief."_s);
}

void add_brief_tags(BuildState& s)
{
    for (const Value& v : rows(s.tags, u"tags")) {
        const Dict row = row_dict(v, u"tags");
        const QString name = text(row, u"name");
        if (name.isEmpty() || s.T.types.contains(name))
            continue;
        check_brief_tag_name(name);
        if (const qsizetype dot = name.indexOf(u'.'); dot >= 0)
            check_brief_group(name, name.left(dot), name.mid(dot + 1));
        const QString type = text(row, u"data_type");
        const Value init = row.get(u"initial");
        s.T.add(name, type.isEmpty() ? u"BOOL"_s : type, text(row, u"description"), row.get(u"retentive").truthy(),
                init.truthy() ? init : Value());
    }
}

void add_brief_udts(BuildState& s)
{
    QStringList order;
    QHash<QString, std::vector<Dict>> rows_of;
    for (const Value& v : rows(s.tags, u"udts")) {
        const Dict row = row_dict(v, u"udts");
        const QString instance = text(row, u"udt_name");
        if (instance.isEmpty() || text(row, u"element").isEmpty())
            continue;
        if (!rows_of.contains(instance))
            order.append(instance);
        rows_of[instance].push_back(row);
    }
    for (const QString& instance : order) {
        for (const Dict& row : rows_of.value(instance)) {
            const QString name = instance + u'.' + text(row, u"element");
            if (s.T.types.contains(name))
                continue;
            check_brief_tag_name(name);
            // An instance with a "." makes no group of its own name: the
            // build stops at its instances ("no tags in group Line.Pump").
            if (!instance.contains(u'.'))
                check_brief_group(name, instance, text(row, u"element"));
            const QString type = text(row, u"data_type");
            s.T.add(name, type.isEmpty() ? u"BOOL"_s : type);
        }
        s.udt_of.set(instance, ident(instance) + u"_UDT"_s);
    }
}

}  // namespace

QString group_type(const QString& group, const QStringList& sequences)
{
    if (group == u"INPUTS" || group == u"SEQ_WAIT")
        return u"INPUTS_UDT"_s;
    if (group == u"OUTPUTS" || group == u"MAN_CMD" || group == u"SEQ_OUT")
        return u"OUTPUTS_UDT"_s;
    if (ends_with_any(group, {u"_Settings_Min", u"_Settings_Max", u"_Report_Values"}))
        return sequence_part(group) + u"_STEP_REAL_UDT"_s;
    if (ends_with_any(group, {u"_Settings_Time", u"_Settings_Time_Max", u"_Report_Status"}))
        return sequence_part(group) + u"_STEP_DINT_UDT"_s;
    if (group.endsWith(u"_STEP"))
        return group + u"_UDT"_s;
    if (sequences.contains(group))
        return u"SEQ_STATUS_UDT"_s;
    return group + u"_UDT"_s;
}

void build_brief_tags(BuildState& s)
{
    add_brief_tags(s);
    add_brief_udts(s);
    for (const QString& group : groups_in_order(s.T))
        if (!s.udt_of.contains(group))
            s.udt_of.set(group, group_type(group, s.seq_tags));

    UdtInstances instances;
    for (const auto& [instance, type] : s.udt_of)
        instances.emplace_back(instance, type.to_text());
    s.udts = make_udt_instances(s.T, instances);

    s.T.extend_raw(device_tags(s.modules));

    // Made in one go, as set() one by one would: a repeated name keeps its
    // first place and takes the last type.
    std::vector<Dict::Entry> known(s.known.begin(), s.known.end());
    known.reserve(known.size() + std::size_t(s.T.tags.size()));
    for (const Value& v : s.T.tags) {
        const Dict& t = v.as_dict();
        const Value* name = t.find(u"name");
        const Value* type = t.find(u"data_type");
        known.emplace_back(name ? name->to_text() : Value().to_text(), type ? *type : Value());
    }
    s.known = Dict::from_entries(known.data(), known.data() + known.size());
    for (const QString& dev : s.dev_names)
        s.known.set(comms::sanitize_device_prefix(dev) + u".Connected"_s, u"BOOL"_s);
}

}  // namespace hmi::brief
