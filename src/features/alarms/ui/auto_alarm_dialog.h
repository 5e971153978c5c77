// The Auto Alarms window: every Auto Alarms routine of the project as one
// routine set, shown one routine at a time, each with its alarm table and the
// condition table of the selected alarm. It edits top-level copies of the
// configurations it is given, so Cancel leaves the project as it was; only a
// "Generate && Save" that passes every check sets `result()` and accepts.
//
// Non-modal, one at a time; GUI thread only. Message boxes and the pickers go
// through the injected prompter.
#pragma once

#include "core/value.h"
#include "widgets/ladder/condition_fields.h"

#include <QDialog>

#include <functional>
#include <optional>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QTableWidget;

namespace hmi {

class AutoAlarmDialog : public QDialog {
    Q_OBJECT
public:
    // Given a passing result, the message that keeps the window open (the
    // routines could not be generated), or an empty text to accept.
    using ResultCheck = std::function<QString(const Dict& result)>;

    AutoAlarmDialog(widgets::TagSource tag_source, widgets::AddTagsFn add_tags, const List& existing_sources,
                    widgets::Prompter& prompter, QWidget* parent = nullptr, ResultCheck check = {});

    // {"routines": [...]} after a successful Generate && Save, else none.
    const std::optional<Dict>& result() const { return result_; }
    // The working copies, in selector order.
    const List& routines() const { return _routines; }
    int current_routine() const { return _cur_routine; }
    const List& alarm_conditions() const { return _alarm_conditions; }

    QComboBox* routine_combo() const { return _routine_combo; }
    QPushButton* delete_routine_button() const { return _btn_rt_del; }
    QLineEdit* name_edit() const { return _name_edit; }
    widgets::TagField* target_field() const { return _target_field; }
    QSpinBox* start_id_spin() const { return _start_id_spin; }
    QLabel* cond_target_label() const { return _cond_target_lbl; }
    QTableWidget* cond_table() const { return _cond_table; }
    QPushButton* add_cond_button() const { return _btn_cond_add; }
    QPushButton* delete_cond_button() const { return _btn_cond_del; }
    QTableWidget* alarm_table() const { return _table; }
    QPushButton* add_routine_button() const { return btn_rt_add_; }
    QPushButton* add_alarm_button() const { return btn_add_; }
    QPushButton* delete_alarm_button() const { return btn_del_; }
    QPushButton* generate_button() const { return btn_generate_; }

    // The operations behind the buttons and tables.
    void _add_routine();
    void _delete_routine();
    void _add_row();
    void _delete_rows();
    void _add_cond_row();
    void _delete_cond_rows();
    void _on_cond_cell_double_clicked(int row, int col);
    void _generate();

private:
    void _rebuild_routine_combo(int select);
    void _show_routine(int idx);
    void _store_current_routine();
    void _on_routine_combo_changed(int idx);
    void _on_name_edited(const QString& text);
    void _load_existing_source(const Dict& source);
    int _next_default_id() const;
    void _on_alarm_selection_changed();
    void _load_conditions_for_row(int row);
    void _sync_current_alarm_conditions();
    List _current_cond_rows() const;
    QComboBox* make_combo(const QStringList& items, const QString& initial, bool wire);
    void _set_cond_row_fields(int r, const QString& itype, const QString& value, const QString& onoff);
    void _on_cond_type_changed(QComboBox* combo);
    void _on_cond_table_changed();
    int row_of_combo(QComboBox* combo) const;

    widgets::TagSource _tag_source;
    widgets::AddTagsFn _add_tags;
    widgets::Prompter& prompter_;
    ResultCheck check_;
    std::optional<Dict> result_;
    List _routines;
    int _cur_routine = -1;
    List _alarm_conditions;
    int _current_alarm_row = -1;

    QComboBox* _routine_combo = nullptr;
    QPushButton* _btn_rt_del = nullptr;
    QPushButton* btn_rt_add_ = nullptr;
    QLineEdit* _name_edit = nullptr;
    widgets::TagField* _target_field = nullptr;
    QSpinBox* _start_id_spin = nullptr;
    QLabel* _cond_target_lbl = nullptr;
    QTableWidget* _cond_table = nullptr;
    QPushButton* _btn_cond_add = nullptr;
    QPushButton* _btn_cond_del = nullptr;
    QTableWidget* _table = nullptr;
    QPushButton* btn_add_ = nullptr;
    QPushButton* btn_del_ = nullptr;
    QPushButton* btn_generate_ = nullptr;
};

}  // namespace hmi
