// AutoOutputLadderDialog: the Auto-Generate Output Program form. It edits
// the five common input tags, one row per output tag (its MAN_CMD tag and
// "Use MAN_CMD"), each row's additional interlocks (a master/detail editor
// over the selected row) and the routine name; Generate turns it into one
// AUTO/MAN rung per output (logic/ladder/auto_output.h) and accepts, and the
// ladder routine manager stores the result.
//
// The form works on copies: nothing reaches the project before Generate.
// It holds the project's generated routines by `ladder_id`, never by a
// reference into `ladder_routines`, which may change while it is open (a
// routine gone meanwhile reads as an empty record). The output-row
// clipboard is the application's one list, shared by every form. Whenever
// the form changes a combo or rebuilds table rows itself it blocks their
// notifications, so its handlers run for the user's own actions only. GUI
// thread; non-modal, its pickers modal through the prompter.
#pragma once

#include "core/value.h"
#include "dialogs/tag_browser_dialog.h"
#include "logic/ladder/auto_output.h"
#include "widgets/st/tag_source.h"

#include <QDialog>
#include <QSet>

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QTableWidget;
class QTableWidgetItem;

namespace hmi {

namespace widgets {
class Prompter;
class TagField;
}  // namespace widgets

class AutoOutputLadderDialog : public QDialog {
    Q_OBJECT
public:
    using ExtraInterlocks = logic::ladder::ExtraInterlocks;

    // existing_source: the selected routine's own `auto_output_source`
    // record (matched by identity), or none for a new program.
    // row_clipboard: the application's output-row clipboard, edited in place.
    AutoOutputLadderDialog(widgets::TagSource tag_source, widgets::AddTagsFn add_tags, List logic_udt_defs,
                           List sequences, List logic_routines, List ladder_routines,
                           std::optional<Dict> existing_source, widgets::Prompter& prompter, List row_clipboard,
                           QWidget* parent = nullptr);

    // None until Generate succeeded; then {name, rungs, auto_output_source}.
    const std::optional<Dict>& result() const { return result_; }

    // Program selection.
    QString _unused_default_name() const;
    void _on_existing_combo_changed(int index);
    void _start_new_output_program(bool from_combo = false);
    void _update_duplicate_enabled();
    void _duplicate_output_program();

    // Record and generation.
    void _generate();
    void _load_existing_source(const Value& source);

    // Output rows.
    void _fill_output_rows(const std::vector<std::pair<QString, QString>>& pairs,
                           const std::optional<std::vector<ExtraInterlocks>>& extras = std::nullopt,
                           const std::optional<std::vector<bool>>& man_cmd_enabled = std::nullopt);
    void _autofill_from_outputs_udt();
    void _add_row();
    void _delete_rows();
    void _apply_man_cmd_row_style(int row, bool enabled);

    // Row clipboard and cell editing.
    void _update_paste_rows_enabled();
    void _copy_rows();
    void _paste_rows();
    void _on_item_changed(QTableWidgetItem* item);
    void _on_cell_double_clicked(int row, int col);
    void _on_output_selection_changed();

    // Additional interlocks editor.
    void _load_extras_for_row(int row);
    void _sync_current_row_extras();
    ExtraInterlocks _current_extra_pairs() const;
    void _add_extra_row();
    void _delete_extra_rows();
    void _on_extra_cell_double_clicked(int row, int col);

    // The form's own consistency: one interlock list per output row and a
    // current row within them (or -1). One message per breach.
    QStringList check_invariants() const;

    const std::vector<ExtraInterlocks>& row_extras() const { return _row_extras; }
    int current_output_row() const { return _current_output_row; }
    QComboBox* existing_combo() const { return _existing_combo; }
    QPushButton* duplicate_button() const { return _btn_duplicate; }
    QLineEdit* name_edit() const { return _name_edit; }
    widgets::TagField* system_field(QStringView key) const;
    QLabel* extra_target_label() const { return _extra_target_lbl; }
    QTableWidget* extra_table() const { return _extra_table; }
    QPushButton* extra_add_button() const { return _btn_extra_add; }
    QPushButton* extra_delete_button() const { return _btn_extra_del; }
    QLabel* outputs_status() const { return _outputs_status; }
    QTableWidget* table() const { return _table; }
    QPushButton* paste_rows_button() const { return _btn_paste_rows; }
    QPushButton* button(const QString& text) const;

    static QScrollArea* _scrollable(QWidget* widget);

private:
    QComboBox* make_combo(const QStringList& items, const QString& initial) const;
    void _set_extra_row_fields(int r, const QString& itype, const QString& value = QString(),
                               const QString& onoff_label = QStringLiteral("ON (NO)"),
                               const QString& join_label = QStringLiteral("AND"));
    void append_extra_row(const QString& position_label, const QString& itype);
    void on_extra_type_changed(QComboBox* combo);
    void on_output_text_changed(int row, const QString& text);
    void set_target_label(int row);
    QString cell_text(int row, int col) const;
    bool man_cmd_checked(int row) const;
    List tags() const;
    // The generated routine behind a combo entry, while the routines list
    // still holds that same record; none when it is gone or the entry is
    // "-- New Output Program --".
    std::optional<Dict> program_at(int index) const;
    // The routine names in use, as stored.
    QSet<QString> used_names() const;

    widgets::TagSource _tag_source;
    widgets::AddTagsFn _add_tags;
    List _logic_udt_defs;
    List _ladder_routines;
    std::optional<Dict> _existing_source;
    widgets::Prompter& prompter_;
    List clipboard_;

    std::optional<Dict> result_;
    std::vector<ExtraInterlocks> _row_extras;
    int _current_output_row = -1;

    // The routine record of each entry from 1 onward (entry 0 carries none).
    std::vector<Dict> program_routines_;

    QComboBox* _existing_combo = nullptr;
    QPushButton* _btn_duplicate = nullptr;
    QLineEdit* _name_edit = nullptr;
    std::map<QString, widgets::TagField*> _sys_fields;
    QLabel* _extra_target_lbl = nullptr;
    QTableWidget* _extra_table = nullptr;
    QPushButton* _btn_extra_add = nullptr;
    QPushButton* _btn_extra_del = nullptr;
    QLabel* _outputs_status = nullptr;
    QTableWidget* _table = nullptr;
    QPushButton* _btn_paste_rows = nullptr;
};

}  // namespace hmi
