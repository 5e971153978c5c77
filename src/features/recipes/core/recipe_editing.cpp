/*
 * Edits recipe entries in memory and copies stored recipe rows through a RecipeDb. The entry
 * functions work on the caller's Dict in place: tag_list and descriptions fetch a nested
 * container, creating it when it is missing or of another type, and add_tags, delete_rows and
 * set_description change the entry through what they return. duplicate_recipe takes the copy's key
 * from recipe_copy_name and reports how the write ended as an outcome.
 */
#include "features/recipes/core/recipe_editing.h"

#include "core/pycompat.h"
#include "core/record.h"
#include "project/project_document.h"

#include <algorithm>
#include <exception>
#include <set>

namespace hmi {

namespace recipe_entry {

Dict add_entry(List& entries)
{
    std::set<std::int64_t> used;
    for (const Value& e : entries) {
        if (e.is_dict()) {
            if (const Value* id = e.as_dict().find(u"recipe_id"); id && id->is_int())
                used.insert(id->as_int());
        }
    }
    // Gaps are filled: with 1, 2 and 4 in use the new entry gets 3 and the name "Recipe 3". An
    // entry whose id is not an integer blocks no number.
    std::int64_t id = 1;
    while (used.count(id))
        ++id;
    Dict entry;
    entry.set(QStringLiteral("recipe_id"), id);
    entry.set(QStringLiteral("name"), QStringLiteral("Recipe %1").arg(id));
    complete_record(entry, recipe_defaults());
    entries.append(entry);
    return entry;
}

bool complete_entry(Dict& entry)
{
    return complete_record(entry, recipe_defaults()) > 0;
}

QStringList tag_names(const Dict& entry)
{
    QStringList out;
    const Value tags = entry.get(u"tags");
    if (!tags.is_list())
        return out;
    for (const Value& t : tags.as_list())
        out.append(t.is_string() ? t.as_string() : t.to_text());
    return out;
}

namespace {

// The List returned has to share its storage with the entry: add_tags and delete_rows change it
// and do not set it back.
List tag_list(Dict& entry)
{
    Value tags = entry.get(u"tags");
    if (!tags.is_list()) {
        tags = List();
        entry.set(QStringLiteral("tags"), tags);
    }
    return tags.as_list();
}

Dict descriptions(Dict& entry)
{
    Value d = entry.get(u"tag_descriptions");
    if (!d.is_dict()) {
        d = Dict();
        entry.set(QStringLiteral("tag_descriptions"), d);
    }
    return d.as_dict();
}

}  // namespace

AddOutcome add_tags(Dict& entry, const QStringList& picked)
{
    // With A already present, picking B, A, B gives added = B and skipped = A; the second B lands
    // in neither list.
    const QStringList before = tag_names(entry);
    AddOutcome out;
    for (const QString& name : picked) {
        if (before.contains(name))
            out.skipped.append(name);
        else if (!out.added.contains(name))
            out.added.append(name);
    }
    // When nothing is new the entry stays untouched and does not even gain an empty tags list.
    if (!out.added.isEmpty()) {
        List tags = tag_list(entry);
        for (const QString& name : out.added)
            tags.append(name);
    }
    return out;
}

void delete_rows(Dict& entry, std::vector<qsizetype> rows)
{
    // Going from the highest row down keeps the rows still to be removed at their positions.
    // Dropping repeats matters too: 1, 3, 3 becomes 3, 1, whereas a second 3 would take the tag
    // that had moved up from row 4.
    std::sort(rows.begin(), rows.end(), std::greater<>());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    List tags = tag_list(entry);
    for (const qsizetype row : rows) {
        if (row < 0 || row >= tags.size())
            continue;
        const Value name = tags.take_at(row);
        if (const Value d = entry.get(u"tag_descriptions"); d.is_dict())
            d.as_dict().remove(name.is_string() ? name.as_string() : name.to_text());
    }
}

void set_description(Dict& entry, const QString& tag, const QString& text)
{
    const QString trimmed = py_strip(text);
    // Clearing works on the map that is there, so a blank text does not create an empty one.
    if (trimmed.isEmpty()) {
        if (const Value d = entry.get(u"tag_descriptions"); d.is_dict())
            d.as_dict().remove(tag);
        return;
    }
    descriptions(entry).set(tag, trimmed);
}

}  // namespace recipe_entry

QString recipe_copy_name(const QString& base, const QSet<QString>& existing)
{
    const QString stem = (base.isEmpty() ? QStringLiteral("Recipe") : base) + QStringLiteral("_Copy");
    QString candidate = stem;
    // With "Mix_Copy" taken, "Mix" becomes "Mix_Copy2". Copying "Mix_Copy" itself starts from
    // "Mix_Copy_Copy".
    for (int n = 2; existing.contains(candidate); ++n)
        candidate = stem + QString::number(n);
    return candidate;
}

DuplicateResult duplicate_recipe(RecipeDb& store, const QString& db_path, const Dict& texts,
                                 const QString& unique_tag)
{
    // The key is renamed in a deep copy, so the caller's texts keep the original name.
    Dict values = texts.deep_copy();
    if (!unique_tag.isEmpty() && values.contains(unique_tag)) {
        values.set(unique_tag, Value(recipe_copy_name(values.get(unique_tag).to_text(),
                                                      store.existing_values(db_path, unique_tag))));
    }
    DuplicateResult result;
    const std::int64_t id = store.insert_blank_row(db_path);
    if (id < 0) {
        result.outcome = DuplicateOutcome::NoRow;
        return result;
    }
    // From here on a blank row exists, so a failure has to delete it before the outcome is
    // reported. Failures of the reads and the insert above are not caught and reach the caller.
    try {
        store.update_row(db_path, id, values);
    } catch (const std::exception& e) {
        store.delete_row(db_path, id);
        const auto* db_error = dynamic_cast<const DatabaseError*>(&e);
        result.outcome = db_error && is_unique_violation(*db_error) ? DuplicateOutcome::NameTaken
                                                                    : DuplicateOutcome::Failed;
        result.error = QString::fromUtf8(e.what());
        return result;
    }
    result.outcome = DuplicateOutcome::Copied;
    result.row_id = id;
    return result;
}

QString csv_export_path(const QString& chosen)
{
    return chosen.toLower().endsWith(QLatin1String(".csv")) ? chosen : chosen + QStringLiteral(".csv");
}

}  // namespace hmi
