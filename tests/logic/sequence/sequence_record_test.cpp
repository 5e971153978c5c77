// The sequence record: new records in key order, lookups, the step edits
// (add, delete with pruning, renumber with repointing, connector clearing)
// and the invariants a random run of edits keeps.
#include "logic/sequence/sequence_record.h"

#include "core/json.h"

#include <gtest/gtest.h>

#include <random>

namespace hmi::logic::sequence {
namespace {

using Numbers = std::vector<std::int64_t>;

// Runs the sequence record through its edits and reads the outcome back through the lookups. Small
// builders make records with just the keys a case needs. Dict and List act as handles on shared
// content: a step fetched from a sequence can be edited in place, and one fetched before an edit
// shows that edit afterwards, which many checks here depend on. delete_step and renumber_step
// report the owners of the references they changed, one entry per reference. The last test mixes
// the edits at random and checks the invariants after each round.
Dict step_of(std::int64_t n)
{
    return Dict{{QStringLiteral("step_number"), Value(n)}};
}

// The target is a Value so that null, meaning not linked, can be given as well as a number.
Dict transition_to(const Value& target)
{
    return Dict{{QStringLiteral("terms"), Value(List())}, {QStringLiteral("target_step"), target}};
}

// Takes the numbers as they come, without sorting or rejecting duplicates, because some tests need
// records such as 50, 20, 50.
Dict seq_of(std::initializer_list<std::int64_t> numbers)
{
    List steps;
    for (std::int64_t n : numbers)
        steps.append(Value(step_of(n)));
    return Dict{{QStringLiteral("steps"), Value(steps)}};
}

// The number must exist, since the lookup result is dereferenced unchecked. The returned Dict
// shares its content with the sequence, so setting a key on it edits the sequence itself.
Dict step(Dict& seq, std::int64_t n)
{
    return *find_step(Value(seq), n);
}

TEST(SequenceRecord, NewSequenceKeysIdsAndNames)
{
    // Ids 1 and 3 are taken and the third record has none, so the lowest free id is 2 and the
    // default name becomes Sequence2.
    const List sequences{Value(Dict{{QStringLiteral("sequence_id"), Value(1)}}),
                         Value(Dict{{QStringLiteral("sequence_id"), Value(3)}}), Value(Dict{})};
    const Dict seq = new_sequence(sequences);
    EXPECT_EQ(seq.keys(), (QStringList{"sequence_id", "name", "start_condition", "steps"}));
    EXPECT_EQ(seq.get(u"sequence_id"), Value(2));
    EXPECT_EQ(seq.get(u"name"), Value("Sequence2"));
    // A given name is trimmed, and one that is blank after trimming counts as not given.
    EXPECT_EQ(new_sequence(sequences, QStringLiteral("  Filler ")).get(u"name"), Value("Filler"));
    EXPECT_EQ(new_sequence(sequences, QStringLiteral("   ")).get(u"name"), Value("Sequence2"));
    EXPECT_EQ(next_sequence_id(List()), 1);
    EXPECT_EQ(new_override().keys(), (QStringList{"trigger", "destination_step", "mode"}));
    EXPECT_EQ(new_override().get(u"mode"), Value("one_time"));
}

TEST(SequenceRecord, MissingKeysReadAsTheirDefaults)
{
    const Dict bare{{QStringLiteral("step_number"), Value(10)}};
    // The default comes from the key table passed in, so a missing key can read as empty text, as
    // 0 or as null depending on the field.
    EXPECT_EQ(field(Value(bare), step_keys(), u"name"), Value(QString()));
    EXPECT_EQ(field(Value(bare), step_keys(), u"time_secs"), Value(0));
    EXPECT_TRUE(field(Value(bare), step_keys(), u"timeout_next_step").is_null());
    EXPECT_EQ(field(Value(Dict{}), override_keys(), u"mode"), Value("one_time"));
    EXPECT_EQ(field(Value(Dict{}), term_row_keys(), u"join"), Value("AND"));
    // A list default is a fresh list each time: filling it changes no table.
    field(Value(bare), step_keys(), u"transitions").as_list().append(Value(1));
    EXPECT_TRUE(field(Value(bare), step_keys(), u"transitions").as_list().empty());
    // A null record and a null steps value both read as an empty list, so callers can loop without
    // a check of their own.
    EXPECT_TRUE(steps_of(Value()).empty());
    EXPECT_TRUE(steps_of(Value(Dict{{QStringLiteral("steps"), Value()}})).empty());
}

TEST(SequenceRecord, LookupsTakeTheFirstMatch)
{
    Dict seq = seq_of({50, 20, 50});
    // Names the first of the two steps numbered 50 through the shared list, so the lookup below
    // can show which one it found.
    steps_of(Value(seq))[0].as_dict().set(QStringLiteral("name"), Value("first"));
    EXPECT_EQ(step(seq, 50).get(u"name"), Value("first"));
    EXPECT_FALSE(find_step(Value(seq), 30));
    const List sequences{Value(Dict{{QStringLiteral("sequence_id"), Value(2)}, {QStringLiteral("name"), Value("a")}}),
                         Value(Dict{{QStringLiteral("sequence_id"), Value(2)}, {QStringLiteral("name"), Value("b")}})};
    EXPECT_EQ(find_sequence(sequences, 2)->get(u"name"), Value("a"));
    EXPECT_FALSE(find_sequence(sequences, 1));
    // The numbers are sorted for display, whatever order they are given in.
    EXPECT_EQ(step_numbers_text({30, 10}), QStringLiteral("#10, #30"));
}

TEST(SequenceRecord, AddedStepsTakeNumbersNamesAndGridPlaces)
{
    // Starts without a steps key: the first append has to create the list.
    Dict seq;
    struct Expect {
        std::int64_t number;
        int x, y;
    };
    // Places run four to a row, 210 apart, with rows 140 apart. The fourth step lands at 40 + 3 *
    // 210 = 670, and the fifth goes back to x 40 at y 40 + 140 = 180.
    const Expect expected[] = {{10, 40, 40}, {20, 250, 40}, {30, 460, 40}, {40, 670, 40}, {50, 40, 180}, {60, 250, 180}};
    for (const Expect& e : expected) {
        const Dict s = append_new_step(seq);
        EXPECT_EQ(s.get(u"step_number"), Value(e.number));
        EXPECT_EQ(s.get(u"name"), Value(QStringLiteral("Step") + QString::number(e.number)));
        EXPECT_EQ(s.get(u"canvas_x"), Value(e.x));
        EXPECT_EQ(s.get(u"canvas_y"), Value(e.y));
    }
    EXPECT_EQ(step(seq, 10).keys(),
              (QStringList{"step_number", "name", "description", "time_secs", "timeout_secs", "timeout_next_step",
                           "transitions", "on_activate", "while_active", "on_deactivate", "canvas_x", "canvas_y"}));
    // Positions are integers in the saved file, never 40.0.
    EXPECT_TRUE(json_dump(Value(step(seq, 10))).contains("\"canvas_x\": 40,"));

    // The lowest free multiple of ten is taken, so gaps fill first: 10, 20, 40 gives 30. Numbers
    // in between do not block it: 5 and 15 still give 10.
    const struct {
        Dict seq;
        std::int64_t next;
    } numbering[] = {{seq_of({10, 30}), 20}, {seq_of({10, 20, 40}), 30}, {seq_of({5, 15}), 10}, {Dict{}, 10}};
    for (const auto& c : numbering)
        EXPECT_EQ(next_step_number(Value(c.seq)), c.next);
}

TEST(SequenceRecord, DeleteClearsEveryReferenceAndKeepsBendPoints)
{
    Dict seq = seq_of({10, 20, 30});
    // This handle and t1 are kept across the deletion, so the checks below see the references
    // being cleared in place.
    Dict s10 = step(seq, 10);
    Dict t1 = transition_to(Value(20));
    t1.set(QStringLiteral("waypoint"), Value(Dict{{QStringLiteral("x"), Value(5)}, {QStringLiteral("y"), Value(6)}}));
    s10.set(QStringLiteral("transitions"), Value(List{Value(t1), Value(transition_to(Value(30)))}));
    s10.set(QStringLiteral("timeout_next_step"), Value(20));
    s10.set(QStringLiteral("timeout_waypoint"), Value(Dict{{QStringLiteral("x"), Value(1)}, {QStringLiteral("y"), Value(2)}}));
    // Self-target on the deleted step: it goes with its step.
    step(seq, 20).set(QStringLiteral("transitions"), Value(List{Value(transition_to(Value(20)))}));
    const List old_list = steps_of(Value(seq));

    // Step 10 is listed twice, once for its transition and once for its timeout. The
    // self-reference of step 20 is not reported, as it disappears with the step.
    EXPECT_EQ(delete_step(seq, 20), (Numbers{10, 10}));
    // The steps list is replaced, not shortened in place, so whoever holds the old list still has
    // all three steps.
    EXPECT_FALSE(steps_of(Value(seq)).same_object(old_list));
    EXPECT_FALSE(has_step(Value(seq), 20));
    EXPECT_TRUE(t1.get(u"target_step").is_null());
    // Deletion clears the target but leaves the bend point, unlike clear_connector, which removes
    // both.
    EXPECT_TRUE(t1.contains(u"waypoint"));
    EXPECT_TRUE(s10.get(u"timeout_next_step").is_null());
    EXPECT_TRUE(s10.contains(u"timeout_waypoint"));
    // The neighbouring transition to 30 must come through untouched.
    EXPECT_EQ(target_of(transitions_of(Value(s10))[1], u"target_step"), 30);

    // A number no step has: an equal new list, nothing cleared.
    EXPECT_EQ(delete_step(seq, 99), Numbers{});
    EXPECT_EQ(steps_of(Value(seq)).size(), 2);
}

TEST(SequenceRecord, RenumberRepointsOrRefuses)
{
    Dict seq = seq_of({10, 20});
    step(seq, 10).set(QStringLiteral("transitions"), Value(List{Value(transition_to(Value(20)))}));
    step(seq, 20).set(QStringLiteral("transitions"),
                      Value(List{Value(transition_to(Value())), Value(transition_to(Value(20)))}));
    // Has to be a deep copy: a plain one would share its steps with the sequence, change along
    // with it and make the comparison below pass regardless.
    const Dict before = seq.deep_copy();

    // Three refusals: the new number is taken, it equals the old one, or no step has the old
    // number.
    EXPECT_FALSE(renumber_step(seq, 20, 10));
    EXPECT_FALSE(renumber_step(seq, 20, 20));
    EXPECT_FALSE(renumber_step(seq, 30, 40));
    EXPECT_EQ(Value(seq), Value(before));

    // Step 20's link to itself is reported under its new number 25. Its unlinked transition is
    // neither changed nor reported.
    EXPECT_EQ(renumber_step(seq, 20, 25), (Numbers{10, 25}));
    EXPECT_EQ(target_of(transitions_of(Value(step(seq, 10)))[0], u"target_step"), 25);
    EXPECT_EQ(target_of(transitions_of(Value(step(seq, 25)))[1], u"target_step"), 25);
    EXPECT_FALSE(has_step(Value(seq), 20));
}

// Of two steps with one number, the one given is renumbered; a step outside
// the sequence is refused.
TEST(SequenceRecord, RenumberTheGivenStep)
{
    Dict seq = seq_of({10, 10});
    // A handle on the second step itself; number and content could not tell it from the first.
    const Dict later = steps_of(Value(seq))[1].as_dict();
    const Dict before = seq.deep_copy();
    // Equal content is not enough: this record has the same number but is not an object of the
    // sequence.
    EXPECT_FALSE(renumber_step(seq, step_of(10), 15));
    EXPECT_FALSE(renumber_step(seq, later, 10));
    EXPECT_EQ(Value(seq), Value(before));
    // An empty list means done with nothing to repoint. A refusal is an empty optional, so callers
    // must not treat the two alike.
    EXPECT_EQ(renumber_step(seq, later, 15), Numbers{});
    EXPECT_EQ(later.get(u"step_number"), Value(15));
    EXPECT_EQ(steps_of(Value(seq))[0].as_dict().get(u"step_number"), Value(10));
}

TEST(SequenceRecord, ConnectorClearingAndBendPoints)
{
    Dict s = step_of(10);
    s.set(QStringLiteral("timeout_secs"), Value(5));
    s.set(QStringLiteral("timeout_tag"), Value("T"));
    s.set(QStringLiteral("timeout_next_step"), Value(20));
    EXPECT_FALSE(store_bend_point(s, QStringLiteral("T1"), 1, 2));  // no transition yet
    EXPECT_TRUE(store_bend_point(s, QStringLiteral("A"), 150, 76));
    EXPECT_EQ(json_dump_compact(s.get(u"timeout_waypoint")), QByteArray("{\"x\":150,\"y\":76}"));
    // Clearing removes the link and its bend point together, while the seconds and the tag stay
    // for the next link.
    EXPECT_TRUE(clear_connector(s, QStringLiteral("A")));
    EXPECT_TRUE(s.get(u"timeout_next_step").is_null());
    EXPECT_FALSE(s.contains(u"timeout_waypoint"));
    EXPECT_EQ(s.get(u"timeout_secs"), Value(5));
    EXPECT_EQ(s.get(u"timeout_tag"), Value("T"));

    // Without a count, the step is filled up to two transition slots, which the T1 edits below
    // need.
    complete_transition_slots(s);
    ASSERT_EQ(transitions_of(Value(s)).size(), 2);
    Dict t1 = transitions_of(Value(s))[0].as_dict();
    t1.set(QStringLiteral("target_step"), Value(30));
    t1.set(QStringLiteral("terms"), Value(List{Value(Dict{{QStringLiteral("tag1"), Value("X")}})}));
    EXPECT_TRUE(store_bend_point(s, QStringLiteral("T1"), 3, 4));
    EXPECT_TRUE(clear_connector(s, QStringLiteral("T1")));
    EXPECT_TRUE(t1.get(u"target_step").is_null());
    EXPECT_FALSE(t1.contains(u"waypoint"));
    // The condition terms outlive the link, just as the timeout settings did.
    EXPECT_EQ(t1.get(u"terms").as_list().size(), 1);

    Dict single = step_of(20);
    single.set(QStringLiteral("transitions"), Value(List{Value(transition_to(Value(10)))}));
    // T2 has no slot in a step with one transition: the call is refused and must not touch T1
    // instead.
    EXPECT_FALSE(clear_connector(single, QStringLiteral("T2")));
    EXPECT_EQ(target_of(transitions_of(Value(single))[0], u"target_step"), 10);
}

TEST(SequenceRecord, InvariantsNameWhatIsWrong)
{
    EXPECT_TRUE(check_invariants(Value(seq_of({10, 20}))).isEmpty());
    EXPECT_TRUE(check_invariants(Value(Dict{})).isEmpty());
    // Puts several faults into one record: a repeated number, the number 0, a negative timeout
    // target, a position stored as a double and a third transition.
    Dict bad = seq_of({10, 10, 0});
    Dict s = step(bad, 10);
    s.set(QStringLiteral("timeout_next_step"), Value(-1));
    s.set(QStringLiteral("canvas_x"), Value(2.0));
    s.set(QStringLiteral("transitions"), Value(List{Value(transition_to(Value(1))), Value(transition_to(Value())),
                                                    Value(transition_to(Value()))}));
    const QStringList problems = check_invariants(Value(bad));
    // The number of messages is pinned, so a new check that this record also breaks will change
    // it. On failure the messages are printed.
    EXPECT_EQ(problems.size(), 5) << problems.join(u'\n').toStdString();
}

// Random edits through the record operations keep every invariant.
TEST(SequenceRecord, RandomEditsKeepTheInvariants)
{
    // A fixed seed repeats the same run, so a failing edit number can be reproduced with the same
    // standard library.
    std::mt19937 rng(93);
    Dict seq = new_sequence(List());
    // Gives 0 to n - 1. n must be at least 1, because the distribution needs a valid range.
    const auto pick = [&](int n) { return int(std::uniform_int_distribution<int>(0, n - 1)(rng)); };
    // Picks the number of an existing step four times out of five. Otherwise, or when there are no
    // steps, it gives a multiple of ten from 10 to 300 that may belong to none, so refusals get
    // exercised too.
    const auto any_number = [&]() -> std::int64_t {
        const List steps = steps_of(Value(seq));
        if (steps.empty() || pick(5) == 0)
            return 10 * (1 + pick(30));
        return *step_number(steps[pick(int(steps.size()))]);
    };
    const QString kinds[] = {QStringLiteral("T1"), QStringLiteral("T2"), QStringLiteral("A")};
    for (int i = 0; i < 3000; ++i) {
        // Two of the seven cases append, so the sequence tends to grow and the other edits have
        // steps to work on.
        switch (pick(7)) {
        case 0:
        case 1:
            append_new_step(seq);
            break;
        case 2:
            delete_step(seq, any_number());
            break;
        case 3:
            // New numbers range from 1 to 9998, which leaves out 0 and 9999, the values the live
            // view shows as idle and complete. A number already in use is refused.
            renumber_step(seq, any_number(), 1 + pick(9998));
            break;
        case 4: {
            if (std::optional<Dict> s = find_step(Value(seq), any_number())) {
                // Asks for one or two slots before picking a transition, so the list is not empty
                // and the pick below has a valid range.
                complete_transition_slots(*s, 1 + pick(2));
                Dict t = transitions_of(Value(*s))[pick(int(transitions_of(Value(*s)).size()))].as_dict();
                t.set(QStringLiteral("target_step"), Value(any_number()));
                if (pick(2))
                    s->set(QStringLiteral("timeout_next_step"), Value(any_number()));
            }
            break;
        }
        case 5:
            // The result is ignored on purpose: a refused bend point, for instance on a missing
            // slot, has to leave the record valid as well.
            if (std::optional<Dict> s = find_step(Value(seq), any_number()))
                store_bend_point(*s, kinds[pick(3)], pick(2000), pick(2000));
            break;
        case 6:
            if (std::optional<Dict> s = find_step(Value(seq), any_number()))
                clear_connector(*s, kinds[pick(3)]);
            break;
        }
        const QStringList problems = check_invariants(Value(seq));
        // Stops at the first broken invariant, so the printed index names the edit that caused it.
        ASSERT_TRUE(problems.isEmpty()) << "after edit " << i << ": " << problems.join(u'\n').toStdString();
    }
}

}  // namespace
}  // namespace hmi::logic::sequence
