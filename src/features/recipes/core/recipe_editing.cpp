#include "features/recipes/core/recipe_editing.h"

#include <exception>

namespace hmi {

QString recipe_copy_name(const QString& base, const QSet<QString>& existing)
{
    const QString stem = (base.isEmpty() ? QStringLiteral("Recipe") : base) + QStringLiteral("_Copy");
    QString candidate = stem;
    for (int n = 2; existing.contains(candidate); ++n)
        candidate = stem + QString::number(n);
    return candidate;
}

DuplicateResult duplicate_recipe(RecipeDb& store, const QString& db_path, const Dict& texts,
                                 const QString& unique_tag)
{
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
