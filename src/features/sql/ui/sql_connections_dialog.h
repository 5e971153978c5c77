// The project's named SQL Server connections: add, rename, delete, edit the
// selected one in place, and test the form's settings against the server in
// the background. A rename follows into the SQL cell access entries.
#pragma once

#include "core/value.h"
#include "features/sql/ui/sql_dialog_kit.h"

#include <QDialog>

#include <optional>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QSpinBox;

namespace hmi::widgets {
class Prompter;
}

namespace hmi::sql_ui {

inline constexpr char AUTH_SQL[] = "SQL Server login";
inline constexpr char AUTH_WINDOWS[] = "Windows authentication";
extern const char16_t LOCAL_SETUP_HINT[];

// The settings a new connection starts with.
Dict default_connection();

class SqlConnectionsDialog : public QDialog {
    Q_OBJECT
public:
    // `connections` (name to settings) and `cell_entries` are edited in
    // place.
    SqlConnectionsDialog(Dict connections, List cell_entries, ProbeFn probe, widgets::Prompter& prompter,
                         QWidget* parent = nullptr);
    ~SqlConnectionsDialog() override;

    bool changed = false;

    // The dialog's parts, named as its handlers use them.
    Dict _conns;
    List _cells;
    std::optional<QString> _current;
    bool _loading = false;
    FutureWatcher _watcher;
    QListWidget* _list = nullptr;
    QGroupBox* _form_box = nullptr;
    QLineEdit* _server = nullptr;
    QLineEdit* _database = nullptr;
    QLineEdit* _user = nullptr;
    QLineEdit* _password = nullptr;
    QSpinBox* _port = nullptr;
    QSpinBox* _timeout = nullptr;
    QSpinBox* _login_timeout = nullptr;
    QComboBox* _auth = nullptr;
    QCheckBox* _show_pw = nullptr;
    QPushButton* _btn_local = nullptr;
    QPushButton* _btn_test = nullptr;
    QLabel* _status = nullptr;

    void _refresh_list(const std::optional<QString>& select = std::nullopt);
    void _on_select();
    void _update_auth_fields();
    Dict _form_config() const;
    void _store();
    // `own`: the connection being renamed, whose own name is accepted.
    std::optional<QString> _ask_name(const QString& title, const QString& initial = QString(),
                                     const std::optional<QString>& own = std::nullopt);
    void _add();
    void _apply_local_preset(const QString& server, int port);
    void _show_local_menu();
    void _rename();
    void _delete();
    void _test();
    void _on_test_done(const logic::stdlib::SqlResult& result, const QString& err);

private:
    ProbeFn probe_;
    widgets::Prompter& prompter_;
};

}  // namespace hmi::sql_ui
