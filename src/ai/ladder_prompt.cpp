/*
 * Builds what the ladder model is sent and judges what it sends back for new tags. For a request,
 * ladder_system_prompt picks the tags to list, turns them and the rungs into text and puts both
 * into a fixed template; the tool definitions are built once and shared. For an answer,
 * plan_new_tags sorts the proposed tags into records and problems without creating anything, and
 * created_tags_text reports the result after the host has acted. Tag selection and template
 * filling come from the logic prompt's helpers.
 */
#include "ai/ladder_prompt.h"

#include "ai/logic_prompt.h"
#include "ai/rung_validation.h"
#include "core/json.h"
#include "core/pycompat.h"
#include "core/tool_definition.h"
#include "logic/codegen/ladder_codegen.h"
#include "logic/codegen/st_names.h"

#include <stdexcept>

namespace hmi::ai {

using namespace Qt::Literals::StringLiterals;

namespace {

List build_tools()
{
    // The schema's enum is filled from the same list plan_new_tags checks against, so the types
    // offered to the model and the types accepted cannot drift apart.
    List types;
    for (const QString& t : new_tag_types())
        types.append(Value(t));
    // Only name and data_type are required of the model; plan_new_tags turns an absent description
    // into an empty text.
    const Dict tag_item{
        {u"type"_s, Value(u"object"_s)},
        {u"properties"_s,
         Value(Dict{{u"name"_s, Value(Dict{{u"type"_s, Value(u"string"_s)}})},
                    {u"data_type"_s, Value(Dict{{u"type"_s, Value(u"string"_s)}, {u"enum"_s, Value(types)}})},
                    {u"description"_s, Value(Dict{{u"type"_s, Value(u"string"_s)}})}})},
        {u"required"_s, Value(List{Value(u"name"_s), Value(u"data_type"_s)})}};
    List tools;
    tools.append(tool_definition(
        u"set_ladder_rungs"_s,
        u"Replace this ladder routine's ENTIRE rung list. Send every rung, including unchanged existing ones "
        u"you want to keep -- rungs left out are deleted. Checked before applying (shape, tags exist, "
        u"generated ST compiles); on an error nothing changes and the message says what to fix."_s,
        Dict{{u"rungs"_s, Value(Dict{{u"type"_s, Value(u"array"_s)},
                                     {u"description"_s, Value(u"Rung dicts exactly in the documented data model."_s)},
                                     {u"items"_s, Value(Dict{{u"type"_s, Value(u"object"_s)}})}})}},
        {u"rungs"_s}));
    tools.append(tool_definition(
        u"create_tags"_s,
        u"Create new internal (memory) project tags, e.g. a pulse bit or a helper flag the rungs need. Only "
        u"for tags that don't exist yet -- never for real PLC I/O. Call this BEFORE set_ladder_rungs uses "
        u"them."_s,
        Dict{{u"tags"_s, Value(Dict{{u"type"_s, Value(u"array"_s)}, {u"items"_s, Value(tag_item)}})}},
        {u"tags"_s}));
    return tools;
}

// The names in braces near the end are placeholders that ladder_system_prompt fills. They must
// match its keys exactly, since a key that is not found is skipped and its placeholder would reach
// the model as it stands. The braces of the JSON examples are left alone because fill_template
// searches for whole keys only.
const QString& system_template()
{
    static const QString text = QString::fromUtf8(
        "You are an AI assistant embedded in Tornelo's Ladder Designer. You help engineers build ladder logic "
        "(rungs) for Tornelo's soft PLC using the project's real tags. The ladder is stored as JSON and you edit it "
        "only with the set_ladder_rungs tool, which replaces the whole rung list.\n"
        "\n"
        "Data model (exact keys; anything else is rejected):\n"
        "Rung: {\"comment\": str, \"condition\": <condition or null>, \"outputs\": [<output>, ...]}\n"
        "{\"type\": \"series\", \"items\": [<condition>, ...]}  -- AND chain (contacts in a row)\n"
        "{\"type\": \"parallel\", \"items\": [<condition>, ...]}  -- OR branch\n"
        "{\"type\": \"contact\", \"op\": \"XIC\"|\"XIO\", \"tag\": <tag>}  -- examine ON / examine OFF\n"
        "{\"type\": \"contact\", \"op\": \"OSR\"|\"OSF\", \"tag\": <tag>, \"instance\": <name>}  -- rising / falling "
        "edge, unique instance name\n"
        "{\"type\": \"compare\", \"opr\": \"=\"|\"<>\"|\"<\"|\">\"|\"<=\"|\">=\", \"tag1\": <tag or number>, "
        "\"tag2\": <tag or number>}  -- comparison\n"
        "{\"type\": \"fb_bit\", \"instance\": <timer or counter instance>, \"field\": \"Q\"}  -- the timer's or "
        "counter's done bit used as a contact\n"
        "{\"type\": \"raw\", \"text\": <ST boolean expression>}  -- last resort only\n"
        "{\"type\": \"coil\", \"op\": \"OTE\"|\"OTL\"|\"OTU\", \"tag\": <BOOL tag>}  -- output / latch / unlatch\n"
        "{\"type\": \"timer\", \"fb_type\": \"TON\"|\"TOF\"|\"TP\", \"instance\": <name>, \"preset_ms\": <whole "
        "milliseconds>}  -- timer\n"
        "{\"type\": \"counter\", \"fb_type\": \"CTU\"|\"CTD\", \"instance\": <name>, \"preset\": <integer>, "
        "\"reset_condition\": <condition or null>, \"acc_tag\": <DINT tag or \"\">}  -- counter\n"
        "{\"type\": \"raw_st\", \"text\": <one ST statement>}  -- last resort only\n"
        "\n"
        "Rules:\n"
        "- Use only tag names from the \"Available project tags\" section below, exactly as written (they may "
        "contain dots, e.g. INPUT.Start_PB). If the logic needs a bit that does not exist yet, create it first "
        "with create_tags (internal tags).\n"
        "- Timer, counter and edge instance names are plain identifiers (letters, digits, underscore), unique in "
        "the routine; they are not tags, and you read them with fb_bit.\n"
        "- Timer presets are fixed milliseconds (preset_ms): a ladder timer cannot take its time from a tag. When "
        "the user needs adjustable times, say so and suggest the Logic Editor's AI Assist (Structured Text) for "
        "that part.\n"
        "- fb_bit cannot be negated, and raw and raw_st texts must not mention timer or counter instances (they "
        "would be read as tags). Recipes:\n"
        "  Flasher (pulse bit P on for a ms, off for b ms), four rungs: XIO P -> TON T_Off (preset b); XIC P -> "
        "TON T_On (preset a); fb_bit T_Off.Q -> OTL P; fb_bit T_On.Q -> OTU P.\n"
        "  Seal-in: series[parallel[XIC Start, XIC Motor], XIO Stop] -> OTE Motor.\n"
        "- Keep existing rungs unless the user asks to change or delete them, and write a short comment on every "
        "rung.\n"
        "- After tool calls, summarise in plain English what each rung does and list any tags you created.\n"
        "- When the request is ambiguous, make a reasonable assumption, state it and proceed.\n"
        "\n"
        "--- Current ladder routine \"{routine_name}\" (rungs JSON) ---\n"
        "{rungs_json}\n"
        "\n"
        "--- Available project tags (Name : DataType -- Description) ---\n"
        "{tag_block}\n");
    return text;
}

}  // namespace

const List& ladder_tools()
{
    // Built on the first call and then shared. C++ guarantees that a local static is initialised
    // once even when several threads arrive together.
    static const List tools = build_tools();
    return tools;
}

const QStringList& new_tag_types()
{
    static const QStringList types{u"BOOL"_s, u"DINT"_s, u"INT"_s, u"REAL"_s, u"STRING"_s};
    return types;
}

QString ladder_system_prompt(const Dict& routine, const List& tags, const QString& last_user_message)
{
    const Value rungs = routine.get(u"rungs");
    // An absent, non-list or empty rungs value counts as no rungs, and the prompt then says "[]
    // (empty)".
    const bool has_rungs = rungs.is_list() && !rungs.as_list().empty();
    QSet<QString> used;
    // The tag names used by the rungs are collected only when there are more tags than the limit,
    // because ground_tags keeps the whole list below it and never looks at the set.
    if (has_rungs && tags.size() > MAX_GROUNDED_TAGS) {
        const QStringList names = logic::codegen::collect(routine).tag_names;
        used = QSet<QString>(names.begin(), names.end());
    }
    // The words of the last user message rank the tags, so the tags listed for a large project can
    // change from one request to the next.
    const GroundedTags grounded = ground_tags(tags, message_words(last_user_message), used);
    QStringList lines;
    for (const Value& t : grounded.kept)
        lines << record_text(t, u"name") + u" : "_s + record_text(t, u"data_type") + u" -- "_s +
                     record_text(t, u"description");
    // Tells the model that the list is incomplete, so that it can ask for a tag it does not see.
    if (grounded.omitted > 0)
        lines << omitted_tags_line(grounded.omitted);
    // Rungs and tag descriptions may themselves contain text such as "{tag_block}"; fill_template
    // does not search inserted values, so it stays plain text.
    return fill_template(system_template(),
                         {{u"{routine_name}"_s, record_text(Value(routine), u"name")},
                          {u"{rungs_json}"_s, has_rungs ? json_dump_string(rungs, 1) : u"[] (empty)"_s},
                          {u"{tag_block}"_s, lines.isEmpty() ? u"(no tags defined in this project yet)"_s
                                                             : lines.join(u'\n')}});
}

QString rung_rejection_text(const QStringList& errors)
{
    QStringList lines;
    // mid() returns what there is when the list is shorter: 20 errors give 15 lines, 3 errors give
    // 3. The errors beyond the limit are left out without a note.
    for (const QString& e : errors.mid(0, MAX_REPORTED_RUNG_ERRORS))
        lines << u"- "_s + e;
    return u"Rejected, nothing changed. Fix these and call set_ladder_rungs again:\n"_s + lines.join(u'\n');
}

// Each item passes through the checks in a fixed order and stops at the first one it fails, so it
// yields either one record or one problem. A bad name or type costs only that item, while an item
// that is not a record ends the whole call.
NewTagsPlan plan_new_tags(const Value& items, const QSet<QString>& existing)
{
    NewTagsPlan plan;
    // This comes before the list check, so a value that is not truthy gives an empty plan rather
    // than an exception.
    if (!items.truthy())
        return plan;
    if (!items.is_list())
        throw std::invalid_argument("'tags' must be a list of tag records");
    // The accepted types as the problem text shows them: ['BOOL', 'DINT', 'INT', 'REAL',
    // 'STRING']. Built once per call, ahead of the loop.
    const QString allowed = [] {
        QStringList quoted;
        for (const QString& t : new_tag_types())
            quoted << u"'"_s + t + u"'"_s;
        return u"["_s + quoted.join(u", "_s) + u"]"_s;
    }();
    for (const Value& item : items.as_list()) {
        // Throwing discards the plan built so far, so items that had already passed are not
        // returned either.
        if (!item.is_dict())
            throw std::invalid_argument((u"a tag item must be a record, not "_s + item.to_text()).toStdString());
        const Dict rec = item.as_dict();
        const Value name_v = rec.get(u"name");
        // A name that is not a text is judged by its text form, and a missing one as an empty
        // text. The stripped name is what all later checks and the record use.
        const QString name = py_strip(name_v.truthy() ? name_v.to_text() : QString());
        const Value type_v = rec.get(u"data_type");
        // A missing type means BOOL, and case does not matter: "real" is checked and stored as
        // "REAL".
        const QString type = (type_v.truthy() ? type_v.to_text() : u"BOOL"_s).toUpper();
        if (!is_plain_identifier(name)) {
            plan.problems << u"'"_s + name + u"' isn't a valid tag name (letters, digits, _)"_s;
            continue;
        }
        // Looked up in upper case, so a reserved word is caught however the model spells it.
        if (logic::codegen::st_reserved().contains(name.toUpper())) {
            plan.problems << u"'"_s + name + u"' is a reserved word"_s;
            continue;
        }
        if (!new_tag_types().contains(type)) {
            plan.problems << u"'"_s + name + u"': data type must be one of "_s + allowed;
            continue;
        }
        // Unlike the reserved-word check, this compares the name exactly as written, so "Motor"
        // does not match an existing "motor".
        if (existing.contains(name)) {
            plan.problems << u"'"_s + name + u"' already exists -- just use it"_s;
            continue;
        }
        const Value desc = rec.get(u"description");
        // The record holds the cleaned name and the upper-case type, not the model's raw values,
        // and is marked internal whatever the item itself says.
        plan.records.append(Dict{{u"name"_s, Value(name)},
                                 {u"data_type"_s, Value(type)},
                                 {u"internal"_s, Value(true)},
                                 {u"description"_s, Value(desc.truthy() ? desc.to_text() : QString())}});
    }
    return plan;
}

QString created_tags_text(const QStringList& added, const QStringList& problems)
{
    // With P added and one problem the text reads "Created: P. Problems: ..."; with nothing added
    // it starts "Created: none." and the problems part appears only when there are some.
    QString text = u"Created: "_s + (added.isEmpty() ? u"none"_s : added.join(u", "_s)) + u"."_s;
    if (!problems.isEmpty())
        text += u" Problems: "_s + problems.join(u"; "_s);
    return text;
}

}  // namespace hmi::ai
