// Step copy and paste as record operations, and the tags a deletion frees.

#include "logic/sequence/step_clipboard.h"

#include "core/pycompat.h"
#include "core/record.h"
#include "logic/sequence/sequence_record.h"

#include <gtest/gtest.h>

namespace hmi::logic::sequence {
namespace {

using namespace Qt::Literals::StringLiterals;

// Copies steps out of one sequence record, pastes them into another and works out which tags a
// deletion leaves unused. copy_steps returns detached steps, and paste_steps gives them new
// numbers, names and places, repoints links within the copied set and adds them to the target. The
// builders fill in links, bend points and a fractional position, so each of these changes has
// something to act on. For deletions, the tags of the removed steps are compared with what the
// remaining sequences still use.
Dict step_rec(std::int64_t n, const QString& name, const Value& t1 = Value(), const Value& timeout_next = Value())
{
    return Dict{{u"step_number"_s, Value(n)},
                {u"name"_s, Value(name)},
                {u"canvas_x"_s, Value(12.7)},
                {u"canvas_y"_s, Value(100)},
                {u"transitions"_s, List{Value(Dict{{u"terms"_s, List{Value(u"x"_s)}},
                                                   {u"target_step"_s, t1},
                                                   {u"waypoint"_s, Dict{{u"x"_s, 5}, {u"y"_s, 5}}}})}},
                {u"timeout_next_step"_s, timeout_next},
                {u"timeout_waypoint"_s, Dict{{u"x"_s, 1}, {u"y"_s, 1}}}};
}

Dict sequence_of(const QList<std::int64_t>& numbers)
{
    List steps;
    for (std::int64_t n : numbers)
        steps.append(Value(step_rec(n, u"S"_s + QString::number(n))));
    return Dict{{u"name"_s, u"Fill"_s}, {u"steps"_s, steps}};
}

// Keeps the list order, which the paste tests compare. Each step must have a number, as the
// optional is dereferenced unchecked.
std::vector<std::int64_t> numbers_of(const List& steps)
{
    std::vector<std::int64_t> out;
    for (const Value& s : steps)
        out.push_back(*step_number(s));
    return out;
}

TEST(StepClipboard, UniqueStepNames)
{
    struct Case {
        QString base;
        QSet<QString> taken;
        QString expected;
    };
    // The first choice is _Copy, then the lowest free number from 2, so a gap is filled. The
    // comparison is case-sensitive, and a base that already ends in _Copy gets another one. An
    // empty base counts as Step.
    const Case cases[] = {
        {u"Open"_s, {}, u"Open_Copy"_s},
        {u"Open"_s, {u"Open_Copy"_s, u"Open_Copy2"_s}, u"Open_Copy3"_s},
        {u"Open"_s, {u"Open_Copy"_s, u"Open_Copy3"_s}, u"Open_Copy2"_s},
        {QString(), {}, u"Step_Copy"_s},
        {QString(), {u"Step_Copy"_s}, u"Step_Copy2"_s},
        {u"Open"_s, {u"open_copy"_s}, u"Open_Copy"_s},
        {u"Open_Copy"_s, {u"Open_Copy"_s}, u"Open_Copy_Copy"_s},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(unique_step_name(c.base, c.taken), c.expected) << c.base.toStdString();
    }
}

TEST(StepClipboard, PasteNumbersFollowOldOrderAndFillFreeMultiplesOfTen)
{
    struct Case {
        QList<std::int64_t> target;
        QList<std::int64_t> clipboard;
        std::vector<std::int64_t> expected;  // in clipboard order
    };
    // New numbers are handed out by old number but returned in clipboard order: for 50, 20 the old
    // 20 gets 10 and the old 50 gets 20, hence 20, 10. The 15 in the second target does not shift
    // the free multiples of ten.
    const Case cases[] = {
        {{10, 20, 40}, {1, 2}, {30, 50}},
        {{10, 15, 20, 40}, {1, 2}, {30, 50}},
        {{}, {50, 20}, {20, 10}},
        {{}, {5, 6, 7}, {10, 20, 30}},
    };
    for (const Case& c : cases) {
        Dict target = sequence_of(c.target);
        const List clip = list_of(Value(sequence_of(c.clipboard)), u"steps");
        const List pasted = paste_steps(target, clip);
        EXPECT_EQ(numbers_of(pasted), c.expected);
        EXPECT_EQ(steps_of(Value(target)).size(), c.target.size() + c.clipboard.size());
    }
}

TEST(StepClipboard, PasteRelinksInsideTheSetAndClearsTheRest)
{
    // Clipboard 50 then 20: 20's T1 to 50, 50's T1 to itself, 50's timeout
    // to 30 (not copied), 20's timeout -1.
    List clip{Value(step_rec(50, u"Open"_s, Value(50), Value(30))),
              Value(step_rec(20, u"Close"_s, Value(50), Value(-1)))};
    // A text snapshot of the whole clipboard, so that a change at any depth shows up in the
    // comparisons below.
    const QString before = py_str(Value(clip));
    // The target already holds number 30 and the name Open_Copy, so the paste has to avoid both.
    Dict target{{u"name"_s, u"Fill"_s}, {u"steps"_s, List{Value(step_rec(30, u"Open_Copy"_s))}}};
    const List pasted = paste_steps(target, clip);
    ASSERT_EQ(pasted.size(), 2);
    Dict a = pasted[0].as_dict();  // the copy of 50
    const Dict b = pasted[1].as_dict();  // the copy of 20
    EXPECT_EQ(a.get(u"step_number"), Value(20));
    EXPECT_EQ(b.get(u"step_number"), Value(10));
    EXPECT_EQ(a.get(u"name"), Value(u"Open_Copy2"_s));
    EXPECT_EQ(b.get(u"name"), Value(u"Close_Copy"_s));
    const Dict a_t1 = transitions_of(Value(a))[0].as_dict();
    const Dict b_t1 = transitions_of(Value(b))[0].as_dict();
    // The old 50 is now 20, so its link to itself and the link from the other copy both follow it
    // there.
    EXPECT_EQ(a_t1.get(u"target_step"), Value(20));
    EXPECT_EQ(b_t1.get(u"target_step"), Value(20));
    EXPECT_EQ(a_t1.get(u"terms"), Value(List{Value(u"x"_s)}));
    // The bend point goes even though the link survives.
    EXPECT_FALSE(a_t1.contains(u"waypoint"));
    // The target sequence does have a step 30, but the copied number meant a step of the source,
    // so it must not be linked by chance.
    EXPECT_TRUE(a.get(u"timeout_next_step").is_null());
    EXPECT_TRUE(b.get(u"timeout_next_step").is_null());
    EXPECT_FALSE(a.contains(u"timeout_waypoint"));
    // 12.7 gives 52: the copy is shifted by 40 and the fraction is dropped, so the position is a
    // whole number.
    EXPECT_EQ(a.get(u"canvas_x"), Value(52));
    EXPECT_EQ(a.get(u"canvas_y"), Value(140));
    // The clipboard is unchanged, and a second paste lands on the first.
    EXPECT_EQ(py_str(Value(clip)), before);
    const List again = paste_steps(target, clip);
    // 10, 20 and 30 are now taken, so the old 20 gets 40 and the old 50 gets 50. The position is
    // computed from the unchanged clipboard, which is why both pastes share the same x.
    EXPECT_EQ(numbers_of(again), (std::vector<std::int64_t>{50, 40}));
    EXPECT_EQ(again[0].as_dict().get(u"name"), Value(u"Open_Copy3"_s));
    EXPECT_EQ(again[1].as_dict().get(u"name"), Value(u"Close_Copy2"_s));
    EXPECT_EQ(again[0].as_dict().get(u"canvas_x"), Value(52));
    // Editing the pasted step leaves the clipboard alone.
    a.set(u"name"_s, Value(u"X"_s));
    EXPECT_EQ(py_str(Value(clip)), before);
}

TEST(StepClipboard, CopyFollowsListOrderAndDeepCopies)
{
    const Dict s = sequence_of({10, 20, 30});
    const List copied = copy_steps(Value(s), {30, 10});
    // The steps come out in sequence order, 10 then 30, although they were asked for as 30, 10.
    EXPECT_EQ(numbers_of(copied), (std::vector<std::int64_t>{10, 30}));
    // Edits the source after copying; a shallow copy would show the new name.
    steps_of(Value(s))[0].as_dict().set(u"name"_s, Value(u"Changed"_s));
    EXPECT_EQ(copied[0].as_dict().get(u"name"), Value(u"S10"_s));
    // A number without a step is skipped, leaving an empty list and no error.
    EXPECT_TRUE(copy_steps(Value(s), {99}).empty());
}

TEST(StepClipboard, DeletionFreesOnlyTagsNoOtherStepUses)
{
    // The tags were made under the old sequence name "Fil"; a same-named
    // step in another sequence of that old name shares them.
    Dict open{{u"step_number"_s, 20}, {u"name"_s, u"Open"_s}, {u"time_tag"_s, u"Fil_Settings_Time.Open"_s}};
    const Dict fill{{u"name"_s, u"Fill"_s}, {u"steps"_s, List{Value(open)}}};
    // The prefix comes from the step's existing time tag, so the names begin with Fil although the
    // sequence is now called Fill. Building them from the current name would miss the tags really
    // in use.
    EXPECT_EQ(step_own_tag_names(Value(fill), Value(open)),
              (QStringList{u"Fil_Settings_Min.Open"_s, u"Fil_Settings_Max.Open"_s, u"Fil_Report_Values.Open"_s,
                           u"Fil_Report_Status.Open"_s, u"Fil_Settings_Time.Open"_s,
                           u"Fil_Settings_Time_Max.Open"_s}));
    const Dict unnamed{{u"step_number"_s, 20}};
    // With no tag and no names to go by, the sequence part falls back to Seq and the step part to
    // Step and its number.
    EXPECT_EQ(step_own_tag_names(Value(Dict()), Value(unnamed)).first(), u"Seq_Settings_Min.Step20"_s);

    // Another step number but the same step name and prefix: the tags are built from names, so
    // these two steps share all six.
    const Dict twin{{u"step_number"_s, 10}, {u"name"_s, u"Open"_s}, {u"time_tag"_s, u"Fil_Settings_Time.Open"_s}};
    const Dict other{{u"name"_s, u"Fil"_s}, {u"steps"_s, List{Value(twin)}}};
    const Dict after{{u"name"_s, u"Fill"_s}, {u"steps"_s, List()}};
    // The last argument is the state after the deletion, in which the deleted step must no longer
    // appear, or it would hold on to its own tags.
    EXPECT_TRUE(tags_freed_by_deletion(Value(fill), List{Value(open)}, List{Value(after), Value(other)}).isEmpty());
    EXPECT_EQ(tags_freed_by_deletion(Value(fill), List{Value(open)}, List{Value(after)}).size(), 6);
    // A step that points its timeout tag at one of them keeps that one.
    const Dict user{{u"step_number"_s, 30}, {u"name"_s, u"B"_s},
                    {u"timeout_tag"_s, u"Fil_Settings_Time_Max.Open"_s}};
    const Dict kept{{u"name"_s, u"Fill"_s}, {u"steps"_s, List{Value(user)}}};
    const QStringList freed = tags_freed_by_deletion(Value(fill), List{Value(open)}, List{Value(kept)});
    EXPECT_EQ(freed.size(), 5);
    EXPECT_FALSE(freed.contains(u"Fil_Settings_Time_Max.Open"_s));
}

}  // namespace
}  // namespace hmi::logic::sequence
