// The editor of the project's SQL cell / row access entries: the entry list
// on the left, the selected entry's form on the right, edited in place.
// Tables, columns and the test read come from the server in the background.
#pragma once

#include "core/value.h"
#include "features/sql/ui/sql_dialog_kit.h"

#include <QDialog>
#include <QSize>

#include <functional>
#include <map>
#include <optional>

class QBoxLayout;
class QCheckBox;
class QComboBox;
class QFormLayout;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QPushButton;
class QTableWidget;
class QTableWidgetItem;
class QVBoxLayout;

namespace hmi::widgets {
// The dialog only holds a reference to Prompter, so this declaration is enough here; code that
// calls it needs dialogs/prompter.h.
class Prompter;
}

namespace hmi::sql_ui {

class SqlCellAccessDialog : public QDialog {
    Q_OBJECT
public:
    using TagSource = std::function<List()>;

    // `entries` and `connections` are the project's own, edited in place.
    SqlCellAccessDialog(List entries, Dict connections, ProbeFn probe, widgets::Prompter& prompter,
                        TagSource tag_source = {}, QWidget* parent = nullptr);
    ~SqlCellAccessDialog() override;

    // The opener reads this after the dialog has closed and before deleting it, and tells the SQL
    // service and marks the project unsaved only when it is true. An edit that leaves it false
    // would alter the project without either happening.
    bool changed = false;

    // A copied List or Dict still refers to the same contents, so a change made through _entries
    // or _conns reaches the project's document at once.
    List _entries;
    Dict _conns;
    // May be empty, as the constructor defaults it to {}. Calling an empty std::function throws,
    // so it has to be tested first.
    TagSource _tag_source;
    std::optional<Dict> _cur;
    bool _loading = false;
    // Destroyed before the QDialog base deletes the child widgets, so no queued callback can run
    // against widgets that are already gone.
    FutureWatcher _watcher;
    std::map<QString, QLineEdit*> _tag_edits;
    std::map<QString, QWidget*> _tag_row_widgets;
    QStringList _loaded_columns;
    bool _map_after_load = false;

    QListWidget* _list = nullptr;
    QLineEdit* _name = nullptr;
    QCheckBox* _enabled = nullptr;
    QComboBox* _conn = nullptr;
    QComboBox* _table = nullptr;
    QPushButton* _btn_tables = nullptr;
    QComboBox* _key = nullptr;
    QPushButton* _btn_cols = nullptr;
    QComboBox* _mode = nullptr;
    QComboBox* _column = nullptr;
    QCheckBox* _insert = nullptr;
    QLabel* _db_status = nullptr;
    QFormLayout* _f_db = nullptr;
    QGroupBox* _box_map = nullptr;
    QTableWidget* _map_table = nullptr;
    QFormLayout* _f_tags = nullptr;
    QLineEdit* _test_id = nullptr;
    QPushButton* _btn_test = nullptr;
    QLabel* _test_status = nullptr;
    int _stretch_index = 4;
    QVBoxLayout* _rl = nullptr;
    QWidget* _right = nullptr;

    // 1040 x 900, or 92 % of the screen's available area when that is less
    // (truncated).
    static QSize initial_size(QSize available);
    static QComboBox* _editable_combo(const QString& placeholder);
    static QWidget* _with_button(QWidget* widget, QPushButton* button);
    void _tag_row(QFormLayout* form, const QString& label, const QString& key, const QString& tooltip);
    void _browse_tag(QLineEdit* edit);

    void _refresh_list(std::optional<int> select_index = std::nullopt);
    void _on_item_checked(QListWidgetItem* item);
    void _on_select();
    void _set(const QString& key, const Value& value);
    void _on_name_changed(const QString& text);
    std::int64_t _next_id() const;
    void _add();
    void _duplicate();
    void _delete();
    std::optional<Dict> _conn_cfg(QLabel* status_label);
    void _busy(QLabel* label, const QString& text);

    void _load_tables();
    // Takes the arguments of a FutureWatcher callback: an empty err means success, and with an
    // error the result holds no rows.
    void _on_tables(const logic::stdlib::SqlResult& result, const QString& err);
    void _load_columns();
    void _on_columns(const logic::stdlib::SqlResult& result, const QString& err);
    void _test_read();
    void _on_mode_changed(int index);
    void _apply_mode_visibility();
    void _fill_map_table();
    void _append_map_row(const Dict& mapping);
    void _on_map_item_changed(QTableWidgetItem* item);
    void _on_map_double_clicked(int row, int column);
    void _map_add();
    void _map_remove();
    void _map_all_columns();
    void _match_tags();

private:
    int current_row() const;
    void refill_combo(QComboBox* combo, const QStringList& items);
    // Returns a pending job at once, not the rows; _watcher is what brings the outcome back to the
    // GUI thread.
    ProbeFn probe_;
    // Held by reference, so the prompter must outlive the dialog.
    widgets::Prompter& prompter_;
};

}  // namespace hmi::sql_ui
