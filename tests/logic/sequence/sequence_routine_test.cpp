// The routine a sequence's Structured Text goes into: the picker's choices
// and the name and record of a new one.

#include "logic/sequence/sequence_routine.h"

#include "core/record.h"

#include <gtest/gtest.h>

namespace hmi::logic::sequence {
namespace {

using namespace Qt::Literals::StringLiterals;

// Checks which routines the picker offers for a sequence and how the name and record of a new
// routine are formed. The routine lists are built here with ids counted up from 1, then go to
// routine_choices, sequence_routine_name or new_sequence_routine, whose results are compared field
// by field.
List routines_named(const QStringList& names)
{
    List out;
    std::int64_t id = 1;
    for (const QString& n : names)
        out.append(Value(Dict{{u"routine_id"_s, Value(id++)}, {u"name"_s, Value(n)}}));
    return out;
}

TEST(SequenceRoutine, ChoicesEndInNewRoutineWhichIsPreselected)
{
    List routines = routines_named({u"Main"_s, u"Pumps"_s});
    // A routine without a name still gets an entry, an empty one, so positions in the picker keep
    // matching positions in the list.
    routines.append(Value(Dict{{u"routine_id"_s, Value(3)}}));
    const RoutineChoices c = routine_choices(routines);
    EXPECT_EQ(c.items, (QStringList{u"Main"_s, u"Pumps"_s, QString(), u"New Routine\u2026"_s}));
    // The preselected index is that of the last entry, which is 3 after three routines and 0 when
    // there are none.
    EXPECT_EQ(c.current, 3);
    const RoutineChoices none = routine_choices(List());
    EXPECT_EQ(none.items, QStringList{new_routine_choice()});
    EXPECT_EQ(none.current, 0);
}

TEST(SequenceRoutine, NewNamesAreIdentifiersUniqueAmongRoutines)
{
    struct Case {
        QString sequence;
        QStringList existing;
        std::int64_t id;
        QString expected;
    };
    // Suffixes start at 2 and go up until the name is free: with Fill and Fill_2 taken the result
    // is Fill_3. The id matters for an empty sequence name, where 3 gives Routine3, or Routine3_2
    // if that is taken.
    const Case cases[] = {
        {u"Fill Tank"_s, {u"Main"_s}, 2, u"Fill_Tank"_s},
        {u"2nd Fill"_s, {u"Main"_s}, 2, u"S_2nd_Fill"_s},
        {u"Fill"_s, {u"Main"_s, u"Fill"_s}, 3, u"Fill_2"_s},
        {u"Fill"_s, {u"Fill"_s, u"Fill_2"_s}, 3, u"Fill_3"_s},
        {QString(), {u"Main"_s, u"B"_s}, 3, u"Routine3"_s},
        {QString(), {u"Routine3"_s}, 3, u"Routine3_2"_s},
        {u"Mix Line 2"_s, {}, 1, u"Mix_Line_2"_s},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(sequence_routine_name(c.sequence, c.id, routines_named(c.existing)), c.expected) << c.sequence.toStdString();
    }
}

TEST(SequenceRoutine, NewRecordTakesTheLowestFreeIdAndIsMainOnlyInAnEmptyProject)
{
    const Dict first = new_sequence_routine(Dict{{u"name"_s, u"Fill Tank"_s}}, List());
    EXPECT_EQ(first.keys(), (QStringList{u"routine_id"_s, u"name"_s, u"is_main"_s, u"enabled"_s, u"source"_s,
                                         u"var_bindings"_s}));
    EXPECT_EQ(first.get(u"routine_id"), Value(1));
    EXPECT_EQ(first.get(u"name"), Value(u"Fill_Tank"_s));
    EXPECT_EQ(first.get(u"is_main"), Value(true));
    EXPECT_EQ(first.get(u"enabled"), Value(true));
    EXPECT_EQ(first.get(u"source"), Value(QString()));
    EXPECT_EQ(first.get(u"var_bindings"), Value(Dict()));

    List routines;
    // Ids 1, 2 and 4 leave 3 as the lowest free one, and the empty sequence name then takes its
    // routine name from that id.
    for (std::int64_t id : {1, 2, 4})
        routines.append(Value(Dict{{u"routine_id"_s, Value(id)}, {u"name"_s, Value(u"R"_s + QString::number(id))}}));
    const Dict third = new_sequence_routine(Dict{{u"name"_s, QString()}}, routines);
    EXPECT_EQ(third.get(u"routine_id"), Value(3));
    EXPECT_EQ(third.get(u"name"), Value(u"Routine3"_s));
    EXPECT_EQ(third.get(u"is_main"), Value(false));
}

}  // namespace
}  // namespace hmi::logic::sequence
