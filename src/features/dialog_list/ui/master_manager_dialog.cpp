/*
 * Lists the master templates and edits the list through buttons, with row and list index being the
 * same number. Handlers that act on one master go through _selected_row, which demands exactly one
 * selected row, and those that change the list end up in _refresh. Editing a canvas does not
 * happen here: _edit leaves the master's id in `result` and closes the window. Assigning,
 * exporting, importing and clearing references are left to the callbacks in _options, each tested
 * before it is called.
 */
#include "features/dialog_list/ui/master_manager_dialog.h"

#include "core/error_log.h"
#include "core/record.h"
#include "dialogs/prompter.h"
#include "features/dialog_list/ui/list_style.h"
#include "project/list_ids.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include <exception>

namespace hmi {

namespace {

QString quoted(const QString& text)
{
    return QLatin1Char('"') + text + QLatin1Char('"');
}

}  // namespace

MasterManagerDialog::MasterManagerDialog(List masters, widgets::Prompter& prompter, MasterManagerOptions options,
                                         QWidget* parent)
    : QDialog(parent),
      _current_screen_has_master(options.current_screen_has_master),
      _masters(std::move(masters)),
      _prompter(prompter),
      _options(std::move(options))
{
    setWindowTitle(QStringLiteral("Master Templates"));
    setMinimumSize(420, 320);
    setStyleSheet(QStringLiteral("background:") + LIST_C_PANEL_BG + QStringLiteral("; color:#1e2d4a;"));

    auto* layout = new QVBoxLayout(this);
    _table = new QTableWidget(0, 2);
    _table->setHorizontalHeaderLabels({QStringLiteral("ID"), QStringLiteral("Name")});
    _table->setColumnWidth(0, 50);
    _table->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Stretch);
    _table->setStyleSheet(QStringLiteral("background:#ffffff; color:#1e2d4a;"));
    // Names cannot be changed in the table, so no itemChanged handler is needed and _refresh can
    // fill cells without blocking signals.
    _table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    _table->setSelectionBehavior(QAbstractItemView::SelectRows);
    layout->addWidget(_table, 1);

    auto* buttons = new QHBoxLayout;
    // Creates a button that runs a member function inside guarded. The connected lambda outlives
    // this constructor, so it captures by value; `what` is kept as a bare pointer and has to be a
    // string literal or something equally long-lived.
    const auto button = [&](const QString& text, void (MasterManagerDialog::*slot)(), const char* what) {
        auto* b = new QPushButton(text);
        connect(b, &QPushButton::clicked, this, [this, slot, what] { guarded(what, [&] { (this->*slot)(); }); });
        buttons->addWidget(b);
    };
    button(QStringLiteral("+ Add Master"), &MasterManagerDialog::_add, "Add Master");
    button(QStringLiteral("Edit\u2026"), &MasterManagerDialog::_edit, "Edit Master");
    button(QStringLiteral("Delete"), &MasterManagerDialog::_delete, "Delete Master");
    button(QStringLiteral("Export\u2026"), &MasterManagerDialog::_export, "Export Master");
    button(QStringLiteral("Import\u2026"), &MasterManagerDialog::_import, "Import Master");
    buttons->addStretch();
    auto* close = new QPushButton(QStringLiteral("Close"));
    close->setStyleSheet(QStringLiteral("background:") + LIST_C_ACCENT +
                         QStringLiteral("; color:white; padding:5px 16px; border-radius:4px;"));
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
    buttons->addWidget(close);
    layout->addLayout(buttons);

    connect(_table, &QTableWidget::cellDoubleClicked, this, [this] { guarded("Edit Master", [this] { _edit(); }); });
    _refresh();
}

void MasterManagerDialog::_refresh()
{
    _table->setRowCount(int(_masters.size()));
    for (int row = 0; row < int(_masters.size()); ++row) {
        const Value& m = _masters[row];
        const std::optional<std::int64_t> id = id_of(row);
        // A record without an id shows its 1-based position instead, so the first row shows 1.
        // This is for display only: id_of still returns nullopt for that row.
        _table->setItem(row, 0, new QTableWidgetItem(QString::number(id ? *id : row + 1)));
        _table->setItem(row, 1, new QTableWidgetItem(str(m, u"name")));
    }
}

// Keeps a missing `master_id` apart from a real number, so that callers don't act on an id the
// record never had. The row must be a valid index, as it is not checked here.
std::optional<std::int64_t> MasterManagerDialog::id_of(int row) const
{
    const Value& m = _masters[row];
    if (!m.is_dict() || !m.as_dict().contains(u"master_id"))
        return std::nullopt;
    return integer(m, u"master_id");
}

// Selecting a row selects both its cells, which selected_table_rows merges into one entry. No
// selection and several selected rows both give nullopt.
std::optional<int> MasterManagerDialog::_selected_row() const
{
    const QList<int> rows = selected_table_rows(_table);
    if (rows.size() != 1 || rows.first() >= int(_masters.size()))
        return std::nullopt;
    return rows.first();
}

// Adds the master first and only then offers to assign it to the current screen. Answering
// anything but Yes keeps the new master unassigned.
void MasterManagerDialog::_add()
{
    const std::int64_t id = lowest_free_id(_masters, u"master_id");
    const QString default_name = QStringLiteral("Master %1").arg(id);
    const std::optional<QString> typed =
        _prompter.get_text(this, QStringLiteral("New Master Template"), QStringLiteral("Name:"), default_name);
    if (!typed)
        return;
    QString name = typed->trimmed();
    // Cancelling the prompt has already returned above; confirming a blank name falls back to the
    // default, such as "Master 2" for id 2.
    if (name.isEmpty())
        name = default_name;
    _masters.append(Dict{{QStringLiteral("master_id"), id},
                         {QStringLiteral("name"), name},
                         {QStringLiteral("canvas"), Dict{{QStringLiteral("widgets"), List()}}}});
    changed = true;
    _refresh();

    // The offer is made only while the current screen has no master, so an existing assignment is
    // never replaced from here.
    if (_current_screen_has_master || !_options.assign_to_current_cb)
        return;
    const QString screen = _options.current_screen_name.isEmpty() ? QStringLiteral("the current screen")
                                                                   : quoted(_options.current_screen_name);
    const QString question = QStringLiteral("Assign ") + quoted(name) + QStringLiteral(" to ") + screen +
                             QStringLiteral(" now, so it is actually visible somewhere? (Change this anytime in "
                                            "Screen Settings' \"Master\" column.)");
    if (_prompter.question(this, QStringLiteral("New Master Template"), question) != QMessageBox::Yes)
        return;
    _options.assign_to_current_cb(id);
    // Remembered for the life of this window, so adding another master does not offer to replace
    // the one just assigned.
    _current_screen_has_master = true;
}

void MasterManagerDialog::_edit()
{
    const std::optional<int> row = _selected_row();
    if (!row) {
        _prompter.information(this, QStringLiteral("Edit Master"), QStringLiteral("Select exactly one master to edit."));
        return;
    }
    // The caller reads `result` after the window closes, so it is set before accept().
    result = id_of(*row);
    accept();
}

void MasterManagerDialog::_delete()
{
    const std::optional<int> row = _selected_row();
    if (!row)
        return;
    const QString text = QStringLiteral("Delete master ") + quoted(str(_masters[*row], u"name")) +
                         QStringLiteral("? Any screen currently assigned to it will show no master.");
    if (_prompter.question(this, QStringLiteral("Delete Master"), text) != QMessageBox::Yes)
        return;
    // The id has to be read before remove_at, because afterwards the same row holds the next
    // master or nothing. The hook then clears the screens naming this id, before _add can give it
    // to a new master.
    const std::optional<std::int64_t> id = id_of(*row);
    _masters.remove_at(*row);
    if (id && _options.master_deleted)
        _options.master_deleted(*id);
    changed = true;
    _refresh();
}

void MasterManagerDialog::_export()
{
    const std::optional<int> row = _selected_row();
    if (!row) {
        _prompter.information(this, QStringLiteral("Export Master"),
                              QStringLiteral("Select exactly one master to export."));
        return;
    }
    // The id may be nullopt for a record without one, and the callback has to cope with that.
    // Exporting leaves `changed` alone.
    if (_options.export_master_cb)
        _options.export_master_cb(id_of(*row));
}

void MasterManagerDialog::_import()
{
    if (!_options.import_master_cb)
        return;
    // The callback returns nothing that is used here. An imported master shows up after _refresh
    // only if it was added to the same list that _masters refers to.
    _options.import_master_cb();
    changed = true;
    _refresh();
}

}  // namespace hmi
