/*
 * Lets the user add, change, delete or pick panel models, in one dialog with two modes. _rows
 * holds the records behind the table, row for row, and is read anew after a successful change;
 * _editing_id tells whether the form adds a model or changes one. Saving and deleting run through
 * guarded(), while errors during construction reach the free functions at the end, which open the
 * dialog and report them. A pick leaves through selected_model, set before accept().
 */
#include "features/panel_models/ui/hmi_model_manager_dialog.h"

#include "core/error_log.h"
#include "core/record.h"
#include "dialogs/prompter.h"
#include "features/panel_models/core/hmi_model_db.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QVBoxLayout>

#include <exception>

namespace hmi {

namespace {

constexpr QLatin1StringView C_ACCENT{"#2563ab"};
constexpr QLatin1StringView C_PANEL_BG{"#f0f2f7"};
constexpr QLatin1StringView FIELD_SS{"background:#ffffff; border:1px solid #c8d0e0; padding:4px;"};
constexpr int DEFAULT_WIDTH = 800;
constexpr int DEFAULT_HEIGHT = 480;
const QString ERROR_TITLE = QStringLiteral("HMI Model Database");

QString accent_button_ss()
{
    return QStringLiteral("QPushButton{background:") + C_ACCENT +
           QStringLiteral(";color:white;padding:5px 16px;border-radius:4px;}");
}

// The size may be null in a record; that and a missing key both show as empty text.
QString size_text(const Value& model)
{
    const Value size = model.is_dict() ? model.as_dict().get(u"size") : Value();
    return size.is_string() ? size.as_string() : QString();
}

void report(widgets::Prompter& prompter, QWidget* parent, const std::exception& e)
{
    get_logger(u"panel_models").error("Panel-model database: %s", e.what());
    prompter.warning(parent, ERROR_TITLE,
                     QStringLiteral("The panel-model database could not be used:\n") + QString::fromUtf8(e.what()));
}

}  // namespace

// Catches here because an exception must not travel from a slot through Qt's event loop. The
// dialog stays open after the report, so the user can try again.
template <class F>
void HMIModelManagerDialog::guarded(F&& body)
{
    try {
        body();
    } catch (const std::exception& e) {
        report(_prompter, this, e);
    }
}

HMIModelManagerDialog::HMIModelManagerDialog(PanelModelDatabase& db, widgets::Prompter& prompter, QWidget* parent,
                                             bool select_mode)
    : QDialog(parent), _select_mode(select_mode), _db(db), _prompter(prompter)
{
    setWindowTitle(select_mode ? QStringLiteral("Select HMI Model") : QStringLiteral("HMI Model Database"));
    setMinimumSize(560, 460);
    setStyleSheet(QStringLiteral("background:") + C_PANEL_BG + QStringLiteral("; color:#1e2d4a;"));

    auto* layout = new QVBoxLayout(this);
    auto* info = new QLabel(QStringLiteral(
        "Master list of HMI panel models -- shared across every project. Each model's Resolution auto-calculates the "
        "zone grid (Columns/Rows) wherever it's selected, the same way entering a target resolution directly already "
        "does."));
    info->setWordWrap(true);
    info->setStyleSheet(QStringLiteral("color:#6680aa; font-size:9pt;"));
    layout->addWidget(info);

    _table = new QTableWidget(0, 3);
    _table->setHorizontalHeaderLabels({QStringLiteral("Model Name"), QStringLiteral("Size"), QStringLiteral("Resolution")});
    _table->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    _table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    _table->setSelectionBehavior(QAbstractItemView::SelectRows);
    _table->setStyleSheet(QStringLiteral("background:#ffffff; color:#1e2d4a;"));
    layout->addWidget(_table, 1);

    auto* delete_row = new QHBoxLayout;
    _btn_delete = new QPushButton(QStringLiteral("Delete"));
    _btn_delete->setEnabled(false);
    delete_row->addWidget(_btn_delete);
    delete_row->addStretch();
    layout->addLayout(delete_row);

    auto* form = new QFormLayout;
    form->setSpacing(8);
    _e_name = new QLineEdit;
    _e_name->setPlaceholderText(QStringLiteral("e.g. AB PanelView 800"));
    _e_size = new QLineEdit;
    _e_size->setPlaceholderText(QStringLiteral("e.g. 7-inch"));
    _s_width = new QSpinBox;
    // The store does not check its arguments, so this range is what keeps a typed width between 1
    // and 8000, as the one below does for the height.
    _s_width->setRange(1, 8000);
    _s_width->setValue(DEFAULT_WIDTH);
    _s_height = new QSpinBox;
    _s_height->setRange(1, 8000);
    _s_height->setValue(DEFAULT_HEIGHT);
    for (QWidget* field : {static_cast<QWidget*>(_e_name), static_cast<QWidget*>(_e_size),
                           static_cast<QWidget*>(_s_width), static_cast<QWidget*>(_s_height)})
        field->setStyleSheet(QString(FIELD_SS));
    form->addRow(QStringLiteral("Model Name:"), _e_name);
    form->addRow(QStringLiteral("Size:"), _e_size);
    auto* resolution = new QHBoxLayout;
    resolution->addWidget(_s_width);
    resolution->addWidget(new QLabel(QStringLiteral("x")));
    resolution->addWidget(_s_height);
    form->addRow(QStringLiteral("Resolution (px):"), resolution);
    layout->addLayout(form);

    auto* save_row = new QHBoxLayout;
    _btn_save = new QPushButton(QStringLiteral("Add Model"));
    _btn_save->setStyleSheet(accent_button_ss());
    auto* clear = new QPushButton(QStringLiteral("Clear Form"));
    save_row->addWidget(_btn_save);
    save_row->addWidget(clear);
    save_row->addStretch();
    layout->addLayout(save_row);

    auto* bottom = new QHBoxLayout;
    // _btn_use exists in select mode only and stays null otherwise, which _on_row_selected()
    // tests. Skip rejects, and pick_panel_model() then returns no model.
    if (select_mode) {
        _btn_use = new QPushButton(QStringLiteral("Use Selected Model"));
        _btn_use->setStyleSheet(accent_button_ss());
        _btn_use->setEnabled(false);
        auto* skip = new QPushButton(QStringLiteral("Skip"));
        skip->setToolTip(QStringLiteral("Continue without picking a model -- use the default grid instead."));
        bottom->addWidget(_btn_use);
        bottom->addStretch();
        bottom->addWidget(skip);
        connect(_btn_use, &QPushButton::clicked, this, &HMIModelManagerDialog::_on_use_selected);
        connect(skip, &QPushButton::clicked, this, &QDialog::reject);
    } else {
        auto* close = new QPushButton(QStringLiteral("Close"));
        bottom->addStretch();
        bottom->addWidget(close);
        connect(close, &QPushButton::clicked, this, &QDialog::accept);
    }
    layout->addLayout(bottom);

    connect(_table, &QTableWidget::itemSelectionChanged, this, &HMIModelManagerDialog::_on_row_selected);
    connect(_table, &QTableWidget::itemDoubleClicked, this, &HMIModelManagerDialog::_on_row_double_clicked);
    // These two write to the database and can throw; the other slots touch only the form and the
    // records already loaded.
    connect(_btn_delete, &QPushButton::clicked, this, [this] { guarded([this] { _on_delete(); }); });
    connect(_btn_save, &QPushButton::clicked, this, [this] { guarded([this] { _on_save(); }); });
    connect(clear, &QPushButton::clicked, this, &HMIModelManagerDialog::_clear_form);

    // Last, because it ends by setting the buttons' state and so needs them built. It is not
    // guarded: a database that cannot be read ends the construction, and the caller's catch
    // reports it.
    _refresh_table();
}

// Loads the records before touching the table, so a failed read leaves both as they were. Row n of
// the table shows _rows[n]; sorting the table would break that link and make a delete hit another
// model.
void HMIModelManagerDialog::_refresh_table()
{
    _rows = _db.list_models();
    _table->setRowCount(int(_rows.size()));
    for (int row = 0; row < int(_rows.size()); ++row) {
        const Value& m = _rows[row];
        _table->setItem(row, 0, new QTableWidgetItem(str(m, u"name")));
        _table->setItem(row, 1, new QTableWidgetItem(size_text(m)));
        _table->setItem(row, 2,
                        new QTableWidgetItem(QStringLiteral("%1 x %2").arg(integer(m, u"width")).arg(integer(m, u"height"))));
    }
    // Called by hand, as new contents under an unchanged selection need not emit
    // itemSelectionChanged.
    _on_row_selected();
}

// The selection lists cells, not rows: one selected row yields three indexes that fold into one
// number, two rows yield six that fold into two. Anything but exactly one row gives nullopt, so an
// action never has to choose among models.
std::optional<Dict> HMIModelManagerDialog::_current_row_model() const
{
    QList<int> rows;
    for (const QModelIndex& index : _table->selectionModel()->selectedIndexes()) {
        if (!rows.contains(index.row()))
            rows.append(index.row());
    }
    if (rows.size() != 1 || rows.first() >= int(_rows.size()) || !_rows[rows.first()].is_dict())
        return std::nullopt;
    return _rows[rows.first()].as_dict();
}

void HMIModelManagerDialog::_on_row_selected()
{
    const bool one = _current_row_model().has_value();
    _btn_delete->setEnabled(one);
    if (_btn_use)
        _btn_use->setEnabled(one);
}

// In select mode a double click picks the model; otherwise it loads it for editing. This is the
// sole way into _load_into_form(), so in select mode the form can only add models.
void HMIModelManagerDialog::_on_row_double_clicked()
{
    const std::optional<Dict> model = _current_row_model();
    if (!model)
        return;
    if (_select_mode) {
        selected_model = model;
        accept();
    } else {
        _load_into_form(*model);
    }
}

void HMIModelManagerDialog::_load_into_form(const Dict& model)
{
    _editing_id = integer(Value(model), u"id");
    _e_name->setText(str(Value(model), u"name"));
    _e_size->setText(size_text(Value(model)));
    _s_width->setValue(int(integer(Value(model), u"width")));
    _s_height->setValue(int(integer(Value(model), u"height")));
    _btn_save->setText(QStringLiteral("Save Changes"));
}

// Forgetting the id matters most: with it kept, the next Save would overwrite the model edited
// before instead of adding one.
void HMIModelManagerDialog::_clear_form()
{
    _editing_id.reset();
    _e_name->clear();
    _e_size->clear();
    _s_width->setValue(DEFAULT_WIDTH);
    _s_height->setValue(DEFAULT_HEIGHT);
    _btn_save->setText(QStringLiteral("Add Model"));
}

// Trims both texts because the store does not; otherwise "P1" and "P1 " would count as two names.
// An empty name stops here, though the table's NOT NULL would accept it.
void HMIModelManagerDialog::_on_save()
{
    const QString name = _e_name->text().trimmed();
    if (name.isEmpty()) {
        _prompter.warning(this, QStringLiteral("Missing Name"), QStringLiteral("Enter a model name."));
        return;
    }
    const QString size = _e_size->text().trimmed();
    try {
        if (_editing_id)
            _db.update_model(*_editing_id, name, size, _s_width->value(), _s_height->value());
        else
            _db.add_model(name, size, _s_width->value(), _s_height->value());
    } catch (const DatabaseError& e) {
        // A taken name is the user's to correct, so it gets its own message, and the form and
        // _editing_id stay. Other errors go on to guarded().
        if (!is_duplicate_name(e))
            throw;
        _prompter.warning(this, QStringLiteral("Duplicate Name"),
                          QStringLiteral("A model named \"%1\" already exists.").arg(name));
        return;
    }
    _clear_form();
    _refresh_table();
}

void HMIModelManagerDialog::_on_delete()
{
    const std::optional<Dict> model = _current_row_model();
    if (!model)
        return;
    const QString text = QStringLiteral("Delete \"%1\" from the database?").arg(str(Value(*model), u"name"));
    if (_prompter.question(this, QStringLiteral("Delete Model"), text) != QMessageBox::Yes)
        return;
    const std::int64_t id = integer(Value(*model), u"id");
    _db.delete_model(id);
    // Without this, Save would go on updating an id that no longer has a row, and change nothing.
    // While a new model is being typed, _editing_id is empty and equals no id, so the text stays.
    if (_editing_id == id)
        _clear_form();
    _refresh_table();
}

void HMIModelManagerDialog::_on_use_selected()
{
    const std::optional<Dict> model = _current_row_model();
    if (!model)
        return;
    selected_model = model;
    accept();
}

// Returns whether the dialog could be used, not whether a model changed; the dialog's result is
// ignored, so closing it in any way counts as true.
bool manage_panel_models(PanelModelDatabase& db, widgets::Prompter& prompter, QWidget* parent)
{
    try {
        // The dialog may be deleted with its parent while it runs.
        QPointer<HMIModelManagerDialog> dialog = new HMIModelManagerDialog(db, prompter, parent, false);
        prompter.exec(dialog);
        delete dialog.data();
        return true;
    } catch (const std::exception& e) {
        report(prompter, parent, e);
        return false;
    }
}

std::optional<Dict> pick_panel_model(PanelModelDatabase& db, widgets::Prompter& prompter, QWidget* parent)
{
    try {
        QPointer<HMIModelManagerDialog> dialog = new HMIModelManagerDialog(db, prompter, parent, true);
        const int result = prompter.exec(dialog);
        std::optional<Dict> picked;
        // The dialog is tested first: once deleted with its parent it has no selected_model to
        // read. The record is copied out before the delete below.
        if (dialog && result == QDialog::Accepted)
            picked = dialog->selected_model;
        delete dialog.data();
        return picked;
    } catch (const std::exception& e) {
        report(prompter, parent, e);
        return std::nullopt;
    }
}

// After an error the caller gets an empty list, just as from an empty table; the user has been
// shown the message by then.
List list_panel_models(PanelModelDatabase& db, widgets::Prompter& prompter, QWidget* parent)
{
    try {
        return db.list_models();
    } catch (const std::exception& e) {
        report(prompter, parent, e);
        return List();
    }
}

}  // namespace hmi
