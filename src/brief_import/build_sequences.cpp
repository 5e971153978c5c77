#include "brief_import/build_sequences.h"

#include "brief_import/brief_values.h"
#include "brief_import/build_alarms.h"
#include "brief_import/naming.h"
#include "brief_import/sequence_builder.h"
#include "comms/kit/device_tags.h"
#include "core/pycompat.h"
#include "project/tag_database.h"

#include <QSet>

#include <algorithm>

namespace hmi::brief {

using namespace Qt::Literals::StringLiterals;

namespace {

// The routines and tag groups of a build. Structured Text names ignore
// case, so a sequence "status" would clash with STATUS as well.
const QStringList& fixed_names()
{
    static const QStringList names{
        u"Main"_s,           u"Modes"_s,          u"Permissives"_s,   u"Actuators"_s,     u"Seq_Outputs"_s,
        u"Alarms"_s,         u"Auto_Alarms"_s,    u"Output_Program"_s, u"Analog_Output_Scaling"_s,
        u"IO_Mapping"_s,     u"Analog_Scaling"_s, u"STARTUP"_s,       u"SHUTDOWN"_s,      u"INPUTS"_s,
        u"OUTPUTS"_s,        u"MAN_CMD"_s,        u"SEQ_OUT"_s,       u"SEQ_WAIT"_s,      u"AI_RAW"_s,
        u"INPUTS_ANALOG"_s,  u"OUTPUTS_ANALOG"_s, u"AO_RAW"_s,        u"HMI_CMD"_s,       u"STATUS"_s,
        u"HMI"_s,            u"RECIPE"_s,
    };
    return names;
}

// Why a sequence's tag is taken: an earlier sequence of the same name, or
// two of its steps whose flag names come out the same.
QString clash_of(const BuildState& s, const Dict& item, const QString& seq, std::size_t position)
{
    // ST ignores case: Fill and FILL are one name.
    for (qsizetype earlier = 0; earlier < s.seq_tags.size(); ++earlier)
        if (s.seq_tags[earlier].compare(seq, Qt::CaseInsensitive) == 0)
            return u"sequences "_s + QString::number(earlier + 1) + u" and "_s + QString::number(position)
                   + u" are both named "_s + seq;
    if (const QString steps = repeated_step(item); !steps.isEmpty())
        return u"sequence "_s + seq + u": "_s + steps;
    return u"sequence "_s + seq;
}

Value initial_of(const std::optional<std::int64_t>& v)
{
    return v ? Value(static_cast<long long>(*v)) : Value();
}

void add_recipes(BuildState& s, const Value& brief)
{
    const Dict recipes = section(brief, u"recipes");
    if (!recipes.get(u"enabled").truthy())
        return;
    const List params = rows(recipes, u"params");
    if (params.empty()) {
        s.todo(u"Recipes are enabled but no recipe parameters are listed -- add them in the brief."_s);
        return;
    }
    QHash<QString, QString> by_tag;  // recipe tag -> the parameter name it came from
    for (const Value& v : params) {
        const Dict p = row_dict(v, u"params");
        const QString name = raw_text(p, u"name");
        if (py_strip(name).isEmpty())
            continue;
        const QString tag = u"RECIPE."_s + member(name, s.case_style, 40);
        QString desc = raw_text(p, u"description");
        if (desc.isEmpty())
            desc = name;
        const QString units = raw_text(p, u"units");
        if (!units.isEmpty())
            desc += u" ("_s + units + u')';
        const QString type = text(p, u"data_type");
        const Value def = p.get(u"default");
        const Value init = def.truthy() && !(def.is_string() && py_strip(def.as_string()).isEmpty()) ? def : Value(0);
        if (const auto it = by_tag.constFind(tag); it != by_tag.cend())
            throw BriefValueError(u"duplicate tag "_s + tag + u" -- the recipe parameters '"_s + *it + u"' and '"_s
                                  + name + u"' give the same name; rename one in the brief."_s);
        by_tag.insert(tag, name);
        s.T.add(tag, type.isEmpty() ? u"REAL"_s : type, desc, true, init);
        s.recipe_tags.append(tag);
    }
    if (s.recipe_tags.empty())
        return;
    s.T.add(u"Recipe_ID"_s, u"STRING"_s, u"Recipe (product) to load / save"_s, true);
    for (const QString& word : {u"Save"_s, u"Load"_s, u"Edit"_s})
        s.T.add(u"Recipe_"_s + word + u"_Trigger"_s, u"BOOL"_s, u"Recipe "_s + word.toLower() + u" trigger"_s);
}

// The names a routine declares for the brief's own tags (a plain tag's
// name, a group's or array's own; the UDT rows' instances; the devices' tag
// groups), lower-cased: a sequence whose tag groups take one of them would
// put its tags among the user's or a device's, take over the members it
// shares, or stand beside a plain tag.
QSet<QString> brief_tag_groups(const BuildState& s)
{
    QSet<QString> groups;
    for (const QString& device : s.dev_names)
        groups.insert(lower_name(comms::sanitize_device_prefix(device)));
    for (const Value& v : rows(s.tags, u"tags")) {
        const QString name = text(row_dict(v, u"tags"), u"name");
        if (!name.isEmpty())
            groups.insert(lower_name(declared_tag_name(name).toString()));
    }
    for (const Value& v : rows(s.tags, u"udts")) {
        const QString instance = text(row_dict(v, u"udts"), u"udt_name");
        if (!instance.isEmpty())
            groups.insert(lower_name(declared_tag_name(instance).toString()));
    }
    return groups;
}

}  // namespace

bool is_fixed_build_name(const QString& name)
{
    return fixed_names().contains(name, Qt::CaseInsensitive);
}

void build_sequences(BuildState& s, const Value& brief)
{
    const List items = rows(section(brief, u"sequences"), u"items");
    const Result* rdy = s.rdy ? &*s.rdy : nullptr;
    // A renamed sequence must not take the name of another row.
    QSet<QString> wanted_names;
    for (qsizetype i = 0; i < items.size(); ++i)
        wanted_names.insert(lower_name(sequence_name(row_dict(items[i], u"sequences"), i + 1)));
    const QSet<QString> user_groups = brief_tag_groups(s);
    const auto taken = [&](const QString& name) {
        const QStringList groups = sequence_tag_groups(name);
        return is_fixed_build_name(name) || refused_tag_group(name)
               || std::any_of(groups.begin(), groups.end(), [&](const QString& g) {
                      return user_groups.contains(lower_name(g));
                  });
    };
    // Tags of the sequences built so far, lower-cased.
    QSet<QString> seq_tag_names;
    for (qsizetype i = 0; i < items.size(); ++i) {
        const std::int64_t n = i + 1;
        Dict item = row_dict(items[i], u"sequences");
        const QString wanted = sequence_name(item, n);
        if (taken(wanted)) {
            // A second Main would make Main call itself; a second STATUS
            // would mix the sequence's status members into the machine's,
            // a group of the brief's tags its members into the user's.
            Dict renamed;
            for (const auto& [key, value] : item)
                renamed.set(key, value);
            QString name = wanted;
            do {
                name += u"_2"_s;
                renamed.set(u"name"_s, name);
            } while (taken(sequence_name(renamed, n))
                     || wanted_names.contains(lower_name(sequence_name(renamed, n))));
            item = renamed;
            const std::optional<QString> refused = refused_tag_group(wanted);
            s.todo(u"Sequence "_s + QString::number(n) + u" '"_s + py_strip(raw_text(items[i], u"name")) + u"': "_s
                   + (refused ? u"its tags cannot be named "_s + *refused
                              : wanted + u" is a routine or tag group of the build"_s)
                   + u" -- the sequence is built as "_s + sequence_name(item, n) + u"; rename it in the brief."_s);
        }
        SeqBuild b = build_sequence(item, n, s.ctx, rdy);
        const QString seq = b.sequence.get(u"name").to_text();
        for (const TagRow& t : b.tags) {
            QString lower = lower_name(t.name);
            if (s.T.types.contains(t.name) || seq_tag_names.contains(lower))
                throw BriefValueError(u"duplicate tag "_s + t.name + u" -- "_s + clash_of(s, item, seq, std::size_t(n))
                                      + u"; rename one in the brief."_s);
            s.T.add(t.name, t.data_type, t.description, t.retentive, initial_of(t.initial_value));
            seq_tag_names.insert(std::move(lower));
        }
        s.built.start += py_int(b.counts.get(u"start")).value_or(0);
        s.built.transitions += py_int(b.counts.get(u"transitions")).value_or(0);
        s.built.actions += py_int(b.counts.get(u"actions")).value_or(0);
        s.report.todo.append(b.todo);
        s.report.created.append(b.created);
        if (b.has_timeouts) {
            const QString m = alarm_member(s, seq + u" Step Timeout"_s);
            const QString message = seq + u": a step timed out"_s;
            s.T.add(u"ALARMS."_s + m, u"BOOL"_s, message, true);
            s.alarm_defs.push_back({m, message, QString(), u"Med"_s});
            s.seq_timeout_alarms.emplace_back(seq, m);
        }
        s.sequences.append(b.sequence);
        s.seq_tags.append(seq);
    }
    add_recipes(s, brief);
}

}  // namespace hmi::brief
