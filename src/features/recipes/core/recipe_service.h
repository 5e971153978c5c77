// The run-time side of the recipes: the database of every enabled recipe
// with tags is opened when Run mode starts and closed when it ends; every
// update of a recipe's trigger tags is checked for edges (Database File Tag
// switch, Save, Load, Edit), answered through its acknowledge tags; the
// recipe panels' Save, Load and Edit buttons are carried out here; and
// whenever a connection comes up the Database File and acknowledge tags are
// put into a known state.
//
// Run-time state (the open file, the trigger memories, the open editor)
// belongs to the entry record itself, not to its id (runtime/entry_files.h).
#pragma once

#include "core/value.h"
#include "features/recipes/core/recipe_db.h"
#include "runtime/entry_files.h"
#include "runtime/project_session.h"
#include "runtime/recipe_host.h"
#include "runtime/tag_router.h"

#include <QString>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace hmi {

// How the service speaks to the operator.
class RecipeFeedback {
public:
    virtual ~RecipeFeedback() = default;
    // A transient status-bar message.
    virtual void status(const QString& text, int timeout_ms) = 0;
    // A warning box (only at the entry into Run mode).
    virtual void warning(const QString& title, const QString& text) = 0;
};

// The recipe editor windows, one per entry at most.
class RecipeEditors {
public:
    virtual ~RecipeEditors() = default;
    // Whether the entry's open editor is read-only; nothing when it has none.
    virtual std::optional<bool> open_mode(const Dict& entry) const = 0;
    // The entry's editor re-reads its rows and comes to the front.
    virtual void refresh_and_raise(const Dict& entry) = 0;
    // Opens an editor of `path` for the entry (not modal).
    virtual void open(const Dict& entry, const QString& path, bool read_only) = 0;
    // Closes the entry's editor (nothing when it has none).
    virtual void close(const Dict& entry) = 0;
    virtual void close_all() = 0;
};

class RecipeService : public RecipeHostPart, public TagTrigger {
public:
    // `editors` and `panels` may be null: no editor opens (the Edit trigger
    // only says whether the recipe is active), no status is posted.
    RecipeService(ProjectSession& session, std::unique_ptr<RecipeFeedback> feedback, RecipeEditors* editors = nullptr,
                  const RecipePanels* panels = nullptr);
    ~RecipeService() override;

    // --- SessionPart ---------------------------------------------------------
    void run_starting(ProjectSession& session) override;
    void run_stopping(ProjectSession& session) override;
    void tags_changed(ProjectSession& session) override;
    void handshake_tags_due(ProjectSession& session, bool main_driver) override;
    void project_closing(ProjectSession& session) override;
    void detach(ProjectSession& session) override;

    // --- TagTrigger ----------------------------------------------------------
    QSet<QString> watched_tags() const override;
    void on_tag_value(const QString& tag, const Value& value) override;

    // --- RecipeHost ----------------------------------------------------------
    List profiles() const override;
    QString resolved_path(const Dict& entry) const override;
    bool is_open(const QString& db_path) const override { return store_.is_open(db_path); }
    std::vector<Dict> fetch_rows(const QString& db_path, std::int64_t limit) override;
    void recipe_save_requested(const QString& profile, const QString& recipe_id) override;
    void recipe_load_requested(const QString& profile, const QString& recipe_id) override;
    void recipe_edit_requested(const QString& profile, bool read_only) override;

    // --- the services ----------------------------------------------------------
    RecipeDb& store() noexcept { return store_; }
    // Keeps the editors given at construction alive as long as the service
    // (they use its store).
    void own_editors(std::unique_ptr<RecipeEditors> editors) { owned_editors_ = std::move(editors); }
    // The entry's file as configured or derived (empty: never saved).
    QString configured_path(const Dict& entry) const;
    // Switches the entry to the file a Database File Tag value names.
    void apply_db_file_tag(const Dict& entry, const Value& value);
    // Recall: the row of `key` written out to the tags; true when it was.
    bool perform_load(const Dict& entry, const Value& key);
    // The entry's editor: reused when its mode matches, replaced when not.
    void open_editor_for(const Dict& entry, bool read_only = false);
    // The connect-time push of the recipes' handshake tags.
    void push_handshake_tags(bool main_driver);
    // The first entry named `profile` exactly, enabled or not.
    std::optional<Dict> find_profile(const QString& profile) const;

private:
    struct State : EntryFile {
        bool save_prev = false;
        std::uint64_t save_rises = 0;  // Save rises so far (whose save an outcome answers)
        bool load_prev = false;
        bool edit_prev = false;
    };
    void check_entry(const Dict& entry, const QString& tag, const Value& value, bool on);
    // Queues the live values with `key` as the Recipe ID: for the Save
    // trigger's rise number `rise` (the Recipe ID Tag's value), or from a
    // panel (`rise` 0). Nothing when there is nothing to store.
    void save_record(const Dict& entry, const QString& db_path, const Value& key, std::uint64_t rise);
    void save_landed(const Dict& entry, const QString& db_path, const Value& key, std::uint64_t rise,
                     const QString& error);
    void open_recipes_for_run();
    void post(const Dict& entry, const QString& text);

    ProjectSession& session_;
    std::unique_ptr<RecipeFeedback> feedback_;
    RecipeEditors* editors_;
    const RecipePanels* panels_;
    RecipeDb store_;
    EntryStates<State> files_;
    std::unique_ptr<RecipeEditors> owned_editors_;  // after the store: closed first
};

}  // namespace hmi
