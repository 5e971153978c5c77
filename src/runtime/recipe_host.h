// What the recipe panels of screens and popups and the recipe service see of
// each other. The recipes feature's session part is the RecipeHost; a recipe
// panel widget is a RecipePanel; RecipePanels reaches every panel on show, in
// the order status posts visit them: the main canvas's own widgets and its
// master template's, then those of each open popup in the order the popups
// were opened.
#pragma once

#include "core/value.h"
#include "runtime/project_session.h"

#include <QString>

#include <cstdint>
#include <vector>

namespace hmi {

class RecipePanel {
public:
    virtual ~RecipePanel() = default;
    // The panel's Database selection reads exactly `profile`.
    virtual bool showing_profile(const QString& profile) const = 0;
    // Replaces the panel's status line.
    virtual void show_status(const QString& text) = 0;
    // Re-reads the Recipe IDs of the profile it shows.
    virtual void refresh_recipe_ids() = 0;
    // Re-reads the list of profiles it offers.
    virtual void _refresh_databases() = 0;
};

class RecipePanels {
public:
    virtual ~RecipePanels() = default;
    // Every panel on show, in posting order.
    virtual std::vector<RecipePanel*> recipe_panels() const = 0;
};

class RecipeHost {
public:
    virtual ~RecipeHost() = default;
    // The project's recipe entries (the document's live list).
    virtual List profiles() const = 0;
    // The file the entry uses while Run mode lasts; empty when it has none.
    virtual QString resolved_path(const Dict& entry) const = 0;
    virtual bool is_open(const QString& db_path) const = 0;
    // The stored recipes, newest first (empty when the path is not open).
    virtual std::vector<Dict> fetch_rows(const QString& db_path, std::int64_t limit) = 0;
    // The panel's Save, Load and Edit buttons (the profile named by its name).
    virtual void recipe_save_requested(const QString& profile, const QString& recipe_id) = 0;
    virtual void recipe_load_requested(const QString& profile, const QString& recipe_id) = 0;
    virtual void recipe_edit_requested(const QString& profile, bool read_only) = 0;
};

// The session part that is the RecipeHost, as the window and a canvas's
// store lookup (`store<RecipeHostPart>()`) find it; none while the recipes
// feature attached none.
class RecipeHostPart : public SessionPart, public RecipeHost {};

// Posts `text` to every panel on show that shows `profile`.
inline void post_recipe_status(const RecipePanels* panels, const QString& profile, const QString& text)
{
    if (!panels)
        return;
    for (RecipePanel* p : panels->recipe_panels()) {
        if (p->showing_profile(profile))
            p->show_status(text);
    }
}

// Every panel on show that shows `profile` re-reads its Recipe IDs.
inline void refresh_recipe_panels(const RecipePanels* panels, const QString& profile)
{
    if (!panels)
        return;
    for (RecipePanel* p : panels->recipe_panels()) {
        if (p->showing_profile(profile))
            p->refresh_recipe_ids();
    }
}

}  // namespace hmi
