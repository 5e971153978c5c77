// Recipe profiles, data logs and to-do marks: records in the shapes the
// Recipe Manager and data logging read, every tag checked before the first
// change.
#include "ai_workspace/workspace.h"

#include "core/record.h"
#include "project/data_log_columns.h"
#include "project/project_document.h"

namespace hmi::ai_workspace {

namespace {

// The list stored under `key` of `p`, created empty when missing.
List member_list(Dict& p, const QString& key)
{
    // A value of another kind under the key is replaced by an empty list as well, not just a
    // missing one. Callers append to the returned list without setting it back into the project,
    // so they depend on it sharing its storage with the stored one.
    if (!p.get(key).is_list())
        p.set(key, List());
    return list_of(p, key);
}

}  // namespace

// Checks the name and the tags, then adds the three trigger tags, then the recipe record that
// refers to them. The refusals all come before the first change, so a refused recipe leaves
// neither stray trigger tags nor an empty recipe list behind.
QString Workspace::add_recipe(const QString& name, const QStringList& tag_names, const QString& unique_tag)
{
    // The name becomes the database file and three tag names: anything but an
    // identifier could place the file outside the project folder or make
    // tags that are no names.
    if (!is_identifier(name))
        throw ToolError(QStringLiteral("Recipe name must be an identifier."));
    const QStringList expanded = expand(tag_names);
    // The unique tag is checked together with the value tags but is stored under its own key; it
    // joins the recipe's values only if the caller also named it among them.
    for (const QString& t : expanded + QStringList{unique_tag}) {
        if (!tag_exists(t))
            throw ToolError(QStringLiteral("Recipe tag ") + t + QStringLiteral(" does not exist."));
    }
    List recipes = member_list(p, QStringLiteral("recipes"));
    const std::int64_t id = next_id(recipes, u"recipe_id");
    // For a recipe named Batch this gives Recipe_Batch_Save_Trigger, and likewise for Load and
    // Edit. The name was checked as an identifier, so the result is one too.
    const auto trigger = [&](QStringView kind) {
        return QStringLiteral("Recipe_") + name + u'_' + kind.toString() + QStringLiteral("_Trigger");
    };
    const QString save = trigger(u"Save");
    const QString load = trigger(u"Load");
    const QString edit = trigger(u"Edit");
    List tags = member_list(p, QStringLiteral("tags"));
    for (const QString& t : {save, load, edit}) {
        // A trigger tag already in the list is reused as it stands, which avoids a second tag of
        // the same name.
        if (tag_listed(t))
            continue;
        tags.append(Dict{{QStringLiteral("name"), t},
                         {QStringLiteral("data_type"), QStringLiteral("BOOL")},
                         {QStringLiteral("description"), QStringLiteral("Recipe ") + name + QStringLiteral(" trigger")},
                         {QStringLiteral("plc_address"), t},
                         {QStringLiteral("array_dim"), 1},
                         {QStringLiteral("initial_value"), QString()}});
    }
    // The local list named tags hides the member function, hence the explicit this. The lookup
    // gives each recipe value its description.
    const Dict records = this->tags();
    Dict descriptions;
    for (const QString& t : expanded) {
        const Value rec = records.get(t);
        // A tag without a record of its own in the map gets no entry here, although it stays among
        // the recipe's tags. A record that lacks a description falls back to the tag's name.
        if (rec.is_dict())
            descriptions.set(t, rec.as_dict().get(u"description", t));
    }
    recipes.append(Dict{{QStringLiteral("recipe_id"), Value(static_cast<long long>(id))},
                        {QStringLiteral("name"), name},
                        {QStringLiteral("enabled"), true},
                        {QStringLiteral("tags"), texts(expanded)},
                        {QStringLiteral("unique_tag"), unique_tag},
                        {QStringLiteral("save_trigger_tag"), save},
                        {QStringLiteral("load_trigger_tag"), load},
                        {QStringLiteral("edit_trigger_tag"), edit},
                        {QStringLiteral("db_path"), name + QStringLiteral(".db")},
                        {QStringLiteral("write_ack_tag"), QString()},
                        {QStringLiteral("read_ack_tag"), QString()},
                        {QStringLiteral("db_file_tag"), QString()},
                        {QStringLiteral("tag_descriptions"), descriptions}});
    // The count covers the expanded names, so one given name that expands to several tags counts
    // as several values.
    changes.append(QStringLiteral("added recipe ") + name + QStringLiteral(" (") + QString::number(expanded.size())
                   + QStringLiteral(" values)"));
    return QStringLiteral("Recipe ") + name + QStringLiteral(" added. Put a RecipeWidget on a screen to load/save it.");
}

// Follows the order of add_recipe: name, tags, then the record. Unlike there, the tag names are
// stored as given, without expansion, and the trigger is an existing tag of the caller's instead
// of a new one.
QString Workspace::add_data_log(const QString& name, const QStringList& tag_names, const QString& trigger_tag,
                                const QString& ack_tag)
{
    // The name becomes the database file, as for a recipe.
    if (!is_identifier(name))
        throw ToolError(QStringLiteral("Data log name must be an identifier."));
    // This list serves the existence check only; the log's own tags remain tag_names. The trigger
    // is required, while an empty acknowledge tag means none is used and is therefore not looked
    // up.
    QStringList checked = tag_names;
    checked.append(trigger_tag);
    if (!ack_tag.isEmpty())
        checked.append(ack_tag);
    for (const QString& t : checked) {
        if (!tag_exists(t))
            throw ToolError(QStringLiteral("Data log tag ") + t + QStringLiteral(" does not exist."));
    }
    List logs = member_list(p, QStringLiteral("data_logging_configs"));
    const std::int64_t id = next_id(logs, u"data_log_id");
    // The record is built first and appended only after the size check, which needs the new log's
    // columns next to those of the logs already stored.
    const Dict log{{QStringLiteral("data_log_id"), Value(static_cast<long long>(id))},
                   {QStringLiteral("name"), name},
                   {QStringLiteral("enabled"), true},
                   {QStringLiteral("tags"), texts(tag_names)},
                   {QStringLiteral("log_trigger_tag"), trigger_tag},
                   {QStringLiteral("write_ack_tag"), ack_tag},
                   {QStringLiteral("retrieve_trigger_tag"), QString()},
                   {QStringLiteral("get_data_trigger_tag"), QString()},
                   {QStringLiteral("read_ack_tag"), QString()},
                   {QStringLiteral("db_file_tag"), QString()},
                   {QStringLiteral("db_path"), name + QStringLiteral(".db")},
                   {QStringLiteral("unique_tag"), QString()},
                   {QStringLiteral("tag_descriptions"), Dict()},
                   {QStringLiteral("tag_decimals"), Dict()}};
    // Its file's table must take its tags and those of the logs before it
    // that write there.
    if (const QString refusal = data_log_size_refusal(name, data_log_file_columns(logs, log)); !refusal.isEmpty())
        throw ToolError(refusal);
    logs.append(log);
    changes.append(QStringLiteral("added data log ") + name);
    // The answer tells the caller how to drive the trigger. The handshake advice is added only
    // when there is an acknowledge tag to wait for.
    QString text = QStringLiteral("Data log ") + name + QStringLiteral(" added: one row per rising edge of ") + trigger_tag;
    if (ack_tag.isEmpty())
        return text + u'.';
    return text + QStringLiteral("; the HMI sets ") + ack_tag
           + QStringLiteral(" after writing (drop the trigger when it is TRUE).");
}

// Takes the zero-based index that get_todo reports. Both fields are overwritten each time, so
// marking an item with an empty note clears the earlier note. No entry is added to the change
// list.
QString Workspace::mark_todo(std::int64_t index, bool done, const QString& note)
{
    // The index is checked before it is used as a subscript, for negative numbers as well as for
    // those past the end; an empty list refuses every index.
    if (index < 0 || index >= todo.size())
        throw ToolError(QStringLiteral("No such to-do index."));
    // The item is edited through this handle and not written back into the list, so the change
    // relies on the Dict sharing its storage with the stored entry.
    Dict item = todo[index].as_dict();
    item.set(QStringLiteral("done"), done);
    item.set(QStringLiteral("note"), note);
    return QStringLiteral("To-do ") + QString::number(index) + QStringLiteral(" marked ")
           + (done ? QStringLiteral("done") : QStringLiteral("open")) + u'.';
}

}  // namespace hmi::ai_workspace
