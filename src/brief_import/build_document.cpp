/*
 * Closes a build by turning the finished BuildState into a BuildResult: the project document, the
 * report and the applied record. build_document drives the rest: it makes the recipe entry, adds
 * the last to-dos, copies the state's lists into the document and then puts the summary in front
 * of the report's created list. The state must be complete by then, since its lists, counters and
 * master widgets are read as they stand. The report is moved out at the end, so the state serves
 * for one call.
 */
#include "brief_import/build_document.h"

#include "brief_import/brief_values.h"
#include "core/pycompat.h"
#include "core/version.h"

#include <QHash>
#include <QSet>

namespace hmi::brief {

namespace {

// std::int64_t is long on some platforms and long long on others; the cast gives Value the same
// argument type on each.
Value int_value(std::int64_t v)
{
    return Value(static_cast<long long>(v));
}

QString count(qsizetype n)
{
    return QString::number(n);
}

List text_list(const QStringList& texts)
{
    List l;
    for (const QString& t : texts)
        l.append(t);
    return l;
}

// A recipe name without a tag stays in the entry's tag list but gets no description. When several
// tags share a name, the first one in s.T.tags supplies the description.
Dict recipe_entry(const BuildState& s)
{
    // The first tag of each recipe name, found in one pass over the tags.
    const QSet<QString> wanted(s.recipe_tags.cbegin(), s.recipe_tags.cend());
    // Used for lookup alone, because a QHash has no dependable order; the descriptions are written
    // in the order of s.recipe_tags further down.
    QHash<QString, Value> first;
    if (!wanted.isEmpty())
        for (const Value& t : s.T.tags) {
            // A tag without a name, or with a name that is no string, is passed over.
            const Value* name = t.as_dict().find(u"name");
            if (name && name->is_string() && wanted.contains(name->as_string()) && !first.contains(name->as_string()))
                first.insert(name->as_string(), t.as_dict().get(u"description"));
        }
    Dict descriptions;
    for (const QString& name : s.recipe_tags)
        if (const auto it = first.constFind(name); it != first.cend())
            descriptions.set(name, *it);
    Dict r;
    r.set(QStringLiteral("recipe_id"), 1);
    r.set(QStringLiteral("name"), QStringLiteral("Recipes"));
    r.set(QStringLiteral("enabled"), true);
    r.set(QStringLiteral("tags"), text_list(s.recipe_tags));
    r.set(QStringLiteral("unique_tag"), QStringLiteral("Recipe_ID"));
    r.set(QStringLiteral("save_trigger_tag"), QStringLiteral("Recipe_Save_Trigger"));
    r.set(QStringLiteral("load_trigger_tag"), QStringLiteral("Recipe_Load_Trigger"));
    r.set(QStringLiteral("edit_trigger_tag"), QStringLiteral("Recipe_Edit_Trigger"));
    r.set(QStringLiteral("db_path"), QStringLiteral("Recipes.db"));
    r.set(QStringLiteral("write_ack_tag"), QString());
    r.set(QStringLiteral("read_ack_tag"), QString());
    r.set(QStringLiteral("db_file_tag"), QString());
    r.set(QStringLiteral("tag_descriptions"), descriptions);
    return r;
}

// A value of the brief as the to-do writes it; "" when not given.
QString given_text(const Dict& rec, QStringView key)
{
    // The test is for truthiness, so 0 and false count as not given, just like a missing key. A
    // text of blanks also ends up as "" through the strip.
    const Value v = rec.get(key);
    return v.truthy() ? py_strip(py_str(v)) : QString();
}

// Needs s.report to be still in place, so build_document calls it well before the report is moved
// into the result.
void last_todos(BuildState& s, const Value& brief)
{
    const Dict data = section(brief, u"data");
    if (data.get(u"log_enabled").truthy()) {
        QString trigger = given_text(data, u"log_trigger");
        QString values = given_text(data, u"log_values");
        // Gaps are shown as question marks so the to-do still reads well: without log_trigger and
        // with log_values " Temp1 " it starts "Data logging (trigger?): values 'Temp1'".
        s.todo(QStringLiteral("Data logging (") + (trigger.isEmpty() ? QStringLiteral("trigger?") : trigger)
               + QStringLiteral("): values '") + (values.isEmpty() ? QStringLiteral("?") : values)
               + QStringLiteral("' -- create the Data Log with the right tags and trigger."));
    }
    const Dict extras = section(brief, u"extras");
    for (const Value& f : rows(extras, u"features"))
        s.todo(QStringLiteral("Extra feature requested: ") + py_str(f) + u'.');
    // The reference project may sit at the top level or inside `extras`.
    bool reference = false;
    // Either place is enough, through files or path_on_disk, and the flag keeps it to one to-do
    // when both places are filled.
    for (const Dict& ref : {section(brief, u"reference"), section(extras, u"reference")})
        reference = reference || ref.get(u"files").truthy() || ref.get(u"path_on_disk").truthy();
    if (reference)
        s.todo(QStringLiteral("A reference project was attached -- its screens/sequences were not copied "
                              "(rule-based import)."));
}

}  // namespace

std::int64_t scan_ms(const Value& brief)
{
    const Value v = section(brief, u"target").get(u"scan_ms");
    // Truthiness decides here, on the value before any parsing: a number 0 gives 50, while a text
    // such as "20" goes on to be parsed and gives 20.
    if (!v.truthy())
        return 50;
    // Stays empty when a text does not parse or when the value is of another kind, such as a
    // non-empty list; both then end in the exception below.
    std::optional<std::int64_t> n;
    if (v.is_string())
        n = parse_py_int(v.as_string());
    else if (v.is_number() || v.is_bool())
        n = py_int(v);
    if (!n)
        throw BriefValueError(QStringLiteral("target.scan_ms: %1 is no whole number").arg(py_repr(v)));
    return *n;
}

// Reads counts straight from the state, so a text is right only if the phase that fills its list
// has run. It also reads s.report.users, which ties it to the time before the report is moved
// away.
QStringList summary_texts(const BuildState& s)
{
    QStringList routine_names;
    for (const Value& r : s.routines)
        routine_names.append(py_str(r.as_dict().get(u"name")));
    const QString devices = s.dev_names.join(QStringLiteral(", "));
    const BuiltCounters& b = s.built;
    const QStringList built{
        QString::number(b.start) + QStringLiteral(" sequence start conditions"),
        QString::number(b.transitions) + QStringLiteral(" step transitions"),
        QString::number(b.actions) + QStringLiteral(" step action lists"),
        QString::number(b.actuators) + QStringLiteral(" actuators"),
        QString::number(b.interlocks) + QStringLiteral(" manual interlocks"),
        QString::number(b.actuator_timeouts) + QStringLiteral(" actuator timeout alarms"),
        QString::number(b.alarm_conditions) + QStringLiteral(" alarm conditions"),
    };
    // The ladder list stands in for "has outputs": build_output_routines adds its one ladder only
    // when there are digital outputs. The I/O text fills its four places in a single arg call, so
    // an inserted number cannot be taken for a place marker.
    return {
        count(s.T.tags.size()) + QStringLiteral(" tags (") + count(s.udt_of.size()) + QStringLiteral(" UDT instances, ")
            + count(s.udts.size()) + QStringLiteral(" UDT types)"),
        count(s.modules.size()) + QStringLiteral(" Data Exchange devices: ")
            + (devices.isEmpty() ? QStringLiteral("none") : devices),
        QStringLiteral("I/O: %1 DI, %2 DO, %3 AI, %4 AO")
            .arg(count(qsizetype(s.DIS.size())), count(qsizetype(s.DOS.size())), count(qsizetype(s.AIS.size())),
                 count(qsizetype(s.AOS.size()))),
        count(s.routines.size()) + QStringLiteral(" logic routines (") + routine_names.join(QStringLiteral(", "))
            + u')',
        s.ladders.empty() ? QStringLiteral("no outputs -> no Output_Program")
                          : QStringLiteral("Output_Program as a Ladder Designer routine"),
        count(s.sequences.size()) + QStringLiteral(" Sequence Designer sequences (steps, delays, timeouts)"),
        count(qsizetype(s.alarm_defs.size())) + QStringLiteral(" alarms, ") + count(s.recipe_tags.size())
            + QStringLiteral(" recipe parameters"),
        count(s.screens.size()) + QStringLiteral(" screens + header/navigation master"),
        QStringLiteral("security: ") + (s.security.get(u"enabled").truthy() ? QStringLiteral("on") : QStringLiteral("off"))
            + QStringLiteral(", ") + count(qsizetype(s.report.users.size())) + QStringLiteral(" users"),
        QStringLiteral("From tag expressions: ") + built.join(QStringLiteral(", "))
            + (b.ready ? QStringLiteral("; STATUS.Ready from the start conditions") : QString()),
    };
}

BuildResult build_document(BuildState& s, const Value& brief, const QString& brief_dir)
{
    List recipes;
    // Without recipe tags the document gets an empty recipe list instead of a recipe that has no
    // parameters.
    if (!s.recipe_tags.empty())
        recipes.append(recipe_entry(s));
    last_todos(s, brief);

    // Two fixed tags, then the step of each sequence: a sequence named "Fill" adds "Fill.Step".
    List watch{QStringLiteral("STATUS.Mode_No"), QStringLiteral("Active_Alarm_ID")};
    for (const Value& seq : s.sequences)
        watch.append(py_str(seq.as_dict().get(u"name")) + QStringLiteral(".Step"));

    // The members are set in the order in which the document is to hold them, so a new member has
    // to be placed with that order in mind.
    Dict doc;
    doc.set(QStringLiteral("version"), int_value(PROJECT_FORMAT_VERSION));
    doc.set(QStringLiteral("saved_by_devtool_version"), QString::fromLatin1(DEVTOOL_VERSION));
    doc.set(QStringLiteral("screen_nav_tag"), QStringLiteral("HMI.Screen_No"));
    doc.set(QStringLiteral("screens"), s.screens);
    // s.master is the widget list that build_header leaves behind; run before it, this would wrap
    // an empty or outdated header.
    doc.set(QStringLiteral("masters"), List{Dict({{QStringLiteral("master_id"), 1},
                                                   {QStringLiteral("name"), QStringLiteral("Header_Tabs")},
                                                   {QStringLiteral("canvas"), s.canvas(s.master)}})});
    doc.set(QStringLiteral("dialogs"), List());
    doc.set(QStringLiteral("tags"), s.T.tags);
    doc.set(QStringLiteral("security"), s.security);
    doc.set(QStringLiteral("data_logging_configs"), List());
    doc.set(QStringLiteral("io_diagnosis_watch"), watch);
    doc.set(QStringLiteral("recipes"), recipes);
    doc.set(QStringLiteral("logic_routines"), s.routines);
    doc.set(QStringLiteral("logic_udt_defs"), s.udts);
    doc.set(QStringLiteral("logic_function_blocks"), List());
    // A scan_ms that is no whole number throws here. No result is returned then, although s.report
    // already holds the to-dos added by last_todos.
    doc.set(QStringLiteral("logic_scan_ms"), int_value(scan_ms(brief)));
    doc.set(QStringLiteral("logic_engine_enabled"), true);
    doc.set(QStringLiteral("ladder_routines"), s.ladders);
    doc.set(QStringLiteral("sequences"), s.sequences);
    doc.set(QStringLiteral("reports"), List());
    doc.set(QStringLiteral("data_transfers"), List());
    doc.set(QStringLiteral("alarm_log_store"), Dict());
    doc.set(QStringLiteral("custom_colors"),
            List{s.accent, QString::fromUtf16(NAVY), QString::fromUtf16(GREEN), QString::fromUtf16(RED),
                 QString::fromUtf16(AMBER)});
    doc.set(QStringLiteral("screen_grid"), s.grid);
    doc.set(QStringLiteral("plc_connection"), Dict({{QStringLiteral("driver_type"), QStringLiteral("soft_plc")},
                                                     {QStringLiteral("kwargs"), Dict()},
                                                     {QStringLiteral("imported_file_path"), QString()}}));
    doc.set(QStringLiteral("device_io_modules"), s.modules);
    // The server is off and exposes no tags; 4840 is the port registered for OPC UA.
    doc.set(QStringLiteral("opcua_server"), Dict({{QStringLiteral("enabled"), false},
                                                   {QStringLiteral("port"), 4840},
                                                   {QStringLiteral("tags"), List()}}));
    doc.set(QStringLiteral("web_viewer"), Dict({{QStringLiteral("enabled"), false}, {QStringLiteral("port"), 8642}}));
    doc.set(QStringLiteral("label_project_path"), Value());

    // Entries that earlier phases put in the list, such as the SHUTDOWN one from
    // build_control_notes, are kept and follow the summary.
    s.report.created = summary_texts(s) + s.report.created;

    // Records which tag each I/O number had in this build. Dict keys are text, so index 3 is
    // stored under "3"; if two points had the same index, the later one would replace the earlier.
    Dict di_numbers;
    for (const IoPoint& p : s.DIS)
        di_numbers.set(QString::number(p.index), p.tag);
    Dict do_numbers;
    for (const IoPoint& p : s.DOS)
        do_numbers.set(QString::number(p.index), p.tag);
    const Dict top = brief.as_dict();
    Dict applied;
    applied.set(QStringLiteral("brief_folder"), brief_dir);
    applied.set(QStringLiteral("revision"), top.get(u"revision"));
    applied.set(QStringLiteral("saved_at"), top.get(u"saved_at"));
    applied.set(QStringLiteral("built_by"), QString::fromUtf16(BUILT_BY));
    applied.set(QStringLiteral("di_numbers"), di_numbers);
    applied.set(QStringLiteral("do_numbers"), do_numbers);
    applied.set(QStringLiteral("note"),
                QStringLiteral("I/O numbers follow the brief's I/O list. Append new I/O at the end."));
    // Moving the report leaves s.report unspecified, so nothing may read it after this point, and
    // summary_texts has to run before it.
    return BuildResult{doc, std::move(s.report), applied};
}

}  // namespace hmi::brief
