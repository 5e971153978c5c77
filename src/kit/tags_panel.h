// The window's "Tags" panel as the window and the features see it: the
// project's tag list, the operations the other editors call on it, and the
// project-wide services it is handed (reference scans, rename cascades, the
// Cross Reference window). The tags feature builds it (TagsPanelMaker,
// kit/window_services.h); the window places it among its panels and the
// cross-reference feature hooks it up (TagReferenceUpkeep). GUI thread only.
#pragma once

#include "core/value.h"
#include "kit/logic_windows.h"
#include "project/tag_database.h"

#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>

class QDialog;

namespace hmi {

// Builds the Logic Editor's text editor of one type over a scratch record
// ({name, source}); accepting it leaves the edited name and source in that
// record. Null while no text editor is available.
using UdtTextEditorFactory = std::function<QDialog*(Dict scratch, QWidget* parent)>;

class TagsPanel : public QWidget {
    Q_OBJECT
public:
    // Names to the reference texts of the referenced ones (deletion guard).
    using ReferenceFinder = std::function<TagReferenceMap(const QStringList& names)>;
    // The cross-reference hits of one tag, and the jump to one hit's target.
    using CrossReferenceFinder = std::function<List(const QString& tag_name)>;
    using CrossReferenceJump = std::function<void(const Value& target)>;
    // Opens the non-modal results window for a tag's hits.
    using CrossReferenceViewer =
        std::function<void(const QString& tag_name, const List& hits, CrossReferenceJump on_jump, QWidget* parent)>;
    using RenameCascade = std::function<void(const QString& old_name, const QString& new_name)>;
    using RenameCascadeBatch = std::function<void(const RenameMap& mapping)>;
    // Throws, changing nothing, where the references of tags renamed old to
    // new would have to follow and cannot.
    using RenameCheck = std::function<void(const RenameMap& mapping)>;
    using MemberRenames = hmi::MemberRenames;  // type -> old member -> new member

    explicit TagsPanel(QWidget* parent = nullptr) : QWidget(parent) {}

    // --- Tag list operations (callbacks of the other editors) --------------
    // The tag list object (an alias).
    virtual List tags() const = 0;
    // Adopts this list object and rebuilds the tree; no tags_changed.
    virtual void set_tags(List tags) = 0;
    virtual QStringList add_tags(const List& entries) = 0;
    virtual qsizetype remove_tags(const QStringList& names) = 0;
    virtual int rename_tags(const RenameMap& mapping) = 0;
    virtual bool set_initial_value(const QString& name, const Value& value) = 0;
    // Shows the value's text in the tag's row when the tag is shown.
    virtual void update_value(const QString& tag_name, const Value& value) = 0;
    // The Edit menu's Copy and Paste, while the panel has the focus.
    virtual void _on_copy_tags() = 0;
    virtual void _on_paste_tags() = 0;
    // A data type's renames carried over the project: its logic and the
    // element tags, whose references the caller has carried over already;
    // the report lines.
    virtual QStringList apply_udt_renames(const RenameMap& type_renames, const MemberRenames& member_renames) = 0;

    // --- Project services ----------------------------------------------------
    virtual void set_reference_finder(ReferenceFinder finder) = 0;
    virtual void set_cross_reference_finder(CrossReferenceFinder find_fn, CrossReferenceJump jump_fn) = 0;
    // Carries the references of renamed tags over before the tags are
    // renamed; throws, having changed nothing, where they cannot follow (the
    // rename is then refused and nothing is renamed).
    virtual void set_rename_cascade(RenameCascade cascade_fn, RenameCascadeBatch batch_fn = {}) = 0;
    // The same question without carrying anything over, asked by the UDT
    // Types manager for each edit that renames elements.
    virtual void set_rename_check(RenameCheck check) = 0;
    // The Cross Reference window; without one its entry stays disabled.
    virtual void set_cross_reference_viewer(CrossReferenceViewer viewer) = 0;
    // The Logic Editor's text editor of one type, offered by the member table
    // editor's "Edit as Text…"; without one that command is disabled.
    virtual void set_udt_text_editor_factory(UdtTextEditorFactory factory) = 0;

signals:
    // After every change the panel made to the tag list, once.
    void tags_changed();
};

}  // namespace hmi
