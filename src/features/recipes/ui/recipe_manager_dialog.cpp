/*
 * Turns the general entry list dialog into the one for recipes by handing it a filled-in
 * EntryListKind: its texts, the key that holds an entry's id and the function that adds an entry.
 * The constructor passes this on with the list and the two factories, and has no logic of its own.
 */
#include "recipe_manager_dialog.h"

#include "features/recipes/core/recipe_editing.h"

namespace hmi {

namespace {

EntryListKind recipe_profiles()
{
    EntryListKind k;
    k.title = QStringLiteral("Recipes");
    k.hint = QStringLiteral(
        "Each Recipe is its own separate database of named parameter sets (no timestamp — just the values). "
        "Configure a profile's tags and Save/Load/Edit trigger tags, or open its data directly to view and edit "
        "existing recipes.");
    k.id_key = QStringLiteral("recipe_id");
    k.add_text = QStringLiteral("+ Add Recipe");
    k.delete_title = QStringLiteral("Delete Recipe(s)");
    k.delete_text = QStringLiteral("Delete the selected recipe profile(s)?");
    k.configure_title = QStringLiteral("Configure Recipe");
    k.configure_text = QStringLiteral("Select exactly one recipe to configure.");
    k.data_text = QStringLiteral("Edit Data…");
    k.data_title = QStringLiteral("Edit Recipe Data");
    k.data_text_one = QStringLiteral("Select exactly one recipe to edit.");
    // Captures nothing and gets the list as an argument, so the returned record depends on nothing
    // local to this function.
    k.add_entry = [](List& entries) { recipe_entry::add_entry(entries); };
    return k;
}

}  // namespace

// Either factory may be empty, as the defaults in the header are; manage_recipes passes an empty
// editor factory when the session has no recipe service.
RecipeManagerDialog::RecipeManagerDialog(List recipes, widgets::Prompter& prompter, EntryFactory config_factory,
                                         EntryFactory editor_factory, QWidget* parent)
    : EntryListManagerDialog(std::move(recipes), prompter, recipe_profiles(), std::move(config_factory),
                             std::move(editor_factory), parent)
{
}

}  // namespace hmi
