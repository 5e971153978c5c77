// LogicRoutineEditorDialog: the window in which one Structured Text routine
// is edited: its source with completion, colouring, find and replace and a
// context menu leading to tags; the instruction palette; Validate with the
// binding table that binds each input, output and in-out variable to a tag;
// the two binders (Auto-bind by Name, Auto-Fill Tags); and the hooks the
// Logic AI panel calls.
//
// Everything stays in the window until "Save && Close", which writes `name`,
// `is_main`, `enabled`, `source` and `var_bindings` into the record (the
// system routines keep their name and Main flag) and accepts. Only the tags
// the window creates reach the project at once, through `add_tags`.
#pragma once

#include "core/value.h"
#include "kit/logic_windows.h"
#include "logic/udt/udt_model.h"

#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <utility>
#include <vector>

class QCheckBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPlainTextEdit;
class QPushButton;
class QTableWidget;

namespace hmi::logic {
struct RoutineAst;
}

namespace hmi::widgets {
class FindReplaceBar;
class Prompter;
class STCompletingEditor;
class StHighlighter;
}  // namespace hmi::widgets

namespace hmi {

class AiPanels;

// What the opener hands the window besides the record and the type list.
// An empty callable is not offered (its entries are disabled or absent).
struct RoutineEditorServices {
    // Called once, at construction; its result is the window's tag list.
    std::function<List()> tag_source;
    // Used when tag_source is empty: the list itself, when it is not empty.
    List tags;
    std::function<List(const QString& tag_name)> find_tag_references;
    std::function<void(const Value& target)> jump_to_tag_reference;
    // The Cross Reference window over this one.
    std::function<void(const QString& tag_name, const List& references, std::function<void(const Value&)> on_jump,
                       QWidget* parent)>
        show_cross_reference;
    // Adds tag records to the project; returns the names it created.
    std::function<QStringList(const List& entries)> add_tags;
    // Builds the AI Assist panel; null: its button says it is not available.
    AiPanels* ai_panels = nullptr;
    QString device_id;    // empty: none
    QString device_name;  // empty: none
    List function_blocks;
};

class LogicRoutineEditorDialog : public RoutineEditorWindow {
    Q_OBJECT
public:
    using BindableRow = std::pair<QString, QString>;  // (path, type label)

    LogicRoutineEditorDialog(Dict routine, List udt_defs, RoutineEditorServices services,
                             widgets::Prompter& prompter, QWidget* parent = nullptr);

    // RoutineEditorWindow
    Dict routine() const override { return _routine; }
    bool holds_unsaved_text() const override;
    void reload_from_record() override;
    QString source_text() const override;
    void merge_source_text(const QString& text) override;
    bool save_and_close() override;
    void goto_line(std::int64_t line) override;

    // The user-defined types of the window's list, parsed afresh.
    logic::UdtRegistry _build_udt_registry() const;
    void _save_and_close();

    bool _validate(bool show_success = true);
    void _refresh_binding_table();
    void _browse_tag_for_row(int row, int column);
    // The live bindings: path to tag of every bound row (the later row of
    // one path wins).
    Dict _current_var_bindings() const;

    void _auto_bind_by_name();
    void _auto_fill_tags();

    QString _tag_for_word(const QString& word) const;
    // The menus, built as the right-clicks build them (null: no menu).
    QMenu* build_bindings_menu(const QPoint& pos);
    QMenu* build_editor_menu(const QPoint& pos);
    void _on_bindings_context_menu(const QPoint& pos);
    void _on_editor_context_menu(const QPoint& pos);
    void _create_new_tag(const QString& word);
    void _open_cross_reference(const QString& tag_name);

    std::pair<bool, QString> _apply_ai_source(const QString& source);
    std::pair<bool, QString> _bind_variable_from_ai(const QString& variable_path, const QString& tag_name);

    // Read by tests and by the window's own pieces.
    const std::vector<BindableRow>& bindable_rows() const { return _bindable_rows; }
    const List& tag_list() const { return _tag_source; }
    widgets::STCompletingEditor* editor() const { return _editor; }
    QLabel* status_label() const { return _lbl_status; }
    QTableWidget* table() const { return _tbl; }
    QLineEdit* name_edit() const { return _e_name; }
    QCheckBox* main_check() const { return _cb_main; }
    QCheckBox* enabled_check() const { return _cb_enabled; }
    widgets::FindReplaceBar* find_bar() const { return _find_bar; }
    QPushButton* auto_fill_button() const { return _btn_autofill; }
    QPushButton* ai_button() const { return _btn_ai; }
    QLabel* role_label() const { return _lbl_role; }

    // The number of unmatched rows above which Auto-bind shows its progress.
    static constexpr int PROGRESS_ABOVE = 50;
    // Seam for tests: runs after each pass of events during Auto-bind's
    // similar-name search (the progress dialog's value, the dialog).
    std::function<void(int value, QWidget* progress)> on_fuzzy_events;

private:
    void build();
    void load_record();
    bool is_system_routine() const;
    void set_status(const QString& text, bool error);
    void set_tag_cell(int row, const QString& tag);
    QString tag_cell(int row) const;
    std::vector<BindableRow> rows_of(const logic::RoutineAst& ast) const;
    void show_parse_error(int line, int column, const QString& message);
    bool has_tag_named(const QString& name) const;
    QStringList tag_names() const;
    QString real_name(const QString& path) const;

    Dict _routine;
    List _udt_defs;
    List _function_blocks;
    List _tag_source;
    std::vector<BindableRow> _bindable_rows;
    std::function<List(const QString&)> _find_tag_references;
    std::function<void(const Value&)> _jump_to_tag_reference;
    std::function<void(const QString&, const List&, std::function<void(const Value&)>, QWidget*)>
        _show_cross_reference;
    std::function<QStringList(const List&)> _add_tags;
    QString _device_id;
    QString _device_name;
    widgets::Prompter& _prompter;
    // A validation has succeeded in this window (so the table's rows stand
    // for the declarations).
    bool _validated_once = false;
    bool _finished = false;
    QString _opened_source;

    QLineEdit* _e_name = nullptr;
    QCheckBox* _cb_main = nullptr;
    QCheckBox* _cb_enabled = nullptr;
    QLabel* _lbl_role = nullptr;
    widgets::STCompletingEditor* _editor = nullptr;
    widgets::StHighlighter* _highlighter = nullptr;
    widgets::FindReplaceBar* _find_bar = nullptr;
    QWidget* _palette = nullptr;
    QLabel* _lbl_status = nullptr;
    QTableWidget* _tbl = nullptr;
    QPushButton* _btn_autofill = nullptr;
    QPushButton* _btn_ai = nullptr;
    AiPanels* _ai_panels = nullptr;
    QPointer<QWidget> _ai_panel;
};

}  // namespace hmi
