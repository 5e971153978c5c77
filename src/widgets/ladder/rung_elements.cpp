/*
 * Builds the widgets of a rung from its record and carries edits back into it: conditions become
 * nested rows and parallel groups of leaves, outputs become a column. An edit changes the shared
 * List or Dict first and then calls refresh on the context. Live passes walk the same tree, and a
 * widget repaints or restyles only when its state flips. Element drags share one static slot with
 * the dragged record's list and index, filled only while the drag runner runs. Wires are painted
 * at the height realign() stores, so it has to run before painting.
 */
#include "widgets/ladder/rung_elements.h"

#include "logic/ladder/element_labels.h"
#include "logic/ladder/rung_model.h"
#include "widgets/ladder/element_editors.h"
#include "widgets/ladder/ladder_furniture.h"
#include "widgets/ladder/ladder_glyphs.h"
#include "widgets/ladder/ladder_xref.h"
#include "widgets/ladder/rung_widget.h"

#include <QContextMenuEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QSpacerItem>
#include <QStyle>
#include <QGuiApplication>
#include <QHash>
#include <QFontMetrics>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace hmi::widgets::ladder {

namespace lad = logic::ladder;
using namespace Qt::Literals::StringLiterals;

namespace {

// The one slot for the running element drag, shared by all canvases. mouseMoveEvent() fills it
// before the runner starts and empties it after the runner returns, so drop targets can read it
// only during that call.
std::optional<ElementDragSource>& drag_source_slot()
{
    static std::optional<ElementDragSource> slot;
    return slot;
}

// The press that may still become an element drag: which record it was on
// and where, in global coordinates. A press that selects rebuilds the tree
// inside its clicked signal; the new widget of the same record is shown
// there and takes the press over from here. It is set only while that
// signal runs, so a press whose release went elsewhere leaves nothing armed
// for a later rebuild.
struct ArmedPress {
    QString zone;
    List items;
    qsizetype index = 0;
    const Ctx* ctx = nullptr;
    QPoint global;
};

std::optional<ArmedPress>& armed_press()
{
    static std::optional<ArmedPress> slot;
    return slot;
}

DragStart& runner_slot()
{
    static DragStart runner = run_drag;
    return runner;
}

QString mime_text(const QMimeData* mime) { return mime && mime->hasText() ? mime->text() : QString(); }

// A drag the rung refused ends at the widget it was over (Qt sends the
// leave and the drop there, not to the rung that showed the hint).
void end_rung_drop_hint(QWidget* w)
{
    for (QWidget* p = w; p; p = p->parentWidget()) {
        if (auto* rung = qobject_cast<RungWidget*>(p)) {
            rung->end_drop_hint();
            return;
        }
    }
}

// Re-reads the canvas sheet's rules for `w` after a state property changed.
// The style change tells a frame to take its new border width, as a sheet
// of its own being set would.
void restyle(QWidget* w)
{
    QStyle* style = w->style();
    style->unpolish(w);
    style->polish(w);
    QEvent change(QEvent::StyleChange);
    QCoreApplication::sendEvent(w, &change);
}

// A box's border width follows its state, so its size may change. The
// layouts from the box up to its rung are redone innermost first (left to
// the event loop, an outer one can settle before an inner one has grown);
// the tree above the rung follows once in the event loop. Inside a rung's
// live pass this waits for the pass's end, once for the whole rung.
QWidget*& batch_rung()
{
    // Null outside a LiveRelayoutBatch; a border change is then settled at once.
    static QWidget* rung = nullptr;
    return rung;
}

// The boxes whose border changed inside the running batch.
std::vector<QWidget*>& batch_boxes()
{
    static std::vector<QWidget*> boxes;
    return boxes;
}

// Activates each layout from start up to and including rung, inner ones first. With start equal to
// rung only the rung's own layout is activated, which is how the batch destructor finishes.
void settle_layouts(QWidget* start, QWidget* rung)
{
    for (QWidget* w = start; w; w = w->parentWidget()) {
        if (QLayout* lay = w->layout())
            lay->activate();
        if (w == rung)
            break;
    }
    rung->updateGeometry();
}

void relayout_ancestors(QWidget* start)
{
    QWidget* rung = start;
    for (QWidget* w = start; w; w = w->parentWidget()) {
        w->updateGeometry();
        rung = w;
        if (qobject_cast<RungWidget*>(w))
            break;
    }
    // Only changes inside the batch's own rung are deferred; those in another rung are settled at
    // once.
    if (batch_rung() == rung) {
        batch_boxes().push_back(start);
        return;
    }
    settle_layouts(start, rung);
}

// The tooltip of a caption whose tag the project does not have.
QString missing_tag_text(const QString& tag)
{
    return tag + u"\nNo tag of this name exists in the project."_s;
}

// A tag name given, that no tag of the project has.
bool names_no_tag(const Ctx& ctx, const QString& tag)
{
    // A blank name counts as not filled in rather than missing, so its caption keeps the normal
    // colour.
    return !tag.trimmed().isEmpty() && !ctx.names_a_tag(tag);
}

// The caption above a contact or coil: the whole tag name on one line, as
// wide as it needs from LABEL_W up to LABEL_MAX_W; a longer one is cut in
// the middle, where names of one plant differ least ("MB1.…_Done"), and its
// tooltip gives it whole. Broken into lines, a name read as two ("MB1.Delay_Do
// ne"), and lines measured by the digit "0" were cut where the font has no
// fixed pitch. Measured with the label's own font on its own device; GUI
// thread only.
struct CaptionKey {
    QString text;
    int dpi;
    bool operator==(const CaptionKey&) const = default;
};

size_t qHash(const CaptionKey& key, size_t seed = 0) { return qHashMulti(seed, key.text, key.dpi); }

QLabel* symbol_label(const QString& text, bool missing_tag, QWidget* parent)
{
    struct Fit {
        QString shown;
        int width;
        int height;
    };
    // The font is one constant, so the caption and the device's density are
    // what a measurement depends on.
    static QHash<CaptionKey, Fit> fits;
    static const QFont font(u"Consolas"_s, 7);
    auto* lbl = new QLabel(parent);
    lbl->setFont(font);
    const CaptionKey key{text, lbl->logicalDpiY()};
    auto it = fits.constFind(key);
    if (it == fits.constEnd()) {
        const QFontMetrics fm(lbl->font(), lbl);
        // A pixel to spare: a glyph may reach past its advance.
        const int room = LABEL_MAX_W - 2;
        const QString shown = fm.horizontalAdvance(text) <= room ? text : fm.elidedText(text, Qt::ElideMiddle, room);
        // The text has 148 pixels: a name 100 wide gets a label of 102, one 40 wide is raised to
        // 60, and one 200 wide is elided first, so its label stays within 150.
        const int width = std::clamp(fm.horizontalAdvance(shown) + 2, LABEL_W, LABEL_MAX_W);
        it = fits.insert(key, Fit{shown, width, fm.height()});
    }
    lbl->setText(it->shown);
    lbl->setAlignment(Qt::AlignHCenter | Qt::AlignBottom);
    lbl->setFixedSize(it->width, it->height);
    lbl->setProperty("missing_tag", missing_tag);
    lbl->setToolTip(missing_tag ? missing_tag_text(text) : text);
    return lbl;
}

}  // namespace

// Live goes before selected for the border colour, while either state widens the border from 1 to
// 2 pixels. That change of width is why a new state needs relayout_ancestors() and not just a
// repaint.
QString box_style(const QString& selector, bool live, bool selected, QStringView plain_bg)
{
    const QStringView bg = live ? C_LIVE_FILL : plain_bg;
    const int width = live || selected ? 2 : 1;
    const QStringView border = live ? C_LIVE_ON : (selected ? C_ELEM_SELECTED : C_ELEM_BORDER);
    return selector + u" { background:"_s + bg.toString() + u"; border:"_s + QString::number(width) + u"px solid "_s +
           border.toString() + u"; border-radius:3px; }"_s;
}

// Puts child at the bottom of its own column in the row: the stretch above takes the spare height,
// and the spacer below lifts the child by whatever realign() gives it. The spacer belongs to the
// layout, so callers keep the pointer but must not delete it.
QSpacerItem* add_bottom_cell(QBoxLayout* row, QWidget* child)
{
    auto* cell = new QVBoxLayout;
    cell->setContentsMargins(0, 0, 0, 0);
    cell->setSpacing(0);
    cell->addStretch(1);
    cell->addWidget(child);
    auto* spacer = new QSpacerItem(0, 0, QSizePolicy::Minimum, QSizePolicy::Fixed);
    cell->addItem(spacer);
    row->addLayout(cell);
    return spacer;
}

namespace {

// The record of the running element drag, taken out of its list and put
// into `target` at `at` (one less when it moves forward within one list).
void move_dragged_record(List target, qsizetype at)
{
    // Callers must have passed takes(), which refuses a move unless the slot is filled and its
    // index is in range.
    ElementDragSource src = *element_drag_source();
    Value record = src.items.take_at(src.index);
    // Taking the record shifts the later ones down. In A B C D, moving A to just before D starts
    // with index 0 and at 3; after the take, at becomes 2 and the result is B C A D. Between two
    // lists nothing shifts.
    if (src.items.same_object(target) && src.index < at)
        --at;
    // The target is passed by value, so the move relies on a copied List referring to the same
    // underlying list, the identity that same_object() compares.
    target.insert(at, record);
}

}  // namespace

const std::optional<ElementDragSource>& element_drag_source() { return drag_source_slot(); }

// Opens a batch for rung and sets aside one that is already running, its rung in outer_ and its
// boxes in outer_boxes_. The swap leaves this batch an empty list. Nested batches must end in
// reverse order, as scopes do, for the right state to come back.
LiveRelayoutBatch::LiveRelayoutBatch(QWidget* rung) : rung_(rung), outer_(batch_rung())
{
    batch_rung() = rung;
    outer_boxes_.swap(batch_boxes());
}

LiveRelayoutBatch::~LiveRelayoutBatch()
{
    // The outer batch is back in place before any layout is activated, so a box changing from here
    // on is not recorded for the finished one.
    std::vector<QWidget*> boxes;
    boxes.swap(batch_boxes());
    batch_rung() = outer_;
    batch_boxes().swap(outer_boxes_);
    if (boxes.empty())
        return;
    // The layouts from each changed box up to the rung, each once, deepest
    // first: an outer one settles only after every inner one has grown.
    std::vector<std::pair<int, QWidget*>> chain;
    // Depth counts the steps up to the rung, so a direct child has 1. A widget has the same depth
    // whichever box leads to it; after sorting, shared ancestors are therefore equal neighbours
    // and unique() leaves one of each.
    for (QWidget* box : boxes) {
        int depth = 0;
        for (QWidget* w = box; w && w != rung_; w = w->parentWidget())
            ++depth;
        for (QWidget* w = box; w && w != rung_; w = w->parentWidget())
            chain.emplace_back(depth--, w);
    }
    std::sort(chain.begin(), chain.end(), [](const auto& a, const auto& b) {
        return a.first != b.first ? a.first > b.first : a.second < b.second;
    });
    chain.erase(std::unique(chain.begin(), chain.end()), chain.end());
    for (const auto& [depth, w] : chain) {
        if (QLayout* lay = w->layout())
            lay->activate();
    }
    settle_layouts(rung_, rung_);
}

// An empty function restores run_drag, so the slot always holds something that can be called.
void set_element_drag_runner(DragStart runner) { runner_slot() = runner ? std::move(runner) : DragStart(run_drag); }

const DragStart& element_drag_runner() { return runner_slot(); }

QString style_type(const QObject* widget) { return style_type(*widget->metaObject()); }

// Style sheets write a namespaced class with two dashes for the double colon, so the selector
// reads hmi--widgets--ladder--LeafElementWidget and the like.
QString style_type(const QMetaObject& meta) { return QString::fromLatin1(meta.className()).replace(u"::"_s, u"--"_s); }

QString element_style_sheet()
{
    const QString leaf = style_type(LeafElementWidget::staticMetaObject);
    const QString out = style_type(OutputElementWidget::staticMetaObject);
    const QString box = u"QFrame#"_s + LEAF_BOX_NAME.toString();
    // The frame's own rule reached the caption inside it too (a QLabel is a
    // QFrame): the descendant selectors keep that.
    const auto both = [&box](const QString& state) { return box + state + u", "_s + box + state + u" QFrame"_s; };
    // Order matters: the selected and live rules are equally specific and the later one wins, so
    // live stands last and shows over selected. Widget state reaches these rules only through the
    // dynamic properties, followed by restyle().
    return style_type(BranchGroupWidget::staticMetaObject) + u" { border: none; }\n"_s +
           u"QLabel[missing_tag=\"true\"] { color: "_s + C_MISSING_TAG.toString() + u"; }\n"_s + leaf +
           u"[ladder_box=\"false\"] { border: none; background: transparent; }\n"_s +
           box_style(both(QString()), false, false, C_ELEM_BG) + u"\n"_s +
           box_style(both(u"[selected=\"true\"]"_s), false, true, C_ELEM_BG) + u"\n"_s +
           box_style(both(u"[live=\"true\"]"_s), true, false, C_ELEM_BG) + u"\n"_s + out +
           u"[ladder_box=\"false\"] { border: none; background: transparent; }\n"_s +
           box_style(out + u"[ladder_box=\"true\"]"_s, false, false, C_OUTPUT_BG) + u"\n"_s +
           box_style(out + u"[ladder_box=\"true\"][selected=\"true\"]"_s, false, true, C_OUTPUT_BG) + u"\n"_s +
           box_style(out + u"[ladder_box=\"true\"][live=\"true\"]"_s, true, false, C_OUTPUT_BG) + u"\n"_s;
}

// The context comparison refuses an element dragged from another canvas. The index is tested on
// each call, because the list can change after the drag began.
bool move_source_valid(const Ctx& ctx)
{
    const std::optional<ElementDragSource>& src = element_drag_source();
    return src && src->ctx == &ctx && src->index >= 0 && src->index < src->items.size();
}

void paint_selection_outline(QWidget* widget)
{
    QPainter p(widget);
    p.setRenderHint(QPainter::Antialiasing, true);
    QPen pen{QColor(C_ELEM_SELECTED)};
    pen.setWidth(2);
    pen.setStyle(Qt::DashLine);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    // The pen is 2 wide and centred on the rectangle, so the inset of 1 keeps the whole stroke
    // inside: a widget of 60 by 40 gets a rectangle of 58 by 38 at (1, 1).
    p.drawRoundedRect(QRectF(1, 1, widget->width() - 2, widget->height() - 2), 3, 3);
}

// ---------------------------------------------------------------- ClickableFrame

ClickableFrame::ClickableFrame(bool read_only, QWidget* parent) : QFrame(parent), interactive_(!read_only) {}

// Makes the frame draggable as the record at index in items. An empty zone means not draggable,
// which is how read-only elements stay, since their constructors skip this call.
void ClickableFrame::set_move_source(const QString& zone, const List& items, qsizetype index)
{
    move_zone_ = zone;
    move_items_ = items;
    move_index_ = index;
}

// The context serves more than the menu: a drag copies it into its source, where
// move_source_valid() compares it, so without this call every row and column would refuse the
// move.
void ClickableFrame::set_xref(const Ctx* ctx, const Value& record)
{
    xref_ctx_ = ctx;
    xref_obj_ = record;
}

void ClickableFrame::mousePressEvent(QMouseEvent* event)
{
    // Arm first: the click may rebuild the canvas, after which this widget is
    // only waiting for its deferred release (and may still run the drag).
    armed_press().reset();
    if (interactive_ && event->button() == Qt::LeftButton) {
        press_global_ = event->globalPosition().toPoint();
        if (!move_zone_.isEmpty())
            armed_press() = ArmedPress{move_zone_, move_items_, move_index_, xref_ctx_, *press_global_};
    }
    // Sent for any mouse button and in read-only mode too; the element constructors connect it
    // only when the context is editable.
    emit clicked();
    armed_press().reset();  // a static: nothing of this widget is touched
    event->accept();
}

void ClickableFrame::mouseMoveEvent(QMouseEvent* event)
{
    // Global positions: the tree may still be laid out between a taken-over
    // press and the first move.
    if (!interactive_ || !press_global_ || move_zone_.isEmpty() || !(event->buttons() & Qt::LeftButton) ||
        (event->globalPosition().toPoint() - *press_global_).manhattanLength() <= DRAG_THRESHOLD) {
        QFrame::mouseMoveEvent(event);
        return;
    }
    // Must be filled before the runner starts, since the drop handlers run inside that call and
    // read it.
    drag_source_slot() = ElementDragSource{move_zone_, move_items_, move_index_, xref_ctx_};
    press_global_.reset();
    // The drop may refresh the canvas while runner() is still on the stack, so afterwards members
    // are touched only if the widget still exists.
    const QPointer<ClickableFrame> self(this);
    const DragStart runner = element_drag_runner();  // a copy: the drop may replace the slot's owner
    runner(this, element_move_payload(move_zone_), grab(), Qt::MoveAction);
    // Emptied after an accepted and a refused drop alike, so a later move payload finds no stale
    // record.
    drag_source_slot().reset();
    if (self && QWidget::mouseGrabber() == this)
        releaseMouse();  // the drag took the release
    if (self)
        event->accept();
}

// True when this widget stands for the very record that was pressed. The list is compared by
// identity and not by content, because two rungs can hold equal elements.
bool ClickableFrame::holds_armed_press() const
{
    const std::optional<ArmedPress>& armed = armed_press();
    return interactive_ && armed && !move_zone_.isEmpty() && armed->zone == move_zone_ &&
           armed->items.same_object(move_items_) && armed->index == move_index_ && armed->ctx == xref_ctx_;
}

void ClickableFrame::showEvent(QShowEvent* event)
{
    QFrame::showEvent(event);
    // The pressed widget's tree was replaced under the held button; once it
    // is released nothing would get the moves. The successor takes them.
    if ((QGuiApplication::mouseButtons() & Qt::LeftButton) && !QWidget::mouseGrabber() && holds_armed_press()) {
        // The drag threshold is still measured from the original press point, so the way covered
        // before the rebuild counts.
        press_global_ = armed_press()->global;
        // From here the moves and the release come to this widget although the press went to its
        // predecessor. mouseReleaseEvent() or the end of a drag gives the grab back.
        grabMouse();
    }
}

void ClickableFrame::mouseReleaseEvent(QMouseEvent* event)
{
    press_global_.reset();
    if (QWidget::mouseGrabber() == this)
        releaseMouse();
    QFrame::mouseReleaseEvent(event);
}

void ClickableFrame::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (interactive_)
        emit double_clicked();
    event->accept();
}

void ClickableFrame::fill_context_menu(QMenu& menu)
{
    if (interactive_)
        connect(menu.addAction(u"Delete"_s), &QAction::triggered, this, &ClickableFrame::delete_requested);
    if (xref_ctx_ && !xref_obj_.is_null())
        add_cross_reference_actions(&menu, *xref_ctx_, xref_obj_);
}

void ClickableFrame::contextMenuEvent(QContextMenuEvent* event)
{
    QMenu menu(this);
    fill_context_menu(menu);
    // A read-only element without cross-references has no entries, and then no empty menu pops up.
    if (!menu.actions().isEmpty())
        menu.exec(event->globalPos());
    event->accept();
}

// ---------------------------------------------------------------- LeafElementWidget

LeafElementWidget::LeafElementWidget(const Dict& node, const List& items, qsizetype index, Ctx& ctx,
                                     QWidget* parent)
    : ClickableFrame(ctx.read_only, parent)
    , node_(node)
    , items_(items)
    , index_(index)
    , ctx_(&ctx)
    , selected_(ctx.is_selected(items, index))
{
    set_xref(&ctx, Value(node));
    const QString type = lad::node_type(Value(node));
    // Compare and raw leaves are text in a framed box. The others get a caption over a contact
    // symbol, drawn as XIC unless the leaf is a contact with another op.
    is_box_ = type == u"compare" || type == u"raw";
    if (!ctx.read_only)
        set_move_source(u"condition"_s, items, index);
    auto* outer = new QVBoxLayout(this);
    outer->setSpacing(0);
    const QString text = lad::leaf_label_text(Value(node));
    setProperty("ladder_box", is_box_);
    if (is_box_) {
        outer->setContentsMargins(BOX_STUB_W, 2, BOX_STUB_W, 2);
        box_ = new QFrame(this);
        box_->setObjectName(LEAF_BOX_NAME.toString());
        box_->setProperty("selected", selected_);
        auto* box_lay = new QVBoxLayout(box_);
        box_lay->setContentsMargins(4, 2, 4, 2);
        lbl_ = new QLabel(text, box_);
        lbl_->setFont(QFont(u"Consolas"_s, 10));
        lbl_->setToolTip(text);
        box_lay->addWidget(lbl_);
        outer->addWidget(box_);
    } else {
        outer->setContentsMargins(LEAF_GAP, 0, LEAF_GAP, 0);
        lbl_ = symbol_label(text, type == u"contact" && names_no_tag(ctx, str(Value(node), u"tag")), this);
        outer->addWidget(lbl_, 0, Qt::AlignHCenter);
        const QString op = type == u"contact" ? str(Value(node), u"op", u"XIC"_s) : u"XIC"_s;
        symbol_ = new ContactSymbolWidget(op, this);
        outer->addWidget(symbol_, 0, Qt::AlignHCenter);
    }
    // Compiled once per widget, so that each live pass only has to evaluate test_.
    test_ = lad::compile_condition_leaf(Value(node));
    connect(this, &ClickableFrame::double_clicked, this, &LeafElementWidget::edit);
    connect(this, &ClickableFrame::delete_requested, this, &LeafElementWidget::remove);
    if (!ctx.read_only) {
        connect(this, &ClickableFrame::clicked, this,
                [this] { ctx_->select(u"element"_s, u"condition"_s, items_, index_); });
    }
}

// The border is on the inner box_, so the properties go there. The label is restyled too, because
// the sheet's descendant selectors reach it. Symbol leaves have no box and leave at once.
void LeafElementWidget::apply_box_style()
{
    if (!box_)
        return;
    box_->setProperty("live", live_);
    box_->setProperty("selected", selected_);
    restyle(box_);
    restyle(lbl_);
    relayout_ancestors(this);
}

bool LeafElementWidget::live_eval(const lad::LiveTagReader& live_tag_value, const logic::LogicSnapshot* snapshot)
{
    return live_eval(lad::LiveTags{live_tag_value}, snapshot);
}

bool LeafElementWidget::live_eval(const lad::LiveTags& tags, const logic::LogicSnapshot* snapshot)
{
    const bool on = lad::eval_live_test(test_, tags, snapshot);
    set_live(on);
    return on;
}

void LeafElementWidget::set_live(bool active)
{
    // Live passes come here repeatedly; leaving when nothing changed spares a box its restyle and
    // relayout.
    if (active == live_)
        return;
    live_ = active;
    if (symbol_)
        symbol_->set_live(active);
    else
        apply_box_style();
    update();
}

void LeafElementWidget::set_selected(bool active)
{
    if (active == selected_)
        return;
    selected_ = active;
    if (is_box_)
        apply_box_style();
    else
        update();
}

void LeafElementWidget::paintEvent(QPaintEvent* event)
{
    QFrame::paintEvent(event);
    paint_full_width_rail(this, live_);
    if (!is_box_ && selected_)
        paint_selection_outline(this);
}

// When editable, the leaf lists all entries itself instead of calling the base, so that Delete
// appears once and the branch entries stand before the cross-references.
void LeafElementWidget::fill_context_menu(QMenu& menu)
{
    if (!interactive()) {
        ClickableFrame::fill_context_menu(menu);
        return;
    }
    connect(menu.addAction(u"Delete"_s), &QAction::triggered, this, &ClickableFrame::delete_requested);
    menu.addSeparator();
    connect(menu.addAction(u"Insert Parallel Branch Before"_s), &QAction::triggered, this,
            [this] { insert_branch(0); });
    connect(menu.addAction(u"Insert Parallel Branch After"_s), &QAction::triggered, this,
            [this] { insert_branch(1); });
    // The leaf accepts the context menu event, so its row never sees a right click made here. The
    // leg entries are therefore offered on the leaf too and connected to the row.
    if (auto* row = qobject_cast<BranchGroupWidget*>(parentWidget()); row && row->is_parallel_leg()) {
        menu.addSeparator();
        connect(menu.addAction(u"Add Branch Leg Above"_s), &QAction::triggered, row,
                [row] { row->add_sibling_branch(0); });
        connect(menu.addAction(u"Add Branch Leg Below"_s), &QAction::triggered, row,
                [row] { row->add_sibling_branch(1); });
    }
    add_cross_reference_actions(&menu, *ctx_, Value(node_));
}

// Inserts a parallel group of two empty legs. With the leaf at index 2, offset 0 puts the group at
// 2 and moves the leaf to 3; offset 1 puts it at 3, right after the leaf.
void LeafElementWidget::insert_branch(int offset)
{
    items_.insert(index_ + offset, Value(Dict{{u"type"_s, Value(u"parallel"_s)},
                                              {u"items"_s, Value(List{Value(lad::new_series()),
                                                                      Value(lad::new_series())})}}));
    ctx_->refresh();
}

void LeafElementWidget::edit()
{
    // Copied first: once the editor has returned, only this local is read and no member of the
    // widget.
    Ctx* ctx = ctx_;
    if (open_leaf_editor(lad::node_type(Value(node_)), node_, *ctx))
        ctx->refresh();
}

void LeafElementWidget::remove()
{
    // The index dates from construction, so it is checked against the present size of the list.
    if (index_ >= 0 && index_ < items_.size())
        items_.remove_at(index_);
    ctx_->refresh();
}

// ---------------------------------------------------------------- BranchGroupWidget

BranchGroupWidget::BranchGroupWidget(const Dict& node, const List& items, qsizetype index, Ctx& ctx, bool is_root,
                                     QWidget* parent, std::optional<std::pair<List, qsizetype>> parallel_removal,
                                     std::optional<std::pair<int, int>> item_range)
    : QFrame(parent)
    , node_(node)
    , items_(items)
    , index_(index)
    , ctx_(&ctx)
    , is_root_(is_root)
    , parallel_removal_(std::move(parallel_removal))
{
    const Value* stored = node_.find(u"items");
    const int count = stored && stored->is_list() ? int(stored->as_list().size()) : 0;
    // A row can show just a part of its list, given as a half-open pair: {3, 6} shows items 3, 4
    // and 5. Without a range it shows them all.
    range_start_ = item_range ? item_range->first : 0;
    range_end_ = item_range ? item_range->second : count;
    // A record without a list of items gets an empty one stored, so later drops have a list to
    // write to.
    if (!stored || !stored->is_list())
        node_.set(u"items"_s, Value(List()));
    const List children = node_.find(u"items")->as_list();
    const QString type = lad::node_type(Value(node_));
    is_parallel_ = type == u"parallel";
    is_series_ = type == u"series";
    if (!ctx.read_only)
        setAcceptDrops(true);
    if (is_parallel_) {
        auto* lay = new QVBoxLayout(this);
        lay->setContentsMargins(1, 4, 1, 0);
        lay->setSpacing(3);
        for (qsizetype i = 0; i < children.size(); ++i) {
            Value leg = children[i];
            if (!leg.is_dict())
                continue;  // not a record: nothing to show or edit
            Dict leg_d = leg.as_dict();
            // The type decides layout and evaluation, so a leg without one is made a series before
            // its widget is built.
            if (!leg_d.contains(u"type"))
                leg_d.set(u"type"_s, Value(u"series"_s));
            // Each leg receives this group's list and index, so that deleting the last leg can
            // remove the group as well.
            auto* w = new BranchGroupWidget(leg_d, children, i, ctx, false, this, std::pair{items_, index_});
            child_widgets_.push_back(w);
            live_children_.push_back({w, nullptr});
            lay->addWidget(w);
        }
        return;
    }
    // Keeps an empty editable row large enough to drop on, 40 by 22.
    if (!ctx.read_only)
        setMinimumSize(PALETTE_ICON_W, SYMBOL_H);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    const int end = std::min<int>(range_end_, int(children.size()));
    for (int i = std::max(0, range_start_); i < end; ++i) {
        const Value& child = children[i];
        if (!child.is_dict())
            continue;
        // Built in place: reparenting a finished subtree restyles all of it.
        QWidget* w = build_condition_widget(child.as_dict(), children, i, ctx, this);
        child_widgets_.push_back(w);
        auto* g = qobject_cast<BranchGroupWidget*>(w);
        // build_condition_widget() returns either a group or a leaf, so whatever is not a group
        // can be cast to a leaf.
        live_children_.push_back({g, g ? nullptr : static_cast<LeafElementWidget*>(w)});
        spacers_.push_back(add_bottom_cell(row, w));
    }
    // An empty leg or nested row is true, a plain wire: it is drawn as one,
    // on the live view too.
    if (ctx.read_only && draws_wire())
        setMinimumSize(PALETTE_ICON_W, SYMBOL_H);
}

QWidget* build_condition_widget(const Dict& node, const List& items, qsizetype index, Ctx& ctx, QWidget* parent)
{
    const QString type = lad::node_type(Value(node));
    if (type == u"series" || type == u"parallel")
        return new BranchGroupWidget(node, items, index, ctx, false, parent);
    return new LeafElementWidget(node, items, index, ctx, parent);
}

// Lines up the wires and returns the height of this group's wire above its bottom edge. It works
// from the inside out: a row needs the heights of its nested groups, and a parallel group those of
// its legs. The result stays in wfb_ for paintEvent(), so it must be redone when sizes change.
int BranchGroupWidget::realign()
{
    constexpr int half = SYMBOL_H / 2;
    if (!is_parallel_) {
        std::vector<int> heights;
        heights.reserve(child_widgets_.size());
        int row_h = half;
        for (QWidget* w : child_widgets_) {
            auto* g = qobject_cast<BranchGroupWidget*>(w);
            heights.push_back(g ? g->realign() : half);
            row_h = std::max(row_h, heights.back());
        }
        // The highest wire sets the row and the others are lifted to it. A leaf counts as 11, so
        // beside a group of 24 the leaf's spacer becomes 13 and the group's 0.
        for (std::size_t i = 0; i < spacers_.size(); ++i)
            spacers_[i]->changeSize(0, row_h - heights[i], QSizePolicy::Minimum, QSizePolicy::Fixed);
        // changeSize() alone does not make the layout recompute.
        if (layout())
            layout()->invalidate();
        wfb_ = row_h;
        return wfb_;
    }
    std::vector<BranchGroupWidget*> legs;
    for (QWidget* w : child_widgets_) {
        auto* g = static_cast<BranchGroupWidget*>(w);
        g->realign();
        legs.push_back(g);
    }
    // A single leg passes its wire straight through, and paintEvent() draws no vertical lines for
    // it.
    if (legs.size() < 2) {
        wfb_ = legs.empty() ? half : legs.front()->wire_from_bottom();
        return wfb_;
    }
    const QMargins m = layout()->contentsMargins();
    const int spacing = layout()->spacing();
    int total = m.top();
    std::vector<int> h;
    for (BranchGroupWidget* leg : legs) {
        // Uses the hint instead of the current height, because the legs may not be laid out yet.
        h.push_back(std::max(leg->sizeHint().height(), leg->minimumHeight()));
        total += h.back();
    }
    total += spacing * int(legs.size() - 1);
    // The group's wire runs midway between those of the first and last leg. Two empty legs of 22
    // give a total of 4 + 22 + 22 + 3 = 51, y_top 15 and y_bottom 40; the middle is 27.5, which is
    // 23.5 above the bottom and rounds to 24.
    const int y_top = m.top() + h.front() - legs.front()->wire_from_bottom();
    const int y_bottom = total - legs.back()->wire_from_bottom();
    // Halves go to the even neighbour (the default rounding mode).
    wfb_ = int(std::nearbyint(double(total) - double(y_top + y_bottom) / 2.0));
    return wfb_;
}

bool BranchGroupWidget::live_eval(const lad::LiveTagReader& live_tag_value, const logic::LogicSnapshot* snapshot)
{
    return live_eval(lad::LiveTags{live_tag_value}, snapshot);
}

bool BranchGroupWidget::live_eval(const lad::LiveTags& tags, const logic::LogicSnapshot* snapshot)
{
    // A group without children is a plain wire and passes power.
    if (live_children_.empty())
        return true;
    // A series needs all its children, a parallel group one of them. acc starts at the neutral
    // value: for legs false and true it goes from false to false, then to true.
    const bool all = is_series_;
    bool acc = all;
    for (const LiveChild& c : live_children_) {
        // Evaluated before the result is combined and not skipped by a short circuit, since the
        // call also colours the child.
        const bool r = c.group ? c.group->live_eval(tags, snapshot) : c.leaf->live_eval(tags, snapshot);
        acc = all ? (acc && r) : (acc || r);
    }
    // Only a parallel group keeps live_; its vertical lines and its empty legs are painted from
    // it.
    if (is_parallel_ && acc != live_) {
        live_ = acc;
        update();
    }
    return acc;
}

void BranchGroupWidget::collect_leaves(std::vector<const LeafElementWidget*>& out) const
{
    for (const LiveChild& c : live_children_) {
        if (c.group)
            c.group->collect_leaves(out);
        else
            out.push_back(c.leaf);
    }
}

void BranchGroupWidget::paintEvent(QPaintEvent* event)
{
    QFrame::paintEvent(event);
    if (draws_wire()) {
        // Powered as the group around it: with this leg in it, the group
        // passes whatever reaches it.
        const auto* group = qobject_cast<const BranchGroupWidget*>(parentWidget());
        QPainter p(this);
        p.setPen(wire_pen(p, QColor(group && group->live() ? C_LIVE_ON : C_SYMBOL)));
        const int y = height() - wfb_;
        p.drawLine(0, y, width(), y);
        return;
    }
    if (!is_parallel_ || child_widgets_.size() < 2)
        return;
    int lo = INT_MAX;
    int hi = INT_MIN;
    for (QWidget* w : child_widgets_) {
        const auto* leg = static_cast<const BranchGroupWidget*>(w);
        // With two legs 22 high at y 4 and 29 and wires 11 above their bottoms, the wires lie at
        // 15 and 40, and the vertical lines join exactly these two.
        const int y = leg->y() + leg->height() - leg->wire_from_bottom();
        lo = std::min(lo, y);
        hi = std::max(hi, y);
    }
    QPainter p(this);
    p.setPen(wire_pen(p, QColor(live_ ? C_LIVE_ON : C_SYMBOL)));
    p.drawLine(1, lo, 1, hi);
    p.drawLine(width() - 1, lo, width() - 1, hi);
}

// Returns whether it added entries, so contextMenuEvent() shows no empty menu. The entries work on
// items_ as a list of legs, which is why only a leg of a parallel group gets them.
bool BranchGroupWidget::fill_context_menu(QMenu& menu)
{
    if (ctx_->read_only || is_root_ || !is_parallel_leg())
        return false;
    connect(menu.addAction(u"Add Branch Leg Above"_s), &QAction::triggered, this, [this] { add_sibling_branch(0); });
    connect(menu.addAction(u"Add Branch Leg Below"_s), &QAction::triggered, this, [this] { add_sibling_branch(1); });
    menu.addSeparator();
    connect(menu.addAction(u"Delete Branch"_s), &QAction::triggered, this, &BranchGroupWidget::delete_self);
    return true;
}

void BranchGroupWidget::set_rung_index(qsizetype index)
{
    if (!is_root_)
        return;
    index_ = index;
    // The legs of a root group remove the rung's condition with the last of
    // them: they hold the rung's place.
    if (is_parallel_)
        for (QWidget* w : child_widgets_)
            if (auto& removal = static_cast<BranchGroupWidget*>(w)->parallel_removal_)
                removal->second = index;
}

void BranchGroupWidget::contextMenuEvent(QContextMenuEvent* event)
{
    QMenu menu(this);
    if (fill_context_menu(menu))
        menu.exec(event->globalPos());
    event->accept();
}

void BranchGroupWidget::add_sibling_branch(int offset)
{
    items_.insert(index_ + offset, Value(lad::new_series()));
    ctx_->refresh();
}

void BranchGroupWidget::delete_self()
{
    if (index_ >= 0 && index_ < items_.size())
        items_.remove_at(index_);
    // A parallel group with no legs would conduct like a wire, so when the last leg goes, the
    // group is taken out of its own list too.
    if (parallel_removal_ && items_.empty()) {
        auto& [holder, pos] = *parallel_removal_;
        if (pos >= 0 && pos < holder.size())
            holder.remove_at(pos);
    }
    ctx_->refresh();
}

// A drop goes before the first widget whose centre lies to the right of it. With centres at 20 and
// 60, x = 45 gives 1 and x = 60 or more gives 2, each plus range_start_.
qsizetype BranchGroupWidget::drop_index(double drop_x) const
{
    for (std::size_t i = 0; i < child_widgets_.size(); ++i) {
        if (child_widgets_[i]->geometry().center().x() > drop_x)
            return range_start_ + qsizetype(i);
    }
    return range_start_ + qsizetype(child_widgets_.size());
}

// Decides for enter, move and drop alike. A row takes condition moves from its own canvas and
// condition kinds from the palette; a parallel group takes only a palette BRANCH, which adds a leg
// at its end.
bool BranchGroupWidget::takes(const QString& text) const
{
    if (ctx_->read_only)
        return false;
    if (const auto zone = payload_suffix(text, ELEMENT_MOVE_PREFIX))
        return !is_parallel_ && *zone == u"condition" && move_source_valid(*ctx_);
    const QString kind = payload_suffix(text, MIME_PREFIX).value_or(QString());
    return is_parallel_ ? kind == u"BRANCH" : lad::is_condition_kind(kind);
}

void BranchGroupWidget::dragEnterEvent(QDragEnterEvent* event)
{
    if (takes(mime_text(event->mimeData())))
        event->acceptProposedAction();
}

// A move the row does not take goes on to the rung, which refuses it too
// while it shows where the element goes.
void BranchGroupWidget::dragMoveEvent(QDragMoveEvent* event)
{
    if (takes(mime_text(event->mimeData())))
        event->acceptProposedAction();
    else
        event->ignore();
}

void BranchGroupWidget::dragLeaveEvent(QDragLeaveEvent* event)
{
    end_rung_drop_hint(this);
    QFrame::dragLeaveEvent(event);
}

void BranchGroupWidget::dropEvent(QDropEvent* event)
{
    end_rung_drop_hint(this);
    const QString text = mime_text(event->mimeData());
    if (!takes(text)) {
        event->ignore();
        return;
    }
    if (text.startsWith(ELEMENT_MOVE_PREFIX)) {
        handle_move_drop(event);
        return;
    }
    const QString kind = *payload_suffix(text, MIME_PREFIX);
    if (is_parallel_) {
        node_.find(u"items")->as_list().append(Value(lad::new_series()));
        event->acceptProposedAction();
        ctx_->refresh();
        return;
    }
    // The position is read and the event accepted first, since the insertion may open an editor
    // and end without adding anything.
    const qsizetype at = drop_index(event->position().x());
    event->acceptProposedAction();
    insert_dropped_element(kind, at);
}

// Nothing enters the list until the record is complete: a kind without a record, or an editor that
// returns false, leaves the row unchanged and skips the refresh. A BRANCH needs no editor, as its
// two legs start empty.
void BranchGroupWidget::insert_dropped_element(const QString& kind, qsizetype index)
{
    Dict record;
    if (kind == u"BRANCH") {
        record = Dict{{u"type"_s, Value(u"parallel"_s)},
                      {u"items"_s, Value(List{Value(lad::new_series()), Value(lad::new_series())})}};
    } else {
        std::optional<Dict> made = lad::new_condition(kind);
        if (!made)
            return;
        record = *made;
        if (!open_leaf_editor(lad::node_type(Value(record)), record, *ctx_))
            return;
    }
    List items = node_.find(u"items")->as_list();
    Ctx* ctx = ctx_;
    items.insert(index, Value(record));
    ctx->refresh();
}

void BranchGroupWidget::handle_move_drop(QDropEvent* event)
{
    // The dragged widget is still inside its mouseMoveEvent() here; the refresh below may replace
    // it, which that method allows for with its QPointer.
    move_dragged_record(node_.find(u"items")->as_list(), drop_index(event->position().x()));
    Ctx* ctx = ctx_;
    event->acceptProposedAction();
    ctx->refresh();
}

// ---------------------------------------------------------------- OutputElementWidget

OutputElementWidget::OutputElementWidget(const Dict& out, const List& outputs, qsizetype index, Ctx& ctx,
                                         QWidget* parent)
    : ClickableFrame(ctx.read_only, parent)
    , out_(out)
    , outputs_(outputs)
    , index_(index)
    , ctx_(&ctx)
    , selected_(ctx.is_selected(outputs, index))
{
    set_xref(&ctx, Value(out));
    const QString type = lad::node_type(Value(out));
    is_box_ = type != u"coil";
    if (!ctx.read_only)
        set_move_source(u"outputs"_s, outputs, index);
    test_ = lad::compile_output(Value(out));
    // Unlike a leaf, the output widget is itself the framed box, so the properties stand on it and
    // not on an inner frame.
    setProperty("ladder_box", is_box_);
    setProperty("selected", selected_);
    auto* lay = new QVBoxLayout(this);
    lay->setSpacing(0);
    if (!is_box_) {
        lay->setContentsMargins(0, 0, 0, 0);
        lbl_ = symbol_label(lad::coil_label_text(Value(out)), names_no_tag(ctx, str(Value(out), u"tag")), this);
        lay->addWidget(lbl_, 0, Qt::AlignHCenter);
        symbol_ = new CoilSymbolWidget(str(Value(out), u"op", u"OTE"_s), this);
        lay->addWidget(symbol_, 0, Qt::AlignHCenter);
    } else {
        lay->setContentsMargins(4, 2, 4, 2);
        const QString caption = lad::output_label(Value(out));
        lbl_ = new QLabel(caption, this);
        lbl_->setFont(QFont(u"Consolas"_s, 10));
        lay->addWidget(lbl_);
        if (type == u"raw_st") {
            const QString text = str(Value(out), u"text").trimmed();
            setToolTip(text.isEmpty() ? u"(empty)"_s : text);
        } else {
            setToolTip(caption);
        }
    }
    connect(this, &ClickableFrame::double_clicked, this, [this] {
        Ctx* c = ctx_;
        if (open_output_editor(lad::node_type(Value(out_)), out_, *c))
            c->refresh();
    });
    connect(this, &ClickableFrame::delete_requested, this, [this] {
        if (index_ >= 0 && index_ < outputs_.size())
            outputs_.remove_at(index_);
        ctx_->refresh();
    });
    if (!ctx.read_only) {
        connect(this, &ClickableFrame::clicked, this,
                [this] { ctx_->select(u"element"_s, u"outputs"_s, outputs_, index_); });
    }
}

void OutputElementWidget::apply_box_style()
{
    setProperty("live", live_);
    setProperty("selected", selected_);
    restyle(this);
    relayout_ancestors(this);
}

void OutputElementWidget::refresh_live(const lad::LiveTagReader& live_tag_value,
                                       const logic::LogicSnapshot* snapshot)
{
    refresh_live(lad::LiveTags{live_tag_value}, snapshot);
}

void OutputElementWidget::refresh_live(const lad::LiveTags& tags, const logic::LogicSnapshot* snapshot)
{
    set_live(lad::eval_live_test(test_, tags, snapshot));
}

void OutputElementWidget::set_live(bool active)
{
    if (active == live_)
        return;
    live_ = active;
    if (symbol_) {
        symbol_->set_live(active);
        update();
    } else {
        apply_box_style();
    }
}

void OutputElementWidget::set_selected(bool active)
{
    if (active == selected_)
        return;
    selected_ = active;
    if (is_box_)
        apply_box_style();
    else
        update();
}

void OutputElementWidget::paintEvent(QPaintEvent* event)
{
    QFrame::paintEvent(event);
    // The style sheet draws the border and state of a box; the rail and the dashed outline are for
    // coils only.
    if (is_box_)
        return;
    paint_full_width_rail(this, live_);
    if (selected_)
        paint_selection_outline(this);
}

// ---------------------------------------------------------------- OutputsColumn

OutputsColumn::OutputsColumn(const Dict& rung, Ctx& ctx, QWidget* parent)
    : QFrame(parent), rung_(rung), ctx_(&ctx)
{
    // A rung without a list of outputs gets an empty one stored in its record, so that a first
    // drop has a list to enter.
    const Value* stored = rung_.find(u"outputs");
    if (!stored || !stored->is_list())
        rung_.set(u"outputs"_s, Value(List()));
    outputs_ = rung_.find(u"outputs")->as_list();
    layout_ = new QVBoxLayout(this);
    layout_->setContentsMargins(0, 4, 4, 0);
    layout_->setSpacing(3);
    // Comes first, so the outputs gather at the bottom of the column, from where set_wire_lift()
    // raises them.
    layout_->addStretch(1);
    for (qsizetype i = 0; i < outputs_.size(); ++i) {
        const Value& out = outputs_[i];
        if (!out.is_dict())
            continue;
        auto* w = new OutputElementWidget(out.as_dict(), outputs_, i, ctx, this);
        output_widgets_.push_back(w);
        layout_->addWidget(w);
    }
    if (!ctx.read_only) {
        setAcceptDrops(true);
        setMinimumSize(PALETTE_ICON_W, SYMBOL_H);
    }
}

// Raises the outputs by a bottom margin of lift pixels; a negative lift counts as 0.
void OutputsColumn::set_wire_lift(int lift)
{
    QMargins m = layout_->contentsMargins();
    m.setBottom(std::max(0, lift));
    layout_->setContentsMargins(m);
}

void OutputsColumn::refresh_live(const lad::LiveTagReader& live_tag_value, const logic::LogicSnapshot* snapshot)
{
    refresh_live(lad::LiveTags{live_tag_value}, snapshot);
}

// Each output is evaluated from the tags and the snapshot alone; the result of the rung's
// condition is not passed in.
void OutputsColumn::refresh_live(const lad::LiveTags& tags, const logic::LogicSnapshot* snapshot)
{
    for (OutputElementWidget* w : output_widgets_)
        w->refresh_live(tags, snapshot);
}

qsizetype OutputsColumn::drop_index(double drop_y) const
{
    for (std::size_t i = 0; i < output_widgets_.size(); ++i) {
        if (output_widgets_[i]->geometry().center().y() > drop_y)
            return qsizetype(i);
    }
    return qsizetype(output_widgets_.size());
}

// A move must come from the outputs zone: a condition leaf is refused here, just as an output is
// refused by a row.
bool OutputsColumn::takes(const QString& text) const
{
    if (ctx_->read_only)
        return false;
    if (const auto zone = payload_suffix(text, ELEMENT_MOVE_PREFIX))
        return *zone == u"outputs" && move_source_valid(*ctx_);
    return lad::is_output_kind(payload_suffix(text, MIME_PREFIX).value_or(QString()));
}

void OutputsColumn::dragEnterEvent(QDragEnterEvent* event)
{
    if (takes(mime_text(event->mimeData())))
        event->acceptProposedAction();
}

void OutputsColumn::dragMoveEvent(QDragMoveEvent* event)
{
    if (takes(mime_text(event->mimeData())))
        event->acceptProposedAction();
    else
        event->ignore();
}

void OutputsColumn::dragLeaveEvent(QDragLeaveEvent* event)
{
    end_rung_drop_hint(this);
    QFrame::dragLeaveEvent(event);
}

void OutputsColumn::dropEvent(QDropEvent* event)
{
    end_rung_drop_hint(this);
    const QString text = mime_text(event->mimeData());
    if (!takes(text)) {
        event->ignore();
        return;
    }
    if (text.startsWith(ELEMENT_MOVE_PREFIX)) {
        handle_move_drop(event);
        return;
    }
    std::optional<Dict> made = lad::new_output(*payload_suffix(text, MIME_PREFIX));
    if (!made)
        return;
    Dict record = *made;
    Ctx* ctx = ctx_;
    // The new record is inserted only after the editor has returned true; otherwise the outputs
    // stay as they were.
    if (!open_output_editor(lad::node_type(Value(record)), record, *ctx))
        return;
    List outputs = outputs_;
    outputs.insert(drop_index(event->position().y()), Value(record));
    event->acceptProposedAction();
    ctx->refresh();
}

void OutputsColumn::handle_move_drop(QDropEvent* event)
{
    move_dragged_record(outputs_, drop_index(event->position().y()));
    Ctx* ctx = ctx_;
    event->acceptProposedAction();
    ctx->refresh();
}

}  // namespace hmi::widgets::ladder
