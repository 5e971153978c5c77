// The member table editor of one user-defined type: its elements as rows
// (Element, Data Type, Array Dim, Description) instead of Structured Text.
//
// The dialog parses the type's `source` into rows when it opens and writes
// the canonical source back only when Save passes every check; the record
// (the very UdtDef of the project list) is otherwise left alone. After an
// accepted save, `member_renames` maps each element's name when the dialog
// opened to its new name.
#pragma once

#include "core/value.h"
#include "kit/tags_panel.h"
#include "logic/udt/udt_model.h"
#include "project/tag_database.h"

#include <QDialog>
#include <QSet>

#include <functional>
#include <optional>
#include <vector>

class QLabel;
class QLineEdit;
class QPushButton;
class QTableWidget;

namespace hmi::widgets {

class Prompter;

// The style sheets the member editor and the types manager share.
inline constexpr const char* UDT_DIALOG_STYLE = "background:#f5f6fa; color:#1e2d4a;";
inline constexpr const char* UDT_BUTTON_STYLE =
    "QPushButton { background:#dce8f8; color:#2563ab; border:1px solid #c8d0e0; border-radius:3px; padding:4px 10px; }";
inline constexpr const char* UDT_OK_STYLE =
    "QPushButton { background:#2563ab; color:white; padding:4px 14px; border-radius:4px; }";

class UdtMemberEditorDialog : public QDialog {
    Q_OBJECT
public:
    UdtMemberEditorDialog(Dict udt_def, List udt_defs, Prompter& prompter, UdtTextEditorFactory text_editor,
                          QWidget* parent = nullptr);

    // Name when the dialog opened -> new name, set by a successful save.
    RenameMap member_renames;

    void _load_from_source(const QString& source);
    QStringList _type_choices() const;
    void _rebuild_table();
    void _collect();
    std::optional<int> _selected() const;
    void _add_row();
    void _remove_row();
    void _move_row(int delta);
    void _edit_as_text();
    void _error(const QString& msg);
    // True when the record was written and the dialog accepted.
    bool _save();

    // One table row: a member row and the element's name in the saved
    // source when the dialog opened (empty for an element added since).
    struct Row {
        logic::UdtMemberRow member;
        QString orig;
    };
    const std::vector<Row>& rows() const { return _rows; }

    QLineEdit* _e_name = nullptr;
    QTableWidget* _table = nullptr;
    QLabel* _lbl_status = nullptr;
    QPushButton* btn_add = nullptr;
    QPushButton* btn_remove = nullptr;
    QPushButton* btn_up = nullptr;
    QPushButton* btn_down = nullptr;
    QPushButton* btn_text = nullptr;
    QPushButton* btn_cancel = nullptr;
    QPushButton* btn_save = nullptr;

private:
    Dict _udt_def;
    List _udt_defs;
    Prompter& _prompter;
    UdtTextEditorFactory _text_editor;
    std::vector<Row> _rows;
    QSet<QString> _original_names;
};

}  // namespace hmi::widgets
