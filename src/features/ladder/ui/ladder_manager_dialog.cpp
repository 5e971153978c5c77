/*
 * Runs a table of ladder routines whose buttons work directly on the project's shared list. A
 * handler takes the selected row or asks the user, changes the list, sets changed_ and refills the
 * table; new and edited routines then go to the designer opener supplied by the context. Bundle
 * and L5X imports read different files but meet in place_imported, which settles name, id and tags
 * before anything is stored. The generator form runs beside the list and hands over its result
 * when it finishes. Table rows serve as list indexes, so each change of the list here is followed
 * by _refresh.
 */
#include "features/ladder/ui/ladder_manager_dialog.h"

#include "core/pycompat.h"
#include "core/record.h"
#include "dialogs/not_available.h"
#include "dialogs/prompter.h"
#include "dialogs/record_list_table.h"
#include "features/ladder/core/ladder_exchange.h"
#include "features/ladder/ui/auto_output_ladder_dialog.h"
#include "features/ladder/ui/ladder_style.h"
#include "logic/bundles/bundle_envelope.h"
#include "logic/bundles/ladder_bundle.h"
#include "logic/ladder/auto_output.h"
#include "project/list_ids.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QPointer>
#include <QPushButton>
#include <QSet>
#include <QTableWidget>
#include <QVBoxLayout>

namespace hmi {

namespace {

using namespace Qt::Literals::StringLiterals;

const QString L5X_TOOLTIP =
    u"Imports an RLL (ladder) routine from a Studio 5000 .L5X file as a new Ladder Designer routine -- either a "
    "real Studio 5000 project export, or one made by this app's own \"Export to L5X\u2026\" button."_s;
const QString BUNDLE_FILTER = u"HMI Ladder Bundle (*.hmiladder)"_s;

QString quoted(const QString& text) { return u'"' + text + u'"'; }

// The fallback covers only a record without a name key; a name that is present but empty does not
// get it. Serves as the proposed file name on export and as the starting name on import.
QString name_or_ladder(const Dict& routine)
{
    const Value* name = routine.find(u"name");
    return name ? str(Value(routine), u"name") : u"Ladder"_s;
}

}  // namespace

// ladder_routines_ is taken from the member context_, because the parameter has already been moved
// from; this relies on context_ being declared first. The List refers to the project's own list,
// so appending to the member reaches the project.
LadderManagerDialog::LadderManagerDialog(LogicWindowContext context, widgets::Prompter& prompter, RllReader rll,
                                         QWidget* parent)
    : LogicWindow(parent),
      context_(std::move(context)),
      ladder_routines_(context_.ladder_routines),
      prompter_(prompter),
      rll_(std::move(rll))
{
    setWindowTitle(u"Ladder Designer \u2014 Routines"_s);
    setMinimumSize(460, 360);
    setStyleSheet(ladder_ui::panel_style());
    auto* root = new QVBoxLayout(this);
    _table = new QTableWidget(0, 3);
    _table->setHorizontalHeaderLabels({u"ID"_s, u"Name"_s, u"Rungs"_s});
    _table->setColumnWidth(0, 50);
    _table->setColumnWidth(1, 280);
    _table->setColumnWidth(2, 60);
    _table->setStyleSheet(u"background:#ffffff; color:#1e2d4a;"_s);
    // Cells are not editable in place, which leaves double-click free to open the designer and
    // keeps names from differing from their records.
    _table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // The clicked cell's row and column are ignored: _edit works from the selection, just as the
    // button does.
    connect(_table, &QTableWidget::cellDoubleClicked, this, [this] { _edit(); });
    root->addWidget(_table, 1);

    auto* row = new QHBoxLayout;
    const auto add_button = [this, row](const QString& text, void (LadderManagerDialog::*slot)()) {
        auto* b = new QPushButton(text);
        connect(b, &QPushButton::clicked, this, slot);
        row->addWidget(b);
        return b;
    };
    add_button(u"+ Add Ladder Routine"_s, &LadderManagerDialog::_add);
    add_button(u"\u2699 Auto-Generate Output Program\u2026"_s, &LadderManagerDialog::_auto_generate);
    add_button(u"Edit\u2026"_s, &LadderManagerDialog::_edit);
    add_button(u"Delete"_s, &LadderManagerDialog::_delete);
    add_button(u"Export\u2026"_s, &LadderManagerDialog::_export);
    add_button(u"Import\u2026"_s, &LadderManagerDialog::_import);
    QPushButton* l5x = add_button(u"Import from L5X\u2026"_s, &LadderManagerDialog::_import_l5x);
    l5x->setToolTip(L5X_TOOLTIP);
    // Both callables are needed, since an import first lists the file's routines and then reads
    // one. _import_l5x makes the same test for calls that do not come from the button.
    if (!rll_.list_rll_routines || !rll_.import_rll_routine)
        mark_not_available(l5x);
    row->addStretch();
    auto* close = new QPushButton(u"Close"_s);
    // accept() ends in done(), so leaving by this button also closes an open generator form.
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
    row->addWidget(close);
    root->addLayout(row);
    _refresh();
}

// Compares the whole label, symbols and ellipsis included: "Edit" finds nothing where "Edit…"
// does. Null when no button matches.
QPushButton* LadderManagerDialog::button(const QString& text) const
{
    for (QPushButton* b : findChildren<QPushButton*>())
        if (b->text() == text)
            return b;
    return nullptr;
}

// The row must be a valid index of the list. An entry that is not a record gives an empty Dict
// with no tie to the list.
Dict LadderManagerDialog::routine_at(int row) const
{
    const Value& v = ladder_routines_.at(row);
    return v.is_dict() ? v.as_dict() : Dict();
}

void LadderManagerDialog::_refresh()
{
    // The table does not follow the list by itself; without this call after a change, a row could
    // point at a different routine.
    widgets::fill_id_name_count_rows(_table, ladder_routines_, u"ladder_id", u"rungs");
}

// Callers take an empty result to mean that there is not exactly one selected row, and tell the
// user so.
std::optional<int> LadderManagerDialog::_selected_row() const
{
    return widgets::single_selected_row(_table);
}

void LadderManagerDialog::_add()
{
    // The id also makes the proposed name: with id 3 the prompt offers "Ladder3".
    const std::int64_t id = lowest_free_id(ladder_routines_, u"ladder_id");
    const QString default_name = u"Ladder"_s + QString::number(id);
    const std::optional<QString> name =
        widgets::ask_new_name(prompter_, this, u"New Ladder Routine"_s, u"Name:"_s, default_name);
    if (!name)
        return;
    const Dict routine{{u"ladder_id"_s, Value(id)},
                       {u"name"_s, Value(*name)},
                       {u"rungs"_s, Value(List())}};
    // Stored before the designer opens, and the designer edits this same record, so rungs drawn
    // there need no copying back. The routine stays in the list even if the designer is closed
    // without drawing anything.
    ladder_routines_.append(Value(routine));
    changed_ = true;
    _refresh();
    _open_designer(routine);
}

void LadderManagerDialog::_edit()
{
    const std::optional<int> row = _selected_row();
    if (!row) {
        prompter_.information(this, u"Edit Ladder Routine"_s, u"Select exactly one routine to edit."_s);
        return;
    }
    _open_designer(routine_at(*row));
}

void LadderManagerDialog::_open_designer(const Dict& routine)
{
    // Without an opener nothing happens here, but a routine just added by the caller remains in
    // the list.
    if (!context_.open_ladder_designer)
        return;
    // The callback runs when the designer closes, which may be after this window is gone; the
    // guarded pointer turns that case into a no-op.
    const QPointer<LadderManagerDialog> self(this);
    context_.open_ladder_designer(routine, this, [self](bool designer_changed) {
        if (!self)
            return;
        // Only ever raised, not assigned: a designer closed without edits must not erase a change
        // made earlier in this list.
        if (designer_changed)
            self->changed_ = true;
        self->_refresh();
    });
}

void LadderManagerDialog::_delete()
{
    const std::optional<int> row = _selected_row();
    if (!row) {
        prompter_.information(this, u"Delete Ladder Routine"_s, u"Select exactly one routine to delete."_s);
        return;
    }
    // The record is held from here on instead of its row number, which may no longer fit once the
    // question and the closing of windows are over.
    const Dict routine = routine_at(*row);
    if (prompter_.question(this, u"Delete Ladder Routine"_s,
                           ladder_delete_question(routine, context_.logic_routines)) != QMessageBox::Yes)
        return;
    // Its designer closes wherever it was opened, so nothing keeps editing
    // a routine that is gone.
    if (context_.close_ladder_windows)
        context_.close_ladder_windows(record_key(routine, u"ladder_id"));
    // Closing may have refreshed; remove the record itself.
    const qsizetype at = ladder_routines_.index_of_object(Value(routine));
    // Negative when the record has already left the list; there is then no index to remove.
    if (at >= 0)
        ladder_routines_.remove_at(at);
    changed_ = true;
    _refresh();
}

void LadderManagerDialog::_export()
{
    const std::optional<int> row = _selected_row();
    if (!row) {
        prompter_.information(this, u"Export Ladder Routine"_s, u"Select exactly one routine to export."_s);
        return;
    }
    const Dict routine = routine_at(*row);
    const QString chosen = prompter_.get_save_file_name(this, u"Export Ladder Routine"_s,
                                                        name_or_ladder(routine) + u".hmiladder"_s, BUNDLE_FILTER);
    if (chosen.isEmpty())
        return;
    const QString path = with_bundle_extension(chosen);
    // Without a tag source the export still runs, with an empty tag list.
    const List tags = context_.tag_source ? context_.tag_source() : List();
    std::pair<QStringList, QStringList> written;
    try {
        // Export reads the project and writes only the file, so changed_ stays as it was. The
        // bundle error is caught first to show its own message; the general handler takes the
        // remaining standard exceptions.
        written = bundles::ladder_bundle::export_routine(routine, tags, path);
    } catch (const bundles::BundleWriteError& e) {
        prompter_.critical(this, u"Export Ladder Routine"_s, u"Could not write file:\n"_s + e.message());
        return;
    } catch (const std::exception& e) {
        prompter_.critical(this, u"Export Ladder Routine"_s, u"Could not write file:\n"_s + QString::fromUtf8(e.what()));
        return;
    }
    prompter_.information(this, u"Export Ladder Routine"_s,
                          bundle_export_report(str(Value(routine), u"name"), written.first.size(), written.second));
}

// Last step of both imports. All refusals return before the record, the tags or the list are
// touched, so callers can simply stop on false; a new check belongs above the first set().
bool LadderManagerDialog::place_imported(Dict routine, const List& tags, const QString& title, QStringList& created,
                                         QString& final_name)
{
    const QString base = name_or_ladder(routine);
    QSet<QString> names;
    for (const Value& r : ladder_routines_)
        names.insert(str(r, u"name"));
    final_name = base;
    // The comparison is exact and case-sensitive: "Pump" and "pump" can stand side by side, and
    // only a true duplicate brings up the prompt.
    if (names.contains(base)) {
        const QString suggestion = imported_name_suggestion(base, names);
        const std::optional<QString> typed = prompter_.get_text(
            this, title,
            u"A routine named "_s + quoted(base) + u" already exists. Enter a name for the imported routine:"_s,
            suggestion);
        if (!typed)
            return false;
        const QString stripped = py_strip(*typed);
        // Blank input means the suggestion. With "Pump" taken, typing " Valve " gives "Valve",
        // while typing only spaces gives the suggested name.
        final_name = stripped.isEmpty() ? suggestion : stripped;
        // There is one attempt: a second clash ends the import instead of asking again.
        if (names.contains(final_name)) {
            prompter_.critical(this, title, u"A routine named "_s + quoted(final_name) + u" already exists."_s);
            return false;
        }
    }
    routine.set(u"name"_s, Value(final_name));
    // An id from the file is replaced in any case: it may already be in use here, and an L5X
    // record arrives with a null one.
    routine.set(u"ladder_id"_s, Value(lowest_free_id(ladder_routines_, u"ladder_id")));
    // Tags only once the name is settled: an abandoned import leaves none.
    created.clear();
    // Without add_tags the routine is still imported, and created stays empty for the report.
    if (!tags.empty() && context_.add_tags)
        created = context_.add_tags(tags);
    ladder_routines_.append(Value(routine));
    changed_ = true;
    _refresh();
    return true;
}

void LadderManagerDialog::_import()
{
    const QString path =
        prompter_.get_open_file_name(this, u"Import Ladder Routine"_s, QString(), BUNDLE_FILTER);
    if (path.isEmpty())
        return;
    std::pair<Dict, List> bundle;
    try {
        bundle = bundles::ladder_bundle::import_routine(path);
    } catch (const bundles::BundleError& e) {
        prompter_.critical(this, u"Import Ladder Routine"_s, e.message());
        return;
    } catch (const std::exception& e) {
        prompter_.critical(this, u"Import Ladder Routine"_s, QString::fromUtf8(e.what()));
        return;
    }
    // Splits the bundle's tag entries into records that can be merged and skipped ones, which go
    // no further than the closing report.
    const BundleTagEntries tags = bundle_tag_records(bundle.second);
    QStringList created;
    QString name;
    // No message is needed here: the user has either cancelled or already been told of the name
    // clash.
    if (!place_imported(bundle.first, tags.records, u"Import Ladder Routine"_s, created, name))
        return;
    prompter_.information(this, u"Import Ladder Routine"_s,
                          bundle_import_report(name, created, tags.records, tags.skipped));
}

void LadderManagerDialog::_import_l5x()
{
    if (!rll_.list_rll_routines || !rll_.import_rll_routine)
        return;
    const QString title = u"Import from L5X"_s;
    const QString path = prompter_.get_open_file_name(this, u"Import Ladder Routine from L5X"_s, QString(),
                                                      u"Studio 5000 Export (*.L5X *.l5x);;All Files (*)"_s);
    if (path.isEmpty())
        return;
    QStringList entries;
    try {
        entries = rll_.list_rll_routines(path);
    } catch (const std::exception& e) {
        prompter_.critical(this, title, QString::fromUtf8(e.what()));
        return;
    }
    // A readable file without ladder routines is not an exception, so it needs its own message;
    // the check also keeps front() below from running on an empty list.
    if (entries.isEmpty()) {
        prompter_.critical(this, title, quoted(path) + u" has no RLL (ladder) routine to import."_s);
        return;
    }
    // A single routine is taken without asking; the choice appears from two upwards.
    QString entry = entries.front();
    if (entries.size() > 1) {
        const std::optional<QString> picked = prompter_.get_item(
            this, title, u"This file has more than one ladder routine -- pick one to import:"_s, entries, 0, false);
        if (!picked)
            return;
        entry = *picked;
    }
    std::tuple<Dict, List, QStringList> imported;
    try {
        imported = rll_.import_rll_routine(path, entry);
    } catch (const std::exception& e) {
        prompter_.critical(this, title, QString::fromUtf8(e.what()));
        return;
    }
    const auto& [routine, tags, warnings] = imported;
    QStringList created;
    QString name;
    if (!place_imported(routine, bundle_tag_records(tags).records, title, created, name))
        return;
    prompter_.information(this, title,
                          l5x_import_report(name, list_of(Value(routine), u"rungs").size(), created.size(), warnings));
}

void LadderManagerDialog::done(int result)
{
    // reject() emits finished, whose handler runs at once through the direct connection.
    // _finish_auto_generate is therefore through, with a code other than Accepted, before this
    // window itself ends.
    if (AutoOutputLadderDialog* form = auto_output_dlg_.data())
        form->reject();
    LogicWindow::done(result);
}

AutoOutputLadderDialog* LadderManagerDialog::auto_output_dialog() const { return auto_output_dlg_.data(); }

void LadderManagerDialog::_auto_generate()
{
    // One form at a time: a second press brings the open one forward and leaves its inputs as they
    // are.
    if (auto_output_dlg_) {
        auto_output_dlg_->raise();
        auto_output_dlg_->activateWindow();
        return;
    }
    // Stays unset, giving a form without preloaded inputs, when there is not exactly one selected
    // row or the selected routine has no stored generator inputs, as with one drawn by hand.
    std::optional<Dict> existing;
    if (const std::optional<int> row = _selected_row()) {
        const Dict source = dict_of(Value(routine_at(*row)), u"auto_output_source");
        if (!source.empty())
            existing = source;
    }
    auto* dialog = new AutoOutputLadderDialog(
        context_.tag_source ? widgets::TagSource(context_.tag_source) : widgets::TagSource(List()), context_.add_tags,
        context_.logic_udt_defs, context_.sequences, context_.logic_routines, ladder_routines_, existing, prompter_,
        row_clipboard_, this);
    auto_output_dlg_ = dialog;
    // The handler gets the dialog by capture because it clears auto_output_dlg_ first. With this
    // as context object, the connection ends with the manager.
    connect(dialog, &QDialog::finished, this, [this, dialog](int code) { _finish_auto_generate(dialog, code); });
    dialog->show();
}

void LadderManagerDialog::_finish_auto_generate(AutoOutputLadderDialog* dialog, int result_code)
{
    // Cleared before the question and the designer below, so the closed form no longer counts as
    // open while they are showing.
    auto_output_dlg_ = nullptr;
    const std::optional<Dict> result = dialog ? dialog->result() : std::nullopt;
    // The form is still emitting finished at this point, so it is deleted later, from the event
    // loop; its result has been copied out above.
    if (dialog)
        dialog->deleteLater();
    if (result_code != QDialog::Accepted || !result || result->empty()) {
        emit auto_generate_finished();
        return;
    }
    const QString name = str(Value(*result), u"name");
    const List rungs = list_of(Value(*result), u"rungs");
    const Dict source = dict_of(Value(*result), u"auto_output_source");
    std::optional<Dict> found;
    // The name decides between overwriting and appending; with duplicate names the first in list
    // order is taken.
    for (const Value& r : ladder_routines_) {
        if (r.is_dict() && str(r, u"name") == name) {
            found = r.as_dict();
            break;
        }
    }
    if (!found) {
        // The generator's inputs are stored with the rungs: selecting this routine later preloads
        // the form, and generating it again overwrites without a question.
        const Dict routine{{u"ladder_id"_s, Value(lowest_free_id(ladder_routines_, u"ladder_id"))},
                           {u"name"_s, Value(name)},
                           {u"rungs"_s, Value(rungs)},
                           {u"auto_output_source"_s, Value(source)}};
        ladder_routines_.append(Value(routine));
        changed_ = true;
        _refresh();
        _open_designer(routine);
        emit auto_generate_finished();
        return;
    }
    Dict routine = *found;
    // Stored inputs mark a routine as generated, and it is replaced without asking. One without
    // them may hold hand-drawn rungs, so the user must confirm, with No as the default button.
    if (dict_of(Value(routine), u"auto_output_source").empty() &&
        prompter_.question(this, u"Auto-Generate Output Program"_s,
                           u"A routine named "_s + quoted(name) +
                               u" already exists and wasn't created by Auto-Generate Output Program.\n\n"
                               "Overwrite its rungs with the newly generated ones?"_s,
                           QMessageBox::Yes | QMessageBox::No, QMessageBox::No) != QMessageBox::Yes) {
        emit auto_generate_finished();
        return;
    }
    // Open designers and live views hold the routine's rung list itself: the
    // new rungs go into that list, and their canvases rebuild now (an
    // editing designer synchronises with it) rather than at the next edit.
    logic::ladder::install_output_program(routine, rungs, source);
    // Must follow the installation, since the windows rebuild from the rung list as it stands at
    // this moment. The key picks out the windows of this one routine.
    if (context_.refresh_ladder_windows)
        context_.refresh_ladder_windows(record_key(routine, u"ladder_id"));
    changed_ = true;
    _refresh();
    _open_designer(routine);
    // Comes last, so a listener finds the list, the table and changed_ already up to date.
    emit auto_generate_finished();
}

}  // namespace hmi
