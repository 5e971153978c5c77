// The synchronisation of a ladder routine into its linked Structured Text
// routine, with the real generator and parser, and the project it leaves
// behind run in the soft PLC on a virtual clock.
#include "features/ladder/core/ladder_sync.h"

#include "../../../logic/engine/engine_fixture.h"

#include "core/record.h"
#include "logic/engine/engine.h"
#include "logic/engine/sim_clock.h"
#include "logic/stdlib/motion.h"
#include "support/ladder_records.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

namespace hmi::test {
namespace {

using namespace Qt::Literals::StringLiterals;
using namespace hmi::test::ladder_records;

const QString NO_RUNGS = u"\u26a0 Ladder routine has no rungs -- add at least one rung before generating ST."_s;

QString ok_status(const QString& name)
{
    return u"\u2713 Synced automatically to Logic Editor routine \""_s + name +
           u"\" \u2014 runs on the scan engine."_s;
}

// Builds a routine record with the six keys, in the same order, that FirstSynchronisation expects
// of a routine created by the synchronisation.
Value st_routine(std::int64_t id, const QString& name, const QString& source, bool is_main = false)
{
    return Value(Dict{{u"routine_id"_s, Value(id)}, {u"name"_s, Value(name)},      {u"is_main"_s, Value(is_main)},
                      {u"enabled"_s, Value(true)},  {u"source"_s, Value(source)}, {u"var_bindings"_s, Value(Dict())}});
}

// Holds the project's routines, data types and tags as lists that the synchronisation changes in
// place, so a test sees its effects in routines_ and udts_ without copying anything back. The tag
// store lives as long as the fixture, so values stay from one scan to the next.
class LadderSync : public ::testing::Test {
protected:
    // The ladder is taken by const reference, yet its linked_routine_id is set: a Dict is a handle
    // to a shared record, so the caller's ladder carries the link afterwards. The tags are fetched
    // through a callback, so a later change of tags_ counts at the next call.
    LadderSyncOutcome sync(const Dict& ladder)
    {
        return hmi::LadderSync(ladder, routines_, udts_, [this] { return tags_; }).sync();
    }
    std::optional<Dict> linked(const Dict& ladder) const { return hmi::LadderSync(ladder, routines_, udts_).linked_routine(); }
    QString main_source() const
    {
        for (const Value& r : routines_)
            if (flag(r, u"is_main"))
                return str(r, u"source");
        return {};
    }
    // Loads the project's logic and runs one scan with Start and Stop set;
    // the value of `coil_tag` afterwards ("unset" when nothing wrote it).
    std::string scan(bool start, bool stop, const QString& coil_tag = u"Motor"_s)
    {
        // A new engine for each scan loads the routines as they stand now, so no program from an
        // earlier synchronisation can still be running. Only the tag store carries over.
        logic::LogicEngine engine;
        const QStringList problems = engine.load(routines_, udts_);
        EXPECT_TRUE(problems.isEmpty()) << problems.join(u"; "_s).toStdString();
        store_.values.insert(u"Start"_s, Value(start));
        store_.values.insert(u"Stop"_s, Value(stop));
        engine.tick(store_);
        clock_.advance(0.05);
        EXPECT_TRUE(engine.last_errors().empty()) << engine.last_errors();
        return store_.values.contains(coil_tag) ? store_.values.value(coil_tag).repr().toStdString() : "unset";
    }
    // The coil follows its contacts over three scans.
    void expect_coil_follows(const QString& coil_tag = u"Motor"_s)
    {
        // Stop in the middle scan has to switch the coil off. Three scans with the same result
        // could also come from a value left in the store, which survives between them.
        EXPECT_EQ(scan(true, false, coil_tag), "True");
        EXPECT_EQ(scan(true, true, coil_tag), "False");
        EXPECT_EQ(scan(true, false, coil_tag), "True");
    }

    logic::VirtualClock clock_;
    logic::test::TagStore store_;
    List routines_;
    List udts_;
    // The tags the rungs here name.
    List tags_ = bool_tags({u"Start", u"Stop", u"Motor", u"Lamp", u"Flag"});
};

TEST_F(LadderSync, FirstSynchronisation)
{
    // Each case gives a ladder name and the routine ids already taken. With ids 1, 2 and 4 the new
    // routine gets 3, the lowest free one. Names are made into identifiers: a blank becomes an
    // underscore, a leading digit gets "S_" in front, an empty name becomes "Ladder", and a name
    // already in use gets "_2".
    const struct Case {
        const char* what;
        QString name;
        bool with_rung;
        QList<std::int64_t> existing_ids;  // the first is Main
        // Expected: the linked routine's id (0: none), name, is_main, and
        // the line Main ends with.
        std::int64_t id;
        QString linked_name;
        bool is_main;
        QString main_tail;
    } cases[] = {
        {"no rungs", u"Ladder1"_s, false, {1}, 0, {}, false, {}},
        {"empty project", u"Ladder1"_s, true, {}, 1, u"Ladder1"_s, true, {}},
        {"gap in the ids", u"Fill"_s, true, {1, 2, 4}, 3, u"Fill"_s, false, u"CALL Fill;\n"_s},
        {"name with a blank", u"Pump Control"_s, true, {1}, 2, u"Pump_Control"_s, false, u"CALL Pump_Control;\n"_s},
        {"no name", QString(), true, {1}, 2, u"Ladder"_s, false, u"CALL Ladder;\n"_s},
        {"name of another routine", u"Other"_s, true, {1, 2}, 3, u"Other_2"_s, false, u"CALL Other_2;\n"_s},
        {"leading digit", u"2nd Line"_s, true, {1}, 2, u"S_2nd_Line"_s, false, u"CALL S_2nd_Line;\n"_s},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        routines_ = List();
        // The first id becomes Main; every further one is called "Other", which is the name the
        // collision case runs into.
        for (std::int64_t id : c.existing_ids)
            routines_.append(st_routine(id, id == c.existing_ids.front() ? u"Main"_s : u"Other"_s,
                                        u"// scan\n"_s, id == c.existing_ids.front()));
        // The rung goes in through list_of, which yields the ladder's own list, so appending to it
        // changes lad itself.
        Dict lad = ladder(c.name, {});
        if (c.with_rung)
            list_of(Value(lad), u"rungs").append(start_stop_rung());

        const LadderSyncOutcome out = sync(lad);
        const std::optional<Dict> link = linked(lad);
        // Id 0 marks the case without rungs: a ladder that was never linked and has nothing to
        // generate leaves the routines and its own record as they were.
        if (c.id == 0) {
            EXPECT_EQ(out.status, NO_RUNGS);
            EXPECT_FALSE(out.ok);
            EXPECT_FALSE(out.wrote);
            EXPECT_FALSE(lad.contains(u"linked_routine_id"));
            EXPECT_EQ(routines_.size(), c.existing_ids.size());
            continue;
        }
        ASSERT_TRUE(link);
        EXPECT_EQ(out.status, ok_status(c.linked_name));
        EXPECT_TRUE(out.ok && out.wrote);
        EXPECT_EQ(integer(Value(*link), u"routine_id"), c.id);
        EXPECT_EQ(str(Value(*link), u"name"), c.linked_name);
        EXPECT_EQ(flag(Value(*link), u"is_main"), c.is_main);
        EXPECT_TRUE(flag(Value(*link), u"enabled"));
        EXPECT_EQ(QStringList(link->keys()), (QStringList{u"routine_id"_s, u"name"_s, u"is_main"_s, u"enabled"_s,
                                                         u"source"_s, u"var_bindings"_s}));
        // An empty tail here means the project had no routine at all: the new one becomes Main
        // itself and must not be called. In the other cases the CALL is appended behind the text
        // Main already had.
        if (c.main_tail.isEmpty())
            EXPECT_FALSE(main_source().contains(u"CALL"_s));
        else
            EXPECT_TRUE(main_source().endsWith(u"// scan\n"_s + c.main_tail)) << main_source().toStdString();
        // Main reaches the ladder: its coil follows its contacts.
        expect_coil_follows();
    }
}

TEST_F(LadderSync, TwoLaddersOfOneNameBothRun)
{
    routines_.append(st_routine(1, u"Main"_s, u""_s, true));
    const Dict a = ladder(u"Pump Control"_s, {start_stop_rung(u"Motor"_s)});
    const Dict b = ladder(u"Pump Control"_s, {rung({}, series({xic(u"Start"_s)}), {coil(u"OTE"_s, u"Lamp"_s)})});
    sync(a);
    // The second ladder is told apart by its link, not by its name, so it gets a routine of its
    // own with a suffix instead of overwriting the first one's.
    EXPECT_EQ(sync(b).status, ok_status(u"Pump_Control_2"_s));
    EXPECT_EQ(main_source(), u"CALL Pump_Control;\nCALL Pump_Control_2;\n"_s);
    // A second run of the first keeps its own name.
    EXPECT_EQ(sync(a).status, ok_status(u"Pump_Control"_s));
    expect_coil_follows(u"Motor"_s);
    EXPECT_EQ(scan(true, false, u"Lamp"_s), "True");
}

TEST_F(LadderSync, RenameDeletionElsewhereAndLastRungDeleted)
{
    routines_.append(st_routine(1, u"Main"_s, u"// scan\n"_s, true));
    Dict lad = ladder(u"Pump"_s, {start_stop_rung()});
    sync(lad);
    ASSERT_EQ(main_source(), u"// scan\nCALL Pump;\n"_s);

    // Renamed: the linked routine follows and so does Main's CALL.
    lad.set(u"name"_s, Value(u"Mixer Line"_s));
    EXPECT_EQ(sync(lad).status, ok_status(u"Mixer_Line"_s));
    EXPECT_EQ(main_source(), u"// scan\nCALL Mixer_Line;\n"_s);
    EXPECT_EQ(routines_.size(), 2);
    expect_coil_follows();

    // Renamed in the Logic Editor and its bindings edited: undone.
    Dict link = *linked(lad);
    link.set(u"name"_s, Value(u"Renamed"_s));
    link.set(u"var_bindings"_s, Value(Dict{{u"Start"_s, Value(u"Elsewhere"_s)}}));
    sync(lad);
    EXPECT_EQ(str(Value(link), u"name"), u"Mixer_Line"_s);
    EXPECT_EQ(str(dict_of(Value(link), u"var_bindings").get(u"Start"), {}), QString());
    expect_coil_follows();

    // Deleted in the Logic Editor with its CALL: recreated, CALL added again.
    routines_.remove_at(1);
    Dict(routines_[0].as_dict()).set(u"source"_s, Value(u"// scan\n"_s));
    routines_.insert(1, st_routine(3, u"Other"_s, u""_s));
    EXPECT_EQ(sync(lad).status, ok_status(u"Mixer_Line"_s));
    EXPECT_EQ(integer(Value(lad), u"linked_routine_id"), 2);
    EXPECT_EQ(main_source(), u"// scan\nCALL Mixer_Line;\n"_s);
    expect_coil_follows();

    // The last rung deleted: the routine is written empty and drives nothing.
    EXPECT_EQ(scan(true, false), "True");
    list_of(Value(lad), u"rungs").clear();
    const LadderSyncOutcome out = sync(lad);
    EXPECT_EQ(out.status, NO_RUNGS);
    // ok and wrote are independent: with no rungs the result is no success, but the routine's old
    // text had to be replaced, so something was written.
    EXPECT_FALSE(out.ok);
    EXPECT_TRUE(out.wrote);
    EXPECT_TRUE(dict_of(Value(*linked(lad)), u"var_bindings").empty());
    EXPECT_FALSE(str(Value(*linked(lad)), u"source").contains(u"Motor"_s));
    store_.values.insert(u"Motor"_s, Value(false));
    EXPECT_EQ(scan(true, false), "False");
    EXPECT_EQ(hmi::LadderSync(lad, routines_, udts_).generated_view().name, u"Mixer_Line"_s);
    // Opened again without rungs: it is empty already, nothing is written.
    const QString empty = str(Value(*linked(lad)), u"source");
    const LadderSyncOutcome again = sync(lad);
    EXPECT_EQ(again.status, NO_RUNGS);
    EXPECT_FALSE(again.wrote);
    EXPECT_EQ(str(Value(*linked(lad)), u"source"), empty);
    // A rename while empty still changes the routine.
    lad.set(u"name"_s, Value(u"Mixer"_s));
    EXPECT_TRUE(sync(lad).wrote);
    EXPECT_EQ(main_source(), u"// scan\nCALL Mixer;\n"_s);
}

// Renamed to a name Main already calls: the old CALL is renamed where it
// stands, not removed (the other call may run only under a condition).
TEST_F(LadderSync, RenameOntoACallMainRenamesTheCallWhereItStands)
{
    // Main calls Mixer before any routine of that name exists. The ladder named Pump then adds its
    // own CALL behind it.
    routines_.append(st_routine(1, u"Main"_s, u"CALL Mixer;\n"_s, true));
    Dict lad = ladder(u"Pump"_s, {start_stop_rung()});
    sync(lad);
    ASSERT_EQ(main_source(), u"CALL Mixer;\nCALL Pump;\n"_s);
    lad.set(u"name"_s, Value(u"Mixer"_s));
    EXPECT_EQ(sync(lad).status, ok_status(u"Mixer"_s));
    // Two equal lines are the expected result: the first CALL stood there before, the second is
    // the renamed one in its old place.
    EXPECT_EQ(main_source(), u"CALL Mixer;\nCALL Mixer;\n"_s);
    expect_coil_follows();
}

TEST_F(LadderSync, AxisRefRegisteredOnce)
{
    const Value move = motion(u"MC_Power"_s, u"Pwr1"_s, u"Axis1"_s);
    const QString axis_ref = logic::stdlib::axis_ref_udt_source();
    // The data type is recognised by what its source declares, without regard to case, and not by
    // the record's name: "Mine" declares Axis_Ref and counts, while a record named AXIS_REF
    // without a body does not. The broken one stays, so the list grows from one to two and the
    // added type gets id 2.
    const struct Case {
        const char* what;
        List udts;
        qsizetype expected_count;
        std::int64_t added_id;  // 0: nothing added
    } cases[] = {
        {"none yet", List(), 1, 1},
        {"a broken one is skipped",
         List{Value(Dict{{u"udt_id"_s, Value(1)}, {u"name"_s, Value(u"AXIS_REF"_s)}, {u"source"_s, Value(u"TYPE AXIS_REF"_s)}})},
         2, 2},
        {"the project's own in other letters",
         List{Value(Dict{{u"udt_id"_s, Value(4)},
                         {u"name"_s, Value(u"Mine"_s)},
                         {u"source"_s, Value(u"TYPE Axis_Ref :\nSTRUCT\n    ControlWord : INT;\nEND_STRUCT\nEND_TYPE\n"_s)}})},
         1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        routines_ = List();
        // The copy keeps types added by the synchronisation out of the case table.
        udts_ = c.udts.deep_copy();
        Dict lad = ladder(u"Axes"_s, {rung({}, Value(), {move})});
        // Run twice, as the second pass must find the type added by the first and add no other.
        sync(lad);
        sync(lad);
        ASSERT_EQ(udts_.size(), c.expected_count);
        if (c.added_id) {
            const Value added = udts_[udts_.size() - 1];
            EXPECT_EQ(integer(added, u"udt_id"), c.added_id);
            EXPECT_EQ(str(added, u"name"), u"AXIS_REF"_s);
            EXPECT_EQ(str(added, u"source"), axis_ref);
        }
    }
}

TEST_F(LadderSync, ParseErrorIsWrittenWithItsLine)
{
    routines_.append(st_routine(1, u"Main"_s, u""_s, true));
    // An assignment without a right-hand side passes through the generator as raw text, so it is
    // the parser that rejects it. The faulty text is still stored in the routine, where the line
    // number in the status can be looked up.
    Dict lad = ladder(u"Broken"_s, {rung({}, Value(), {raw_st(u"Motor := ;"_s)})});
    const LadderSyncOutcome out = sync(lad);
    EXPECT_TRUE(out.status.startsWith(u"\u26a0 Generated ST has an error: "_s)) << out.status.toStdString();
    EXPECT_TRUE(out.status.contains(QRegularExpression(u" \\(line \\d+\\)$"_s))) << out.status.toStdString();
    EXPECT_FALSE(out.ok);
    EXPECT_TRUE(out.wrote);
    EXPECT_TRUE(str(Value(*linked(lad)), u"source").contains(u"Motor := ;"_s));
}

// A rung on tags the project does not have is still synchronised, but the
// status names them and does not read as success; once they exist it does.
TEST_F(LadderSync, TagsThatDoNotExistAreNamedAndTheStatusIsNoSuccess)
{
    tags_ = bool_tags({u"Start"});
    // The rung names Start, Stop and the coil MB1.Delay_Done. Only Start exists, which leaves the
    // two names in the status, listed in the order in which the rung uses them.
    Dict lad = ladder(u"Mixer"_s, {start_stop_rung(u"MB1.Delay_Done"_s)});
    LadderSyncOutcome out = sync(lad);
    EXPECT_EQ(out.status, u"\u26a0 Synced to Logic Editor routine \"Mixer\", but 2 tags do not exist in the project: "
                          "Stop, MB1.Delay_Done"_s);
    EXPECT_FALSE(out.ok);
    EXPECT_TRUE(out.wrote);
    ASSERT_TRUE(linked(lad));
    tags_ = bool_tags({u"Start", u"Stop", u"MB1.Delay_Done"});
    out = sync(lad);
    EXPECT_EQ(out.status, ok_status(u"Mixer"_s));
    EXPECT_TRUE(out.ok);
    // Past five names the rest are counted.
    tags_ = List();
    // The first rung gives three missing names and this one A, B, C and D, seven in all. Five are
    // written out and the last two, C and D, become "2 more".
    list_of(Value(lad), u"rungs").append(rung({}, series({xic(u"A"_s), xic(u"B"_s), xic(u"C"_s)}), {coil(u"OTE"_s, u"D"_s)}));
    EXPECT_EQ(sync(lad).status, u"\u26a0 Synced to Logic Editor routine \"Mixer\", but 7 tags do not exist in the "
                                "project: Start, Stop, MB1.Delay_Done, A, B, \u2026 (2 more)"_s);
}

TEST_F(LadderSync, KnownTagTypesFromTheTagSource)
{
    // Covers irregular tag records: of two tags named Level the later one decides, so the type is
    // REAL; Flag has no data type and is declared BOOL; the record without a name must not disturb
    // the synchronisation.
    tags_ = List{Value(Dict{{u"name"_s, Value(u"Level"_s)}, {u"data_type"_s, Value(u"INT"_s)}}),
                 Value(Dict{{u"name"_s, Value(u"Level"_s)}, {u"data_type"_s, Value(u"REAL"_s)}}),
                 Value(Dict{{u"name"_s, Value(u"Flag"_s)}}), Value(Dict{{u"data_type"_s, Value(u"INT"_s)}})};
    Dict lad = ladder(u"Types"_s, {rung({}, series({compare(u"Level"_s, u">"_s, u"1.5"_s), xic(u"Flag"_s)}),
                                              {coil(u"OTE"_s, u"Motor"_s)})});
    sync(lad);
    const QString source = str(Value(*linked(lad)), u"source");
    EXPECT_TRUE(source.contains(u"Level : REAL;"_s)) << source.toStdString();
    EXPECT_TRUE(source.contains(u"Flag : BOOL;"_s)) << source.toStdString();
}

}  // namespace
}  // namespace hmi::test
