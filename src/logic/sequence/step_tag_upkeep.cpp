/*
 * Finds the tags that steps and transitions refer to, renders their logic as text for display, and
 * keeps a step's automatic tags in line with its name and times. The tag table itself is reached
 * only through callbacks handed in by the caller; where one is needed and not set, the function
 * changes nothing. A step without a name goes by the same fallback wherever its automatic tags are
 * looked up, because those lookups share step_tag_step_name.
 */
#include "logic/sequence/step_tag_upkeep.h"

#include "core/pycompat.h"
#include "core/record.h"
#include "logic/codegen/array_refs.h"
#include "logic/codegen/raw_text.h"
#include "logic/codegen/sequence_parts.h"
#include "logic/codegen/sequence_step_tags.h"
#include "logic/codegen/st_names.h"
#include "logic/sequence/sequence_record.h"

#include <cmath>

namespace hmi::logic::sequence {

namespace {

constexpr QStringView ACTION_LISTS[] = {u"on_activate", u"while_active", u"on_deactivate"};

// Gathers tag names in order of first appearance: `ordered` is the result, `seen` keeps repeats
// out. Blank fields, literals and reserved references are dropped here, so callers may offer
// whatever they find.
struct NameCollector {
    QSet<QString> seen;
    QStringList ordered;

    void offer(const QString& raw)
    {
        const QString name = raw.trimmed();
        if (name.isEmpty() || codegen::is_literal(name) || seen.contains(name) ||
            codegen::is_reserved_reference(name))
            return;
        seen.insert(name);
        ordered.append(name);
    }
};

}  // namespace

QStringList step_referenced_tags(const Dict& step)
{
    NameCollector names;
    for (QStringView key : ACTION_LISTS) {
        for (const Value& row : list_of(Value(step), key)) {
            if (!row.is_dict())
                continue;
            const QString raw = str(row, u"raw_st");
            // Raw text takes precedence: when a row has some, its tag1 and tag2 are not looked at,
            // even if they are still filled in.
            if (!raw.isEmpty()) {
                auto it = codegen::ident_pattern().globalMatch(raw);
                while (it.hasNext())
                    names.offer(it.next().captured(0));
                continue;
            }
            names.offer(str(row, u"tag1"));
            names.offer(str(row, u"tag2"));
        }
    }
    return names.ordered;
}

QStringList transition_referenced_tags(const Dict& transition)
{
    NameCollector names;
    for (const Value& term : list_of(Value(transition), u"terms")) {
        if (!term.is_dict())
            continue;
        const QString raw = str(term, u"raw_st");
        if (!raw.isEmpty()) {
            // Tokens carry only a start and a length, so the name is cut out of the raw text
            // itself.
            for (const codegen::RawToken& t : codegen::scan_raw_tokens(raw, false))
                names.offer(raw.mid(t.start, t.length));
            continue;
        }
        names.offer(str(term, u"tag1"));
        names.offer(str(term, u"tag2"));
    }
    return names.ordered;
}

namespace {

// Renders with empty maps: tag names exactly as written, indirect reads
// left as they stand.
struct DisplayContext {
    codegen::LocalNameMap local_map;
    codegen::ArrayGroups groups;
    codegen::KnownTags known;
    codegen::TempAllocator temps{QStringLiteral("Disp")};
    QSet<QString> own;
    // Must stay the last member: members are initialised in declaration order, and this one is
    // built from the five above.
    codegen::GenContext ctx{local_map, groups, known, temps, own};
};

}  // namespace

QString step_actions_text(const Dict& step)
{
    static constexpr std::pair<QStringView, QStringView> LISTS[] = {
        {u"on_activate", u"ON ACTIVATE"}, {u"while_active", u"WHILE ON"}, {u"on_deactivate", u"ON DEACTIVATE"}};
    DisplayContext display;
    QStringList lines;
    for (const auto& [key, heading] : LISTS) {
        const List rows = list_of(Value(step), key);
        if (rows.empty())
            continue;
        lines << heading.toString() + u':';
        for (const Value& row : rows) {
            if (!row.is_dict())
                continue;
            // Caught row by row, so one that cannot be rendered does not hide the others. The call
            // returns its whole list before a line is added, so a failing row leaves no partial
            // output ahead of its raw text.
            try {
                for (const QString& line : codegen::action_stmt_lines(row.as_dict(), display.ctx))
                    lines << QStringLiteral("  ") + line;
            } catch (const codegen::CodegenError&) {
                // A listing shows what is stored, even where it would not
                // generate.
                lines << QStringLiteral("  ") + str(row, u"raw_st").trimmed();
            }
        }
    }
    // Appears only when all three lists are empty; a list whose rows are not records still
    // contributes its heading.
    return lines.isEmpty() ? QStringLiteral("(no actions programmed)") : lines.join(u'\n');
}

QString transition_condition_text(const Dict& transition)
{
    DisplayContext display;
    try {
        return codegen::terms_to_expr(transition.get(u"terms"), display.ctx).text;
    } catch (const codegen::CodegenError& e) {
        // The error's message takes the place of the expression, so the caller gets text to show
        // in either case.
        return QString::fromUtf8(e.what());
    }
}

QString step_tag_sequence_name(const Value& sequence)
{
    return codegen::step_tag_segment(str(sequence, u"name"));
}

QString step_tag_segment_of(const Value& sequence, const Value& step)
{
    return codegen::step_tag_segment_of(str(sequence, u"name"), step_tag_step_name(step), str(step, u"time_tag"));
}

QString step_tag_step_name(const Value& step)
{
    const QString name = str(step, u"name");
    if (!name.isEmpty())
        return name;
    // Number 30 gives "Step30"; a step with neither name nor number is plain "Step".
    const Value number = step.is_dict() ? step.as_dict().get(u"step_number") : Value();
    return QStringLiteral("Step") + (number.is_null() ? QString() : py_str(number));
}

QString seconds_text(const Value& secs)
{
    // Zero of either kind, a missing value and text all end as "0", so 0.0 does not show as "0.0".
    // An integer 5 gives "5", a float 2.5 gives "2.5".
    if (secs.is_int() && secs.as_int() != 0)
        return QString::number(secs.as_int());
    if (secs.is_float() && secs.as_float() != 0.0)
        return float_repr(secs.as_float());
    return QStringLiteral("0");
}

List auto_step_tag_entries(const Value& sequence, const Value& step)
{
    const QString seq_name = step_tag_sequence_name(sequence);
    const QString step_name = step_tag_step_name(step);
    const QString time_tag = codegen::step_time_tag(seq_name, step_name);
    const QString timeout_tag = codegen::step_timeout_tag(seq_name, step_name);
    const Dict rec = step.is_dict() ? step.as_dict() : Dict();
    List entries = codegen::step_tag_entries(seq_name, step_name);
    for (Value& e : entries) {
        // The entry is edited in place, and only the time and timeout tags get a value from the
        // step; the others keep what step_tag_entries gave them.
        Dict entry = e.as_dict();
        const QString name = str(e, u"name");
        if (name == time_tag)
            entry.set(QStringLiteral("initial_value"), Value(seconds_text(rec.get(u"time_secs"))));
        else if (name == timeout_tag)
            entry.set(QStringLiteral("initial_value"), Value(seconds_text(rec.get(u"timeout_secs"))));
    }
    return entries;
}

QStringList missing_step_tags(const Value& sequence, const QSet<QString>& existing)
{
    QStringList missing;
    // The segment is worked out with the step's stored time tag at hand, not from the sequence
    // name alone, so tags made under an earlier sequence name can still be matched.
    for (const Value& step : steps_of(sequence))
        for (const QString& name : codegen::step_tag_names(step_tag_segment_of(sequence, step), step_tag_step_name(step)))
            if (!existing.contains(name))
                missing.append(name);
    return missing;
}

std::optional<double> initial_value_seconds(const Value& initial_value)
{
    std::optional<double> secs;
    // Tested ahead of the numbers so that true or false is never read as a duration.
    if (initial_value.is_bool())
        return std::nullopt;
    if (initial_value.is_int())
        secs = double(initial_value.as_int());
    else if (initial_value.is_float())
        secs = initial_value.as_float();
    else if (initial_value.is_string() && !initial_value.as_string().trimmed().isEmpty())
        secs = parse_py_float(initial_value.as_string());
    // Infinity and NaN are refused whether they came as a float or out of parsed text.
    if (secs && !std::isfinite(*secs))
        return std::nullopt;
    return secs;
}

// Renames the tags first and then the step's two tag fields. The result speaks for the fields
// alone: tags may have been renamed although it is false, for instance when neither field names a
// tag of the mapping.
bool rename_step_auto_tags(Dict step, const QString& old_name, const QString& new_name,
                           const RenameTagsFn& rename_tags, const TagNamesFn& existing)
{
    if (!rename_tags)
        return false;
    if (old_name == new_name)
        return false;
    // An empty mapping means there are no automatic tags to rename, and rename_tags is not called.
    const Dict mapping = codegen::rename_step_tag_names(str(Value(step), u"time_tag"), old_name, new_name);
    if (mapping.empty())
        return false;
    // Must be read before rename_tags runs. Afterwards the new names would exist because of the
    // rename itself, and every pair would look refused.
    const QSet<QString> taken = existing ? existing() : QSet<QString>();
    RenameMap pairs;
    for (const auto& [from, to] : mapping)
        pairs.emplace_back(from, to.as_string());
    rename_tags(pairs);
    bool changed = false;
    for (const QString& key : {QStringLiteral("time_tag"), QStringLiteral("timeout_tag")}) {
        const QString current = str(Value(step), key);
        // A field that holds some other tag, such as one chosen by hand, is not in the mapping and
        // stays as it is.
        const Value* to = mapping.find(current);
        // A refused pair keeps the step's own tag under its old name: the
        // new name belongs to another tag.
        if (to == nullptr || taken.contains(to->as_string()))
            continue;
        step.set(key, *to);
        changed = true;
    }
    return changed;
}

// Passes the times stored in the steps on to their tags, up to two per step, and counts the calls
// that returned true.
int sync_time_tags_from_steps(const List& steps, const SetInitialValueFn& set_initial_value)
{
    if (!set_initial_value)
        return 0;
    int n = 0;
    for (const Value& step : steps) {
        if (!step.is_dict())
            continue;
        const Dict rec = step.as_dict();
        const std::pair<QStringView, QStringView> pairs[] = {{u"time_tag", u"time_secs"},
                                                             {u"timeout_tag", u"timeout_secs"}};
        for (const auto& [tag_key, secs_key] : pairs) {
            const QString tag = str(step, tag_key);
            if (tag.isEmpty())
                continue;
            Value secs = rec.get(secs_key);
            // A missing, boolean or non-numeric time is passed on as 0 rather than skipped, so the
            // tag does not keep an older value.
            if (!secs.is_number() || secs.is_bool())
                secs = Value(0);
            if (set_initial_value(tag, secs))
                ++n;
        }
    }
    return n;
}

}  // namespace hmi::logic::sequence
