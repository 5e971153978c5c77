/*
 * Builds the Structured Text assistant's tools and prompt, and supplies the tag selection and
 * template filling that the ladder prompt uses as well. The user's message is split into words,
 * ground_tags ranks the project's tags by them when there are too many to list, and record_text
 * turns the chosen records into lines. fill_template then puts the source, tag lines and data
 * types into the fixed text in one pass. The only lasting state is the tool list and the template,
 * each built on first use.
 */
#include "ai/logic_prompt.h"

#include "core/tool_definition.h"

#include <algorithm>
#include <numeric>
#include <vector>

namespace hmi::ai {

using namespace Qt::Literals::StringLiterals;

namespace {

// The schema of one text argument; the description is what tells the model what to put there.
Value string_prop(const QString& description)
{
    return Value(Dict{{u"type"_s, Value(u"string"_s)}, {u"description"_s, Value(description)}});
}

List build_tools()
{
    List tools;
    // The last argument of each definition lists the required fields, and here that is every field
    // the tool has.
    tools.append(tool_definition(
        u"set_routine_source"_s,
        u"Replace the routine's entire Structured Text source with new code. The new source is "
        u"validated immediately and shown to the user in the editor; it is NOT saved or executed until "
        u"the user clicks Save && Close."_s,
        Dict{{u"source"_s, string_prop(u"Complete ST routine source, including VAR blocks."_s)}}, {u"source"_s}));
    tools.append(tool_definition(
        u"set_variable_binding"_s,
        QString::fromUtf8("Bind a VAR_INPUT/VAR_OUTPUT/VAR_IN_OUT variable (or a dotted UDT member path, e.g. "
                          "'Tank1.Level') to a real project tag name. The variable must already exist in the "
                          "routine's current source \u2014 call set_routine_source first if it doesn't yet."),
        Dict{{u"variable_path"_s,
              string_prop(u"Dotted variable path exactly as declared, e.g. 'Start_PB' or 'Tank1.Level'."_s)},
             {u"tag_name"_s, string_prop(u"Exact name of an existing project tag."_s)}},
        {u"variable_path"_s, u"tag_name"_s}));
    return tools;
}

// The three names in braces at the end are filled by logic_system_prompt. Each stands once, which
// matters because fill_template replaces only the first occurrence of a key. The live data comes
// last, after the fixed rules.
const QString& system_template()
{
    static const QString text = QString::fromUtf8(
        "You are an AI assistant embedded in Tornelo's Logic Editor. You help engineers write Structured Text (ST) "
        "routines for Tornelo's built-in soft-logic engine, which runs a deliberately restricted IEC 61131-3 "
        "subset. This is NOT the full Structured Text of Studio 5000 or of other vendors' PLC programming "
        "environments: generate ONLY the constructs listed below, since anything else fails to parse.\n"
        "\n"
        "Supported:\n"
        "- Control flow: IF/ELSIF/ELSE/END_IF; CASE ... OF ... ELSE ... END_CASE; FOR x := a TO b [BY step] DO ... "
        "END_FOR; WHILE ... DO ... END_WHILE; REPEAT ... UNTIL ... END_REPEAT; RETURN; EXIT\n"
        "- Assignment := ; CALL OtherRoutine; or a bare OtherRoutine; to run another routine already defined in "
        "the project\n"
        "- Operators: arithmetic + - * / MOD; comparisons = <> < > <= >=; boolean AND OR XOR NOT\n"
        "- Scalar types: BOOL, INT, DINT, REAL, LREAL, STRING, TIME, with time literals such as T#5S, T#250MS, "
        "T#1H30M\n"
        "- Arrays: one-dimensional only, ARRAY[0..N] OF <type>\n"
        "- UDTs: a project-level TYPE...STRUCT named in a VAR block, members reached with dot notation "
        "(Tank1.Level); UDTs may nest\n"
        "- Built-in function blocks, declared as a named instance in a VAR block and called as "
        "InstanceName(IN := ..., PT := ...): TON, TOF and TP (inputs IN, PT; outputs Q, ET); CTU (inputs CU, R, "
        "PV; outputs Q, CV); CTD (inputs CD, LD, PV; outputs Q, CV)\n"
        "- String functions (functions, not operators: STRING has no + operator, use CONCAT): LEN(), CONCAT(a, b), "
        "MID(), LEFT(), RIGHT(), FIND(); LINE_VALUE(text, label [, index]) gives the rest of the line after the "
        "label, or its Nth space-separated word, and an empty string when not found; the *_TO_STRING() and "
        "STRING_TO_*() conversions; REAL_TO_STRING_FIX(v [, decimals]) (fixed decimals, e.g. 12.35) and "
        "REAL_TO_STRING_SCI(v [, decimals]) (scientific, e.g. 4.85E-08), decimals defaulting to 2\n"
        "- Comments: // line comments and (* block comments *)\n"
        "- Declarations: several names may share one line (T_On, T_Off : TON;); BOOL, INT, DINT, REAL, LREAL, "
        "STRING and TIME variables may carry a constant initial value (Pulse_ON_Time : REAL := 4.0;), applied once "
        "at load and not every scan; no initial values on TON, CTU, UDT or array variables\n"
        "\n"
        "NOT supported \u2014 never generate these:\n"
        "- User-defined FUNCTION_BLOCK program organization units: only the five built-in blocks exist and no "
        "new one can be declared\n"
        "- The STRING + STRING concatenation operator: always use CONCAT(a, b)\n"
        "- VAR, VAR_INPUT, VAR_OUTPUT or VAR_IN_OUT blocks interleaved with statements: all declarations come "
        "before the first executable statement\n"
        "- Multi-dimensional arrays, pointers and any type not listed above\n"
        "\n"
        "Rules:\n"
        "- Reference only tag names from the \"Available project tags\" list or variables already declared in the "
        "routine; never invent a tag name.\n"
        "- Name a project UDT in a VAR block exactly as in the \"Available data types\" list.\n"
        "- Write or replace the source with set_routine_source and bind a declared variable with "
        "set_variable_binding; call set_routine_source first when you introduce new variables.\n"
        "- After tool calls, summarise briefly in plain English what the routine does and which variables still "
        "need tag bindings.\n"
        "- When the request is ambiguous (for example no clear trigger condition), make a reasonable assumption, "
        "state it and proceed rather than refuse.\n"
        "\n"
        "--- Current routine source (for context; call set_routine_source to change it) ---\n"
        "{current_source}\n"
        "\n"
        "--- Available project tags (Name : DataType \u2014 Description) ---\n"
        "{tag_block}\n"
        "\n"
        "--- Available data types (project UDTs) ---\n"
        "{udt_block}\n");
    return text;
}

}  // namespace

// Finds all placeholders in the template first and then copies it from left to right, putting each
// value in place of its key. Values are never searched, so user text that looks like a placeholder
// cannot pull in another value. With "a{x}b{y}", {x} = "{y}" and {y} = "1", the positions are 1
// and 5 and the result is "a{y}b1"; replacing one key after another would have given "a1b1".
QString fill_template(const QString& tmpl, const std::vector<std::pair<QString, QString>>& values)
{
    QString out;
    qsizetype from = 0;
    std::vector<std::pair<qsizetype, std::size_t>> at;
    for (std::size_t i = 0; i < values.size(); ++i) {
        const qsizetype pos = tmpl.indexOf(values[i].first);
        // A key that the template lacks is dropped here and its value is not used.
        if (pos >= 0)
            at.emplace_back(pos, i);
    }
    // The caller may list the values in any order, but the copy below only moves forward, so the
    // positions must ascend. The index beside each position leads back to its value.
    std::sort(at.begin(), at.end());
    for (const auto& [pos, i] : at) {
        out += QStringView(tmpl).mid(from, pos - from);
        out += values[i].second;
        // Continues behind the key, not behind the value: the position refers to the template,
        // whatever the length of the text put in.
        from = pos + values[i].first.size();
    }
    // The rest after the last placeholder, or the whole template when no key was found.
    out += QStringView(tmpl).mid(from);
    return out;
}

const List& logic_tools()
{
    static const List tools = build_tools();
    return tools;
}

// Splits a message into lower-case runs of a-z and 0-9; any other character, the underscore and
// accented letters included, ends a word. "Start Pump_2!" gives start, pump, 2. Repeated words
// stay in the list and so count again in tag_relevance.
QStringList message_words(const QString& message)
{
    QStringList words;
    QString word;
    for (QChar ch : message.toLower()) {
        const char16_t c = ch.unicode();
        if ((c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9')) {
            word += ch;
        } else if (!word.isEmpty()) {
            words << word;
            word.clear();
        }
    }
    // A message that ends in a letter or digit has no separator to close its last word, so it is
    // added here.
    if (!word.isEmpty())
        words << word;
    return words;
}

// Counts the words found anywhere inside the tag name, ignoring the name's case. For start, pump,
// 2 the tag "Pump_2_Start" scores 3 and "Pump_1" scores 1. Parts of words match too: "on" scores
// in "Conveyor". The words must already be in lower case, as message_words returns them.
int tag_relevance(const QString& tag_name, const QStringList& words)
{
    const QString name = tag_name.toLower();
    int score = 0;
    for (const QString& w : words)
        if (!w.isEmpty() && name.contains(w))
            ++score;
    return score;
}

// Gives an empty text when the record is no dictionary or lacks the key, so one odd entry in a tag
// or type list does not stop the prompt from being built.
QString record_text(const Value& record, QStringView key)
{
    if (!record.is_dict())
        return QString();
    const Value* v = record.as_dict().find(key);
    if (!v)
        return QString();
    return v->is_string() ? v->as_string() : v->to_text();
}

GroundedTags ground_tags(const List& tags, const QStringList& words, const QSet<QString>& used)
{
    GroundedTags out;
    // At or below the limit the list is kept whole and in project order, and neither words nor
    // used has an effect.
    if (tags.size() <= MAX_GROUNDED_TAGS) {
        out.kept = tags;
        return out;
    }
    // Holds a position instead of the tag itself, so sorting moves small entries and the records
    // are fetched from the list afterwards.
    struct Ranked {
        bool used;
        int relevance;
        qsizetype index;
    };
    std::vector<Ranked> ranked;
    ranked.reserve(std::size_t(tags.size()));
    for (qsizetype i = 0; i < tags.size(); ++i) {
        const QString name = record_text(tags[i], u"name");
        ranked.push_back(Ranked{used.contains(name), tag_relevance(name, words), i});
    }
    // Used tags come first whatever their score: a used tag with score 0 stands before an unused
    // one with score 3. Within each group the higher score wins, and the stable sort leaves equal
    // tags in project order, so the same input always gives the same selection.
    std::stable_sort(ranked.begin(), ranked.end(), [](const Ranked& a, const Ranked& b) {
        if (a.used != b.used)
            return a.used;
        return a.relevance > b.relevance;
    });
    // The early return above ensures that there are more entries than the limit, so this index
    // stays in range.
    for (qsizetype i = 0; i < MAX_GROUNDED_TAGS; ++i)
        out.kept.append(tags[ranked[std::size_t(i)].index]);
    // Counts the tags cut off, used ones included if they alone exceed the limit.
    out.omitted = tags.size() - MAX_GROUNDED_TAGS;
    return out;
}

QString omitted_tags_line(qsizetype omitted)
{
    return u"...and "_s + QString::number(omitted) + u" more tag(s) not shown; ask if you need one not listed."_s;
}

QString logic_system_prompt(const QString& source, const List& tags, const List& udts,
                            const QString& last_user_message)
{
    const GroundedTags grounded = ground_tags(tags, message_words(last_user_message));
    // One line per kept tag in ranked order, in the form announced by the template's heading:
    // name, data type, description.
    QStringList lines;
    for (const Value& t : grounded.kept)
        lines << record_text(t, u"name") + u" : "_s + record_text(t, u"data_type") + QString::fromUtf8(" \u2014 ") +
                     record_text(t, u"description");
    if (grounded.omitted > 0)
        lines << omitted_tags_line(grounded.omitted);
    // Data types are all listed with their full source; no limit applies to them as it does to
    // tags.
    QStringList entries;
    for (const Value& u : udts)
        entries << record_text(u, u"name") + u":\n"_s + record_text(u, u"source");
    // Each empty section gets a phrase in parentheses, so the model reads that there is nothing
    // there instead of finding a blank under the heading.
    return fill_template(system_template(),
                         {{u"{current_source}"_s, source.isEmpty() ? u"(empty)"_s : source},
                          {u"{tag_block}"_s, lines.isEmpty() ? u"(no tags defined in this project yet)"_s
                                                             : lines.join(u'\n')},
                          {u"{udt_block}"_s, entries.isEmpty() ? u"(no data types defined in this project yet)"_s
                                                               : entries.join(u"\n\n"_s)}});
}

}  // namespace hmi::ai
