#include "features/xref/ui/tag_maintenance.h"

#include "core/record.h"
#include "features/xref/core/reference_rename.h"
#include "features/xref/core/reference_search.h"
#include "features/xref/core/tag_references.h"
#include "project/project_document.h"
#include "logic/sequence/step_tag_upkeep.h"
#include "project/sql_cell_access.h"
#include "runtime/project_session.h"
#include "kit/diagnosis_windows.h"
#include "kit/feature_module.h"
#include "kit/services.h"
#include "kit/tags_panel.h"

#include <QApplication>
#include <QDialog>

#include <algorithm>
#include <stdexcept>

namespace hmi {

TagUpkeepWindow* TagMaintenance::window() const
{
    return _services ? _services->find<TagUpkeepWindow>() : nullptr;
}

void TagMaintenance::hook_panel(TagsPanel& panel)
{
    panel.set_reference_finder([this](const QStringList& names) { return find_tag_references(names); });
    // Without the Cross Reference window the panel shows its entry disabled.
    // The jump is read when it is chosen.
    if (_services && _services->find<CrossReferenceViewer>()) {
        panel.set_cross_reference_finder([this](const QString& tag) { return find_tag_cross_references(tag); },
                                         [this](const Value& target) {
                                             if (TagUpkeepWindow* w = window())
                                                 w->jump_to_tag_reference(target);
                                         });
        const FeatureServices* services = _services;
        panel.set_cross_reference_viewer([services](const QString& tag_name, const List& references,
                                                    std::function<void(const Value&)> on_jump, QWidget* parent) {
            services->get<CrossReferenceViewer>().show_cross_reference(tag_name, references, std::move(on_jump),
                                                                       parent);
        });
    }

    panel.set_rename_cascade(
        [this](const QString& old_name, const QString& new_name) { cascade_tag_rename(old_name, new_name); },
        [this](const RenameMap& mapping) { cascade_tag_renames(mapping); });
    panel.set_rename_check([this](const RenameMap& mapping) { check_tag_renames(mapping); });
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
    if (TagUpkeepWindow* w = window())
        w->flush_popup_design();
    return find_all_references(reference_scope(_host.host_session().document()), tag_name);
}

TagReferenceMap TagMaintenance::find_tag_references(const QStringList& names, bool bit_of_tag_links,
                                                    const ProjectDocument* held)
{
    // A popup being designed keeps its edits on the canvas: they go to its
    // record first, so a tag its new widgets use is seen as used.
    TagUpkeepWindow* w = window();
    if (w)
        w->flush_popup_design();
    ReferenceScanSource source;
    source.doc = held ? held : &_host.host_session().document();
    // The canvas holds the shown screen and the master beneath it with
    // their unsaved edits.
    if (!held && w) {
        LiveCanvasRecords live = w->live_canvas_records();
        if (live.screen) {
            source.current_screen = *live.screen;
            source.current_screen_widgets = live.screen_widgets;
        }
        if (live.master_id) {
            source.live_master_id = Value(*live.master_id);
            source.live_master_widgets = live.master_widgets;
        }
    }
    // The widget records are read through the widget tag field table (the
    // source's default), the same places the cross reference finds.
    source.bit_of_tag_links = bit_of_tag_links;
    source.step_tags = &logic::sequence::step_referenced_tags;
    source.transition_tags = &logic::sequence::transition_referenced_tags;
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

// ---------------------------------------------------------------------------
// Writing the canvas back and showing the changed records

void TagMaintenance::sync_live_canvas_to_project()
{
    // The screen (or the popup being designed) and the master being edited
    // hold unsaved widget edits: a rewrite must see them and not be
    // overwritten by them later.
    if (TagUpkeepWindow* w = window())
        w->store_canvas();
}

void TagMaintenance::reload_canvas()
{
    if (TagUpkeepWindow* w = window())
        w->reload_canvas();
}

// ---------------------------------------------------------------------------
// The windows that would write an old name back

QStringList TagMaintenance::open_editor_windows(bool leave_out_asking, const char* asking_class) const
{
    // The window asking for a rename (the tag editor over the Tags panel,
    // a data type manager) and the windows it sits on are not in the way.
    QSet<const QWidget*> asking;
    if (leave_out_asking)
        for (QWidget* top : {QApplication::activeModalWidget(), QApplication::activeWindow()})
            for (QWidget* w = top; w; w = w->parentWidget())
                asking.insert(w);
    // The window's own dialogs first, in the order they were made (the
    // application's list of top-level windows has no stable order), then
    // the other top-level windows.
    QList<QWidget*> candidates;
    if (QWidget* window = _host.host_window())
        for (QDialog* d : window->findChildren<QDialog*>())
            candidates.append(d);
    candidates += QApplication::topLevelWidgets();
    QSet<const QWidget*> seen;
    QStringList editors;
    for (QWidget* w : candidates) {
        if (seen.contains(w) || !qobject_cast<QDialog*>(w) || !w->isVisible())
            continue;
        seen.insert(w);
        if (asking.contains(w) || never_blocks(*w) || (asking_class && w->inherits(asking_class)))
            continue;
        editors.append(w->windowTitle().isEmpty() ? QString::fromUtf8(w->metaObject()->className()).section(QStringLiteral("::"), -1)
                                                  : w->windowTitle());
    }
    if (editors.isEmpty())
        return {};
    QStringList lines{QStringLiteral("Close these open editor windows first (they would save the old tag back):")};
    for (const QString& name : editors)
        lines.append(QStringLiteral("   ") + name);
    return lines;
}

bool TagMaintenance::never_blocks(const QWidget& w)
{
    // The result lists and the live views hold no working copy of a record.
    static const char* const viewers[] = {"hmi::CrossReferenceDialog", "hmi::ReplaceTagDialog",
                                          "hmi::RoutineLiveViewDialog"};
    if (qobject_cast<const IoDiagnosisWindow*>(&w) || qobject_cast<const LogicDiagnosisWindow*>(&w))
        return true;
    for (const char* name : viewers)
        if (w.inherits(name))
            return true;
    return w.property("read_only").toBool() || w.property("_read_only").toBool();
}

// ---------------------------------------------------------------------------
// All or nothing

Dict TagMaintenance::rewrite(ReferenceScope& scope, const QString& old_name, const QString& new_name,
                            bool replace) const
{
    return replace ? replace_all_references(scope, old_name, new_name, _categories)
                   : rename_all_references(scope, old_name, new_name, _categories);
}

void TagMaintenance::trial_batch(const RenameMap& pairs, bool replace, bool rename_tag_entries)
{
    // On a copy of the project: a step that fails, or a place the rewrite
    // cannot reach, refuses the batch with the project as it was. The
    // renamers write only the scope's lists, so only those are copied; the
    // scans read the rest where it is.
    const ProjectDocument& doc = _host.host_session().document();
    ProjectDocument trial(doc.sections_ptr());
    for (const auto& [key, value] : doc.members())
        trial.set(key, value);
    ReferenceScope scope = deep_copy(reference_scope(trial));
    // The live phase renames the tags themselves first: the trial runs on
    // the same tag list.
    if (rename_tag_entries) {
        TagDatabase tags;
        tags.set_tags(scope.tags);
        tags.rename_tags(pairs);
    }
    for (const auto& [old_name, new_name] : pairs)
        rewrite(scope, old_name, new_name, replace);
    store_scope(trial, scope);
    refuse_left_behind(pairs, trial, scope);
}

Dict TagMaintenance::apply_batch(const RenameMap& pairs, bool replace)
{
    ProjectDocument& doc = _host.host_session().document();
    ReferenceScope scope = reference_scope(doc);
    const QString nav_before = scope.screen_nav_tag;
    Dict counts;
    for (const auto& [old_name, new_name] : pairs)
        add_counts(counts, rewrite(scope, old_name, new_name, replace));
    if (scope.screen_nav_tag != nav_before)
        doc.set(u"screen_nav_tag", Value(scope.screen_nav_tag));
    if (counts.contains(u"IO Diagnosis Watch List"))
        if (TagUpkeepWindow* w = window())
            w->io_diagnosis_watch_changed();
    return counts;
}

void TagMaintenance::refuse_left_behind(const RenameMap& pairs, const ProjectDocument& trial,
                                        const ReferenceScope& trial_scope)
{
    // A name some pair gives a tag is meant to stand in the copy: a pair
    // whose names are equal (a device rename both of whose names sanitize
    // alike), a chain or a swap.
    QSet<QString> new_names;
    for (const auto& [old_name, new_name] : pairs)
        new_names.insert(new_name);
    QStringList old_names;
    for (const auto& [old_name, new_name] : pairs)
        if (!new_names.contains(old_name) && !old_names.contains(old_name))
            old_names.append(old_name);
    if (old_names.isEmpty())
        return;
    // A tag's bit tags are definitions, and a transfer that names a UDT
    // instance moves its elements under the instance's name: neither is a
    // place the rewrite owes a new name.
    TagReferenceMap left = find_tag_references(old_names, false, &trial);
    // The search's rows name the places; a name no text of the copy holds
    // has none, so one walk over the copy leaves the search for the few
    // names it finds.
    const QSet<QString> present = names_in_scope(trial_scope, QSet<QString>(old_names.begin(), old_names.end()));
    for (const QString& name : old_names) {
        if (!present.contains(name))
            continue;
        QStringList texts;
        for (const Value& row : find_all_references(trial_scope, name)) {
            if (str(row, u"detail").endsWith(u"(UDT element)"))
                continue;
            texts.append(str(row, u"category") + QStringLiteral(" \"") + str(row, u"location") +
                         QStringLiteral("\": ") + str(row, u"detail"));
        }
        if (texts.isEmpty())
            continue;
        auto it = std::find_if(left.begin(), left.end(), [&](const auto& e) { return e.first == name; });
        if (it == left.end())
            left.emplace_back(name, texts);
        else
            for (const QString& t : texts)
                if (!it->second.contains(t))
                    it->second.append(t);
    }
    if (left.empty())
        return;
    QStringList blocked;
    for (const auto& [name, texts] : left)
        blocked.append(name);
    throw std::runtime_error(
        (QStringLiteral("These references can't follow, so nothing was changed:\n\n") + refusal_lines(blocked, left))
            .toStdString());
}

// ---------------------------------------------------------------------------
// Replace Tag

QStringList TagMaintenance::tag_replace_blockers()
{
    if (TagUpkeepWindow* w = window(); w && w->run_mode())
        return {QStringLiteral("Switch to Edit mode first.")};
    const QStringList editors = open_editor_windows(false);
    if (!editors.isEmpty())
        return editors;
    sync_live_canvas_to_project();
    return {};
}

Dict TagMaintenance::preview_tag_replace(const QString& old_name, const QString& new_name)
{
    return preview_replace_impact(reference_scope(_host.host_session().document()), old_name, new_name, _categories);
}

Dict TagMaintenance::apply_tag_replace(const QString& old_name, const QString& new_name)
{
    sync_live_canvas_to_project();
    Dict counts;
    if (!old_name.isEmpty() && !new_name.isEmpty() && old_name != new_name) {
        const RenameMap pair{{old_name, new_name}};
        trial_batch(pair, true);
        counts = apply_batch(pair, true);
    }
    reload_canvas();
    if (counts.empty())
        return counts;
    _host.host_mark_unsaved();
    if (TagUpkeepWindow* w = window())
        w->refresh_project_explorer();
    _host.host_show_status(QStringLiteral("Replaced \"%1\" with \"%2\" -- %3 reference(s) across %4 area(s).")
                               .arg(old_name, new_name)
                               .arg(total_count(counts))
                               .arg(counts.size()),
                           6000);
    return counts;
}

// ---------------------------------------------------------------------------
// Rename cascades

void TagMaintenance::cascade_tag_rename(const QString& old_name, const QString& new_name)
{
    cascade_tag_renames({{old_name, new_name}});
}

std::optional<Dict> TagMaintenance::cascade_tag_renames(const RenameMap& mapping)
{
    const RenameMap pairs = cascade_pairs(mapping);
    if (pairs.empty())
        return std::nullopt;
    // An open editor holds its own copy of what it edits and would save
    // the old names back.
    const QStringList editors = open_editor_windows(true);
    if (!editors.isEmpty())
        throw std::runtime_error(editors.join(u'\n').toStdString());
    sync_live_canvas_to_project();
    trial_batch(pairs, false);
    const Dict counts = apply_batch(pairs, false);
    reload_canvas();
    if (counts.empty())
        return counts;
    _host.host_mark_unsaved();
    const QString subject = pairs.size() == 1
                                ? QStringLiteral("\"%1\" to \"%2\"").arg(pairs.front().first, pairs.front().second)
                                : QStringLiteral("%1 tags").arg(pairs.size());
    _host.host_show_status(QStringLiteral("Renamed %1 -- updated %2 reference(s) across %3 area(s) of the project.")
                               .arg(subject)
                               .arg(total_count(counts))
                               .arg(counts.size()),
                           5000);
    return counts;
}

void TagMaintenance::check_tag_renames(const RenameMap& mapping)
{
    const RenameMap pairs = cascade_pairs(mapping);
    if (pairs.empty())
        return;
    const QStringList editors = open_editor_windows(true);
    if (!editors.isEmpty())
        throw std::runtime_error(editors.join(u'\n').toStdString());
    // The cascade's first phase alone: on a copy, changing nothing.
    trial_batch(pairs, false);
}

// ---------------------------------------------------------------------------
// Device renames

DeviceTagRenames TagMaintenance::device_tag_renames(const QString& device_id, const QString& old_device_name,
                                                    const QString& new_device_name) const
{
    const List tags = _host.host_session().document().tags();
    DeviceTagRenames renames = rename_device_tags(tags, device_id, old_device_name, new_device_name);
    // A pair whose new name another tag already bears is not renamed (the
    // tag browser refuses it, and carrying its references over would merge
    // two signals): it is left for review by hand.
    QSet<QString> names;
    for (const Value& t : tags)
        names.insert(str(t, u"name"));
    RenameMap mapping;
    for (const auto& [old_name, new_name] : renames.mapping) {
        if (old_name != new_name && names.contains(new_name))
            renames.needs_review.append(old_name);
        else
            mapping.emplace_back(old_name, new_name);
    }
    renames.mapping = std::move(mapping);
    return renames;
}

Dict TagMaintenance::preview_device_rename(const QString& device_id, const QString& old_device_name,
                                           const QString& new_device_name)
{
    const DeviceTagRenames renames = device_tag_renames(device_id, old_device_name, new_device_name);
    // Counted as the commit's batch runs, on one copy of the stored project.
    Dict impact;
    if (!renames.mapping.empty())
        impact = preview_rename_batch(reference_scope(_host.host_session().document()), renames.mapping, _categories);
    return device_rename_result(renames.mapping, renames.needs_review, impact);
}

Dict TagMaintenance::apply_device_rename(const QString& device_id, const QString& old_device_name,
                                         const QString& new_device_name)
{
    ProjectDocument& doc = _host.host_session().document();
    const DeviceTagRenames renames = device_tag_renames(device_id, old_device_name, new_device_name);
    const RenameMap& mapping = renames.mapping;
    Dict impact;
    if (!mapping.empty()) {
        TagsPanel* panel = window() ? window()->tags_panel() : nullptr;
        if (!panel)
            throw std::runtime_error("The tag list is not available.");
        // The Data Exchange window asks; it holds no tag or reference.
        const QStringList editors = open_editor_windows(true, "hmi::DeviceIODialog");
        if (!editors.isEmpty())
            throw std::runtime_error(editors.join(u'\n').toStdString());
        sync_live_canvas_to_project();
        trial_batch(mapping, false, true);
        panel->rename_tags(mapping);
        impact = apply_batch(mapping, false);
        reload_canvas();
        _host.host_mark_unsaved();
    }
    for (const Value& m : doc.device_io_modules())
        if (str(m, u"device_id") == device_id) {
            Dict(m.as_dict()).set(QStringLiteral("name"), new_device_name);
            _host.host_mark_unsaved();
            break;
        }
    return device_rename_result(mapping, renames.needs_review, impact);
}

Dict TagMaintenance::device_rename_result(const RenameMap& mapping, const QStringList& needs_review,
                                          const Dict& impact)
{
    Dict pairs;
    for (const auto& [old_name, new_name] : mapping)
        pairs.set(old_name, new_name);
    List review;
    for (const QString& name : needs_review)
        review.append(name);
    return Dict{{QStringLiteral("mapping"), pairs}, {QStringLiteral("needs_review"), review},
                {QStringLiteral("impact"), impact}};
}

}  // namespace hmi
