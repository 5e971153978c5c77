// The routine picker over a real routine list: a new routine wired into
// Main, an existing one picked by name, and a cancel that writes nothing.

#include "features/sequence/ui/routine_picker.h"

#include "core/json.h"
#include "core/record.h"
#include "dialogs/prompter.h"

#include <gtest/gtest.h>

namespace hmi {
namespace {

using namespace Qt::Literals::StringLiterals;

// The ids leave a gap at 3, and two routines share the name "Fill". The tests use the gap for the
// new id and the pair for the choice by name.
List project_routines()
{
    return List{Value(Dict{{u"routine_id"_s, 1}, {u"name"_s, u"Main"_s}, {u"is_main"_s, true},
                           {u"source"_s, u"x := 1;\n"_s}}),
                Value(Dict{{u"routine_id"_s, 2}, {u"name"_s, u"Fill"_s}, {u"source"_s, u"a"_s}}),
                Value(Dict{{u"routine_id"_s, 4}, {u"name"_s, u"Fill"_s}, {u"source"_s, u"b"_s}})};
}

TEST(RoutinePicker, NewRoutineIsNamedUniquelyAndCalledFromMain)
{
    List routines = project_routines();
    widgets::RecordingPrompter prompter;
    prompter.answer(u"New Routine\u2026"_s);
    const Dict sequence{{u"name"_s, u"Fill"_s}};
    const auto picked = pick_sequence_routine(prompter, nullptr, u"Auto Sync"_s,
                                              u"Keep which routine synced with this sequence?"_s, sequence, routines);
    ASSERT_TRUE(picked);
    EXPECT_TRUE(picked->created);
    ASSERT_EQ(prompter.calls().size(), 1u);
    EXPECT_EQ(prompter.calls()[0].title, u"Auto Sync"_s);
    // Both routines named "Fill" are listed, and the entry for a new one comes last.
    EXPECT_EQ(prompter.calls()[0].items,
              (QStringList{u"Main"_s, u"Fill"_s, u"Fill"_s, u"New Routine\u2026"_s}));
    ASSERT_EQ(routines.size(), 4);
    // The caller gets the very record that is in the list, so what it writes there later reaches
    // the project.
    EXPECT_TRUE(routines[3].as_dict().same_object(picked->routine));
    // The free id in the gap is used, not the highest id plus one, which would be 5.
    EXPECT_EQ(picked->routine.get(u"routine_id"), Value(3));
    // "Fill" is taken, so the sequence's name gets a number.
    EXPECT_EQ(picked->routine.get(u"name"), Value(u"Fill_2"_s));
    // The call goes after Main's existing source and uses the new routine's final name, not the
    // sequence's.
    EXPECT_EQ(str(routines[0], u"source"), u"x := 1;\nCALL Fill_2;\n"_s);
}

TEST(RoutinePicker, ExistingNamePicksTheFirstAndCancelWritesNothing)
{
    List routines = project_routines();
    // The whole list as text, so a change to any field of any routine would show.
    const QString before = json_dump_string(Value(routines), -1);
    widgets::RecordingPrompter prompter;
    // Answers are used up in order: the first call picks a name and the second is cancelled.
    prompter.answer(u"Fill"_s);
    prompter.answer(widgets::RecordingPrompter::Cancel{});
    const Dict sequence{{u"name"_s, u"Fill Tank"_s}};
    const auto picked = pick_sequence_routine(prompter, nullptr, u"Generate ST"_s, u"Write generated ST into:"_s,
                                              sequence, routines);
    ASSERT_TRUE(picked);
    EXPECT_FALSE(picked->created);
    // The prompt returns only a name, so the first match, with id 2, wins over the one with id 4.
    EXPECT_TRUE(picked->routine.same_object(routines[1].as_dict()));
    // A cancel returns an empty result, which the caller has to test before using the routine.
    EXPECT_FALSE(pick_sequence_routine(prompter, nullptr, u"Generate ST"_s, u"Write generated ST into:"_s,
                                       sequence, routines));
    // Covers both calls: picking an existing routine adds no call to Main either.
    EXPECT_EQ(json_dump_string(Value(routines), -1), before);
}

}  // namespace
}  // namespace hmi
