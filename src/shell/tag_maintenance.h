// TagMaintenance: project-wide tag upkeep, the window's side of the Tags
// panel and of the Cross Reference window: which tags are still referenced
// and where, Replace Tag, rename cascades and UDT renames.
//
// The rewrites are all or nothing: a rename or replace batch runs first on
// a deep copy of the project, and reaches the project's own records only
// when every step succeeded there and neither the reference search nor the
// delete-safety scan still finds an old name in the copy (a tag's bit tags
// and a transfer's UDT element rows aside). Otherwise it is refused with the
// places named and nothing changed. A rewrite is refused, too, while an
// editor window is open that holds its own copy of a record and would save
// the old name back.
//
// The window owns one; the Tags panel and the session's Replace Tag
// registration are hooked up to it. Everything runs on the GUI thread.
#pragma once

#include "core/value.h"
#include "features/tags/ui/tag_browser_panel.h"
#include "features/xref/core/reference_rename.h"
#include "features/xref/core/tag_cross_reference.h"
#include "project/tag_database.h"

#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <vector>

class QObject;
class QWidget;

namespace hmi {

class FeatureHost;
class ProjectDocument;
class ReferenceCollector;
class ScreenController;

class TagMaintenance {
public:
    using MemberRenames = widgets::TagBrowserPanel::MemberRenames;

    // `tag_panel` gives the Tags panel (built when asked for), whose UDT
    // tags follow a UDT rename.
    TagMaintenance(FeatureHost& host, ScreenController& screens,
                   std::function<widgets::TagBrowserPanel*()> tag_panel = {});

    void set_tag_panel(std::function<widgets::TagBrowserPanel*()> tag_panel) { _tag_panel = std::move(tag_panel); }

    // What only the window can do; each may be left empty.
    struct Hooks {
        // The designer runs (or this is the runtime edition).
        std::function<bool()> run_mode;
        std::function<void()> refresh_project_explorer;
        // The project's dialog list changed (auto-open tags may have moved).
        std::function<void()> dialogs_changed;
        // The project's IO Diagnosis watch list was rewritten in place.
        std::function<void()> io_diagnosis_watch_changed;
        // The Cross Reference window (empty: the Tags panel's entry stays
        // disabled) and the jump to a reference's place.
        std::function<void(const QString& tag_name, const List& references,
                           std::function<void(const Value&)> on_jump, QWidget* parent)>
            show_cross_reference;
        std::function<void(const Value& target)> jump_to_tag_reference;
    };
    void set_hooks(Hooks hooks) { _hooks = std::move(hooks); }
    // The Cross Reference window, once a feature offers one: a panel hooked
    // from then on has its entry enabled.
    void set_cross_reference_viewer(decltype(Hooks::show_cross_reference) viewer)
    {
        _hooks.show_cross_reference = std::move(viewer);
    }
    // The rename's category table; a test replaces it to inject a fault.
    void set_rename_categories(std::vector<RenameCategory> categories) { _categories = std::move(categories); }

    // Hands `panel` the reference finder, the rename steps and the UDT
    // source and rename hook below, and the cross reference's search and
    // window when the window is there.
    void hook_panel(widgets::TagBrowserPanel& panel);
    // The Cross Reference window's Replace Tag operations on this project,
    // owned by `owner`; registered with every session.
    ReplaceSupport replace_support(QObject* owner);

    // Each still-referenced name with the texts saying where (the delete
    // safety of the tag browser's Delete Tag). Without bit-tag links: the
    // references a rename would have to rewrite. `held`: a document to scan
    // instead of the session's, which holds the canvas's edits already.
    TagReferenceMap find_tag_references(const QStringList& names, bool bit_of_tag_links = true,
                                        const ProjectDocument* held = nullptr);
    // The tags the SQL cell / row access entries use, one text per place.
    static void sql_cell_access_references(const ProjectDocument& doc, ReferenceCollector& refs);
    // The reference records of one tag across the whole project.
    List find_tag_cross_references(const QString& tag_name);
    // Replace Tag: why it cannot run now (empty: it may, and the canvas has
    // been written back), its dry run on the stored project, and the replace
    // (count map; the status bar says what changed).
    QStringList tag_replace_blockers();
    Dict preview_tag_replace(const QString& old_name, const QString& new_name);
    Dict apply_tag_replace(const QString& old_name, const QString& new_name);
    // The references follow renamed tags (the tag browser renamed the tags'
    // own entries and bit tags first): the merged count map, none when no
    // pair has two different non-empty names. Throws, changing nothing,
    // where the rename cannot be carried through.
    void cascade_tag_rename(const QString& old_name, const QString& new_name);
    std::optional<Dict> cascade_tag_renames(const RenameMap& mapping);
    // Throws, changing nothing, where references would have to follow the
    // renames and cannot.
    void check_tag_renames(const RenameMap& mapping);
    // A Data Exchange device's rename: {"mapping", "needs_review",
    // "impact"}. The preview counts each pair on the stored project; the
    // commit renames the device's tags through the tag browser, carries the
    // references and renames the device record. A tag whose new name
    // another tag bears keeps its name and is listed for review.
    Dict preview_device_rename(const QString& device_id, const QString& old_device_name,
                               const QString& new_device_name);
    Dict apply_device_rename(const QString& device_id, const QString& old_device_name,
                             const QString& new_device_name);
    // The canvas's unsaved widgets into their records, and the canvas
    // reloaded from its records.
    void sync_live_canvas_to_project();
    void reload_canvas();
    // The visible dialogs that hold a working copy of a record: a header
    // line and one line per window, or empty. `leave_out_asking`: the active
    // (modal) window and the windows below it do not count, nor windows of
    // `asking_class`.
    QStringList open_editor_windows(bool leave_out_asking, const char* asking_class = nullptr) const;
    QStringList apply_udt_renames(const RenameMap& type_renames, const MemberRenames& member_renames);

private:
    static bool never_blocks(const QWidget& w);
    Dict rewrite(ReferenceScope& scope, const QString& old_name, const QString& new_name, bool replace) const;
    // `rename_tag_entries`: the tags of the copy are renamed first, as the
    // device rename's live phase renames them through the tag browser.
    void trial_batch(const RenameMap& pairs, bool replace, bool rename_tag_entries = false);
    Dict apply_batch(const RenameMap& pairs, bool replace);
    void refuse_left_behind(const RenameMap& pairs, const ProjectDocument& trial, const ReferenceScope& trial_scope);
    DeviceTagRenames device_tag_renames(const QString& device_id, const QString& old_device_name,
                                        const QString& new_device_name) const;
    static Dict device_rename_result(const RenameMap& mapping, const QStringList& needs_review, const Dict& impact);

    FeatureHost& _host;
    ScreenController& _screens;
    std::function<widgets::TagBrowserPanel*()> _tag_panel;
    Hooks _hooks;
    std::vector<RenameCategory> _categories = rename_categories();
};

}  // namespace hmi
