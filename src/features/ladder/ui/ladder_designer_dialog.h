// LadderDesignerDialog: the window in which one ladder routine is drawn, or,
// read-only, its live monitor.
//
// Edit mode: the instruction palette over the rung canvas; every change of
// the rungs, and a rename, regenerates the linked Structured Text routine at
// once (LadderSync), whose outcome the status row shows. Read-only mode: the
// same canvas in its zoomable view with the zoom row, recoloured after every
// scan; nothing is written. The window edits the project's records in place
// and holds no copy. GUI thread only.
#pragma once

#include "core/value.h"
#include "dialogs/tag_browser_dialog.h"
#include "kit/logic_windows.h"
#include "project/system_routines.h"

#include <QPointer>

#include <functional>
#include <utility>
#include <memory>

class QLabel;
class QLineEdit;
class QPushButton;
class QSplitter;
class QHBoxLayout;

namespace hmi {

namespace widgets {
class Prompter;
namespace ladder {
class LadderCanvas;
}
}  // namespace widgets

class FeatureServices;
class LadderSync;

// What a designer is given besides the records.
struct LadderDesignerOptions {
    std::function<List()> tag_source;
    widgets::AddTagsFn add_tags;
    bool read_only = false;
    std::function<Value(const QString& tag)> live_tag_value;
    // The tag table read in place for one refresh (null: read through
    // live_tag_value), asked again for every refresh.
    std::function<const logic::ladder::LiveTagTable*()> live_tag_table;
    std::function<List(const QString& tag_name)> find_tag_references;
    std::function<void(const Value& target)> jump_to_tag_reference;
    // Carries out the synchronisation's edits of Main's CALL lines; empty:
    // they go to the routine list only.
    MainCallEditor edit_main_call;
    // Where the AI panel and the Studio 5000 export are looked up; their
    // buttons are not available without them.
    FeatureServices* services = nullptr;
};

class LadderDesignerDialog : public LogicWindow {
    Q_OBJECT
public:
    using Options = LadderDesignerOptions;

    LadderDesignerDialog(Dict routine, List logic_routines, List logic_udt_defs, widgets::Prompter& prompter,
                         Options options = {}, QWidget* parent = nullptr);
    ~LadderDesignerDialog() override;

    bool changed() const override { return changed_; }
    void refresh_live(const std::shared_ptr<const LiveLogicState>& state) override;
    void reload_rungs() override;

    // Replaces the contents of the routine's rung list (the list object
    // stays) and rebuilds the canvas, which synchronises.
    void _apply_ai_rungs(const List& rungs);
    void _on_name_changed();
    // Shows or hides the AI pane, at a third of the width when shown.
    void _toggle_ai(bool checked);
    void _sync_generated_st();
    void _show_drop_hint(const QString& text);
    void _view_generated_st();
    void _export_l5x();

    Dict routine() const { return routine_; }
    bool read_only() const { return read_only_; }
    widgets::ladder::LadderCanvas* canvas() const { return _canvas; }
    // The tag table the next live refresh reads (null: the reader's values).
    const logic::ladder::LiveTagTable* live_tag_table() const { return live_tag_table_ ? live_tag_table_() : nullptr; }
    QLineEdit* name_edit() const { return _name_edit; }
    QLabel* status_label() const { return _status_lbl; }
    QPushButton* zoom_button() const { return _zoom_btn; }
    QPushButton* ai_button() const { return ai_btn_; }
    QPushButton* export_l5x_button() const { return export_l5x_btn_; }
    QSplitter* splitter() const { return splitter_; }
    QWidget* ai_panel() const { return _ai_panel; }

private:
    void _add_zoom_controls(QHBoxLayout* header);

    Dict routine_;
    List logic_routines_;
    List logic_udt_defs_;
    widgets::Prompter& prompter_;
    bool read_only_;
    bool changed_ = false;
    std::unique_ptr<LadderSync> sync_;
    QLineEdit* _name_edit = nullptr;
    widgets::ladder::LadderCanvas* _canvas = nullptr;
    QWidget* _ai_panel = nullptr;
    QSplitter* splitter_ = nullptr;
    QLabel* _status_lbl = nullptr;
    bool hint_shown_ = false;
    std::pair<QString, QString> hidden_status_;  // the status text and style under a drop hint
    QPushButton* _zoom_btn = nullptr;
    QPushButton* ai_btn_ = nullptr;
    QPushButton* export_l5x_btn_ = nullptr;
    std::function<List()> tag_source_;
    FeatureServices* services_ = nullptr;
    std::function<const logic::ladder::LiveTagTable*()> live_tag_table_;
};

}  // namespace hmi
