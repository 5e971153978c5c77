// The designer's commands that carry its sequence elsewhere: the workbook,
// the Studio 5000 routine file, the PDF picture of the diagram and the
// Structured Text routine generated on demand.
#include "features/sequence/ui/sequence_designer_dialog.h"
#include "features/sequence/ui/sequence_exchange.h"
#include "features/sequence/ui/sequence_manager_dialog.h"
#include "features/sequence/ui/routine_picker.h"

#include "core/pycompat.h"
#include "core/record.h"
#include "dialogs/not_available.h"
#include "dialogs/prompter.h"
#include "logic/bundles/sequence_bundle.h"
#include "logic/codegen/known_tags.h"
#include "logic/codegen/sequence_codegen.h"
#include "logic/codegen/st_names.h"
#include "logic/editing/binding_leaves.h"
#include "logic/sequence/sequence_record.h"
#include "logic/st/parser.h"
#include "widgets/sequence/sequence_canvas.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPixmap>
#include <QPrinter>
#include <QPushButton>
#include <QSignalBlocker>

namespace hmi {

namespace {

using namespace Qt::Literals::StringLiterals;
namespace seq = logic::sequence;

// The text of an exception for a message box.
QString what_of(const std::exception& e)
{
    // The bytes of what() are read as UTF-8, so names with non-ASCII letters in a message stay
    // readable in the box.
    return QString::fromUtf8(e.what());
}

// An unset source counts as an empty list. Calling an empty std::function would throw
// std::bad_function_call, so the optional context callbacks go through here.
List list_from(const std::function<List()>& source)
{
    return source ? source() : List();
}

}  // namespace

// Converts pixels to points at 96 pixels and 72 points to the inch: a picture of 960 x 480 pixels
// gives a page of 720 x 360 points. The 96 has to match the printer resolution set in
// write_picture_pdf, or the picture no longer fills its page exactly.
QPageSize picture_page_size(const QPixmap& picture)
{
    return QPageSize(QSizeF(picture.width() / 96.0 * 72.0, picture.height() / 96.0 * 72.0), QPageSize::Point);
}

// Draws the picture on a single PDF page of its own size. The result is the error text for the
// user, and an empty string means the file was written; _print tests it that way.
QString write_picture_pdf(const QPixmap& picture, const QString& path)
{
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(path);
    // Replaces the resolution that HighResolution mode picked. At 96 dots to the inch one picture
    // pixel is one painter unit, so drawing at (0, 0) without scaling covers the page.
    printer.setResolution(96);
    printer.setPageSize(picture_page_size(picture));
    // With any margin the painter's origin would move in from the page corner and the far edges of
    // the picture would be cut off.
    printer.setPageMargins(QMarginsF(0, 0, 0, 0), QPageLayout::Point);
    QPainter painter;
    // A file that cannot be opened for writing: the painter does not begin.
    if (!painter.begin(&printer))
        return u"Could not write "_s + bundles::quoted(path) + u"."_s;
    painter.drawPixmap(0, 0, picture);
    // Ended by hand instead of by the destructor, because the destructor would discard the result
    // and a failure while finishing the file would pass as success.
    if (!painter.end())
        return u"Could not write "_s + bundles::quoted(path) + u"."_s;
    return QString();
}

void SequenceDesignerDialog::_wire_exchange_buttons()
{
    // Pairs each button with whether its exchange function is set. Generate ST is not in the table
    // because it needs no exchange function: _generate_st calls the code generator directly.
    const std::pair<QPushButton*, bool> buttons[] = {
        {_btn_import_excel, bool(_exchange.import_excel)},
        {_btn_export_excel, bool(_exchange.export_excel)},
        {_btn_export_l5x, bool(_exchange.export_l5x)},
    };
    for (const auto& [button, offered] : buttons)
        if (button && !offered)
            mark_not_available(button);
    // Connected even when the exchange is not offered; the slot itself returns at once in that
    // case. A button that was not built is null and is passed over, here and below.
    if (_btn_import_excel)
        connect(_btn_import_excel, &QPushButton::clicked, this, &SequenceDesignerDialog::_import_excel);
    if (_btn_export_excel)
        connect(_btn_export_excel, &QPushButton::clicked, this, &SequenceDesignerDialog::_export_excel);
    if (_btn_export_l5x)
        connect(_btn_export_l5x, &QPushButton::clicked, this, &SequenceDesignerDialog::_export_l5x);
    if (_btn_generate_st)
        connect(_btn_generate_st, &QPushButton::clicked, this, &SequenceDesignerDialog::_generate_st);
    // The selector comes alive only when the context can open another designer. The activated
    // signal fires on a user's choice, not when code fills the list or sets the index, so setting
    // up the selector cannot switch sequences.
    if (_combo_sequence && _context.open_sequence_editor) {
        _combo_sequence->setEnabled(true);
        _combo_sequence->setToolTip(u"Switch to a different sequence without leaving Sequence Designer."_s);
        connect(_combo_sequence, &QComboBox::activated, this, &SequenceDesignerDialog::_on_sequence_picked);
    }
}

void SequenceDesignerDialog::_on_sequence_picked(int index)
{
    // The entry names its sequence by id: the list may have changed since
    // the selector was filled (the manager adds and deletes meanwhile).
    bool has_id = false;
    // The id is stored as text in the item data. If it does not parse, has_id stays false and the
    // position in _sequences decides instead, after a range and type check.
    const qlonglong id = _combo_sequence ? _combo_sequence->itemData(index).toString().toLongLong(&has_id) : 0;
    std::optional<Dict> picked;
    if (has_id)
        picked = seq::find_sequence(_sequences, id);
    else if (index >= 0 && index < int(_sequences.size()) && _sequences.at(index).is_dict())
        picked = _sequences.at(index).as_dict();
    // Picking the sequence already shown does nothing; going on would end in closing this window.
    if (!picked || picked->same_object(_sequence))
        return;
    const Dict sequence_picked = *picked;
    // The picked sequence opens (or its open designer comes up) while this
    // one is still registered; this one then closes.
    if (_context.open_sequence_editor)
        _context.open_sequence_editor(sequence_picked, parentWidget(), {});
    accept();
}

// ---------------------------------------------------------------------------
// The workbook.

void SequenceDesignerDialog::_import_excel()
{
    if (!_exchange.import_excel)
        return;
    const QString title = u"Import from Excel"_s;
    const QString path =
        _prompter.get_open_file_name(this, u"Import Sequence from Excel"_s, QString(), u"Excel Files (*.xlsx)"_s);
    if (path.isEmpty())
        return;
    // An empty sequence has nothing to lose, so it is imported without asking. Any answer other
    // than Yes leaves the record as it is.
    if (!seq::steps_of(Value(_sequence)).empty()
        && _prompter.question(this, title,
                              u"This sequence already has steps. Importing will replace them. Continue?"_s,
                              QMessageBox::Yes | QMessageBox::No)
               != QMessageBox::Yes)
        return;
    // The workbook is read into a separate record first, so an import that throws leaves the open
    // sequence untouched.
    Dict imported;
    try {
        imported = _exchange.import_excel(path);
    } catch (const std::exception& e) {
        _prompter.critical(this, title, what_of(e));
        return;
    }
    // An empty name in the workbook keeps the present one. The start condition and the steps are
    // replaced in any case, even by empty lists.
    const QString name = str(Value(imported), u"name");
    if (!name.isEmpty())
        _sequence.set(u"name"_s, Value(name));
    _sequence.set(u"start_condition"_s, Value(list_of(Value(imported), u"start_condition")));
    const List steps = list_of(Value(imported), u"steps");
    _sequence.set(u"steps"_s, Value(steps));
    _sync_time_tags_from_steps(steps);
    // The name field and title follow the record, so the next keystroke in
    // the field does not write the old name back.
    {
        const QSignalBlocker b(_e_seq_name);
        _e_seq_name->setText(str(Value(_sequence), u"name"));
    }
    setWindowTitle(u"Sequence Designer \u2014 "_s + str(Value(_sequence), u"name"));
    _canvas->sequence = _sequence;
    _canvas->_rebuild_cards();
    // The step selected until now belonged to the replaced list, so an empty record takes its
    // place; otherwise the panel would go on editing a step that is no longer in the sequence.
    _on_step_selected(Dict());
    mark_changed();
    _prompter.information(this, title, u"Imported "_s + QString::number(steps.size()) + u" step(s)."_s);
}

void SequenceDesignerDialog::_export_excel()
{
    if (!_exchange.export_excel)
        return;
    const QString title = u"Export to Excel"_s;
    const QString proposed =
        (_sequence.find(u"name") ? str(Value(_sequence), u"name") : u"sequence"_s) + u".xlsx"_s;
    const QString path =
        _prompter.get_save_file_name(this, u"Export Sequence to Excel"_s, proposed, u"Excel Files (*.xlsx)"_s);
    if (path.isEmpty())
        return;
    try {
        _exchange.export_excel(_sequence, path);
    } catch (const std::exception& e) {
        _prompter.critical(this, title, u"Export failed: "_s + what_of(e));
        return;
    }
    _prompter.information(this, title, u"Exported to "_s + path);
}

// ---------------------------------------------------------------------------
// The Studio 5000 routine file.

void SequenceDesignerDialog::_export_l5x()
{
    const QString title = u"Export to L5X"_s;
    if (!_exchange.export_l5x)
        return;
    // This is the routine that _generate_st linked to the sequence. An empty record means there is
    // none, and the export ends before asking for a folder.
    const Dict routine = linked_routine(_sequence, _context.logic_routines);
    if (routine.empty()) {
        _prompter.information(this, title,
                              u"This sequence has no generated ST routine yet -- click \"Generate ST\u2026\" first."_s);
        return;
    }
    // Splits the tags in two: the included ones go into the exported project, the missing ones do
    // not stop the export and are reported as a warning afterwards.
    const bundles::TagSelection tags =
        bundles::sequence_bundle::resolve_sequence_tags(_sequence, list_from(_context.tag_source), routine);
    const QString name = str(Value(_sequence), u"name");
    const QString export_name = logic::codegen::sanitize_name(name.isEmpty() ? u"Sequence"_s : name);
    const QString folder =
        _prompter.get_existing_directory(this, u"Export Sequence to Studio 5000 -- choose a folder"_s);
    if (folder.isEmpty())
        return;
    // The routine goes as Main of its own small project; the project's own
    // record keeps its flag.
    Dict copy = bundles::shallow_copy(routine);
    copy.set(u"is_main"_s, Value(true));
    const Dict project{{u"tags"_s, Value(tags.included)},
                       {u"logic_routines"_s, Value(List{Value(copy)})},
                       {u"logic_function_blocks"_s, Value(list_from(_context.function_blocks))}};
    LogicExportResult result;
    try {
        result = _exchange.export_l5x(project, folder, export_name);
    } catch (const std::exception& e) {
        _prompter.critical(this, title, u"Export failed:\n"_s + what_of(e));
        return;
    }
    // All missing tags share one entry, so two warnings from the exporter and three missing tags
    // are shown as 3 warnings.
    QStringList warnings = result.warnings;
    if (!tags.missing.isEmpty())
        warnings << QString::number(tags.missing.size())
                        + u" tag(s) referenced by this sequence weren't found in the project's tag list (skipped): "_s
                        + tags.missing.join(u", "_s);
    if (warnings.isEmpty()) {
        _prompter.information(this, u"Export to L5X Complete"_s, u"Exported to:\n"_s + result.path);
        return;
    }
    QStringList lines;
    for (const QString& w : warnings)
        lines << u"\u2022 "_s + w;
    _prompter.warning(this, u"Export to L5X -- Completed with Warnings"_s,
                      u"Exported to:\n"_s + result.path + u"\n\n"_s + QString::number(warnings.size())
                          + u" warning(s) -- review before importing into Studio 5000:\n\n"_s + lines.join(u'\n'));
}

// ---------------------------------------------------------------------------
// The picture.

QPixmap SequenceDesignerDialog::_grab_at_full_zoom()
{
    // The view returns to its zoom however the grab ends.
    struct ZoomBack {
        widgets::SequenceCanvas* canvas;
        double zoom;
        ~ZoomBack() { canvas->set_zoom(zoom); }
    } back{_canvas, _canvas->_zoom};
    // The old zoom was stored in back just above, so it must be read before this call changes it.
    _canvas->set_zoom(1.0);
    // The returned picture is made before back is destroyed, so it shows the canvas at 100% even
    // though the zoom is restored on the way out.
    return _canvas->grab();
}

void SequenceDesignerDialog::_print()
{
    const QString title = u"Print Sequence"_s;
    const QString proposed = (_sequence.find(u"name") ? str(Value(_sequence), u"name") : u"Sequence"_s) + u".pdf"_s;
    QString path = _prompter.get_save_file_name(this, title, proposed, u"PDF Files (*.pdf)"_s);
    if (path.isEmpty())
        return;
    // The check ignores case: "Line.PDF" stays as typed, while "Line" becomes "Line.pdf".
    if (!path.toLower().endsWith(u".pdf"_s))
        path += u".pdf"_s;
    // Grabbed after the path is chosen, so a cancelled dialog never touches the zoom.
    const QPixmap picture = _grab_at_full_zoom();
    if (picture.isNull() || picture.width() == 0 || picture.height() == 0) {
        _prompter.warning(this, title, u"Nothing to print -- add at least one step first."_s);
        return;
    }
    const QString error = write_picture_pdf(picture, path);
    if (!error.isEmpty()) {
        _prompter.critical(this, title, error);
        return;
    }
    _prompter.information(this, title, u"Saved "_s + bundles::quoted(path) + u"."_s);
}

// ---------------------------------------------------------------------------
// Structured Text on demand.

void SequenceDesignerDialog::_generate_st()
{
    const QString title = u"Generate ST"_s;
    logic::codegen::GeneratedRoutine generated;
    // Generation comes before the routine is picked: a sequence that cannot be generated stops
    // here, with no question asked and no routine changed.
    try {
        generated = logic::codegen::generate_sequence_st(
            _sequence, logic::codegen::known_tags_from(list_from(_context.tag_source)));
    } catch (const logic::codegen::CodegenError& e) {
        _prompter.critical(this, title, what_of(e));
        return;
    }
    const std::optional<PickedRoutine> picked =
        pick_sequence_routine(_prompter, this, title, u"Write generated ST into:"_s, _sequence,
                              _context.logic_routines, _context.edit_main_call);
    if (!picked)
        return;
    Dict routine = picked->routine;
    // A new routine has no bindings to preserve and takes the generated source and bindings whole.
    // An existing one is synchronised instead, so that bindings the user has made can be kept.
    if (picked->created) {
        routine.set(u"source"_s, Value(generated.source));
        routine.set(u"var_bindings"_s, Value(generated.var_bindings));
    } else {
        try {
            logic::sync_routine_bindings(routine, generated.source, generated.var_bindings,
                                         _context.logic_udt_defs);
        } catch (const logic::ParseError& e) {
            // The user's bindings stay: the routine is left as it was.
            _prompter.critical(this, title, e.text());
            return;
        } catch (const std::exception& e) {
            _prompter.critical(this, title, what_of(e));
            return;
        }
    }
    // The link is written once the routine holds the new code, so a failed synchronisation leaves
    // the earlier link in place. _export_l5x later finds its routine through this link.
    _sequence.set(u"linked_routine_id"_s, routine.get(u"routine_id"));
    mark_changed();
    // Opened last, so the editor receives the routine with its new source and bindings already in
    // it.
    if (_context.open_routine_editor)
        _context.open_routine_editor(routine, false, {});
}

}  // namespace hmi
