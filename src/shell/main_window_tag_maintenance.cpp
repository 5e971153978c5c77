// Project-wide tag maintenance (reference scans, replace, rename cascades,
// UDT renames), the tag spreadsheets, the manual pictures and the logic
// generators.
//
// Built: the delete-safety reference scan (the cross-reference feature's
// core function over the session's document and the canvas's unsaved
// widgets) and the UDT rename step. Not built yet: the replace and rename
// rewrites refuse with FeatureUnavailable where a reference would need one,
// so no caller mistakes a rename for one carried through the project.
#include "shell/main_window.h"

#include "core/pycompat.h"
#include "core/record.h"
#include "features/tags/core/udt_tag_upkeep.h"
#include "features/xref/core/tag_references.h"
#include "project/widget_records.h"
#include "widgets/base/canvas.h"
#include "widgets/base/hmi_widget.h"
#include "widgets/base/widget_registry.h"

#include <QDialog>

#include <memory>

namespace hmi {

void MainWindow::_close_auto_alarm_dialog()
{
    // Nothing of it is applied.
    if (auto* dialog = qobject_cast<QDialog*>(_auto_alarm_dialog.data()))
        dialog->reject();
    if (_auto_alarm_dialog)
        _auto_alarm_dialog->close();
    _auto_alarm_dialog = nullptr;
}

TagReferenceMap MainWindow::_find_tag_references(const QStringList& names, bool bit_of_tag_links)
{
    // A popup being designed keeps its edits on the canvas: they go to its
    // record first, so a tag its new widgets use is seen as used.
    if (_screens_ctl->editing_dialog_id)
        _screens_ctl->flush_dialog_edit();
    ReferenceScanSource source;
    source.doc = &_doc();
    // The canvas holds the shown screen with its unsaved edits, unless a
    // popup is open on it or it shows a stored layout it cannot edit.
    if (!_screens_ctl->editing_dialog_id && !_screens_ctl->canvas_kept_layout) {
        source.current_screen = _screens_ctl->current_screen;
        source.current_screen_widgets = list_of(Value(_canvas->to_dict()), u"widgets");
    }
    if (_screens_ctl->live_master_id && !_canvas->master_widgets().isEmpty()) {
        List records;
        for (const widgets::HMIWidget* w : _canvas->master_widgets())
            records.append(w->to_dict());
        source.live_master_id = Value(*_screens_ctl->live_master_id);
        source.live_master_widgets = records;
    }
    source.widget_tags = &_widget_record_tags;
    source.bit_of_tag_links = bit_of_tag_links;
    return find_tag_references(names, source);
}

QSet<QString> MainWindow::_widget_record_tags(const Dict& record)
{
    // The tags as the record stores them, and the widget type's own tag list
    // as a widget loaded from the record reports it.
    QSet<QString> tags = widget_record_tags(record);
    if (tags.isEmpty() && !is_widget_type(str(Value(record), u"type")))
        return tags;
    if (std::unique_ptr<widgets::HMIWidget> widget = widgets::create_widget(str(Value(record), u"type"))) {
        // One level deep: the stored record is never changed.
        Dict copy;
        for (const auto& [key, value] : record)
            copy.set(key, value);
        for (QStringView key : {u"x", u"y", u"w", u"h"}) {
            if (const Value* v = copy.find(key); v && v->is_float()) {
                if (const std::optional<std::int64_t> n = round_half_even_int(v->as_float()))
                    copy.set(key.toString(), *n);
            }
        }
        widget->from_dict(copy);
        tags.unite(widget->all_tags());
    }
    return tags;
}

Dict MainWindow::_preview_tag_replace(const QString& old_name, const QString& new_name)
{
    Q_UNUSED(old_name);
    Q_UNUSED(new_name);
    throw FeatureUnavailable(QStringLiteral("Replace Tag"));
}

QStringList MainWindow::_tag_replace_blockers()
{
    throw FeatureUnavailable(QStringLiteral("Replace Tag"));
}

Dict MainWindow::_apply_tag_replace(const QString& old_name, const QString& new_name)
{
    Q_UNUSED(old_name);
    Q_UNUSED(new_name);
    throw FeatureUnavailable(QStringLiteral("Replace Tag"));
}

// A rename needs no rewrite where nothing refers to the old names (the bit
// tags of a renamed tag are relinked by the rename itself); where something
// does, the rewrite is not built yet and the rename is refused, so no
// reference is left pointing at a tag that no longer exists.
void MainWindow::_cascade_tag_rename(const QString& old_name, const QString& new_name)
{
    Q_UNUSED(new_name);
    if (!_find_tag_references({old_name}, false).empty())
        throw FeatureUnavailable(QStringLiteral("Renaming a tag throughout the project"));
}

void MainWindow::_cascade_tag_renames(const RenameMap& mapping)
{
    _check_tag_renames(mapping);
}

void MainWindow::_check_tag_renames(const RenameMap& mapping)
{
    QStringList old_names;
    for (const auto& [old_name, new_name] : mapping)
        old_names.append(old_name);
    if (!_find_tag_references(old_names, false).empty())
        throw FeatureUnavailable(QStringLiteral("Renaming tags throughout the project"));
}

// The tag browser has carried the element tags' references over before it
// calls this step, so nothing here can be refused half-way.
QStringList MainWindow::_apply_udt_renames(const RenameMap& type_renames,
                                           const widgets::TagBrowserPanel::MemberRenames& member_renames)
{
    const ProjectDocument& doc = _doc();
    QStringList report = apply_udt_renames_to_project_logic(doc.logic_routines(), doc.list(u"logic_function_blocks"),
                                                            type_renames, member_renames, doc.logic_udt_defs());
    if (!report.isEmpty())
        _mark_unsaved();
    report += _tag_browser_panel->apply_udt_tag_renames(type_renames, member_renames);
    return report;
}


}  // namespace hmi
