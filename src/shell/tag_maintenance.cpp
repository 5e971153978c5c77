#include "shell/tag_maintenance.h"

#include "core/record.h"
#include "features/tags/core/udt_tag_upkeep.h"
#include "features/xref/core/reference_search.h"
#include "features/xref/core/tag_references.h"
#include "project/project_document.h"
#include "logic/sequence/step_tag_upkeep.h"
#include "project/sql_cell_access.h"
#include "runtime/project_session.h"
#include "kit/feature_module.h"
#include "dialogs/not_available.h"
#include "shell/screen_controller.h"
#include "widgets/base/canvas.h"
#include "widgets/base/hmi_widget.h"

namespace hmi {

TagMaintenance::TagMaintenance(FeatureHost& host, ScreenController& screens,
                               std::function<widgets::TagBrowserPanel*()> tag_panel)
    : _host(host), _screens(screens), _tag_panel(std::move(tag_panel))
{
}

void TagMaintenance::hook_panel(widgets::TagBrowserPanel& panel)
{
    panel.set_reference_finder([this](const QStringList& names) { return find_tag_references(names); });
    // The cross reference comes with its own feature: until it is built the
    // panel gets no finder, and shows the entry disabled.

    panel.set_rename_cascade(
        [this](const QString& old_name, const QString& new_name) { cascade_tag_rename(old_name, new_name); },
        [this](const RenameMap& mapping) { cascade_tag_renames(mapping); });
    panel.set_rename_check([this](const RenameMap& mapping) { check_tag_renames(mapping); });
    panel.set_udt_source([this] { return _host.host_session().document().logic_udt_defs(); });
    panel.set_udt_rename_hook([this](const RenameMap& type_renames, const MemberRenames& member_renames) {
        return apply_udt_renames(type_renames, member_renames);
    });
}

ReplaceSupport TagMaintenance::replace_support(QObject* owner)
{
    ReplaceSupport support;
    support.tags = [this] { return _host.host_session().document().tags(); };
    support.preview = [this](const QString& old_name, const QString& new_name) {
        return preview_tag_replace(old_name, new_name);
    };
    support.blockers = [this] { return tag_replace_blockers(); };
    support.apply = [this](const QString& old_name, const QString& new_name) {
        return apply_tag_replace(old_name, new_name);
    };
    support.find = [this](const QString& tag_name) { return find_tag_cross_references(tag_name); };
    support.owner = owner;
    return support;
}

List TagMaintenance::find_tag_cross_references(const QString& tag_name)
{
    // A popup being designed keeps its edits on the canvas: they go to its
    // record first, so its widgets are searched as they stand.
    if (_screens.editing_dialog_id)
        _screens.flush_dialog_edit();
    return find_all_references(reference_scope(_host.host_session().document()), tag_name);
}

TagReferenceMap TagMaintenance::find_tag_references(const QStringList& names, bool bit_of_tag_links)
{
    // A popup being designed keeps its edits on the canvas: they go to its
    // record first, so a tag its new widgets use is seen as used.
    if (_screens.editing_dialog_id)
        _screens.flush_dialog_edit();
    ReferenceScanSource source;
    source.doc = &_host.host_session().document();
    // The canvas holds the shown screen with its unsaved edits, unless a
    // popup is open on it or it shows a stored layout it cannot edit.
    if (!_screens.editing_dialog_id && !_screens.canvas_kept_layout) {
        source.current_screen = _screens.current_screen;
        source.current_screen_widgets = list_of(Value(_screens.canvas()->to_dict()), u"widgets");
    }
    if (_screens.live_master_id && !_screens.canvas()->master_widgets().isEmpty()) {
        List records;
        for (const widgets::HMIWidget* w : _screens.canvas()->master_widgets())
            records.append(w->to_dict());
        source.live_master_id = Value(*_screens.live_master_id);
        source.live_master_widgets = records;
    }
    // The widget records are read through the widget tag field table (the
    // source's default), the same places the cross reference finds.
    source.bit_of_tag_links = bit_of_tag_links;
    source.step_tags = &logic::sequence::step_referenced_tags;
    source.extra_areas.push_back(&sql_cell_access_references);
    // What only the cross reference reads (ladders, raw Structured Text and
    // the like) blocks a deletion too.
    source.extra_areas.push_back(&search_only_references);
    return hmi::find_tag_references(names, source);
}

void TagMaintenance::sql_cell_access_references(const ProjectDocument& doc, ReferenceCollector& refs)
{
    for (const Value& v : doc.list(u"sql_cell_access")) {
        if (!v.is_dict())
            continue;
        const Dict entry = v.as_dict();
        const QString prefix =
            QStringLiteral("SQL Cell / Row Access: entry \"%1\" -- ").arg(entry.get(u"name").to_text());
        for (const sql_cell_access::TagRef& ref : sql_cell_access::tag_refs(entry)) {
            if (refs.wanted().contains(ref.tag))
                refs.add({ref.tag}, prefix + ref.label);
        }
    }
}

Dict TagMaintenance::preview_tag_replace(const QString& old_name, const QString& new_name)
{
    Q_UNUSED(old_name);
    Q_UNUSED(new_name);
    throw FeatureUnavailable(QStringLiteral("Replace Tag"));
}

QStringList TagMaintenance::tag_replace_blockers()
{
    throw FeatureUnavailable(QStringLiteral("Replace Tag"));
}

Dict TagMaintenance::apply_tag_replace(const QString& old_name, const QString& new_name)
{
    Q_UNUSED(old_name);
    Q_UNUSED(new_name);
    throw FeatureUnavailable(QStringLiteral("Replace Tag"));
}

// A rename needs no rewrite where nothing refers to the old names (the bit
// tags of a renamed tag are relinked by the rename itself); where something
// does, the rewrite is not built yet and the rename is refused, so no
// reference is left pointing at a tag that no longer exists.
void TagMaintenance::cascade_tag_rename(const QString& old_name, const QString& new_name)
{
    Q_UNUSED(new_name);
    if (!find_tag_references({old_name}, false).empty())
        throw FeatureUnavailable(QStringLiteral("Renaming a tag throughout the project"));
}

void TagMaintenance::cascade_tag_renames(const RenameMap& mapping)
{
    check_tag_renames(mapping);
}

void TagMaintenance::check_tag_renames(const RenameMap& mapping)
{
    QStringList old_names;
    for (const auto& [old_name, new_name] : mapping)
        old_names.append(old_name);
    if (!find_tag_references(old_names, false).empty())
        throw FeatureUnavailable(QStringLiteral("Renaming tags throughout the project"));
}

// The tag browser has carried the element tags' references over before it
// calls this step, so nothing here can be refused half-way.
QStringList TagMaintenance::apply_udt_renames(const RenameMap& type_renames, const MemberRenames& member_renames)
{
    const ProjectDocument& doc = _host.host_session().document();
    QStringList report = apply_udt_renames_to_project_logic(doc.logic_routines(), doc.list(u"logic_function_blocks"),
                                                            type_renames, member_renames, doc.logic_udt_defs());
    if (!report.isEmpty())
        _host.host_mark_unsaved();
    if (widgets::TagBrowserPanel* panel = _tag_panel ? _tag_panel() : nullptr)
        report += panel->apply_udt_tag_renames(type_renames, member_renames);
    return report;
}

}  // namespace hmi
