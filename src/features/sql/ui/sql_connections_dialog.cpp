/*
 * Edits the project's SQL connections directly: there is no separate copy and no cancel, and a
 * change in the form is written to the shared settings as it is typed. Selecting a name loads its
 * record into the form, and field signals then send the whole form back through _form_config and
 * _store. The _loading flag keeps loading from being mistaken for editing, and _current names the
 * record that is written. Add, rename and delete change the map first and then rebuild the list,
 * which reloads the form. A connection test uses the form as it stands and reports through the
 * watcher.
 */
#include "features/sql/ui/sql_connections_dialog.h"

#include "core/pycompat.h"
#include "core/record.h"
#include "dialogs/prompter.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QSpinBox>
#include <QSplitter>
#include <QVBoxLayout>

#include <algorithm>
#include <array>

namespace hmi::sql_ui {

using logic::stdlib::SqlResult;
using logic::stdlib::SqlValue;

// Added to the error of a failed test only when the Server field names this PC; for a remote host
// these checks would be of no use.
const char16_t LOCAL_SETUP_HINT[] =
    u"For SQL Server on this PC check: TCP/IP enabled in SQL Server Configuration Manager (Express ships with it "
    u"off) and the service restarted; for localhost\\SQLEXPRESS the SQL Server Browser service running (or give "
    u"the instance a fixed port and use localhost + Port); for a SQL login, Mixed Mode authentication turned on.";

namespace {

// Plain pointers instead of QString, so that the table can be constexpr; u16 converts them when
// the menu is built.
struct LocalPreset {
    const char16_t* text;
    const char16_t* server;
    int port;
};

// Port 0 means that no port is set: the spin box shows it as its default text and _form_config
// leaves the key out.
constexpr std::array<LocalPreset, 3> LOCAL_PRESETS{{
    {u"SQL Server Express (localhost\\SQLEXPRESS)", u"localhost\\SQLEXPRESS", 0},
    {u"Default instance (localhost)", u"localhost", 0},
    {u"Fixed port 1433 (localhost, port 1433)", u"localhost", 1433},
}};

QString u16(const char16_t* s)
{
    return QString::fromUtf16(s);
}

// Reads a number that may be stored as an integer or as text. The string " 1433 " gives 1433,
// while "abc", a missing key, null or text too large for an int gives def.
int int_or(const Dict& d, QStringView key, int def)
{
    const Value v = d.get(key);
    if (v.is_null())
        return def;
    if (auto i = v.to_int_exact())
        return int(*i);
    if (v.is_string()) {
        bool ok = false;
        const int i = py_strip(v.as_string()).toInt(&ok);
        return ok ? i : def;
    }
    return def;
}

}  // namespace

// Has no port, user or password key. The two timeouts match the fallbacks in _on_select, so change
// them together.
Dict default_connection()
{
    return Dict{{"server", Value(QStringLiteral("localhost\\SQLEXPRESS"))},
                {"database", Value(QString())},
                {"windows_auth", Value(true)},
                {"timeout_s", Value(10)},
                {"login_timeout_s", Value(5)}};
}

// Builds the widgets first, connects the field signals next and fills the list last, since loading
// the first connection needs all of the fields.
SqlConnectionsDialog::SqlConnectionsDialog(Dict connections, List cell_entries, ProbeFn probe,
                                           widgets::Prompter& prompter, QWidget* parent)
    : QDialog(parent),
      _conns(std::move(connections)),
      _cells(std::move(cell_entries)),
      _watcher(this),
      probe_(std::move(probe)),
      prompter_(prompter)
{
    setWindowTitle(QStringLiteral("SQL Connections"));
    setMinimumSize(800, 600);
    setStyleSheet(panel_style());

    auto* root = new QVBoxLayout(this);
    root->addWidget(hint(QStringLiteral(
        "Named SQL Server connections. Logic uses them by name (SQL_READ / SQL_WRITE: Conn := 'MES'), and so does "
        "SQL Cell Access. Queries run in the background, so a slow or offline server never stalls the PLC "
        "connections.")));

    auto* splitter = new QSplitter(Qt::Horizontal);
    // The buttons come back in the order of the names given here, and the connections below rely
    // on that: 0 adds, 1 renames, 2 deletes.
    auto [pane, list, buttons] =
        side_list({QStringLiteral("Add"), QStringLiteral("Rename"), QStringLiteral("Delete")});
    _list = list;
    splitter->addWidget(pane);
    connect(buttons[0], &QPushButton::clicked, this, [this] { _add(); });
    connect(buttons[1], &QPushButton::clicked, this, [this] { _rename(); });
    connect(buttons[2], &QPushButton::clicked, this, [this] { _delete(); });
    connect(_list, &QListWidget::currentItemChanged, this, [this] { _on_select(); });

    _form_box = new QGroupBox(QStringLiteral("Connection"));
    auto* form = new QFormLayout(_form_box);
    const QString edit_ss = QString::fromLatin1(EDIT_SS);
    _server = new QLineEdit;
    _server->setStyleSheet(edit_ss);
    _server->setPlaceholderText(QStringLiteral("192.168.1.50\\SQLEXPRESS  or  SQLHOST"));
    _server->setToolTip(QStringLiteral("Host name or IP. For a named instance write HOST\\INSTANCE (needs the SQL "
                                       "Server Browser service) or set the Port instead."));
    form->addRow(QStringLiteral("Server:"), _server);
    _port = new QSpinBox;
    // The special text is shown at the minimum of the range, so it stands for 0 and a real port
    // starts at 1.
    _port->setRange(0, 65535);
    _port->setSpecialValueText(QStringLiteral("Default (1433)"));
    _port->setToolTip(QStringLiteral("Leave at Default for port 1433 or a named instance found via SQL Browser."));
    form->addRow(QStringLiteral("Port:"), _port);
    _database = new QLineEdit;
    _database->setStyleSheet(edit_ss);
    _database->setPlaceholderText(QStringLiteral("e.g. Production"));
    form->addRow(QStringLiteral("Database:"), _database);
    _auth = new QComboBox;
    // The order matters: _on_select picks the entry by index, 0 for the SQL login and 1 for
    // Windows.
    _auth->addItems({QString::fromLatin1(AUTH_SQL), QString::fromLatin1(AUTH_WINDOWS)});
    form->addRow(QStringLiteral("Authentication:"), _auth);
    _user = new QLineEdit;
    _user->setStyleSheet(edit_ss);
    form->addRow(QStringLiteral("User:"), _user);
    auto* pw_row = new QWidget;
    auto* pw_layout = new QHBoxLayout(pw_row);
    pw_layout->setContentsMargins(0, 0, 0, 0);
    _password = new QLineEdit;
    _password->setStyleSheet(edit_ss);
    _password->setEchoMode(QLineEdit::Password);
    pw_layout->addWidget(_password, 1);
    _show_pw = new QCheckBox(QStringLiteral("Show"));
    pw_layout->addWidget(_show_pw);
    connect(_show_pw, &QCheckBox::toggled, this,
            [this](bool on) { _password->setEchoMode(on ? QLineEdit::Normal : QLineEdit::Password); });
    form->addRow(QStringLiteral("Password:"), pw_row);
    _timeout = new QSpinBox;
    _timeout->setRange(1, 300);
    _timeout->setSuffix(QStringLiteral(" s"));
    form->addRow(QStringLiteral("Query timeout:"), _timeout);
    _login_timeout = new QSpinBox;
    _login_timeout->setRange(1, 60);
    _login_timeout->setSuffix(QStringLiteral(" s"));
    form->addRow(QStringLiteral("Login timeout:"), _login_timeout);

    auto* test_row = new QHBoxLayout;
    _btn_local = new QPushButton(QStringLiteral("This PC \u25be"));
    _btn_local->setToolTip(QStringLiteral("Fill in Server/Port for SQL Server installed on this same PC."));
    connect(_btn_local, &QPushButton::clicked, this, [this] { _show_local_menu(); });
    _btn_test = new QPushButton(QStringLiteral("Test Connection"));
    connect(_btn_test, &QPushButton::clicked, this, [this] { _test(); });
    test_row->addWidget(_btn_local);
    test_row->addWidget(_btn_test);
    test_row->addStretch();
    form->addRow(test_row);
    _status = new QLabel;
    _status->setWordWrap(true);
    // Lets the user select and copy a server's error message.
    _status->setTextInteractionFlags(Qt::TextSelectableByMouse);
    form->addRow(_status);
    form->addRow(hint(QStringLiteral(
        "Prefer Windows authentication, or a SQL login that only has rights to the tables the HMI needs.")));
    splitter->addWidget(_form_box);
    splitter->setSizes({220, 540});
    root->addWidget(splitter, 1);

    root->addLayout(close_row(this));

    // textChanged fires on each keystroke and also on setText from code, which is why presets are
    // saved without further calls and why loading has to be guarded by _loading.
    for (QLineEdit* e : {_server, _database, _user, _password})
        connect(e, &QLineEdit::textChanged, this, [this] { _store(); });
    for (QSpinBox* s : {_port, _timeout, _login_timeout})
        connect(s, &QSpinBox::valueChanged, this, [this] { _store(); });
    // Connected only after the fields exist. addItems selects the first entry and emits this
    // signal, and _update_auth_fields would then use _user while it is still null.
    connect(_auth, &QComboBox::currentIndexChanged, this, [this] {
        _store();
        _update_auth_fields();
    });

    _refresh_list();
}

SqlConnectionsDialog::~SqlConnectionsDialog() = default;

// Rebuilds the list from the map and selects the given name if it still exists, otherwise the
// first one. With no connections left, nothing is selected and the form is disabled.
void SqlConnectionsDialog::_refresh_list(const std::optional<QString>& select)
{
    // Clearing and refilling would otherwise run _on_select on a half-built list.
    _list->blockSignals(true);
    _list->clear();
    const QStringList names = _conns.keys();
    _list->addItems(names);
    _list->blockSignals(false);
    std::optional<QString> target;
    if (select && _conns.contains(*select))
        target = select;
    else if (!names.isEmpty())
        target = names.front();
    if (target)
        _list->setCurrentRow(int(names.indexOf(*target)));
    // Needed for the empty list, where no row is selected and no signal arrives to clear the form.
    // After setCurrentRow it just loads the same record again.
    _on_select();
}

// Makes the selected list item the current connection and loads its record. The item text is the
// key in _conns, so it must not be decorated.
void SqlConnectionsDialog::_on_select()
{
    QListWidgetItem* item = _list->currentItem();
    _current = item ? std::optional<QString>(item->text()) : std::nullopt;
    _form_box->setEnabled(_current.has_value());
    _form_box->setTitle(_current ? QStringLiteral("Connection: ") + *_current : QStringLiteral("Connection"));
    const Value rec_value = _current ? _conns.get(*_current) : Value();
    // A missing or malformed record becomes an empty one, so the form shows its fallbacks instead
    // of the previous connection's values.
    const Dict rec = rec_value.is_dict() ? rec_value.as_dict() : Dict();
    // Each setter below emits a change signal. Without the flag, the first would store the new
    // server together with the previous connection's port, database and login under the new name.
    // The old value is put back so that a nested call does not end an outer load early.
    const bool was_loading = _loading;
    _loading = true;
    _server->setText(str(Value(rec), u"server"));
    _port->setValue(int_or(rec, u"port", 0));
    _database->setText(str(Value(rec), u"database"));
    _auth->setCurrentIndex(is_on(rec.get(u"windows_auth")) ? 1 : 0);
    _user->setText(str(Value(rec), u"user"));
    _password->setText(str(Value(rec), u"password"));
    // The spin box clamps to its range: a stored timeout of 600 is shown as 300, and 300 is
    // written with the next edit of any field.
    _timeout->setValue(int_or(rec, u"timeout_s", 10));
    _login_timeout->setValue(int_or(rec, u"login_timeout_s", 5));
    // The old test result belongs to the connection that was shown before.
    _status->clear();
    _loading = was_loading;
    // Called directly because the combo box emits nothing when its index stays the same.
    _update_auth_fields();
}

// Only enables or disables the login fields. Their text stays visible after a switch to Windows
// authentication, although _form_config no longer includes it, and is lost once a record is loaded
// again.
void SqlConnectionsDialog::_update_auth_fields()
{
    const bool sql_login = _auth->currentText() == QLatin1String(AUTH_SQL);
    _user->setEnabled(sql_login);
    _password->setEnabled(sql_login);
    _show_pw->setEnabled(sql_login);
}

// Builds the settings from the widgets alone, for both _store and _test. Keys without a field here
// are not carried over, so a new setting must be added here and in _on_select or the next edit
// drops it.
Dict SqlConnectionsDialog::_form_config() const
{
    Dict cfg;
    cfg.set(QStringLiteral("server"), Value(py_strip(_server->text())));
    cfg.set(QStringLiteral("database"), Value(py_strip(_database->text())));
    cfg.set(QStringLiteral("timeout_s"), Value(_timeout->value()));
    cfg.set(QStringLiteral("login_timeout_s"), Value(_login_timeout->value()));
    // An absent key stands for the default port, and _on_select reads it back as 0.
    if (_port->value() != 0)
        cfg.set(QStringLiteral("port"), Value(_port->value()));
    if (_auth->currentText() == QLatin1String(AUTH_WINDOWS)) {
        cfg.set(QStringLiteral("windows_auth"), Value(true));
    } else {
        // With a SQL login windows_auth is left out, not set to false. The password is the one
        // text that is not stripped, as spaces may be part of it.
        cfg.set(QStringLiteral("user"), Value(py_strip(_user->text())));
        cfg.set(QStringLiteral("password"), Value(_password->text()));
    }
    return cfg;
}

void SqlConnectionsDialog::_store()
{
    // Skips changes that come from loading a record and edits with no connection selected.
    if (_loading || !_current)
        return;
    // Replaces the whole record under its name, so a single keystroke rewrites all of its
    // settings.
    _conns.set(*_current, Value(_form_config()));
    changed = true;
}

// Asks once and returns the stripped name, or nothing if the user cancels, leaves it blank or
// enters a refused name. Blank input is dropped silently; a quote or a duplicate gets a warning
// first.
std::optional<QString> SqlConnectionsDialog::_ask_name(const QString& title, const QString& initial,
                                                       const std::optional<QString>& own)
{
    const std::optional<QString> typed =
        prompter_.get_text(this, title, QStringLiteral("Connection name:"), initial);
    if (!typed)
        return std::nullopt;
    const QString name = py_strip(*typed);
    if (name.isEmpty())
        return std::nullopt;
    if (name.contains(QLatin1Char('\''))) {
        prompter_.warning(this, title,
                          QStringLiteral("The name can't contain a ' character (logic refers to it as a "
                                         "'quoted' string)."));
        return std::nullopt;
    }
    // An empty own differs from any name, so when adding, every existing name is refused. When
    // renaming "MES", typing "MES" again passes and _rename treats it as no change.
    if (_conns.contains(name) && name != own) {
        prompter_.warning(this, title, QStringLiteral("A connection named \"%1\" already exists.").arg(name));
        return std::nullopt;
    }
    return name;
}

void SqlConnectionsDialog::_add()
{
    // Only a suggestion: with two connections it is "SQL3", and _ask_name still checks whether the
    // name is taken.
    const QString proposal =
        _conns.empty() ? QStringLiteral("MES") : QStringLiteral("SQL") + QString::number(_conns.size() + 1);
    const std::optional<QString> name = _ask_name(QStringLiteral("Add SQL Connection"), proposal);
    if (!name)
        return;
    _conns.set(*name, Value(default_connection()));
    changed = true;
    _refresh_list(name);
    _database->setFocus();
}

// Saves nothing itself; the setters trigger _store when a value changes. Port 0 also removes an
// earlier fixed port, which matters when going from the 1433 preset to the named instance.
void SqlConnectionsDialog::_apply_local_preset(const QString& server, int port)
{
    _server->setText(server);
    _port->setValue(port);
    _status->clear();
}

void SqlConnectionsDialog::_show_local_menu()
{
    QMenu menu(this);
    for (const LocalPreset& p : LOCAL_PRESETS) {
        const QString server = u16(p.server);
        const int port = p.port;
        // Server and port are captured by value because the loop's locals are gone when the user
        // picks an entry.
        menu.addAction(u16(p.text), this, [this, server, port] { _apply_local_preset(server, port); });
    }
    // The menu lives on the stack, so this call has to last until the choice is made. The point is
    // the button's lower left corner.
    prompter_.exec_menu(&menu, _btn_local->mapToGlobal(QPoint(0, _btn_local->height())));
}

// Moves a connection to a new name and updates the cell entries that refer to it. Until
// _refresh_list runs, _current still holds the old name, so nothing in between may call _store, or
// the old key would come back.
void SqlConnectionsDialog::_rename()
{
    if (!_current)
        return;
    const QString old = *_current;
    const std::optional<QString> name = _ask_name(QStringLiteral("Rename SQL Connection"), old, old);
    if (!name || *name == old)
        return;
    // The same map object, every connection in its place, the chosen one
    // under its new key.
    std::vector<Dict::Entry> entries = _conns.entries();
    // The entries were copied first, so the map can be emptied and refilled: MES, LAB, ERP with
    // LAB renamed to QA becomes MES, QA, ERP.
    _conns.clear();
    for (const Dict::Entry& e : entries)
        _conns.set(e.first == old ? *name : e.first, e.second);
    for (const Value& v : _cells) {
        if (!v.is_dict())
            continue;
        // This Dict refers to the same contents as the list element, so the set below changes the
        // project's own entry. Names are compared exactly, including case.
        Dict entry = v.as_dict();
        if (entry.get(u"connection").is_string() && entry.get(u"connection").as_string() == old)
            entry.set(QStringLiteral("connection"), Value(*name));
    }
    changed = true;
    _refresh_list(name);
    prompter_.information(this, QStringLiteral("Rename SQL Connection"),
                          QStringLiteral("SQL Cell Access entries were updated. Logic that uses Conn := '%1' must "
                                         "be changed to '%2' by hand.")
                              .arg(old, *name));
}

// Removes the connection after a confirmation. Cell access entries that use it are only listed in
// the question; they are not altered and keep the name.
void SqlConnectionsDialog::_delete()
{
    if (!_current)
        return;
    const QString name = *_current;
    QStringList users;
    for (const Value& v : _cells) {
        if (v.is_dict() && v.as_dict().get(u"connection").is_string() &&
            v.as_dict().get(u"connection").as_string() == name)
            users << str(v, u"name");
    }
    QString text = QStringLiteral("Delete SQL connection \"%1\"?").arg(name);
    if (!users.isEmpty())
        text += QStringLiteral("\n\nUsed by SQL Cell Access: ") + users.join(QStringLiteral(", "));
    if (prompter_.question(this, QStringLiteral("Delete SQL Connection"), text) != QMessageBox::Yes)
        return;
    _conns.remove(name);
    changed = true;
    // Without a name to select, the first remaining connection becomes current.
    _refresh_list();
}

// Tests what the form shows now, without waiting for the result. A server of spaces only counts as
// empty, since _form_config strips it.
void SqlConnectionsDialog::_test()
{
    const Dict cfg = _form_config();
    if (str(Value(cfg), u"server").isEmpty()) {
        set_status(_status, ERR_SS, QStringLiteral("Enter a Server first."));
        return;
    }
    // Stays disabled until _on_test_done, so only one test runs at a time.
    _btn_test->setEnabled(false);
    set_status(_status, INFO_SS, QStringLiteral("Connecting\u2026"));
    // The query returns one row with the server name, database and version, in the order
    // _on_test_done prints them.
    _watcher.watch(
        probe_(cfg,
               QStringLiteral("SELECT @@SERVERNAME, DB_NAME(), CAST(SERVERPROPERTY('ProductVersion') AS "
                              "nvarchar(64))"),
               {}),
        [this](const SqlResult& result, const QString& err) { _on_test_done(result, err); }, _status);
}

void SqlConnectionsDialog::_on_test_done(const SqlResult& result, const QString& err)
{
    // Done before anything else so that the button comes back after success and failure alike.
    _btn_test->setEnabled(true);
    if (!err.isEmpty()) {
        QString text = QStringLiteral("Failed: ") + err;
        if (is_local_server(_server->text()))
            text += QStringLiteral("\n\n") + u16(LOCAL_SETUP_HINT);
        set_status(_status, ERR_SS, text);
        return;
    }
    // Padded to at least three values, so that the indexing below is valid even when no row came
    // back.
    std::vector<SqlValue> row = result.rows.empty() ? std::vector<SqlValue>() : result.rows.front();
    row.resize(std::max<std::size_t>(row.size(), 3));
    // The three-argument arg replaces all markers in one pass, so a "%2" inside a server name is
    // left as it is.
    set_status(_status, OK_SS,
               QStringLiteral("Connected to %1, database %2 (SQL Server %3)")
                   .arg(value_text(row[0]), value_text(row[1]), value_text(row[2])));
}

}  // namespace hmi::sql_ui
