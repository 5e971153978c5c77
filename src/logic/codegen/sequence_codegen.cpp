// A routine's lines are made of many pieces joined with +: built lazily,
// each line is written straight into the routine's text instead of into a
// new string per piece. No inline code of the headers below joins texts.
#define QT_USE_QSTRINGBUILDER

#include "logic/codegen/sequence_codegen.h"

#include "logic/codegen/raw_text.h"
#include "logic/codegen/record_fields.h"
#include "logic/codegen/sequence_parts.h"
#include "logic/codegen/st_names.h"

#include "core/pycompat.h"

#include <algorithm>
#include <map>
#include <optional>
#include <set>

namespace hmi::logic::codegen {

namespace {

// A step number or a jump target as the routine writes it: a whole number,
// or a text holding one. Anything else would be written into the routine as
// it stands, so it is refused rather than turned into code.
std::optional<std::int64_t> whole_number(const Value& v)
{
    // Text goes through parse_plain_int and other values through to_int_exact; a value that either
    // of them refuses comes back as nullopt, and the callers turn that into a CodegenError.
    if (v.is_string())
        return parse_plain_int(v.as_string());
    // A boolean is refused here, before the conversion below sees it, so that true or false cannot
    // pass as step 1 or 0.
    if (v.is_bool())
        return std::nullopt;
    return v.to_int_exact();
}

// Gives a jump target as digits built from the parsed number, so nothing of the input's own
// spelling reaches the routine. It does not check that such a step exists: a target without an arm
// in the generated CASE lands in its ELSE, which goes back to Idle.
QString target_text(const Value& v, const QString& what)
{
    const auto n = whole_number(v);
    // The refused value is put on one line for the message, since it can be any text; `what` names
    // the place it came from.
    if (!n)
        throw CodegenError(
            QStringLiteral("%1 '%2' is not a step number.").arg(what, single_line(py_str(v))).toStdString());
    return QString::number(*n);
}

const QString kIndent4 = QStringLiteral("    ");
const QString kIndent8 = QStringLiteral("        ");
const QString kIndent12 = QStringLiteral("            ");

// The routine text as it is written, each line followed by a line feed.
// A step's dispatches come to hundreds of lines: they are appended in
// place rather than collected and joined.
class Source {
public:
    Source& operator<<(QStringView line)
    {
        text_.append(line).append(u'\n');
        return *this;
    }
    // Takes a chain of + as the unevaluated builder that QT_USE_QSTRINGBUILDER makes of it. The +=
    // below writes the pieces straight into text_, where a QStringView parameter would first need
    // a finished string to point at.
    template <typename A, typename B>
    Source& operator<<(const QStringBuilder<A, B>& line)
    {
        text_ += line;
        text_.append(u'\n');
        return *this;
    }
    Source& operator+=(const QStringList& lines)
    {
        for (const QString& line : lines)
            *this << line;
        return *this;
    }
    // Puts `indent` in front of whatever indentation the lines already have, so a block built for
    // one depth can be reused one level deeper, as the override dispatch is.
    void indented(QStringView indent, const QStringList& lines)
    {
        for (const QString& line : lines)
            text_.append(indent).append(line).append(u'\n');
    }
    // The statements of a list of action rows, each line after `indent`.
    void actions(const Value& rows, QStringView indent, GenContext& ctx)
    {
        for (const Dict& row : records_of(rows))
            indented(indent, action_stmt_lines(row, ctx));
    }
    // A mutable reference, so that the end of generation can move the declarations out and append
    // the statements to them.
    QString& text() { return text_; }

private:
    QString text_;
};

// One step during generation. `number` is the sort key and the key of the per-number sets and
// maps, `n` the same value as it appears in case labels and variable names. `tag_driven` is set
// while the step names are assigned, once a time or timeout tag is found.
struct StepPlan {
    Dict step;
    std::int64_t number = 0;
    QString n;      // the number as written
    QString label;  // the step's name as shown, before sanitising
    bool tag_driven = false;
};

// One arm of a step's IF / ELSIF chain. `kind` only feeds the comment above the arm; `timeout`
// marks the arm that also records the step number in the alarm variable.
struct Branch {
    QString kind, condition, target;
    bool timeout = false;
};

// The collector of one call: names pass the filters once, in order.
class TagCollector {
public:
    // Both arguments are kept by reference and must outlive the collector.
    TagCollector(const QSet<QString>& internal_names, const ArrayGroups& groups)
        : internal_(internal_names), groups_(groups)
    {
    }

    void add(QStringView raw_name)
    {
        // Stripping comes first, so that " Run " and "Run" count as one tag, and a field of blanks
        // as no tag.
        const QString name = py_strip(raw_name);
        // The routine's own variables and their fields (the timer's ET) are no tags.
        if (name.isEmpty() || is_literal(name) || is_own_reference(name, internal_))
            return;
        // An indirect reference stands for its index tag and every element of its group, because
        // the dispatch can reach any of them at run time. With a group Arr of indices 0, 1 and 2,
        // "Arr[Idx]" yields Idx, Arr[0], Arr[1] and Arr[2].
        if (const auto ref = indirect_ref(name)) {
            const auto* indices = groups_.find(ref->base);
            // An unknown group stops the generation: without its indices there are no elements to
            // dispatch over.
            if (!indices)
                throw CodegenError(QStringLiteral("'%1' indexes array tag group '%2[N]', but no '%2[N]' tags "
                                                  "exist in the project.")
                                       .arg(name, ref->base)
                                       .toStdString());
            // The index goes through the same filters as any other name. It must come before the
            // check of expanded_, since a second reference such as "Arr[Other]" repeats the group
            // but can bring a new index tag.
            add(ref->index_tag);
            // Adding the elements again would add nothing: every one of
            // them was collected or passed over the first time.
            if (expanded_.contains(ref->base))
                return;
            expanded_.insert(ref->base);
            // The elements carry a number as index, so the nested call treats them as plain names:
            // they are filtered and deduplicated like the rest.
            for (const std::int64_t i : *indices)
                add(QString(ref->base + u'[' + QString::number(i) + u']'));
            return;
        }
        if (is_reserved_reference(name) || seen_.contains(name))
            return;
        // seen_ answers the duplicate test and ordered_ keeps the order of first appearance, which
        // a QSet alone would lose.
        seen_.insert(name);
        ordered_ << name;
    }

    void add_raw(QStringView raw)
    {
        // Scanning with `writes` false makes an indirect write fall apart into its target and the
        // tags of its right-hand side. "Arr[Idx] := B;" therefore contributes Arr[Idx] and B,
        // where a single Write token would hide B.
        for (const RawToken& t : scan_raw_tokens(raw, false, internal_))
            add(raw.sliced(t.start, t.length));
    }

    void add_row(const Dict& row)
    {
        // Raw text takes precedence: when raw_st holds more than blanks, tag1 and tag2 of the row
        // are ignored. A raw_st of blanks only counts as not filled in.
        const QString raw = text_field(row, u"raw_st");
        if (!py_strip(raw).isEmpty()) {
            add_raw(raw);
            return;
        }
        add(text_field(row, u"tag1"));
        add(text_field(row, u"tag2"));
    }

    void add_rows(const Value& rows)
    {
        for (const Dict& row : records_of(rows))
            add_row(row);
    }

    // Moves the list out, so it is the last call on a collector.
    QStringList take() { return std::move(ordered_); }

private:
    const QSet<QString>& internal_;
    const ArrayGroups& groups_;
    QSet<QString> seen_;
    QSet<QString> expanded_;  // the group bases whose elements were added
    QStringList ordered_;
};

}  // namespace

// Walks the start condition, then each step with its time tags, transitions and actions, then the
// override triggers, and returns each tag once in that order. The local-name map is built from
// this result alone, so a new field that generation renders as a tag has to be added to this walk
// too.
QStringList collect_referenced_tags(const Dict& sequence, const QSet<QString>& internal_names,
                                    const ArrayGroups& array_groups)
{
    TagCollector c(internal_names, array_groups);
    c.add_rows(sequence.get(u"start_condition"));
    for (const Dict& step : records_of(sequence.get(u"steps"))) {
        c.add(text_field(step, u"time_tag"));
        c.add(text_field(step, u"timeout_tag"));
        for (const Dict& transition : records_of(step.get(u"transitions")))
            c.add_rows(transition.get(u"terms"));
        for (const char16_t* list : {u"on_activate", u"while_active", u"on_deactivate"})
            c.add_rows(step.get(QStringView(list)));
    }
    for (const Dict& rule : records_of(sequence.get(u"step_overrides")))
        c.add_rows(rule.get(u"trigger"));
    return c.take();
}

// Derives the array groups from the known tags; a caller that already has them can use the
// overload below and save that work.
GeneratedRoutine generate_sequence_st(const Dict& sequence, const KnownTags& known_tags)
{
    return generate_sequence_st(sequence, known_tags, array_groups_from_tags(known_tags));
}

// Works in two passes. The statements are rendered first because rendering is what allocates the
// scratch variables; only then can the declarations, which stand first in the source, list them.
// Bad input raises CodegenError, so a caller gets either a whole routine or none.
GeneratedRoutine generate_sequence_st(const Dict& sequence, const KnownTags& known_tags, const ArrayGroups& groups)
{
    // --- Preparation: names, then the tags, then the local names ----------
    const std::vector<Dict> step_list = records_of(sequence.get(u"steps"));
    // Besides giving a clear message, this guards steps.front() below, which needs at least one
    // step.
    if (step_list.empty())
        throw CodegenError("Sequence has no steps -- add at least one step before generating ST.");

    const QString seq_name = text_field(sequence, u"name");
    // The prefix of the routine's own variables, such as P_Step and P_Timer.
    const QString P = sanitize_name(seq_name);

    std::vector<StepPlan> steps;
    steps.reserve(step_list.size());
    for (std::size_t i = 0; i < step_list.size(); ++i) {
        // find() tells an absent number by a null pointer. An absent or null number is reported by
        // the step's position in the list, counted from 1, as there is no value to show; any other
        // unusable number is reported by its value.
        const Value* number = step_list[i].find(u"step_number");
        const auto n = number ? whole_number(*number) : std::nullopt;
        if (!n) {
            if (!number || number->is_null())
                throw CodegenError(QStringLiteral("Step %1 of the list has no step number -- number every step "
                                                  "before generating ST.")
                                       .arg(i + 1)
                                       .toStdString());
            throw CodegenError(QStringLiteral("The step number '%1' is not a whole number.")
                                   .arg(single_line(py_str(*number)))
                                   .toStdString());
        }
        // The number is part of the step's variable names (P_Desc_S10).
        if (*n < 0)
            throw CodegenError(QStringLiteral("Step %1 of the list has the negative step number %2 -- step "
                                              "numbers are 0 or more.")
                                   .arg(i + 1)
                                   .arg(*n)
                                   .toStdString());
        StepPlan plan;
        plan.step = step_list[i];
        plan.number = *n;
        plan.n = QString::number(*n);
        steps.push_back(std::move(plan));
    }
    // The stable sort keeps steps of equal number in list order, which the naming below relies on
    // when it speaks of a later step.
    std::stable_sort(steps.begin(), steps.end(),
                     [](const StepPlan& a, const StepPlan& b) { return a.number < b.number; });
    // Idle advances to the lowest number, not to the step listed first: steps listed as 30, 10, 20
    // start at 10.
    const QString first_step = steps.front().n;

    const QString step_var = P + QStringLiteral("_Step");
    const QString last_var = P + QStringLiteral("_LastStep");
    const QString timer_var = P + QStringLiteral("_Timer");
    const QString desc_idle_var = P + QStringLiteral("_Desc_Idle");
    const QString desc_done_var = P + QStringLiteral("_Desc_Done");
    const QString auto_desc_var = P + QStringLiteral("_Auto_Seq_Desc");
    const QString auto_step_var = P + QStringLiteral("_Auto_Seq_Step");
    const QString alarm_id_var = sequence_alarm_id_var(seq_name);
    const auto desc_var = [&](const QString& n) -> QString { return P + QStringLiteral("_Desc_S") + n; };
    const auto pt_var = [&](const QString& n) -> QString { return P + QStringLiteral("_PT_S") + n; };

    // Step outputs: a name an earlier step holds gets "_2", "_3", ...; a
    // later step of the same number replaces the stored name.
    QSet<QString> taken_bools;
    std::map<std::int64_t, QString> bool_of;
    // Ordered sets: the declarations made from them come out in ascending order, and one number
    // gives one declaration even if several steps carry it.
    std::set<std::int64_t> step_numbers, tag_driven_numbers;
    QSet<QString> numeric_tag_names;
    for (StepPlan& plan : steps) {
        plan.label = py_strip(text_field(plan.step, u"name"));
        if (plan.label.isEmpty())
            plan.label = QStringLiteral("Step_") + plan.n;
        // With P = Mix, two steps named Fill become STEP_Mix_Fill and STEP_Mix_Fill_2.
        const QString first = QStringLiteral("STEP_") + P + u'_' + sanitize_name(plan.label);
        QString candidate = first;
        // The search starts from the full name again for each k. If a step is itself named Fill_2
        // and STEP_Mix_Fill_2 is already taken, it becomes STEP_Mix_Fill_2_2.
        for (int k = 2; taken_bools.contains(candidate); ++k)
            candidate = first + u'_' + QString::number(k);
        taken_bools.insert(candidate);
        bool_of[plan.number] = candidate;
        step_numbers.insert(plan.number);

        for (const char16_t* field : {u"time_tag", u"timeout_tag"}) {
            // Stripped just as the collector strips names, so that the lookup in numeric_tag_names
            // finds the tag when its type is chosen in pass 2.
            const QString tag = py_strip(text_field(plan.step, QStringView(field)));
            if (!tag.isEmpty()) {
                plan.tag_driven = true;
                numeric_tag_names.insert(tag);
            }
        }
        if (plan.tag_driven)
            tag_driven_numbers.insert(plan.number);
    }

    // An override rule with its checked destination and the names of its variables. An empty
    // prev_var is the mark of a Continuous rule throughout this function.
    struct Rule {
        Dict rule;
        QString dest, active_var, prev_var;  // prev_var empty for a Continuous rule
    };
    std::vector<Rule> rules;
    {
        const std::vector<Dict> valid = valid_overrides(sequence);
        for (std::size_t i = 0; i < valid.size(); ++i) {
            Rule r;
            r.rule = valid[i];
            // The index counts the rules that valid_overrides returns, from 0, while the comments
            // in the routine count from 1: P_Ovr0_Active belongs to rule 1.
            const QString ovr = P + QStringLiteral("_Ovr") + QString::number(i);
            r.active_var = ovr + QStringLiteral("_Active");
            // Any mode other than "continuous", an absent one included, is a One Time rule and
            // gets the variable for edge detection.
            if (text_field(valid[i], u"mode") != u"continuous")
                r.prev_var = ovr + QStringLiteral("_Prev");
            r.dest = target_text(valid[i].get(u"destination_step"), QStringLiteral("The override destination"));
            rules.push_back(std::move(r));
        }
    }
    // Set in a scan in which a Continuous rule jumped: the sequence then
    // stays at the destination for the rest of the scan, so that the rule
    // holds it there rather than Idle starting again or the step leaving
    // (and coming back next scan). Only sequences with such a rule have it.
    const bool has_hold = std::any_of(rules.begin(), rules.end(), [](const Rule& r) { return r.prev_var.isEmpty(); });
    const QString hold_var = has_hold ? P + QStringLiteral("_Ovr_Hold") : QString();
    // A prefix for the conditions that leave Idle or a step. It ends in AND, so what follows must
    // be parenthesised or contain no OR at its top level. Without a Continuous rule it is empty
    // and the conditions stay as they are.
    const QString unless_held = has_hold ? QStringLiteral("NOT ") + hold_var + QStringLiteral(" AND ") : QString();

    // Every variable named so far has to be in this set before the tags are collected. A name left
    // out would be taken for a project tag when a condition or action mentions it, and would then
    // be declared a second time as an in-out parameter.
    QSet<QString> internal_names{step_var,      last_var,      timer_var,    auto_desc_var,
                                 auto_step_var, alarm_id_var, desc_idle_var, desc_done_var};
    for (const std::int64_t n : step_numbers)
        internal_names.insert(desc_var(QString::number(n)));
    for (const std::int64_t n : tag_driven_numbers)
        internal_names.insert(pt_var(QString::number(n)));
    for (const Rule& r : rules) {
        internal_names.insert(r.active_var);
        if (!r.prev_var.isEmpty())
            internal_names.insert(r.prev_var);
    }
    if (has_hold)
        internal_names.insert(hold_var);
    for (const QString& name : taken_bools)
        internal_names.insert(name);

    // The order of these four lines is fixed: the references need the internal names, the local
    // names need the references, and the context needs them all. The context holds only
    // references, so these objects have to live until the last statement is rendered.
    const QStringList referenced = collect_referenced_tags(sequence, internal_names, groups);
    const LocalNameMap local_map = build_local_name_map(referenced, internal_names);
    TempAllocator temp_alloc(P);
    GenContext ctx{local_map, groups, known_tags, temp_alloc, internal_names};

    // --- Pass 1: the statements (they allocate the scratch variables) ----
    Source body;
    body << QStringLiteral("// One-time description-text assignments (re-run every scan, harmless -- constant text)");
    body << desc_idle_var + QStringLiteral(" := 'Idle';");
    body << desc_done_var + QStringLiteral(" := 'Sequence Complete';");
    // The description is free text, so it goes through esc_st_string before it stands between
    // quotes; a bare apostrophe would end the literal early.
    for (const StepPlan& plan : steps)
        body << desc_var(plan.n) + QStringLiteral(" := '") + esc_st_string(step_desc_text(plan.step)) +
                    QStringLiteral("';");
    body << QString();

    if (!rules.empty()) {
        // An inner CASE on the active step that runs the ON DEACTIVATE actions of the step a rule
        // leaves. It is rendered once and its text repeated for each rule, so the copies share
        // their scratch variables. Steps without such actions get no arm, and if no step has any,
        // no CASE is written.
        QStringList dispatch;
        for (const StepPlan& plan : steps) {
            const Value rows = plan.step.get(u"on_deactivate");
            if (records_of(rows).empty())
                continue;
            // These indents already place the block inside the IF of a One Time rule; a Continuous
            // rule adds one more level when it writes it.
            dispatch << kIndent8 + plan.n + u':';
            dispatch += action_lines(rows, kIndent12, ctx);
        }
        if (!dispatch.isEmpty()) {
            dispatch.prepend(QStringLiteral("    CASE ") + step_var + QStringLiteral(" OF"));
            dispatch << QStringLiteral("    END_CASE;");
        }
        body << QStringLiteral("// Step Overrides -- global jump rules, checked BEFORE the CASE so a")
             << QStringLiteral("// triggered jump (and the destination step's own ON ACTIVATE) take")
             << QStringLiteral("// effect this SAME scan -- the step being LEFT still runs its own")
             << QStringLiteral("// ON DEACTIVATE actions first (see deactivate_dispatch above), same as")
             << QStringLiteral("// exiting via a regular transition. Independent IF statements, evaluated")
             << QStringLiteral("// in the order configured below -- if more than one trigger is true at")
             << QStringLiteral("// once, the last one listed wins.");
        if (has_hold) {
            body << QStringLiteral("// A Continuous rule that jumps holds the sequence at its destination for")
                 << QStringLiteral("// the rest of this scan: Idle does not start, a step takes no transition")
                 << QStringLiteral("// or TimeOut -- so it stays there for as long as the trigger is true.");
            // Cleared on every scan ahead of the rules, so that a hold lasts only as long as a
            // rule renews it.
            body << hold_var + QStringLiteral(" := FALSE;");
        }
        for (const Rule& r : rules) {
            // The preamble fills the scratch variables the trigger reads, so it has to stand
            // before the assignment that uses them.
            const Rendered trigger = terms_to_expr(r.rule.get(u"trigger"), ctx);
            // The trigger is evaluated anew for each rule, outside any IF, so the _Active variable
            // follows it in every scan whether or not the rule jumps.
            body += trigger.preamble;
            body << r.active_var + QStringLiteral(" := (") + trigger.text + QStringLiteral(");");
            if (r.prev_var.isEmpty())
                body << QStringLiteral("IF ") + r.active_var + QStringLiteral(" THEN");
            else
                body << QStringLiteral("IF ") + r.active_var + QStringLiteral(" AND NOT ") + r.prev_var +
                            QStringLiteral(" THEN");
            // A Continuous rule fires on every scan its trigger holds; from
            // the second one on the step is its own destination and is not
            // being left, so its ON DEACTIVATE waits for the real exit.
            const bool holds = r.prev_var.isEmpty();
            if (!holds)
                body += dispatch;
            // A jump elsewhere forgets the step it left, so that the next
            // entry into any step -- that one too, once Idle starts again --
            // runs ON ACTIVATE and restarts the timer; a jump to the step
            // already active (a Continuous rule holding it) keeps it.
            body << kIndent4 + QStringLiteral("IF ") + step_var + QStringLiteral(" <> ") + r.dest +
                        QStringLiteral(" THEN");
            if (holds)
                body.indented(kIndent4, dispatch);
            // Makes the entry test of the destination step succeed. Jumping from 20 to 50 leaves
            // _LastStep at 0 and _Step at 50, so the arm of step 50 finds them different and runs
            // ON ACTIVATE in this scan.
            body << kIndent8 + last_var + QStringLiteral(" := 0;");
            body << kIndent4 + QStringLiteral("END_IF;");
            body << kIndent4 + step_var + QStringLiteral(" := ") + r.dest + u';';
            // The last rule to jump decides the hold as well as the step. If a Continuous rule
            // goes to 50 and a One Time rule listed after it goes to 80, the sequence is at 80
            // with the hold off, and step 80 may take its transitions at once.
            if (has_hold)
                body << kIndent4 + hold_var + (r.prev_var.isEmpty() ? QStringLiteral(" := TRUE;")
                                                                     : QStringLiteral(" := FALSE;"));
            body << QStringLiteral("END_IF;");
            // Stands after END_IF so that it also runs when the rule does not fire. A trigger that
            // stays true jumps in its first scan only, as _Prev is TRUE from then on; one false
            // scan sets _Prev back and arms the rule again.
            if (!r.prev_var.isEmpty())
                body << r.prev_var + QStringLiteral(" := ") + r.active_var + u';';
        }
        body << QString();
    }

    body << QStringLiteral("CASE ") + step_var + QStringLiteral(" OF");
    body << kIndent4 + QStringLiteral("0:");
    body << kIndent8 + QStringLiteral("// Idle -- wait for Start Condition, then advance to the first step.");
    body << kIndent8 + auto_desc_var + QStringLiteral(" := ") + desc_idle_var + u';';
    {
        const Rendered start = terms_to_expr(sequence.get(u"start_condition"), ctx);
        body.indented(kIndent8, start.preamble);
        // The parentheses keep an OR in the start condition from binding outside the hold prefix:
        // NOT hold AND (A OR B), not (NOT hold AND A) OR B.
        body << kIndent8 + QStringLiteral("IF ") + unless_held + u'(' + start.text + QStringLiteral(") THEN");
        // The CASE has already chosen the Idle arm, so the first step's own arm runs from the next
        // scan on.
        body << kIndent12 + step_var + QStringLiteral(" := ") + first_step + u';';
        body << kIndent8 + QStringLiteral("END_IF;");
    }

    for (const StepPlan& plan : steps) {
        const Dict& step = plan.step;
        const QString& n = plan.n;
        const auto [time_is_tag, time_ms_expr] = ms_literal_or_expr(step, u"time_secs", u"time_tag", local_map);
        const QString timeout_ms_expr = ms_literal_or_expr(step, u"timeout_secs", u"timeout_tag", local_map).second;
        // Dereferenced below only when timeout_enabled is set, so step_times_out must not return
        // true for a step without a timeout_next_step.
        const Value* next = step.find(u"timeout_next_step");
        const bool timeout_enabled = step_times_out(step);

        body << kIndent4 + n + u':';
        // The text stands in a line comment, so it has to be one line: anything after a line break
        // would be read as code.
        body << kIndent8 + QStringLiteral("// Step ") + n + QStringLiteral(": ") +
                    single_line(step_desc_text(step));
        QString pt_arg;
        if (plan.tag_driven) {
            pt_arg = pt_var(n);
            // One timer serves the dwell time and the timeout, so PT becomes the larger of the
            // two. A TON's ET stops at PT, and a smaller PT would keep ".ET >= time" from coming
            // true. With 5000 ms dwell and 30000 ms timeout, PT is 30000 and the transitions open
            // at 5000. Without a timeout, LARGE_PT_MS takes its place.
            const QString effective_timeout =
                timeout_enabled ? timeout_ms_expr
                                : QStringLiteral("T#") + QString::number(LARGE_PT_MS) + QStringLiteral("MS");
            body << kIndent8 + QStringLiteral(
                                   "// Time/TimeOut is tag-driven -- recompute the shared dwell timer's PT each scan");
            body << kIndent8 + QStringLiteral("IF (") + time_ms_expr + QStringLiteral(") >= (") + effective_timeout +
                        QStringLiteral(") THEN");
            body << kIndent12 + pt_arg + QStringLiteral(" := ") + time_ms_expr + u';';
            body << kIndent8 + QStringLiteral("ELSE");
            body << kIndent12 + pt_arg + QStringLiteral(" := ") + effective_timeout + u';';
            body << kIndent8 + QStringLiteral("END_IF;");
        } else {
            pt_arg = QStringLiteral("T#") + QString::number(effective_pt_ms(step)) + QStringLiteral("MS");
        }
        body << kIndent8 + QStringLiteral("// ON ACTIVATE (runs once, the scan this step becomes active)");
        body << kIndent8 + QStringLiteral("IF ") + step_var + QStringLiteral(" <> ") + last_var +
                    QStringLiteral(" THEN");
        // The call with IN FALSE resets the timer, and the call with IN TRUE further down starts
        // it again in the same scan. Without the reset IN would stay TRUE from step to step, and
        // the new step would begin with the elapsed time of the old one.
        body << kIndent12 + timer_var + QStringLiteral("(IN:=FALSE, PT:=") + pt_arg + QStringLiteral(");");
        body << kIndent12 + auto_desc_var + QStringLiteral(" := ") + desc_var(n) + u';';
        body.actions(step.get(u"on_activate"), kIndent12, ctx);
        // Closes the entry block: from the next scan on the two variables are equal while the step
        // stays active.
        body << kIndent12 + last_var + QStringLiteral(" := ") + step_var + u';';
        body << kIndent8 + QStringLiteral("END_IF;");
        body << kIndent8 + QStringLiteral("// WHILE ACTIVE (runs every scan this step is active)");
        // Called ahead of the branches, so that they test the ET and Q of this scan.
        body << kIndent8 + timer_var + QStringLiteral("(IN:=TRUE, PT:=") + pt_arg + QStringLiteral(");");
        body.actions(step.get(u"while_active"), kIndent8, ctx);

        std::vector<Branch> branches;
        QStringList transition_preamble;
        // A transition without a target is skipped and does not count towards the limit of two.
        // Targets of none, 20, 30 and 40 give Transition 1 to step 20 and Transition 2 to step 30;
        // the one to 40 is not written.
        for (const Dict& transition : records_of(step.get(u"transitions"))) {
            const Value* target = transition.find(u"target_step");
            if (!target || target->is_null())
                continue;
            if (branches.size() == 2)
                break;
            const QString target_step =
                target_text(*target, QStringLiteral("Step %1: the transition target").arg(n));
            Rendered cond = terms_to_expr(transition.get(u"terms"), ctx);
            // No statement can stand between the arms of an IF / ELSIF chain, so the preambles of
            // all conditions are gathered and written ahead of the whole chain.
            transition_preamble += cond.preamble;
            // A transition needs the dwell time to have passed and its terms to hold. The terms
            // are parenthesised so that an OR among them cannot get round the dwell time or the
            // hold.
            branches.push_back(Branch{QStringLiteral("Transition ") + QString::number(branches.size() + 1),
                                      timer_var + QStringLiteral(".ET >= ") + time_ms_expr + QStringLiteral(" AND (") +
                                          cond.text + u')',
                                      target_step, false});
        }
        // Added last, so that a transition that is true in the same scan as the timeout wins.
        if (timeout_enabled)
            branches.push_back(Branch{QStringLiteral("TimeOut"), timer_var + QStringLiteral(".Q"),
                                      target_text(*next, QStringLiteral("Step %1: the timeout target").arg(n)),
                                      true});
        if (!transition_preamble.isEmpty()) {
            body << kIndent8 + QStringLiteral("// Indirect array-tag reads for this step's transition conditions");
            body.indented(kIndent8, transition_preamble);
        }
        for (std::size_t k = 0; k < branches.size(); ++k) {
            const Branch& b = branches[k];
            body << kIndent8 + QStringLiteral("// ") + b.kind + QStringLiteral(" -> Step ") + b.target +
                        QStringLiteral(" (ON DEACTIVATE, then advance)");
            body << kIndent8 + (k == 0 ? QStringLiteral("IF ") : QStringLiteral("ELSIF ")) + unless_held +
                        b.condition + QStringLiteral(" THEN");
            // Written out in every arm, of which at most one runs, so the actions are carried out
            // once per exit. They come before the step number changes and still see the step being
            // left.
            body.actions(step.get(u"on_deactivate"), kIndent12, ctx);
            // Records the step that timed out, not the one it goes to.
            if (b.timeout)
                body << kIndent12 + alarm_id_var + QStringLiteral(" := ") + n + u';';
            body << kIndent12 + step_var + QStringLiteral(" := ") + b.target + u';';
        }
        // A step without branches opened no IF. Only an override rule, or an action that writes
        // the step variable, moves the sequence on from it.
        if (!branches.empty())
            body << kIndent8 + QStringLiteral("END_IF;");
    }

    // Reached by a target equal to COMPLETE_STEP. The description is set here, one scan after the
    // jump, and the step number is already back at 0 when this scan ends.
    body << kIndent4 + QString::number(COMPLETE_STEP) + u':';
    body << kIndent8 + QStringLiteral("// Sequence complete -- reset to Idle on the next scan.");
    body << kIndent8 + auto_desc_var + QStringLiteral(" := ") + desc_done_var + u';';
    body << kIndent8 + step_var + QStringLiteral(" := 0;");
    body << kIndent4 + QStringLiteral("ELSE");
    body << kIndent8 + QStringLiteral("// Unknown/unreachable step number -- fall back to Idle rather than stall here.");
    body << kIndent8 + step_var + QStringLiteral(" := 0;");
    body << QStringLiteral("END_CASE;");
    // Copied after the CASE, so it shows the step chosen in this scan, while the description
    // follows when that step's arm runs. The step outputs below are computed at the same point and
    // agree with this number.
    body << auto_step_var + QStringLiteral(" := ") + step_var + u';';
    body << QStringLiteral("// Per-step ON-while-active BOOL outputs -- bind each to a project tag");
    for (const StepPlan& plan : steps)
        body << bool_of[plan.number] + QStringLiteral(" := (") + step_var + QStringLiteral(" = ") + plan.n +
                    QStringLiteral(");");

    // --- Pass 2: the declarations -------------------------------------------
    Source lines;
    lines << QStringLiteral("// Auto-generated by Sequence Designer -- sequence '") + single_line(seq_name) + u'\'';
    lines << QStringLiteral("// Regenerating will overwrite this routine's source.");
    lines << QStringLiteral("VAR");
    lines << kIndent4 + step_var + QStringLiteral(" : DINT;         // current active step number (0 = Idle, ") +
                 QString::number(COMPLETE_STEP) + QStringLiteral(" = Complete)");
    lines << kIndent4 + last_var +
                 QStringLiteral(" : DINT;     // previous scan's step number, for edge-detecting entry (ON ACTIVATE)");
    lines << kIndent4 + timer_var +
                 QStringLiteral(" : TON;         // shared dwell/timeout timer for whichever step is active");
    lines << kIndent4 + desc_idle_var + QStringLiteral(" : STRING;   // description text shown while Idle");
    lines << kIndent4 + desc_done_var + QStringLiteral(" : STRING;   // description text shown once Complete");
    for (const std::int64_t number : step_numbers) {
        const QString n = QString::number(number);
        lines << kIndent4 + desc_var(n) + QStringLiteral(" : STRING;   // description text for Step ") + n;
    }
    for (const std::int64_t number : tag_driven_numbers) {
        const QString n = QString::number(number);
        lines << kIndent4 + pt_var(n) + QStringLiteral(" : DINT;   // working PT (ms) for Step ") + n +
                     QStringLiteral("'s tag-driven Time/TimeOut");
    }
    for (std::size_t i = 0; i < rules.size(); ++i) {
        if (!rules[i].prev_var.isEmpty())
            lines << kIndent4 + rules[i].prev_var + QStringLiteral(" : BOOL;   // edge-state for Step Override rule ") +
                         QString::number(i + 1) + QStringLiteral(" (One Time)");
    }
    for (std::size_t i = 0; i < rules.size(); ++i)
        lines << kIndent4 + rules[i].active_var + QStringLiteral(" : BOOL;   // Step Override rule ") +
                     QString::number(i + 1) + QStringLiteral("'s Trigger, live each scan");
    if (has_hold)
        lines << kIndent4 + hold_var +
                     QStringLiteral(" : BOOL;   // TRUE in a scan a Continuous Step Override rule jumped -- the "
                                    "sequence stays at its destination");
    // Complete only because the statements have all been rendered by now; anything rendered after
    // this loop could use a scratch variable that is not declared.
    for (const auto& [name, type] : temp_alloc.decls())
        lines << kIndent4 + name + QStringLiteral(" : ") + type +
                     QStringLiteral(";   // scratch value for an indirect array-tag read");
    lines << QStringLiteral("END_VAR");
    lines << QStringLiteral("VAR_IN_OUT");
    lines << kIndent4 + auto_desc_var +
                 QStringLiteral(" : STRING;  (* active step's description -- bind to a HMI display tag *)");
    lines << kIndent4 + auto_step_var +
                 QStringLiteral(" : DINT;  (* active step NUMBER -- bind to a project tag to expose it anywhere *)");
    lines << kIndent4 + alarm_id_var +
                 QStringLiteral(
                     " : DINT;  (* step number of the last TimeOut -- bind to a project tag for alarm annunciation *)");
    // The label is free text inside a (* *) comment, so it goes through note_text: a bare "*)" in
    // it would end the comment early.
    for (const StepPlan& plan : steps)
        lines << kIndent4 + bool_of[plan.number] + QStringLiteral(" : BOOL;  (* TRUE while Step ") + plan.n +
                     QStringLiteral(" (\"") + note_text(plan.label) +
                     QStringLiteral("\") is active -- bind to a project tag *)");
    GeneratedRoutine out;
    for (const auto& [tag, local] : local_map.entries()) {
        // A known tag keeps its declared type. An unknown one is REAL if some step uses it as time
        // or timeout tag, since it must hold a number there, and BOOL otherwise.
        const QString type = known_tags.contains(tag)        ? declared_type(known_tags, tag)
                             : numeric_tag_names.contains(tag) ? QStringLiteral("REAL")
                                                               : QStringLiteral("BOOL");
        QString line = kIndent4 + local + QStringLiteral(" : ") + type + u';';
        // The original tag is noted only where the local name differs from it.
        if (local != tag)
            line += QStringLiteral("  (* tag: ") + note_text(tag) + QStringLiteral(" *)");
        lines << line;
        // Maps the local name back to its project tag. Only tags get an entry here; the
        // description, step number, alarm and step outputs are left for the user to bind.
        out.var_bindings.set(local, Value(tag));
    }
    lines << QStringLiteral("END_VAR");
    lines << QString();

    // The declarations go first and the statements, although rendered earlier, are appended to
    // them. `lines` is spent after the move.
    out.source = std::move(lines.text());
    out.source += body.text();
    return out;
}

}  // namespace hmi::logic::codegen
