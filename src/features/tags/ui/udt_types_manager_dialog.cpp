/*
 * Lists the project's data types and adds, edits or deletes them, with the member editor doing the
 * work on a single type. That editor writes straight into the shared record, so _edit judges the
 * result afterwards and restores a snapshot if the removal or rename check refuses it. Renames are
 * recorded in _book while the tags keep the type name they had, so looking up a type's tags goes
 * through _book.carried_name. Deleting, by contrast, changes the tags at once. Handlers that
 * continue after a nested dialog first test that this one still exists.
 */
#include "features/tags/ui/udt_types_manager_dialog.h"

#include "core/error_log.h"
#include "core/record.h"
#include "dialogs/prompter.h"
#include "logic/udt/udt_instances.h"
#include "logic/udt/udt_removal.h"
#include "logic/udt/udt_rename_logic.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace hmi::widgets {

namespace {

constexpr int COL_NAME = 0;
constexpr int COL_ELEMENTS = 1;
constexpr int COL_INSTANCES = 2;

// Finds a record by identity, not by name or content, so an equal copy does not match. Gives -1
// when the record is not in the list.
qsizetype index_of_record(const List& list, const Dict& record)
{
    for (qsizetype i = 0; i < list.size(); ++i)
        if (list[i].is_dict() && list[i].as_dict().same_object(record))
            return i;
    return -1;
}

}  // namespace

UdtTypesManagerDialog::UdtTypesManagerDialog(List udt_defs, List tags, QWidget* parent,
                                             ReferenceFinder find_references, Prompter& prompter,
                                             UdtTextEditorFactory text_editor)
    : QDialog(parent), _udt_defs(std::move(udt_defs)), _tags(std::move(tags)),
      _find_references(std::move(find_references)), _prompter(prompter), _text_editor(std::move(text_editor))
{
    setWindowTitle(QStringLiteral("UDT Types"));
    setMinimumSize(460, 360);
    setStyleSheet(QString::fromLatin1(UDT_DIALOG_STYLE));
    auto* layout = new QVBoxLayout(this);

    auto* hint = new QLabel(QStringLiteral("Structured data types. A tag created with one of these types gets one tag "
                                           "per element (e.g. Motor1.Speed). Also usable in Logic Editor routines."),
                            this);
    hint->setWordWrap(true);
    hint->setStyleSheet(QStringLiteral("color:#4a5d80;"));
    layout->addWidget(hint);

    _table = new QTableWidget(0, 3, this);
    _table->setHorizontalHeaderLabels(
        {QStringLiteral("Name"), QStringLiteral("Elements"), QStringLiteral("Tag Instances")});
    _table->horizontalHeader()->setSectionResizeMode(COL_NAME, QHeaderView::Stretch);
    _table->setSelectionBehavior(QAbstractItemView::SelectRows);
    _table->setSelectionMode(QAbstractItemView::SingleSelection);
    // Cells are for display only, which leaves the double click free to open the member editor.
    _table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    _table->setStyleSheet(QStringLiteral("background:#ffffff; color:#1e2d4a;"));
    connect(_table, &QTableWidget::cellDoubleClicked, this, [this] { _edit(); });
    layout->addWidget(_table, 1);

    auto* buttons = new QHBoxLayout();
    const auto button = [&](const QString& text, const char* style) {
        auto* b = new QPushButton(text, this);
        b->setStyleSheet(QString::fromLatin1(style));
        b->setAutoDefault(false);
        buttons->addWidget(b);
        return b;
    };
    btn_add = button(QStringLiteral("+ New Type"), UDT_BUTTON_STYLE);
    btn_edit = button(QStringLiteral("Edit…"), UDT_BUTTON_STYLE);
    btn_delete = button(QStringLiteral("Delete"), UDT_BUTTON_STYLE);
    buttons->addStretch();
    btn_close = button(QStringLiteral("Close"), UDT_OK_STYLE);
    layout->addLayout(buttons);

    // Every action may fail in a way the user should see; none may leave a
    // half-made change behind an exception.
    const auto guarded = [this](void (UdtTypesManagerDialog::*action)()) {
        // The action is captured by value because guarded has long returned when a click arrives.
        return [this, action] {
            try {
                (this->*action)();
            } catch (const std::exception& e) {
                get_logger(u"widgets.UdtTypesManagerDialog").error("%s", e.what());
                _prompter.warning(this, QStringLiteral("UDT Types"), QString::fromUtf8(e.what()));
            }
        };
    };
    connect(btn_add, &QPushButton::clicked, this, guarded(&UdtTypesManagerDialog::_add));
    connect(btn_edit, &QPushButton::clicked, this, guarded(&UdtTypesManagerDialog::_edit));
    connect(btn_delete, &QPushButton::clicked, this, guarded(&UdtTypesManagerDialog::_delete));
    connect(btn_close, &QPushButton::clicked, this, &QDialog::accept);

    _refresh();
}

// Finds the tags made from a type, given its present name. After Motor is renamed to Pump here,
// the tags still say Motor, so the book translates the name first. An empty answer means there is
// no name to look for, and the result is empty.
QStringList UdtTypesManagerDialog::instances_of(const QString& current_name) const
{
    const QString carried = _book.carried_name(current_name);
    return carried.isEmpty() ? QStringList() : logic::udt_instances(_tags, carried);
}

// Refills the table so that row i shows _udt_defs[i]. _edit and _delete use the row number as a
// list index, so sorting the table would make them act on the wrong type. With a name given, the
// row of that type is selected.
void UdtTypesManagerDialog::_refresh(const QString& select_name)
{
    _table->setRowCount(int(_udt_defs.size()));
    const logic::UdtRegistry registry = logic::parse_udt_registry(_udt_defs);
    for (int i = 0; i < int(_udt_defs.size()); ++i) {
        const QString name = str(_udt_defs[i], u"name");
        // A type whose source does not parse is missing from the registry; its row says so instead
        // of giving an element count.
        const logic::UdtDecl* decl = registry.find(name);
        const QString texts[3] = {name,
                                  decl ? QString::number(decl->members.size()) : QStringLiteral("syntax error"),
                                  QString::number(instances_of(name).size())};
        for (int c = 0; c < 3; ++c)
            _table->setItem(i, c, new QTableWidgetItem(texts[c]));
        if (!select_name.isEmpty() && name == select_name)
            _table->selectRow(i);
    }
}

std::optional<int> UdtTypesManagerDialog::_selected() const
{
    std::optional<int> out;
    for (const QModelIndex& i : _table->selectionModel()->selectedIndexes())
        if (!out || i.row() < *out)
            out = i.row();
    return out;
}

// Runs the member editor on a record and gives the element renames of an accepted save. No value
// means cancelled or destroyed, while an empty map means saved without renames, so callers must
// test for the value and not for emptiness.
std::optional<RenameMap> UdtTypesManagerDialog::run_member_editor(const Dict& record)
{
    QPointer<UdtMemberEditorDialog> editor = new UdtMemberEditorDialog(record, _udt_defs, _prompter, _text_editor, this);
    const int result = _prompter.exec(editor);
    // The editor is a child of this dialog and is destroyed with it, so a null pointer may mean
    // that this dialog is gone as well. No member is used on this path.
    if (!editor)
        return std::nullopt;
    // Copied before the editor that owns the map is deleted.
    RenameMap renames = editor->member_renames;
    delete editor.data();
    if (result != QDialog::Accepted)
        return std::nullopt;
    return renames;
}

// Creates a type with one BOOL element and opens it in the editor. The record joins the list
// beforehand, so a cancelled edit has to take it out again.
void UdtTypesManagerDialog::_add()
{
    const auto [id, name] = new_type_id_and_name(_udt_defs);
    logic::UdtMemberRow member;
    member.name = QStringLiteral("Member1");
    member.type = QStringLiteral("BOOL");
    Dict record{{QStringLiteral("udt_id"), id},
                {QStringLiteral("name"), name},
                {QStringLiteral("source"), logic::build_udt_source(name, {member})}};
    // In the list while it is edited, so the editor sees it among the types.
    _udt_defs.append(record);
    const QPointer<UdtTypesManagerDialog> alive(this);
    const bool accepted = run_member_editor(record).has_value();
    if (!alive)
        return;
    if (accepted) {
        // The name is read from the record because the user may have changed it in the editor.
        _refresh(str(record, u"name"));
        return;
    }
    // Looked up by identity instead of assuming the last place, which may have changed while the
    // editor was open.
    const qsizetype at = index_of_record(_udt_defs, record);
    if (at >= 0)
        _udt_defs.remove_at(at);
    _refresh();
}

// Edits the selected type, then checks what the finished edit would do to existing tags. Only when
// both checks agree are the edit and a change of type name booked; a refusal leaves the record as
// it was.
void UdtTypesManagerDialog::_edit()
{
    const std::optional<int> row = _selected();
    if (!row || *row >= _udt_defs.size() || !_udt_defs[*row].is_dict()) {
        _prompter.information(this, QStringLiteral("Edit Type"), QStringLiteral("Select a type to edit."));
        return;
    }
    Dict record = _udt_defs[*row].as_dict();
    const QString old_name = str(record, u"name");
    // The record is the very object in the list and the editor changes it in place, so a deep copy
    // is the only way back.
    const Dict snapshot = record.deep_copy();
    const QPointer<UdtTypesManagerDialog> alive(this);
    const std::optional<RenameMap> editor_renames = run_member_editor(record);
    if (!alive || !editor_renames)
        return;
    const QString new_name = str(record, u"name");
    // The rename check runs only if the removal check agreed, so the user sees one refusal at
    // most.
    if (!_removal_allowed(old_name, new_name, *editor_renames)
        || !_renames_allowed(old_name, new_name, *editor_renames)) {
        // The same object is emptied and refilled, because assigning the snapshot to the local
        // variable would leave the list holding the edited record. Clearing first also drops keys
        // the edit added.
        record.clear();
        record.update(snapshot.deep_copy());
        return;
    }
    // Compares contents, not identity, so a Save that altered nothing counts as no change.
    const bool changed = Value(record) != Value(snapshot);
    _book.record_edit(old_name, new_name, *editor_renames, changed);
    if (new_name != old_name)
        _rename_references(old_name, new_name);
    _refresh(new_name);
}

// Refuses an edit that would delete tags still referenced elsewhere. It runs after the editor has
// written the record, so _udt_defs already holds the new elements, but before anything is booked:
// the _after calls work out the renames as they would stand. Without a reference finder there is
// nothing to ask and the edit passes.
bool UdtTypesManagerDialog::_removal_allowed(const QString& old_name, const QString& new_name,
                                             const RenameMap& editor_renames)
{
    if (!_find_references)
        return true;
    // The tags are read as they will be once this edit's renames and the
    // earlier ones of this opening are carried over.
    const RenameMap renamed = new_name != old_name ? _book.renamed_after(old_name, new_name) : _book.renamed;
    const QStringList removed = logic::removed_instance_tags(
        _tags, _udt_defs, new_name, renamed, _book.member_renames_after(old_name, new_name, editor_renames));
    if (removed.isEmpty())
        return true;
    TagReferenceMap refs;
    try {
        refs = _find_references(removed);
    } catch (const std::exception& e) {
        // Not knowing whether a tag is referenced is no licence to delete it.
        _prompter.warning(this, QStringLiteral("Edit Type"), QString::fromUtf8(e.what()));
        return false;
    }
    // A tag counts as referenced when it appears as a key in the answer. Walking through removed
    // keeps the blocked names in that order and ignores any other key.
    QSet<QString> referenced;
    for (const auto& [name, texts] : refs)
        referenced.insert(name);
    QStringList blocked;
    for (const QString& name : removed)
        if (referenced.contains(name))
            blocked << name;
    if (blocked.isEmpty())
        return true;
    _prompter.warning(this, QStringLiteral("Edit Type"), removal_refusal_text(new_name, blocked, refs));
    return false;
}

// Submits the tag renames that the edit brings about to _rename_check, which refuses by throwing.
// Renaming element Speed to Rate, for instance, turns Motor1.Speed into Motor1.Rate. The message
// promises that the type is unchanged, and _edit makes that true by restoring the snapshot on
// false.
bool UdtTypesManagerDialog::_renames_allowed(const QString& old_name, const QString& new_name,
                                             const RenameMap& editor_renames)
{
    if (!_rename_check)
        return true;
    // Every element tag renamed once this edit's renames and the earlier
    // ones of this opening are carried over.
    const RenameMap renamed = new_name != old_name ? _book.renamed_after(old_name, new_name) : _book.renamed;
    const RenameMap elements = logic::renamed_instance_tags(
        _tags, _udt_defs, renamed, _book.member_renames_after(old_name, new_name, editor_renames));
    if (elements.empty())
        return true;
    try {
        _rename_check(elements);
    } catch (const std::exception& e) {
        get_logger(u"widgets.UdtTypesManagerDialog").error("Edit Type: %s", e.what());
        _prompter.warning(this, QStringLiteral("Edit Type"),
                          QString::fromUtf8(e.what())
                              + QStringLiteral("\nThe type \"%1\" is left as it was.").arg(old_name));
        return false;
    }
    return true;
}

// Books the new type name and carries it into the other types that use the old one. The tags are
// not touched here, which is why instances_of has to translate names.
void UdtTypesManagerDialog::_rename_references(const QString& old, const QString& new_name)
{
    _book.record_rename(old, new_name);
    logic::rename_type_in_udts(_udt_defs, old, new_name);
}

// Removes the selected type after a question that is given its instances. Their tags are not
// deleted: they lose the fields that tie them to the type and stay in the list.
void UdtTypesManagerDialog::_delete()
{
    const std::optional<int> row = _selected();
    if (!row || *row >= _udt_defs.size())
        return;
    const QString name = str(_udt_defs[*row], u"name");
    const QStringList instances = instances_of(name);
    const QPointer<UdtTypesManagerDialog> alive(this);
    if (_prompter.question(this, QStringLiteral("Delete Type"), delete_type_question(_udt_defs, name, instances),
                           QMessageBox::Yes | QMessageBox::No)
            != QMessageBox::Yes
        || !alive)
        return;
    _udt_defs.remove_at(*row);
    // The tags are matched by the name they carry, which is asked for before the book forgets the
    // type. The test for an empty name matters, as an empty one could match tags that have no
    // type.
    const QString carried = _book.carried_name(name);
    if (!carried.isEmpty())
        for (const Value& rec : _tags)
            if (rec.is_dict() && tag::udt_type(rec) == carried) {
                Dict d = rec.as_dict();
                d.remove(u"udt_type");
                d.remove(u"udt_instance");
                d.remove(u"udt_base_address");
            }
    _book.forget_edited(name);
    // Otherwise the type that moves up into the freed row could stay selected, and a second click
    // on Delete would ask about that one.
    _table->clearSelection();
    _refresh();
}

}  // namespace hmi::widgets
