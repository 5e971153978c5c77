// The recipe editor's operations that need no window: the free name of a
// duplicated recipe, the copy itself, and the name of an export file.
#pragma once

#include "core/value.h"
#include "features/recipes/core/recipe_db.h"

#include <QSet>
#include <QString>

namespace hmi {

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
