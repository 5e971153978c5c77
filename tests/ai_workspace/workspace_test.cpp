// The workspace object: construction, look-ups, compile check, result JSON,
// the project summary and the read-only queries, on the plant project.
#include "plant_project.h"

#include "core/record.h"
#include "project/widget_records.h"

#include <gtest/gtest.h>

namespace hmi::ai_workspace::test {
namespace {

// The device_id key is written just when a device is given, because its presence marks a tag as
// belonging to a device, and such tags are left out of the groups.
Dict tag(const QString& name, const QString& type, const QString& device = QString())
{
    Dict t{{QStringLiteral("name"), name}, {QStringLiteral("data_type"), type}};
    if (!device.isEmpty())
        t.set(QStringLiteral("device_id"), device);
    return t;
}

TEST(WorkspaceObject, CopiesTheProjectAndStartsEmpty)
{
    const Dict project = plant_record();
    // The project is kept as text because Dict values can share their contents: a second Dict
    // could change along with the first and hide the difference.
    const QString original = json_dump_string(Value(project), 1);
    Workspace ws(project);
    // The two edits reach different depths, a list and a field inside a routine record, so a copy
    // of just the outer level would be caught.
    list_of(ws.p, u"tags").append(tag(QStringLiteral("New"), QStringLiteral("BOOL")));
    ws.routine(QStringLiteral("Main")).set(QStringLiteral("source"), QString());
    EXPECT_EQ(json_dump_string(Value(project), 1), original);
    EXPECT_TRUE(ws.brief.empty());
    EXPECT_TRUE(ws.todo.empty());
    EXPECT_FALSE(ws.renderer);
    EXPECT_TRUE(ws.brief_dir.isEmpty());
    EXPECT_TRUE(ws.changes.isEmpty());

    const Workspace listed(project, Dict(), {QStringLiteral("Screens"), QStringLiteral("Alarms")});
    ASSERT_EQ(listed.todo.size(), 2);
    EXPECT_EQ(listed.todo[1], Value(Dict{{QStringLiteral("text"), QStringLiteral("Alarms")},
                                         {QStringLiteral("done"), false},
                                         {QStringLiteral("note"), QString()}}));
    // The records for reading differ from the stored ones: an index counting from 0 is added in
    // front, and done moves ahead of text.
    EXPECT_EQ(listed.get_todo()[0].as_dict().keys(),
              (QStringList{QStringLiteral("index"), QStringLiteral("done"), QStringLiteral("text"), QStringLiteral("note")}));
    EXPECT_EQ(listed.get_todo()[1].as_dict().get(u"index"), Value(1));
}

TEST(WorkspaceLookups, TagExists)
{
    const Workspace ws(plant_record());
    struct Case {
        const char* name;
        bool exists;
    };
    // Some names count as existing without being in the tag list: the empty name, names that begin
    // with an underscore or with "System.", and names ending in .Connected or .Reconnect, even for
    // a device the project does not have. Other names must match a tag exactly, including letter
    // case. Systemx fails because the dot is part of the prefix.
    const Case cases[] = {
        {"", true},
        {"_Sec", true},
        {"_anything", true},
        {"System.Clock", true},
        {"Nowhere.Connected", true},
        {"Nowhere.Reconnect", true},
        {"INPUTS.Start_PB", true},
        {"Pump.Speed", true},
        {"inputs.start_pb", false},
        {"INPUTS.Missing", false},
        {"Systemx", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ws.tag_exists(QString::fromUtf8(c.name)), c.exists) << c.name;
}

TEST(WorkspaceLookups, GroupsTypesAndDevicePrefixes)
{
    Dict project = plant_record();
    // Line.Motor.Speed has two dots to show that the group ends at the first one. Robot.Arm has a
    // device and so forms no group, and Twice appears with two types.
    List tags{tag(QStringLiteral("Plain"), QStringLiteral("INT")),
              tag(QStringLiteral("Line.Motor.Speed"), QStringLiteral("REAL")),
              tag(QStringLiteral("Line.Run"), QStringLiteral("BOOL")),
              tag(QStringLiteral("Robot.Arm"), QStringLiteral("INT"), QStringLiteral("dev_1")),
              tag(QStringLiteral("Twice"), QStringLiteral("INT")),
              tag(QStringLiteral("Twice"), QStringLiteral("DINT"))};
    Dict a = tag(QStringLiteral("T.A"), QStringLiteral("BOOL"));
    a.set(QStringLiteral("udt_type"), QStringLiteral("FIRST_UDT"));
    a.set(QStringLiteral("udt_instance"), QStringLiteral("T"));
    Dict b = tag(QStringLiteral("T.B"), QStringLiteral("BOOL"));
    b.set(QStringLiteral("udt_type"), QStringLiteral("SECOND_UDT"));
    b.set(QStringLiteral("udt_instance"), QStringLiteral("T"));
    tags.append(a);
    tags.append(b);
    project.set(QStringLiteral("tags"), tags);
    // In the first name the run of space, slash and space becomes a single underscore. The second
    // name leaves nothing usable and falls back to Device.
    project.set(QStringLiteral("device_io_modules"),
                List{Dict{{QStringLiteral("name"), QStringLiteral("Line 1 / Filler")}},
                     Dict{{QStringLiteral("name"), QStringLiteral(" // ")}}});
    const Workspace ws(project);

    const Dict groups = ws.groups();
    EXPECT_EQ(groups.keys(), (QStringList{QStringLiteral("Line"), QStringLiteral("T")}));
    EXPECT_EQ(groups.get(u"Line"), Value(List{List{QStringLiteral("Motor.Speed"), QStringLiteral("REAL")},
                                              List{QStringLiteral("Run"), QStringLiteral("BOOL")}}));
    // Line is missing because its tags carry no udt_type. The two members of T disagree, and the
    // first in the list decides.
    EXPECT_EQ(ws.udt_types(), Value(Dict{{QStringLiteral("T"), QStringLiteral("FIRST_UDT")}}));
    EXPECT_EQ(ws.device_prefixes().keys(), (QStringList{QStringLiteral("Line_1_Filler"), QStringLiteral("Device")}));
    // The later record wins for a repeated name, but the key stays where it first appeared: Plain,
    // the two Line tags and Robot.Arm take positions 0 to 3, so Twice has 4.
    EXPECT_EQ(str(ws.tags().get(u"Twice"), u"data_type"), QStringLiteral("DINT"));
    EXPECT_EQ(ws.tags().keys().indexOf(QStringLiteral("Twice")), 4);

    project.remove(u"device_io_modules");
    EXPECT_TRUE(Workspace(project).device_prefixes().empty());
}

TEST(WorkspaceLookups, RoutinesExactScreensWithoutCase)
{
    Workspace ws(plant_record());
    EXPECT_EQ(str(ws.routine(QStringLiteral("Alarms")), u"name"), QStringLiteral("Alarms"));
    expect_refused_unchanged(ws, [&] { ws.routine(QStringLiteral("alarms")); },
                             QStringLiteral("No routine alarms. Routines: Main, SHUTDOWN, Alarms, Output_Program, STARTUP"));
    EXPECT_EQ(str(ws.screen(QStringLiteral("oVeRvIeW")), u"name"), QStringLiteral("Overview"));
    expect_refused_unchanged(ws, [&] { ws.screen(QStringLiteral("Trends")); },
                             QStringLiteral("No screen Trends. Screens: Overview, Alarms"));
    EXPECT_TRUE(ws.udt_def(u"STATUS_UDT").is_dict());
    // A type that is not found gives null instead of a refusal, so callers must test the result.
    // Letter case counts here, as it does for routines.
    EXPECT_TRUE(ws.udt_def(u"status_udt").is_null());

    ws.p.set(QStringLiteral("logic_routines"), List());
    expect_refused_unchanged(ws, [&] { ws.routine(QStringLiteral("Main")); },
                             QStringLiteral("No routine Main. Routines: "));
}

TEST(WorkspaceLookups, RenderScreenChecksTheScreenFirst)
{
    Workspace ws(plant_record());
    expect_refused_unchanged(ws, [&] { ws.render_screen(QStringLiteral("Nope")); },
                             QStringLiteral("No screen Nope. Screens: Overview, Alarms"));
    // The screen is found despite its small letter, so now the absent renderer stops the call. In
    // the call before, both were wrong and the screen was reported.
    expect_refused_unchanged(ws, [&] { ws.render_screen(QStringLiteral("alarms")); },
                             QStringLiteral("Screen rendering is not available here."));
    // The callback gets the workspace's own project and not a copy, so a renderer sees the current
    // edits and can also change them. The lambda holds ws by reference, so ws must still exist
    // when it runs.
    ws.renderer = [&](const Dict& project, const QString& screen) {
        EXPECT_TRUE(project.same_object(ws.p));
        return screen.toUtf8();
    };
    EXPECT_EQ(ws.render_screen(QStringLiteral("alarms")), QByteArray("alarms"));
}

TEST(WorkspaceCompile, WholeLogicInAFreshEngine)
{
    Dict project = plant_record();
    EXPECT_EQ(Workspace(project).compile_errors(), QStringList());
    project.remove(u"logic_function_blocks");
    EXPECT_EQ(Workspace(project).compile_errors(), QStringList());

    Workspace ws(project);
    // One routine must be marked as main; taking the mark from Main leaves none.
    ws.routine(QStringLiteral("Main")).set(QStringLiteral("is_main"), false);
    EXPECT_TRUE(ws.compile_errors().contains(QStringLiteral("No routine is marked as Main -- Logic Engine will not run.")));
    EXPECT_TRUE(Workspace(plant_record()).check_invariants().isEmpty()) << Workspace(plant_record()).check_invariants().join(u'\n').toStdString();
}

TEST(WorkspaceResult, JsonIndentOneAsciiAndLoaderRoundTrip)
{
    Dict project = plant_record();
    Workspace ws(project);
    EXPECT_EQ(Workspace(Dict{{QStringLiteral("a"), Dict()}, {QStringLiteral("b"), List{1}}}).result_json(),
              QStringLiteral("{\n \"a\": {},\n \"b\": [\n  1\n ]\n}"));
    list_of(ws.p, u"tags").append(Dict{{QStringLiteral("name"), QStringLiteral("Temp")},
                                       {QStringLiteral("description"), QStringLiteral("Temperatur \u00b0C")}});
    EXPECT_TRUE(ws.result_json().contains(QStringLiteral("Temperatur \\u00b0C")));

    // The result goes through the project loader and back to bytes, then is parsed and written in
    // the same form. Equal text means that the loader neither dropped nor added a key and kept
    // their order.
    const ProjectLoad load = load_project_document(ws.result_json().toUtf8(), QStringLiteral("built.hmi"));
    EXPECT_EQ(json_dump_string(json_parse(project_document_bytes(load.document)), 1), ws.result_json());
}

TEST(WorkspaceSummary, KeysAndValuesOfThePlant)
{
    const Workspace ws(plant_record());
    const Dict s = ws.project_summary();
    EXPECT_EQ(s.keys(), (QStringList{"tag_groups", "udt_types", "device_status_tags", "plain_tags", "devices", "routines",
                                     "main_calls", "ladders", "sequences", "sequences_in_designer", "screens",
                                     "screen_size", "recipes", "data_logs", "security_groups", "compile_errors"}));
    EXPECT_EQ(json_dump_compact(s.get(u"tag_groups")), QByteArray(R"j({"INPUTS":2,"OUTPUTS":2,"STATUS":3})j"));
    EXPECT_EQ(json_dump_compact(s.get(u"device_status_tags")), QByteArray(R"j(["Pump.Connected","Pump.Reconnect"])j"));
    EXPECT_EQ(json_dump_compact(s.get(u"plain_tags")), QByteArray(R"j(["HMI_Start","Run_Hours"])j"));
    EXPECT_EQ(json_dump_compact(s.get(u"devices")), QByteArray(R"j([{"name":"Pump","protocol":"modbus_tcp"}])j"));
    EXPECT_EQ(json_dump_compact(s.get(u"routines").as_list()[0]),
              QByteArray(R"j({"name":"Main","main":true,"role":"","lines":4})j"));
    EXPECT_EQ(json_dump_compact(s.get(u"routines").as_list()[4]),
              QByteArray(R"j({"name":"STARTUP","main":false,"role":"startup","lines":5})j"));
    // The comparison stops after 46 characters, inside the role, so the line count of SHUTDOWN is
    // not fixed by this test.
    EXPECT_EQ(json_dump_compact(s.get(u"routines").as_list()[1]).left(46),
              QByteArray(R"j({"name":"SHUTDOWN","main":false,"role":"shutdo)j"));
    EXPECT_EQ(json_dump_compact(s.get(u"main_calls")), QByteArray(R"j(["Alarms","Output_Program"])j"));
    // Overview has an empty access list, which the summary shows as all, while get_screen passes
    // the empty list on. Alarms names a group and shows the list itself.
    EXPECT_EQ(json_dump_compact(s.get(u"screens")),
              QByteArray(R"j([{"name":"Overview","widgets":2,"access":"all"},{"name":"Alarms","widgets":0,"access":["Maintenance"]}])j"));
    EXPECT_EQ(json_dump_compact(s.get(u"screen_size")), QByteArray("[1000,600]"));
    EXPECT_EQ(json_dump_compact(s.get(u"security_groups")), QByteArray(R"j(["Operators","Maintenance"])j"));
    EXPECT_EQ(s.get(u"sequences_in_designer"), Value(false));
    EXPECT_EQ(s.get(u"compile_errors"), Value(List()));

    Dict brief{{QStringLiteral("sequences"), Dict{{QStringLiteral("build_in"), QStringLiteral("Sequence Designer (SFC)")}}}};
    EXPECT_TRUE(Workspace(plant_record(), brief).sequences_in_designer());
    // The leading space is enough to make the answer false, so the text is not trimmed before it
    // is compared.
    brief.set(QStringLiteral("sequences"), Dict{{QStringLiteral("build_in"), QStringLiteral(" Sequence Designer")}});
    EXPECT_FALSE(Workspace(plant_record(), brief).sequences_in_designer());
}

TEST(WorkspaceSummary, NumberedGroupsFoldIntoTables)
{
    Dict project = plant_record();
    List tags;
    // The data type is DINT throughout. The argument called type is the group's type, and an empty
    // one leaves the tag with neither udt_type nor udt_instance.
    const auto member = [&](const QString& group, const QString& m, const QString& type) {
        Dict t = tag(group + u'.' + m, QStringLiteral("DINT"));
        if (!type.isEmpty()) {
            t.set(QStringLiteral("udt_type"), type);
            t.set(QStringLiteral("udt_instance"), group);
        }
        tags.append(t);
    };
    // Op_05 comes before Op_01 to show that the label goes by number and not by position. The
    // missing 03 and 04 do not prevent folding.
    member(QStringLiteral("Op_05"), QStringLiteral("A"), QStringLiteral("OP_UDT"));
    member(QStringLiteral("Op_01"), QStringLiteral("A"), QStringLiteral("OP_UDT"));
    member(QStringLiteral("Op_01"), QStringLiteral("B"), QStringLiteral("OP_UDT"));
    member(QStringLiteral("Plain_Group"), QStringLiteral("X"), QStringLiteral("PG_UDT"));
    member(QStringLiteral("Op_02"), QStringLiteral("A"), QStringLiteral("OP_UDT"));
    // The next runs stay unfolded, for three reasons: Tank has just two groups, Loose has three
    // but no type, and Mix has three split between M1 and M2, so neither type reaches three.
    member(QStringLiteral("Tank_1"), QStringLiteral("L"), QStringLiteral("TANK_UDT"));
    member(QStringLiteral("Tank_2"), QStringLiteral("L"), QStringLiteral("TANK_UDT"));
    member(QStringLiteral("Loose_1"), QStringLiteral("L"), QString());
    member(QStringLiteral("Loose_2"), QStringLiteral("L"), QString());
    member(QStringLiteral("Loose_3"), QStringLiteral("L"), QString());
    member(QStringLiteral("Mix_1"), QStringLiteral("A"), QStringLiteral("M1"));
    member(QStringLiteral("Mix_2"), QStringLiteral("A"), QStringLiteral("M1"));
    member(QStringLiteral("Mix_3"), QStringLiteral("A"), QStringLiteral("M2"));
    // X_1 and X_01 have the same number with different padding. The label takes X_01 and keeps the
    // digits as the names have them, hence 01..3.
    member(QStringLiteral("X_1"), QStringLiteral("A"), QStringLiteral("XT"));
    member(QStringLiteral("X_01"), QStringLiteral("A"), QStringLiteral("XT"));
    member(QStringLiteral("X_01"), QStringLiteral("B"), QStringLiteral("XT"));
    member(QStringLiteral("X_3"), QStringLiteral("A"), QStringLiteral("XT"));
    project.set(QStringLiteral("tags"), tags);
    const Workspace ws(project);
    // The value of a folded entry is a member count and not a sum: Op_01 has A and B, which gives
    // 2, though the three groups hold four tags. Groups without a number or a type come first. The
    // numbered groups with a type follow in the order their prefix first appears, which puts Op
    // after Loose_3.
    EXPECT_EQ(json_dump_compact(ws.collapsed_groups(ws.groups())),
              QByteArray(R"j({"Plain_Group":1,"Loose_1":1,"Loose_2":1,"Loose_3":1,)j"
                         R"j("Op_01..05 (3 groups of OP_UDT)":2,"Tank_1":1,"Tank_2":1,"Mix_1":1,"Mix_2":1,"Mix_3":1,)j"
                         R"j("X_01..3 (3 groups of XT)":2})j"));
}

TEST(WorkspaceQueries, ListTagsLinesFiltersAndLimit)
{
    Workspace ws(plant_record());
    const QStringList all = ws.list_tags();
    EXPECT_EQ(all[0], QStringLiteral("INPUTS.Start_PB : BOOL  // Start push button"));
    EXPECT_EQ(all[3], QStringLiteral("OUTPUTS.Alarm_Lamp : BOOL"));
    EXPECT_EQ(all[8], QStringLiteral("Run_Hours : DINT (retentive)  // Hours run"));
    EXPECT_EQ(all.last(), QStringLiteral("Pump.Reconnect : BOOL  // device Pump: write TRUE to force a new session  "
                                         "[device status, not in the tag list]"));
    // Seven tags in groups, two plain ones and Pump.Speed make ten, and the two status tags of
    // Pump follow them.
    EXPECT_EQ(all.size(), 12);

    struct Case {
        const char* group;
        const char* contains;
        int limit;
        QStringList names;
    };
    const QString more = QStringLiteral("... (more -- narrow with group/contains)");
    // The group must match whole, so STAT finds nothing, while the contains text may stand inside
    // a name and ignores letter case. A limit of 0 still gives one line, like a limit of 1. Three
    // matches with a limit of 3 still get the closing line, so that line says that the limit was
    // reached and not that more tags exist.
    const Case cases[] = {
        {"STATUS", "", 400, {"STATUS.Auto_Mode", "STATUS.Man_Mode", "STATUS.Any_Alarm"}},
        {"STAT", "", 400, {}},
        {"Pump", "", 400, {"Pump.Speed", "Pump.Connected", "Pump.Reconnect"}},
        {"", "MODE", 400, {"STATUS.Auto_Mode", "STATUS.Man_Mode"}},
        {"", "connect", 400, {"Pump.Connected", "Pump.Reconnect"}},
        {"", "", 1, {"INPUTS.Start_PB", more}},
        {"", "", 0, {"INPUTS.Start_PB", more}},
        {"STATUS", "", 3, {"STATUS.Auto_Mode", "STATUS.Man_Mode", "STATUS.Any_Alarm", more}},
    };
    for (const Case& c : cases) {
        QStringList names;
        // The name is the part before the first space. The closing line has spaces too, so it is
        // recognised by its first word and kept whole.
        for (const QString& line : ws.list_tags(QString::fromUtf8(c.group), QString::fromUtf8(c.contains), c.limit))
            names.append(line.section(u' ', 0, 0) == u"..." ? line : line.section(u' ', 0, 0));
        EXPECT_EQ(names, c.names) << c.group << "/" << c.contains << "/" << c.limit;
    }
}

TEST(WorkspaceQueries, RoutineScreenAndWidgetDefaults)
{
    Workspace ws(plant_record());
    const Dict output = ws.get_routine(QStringLiteral("Output_Program"));
    EXPECT_EQ(output.keys(), (QStringList{"name", "source", "bindings", "role", "generated_by"}));
    EXPECT_EQ(output.get(u"bindings"), Value(7));
    EXPECT_EQ(output.get(u"generated_by"), Value("Ladder Designer"));
    EXPECT_EQ(ws.get_routine(QStringLiteral("STARTUP")).get(u"role"), Value("startup"));
    EXPECT_EQ(ws.get_routine(QStringLiteral("Main")).get(u"bindings"), Value(0));
    EXPECT_EQ(ws.get_routine(QStringLiteral("Main")).get(u"generated_by"), Value(""));

    const Dict overview = ws.get_screen(QStringLiteral("OVERVIEW"));
    EXPECT_EQ(overview.keys(), (QStringList{"name", "access", "widgets", "master_header_height", "note"}));
    EXPECT_EQ(json_dump_compact(overview.get(u"widgets")),
              QByteArray(R"j([{"type":"Indicator","x":40,"y":160,"w":60,"h":60,"label":"Motor","tag_name":"OUTPUTS.Motor_1"},)j"
                         R"j({"type":"PushButton","x":140,"y":160,"w":120,"h":50,"tag_name":"HMI_Start","button_mode":"momentary"}])j"));
    EXPECT_EQ(overview.get(u"access"), Value(List()));
    EXPECT_EQ(overview.get(u"master_header_height"), Value(116));

    // These are the defaults of a widget type and not of one widget on a screen, so the fields
    // that identify or place a widget are taken out.
    const Dict button = ws.widget_properties(QStringLiteral("PushButton"));
    for (const char* gone : {"widget_id", "x", "y", "w", "h", "type"})
        EXPECT_FALSE(button.contains(QString::fromUtf8(gone))) << gone;
    EXPECT_EQ(button.get(u"button_mode"), Value("momentary"));
    EXPECT_EQ(button.keys().first(), QStringLiteral("group_id"));

    QStringList types;
    for (QStringView t : widget_type_names())
        types.append(t.toString());
    // The refusal lists the types in sorted order, so the expected names are sorted before they
    // are joined instead of relying on the order of widget_type_names. Unlike screen names, types
    // must match in letter case.
    std::sort(types.begin(), types.end());
    expect_refused_unchanged(ws, [&] { ws.widget_properties(QStringLiteral("pushbutton")); },
                             QStringLiteral("Unknown widget type pushbutton. Types: ") + types.join(u", "));
}

}  // namespace
}  // namespace hmi::ai_workspace::test
