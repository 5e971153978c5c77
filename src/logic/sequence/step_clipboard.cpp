/*
 * Copies steps out of a sequence as detached records, puts them back under fresh numbers and
 * names, and works out which tags a deletion leaves without a user. Pasting settles every new
 * number before it builds a single copy, since a step may link to one that comes later in the
 * clipboard. Deleted and surviving steps are asked for their tags through the same function, so
 * the two sides compare like with like.
 */
#include "logic/sequence/step_clipboard.h"

#include "core/record.h"
#include "logic/codegen/sequence_step_tags.h"
#include "logic/sequence/sequence_record.h"
#include "logic/sequence/step_tag_upkeep.h"

#include <QHash>

#include <algorithm>
#include <cmath>

namespace hmi::logic::sequence {

using namespace Qt::Literals::StringLiterals;

QString unique_step_name(const QString& base_name, const QSet<QString>& existing_names)
{
    const QString base = (base_name.isEmpty() ? u"Step"_s : base_name) + u"_Copy"_s;
    if (!existing_names.contains(base))
        return base;
    // The number follows "_Copy" directly: with "Fill_Copy" and "Fill_Copy2" taken the result is
    // "Fill_Copy3". The set is finite, so the loop ends.
    for (std::int64_t n = 2;; ++n) {
        const QString candidate = base + QString::number(n);
        if (!existing_names.contains(candidate))
            return candidate;
    }
}

List copy_steps(const Value& sequence, const std::vector<std::int64_t>& numbers)
{
    List out;
    for (const Value& s : steps_of(sequence)) {
        const std::optional<std::int64_t> n = step_number(s);
        if (n && std::find(numbers.begin(), numbers.end(), *n) != numbers.end())
            out.append(s.deep_copy());
    }
    return out;
}

namespace {

std::int64_t pasted_position(const Value& step, QStringView key)
{
    // Truncation goes toward zero, so 12.9 lands at 52 and -3.5 at 37; an infinite or NaN position
    // counts as 0 and lands at 40.
    const double v = num(step, key);
    return (std::isfinite(v) ? std::int64_t(std::trunc(v)) : 0) + PASTE_OFFSET;
}

// A target inside the clipboard follows its step; any other is cleared.
void relink(Dict& rec, QStringView key, const QHash<std::int64_t, std::int64_t>& renumbered)
{
    // A missing key stays missing and a null stays null; only a stored value is rewritten.
    const Value* target = rec.find(key);
    if (!target || target->is_null())
        return;
    const std::optional<std::int64_t> old = target_of(Value(rec), key);
    if (old && renumbered.contains(*old))
        rec.set(key.toString(), Value(renumbered.value(*old)));
    else
        rec.set(key.toString(), Value());
}

}  // namespace

List paste_steps(Dict& sequence, const List& clipboard)
{
    List pasted;
    if (clipboard.empty())
        return pasted;
    QSet<std::int64_t> used;
    QSet<QString> names;
    for (const Value& s : steps_of(Value(sequence))) {
        if (const std::optional<std::int64_t> n = step_number(s))
            used.insert(*n);
        names.insert(str(s, u"name"));
    }
    // New numbers rise with the old ones, whatever the clipboard's order: the
    // clipboard's indexes in ascending order of their old numbers (a step
    // without a number last), each given the lowest free multiple of 10.
    std::vector<qsizetype> order(std::size_t(clipboard.size()));
    for (qsizetype i = 0; i < clipboard.size(); ++i)
        order[std::size_t(i)] = i;
    const auto old_of = [&](qsizetype i) { return step_number(clipboard[i]); };
    std::stable_sort(order.begin(), order.end(), [&](qsizetype a, qsizetype b) {
        const std::optional<std::int64_t> na = old_of(a);
        const std::optional<std::int64_t> nb = old_of(b);
        // Two steps without a number compare as equal, so the stable sort leaves them in clipboard
        // order behind the numbered ones.
        return na && (!nb || *na < *nb);
    });
    std::vector<std::int64_t> given(std::size_t(clipboard.size()));
    // Two copied steps of one number (left open by the record rules): links
    // to that number follow the first of them.
    QHash<std::int64_t, std::int64_t> renumbered;
    // Example: the sequence holds 10, 20 and 40 and the clipboard lists 20, then 10. Old 10 is
    // served first and gets 30; old 20 skips 40 and gets 50, so `given` reads 50, 30 in clipboard
    // order.
    std::int64_t candidate = 10;
    for (qsizetype i : order) {
        while (used.contains(candidate))
            candidate += 10;
        given[std::size_t(i)] = candidate;
        if (const std::optional<std::int64_t> old = old_of(i); old && !renumbered.contains(*old))
            renumbered.insert(*old, candidate);
        used.insert(candidate);
        candidate += 10;
    }

    List steps = list_of(Value(sequence), u"steps");
    // A list made just now is not yet part of the sequence; without storing it, the appends below
    // would be lost.
    if (!sequence.get(u"steps").is_list())
        sequence.set(u"steps"_s, Value(steps));
    qsizetype i = 0;
    for (const Value& s : clipboard) {
        // A second deep copy, so that one clipboard can be pasted repeatedly and its records never
        // become part of a sequence. Name and position are read from the untouched `s`.
        Dict step = s.deep_copy().as_dict();
        step.set(u"step_number"_s, Value(given[std::size_t(i++)]));
        const QString name = unique_step_name(str(s, u"name"), names);
        // Entered at once, so two clipboard steps of the same name get "_Copy" and "_Copy2" rather
        // than sharing one.
        names.insert(name);
        step.set(u"name"_s, Value(name));
        step.set(u"canvas_x"_s, Value(pasted_position(s, u"canvas_x")));
        step.set(u"canvas_y"_s, Value(pasted_position(s, u"canvas_y")));
        for (const Value& t : transitions_of(Value(step))) {
            if (!t.is_dict())
                continue;
            Dict tr = t.as_dict();
            relink(tr, u"target_step", renumbered);
            tr.remove(u"waypoint");
        }
        relink(step, u"timeout_next_step", renumbered);
        step.remove(u"timeout_waypoint");
        steps.append(Value(step));
        pasted.append(Value(step));
    }
    return pasted;
}

QStringList step_own_tag_names(const Value& sequence, const Value& step)
{
    const QString step_name = step_tag_step_name(step);
    // The new name is a throwaway: only the mapping's keys, the names the tags bear now, are
    // wanted here.
    const Dict by_time_tag = codegen::rename_step_tag_names(str(step, u"time_tag"), step_name, step_name + u"_"_s);
    if (!by_time_tag.empty())
        return by_time_tag.keys();
    return codegen::step_tag_names(step_tag_sequence_name(sequence), step_name);
}

QStringList tags_freed_by_deletion(const Value& sequence, const List& deleted_steps, const List& remaining)
{
    QSet<QString> in_use;
    for (const Value& other : remaining) {
        for (const Value& s : steps_of(other)) {
            for (const QString& n : step_own_tag_names(other, s))
                in_use.insert(n);
            // A step may point its time or timeout field at a tag that is not among its own six,
            // so the fields are counted besides those names.
            in_use.insert(str(s, u"time_tag").trimmed());
            in_use.insert(str(s, u"timeout_tag").trimmed());
        }
    }
    QStringList out;
    for (const Value& s : deleted_steps)
        for (const QString& n : step_own_tag_names(sequence, s))
            if (!in_use.contains(n) && !out.contains(n))
                out << n;
    return out;
}

}  // namespace hmi::logic::sequence
