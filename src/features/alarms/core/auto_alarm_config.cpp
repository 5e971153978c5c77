/*
 * Takes a working set of alarm routines from the user's entries to generated routines in the
 * project. Validation yields cleaned configurations, a plan compares them with the project's
 * routines, the generator makes one source per configuration, and the last step carries plan and
 * sources out on the list. A configuration's index ties these steps together: plan entries store
 * it and it is the position in the sources, so both must come from the same configuration list.
 */
#include "features/alarms/core/auto_alarm_config.h"

#include "logic/codegen/auto_alarm_codegen.h"

#include "core/pycompat.h"
#include "project/system_routines.h"

#include <QHash>
#include <QSet>

#include <algorithm>
#include <exception>

namespace hmi {

namespace {

// A text key of a record; missing or null counts as empty.
QString text_of(const Dict& d, QStringView key)
{
    const Value* v = d.find(key);
    if (v == nullptr || v->is_null())
        return QString();
    // A value that is not a string is read through its text form, so an ID stored as the number
    // 503 is checked as "503", just like a typed one.
    return v->is_string() ? v->as_string() : py_str(*v);
}

List list_of(const Dict& d, QStringView key)
{
    const Value* v = d.find(key);
    return v != nullptr && v->is_list() ? v->as_list() : List();
}

// An entry that is no dict reads as an empty one, so callers need not check types; the index
// itself must be in range.
Dict dict_at(const List& l, qsizetype i)
{
    return l[i].is_dict() ? l[i].as_dict() : Dict();
}

QString quoted(const QString& s)
{
    return QLatin1Char('"') + s + QLatin1Char('"');
}

std::optional<std::int64_t> routine_id_of(const Dict& d)
{
    // A boolean is turned away before the conversion, so that true cannot pass for a routine's
    // number.
    const Value* v = d.find(u"routine_id");
    if (v == nullptr || v->is_null() || v->is_bool())
        return std::nullopt;
    return py_int(*v);
}

}  // namespace

std::optional<std::int64_t> parse_alarm_id(const Value& id)
{
    if (id.is_int())
        return id.as_int();
    if (id.is_null() || id.is_bool() || id.is_container())
        return std::nullopt;
    // Numbers that are not integers also go through their text, so 503.5 becomes "503.5" and is
    // refused rather than rounded.
    const QString text = py_strip(id.is_string() ? id.as_string() : py_str(id));
    if (text.isEmpty())
        return std::nullopt;
    return parse_plain_int(text);
}

std::set<std::int64_t> all_alarm_ids(const List& routines)
{
    std::set<std::int64_t> ids;
    for (qsizetype i = 0; i < routines.size(); ++i) {
        const List alarms = list_of(dict_at(routines, i), u"alarms");
        for (qsizetype a = 0; a < alarms.size(); ++a) {
            const Dict alarm = dict_at(alarms, a);
            if (const Value* id = alarm.find(u"id"))
                if (auto n = parse_alarm_id(*id))
                    ids.insert(*n);
        }
    }
    return ids;
}

std::int64_t next_start_id(const List& routines)
{
    const std::set<std::int64_t> ids = all_alarm_ids(routines);
    if (ids.empty())
        return AUTO_ALARM_DEFAULT_START_ID;
    // The set is sorted, so its last element is the highest ID. Floor division matters below zero:
    // -5 gives -1 and a proposal of 1, where truncation would give 0 and 101.
    const std::int64_t hundreds = floor_div(*ids.rbegin(), 100).value_or(0);
    return (hundreds + 1) * 100 + 1;
}

QString next_routine_name(const List& routines)
{
    QSet<QString> names;
    for (qsizetype i = 0; i < routines.size(); ++i)
        names.insert(text_of(dict_at(routines, i), u"name").toLower());
    // With two routines, one of them named "AUTO_ALARMS_3", n starts at 3, finds that name taken
    // and ends at 4. The set is finite, so the loop ends.
    qsizetype n = routines.size() + 1;
    while (names.contains(QStringLiteral("auto_alarms_%1").arg(n)))
        ++n;
    return QStringLiteral("Auto_Alarms_%1").arg(n);
}

AutoAlarmOutcome generate_auto_alarms(const List& routines)
{
    AutoAlarmOutcome out;
    List configs;
    QSet<QString> names_seen;
    QHash<QString, qsizetype> target_of;
    for (qsizetype idx = 0; idx < routines.size(); ++idx) {
        const Dict rt = dict_at(routines, idx);
        // Each refusal goes through here with the result left unset, so a set result alone means
        // success. The index tells the caller which routine to point at.
        auto fail = [&out, idx](const QString& msg) {
            out.message = msg;
            out.failing_index = int(idx);
            return out;
        };
        QString name = py_strip(text_of(rt, u"name"));
        if (name.isEmpty())
            name = QString::fromLatin1(AUTO_ALARM_DEFAULT_NAME);
        const QString label = QStringLiteral("Routine ") + quoted(name);
        // The blank name has already become the default by now, so two unnamed routines clash as
        // well, and "Pumps" clashes with "pumps".
        if (names_seen.contains(name.toLower()))
            return fail(QStringLiteral("Two routines are both named ") + quoted(name)
                        + QStringLiteral(" \u2014 routine names must be unique."));
        names_seen.insert(name.toLower());

        const QString target = py_strip(text_of(rt, u"target_tag"));
        if (target.isEmpty())
            return fail(label + QStringLiteral(": set a Target Tag first."));
        // Targets are matched exactly, letter case included, unlike the names. The map keeps the
        // index of the first user of a tag so that the message can name that routine.
        if (auto it = target_of.constFind(target); it != target_of.constEnd())
            return fail(label + QStringLiteral(" uses the same Target Tag (") + target
                        + QStringLiteral(") as routine ")
                        + quoted(text_of(dict_at(routines, it.value()), u"name"))
                        + QStringLiteral(" \u2014 each routine needs its own Target Tag, "
                                         "or they'd overwrite each other's alarm ID."));
        target_of.insert(target, idx);

        List alarms_out;
        std::set<std::int64_t> ids_seen;
        const List alarms = list_of(rt, u"alarms");
        for (qsizetype r = 0; r < alarms.size(); ++r) {
            const Dict alarm = dict_at(alarms, r);
            const QString id_text = py_strip(text_of(alarm, u"id"));
            const QString message = py_strip(text_of(alarm, u"message"));
            const List conditions = list_of(alarm, u"conditions");
            // A row with nothing filled in is dropped silently. Once a row has a message or a
            // condition it needs an ID, so a message alone fails in the next check. Dropped rows
            // still count in the reported row number, which therefore matches the row's position
            // in the list.
            if (id_text.isEmpty() && message.isEmpty() && conditions.empty())
                continue;
            const std::optional<std::int64_t> id = parse_alarm_id(Value(id_text));
            if (!id)
                return fail(label + QStringLiteral(": row %1's ID (").arg(r + 1) + quoted(id_text)
                            + QStringLiteral(") must be a whole number."));
            // The parsed numbers are compared, so "7" and "007" clash. The set is made anew for
            // each routine: two routines may use the same ID.
            if (!ids_seen.insert(*id).second)
                return fail(label + QStringLiteral(": Alarm ID %1 is used by more than one row "
                                                   "\u2014 IDs must be unique.")
                                        .arg(*id));
            alarms_out.append(Dict{{QStringLiteral("id"), Value(*id)},
                                   {QStringLiteral("message"), Value(message)},
                                   {QStringLiteral("conditions"), Value(conditions)}});
        }
        // Checked after empty rows are dropped, so a routine made up only of blank rows is refused
        // too.
        if (alarms_out.empty())
            return fail(label + QStringLiteral(": add at least one alarm first."));

        // A missing, null or unreadable start ID falls back to 501 instead of failing the routine.
        std::int64_t start_id = AUTO_ALARM_DEFAULT_START_ID;
        if (const Value* s = rt.find(u"start_id"); s != nullptr && !s->is_null())
            start_id = py_int(*s).value_or(AUTO_ALARM_DEFAULT_START_ID);
        Dict cfg{{QStringLiteral("name"), Value(name)},
                 {QStringLiteral("target_tag"), Value(target)},
                 {QStringLiteral("start_id"), Value(start_id)},
                 {QStringLiteral("alarms"), Value(alarms_out)}};
        // Handed on as stored: the plan needs it to tell an update of an existing routine from a
        // new one.
        if (const Value* rid = rt.find(u"routine_id"); rid != nullptr && !rid->is_null())
            cfg.set(QStringLiteral("routine_id"), *rid);
        configs.append(Value(cfg));
    }
    out.result = Dict{{QStringLiteral("routines"), Value(configs)}};
    return out;
}

AutoAlarmPlan plan_auto_alarm_apply(const List& logic_routines, const List& configs)
{
    AutoAlarmPlan plan;
    auto has_source = [](const Dict& r) {
        const Value* s = r.find(u"auto_alarm_source");
        return s != nullptr && s->truthy();
    };
    // Which configuration ids still name a generated routine.
    QSet<std::int64_t> carried;
    // Collected before the routines are walked, because whether a generated routine stays depends
    // on all configurations.
    for (qsizetype c = 0; c < configs.size(); ++c)
        if (auto id = routine_id_of(dict_at(configs, c)))
            carried.insert(*id);

    QHash<std::int64_t, Dict> generated;  // routine_id -> routine kept for update
    QSet<QString> taken;                  // names of routines that keep theirs
    for (qsizetype i = 0; i < logic_routines.size(); ++i) {
        const Dict r = dict_at(logic_routines, i);
        const std::optional<std::int64_t> id = routine_id_of(r);
        // A generated routine goes when it has no id or when no configuration carries its id. Its
        // name is not added to the taken ones, so a new routine may have it without a suffix.
        if (has_source(r) && !(id && carried.contains(*id))) {
            plan.removed.push_back(r);
            continue;
        }
        // A routine due for an update is kept out of the taken names too, since it is about to be
        // renamed and its own old name must not force a "_2" on it. Routines made by hand, and a
        // second generated one with the same id, keep their names and so block them.
        if (has_source(r) && id && !generated.contains(*id))
            generated.insert(*id, r);
        else
            taken.insert(text_of(r, u"name"));
    }

    // Each name handed out is recorded at once, so the order of the calls decides who gets the
    // plain name and who gets a suffix.
    auto unique_name = [&taken](const QString& base) {
        const QString name = unique_routine_name(base, taken);
        taken.insert(name);
        return name;
    };
    struct Pending {
        qsizetype index;
        Dict cfg;
        QString base;
    };
    // Creates wait until every update has its name. If a new routine and an updated one want the
    // same name, the updated one gets it whatever their order in the configurations.
    std::vector<Pending> pending;  // creates once names are known
    for (qsizetype c = 0; c < configs.size(); ++c) {
        // The copy lets routine_id be removed below without touching the caller's configuration.
        Dict cfg = dict_at(configs, c).deep_copy();
        const std::optional<std::int64_t> id = routine_id_of(cfg);
        cfg.remove(u"routine_id");
        const QString base = text_of(cfg, u"name");
        if (id && generated.contains(*id)) {
            // Taking the entry out means that a second configuration with the same routine_id no
            // longer finds it and becomes a create.
            const Dict r = generated.take(*id);
            plan.updates.push_back({c, *id, text_of(r, u"name"), unique_name(base), cfg});
        } else {
            pending.push_back({c, cfg, base});
        }
    }
    for (const Pending& p : pending)
        plan.creates.push_back({p.index, unique_name(p.base), p.cfg});
    return plan;
}

AutoAlarmSt generate_auto_alarm_routine(const Dict& config, const List& tags)
{
    logic::codegen::GeneratedRoutine r =
        logic::codegen::generate_auto_alarm_st(config, logic::codegen::known_tags_from(tags));
    return {std::move(r.source), std::move(r.var_bindings)};
}

std::optional<List> auto_alarm_default_alarms(const List& logic_routines, const List& sequences)
{
    // The sources are gathered first because the rows are labelled only if there are several. A
    // routine whose source is empty or no dict neither adds rows nor counts towards that.
    std::vector<Dict> sources;
    for (const Value& r : logic_routines)
        if (r.is_dict())
            if (const Value s = r.as_dict().get(u"auto_alarm_source"); s.is_dict() && !s.as_dict().empty())
                sources.push_back(s.as_dict());
    List out;
    for (const Dict& source : sources)
        for (const Value& row : logic::codegen::default_alarm_entries(source)) {
            // The dict is a handle on the row's record, so the group set here is part of the row
            // appended next.
            if (sources.size() > 1)
                row.as_dict().set(QStringLiteral("group"), Value(text_of(source, u"name")));
            out.append(row);
        }
    for (const Value& row : logic::codegen::step_timeout_alarm_entries(sequences, logic_routines))
        out.append(row);
    if (out.empty())
        return std::nullopt;
    return out;
}

AutoAlarmSources generate_auto_alarm_sources(const List& configs, const List& tags,
                                             const AutoAlarmStGenerator& generator)
{
    AutoAlarmSources out;
    if (!generator) {
        out.error = QString::fromLatin1(AUTO_ALARM_GENERATOR_MISSING);
        return out;
    }
    for (qsizetype c = 0; c < configs.size(); ++c) {
        const Dict cfg = dict_at(configs, c);
        try {
            out.sources.push_back(generator(cfg, tags));
        } catch (const std::exception& e) {
            // Sources made before the failure are dropped, so the caller gets either one for each
            // configuration or none with an error, never a shortened list whose indexes look
            // valid.
            out.sources.clear();
            out.error = QStringLiteral("Routine ") + quoted(text_of(cfg, u"name")) + QStringLiteral(": ") +
                        QString::fromUtf8(e.what());
            return out;
        }
    }
    return out;
}

QStringList apply_auto_alarm_plan(List& logic_routines, const AutoAlarmPlan& plan,
                                  const std::vector<AutoAlarmSt>& sources, const MainCallEditor& main_calls)
{
    // Removals come first, so that the ids and names they free are available to the creates
    // further down.
    for (const Dict& gone : plan.removed) {
        const std::optional<std::int64_t> id = routine_id_of(gone);
        // Walked from the end so that a removal does not shift entries still to be visited. The
        // object test finds a routine that has no id; the id test finds one when the list holds
        // other copies of the records than the plan does.
        for (qsizetype i = logic_routines.size() - 1; i >= 0; --i)
            if (dict_at(logic_routines, i).same_object(gone) ||
                (id && routine_id_of(dict_at(logic_routines, i)) == id))
                logic_routines.remove_at(i);
        run_main_call_edit(main_calls, logic_routines, {text_of(gone, u"name"), std::nullopt});
    }
    std::vector<std::pair<qsizetype, QString>> names;
    for (const AutoAlarmPlan::Update& u : plan.updates) {
        for (qsizetype i = 0; i < logic_routines.size(); ++i) {
            const Dict r = dict_at(logic_routines, i);
            // Both conditions are needed: an id that has passed to a routine without an
            // auto_alarm_source must not lead to that routine being overwritten.
            if (routine_id_of(r) != u.routine_id || !r.contains(u"auto_alarm_source"))
                continue;
            const AutoAlarmSt& st = sources[std::size_t(u.config_index)];
            update_generated_routine(logic_routines, r, u.new_name, st.source, st.var_bindings,
                                     QStringLiteral("auto_alarm_source"), Value(u.config), main_calls);
            break;
        }
        names.emplace_back(u.config_index, u.new_name);
    }
    for (const AutoAlarmPlan::Create& c : plan.creates) {
        const AutoAlarmSt& st = sources[std::size_t(c.config_index)];
        // The removals and earlier creates are already in the list: the
        // record takes the lowest id left free, and Main only without one.
        logic_routines.append(Value(new_generated_routine(logic_routines, c.name, st.source, st.var_bindings,
                                                          QStringLiteral("auto_alarm_source"), Value(c.config))));
        // Done after the append, so the edit sees a list that already holds the new routine, and a
        // Main routine if this was the first one.
        run_main_call_edit(main_calls, logic_routines, {c.name, std::nullopt, true});
        names.emplace_back(c.config_index, c.name);
    }
    // Names were gathered updates first, then creates. With configuration 0 created and 1 updated
    // the pairs stand as 1, 0; sorting by index brings back the configurations' order.
    std::sort(names.begin(), names.end());
    QStringList out;
    for (const auto& n : names)
        out << n.second;
    return out;
}

}  // namespace hmi
