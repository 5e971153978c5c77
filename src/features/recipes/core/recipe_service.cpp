/*
 * Turns tag updates and panel requests into recipe saves, loads, file switches and editor windows.
 * on_tag_value passes an update to check_entry for each enabled entry, which compares it with the
 * edge memories kept in files_ and starts the matching action. Saves are queued on the file's
 * writer and end in save_landed, while loads first wait for that queue and then read through
 * store_. run_starting opens the files these actions need, and editors are closed before the files
 * at shutdown because both work on the same store.
 */
#include "features/recipes/core/recipe_service.h"

#include "core/error_log.h"
#include "core/pycompat.h"
#include "runtime/data_handshake.h"
#include "runtime/project_databases.h"

#include <QFileInfo>

#include <algorithm>
#include <exception>

namespace hmi {

namespace {

Logger& log()
{
    return get_logger(u"recipe");
}

// RecipeDbError carries its message as a QString, which is taken unchanged; the text of other
// exceptions is read as UTF-8.
QString message_of(const std::exception& e)
{
    if (const auto* own = dynamic_cast<const RecipeDbError*>(&e))
        return own->message();
    return QString::fromUtf8(e.what());
}

// A path as log lines quote it: in single quotes, backslashes doubled.
QString quoted_path(QString path)
{
    path.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
    return QLatin1Char('\'') + path + QLatin1Char('\'');
}

// How long a load waits for the saves queued before it while they are being
// written.
constexpr std::chrono::milliseconds SAVES_SETTLE_WAIT{2000};

}  // namespace

// files_ is built over store_, so store_ has to stay declared before it in the class.
RecipeService::RecipeService(ProjectSession& session, std::unique_ptr<RecipeFeedback> feedback,
                             RecipeEditors* editors, const RecipePanels* panels)
    : session_(session), feedback_(std::move(feedback)), editors_(editors), panels_(panels),
      files_(session.databases(), entry_store(store_))
{
    // The router is given a plain pointer to this object, and detach puts null in the slot again,
    // so detach has to run before the service is destroyed.
    session_.router().set_trigger(TriggerSlot::Recipe, this);
}

RecipeService::~RecipeService() = default;

void RecipeService::detach(ProjectSession& session)
{
    // Editors go first, since they use the store whose files the next step closes.
    if (editors_)
        editors_->close_all();
    files_.close_all();
    session.router().set_trigger(TriggerSlot::Recipe, nullptr);
}

void RecipeService::project_closing(ProjectSession& session)
{
    run_stopping(session);
}

List RecipeService::profiles() const
{
    return session_.document().list(u"recipes");
}

// Names are compared exactly, and with duplicate names the first entry in the list wins. Disabled
// entries are found as well, so callers still have to check that the file is open.
std::optional<Dict> RecipeService::find_profile(const QString& profile) const
{
    for (const Dict& entry : entry_records(profiles())) {
        if (entry_text(entry, u"name") == profile)
            return entry;
    }
    return std::nullopt;
}

QString RecipeService::resolved_path(const Dict& entry) const
{
    return files_.path_of(entry);
}

// Works from the project's file path and the entry, without asking files_, so a switch by the
// Database File Tag does not show here. The derivation may throw, which open_editor_for catches.
QString RecipeService::configured_path(const Dict& entry) const
{
    return entry_db_path(session_.file_path(), entry, QStringLiteral("Recipe"), RECIPE_SUFFIX);
}

std::vector<Dict> RecipeService::fetch_rows(const QString& db_path, std::int64_t limit)
{
    return store_.fetch_rows(db_path, limit);
}

void RecipeService::post(const Dict& entry, const QString& text)
{
    post_recipe_status(panels_, entry_text(entry, u"name"), text);
}

// --- Run mode ----------------------------------------------------------------------

void RecipeService::run_starting(ProjectSession&)
{
    if (editors_)
        editors_->close_all();
    // The states are reset before the files open, and the router is told last, so the trigger set
    // is announced when the entries are ready to answer.
    files_.reset();
    open_recipes_for_run();
    session_.router().triggers_changed();
}

void RecipeService::open_recipes_for_run()
{
    // The callbacks supply an entry's path, report an entry that has no path because the project
    // was not saved, and report a file that could not be opened. The unsaved case gets a passing
    // status line, the failure a warning box. The word "Recipe" stands in when the entry has no
    // name key; a name that is present but empty is shown empty.
    files_.open_for_run(
        profiles(), [this](const Dict& entry) { return configured_path(entry); },
        [this](const Dict& entry) {
            feedback_->status(
                QStringLiteral("Recipe \"%1\" disabled: save the project first").arg(entry_text(entry, u"name")), 4000);
        },
        [this](const Dict& entry, const QString&, const QString& reason) {
            const QString shown = entry.contains(u"name") ? entry_text(entry, u"name") : QStringLiteral("Recipe");
            feedback_->warning(QStringLiteral("Recipe"), shown + QStringLiteral(": ") + reason);
        });
}

void RecipeService::run_stopping(ProjectSession&)
{
    if (editors_)
        editors_->close_all();
    // The saves still queued land first (bounded), then the files close.
    files_.close_all();
}

void RecipeService::tags_changed(ProjectSession& session)
{
    session.router().triggers_changed();
}

// --- the trigger check -------------------------------------------------------------

QSet<QString> RecipeService::watched_tags() const
{
    // These are the four keys check_entry tests. A trigger added there has to be listed here too,
    // or its tag is missing from the watched set.
    return entry_trigger_tags(profiles(),
                              {u"db_file_tag", u"save_trigger_tag", u"load_trigger_tag", u"edit_trigger_tag"});
}

void RecipeService::on_tag_value(const QString& tag, const Value& value)
{
    if (tag.isEmpty())
        return;
    const bool on = is_on(value);
    // One tag may serve several entries, and several keys of the same entry, so the search does
    // not stop at the first match.
    for_each_enabled(profiles(), [&](const Dict& entry) { check_entry(entry, tag, value, on); });
}

void RecipeService::check_entry(const Dict& entry, const QString& tag, const Value& value, bool on)
{
    const auto matches = [&](QStringView key) { return is_trigger(entry, key, tag); };
    // The file switch comes before the other triggers, so a tag that also triggers a save or load
    // acts on the new file. An entry without a resolved path is not switched.
    if (matches(u"db_file_tag") && !resolved_path(entry).isEmpty())
        apply_db_file_tag(entry, value);
    // Resolved again after the possible switch; a path taken earlier could name the previous file.
    const QString db_path = resolved_path(entry);

    if (matches(u"save_trigger_tag")) {
        // The edge is stepped before the file is checked, so the memory follows the tag even when
        // no save can run. A trigger that rose while the file was closed therefore needs to fall
        // and rise again.
        const Edge e = step_edge(files_.state_for(entry).save_prev, on);
        if (e == Edge::Fall) {
            write_handshake(session_, entry, u"write_ack_tag", false);
        } else if (e == Edge::Rise && !db_path.isEmpty() && store_.is_open(db_path)) {
            const QString unique_tag = entry_text(entry, u"unique_tag");
            const Value key = unique_tag.isEmpty() ? Value() : session_.router().cached_value(unique_tag);
            // The counter is raised before it is passed on, so the first rise is number 1 and 0
            // stays free to mark a panel's save.
            save_record(entry, db_path, key, ++files_.state_for(entry).save_rises);
        }
    }
    if (matches(u"load_trigger_tag")) {
        const Edge e = step_edge(files_.state_for(entry).load_prev, on);
        if (e == Edge::Fall) {
            write_handshake(session_, entry, u"read_ack_tag", false);
        } else if (e == Edge::Rise) {
            const QString unique_tag = entry_text(entry, u"unique_tag");
            const Value* cached = unique_tag.isEmpty() ? nullptr : session_.router().cached(unique_tag);
            // Without a known Recipe ID value the rise is used up silently: no load, no status and
            // no acknowledge.
            if (cached && !cached->is_null()) {
                // The key is copied because cached is a pointer into the router's values, and the
                // steps below write tags.
                const Value key = *cached;
                // A save queued before (the same rise, when one tag is both
                // triggers) is told first.
                if (!db_path.isEmpty())
                    files_.writes().settle(db_path, SAVES_SETTLE_WAIT);
                // Posted after the wait, so the panel reads "Saved" for the earlier save before
                // "Loading". The result of that wait is not needed here, as perform_load waits and
                // checks for itself.
                post(entry, QStringLiteral("Loading \"%1\"…").arg(key.to_text()));
                if (perform_load(entry, key))
                    write_handshake(session_, entry, u"read_ack_tag", true);
            }
        }
    }
    if (matches(u"edit_trigger_tag")) {
        // A fall only updates the memory, since Edit has no acknowledge tag. The editor opens
        // writable, the default mode.
        if (step_edge(files_.state_for(entry).edit_prev, on) == Edge::Rise)
            open_editor_for(entry);
    }
}

void RecipeService::save_record(const Dict& entry, const QString& db_path, const Value& key, std::uint64_t rise)
{
    const QString unique_tag = entry_text(entry, u"unique_tag");
    // The texts that are stored, taken here: the writer thread shares no
    // value with the cache.
    Dict values;
    for (const QString& t : entry_tags(entry))
        values.set(t, Value(stored_text(session_.router().cached_value(t))));
    // Set after the tags so that the given key wins when the Recipe ID tag is also in the tag
    // list: a panel saving "B" while the tag reads "A" stores the row under "B".
    if (!unique_tag.isEmpty())
        values.set(unique_tag, Value(stored_text(key)));
    // Happens when the entry has neither tags nor a Recipe ID tag; nothing is queued, so no
    // acknowledge follows.
    if (values.empty())
        return;
    // The save goes to the file's writer thread, which waits out another
    // program's lock; what follows a save follows its commit.
    const auto landed = [this, entry, db_path, key, rise](const QString& error) {
        save_landed(entry, db_path, key, rise, error);
    };
    try {
        // The job holds copies of the texts and the column name and calls a static function, so it
        // uses neither the service nor the entry on the writer thread.
        files_.writes().post(
            db_path, [values, unique_tag](Database& db) { RecipeDb::write_values(db, values, unique_tag); }, landed);
    } catch (const std::exception& e) {
        // A save that cannot be queued is reported through the same path as one that failed while
        // being written.
        landed(message_of(e));
    }
}

void RecipeService::save_landed(const Dict& entry, const QString& db_path, const Value& key, std::uint64_t rise,
                                const QString& error)
{
    const QString name = entry_text(entry, u"name");
    // Returning here leaves the acknowledge tag unwritten, so a failed save is not confirmed to
    // whoever set the trigger.
    if (!error.isEmpty()) {
        log().error("Recipe \"%s\": save to %s failed: %s", name, quoted_path(db_path), error);
        feedback_->status(QStringLiteral("Recipe \"%1\": save failed — %2").arg(name, error), 5000);
        post(entry, QStringLiteral("Save failed"));
        return;
    }
    // A trigger's save is acknowledged while that trigger is still on.
    const State* state = files_.find(entry);
    // The number ties the acknowledge to its own rise. If save 1 lands after the trigger went off
    // and on again, save_rises is 2 and nothing is written; save 2 then acknowledges itself. A
    // panel's save, with rise 0, is not acknowledged, nor is one whose entry no longer has a
    // state.
    if (rise && state && state->save_prev && state->save_rises == rise)
        write_handshake(session_, entry, u"write_ack_tag", true);
    const QString uid = key.to_text();
    if (!rise)
        feedback_->status(QStringLiteral("Recipe \"%1\" saved to \"%2\"").arg(uid, name), 1500);
    else
        feedback_->status(QStringLiteral("Recipe \"%1\" saved").arg(name), 1500);
    post(entry, key.truthy() ? QStringLiteral("Saved \"%1\"").arg(uid) : QStringLiteral("Saved"));
    refresh_recipe_panels(panels_, name);
}

// --- recall --------------------------------------------------------------------------

bool RecipeService::perform_load(const Dict& entry, const Value& key)
{
    const QString db_path = resolved_path(entry);
    const QString unique_tag = entry_text(entry, u"unique_tag");
    const QString name = entry_text(entry, u"name");
    if (unique_tag.isEmpty() || db_path.isEmpty() || !store_.is_open(db_path)) {
        feedback_->status(QStringLiteral("Recipe \"%1\" is not active").arg(name), 3000);
        post(entry, QStringLiteral("Not active"));
        return false;
    }
    // The saves queued before are read back (the wait ends at once when
    // they stay behind another program's lock).
    if (!files_.writes().settle(db_path, SAVES_SETTLE_WAIT)) {
        const QString error = QStringLiteral("%1: the recipes saved before are still waiting for the file")
                                  .arg(QFileInfo(db_path).fileName());
        feedback_->status(QStringLiteral("Recipe \"%1\": load failed — %2").arg(name, error), 5000);
        post(entry, QStringLiteral("Load failed"));
        return false;
    }
    std::optional<RecipeRow> row;
    try {
        row = store_.fetch_by_key(db_path, unique_tag, key);
    } catch (const std::exception& e) {
        const QString error = message_of(e);
        log().error("Recipe \"%s\": load from %s failed: %s", name, quoted_path(db_path), error);
        feedback_->status(QStringLiteral("Recipe \"%1\": load failed — %2").arg(name, error), 5000);
        post(entry, QStringLiteral("Load failed"));
        return false;
    }
    const QString key_text = key.to_text();
    if (!row) {
        feedback_->status(
            QStringLiteral("Recipe \"%1\": no recipe found for %2 = \"%3\"").arg(name, unique_tag, key_text), 3000);
        post(entry, QStringLiteral("No recipe for \"%1\"").arg(key_text));
        return false;
    }
    // The row's columns decide which tags are written, not the entry's tag list. The key column is
    // left out, so a panel loading "B" does not change a Recipe ID tag that reads "A".
    for (const auto& [column, cell] : *row) {
        if (column == RECIPE_ROW_ID || column == unique_tag)
            continue;
        // A NULL cell was never written: an absent value would become the
        // text "None" in a STRING tag, so the tag keeps its value.
        if (cell.is_null())
            continue;
        session_.write_tag(column, cell, WriteOrigin::Service);
    }
    feedback_->status(QStringLiteral("Recipe \"%1\" loaded").arg(name), 1500);
    post(entry, QStringLiteral("Loaded \"%1\"").arg(key_text));
    return true;
}

// --- the panels' requests ---------------------------------------------------------

void RecipeService::recipe_save_requested(const QString& profile, const QString& recipe_id)
{
    // An unknown profile or an empty id is ignored without a message.
    const std::optional<Dict> entry = find_profile(profile);
    if (!entry || recipe_id.isEmpty())
        return;
    const QString db_path = resolved_path(*entry);
    if (db_path.isEmpty() || !store_.is_open(db_path)) {
        feedback_->status(QStringLiteral("Recipe \"%1\" is not active").arg(profile), 3000);
        post(*entry, QStringLiteral("Not active"));
        return;
    }
    save_record(*entry, db_path, Value(recipe_id), 0);
}

void RecipeService::recipe_load_requested(const QString& profile, const QString& recipe_id)
{
    const std::optional<Dict> entry = find_profile(profile);
    if (!entry || recipe_id.isEmpty())
        return;
    // The result is dropped: a panel's load reports through the status texts and does not touch
    // the read acknowledge tag.
    perform_load(*entry, Value(recipe_id));
}

void RecipeService::recipe_edit_requested(const QString& profile, bool read_only)
{
    if (const std::optional<Dict> entry = find_profile(profile))
        open_editor_for(*entry, read_only);
}

// --- the editor --------------------------------------------------------------------

void RecipeService::open_editor_for(const Dict& entry, bool read_only)
{
    // An editor already open in the wanted mode is reused and the checks below are skipped. One in
    // the other mode is closed first, because an entry has one editor at most.
    if (editors_) {
        if (const std::optional<bool> mode = editors_->open_mode(entry)) {
            if (*mode == read_only) {
                editors_->refresh_and_raise(entry);
                return;
            }
            editors_->close(entry);
        }
    }
    QString path = resolved_path(entry);
    if (path.isEmpty()) {
        try {
            path = configured_path(entry);
        } catch (const std::exception&) {
            // A path that cannot be derived counts as no path, so the operator gets the "not
            // active" message below instead of an exception.
            path.clear();
        }
    }
    // This check also runs without editors, so the Edit trigger still tells the operator when the
    // recipe is not active.
    if (path.isEmpty() || !store_.is_open(path)) {
        feedback_->status(QStringLiteral("Recipe \"%1\" is not active — start Run mode (with the recipe Enabled) to "
                                        "edit its data.")
                             .arg(entry_text(entry, u"name")),
                         5000);
        return;
    }
    if (editors_)
        editors_->open(entry, path, read_only);
}

// --- Database File Tag ---------------------------------------------------------------

void RecipeService::apply_db_file_tag(const Dict& entry, const Value& value)
{
    const FileSwitch done = files_.switch_file(entry, value, session_.file_path(), DATALOG_SUFFIX);
    const QString name = entry_text(entry, u"name");
    if (done.outcome == FileSwitch::Outcome::None)
        return;
    // Failures are logged each time, a refusal only when it is the first. If the log did not take
    // that line, files_ is told through refusal_not_written. The status message appears in both
    // cases, and the previous file stays in use.
    if (done.outcome != FileSwitch::Outcome::Switched) {
        if (done.outcome == FileSwitch::Outcome::Failed)
            log().error("Recipe \"%s\": Database File Tag -> %s failed: %s", name,
                        quoted_path(done.path.isEmpty() ? done.file : done.path), done.reason);
        else if (done.first_refusal && !log().error("Recipe \"%s\": Database File Tag -> %s refused: %s", name,
                                                     quoted_path(done.file), done.reason))
            files_.refusal_not_written(entry);
        feedback_->status(
            QStringLiteral("Recipe \"%1\": cannot open \"%2\" — still using the previous file").arg(name, done.file),
            6000);
        return;
    }
    // An open editor was given the previous path, so it is closed and not carried over; the panels
    // re-read their rows from the new file.
    if (editors_)
        editors_->close(entry);
    refresh_recipe_panels(panels_, name);
    log().info("Recipe \"%s\": database file switched to %s", name, quoted_path(done.path));
    feedback_->status(QStringLiteral("Recipe \"%1\" now using \"%2\"").arg(name, done.file), 3000);
}

// --- connect-time push ---------------------------------------------------------------

void RecipeService::handshake_tags_due(ProjectSession&, bool main_driver)
{
    push_handshake_tags(main_driver);
}

void RecipeService::push_handshake_tags(bool main_driver)
{
    files_.push_handshake_tags(session_, profiles(), main_driver);
}

}  // namespace hmi
