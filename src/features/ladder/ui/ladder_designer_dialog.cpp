/*
 * Shows one ladder routine around a LadderCanvas, either for editing or as a live view;
 * read_only_, fixed at construction, picks the form. While editing, the canvas's changed signal
 * and a new name lead to _sync_generated_st, which runs LadderSync, shows its outcome in the
 * status label and notes in changed_ whether it wrote. The live form has zoom controls instead,
 * and refresh_live hands it the current values. Both forms can show the generated ST, while AI
 * assistance and L5X export depend on optional services and are marked unavailable without them.
 */
#include "features/ladder/ui/ladder_designer_dialog.h"

#include "core/pycompat.h"
#include "core/record.h"
#include "dialogs/not_available.h"
#include "dialogs/prompter.h"
#include "features/ladder/core/ladder_sync.h"
#include "features/ladder/ui/ladder_style.h"
#include "kit/logic_services.h"
#include "kit/services.h"
#include "logic/bundles/ladder_bundle.h"
#include "logic/codegen/st_names.h"
#include "widgets/ladder/ladder_canvas.h"
#include "widgets/ladder/ladder_palette.h"

#include <QDialog>
#include <QFont>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QShortcut>
#include <QSplitter>
#include <QVBoxLayout>

namespace hmi {

namespace {

using namespace Qt::Literals::StringLiterals;

const QString EXPORT_L5X_TOOLTIP =
    u"Exports this ladder routine (as real Studio 5000 RLL, not its ST shadow) plus every tag it depends on as a "
    "single Studio 5000 Routine (.L5X) -- import it via right-click a Program's Routines folder in the Controller "
    "Organizer -> Import Routine\u2026, merging it into an existing program without touching anything else "
    "already there."_s;

QString zoom_caption(double z)
{
    // Rounding must come before the cast: 1.15 * 100.0 is 114.99999999999999 in doubles, which
    // gives "115%" here but would be cut to "114%" by the cast alone.
    return QString::number(std::int64_t(round_half_even(z * 100.0))) + u'%';
}

}  // namespace

LadderDesignerDialog::LadderDesignerDialog(Dict routine, List logic_routines, List logic_udt_defs,
                                           widgets::Prompter& prompter, Options options, QWidget* parent)
    : LogicWindow(parent),
      routine_(std::move(routine)),
      logic_routines_(std::move(logic_routines)),
      logic_udt_defs_(std::move(logic_udt_defs)),
      prompter_(prompter),
      read_only_(options.read_only),
      tag_source_(options.tag_source),
      services_(options.services),
      live_tag_table_(options.live_tag_table)
{
    // Built in the live form too, because _view_generated_st reads from it there although nothing
    // is synced.
    sync_ = std::make_unique<LadderSync>(routine_, logic_routines_, logic_udt_defs_, options.tag_source,
                                         options.edit_main_call);
    const QString name = str(Value(routine_), u"name");
    setWindowTitle((read_only_ ? u"Ladder Designer (Live) \u2014 "_s : u"Ladder Designer \u2014 "_s) + name);
    setWindowFlags(windowFlags() | Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint);
    resize(960, 620);
    setStyleSheet(ladder_ui::panel_style());

    auto* root = new QVBoxLayout(this);
    auto* header = new QHBoxLayout;
    header->addWidget(new QLabel(u"Name:"_s));
    _name_edit = new QLineEdit(name);
    _name_edit->setReadOnly(read_only_);
    // editingFinished also fires when the field loses focus without an edit; _on_name_changed
    // returns early when the name is unchanged.
    connect(_name_edit, &QLineEdit::editingFinished, this, &LadderDesignerDialog::_on_name_changed);
    header->addWidget(_name_edit);
    header->addStretch();
    root->addLayout(header);

    if (!read_only_)
        root->addWidget(new widgets::ladder::LadderPalette());

    // Without a tag source the canvas gets an empty list rather than an empty callable.
    widgets::TagSource canvas_tags = List();
    if (options.tag_source)
        canvas_tags = options.tag_source;
    _canvas = new widgets::ladder::LadderCanvas(routine_, prompter_, canvas_tags, options.add_tags, read_only_,
                                                options.live_tag_value, options.find_tag_references,
                                                options.jump_to_tag_reference);

    if (!read_only_) {
        connect(_canvas, &widgets::ladder::LadderCanvas::changed, this, &LadderDesignerDialog::_sync_generated_st);
        connect(_canvas, &widgets::ladder::LadderCanvas::drop_hint, this, &LadderDesignerDialog::_show_drop_hint);
        ai_btn_ = new QPushButton(u"AI Assist"_s);
        ai_btn_->setCheckable(true);
        ai_btn_->setToolTip(u"Describe the logic in plain English and the AI draws the rungs."_s);
        header->addWidget(ai_btn_);
        splitter_ = new QSplitter(Qt::Horizontal);
        splitter_->addWidget(_canvas);
        // services_ may be null, and a present one may still lack AiPanels; both cases end in the
        // placeholder pane.
        AiPanels* panels = services_ ? services_->find<AiPanels>() : nullptr;
        if (panels) {
            LadderAiPanelHooks hooks;
            // Reads routine_ at the time of the call, so the panel gets the routine as it stands
            // then, not as it was on opening.
            hooks.get_routine = [this] { return routine_; };
            hooks.apply_rungs = [this](const List& rungs) { _apply_ai_rungs(rungs); };
            hooks.add_tags = options.add_tags;
            hooks.tag_source = options.tag_source;
            _ai_panel = panels->make_ladder_panel(std::move(hooks), this);
        } else {
            // The pane the panel takes; the button says it is not there.
            _ai_panel = new QWidget;
            mark_not_available(ai_btn_);
        }
        splitter_->addWidget(_ai_panel);
        // These factors share out later width changes three to one; the split on first showing the
        // pane is set by _toggle_ai.
        splitter_->setStretchFactor(0, 3);
        splitter_->setStretchFactor(1, 1);
        _ai_panel->hide();
        connect(ai_btn_, &QPushButton::toggled, this, &LadderDesignerDialog::_toggle_ai);
        root->addWidget(splitter_, 1);
    } else {
        _add_zoom_controls(header);
        root->addWidget(_canvas, 1);
    }

    auto* bottom = new QHBoxLayout;
    if (read_only_) {
        bottom->addWidget(new QLabel(u"Live View \u2014 green = currently energized"_s), 1);
    } else {
        // Created for editing only, so _sync_generated_st and _show_drop_hint test the pointer
        // before using it.
        _status_lbl = new QLabel;
        _status_lbl->setWordWrap(true);
        bottom->addWidget(_status_lbl, 1);
    }
    auto* view_st = new QPushButton(u"View Generated ST\u2026"_s);
    connect(view_st, &QPushButton::clicked, this, &LadderDesignerDialog::_view_generated_st);
    bottom->addWidget(view_st);
    if (!read_only_) {
        export_l5x_btn_ = new QPushButton(u"Export to L5X\u2026"_s);
        export_l5x_btn_->setToolTip(EXPORT_L5X_TOOLTIP);
        connect(export_l5x_btn_, &QPushButton::clicked, this, &LadderDesignerDialog::_export_l5x);
        if (!services_ || !services_->find<L5xExport>())
            mark_not_available(export_l5x_btn_);
        bottom->addWidget(export_l5x_btn_);
    }
    auto* close = new QPushButton(u"Close"_s);
    // Close only ends the dialog: name changes and AI rungs went into routine_ as they were made,
    // so there is nothing left to store or roll back.
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
    bottom->addWidget(close);
    root->addLayout(bottom);

    // A finished window is shown no more: its openers have forgotten it.
    connect(this, &QDialog::finished, this, &QObject::deleteLater);
    // Comes last because it needs both sync_ and the status label. Opening alone can set changed_,
    // if this first sync reports a write.
    if (!read_only_)
        _sync_generated_st();
}

// Defined here, where LadderSync is a complete type, as deleting it through sync_ requires.
LadderDesignerDialog::~LadderDesignerDialog() = default;

void LadderDesignerDialog::_add_zoom_controls(QHBoxLayout* header)
{
    widgets::ladder::LadderCanvas* canvas = _canvas;
    header->addWidget(new QLabel(u"Zoom:"_s));
    const auto button = [](const QString& text, const QString& tip, int width) {
        auto* b = new QPushButton(text);
        b->setToolTip(tip);
        // A width of 0 leaves the button at its natural size, as "Fit Width" needs.
        if (width > 0)
            b->setFixedWidth(width);
        return b;
    };
    QPushButton* out = button(u"\u2212"_s, u"Zoom out (Ctrl+-, Ctrl+wheel)"_s, 30);
    _zoom_btn = button(u"100%"_s, u"Reset to 100% (Ctrl+0)"_s, 56);
    QPushButton* in = button(u"+"_s, u"Zoom in (Ctrl+=, Ctrl+wheel)"_s, 30);
    QPushButton* fit = button(u"Fit Width"_s, u"Zoom so the widest rung fits the window"_s, 0);
    connect(out, &QPushButton::clicked, canvas, &widgets::ladder::LadderCanvas::zoom_out);
    connect(_zoom_btn, &QPushButton::clicked, canvas, [canvas] { canvas->set_zoom(1.0); });
    connect(in, &QPushButton::clicked, canvas, &widgets::ladder::LadderCanvas::zoom_in);
    connect(fit, &QPushButton::clicked, canvas, &widgets::ladder::LadderCanvas::zoom_fit_width);
    for (QPushButton* b : {out, _zoom_btn, in, fit})
        header->addWidget(b);
    // The caption follows the canvas's signal rather than the clicks, so a zoom started by a
    // shortcut updates it as well. With the button as context, the connection ends when the button
    // goes.
    connect(canvas, &widgets::ladder::LadderCanvas::zoom_changed, _zoom_btn,
            [btn = _zoom_btn](double z) { btn->setText(zoom_caption(z)); });
    const auto shortcut = [this](const QKeySequence& keys, const std::function<void()>& action) {
        connect(new QShortcut(keys, this), &QShortcut::activated, this, action);
    };
    shortcut(QKeySequence(QKeySequence::ZoomIn), [canvas] { canvas->zoom_in(); });
    // The standard zoom-in key is usually Ctrl++, which needs Shift on many keyboards; this
    // accepts the same key without it.
    shortcut(QKeySequence(u"Ctrl+="_s), [canvas] { canvas->zoom_in(); });
    shortcut(QKeySequence(QKeySequence::ZoomOut), [canvas] { canvas->zoom_out(); });
    shortcut(QKeySequence(u"Ctrl+0"_s), [canvas] { canvas->set_zoom(1.0); });
}

void LadderDesignerDialog::reload_rungs() { _canvas->refresh(); }

void LadderDesignerDialog::refresh_live(const std::shared_ptr<const LiveLogicState>& state)
{
    // The table is the session's: taken for this refresh only, so the canvas
    // never holds one that a stopped or replaced session took with it.
    _canvas->set_live_tag_table(live_tag_table());
    // The values are lent for this call, during which the caller's shared_ptr keeps them alive. No
    // state is passed on as null.
    _canvas->refresh_live(state ? &state->values : nullptr);
    _canvas->set_live_tag_table(nullptr);
}

void LadderDesignerDialog::_apply_ai_rungs(const List& rungs)
{
    // A missing or mistyped rungs entry becomes an empty list first, so that as_list below finds a
    // list to fill.
    if (!routine_.get(u"rungs").is_list())
        routine_.set(u"rungs"_s, Value(List()));
    // This is a handle on the routine's own list, not a copy: clearing and appending through it
    // changes routine_ directly, which is why nothing is set back afterwards.
    List held = routine_.get(u"rungs").as_list();
    // The list may be the one given: take the items first.
    const std::vector<Value> items(rungs.begin(), rungs.end());
    held.clear();
    for (const Value& r : items)
        held.append(r);
    _canvas->refresh();
}

void LadderDesignerDialog::_on_name_changed()
{
    const QString current = str(Value(routine_), u"name");
    QString name = py_strip(_name_edit->text());
    // A blank entry falls back to the current name and so counts as no change below. Surrounding
    // spaces are dropped first: "  Pump1 " is stored as "Pump1".
    if (name.isEmpty())
        name = current;
    if (name == current)
        return;
    routine_.set(u"name"_s, Value(name));
    // Set here directly, since the sync below sets it only if it wrote something itself. The new
    // name must be in routine_ before that sync runs.
    changed_ = true;
    setWindowTitle(u"Ladder Designer \u2014 "_s + name);
    _sync_generated_st();
}

void LadderDesignerDialog::_toggle_ai(bool checked)
{
    if (!_ai_panel || !splitter_)
        return;
    _ai_panel->setVisible(checked);
    if (!checked)
        return;
    // The pane is already visible here, so its share counts in the sizes. They can still sum to 0
    // before the splitter has been laid out, and its width then serves instead.
    int total = 0;
    for (int size : splitter_->sizes())
        total += size;
    if (total == 0)
        total = splitter_->width();
    // Two thirds go to the canvas and the pane takes the remainder, so no pixel is lost to integer
    // division: 1000 splits into 666 and 334.
    const int canvas_part = total * 2 / 3;
    splitter_->setSizes({canvas_part, total - canvas_part});
}

void LadderDesignerDialog::_sync_generated_st()
{
    if (read_only_)
        return;
    const LadderSyncOutcome out = sync_->sync();
    // Only ever raises the flag; a later sync that writes nothing must not hide an earlier change.
    if (out.wrote)
        changed_ = true;
    if (_status_lbl) {
        // The new status replaces any hint on show. Were the flag left set, the next empty hint
        // would bring back the older saved status over this one.
        hint_shown_ = false;
        _status_lbl->setText(out.status);
        _status_lbl->setStyleSheet(ladder_ui::status_style(out.ok));
    }
}

void LadderDesignerDialog::_show_drop_hint(const QString& text)
{
    if (!_status_lbl)
        return;
    // The hint stands in for the sync status while it shows, which then
    // comes back as it was.
    if (!text.isEmpty()) {
        // Only the first hint saves the status. With status A, then hints B and C, an empty text
        // restores A; saving each time would restore B.
        if (!hint_shown_)
            hidden_status_ = {_status_lbl->text(), _status_lbl->styleSheet()};
        hint_shown_ = true;
        _status_lbl->setText(text);
        // Drops the status colouring, so that a hint does not look like a sync result.
        _status_lbl->setStyleSheet(QString());
    } else if (hint_shown_) {
        hint_shown_ = false;
        _status_lbl->setText(hidden_status_.first);
        _status_lbl->setStyleSheet(hidden_status_.second);
    }
}

void LadderDesignerDialog::_view_generated_st()
{
    const GeneratedStView view = sync_->generated_view();
    auto* dialog = new QDialog(this);
    // The modal loop can outlive this window, whose destruction takes the child dialog with it.
    // The guard is then null and the delete below does nothing; otherwise the delete frees the
    // dialog.
    const QPointer<QDialog> guard(dialog);
    dialog->setWindowTitle(u"Generated ST \u2014 "_s + view.name);
    dialog->resize(720, 520);
    auto* layout = new QVBoxLayout(dialog);
    auto* text = new QPlainTextEdit(view.text.isEmpty() ? u"(no rungs yet -- nothing generated)"_s : view.text);
    text->setReadOnly(true);
    text->setFont(QFont(u"Consolas"_s, 10));
    layout->addWidget(text);
    auto* close = new QPushButton(u"Close"_s);
    connect(close, &QPushButton::clicked, dialog, &QDialog::accept);
    layout->addWidget(close);
    prompter_.exec(dialog);
    delete guard.data();
}

void LadderDesignerDialog::_export_l5x()
{
    L5xExport* exporter = services_ ? services_->find<L5xExport>() : nullptr;
    if (!exporter)
        return;
    const List tags = tag_source_ ? tag_source_() : List();
    // Splits the tags the routine refers to into those found in the project, which are exported,
    // and the missing names, which are only reported.
    const bundles::TagSelection selection = bundles::ladder_bundle::resolve_ladder_tags(routine_, tags);
    const QString name = str(Value(routine_), u"name");
    const QString file_name = logic::codegen::sanitize_name(name.isEmpty() ? u"Ladder"_s : name);
    const QString folder =
        prompter_.get_existing_directory(this, u"Export Ladder Routine to Studio 5000 -- choose a folder"_s);
    // An empty folder means none was chosen, and the export stops before the exporter is called.
    if (folder.isEmpty())
        return;
    // The exporter gets a reduced project holding just this routine and its resolved tags, so the
    // rest of the project stays out of the file.
    const Dict project{{u"tags"_s, Value(selection.included)}, {u"ladder_routines"_s, Value(List{Value(routine_)})}};
    LogicExportResult result;
    try {
        result = exporter->export_routine(project, folder, file_name);
    } catch (const std::exception& e) {
        prompter_.critical(this, u"Export to L5X"_s, u"Export failed:\n"_s + QString::fromUtf8(e.what()));
        return;
    }
    QStringList warnings = result.warnings;
    // All missing tags make one warning together: two missing tags plus one exporter warning are
    // counted as 2 warnings below, not 3.
    if (!selection.missing.isEmpty())
        warnings << QString::number(selection.missing.size()) +
                        u" tag(s) referenced by this routine weren't found in the project's tag list (skipped): "_s +
                        selection.missing.join(u", "_s);
    if (warnings.isEmpty()) {
        prompter_.information(this, u"Export to L5X Complete"_s, u"Exported to:\n"_s + result.path);
        return;
    }
    QStringList bullets;
    for (const QString& w : warnings)
        bullets << u"\u2022 "_s + w;
    // The file has been exported by now, so the path is shown first and the warnings follow as
    // points to check.
    prompter_.warning(this, u"Export to L5X -- Completed with Warnings"_s,
                      u"Exported to:\n"_s + result.path + u"\n\n"_s + QString::number(warnings.size()) +
                          u" warning(s) -- review before importing into Studio 5000:\n\n"_s + bullets.join(u'\n'));
}

}  // namespace hmi
