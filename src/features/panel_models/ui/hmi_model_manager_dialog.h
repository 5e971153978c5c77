// The editor of the installation's panel models, and in select mode the
// picker of New Project: a table of every model, a Delete button, and a form
// that adds a model or, after a double-click in manager mode, edits one.
//
// "Use Selected Model" or a double-click in select mode accepts with
// `selected_model`; "Skip" rejects (the caller keeps the default grid).
// Database errors other than a taken name leave the constructor and the
// handlers' callers: run the dialog through manage_panel_models or
// pick_panel_model, which report them.
#pragma once

#include "core/value.h"

#include <QDialog>

#include <cstdint>
#include <optional>

class QLineEdit;
class QPushButton;
class QSpinBox;
class QTableWidget;

namespace hmi {

class PanelModelDatabase;

namespace widgets {
class Prompter;
}

class HMIModelManagerDialog : public QDialog {
    Q_OBJECT

public:
    HMIModelManagerDialog(PanelModelDatabase& db, widgets::Prompter& prompter, QWidget* parent = nullptr,
                          bool select_mode = false);

    std::optional<Dict> selected_model;

    void _refresh_table();
    std::optional<Dict> _current_row_model() const;
    void _load_into_form(const Dict& model);
    void _on_row_selected();
    void _on_row_double_clicked();
    void _on_delete();
    void _on_save();
    void _clear_form();
    void _on_use_selected();

    bool _select_mode;
    List _rows;
    std::optional<std::int64_t> _editing_id;
    QTableWidget* _table = nullptr;
    QPushButton* _btn_delete = nullptr;
    QLineEdit* _e_name = nullptr;
    QLineEdit* _e_size = nullptr;
    QSpinBox* _s_width = nullptr;
    QSpinBox* _s_height = nullptr;
    QPushButton* _btn_save = nullptr;
    QPushButton* _btn_use = nullptr;  // select mode only

private:
    // Runs a handler at a slot boundary: a database error is shown and logged.
    template <class F>
    void guarded(F&& body);

    PanelModelDatabase& _db;
    widgets::Prompter& _prompter;
};

// The model manager in manager mode; a database error is shown and false
// returned.
bool manage_panel_models(PanelModelDatabase& db, widgets::Prompter& prompter, QWidget* parent);
// The model picker of New Project: the chosen model, or nullopt when skipped
// or when the database cannot be used (shown; the caller goes on with the
// default grid).
std::optional<Dict> pick_panel_model(PanelModelDatabase& db, widgets::Prompter& prompter, QWidget* parent);
// Every model, or an empty list after showing why the database cannot be used.
List list_panel_models(PanelModelDatabase& db, widgets::Prompter& prompter, QWidget* parent);

}  // namespace hmi
