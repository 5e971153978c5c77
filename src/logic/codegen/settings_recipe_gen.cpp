/*
 * Finds or creates the recipe record and the data log record of a sequence, and derives the tag
 * names, columns and tag entries that go with them. Both apply functions run the same course: trim
 * the sequence name and stop if it is blank, look the record up by name, append a skeleton if
 * there is none, then fill blank fields and add columns. Lists and maps taken from a record are
 * changed without being stored back, so the code depends on copies of a Dict or List sharing their
 * contents.
 */
#include "logic/codegen/settings_recipe_gen.h"

#include "core/pycompat.h"
#include "logic/codegen/record_fields.h"
#include "project/list_ids.h"

#include <QSet>

#include <array>

namespace hmi::logic::codegen {

namespace {

// One trigger of a record: `field` is the key in the recipe or log record, `tag` the name stored
// under that key while it is blank, `description` the text that goes with the tag.
struct Trigger {
    QString field;
    QString tag;
    QString description;
};

// For the sequence "Mix" the save trigger is "Recipe_Mix_Save_Trigger". Both
// recipe_control_tag_entries and apply_settings_recipe read this table, so the entries and the
// recipe's default fields name the same tags.
std::array<Trigger, 3> recipe_triggers(const QString& seq)
{
    const QString base = QStringLiteral("Recipe_") + seq;
    return {{{QStringLiteral("save_trigger_tag"), base + QStringLiteral("_Save_Trigger"), QStringLiteral("Save Trigger")},
             {QStringLiteral("load_trigger_tag"), base + QStringLiteral("_Load_Trigger"), QStringLiteral("Load Trigger")},
             {QStringLiteral("edit_trigger_tag"), base + QStringLiteral("_Edit_Trigger"), QStringLiteral("Edit Trigger")}}};
}

std::array<Trigger, 3> data_log_triggers(const QString& seq)
{
    // The descriptions stay empty because neither user of this table reads them: one takes the
    // tag, the other the field and the tag.
    return {{{QStringLiteral("log_trigger_tag"), seq + QStringLiteral("_Log_Trigger"), QString()},
             {QStringLiteral("retrieve_trigger_tag"), seq + QStringLiteral("_Report_Trigger"), QString()},
             {QStringLiteral("get_data_trigger_tag"), seq + QStringLiteral("_Get_Data_Trigger"), QString()}}};
}

bool blank_field(const Dict& entry, QStringView key)
{
    // Whitespace counts as blank, so a field holding only spaces is filled with the generated tag
    // too.
    return py_strip(text_field(entry, key)).isEmpty();
}

// The first record of `records` named exactly `name`.
std::optional<Dict> find_named(const List& records, const QString& name)
{
    for (const Value& v : records) {
        // Records that are not dictionaries are passed over, and below a name that is not a string
        // never matches.
        if (!v.is_dict())
            continue;
        const Value n = v.as_dict().get(u"name");
        if (n.is_string() && n.as_string() == name)
            return v.as_dict();
    }
    return std::nullopt;
}

// The entry's tag list and description map, added when missing.
std::pair<List, Dict> columns_of(Dict& entry)
{
    // A missing key and a value of the wrong kind end alike: a new empty container is stored in
    // the entry before it is handed out, so later additions land in the record. The wrong-kind
    // value is dropped.
    Value tags = entry.setdefault(QStringLiteral("tags"), List());
    if (!tags.is_list()) {
        tags = List();
        entry.set(QStringLiteral("tags"), tags);
    }
    Value descriptions = entry.setdefault(QStringLiteral("tag_descriptions"), Dict());
    if (!descriptions.is_dict()) {
        descriptions = Dict();
        entry.set(QStringLiteral("tag_descriptions"), descriptions);
    }
    return {tags.as_list(), descriptions.as_dict()};
}

// Appends the columns the entry lacks and rewrites every column's description.
void add_columns(List& tags, Dict& descriptions, const std::vector<SettingsColumn>& columns)
{
    // Existing tags are compared by their py_str text, so an entry that is not a string can still
    // count as present.
    QSet<QString> present;
    for (const Value& t : tags)
        present.insert(py_str(t));
    for (const auto& [tag, description] : columns) {
        if (!present.contains(tag)) {
            tags.append(tag);
            // A step selected twice brings its tag twice in `columns`; noting the tag here keeps
            // the second one out of the list.
            present.insert(tag);
        }
        descriptions.set(tag, description);
    }
}

Dict entry_of(const QString& name, QLatin1StringView data_type)
{
    return Dict{{QStringLiteral("name"), name}, {QStringLiteral("data_type"), QString(data_type)}};
}

}  // namespace

// apply_settings_recipe finds an existing recipe by exactly this text. With another prefix it
// would miss the stored recipe and append a second one.
QString recipe_name(const QString& seq)
{
    return QStringLiteral("Recipe_") + seq;
}

QString recipe_id_tag(const QString& seq)
{
    return QStringLiteral("Recipe_ID_") + seq;
}

QString recipe_db_path(const QString& seq)
{
    return QStringLiteral("Recipe_") + seq + QStringLiteral(".db");
}

std::vector<SettingsColumn> recipe_columns(const Dict& sequence, const StepSelection& selection)
{
    const QString prefix = settings_seq_name(sequence) + u'_';
    std::vector<SettingsColumn> out;
    for (const Value& e : sequence_settings_tag_entries(sequence, selection)) {
        const QString tag = e.as_dict().get(u"name").as_string();
        // For the sequence "Mix" a tag "Mix_A" is described as "A". A tag that does not begin with
        // the prefix, possible since its first part also depends on the step's time_tag, keeps its
        // full name as description.
        out.emplace_back(tag, tag.startsWith(prefix) ? tag.mid(prefix.size()) : tag);
    }
    return out;
}

List recipe_control_tag_entries(const Dict& sequence)
{
    const QString seq = settings_seq_name(sequence);
    List out{Dict{{QStringLiteral("name"), recipe_id_tag(seq)},
                  {QStringLiteral("data_type"), QStringLiteral("STRING")},
                  {QStringLiteral("description"), QStringLiteral("Assigned Unique ID")}}};
    for (const Trigger& t : recipe_triggers(seq))
        out.append(Dict{{QStringLiteral("name"), t.tag},
                        {QStringLiteral("data_type"), QStringLiteral("BOOL")},
                        {QStringLiteral("description"), t.description}});
    return out;
}

std::optional<Dict> apply_settings_recipe(const Dict& sequence, const StepSelection& selection, List& recipes)
{
    const QString seq = settings_seq_name(sequence);
    if (seq.isEmpty())
        return std::nullopt;
    const QString name = recipe_name(seq);
    const QString id_tag = recipe_id_tag(seq);
    std::optional<Dict> found = find_named(recipes, name);
    if (!found) {
        // The trigger fields start blank and get their tags from the loop below, which also
        // completes an existing recipe. The id is chosen from the list as it stands before this
        // record joins it.
        found = Dict{{QStringLiteral("recipe_id"), lowest_free_id(recipes, u"recipe_id")},
                     {QStringLiteral("name"), name},
                     {QStringLiteral("enabled"), true},
                     {QStringLiteral("tags"), List()},
                     {QStringLiteral("save_trigger_tag"), QString()},
                     {QStringLiteral("load_trigger_tag"), QString()},
                     {QStringLiteral("edit_trigger_tag"), QString()},
                     {QStringLiteral("db_path"), recipe_db_path(seq)},
                     {QStringLiteral("unique_tag"), id_tag},
                     {QStringLiteral("tag_descriptions"), Dict{{id_tag, QStringLiteral("Assigned Unique ID")}}}};
        recipes.append(*found);
    }
    Dict& entry = *found;
    auto [tags, descriptions] = columns_of(entry);
    // The Unique ID tag is a control field of the recipe, never a column.
    tags.remove_one(Value(id_tag));
    descriptions.set(id_tag, QStringLiteral("Assigned Unique ID"));
    // Only a blank field is filled, so another tag chosen for the unique ID survives a refresh.
    if (blank_field(entry, u"unique_tag"))
        entry.set(QStringLiteral("unique_tag"), id_tag);
    for (const Trigger& t : recipe_triggers(seq)) {
        // The generated tag gets its description even when the field keeps a different tag.
        descriptions.set(t.tag, t.description);
        if (blank_field(entry, t.field))
            entry.set(t.field, t.tag);
    }
    // Columns whose step is no longer selected stay in `tags`, since add_columns never removes
    // one.
    add_columns(tags, descriptions, recipe_columns(sequence, selection));
    return entry;
}

QString data_log_name(const QString& seq)
{
    return QStringLiteral("DataLog_") + seq;
}

QString data_log_report_tag(const QString& seq, const QString& step)
{
    // The dot addresses a member named after the step: "Mix" and "Heat" give
    // "Mix_Report_Values.Heat". The step name goes in unchanged.
    return seq + QStringLiteral("_Report_Values.") + step;
}

QString data_log_db_path(const QString& seq)
{
    return seq + QStringLiteral("_datalog.db");
}

std::vector<SettingsColumn> data_log_columns(const Dict& sequence, const StepSelection& selection)
{
    const QString seq = settings_seq_name(sequence);
    std::vector<SettingsColumn> out;
    for (const Dict& step : selected_steps(sequence, selection)) {
        const QString name = step_display_name(step);
        out.emplace_back(data_log_report_tag(seq, name), name);
    }
    return out;
}

List data_log_tag_entries(const Dict& sequence, const StepSelection& selection)
{
    List out;
    // Repeats are kept here: a step selected twice gives two equal entries, whereas add_columns
    // would list its tag once.
    for (const auto& column : data_log_columns(sequence, selection))
        out.append(entry_of(column.first, QLatin1StringView("REAL")));
    return out;
}

List data_log_control_tag_entries(const Dict& sequence)
{
    List out;
    for (const Trigger& t : data_log_triggers(settings_seq_name(sequence)))
        out.append(entry_of(t.tag, QLatin1StringView("BOOL")));
    return out;
}

std::optional<Dict> apply_settings_data_logging(const Dict& sequence, const StepSelection& selection,
                                                const QString& name, List& configs)
{
    const QString seq = settings_seq_name(sequence);
    if (seq.isEmpty())
        return std::nullopt;
    // The trimmed name serves both for the lookup and as the stored name, so a log created from "
    // Daily " is found again as "Daily".
    QString log_name = py_strip(name);
    if (log_name.isEmpty())
        log_name = data_log_name(seq);
    std::optional<Dict> found = find_named(configs, log_name);
    if (!found) {
        found = Dict{{QStringLiteral("data_log_id"), lowest_free_id(configs, u"data_log_id")},
                     {QStringLiteral("name"), log_name},
                     {QStringLiteral("enabled"), true},
                     {QStringLiteral("tags"), List()},
                     {QStringLiteral("log_trigger_tag"), QString()},
                     {QStringLiteral("retrieve_trigger_tag"), QString()},
                     {QStringLiteral("get_data_trigger_tag"), QString()},
                     {QStringLiteral("db_path"), data_log_db_path(seq)},
                     {QStringLiteral("unique_tag"), QString()},
                     {QStringLiteral("tag_descriptions"), Dict()},
                     {QStringLiteral("tag_decimals"), Dict()}};
        configs.append(*found);
    }
    Dict& entry = *found;
    auto [tags, descriptions] = columns_of(entry);
    // Unlike the recipe, a data log gets no descriptions for its triggers, and its `unique_tag` is
    // left as it is.
    for (const Trigger& t : data_log_triggers(seq)) {
        if (blank_field(entry, t.field))
            entry.set(t.field, t.tag);
    }
    add_columns(tags, descriptions, data_log_columns(sequence, selection));
    return entry;
}

}  // namespace hmi::logic::codegen
