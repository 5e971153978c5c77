// The designer's "Tags" panel: the project's tag list as a filterable tree
// with a live-value column, the element tags of each UDT instance under one
// bold instance row, and the commands that add, edit, delete, copy and paste
// tags.
//
// The panel holds the project's very tag list object (set_tags) and edits it
// in place through its TagDatabase; after every change it rebuilds the tree
// and emits tags_changed once. Whatever needs the whole project (reference
// scans, rename cascades, UDT definitions, the cross-reference window) reaches
// it as injected callables. Every message goes through the Prompter.
#pragma once

#include "core/value.h"
#include "features/tags/ui/udt_member_editor_dialog.h"
#include "kit/tags_panel.h"
#include "logic/udt/udt_rename_plans.h"
#include "project/tag_database.h"

#include <QHash>
#include <QModelIndex>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <memory>
#include <utility>
#include <vector>

class QLineEdit;
class QMenu;
class QPushButton;
class QTreeView;

namespace hmi::widgets {

class Prompter;
class TagDialog;
class TagTreeModel;

// The list operations and project services the window and the features call
// are those of TagsPanel (kit/tags_panel.h); the rest is the panel's own.
class TagBrowserPanel : public TagsPanel {
    Q_OBJECT
public:
    using UdtSource = std::function<List()>;
    using UdtRenameHook = std::function<QStringList(const RenameMap& type_renames, const MemberRenames& member_renames)>;

    explicit TagBrowserPanel(QWidget* parent = nullptr);
    ~TagBrowserPanel() override;

    // Not owned; null: unset_prompter(), which fails loudly.
    void set_prompter(Prompter* prompter);
    // Every message and dialog of the panel goes through it.
    Prompter& prompter();

    TagDatabase& database() { return _db; }
    // The tag list object (an alias).
    List tags() const override { return _db.tags(); }

    // --- Tag list operations (callbacks of the other editors) --------------
    // Adopts this list object and rebuilds the tree; no tags_changed.
    void set_tags(List tags) override;
    // On: set_tags on a hidden panel leaves the tree empty and fills it when
    // the panel is shown, or when one of the panel's own functions reads it;
    // values that arrive meanwhile are shown then. A window whose panel sits
    // behind another tab (or is never shown, as in the runtime) does not pay
    // for a tree of every tag until someone opens it.
    void set_fill_when_shown(bool on) { _fill_when_shown = on; }
    QStringList add_tags(const List& entries) override;
    qsizetype remove_tags(const QStringList& names) override;
    int rename_tags(const RenameMap& mapping) override;
    bool set_initial_value(const QString& name, const Value& value) override;
    void update_value(const QString& tag_name, const Value& value) override;

    // --- Project services ----------------------------------------------------
    void set_reference_finder(ReferenceFinder finder) override;
    void set_cross_reference_finder(CrossReferenceFinder find_fn, CrossReferenceJump jump_fn) override;
    void set_rename_cascade(RenameCascade cascade_fn, RenameCascadeBatch batch_fn = {}) override;
    void set_rename_check(RenameCheck check) override { _rename_check = std::move(check); }
    void set_udt_source(UdtSource udt_source);
    // The project's step of a data type's renames (its logic and the element
    // tags), run after the panel's own; apply_udt_renames runs it too.
    void set_udt_rename_hook(UdtRenameHook hook);
    // The project's UDT definitions: the source's current list, else a new empty list.
    List _udt_defs() const;

    // Seams for the windows the panel opens that live elsewhere.
    void set_cross_reference_viewer(CrossReferenceViewer viewer) override
    {
        _cross_reference_viewer = std::move(viewer);
    }
    void set_udt_text_editor_factory(UdtTextEditorFactory factory) override { _udt_text_editor = std::move(factory); }

    // Carries type and member renames over to the element tags, whose
    // references the caller has carried over already; returns the report
    // lines.
    QStringList apply_udt_tag_renames(const RenameMap& type_renames, const MemberRenames& member_renames);
    // The rename hook's step, or the element tags' alone without a hook.
    QStringList apply_udt_renames(const RenameMap& type_renames, const MemberRenames& member_renames) override;

    // --- The panel's own commands and row functions --------------------------
    // Reads the tag list afresh and shows it under the filter text.
    void _refresh(const QString& filt);
    // Shows the tags read at the last refresh under a new filter text.
    void _on_filter(const QString& text);
    static bool _is_instance_item(const QModelIndex& item);
    QString _udt_instance_of_item(const QModelIndex& item) const;
    QStringList _tag_names_for_items(const QModelIndexList& items) const;
    void _on_selection_changed();
    void _on_add_tag();
    void _on_tag_double_clicked(const QModelIndex& item);
    void _on_tree_context_menu(const QPoint& pos);
    // The context menu for a point of the tree's viewport (owned by the
    // panel, deleted by the caller), or null when there is nothing to offer.
    QMenu* _context_menu_at(const QPoint& pos);
    void _open_cross_reference(const QString& tag_name);
    void _show_tag_dialog(const Value& existing);
    // The Add/Edit Tag dialog's OK: checks, applies, refreshes and emits;
    // false (after a warning) keeps the dialog open.
    bool _apply_tag_dialog(TagDialog& dialog);
    void _rename_udt_instance(const QString& instance);
    // Runs the UDT types manager (over `over`, the panel by default) and
    // carries its changes over to the instances; true when the definitions
    // or the tag list changed.
    bool _open_udt_types(QWidget* over = nullptr);

    // Grows or shrinks an array group after asking; false when the user
    // declined, a grown name is taken or a removed element is referenced.
    // Neither rebuilds the tree nor emits: the caller finishes its edit.
    bool _resize_array(const QString& base, std::int64_t old_dim, std::int64_t new_dim, const QString& data_type);
    void _on_delete_tag();
    void _on_copy_tags() override;
    void _on_paste_tags() override;
    // The panel's own Copy and Paste keys (on by default). A host whose Edit
    // menu routes Copy and Paste to the panel turns them off, so that one key
    // never has two owners (Qt fires neither of two matching shortcuts).
    void set_own_edit_keys(bool enabled);
    void _select_tags_by_name(const QSet<QString>& names);

    // The row showing a tag, or an invalid index when the filter hides it.
    QModelIndex _item_for(const QString& name) const;
    // The selected rows (column 0).
    QModelIndexList _selected_rows() const;
    // The names with rows, in list order.
    QStringList _shown_names() const;

    // The tree against the list and the filter, the row index against the
    // tree, and the list's own rules. Empty when all hold.
    QStringList check_invariants() const;

    QLineEdit* _search = nullptr;
    QTreeView* _tree = nullptr;
    TagTreeModel* _model = nullptr;
    QPushButton* _btn_add = nullptr;
    QPushButton* _btn_copy = nullptr;
    QPushButton* _btn_paste = nullptr;
    QPushButton* _btn_delete = nullptr;
    List _clipboard;
    QSet<QString> _expanded_udt;

protected:
    void showEvent(QShowEvent* event) override;

private:
    // Fills a tree that set_tags left for later.
    void ensure_tree() const;
    void _on_database_changed();
    void report_failure(const QString& title, const std::exception& e);
    // Expands the instance rows the filter or the expansion memory asks for.
    void restore_expansion();
    // Hands renamed tags to the batch cascade, or pair by pair to the single
    // one; throws where their references cannot follow.
    void _carry_references(const RenameMap& mapping);

    TagDatabase _db;
    Prompter* _prompter = nullptr;
    bool _fill_when_shown = false;
    // The tree waits for the panel to be shown; the last value of each tag
    // that arrived meanwhile.
    bool _tree_stale = false;
    QHash<QString, Value> _pending_values;

    ReferenceFinder _find_references;
    CrossReferenceFinder _find_cross_references;
    CrossReferenceJump _jump_to_cross_reference;
    RenameCascade _rename_cascade;
    RenameCascadeBatch _rename_cascade_batch;
    RenameCheck _rename_check;
    UdtSource _udt_source;
    UdtRenameHook _udt_rename_hook;
    CrossReferenceViewer _cross_reference_viewer;
    UdtTextEditorFactory _udt_text_editor;
};

}  // namespace hmi::widgets
