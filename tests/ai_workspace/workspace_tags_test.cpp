// Tag creation and the group types it keeps: every dotted group is an
// instance of a type whose members are the group's tags.
#include "plant_project.h"

#include "core/record.h"

#include <gtest/gtest.h>

namespace hmi::ai_workspace::test {
namespace {

// A null type leaves the key out instead of writing null, so callers can test the default for a
// tag without data_type, which is BOOL.
Dict rec(const QString& name, const Value& type = Value())
{
    Dict r{{QStringLiteral("name"), name}};
    if (!type.is_null())
        r.set(QStringLiteral("data_type"), type);
    return r;
}

// Numbered groups Auto_Sequence_Op_01..03 sharing one type, as a tag table makes them.
void add_shared_table(Workspace& ws)
{
    for (int n = 1; n <= 3; ++n) {
        const QString group = QStringLiteral("Auto_Sequence_Op_0%1").arg(n);
        // The records go straight into the project and not through add_tags, which gives a new
        // group a type of its own and so would not put three groups on one type. No line is added
        // to the list of changes either.
        list_of(ws.p, u"tags").append(Dict{{QStringLiteral("name"), group + QStringLiteral(".Time")},
                                           {QStringLiteral("data_type"), QStringLiteral("DINT")},
                                           {QStringLiteral("udt_type"), QStringLiteral("OPERATION_UDT")},
                                           {QStringLiteral("udt_instance"), group},
                                           {QStringLiteral("udt_base_address"), group}});
    }
    // The id 9 leaves a gap after the plant's 3, so a later test can tell the highest id plus one,
    // 10, from the first free id, 4.
    list_of(ws.p, u"logic_udt_defs")
        .append(Dict{{QStringLiteral("udt_id"), 9},
                     {QStringLiteral("name"), QStringLiteral("OPERATION_UDT")},
                     {QStringLiteral("source"), QStringLiteral("TYPE OPERATION_UDT :\nSTRUCT\n    Time : DINT;\nEND_STRUCT\nEND_TYPE")},
                     {QStringLiteral("descriptions"), Dict{{QStringLiteral("Time"), QString()}}}});
}

TEST(WorkspaceAddTags, RefusalsChangeNothing)
{
    struct Case {
        List tags;
        const char* message;
    };
    // A reserved word is refused on either side of the dot, and in lower case as well, as with
    // Mixer.end_if and function_block.Run. Where a good tag stands before the bad one, neither may
    // be added. Letter case counts for duplicates: run_hours differs from the plant's Run_Hours,
    // and it is the second run_hours in the same call that is refused.
    const Case cases[] = {
        {{rec(QStringLiteral("Mixer.Speed.Max"))},
         "Bad tag name 'Mixer.Speed.Max': use GROUP.Member or a plain identifier (letters, digits, _)."},
        // What the tag dialog refuses is refused with its reason.
        {{rec(QStringLiteral("1Mixer"))}, "Bad tag name '1Mixer': it must begin with a letter or _; choose another name."},
        {{rec(QStringLiteral("Mixer."))},
         "Bad tag name 'Mixer.': '.' and ':' must stand between two parts of the name; choose another name."},
        {{Dict()}, "Bad tag name '': the name is empty; choose another name."},
        {{rec(QStringLiteral("Line:Mixer"))},
         "Bad tag name 'Line:Mixer': use GROUP.Member or a plain identifier (letters, digits, _)."},
        // Names no routine can use, as the type and member dialogs refuse them.
        {{rec(QStringLiteral("IF"))}, "Bad tag name 'IF': IF is a reserved word of Structured Text; choose another name."},
        {{rec(QStringLiteral("Mixer.end_if"))},
         "Bad tag name 'Mixer.end_if': end_if is a reserved word of Structured Text; choose another name."},
        {{rec(QStringLiteral("Fine")), rec(QStringLiteral("STATUS.END_STRUCT"))},
         "Bad tag name 'STATUS.END_STRUCT': END_STRUCT is a reserved word of Structured Text; choose another name."},
        // Every keyword of the language, not only those of a type's body.
        {{rec(QStringLiteral("CALL"))}, "Bad tag name 'CALL': CALL is a reserved word of Structured Text; choose another name."},
        {{rec(QStringLiteral("VAR_INPUT"))},
         "Bad tag name 'VAR_INPUT': VAR_INPUT is a reserved word of Structured Text; choose another name."},
        {{rec(QStringLiteral("function_block.Run"))},
         "Bad tag name 'function_block.Run': function_block is a reserved word of Structured Text; choose another name."},
        {{rec(QStringLiteral("END_FUNCTION_BLOCK"))},
         "Bad tag name 'END_FUNCTION_BLOCK': END_FUNCTION_BLOCK is a reserved word of Structured Text; choose another "
         "name."},
        {{rec(QStringLiteral("Run_Hours"))}, "Tag Run_Hours already exists."},
        {{rec(QStringLiteral("run_hours")), rec(QStringLiteral("run_hours"))}, "Tag run_hours already exists."},
        {{rec(QStringLiteral("INPUTS.Start_PB"))}, "Tag INPUTS.Start_PB already exists."},
        {{rec(QStringLiteral("INPUTS.Reset_PB"))},
         "INPUTS.Reset_PB: I/O tags come from the brief's I/O list (each is tied to a device channel). Ask the user to add "
         "the I/O to the brief, or use your own group."},
        {{rec(QStringLiteral("SEQ_OUT.Valve"))},
         "SEQ_OUT.Valve: I/O tags come from the brief's I/O list (each is tied to a device channel). Ask the user to add "
         "the I/O to the brief, or use your own group."},
        {{rec(QStringLiteral("Mixer.Speed"), "REAL"), rec(QStringLiteral("Mixer.Delay"), "TIME")},
         "Mixer.Delay: data_type must be BOOL, INT, DINT, REAL, LREAL or STRING."},
        {{rec(QStringLiteral("Small"), "SINT")}, "Small: data_type must be BOOL, INT, DINT, REAL, LREAL or STRING."},
    };
    // INPUTS.Start_PB is reported as existing and not as I/O, so the duplicate check comes before
    // the one on I/O groups. SEQ_OUT is refused by its name alone, since the plant has no group
    // called that.
    for (const Case& c : cases) {
        Workspace ws(plant_record());
        expect_refused_unchanged(ws, [&] { ws.add_tags(c.tags); }, QString::fromUtf8(c.message));
    }
}

TEST(WorkspaceAddTags, NewGroupBecomesATypeInstance)
{
    Workspace ws(plant_record());
    // The name loses its outer spaces and the type is turned to upper case before they are stored.
    // INPUTS without a dot is a plain tag, so the rule that refuses new members in the I/O group
    // of that name does not apply.
    const QString result = ws.add_tags(
        {Dict{{QStringLiteral("name"), QStringLiteral("  Mixer.Speed ")},
              {QStringLiteral("data_type"), QStringLiteral("real")},
              {QStringLiteral("description"), QStringLiteral("Mixer speed\nin rpm")},
              {QStringLiteral("initial"), 1.5},
              {QStringLiteral("retentive"), true}},
         Dict{{QStringLiteral("name"), QStringLiteral("Mixer.Run")}, {QStringLiteral("initial"), false}},
         Dict{{QStringLiteral("name"), QStringLiteral("INPUTS")}, {QStringLiteral("initial"), 0}},
         Dict{{QStringLiteral("name"), QStringLiteral("Tiny")}, {QStringLiteral("data_type"), QStringLiteral("LREAL")},
              {QStringLiteral("initial"), 0.00001}},
         Dict{{QStringLiteral("name"), QStringLiteral("Blank")}, {QStringLiteral("initial"), QString()},
              {QStringLiteral("retentive"), QStringLiteral("yes")}}});
    EXPECT_EQ(result, QStringLiteral("Added 5 tags."));
    // One line covers the whole call. Its count takes in the three plain tags, but the names at
    // the end are groups, so INPUTS, Tiny and Blank do not appear.
    EXPECT_EQ(ws.changes, QStringList{QStringLiteral("added 5 tags in Mixer")});

    const Dict speed = tag_of(ws, QStringLiteral("Mixer.Speed")).as_dict();
    EXPECT_EQ(json_dump_compact(speed),
              QByteArray(R"j({"name":"Mixer.Speed","data_type":"REAL","description":"Mixer speed\nin rpm",)j"
                         R"j("plc_address":"Mixer.Speed","array_dim":1,"initial_value":"1.5","retentive":true,)j"
                         R"j("udt_type":"Mixer_UDT","udt_instance":"Mixer","udt_base_address":"Mixer"})j"));
    const Dict run = tag_of(ws, QStringLiteral("Mixer.Run")).as_dict();
    EXPECT_EQ(run.get(u"data_type"), Value("BOOL"));
    EXPECT_EQ(run.get(u"initial_value"), Value("False"));
    EXPECT_EQ(run.get(u"description"), Value(""));
    // Written false, so the tag database and the soft PLC's retention, which
    // read a missing key as retentive, read it as this list does.
    EXPECT_EQ(run.get(u"retentive"), Value(false));
    // The number 0 stays 0 even though the tag is a BOOL, while Mixer.Run got False: the text
    // follows the kind of value passed in, not the data type.
    EXPECT_EQ(tag_of(ws, QStringLiteral("INPUTS")).as_dict().get(u"initial_value"), Value("0"));
    EXPECT_EQ(tag_of(ws, QStringLiteral("Tiny")).as_dict().get(u"initial_value"), Value("1e-05"));
    EXPECT_EQ(tag_of(ws, QStringLiteral("Blank")).as_dict().get(u"initial_value"), Value(""));
    EXPECT_EQ(tag_of(ws, QStringLiteral("Blank")).as_dict().get(u"retentive"), Value(true));

    const Dict type = ws.udt_def(u"Mixer_UDT").as_dict();
    EXPECT_EQ(type.get(u"udt_id"), Value(4));
    // The line break in the description turns into a space, because a // comment ends with its
    // line. The words after the break would otherwise stand as code inside the STRUCT and break
    // the compile.
    EXPECT_EQ(type.get(u"source"),
              Value("TYPE Mixer_UDT :\nSTRUCT\n    Speed : REAL;  // Mixer speed in rpm\n    Run : BOOL;\nEND_STRUCT\nEND_TYPE"));
    // The descriptions stored next to the source keep the text with its line break. A member
    // without a description still has an entry, an empty one.
    EXPECT_EQ(json_dump_compact(type.get(u"descriptions")), QByteArray(R"j({"Speed":"Mixer speed\nin rpm","Run":""})j"));
    EXPECT_EQ(ws.check_invariants(), QStringList());
    EXPECT_EQ(ws.list_tags(QStringLiteral("Mixer"))[1], QStringLiteral("Mixer.Run : BOOL"));
}

TEST(WorkspaceAddTags, EmptyCallAndPlainTagsTouchNoGroup)
{
    Workspace ws(plant_record());
    EXPECT_EQ(ws.add_tags(List()), QStringLiteral("Added 0 tags."));
    // STATUS is an existing group and here also a plain tag. Without a dot the name has no member
    // part, so STATUS_UDT must keep its three members.
    EXPECT_EQ(ws.add_tags({rec(QStringLiteral("STATUS"))}), QStringLiteral("Added 1 tags."));
    EXPECT_EQ(ws.changes, (QStringList{QStringLiteral("added 0 tags"), QStringLiteral("added 1 tags")}));
    EXPECT_EQ(ws.udt_def(u"STATUS_UDT").as_dict().get(u"descriptions").as_dict().size(), 3);
}

TEST(WorkspaceAddTags, ExistingGroupKeepsItsTypeAndGetsAllMembers)
{
    Workspace ws(plant_record());
    const Value before = ws.udt_def(u"STATUS_UDT");
    ws.add_tags({rec(QStringLiteral("STATUS.Ready")), rec(QStringLiteral("Pump.Extra"), "INT")});
    const Dict type = ws.udt_def(u"STATUS_UDT").as_dict();
    // Identity is compared, not content: the definition is edited in place. Swapping it for a new
    // object would leave a holder of the old one with stale members.
    EXPECT_TRUE(type.same_object(before.as_dict()));
    EXPECT_EQ(type.get(u"udt_id"), Value(3));
    EXPECT_EQ(type.get(u"source"),
              Value("TYPE STATUS_UDT :\nSTRUCT\n    Auto_Mode : BOOL;  // AUTO mode selected\n    Man_Mode : BOOL;\n"
                    "    Any_Alarm : BOOL;\n    Ready : BOOL;\nEND_STRUCT\nEND_TYPE"));
    // The groups are sorted by name and not listed as passed: STATUS came first in the call, but
    // Pump is named first.
    EXPECT_EQ(ws.changes, QStringList{QStringLiteral("added 2 tags in Pump, STATUS")});
    // The device's own tag named like the new group is neither a member nor touched.
    const Dict speed = tag_of(ws, QStringLiteral("Pump.Speed")).as_dict();
    EXPECT_FALSE(speed.contains(u"udt_type"));
    EXPECT_EQ(speed.get(u"plc_address"), Value("HR:40001"));
    // The type is built from the group's tags without a device, so Pump.Speed is missing and Extra
    // stands alone.
    EXPECT_EQ(ws.udt_def(u"Pump_UDT").as_dict().get(u"source"),
              Value("TYPE Pump_UDT :\nSTRUCT\n    Extra : INT;\nEND_STRUCT\nEND_TYPE"));
    EXPECT_EQ(ws.check_invariants(), QStringList());
}

TEST(WorkspaceAddTags, SharedTypeAndAMemberTypeNotYetDefined)
{
    Workspace ws(plant_record());
    add_shared_table(ws);
    // Line.Speed is fine by itself, but it must not stay behind when the second tag is refused. A
    // new member in OPERATION_UDT would also appear in groups 02 and 03, which have no such tag.
    // The message names those two and leaves out the group itself.
    expect_refused_unchanged(
        ws, [&] { ws.add_tags({rec(QStringLiteral("Line.Speed")), rec(QStringLiteral("Auto_Sequence_Op_01.Extra"))}); },
        QStringLiteral("Group Auto_Sequence_Op_01 uses the shared type OPERATION_UDT (also used by Auto_Sequence_Op_02, "
                       "Auto_Sequence_Op_03); add new members to a new group instead."));

    list_of(ws.p, u"tags").append(Dict{{QStringLiteral("name"), QStringLiteral("Tank.Level")},
                                       {QStringLiteral("data_type"), QStringLiteral("REAL")},
                                       {QStringLiteral("udt_type"), QStringLiteral("TANK_T")},
                                       {QStringLiteral("udt_instance"), QStringLiteral("Tank")}});
    // Tank.Level names a type that has no definition yet. It is now made from both tags of the
    // group, under the name TANK_T that Level carries and not the derived Tank_UDT. Its id is 10,
    // one above the 9 of the shared table.
    ws.add_tags({rec(QStringLiteral("Tank.High"))});
    EXPECT_EQ(str(ws.udt_def(u"TANK_T"), u"source"),
              QStringLiteral("TYPE TANK_T :\nSTRUCT\n    Level : REAL;\n    High : BOOL;\nEND_STRUCT\nEND_TYPE"));
    EXPECT_EQ(ws.udt_def(u"TANK_T").as_dict().get(u"udt_id"), Value(10));
    EXPECT_TRUE(ws.udt_def(u"Tank_UDT").is_null());
}

TEST(WorkspaceAddTags, RefusedWhenTheNewTypeBreaksTheLogic)
{
    // A member name the front end does not read makes a type that does not
    // compile, and with it every routine that declares STATUS : STATUS_UDT.
    // (A reserved word is refused before, as a bad name.)
    for (const QString& name : {QStringLiteral("STATUS.Gr\u00f6\u00dfe")}) {
        Workspace ws(plant_record());
        // The name passes the check on names, so the refusal comes from the compile, once the tags
        // are in. The message goes on with the compile errors, so just its start is fixed here and
        // the whole text is returned for the next check.
        const QString message =
            expect_refused_prefix(ws, [&] { ws.add_tags({rec(QStringLiteral("Fine")), rec(name)}); },
                                  QStringLiteral("The logic does not compile with these tags (not saved): "));
        EXPECT_TRUE(message.contains(QStringLiteral("STATUS_UDT"))) << message.toStdString();
        // An empty list shows that the type is back to its former members; a bad one left in
        // STATUS_UDT would go on failing.
        EXPECT_EQ(ws.compile_errors(), QStringList());
    }
}

}  // namespace
}  // namespace hmi::ai_workspace::test
