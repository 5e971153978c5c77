/*
 * Manages the list of sequences in a table: adding, opening and deleting them, and moving one to
 * or from a bundle file. The buttons act on sequences_, the list taken from the window context,
 * and find a record by its table row, so rows and list have to keep the same order. Each change to
 * the list is followed by changed_ and _refresh. Designers and tags are reached through the
 * context's callbacks, each tested before its call because a context may leave it empty.
 */
#include "features/sequence/ui/sequence_manager_dialog.h"

#include "core/pycompat.h"
#include "core/record.h"
#include "dialogs/prompter.h"
#include "dialogs/record_list_table.h"
#include "logic/bundles/bundle_envelope.h"
#include "logic/bundles/bundle_names.h"
#include "logic/bundles/routine_bundle.h"
#include "logic/bundles/sequence_bundle.h"
#include "logic/codegen/sequence_step_tags.h"
#include "logic/sequence/sequence_record.h"
#include "logic/sequence/step_tag_upkeep.h"
#include "project/list_ids.h"
#include "widgets/st/st_colors.h"

#include <QHBoxLayout>
#include <QPointer>
#include <QEvent>
#include <QPushButton>
#include <QSet>
#include <QTableWidget>
#include <QVBoxLayout>

namespace hmi {

namespace {

using namespace Qt::Literals::StringLiterals;
namespace seqb = bundles::sequence_bundle;
namespace seq = logic::sequence;
using bundles::quoted;

const QString BUNDLE_FILTER = u"HMI Sequence Bundle (*.hmiseq)"_s;

// The sequence segment the step's automatic tags carry.
QString step_tag_prefix(const Dict& sequence, const Value& step)
{
    return seq::step_tag_segment_of(Value(sequence), step);
}

}  // namespace

// Returns the routine whose key equals the sequence's linked_routine_id. No link and a link to a
// routine that is not in the list both give an empty Dict, so callers cannot tell the two apart.
Dict linked_routine(const Dict& sequence, const List& routines)
{
    const std::optional<std::int64_t> id = record_key(sequence, u"linked_routine_id");
    if (!id)
        return {};
    for (const Value& r : routines)
        if (r.is_dict() && routine_key(r.as_dict()) == id)
            return r.as_dict();
    return {};
}

// Lists the automatic step tags that may go with a deleted sequence. remaining must no longer hold
// that sequence, or its own names would all land in kept and the result would be empty. Tags it
// merely refers to are not listed.
QStringList deleted_sequence_tags(const Dict& sequence, const List& remaining)
{
    QSet<QString> kept;
    for (const Value& other : remaining) {
        if (!other.is_dict())
            continue;
        // A remaining sequence keeps a tag in two ways: by referring to it, and by having a step
        // whose automatic name is the same. The second counts even if nothing refers to that tag.
        for (const QString& name : seqb::referenced_tag_names(other.as_dict()))
            kept.insert(name);
        for (const Value& step : seq::steps_of(other))
            for (const QString& name :
                 logic::codegen::step_tag_names(step_tag_prefix(other.as_dict(), step), seq::step_tag_step_name(step)))
                kept.insert(name);
    }
    QStringList out;
    QSet<QString> seen;
    for (const Value& step : seq::steps_of(Value(sequence))) {
        for (const QString& name :
             logic::codegen::step_tag_names(step_tag_prefix(sequence, step), seq::step_tag_step_name(step))) {
            // If the steps give A, B, A, C and another sequence uses B, the result is A, C: kept
            // drops B, seen drops the second A, and the order of the steps stays.
            if (kept.contains(name) || seen.contains(name))
                continue;
            seen.insert(name);
            out << name;
        }
    }
    return out;
}

// context has been moved from when sequences_ is set, so it reads context_ instead; this needs
// context_ to be declared before sequences_ in the class.
SequenceManagerDialog::SequenceManagerDialog(LogicWindowContext context, widgets::Prompter& prompter,
                                             QWidget* parent)
    : LogicWindow(parent), context_(std::move(context)), sequences_(context_.sequences), prompter_(prompter)
{
    setWindowTitle(u"Sequence Designer \u2014 Sequences"_s);
    setMinimumSize(460, 360);
    setStyleSheet(widgets::st::panel_style());
    auto* root = new QVBoxLayout(this);
    _table = new QTableWidget(0, 3);
    _table->setHorizontalHeaderLabels({u"ID"_s, u"Name"_s, u"Steps"_s});
    _table->setColumnWidth(0, 50);
    _table->setColumnWidth(1, 250);
    _table->setColumnWidth(2, 70);
    _table->setStyleSheet(u"background:#ffffff; color:#1e2d4a;"_s);
    _table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    connect(_table, &QTableWidget::cellDoubleClicked, this, [this] { _edit(); });
    root->addWidget(_table, 1);

    auto* row = new QHBoxLayout;
    const auto add_button = [this, row](const QString& text, void (SequenceManagerDialog::*slot)()) {
        auto* b = new QPushButton(text);
        connect(b, &QPushButton::clicked, this, slot);
        row->addWidget(b);
    };
    add_button(u"+ Add Sequence"_s, &SequenceManagerDialog::_add);
    add_button(u"Edit\u2026"_s, &SequenceManagerDialog::_edit);
    add_button(u"Delete"_s, &SequenceManagerDialog::_delete);
    add_button(u"Export\u2026"_s, &SequenceManagerDialog::_export);
    add_button(u"Import\u2026"_s, &SequenceManagerDialog::_import);
    row->addStretch();
    auto* close = new QPushButton(u"Close"_s);
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
    row->addWidget(close);
    root->addLayout(row);
    _refresh();
}

// Compares the exact text, so Edit without its ellipsis gives null.
QPushButton* SequenceManagerDialog::button(const QString& text) const
{
    for (QPushButton* b : findChildren<QPushButton*>())
        if (b->text() == text)
            return b;
    return nullptr;
}

Dict SequenceManagerDialog::sequence_at(int row) const
{
    return bundles::record_of(sequences_.at(row));
}

void SequenceManagerDialog::_refresh()
{
    widgets::fill_id_name_count_rows(_table, sequences_, u"sequence_id", u"steps");
}

// Activation changes when the window gains or loses focus, so the rows are filled again on return
// from a designer. _table is tested because a widget can receive change events before its
// constructor has made the table.
void SequenceManagerDialog::changeEvent(QEvent* event)
{
    LogicWindow::changeEvent(event);
    if (event->type() == QEvent::ActivationChange && _table)
        _refresh();
}

std::optional<int> SequenceManagerDialog::_selected_row() const
{
    return widgets::single_selected_row(_table);
}

// The record joins the list and changed_ is set before the designer opens, so a new sequence stays
// even if the designer is closed without an edit. A next id of 3 offers the name Sequence3;
// cancelling adds nothing.
void SequenceManagerDialog::_add()
{
    const QString default_name = u"Sequence"_s + QString::number(seq::next_sequence_id(sequences_));
    const std::optional<QString> name =
        widgets::ask_new_name(prompter_, this, u"New Sequence"_s, u"Sequence name:"_s, default_name);
    if (!name)
        return;
    const Dict sequence = seq::new_sequence(sequences_, *name);
    sequences_.append(Value(sequence));
    changed_ = true;
    _refresh();
    _open_designer(sequence);
}

void SequenceManagerDialog::_edit()
{
    const std::optional<int> row = _selected_row();
    if (!row) {
        prompter_.information(this, u"Edit Sequence"_s, u"Select exactly one sequence to edit."_s);
        return;
    }
    _open_designer(sequence_at(*row));
}

void SequenceManagerDialog::_open_designer(const Dict& sequence)
{
    if (!context_.open_sequence_editor)
        return;
    // The editor may report back after this dialog is gone; the QPointer is then null and the
    // report is dropped. changed_ is only raised here, so a later report of false does not undo an
    // earlier change.
    const QPointer<SequenceManagerDialog> self(this);
    context_.open_sequence_editor(sequence, this, [self](bool designer_changed) {
        if (!self)
            return;
        if (designer_changed)
            self->changed_ = true;
        self->_refresh();
    });
}

void SequenceManagerDialog::_delete()
{
    const std::optional<int> row = _selected_row();
    if (!row)
        return;
    if (prompter_.question(this, u"Delete Sequence"_s, u"Delete the selected sequence?"_s,
                           QMessageBox::Yes | QMessageBox::No)
        != QMessageBox::Yes)
        return;
    // The record is fetched while the row is still valid. Closing the designers can refresh the
    // table, so the row number is not used afterwards.
    const Dict sequence = sequence_at(*row);
    // Its designer closes wherever it was opened, so nothing keeps editing
    // a sequence that is gone.
    if (context_.close_sequence_windows)
        context_.close_sequence_windows(record_key(sequence, u"sequence_id"));
    // Closing may have refreshed; remove the record itself.
    const qsizetype at = sequences_.index_of_object(Value(sequence));
    if (at >= 0)
        sequences_.remove_at(at);
    // Runs after the removal, since deleted_sequence_tags would otherwise find the sequence among
    // the remaining ones and keep its tags.
    const QStringList tags = deleted_sequence_tags(sequence, sequences_);
    if (!tags.isEmpty() && context_.remove_tags)
        context_.remove_tags(tags);
    changed_ = true;
    _refresh();
}

void SequenceManagerDialog::_export()
{
    const QString title = u"Export Sequence"_s;
    const std::optional<int> row = _selected_row();
    if (!row) {
        prompter_.information(this, title, u"Select exactly one sequence to export."_s);
        return;
    }
    const Dict sequence = sequence_at(*row);
    const QString suggested = (sequence.find(u"name") ? str(Value(sequence), u"name") : u"Sequence"_s) + u".hmiseq"_s;
    QString path = prompter_.get_save_file_name(this, title, suggested, BUNDLE_FILTER);
    if (path.isEmpty())
        return;
    // The test ignores case, so a path that already ends in the extension in capitals does not get
    // it twice.
    if (!path.endsWith(seqb::FILE_EXTENSION, Qt::CaseInsensitive))
        path += seqb::FILE_EXTENSION;
    const List tags = context_.tag_source ? context_.tag_source() : List();
    const Dict routine = linked_routine(sequence, context_.logic_routines);
    std::pair<QStringList, QStringList> written;
    try {
        written = seqb::export_sequence(sequence, tags, path, routine);
    } catch (const bundles::BundleWriteError& e) {
        prompter_.critical(this, title, u"Could not write file:\n"_s + e.message());
        return;
    } catch (const std::exception& e) {
        // Nothing may leave a button's slot; the user hears of it instead.
        prompter_.critical(this, title, u"Could not write file:\n"_s + QString::fromUtf8(e.what()));
        return;
    }
    // written.first holds the tags that went into the bundle, written.second the ones referenced
    // but not found. Missing tags do not fail the export; the message names them.
    QString text = u"Exported sequence "_s + quoted(str(Value(sequence), u"name")) + u" with "_s
                   + QString::number(written.first.size()) + u" associated tag(s)."_s;
    if (!written.second.isEmpty())
        text += u"\n\nWarning -- these referenced tag(s) no longer exist in this project and were NOT included:\n"_s
                + written.second.join(u", "_s);
    prompter_.information(this, title, text);
}

// Reads and checks everything first and changes the project only after the last refusal, so a
// cancelled dialog, an unreadable file, a taken name or a refused tag name leaves the list and the
// tags as they were.
void SequenceManagerDialog::_import()
{
    const QString title = u"Import Sequence"_s;
    const QString path = prompter_.get_open_file_name(this, title, QString(), BUNDLE_FILTER);
    if (path.isEmpty())
        return;
    std::pair<Dict, List> bundle;
    try {
        bundle = seqb::import_sequence(path);
    } catch (const bundles::BundleError& e) {
        prompter_.critical(this, title, e.message());
        return;
    } catch (const std::exception& e) {
        prompter_.critical(this, title, QString::fromUtf8(e.what()));
        return;
    }
    const QString bundle_name = str(Value(bundle.first), u"name");
    const QSet<QString> taken = bundles::record_names(sequences_);
    const QString suggestion = bundles::routine_bundle::unique_routine_name(bundle_name, sequences_);
    const std::optional<QString> typed = widgets::ask_new_name(
        prompter_, this, title,
        u"Name for the imported sequence (original: "_s + quoted(bundle_name) + u").\nTags named after "_s
            + quoted(bundle_name) + u" will be renamed to match:"_s,
        suggestion);
    if (!typed)
        return;
    const QString name = *typed;
    // The user may type over the suggestion, so the final name is compared with the existing ones.
    if (taken.contains(name)) {
        prompter_.critical(this, title, u"A sequence named "_s + quoted(name) + u" already exists."_s);
        return;
    }
    // From here on sequence and tags are the renamed ones: with the bundle name If and the typed
    // name Mix, the tag If.Start becomes Mix.Start. The later steps must not go back to bundle.
    auto [sequence, tags, renamed] = seqb::rename_sequence_tags(bundle.first, bundle.second, name);
    // The typed name is the new group of the tags named after the sequence
    // (If.Start): one no tag may have is refused before anything is made.
    if (const std::optional<QString> refusal = bundles::tag_name_refusal(tags)) {
        prompter_.critical(this, title, *refusal);
        return;
    }
    // The id stored in the bundle could clash with one in this project, so it is replaced before
    // the record is appended.
    sequence.set(u"sequence_id"_s, Value(lowest_free_id(sequences_, u"sequence_id")));
    QStringList created;
    if (!tags.empty() && context_.add_tags)
        created = context_.add_tags(tags);
    sequences_.append(Value(sequence));
    changed_ = true;
    _refresh();

    // Tags of the bundle that add_tags did not report as created are named in the message: A, B, C
    // with A and C created give B.
    const QSet<QString> created_set(created.begin(), created.end());
    QStringList unchanged;
    for (const QString& tag : bundles::tag_names(tags))
        if (!tag.isEmpty() && !created_set.contains(tag))
            unchanged << tag;
    QString text = u"Imported sequence "_s + quoted(name) + u" -- "_s + QString::number(created.size())
                   + u" new tag(s) created."_s;
    if (!renamed.empty())
        text += u"\n"_s + QString::number(renamed.size()) + u" tag(s) renamed from "_s + quoted(bundle_name)
                + u" to "_s + quoted(name) + u"."_s;
    if (!unchanged.isEmpty())
        text += u"\n\nNote -- these tag(s) already existed in this project and were left unchanged:\n"_s
                + unchanged.join(u", "_s);
    prompter_.information(this, title, text);
}

}  // namespace hmi
