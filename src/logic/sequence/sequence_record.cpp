/*
 * Defines the keys and defaults of the sequence records and edits those records in place. Dict and
 * List are shared handles, so setting a key through a local copy of a handle changes the sequence
 * itself. Steps refer to each other by number, in the target_step of a transition and in
 * timeout_next_step, so delete_step and renumber_step also rewrite these references and return the
 * steps concerned. check_invariants reports breaches of the record rules and changes nothing.
 */
#include "logic/sequence/sequence_record.h"

#include "core/pycompat.h"

#include <algorithm>
#include <set>

namespace hmi::logic::sequence {

// The order of the entries matters: new_sequence stores just the first NEW_SEQUENCE_KEY_COUNT
// keys, so a key inserted near the front shifts which ones a new record carries.
const KeyTable& sequence_keys()
{
    static const KeyTable table{
        {QStringLiteral("sequence_id"), Value(0)},
        {QStringLiteral("name"), Value(QString())},
        {QStringLiteral("start_condition"), Value(List())},
        {QStringLiteral("steps"), Value(List())},
        {QStringLiteral("step_overrides"), Value(List())},
        {QStringLiteral("watch_tags"), Value(List())},
        {QStringLiteral("linked_routine_id"), Value()},
        {QStringLiteral("auto_sync"), Value(false)},
        {QStringLiteral("device_id"), Value()},
    };
    return table;
}

// Ordered like sequence_keys, with NEW_STEP_KEY_COUNT as the cut for a new step. A key behind the
// cut is absent from a new record, and `field` supplies its default on reading.
const KeyTable& step_keys()
{
    static const KeyTable table{
        {QStringLiteral("step_number"), Value()},
        {QStringLiteral("name"), Value(QString())},
        {QStringLiteral("description"), Value(QString())},
        {QStringLiteral("time_secs"), Value(0)},
        {QStringLiteral("timeout_secs"), Value(0)},
        {QStringLiteral("timeout_next_step"), Value()},
        {QStringLiteral("transitions"), Value(List())},
        {QStringLiteral("on_activate"), Value(List())},
        {QStringLiteral("while_active"), Value(List())},
        {QStringLiteral("on_deactivate"), Value(List())},
        {QStringLiteral("canvas_x"), Value(0)},
        {QStringLiteral("canvas_y"), Value(0)},
        {QStringLiteral("time_tag"), Value(QString())},
        {QStringLiteral("timeout_tag"), Value(QString())},
        {QStringLiteral("timeout_waypoint"), Value()},
    };
    return table;
}

// `waypoint` must stay behind the first two keys, because new_transition takes exactly those two
// and leaves the bend point out.
const KeyTable& transition_keys()
{
    static const KeyTable table{
        {QStringLiteral("terms"), Value(List())},
        {QStringLiteral("target_step"), Value()},
        {QStringLiteral("waypoint"), Value()},
    };
    return table;
}

const KeyTable& term_row_keys()
{
    static const KeyTable table{
        {QStringLiteral("join"), Value(QStringLiteral("AND"))},
        {QStringLiteral("tag1"), Value(QString())},
        {QStringLiteral("opr"), Value(QStringLiteral("="))},
        {QStringLiteral("tag2"), Value(QString())},
        {QStringLiteral("raw_st"), Value(QString())},
    };
    return table;
}

// Has the keys of a term row except `join`.
const KeyTable& action_row_keys()
{
    static const KeyTable table{
        {QStringLiteral("tag1"), Value(QString())},
        {QStringLiteral("opr"), Value(QStringLiteral("="))},
        {QStringLiteral("tag2"), Value(QString())},
        {QStringLiteral("raw_st"), Value(QString())},
    };
    return table;
}

const KeyTable& override_keys()
{
    static const KeyTable table{
        {QStringLiteral("trigger"), Value(List())},
        {QStringLiteral("destination_step"), Value()},
        {QStringLiteral("mode"), Value(QStringLiteral("one_time"))},
    };
    return table;
}

// A stored value is returned as it is, even when it is null or of an unexpected type; the default
// applies only to an absent key. A key that is not in the table gives null.
Value field(const Value& rec, const KeyTable& table, QStringView key)
{
    if (rec.is_dict()) {
        if (const Value* v = rec.as_dict().find(key))
            return *v;
    }
    for (const KeyDefault& k : table) {
        // Copied because the table is static and its lists are shared handles: a caller appending
        // to the returned default would otherwise change it for later readers. The copy is not
        // stored in the record either.
        if (k.key == key)
            return k.def.deep_copy();
    }
    return Value();
}

namespace {

// The first `count` keys of a table, in order, with fresh defaults.
Dict leading_keys(const KeyTable& table, std::size_t count)
{
    Dict d;
    // The second bound keeps a count larger than the table from reading past its end.
    for (std::size_t i = 0; i < count && i < table.size(); ++i)
        d.set(table[i].key, table[i].def.deep_copy());
    return d;
}

// "A" is the timeout connector, kept in the step's own timeout keys; the other kinds live in the
// transitions list.
bool is_connector_a(const QString& kind)
{
    return kind == u"A";
}

// 0 for "T1", 1 for every other kind that is not "A".
qsizetype transition_index(const QString& kind)
{
    return kind == u"T1" ? 0 : 1;
}

}  // namespace

List steps_of(const Value& sequence)
{
    return list_of(sequence, u"steps");
}

List transitions_of(const Value& step)
{
    return list_of(step, u"transitions");
}

// None for an entry that is no record and for a number stored as anything but an integer, so a
// text "10" does not make step 10.
std::optional<std::int64_t> step_number(const Value& step)
{
    if (!step.is_dict())
        return std::nullopt;
    const Value* v = step.as_dict().find(u"step_number");
    return v && v->is_int() ? std::optional<std::int64_t>(v->as_int()) : std::nullopt;
}

// A null target, meaning no connection, and a missing or mistyped one all give none, which stays
// distinct from a target of 0.
std::optional<std::int64_t> target_of(const Value& rec, QStringView key)
{
    if (!rec.is_dict())
        return std::nullopt;
    const Value* v = rec.as_dict().find(key);
    return v && v->is_int() ? std::optional<std::int64_t>(v->as_int()) : std::nullopt;
}

// Returns the first match in list order, as a handle on the stored record. Entries without a valid
// number cannot match, because an empty optional differs from every number.
std::optional<Dict> find_step(const Value& sequence, std::int64_t number)
{
    for (const Value& s : steps_of(sequence)) {
        if (step_number(s) == number)
            return s.as_dict();
    }
    return std::nullopt;
}

bool has_step(const Value& sequence, std::int64_t number)
{
    return find_step(sequence, number).has_value();
}

std::optional<Dict> find_sequence(const List& sequences, std::int64_t sequence_id)
{
    for (const Value& s : sequences) {
        if (s.is_dict() && target_of(s, u"sequence_id") == sequence_id)
            return s.as_dict();
    }
    return std::nullopt;
}

// Sorts its own copy of the argument. Duplicates are kept, so 20, 10, 20 gives "#10, #20, #20".
QString step_numbers_text(std::vector<std::int64_t> numbers)
{
    std::sort(numbers.begin(), numbers.end());
    QStringList parts;
    for (std::int64_t n : numbers)
        parts.append(QStringLiteral("#") + QString::number(n));
    return parts.join(QStringLiteral(", "));
}

// Gives the lowest free id from 1, filling gaps: with 1, 2 and 4 in use the result is 3.
std::int64_t next_sequence_id(const List& sequences)
{
    std::set<std::int64_t> used;
    // A sequence without an integer id counts as 0, which blocks nothing because the search starts
    // at 1.
    for (const Value& s : sequences)
        used.insert(target_of(s, u"sequence_id").value_or(0));
    std::int64_t id = 1;
    while (used.count(id))
        ++id;
    return id;
}

// Only builds the record; the caller adds it to the list. Until then another call with the same
// list gives the same id.
Dict new_sequence(const List& sequences, const QString& typed_name)
{
    Dict seq = leading_keys(sequence_keys(), NEW_SEQUENCE_KEY_COUNT);
    const std::int64_t id = next_sequence_id(sequences);
    const QString trimmed = typed_name.trimmed();
    seq.set(QStringLiteral("sequence_id"), Value(id));
    // A blank name is replaced by one made from the id, such as "Sequence3".
    seq.set(QStringLiteral("name"), Value(trimmed.isEmpty() ? QStringLiteral("Sequence") + QString::number(id) : trimmed));
    return seq;
}

// Tries multiples of ten and takes the first free one, leaving room for steps in between. With 10,
// 25 and 30 in use the result is 20.
std::int64_t next_step_number(const Value& sequence)
{
    std::set<std::int64_t> used;
    for (const Value& s : steps_of(sequence)) {
        if (const std::optional<std::int64_t> n = step_number(s))
            used.insert(*n);
    }
    std::int64_t n = 10;
    while (used.count(n))
        n += 10;
    return n;
}

// Lays new cards out in a grid, row by row. The remainder of `steps_before` gives the column and
// the quotient the row, so the first step stands at the origin and step count NEW_STEPS_PER_ROW
// starts the second row.
Dict new_step_record(std::int64_t number, qsizetype steps_before)
{
    Dict step = leading_keys(step_keys(), NEW_STEP_KEY_COUNT);
    step.set(QStringLiteral("step_number"), Value(number));
    step.set(QStringLiteral("name"), Value(QStringLiteral("Step") + QString::number(number)));
    step.set(QStringLiteral("canvas_x"),
             Value(std::int64_t(NEW_STEP_ORIGIN + (steps_before % NEW_STEPS_PER_ROW) * NEW_STEP_PITCH_X)));
    step.set(QStringLiteral("canvas_y"),
             Value(std::int64_t(NEW_STEP_ORIGIN + (steps_before / NEW_STEPS_PER_ROW) * NEW_STEP_PITCH_Y)));
    return step;
}

Dict append_new_step(Dict& sequence)
{
    const std::int64_t n = next_step_number(Value(sequence));
    Value* steps = sequence.find(u"steps");
    if (!steps || !steps->is_list()) {
        sequence.set(QStringLiteral("steps"), Value(List()));
        // Looked up again, since the earlier pointer was null or referred to the replaced value.
        steps = sequence.find(u"steps");
    }
    List list = steps->as_list();
    // The list size is read before the append, so it counts the steps already there and places the
    // card after them.
    Dict step = new_step_record(n, list.size());
    list.append(Value(step));
    // The same record that now stands in the list: changes the caller makes to it reach the
    // sequence.
    return step;
}

Dict new_transition()
{
    return leading_keys(transition_keys(), 2);
}

// Uses the whole table, so a new override starts with an empty trigger, no destination and mode
// "one_time".
Dict new_override()
{
    return make_record(override_keys());
}

// Transitions are addressed by position, so the second connector needs an entry in front of it
// even when the first is unused. This fills the list up to `count` with unconnected transitions
// and does not shorten a longer one.
void complete_transition_slots(Dict& step, int count)
{
    Value* v = step.find(u"transitions");
    if (!v || !v->is_list()) {
        step.set(QStringLiteral("transitions"), Value(List()));
        v = step.find(u"transitions");
    }
    List list = v->as_list();
    while (list.size() < count)
        list.append(Value(new_transition()));
}

// Removes every step with this number and disconnects what pointed at it. The result names the
// owner of each cleared connector, so a step with two of them appears twice, and an owner without
// a number appears as 0.
std::vector<std::int64_t> delete_step(Dict& sequence, std::int64_t number)
{
    List kept;
    for (const Value& s : steps_of(Value(sequence))) {
        if (step_number(s) != number)
            kept.append(s);
    }
    // Stores a new list instead of shortening the old one, so a list handle taken before the call
    // still holds the deleted step.
    sequence.set(QStringLiteral("steps"), Value(kept));
    std::vector<std::int64_t> cleared;
    for (const Value& s : kept) {
        if (!s.is_dict())
            continue;
        Dict step = s.as_dict();
        const std::int64_t owner = step_number(s).value_or(0);
        for (const Value& t : transitions_of(s)) {
            if (t.is_dict() && target_of(t, u"target_step") == number) {
                // Set to null rather than removing the transition, which would move the second
                // connector into the first one's place.
                t.as_dict().set(QStringLiteral("target_step"), Value());
                cleared.push_back(owner);
            }
        }
        if (target_of(s, u"timeout_next_step") == number) {
            step.set(QStringLiteral("timeout_next_step"), Value());
            cleared.push_back(owner);
        }
    }
    return cleared;
}

// Resolves the number to the first step that carries it, then leaves the work to the overload
// taking the record.
std::optional<std::vector<std::int64_t>> renumber_step(Dict& sequence, std::int64_t old_number,
                                                       std::int64_t new_number)
{
    std::optional<Dict> step = find_step(Value(sequence), old_number);
    if (!step)
        return std::nullopt;
    return renumber_step(sequence, *step, new_number);
}

// Taking the record itself lets a caller pick one of two steps that share a number.
std::optional<std::vector<std::int64_t>> renumber_step(Dict& sequence, Dict step, std::int64_t new_number)
{
    const std::optional<std::int64_t> old = step_number(Value(step));
    // Refused before anything is changed: a step without a number, a new number already in use,
    // including the step's own current one, and a record that does not stand in this sequence.
    if (!old || has_step(Value(sequence), new_number) || steps_of(Value(sequence)).index_of_object(Value(step)) < 0)
        return std::nullopt;
    const std::int64_t old_number = *old;
    // Done before the walk, so a step that targets itself is reported under its new number:
    // renumbering 10 to 30 lists 30 for its own loop.
    step.set(QStringLiteral("step_number"), Value(new_number));
    std::vector<std::int64_t> updated;
    for (const Value& s : steps_of(Value(sequence))) {
        if (!s.is_dict())
            continue;
        const std::int64_t owner = step_number(s).value_or(0);
        for (const Value& t : transitions_of(s)) {
            if (t.is_dict() && target_of(t, u"target_step") == old_number) {
                t.as_dict().set(QStringLiteral("target_step"), Value(new_number));
                updated.push_back(owner);
            }
        }
        if (target_of(s, u"timeout_next_step") == old_number) {
            s.as_dict().set(QStringLiteral("timeout_next_step"), Value(new_number));
            updated.push_back(owner);
        }
    }
    return updated;
}

// Returns whether there was a connector slot to clear. The timeout slot belongs to the step and
// succeeds even when unconnected; a transition must exist as a record in the list.
bool clear_connector(Dict& step, const QString& kind)
{
    if (is_connector_a(kind)) {
        step.set(QStringLiteral("timeout_next_step"), Value());
        // The bend point goes with the target, so a connector drawn later does not take over the
        // old bend.
        step.remove(u"timeout_waypoint");
        return true;
    }
    const List transitions = transitions_of(Value(step));
    const qsizetype i = transition_index(kind);
    // The index is 0 or 1, so only the upper bound needs testing.
    if (i >= transitions.size() || !transitions[i].is_dict())
        return false;
    Dict t = transitions[i].as_dict();
    t.set(QStringLiteral("target_step"), Value());
    t.remove(u"waypoint");
    return true;
}

// Uses the same slots as clear_connector and likewise returns false when the transition does not
// exist. It does not create one, so complete_transition_slots has to run first where the slot may
// be missing.
bool store_bend_point(Dict& step, const QString& kind, std::int64_t x, std::int64_t y)
{
    // Exactly two integer keys, the form check_point accepts.
    const Dict point{{QStringLiteral("x"), Value(x)}, {QStringLiteral("y"), Value(y)}};
    if (is_connector_a(kind)) {
        step.set(QStringLiteral("timeout_waypoint"), Value(point));
        return true;
    }
    const List transitions = transitions_of(Value(step));
    const qsizetype i = transition_index(kind);
    if (i >= transitions.size() || !transitions[i].is_dict())
        return false;
    transitions[i].as_dict().set(QStringLiteral("waypoint"), Value(point));
    return true;
}

namespace {

// Absent and null both mean unconnected and pass. Whether a step with the target number exists is
// not tested here.
void check_target(const Value& rec, QStringView key, const QString& where, QStringList& out)
{
    if (!rec.is_dict())
        return;
    const Value* v = rec.as_dict().find(key);
    if (!v || v->is_null())
        return;
    if (!v->is_int())
        out.append(where + QStringLiteral(": ") + key.toString() + QStringLiteral(" is not an integer"));
    else if (v->as_int() < 0)
        out.append(where + QStringLiteral(": ") + key.toString() + QStringLiteral(" is negative"));
}

void check_point(const Value& rec, QStringView key, const QString& where, QStringList& out)
{
    if (!rec.is_dict())
        return;
    const Value* v = rec.as_dict().find(key);
    if (!v || v->is_null())
        return;
    // The size test rejects a point with extra keys, even when x and y are integers.
    const bool ok = v->is_dict() && v->as_dict().size() == 2 && v->as_dict().get(u"x").is_int() &&
                    v->as_dict().get(u"y").is_int();
    if (!ok)
        out.append(where + QStringLiteral(": ") + key.toString() + QStringLiteral(" is not {x, y} of integers"));
}

}  // namespace

// Gathers all breaches instead of stopping at the first, with messages that name a step by its
// position in the list, as its number may be missing or shared.
QStringList check_invariants(const Value& sequence)
{
    QStringList out;
    std::set<std::int64_t> seen;
    qsizetype index = 0;
    for (const Value& s : steps_of(sequence)) {
        // Counted from 0 and for entries that are no record too, so the position matches the
        // stored list.
        const QString where = QStringLiteral("step ") + QString::number(index++);
        if (!s.is_dict()) {
            out.append(where + QStringLiteral(": not a record"));
            continue;
        }
        const std::optional<std::int64_t> n = step_number(s);
        if (!n) {
            out.append(where + QStringLiteral(": step_number missing or not an integer"));
        } else {
            if (*n < MIN_STEP_NUMBER || *n > MAX_STEP_NUMBER)
                out.append(where + QStringLiteral(": step_number out of range"));
            // The insert fails when the number was seen before, so of two steps numbered 10 the
            // later one is reported.
            if (!seen.insert(*n).second)
                out.append(where + QStringLiteral(": step_number ") + QString::number(*n) +
                           QStringLiteral(" used twice"));
        }
        const List transitions = transitions_of(s);
        // transition_index reaches only the first two entries, so a third could not be edited as a
        // connector.
        if (transitions.size() > 2)
            out.append(where + QStringLiteral(": more than two transitions"));
        for (const Value& t : transitions) {
            check_target(t, u"target_step", where, out);
            check_point(t, u"waypoint", where, out);
        }
        check_target(s, u"timeout_next_step", where, out);
        check_point(s, u"timeout_waypoint", where, out);
        for (const QStringView key : {QStringView(u"canvas_x"), QStringView(u"canvas_y")}) {
            const Value* v = s.as_dict().find(key);
            // An absent coordinate passes, but a null one is reported, unlike a null target or
            // bend point.
            if (v && !(v->is_int() && v->as_int() >= 0))
                out.append(where + QStringLiteral(": ") + key.toString() + QStringLiteral(" is not an integer from 0"));
        }
    }
    for (const Value& o : list_of(sequence, u"step_overrides"))
        check_target(o, u"destination_step", QStringLiteral("override"), out);
    return out;
}

}  // namespace hmi::logic::sequence
