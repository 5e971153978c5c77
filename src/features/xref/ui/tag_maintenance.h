// TagMaintenance: project-wide tag upkeep behind the Tags panel and the
// Cross Reference window: which tags are still referenced and where,
// Replace Tag and rename cascades (a Data Exchange device's rename too).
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
// The cross-reference feature's module owns one and publishes it
// (TagReferenceUpkeep, RenameCascade); the Tags panel and every session's
// Replace Tag registration are hooked up to it. What it needs of the window
// (the canvas's unsaved records, the views that show a rewrite, the Tags
// panel) it looks up in the registry as TagUpkeepWindow when it needs it;
// without one those steps are left out. Everything runs on the GUI thread.
#pragma once

#include "core/value.h"
#include "features/xref/core/reference_rename.h"
#include "features/xref/core/tag_cross_reference.h"
#include "kit/tag_services.h"
#include "kit/window_services.h"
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
class FeatureServices;
class ProjectDocument;
class ReferenceCollector;

class TagMaintenance : public TagReferenceUpkeep, public RenameCascade {
public:
    explicit TagMaintenance(FeatureHost& host) : _host(host) {}

    // The registry its module was handed: the window's part and the Cross
    // Reference window are looked up there.
    void set_services(const FeatureServices* services) { _services = services; }
    // The rename's category table; a test replaces it to inject a fault.
    void set_rename_categories(std::vector<RenameCategory> categories) { _categories = std::move(categories); }

    // Hands `panel` the reference finder and the rename steps below, and the
    // cross reference's search and window when the window is there (else
    // the panel's entry stays disabled).
    void hook_panel(TagsPanel& panel) override;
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
    List find_tag_cross_references(const QString& tag_name) override;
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
                               const QString& new_device_name) override;
    Dict apply_device_rename(const QString& device_id, const QString& old_device_name,
                             const QString& new_device_name) override;
    // The canvas's unsaved widgets into their records, and the canvas
    // reloaded from its records.
    void sync_live_canvas_to_project();
    void reload_canvas();
    // The visible dialogs that hold a working copy of a record: a header
    // line and one line per window, or empty. `leave_out_asking`: the active
    // (modal) window and the windows below it do not count, nor windows of
    // `asking_class`.
    QStringList open_editor_windows(bool leave_out_asking, const char* asking_class = nullptr) const;

private:
    // The window's part, or null (a host without one).
    TagUpkeepWindow* window() const;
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
    const FeatureServices* _services = nullptr;
    std::vector<RenameCategory> _categories = rename_categories();
};

}  // namespace hmi
