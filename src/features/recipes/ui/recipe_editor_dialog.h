// The recipe editor: the stored recipes of one recipe profile as a grid, one
// row per recipe and one column per recipe tag, newest first (500 at most).
// A cell edit is written straight into its row; rows can be looked up by the
// Recipe ID, added, deleted, duplicated and exported. A read-only editor
// shows the same grid and builds none of the controls or handlers that
// change the data. Store and file errors are shown in a box at the control
// that met them.
#pragma once

#include "core/value.h"

#include <QDialog>

class QCheckBox;
class QLabel;
class QLineEdit;
class QTableWidget;
class QTableWidgetItem;

namespace hmi {

class RecipeDb;
namespace widgets {
class Prompter;
}

class RecipeEditorDialog : public QDialog {
    Q_OBJECT
public:
    // The role under which every cell keeps its row's _recipe_row_id.
    static constexpr int ROW_ID_ROLE = Qt::UserRole;
    static constexpr std::int64_t SHOWN_ROWS = 500;

    // `db_path` is open in `store` (the window never opens or closes it).
    RecipeEditorDialog(Dict recipe, QString db_path, RecipeDb& store, widgets::Prompter& prompter,
                       bool read_only = false, QWidget* parent = nullptr);

    const bool read_only;
    const Dict& entry() const noexcept { return r_; }

    // Reloads the newest rows and shows them.
    void refresh();

    QTableWidget* table() const noexcept { return table_; }
    QLineEdit* lookup_edit() const noexcept { return e_lookup_; }
    QLabel* hint() const noexcept { return lbl_hint_; }
    QCheckBox* keyboard_box() const noexcept { return cb_keyboard_; }

    void do_lookup();
    void add_row();
    void delete_selected();
    void duplicate_selected();
    void export_csv();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void show_rows(const std::vector<Dict>& rows);
    void on_item_changed(QTableWidgetItem* item);
    void on_cell_clicked(int row, int column);
    void on_kb_toggled(bool on);
    std::vector<int> selected_rows() const;
    // Runs a store operation; a failure is shown in a box. False then.
    template <class F>
    bool guarded(const QString& title, F&& op);

    Dict r_;
    QString db_path_;
    RecipeDb& store_;
    widgets::Prompter& prompter_;
    bool kb_enabled_ = false;
    QCheckBox* cb_keyboard_ = nullptr;
    QLabel* lbl_hint_ = nullptr;
    QLineEdit* e_lookup_ = nullptr;
    QTableWidget* table_ = nullptr;
};

}  // namespace hmi
