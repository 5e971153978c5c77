// Numbered tag tables: both layouts, their shared types, the array hint that
// binds a table in a routine, and the refusals in their order.
#include "plant_project.h"

#include "core/record.h"

#include <gtest/gtest.h>

namespace hmi::ai_workspace::test {
namespace {

// The second member has no description and gives its type in lower case, so one table covers a
// filled and a bare entry. In the first, {n} is replaced by the group's number in a tag's
// description: group 1 gets "Operation 1 name".
List recipe_members()
{
    return List{Dict{{QStringLiteral("name"), QStringLiteral("Name")},
                     {QStringLiteral("data_type"), QStringLiteral("STRING")},
                     {QStringLiteral("description"), QStringLiteral("Operation {n} name")}},
                Dict{{QStringLiteral("name"), QStringLiteral("Time")}, {QStringLiteral("data_type"), QStringLiteral("dint")}}};
}

TEST(WorkspaceTagTable, GroupsShareOneTypeAndTheHintBindsTheTableInARoutine)
{
    Workspace ws(plant_record());
    const Dict out = ws.add_tag_table(QStringLiteral("groups"), 3, QString(), QStringLiteral("Recipe_Op"),
                                      recipe_members());
    EXPECT_EQ(out.keys(), (QStringList{"added", "table", "st_hint"}));
    EXPECT_EQ(out.get(u"added"), Value(6));
    EXPECT_EQ(out.get(u"table").as_string(), QStringLiteral("Recipe_Op_01..03 (RECIPE_OP_UDT)"));
    EXPECT_EQ(out.get(u"st_hint").as_string(),
              QStringLiteral("VAR_IN_OUT X : ARRAY[1..3] OF RECIPE_OP_UDT; END_VAR with bindings {'X': 'Recipe_Op_*'}"));
    EXPECT_EQ(ws.changes.last(), QStringLiteral("added tag table Recipe_Op_01..03 (RECIPE_OP_UDT): 6 tags"));

    const Value def = ws.udt_def(u"RECIPE_OP_UDT");
    ASSERT_TRUE(def.is_dict());
    // One source text serves three groups and cannot hold a group's number, so {n} becomes a bare
    // n here, while the tags themselves get 1, 2 and 3. The type given as dint comes out as DINT.
    EXPECT_EQ(str(def, u"source"), QStringLiteral("TYPE RECIPE_OP_UDT :\nSTRUCT\n    Name : STRING;  // Operation n "
                                                  "name\n    Time : DINT;\nEND_STRUCT\nEND_TYPE"));
    // The plant's STATUS_UDT has id 3, and a new type takes the highest id plus one, which gives
    // 4.
    EXPECT_EQ(integer(def, u"udt_id"), 4);
    const Value first = tag_of(ws, QStringLiteral("Recipe_Op_01.Name"));
    EXPECT_EQ(first.as_dict().keys(),
              (QStringList{"name", "data_type", "description", "plc_address", "array_dim", "initial_value",
                           "retentive", "udt_type", "udt_instance", "udt_base_address"}));
    EXPECT_EQ(str(first, u"description"), QStringLiteral("Operation 1 name"));
    EXPECT_EQ(str(tag_of(ws, QStringLiteral("Recipe_Op_03.Time")), u"data_type"), QStringLiteral("DINT"));
    EXPECT_TRUE(flag(first, u"retentive"));
    EXPECT_TRUE(ws.check_invariants().isEmpty()) << ws.check_invariants().join(u'\n').toStdString();

    // The hint, used as it says, compiles in the real engine.
    ws.write_routine(QStringLiteral("Recipe_Use"),
                     QStringLiteral("VAR_IN_OUT\n    X : ARRAY[1..3] OF RECIPE_OP_UDT;\nEND_VAR\n"
                                    "X[3].Time := X[1].Time + X[2].Time;\n"),
                     QStringLiteral("Output_Program"), Dict{{QStringLiteral("X"), QStringLiteral("Recipe_Op_*")}});
    // The single binding for X is stored expanded to its elements. The index 3 in the routine
    // becomes the padded 03 in the tag name.
    EXPECT_EQ(str(ws.routine(QStringLiteral("Recipe_Use")).get(u"var_bindings"), u"X[3].Time"),
              QStringLiteral("Recipe_Op_03.Time"));

    // The same table again reuses the type, then meets its own first tag.
    const qsizetype defs = list_of(ws.p, u"logic_udt_defs").size();
    // The members match those of RECIPE_OP_UDT, so the type check lets the call through and the
    // refusal comes from the first tag of the table.
    expect_refused_unchanged(
        ws, [&] { ws.add_tag_table(QStringLiteral("groups"), 3, QString(), QStringLiteral("Recipe_Op"), recipe_members()); },
        QStringLiteral("Tag Recipe_Op_01.Name already exists."));
    EXPECT_EQ(list_of(ws.p, u"logic_udt_defs").size(), defs);
}

TEST(WorkspaceTagTable, MembersAreNumberedInOneGroupOfItsOwnType)
{
    Workspace ws(plant_record());
    // Numbering starts at 98, so three tags run to 100. That number is written in full, although
    // the names before it have two digits.
    const Dict out = ws.add_tag_table(QStringLiteral("members"), 3, QString(), QString(), Value(),
                                      QStringLiteral("Auto_Sequence_Settings_Time"), QStringLiteral("Op"),
                                      QStringLiteral("dint"), QStringLiteral("Delay {n}"), false, 0, 98, 2);
    EXPECT_EQ(out.get(u"table").as_string(), QStringLiteral("Auto_Sequence_Settings_Time.Op_98..100"));
    // The bounds follow the tags' own numbers, 98 to 100 and not 1 to 3, so an index in the
    // routine equals the number in the tag name. The members are plain DINT values, so the hint
    // names that type and not the group's.
    EXPECT_EQ(out.get(u"st_hint").as_string(),
              QStringLiteral("VAR_IN_OUT X : ARRAY[98..100] OF DINT; END_VAR with bindings "
                             "{'X': 'Auto_Sequence_Settings_Time.Op_*'}"));
    const Value last = tag_of(ws, QStringLiteral("Auto_Sequence_Settings_Time.Op_100"));
    EXPECT_EQ(str(last, u"description"), QStringLiteral("Delay 100"));
    EXPECT_EQ(str(last, u"initial_value"), QStringLiteral("0"));
    EXPECT_FALSE(flag(last, u"retentive", true));
    // Without a type name, the group's own name plus _UDT is used with its letter case kept. The
    // groups layout differs: it turns Recipe_Op into RECIPE_OP_UDT.
    EXPECT_EQ(str(last, u"udt_type"), QStringLiteral("Auto_Sequence_Settings_Time_UDT"));
    EXPECT_TRUE(ws.check_invariants().isEmpty()) << ws.check_invariants().join(u'\n').toStdString();

    // Two new groups of the same shape share one type when asked to.
    for (const char* g : {"Fill_Time", "Mix_Time"})
        ws.add_tag_table(QStringLiteral("members"), 2, QStringLiteral("TIMES_UDT"), QString(), Value(),
                         QString::fromUtf8(g), QStringLiteral("Op"), QStringLiteral("REAL"), QString(), true, 1.5);
    // Mix_Time comes second and finds TIMES_UDT already defined. Its members Op_01 and Op_02 of
    // type REAL match, so it joins that type instead of being refused.
    EXPECT_EQ(str(tag_of(ws, QStringLiteral("Mix_Time.Op_02")), u"udt_type"), QStringLiteral("TIMES_UDT"));
    EXPECT_EQ(str(tag_of(ws, QStringLiteral("Mix_Time.Op_02")), u"initial_value"), QStringLiteral("1.5"));
    EXPECT_TRUE(ws.check_invariants().isEmpty()) << ws.check_invariants().join(u'\n').toStdString();
    expect_refused_unchanged(
        ws,
        [&] {
            // Three members need Op_01 to Op_03, but TIMES_UDT holds two. Widening the type for
            // this group would change Fill_Time and Mix_Time as well.
            ws.add_tag_table(QStringLiteral("members"), 3, QStringLiteral("TIMES_UDT"), QString(), Value(),
                             QStringLiteral("Dose_Time"), QStringLiteral("Op"), QStringLiteral("REAL"));
        },
        QStringLiteral("UDT type TIMES_UDT already exists with other members -- pick a new udt_type."));
}

TEST(WorkspaceTagTable, RefusalsInTheirOrderChangeNothing)
{
    const QString types = QStringLiteral("('BOOL', 'INT', 'DINT', 'REAL', 'LREAL', 'STRING')");
    // The field prefix_or_group goes to the group prefix or to the group, depending on the layout,
    // so it serves both kinds of case. An empty data_type stands for DINT.
    struct Case {
        const char* layout;
        Value count;
        QString prefix_or_group;
        Value members;
        QString data_type;
        QString message;
    };
    const List bad_member{Dict{{QStringLiteral("name"), QStringLiteral("Op-1")}, {QStringLiteral("initial"), true}}};
    const List twice{Dict{{QStringLiteral("name"), QStringLiteral("A")}}, Dict{{QStringLiteral("name"), QStringLiteral("A")}}};
    // The order of the checks shows where a case is wrong in two ways: the first has a count of 0
    // and the layout Groups, and the count is what gets reported. With a valid count of 2 the same
    // layout is refused, so layout names must match in letter case. The STATUS case has valid
    // members and fails later, because the derived name STATUS_UDT is already in the plant with
    // other members.
    const std::vector<Case> cases{
        {"Groups", 0, QStringLiteral("T"), recipe_members(), QString(), QStringLiteral("count must be 1..200.")},
        {"groups", 201, QStringLiteral("T"), recipe_members(), QString(), QStringLiteral("count must be 1..200.")},
        {"Groups", 2, QStringLiteral("T"), recipe_members(), QString(),
         QStringLiteral("layout must be 'groups' or 'members'.")},
        {"groups", 2, QStringLiteral("1st"), recipe_members(), QString(),
         QStringLiteral("layout 'groups' needs group_prefix (identifier) and members [{name, data_type}].")},
        {"groups", 2, QStringLiteral("T"), List(), QString(),
         QStringLiteral("layout 'groups' needs group_prefix (identifier) and members [{name, data_type}].")},
        {"groups", 2, QStringLiteral("T"), bad_member, QString(),
         QStringLiteral("Bad member {'name': 'Op-1', 'initial': True}: name must be an identifier, data_type one of ")
             + types + u'.'},
        {"groups", 2, QStringLiteral("T"), twice, QString(), QStringLiteral("Member A is given twice.")},
        {"groups", 2, QStringLiteral("STATUS"), List{Dict{{QStringLiteral("name"), QStringLiteral("X")}}}, QString(),
         QStringLiteral("UDT type STATUS_UDT already exists with other members -- pick a new udt_type.")},
        {"members", 2, QStringLiteral("A.B"), Value(), QString(),
         QStringLiteral("layout 'members' needs group and member_prefix (identifiers).")},
        {"members", 2, QStringLiteral("INPUTS"), Value(), QString(),
         QStringLiteral("INPUTS is an I/O group (from the brief's I/O list).")},
        {"members", 2, QStringLiteral("Delays"), Value(), QStringLiteral("TIME"),
         QStringLiteral("data_type must be one of ") + types + u'.'},
    };
    // One workspace serves the whole table because a refused call must leave it as it was; a
    // change left behind by one case would reach the next.
    Workspace ws(plant_record());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message.toStdString());
        expect_refused_unchanged(
            ws,
            [&] {
                // The layout is lowered here just to choose the argument. The call itself gets the
                // text unchanged, so Groups still reaches the check with its capital.
                const bool groups = QString::fromUtf8(c.layout).toLower() == u"groups";
                // The member prefix is the valid Op throughout, so a refusal in the members layout
                // comes from the group or the data type.
                ws.add_tag_table(QString::fromUtf8(c.layout), c.count, QString(), groups ? c.prefix_or_group : QString(),
                                 c.members, groups ? QString() : c.prefix_or_group, QStringLiteral("Op"),
                                 c.data_type.isEmpty() ? QStringLiteral("DINT") : c.data_type);
            },
            c.message);
    }
    // A group whose type other groups share cannot take numbered members:
    // the table's tags go again.
    ws.add_tag_table(QStringLiteral("members"), 2, QStringLiteral("PAIR_UDT"), QString(), Value(), QStringLiteral("P1"));
    // This second group is what makes PAIR_UDT shared. With P1 alone, the type could have grown
    // together with its one group.
    ws.add_tag_table(QStringLiteral("members"), 2, QStringLiteral("PAIR_UDT"), QString(), Value(), QStringLiteral("P2"));
    expect_refused_prefix(
        ws,
        [&] {
            ws.add_tag_table(QStringLiteral("members"), 1, QString(), QString(), Value(), QStringLiteral("P1"),
                             QStringLiteral("Extra"));
        },
        QStringLiteral("Group P1 uses the shared type PAIR_UDT"));
}

}  // namespace
}  // namespace hmi::ai_workspace::test
