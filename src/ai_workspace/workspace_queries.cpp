// Read-only queries: tag lines, one routine, one screen's widgets, a widget
// type's defaults, the to-do list. None changes the workspace.
#include "ai_workspace/workspace.h"

#include "core/record.h"
#include "project/widget_records.h"

#include <algorithm>

namespace hmi::ai_workspace {

namespace {

// Closes a listing that was cut at the limit, so the reader knows to filter rather than take the
// list as complete.
const QString MORE_LINE = QStringLiteral("... (more -- narrow with group/contains)");

// The status members every device publishes, with what they say.
struct StatusMember {
    QStringView member;
    QStringView text;
};
constexpr std::array<StatusMember, 2> DEVICE_STATUS{{
    {u"Connected", u"TRUE while the device communicates (read-only)"},
    {u"Reconnect", u"write TRUE to force a new session"},
}};

// Builds one line such as "Tank.Level : REAL (retentive)  // Level in mm". Name and data type are
// read as required keys; the retentive mark and the description appear only when their values are
// truthy.
QString tag_line(const Value& tag)
{
    QString line = required_key(tag, u"name").to_text() + QStringLiteral(" : ") + required_key(tag, u"data_type").to_text();
    if (tag.as_dict().get(u"retentive").truthy())
        line += QStringLiteral(" (retentive)");
    const Value description = tag.as_dict().get(u"description");
    if (description.truthy())
        line += QStringLiteral("  // ") + description.to_text();
    return line;
}

}  // namespace

// Lists the project's tags first and the devices' status members after them. Both filters must
// pass when both are given: the group is compared case-sensitively, the search text without regard
// to case. An empty filter lets everything through.
QStringList Workspace::list_tags(const QString& group, const QString& contains, int limit) const
{
    QStringList lines;
    // The dot belongs to the prefix so that group "Pump" takes "Pump.Run" but not "Pump2.Run". A
    // tag named just "Pump" is left out too.
    const QString group_dot = group + u'.';
    const QString needle = contains.toLower();
    for (const Value& tag : required_key(p, u"tags").as_list()) {
        const QString name = required_key(tag, u"name").to_text();
        if (!group.isEmpty() && !name.startsWith(group_dot))
            continue;
        if (!needle.isEmpty() && !name.toLower().contains(needle))
            continue;
        lines.append(tag_line(tag));
        // The limit counts tag lines only. Reaching it ends the whole listing, so the device
        // status lines below are not reached; when it is not reached, they are added without
        // counting against it.
        if (lines.size() >= limit) {
            lines.append(MORE_LINE);
            return lines;
        }
    }
    // Status members are not in the tag list, so their lines are made here from the device
    // prefixes. The prefix itself is the group name, hence the plain comparison instead of the
    // dotted prefix used for tags.
    for (const auto& [prefix, device] : device_prefixes()) {
        for (const StatusMember& m : DEVICE_STATUS) {
            const QString name = prefix + u'.' + m.member.toString();
            if (!group.isEmpty() && group != prefix)
                continue;
            if (!needle.isEmpty() && !name.toLower().contains(needle))
                continue;
            lines.append(name + QStringLiteral(" : BOOL  // device ") + device.to_text() + QStringLiteral(": ")
                         + m.text.toString() + QStringLiteral("  [device status, not in the tag list]"));
        }
    }
    return lines;
}

// Returns the source in full but only the number of bindings, not the bindings themselves. A
// routine without a system role gets an empty text, so the result has the same keys for each
// routine.
Dict Workspace::get_routine(const QString& name) const
{
    const Dict r = routine(name);
    return Dict{{QStringLiteral("name"), required_key(r, u"name")},
                {QStringLiteral("source"), required_key(r, u"source")},
                {QStringLiteral("bindings"), Value(required_key(r, u"var_bindings").as_dict().size())},
                {QStringLiteral("role"), r.get(u"system_role", QString())},
                {QStringLiteral("generated_by"),
                 name == u"Output_Program" ? QStringLiteral("Ladder Designer") : QString()}};
}

// Reduces each widget to its type, position and size plus the optional keys that hold something.
// Geometry is read as required, whereas an empty label or tag is dropped to keep the answer short;
// a key absent from an entry therefore means unset.
Dict Workspace::get_screen(const QString& name) const
{
    static constexpr std::array<QStringView, 6> optional_keys{u"label",     u"tag_name",  u"button_mode",
                                                              u"message_tag", u"color_tag", u"visibility_tag"};
    static constexpr std::array<QStringView, 5> geometry{u"type", u"x", u"y", u"w", u"h"};
    const Dict s = screen(name);
    List widgets;
    for (const Value& w : required_key(required_key(s, u"canvas"), u"widgets").as_list()) {
        Dict entry;
        for (QStringView key : geometry)
            entry.set(key.toString(), required_key(w, key));
        for (QStringView key : optional_keys) {
            const Value v = w.as_dict().get(key);
            if (v.truthy())
                entry.set(key.toString(), v);
        }
        widgets.append(entry);
    }
    return Dict{{QStringLiteral("name"), required_key(s, u"name")},
                {QStringLiteral("access"), list_of(s, u"allowed_groups").deep_copy()},
                {QStringLiteral("widgets"), widgets},
                {QStringLiteral("master_header_height"), 116},
                {QStringLiteral("note"), QStringLiteral("y < ~120 is covered by the header and tab bar (master).")}};
}

Dict Workspace::widget_properties(const QString& widget_type) const
{
    // An unknown type is refused with the sorted list of valid names, which lets the caller pick
    // one and try again without a separate query.
    if (!is_widget_type(widget_type)) {
        QStringList types;
        for (QStringView t : widget_type_names())
            types.append(t.toString());
        std::sort(types.begin(), types.end());
        throw ToolError(QStringLiteral("Unknown widget type ") + widget_type + QStringLiteral(". Types: ")
                        + types.join(u", "));
    }
    Dict record = default_widget_record(widget_type);
    // Identity, type and geometry belong to a single placed widget, so they are taken out of the
    // defaults and only the settable properties remain.
    for (QStringView key : {u"widget_id", u"x", u"y", u"w", u"h", u"type"})
        record.remove(key);
    Dict out;
    for (const auto& [key, value] : record) {
        if (value.is_string()) {
            // Length is counted in code points, not UTF-16 units, so the cut cannot split a
            // surrogate pair. A text of 200 points is returned whole; one of 201 becomes its first
            // 40 points and "...(long)".
            const QList<uint> points = value.as_string().toUcs4();
            if (points.size() > 200) {
                out.set(key, QString::fromUcs4(reinterpret_cast<const char32_t*>(points.constData()), 40)
                                 + QStringLiteral("...(long)"));
                continue;
            }
        }
        out.set(key, value);
    }
    return out;
}

// The index counts from zero in stored order and is the number mark_todo expects, so it holds only
// as long as the list keeps its order.
List Workspace::get_todo() const
{
    List out;
    qsizetype index = 0;
    for (const Value& item : todo) {
        const Dict record = item.as_dict();
        out.append(Dict{{QStringLiteral("index"), Value(index++)},
                        {QStringLiteral("done"), record.get(u"done")},
                        {QStringLiteral("text"), record.get(u"text")},
                        {QStringLiteral("note"), record.get(u"note")}});
    }
    return out;
}

}  // namespace hmi::ai_workspace
