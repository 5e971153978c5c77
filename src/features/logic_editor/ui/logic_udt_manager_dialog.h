// LogicUdtManagerDialog: the "Logic Data Types" list of the project's data
// types (logic_udt_defs), edited in place: add a type from the template, edit
// one in the data type text editor, delete one.
//
// An edit that renamed the type, or whose new text looks as if it renamed
// members (asked first), carries the type rename into the other types and
// hands both renames to `udt_renamed`, which carries them over the project;
// its report lines are shown. `renamed_any` tells the caller that a rename
// was carried over.
#pragma once

#include "kit/logic_windows.h"

#include <QDialog>

#include <functional>
#include <optional>

class QTableWidget;

namespace hmi {

namespace widgets {
class Prompter;
}

class LogicUdtManagerDialog final : public QDialog {
    Q_OBJECT
public:
    // Runs the data type text editor modally on the record; true when it
    // was accepted (its save step wrote the record). Empty: no editor
    // exists yet, and Add and Edit are not available.
    using EditUdt = std::function<bool(const Dict& udt_def, QWidget* parent)>;
    using UdtRenamed = std::function<QStringList(const RenameMap& type_renames, const MemberRenames& member_renames)>;

    LogicUdtManagerDialog(List udt_defs, widgets::Prompter& prompter, QWidget* parent = nullptr,
                          UdtRenamed udt_renamed = {}, EditUdt edit_udt = {});

    bool renamed_any() const { return renamed_any_; }

    void _refresh();
    void _add();
    void _edit();
    void _delete();

    QTableWidget* table() const { return table_; }

private:
    List udt_defs_;
    widgets::Prompter& prompter_;
    UdtRenamed udt_renamed_;
    EditUdt edit_udt_;
    bool renamed_any_ = false;
    QTableWidget* table_ = nullptr;
};

}  // namespace hmi
