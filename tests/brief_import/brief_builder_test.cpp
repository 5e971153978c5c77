// The project build from a brief: its set-up, the Data Exchange devices, the
// I/O, command and status tags, the document, its summary and the applied
// record.
#include "brief_import/brief_builder.h"

#include "brief_import/brief_load.h"
#include "brief_import/build_devices.h"
#include "brief_import/build_document.h"
#include "brief_import/build_tags.h"
#include "brief_test_util.h"
#include "core/json.h"
#include "project/project_document.h"
#include "project/tag_database.h"

#include <gtest/gtest.h>

namespace hmi::brief {
namespace {

using test::error_of;

// Parses the text straight into a Value without load_brief, so a test can hand the build sections
// that no sample folder holds.
Value brief_of(const char* json)
{
    return json_parse(QString::fromUtf8(json));
}

// What the default screen list's operation screen leaves to the engineer.
const QString AUTO_TODO = QStringLiteral("Screen AUTO: standard operator controls placed -- design the process view.");

// Loads a sample brief folder by name. TORNELO_TEST_DATA_DIR has to be a string literal set by the
// build, because it is joined to the path at compile time.
Value sample(const char* name)
{
    return load_brief(QStringLiteral(TORNELO_TEST_DATA_DIR "/brief/") + QLatin1String(name));
}

// A brief of one project and the given `io` section.
Value io_brief(const char* io_json, const char* target_json = "{}")
{
    // The two-argument arg() fills both places in one pass, so a percent sign inside the inserted
    // JSON is not taken for another placeholder. The target comes first in the text although it is
    // the second parameter.
    return json_parse(QStringLiteral(R"({"project": {"project_name": "Cell"}, "target": %1, "io": %2})")
                          .arg(QString::fromUtf8(target_json), QString::fromUtf8(io_json)));
}

// Keeps the order in which the Dict stores its keys, so comparing the list checks the order as
// well as the set of keys.
QStringList keys_of(const Dict& d)
{
    QStringList keys;
    for (const auto& [k, v] : d)
        keys.append(k);
    return keys;
}

QStringList tag_names(const TagList& t)
{
    QStringList names;
    for (const Value& tag : t.tags)
        names.append(tag.as_dict().get(u"name").as_string());
    return names;
}

// Finds a module's field by its name, such as "DI" or "AO". A field that was not built gives an
// empty Dict, which lets a test ask for its absence with empty().
Dict field_named(const Dict& module, const char* name)
{
    for (const Value& f : module.get(u"process_bytes").as_list())
        if (f.as_dict().get(u"name") == Value(QLatin1String(name)))
            return f.as_dict();
    return Dict();
}

// Pins the whole document of the smallest brief, so a changed default in any build phase shows up
// here first. The folder given is only recorded in the applied record; the brief itself comes from
// the sample.
TEST(BriefBuild, MinimalBriefFieldByField)
{
    const BuildResult r = build_project(sample("minimal"), QStringLiteral("/briefs/minimal"));
    const Dict& doc = r.project;
    EXPECT_EQ(keys_of(doc),
              QStringList({"version", "saved_by_devtool_version", "screen_nav_tag", "screens", "masters", "dialogs",
                           "tags", "security", "data_logging_configs", "io_diagnosis_watch", "recipes",
                           "logic_routines", "logic_udt_defs", "logic_function_blocks", "logic_scan_ms",
                           "logic_engine_enabled", "ladder_routines", "sequences", "reports", "data_transfers",
                           "alarm_log_store", "custom_colors", "screen_grid", "plc_connection", "device_io_modules",
                           "opcua_server", "web_viewer", "label_project_path"}));
    EXPECT_EQ(doc.get(u"version"), Value(3));
    EXPECT_EQ(doc.get(u"saved_by_devtool_version"), Value(QStringLiteral("1.20.515")));
    EXPECT_EQ(doc.get(u"screen_nav_tag"), Value(QStringLiteral("HMI.Screen_No")));
    // Comparing the dumped text and not the Values also fixes the key order and the spelling of
    // numbers, such as 1.0 for manual_scale.
    EXPECT_EQ(json_dump_compact(doc.get(u"screen_grid")),
              QByteArray(R"({"zone_cols":32,"zone_rows":20,"zone_w":40,"zone_h":40,"auto_display_sizing":false,)"
                         R"("manual_scale":1.0,"hmi_model_name":""})"));
    // The master and the three default screens (their widgets are the
    // screens phase's tests).
    Dict master = doc.get(u"masters").as_list()[0].as_dict().deep_copy();
    // This canvas shares its data with master: taking the widgets out of it also removes them from
    // the text dumped below. The deep copy above keeps that change out of the built document.
    Dict master_canvas = master.get(u"canvas").as_dict();
    EXPECT_EQ(master_canvas.take(u"widgets").as_list().size(), 13);
    EXPECT_EQ(json_dump_compact(master),
              QByteArray(R"({"master_id":1,"name":"Header_Tabs","canvas":{"zone_cols":32,"zone_rows":20,)"
                         R"("zone_w":40,"zone_h":40,"auto_display_sizing":false,"manual_scale":1.0,)"
                         R"("background_color":"#f4f7fa","connections":[]}})"));
    QStringList screens;
    for (const Value& e : doc.get(u"screens").as_list())
        screens.append(e.as_dict().get(u"name").as_string());
    EXPECT_EQ(screens, QStringList({"AUTO", "MAN", "ALARMS"}));
    EXPECT_EQ(json_dump_compact(doc.get(u"custom_colors")),
              QByteArray(R"(["#21D4B4","#14213D","#22a855","#c53030","#f59e0b"])"));
    EXPECT_EQ(json_dump_compact(doc.get(u"plc_connection")),
              QByteArray(R"({"driver_type":"soft_plc","kwargs":{},"imported_file_path":""})"));
    // Even without any I/O the diagnosis watch list starts with two tags, the mode number and the
    // active alarm.
    EXPECT_EQ(json_dump_compact(doc.get(u"io_diagnosis_watch")), QByteArray(R"(["STATUS.Mode_No","Active_Alarm_ID"])"));
    EXPECT_EQ(json_dump_compact(doc.get(u"security")), QByteArray(R"({"enabled":false,"groups":[],"users":[]})"));
    EXPECT_EQ(json_dump_compact(doc.get(u"opcua_server")), QByteArray(R"({"enabled":false,"port":4840,"tags":[]})"));
    EXPECT_EQ(json_dump_compact(doc.get(u"web_viewer")), QByteArray(R"({"enabled":false,"port":8642})"));
    EXPECT_EQ(doc.get(u"logic_scan_ms"), Value(50));
    EXPECT_EQ(doc.get(u"logic_engine_enabled"), Value(true));
    // The key is there, as the key list above shows, but its value is null and not an empty text.
    EXPECT_TRUE(doc.get(u"label_project_path").is_null());
    for (const char* empty : {"dialogs", "data_logging_configs", "recipes", "logic_function_blocks", "ladder_routines",
                              "sequences", "reports", "data_transfers", "device_io_modules"})
        EXPECT_EQ(doc.get(QString::fromLatin1(empty)), Value(List())) << empty;
    EXPECT_EQ(doc.get(u"alarm_log_store"), Value(Dict()));
    // No devices, alarms, sequences, analog points or outputs: the three
    // routines every build has, Main calling them, and STARTUP.
    const List routines = doc.get(u"logic_routines").as_list();
    QStringList routine_names;
    for (const Value& rt : routines)
        routine_names.append(rt.as_dict().get(u"name").as_string());
    EXPECT_EQ(routine_names, QStringList({"Modes", "Permissives", "Alarms", "Main", "STARTUP"}));
    // Main calls the other routines in the order they are scanned. STARTUP stands in the routine
    // list but is not called from Main.
    EXPECT_EQ(routines[3].as_dict().get(u"source"),
              Value(QStringLiteral("// Generated from the project brief -- scan order:\nCALL Modes;\nCALL Permissives;\n"
                                   "CALL Alarms;\n")));
    // The command and status tags and the two every project has, each group
    // a UDT instance of its own type.
    EXPECT_EQ(doc.get(u"tags").as_list().size(), 13);
    // The 13 tags are the 11 command and status tags plus two more, in three groups with one UDT
    // type each. That is where "13 tags (3 UDT instances, 3 UDT types)" in the summary comes from.
    QStringList types;
    for (const Value& u : doc.get(u"logic_udt_defs").as_list())
        types.append(u.as_dict().get(u"name").as_string());
    EXPECT_EQ(types, QStringList({"HMI_CMD_UDT", "STATUS_UDT", "HMI_UDT"}));

    // The positions matter as much as the texts: other tests pick entries by index, for example 1
    // for the devices, 6 for alarms and recipes and 9 for the tag expressions.
    EXPECT_EQ(r.report.created,
              QStringList({"13 tags (3 UDT instances, 3 UDT types)", "0 Data Exchange devices: none",
                           "I/O: 0 DI, 0 DO, 0 AI, 0 AO", "5 logic routines (Modes, Permissives, Alarms, Main, STARTUP)",
                           "no outputs -> no Output_Program",
                           "0 Sequence Designer sequences (steps, delays, timeouts)", "0 alarms, 0 recipe parameters",
                           "3 screens + header/navigation master", "security: off, 0 users",
                           "From tag expressions: 0 sequence start conditions, 0 step transitions, 0 step action "
                           "lists, 0 actuators, 0 manual interlocks, 0 actuator timeout alarms, 0 alarm conditions"}));
    EXPECT_EQ(r.report.todo, QStringList({AUTO_TODO}));
    EXPECT_TRUE(r.report.users.empty());
    // A revision and a save time that are not known are written as null, so the record has the
    // same keys for every brief. The number maps stay empty objects when there is no I/O.
    EXPECT_EQ(json_dump_compact(r.applied),
              QByteArray(R"({"brief_folder":"/briefs/minimal","revision":null,"saved_at":null,)"
                         R"("built_by":"Dev Tool: File > New Project from Brief","di_numbers":{},"do_numbers":{},)"
                         R"("note":"I/O numbers follow the brief's I/O list. Append new I/O at the end."})"));
}

// Takes a built project through load, save, load and save. The first save must keep what the build
// wrote, and the second must give the same bytes, so opening and saving a built project changes
// nothing further.
TEST(BriefBuild, DocumentLoadsAndSavesAgainUnchanged)
{
    // "machine" adds alarms, sequences, recipes, UDT types and users.
    for (const char* name : {"devices", "machine"}) {
        // Names the sample in failure messages, since both samples run through the same checks.
        SCOPED_TRACE(name);
        const BuildResult r = build_project(sample(name), QString());
        const QByteArray built = json_dump(r.project, 1);
        const ProjectLoad first = load_project_document(built, QStringLiteral("Press_line_2.hmi"));
        // A load warning would mean that the build wrote something the loader had to repair or
        // drop.
        EXPECT_TRUE(first.warnings.isEmpty()) << first.warnings.join(u'\n').toStdString();
        const QByteArray saved = project_document_bytes(first.document);
        const Dict written = json_parse(saved).as_dict();
        // Goes over the built keys and not the saved ones, so keys that the writer adds by itself
        // do not fail the comparison.
        for (const auto& [key, value] : r.project) {
            // The loader gives a project without them the STARTUP and SHUTDOWN
            // routines (the routine phases are what will build them), and
            // writes "no label project" as the empty text.
            if (key != u"logic_routines" && key != u"label_project_path") {
                EXPECT_EQ(written.get(key), value) << key.toStdString();
            }
        }
        // The label path was left out of the loop above, so it is checked here: the null of the
        // build loads as no value.
        EXPECT_FALSE(first.document.label_project_path().has_value());
        // The build leaves sql_connections out and the saved document has it. This is a key the
        // loop cannot see, because it is missing from the built project.
        EXPECT_FALSE(r.project.contains(u"sql_connections"));
        EXPECT_TRUE(written.contains(u"sql_connections"));

        // The saved form has to be a fixed point: loading it and writing it again gives identical
        // bytes.
        const ProjectLoad second = load_project_document(saved, QStringLiteral("Press_line_2.hmi"));
        EXPECT_EQ(project_document_bytes(second.document), saved);
    }
}

TEST(BriefBuild, ResolutionAndZones)
{
    // Expected screen size, zone size and grid for one target section, all in the integer type of
    // BuildState.
    struct Case {
        const char* target;
        std::int64_t sw, sh, zw, zh, cols, rows;
    };
    // The first pair of numbers joined by x, * or the multiplication sign is the resolution, so
    // the 7 in "7in 800*480" is passed over. With no pair, as in "1080p" or "1920", 1280x800
    // stands in. For 1024x600 the zones are 32 by 40 pixels, giving 1024/32 = 32 columns and
    // 600/40 = 15 rows.
    const Case cases[] = {
        {"{}", 1280, 800, 40, 40, 32, 20},
        {R"({"resolution": "1024x600"})", 1024, 600, 32, 40, 32, 15},
        {R"({"resolution": "800 x 480"})", 800, 480, 40, 40, 20, 12},
        {R"({"resolution": "1920x1080"})", 1920, 1080, 40, 40, 48, 27},
        {R"({"resolution": "1366x768"})", 1366, 768, 40, 32, 34, 24},
        {R"({"resolution": "1440x900"})", 1440, 900, 40, 50, 36, 18},
        {R"({"resolution": "1080p"})", 1280, 800, 40, 40, 32, 20},
        {R"({"resolution": "7in 800*480"})", 800, 480, 40, 40, 20, 12},
        {R"({"resolution": "10.1 inch 1280*800"})", 1280, 800, 40, 40, 32, 20},
        {R"({"resolution": "1920"})", 1280, 800, 40, 40, 32, 20},
        {R"({"resolution": "1024 \u00d7 600 px"})", 1024, 600, 32, 40, 32, 15},
        // Digits of another script count by their value.
        {R"({"resolution": "\u0661\u0660\u0662\u0664x\u0666\u0660\u0660"})", 1024, 600, 32, 40, 32, 15},
    };
    for (const Case& c : cases) {
        const BuildState s = build_setup(io_brief("{}", c.target));
        EXPECT_EQ(std::make_tuple(s.SW, s.SH, s.zw, s.zh), std::make_tuple(c.sw, c.sh, c.zw, c.zh)) << c.target;
        EXPECT_EQ(s.grid.get(u"zone_cols"), Value(c.cols)) << c.target;
        // The grid holds whole zones only: 1366 pixels at 40 each give 34 columns, and the last 6
        // pixels belong to no zone.
        EXPECT_EQ(s.grid.get(u"zone_rows"), Value(c.rows)) << c.target;
    }
    // A zone size that divides the pixels evenly is wanted, with 40 preferred: 120 takes 40, 768
    // takes 32 (24 zones) and 900 takes 50 (18 zones). Where nothing suitable divides, as with
    // 1366, 854 or 7, the result is 40 all the same.
    const std::pair<std::int64_t, std::int64_t> zones[] = {{1366, 40}, {768, 32}, {480, 40}, {900, 50}, {90, 30},
                                                           {120, 40}, {7, 40},   {72, 24},  {272, 16}, {854, 40}};
    for (const auto& [pixels, z] : zones)
        EXPECT_EQ(zone(pixels), z) << pixels;
}

TEST(BriefBuild, LinuxTargetAndSerialPorts)
{
    // Both hardware texts count, and the letter case does not. "pi" has to stand as a word of its
    // own: "Raspberry Pi 4" matches, while in "Pi4" the digit joins the word and the target is not
    // taken for Linux.
    const std::pair<const char*, bool> targets[] = {
        {R"({})", false},
        {R"({"hardware": "Windows 10 panel PC"})", false},
        {R"({"hardware": "Industrial Linux panel"})", true},
        {R"({"hardware_model": "Raspberry Pi 4"})", true},
        {R"({"hardware": "CM4 carrier"})", true},
        {R"({"hardware": "EDATEC ED-HMI3010"})", true},
        {R"({"hardware": "Pi4"})", false},
        {R"({"hardware_model": "Ubuntu Linux 22.04"})", true},
        {R"({"hardware": "panel", "hardware_model": "pi"})", true},  // the two joined by a blank
        {R"({"hardware": "Spider panel"})", false},                   // "pi" only as a word
    };
    for (const auto& [target, linux_target] : targets)
        EXPECT_EQ(is_linux(io_brief("{}", target)), linux_target) << target;

    struct Port {
        const char* address;
        bool linux_target;
        const char* port;
    };
    // A /dev path is trimmed and kept on either target. Otherwise the first run of digits is the
    // port number, so "port 12 of 2" gives COM12, and no digits give port 1. Digits are kept as
    // text: COM07 on Linux becomes /dev/com07 with its zero.
    const Port ports[] = {
        {"COM3", false, "COM3"}, {"COM3", true, "/dev/com3"},          {" /dev/ttyUSB0 ", false, "/dev/ttyUSB0"},
        {"", false, "COM1"},     {"", true, "/dev/com1"},              {"port 12 of 2", false, "COM12"},
        {"COM07", true, "/dev/com07"},
    };
    for (const Port& p : ports)
        EXPECT_EQ(serial_port(QString::fromUtf8(p.address), p.linux_target), QLatin1String(p.port)) << p.address;
}

// Checks the state that build_setup leaves before any phase has run: the defaults, how repeated
// I/O rows are merged and how a point finds its row again.
TEST(BriefBuild, SetUpDefaultsAndIoRows)
{
    const BuildState minimal = build_setup(sample("minimal"));
    EXPECT_EQ(minimal.accent, QStringLiteral("#21D4B4"));
    EXPECT_FALSE(minimal.rdy.has_value());
    // A brief without an I/O list gives empty lists, so the phases can loop over them without a
    // check of their own.
    EXPECT_TRUE(minimal.points.empty());
    EXPECT_TRUE(minimal.io_rows.empty());
    // The blank in the project name has become an underscore by the time the state holds it.
    EXPECT_EQ(minimal.name, QStringLiteral("Minimal_cell"));

    // The third row equals the first once its blanks are trimmed, so the three rows leave two
    // entries in io_rows but still three points. The start condition of blanks alone has to count
    // as none.
    const BuildState s = build_setup(brief_of(R"({
        "project": {"project_name": "Cell"},
        "screens": {"accent_color": "#123456"},
        "control": {"start_conditions": "   "},
        "io": {"io_list": [
            {"kind": "DI", "device": "A", "tag": "Go", "units": "first"},
            {"kind": "DI", "device": "B", "tag": "Stop"},
            {"kind": "DI", "device": " A ", "tag": " Go ", "units": "second"}]}})"));
    EXPECT_EQ(s.accent, QStringLiteral("#123456"));
    EXPECT_FALSE(s.rdy.has_value());
    // Having no condition also leaves the ready flag off, the flag the document summary turns into
    // its words on STATUS.Ready.
    EXPECT_FALSE(s.built.ready);
    ASSERT_EQ(s.io_rows.size(), 2u);
    EXPECT_EQ(s.io_rows[0].row.get(u"units"), Value(QStringLiteral("second")));  // later row, first place
    // io_row goes from a point back to its brief row, so the first point sees the units of the
    // later duplicate.
    EXPECT_EQ(io_row(s, s.points[0]).get(u"units"), Value(QStringLiteral("second")));
    EXPECT_EQ(io_row(s, s.points[1]).get(u"tag"), Value(QStringLiteral("Stop")));
    EXPECT_TRUE(io_row(s, s.points[2]).empty());  // its member carries the device prefix

    // Tag texts that give the same member: the first row in I/O-list order.
    const BuildState upper = build_setup(brief_of(R"({
        "project": {"project_name": "Cell"}, "tags": {"case_style": "UPPER"},
        "io": {"io_list": [{"kind": "AI", "device": "A", "tag": "Level", "units": "m"},
                           {"kind": "AI", "device": "A", "tag": "LEVEL", "units": "mm"}]}})"));
    // In upper case both tags give the member LEVEL, so the lookup finds two candidates, and the
    // first row with "m" wins over "mm". This is the reverse of rows with the same device and tag,
    // where the later row replaces the earlier.
    EXPECT_EQ(io_row(upper, upper.points[0]).get(u"units"), Value(QStringLiteral("m")));

    const BuildState with_condition =
        build_setup(brief_of(R"({"project": {"project_name": "Cell"}, "control": {"start_conditions": " HMI_CMD.Start "}})"));
    // An assertion, since rdy is dereferenced two lines below. The condition text is stored
    // trimmed, and it resolves although the command tags themselves have not been built yet.
    ASSERT_TRUE(with_condition.rdy.has_value());
    EXPECT_EQ(with_condition.sc_txt, QStringLiteral("HMI_CMD.Start"));
    EXPECT_TRUE(with_condition.rdy->ok);

    // A brief without a project section is refused with an error text and does not yield a
    // nameless project.
    EXPECT_NE(error_of([] { build_project(brief_of(R"({"io": {}})"), QString()); }), QString());
}

TEST(BriefBuild, ContextNamesAlarmsAndSequencesAsTheBuildWill)
{
    // The alarm and sequence phases name their tags with the same member and
    // identifier rules, so a brief expression naming them finds them.
    const BuildState s = build_setup(brief_of(R"({
        "project": {"project_name": "Cell"},
        "tags": {"case_style": "UPPER"},
        "alarms": {"items": [{"message": "2nd fill"}]},
        "sequences": {"items": [{"name": "2nd fill", "steps": [{"name": "2nd fill"}]}]}})"));
    // A name starting with a digit gets an underscore in front, and its words are capitalised:
    // "2nd fill" gives _2nd_Fill. The UPPER style set in the brief does not reach these alarm and
    // sequence names.
    for (const char* name : {"ALARMS._2nd_Fill", "_2nd_Fill.Step", "_2nd_Fill_STEP._2nd_Fill"}) {
        const TagContext::Lookup l = s.ctx.lookup(QString::fromLatin1(name));
        // A name that is not found leaves the entry pointer null, so the assertion has to come
        // before the entry's name is read.
        ASSERT_NE(l.entry, nullptr) << name;
        // Compares the spelling of the entry itself, so a match that differs in letter case would
        // not pass.
        EXPECT_EQ(l.entry->name, QLatin1String(name));
    }
    // The two naming functions the context and the build share are called directly here and must
    // agree on the same text.
    EXPECT_EQ(member(QStringLiteral("2nd fill"), QStringLiteral("Title_Snake"), 32), QStringLiteral("_2nd_Fill"));
    EXPECT_EQ(sequence_name(Dict{{QStringLiteral("name"), QStringLiteral("2nd fill")}}, 1), QStringLiteral("_2nd_Fill"));
}

// One device row as JSON with its target section, and the connection expected from it as compact
// JSON, so key order counts. The label only serves the failure messages.
struct DeviceCase {
    const char* label;
    const char* device;  // one device row
    const char* target;
    const char* connection;
};

TEST(BriefBuildDevices, ModbusConnections)
{
    // For TCP, port_unit reads as port, slash, unit: "5020 / 7" gives port 5020 and unit 7, and a
    // missing part keeps 502 or 1. For RTU a lone number is the unit id. A protocol text that
    // names both RTU and TCP is treated as TCP.
    const DeviceCase cases[] = {
        {"TCP defaults", R"({"name": "D", "protocol": "Modbus TCP"})", "{}",
         R"({"host":"192.168.1.10","port":502,"unit_id":1})"},
        {"port and unit", R"({"name": "D", "protocol": "modbus tcp", "address": " 10.0.0.5 ", "port_unit": "5020 / 7"})",
         "{}", R"({"host":"10.0.0.5","port":5020,"unit_id":7})"},
        {"unit no number", R"({"name": "D", "protocol": "Modbus TCP", "port_unit": "502/x"})", "{}",
         R"({"host":"192.168.1.10","port":502,"unit_id":1})"},
        {"no port before the unit", R"({"name": "D", "protocol": "Modbus TCP", "port_unit": " / 4"})", "{}",
         R"({"host":"192.168.1.10","port":502,"unit_id":4})"},
        {"RTU text naming TCP", R"({"name": "D", "protocol": "Modbus RTU over TCP gateway", "address": "gw"})", "{}",
         R"({"host":"gw","port":502,"unit_id":1})"},
        {"RTU", R"({"name": "D", "protocol": "Modbus RTU", "address": "COM3", "port_unit": 4})", "{}",
         R"({"serial_port":"COM3","baudrate":9600,"parity":"N","stopbits":1,"bytesize":8,"unit_id":4})"},
        {"RTU on Linux", R"({"name": "D", "protocol": "Modbus RTU", "address": "COM3"})",
         R"({"hardware": "Raspberry Pi"})",
         R"({"serial_port":"/dev/com3","baudrate":9600,"parity":"N","stopbits":1,"bytesize":8,"unit_id":1})"},
        {"RTU /dev", R"({"name": "D", "protocol": "Modbus RTU", "address": "/dev/ttyS1"})", "{}",
         R"({"serial_port":"/dev/ttyS1","baudrate":9600,"parity":"N","stopbits":1,"bytesize":8,"unit_id":1})"},
        {"RTU no address, Linux", R"({"name": "D", "protocol": "Modbus RTU"})", R"({"hardware": "linux"})",
         R"({"serial_port":"/dev/com1","baudrate":9600,"parity":"N","stopbits":1,"bytesize":8,"unit_id":1})"},
    };
    for (const DeviceCase& c : cases) {
        BuildState s = build_setup(io_brief(QStringLiteral(R"({"devices": [%1]})").arg(QLatin1String(c.device)).toUtf8(),
                                            c.target));
        build_devices(s);
        // Exactly one module has to come out of one device row; the assertion guards the index
        // below.
        ASSERT_EQ(s.modules.size(), 1) << c.label;
        const Dict m = s.modules[0].as_dict();
        EXPECT_EQ(json_dump_compact(m.get(u"connection")), QByteArray(c.connection)) << c.label;
        // Whether a host is present tells TCP from serial, so one table can check the protocol,
        // the interface and the to-dos of both kinds.
        const bool tcp = m.get(u"connection").as_dict().contains(u"host");
        EXPECT_EQ(m.get(u"protocol"), Value(tcp ? QStringLiteral("modbus_tcp") : QStringLiteral("modbus_rtu"))) << c.label;
        EXPECT_EQ(m.get(u"interface"), Value(tcp ? QStringLiteral("Ethernet") : QStringLiteral("RS-485"))) << c.label;
        // Fixes the place of the protocol among the module's keys: fifth, counted from 0 as index
        // 4.
        EXPECT_EQ(keys_of(m).indexOf(QStringLiteral("protocol")), 4) << c.label;
        // A serial device leaves one to-do, because its baud rate and parity are assumed. These
        // TCP rows need no assumption that has to be reported.
        EXPECT_EQ(s.report.todo.size(), tcp ? 0 : 1) << c.label;
    }
}

TEST(BriefBuildDevices, UnitIdBeyondOneByteBecomesOneWithATodo)
{
    struct Case {
        const char* device;
        const char* connection;
    };
    // A lone number on a TCP device is its port, yet 503 still brings a to-do about the unit id:
    // it does not fit in a byte, so unit 1 is set. It makes no difference whether the number comes
    // as JSON text or as a JSON number. A negative unit is refused the same way.
    const Case cases[] = {
        {R"({"name": "D", "protocol": "Modbus TCP", "port_unit": "503"})", R"({"host":"192.168.1.10","port":503,"unit_id":1})"},
        {R"({"name": "D", "protocol": "Modbus TCP", "port_unit": 503})", R"({"host":"192.168.1.10","port":503,"unit_id":1})"},
        {R"({"name": "D", "protocol": "Modbus TCP", "port_unit": "502 / -2"})", R"({"host":"192.168.1.10","port":502,"unit_id":1})"},
    };
    for (const Case& c : cases) {
        BuildState s = build_setup(io_brief(QStringLiteral(R"({"devices": [%1]})").arg(QLatin1String(c.device)).toUtf8()));
        build_devices(s);
        EXPECT_EQ(json_dump_compact(s.modules[0].as_dict().get(u"connection")), QByteArray(c.connection)) << c.device;
        ASSERT_EQ(s.report.todo.size(), 1) << c.device;
        // Only the start of the text is checked here; the full wording is pinned by the RTU case
        // below.
        EXPECT_TRUE(s.report.todo[0].startsWith(u"Device D: unit id ")) << s.report.todo[0].toStdString();
    }
    // For a serial device the whole port_unit is the unit id, so 300 is out of range and becomes
    // 1.
    BuildState rtu = build_setup(io_brief(R"({"devices": [{"name": "R", "protocol": "Modbus RTU", "port_unit": "300"}]})"));
    build_devices(rtu);
    EXPECT_EQ(rtu.modules[0].as_dict().get(u"connection").as_dict().get(u"unit_id"), Value(1));
    EXPECT_EQ(rtu.report.todo.value(0),
              QStringLiteral("Device R: unit id 300 from '300' does not fit a Modbus unit id (0-255) -- unit 1 set; "
                             "enter the device's unit id in Data Exchange."));
    // The second to-do is the usual one on serial settings. The one on the unit id comes first,
    // which is why value(0) could be read above.
    EXPECT_EQ(rtu.report.todo.size(), 2);
}

// A port is refused when it is outside 1 to 65535, when it is too long for a 64-bit integer, like
// the row of twenty nines, or when it is not plain digits. In each case 502 is set and the brief's
// own text is quoted in the to-do.
TEST(BriefBuildDevices, PortOutsideTcpRangeBecomes502WithATodo)
{
    // Only a whole number as written is a port: no digits are picked out of
    // a sign, a decimal point or a letter.
    for (const char* port_unit : {"70000 / 1", "0 / 1", "99999999999999999999 / 1", "-1 / 1", "-502 / 1", "1.5 / 1",
                                  "5o2 / 1", "tcp/4", "+502 / 1", "5_02 / 1"}) {
        BuildState s = build_setup(io_brief(
            QStringLiteral(R"({"devices": [{"name": "D", "protocol": "Modbus TCP", "port_unit": "%1"}]})")
                .arg(QLatin1String(port_unit))
                .toUtf8()));
        build_devices(s);
        EXPECT_EQ(s.modules[0].as_dict().get(u"connection").as_dict().get(u"port"), Value(502)) << port_unit;
        // Comparing the whole list also shows that the unit part brings no to-do of its own. The
        // quoted text is the full port_unit, such as '70000 / 1', and not just the part read as
        // the port.
        EXPECT_EQ(s.report.todo, QStringList{QStringLiteral("Device D: port from '%1' is not a TCP port (1-65535) -- "
                                                            "port 502 set; enter the device's port in Data Exchange.")
                                                 .arg(QLatin1String(port_unit))});
    }
    // A JSON number is read as its text: 0 is no port, as "0" is not.
    for (const char* port_unit : {"0", "0.0"}) {
        // Here the placeholder has no quotes around it, so the brief holds a JSON number and not a
        // text.
        BuildState s = build_setup(io_brief(
            QStringLiteral(R"({"devices": [{"name": "D", "protocol": "Modbus TCP", "port_unit": %1}]})")
                .arg(QLatin1String(port_unit))
                .toUtf8()));
        build_devices(s);
        EXPECT_EQ(s.modules[0].as_dict().get(u"connection").as_dict().get(u"port"), Value(502)) << port_unit;
        // 0.0 is quoted as '0.0', so the spelling of the number in the brief reaches the to-do.
        // Zero is within 0 to 255, hence no second to-do about the unit id.
        EXPECT_EQ(s.report.todo, QStringList{QStringLiteral("Device D: port from '%1' is not a TCP port (1-65535) -- "
                                                            "port 502 set; enter the device's port in Data Exchange.")
                                                 .arg(QLatin1String(port_unit))});
    }
    // The ends of the range stand as written.
    for (const char* port_unit : {"1 / 1", "65535 / 1", "0502 / 1"}) {
        BuildState s = build_setup(io_brief(
            QStringLiteral(R"({"devices": [{"name": "D", "protocol": "Modbus TCP", "port_unit": "%1"}]})")
                .arg(QLatin1String(port_unit))
                .toUtf8()));
        build_devices(s);
        // section() cuts out the text before the first blank, and toLongLong() reads it in base
        // 10, so the leading zero of "0502" does not make it octal and 502 is expected.
        EXPECT_EQ(s.modules[0].as_dict().get(u"connection").as_dict().get(u"port"),
                  Value(QString::fromLatin1(port_unit).section(u' ', 0, 0).toLongLong()))
            << port_unit;
        EXPECT_TRUE(s.report.todo.isEmpty()) << port_unit;
    }
}

// A device address is a host name or an IP address, as a connection looks
// it up; a ":port" after one is taken as the device's port. Anything else
// gets the default address and a to-do, as other brief values do.
TEST(BriefBuildDevices, AnAddressThatIsNoHostGetsTheDefaultAndATodo)
{
    struct Case {
        const char* protocol;
        const char* address;
        const char* host;     // the connection's host
        std::int64_t port;    // its port, 0 for none
        const char* todo;     // the address's to-do, "" for none
    };
    // The to-do texts are kept as templates, so the table below needs just a short word per row
    // for the kind of to-do.
    const QString no_host = QStringLiteral("Device D: address '%1' is not a host name or IP address -- %2 set; enter "
                                           "the device's address in Data Exchange.");
    const QString holds_port =
        QStringLiteral("Device D: address '%1' holds a port -- host %2 and port %3 set from it; check them in Data "
                       "Exchange.");
    const Case cases[] = {
        {"Modbus TCP", "127.0.0.1:5020", "127.0.0.1", 5020, "port"},
        {"Modbus TCP", "plc-1.line3.local:1502", "plc-1.line3.local", 1502, "port"},
        {"Modbus TCP", "[::1]:1502", "::1", 1502, "port"},
        {"Modbus TCP", "plc-1.line3.local", "plc-1.line3.local", 502, ""},
        {"Modbus TCP", "10.0.0.5", "10.0.0.5", 502, ""},
        {"Modbus TCP", "fe80::1", "fe80::1", 502, ""},
        {"Modbus TCP", "192.168.1.300", "192.168.1.10", 502, "no host"},
        {"Modbus TCP", "10.0.0.5:99999", "192.168.1.10", 502, "no host"},
        {"Modbus TCP", "10.0.0.5:-1", "192.168.1.10", 502, "no host"},
        {"Modbus TCP", "http://10.0.0.5", "192.168.1.10", 502, "no host"},
        {"Modbus TCP", "PLC 1", "192.168.1.10", 502, "no host"},
        {"Modbus TCP", "-plc", "192.168.1.10", 502, "no host"},
        {"ethernet/ip", "10.0.0.7:44818/1/0", "10.0.0.7:44818/1/0", 0, ""},
        {"ethernet/ip", "10.0.0.7", "10.0.0.7", 0, ""},
        {"ethernet/ip", "10.0.0.7:x", "192.168.1.20", 0, "no host"},
        {"ethernet/ip", "under_score", "192.168.1.20", 0, "no host"},
        {"ascii", "10.0.0.8:9100", "10.0.0.8", 9004, "port not used"},
        {"ascii", "10.0.0.8", "10.0.0.8", 9004, ""},
        {"ascii", "10.0.0.8;rm", "192.168.1.80", 9004, "no host"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.protocol) + " " + c.address);
        // Protocol and address are filled in with one arg() call, so neither can be mistaken for a
        // placeholder of the other.
        BuildState s = build_setup(io_brief(QStringLiteral(R"({"devices": [{"name": "D", "protocol": "%1", "address": "%2"}]})")
                                                .arg(QLatin1String(c.protocol), QLatin1String(c.address))
                                                .toUtf8()));
        build_devices(s);
        const Dict connection = s.modules[0].as_dict().get(u"connection").as_dict();
        EXPECT_EQ(connection.get(u"host"), Value(QLatin1String(c.host)));
        // A port of 0 in the table means that the row does not check one; the EtherNet/IP rows use
        // it because their port is part of the host text.
        if (c.port) {
            EXPECT_EQ(connection.get(u"port"), Value(static_cast<long long>(c.port)));
        }
        const QString address = QLatin1String(c.address);
        const QString todo = QLatin1String(c.todo);
        // The other to-dos are filtered out, since EtherNet/IP and ASCII devices add their own on
        // layout or set-up whatever the address is.
        const QStringList address_todos = s.report.todo.filter(QStringLiteral("Device D: address"));
        QStringList expected;
        // Turns the table's short word into the full text. A word that is neither of the two port
        // cases nor empty stands for the default host, and an empty one expects no address to-do.
        if (todo == u"port")
            expected.append(holds_port.arg(address, QLatin1String(c.host), QString::number(c.port)));
        else if (todo == u"port not used")
            expected.append(QStringLiteral("Device D: address '%1' holds a port -- host %2 set, the port not used; "
                                           "check the device's ports in Data Exchange.")
                                .arg(address, QLatin1String(c.host)));
        else if (!todo.isEmpty())
            expected.append(no_host.arg(address, QLatin1String(c.host)));
        EXPECT_EQ(address_todos, expected);
    }
}

// Builds seven device rows of different kinds at once, so that the module layouts, the sizes and
// above all the order of the to-dos are seen together. The analog rows have a raw_max and need no
// scaling assumption.
TEST(BriefBuildDevices, FieldsSizesAndTodosInOrder)
{
    BuildState s = build_setup(brief_of(R"({
        "project": {"project_name": "Cell"},
        "io": {
          "devices": [
            {"name": "M", "protocol": "Modbus RTU"},
            {"name": "E", "protocol": "EtherNet/IP"},
            {"name": "Empty EIP", "protocol": "ethernet/ip", "address": "10.1.1.1"},
            {"name": "", "protocol": "Modbus RTU"},
            {"name": "R", "protocol": "ASCII"},
            {"name": "X", "protocol": "PROFINET IO"},
            {"name": "N"}
          ],
          "io_list": [
            {"kind": "DI", "device": "M", "tag": "a"}, {"kind": "DI", "device": "M", "tag": "b"},
            {"kind": "DI", "device": "M", "tag": "c"},
            {"kind": "AI", "device": "M", "tag": "p", "raw_max": 1}, {"kind": "AI", "device": "M", "tag": "q", "raw_max": 1},
            {"kind": "DI", "device": "E", "tag": "d1"},
            {"kind": "DO", "device": "E", "tag": "o1"}, {"kind": "DO", "device": "E", "tag": "o2"},
            {"kind": "DO", "device": "E", "tag": "o3"}, {"kind": "DO", "device": "E", "tag": "o4"},
            {"kind": "DO", "device": "E", "tag": "o5"}, {"kind": "DO", "device": "E", "tag": "o6"},
            {"kind": "DO", "device": "E", "tag": "o7"}, {"kind": "DO", "device": "E", "tag": "o8"},
            {"kind": "DO", "device": "E", "tag": "o9"},
            {"kind": "AI", "device": "E", "tag": "w1", "raw_max": 1}, {"kind": "AI", "device": "E", "tag": "w2", "raw_max": 1},
            {"kind": "DI", "device": "R", "tag": "read"},
            {"kind": "DI", "device": "X", "tag": "x"},
            {"kind": "DO", "tag": "loose"}
          ]}})"));
    build_devices(s);
    // The row with the empty name is dropped without a to-do. X and N are not created either, but
    // they are reported below, because they do have names.
    EXPECT_EQ(s.dev_names, QStringList({"M", "E", "Empty EIP", "R"}));

    const Dict m = s.modules[0].as_dict();
    // Tags are mapped by position within their kind, not by their place in the I/O list. Both
    // fields start at offset 0 because Modbus discrete inputs and input registers are separate
    // address ranges, so they do not overlap.
    EXPECT_EQ(json_dump_compact(m.get(u"process_bytes")),
              QByteArray(R"([{"array_assign_direction":{},"array_mapped_tags":{},"assign_direction":"",)"
                         R"("bit_assign_direction":{"0":"Input","1":"Input","2":"Input"},)"
                         R"("bit_mapped_tags":{"0":"INPUTS.a","1":"INPUTS.b","2":"INPUTS.c"},"data_type":"BOOL",)"
                         R"("description":"3 digital inputs","direction":"Read","length":3,"mapped_tag":"","name":"DI",)"
                         R"("offset":0,"register_kind":"Discrete Input"},)"
                         R"({"array_assign_direction":{"0":"Input","1":"Input"},)"
                         R"("array_mapped_tags":{"0":"AI_RAW.p","1":"AI_RAW.q"},"assign_direction":"",)"
                         R"("bit_assign_direction":{},"bit_mapped_tags":{},"data_type":"INT",)"
                         R"j("description":"2 analog inputs (raw)","direction":"Read","length":2,"mapped_tag":"",)j"
                         R"("name":"AI","offset":0,"register_kind":"Input Register"}])"));

    const Dict e = s.modules[1].as_dict();
    EXPECT_EQ(e.get(u"protocol"), Value(QStringLiteral("ethernet_ip")));
    const Dict ec = e.get(u"connection").as_dict();
    EXPECT_EQ(ec.get(u"host"), Value(QStringLiteral("192.168.1.20")));
    // One digital input takes a single byte but is padded to two, so the words start on an even
    // byte. Two analog words add 4 bytes, which makes 6. On the output side nine bits need two
    // bytes.
    EXPECT_EQ(ec.get(u"input_size"), Value(6));
    EXPECT_EQ(ec.get(u"output_size"), Value(2));
    EXPECT_EQ(field_named(e, "DI").get(u"offset"), Value(0));
    EXPECT_EQ(field_named(e, "DI").get(u"description"), Value(QStringLiteral("Digital inputs")));
    EXPECT_EQ(field_named(e, "DO").get(u"length"), Value(9));
    // Bit keys are texts counted from 0, so the ninth output is found under "8", in the second
    // byte.
    EXPECT_EQ(field_named(e, "DO").get(u"bit_mapped_tags").as_dict().get(u"8"), Value(QStringLiteral("OUTPUTS.o9")));
    // The analog words follow the padded digital inputs, because an EtherNet/IP assembly is one
    // run of bytes, unlike the separate Modbus ranges of device M.
    EXPECT_EQ(field_named(e, "AI").get(u"offset"), Value(2));
    EXPECT_EQ(field_named(e, "AI").get(u"register_kind"), Value(QStringLiteral("Holding Register")));
    EXPECT_TRUE(field_named(e, "AO").empty());

    const Dict empty = s.modules[2].as_dict();
    EXPECT_EQ(empty.get(u"process_bytes"), Value(List()));
    // A device without I/O still gets 2 bytes each way, so neither assembly size is zero.
    EXPECT_EQ(empty.get(u"connection").as_dict().get(u"input_size"), Value(2));
    EXPECT_EQ(empty.get(u"connection").as_dict().get(u"output_size"), Value(2));

    const Dict reader = s.modules[3].as_dict();
    EXPECT_EQ(reader.get(u"protocol"), Value(QStringLiteral("ascii_tcp")));
    EXPECT_EQ(reader.get(u"connection").as_dict().get(u"host"), Value(QStringLiteral("192.168.1.80")));
    // An ASCII reader has four fields of its own, however few I/O points the brief gives it.
    EXPECT_EQ(reader.get(u"process_bytes").as_list().size(), 4);

    // The devices come first in brief order, then the points that could not be mapped in I/O-list
    // order. A point on X counts as having no device, since X was not created, and a point without
    // a device is shown with empty quotes.
    EXPECT_EQ(s.report.todo,
              QStringList({
                  "Device M: check baud rate / parity (9600 8N1 assumed) and that DIs are Discrete Inputs and DOs "
                  "Coils from address 0, in I/O-list order.",
                  "Device E (EtherNet/IP): the assembly layout is ASSUMED (inputs then analog words from byte 0). "
                  "Replace with the device's real I/O map and assembly instances.",
                  "Device Empty EIP (EtherNet/IP): the assembly layout is ASSUMED (inputs then analog words from "
                  "byte 0). Replace with the device's real I/O map and assembly instances.",
                  "Device R: ASCII TCP set up the Keyence SR-X way (server mode, port 9004, command port 9013).",
                  "Device X (PROFINET IO): not created -- add it in Data Exchange.",
                  "Device N (no protocol): not created -- add it in Data Exchange.",
                  "I/O point INPUTS.x: device 'X' is not in the device list -- tag created, not mapped.",
                  "I/O point OUTPUTS.loose: device '' is not in the device list -- tag created, not mapped.",
              }));
}

// Two devices with the same tag prefix would write to the same tags, so the build stops with an
// error instead of merging them or renaming one.
TEST(BriefBuildDevices, TwoDevicesSharingTheirTagsAreRefused)
{
    // The row numbers in the message count from 1 over every device row, the uncreated one
    // included, so they match what the engineer sees in the brief. The leading blank of the third
    // name is trimmed before comparing.
    const QString same = error_of([] {
        build_project(io_brief(R"({"devices": [{"name": "RIO 1", "protocol": "Modbus RTU"},
                                               {"name": "Other", "protocol": "PROFINET"},
                                               {"name": " RIO 1", "protocol": "Modbus TCP"}]})"),
                      QString());
    });
    EXPECT_EQ(same, QStringLiteral("Device rows 1 ('RIO 1') and 3 ('RIO 1') would share the tag prefix 'RIO_1' -- "
                                   "give one of them another name in the brief."));
    // The clash is judged by the prefix and not by the name: the blank and the hyphen both become
    // an underscore, so "RIO 1" and "RIO-1" meet in RIO_1.
    const QString prefix = error_of([] {
        build_project(io_brief(R"({"devices": [{"name": "RIO 1", "protocol": "Modbus RTU"},
                                               {"name": "RIO-1", "protocol": "ascii"}]})"),
                      QString());
    });
    EXPECT_TRUE(prefix.startsWith(u"Device rows 1 ('RIO 1') and 2 ('RIO-1')")) << prefix.toStdString();
    // Tag groups ignore case, and so do the prefixes that name them.
    EXPECT_EQ(error_of([] {
                  // The message quotes the prefix of the later row, rio_1, and each device name in
                  // its own spelling.
                  build_project(io_brief(R"({"devices": [{"name": "RIO 1", "protocol": "Modbus RTU"},
                                                         {"name": "rio 1", "protocol": "Modbus TCP"}]})"),
                                QString());
              }),
              QStringLiteral("Device rows 1 ('RIO 1') and 2 ('rio 1') would share the tag prefix 'rio_1' -- give one "
                             "of them another name in the brief."));
    // A row that creates no device takes no name.
    EXPECT_EQ(error_of([] {
                  build_project(io_brief(R"({"devices": [{"name": "RIO 1", "protocol": "Modbus RTU"},
                                                         {"name": "RIO 1", "protocol": "CANopen"}]})"),
                                QString());
              }),
              QString());
}

TEST(BriefBuildDevices, WordFieldsPositionsAndOffsets)
{
    // Only the member is filled in, as word_fields takes the tag name from it and adds the AI_RAW
    // or AO_RAW group itself.
    std::vector<IoPoint> ais(2);
    ais[0].member = QStringLiteral("Flow");
    ais[1].member = QStringLiteral("Level");
    std::vector<IoPoint> aos(1);
    aos[0].member = QStringLiteral("Valve");
    // Inputs and outputs get separate start offsets, 4 and 6 here, so the caller decides where the
    // words lie in the device's memory. Positions within a field still start at 0.
    const List fields = word_fields(ais, aos, QStringLiteral("Holding Register"), QStringLiteral("Holding Register"), 4, 6);
    ASSERT_EQ(fields.size(), 2);
    const Dict ai = fields[0].as_dict();
    EXPECT_EQ(ai.get(u"offset"), Value(4));
    EXPECT_EQ(json_dump_compact(ai.get(u"array_mapped_tags")), QByteArray(R"({"0":"AI_RAW.Flow","1":"AI_RAW.Level"})"));
    EXPECT_EQ(json_dump_compact(ai.get(u"array_assign_direction")), QByteArray(R"({"0":"Input","1":"Input"})"));
    const Dict ao = fields[1].as_dict();
    EXPECT_EQ(ao.get(u"offset"), Value(6));
    EXPECT_EQ(ao.get(u"description"), Value(QStringLiteral("1 analog outputs (raw)")));
    EXPECT_EQ(ao.get(u"direction"), Value(QStringLiteral("Write")));
    EXPECT_EQ(json_dump_compact(ao.get(u"array_mapped_tags")), QByteArray(R"({"0":"AO_RAW.Valve"})"));
    EXPECT_EQ(json_dump_compact(ao.get(u"array_assign_direction")), QByteArray(R"({"0":"Output"})"));
    // Empty lists give no field at all, not a field of length 0. The register kinds and the
    // offsets have defaults.
    EXPECT_EQ(word_fields({}, {}).size(), 0);
}

// The I/O list is given in mixed order on purpose: the tags have to come out grouped by kind, with
// the fixed command and status tags last.
TEST(BriefBuildTags, OrderDescriptionsAndFixedTags)
{
    BuildState s = build_setup(brief_of(R"({
        "project": {"project_name": "Cell"},
        "tags": {"descriptions": false},
        "io": {"io_list": [
            {"kind": "AO", "device": "R", "tag": "Valve", "description": "Valve", "units": "%",
             "raw_min": 4000, "raw_max": 20000, "eng_min": 0, "eng_max": 50},
            {"kind": "AI", "device": "R", "tag": "Level", "description": "Tank level", "raw_max": 4000},
            {"kind": "DO", "device": "R", "tag": "Pump", "description": "Pump on"},
            {"kind": "DI", "tag": "Start", "description": "Start button"},
            {"kind": "DI", "device": "R", "tag": "Stop", "description": "Stop button"}]}})"));
    build_io_tags(s);
    // Every output makes three tags: the output, its manual command and its automatic request. An
    // analog input puts the raw tag before the scaled one and an analog output the other way
    // round, in the direction the value flows.
    EXPECT_EQ(tag_names(s.T),
              QStringList({"INPUTS.Start", "INPUTS.Stop", "OUTPUTS.Pump", "MAN_CMD.Pump", "SEQ_OUT.Pump",
                           "AI_RAW.Level", "INPUTS_ANALOG.Level", "OUTPUTS_ANALOG.Valve", "AO_RAW.Valve",
                           "HMI_CMD.Auto_Mode", "HMI_CMD.Man_Mode", "HMI_CMD.Start", "HMI_CMD.Stop", "HMI_CMD.Reset",
                           "STATUS.Auto_Mode", "STATUS.Man_Mode", "STATUS.Any_Alarm", "STATUS.Ready", "STATUS.Mode_No",
                           "STATUS.Alarm_Stop"}));
    QStringList descriptions;
    // The first nine tags come from the I/O list; the fixed ones after them are left out of this
    // check.
    for (qsizetype i = 0; i < 9; ++i)
        descriptions.append(s.T.tags[i].as_dict().get(u"description").as_string());
    // The number in brackets counts through one kind across devices: Start without a device is DI
    // 1 and Stop on R is DI 2. With no device the place before DI stays empty.
    EXPECT_EQ(descriptions, QStringList({"Start button  [ DI 1]", "Stop button  [R DI 2]", "Pump on  [R DO 1]",
                                         "Manual command: Pump on", "AUTO request (set by the sequence): Pump on",
                                         "Raw value: Tank level", "Tank level (EU)", "Valve (%)", "Raw value: Valve"}));
    EXPECT_EQ(s.T.types.value(QStringLiteral("AI_RAW.Level")), QStringLiteral("INT"));
    EXPECT_EQ(s.T.types.value(QStringLiteral("INPUTS_ANALOG.Level")), QStringLiteral("REAL"));
    EXPECT_EQ(s.T.types.value(QStringLiteral("STATUS.Mode_No")), QStringLiteral("DINT"));
    // The input row gives a raw_max but no engineering limits, so 0 to 100 is filled in.
    EXPECT_EQ(json_dump_compact(s.scale_in),
              QByteArray(R"([{"raw_tag":"AI_RAW.Level","scaled_tag":"INPUTS_ANALOG.Level","include":true,)"
                         R"("raw_min":0.0,"raw_max":4000.0,"eu_min":0.0,"eu_max":100.0}])"));
    // An output is scaled from engineering units to raw, so the field names swap their sense:
    // raw_min and raw_max hold the engineering limits 0 and 50, and the eu pair holds the raw
    // limits 4000 and 20000.
    EXPECT_EQ(json_dump_compact(s.scale_out),
              QByteArray(R"([{"raw_tag":"OUTPUTS_ANALOG.Valve","scaled_tag":"AO_RAW.Valve","include":true,)"
                         R"("raw_min":0.0,"raw_max":50.0,"eu_min":4000.0,"eu_max":20000.0}])"));
    EXPECT_TRUE(s.report.todo.isEmpty());

    // Without I/O just the fixed tags are left: five commands and six status tags.
    BuildState none = build_setup(sample("minimal"));
    build_io_tags(none);
    EXPECT_EQ(none.T.tags.size(), 11);
    EXPECT_TRUE(none.scale_in.empty());
    EXPECT_TRUE(none.scale_out.empty());
}

TEST(BriefBuildTags, AnalogInputScaling)
{
    // One extra piece of an analog row, the limits expected in its scale record, and whether the
    // assumed scaling has to be reported.
    struct Case {
        const char* row;  // extra keys of an AI row of device "R", tag "Level"
        const char* record;
        bool todo;
    };
    // The to-do depends on raw_max, not on the engineering limits: it appears when raw_max is
    // missing or an empty text. The number 0 falls back to 27648 without a to-do, while the text
    // "0" is taken as a real 0. Number texts are trimmed, so " 800 " reads as 800.
    const Case cases[] = {
        {R"("eng_min": 0, "eng_max": 10)", R"("raw_min":0.0,"raw_max":27648.0,"eu_min":0.0,"eu_max":10.0)", true},
        {R"("raw_max": 0)", R"("raw_min":0.0,"raw_max":27648.0,"eu_min":0.0,"eu_max":100.0)", false},
        {R"("raw_max": "0")", R"("raw_min":0.0,"raw_max":0.0,"eu_min":0.0,"eu_max":100.0)", false},
        {R"("raw_max": "")", R"("raw_min":0.0,"raw_max":27648.0,"eu_min":0.0,"eu_max":100.0)", true},
        {R"("raw_min": " 800 ", "raw_max": 4000.5)", R"("raw_min":800.0,"raw_max":4000.5,"eu_min":0.0,"eu_max":100.0)", false},
    };
    for (const Case& c : cases) {
        BuildState s = build_setup(io_brief(
            QStringLiteral(R"({"io_list": [{"kind": "AI", "device": "R", "tag": "Level", %1}]})").arg(QLatin1String(c.row)).toUtf8()));
        build_io_tags(s);
        // The tag names and the include flag are the same for each case, so the table holds just
        // the limits and the braces are added here.
        EXPECT_EQ(json_dump_compact(s.scale_in[0].as_dict()),
                  QByteArray(R"({"raw_tag":"AI_RAW.Level","scaled_tag":"INPUTS_ANALOG.Level","include":true,)")
                      + c.record + '}')
            << c.row;
        // The to-do has one fixed wording with 0..100, even for the first case, where the brief
        // itself sets 0 to 10.
        EXPECT_EQ(s.report.todo,
                  c.todo ? QStringList{"INPUTS_ANALOG.Level: no scaling in the brief -- 0..27648 raw -> 0..100 assumed."}
                         : QStringList())
            << c.row;
    }
    // A spare channel finds no row of its own: default ranges, the to-do.
    BuildState spare = build_setup(io_brief(R"({"io_list": [{"kind": "AI", "device": "R", "tag": "Spare 2", "raw_max": 10}]})"));
    build_io_tags(spare);
    EXPECT_EQ(spare.scale_in[0].as_dict().get(u"raw_max"), Value(27648.0));
    EXPECT_EQ(spare.report.todo.size(), 1);

    // A text that is no number stops the build with the tag, the key and the text in the message;
    // it does not fall back to the default range.
    EXPECT_EQ(error_of([] {
                  BuildState s = build_setup(io_brief(R"({"io_list": [{"kind": "AI", "tag": "L", "raw_max": "full"}]})"));
                  build_io_tags(s);
              }),
              QStringLiteral("INPUTS_ANALOG.L: raw_max 'full' is no number"));
}

TEST(BriefBuildDocument, LastTodosScanAndRecipes)
{
    struct Case {
        const char* sections;
        QStringList todo;
    };
    // Missing log details show up as "trigger?" and "?" in the to-do, and "yes" switches logging
    // on just as true does. A reference may stand at the top level or under extras, and one in
    // both places is reported once. Empty reference values count as none.
    const Case cases[] = {
        {R"("data": {"log_enabled": true})",
         {"Data logging (trigger?): values '?' -- create the Data Log with the right tags and trigger."}},
        {R"("data": {"log_enabled": "yes", "log_trigger": "every 10 s", "log_values": "Force, Speed"})",
         {"Data logging (every 10 s): values 'Force, Speed' -- create the Data Log with the right tags and trigger."}},
        {R"("data": {"log_enabled": false, "log_trigger": "x", "log_values": "y"})", {}},
        {R"("extras": {"features": ["OEE page", "Barcode history"]})",
         {"Extra feature requested: OEE page.", "Extra feature requested: Barcode history."}},
        {R"("reference": {"path_on_disk": "D:/old/press.hmi"}, "extras": {"reference": {"files": ["a.hmi"]}})",
         {"A reference project was attached -- its screens/sequences were not copied (rule-based import)."}},
        {R"("extras": {"reference": {"files": ["a.hmi"]}})",
         {"A reference project was attached -- its screens/sequences were not copied (rule-based import)."}},
        {R"("reference": {"files": [], "path_on_disk": ""})", {}},
    };
    for (const Case& c : cases) {
        const BuildResult r = build_project(
            json_parse(QStringLiteral(R"({"project": {"project_name": "Cell"}, %1})").arg(QLatin1String(c.sections))),
            QString());
        // The to-do from the operation screen comes first, so the document phase adds its own
        // after those of the earlier phases.
        EXPECT_EQ(r.report.todo, QStringList{AUTO_TODO} + c.todo) << c.sections;
    }

    // Missing, empty and 0 all mean the default of 50 ms. A number given as text is trimmed and
    // read, so " 20 " gives 20.
    const std::pair<const char*, std::int64_t> scans[] = {
        {"{}", 50}, {R"({"target": {}})", 50}, {R"({"target": {"scan_ms": ""}})", 50}, {R"({"target": {"scan_ms": 0}})", 50},
        {R"({"target": {"scan_ms": " 20 "}})", 20}, {R"({"target": {"scan_ms": 35}})", 35},
    };
    for (const auto& [b, ms] : scans)
        EXPECT_EQ(scan_ms(brief_of(b)), ms) << b;
    // Any other text is an error that names the brief key, so a typing mistake does not silently
    // become 50 ms.
    EXPECT_EQ(error_of([] { build_project(io_brief("{}", R"({"scan_ms": "fast"})"), QString()); }),
              QStringLiteral("target.scan_ms: 'fast' is no whole number"));

    // Calls build_document straight on a set-up state, with the tag and the recipe list filled by
    // hand in place of the recipe phase.
    BuildState s = build_setup(sample("minimal"));
    s.T.add(QStringLiteral("RECIPE.Speed"), QStringLiteral("REAL"), QStringLiteral("Belt speed"));
    // recipe_tags holds names only. The description in the recipe comes from the tag list, so the
    // tag has to be added there as well.
    s.recipe_tags.append(QStringLiteral("RECIPE.Speed"));
    const BuildResult r = build_document(s, sample("minimal"), QString());
    EXPECT_EQ(json_dump_compact(r.project.get(u"recipes")),
              QByteArray(R"([{"recipe_id":1,"name":"Recipes","enabled":true,"tags":["RECIPE.Speed"],)"
                         R"("unique_tag":"Recipe_ID","save_trigger_tag":"Recipe_Save_Trigger",)"
                         R"("load_trigger_tag":"Recipe_Load_Trigger","edit_trigger_tag":"Recipe_Edit_Trigger",)"
                         R"("db_path":"Recipes.db","write_ack_tag":"","read_ack_tag":"","db_file_tag":"",)"
                         R"("tag_descriptions":{"RECIPE.Speed":"Belt speed"}}])"));
    EXPECT_EQ(r.report.created.value(6), QStringLiteral("0 alarms, 1 recipe parameters"));
}

TEST(BriefBuildDocument, SummaryKeepsPhaseTextsAfterIt)
{
    BuildState s = build_setup(sample("minimal"));
    // Stands for a text that a build phase has left in the report before the document is put
    // together.
    s.report.created.append(QStringLiteral("a phase's own text"));
    s.built.actuators = 1;
    s.built.ready = true;
    const BuildResult r = build_document(s, sample("minimal"), QString());
    // Ten summary texts plus the phase's own make eleven. The summary goes in front although it is
    // written last.
    ASSERT_EQ(r.report.created.size(), 11);
    // The part on STATUS.Ready is added to the text only when the ready flag is set; the summary
    // of the minimal brief ends before it.
    EXPECT_EQ(r.report.created[9],
              QStringLiteral("From tag expressions: 0 sequence start conditions, 0 step transitions, 0 step action "
                             "lists, 1 actuators, 0 manual interlocks, 0 actuator timeout alarms, 0 alarm conditions; "
                             "STATUS.Ready from the start conditions"));
    EXPECT_EQ(r.report.created[10], QStringLiteral("a phase's own text"));
}

// Runs the complete build on the sample with five named devices, one of which cannot be created,
// and checks that devices, tags, numbers and to-dos agree with each other.
TEST(BriefBuild, DevicesSample)
{
    const BuildResult r = build_project(sample("devices"), QStringLiteral("briefs/devices"));
    const Dict& doc = r.project;
    // Used here only as a set of tag names; the types are left empty because nothing below reads
    // them.
    TagList tags;
    for (const Value& t : doc.get(u"tags").as_list())
        tags.types.insert(t.as_dict().get(u"name").as_string(), QString());

    // Every mapped field of every device names a built tag.
    int mapped = 0;
    for (const Value& m : doc.get(u"device_io_modules").as_list()) {
        for (const Value& f : m.as_dict().get(u"process_bytes").as_list()) {
            const Dict field = f.as_dict();
            QStringList names;
            // A field can name tags by bit, by array position or as one single tag, so all three
            // places are searched.
            for (const char* key : {"bit_mapped_tags", "array_mapped_tags"})
                for (const auto& [pos, tag] : field.get(QString::fromLatin1(key)).as_dict())
                    names.append(tag.as_string());
            // An unmapped field holds an empty text here, which is skipped so that it is not
            // looked up as a tag name.
            if (field.get(u"mapped_tag").truthy())
                names.append(field.get(u"mapped_tag").as_string());
            for (const QString& n : names) {
                EXPECT_TRUE(tags.types.contains(n)) << n.toStdString();
                ++mapped;
            }
        }
    }
    // The fixed count keeps the loop from passing when nothing was mapped at all.
    EXPECT_EQ(mapped, 11);

    EXPECT_EQ(r.report.created.value(1), QStringLiteral("4 Data Exchange devices: RIO 1, Press IO, Feeder, Scanner"));
    EXPECT_EQ(r.report.created.value(2), QStringLiteral("I/O: 7 DI, 4 DO, 2 AI, 1 AO"));
    EXPECT_EQ(doc.get(u"logic_scan_ms"), Value(20));
    EXPECT_EQ(doc.get(u"screen_grid").as_dict().get(u"zone_cols"), Value(32));
    const Dict rio = doc.get(u"device_io_modules").as_list()[0].as_dict();
    // The sample's target is a Linux panel, so its COM3 has become a device path.
    EXPECT_EQ(rio.get(u"connection").as_dict().get(u"serial_port"), Value(QStringLiteral("/dev/com3")));
    // A spare channel keeps its bit position and gets a tag with the device prefix, so the
    // channels after it do not move up.
    EXPECT_EQ(field_named(rio, "DI").get(u"bit_mapped_tags").as_dict().get(u"2"),
              Value(QStringLiteral("INPUTS.RIO_1_Spare_1")));
    // The numbers run through the whole I/O list across devices, and an input without a device
    // still takes one, as number 7 shows. The second Guard_Closed carries its device's prefix, so
    // the two inputs stay apart.
    EXPECT_EQ(json_dump_compact(r.applied.get(u"di_numbers")),
              QByteArray(R"({"1":"INPUTS.Start_Button","2":"INPUTS.Guard_Closed","3":"INPUTS.RIO_1_Spare_1",)"
                         R"("4":"INPUTS.Press_IO_Guard_Closed","5":"INPUTS.Part_Present","6":"INPUTS.Read_Ok",)"
                         R"("7":"INPUTS.E_stop_Ok"})"));
    EXPECT_EQ(r.applied.get(u"revision"), Value(4));
    EXPECT_EQ(r.applied.get(u"brief_folder"), Value(QStringLiteral("briefs/devices")));
    // The order follows the build phases: devices, points that could not be mapped, scaling
    // assumptions and at last the screens.
    EXPECT_EQ(r.report.todo,
              QStringList({
                  "Device RIO 1: check baud rate / parity (9600 8N1 assumed) and that DIs are Discrete Inputs and "
                  "DOs Coils from address 0, in I/O-list order.",
                  "Device Feeder (EtherNet/IP): the assembly layout is ASSUMED (inputs then analog words from byte "
                  "0). Replace with the device's real I/O map and assembly instances.",
                  "Device Scanner: ASCII TCP set up the Keyence SR-X way (server mode, port 9004, command port 9013).",
                  "Device Robot (PROFINET IO): not created -- add it in Data Exchange.",
                  "I/O point OUTPUTS.Robot_Start: device 'Robot' is not in the device list -- tag created, not mapped.",
                  "I/O point INPUTS.E_stop_Ok: device '' is not in the device list -- tag created, not mapped.",
                  "INPUTS_ANALOG.Belt_Speed: no scaling in the brief -- 0..27648 raw -> 0..100 assumed.",
                  AUTO_TODO,
              }));
}

// The names the build makes (I/O, device, sequence and status tags) are
// names the tag dialog and the workbook import take: a project's tag list
// goes out to a workbook and back whole.
TEST(BriefBuild, TheBuildsTagNamesPassTheTagNameRule)
{
    for (const char* name : {"devices", "line3", "machine", "minimal", "sequences"}) {
        const BuildResult r = build_project(sample(name), QString());
        for (const Value& t : r.project.get(u"tags").as_list()) {
            const QString tag = t.as_dict().get(u"name").as_string();
            // No value means that the name is accepted; otherwise the result holds the reason,
            // which the failure message then shows.
            EXPECT_EQ(tag_name_problem(tag), std::nullopt) << name << " " << tag.toStdString();
        }
    }
}

// A brief screen name the screen rule refuses is built with each run of
// those characters made "-", its tab and its screen alike, and the build
// says so; a fit name is built as it is.
TEST(BriefBuild, ScreenNamesTheScreenRuleRefusesAreBuiltFitted)
{
    Dict project{{QStringLiteral("project_name"), QStringLiteral("Cell")}};
    List items;
    // The names cover slashes, a line break, a direction-changing character, a backslash and an
    // invisible tag character beyond the 16-bit range, which takes two QChars. The last name has
    // blanks and a colon and is fit as it stands.
    for (const QString& name : {QStringLiteral("../../Screen"), QStringLiteral("A\nB"),
                                QStringLiteral("Pay\u202Eexe"), QStringLiteral("C:\\X"),
                                QStringLiteral("Tag\U000E0001"), QStringLiteral("Line 1: Fill")})
        items.append(Dict{{QStringLiteral("name"), name}});
    const Value brief(Dict{{QStringLiteral("project"), project},
                           {QStringLiteral("screens"), Dict{{QStringLiteral("items"), items}}}});
    const BuildResult r = build_project(brief, QString());

    // Fitting comes on top of the usual change to upper case. The invisible tag character gives
    // one hyphen although it takes two QChars, and the colon in "C:\X" stays.
    const QStringList built{"..-..-SCREEN", "A-B", "PAY-EXE", "C:-X", "TAG-", "LINE 1: FILL"};
    QStringList names;
    for (const Value& screen : r.project.get(u"screens").as_list())
        names.append(screen.as_dict().get(u"name").as_string());
    EXPECT_EQ(names, built);
    QStringList tabs;
    // The tabs are the master's widgets whose button mode is "screen"; the filter passes over its
    // other widgets. A label that differed from the screen name would leave a tab pointing at no
    // screen.
    for (const Value& w : r.project.get(u"masters").as_list()[0].as_dict().get(u"canvas").as_dict()
                              .get(u"widgets").as_list())
        if (w.as_dict().get(u"button_mode") == Value(QStringLiteral("screen")))
            tabs.append(w.as_dict().get(u"label").as_string());
    EXPECT_EQ(tabs, built);

    // Builds the expected to-do from the escaped name, the escaped character and the fitted name.
    // The message shows escapes so that a line break or an invisible character can be read in the
    // report.
    const auto todo = [](const char* shown, const char* character, const char* as) {
        return QStringLiteral("Screen name %1 holds %2 -- a screen name has no control character and no / or \\; the "
                              "screen is built as %3; rename it in the brief.")
            .arg(QString::fromUtf8(shown), QString::fromUtf8(character), QString::fromUtf8(as));
    };
    // Only one refused character is named per screen, even where the name holds two slashes. A
    // backslash appears doubled because the quoted name is escaped.
    const QStringList wanted{todo("'../../Screen'", "'/'", "..-..-SCREEN"), todo("'A\\nB'", "'\\n'", "A-B"),
                             todo("'Pay\\u202eexe'", "'\\u202e'", "PAY-EXE"), todo("'C:\\\\X'", "'\\\\'", "C:-X"),
                             todo("'Tag\\U000e0001'", "'\\U000e0001'", "TAG-")};
    for (const QString& t : wanted)
        EXPECT_TRUE(r.report.todo.contains(t)) << t.toStdString();
    // The fit screen may still appear in other to-dos, such as those on its content, so only the
    // request to rename it is ruled out.
    for (const QString& t : r.report.todo)
        EXPECT_FALSE(t.contains(u"LINE 1") && t.contains(u"rename it in the brief")) << t.toStdString();
}

}  // namespace
}  // namespace hmi::brief
