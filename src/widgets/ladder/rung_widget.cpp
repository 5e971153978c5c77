/*
 * Builds one rung as a row of power rail, condition, arrow and outputs, keeps its wires level,
 * recolours it live, and handles rung selection, reordering and drop hints. The condition starts
 * as one row and is replaced by several rows joined by markers when it is too wide for the canvas.
 * Alignment runs from the condition to the arrow and the outputs column, which take their lift
 * from its wire height. A live update goes the same way, but is skipped while the tag table and
 * the snapshot answers stand as they did at the last pass. Selections and drops go through the
 * shared rung list and the canvas context, which may replace the widget that called it.
 */
#include "widgets/ladder/rung_widget.h"

#include "logic/ladder/rung_model.h"
#include "widgets/ladder/ladder_furniture.h"
#include "widgets/ladder/ladder_style.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QSpacerItem>
#include <QStyle>
#include <QVBoxLayout>

#include <algorithm>

namespace hmi::widgets::ladder {

namespace lad = logic::ladder;
using namespace Qt::Literals::StringLiterals;

namespace {

// Holds the canvas context of the rung drag in progress, null between drags. One slot serves the
// whole process, so a drop can tell whether the drag began in its own canvas.
const Ctx*& rung_drag_slot()
{
    static const Ctx* slot = nullptr;
    return slot;
}

// The left rail of an editable rung: 5 px to click, selecting on the press.
class RungRail : public PowerRail {
public:
    RungRail(const List& rungs, qsizetype index, Ctx& ctx, QWidget* parent)
        : PowerRail(5, parent), rungs_(rungs), index_(index), ctx_(&ctx)
    {
        setCursor(Qt::PointingHandCursor);
    }

    // A rung that moved in the list without being rebuilt needs this, or a press would select
    // whatever rung now sits at the old position.
    void set_index(qsizetype index) { index_ = index; }

protected:
    void mousePressEvent(QMouseEvent* event) override
    {
        // Accepting the press keeps it from passing on to the parent widget. The select call comes
        // last because it can replace the rung this rail belongs to.
        event->accept();
        if (event->button() == Qt::LeftButton)
            ctx_->select(u"rung"_s, u"rungs"_s, rungs_, index_);
    }

private:
    List rungs_;
    qsizetype index_;
    Ctx* ctx_;
};

}  // namespace

const Ctx* rung_drag_context() { return rung_drag_slot(); }

// The sheet is put together once, on first use, and the same string is handed out afterwards.
// Number and comment rules go by object name, so the names set in the RungWidget constructor must
// match the ones used here.
const QString& ladder_style_sheet()
{
    static const QString sheet = [] {
        const QString rung = style_type(RungWidget::staticMetaObject);
        const QString number = u"QLabel#"_s + RUNG_NUMBER_NAME.toString();
        const QString comment = u"QLineEdit#"_s + RUNG_COMMENT_NAME.toString();
        // The first rule is the tree's own: no selector reaches every widget
        // in it, and the more specific rules below override it.
        return u"* { background:"_s + C_CANVAS_BG.toString() + u"; color:#1e2d4a; }\n"_s + rung +
               u" { background:"_s + C_CANVAS_BG.toString() + u"; border:none; }\n"_s + rung +
               u"[selected=\"true\"] { background:#e5edf9; border:2px solid "_s + C_ELEM_SELECTED.toString() +
               u"; border-radius:4px; }\n"_s + number + u" { font-weight:bold; color:"_s + C_ACCENT.toString() +
               u"; }\n"_s + comment + u" { border:none; background:transparent; color:#4a5f7a; }\n"_s + comment +
               u":focus { border-bottom:1px solid "_s + C_ACCENT.toString() + u"; }\n"_s + element_style_sheet();
    }();
    return sheet;
}

// ---------------------------------------------------------------- WrappedConditionWidget

WrappedConditionWidget::WrappedConditionWidget(const Dict& node, const List& items, qsizetype index, Ctx& ctx,
                                               const std::vector<std::pair<int, int>>& breaks, QWidget* parent)
    : QWidget(parent)
{
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(WRAP_ROW_GAP);
    // The stretch above the rows takes up spare height, so the last row stays on the bottom edge,
    // from which wire heights are measured.
    outer->addStretch(1);
    const int last = int(breaks.size()) - 1;
    for (int r = 0; r <= last; ++r) {
        auto* row_lay = new QHBoxLayout;
        row_lay->setContentsMargins(0, 0, 0, 0);
        row_lay->setSpacing(0);
        std::vector<std::pair<ContinuationMarker*, QSpacerItem*>> pairs;
        ContinuationMarker* in = nullptr;
        ContinuationMarker* out = nullptr;
        // The first row has nothing to continue from and the last has nothing to continue to.
        // Three rows therefore get an outgoing marker on row 0, both markers on row 1 and an
        // incoming marker on row 2.
        if (r > 0) {
            in = new ContinuationMarker(true, this);
            pairs.emplace_back(in, add_bottom_cell(row_lay, in));
        }
        // Each row is built over the same record, list and index; only the item range differs. An
        // edit made in any row thus reaches the one condition they share.
        auto* row = new BranchGroupWidget(node, items, index, ctx, true, this, std::nullopt, breaks[std::size_t(r)]);
        row_lay->addWidget(row, 1);
        if (r < last) {
            out = new ContinuationMarker(false, this);
            pairs.emplace_back(out, add_bottom_cell(row_lay, out));
        }
        outer->addLayout(row_lay);
        rows_.push_back(row);
        row_markers_.push_back(std::move(pairs));
        // Null is stored for an absent marker as well, so that position r means the same row in
        // all of these vectors.
        in_markers_.push_back(in);
        out_markers_.push_back(out);
    }
}

// Aligns each row by itself, then raises its markers to that row's wire. A row whose wire sits 10
// px higher than half a symbol gets marker spacers of 10 px; a negative lift counts as 0. The
// returned height is the last row's, because that row leads on to the arrow.
int WrappedConditionWidget::realign()
{
    for (std::size_t r = 0; r < rows_.size(); ++r) {
        const int lift = rows_[r]->realign() - SYMBOL_H / 2;
        for (auto& [marker, spacer] : row_markers_[r])
            spacer->changeSize(0, std::max(0, lift), QSizePolicy::Minimum, QSizePolicy::Fixed);
    }
    // Changing a spacer's size does not tell the layout about it, so the cached geometry has to be
    // dropped by hand.
    layout()->invalidate();
    wfb_ = rows_.empty() ? SYMBOL_H / 2 : rows_.back()->wire_from_bottom();
    return wfb_;
}

bool WrappedConditionWidget::live_eval(const lad::LiveTagReader& live_tag_value,
                                       const logic::LogicSnapshot* snapshot)
{
    return live_eval(lad::LiveTags{live_tag_value}, snapshot);
}

// The rows form one series, so power reaches a row's end only if that row and the ones before it
// conduct. With rows giving true, false, true, the markers between rows 0 and 1 light, those
// between rows 1 and 2 do not, and the result is false.
bool WrappedConditionWidget::live_eval(const lad::LiveTags& tags, const logic::LogicSnapshot* snapshot)
{
    bool acc = true;
    for (std::size_t r = 0; r < rows_.size(); ++r) {
        // The row is evaluated even when an earlier one has already failed, since the call also
        // recolours its elements. Testing acc first would leave later rows with old colours.
        if (!rows_[r]->live_eval(tags, snapshot))
            acc = false;
        if (out_markers_[r])
            out_markers_[r]->set_live(acc);
        if (r + 1 < rows_.size() && in_markers_[r + 1])
            in_markers_[r + 1]->set_live(acc);
    }
    return acc;
}

// ---------------------------------------------------------------- RungDragLabel

RungDragLabel::RungDragLabel(const QString& text, int index, const Ctx* ctx, QWidget* parent)
    : QLabel(text, parent), index_(index), ctx_(ctx)
{
    setCursor(Qt::OpenHandCursor);
    setToolTip(u"Drag to reorder, or click to select this rung"_s);
}

void RungDragLabel::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        drag_start_ = event->position().toPoint();
    QLabel::mousePressEvent(event);
}

void RungDragLabel::mouseMoveEvent(QMouseEvent* event)
{
    // The distance is the sum of both axes, so 3 px across and 4 px down count as 7. Up to the
    // threshold the press still counts as a click.
    if (!drag_start_ || (event->position().toPoint() - *drag_start_).manhattanLength() <= DRAG_THRESHOLD) {
        QLabel::mouseMoveEvent(event);
        return;
    }
    // Clearing the press first means a release that arrives later is not taken for a click. The
    // context must be in the slot before the runner starts, because drops are delivered while it
    // runs, and it is cleared as soon as the runner returns. Nothing of the label is used after
    // the runner, as a drop may have replaced its rung.
    drag_start_.reset();
    rung_drag_slot() = ctx_;
    const DragStart runner = element_drag_runner();
    runner(this, rung_payload(index_), QPixmap(), Qt::MoveAction);
    rung_drag_slot() = nullptr;
}

void RungDragLabel::mouseReleaseEvent(QMouseEvent* event)
{
    // A press still held here never became a drag, so it is a click. The callback is copied to a
    // local so that the function being run does not depend on the label's member.
    if (drag_start_ && select_callback) {
        drag_start_.reset();
        const std::function<void()> select = select_callback;
        select();  // rebuilds the canvas: nothing of this label after it
        return;
    }
    drag_start_.reset();
    QLabel::mouseReleaseEvent(event);
}

// ---------------------------------------------------------------- RungWidget

RungWidget::RungWidget(const Dict& rung, const List& rungs, qsizetype index, Ctx& ctx, QWidget* parent)
    : QFrame(parent), rung_(rung), rungs_(rungs), index_(index), ctx_(&ctx), selected_(ctx.is_selected(rungs, index))
{
    // A record without a usable condition gets an empty series. build_condition reads the
    // condition as a dict without checking, so this must come first.
    const Value* cond = rung_.find(u"condition");
    if (!cond || !cond->is_dict())
        rung_.set(u"condition"_s, Value(lad::new_series()));
    // The style sheet picks the selected look from this property. It is set once, as a change of
    // selection replaces the rung rather than restyling it.
    setProperty("selected", selected_);
    if (!ctx.read_only)
        setAcceptDrops(true);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(4, 6, 4, 6);
    outer->setSpacing(4);
    auto* header = new QHBoxLayout;
    header->setContentsMargins(0, 0, 0, 0);
    header->setSpacing(0);
    const QString number = u"Rung "_s + QString::number(index + 1);
    if (ctx.read_only) {
        num_lbl_ = new QLabel(number, this);
    } else {
        auto* drag_lbl = new RungDragLabel(number, int(index), &ctx, this);
        drag_lbl->select_callback = [this] { ctx_->select(u"rung"_s, u"rungs"_s, rungs_, index_); };
        num_lbl_ = drag_lbl;
    }
    num_lbl_->setObjectName(RUNG_NUMBER_NAME.toString());
    header->addWidget(num_lbl_);
    comment_ = new QLineEdit(str(Value(rung_), u"comment"), this);
    comment_->setPlaceholderText(u"comment\u2026"_s);
    comment_->setReadOnly(ctx.read_only);
    comment_->setFrame(false);
    comment_->setObjectName(RUNG_COMMENT_NAME.toString());
    connect(comment_, &QLineEdit::editingFinished, this, [this] {
        const QString text = comment_->text();
        // Editing can finish with the text unchanged, for instance when Return is pressed.
        // Comparing with the record keeps that from being reported as a change.
        if (str(Value(rung_), u"comment") == text)
            return;
        rung_.set(u"comment"_s, Value(text));
        emit comment_changed();
    });
    header->addWidget(comment_, 1);
    outer->addLayout(header);

    auto* body = new QHBoxLayout;
    body->setContentsMargins(0, 0, 0, 0);
    body->setSpacing(0);
    if (ctx.read_only)
        rail_ = new PowerRail(RAIL_W, this);
    else
        rail_ = new RungRail(rungs, index, ctx, this);
    body->addWidget(rail_);
    // The outputs column is created before the condition because build_condition needs its width.
    // The order on screen comes from the addWidget calls, not from the order of creation.
    outputs_col_ = new OutputsColumn(rung_, ctx, this);
    condition_ = build_condition(rung_);
    body->addWidget(condition_, 1);
    arrow_ = new WireArrowWidget(this);
    auto* arrow_cell = new QVBoxLayout;
    arrow_cell->setContentsMargins(0, 0, 0, 0);
    arrow_cell->setSpacing(0);
    // The stretch pushes the arrow down and the spacer below lifts it again; realign sets that
    // spacer to bring the arrow level with the condition's wire.
    arrow_cell->addStretch(1);
    arrow_cell->addWidget(arrow_);
    arrow_spacer_ = new QSpacerItem(0, 0, QSizePolicy::Minimum, QSizePolicy::Fixed);
    arrow_cell->addItem(arrow_spacer_);
    body->addLayout(arrow_cell);
    if (lad::rung_outputs(Value(rung_)).size() > 1) {
        outputs_bus_ = new OutputsBusRail(this);
        body->addWidget(outputs_bus_);
    }
    body->addWidget(outputs_col_);
    outer->addLayout(body);
    realign();
}

// Builds the condition as a single row first, to measure its children, and replaces it with
// wrapped rows if the rung would not fit. Afterwards exactly one of single_ and wrapped_ is set,
// and the methods that walk the condition depend on that.
QWidget* RungWidget::build_condition(const Dict& rung)
{
    const Dict root = rung.find(u"condition")->as_dict();
    single_ = new BranchGroupWidget(root, rungs_, index_, *ctx_, true, this);
    std::vector<int> widths;
    int sum = 0;
    for (QWidget* child : single_->child_widgets()) {
        // Fonts and margins from the style sheet count towards the size hints, so each child is
        // polished before it is measured.
        child->ensurePolished();
        widths.push_back(std::max(child->sizeHint().width(), child->minimumSizeHint().width()));
        sum += widths.back();
    }
    const int out_w = outputs_col_->sizeHint().width();
    natural_width_ = FIXED_W + out_w + sum;
    const std::optional<int> avail = ctx_->wrap_width();
    // Wrapping needs a width limit, a series at the root and at least two children to part. A
    // parallel root stays whole however wide it is.
    if (!avail || lad::node_type(Value(root)) != u"series" || widths.size() < 2 || natural_width_ <= *avail)
        return single_;
    // Room for two markers is taken off for each row, although the first and last rows carry only
    // one. In a very narrow canvas the budget can drop to zero or below, so at least 1 is passed
    // on.
    const int budget = *avail - FIXED_W - out_w - 2 * ContinuationMarker::W;
    const std::vector<std::pair<int, int>> breaks = lad::wrap_breaks(widths, std::max(budget, 1));
    if (breaks.size() < 2)
        return single_;
    // Detaching the measuring row at once takes it out of the rung's widget tree; its deletion
    // waits for the event loop.
    single_->setParent(nullptr);
    single_->deleteLater();
    single_ = nullptr;
    wrapped_ = new WrappedConditionWidget(root, rungs_, index_, *ctx_, breaks, this);
    return wrapped_;
}

// Lets a rung that only changed place be kept. The position is held by the label, the rail and the
// condition rows as well as here, and each must follow, or a click or edit would act on another
// rung's record.
void RungWidget::set_index(qsizetype index)
{
    if (index == index_)
        return;
    index_ = index;
    num_lbl_->setText(u"Rung "_s + QString::number(index + 1));
    // The casts rely on the constructor having made these types for an editable canvas, so
    // read_only must still be what it was then.
    if (!ctx_->read_only) {
        static_cast<RungDragLabel*>(num_lbl_)->set_index(int(index));
        static_cast<RungRail*>(rail_)->set_index(index);
    }
    if (single_)
        single_->set_rung_index(index);
    if (wrapped_)
        for (BranchGroupWidget* row : wrapped_->rows())
            row->set_rung_index(index);
}

void RungWidget::realign()
{
    ensurePolished();
    const int wire = wrapped_ ? wrapped_->realign() : single_->realign();
    const int lift = wire - SYMBOL_H / 2;
    arrow_spacer_->changeSize(0, lift, QSizePolicy::Minimum, QSizePolicy::Fixed);
    outputs_col_->set_wire_lift(lift);
    layout()->invalidate();
    // Set last, because polishing at the top can itself deliver a style or font change, which
    // clears the flag.
    aligned_ = true;
}

void RungWidget::showEvent(QShowEvent* event)
{
    // Built in place, a rung is aligned already; one restyled since (moved
    // under another sheet, another font) aligns again.
    if (!aligned_)
        realign();
    QFrame::showEvent(event);
}

void RungWidget::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::StyleChange || event->type() == QEvent::FontChange)
        aligned_ = false;
    QFrame::changeEvent(event);
}

void RungWidget::refresh_live(const lad::LiveTagReader& live_tag_value, const logic::LogicSnapshot* snapshot)
{
    refresh_live(lad::LiveTags{live_tag_value}, snapshot);
}

// Lists the elements whose live test reads the logic snapshot, which the table's store count does
// not cover. The pointers lead into the rung's own widgets, whose structure stays fixed, so one
// search lasts for the rung's lifetime.
void RungWidget::collect_snapshot_reads()
{
    const auto reads_snapshot = [](const lad::LiveTest& t) {
        return t.kind == lad::LiveTest::Kind::Member || t.kind == lad::LiveTest::Kind::BusyOrStatus;
    };
    std::vector<const LeafElementWidget*> leaves;
    if (wrapped_) {
        for (const BranchGroupWidget* row : wrapped_->rows())
            row->collect_leaves(leaves);
    } else {
        single_->collect_leaves(leaves);
    }
    for (const LeafElementWidget* leaf : leaves)
        if (reads_snapshot(leaf->live_test()))
            snapshot_reads_.push_back({&leaf->live_test(), leaf, nullptr});
    for (const OutputElementWidget* out : outputs_col_->output_widgets())
        if (reads_snapshot(out->live_test()))
            snapshot_reads_.push_back({&out->live_test(), nullptr, out});
    snapshot_reads_found_ = true;
}

// True only if the same table shows the same store count and each snapshot test gives its earlier
// answer. Without a table there is no count to go by, so the full pass runs. Answers are stored in
// the order of the reads, which is why one index serves both.
bool RungWidget::inputs_unchanged(const lad::LiveTags& tags, std::uint64_t stores,
                                  const logic::LogicSnapshot* snapshot) const
{
    if (!tags.table || tags.table != live_table_ || stores != live_stores_)
        return false;
    for (std::size_t i = 0; i < snapshot_reads_.size(); ++i)
        if (lad::eval_live_test(*snapshot_reads_[i].test, tags, snapshot) != snapshot_answers_[i])
            return false;
    return true;
}

void RungWidget::refresh_live(const lad::LiveTags& tags, const logic::LogicSnapshot* snapshot)
{
    if (!snapshot_reads_found_)
        collect_snapshot_reads();
    // A scan that moved none of the rung's inputs changes none of its
    // colours: the rung shows them already.
    const std::uint64_t stores = tags.table ? tags.table->stores() : 0;
    if (inputs_unchanged(tags, stores, snapshot))
        return;
    refresh_live_pass(tags, snapshot);
    // What was seen is recorded only after the pass, so a later skip rests on colours that are
    // already on screen.
    live_table_ = tags.table;
    live_stores_ = stores;
    // The pass evaluated each of them once: its elements show the answers.
    snapshot_answers_.clear();
    for (const SnapshotRead& r : snapshot_reads_)
        snapshot_answers_.push_back(r.shown());
}

void RungWidget::refresh_live_pass(const lad::LiveTags& tags, const logic::LogicSnapshot* snapshot)
{
    // The batch has to live until the function ends: its destructor does the relayout once, after
    // both the condition and the outputs have changed.
    const LiveRelayoutBatch batch(this);
    const bool active = wrapped_ ? wrapped_->live_eval(tags, snapshot) : single_->live_eval(tags, snapshot);
    static const QColor on(C_LIVE_ON);
    static const QColor off(C_ACCENT);
    const QColor& color = active ? on : off;
    // The colour is set only when it differs, so a rung that stays on or off leaves its rail
    // alone.
    if (rail_->color() != color)
        rail_->set_color(color);
    arrow_->set_live(active);
    if (outputs_bus_)
        outputs_bus_->set_live(active);
    outputs_col_->refresh_live(tags, snapshot);
}

bool RungWidget::takes(const QString& text) const
{
    // The prefix alone is not enough: a position from another canvas would point into a different
    // rung list.
    return !ctx_->read_only && text.startsWith(RUNG_MIME_PREFIX) && rung_drag_context() == ctx_;
}

namespace {

// A highlight laid over the part of a rung a dragged element can go to: a
// tint and a dashed frame, outside the layout and transparent to the mouse,
// so nothing moves and the drag still reaches the widgets under it.
class DropHintOverlay : public QWidget {
public:
    explicit DropHintOverlay(QWidget* parent) : QWidget(parent)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        QColor fill(C_ACCENT);
        fill.setAlpha(48);
        p.fillRect(rect(), fill);
        QPen pen(QColor(C_ACCENT), 2, Qt::DashLine);
        p.setPen(pen);
        // The 2 px pen is centred on the rectangle's edge, so moving the edge in by 1 px keeps the
        // whole stroke inside the overlay.
        p.drawRect(rect().adjusted(1, 1, -1, -1));
    }
};

}  // namespace

// Finds the part of the rung that suits the dragged element and marks it. A moved element names
// its zone and a new one is judged by its kind; the zone wins when there is one. Returns false for
// a payload with no place here, and then nothing is shown.
bool RungWidget::show_drop_hint(const QString& text)
{
    if (ctx_->read_only)
        return false;
    const std::optional<QString> zone = payload_suffix(text, ELEMENT_MOVE_PREFIX);
    const QString kind = payload_suffix(text, MIME_PREFIX).value_or(QString());
    QWidget* target = nullptr;
    QString hint;
    if ((zone && *zone == u"outputs") || (!zone && lad::is_output_kind(kind))) {
        target = outputs_col_;
        hint = u"Coils, timers, counters and other outputs go in the outputs column at the right end of the "
               "rung, after its arrow."_s;
    } else if ((zone && *zone == u"condition") || (!zone && lad::is_condition_kind(kind))) {
        target = condition_;
        hint = u"Contacts, compares, block bits and branches go in the rung's condition, before its arrow."_s;
    }
    if (!target)
        return false;
    // The overlay is kept while the target stays the same. Otherwise the old hint ends first,
    // since that also clears the canvas's hint text, which is set again below.
    if (hint_target_ != target) {
        end_drop_hint();
        hint_target_ = target;
        hint_overlay_ = new DropHintOverlay(this);
        hint_overlay_->setGeometry(QRect(target->mapTo(this, QPoint(0, 0)), target->size()));
        hint_overlay_->show();
        hint_overlay_->raise();
    }
    ctx_->drop_hint(hint);
    return true;
}

void RungWidget::end_drop_hint()
{
    if (!hint_overlay_)
        return;
    delete hint_overlay_;
    hint_overlay_ = nullptr;
    hint_target_ = nullptr;
    ctx_->drop_hint(QString());
}

void RungWidget::dragEnterEvent(QDragEnterEvent* event)
{
    const QString text = event->mimeData() ? event->mimeData()->text() : QString();
    if (takes(text)) {
        event->acceptProposedAction();
        return;
    }
    // An element dropped on a part of the rung that does not take it: the
    // enter is taken only to follow the drag and show where it can go; no
    // position here takes the drop.
    if (show_drop_hint(text))
        event->accept();
}

void RungWidget::dragMoveEvent(QDragMoveEvent* event)
{
    // An open overlay means the enter was accepted only for the hint, so the move is refused and
    // no drop follows. Without one, the enter was a rung drag this canvas takes.
    if (hint_overlay_)
        event->ignore();
    else
        event->acceptProposedAction();
}

void RungWidget::dragLeaveEvent(QDragLeaveEvent* event)
{
    end_drop_hint();
    QFrame::dragLeaveEvent(event);
}

void RungWidget::dropEvent(QDropEvent* event)
{
    end_drop_hint();
    const QString text = event->mimeData() ? event->mimeData()->text() : QString();
    const std::optional<int> source = rung_payload_position(text);
    if (!takes(text) || !source || *source < 0 || *source >= rungs_.size()) {
        event->ignore();
        return;
    }
    // A rung dropped on itself is accepted but changes nothing, so no refresh is asked for.
    if (*source == index_) {
        event->acceptProposedAction();
        return;
    }
    // The lower half of the rung means after it, the upper half before it. Taking the record out
    // shifts later positions down by one: moving rung position 1 to the lower half of position 3
    // gives target 4, then 3 after the removal, directly behind the rung it was dropped on.
    qsizetype target = event->position().y() > height() / 2.0 ? index_ + 1 : index_;
    Value record = rungs_.take_at(*source);
    if (*source < target)
        --target;
    target = std::clamp<qsizetype>(target, 0, rungs_.size());
    rungs_.insert(target, record);
    // The context is copied to a local and the event answered first, so that nothing of this
    // widget is needed once the refresh has replaced it.
    Ctx* ctx = ctx_;
    event->acceptProposedAction();
    ctx->refresh();
}

}  // namespace hmi::widgets::ladder
