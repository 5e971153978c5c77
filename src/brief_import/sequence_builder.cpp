#include "brief_import/sequence_builder.h"

#include "brief_import/action_parser.h"
#include "brief_import/brief_values.h"
#include "brief_import/condition_parser.h"
#include "core/pycompat.h"
#include "logic/codegen/array_refs.h"
#include "logic/codegen/sequence_step_tags.h"
#include "logic/sequence/sequence_record.h"
#include "project/tag_database.h"

#include <QHash>
#include <QRegularExpression>

#include <cmath>
#include <stdexcept>

namespace hmi::brief {

using namespace Qt::Literals::StringLiterals;
using logic::codegen::COMPLETE_STEP;

namespace {

// Builds the condition tag1 = 1. The key `join` is left out when empty, as for the first term of a
// list. The "1" is text, and inline_ready compares against exactly this form.
Dict term(const QString& tag1, const QString& join = QString())
{
    Dict t;
    if (!join.isEmpty())
        t.set(u"join"_s, join);
    t.set(u"tag1"_s, tag1);
    t.set(u"opr"_s, u"="_s);
    t.set(u"tag2"_s, u"1"_s);
    return t;
}

// Gives a row a join only if it has none. The new dict starts with `join`, so the keys stand in
// the same order as in term().
Dict with_join(const Dict& row, const QString& join)
{
    if (row.contains(u"join"))
        return row;
    Dict out{{u"join"_s, join}};
    out.update(row);
    return out;
}

// The most seconds a step's DINT settings tag holds.
constexpr double MAX_STEP_SECONDS = 2147483647.0;
// The group of a sequence's step flags, after its name: Fill_STEP.Open.
constexpr QLatin1StringView STEP_FLAGS_SUFFIX("_STEP");

// A delay or timeout in seconds: 0 when not given, a JSON number or a text
// in decimal notation otherwise.
double seconds_of(const Dict& step, QStringView key)
{
    const Value v = step.get(key);
    if (!v.truthy())
        return 0.0;
    // Stays empty when a text does not parse, so such a text ends in the same error as an infinite
    // value.
    std::optional<double> secs;
    if (v.is_number())
        secs = v.to_double();
    else if (v.is_string())
        secs = parse_py_float(v.as_string());
    else
        throw BriefValueError(QStringLiteral("step value '%1' is not a number").arg(key));
    // The finite test has to come before the range test: NaN compares false with both limits and
    // would pass it.
    if (!secs || !std::isfinite(*secs))
        throw BriefValueError(QStringLiteral("step value '%1' is no finite number of seconds: %2").arg(key, v.to_text()));
    // The step's settings tags hold the whole seconds as a DINT; a time
    // beyond it, or before zero, would be stored as some other time.
    if (*secs < 0 || *secs > MAX_STEP_SECONDS)
        throw BriefValueError(QStringLiteral("step value '%1' is no number of seconds from 0 to %2: %3")
                                  .arg(key, QString::number(std::int64_t(MAX_STEP_SECONDS)), v.to_text()));
    return *secs;
}

// True for a non-zero time without a fraction: 5.0 is whole, 2.5 and 0.0 are not. With zero
// excluded, a step without a time names no settings tag in its record.
bool whole(double secs)
{
    return secs != 0.0 && std::trunc(secs) == secs;
}

// A brief step that has a name. `step` and `number` are placeholders until build_sequence fills
// them for all the steps, before it builds the first record.
struct KeptStep {
    Dict brief;
    QString step;  // step_name of the brief name
    std::int64_t number;
};

// Resolves the on_timeout text `o` by trying a step's name, then a step number in the text, then
// Idle. A step that is named or numbered is returned even when `timeout` is 0; only the Idle
// fallback needs a timeout. nullopt means no target.
std::optional<std::int64_t> timeout_target(const QString& o, double timeout, const std::vector<KeptStep>& steps)
{
    auto has_number = [&](std::int64_t n) {
        for (const KeptStep& s : steps)
            if (s.number == n)
                return true;
        return false;
    };
    if (!o.isEmpty()) {
        // The wanted name goes through step_name like the steps' own names, so both sides are
        // compared in the same form.
        const QString wanted = step_name(o).toLower();
        for (const KeptStep& s : steps)
            if (s.step.toLower() == wanted)
                return s.number;
        // Step numbers are ASCII digits, as in the generated routine.
        static const QRegularExpression step_no =
            py_regex(u"(?<![\\w])step\\s*#?\\s*([0-9]+)"_s, QRegularExpression::CaseInsensitiveOption);
        const QRegularExpressionMatch m = step_no.match(o);
        if (m.hasMatch()) {
            bool fits = false;
            // A run of digits too long for 64 bits clears `fits`, and the text goes on to the
            // keyword test.
            const std::int64_t n = m.captured(1).toLongLong(&fits);
            // The number is first read as a place counted from 1, then as a step number. With
            // steps 10, 20 and 30, "step 2" gives 20, and "step 20" finds no step 200 and gives 20
            // as well. With twenty steps, "step 20" gives 200. The INT64_MAX / 10 limit keeps 10 *
            // n from overflowing.
            if (fits && n <= INT64_MAX / 10 && has_number(10 * n))
                return 10 * n;
            if (fits && has_number(n))
                return n;
        }
    }
    // The words are looked for anywhere in the text, so "go to idle" and "Stop line" both lead to
    // Idle. A text with none of them has no target.
    if (timeout != 0.0) {
        const QString low = o.toLower();
        if (o.isEmpty() || low.contains(u"alarm"_s) || low.contains(u"stop"_s) || low.contains(u"idle"_s)
            || low.contains(u"abort"_s))
            return logic::sequence::IDLE_STEP;
    }
    return std::nullopt;
}

// Makes two rows: the first holds the terms and the target, the second is empty with a null
// target. A missing target is stored as null.
List transition(const List& terms, const std::optional<std::int64_t>& target)
{
    return List{Dict{{u"terms"_s, terms}, {u"target_step"_s, target ? Value(*target) : Value()}},
                Dict{{u"terms"_s, List()}, {u"target_step"_s, Value()}}};
}

}  // namespace

Dict auto_term()
{
    return term(u"STATUS.Auto_Mode"_s);
}

List overrides()
{
    List out;
    for (const QString& t : {u"STATUS.Man_Mode"_s, u"HMI_CMD.Stop"_s, u"STATUS.Alarm_Stop"_s})
        out.append(Dict{{u"trigger"_s, List{term(t)}}, {u"destination_step"_s, 0}, {u"mode"_s, u"continuous"_s}});
    return out;
}

QString why(const Result* r)
{
    if (!r || r->ok)
        return {};
    if (!r->unknown.isEmpty())
        return u" (plain text -- not a known tag: "_s + r->unknown.mid(0, 4).join(u", "_s) + u')';
    if (!r->problems.isEmpty())
        return u" ("_s + r->problems.front() + u')';
    return {};
}

List inline_ready(const List& terms, const Result* rdy)
{
    if (!rdy || !rdy->ok)
        return terms;
    List out;
    for (const Value& v : terms) {
        const Dict t = v.as_dict();
        // Only the form that term() writes is replaced. A term that compares STATUS.Ready in
        // another way is passed on as it stands.
        if (t.get(u"tag1") == Value(u"STATUS.Ready"_s) && t.get(u"opr") == Value(u"="_s)
            && t.get(u"tag2") == Value(u"1"_s)) {
            Dict raw;
            // The join moves to the raw term, so the expression stays linked to the terms before
            // it.
            if (t.contains(u"join"))
                raw.set(u"join"_s, t.get(u"join"));
            raw.set(u"raw_st"_s, rdy->resolved);
            out.append(raw);
        } else {
            out.append(t);
        }
    }
    return out;
}

QString repeated_step(const Dict& item)
{
    QHash<QString, std::int64_t> seen;  // lower-cased step name -> its number
    std::int64_t number = 0;
    for (const Value& v : rows(item, u"steps")) {
        const Dict step = row_dict(v, u"steps");
        if (text(step, u"name").isEmpty())
            continue;
        // Only named steps count, as in build_sequence, so the numbers in the message are those
        // the built steps would get.
        number += 10;
        const QString name = step_name(raw_text(step, u"name"));
        // `seen` holds the first step of each name, so the message gives the earlier number first
        // and the later step's spelling: "Go" and "go" as the first two steps give "steps 10 and
        // 20 are both named go".
        if (const auto it = seen.constFind(name.toLower()); it != seen.cend())
            return u"steps "_s + QString::number(*it) + u" and "_s + QString::number(number) + u" are both named "_s
                   + name;
        seen.insert(name.toLower(), number);
    }
    return {};
}

// The order matters to refused_tag_group, which reports the first group with a problem: the plain
// name, then the step flags, then the settings groups, which are built on the tag segment and not
// on the name itself.
QStringList sequence_tag_groups(const QString& seq)
{
    const QString segment = logic::codegen::step_tag_segment(seq);
    QStringList out{seq, seq + STEP_FLAGS_SUFFIX};
    for (const logic::codegen::StepTagGroup& g : logic::codegen::STEP_TAG_GROUPS)
        out.append(segment + g.suffix);
    return out;
}

std::optional<QString> refused_tag_group(const QString& seq)
{
    for (const QString& g : sequence_tag_groups(seq)) {
        if (const std::optional<QString> problem = tag_name_problem(g))
            return g + u".*: "_s + *problem;
    }
    return std::nullopt;
}

// `rdy` affects only the start condition. The result is gathered in a local, so a throw for a bad
// time in a later step leaves the caller with no partial sequence.
SeqBuild build_sequence(const Dict& item, std::int64_t seq_id, const TagContext& ctx, const Result* rdy)
{
    const QString seq = sequence_name(item, seq_id);
    const QString tag_segment = logic::codegen::step_tag_segment(seq);
    std::vector<KeptStep> kept;
    for (const Value& v : rows(item, u"steps")) {
        const Dict s = row_dict(v, u"steps");
        // A step without a name is dropped and uses up no number: "Fill", "" and "Drain" become
        // steps 10 and 20.
        if (!text(s, u"name").isEmpty())
            kept.push_back({s, QString(), 0});
    }
    SeqBuild out;
    // Without any named step, one Idle step is put in, so the code below has at least one step to
    // build and the start condition still belongs to a usable record.
    if (kept.empty()) {
        kept.push_back({Dict{{u"name"_s, u"Idle"_s}}, QString(), 0});
        out.todo.append(u"Sequence "_s + seq
                        + u": the brief has no steps -- one 'Idle' step created; add the steps in the Sequence Designer."_s);
    }
    // This pass must be finished before the next loop, because timeout_target searches the names
    // and numbers of all the steps, later ones included.
    for (std::size_t p = 0; p < kept.size(); ++p) {
        kept[p].step = step_name(raw_text(kept[p].brief, u"name"));
        kept[p].number = 10 * std::int64_t(p + 1);
    }

    List steps;
    for (std::size_t p = 0; p < kept.size(); ++p) {
        const KeptStep& k = kept[p];
        const std::int64_t n = k.number;
        // Of three steps, 10 leads to 20, 20 to 30, and 30 to COMPLETE_STEP.
        const std::int64_t next = p + 1 < kept.size() ? kept[p + 1].number : COMPLETE_STEP;
        const double t = seconds_of(k.brief, u"time_s");
        const double big_t = seconds_of(k.brief, u"timeout_s");
        const QString o = text(k.brief, u"on_timeout");
        const std::optional<std::int64_t> on_timeout = timeout_target(o, big_t, kept);
        const QString desc = text(k.brief, u"name");
        QStringList notes;

        List transitions;
        const QString x = text(k.brief, u"transition");
        // No condition in the brief is not an error: the step keeps its target with an empty list
        // of terms.
        if (x.isEmpty()) {
            transitions = transition(List(), next);
        } else {
            const std::optional<Result> r = parse_condition(x, ctx);
            if (r && r->ok) {
                transitions = transition(r->terms, next);
                out.counts.set(u"transitions"_s, out.counts.get(u"transitions").as_int() + 1);
            } else {
                // The target is dropped along with the terms. With the target kept, the record
                // would equal that of a step for which the brief gave no condition.
                transitions = transition(List(), std::nullopt);
                notes.append(u"next when: "_s + x + why(r ? &*r : nullptr));
            }
        }

        List on_activate;
        List seq_outputs;
        const QString a = text(k.brief, u"actions");
        if (!a.isEmpty()) {
            const std::optional<Result> r = parse_actions(a, ctx);
            // The verdict covers the whole text: if it is not ok, no action is taken over and the
            // full text goes into the note.
            if (r && r->ok) {
                out.counts.set(u"actions"_s, out.counts.get(u"actions").as_int() + 1);
                for (const Value& av : r->actions) {
                    const Dict action = av.as_dict();
                    const QString tag = action.get(u"tag").as_string();
                    const QString value = action.get(u"value").as_string();
                    // OUTPUTS tags are not written on entry. TRUE lists the part after the first
                    // dot, so OUTPUTS.Pump adds Pump. FALSE adds nothing, since an output that is
                    // not listed is not requested by this step. Any other value cannot be
                    // expressed as a request and becomes a note.
                    if (tag.startsWith(u"OUTPUTS."_s)) {
                        const QString member_name = tag.mid(tag.indexOf(u'.') + 1);
                        if (value == u"TRUE"_s)
                            seq_outputs.append(member_name);
                        else if (value != u"FALSE"_s)
                            notes.append(u"do: "_s + tag + u" := "_s + value
                                         + u" (a digital output follows its step; set SEQ_OUT."_s + member_name
                                         + u" by hand)"_s);
                    } else {
                        for (const Value& row : to_action_rows(List{action}))
                            on_activate.append(row);
                    }
                }
            } else {
                notes.append(u"do: "_s + a + why(r ? &*r : nullptr));
            }
        }
        if (!o.isEmpty() && !on_timeout)
            notes.append(u"on timeout: "_s + o);

        // These two names serve twice: in the step record, and below to find the tag entries that
        // take the initial values.
        const QString time_tag = logic::codegen::step_time_tag(tag_segment, k.step);
        const QString timeout_tag = logic::codegen::step_timeout_tag(tag_segment, k.step);
        Dict step;
        step.set(u"step_number"_s, n);
        step.set(u"name"_s, k.step);
        step.set(u"description"_s, desc);
        step.set(u"time_secs"_s, t);
        step.set(u"timeout_secs"_s, big_t);
        step.set(u"timeout_next_step"_s, on_timeout ? Value(*on_timeout) : Value());
        step.set(u"transitions"_s, transitions);
        step.set(u"on_activate"_s, on_activate);
        step.set(u"while_active"_s, List());
        step.set(u"on_deactivate"_s, List());
        step.set(u"seq_outputs"_s, seq_outputs);
        step.set(u"canvas_x"_s, 300);
        // The steps stand in one column, 130 apart: the first at 40, the third at 300.
        step.set(u"canvas_y"_s, 40 + 130 * std::int64_t(p));
        // Only a whole time is tied to its settings tag. 5 seconds names the tag; 2.5 seconds
        // leaves the name empty, and the value stays in time_secs alone.
        step.set(u"time_tag"_s, whole(t) ? time_tag : QString());
        step.set(u"timeout_tag"_s, whole(big_t) ? timeout_tag : QString());
        steps.append(step);

        const QString number = QString::number(n);
        // Zero is tested separately because whole(0) is false, and a step without a time needs no
        // such line.
        if ((t != 0.0 && !whole(t)) || (big_t != 0.0 && !whole(big_t)))
            out.created.append(seq + u" step "_s + number
                               + u": fractional delay/timeout kept fixed in the step (the Settings tags hold whole seconds)"_s);
        if (!notes.isEmpty())
            out.todo.append(u"Sequence "_s + seq + u" step "_s + number + u" '"_s + desc
                            + u"': finish in the Sequence Designer -- brief: "_s + notes.join(u"; "_s));

        const QString tag_desc = seq + u" step "_s + number + u' ' + desc;
        // The settings tags are made for every step, also without a time; their initial value is
        // then 0. The cast to an integer fits, because seconds_of has limited the range.
        for (const Value& ev : logic::codegen::step_tag_entries(tag_segment, k.step)) {
            const Dict e = ev.as_dict();
            const QString name = e.get(u"name").as_string();
            std::int64_t init = 0;
            if (name == time_tag && whole(t))
                init = std::int64_t(t);
            else if (name == timeout_tag && whole(big_t))
                init = std::int64_t(big_t);
            out.tags.push_back({name, e.get(u"data_type").as_string(), tag_desc, true, init});
        }
        // The flag is neither retentive nor given an initial value. Its name has to match what
        // seq_output_requests and sequence_routine write, such as Fill_STEP.Open.
        out.tags.push_back({seq + STEP_FLAGS_SUFFIX + u'.' + k.step, u"BOOL"_s,
                            u"TRUE while step "_s + number + u" '"_s + desc + u"' is active"_s, false, std::nullopt});
    }
    // One set per sequence. sequence_routine binds the generated variables to these names, so they
    // must change together.
    out.tags.push_back({seq + u".Step"_s, u"DINT"_s, u"Active step number"_s, false, std::nullopt});
    out.tags.push_back({seq + u".Desc"_s, u"STRING"_s, u"Active step description"_s, false, std::nullopt});
    out.tags.push_back({seq + u".Alarm_ID"_s, u"DINT"_s, u"Step number of the last timeout"_s, false, std::nullopt});

    List start;
    const QString s = text(item, u"start_condition");
    const std::optional<Result> sr = s.isEmpty() ? std::nullopt : parse_condition(s, ctx);
    if (sr && sr->ok) {
        out.counts.set(u"start"_s, 1);
        bool any_or = false;
        for (const Value& v : sr->terms)
            any_or = any_or || v.as_dict().get(u"join") == Value(u"OR"_s);
        // AND binds tighter than OR in Structured Text: AUTO put before the separate terms A OR B
        // would read (AUTO AND A) OR B. A condition with an OR therefore goes in as one raw term.
        // The deep copy keeps the edits below away from the verdict's own terms.
        start = any_or ? List{Dict{{u"raw_st"_s, sr->resolved}}} : sr->terms.deep_copy();
        // A condition that refers to STATUS.Auto_Mode itself gets no second AUTO term. Otherwise
        // the old first term needs a join before AUTO is put in front of it.
        if (!sr->refs.contains(u"STATUS.Auto_Mode"_s)) {
            start[0] = with_join(start[0].as_dict(), u"AND"_s);
            start.insert(0, auto_term());
        }
    } else {
        start = List{auto_term(), term(u"HMI_CMD.Start"_s, u"AND"_s), term(u"STATUS.Ready"_s, u"AND"_s)};
        if (!s.isEmpty())
            out.todo.append(u"Sequence "_s + seq + u": start condition '"_s + s + u"' is not written with tag names"_s
                            + why(sr ? &*sr : nullptr)
                            + u" -- AUTO mode AND Start AND STATUS.Ready used; adjust in the Sequence Designer."_s);
    }

    for (const Value& v : steps) {
        const Dict st = v.as_dict();
        // Both parts are needed: a target with a timeout of 0 does not count.
        if (!st.get(u"timeout_next_step").is_null() && st.get(u"timeout_secs").as_float() != 0.0)
            out.has_timeouts = true;
    }

    // inline_ready runs on whichever start was chosen, so the STATUS.Ready term of the default
    // start is replaced too.
    out.sequence = Dict{{u"sequence_id"_s, seq_id},
                        {u"name"_s, seq},
                        {u"start_condition"_s, inline_ready(start, rdy)},
                        {u"steps"_s, steps},
                        {u"device_id"_s, Value()},
                        {u"watch_tags"_s, List()},
                        {u"step_overrides"_s, overrides()},
                        {u"linked_routine_id"_s, Value()},
                        {u"auto_sync"_s, true}};
    return out;
}

}  // namespace hmi::brief
