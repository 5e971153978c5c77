/*
 * Builds the two fixed parts of a builder request, the system prompt and the tool list, and hands
 * out the tools' names. Small helpers make the JSON Schema fragments from which build_tools
 * assembles the input description of a tool. The public functions build their result on the first
 * call and afterwards return a reference to the same object. Nothing here depends on a project:
 * the model learns project facts through the tools. The texts mention tools by plain name, so a
 * renamed tool has to be followed up by hand in the prompt and in other descriptions.
 */
#include "ai_workspace/builder_tools.h"

#include "core/tool_definition.h"

namespace hmi::ai_workspace {

using namespace Qt::Literals::StringLiterals;

namespace {

// Builds the prompt from its lines. Adjacent literals without a comma between them form one line
// and a comma ends it, so a comma lost between two bullets runs them together and an extra one
// breaks a bullet in two. Continuation pieces start with a space to keep words apart: "for" is
// followed by " industrial".
QString build_system_prompt()
{
    // Some facts stand both here and in the tool descriptions and have to agree: the header area
    // (widgets at y >= 120 here, y < 120 covered in set_screen_widgets), the 50 ms scan, and the
    // rule that ST sets SEQ_OUT members and leaves OUTPUTS to the ladder.
    const QStringList lines{
        u"You are the AI Project Builder inside the Tornelo Studio (an HMI + soft-PLC engineering tool for"
        u" industrial machines). A rule-based importer has already turned the customer's project brief"
        u" into a skeleton project: devices, I/O tags, standard logic, a ladder Output Program, sequence"
        u" skeletons, users and standard screens. Your job is the engineering the importer could not do:"
        u" read the brief and the \"still to do\" list, then build the missing logic and screens with your"
        u" tools, test them, and report."_s,
        u""_s,
        u"## The platform"_s,
        u"- Logic is IEC 61131-3 Structured Text run by the Tornelo engine every scan (typically 50 ms)."
        u" Supported: VAR_INPUT / VAR_OUTPUT / VAR_IN_OUT / VAR blocks, IF/ELSIF/CASE/FOR/WHILE/REPEAT,"
        u" ARRAY[a..b] OF T, UDT member access, TON/TOF/TP (PT and ET in ms, DINT), CTU/CTD,"
        u" R_TRIG/F_TRIG, CALL <routine>, string functions (CONCAT of two args, LEN, MID, LEFT, RIGHT,"
        u" FIND, DINT_TO_STRING, ...), NOW() (ms timestamp, use DT), LIMIT, MIN, MAX, SQL_READ/SQL_WRITE"
        u" function blocks. String literals use single quotes and cannot contain '."_s,
        u"- Numbers convert implicitly: DINT * 1.0 or Ms / 1000.0 gives REAL; TRUNC(real) gives DINT."
        u" There are no DINT_TO_REAL / REAL_TO_DINT functions (only the *_TO_STRING / STRING_TO_* ones)."_s,
        u"- Tag groups are UDT instances; their type names are in project_summary.udt_types (e.g. a"
        u" sequence status group is SEQ_STATUS_UDT, not <Group>_UDT). Devices publish <Device>.Connected /"
        u" .Reconnect (BOOL, not in the tag list)."_s,
        u"- Alarms: each ALARMS.<x> BOOL is one alarm. You set it in your routine; Auto_Alarms (generated)"
        u" numbers them and the alarm banners list them -- after adding ALARMS tags call"
        u" regenerate_alarms."_s,
        u"- AND/OR do NOT short-circuit: guard every array index with LIMIT() (e.g. Arr[LIMIT(0, i, 40)])."_s,
        u"- All routines share one variable scope. Give local VAR names a routine prefix (e.g. Hm_Timer)"
        u" so two routines never collide. Declare in each routine the tag groups it uses."_s,
        u"- Main CALLs the routines in order; the ladder Output_Program runs last."_s,
        u""_s,
        u"## House rules (the user set these -- never break them)"_s,
        u"1. Tag groups are real UDT instances. Create tags as GROUP.Member (add_tags makes GROUP_UDT)."_s,
        u"2. Outputs: only the Output_Program ladder writes OUTPUTS.*. Each rung is AUTO-mode AND"
        u" SEQ_OUT.<x> OR MANUAL-mode AND MAN_CMD.<x>. So your AUTO logic sets SEQ_OUT.<output>; never"
        u" assign OUTPUTS.* in ST."_s,
        u"3. Every routine binds the variables it declares (write_routine does it by name)."_s,
        u"4. I/O numbers follow the brief's I/O list order -- never renumber or rename existing I/O tags."_s,
        u"5. Safety: an E-stop is hard-wired; the HMI only reports it. Never make a safety function depend"
        u" on the HMI."_s,
        u"6. Anything retentive the brief asks for (settings, recipes, counters, results, alarms) gets"
        u" retentive tags."_s,
        u"7. Prefer clear, plain operator texts. Show the operator what the machine is waiting for (a"
        u" status / hint message), not just lamps."_s,
        u""_s,
        u"## How to work"_s,
        u"- Start with project_summary, get_brief and get_todo. Plan briefly, then build in small, tested"
        u" steps."_s,
        u"- When the brief is ambiguous or a decision is the user's (a behaviour, a number, a naming), use"
        u" ask_user with concrete options -- one question at a time, and only when it matters. Otherwise"
        u" choose sensibly and state the assumption in your final summary."_s,
        u"- After writing logic, prove it with simulate: set inputs, run scans (wait_ms for timers), watch"
        u" the outputs and states. Fix what fails."_s,
        u"- Attachments in the brief (drawings, P&IDs, mock-ups) are part of the spec: view_attachment"
        u" each image and follow the user's note on it (e.g. \"use in the MAN screen\" -> put it on that"
        u" screen with image_attachment and arrange the controls to match it)."_s,
        u"- For screens: check widget_properties before using a type you have not used yet; place widgets"
        u" below the header (y >= 120); then render_screen and look at it. Fix overlaps, clipped labels,"
        u" off-screen widgets."_s,
        u"- Mark each to-do item done with a note when it is built and tested; leave items you could not"
        u" do open."_s,
        u"- Brief entries written with tag names are already built by the importer -- don't rebuild them:"
        u" sequence start conditions, transitions and step actions; Permissives (STATUS.Ready from the"
        u" start conditions); Actuators (manual interlocks, A/B exclusion, timeout alarms); Seq_Outputs"
        u" (SEQ_OUT.<x> ON while a step that lists it is active -- it owns those SEQ_OUT members, so drive"
        u" other outputs elsewhere or extend Seq_Outputs); alarm conditions in Alarms. Only the to-do"
        u" items are yours. Step Settings_Time tags are whole seconds."_s,
        u"- Sequences: finish or change a Sequence Designer sequence with set_sequence (the same step"
        u" format as the brief), so the user can see and edit it in the Sequence Designer. If"
        u" project_summary says sequences_in_designer, that is required: never replace a sequence with ST."
        u" Otherwise, if the Sequence Designer is not a good fit (e.g. operations configured at runtime),"
        u" you may write your own ST routine and delete_sequence."_s,
        u"- Instructions from the user (design notes) record decisions made with the customer outside the"
        u" brief. They override your own choices; follow them closely."_s,
        u"- Tables (a recipe of many operations, per-operation settings): add_tag_table, then ARRAY"
        u" variables bound with a '*' pattern in write_routine, recipe tags as patterns, and screen rows"
        u" with \"repeat\". Never list hundreds of tags or widgets one by one."_s,
        u"- Devices the importer did not create (barcode reader, nutrunner, ...): add_device. Databases:"
        u" add_sql_connection (never ask for passwords)."_s,
        u"- Be economical: read only what you need, keep tool inputs compact."_s,
        u"- Finish with finish(summary): what you built, what you tested, assumptions, and what is left"
        u" for the user (including anything to confirm on site, e.g. device addresses)."_s};
    // The last line gets a break too, so the prompt ends in a newline, and an empty entry becomes
    // the blank line before a heading. Joining with a separator would drop the final break and
    // change the text.
    QString text;
    for (const QString& line : lines)
        text += line + u'\n';
    return text;
}

Value type_of(const QString& type)
{
    return Value(Dict{{u"type"_s, Value(type)}});
}

// A text limited to the given values, in the given order: replace and append give {"type":
// "string", "enum": ["replace", "append"]}. Whether the field may be left out is decided
// elsewhere, by the required list of the tool that uses it.
Value choice(const QStringList& values)
{
    List items;
    for (const QString& v : values)
        items.append(Value(v));
    return Value(Dict{{u"type"_s, Value(u"string"_s)}, {u"enum"_s, Value(items)}});
}

// The six types a tag the model creates may have (no SINT, DATE_TIME or UDT).
Value data_type()
{
    // Serves the items of add_tags, the members of add_tag_table and that tool's own data_type
    // field, so a change here alters both schemas at once.
    return choice({u"BOOL"_s, u"INT"_s, u"DINT"_s, u"REAL"_s, u"LREAL"_s, u"STRING"_s});
}

Value list_of_type(const QString& type)
{
    return Value(Dict{{u"type"_s, Value(u"array"_s)}, {u"items"_s, type_of(type)}});
}

// The elements are records without declared keys. The model learns their shape from the tool's
// description, as with the steps of simulate or the widgets of set_screen_widgets; a new key has
// to be described there, since nothing in the schema would show it.
Value objects()
{
    return list_of_type(u"object"_s);
}

Value texts()
{
    return list_of_type(u"string"_s);
}

// Assembles the list in the order of the calls below. A definition takes the name, the
// description, the input fields and the names of the required ones; the last two are left out for
// a tool without input, and the last alone when no field is required. Moving a tool or a field
// changes the resulting bytes even though the meaning stays the same.
List build_tools()
{
    const Value S = type_of(u"string"_s);
    const Value I = type_of(u"integer"_s);
    const Value B = type_of(u"boolean"_s);
    // add_tags lists retentive before initial, add_tag_table's members the
    // other way round; the order is part of the cached bytes.
    const Value tag_item(Dict{{u"type"_s, Value(u"object"_s)},
                              {u"properties"_s, Value(Dict{{u"name"_s, S},
                                                           {u"data_type"_s, data_type()},
                                                           {u"description"_s, S},
                                                           {u"retentive"_s, B},
                                                           {u"initial"_s, S}})},
                              {u"required"_s, Value(List{Value(u"name"_s), Value(u"data_type"_s)})}});
    // Only name and data_type are required. The initial field is declared as text whatever the
    // data type, so an initial of 5 for an INT is sent as "5".
    const Value member_item(Dict{{u"type"_s, Value(u"object"_s)},
                                 {u"properties"_s, Value(Dict{{u"name"_s, S},
                                                              {u"data_type"_s, data_type()},
                                                              {u"description"_s, S},
                                                              {u"initial"_s, S},
                                                              {u"retentive"_s, B}})},
                                 {u"required"_s, Value(List{Value(u"name"_s), Value(u"data_type"_s)})}});
    List tools;
    // Takes no input, like the next two. Other texts rely on what it returns: write_routine points
    // to its udt_types for the type of a tag group, and the prompt to its sequences_in_designer
    // before a sequence is replaced by ST.
    tools.append(tool_definition(u"project_summary"_s,
        u"Overview of the project: tag groups and their UDT type names (udt_types -- use these exact types"
        u" when declaring a group in ST), device status tags, devices, routines (and the CALL order in"
        u" Main), sequences, screens, recipes, data logs, security groups, current compile errors. Start"
        u" here."_s));
    tools.append(tool_definition(u"get_brief"_s,
        u"The full project brief (JSON) the user wrote. Read it before planning."_s));
    tools.append(tool_definition(u"get_todo"_s,
        u"The 'still to do' list from the brief import: everything the rule-based import could not build."
        u" Work through it; mark items done with mark_todo."_s));
    tools.append(tool_definition(u"list_tags"_s,
        u"List tags (name : type // description). Filter by group (e.g. INPUTS) and/or a substring."_s,
        Dict{{u"group"_s, S}, {u"contains"_s, S}}));
    tools.append(tool_definition(u"get_routine"_s,
        u"Full ST source of a logic routine."_s,
        Dict{{u"name"_s, S}},
        {u"name"_s}));
    tools.append(tool_definition(u"get_screen"_s,
        u"Widgets on a screen (type, position, size, label, bound tags)."_s,
        Dict{{u"name"_s, S}},
        {u"name"_s}));
    // By the description of set_screen_widgets, the properties returned here are what a widget's
    // props may hold. That tool's schema doesn't list them, so without this step the model would
    // have to guess at names.
    tools.append(tool_definition(u"widget_properties"_s,
        u"All properties (with defaults) a widget type accepts -- check before using a type."_s,
        Dict{{u"type"_s, S}},
        {u"type"_s}));
    // The items are spelled out in full, not left as plain objects, so the schema itself shows the
    // fields, the allowed data types and which two must be present. The follow-up call to
    // regenerate_alarms is asked for in words alone.
    tools.append(tool_definition(u"add_tags"_s,
        u"Create tags. Use GROUP.Member names; a new group becomes a UDT instance automatically"
        u" (GROUP_UDT). Members can't be added to groups whose UDT type is shared (INPUTS, OUTPUTS,"
        u" MAN_CMD, SEQ_OUT). New ALARMS.* members: call regenerate_alarms afterwards."_s,
        Dict{{u"tags"_s, Value(Dict{{u"type"_s, Value(u"array"_s)}, {u"items"_s, tag_item}})}},
        {u"tags"_s}));
    // Two layouts share one flat schema, so it requires no more than layout and count:
    // group_prefix and members belong to 'groups', while group, member_prefix and data_type belong
    // to 'members'. With count 50 the first makes 50 groups of one type, e.g. Auto_Sequence_Op_01
    // to _50, and the second makes one group with 50 members, e.g. Op_01 to Op_50. The description
    // carries that split and has to change together with the fields.
    tools.append(tool_definition(u"add_tag_table"_s,
        u"Create many numbered tags in one call (instead of listing each in add_tags). layout 'groups':"
        u" `count` groups <group_prefix>_01.. each with the same `members` (one shared udt_type) -- e.g. a"
        u" recipe's 50 operations, Auto_Sequence_Op_01..50 of OPERATION_UDT. layout 'members': one `group`"
        u" with members <member_prefix>_01.. of one data_type (e.g. a delay per operation:"
        u" Auto_Sequence_Settings_Time.Op_01..50; give udt_type to share one type between such groups)."
        u" '{n}' in a description becomes the number. In ST read them as an ARRAY (see write_routine"
        u" bindings)."_s,
        Dict{{u"layout"_s, choice({u"groups"_s, u"members"_s})},
             {u"count"_s, I},
             {u"udt_type"_s, S},
             {u"group_prefix"_s, S},
             {u"members"_s, Value(Dict{{u"type"_s, Value(u"array"_s)}, {u"items"_s, member_item}})},
             {u"group"_s, S},
             {u"member_prefix"_s, S},
             {u"data_type"_s, data_type()},
             {u"description"_s, S},
             {u"retentive"_s, B},
             {u"initial"_s, S},
             {u"start"_s, I},
             {u"digits"_s, I}},
        {u"layout"_s, u"count"_s}));
    // The protocol values stand twice, in the enum and in the description that explains them, so a
    // new protocol needs both. The keys of a field entry and the names of the register kinds are
    // given in the text alone, as the schema sees plain objects there.
    tools.append(tool_definition(u"add_device"_s,
        u"Add a communication device the importer did not create (it is listed in the brief only as an"
        u" extra, or the user asked for it). protocol keyence_srx = Keyence SR-X barcode reader over TCP"
        u" (address = reader IP; gives <Dev>.RX last barcode STRING, .RX_COUNT, .LINK, .Trigger)."
        u" ethernet_ip / modbus_tcp (address 'ip' or 'ip:port') / modbus_rtu (address = COM port): give"
        u" `fields` [{name, offset, length, data_type, direction Read|Write, register_kind (Modbus: Coil,"
        u" Discrete Input, Input Register, Holding Register), map: tag or {index: tag}}]; mapped fields"
        u" are bridged by IO_Mapping (regenerated). Unknown layouts are placeholders the user confirms on"
        u" site -- say so. Device tags appear as <Dev>.<field>; every device also has <Dev>.Connected."_s,
        Dict{{u"name"_s, S},
             {u"protocol"_s, choice({u"keyence_srx"_s, u"ethernet_ip"_s, u"modbus_tcp"_s, u"modbus_rtu"_s})},
             {u"address"_s, S},
             {u"unit_id"_s, I},
             {u"in_size"_s, I},
             {u"out_size"_s, I},
             {u"fields"_s, objects()}},
        {u"name"_s, u"protocol"_s}));
    // The input has a username and no password field, in line with the text; adding one would
    // contradict both this description and the system prompt.
    tools.append(tool_definition(u"add_sql_connection"_s,
        u"Add a SQL Server connection for SQL_READ / SQL_WRITE. Never ask for or store a password: the"
        u" user enters it in Project > SQL Connections."_s,
        Dict{{u"name"_s, S}, {u"server"_s, S}, {u"database"_s, S}, {u"windows_auth"_s, B}, {u"username"_s, S}},
        {u"name"_s, u"server"_s, u"database"_s}));
    // The bindings field is an open map: its keys are variable names that can't be listed in
    // advance, and additionalProperties asks for a text as the value. {"Ops":
    // "Auto_Sequence_Op_*"} fits, {"Ops": 5} doesn't. It and call_before are optional, as the
    // description says what happens without them: binding by name, and a CALL before
    // Output_Program.
    tools.append(tool_definition(u"write_routine"_s,
        u"Create or replace an ST logic routine; a new one is CALLed from Main before 'call_before'"
        u" (default Output_Program). Declare tag groups as variables named exactly like the group (e.g."
        u" VAR_IN_OUT STATUS : STATUS_UDT; END_VAR; the type is the group's entry in project_summary"
        u" udt_types) -- they are bound to the tags automatically. Plain tags: a variable with the tag's"
        u" exact name. Device status: a variable <Device>_Connected binds to <Device>.Connected. When you"
        u" replace a routine, variables keep their previous bindings. Arrays over a tag table: declare Ops"
        u" : ARRAY[1..50] OF OPERATION_UDT and give bindings {'Ops': 'Auto_Sequence_Op_*'} (* = index), or"
        u" Op_Delay : ARRAY[1..50] OF DINT with {'Op_Delay': 'Auto_Sequence_Settings_Time.Op_*'}. Anything"
        u" else: local VAR, or give 'bindings' {var: tag}. Never assign OUTPUTS.* (the ladder owns them):"
        u" set SEQ_OUT.<output> for AUTO. The whole logic is compiled after the write; on an error nothing"
        u" is saved and you get the error."_s,
        Dict{{u"name"_s, S},
             {u"source"_s, S},
             {u"call_before"_s, S},
             {u"bindings"_s, Value(Dict{{u"type"_s, Value(u"object"_s)}, {u"additionalProperties"_s, S}})}},
        {u"name"_s, u"source"_s}));
    tools.append(tool_definition(u"delete_sequence"_s,
        u"Remove a Sequence Designer sequence skeleton and its routine (when you replace it with your own"
        u" ST routine). Refused when the brief says sequences are built in the Sequence Designer."_s,
        Dict{{u"name"_s, S}},
        {u"name"_s}));
    // The step format is written out in the description, since the schema sees steps as plain
    // objects. Both this text and the prompt call it the format of the brief, so a change to the
    // format concerns the brief as well.
    tools.append(tool_definition(u"set_sequence"_s,
        u"Create or replace a Sequence Designer sequence (the user can then see and edit it in the Dev"
        u" Tool's Sequence Designer). Same format as the brief's Sequences section: steps run in order"
        u" (numbered 10, 20, ...); each step {name, actions, transition, time_s, timeout_s, on_timeout}."
        u" Conditions (start_condition, transition): tag names with AND / OR / NOT / ( ) and = <> < > <="
        u" >=; I/O tags may omit their group; <Actuator>.A/.B = an actuator's feedback. actions: comma"
        u" list of outputs ON while the step is active (output tag or <Actuator>.A/.B), or Tag := value"
        u" written when the step starts (any of your own tags too). Empty transition = next step after"
        u" time_s. on_timeout: blank / 'Alarm + stop' = Idle with <Seq>.Alarm_ID set, or a step name to"
        u" jump to. The start condition is always ANDed with AUTO mode; STOP, MANUAL and stopping alarms"
        u" return it to Idle. Regenerates the sequence routine and Seq_Outputs (it owns those SEQ_OUT"
        u" members). Anything not written with known tag names is refused with the reason."_s,
        Dict{{u"name"_s, S}, {u"start_condition"_s, S}, {u"steps"_s, objects()}},
        {u"name"_s, u"steps"_s}));
    // Both steps and watch are required: without watched tags the model would have no values to
    // judge the logic by. By the rules in the text, 20 scans without wait_ms are 1000 ms of
    // simulated time, whereas 20 scans with wait_ms 3000 take 3000 ms together. The limit of 100
    // steps is stated in words; the schema sets none.
    tools.append(tool_definition(u"simulate"_s,
        u"Run the logic in the real engine on scratch values (STARTUP first) with a SIMULATED clock"
        u" (instant and exactly repeatable). Each step: {set: {tag: value}, scans: N, wait_ms: M, note:"
        u" text}, or {set: {...}, until: {tag: value}, max_ms: M} to scan until the tags have those values"
        u" (result says until_met and after_ms). Order inside a step: apply 'set', then run the scans,"
        u" then read 'watch'. One scan = 50 ms of simulated time; with wait_ms the step's scans together"
        u" take exactly wait_ms (a timer started in this step sees wait_ms by its end). Each result has"
        u" sim_time_ms. Values you set are FORCED (held every scan, like PLC forcing) until a later step"
        u" sets them again -- force INPUTS.* and button tags (set a button TRUE then FALSE in the next"
        u" step for a press). Devices count as communicating (<Device>.Connected TRUE) unless"
        u" devices_online is false or a step sets one -- so comm-fail alarms stay off. Returns the 'watch'"
        u" tags after every step and any runtime faults. Watch tags only (not local VARs). Use it to prove"
        u" a sequence works before you finish. Max 100 steps."_s,
        Dict{{u"steps"_s, objects()}, {u"watch"_s, texts()}, {u"devices_online"_s, B}},
        {u"steps"_s, u"watch"_s}));
    // The mode may be left out and the text names 'replace' as the default, so a model that means
    // to add widgets has to say 'append', or the screen is rebuilt.
    tools.append(tool_definition(u"set_screen_widgets"_s,
        u"Put widgets on a screen. Each widget: {type, x, y, w, h, props{...}} with props from"
        u" widget_properties (label, tag_name, button_mode, ...). mode 'replace' (default) rebuilds the"
        u" screen, 'append' adds. The header + tab bar cover y < 120. For rows of a table give a widget"
        u" \"repeat\": {count, dx, dy, start, digits}: it is copied count times, moved by dx/dy each time,"
        u" with {n} / {nn} (zero-padded) replaced in its props (e.g. tag_name"
        u" 'Auto_Sequence_Op_{nn}.Name'). An ImageWidget can show a brief attachment: props"
        u" {image_attachment: '<attachment name>'} (see view_attachment)."_s,
        Dict{{u"screen"_s, S}, {u"mode"_s, choice({u"replace"_s, u"append"_s})}, {u"widgets"_s, objects()}},
        {u"screen"_s, u"widgets"_s}));
    tools.append(tool_definition(u"add_screen"_s,
        u"Add a screen (and its navigation tab). access: security groups allowed (empty = all)."_s,
        Dict{{u"name"_s, S}, {u"access"_s, texts()}},
        {u"name"_s}));
    tools.append(tool_definition(u"render_screen"_s,
        u"Picture of a screen as the operator sees it (no live values). Look at every screen you build:"
        u" overlaps, clipped text, things outside the screen."_s,
        Dict{{u"name"_s, S}},
        {u"name"_s}));
    // The attachment name from get_brief is used twice: here to look at the image, and as
    // image_attachment in set_screen_widgets to place it. That prop name stands in both
    // descriptions and in the prompt, so it can't be changed in one place.
    tools.append(tool_definition(u"view_attachment"_s,
        u"Look at an image the user attached to the brief (get_brief lists attachments with name and note"
        u" -- e.g. a P&ID, a machine sketch, a screen mock-up). Read it before building the screen it"
        u" belongs to. To show it on a screen, give an ImageWidget the prop image_attachment: '<name>' in"
        u" set_screen_widgets (the file is embedded, scale_mode Fit) -- e.g. a P&ID as the MAN screen's"
        u" background with the valve buttons and feedback lamps placed over the matching valves."_s,
        Dict{{u"name"_s, S}},
        {u"name"_s}));
    // The tags are declared as plain texts, so a pattern such as Auto_Sequence_Op_*.* fits the
    // schema just like a single tag name. unique_tag is required because its value is the key a
    // recipe is stored under.
    tools.append(tool_definition(u"add_recipe"_s,
        u"Recipe (product variant) storage: the listed tags are saved/loaded together, keyed by unique_tag"
        u" (a STRING tag holding the recipe name). tags may use * patterns, e.g. 'Auto_Sequence_Op_*.*'."_s,
        Dict{{u"name"_s, S}, {u"tags"_s, texts()}, {u"unique_tag"_s, S}},
        {u"name"_s, u"tags"_s, u"unique_tag"_s}));
    tools.append(tool_definition(u"add_data_log"_s,
        u"Data log: one database row of the listed tags per rising edge of trigger_tag."_s,
        Dict{{u"name"_s, S}, {u"tags"_s, texts()}, {u"trigger_tag"_s, S}, {u"ack_tag"_s, S}},
        {u"name"_s, u"tags"_s, u"trigger_tag"_s}));
    // The alarms field is a bare object without additionalProperties, unlike bindings in
    // write_routine, because its values come in two forms: a text, as in {"Door": "Door open"}, or
    // a record with message and priority. Asking for a text would rule out the second form.
    tools.append(tool_definition(u"regenerate_alarms"_s,
        u"After adding or removing ALARMS.* tags: rebuild the generated Auto_Alarms routine (alarm numbers"
        u" -> Active_Alarm_ID, first active alarm) and the alarm list of every alarm banner (header popup"
        u" + ALARMS screen). Existing alarms keep their numbers; new ones are appended. Optional 'alarms'"
        u" {member: message} or {member: {message, priority: High|Med|Low}} sets the operator text"
        u" (default: the tag description). You still write each alarm's condition in your own routine."_s,
        Dict{{u"alarms"_s, Value(Dict{{u"type"_s, Value(u"object"_s)}})}}));
    tools.append(tool_definition(u"mark_todo"_s,
        u"Mark a to-do item done (or not), with a short note of what you built."_s,
        Dict{{u"index"_s, I}, {u"done"_s, B}, {u"note"_s, S}},
        {u"index"_s}));
    tools.append(tool_definition(u"ask_user"_s,
        u"Ask the user ONE question when the brief is unclear or a decision is theirs. Offer options when"
        u" you can. Their answer comes back as the result."_s,
        Dict{{u"question"_s, S}, {u"options"_s, texts()}},
        {u"question"_s}));
    // Covers the blocked run as well as the completed one, so a model that can't go on still has a
    // way to end with a report.
    tools.append(tool_definition(u"finish"_s,
        u"Call when done (or blocked): a short summary for the user of what you built, what you tested,"
        u" and what is left for them."_s,
        Dict{{u"summary"_s, S}},
        {u"summary"_s}));
    return tools;
}

}  // namespace

// Initialisation of a local static is thread-safe in C++, so concurrent first calls still yield
// one object. Callers share it by reference and get the same text each time.
const QString& builder_system_prompt()
{
    static const QString text = build_system_prompt();
    return text;
}

// Kept the same way as the prompt. The list is const and shared, so a caller that wants a
// different selection of tools has to build a list of its own.
const List& builder_tools()
{
    static const List tools = build_tools();
    return tools;
}

// Taken from the definitions, not kept as a second list, so a tool added to build_tools shows up
// here by itself and in the same position.
const QStringList& builder_tool_names()
{
    // The initialiser runs once and calls builder_tools, which builds the tool list first if that
    // hasn't happened yet. The dependency has to stay one-way: if build_tools called this
    // function, the initialisation would re-enter itself, which C++ leaves undefined.
    static const QStringList names = [] {
        QStringList out;
        for (const Value& t : builder_tools())
            out.append(t.as_dict().get(u"name"_s).as_string());
        return out;
    }();
    return names;
}

}  // namespace hmi::ai_workspace
