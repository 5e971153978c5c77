// Alarm regeneration: the Auto_Alarms routine and every alarm banner brought
// back in line with the BOOL tags of the ALARMS group. An alarm keeps its
// number for as long as its tag exists; a new one takes the next number
// above every number handed out so far.
#include "ai_workspace/workspace.h"

#include "ai_workspace/write_guard.h"
#include "brief_import/records.h"
#include "core/pycompat.h"
#include "core/record.h"
#include "logic/codegen/auto_alarm_codegen.h"
#include "logic/codegen/st_names.h"

#include <QHash>

#include <algorithm>

namespace hmi::ai_workspace {

namespace {

// Rebuilds one generated routine and the alarm rows of the banner widgets from the project's BOOL
// tags under ALARMS. The first half of the run checks the input, matches each tag with its alarm
// in the routine's stored configuration and generates the new source, and it changes nothing in
// the project. The second half, from the WriteGuard on, stores the routine, compiles, and rewrites
// the banners. The stored configuration, auto_alarm_source, carries the alarm numbers from one run
// to the next, so it is saved together with the source. Dict and List act as handles: setting a
// key on a record taken from the project changes the project.
const QString ALARMS_DOT = QStringLiteral("ALARMS.");
const QString ROUTINE = QStringLiteral("Auto_Alarms");

// One member's settings as a map: a text is its message.
Dict settings_of(const Dict& alarms, const QString& member)
{
    const Value v = alarms.get(member);
    // A missing or empty entry gives an empty map, which the callers read as no message and no
    // priority given for this alarm.
    if (!v.truthy())
        return Dict();
    if (v.is_string())
        return Dict{{QStringLiteral("message"), v}};
    if (v.is_dict())
        return v.as_dict();
    throw std::invalid_argument("alarms: the entry of " + member.toStdString() + " must be a text or a map");
}

// The single condition row written here is what the next run reads back to match a tag with its
// alarm, and what the banner loop takes the tag name from. Its value must keep the ALARMS. prefix.
Dict alarm_entry(const Value& id, const QString& message, const QString& member)
{
    return Dict{{QStringLiteral("id"), id},
                {QStringLiteral("message"), message},
                {QStringLiteral("conditions"),
                 List{Dict{{QStringLiteral("type"), QStringLiteral("BOOL Tag")},
                           {QStringLiteral("value"), ALARMS_DOT + member},
                           {QStringLiteral("onoff"), QStringLiteral("ON")}}}}};
}

// Values that are not truthy are passed over, so the order of the list is the order of preference.
QString first_text(std::initializer_list<Value> values)
{
    for (const Value& v : values) {
        if (v.truthy())
            return py_str(v);
    }
    return QString();
}

}  // namespace

Dict Workspace::regenerate_alarms(const Value& alarms_arg)
{
    // An argument that is not truthy means no wishes at all: the alarms are still regenerated,
    // with the messages they already have or can derive.
    if (alarms_arg.truthy() && !alarms_arg.is_dict())
        throw std::invalid_argument("alarms must be a map");
    const Dict alarms = alarms_arg.truthy() ? alarms_arg.as_dict() : Dict();
    const Dict tag_records = tags();

    QStringList members;
    for (const Value& t : list_of(p, u"tags")) {
        const QString name = str(t, u"name");
        if (name.startsWith(ALARMS_DOT) && str(t, u"data_type") == u"BOOL") {
            const QString member = name.mid(ALARMS_DOT.size());
            // The order of the tags list is kept and a repeated tag name counts once, so new
            // alarms are numbered in the order their tags stand in the project.
            if (!members.contains(member))
                members.append(member);
        }
    }
    if (members.isEmpty())
        throw ToolError(QStringLiteral("There are no ALARMS.* BOOL tags."));
    for (const auto& [key, value] : alarms) {
        if (!members.contains(key))
            throw ToolError(QStringLiteral("alarms: ALARMS.") + key
                            + QStringLiteral(" does not exist (add it with add_tags first)."));
        // Called only for its exception: an entry of the wrong shape is refused here, before
        // anything is changed. The later calls for the same keys can then rely on it.
        settings_of(alarms, key);
    }

    Dict existing;
    for (const Value& r : list_of(p, u"logic_routines")) {
        if (str(r, u"name") == ROUTINE) {
            existing = r.as_dict();
            break;
        }
    }
    // An empty Dict stands for no routine found. A record found above matched on its name, so it
    // has that key.
    const bool had_routine = existing.contains(u"name");
    const Value stored = existing.get(u"auto_alarm_source");
    // An Auto_Alarms routine without a stored configuration gives an empty old_config: its alarms
    // are numbered from 1 and its source is replaced.
    const Dict old_config = stored.truthy() && stored.is_dict() ? stored.as_dict() : Dict();

    // Member -> the old alarm whose condition rows name it (the last one wins).
    QHash<QString, Dict> old_of;
    std::int64_t highest = 0;
    for (const Value& a : list_of(old_config, u"alarms")) {
        for (const Value& row : list_of(a, u"conditions")) {
            const QString value = py_str(row.is_dict() ? row.as_dict().get(u"value") : Value());
            if (value.startsWith(ALARMS_DOT))
                old_of.insert(value.mid(ALARMS_DOT.size()), a.as_dict());
        }
    }
    // The highest number is taken from the matched old alarms, including those whose tag no longer
    // exists. With old ids 3 and 7 the next new alarm gets 8; with no old alarms the first gets 1.
    for (const Dict& a : old_of)
        highest = std::max(highest, integer(a, u"id"));
    std::int64_t next_free = highest + 1;

    // The order is kept next to the entry because the id stays a Value as it was stored, while
    // sorting needs a plain integer.
    struct Built {
        std::int64_t order;
        Dict entry;
    };
    std::vector<Built> built;
    QStringList added;
    for (const QString& member : members) {
        const Dict settings = settings_of(alarms, member);
        const auto old = old_of.constFind(member);
        const Dict previous = old == old_of.constEnd() ? Dict() : *old;
        // The message comes from the first of these that has one: the caller's setting, the old
        // alarm, the tag's description, the member name. For a member Motor_Fault with none of the
        // first three, the text is "Motor Fault".
        const QString message =
            first_text({settings.get(u"message"), previous.get(u"message"),
                        dict_of(tag_records, ALARMS_DOT + member).get(u"description"), Value(QString(member).replace(u'_', u' '))});
        Value id;
        if (old != old_of.constEnd()) {
            id = previous.get(u"id");
        } else {
            id = Value(static_cast<long long>(next_free++));
            added.append(member);
        }
        // An id that is no whole number sorts as 0, in front of the numbered alarms; the entry
        // itself keeps the id unchanged.
        built.push_back({py_int(id).value_or(0), alarm_entry(id, message, member)});
    }
    // Members arrive in tag order, so ids such as 8, 3, 7 are put back as 3, 7, 8. The sort is
    // stable: equal ids stay in tag order.
    std::stable_sort(built.begin(), built.end(), [](const Built& a, const Built& b) { return a.order < b.order; });
    List entries;
    for (const Built& b : built)
        entries.append(b.entry);

    // The deep copy keeps the stored configuration untouched until the guard exists, since a
    // refusal can still follow. It also carries over settings such as the target tag that an
    // earlier configuration holds.
    Dict config = old_config.empty() ? Dict{{QStringLiteral("name"), ROUTINE},
                                            {QStringLiteral("target_tag"), QStringLiteral("Active_Alarm_ID")},
                                            {QStringLiteral("start_id"), 1}}
                                     : old_config.deep_copy();
    // The alarm list is replaced as a whole, so an old alarm whose tag is gone drops out here.
    config.set(QStringLiteral("alarms"), entries);
    const QString target = py_str(config.get(u"target_tag", QString()));
    if (!tag_exists(target))
        throw ToolError(QStringLiteral("Alarm target tag ") + target + QStringLiteral(" does not exist."));

    logic::codegen::GeneratedRoutine generated;
    try {
        generated = logic::codegen::generate_auto_alarm_st(config, logic::codegen::known_tags_from(list_of(p, u"tags")));
    } catch (const logic::codegen::CodegenError& e) {
        // The configuration, not the model's call, is incomplete: the
        // generator's own words, as bad input.
        throw std::invalid_argument(e.what());
    }
    if (!had_routine)
        main();  // the new routine's CALL needs a Main; refused before any change

    WriteGuard guard(*this, {QStringLiteral("logic_routines")});
    // An existing routine is changed in place: its id, its other keys and Main's calls stay as
    // they are. Only a new routine needs an id and a CALL.
    if (had_routine) {
        existing.set(QStringLiteral("source"), generated.source);
        existing.set(QStringLiteral("var_bindings"), generated.var_bindings);
        existing.set(QStringLiteral("auto_alarm_source"), config);
    } else {
        List routines = list_of(p, u"logic_routines");
        Dict r = brief::routine(next_id(routines, u"routine_id"), ROUTINE, generated.source, generated.var_bindings);
        r.set(QStringLiteral("auto_alarm_source"), config);
        routines.append(r);
        // The CALL goes directly before the first call of Output_Program, so the alarms are
        // evaluated ahead of it in the scan; without such a call it goes to the end of Main.
        add_call(ROUTINE, QStringLiteral("Output_Program"));
    }
    // The guard puts the routine (or the list without it, and Main without
    // its CALL) back in place.
    const QStringList errors = compile_errors();
    if (!errors.isEmpty())
        throw ToolError(QStringLiteral("Auto_Alarms would not compile (not changed): ")
                        + errors.mid(0, 6).join(QStringLiteral(" | ")));

    // The guard names only logic_routines, not masters or screens. The banners are therefore
    // rewritten after the last check that refuses the request; a new check of that kind belongs
    // above this loop.
    int banners = 0;
    for (QStringView key : {u"masters", u"screens"}) {
        for (const Value& holder : list_of(p, key)) {
            for (const Value& w : list_of(dict_of(holder, u"canvas"), u"widgets")) {
                if (str(w, u"type") != u"AlarmBannerWidget")
                    continue;
                ++banners;
                Dict banner = w.as_dict();
                List kept;
                QHash<QString, Dict> row_of;
                for (const Value& row : list_of(banner, u"alarms")) {
                    const QString tag = py_str(row.is_dict() ? row.as_dict().get(u"tag") : Value());
                    const bool alarm_tag = tag.startsWith(ALARMS_DOT);
                    // Only rows of ALARMS tags that no longer exist are dropped. Rows of other
                    // tags stay, whoever put them there.
                    if (alarm_tag && !tag_records.contains(tag))
                        continue;
                    kept.append(row);
                    // The map holds the same record that was just added to kept, so a key set
                    // through it later shows up in the kept row. If two rows name one tag, the
                    // later one is found.
                    if (alarm_tag)
                        row_of.insert(tag, row.as_dict());
                }
                // New rows are collected apart, so they follow the kept rows in order of alarm
                // number and the existing order in the banner does not shift.
                List appended;
                for (const Value& a : entries) {
                    const QString tag = str(list_of(a, u"conditions")[0], u"value");
                    const Dict settings = settings_of(alarms, tag.mid(ALARMS_DOT.size()));
                    const auto row = row_of.find(tag);
                    if (row == row_of.end()) {
                        appended.append(Dict{{QStringLiteral("tag"), tag},
                                             {QStringLiteral("condition"), QStringLiteral("1")},
                                             {QStringLiteral("message"), a.as_dict().get(u"message")},
                                             {QStringLiteral("priority"), settings.get(u"priority").truthy()
                                                                              ? settings.get(u"priority")
                                                                              : Value(QStringLiteral("Med"))},
                                             {QStringLiteral("group"), QString()}});
                        continue;
                    }
                    // An existing row takes only what the caller gave in this call. A message or
                    // priority edited in the banner otherwise survives, even where it differs from
                    // the alarm's own message.
                    for (QStringView field : {u"message", u"priority"}) {
                        const Value given = settings.get(field);
                        if (given.truthy())
                            row->set(field.toString(), given);
                    }
                }
                for (const Value& r : appended)
                    kept.append(r);
                banner.set(QStringLiteral("alarms"), kept);
            }
        }
    }

    guard.commit(QStringLiteral("regenerated Auto_Alarms (") + QString::number(entries.size())
                 + QStringLiteral(" alarms, ") + QString::number(added.size()) + QStringLiteral(" new) and ")
                 + QString::number(banners) + QStringLiteral(" alarm banners"));
    List result_alarms;
    for (const Value& a : entries)
        result_alarms.append(Dict{{QStringLiteral("id"), a.as_dict().get(u"id")},
                                  {QStringLiteral("tag"), str(list_of(a, u"conditions")[0], u"value")},
                                  {QStringLiteral("message"), a.as_dict().get(u"message")}});
    return Dict{{QStringLiteral("alarms"), result_alarms},
                {QStringLiteral("new"), texts(added)},
                {QStringLiteral("banners_updated"), banners}};
}

}  // namespace hmi::ai_workspace
