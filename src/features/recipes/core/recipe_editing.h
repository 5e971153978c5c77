// The recipe dialogs' operations that need no window: the entries of the
// Recipes list, the recipe tags of one entry, the free name of a duplicated
// recipe, the copy itself, and the name of an export file.
#pragma once

#include "core/value.h"
#include "features/recipes/core/recipe_db.h"

#include <QSet>
#include <QString>
#include <QStringList>

#include <vector>

namespace hmi {

namespace recipe_entry {

// Appends a new entry (the lowest positive id no entry uses, "Recipe N",
// every other key at its default, lists and records of its own) and returns it.
Dict add_entry(List& entries);

// Completes an entry with the keys it lacks (defaults of its own); true
// when one was added.
bool complete_entry(Dict& entry);

QStringList tag_names(const Dict& entry);

struct AddOutcome {
    QStringList added;
    QStringList skipped;  // already recipe tags, in the picked order
};
// Appends the picked names that are not recipe tags yet, in the picked
// order; both kinds are judged against the list as it was.
AddOutcome add_tags(Dict& entry, const QStringList& picked);
// Removes the tags at these rows (highest first) with their descriptions;
// the trigger, Recipe ID, acknowledge and file tag keys keep what they name.
void delete_rows(Dict& entry, std::vector<qsizetype> rows);
// A description stored trimmed; blank removes it.
void set_description(Dict& entry, const QString& tag, const QString& text);

}  // namespace recipe_entry

// base + "_Copy", else base + "_Copy2", "_Copy3"… : the first that no
// existing value equals exactly (case counts). An empty base is "Recipe".
QString recipe_copy_name(const QString& base, const QSet<QString>& existing);

enum class DuplicateOutcome { Copied, NoRow, NameTaken, Failed };

struct DuplicateResult {
    DuplicateOutcome outcome = DuplicateOutcome::Failed;
    std::int64_t row_id = -1;  // the copy's id when copied
    QString error;             // the store's message when Failed
};

// Adds a copy of a row whose cells read `texts` (column -> shown text); the
// unique tag's column, when it is one of them, gets recipe_copy_name of its
// value. A copy that cannot be written removes its blank row again, so no
// empty recipe is left behind.
DuplicateResult duplicate_recipe(RecipeDb& store, const QString& db_path, const Dict& texts,
                                 const QString& unique_tag);

// The chosen export file with ".csv" added unless it already ends so (in
// any letter case).
QString csv_export_path(const QString& chosen);

}  // namespace hmi
