/*
 * Edits one data type's elements in a table, with _rows as the model behind the cells. Actions
 * that change rows first pull the cells into _rows with _collect, then change the vector and
 * rebuild the cells from it, so typed text survives an add, a removal or a move. The text route
 * works on a scratch record and parses the result back into rows. The project's record is written
 * at the end of _save, once the checks have passed, and in place, because a Dict refers to a
 * shared object. Row::orig travels with its row and is what member_renames is built from.
 */
#include "features/tags/ui/udt_member_editor_dialog.h"

#include "core/record.h"
#include "dialogs/not_available.h"
#include "dialogs/prompter.h"
#include "logic/st/parser.h"

#include <QComboBox>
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

#include <algorithm>

namespace hmi::widgets {

namespace {

constexpr int COL_NAME = 0;
constexpr int COL_TYPE = 1;
constexpr int COL_DIM = 2;
constexpr int COL_DESCRIPTION = 3;
// Limits what the spin box can show, not what a type may hold: a larger count read from the source
// is kept by _collect.
constexpr int MAX_DIM = 999;

const QString DIM_TOOLTIP = QStringLiteral("1 = single value; >1 = array of that many elements.");

QString quoted(const QString& s)
{
    return u'"' + s + u'"';
}

// Brings a count into the spin box's range: 0 shows as 1, 5000 as 999. _rebuild_table shows this
// value and _collect compares against it, so both must go on using the same function.
int shown_dim(std::int64_t dim)
{
    return int(std::clamp<std::int64_t>(dim, 1, MAX_DIM));
}

}  // namespace

UdtMemberEditorDialog::UdtMemberEditorDialog(Dict udt_def, List udt_defs, Prompter& prompter,
                                             UdtTextEditorFactory text_editor, QWidget* parent)
    : QDialog(parent), _udt_def(std::move(udt_def)), _udt_defs(std::move(udt_defs)), _prompter(prompter),
      _text_editor(std::move(text_editor))
{
    setWindowTitle(QStringLiteral("UDT — ") + str(_udt_def, u"name"));
    resize(640, 420);
    setStyleSheet(QString::fromLatin1(UDT_DIALOG_STYLE));
    auto* layout = new QVBoxLayout(this);

    auto* form = new QFormLayout();
    _e_name = new QLineEdit(str(_udt_def, u"name"), this);
    _e_name->setStyleSheet(QStringLiteral("background:#ffffff; border:1px solid #c8d0e0; padding:3px;"));
    form->addRow(QStringLiteral("Type Name:"), _e_name);
    layout->addLayout(form);

    _table = new QTableWidget(0, 4, this);
    _table->setHorizontalHeaderLabels(
        {QStringLiteral("Element"), QStringLiteral("Data Type"), QStringLiteral("Array Dim"), QStringLiteral("Description")});
    _table->horizontalHeader()->setSectionResizeMode(COL_NAME, QHeaderView::Interactive);
    _table->horizontalHeader()->setSectionResizeMode(COL_DESCRIPTION, QHeaderView::Stretch);
    _table->setColumnWidth(COL_NAME, 150);
    _table->setColumnWidth(COL_TYPE, 150);
    _table->setColumnWidth(COL_DIM, 80);
    _table->setSelectionBehavior(QAbstractItemView::SelectRows);
    _table->setSelectionMode(QAbstractItemView::SingleSelection);
    _table->setStyleSheet(QStringLiteral("background:#ffffff; color:#1e2d4a;"));
    layout->addWidget(_table, 1);

    auto* row_buttons = new QHBoxLayout();
    const auto button = [&](const QString& text, QHBoxLayout* into) {
        auto* b = new QPushButton(text, this);
        b->setStyleSheet(QString::fromLatin1(UDT_BUTTON_STYLE));
        // Qt makes a dialog's push buttons auto-default, so Enter in the name field could press
        // one of these. Save alone keeps that property and so answers Enter.
        b->setAutoDefault(false);
        into->addWidget(b);
        return b;
    };
    btn_add = button(QStringLiteral("+ Add Element"), row_buttons);
    btn_remove = button(QStringLiteral("Remove"), row_buttons);
    btn_up = button(QStringLiteral("Move Up"), row_buttons);
    btn_down = button(QStringLiteral("Move Down"), row_buttons);
    row_buttons->addStretch();
    btn_text = button(QStringLiteral("Edit as Text…"), row_buttons);
    btn_text->setToolTip(QStringLiteral("Open the IEC Structured Text source (TYPE … STRUCT … END_STRUCT)."));
    // The text editor comes with the Logic Editor.
    if (!_text_editor)
        mark_not_available(btn_text);
    layout->addLayout(row_buttons);

    _lbl_status = new QLabel(this);
    _lbl_status->setWordWrap(true);
    layout->addWidget(_lbl_status);

    auto* footer = new QHBoxLayout();
    footer->addStretch();
    btn_cancel = new QPushButton(QStringLiteral("Cancel"), this);
    btn_cancel->setAutoDefault(false);
    footer->addWidget(btn_cancel);
    btn_save = new QPushButton(QStringLiteral("Save"), this);
    btn_save->setStyleSheet(QString::fromLatin1(UDT_OK_STYLE));
    footer->addWidget(btn_save);
    layout->addLayout(footer);

    connect(btn_add, &QPushButton::clicked, this, &UdtMemberEditorDialog::_add_row);
    connect(btn_remove, &QPushButton::clicked, this, &UdtMemberEditorDialog::_remove_row);
    connect(btn_up, &QPushButton::clicked, this, [this] { _move_row(-1); });
    connect(btn_down, &QPushButton::clicked, this, [this] { _move_row(+1); });
    connect(btn_text, &QPushButton::clicked, this, &UdtMemberEditorDialog::_edit_as_text);
    connect(btn_cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(btn_save, &QPushButton::clicked, this, [this] { _save(); });

    // Loading comes last because it writes to the status label and fills the table, which must
    // exist by then.
    _load_from_source(str(_udt_def, u"source"));
    // Loading leaves orig empty, so it is set here, once, from the names as the dialog opened.
    // _original_names then stays fixed and lets _edit_as_text recognise these elements again. If
    // the saved source did not parse there are no rows, and no rename can be reported later.
    for (Row& r : _rows) {
        _original_names.insert(r.member.name);
        r.orig = r.member.name;
    }
}

// Replaces the rows with the elements parsed from the source, taking their descriptions from the
// record's own dictionary. A syntax error does not escape: the table is left empty and the status
// line says why. Rows come out with an empty orig, which the caller has to fill in.
void UdtMemberEditorDialog::_load_from_source(const QString& source)
{
    try {
        const logic::UdtDecl decl = logic::parse_udt(source);
        _rows.clear();
        for (logic::UdtMemberRow& m : logic::udt_rows(decl, dict_of(_udt_def, u"descriptions")))
            _rows.push_back(Row{std::move(m), QString()});
        _lbl_status->clear();
    } catch (const logic::ParseError& e) {
        _rows.clear();
        _error(QStringLiteral("The saved source has a syntax error (") + e.message()
               + QStringLiteral(") -- fix it with Edit as Text…, or add elements here to replace it."));
    }
    _rebuild_table();
}

// Lists the basic types in their fixed order, then the other data types sorted by name. The edited
// type is left out both as an object and by its saved name, so the list does not offer a type as
// its own element.
QStringList UdtMemberEditorDialog::_type_choices() const
{
    QStringList choices;
    for (const QLatin1StringView t : logic::MEMBER_SCALAR_TYPES)
        choices << QString(t);
    const QString own = str(_udt_def, u"name");
    QStringList others;
    for (const Value& def : _udt_defs) {
        if (def.is_dict() && def.as_dict().same_object(_udt_def))
            continue;
        const QString name = str(def, u"name");
        if (!name.isEmpty() && name != own)
            others << name;
    }
    std::sort(others.begin(), others.end());
    return choices + others;
}

// Drops the cells and makes new ones from _rows. Anything typed since the last _collect is lost,
// so callers that want to keep it collect first. The selection goes too, and callers set it again
// where they need it.
void UdtMemberEditorDialog::_rebuild_table()
{
    const QStringList choices = _type_choices();
    _table->setRowCount(0);
    _table->setRowCount(int(_rows.size()));
    for (int r = 0; r < int(_rows.size()); ++r) {
        const logic::UdtMemberRow& m = _rows[std::size_t(r)].member;
        _table->setItem(r, COL_NAME, new QTableWidgetItem(m.name));
        auto* type = new QComboBox(_table);
        // Must come before setCurrentText: an editable box shows any text, while a fixed one
        // ignores a type that is not among its choices, such as TON.
        type->setEditable(true);
        type->addItems(choices);
        type->setCurrentText(m.type);
        _table->setCellWidget(r, COL_TYPE, type);
        auto* dim = new QSpinBox(_table);
        // The range goes first, because a new QSpinBox stops at 99 and would cut a count of 500
        // down to that.
        dim->setRange(1, MAX_DIM);
        dim->setValue(shown_dim(m.dim));
        dim->setToolTip(DIM_TOOLTIP);
        _table->setCellWidget(r, COL_DIM, dim);
        _table->setItem(r, COL_DESCRIPTION, new QTableWidgetItem(m.description));
    }
}

// Reads the cells back into _rows, matching them by position, so table and vector must be in the
// same order when this runs. Each row starts as a copy of the old one, which carries over orig and
// a count the spin box cannot show.
void UdtMemberEditorDialog::_collect()
{
    std::vector<Row> rows;
    for (int r = 0; r < _table->rowCount(); ++r) {
        Row row = r < int(_rows.size()) ? _rows[std::size_t(r)] : Row();
        const QTableWidgetItem* name = _table->item(r, COL_NAME);
        row.member.name = name ? name->text().trimmed() : QString();
        const auto* type = qobject_cast<QComboBox*>(_table->cellWidget(r, COL_TYPE));
        row.member.type = type ? type->currentText().trimmed() : QString();
        const auto* dim = qobject_cast<QSpinBox*>(_table->cellWidget(r, COL_DIM));
        // The spin box holds 1 to 999: a count it shows clamped stays what it
        // was until someone changes it.
        const int shown = dim ? dim->value() : 1;
        // A count of 5000 shows as 999; left alone, 999 equals shown_dim(5000) and 5000 stays. Set
        // to 10, it differs and 10 is stored.
        if (r >= int(_rows.size()) || shown != shown_dim(row.member.dim))
            row.member.dim = shown;
        const QTableWidgetItem* description = _table->item(r, COL_DESCRIPTION);
        row.member.description = description ? description->text().trimmed() : QString();
        rows.push_back(std::move(row));
    }
    _rows = std::move(rows);
}

// Gives the topmost selected row, or nothing when no row is selected. The selection model reports
// one index per cell, hence the search for the smallest row.
std::optional<int> UdtMemberEditorDialog::_selected() const
{
    std::optional<int> out;
    for (const QModelIndex& i : _table->selectionModel()->selectedIndexes())
        if (!out || i.row() < *out)
            out = i.row();
    return out;
}

// Appends a BOOL element with a free name and opens that name for editing. Its orig stays empty,
// so renaming it later is not reported as a rename.
void UdtMemberEditorDialog::_add_row()
{
    _collect();
    QSet<QString> used;
    for (const Row& r : _rows)
        used.insert(r.member.name.toUpper());
    // Numbering starts at the row count plus one and skips names in use: with Member1 and Member3
    // present, n starts at 3, is taken, and the new element becomes Member4. Upper case is
    // compared because _save treats names differing only in case as duplicates.
    std::size_t n = _rows.size() + 1;
    while (used.contains(QStringLiteral("MEMBER%1").arg(n)))
        ++n;
    Row row;
    row.member.name = QStringLiteral("Member%1").arg(n);
    row.member.type = QStringLiteral("BOOL");
    _rows.push_back(row);
    _rebuild_table();
    const int last = int(_rows.size()) - 1;
    _table->selectRow(last);
    _table->setCurrentCell(last, COL_NAME);
    _table->editItem(_table->item(last, COL_NAME));
}

void UdtMemberEditorDialog::_remove_row()
{
    const std::optional<int> at = _selected();
    if (!at)
        return;
    _collect();
    _rows.erase(_rows.begin() + *at);
    _rebuild_table();
    _table->clearSelection();
}

// Swaps the row with its neighbour, delta being -1 for up and +1 for down; at either end nothing
// happens. Whole rows are swapped, so orig moves along and a new order is not mistaken for a
// rename. The moved row is selected again so that repeated clicks carry it further.
void UdtMemberEditorDialog::_move_row(int delta)
{
    const std::optional<int> at = _selected();
    if (!at)
        return;
    const int target = *at + delta;
    if (target < 0 || target >= _table->rowCount())
        return;
    _collect();
    std::swap(_rows[std::size_t(*at)], _rows[std::size_t(target)]);
    _rebuild_table();
    _table->selectRow(target);
}

// Hands the rows to the text editor as source in a scratch record, so a cancelled edit changes
// neither the rows nor the project's record. An accepted one replaces the rows and the name field,
// still unsaved.
void UdtMemberEditorDialog::_edit_as_text()
{
    if (!_text_editor)
        return;
    _collect();
    QString name = _e_name->text().trimmed();
    if (name.isEmpty())
        name = _udt_def.contains(u"name") ? str(_udt_def, u"name") : QStringLiteral("Type1");
    std::vector<logic::UdtMemberRow> members;
    for (const Row& r : _rows)
        members.push_back(r.member);
    // With no rows the saved source is passed on as it is, so a source that failed to parse can be
    // repaired as text.
    Dict scratch{{QStringLiteral("name"), name},
                 {QStringLiteral("source"), members.empty() ? str(_udt_def, u"source")
                                                            : logic::build_udt_source(name, members)}};
    // The editor runs its own event loop, during which this dialog may be destroyed. The pointer
    // is tested before any member is used again.
    const QPointer<UdtMemberEditorDialog> alive(this);
    QPointer<QDialog> editor = _text_editor(scratch, this);
    if (!editor)
        return;
    const int result = _prompter.exec(editor);
    delete editor.data();
    if (!alive || result != QDialog::Accepted)
        return;
    _e_name->setText(scratch.contains(u"name") ? str(scratch, u"name") : name);
    _load_from_source(str(scratch, u"source"));
    // Text carries no link to the old rows, so elements are matched by exact name. Speed changed
    // to Rate in the text gets an empty orig and counts as a new element, not as a rename.
    for (Row& r : _rows)
        r.orig = _original_names.contains(r.member.name) ? r.member.name : QString();
}

void UdtMemberEditorDialog::_error(const QString& msg)
{
    _lbl_status->setStyleSheet(QStringLiteral("color:#c53030; font-weight:bold;"));
    _lbl_status->setText(msg);
}

// Checks the table in steps and stops at the first failure, which is shown in the status line
// while the dialog stays open. The record is untouched until the last check has passed.
bool UdtMemberEditorDialog::_save()
{
    _collect();
    const QString type_name = _e_name->text().trimmed();
    if (!logic::is_valid_udt_name(type_name)) {
        _error(quoted(type_name)
               + QStringLiteral(" is not a valid type name (letters, digits, _ ; must not start with a digit or be a "
                                "reserved word)."));
        return false;
    }
    // Names are compared without regard to case. The edited record is skipped by identity, so
    // changing Motor to MOTOR does not clash with itself.
    for (const Value& def : _udt_defs) {
        if (def.is_dict() && def.as_dict().same_object(_udt_def))
            continue;
        const QString other = str(def, u"name");
        if (other.toLower() == type_name.toLower()) {
            _error(QStringLiteral("Another data type is already named ") + quoted(other) + u'.');
            return false;
        }
    }
    if (_rows.empty()) {
        _error(QStringLiteral("Add at least one element."));
        return false;
    }
    QSet<QString> seen;
    std::vector<logic::UdtMemberRow> members;
    for (const Row& r : _rows) {
        const QString& name = r.member.name;
        if (!logic::is_valid_udt_name(name)) {
            _error(quoted(name) + QStringLiteral(" is not a valid element name."));
            return false;
        }
        if (seen.contains(name.toUpper())) {
            _error(QStringLiteral("Element ") + quoted(name) + QStringLiteral(" is listed twice."));
            return false;
        }
        seen.insert(name.toUpper());
        if (r.member.type.isEmpty()) {
            _error(QStringLiteral("Element ") + quoted(name) + QStringLiteral(" has no data type."));
            return false;
        }
        members.push_back(r.member);
    }
    // The type cell takes free text, so the generated source is parsed once more to catch a type
    // that is not valid syntax.
    const QString source = logic::build_udt_source(type_name, members);
    try {
        logic::parse_udt(source);
    } catch (const logic::ParseError& e) {
        _error(QStringLiteral("Invalid definition: ") + e.message());
        return false;
    }
    // Builds the list as it would be after saving: the other types plus the new source in place of
    // the edited record. Expanding the type against the old record would test the old elements.
    List candidate;
    for (const Value& def : _udt_defs)
        if (!(def.is_dict() && def.as_dict().same_object(_udt_def)))
            candidate.append(def);
    candidate.append(Dict{{QStringLiteral("source"), source}});
    logic::UdtExpansion expansion;
    try {
        expansion = logic::expand_udt_members(type_name, logic::parse_udt_registry(candidate));
    } catch (const logic::UdtTypeError& e) {
        _error(e.message());
        return false;
    }
    // Elements that cannot become tags are a question, not an error. At most 20 are listed, to
    // keep the message box a usable size.
    if (!expansion.skipped.isEmpty()) {
        const QPointer<UdtMemberEditorDialog> alive(this);
        const auto answer = _prompter.question(
            this, QStringLiteral("Not a Tag Type"),
            QStringLiteral("These elements use a type that isn't a basic type or a project UDT (e.g. a TON timer, "
                           "usable only in Logic Editor routines), so they won't become HMI tags:\n\n")
                + expansion.skipped.mid(0, 20).join(u'\n') + QStringLiteral("\n\nSave anyway?"),
            QMessageBox::Yes | QMessageBox::No);
        if (!alive || answer != QMessageBox::Yes)
            return false;
    }
    _udt_def.set(QStringLiteral("name"), type_name);
    _udt_def.set(QStringLiteral("source"), source);
    // The dictionary is built anew from the rows, so descriptions under removed or former element
    // names do not linger.
    Dict descriptions;
    for (const Row& r : _rows)
        if (!r.member.description.isEmpty())
            descriptions.set(r.member.name, r.member.description);
    _udt_def.set(QStringLiteral("descriptions"), descriptions);
    // Speed renamed to Rate gives the pair (Speed, Rate); swapping the names A and B gives (A, B)
    // and (B, A). Added and unchanged elements give no pair. The map is filled before accept,
    // since the caller reads it once the dialog has closed.
    member_renames.clear();
    for (const Row& r : _rows)
        if (!r.orig.isEmpty() && r.orig != r.member.name)
            member_renames.emplace_back(r.orig, r.member.name);
    accept();
    return true;
}

}  // namespace hmi::widgets
