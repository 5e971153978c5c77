// TagBrowserPanel: the designer's "Tags" panel, the editor of the project's
// tag list.
//
// Whatever needs the whole project (reference scans, rename cascades, the
// UDT definitions, jumps to a reference) reaches the panel as injected
// callables, set once by the main window. This version has the panel's
// signal, keeps the callables it is given and holds no tag list yet: the tree
// and its commands come with the tag database editor, so add_tags adds
// nothing.
#pragma once

#include "hmi/core/value.h"

#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <utility>
#include <vector>

namespace hmi {

// Old name -> new name, in the order the renames were made.
using RenameMap = std::vector<std::pair<QString, QString>>;
// Tag name -> texts describing where it is referenced (referenced names only).
using TagReferenceMap = std::vector<std::pair<QString, QStringList>>;

}  // namespace hmi

namespace hmi::widgets {

class TagBrowserPanel : public QWidget {
    Q_OBJECT

public:
    using ReferenceFinder = std::function<TagReferenceMap(const QStringList& names)>;
    using CrossReferenceFinder = std::function<List(const QString& tag_name)>;
    using CrossReferenceJump = std::function<void(const Value& target)>;
    using RenameCascade = std::function<void(const QString& old_name, const QString& new_name)>;
    using RenameCascadeBatch = std::function<void(const RenameMap& mapping)>;
    using UdtSource = std::function<List()>;
    using MemberRenames = std::vector<std::pair<QString, RenameMap>>;  // type -> old member -> new member
    using UdtRenameHook = std::function<QStringList(const RenameMap& type_renames, const MemberRenames& member_renames)>;

    explicit TagBrowserPanel(QWidget* parent = nullptr) : QWidget(parent) {}

    // Adds the tags whose names are not taken yet; returns the names added.
    QStringList add_tags(const List& entries)
    {
        Q_UNUSED(entries);
        return {};
    }

    void set_reference_finder(ReferenceFinder finder) { _reference_finder = std::move(finder); }
    void set_cross_reference_finder(CrossReferenceFinder find_fn, CrossReferenceJump jump_fn)
    {
        _cross_reference_finder = std::move(find_fn);
        _cross_reference_jump = std::move(jump_fn);
    }
    void set_rename_cascade(RenameCascade cascade_fn, RenameCascadeBatch batch_fn = {})
    {
        _rename_cascade = std::move(cascade_fn);
        _rename_cascade_batch = std::move(batch_fn);
    }
    void set_udt_source(UdtSource udt_source) { _udt_source = std::move(udt_source); }
    void set_udt_rename_hook(UdtRenameHook hook) { _udt_rename_hook = std::move(hook); }

    ReferenceFinder _reference_finder;
    CrossReferenceFinder _cross_reference_finder;
    CrossReferenceJump _cross_reference_jump;
    RenameCascade _rename_cascade;
    RenameCascadeBatch _rename_cascade_batch;
    UdtSource _udt_source;
    UdtRenameHook _udt_rename_hook;

signals:
    // The panel changed the tag list.
    void tags_changed();
};

}  // namespace hmi::widgets
