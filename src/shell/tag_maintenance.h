// TagMaintenance: project-wide tag upkeep, the window's side of the Tags
// panel and of the Cross Reference window: which tags are still referenced
// and where, Replace Tag, rename cascades and UDT renames.
//
// Built: the project-wide reference search, the delete-safety reference scan
// (the cross-reference feature's core functions over the session's document
// and the canvas's unsaved widgets) and the UDT rename step. Not built yet: the replace and rename
// rewrites refuse with FeatureUnavailable where a reference would need one,
// so no caller mistakes a rename for one carried through the project.
//
// The window owns one; the Tags panel and the session's Replace Tag
// registration are hooked up to it. Everything runs on the GUI thread.
#pragma once

#include "core/value.h"
#include "features/tags/ui/tag_browser_panel.h"
#include "features/xref/core/tag_cross_reference.h"
#include "project/tag_database.h"

#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>

class QObject;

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

    // Hands `panel` the reference finder, the rename steps and the UDT
    // source and rename hook below.
    void hook_panel(widgets::TagBrowserPanel& panel);
    // The Cross Reference window's Replace Tag operations on this project,
    // owned by `owner`; registered with every session.
    ReplaceSupport replace_support(QObject* owner);

    // Each still-referenced name with the texts saying where (the delete
    // safety of the tag browser's Delete Tag). Without bit-tag links: the
    // references a rename would have to rewrite.
    TagReferenceMap find_tag_references(const QStringList& names, bool bit_of_tag_links = true);
    // The tags the SQL cell / row access entries use, one text per place.
    static void sql_cell_access_references(const ProjectDocument& doc, ReferenceCollector& refs);
    // The reference records of one tag across the whole project.
    List find_tag_cross_references(const QString& tag_name);
    Dict preview_tag_replace(const QString& old_name, const QString& new_name);
    QStringList tag_replace_blockers();
    Dict apply_tag_replace(const QString& old_name, const QString& new_name);
    void cascade_tag_rename(const QString& old_name, const QString& new_name);
    void cascade_tag_renames(const RenameMap& mapping);
    // Throws, changing nothing, where references would have to follow the
    // renames and cannot.
    void check_tag_renames(const RenameMap& mapping);
    QStringList apply_udt_renames(const RenameMap& type_renames, const MemberRenames& member_renames);

private:
    FeatureHost& _host;
    ScreenController& _screens;
    std::function<widgets::TagBrowserPanel*()> _tag_panel;
};

}  // namespace hmi
