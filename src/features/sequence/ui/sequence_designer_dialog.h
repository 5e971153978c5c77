// The Sequence Designer: one sequence drawn as step cards on the canvas,
// with the properties panel of the selected step, its popups and the
// toolbar's step and tag commands. Every edit goes into the sequence record
// at once; there is no Save and no Cancel. The read-only mode is the live
// view's frame: no toolbar, no panel, a read-only canvas. GUI thread only.
#pragma once

#include "features/sequence/ui/sequence_exchange.h"
#include "features/sequence/ui/step_editors.h"
#include "kit/logic_windows.h"

#include <QPointer>
#include <QSet>

class QCheckBox;
class QComboBox;
class QScrollArea;

namespace hmi {

namespace widgets {
class SequenceCanvas;
}
class SequenceAutoSync;

class SequenceDesignerDialog : public LogicWindow {
    Q_OBJECT
public:
    SequenceDesignerDialog(Dict sequence, const LogicWindowContext& context, widgets::Prompter& prompter,
                           QWidget* parent = nullptr, bool read_only = false, SequenceExchange exchange = {});

    void select_step(std::int64_t step_number) override;
    // An edit went through the window, or the record differs from what it
    // was at opening (a card dragged on the canvas writes only positions).
    bool changed() const override;

    // The properties panel.
    QScrollArea* _build_properties_panel();
    void _set_props_enabled(bool enabled);
    void _on_step_selected(const Dict& step);
    // Applies the selected step's typed number, name and time tags that
    // wait for their editing to finish.
    void _finish_pending_edits();
    // Shows `step` in the panel; `read_back` takes its time tags' Initial
    // Values into it.
    void _bind_panel(const Dict& step, bool read_back);
    void _on_canvas_data_changed();
    void _on_step_number_changed(int value);
    void _on_name_changed(const QString& text);
    void _on_name_finished();
    void _on_desc_changed(const QString& text);
    void _on_timeout_next_changed(int value);
    QSet<std::int64_t> _valid_step_numbers() const;
    QString _current_tag_name_prefix() const;

    // Popups and toolbar commands.
    void _open_step_actions_popup(const Dict& step);
    void _open_waypoint_popup(std::int64_t step_number, const QString& kind);
    void _on_popup_changed(std::int64_t step_number);
    void _add_step();
    void _add_tag();
    void _open_step_override_dialog();

    // Step tags.
    void _auto_create_step_tags(const Dict& step);
    void _regenerate_missing_tags();
    int _sync_time_tags_from_steps(const List& steps);
    void _sync_all_time_tags();

    void _on_seq_name_changed(const QString& text);

    // Structural step commands (edit mode).
    // The step clipboard every designer of the process shares.
    void set_step_clipboard(List clipboard);
    void _copy_step();
    void _paste_step();
    void _on_steps_pasted(const List& steps);
    void _auto_connect_transition();
    void _delete_step();

    // The exchange commands (sequence_designer_exchange.cpp).
    void _import_excel();
    void _export_excel();
    void _export_l5x();
    void _print();
    // The canvas at 100% as a picture; the view keeps its zoom.
    QPixmap _grab_at_full_zoom();
    void _generate_st();
    // The "Sequence:" selector picked the sequence at that index.
    void _on_sequence_picked(int index);

    Dict _sequence;
    List _sequences;
    bool read_only = false;
    std::optional<Dict> _selected_step;
    widgets::SequenceCanvas* _canvas = nullptr;
    QScrollArea* _props = nullptr;
    QWidget* _props_widget = nullptr;
    QLineEdit* _e_seq_name = nullptr;
    QComboBox* _combo_sequence = nullptr;
    QLabel* _lbl_live_status = nullptr;
    QLabel* _lbl_override_status = nullptr;
    QCheckBox* _cb_auto_sync = nullptr;
    QLabel* _lbl_sync_status = nullptr;
    QPushButton* _btn_import_excel = nullptr;
    QPushButton* _btn_export_excel = nullptr;
    QPushButton* _btn_export_l5x = nullptr;
    QPushButton* _btn_generate_st = nullptr;
    // Edit mode only.
    SequenceAutoSync* _auto_sync = nullptr;
    QPushButton* _btn_pan = nullptr;
    QPushButton* _btn_zoom_out = nullptr;
    QLabel* _lbl_zoom = nullptr;
    QPushButton* _btn_zoom_in = nullptr;
    QLabel* _lbl_step_header = nullptr;
    QSpinBox* _spin_step_number = nullptr;
    QLineEdit* _e_name = nullptr;
    QLineEdit* _e_desc = nullptr;
    TimeTimeoutRow* _time_row = nullptr;
    StepTargetSpinBox* _spin_timeout_next = nullptr;
    QLabel* _lbl_timeout_next_hint = nullptr;
    TransitionGroup* _t1 = nullptr;
    TransitionGroup* _t2 = nullptr;
    TermRowTable* _act_on_activate = nullptr;
    TermRowTable* _act_while_active = nullptr;
    TermRowTable* _act_on_deactivate = nullptr;

public:
    // A toolbar button by its text; null when there is none.
    QPushButton* button(const QString& text) const;

    // The watch window of this designer (at most one), opened or raised.
    void _open_watch_window();
    QPointer<QDialog> _watch_window;

protected:
    const LogicWindowContext& window_context() const { return _context; }
    widgets::Prompter& window_prompter() const { return _prompter; }

private:
    StepEditorContext editor_context();
    QPushButton* _build_pan_button();
    QWidget* _build_zoom_controls();
    QPushButton* _build_watch_button();
    QPushButton* _build_print_button();
    void mark_changed() { _changed = true; }
    // Connects the exchange buttons; those without their exchange are not
    // available.
    void _wire_exchange_buttons();

    LogicWindowContext _context;
    widgets::Prompter& _prompter;
    SequenceExchange _exchange;
    // The step name the selected step's tags follow until its name edit
    // finishes.
    QString _tag_step_name;
    bool _changed = false;
    QString _opened_json;
    // One completion model for every table of the window and its popups.
    std::shared_ptr<widgets::TagCompletionCache> _completion_cache;
};

}  // namespace hmi
