// LogicEditorDialog: the "Logic Editor" window over the project's routine
// list and the two engine settings (the scan rate and "Enable Logic
// Engine"), and the way to the data type and function block managers and the
// sequence designer.
//
// It edits the project's lists in place. The routine editors it opens are
// the window's (LogicWindowContext::open_routine_editor): one per routine
// whatever opened it, and a new routine that is never saved leaves the list
// again. The settings change only in "Save && Close"; `changed` tells the
// opener that the project has edits. A routine whose editor is open cannot
// be deleted (its editor would save into a record no longer in the list).
#pragma once

#include "kit/logic_windows.h"

#include <QLatin1StringView>

#include <optional>

class QCheckBox;
class QPushButton;
class QSpinBox;
class QTableWidget;

namespace hmi {

namespace widgets {
class Prompter;
}

// The colours shared by the Logic Editor's windows.
inline constexpr QLatin1StringView LOGIC_C_PANEL_BG{"#f0f2f7"};
inline constexpr QLatin1StringView LOGIC_C_ACCENT{"#2563ab"};
inline constexpr QLatin1StringView LOGIC_C_OK{"#1a8a4a"};
inline constexpr QLatin1StringView LOGIC_C_ERROR{"#cc2222"};

class LogicEditorDialog final : public LogicEditorWindow {
    Q_OBJECT
public:
    // `factory` builds the data type and function block editors.
    LogicEditorDialog(LogicWindowContext context, widgets::Prompter& prompter, const LogicWindowFactory& factory,
                      QWidget* parent = nullptr);

    std::int64_t scan_ms() const override { return scan_ms_; }
    bool logic_engine_enabled() const override { return logic_engine_enabled_; }
    bool changed() const override { return changed_; }

    void _refresh();
    std::optional<int> _selected_row() const;
    void _add();
    void _edit();
    void _delete();
    void _open_udt_manager();
    void _open_fb_manager();
    void _open_sequence_designer();
    void _save_and_close();
    // The routine bundle commands: the selected routine with its tags,
    // blocks and types to one file, and a file's routine into the project.
    void _export_routine();
    void _import_routine();

    QTableWidget* table() const { return table_; }
    QSpinBox* scan_spin() const { return spin_scan_; }
    QCheckBox* engine_check() const { return chk_engine_; }

private:
    void open_editor(const Dict& routine, bool is_new);

    LogicWindowContext ctx_;
    widgets::Prompter& prompter_;
    const LogicWindowFactory& factory_;
    std::int64_t scan_ms_;
    bool logic_engine_enabled_;
    bool changed_ = false;
    QTableWidget* table_ = nullptr;
    QSpinBox* spin_scan_ = nullptr;
    QCheckBox* chk_engine_ = nullptr;
};

}  // namespace hmi
