/*
 * Runs the list of data types and carries the renames that an edit causes. Add and Edit hand a
 * record to the edit_udt callback and act on whether it was accepted: a cancelled add is taken out
 * of the list, a cancelled edit gets its old name back. An accepted edit is compared with the name
 * and text noted before it, and the differences go first into the other types, then to the
 * udt_renamed callback.
 */
#include "features/logic_editor/ui/logic_udt_manager_dialog.h"

#include "core/record.h"
#include "dialogs/not_available.h"
#include "dialogs/prompter.h"
#include "features/logic_editor/ui/logic_editor_dialog.h"
#include "features/logic_editor/ui/logic_tables.h"
#include "logic/udt/udt_rename_logic.h"
#include "project/logic_records.h"

#include <QPushButton>
#include <QTableWidget>

namespace hmi {

using logic_editor::fill_id_name_table;
using logic_editor::id_cell_text;
using logic_editor::single_selected_row;

LogicUdtManagerDialog::LogicUdtManagerDialog(List udt_defs, widgets::Prompter& prompter, QWidget* parent,
                                             UdtRenamed udt_renamed, EditUdt edit_udt)
    : QDialog(parent), udt_defs_(std::move(udt_defs)), prompter_(prompter), udt_renamed_(std::move(udt_renamed)),
      edit_udt_(std::move(edit_udt))
{
    const logic_editor::RecordListWindow window = logic_editor::build_record_list_window(
        this, QStringLiteral("Logic Data Types"), QStringLiteral("+ Add Type"));
    table_ = window.table;
    // The member is tested, not the parameter, which has been moved from.
    if (!edit_udt_) {
        mark_not_available(window.add);
        mark_not_available(window.edit);
    }
    connect(window.add, &QPushButton::clicked, this, &LogicUdtManagerDialog::_add);
    connect(window.edit, &QPushButton::clicked, this, &LogicUdtManagerDialog::_edit);
    connect(window.remove, &QPushButton::clicked, this, &LogicUdtManagerDialog::_delete);
    // The double-click bypasses the Edit button, so it needs its own test for an editor.
    connect(table_, &QTableWidget::cellDoubleClicked, this, [this] {
        if (edit_udt_)
            _edit();
    });
    _refresh();
}

void LogicUdtManagerDialog::_refresh()
{
    fill_id_name_table(table_, udt_defs_, u"udt_id");
}

void LogicUdtManagerDialog::_add()
{
    if (!edit_udt_)
        return;
    const Dict udt = new_udt_record(udt_defs_);
    // Listed before the editor runs, so the new type is already visible in the table behind it.
    udt_defs_.append(Value(udt));
    _refresh();
    if (!edit_udt_(udt, this)) {
        // Looked up by object rather than assumed to be the last entry, and left alone when it is
        // no longer listed.
        const qsizetype at = udt_defs_.index_of_object(Value(udt));
        if (at >= 0)
            udt_defs_.remove_at(at);
    }
    _refresh();
}

// Edits the selected type, then works out what was renamed. The old name and text must be noted
// before the editor runs, because the editor writes into the record.
void LogicUdtManagerDialog::_edit()
{
    const std::optional<int> row = single_selected_row(table_);
    if (!row) {
        prompter_.information(this, QStringLiteral("Edit Data Type"),
                              QStringLiteral("Select exactly one data type to edit."));
        return;
    }
    if (!edit_udt_ || !udt_defs_.at(*row).is_dict())
        return;
    Dict udt = udt_defs_.at(*row).as_dict();
    // Tells a missing name from one that is present but empty, so that a cancel can remove the
    // field instead of leaving an empty one behind.
    const bool had_name = udt.contains(u"name");
    const Value old_name_value = udt.get(u"name");
    const QString old_name = str(Value(udt), u"name");
    const QString old_source = str(Value(udt), u"source");
    if (!edit_udt_(udt, this)) {
        // The editor writes the parsed header name while it is open.
        if (had_name)
            udt.set(QStringLiteral("name"), old_name_value);
        else
            udt.remove(u"name");
        return;
    }
    _refresh();
    const QString new_name = str(Value(udt), u"name");
    const QString new_source = str(Value(udt), u"source");

    RenameMap type_renames;
    // A type that had no name cannot be referred to by it, so naming it for the first time is no
    // rename.
    if (!old_name.isEmpty() && new_name != old_name)
        type_renames.emplace_back(old_name, new_name);
    RenameMap members;
    if (new_source != old_source)
        members = logic::detect_member_renames(old_source, new_source);
    if (!members.empty()) {
        QStringList lines;
        for (const auto& pair : members)
            lines.append(QStringLiteral("    ") + pair.first + QStringLiteral(" \u2192 ") + pair.second);
        const QString text = QStringLiteral("These elements look renamed:\n\n") + lines.join(u'\n')
                             + QStringLiteral("\n\nRename them everywhere they are used (tags, screens, routines)?\n"
                                              "Choose No if they are really new elements.");
        if (prompter_.question(this, QStringLiteral("Rename Elements"), text, QMessageBox::Yes | QMessageBox::No)
            != QMessageBox::Yes)
            members.clear();
    }
    if (type_renames.empty() && members.empty())
        return;
    // The other types are updated here, even when there is no callback to carry the rename through
    // the project.
    if (!type_renames.empty())
        logic::rename_type_in_udts(udt_defs_, old_name, new_name);
    renamed_any_ = true;
    if (!udt_renamed_)
        return;
    MemberRenames member_renames;
    // Filed under the new type name, which the record already bears at this point.
    if (!members.empty())
        member_renames.emplace_back(new_name, members);
    const QStringList report = udt_renamed_(type_renames, member_renames);
    if (!report.isEmpty())
        prompter_.information(this, QStringLiteral("Renamed"), report.join(u'\n'));
}

void LogicUdtManagerDialog::_delete()
{
    const std::optional<int> row = single_selected_row(table_);
    if (!row)
        return;
    if (prompter_.question(this, QStringLiteral("Delete Data Type"), QStringLiteral("Delete the selected data type?"),
                           QMessageBox::Yes | QMessageBox::No)
        != QMessageBox::Yes)
        return;
    // The row is still valid as an index, because the table was filled from this list in the same
    // order.
    udt_defs_.remove_at(*row);
    _refresh();
}

}  // namespace hmi
