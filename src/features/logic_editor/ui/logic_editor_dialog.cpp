/*
 * Builds the Logic Editor window and runs its commands on the project's routine list held in the
 * window context. The constructor lays out the widgets, marks the commands whose context callbacks
 * are empty as not available, connects the buttons and fills the table. A table row number doubles
 * as an index into ctx_.logic_routines, so a command that changes the list has to refill the table
 * through _refresh. Routine editors and the sequence designer are reached through context
 * callbacks, while the data type and function block managers run modally from here. The scan rate
 * and the engine switch stay in their widgets until _save_and_close copies them.
 */
#include "features/logic_editor/ui/logic_editor_dialog.h"

#include "core/record.h"
#include "dialogs/not_available.h"
#include "dialogs/prompter.h"
#include "features/logic_editor/ui/function_block_dialogs.h"
#include "features/logic_editor/ui/logic_tables.h"
#include "features/logic_editor/ui/logic_udt_manager_dialog.h"
#include "project/logic_records.h"
#include "project/system_routines.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QSet>
#include <QSpinBox>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <memory>

namespace hmi {

using logic_editor::fill_id_name_table;
using logic_editor::id_cell_text;
using logic_editor::single_selected_row;

namespace {

// Bounds of the scan rate in milliseconds. They limit the spin box and also clamp the stored rate
// when the window opens.
constexpr int SCAN_MIN_MS = 10;
constexpr int SCAN_MAX_MS = 10000;

// The label of a system routine's role; none for an ordinary routine.
std::optional<QString> system_label(const Value& routine)
{
    const QString role = str(routine, u"system_role");
    for (const SystemRoutine& row : SYSTEM_ROUTINES) {
        // The comparison is exact, case included, and the first row with the role wins.
        if (role == QLatin1String(row.role))
            return QString::fromLatin1(row.label);
    }
    // No label means an ordinary routine: _refresh then looks at its Main flag instead, and
    // _delete lets it be deleted.
    return std::nullopt;
}

}  // namespace

// The two settings are read from ctx_, not from `context`, which has already been moved from. That
// works because ctx_ is declared before them in the class, and members are initialised in
// declaration order.
LogicEditorDialog::LogicEditorDialog(LogicWindowContext context, widgets::Prompter& prompter,
                                     const LogicWindowFactory& factory, QWidget* parent)
    : LogicEditorWindow(parent), ctx_(std::move(context)), prompter_(prompter), factory_(factory),
      scan_ms_(ctx_.scan_ms), logic_engine_enabled_(ctx_.logic_engine_enabled)
{
    setWindowTitle(QStringLiteral("Logic Editor"));
    setMinimumSize(560, 420);
    setStyleSheet(QStringLiteral("background:") + LOGIC_C_PANEL_BG + QStringLiteral("; color:#1e2d4a;"));
    auto* layout = new QVBoxLayout(this);

    auto* intro = new QLabel(QString::fromUtf16(
        u"Structured Text routines run inside Tornelo itself, reading/writing the same tags your screens use. One "
        u"routine must be marked Main \u2014 it runs every scan and can CALL the others. STARTUP runs once when the "
        u"Runtime launches, SHUTDOWN once when it exits."));
    intro->setWordWrap(true);
    intro->setStyleSheet(QStringLiteral("color:#6680aa; font-size:9pt;"));
    layout->addWidget(intro);

    chk_engine_ = new QCheckBox(QStringLiteral("Enable Logic Engine"));
    // Nothing listens to this box while the window is open. Its state is read in _save_and_close,
    // so leaving the window another way keeps the setting it was opened with.
    chk_engine_->setChecked(logic_engine_enabled_);
    chk_engine_->setToolTip(QStringLiteral(
        "Uncheck once a real PLC connection already runs this logic itself (e.g. after a Studio 5000 export) -- the "
        "HMI stops running its own copy on every scan, while widgets/screens keep reading and writing tags exactly "
        "as before. Routines and their Enabled flags are left untouched, so re-checking this picks up right where "
        "it left off."));
    layout->addWidget(chk_engine_);

    auto* settings = new QHBoxLayout;
    settings->addWidget(new QLabel(QStringLiteral("Scan rate (ms):")));
    spin_scan_ = new QSpinBox;
    spin_scan_->setRange(SCAN_MIN_MS, SCAN_MAX_MS);
    spin_scan_->setSingleStep(1);
    // The clamp runs in 64 bits before the narrowing to int, so a huge stored value cannot wrap. A
    // stored 50000 shows as 10000; scan_ms_ still holds 50000, so a later save sees a difference
    // and marks the project changed.
    spin_scan_->setValue(int(std::clamp<std::int64_t>(scan_ms_, SCAN_MIN_MS, SCAN_MAX_MS)));
    settings->addWidget(spin_scan_);
    settings->addStretch();
    auto* btn_types = new QPushButton(QStringLiteral("Data Types\u2026"));
    auto* btn_fbs = new QPushButton(QStringLiteral("Function Blocks\u2026"));
    btn_fbs->setToolTip(QStringLiteral(
        "Author your own reusable FUNCTION_BLOCK logic (VAR_INPUT/VAR_OUTPUT), then declare and call multiple "
        "independent instances of it from any routine, each with its own state and its own tag arguments per "
        "call."));
    auto* btn_seq = new QPushButton(QStringLiteral("Sequence Designer\u2026"));
    btn_seq->setToolTip(QString::fromUtf16(
        u"Build a step-sequence on a flowchart canvas and generate its ST into a routine here \u2014 same "
        u"Validate/Save gate as any other routine."));
    for (QPushButton* b : {btn_types, btn_fbs, btn_seq})
        settings->addWidget(b);
    layout->addLayout(settings);

    table_ = new QTableWidget(0, 4);
    table_->setHorizontalHeaderLabels(
        {QStringLiteral("ID"), QStringLiteral("Name"), QStringLiteral("Runs"), QStringLiteral("Enabled")});
    table_->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Stretch);
    table_->setStyleSheet(QStringLiteral("background:#ffffff; color:#1e2d4a;"));
    // The cells are only copies of the records: text typed into them would be lost at the next
    // _refresh. It also leaves the double-click free to open the routine editor.
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    layout->addWidget(table_, 1);

    auto* buttons = new QHBoxLayout;
    auto* btn_add = new QPushButton(QStringLiteral("+ Add Routine"));
    auto* btn_edit = new QPushButton(QStringLiteral("Edit\u2026"));
    auto* btn_delete = new QPushButton(QStringLiteral("Delete"));
    auto* btn_export = new QPushButton(QStringLiteral("Export\u2026"));
    btn_export->setToolTip(QStringLiteral(
        "Export the selected routine plus every tag it uses (full tag definitions), and any Function Blocks / Data "
        "Types it declares, to one .hmiroutine file ready to import into another project."));
    auto* btn_import = new QPushButton(QStringLiteral("Import\u2026"));
    btn_import->setToolTip(QStringLiteral(
        "Import a .hmiroutine file: adds the routine, creates any of its tags this project doesn't have yet, and "
        "flags tags that exist here with a different definition."));
    // The doubled ampersand shows as one; a single one would turn into a keyboard mnemonic.
    auto* btn_save = new QPushButton(QStringLiteral("Save && Close"));
    btn_save->setStyleSheet(QStringLiteral("QPushButton{background:") + LOGIC_C_ACCENT
                            + QStringLiteral(";color:white;padding:5px 16px;border-radius:4px;}"));
    for (QPushButton* b : {btn_add, btn_edit, btn_delete, btn_export, btn_import})
        buttons->addWidget(b);
    buttons->addStretch();
    buttons->addWidget(btn_save);
    layout->addLayout(buttons);

    // Without a routine editor, a new routine could never be saved or
    // discarded, so Add and Edit wait for it; the sequence designer likewise.
    if (!ctx_.open_routine_editor) {
        mark_not_available(btn_add);
        mark_not_available(btn_edit);
    }
    if (!ctx_.open_sequence_designer)
        mark_not_available(btn_seq);

    connect(btn_add, &QPushButton::clicked, this, &LogicEditorDialog::_add);
    connect(btn_edit, &QPushButton::clicked, this, &LogicEditorDialog::_edit);
    connect(btn_delete, &QPushButton::clicked, this, &LogicEditorDialog::_delete);
    connect(btn_export, &QPushButton::clicked, this, &LogicEditorDialog::_export_routine);
    connect(btn_import, &QPushButton::clicked, this, &LogicEditorDialog::_import_routine);
    connect(btn_types, &QPushButton::clicked, this, &LogicEditorDialog::_open_udt_manager);
    connect(btn_fbs, &QPushButton::clicked, this, &LogicEditorDialog::_open_fb_manager);
    connect(btn_seq, &QPushButton::clicked, this, &LogicEditorDialog::_open_sequence_designer);
    connect(btn_save, &QPushButton::clicked, this, &LogicEditorDialog::_save_and_close);
    // A double-click does not pass through the Edit button, so marking that button does not stop
    // it and the callback is tested here as well. _edit takes its row from the selection, not from
    // the clicked cell.
    connect(table_, &QTableWidget::cellDoubleClicked, this, [this] {
        if (ctx_.open_routine_editor)
            _edit();
    });
    _refresh();
}

// Rewrites the table in list order, so row i shows routine i. _edit and _delete index the list
// with the selected row and would hit the wrong routine if this were left out after a change of
// the list.
void LogicEditorDialog::_refresh()
{
    const List& routines = ctx_.logic_routines;
    table_->setRowCount(int(routines.size()));
    for (int i = 0; i < int(routines.size()); ++i) {
        const Value& r = routines.at(i);
        QString runs;
        // The system role goes before the Main flag, so a routine with a role shows the role's
        // label whatever its flag says. A routine with neither gets an empty cell.
        if (const std::optional<QString> label = system_label(r))
            runs = *label;
        else if (flag(r, u"is_main"))
            runs = QStringLiteral("Every scan (Main)");
        // The cells follow the header order: ID, Name, Runs, Enabled. A record without an enabled
        // field counts as enabled, as it does in the routine editor.
        const QStringList cells{id_cell_text(r, u"routine_id", i), str(r, u"name"), runs,
                                flag(r, u"enabled", true) ? QStringLiteral("Yes") : QStringLiteral("No")};
        for (int c = 0; c < cells.size(); ++c)
            table_->setItem(i, c, new QTableWidgetItem(cells.at(c)));
    }
    // "Once at Runtime launch" is wider than a default column: sized to its
    // texts once per fill, the column stays resizable by hand.
    table_->resizeColumnToContents(2);
}

std::optional<int> LogicEditorDialog::_selected_row() const
{
    return single_selected_row(table_);
}

// Opens the window's routine editor and returns to the list through a callback. The editor may
// outlive this dialog, so the callback holds a QPointer and does nothing once the dialog is gone.
void LogicEditorDialog::open_editor(const Dict& routine, bool is_new)
{
    QPointer<LogicEditorDialog> guard(this);
    ctx_.open_routine_editor(routine, is_new, [guard](bool saved) {
        if (!guard)
            return;
        // An unsaved close leaves changed_ as it was, so an earlier save stays recorded.
        if (saved)
            guard->changed_ = true;
        // Refilled after an unsaved close too, because a new routine that was never saved has then
        // left the list.
        guard->_refresh();
    });
}

void LogicEditorDialog::_add()
{
    // The method is public and can be called without the button, so it tests for the editor
    // itself. Without one, the appended record could not be completed.
    if (!ctx_.open_routine_editor)
        return;
    const Dict routine = new_routine_record(ctx_.logic_routines);
    // The record is listed before its editor opens, and changed_ is left alone: it is raised when
    // the editor reports a save, so adding and cancelling does not mark the project as edited.
    ctx_.logic_routines.append(Value(routine));
    _refresh();
    open_editor(routine, true);
}

void LogicEditorDialog::_edit()
{
    const std::optional<int> row = _selected_row();
    if (!row) {
        prompter_.information(this, QStringLiteral("Edit Routine"), QStringLiteral("Select exactly one routine to edit."));
        return;
    }
    const Value& r = ctx_.logic_routines.at(*row);
    // An entry that is not a dict has no fields to edit and is passed over without a message.
    if (r.is_dict() && ctx_.open_routine_editor)
        open_editor(r.as_dict(), false);
}

// Removes the selected routine after three gates, in this order: no system role, no open editor, a
// Yes from the user. The two refusals come first so that nobody confirms a delete that is then
// turned down. Without exactly one selected row it does nothing.
void LogicEditorDialog::_delete()
{
    const std::optional<int> row = _selected_row();
    if (!row)
        return;
    // Held by value, unlike the reference in _edit: the record is still read after remove_at, when
    // a reference into the list would no longer be valid.
    const Value r = ctx_.logic_routines.at(*row);
    const QString name = str(r, u"name");
    if (system_label(r)) {
        prompter_.information(this, QStringLiteral("Delete Routine"),
                              name + QStringLiteral(" is a default routine and can't be deleted. Leave it empty or "
                                                    "untick Enabled if you don't need it."));
        return;
    }
    // Its editor would go on saving into a record that is no longer listed.
    if (r.is_dict() && ctx_.routine_editor_open && ctx_.routine_editor_open(routine_key(r.as_dict()))) {
        prompter_.information(this, QStringLiteral("Delete Routine"),
                              QStringLiteral("The editor of ") + name
                                  + QStringLiteral(" is open. Close it first, then delete the routine."));
        return;
    }
    if (prompter_.question(this, QStringLiteral("Delete Routine"), QStringLiteral("Delete the selected routine?"),
                           QMessageBox::Yes | QMessageBox::No)
        != QMessageBox::Yes)
        return;
    // From here until _refresh the table still shows the old rows, so its row numbers do not match
    // the list.
    ctx_.logic_routines.remove_at(*row);
    // A ladder or sequence linked to it would otherwise write into the next
    // routine that takes the freed id.
    if (r.is_dict() && ctx_.unlink_removed_routine)
        ctx_.unlink_removed_routine(r.as_dict().get(u"routine_id"));
    changed_ = true;
    _refresh();
}

// Runs the data type manager modally. Its editing callback is filled in only when the factory can
// build a data type editor; left empty, it makes the manager mark Add and Edit as not available.
void LogicEditorDialog::_open_udt_manager()
{
    LogicUdtManagerDialog::EditUdt edit_udt;
    if (factory_.available(LogicWindowKind::UdtEditor)) {
        edit_udt = [this](const Dict& udt, QWidget* parent) {
            LogicWindowRequest request;
            request.kind = LogicWindowKind::UdtEditor;
            request.record = udt;
            request.context = ctx_;
            request.parent = parent;
            const std::unique_ptr<LogicWindow> editor(factory_.create(request));
            // A factory that returns no window counts as a cancelled edit, so the manager takes a
            // newly added type out of its list again.
            return editor && prompter_.exec(editor.get()) == QDialog::Accepted;
        };
    }
    auto* manager = new LogicUdtManagerDialog(ctx_.logic_udt_defs, prompter_, this, ctx_.udt_renamed, edit_udt);
    // The manager also has this dialog as its parent. Deleting it on return keeps finished
    // managers from piling up until the parent goes.
    const std::unique_ptr<LogicUdtManagerDialog> owned(manager);
    prompter_.exec(manager);
    // The manager reports renames but not other edits, so a visit marks the project as changed
    // even when nothing was touched.
    changed_ = true;
    // Only a carried-over rename can leave open routine editors with outdated names, so other
    // edits end here.
    if (!manager->renamed_any() || !ctx_.open_routine_editor_names)
        return;
    const QStringList names = ctx_.open_routine_editor_names();
    if (names.isEmpty())
        return;
    prompter_.warning(this, QStringLiteral("Routine Editors Open"),
                      QStringLiteral("These routine editors were open during the rename and still show the old "
                                     "names:\n\n    ")
                          + names.join(QStringLiteral("\n    "))
                          + QStringLiteral("\n\nClose them with Cancel and reopen them -- Save && Close would put "
                                           "the old names back."));
}

void LogicEditorDialog::_open_fb_manager()
{
    const std::unique_ptr<LogicFunctionBlockManagerDialog> manager(
        new LogicFunctionBlockManagerDialog(ctx_.logic_function_blocks, prompter_, this));
    prompter_.exec(manager.get());
    // Raised whatever the user did in there, since the manager is not asked whether it changed a
    // block.
    changed_ = true;
}

void LogicEditorDialog::_open_sequence_designer()
{
    if (!ctx_.open_sequence_designer)
        return;
    ctx_.open_sequence_designer();
    // The designer can generate a routine's text, so the table is refilled when the call returns.
    _refresh();
    changed_ = true;
}

// Takes over the two settings; the lists were edited in place and need no step here. Each widget
// is compared before its member is overwritten: opened at 100 and set to 250, 250 differs from
// 100, changed_ is raised, then scan_ms_ becomes 250. In the other order the values would be equal
// and the edit would go unnoticed.
void LogicEditorDialog::_save_and_close()
{
    if (spin_scan_->value() != scan_ms_)
        changed_ = true;
    scan_ms_ = spin_scan_->value();
    if (chk_engine_->isChecked() != logic_engine_enabled_)
        changed_ = true;
    logic_engine_enabled_ = chk_engine_->isChecked();
    accept();
}

}  // namespace hmi
