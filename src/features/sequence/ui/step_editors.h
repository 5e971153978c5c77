// The sequence step editors: the condition and action row table, the step
// target spin box and its hint, the transition group and popup, the time and
// timeout row, the step and timeout popups and the step override editor.
//
// Every editor is bound to records inside the sequence record and writes
// each edit into them at once; binding writes nothing but the padding the
// editors need (missing lists, two transition slots) and the read-back of a
// time tag's Initial Value. Each edit emits `changed` exactly once. There is
// no apply and no cancel: Close keeps everything. GUI thread only.
#pragma once

#include "core/value.h"
#include "dialogs/tag_browser_dialog.h"
#include "logic/sequence/step_tag_upkeep.h"
#include "widgets/st/tag_source.h"

#include <QDialog>
#include <QGroupBox>
#include <QSet>
#include <QSpinBox>
#include <QTableWidget>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

class QComboBox;
class QDoubleSpinBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

namespace hmi {

namespace widgets {
class Prompter;
class TagCompletionCache;
}

// Every dialog of the designer wears widgets::st::panel_style(), its
// emphasised button (Close, Generate ST…) widgets::st::accent_button_style().
// Takes the Return key away from every push button under `root`: Return in
// a field finishes that field's edit and never presses a button.
void no_auto_default(QWidget* root);

inline constexpr const char* COMPARISON_OPRS[] = {"<", "=", ">", "<>", "<=", ">="};
inline constexpr const char* JOINER_OPRS[] = {"AND", "OR"};
struct OverrideMode {
    const char* label;
    const char* key;
};
inline constexpr OverrideMode OVERRIDE_MODES[] = {{"One Time", "one_time"}, {"Continuous", "continuous"}};

// What every step editor is handed by its host: the tag callables (any may
// be empty and is then skipped), the step numbers that exist, and the
// prompter that runs the pickers and message boxes.
struct StepEditorContext {
    widgets::TagSource tag_source;
    widgets::AddTagsFn add_tags;
    logic::sequence::RenameTagsFn rename_tags;
    logic::sequence::SetInitialValueFn set_tag_initial_value;
    // The prefix of a tag created from an editor (the sequence name and ".").
    std::function<QString()> name_prefix_source;
    // The step numbers of the sequence, read at every call.
    std::function<QSet<std::int64_t>()> valid_steps_source;
    widgets::Prompter* prompter = nullptr;
    // The tag completion every table of the host shares; none: each table
    // keeps one for its columns.
    std::shared_ptr<widgets::TagCompletionCache> completion_cache;

    QString name_prefix() const { return name_prefix_source ? name_prefix_source() : QString(); }
    // The names of the project's tags now.
    QSet<QString> tag_names() const;
    // Runs the tag picker: the chosen name, none when cancelled or empty.
    std::optional<QString> pick_tag(QWidget* parent, const QString& current) const;
};

// A table whose selected editable cell takes the clipboard's first line on
// the Paste key.
class PasteableTableWidget : public QTableWidget {
    Q_OBJECT
public:
    using QTableWidget::QTableWidget;

protected:
    void keyPressEvent(QKeyEvent* event) override;
};

// The editable table of condition terms (mode "condition": JOIN, TAG_1,
// OPR, TAG_2, RAW_ST) or action rows (any other mode: TAG_1, OPR, TAG_2,
// RAW_ST) over a list inside the sequence record, edited in place.
class TermRowTable : public QWidget {
    Q_OBJECT
public:
    TermRowTable(List rows, const QString& mode, StepEditorContext context, QWidget* parent = nullptr);

    // Rebuilds every row from `rows`; emits nothing.
    void refresh();
    bool condition_mode() const { return mode == QStringLiteral("condition"); }
    int column_of(const QString& header) const;
    PasteableTableWidget* table() const { return _table; }
    QPushButton* add_button() const { return _btn_add; }
    QPushButton* delete_button() const { return _btn_delete; }

    void _add_row();
    void _delete_row();
    void _on_cell_double_clicked(int row, int column);
    void _edit_raw_st(int row);

    List rows;
    QString mode;

signals:
    void changed();

private:
    void _on_item_changed(QTableWidgetItem* item);
    void _on_join_changed(int row, const QString& text);
    void _on_opr_changed(int row, const QString& text);
    void enable_opr(int row, const QString& raw_st);

    StepEditorContext _ctx;
    PasteableTableWidget* _table;
    QPushButton* _btn_add;
    QPushButton* _btn_delete;
    int _col_join = -1;
    int _col_tag1 = 0;
    int _col_opr = 1;
    int _col_tag2 = 2;
    int _col_raw = 3;
};

// A step-number target field: -1 to 9999, -1 shown as "(none)"; focusing it
// selects its text, so a digit typed over "(none)" is taken.
class StepTargetSpinBox : public QSpinBox {
    Q_OBJECT
public:
    explicit StepTargetSpinBox(QWidget* parent = nullptr);

protected:
    void focusInEvent(QFocusEvent* event) override;
};

// The red hint under a target field, hidden until a target names no step.
QLabel* make_step_target_hint();
QString missing_step_hint_text(std::int64_t value);
void update_step_target_hint(QLabel* lbl, std::int64_t value,
                             const std::function<QSet<std::int64_t>()>& valid_steps_source);
// A stored target as the spin box shows it: -1 for none or a negative one.
int target_spin_value(const Value& rec, QStringView key);

// One transition (T1 or T2) of the properties panel: target and terms.
class TransitionGroup : public QGroupBox {
    Q_OBJECT
public:
    TransitionGroup(const QString& title, StepEditorContext context, QWidget* parent = nullptr);

    // Binds the transition record; writes nothing but its missing `terms`.
    // Until bound, edits go nowhere.
    void set_transition(const Dict& transition);
    StepTargetSpinBox* target_spin() const { return _spin_target; }
    QLabel* target_hint() const { return _lbl_target_hint; }
    TermRowTable* term_table() const { return _table; }

signals:
    void changed();

private:
    void _on_target_changed(int value);

    StepEditorContext _ctx;
    Dict _transition;
    bool _bound = false;
    StepTargetSpinBox* _spin_target;
    QLabel* _lbl_target_hint;
    TermRowTable* _table;
};

// The popup of a T1 or T2 connector box.
class TransitionSettingsDialog : public QDialog {
    Q_OBJECT
public:
    TransitionSettingsDialog(Dict transition, const QString& title, StepEditorContext context,
                             QWidget* parent = nullptr);

    StepTargetSpinBox* target_spin() const { return _spin_target; }
    QLabel* target_hint() const { return _lbl_target_hint; }
    TermRowTable* term_table() const { return _table; }

signals:
    void changed();

private:
    void _on_target_changed(int value);

    StepEditorContext _ctx;
    Dict _transition;
    StepTargetSpinBox* _spin_target;
    QLabel* _lbl_target_hint;
    TermRowTable* _table;
};

// A step's seconds (under `secs_key`) and the optional tag (under
// `tag_key`) that stands for them. A changed number goes into the tag's
// Initial Value at once; a tag taken from the picker gets the current
// number, and a typed one when its editing finishes (never an intermediate
// text). Binding with read-back takes a tag's numeric Initial Value into
// the step. The widgets belong to the parent given; the host lays them out.
class SecondsTagField : public QObject {
    Q_OBJECT
public:
    SecondsTagField(QStringView secs_key, QStringView tag_key, StepEditorContext context, QWidget* parent,
                    bool with_clear);

    void bind(const Dict& step, bool read_back);
    // Counts a typed tag name as entered now, as its editing finishing would.
    void finish_edit();
    void browse();

    QDoubleSpinBox* spin = nullptr;
    QLineEdit* edit = nullptr;
    QPushButton* browse_button = nullptr;
    QPushButton* clear = nullptr;

signals:
    void changed();

private:
    void on_secs_changed(double value);
    void on_tag_changed(const QString& text);
    void write_through(const QString& tag);
    std::optional<double> read_back(const QString& tag) const;

    QStringView _secs_key;
    QStringView _tag_key;
    StepEditorContext _ctx;
    QWidget* _parent;
    std::optional<Dict> _step;
    // The picker is filling the field: its name counts as entered at once.
    bool _picking = false;
};

// A step's Time (s) and TimeOut (s) with an optional tag each, as
// SecondsTagField edits them; showing a step reads a tag's numeric Initial
// Value back into the step, unless the host asks it not to.
class TimeTimeoutRow : public QWidget {
    Q_OBJECT
public:
    explicit TimeTimeoutRow(StepEditorContext context, QWidget* parent = nullptr);

    void set_step(const Dict& step, bool read_back = true);
    // Counts a typed tag name as entered now, as its editing finishing
    // would: the host calls this before it binds another step.
    void finish_edits();

    QDoubleSpinBox* spin_time() const { return _time->spin; }
    QDoubleSpinBox* spin_timeout() const { return _timeout->spin; }
    QLineEdit* time_tag_edit() const { return _time->edit; }
    QLineEdit* timeout_tag_edit() const { return _timeout->edit; }
    QPushButton* time_browse() const { return _time->browse_button; }
    QPushButton* timeout_browse() const { return _timeout->browse_button; }
    QPushButton* time_clear() const { return _time->clear; }
    QPushButton* timeout_clear() const { return _timeout->clear; }

signals:
    void changed();

private:
    SecondsTagField* _time;
    SecondsTagField* _timeout;
};

// Renames the step's automatic tags when its name edit finishes: from the
// name the tags follow (`tag_step_name`) to the step's name now. The tags
// follow the new name from then on, unless the step's time tag still has
// the automatic form for the old one (the rename was refused): the next
// name edit then renames from the old name again. Returns whether the
// step's time_tag or timeout_tag changed.
bool finish_step_name_edit(Dict step, QString& tag_step_name, const StepEditorContext& context);

// The popup of a step card: name, description, time row, three action lists.
class StepActionsDialog : public QDialog {
    Q_OBJECT
public:
    StepActionsDialog(Dict step, StepEditorContext context, QWidget* parent = nullptr);

    QLineEdit* name_edit() const { return _e_name; }
    QLineEdit* desc_edit() const { return _e_desc; }
    TimeTimeoutRow* time_row() const { return _time_row; }
    TermRowTable* action_table(int index) const { return _tables[index]; }

signals:
    void changed();

private:
    void _on_name_changed(const QString& text);
    void _on_name_finished();

    Dict _step;
    StepEditorContext _ctx;
    QString _tag_step_name;
    QLineEdit* _e_name;
    QLineEdit* _e_desc;
    TimeTimeoutRow* _time_row;
    TermRowTable* _tables[3];
};

// The popup of an "A" connector box: timeout seconds, tag and target.
class TimeoutSettingsDialog : public QDialog {
    Q_OBJECT
public:
    TimeoutSettingsDialog(Dict step, StepEditorContext context, QWidget* parent = nullptr);

    QDoubleSpinBox* spin_timeout() const { return _timeout->spin; }
    QLineEdit* timeout_tag_edit() const { return _timeout->edit; }
    StepTargetSpinBox* target_spin() const { return _spin_target; }
    QLabel* target_hint() const { return _lbl_target_hint; }
    void _browse_timeout_tag() { _timeout->browse(); }

signals:
    void changed();

private:
    Dict _step;
    StepEditorContext _ctx;
    SecondsTagField* _timeout;
    StepTargetSpinBox* _spin_target;
    QLabel* _lbl_target_hint;
};

// One step override rule: trigger terms, destination step, action mode.
class StepOverrideRow : public QGroupBox {
    Q_OBJECT
public:
    StepOverrideRow(Dict override_rule, StepEditorContext context, QWidget* parent = nullptr);

    const Dict& rule() const { return _override; }
    QSpinBox* dest_spin() const { return _spin_dest; }
    QComboBox* mode_combo() const { return _combo_mode; }
    TermRowTable* trigger_table() const { return _table; }
    QPushButton* delete_button() const { return _btn_delete; }
    void _update_title();

signals:
    void changed();
    void delete_requested(hmi::StepOverrideRow* row);

private:
    void _on_dest_changed(int value);
    void _on_mode_changed(int index);

    Dict _override;
    QSpinBox* _spin_dest;
    QComboBox* _combo_mode;
    TermRowTable* _table;
    QPushButton* _btn_delete;
};

// The title of an override rule's box.
QString override_title(const Value& rule);

// The sequence's global jump rules (`step_overrides`), edited in place.
class StepOverrideDialog : public QDialog {
    Q_OBJECT
public:
    StepOverrideDialog(Dict sequence, StepEditorContext context, QWidget* parent = nullptr);

    QList<StepOverrideRow*> rows() const;
    QPushButton* add_button() const { return _btn_add; }
    void _add_override();
    void _delete_row(StepOverrideRow* row);

signals:
    void changed();

private:
    void _add_row_widget(const Dict& rule);

    Dict _sequence;
    StepEditorContext _ctx;
    QVBoxLayout* _rows_layout;
    QPushButton* _btn_add;
};

}  // namespace hmi
