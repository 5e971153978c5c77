/*
 * Shows a running sequence from snapshots of its variables and opens popups with the tag values
 * behind a clicked box. refresh_live turns a snapshot into a LiveScan, lets seq::decide_live_view
 * judge it and puts the decision on the status label, the canvas and the override banner. Canvas
 * clicks run apart from that: they build a key, a title, a tag list and a text for
 * _open_live_popup, and the popup then polls its tags on its own timer. Right-clicks go through
 * free functions that take the window context as an argument, so they need no live view.
 */
#include "features/sequence/ui/sequence_live_view.h"

#include "core/pycompat.h"
#include "core/record.h"
#include "dialogs/cross_reference_menu.h"
#include "dialogs/prompter.h"
#include "logic/engine/value_text.h"
#include "logic/sequence/sequence_live.h"
#include "logic/sequence/sequence_record.h"
#include "logic/sequence/step_tag_upkeep.h"
#include "widgets/sequence/sequence_canvas.h"

#include <QFont>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace hmi {

using namespace Qt::Literals::StringLiterals;
namespace seq = logic::sequence;

namespace {

const QString PANEL_STYLE = u"background:#f0f2f7; color:#1e2d4a;"_s;
const QString OK_STYLE = u"color:#1a8a4a;"_s;
const QString ERROR_STYLE = u"color:#cc2222;"_s;

// The step variable's value as a step number: an integer, or a real that is
// one; none for no value.
std::optional<std::int64_t> step_value(const logic::StValue& v)
{
    if (v.is_integer())
        return v.integer();
    // A real must be finite before the trunc test, since infinity equals its own trunc and has no
    // integer form: 20.0 gives 20, while 20.5 and infinity give no step.
    if (v.kind() == logic::ValueKind::Real && std::isfinite(v.as_real()) && v.as_real() == std::trunc(v.as_real()))
        return std::int64_t(v.as_real());
    return std::nullopt;
}

// Reads the ET member of a timer block. A variable that is absent, is no block or has no numeric
// ET gives 0, so the caller has an elapsed time in every case.
double elapsed_ms(const logic::StValue* timer)
{
    if (!timer || !timer->is_block())
        return 0;
    const logic::FbInstance& block = timer->as_block();
    const int et = block.find_member(u"ET");
    if (et < 0 || !block.has_member(et))
        return 0;
    const logic::StValue v = block.member(et);
    return v.is_number() ? v.real() : 0;
}

// A variable of the snapshot, looked up first where it stood last time: the
// feed brings one snapshot up to date in place, so its order rarely moves,
// and a scan then costs one comparison instead of a walk over every name.
const logic::StValue* find_at(const logic::LogicSnapshot& snap, const QString& name, qsizetype& hint)
{
    const auto& entries = snap.entries();
    // The hint is only a guess: the bound covers a snapshot that has become shorter, and the name
    // is compared because another variable may now stand there.
    if (hint >= 0 && hint < qsizetype(entries.size()) && entries[std::size_t(hint)].first == name)
        return &entries[std::size_t(hint)].second;
    // On a miss the walk stores the new position for the next scan. With a hint of 2 and the
    // variable now at 5, this call walks to 5 and the next one compares once. A name that is not
    // found leaves the hint alone and costs the full walk.
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (entries[i].first == name) {
            hint = qsizetype(i);
            return &entries[i].second;
        }
    }
    return nullptr;
}

// A flag counts as set when its value is a number other than 0; a variable missing from the
// snapshot counts as not set.
bool holds(const logic::StValue* v)
{
    return v && v->is_number() && v->real() != 0;
}

// The step's first ("T1") or second transition; empty when it has none.
Dict transition_of(const Dict& step, const QString& kind)
{
    const List transitions = seq::transitions_of(Value(step));
    // Whatever is not T1 selects the second transition, so callers must sort out the timeout kind
    // A before they come here. A step with one transition gives an empty Dict for T2.
    const qsizetype index = kind == u"T1" ? 0 : 1;
    return index < transitions.size() && transitions[index].is_dict() ? transitions[index].as_dict() : Dict();
}

QString target_text(const Value& v)
{
    return v.is_null() ? u"None"_s : py_str(v);
}

}  // namespace

// ---------------------------------------------------------------- the popup

LiveTagsPopup::LiveTagsPopup(const QString& title, const QStringList& tag_names,
                             std::function<Value(const QString&)> live_tag_value, QWidget* parent,
                             const QString& condition_text, const QString& actions_text,
                             std::function<void(const QString&)> on_cross_reference, widgets::Prompter* prompter)
    : QDialog(parent), _tag_names(tag_names), _live_tag_value(std::move(live_tag_value)),
      _on_cross_reference(std::move(on_cross_reference)), _prompter(prompter)
{
    setWindowTitle(title);
    resize(420, 420);
    setStyleSheet(PANEL_STYLE);
    auto* layout = new QVBoxLayout(this);
    for (const auto& [name, text] : {std::pair{u"Condition"_s, condition_text}, std::pair{u"Actions"_s, actions_text}}) {
        if (text.isEmpty())
            continue;
        auto* label = new QLabel(name + u":\n"_s + text);
        label->setWordWrap(true);
        QFont font(u"Consolas"_s);
        font.setPointSize(9);
        label->setFont(font);
        label->setStyleSheet(
            u"background:#ffffff; color:#1e2d4a; border:1px solid #c8d0e0; border-radius:4px; padding:6px;"_s);
        layout->addWidget(label);
    }
    // Without tags neither the table nor the timer is made and both pointers stay null, which is
    // why _refresh_values tests the table.
    if (tag_names.isEmpty()) {
        auto* none = new QLabel(u"No tags associated with this box."_s);
        none->setWordWrap(true);
        layout->addWidget(none);
    } else {
        _table = new QTableWidget(int(tag_names.size()), 2);
        _table->setHorizontalHeaderLabels({u"Tag"_s, u"Live Value"_s});
        _table->setEditTriggers(QAbstractItemView::NoEditTriggers);
        _table->setColumnWidth(0, 260);
        _table->setColumnWidth(1, 120);
        _table->setStyleSheet(u"background:#ffffff; color:#1e2d4a;"_s);
        // Row i belongs to _tag_names[i]. The refresh and the context menu both go by this index,
        // so the table must not be sorted or have rows moved.
        for (int i = 0; i < tag_names.size(); ++i) {
            _table->setItem(i, 0, new QTableWidgetItem(tag_names[i]));
            _table->setItem(i, 1, new QTableWidgetItem(QString()));
        }
        if (_on_cross_reference) {
            _table->setContextMenuPolicy(Qt::CustomContextMenu);
            connect(_table, &QWidget::customContextMenuRequested, this, &LiveTagsPopup::_on_table_context_menu);
        }
        layout->addWidget(_table, 1);
        // Fills the value column once before the timer starts; otherwise it would stay blank for
        // the first 500 ms.
        _refresh_values();
        _timer = new QTimer(this);
        _timer->setInterval(REFRESH_MS);
        connect(_timer, &QTimer::timeout, this, &LiveTagsPopup::_refresh_values);
        _timer->start();
    }
    auto* footer = new QHBoxLayout;
    footer->addStretch();
    auto* close = new QPushButton(u"Close"_s);
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
    footer->addWidget(close);
    layout->addLayout(footer);
}

void LiveTagsPopup::_refresh_values()
{
    if (!_table)
        return;
    for (int i = 0; i < _tag_names.size(); ++i) {
        const Value v = _live_tag_value ? _live_tag_value(_tag_names[i]) : Value();
        const QString text = logic::_fmt_value(v);
        // An item is replaced only when its text differs, so a steady value leaves its cell as it
        // is.
        QTableWidgetItem* item = _table->item(i, 1);
        if (!item || item->text() != text)
            _table->setItem(i, 1, new QTableWidgetItem(text));
    }
}

void LiveTagsPopup::_on_table_context_menu(const QPoint& pos)
{
    // pos is in viewport coordinates, which is what rowAt expects and why the viewport maps it to
    // the screen below. A click beneath the last row gives -1 and opens nothing.
    const int row = _table->rowAt(pos.y());
    if (row < 0 || row >= _tag_names.size() || !_on_cross_reference)
        return;
    QMenu menu(this);
    add_cross_reference_actions(&menu, {_tag_names[row]}, _on_cross_reference);
    if (menu.actions().isEmpty())
        return;
    const QPoint global = _table->viewport()->mapToGlobal(pos);
    if (_prompter)
        _prompter->exec_menu(&menu, global);
    else
        menu.exec(global);
}

// ------------------------------------------------------------ the live view

SequenceLiveView::SequenceLiveView(Dict sequence, const LogicWindowContext& context, widgets::Prompter& prompter,
                                   QWidget* parent)
    : SequenceDesignerDialog(std::move(sequence), context, prompter, parent, true)
{
    connect(_canvas, &widgets::SequenceCanvas::step_selected, this, &SequenceLiveView::_open_live_tags_for_step);
    connect(_canvas, &widgets::SequenceCanvas::waypoint_clicked, this,
            &SequenceLiveView::_open_live_tags_for_waypoint);
    if (window_context().find_tag_references) {
        connect(_canvas, &widgets::SequenceCanvas::step_context_requested, this,
                &SequenceLiveView::_on_step_context_menu);
        connect(_canvas, &widgets::SequenceCanvas::waypoint_context_requested, this,
                &SequenceLiveView::_on_waypoint_context_menu);
    }
}

// Takes the newest state, or null when there is none. A null state leaves has_step false and still
// goes through decide_live_view, so the labels and the canvas are updated instead of keeping the
// last scan's picture.
void SequenceLiveView::refresh_live(const std::shared_ptr<const LiveLogicState>& state)
{
    if (!read_only)
        return;
    const LogicWindowContext& ctx = window_context();
    _canvas->update_live_time_badges(ctx.live_tag_value);
    const seq::LiveNames names = seq::live_names(Value(_sequence));
    const logic::LogicSnapshot* snap = state ? &state->values : nullptr;
    seq::LiveScan scan;
    const logic::StValue* step = snap ? find_at(*snap, names.step, step_hint_) : nullptr;
    // The mirror variable is read only when the step variable is not in the snapshot. Each has its
    // own hint, so a change of source does not spoil the position learned for the other.
    if (!step && snap)
        step = find_at(*snap, names.mirror, mirror_hint_);
    // has_step says that a variable was found, scan.step that its value is a usable step number. A
    // step variable holding 20.5 gives has_step true and no step.
    scan.has_step = step != nullptr;
    if (step) {
        scan.step = step_value(*step);
        scan.elapsed_ms = elapsed_ms(find_at(*snap, names.timer, timer_hint_));
        if (const logic::StValue* last = find_at(*snap, names.last_step, last_step_hint_))
            scan.last_step = step_value(*last);
        scan.overrides.reserve(std::size_t(names.overrides.size()));
        override_hints_.resize(std::size_t(names.overrides.size()), -1);
        for (qsizetype i = 0; i < names.overrides.size(); ++i) {
            const QString& n = names.overrides[i];
            // An empty name still adds a false, so that entry i of scan.overrides stays the flag
            // of entry i of names.overrides.
            scan.overrides.push_back(!n.isEmpty() && holds(find_at(*snap, n, override_hints_[std::size_t(i)])));
        }
    }
    const seq::LiveSeconds tag_seconds =
        ctx.live_tag_value ? seq::LiveSeconds([&ctx](const QString& tag) {
            return seq::coerce_live_seconds(ctx.live_tag_value(tag));
        })
                           : seq::LiveSeconds();
    const seq::LiveDecision d = seq::decide_live_view(Value(_sequence), names, scan, tag_seconds);
    // Every scan comes here: only a change restyles or relabels.
    const QString& style = d.status_error ? ERROR_STYLE : OK_STYLE;
    // status_style_ starts empty and so differs from both styles, which makes the first scan set
    // one. Setting a style sheet makes Qt parse it and restyle the label, so an unchanged style is
    // skipped.
    if (status_style_ != style) {
        status_style_ = style;
        _lbl_live_status->setStyleSheet(style);
    }
    if (_lbl_live_status->text() != d.status)
        _lbl_live_status->setText(d.status);
    _canvas->set_live_state(d.active_step, d.timeout);
    if (d.banner.isEmpty()) {
        if (!_lbl_override_status->isHidden())
            _lbl_override_status->hide();
    } else {
        if (_lbl_override_status->text() != d.banner)
            _lbl_override_status->setText(d.banner);
        // isHidden reports the label's own hide state. isVisible would also be false while the
        // window itself is not shown, and would cause a show on each scan until then.
        if (_lbl_override_status->isHidden())
            _lbl_override_status->show();
    }
}

// Hands the step's record to the canvas's own selection method, then scrolls its card into view.
// An unknown step number returns before the canvas is touched.
void SequenceLiveView::select_step(std::int64_t step_number)
{
    const std::optional<Dict> step = seq::find_step(Value(_sequence), step_number);
    if (!step)
        return;
    _canvas->_on_card_selected(*step);
    if (widgets::StepCardWidget* card = _canvas->_cards.value(step_number); card && _canvas->_scroll_area)
        _canvas->_scroll_area->ensureWidgetVisible(card);
}

void SequenceLiveView::_open_live_tags_for_step(const Dict& step)
{
    if (step.empty())
        return;
    const QString n = py_str(step.get(u"step_number"));
    _open_live_popup(u"step:"_s + n, u"Step #"_s + n + u" \u2014 Live Tags"_s, seq::step_referenced_tags(step),
                     QString(), seq::step_actions_text(step));
}

// Step 20 with kind T1 gives the key waypoint:20:T1, so the connectors and the timeout of one step
// can be open side by side.
void SequenceLiveView::_open_live_tags_for_waypoint(std::int64_t step_number, const QString& kind)
{
    const std::optional<Dict> step = seq::find_step(Value(_sequence), step_number);
    if (!step)
        return;
    const QString n = QString::number(step_number);
    const QString key = u"waypoint:"_s + n + u':' + kind;
    // The timeout has to return before transition_of, which would take A for the second
    // transition. Its tag list is empty, so the popup shows just the text: 5 seconds and next step
    // 30 read as Elapsed time in step >= 5s  ->  Step #30.
    if (kind == u"A") {
        const double secs = num(Value(*step), u"timeout_secs");
        _open_live_popup(key, u"Step #"_s + n + u" \u2014 Timeout (\"A\") \u2014 Live Tags"_s, {},
                         u"Elapsed time in step >= "_s + QString::number(secs, 'g', 6) + u"s  ->  Step #"_s +
                             target_text(step->get(u"timeout_next_step")));
        return;
    }
    const Dict tr = transition_of(*step, kind);
    _open_live_popup(key, u"Step #"_s + n + u" \u2014 Transition "_s + kind + u" \u2014 Live Tags"_s,
                     seq::transition_referenced_tags(tr),
                     seq::transition_condition_text(tr) + u"  ->  Step #"_s + target_text(tr.get(u"target_step")));
}

// Keeps at most one popup per key. A second click raises the open one with the content it was
// created with; the texts and the tag list passed now are dropped.
void SequenceLiveView::_open_live_popup(const QString& key, const QString& title, const QStringList& tag_names,
                                        const QString& condition_text, const QString& actions_text)
{
    if (LiveTagsPopup* open = _live_popups.value(key)) {
        open->raise();
        open->activateWindow();
        return;
    }
    std::function<void(const QString&)> xref;
    if (window_context().find_tag_references)
        xref = [this](const QString& tag) { _open_cross_reference(tag); };
    auto* popup = new LiveTagsPopup(title, tag_names, window_context().live_tag_value, this, condition_text,
                                    actions_text, std::move(xref), &window_prompter());
    popup->setAttribute(Qt::WA_DeleteOnClose);
    // The popup deletes itself once closed, and finished takes its key out so that the next click
    // builds a new one. The lambda holds its own copy of key, as the caller's string may be gone
    // by then.
    connect(popup, &QDialog::finished, this, [this, key] { _live_popups.remove(key); });
    _live_popups.insert(key, popup);
    popup->show();
}

void open_cross_reference(QWidget* parent, const LogicWindowContext& ctx, const QString& tag_name)
{
    if (tag_name.isEmpty() || !ctx.find_tag_references || !ctx.show_cross_reference)
        return;
    ctx.show_cross_reference(tag_name, ctx.find_tag_references(tag_name), ctx.jump_to_tag_reference, parent);
}

void show_cross_reference_menu(QWidget* parent, const LogicWindowContext& ctx, widgets::Prompter& prompter,
                               const QStringList& tag_names, const QPoint& global_pos)
{
    if (!ctx.find_tag_references)
        return;
    QMenu menu(parent);
    // The menu is local to this call and its actions hold ctx by reference. A menu made to outlive
    // the call would need its own copy of the context.
    add_cross_reference_actions(&menu, tag_names,
                                [parent, &ctx](const QString& tag) { open_cross_reference(parent, ctx, tag); });
    if (!menu.actions().isEmpty())
        prompter.exec_menu(&menu, global_pos);
}

void show_step_cross_reference_menu(QWidget* parent, const LogicWindowContext& ctx, widgets::Prompter& prompter,
                                    const Dict& step, const QPoint& global_pos)
{
    if (!step.empty())
        show_cross_reference_menu(parent, ctx, prompter, seq::step_referenced_tags(step), global_pos);
}

void show_waypoint_cross_reference_menu(QWidget* parent, const LogicWindowContext& ctx, widgets::Prompter& prompter,
                                        const Dict& sequence, std::int64_t step_number, const QString& kind,
                                        const QPoint& global_pos)
{
    if (kind != u"T1" && kind != u"T2")
        return;
    const std::optional<Dict> step = seq::find_step(Value(sequence), step_number);
    if (step)
        show_cross_reference_menu(parent, ctx, prompter, seq::transition_referenced_tags(transition_of(*step, kind)),
                                  global_pos);
}

void SequenceLiveView::_open_cross_reference(const QString& tag_name)
{
    open_cross_reference(this, window_context(), tag_name);
}

void SequenceLiveView::_show_cross_reference_menu(const QStringList& tag_names, const QPoint& global_pos)
{
    show_cross_reference_menu(this, window_context(), window_prompter(), tag_names, global_pos);
}

void SequenceLiveView::_on_step_context_menu(const Dict& step, const QPoint& global_pos)
{
    show_step_cross_reference_menu(this, window_context(), window_prompter(), step, global_pos);
}

void SequenceLiveView::_on_waypoint_context_menu(std::int64_t step_number, const QString& kind,
                                                 const QPoint& global_pos)
{
    show_waypoint_cross_reference_menu(this, window_context(), window_prompter(), _sequence, step_number, kind,
                                       global_pos);
}

}  // namespace hmi
