#include "widgets/ladder/ladder_canvas.h"

#include "core/pycompat.h"
#include "logic/ladder/rung_model.h"
#include "widgets/ladder/ladder_style.h"
#include "widgets/ladder/rung_widget.h"

#include <QApplication>
#include <QGraphicsProxyWidget>
#include <QGraphicsScene>
#include <QGraphicsView>
#include <QHash>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cmath>

namespace hmi::widgets::ladder {

namespace lad = logic::ladder;
using namespace Qt::Literals::StringLiterals;

std::optional<Value>& rung_clipboard()
{
    static std::optional<Value> clip;
    return clip;
}

std::optional<ElementClip>& element_clipboard()
{
    static std::optional<ElementClip> clip;
    return clip;
}

LadderCanvas::LadderCanvas(Dict routine, Prompter& prompter, TagSource tag_source, AddTagsFn add_tags,
                           bool read_only, lad::LiveTagReader live_tag_value, FindTagReferences find_tag_references,
                           JumpToTagReference jump_to_tag_reference, QWidget* parent)
    : QScrollArea(parent), routine_(std::move(routine)), read_only_(read_only),
      live_tag_value_(std::move(live_tag_value))
{
    const Value* rungs = routine_.find(u"rungs");
    if (!rungs || !rungs->is_list())
        routine_.set(u"rungs"_s, Value(List()));
    Ctx::Canvas hooks{
        [this] { refresh(); },
        [this] { return wrap_width(); },
        [this] { setFocus(Qt::OtherFocusReason); },
        [this] { return window(); },
    };
    ctx_ = std::make_unique<Ctx>(routine_, std::move(hooks), std::move(tag_source), std::move(add_tags), prompter,
                                 this, read_only, std::move(find_tag_references), std::move(jump_to_tag_reference));
    ctx_->drop_hint_sink = [this](const QString& text) { emit drop_hint(text); };
    setWidgetResizable(true);
    setStyleSheet(style_type(this) + u" { background:"_s + C_CANVAS_BG.toString() + u"; border: none; }"_s);
    relayout_timer_ = new QTimer(this);
    relayout_timer_->setSingleShot(true);
    relayout_timer_->setInterval(RELAYOUT_MS);
    connect(relayout_timer_, &QTimer::timeout, this, &LadderCanvas::relayout);
    if (!read_only_) {
        setFocusPolicy(Qt::StrongFocus);
        // Every rebuilt tree goes into this one holder and the old one leaves
        // it only when deleted: taking a tree out of the scroll area would
        // reparent it to no parent first, restyling all of it once more.
        holder_ = new QWidget;
        holder_layout_ = new QVBoxLayout(holder_);
        holder_layout_->setContentsMargins(0, 0, 0, 0);
        holder_layout_->setSpacing(0);
        setWidget(holder_);
    } else {
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        scene_ = new QGraphicsScene(this);
        view_ = new QGraphicsView(scene_);
        view_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        view_->setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing);
        view_->setFrameShape(QFrame::NoFrame);
        view_->setBackgroundBrush(QColor(C_CANVAS_BG));
        view_->setStyleSheet(u"QGraphicsView { background:"_s + C_CANVAS_BG.toString() + u"; border:none; }"_s);
        view_->installEventFilter(this);
        view_->viewport()->installEventFilter(this);
        setWidget(view_);
    }
    build();
}

LadderCanvas::~LadderCanvas()
{
    // The tree refers to the context: release it first.
    if (proxy_) {
        QWidget* w = proxy_->widget();
        proxy_->setWidget(nullptr);
        delete w;
    }
    if (!read_only_)
        delete takeWidget();  // the holder, with the trees in it
    rung_widgets_.clear();
}

QScrollBar* LadderCanvas::vertical_bar() const { return view_ ? view_->verticalScrollBar() : verticalScrollBar(); }

void LadderCanvas::build()
{
    // The tag list may have changed since the last build (a tag added).
    ctx_->forget_known_tags();
    // Rungs replaced in place repaint only where they changed: turning
    // updates off and on would walk and repaint the whole tree.
    const bool kept = update_tree();
    live_shown_ = false;
    if (kept)
        return;
    // One repaint of the new tree once it is in place, not one per rung.
    const bool updates = updatesEnabled();
    if (updates)
        setUpdatesEnabled(false);
    build_tree();
    if (updates)
        setUpdatesEnabled(true);
}

LadderCanvas::RungKey LadderCanvas::rung_key(const List& rungs, qsizetype index, std::optional<int> wrap) const
{
    RungKey key;
    key.rungs = rungs;
    key.index = index;
    key.wrap = wrap;
    struct Walk {
        std::vector<RungKey::Node>& out;
        void operator()(const QString& name, const Value& v) const
        {
            if (v.is_dict()) {
                const Dict d = v.as_dict();
                out.push_back({name, v, d.size()});
                for (const auto& [k, child] : d)
                    (*this)(k, child);
            } else if (v.is_list()) {
                const List l = v.as_list();
                out.push_back({name, v, l.size()});
                for (const Value& child : l)
                    (*this)(QString(), child);
            } else {
                out.push_back({name, v, 0});
            }
        }
    };
    Walk{key.nodes}(QString(), rungs[index]);
    if (const std::optional<Selection>& sel = ctx_->selection) {
        bool inside = sel->items.same_object(rungs) && sel->index == index;
        for (std::size_t n = 0; !inside && n < key.nodes.size(); ++n) {
            const Value& v = key.nodes[n].value;
            inside = v.is_list() && v.as_list().same_object(sel->items);
        }
        if (inside)
            key.selection = std::pair{sel->items.identity(), sel->index};
    }
    return key;
}

bool LadderCanvas::same_key(const RungKey& a, const RungKey& b)
{
    // The place is not compared: a rung widget follows a new place through
    // set_index (an insert or delete above it moves every rung below).
    if (!a.rungs.same_object(b.rungs) || a.selection != b.selection || a.wrap != b.wrap ||
        a.nodes.size() != b.nodes.size())
        return false;
    for (std::size_t n = 0; n < a.nodes.size(); ++n) {
        const RungKey::Node& x = a.nodes[n];
        const RungKey::Node& y = b.nodes[n];
        if (x.size != y.size || x.value.type() != y.value.type() || x.key != y.key)
            return false;
        if (x.value.is_container()) {
            if (!x.value.same_object(y.value))
                return false;
        } else if (x.value.is_float()) {
            // By bits: 0.0 and -0.0 print differently, and a NaN stays itself.
            if (std::bit_cast<std::uint64_t>(x.value.as_float()) != std::bit_cast<std::uint64_t>(y.value.as_float()))
                return false;
        } else if (x.value != y.value) {
            return false;
        }
    }
    return true;
}

LadderCanvas::RungKey LadderCanvas::without_comment(RungKey key)
{
    std::erase_if(key.nodes,
                  [](const RungKey::Node& n) { return n.key == u"comment" && !n.value.is_container(); });
    if (!key.nodes.empty())
        key.nodes.front().size = 0;  // a comment added where there was none
    return key;
}

bool LadderCanvas::update_tree()
{
    // The live view rebuilds as a whole: its rebuilds follow a new width,
    // which reaches every rung anyway.
    if (read_only_ || !content_ || live_shown_)
        return false;
    // A kept rung looks as a new one through the tree's one sheet; under
    // any other sheet set since, nothing is kept.
    if (content_->styleSheet() != ladder_style_sheet())
        return false;
    const List rungs = lad::routine_rungs(Value(routine_));
    const std::optional<int> wrap = current_wrap_width();
    std::vector<RungWidget*> kept(std::size_t(rungs.size()), nullptr);
    std::vector<std::optional<RungKey>> keys(std::size_t(rungs.size()));
    std::vector<bool> stays(rung_widgets_.size(), false);
    // Where each rung record stands now: a widget goes with its record.
    QHash<const void*, qsizetype> place;
    place.reserve(rungs.size());
    for (qsizetype i = 0; i < rungs.size(); ++i)
        if (rungs[i].is_dict())
            place.insert(rungs[i].as_dict().identity(), i);
    bool any = false;
    for (std::size_t k = 0; k < rung_widgets_.size(); ++k) {
        const std::vector<RungKey::Node>& nodes = rung_keys_[k].nodes;
        if (nodes.empty() || !nodes.front().value.is_dict() || !rung_keys_[k].rungs.same_object(rungs))
            continue;
        const qsizetype at = place.value(nodes.front().value.as_dict().identity(), -1);
        // A rung restyled since (another font) has stale wires: a kept one
        // is not shown again, so it would never realign.
        if (at < 0 || kept[std::size_t(at)] || !rung_widgets_[k]->aligned())
            continue;
        RungKey now = rung_key(rungs, at, wrap);
        if (!same_key(rung_keys_[k], now))
            continue;
        rung_widgets_[k]->set_index(at);
        kept[std::size_t(at)] = rung_widgets_[k];
        keys[std::size_t(at)] = std::move(now);
        stays[k] = true;
        any = true;
    }
    if (!any)
        return false;
    auto* lay = static_cast<QVBoxLayout*>(content_->layout());
    // The first comment Tab reaches in the tree (an old rung's is still in
    // the focus chain until its rung is released).
    QWidget* first_comment = rung_widgets_.empty() ? nullptr : rung_widgets_.front()->comment_edit();
    for (std::size_t k = 0; k < rung_widgets_.size(); ++k) {
        if (stays[k])
            continue;
        // Released back in the event loop, as a whole tree would be: a
        // handler in it may be running. Until then it is hidden, so that
        // nothing shows it or sends it a click or a drop.
        RungWidget* old = rung_widgets_[k];
        lay->removeWidget(old);
        old->hide();
        old->deleteLater();
    }
    rung_widgets_.clear();
    rung_keys_.clear();
    int pos = 0;
    QWidget* prev_comment = nullptr;
    // From the first rung placed anew on, a kept rung may have to move in
    // the layout and in the focus chain (a rung moved up past others).
    bool shifted = false;
    for (qsizetype i = 0; i < rungs.size(); ++i) {
        if (!rungs[i].is_dict())
            continue;
        RungWidget* rw = kept[std::size_t(i)];
        if (rw) {
            rung_keys_.push_back(std::move(*keys[std::size_t(i)]));
            if (lay->indexOf(rw) != pos) {
                lay->removeWidget(rw);
                lay->insertWidget(pos, rw);
                shifted = true;
            }
            if (shifted) {
                if (prev_comment)
                    QWidget::setTabOrder(prev_comment, rw->comment_edit());
                else if (first_comment && first_comment != rw->comment_edit())
                    QWidget::setTabOrder(rw->comment_edit(), first_comment);
            }
        } else {
            shifted = true;
            rw = add_rung_widget(rungs, i, content_);
            lay->insertWidget(pos, rw);
            rw->show();
            // A new widget joins the end of the focus chain: Tab goes
            // through the comments in rung order, then to the add button,
            // as in a new tree. Rungs are placed in order, so the previous
            // one stands where it should already.
            if (QWidget* anchor = prev_comment ? prev_comment : first_comment)
                QWidget::setTabOrder(anchor, rw->comment_edit());
        }
        prev_comment = rw->comment_edit();
        rung_widgets_.push_back(rw);
        ++pos;
    }
    lay->activate();
    holder_layout_->activate();
    setWidgetResizable(true);  // the scroll range of the changed tree, now
    return true;
}

RungWidget* LadderCanvas::add_rung_widget(const List& rungs, qsizetype index, QWidget* content)
{
    auto* rw = new RungWidget(rungs[index].as_dict(), rungs, index, *ctx_, content);
    // Every new widget posts a polish request, and each layout request
    // posted to a widget with one pending scans the whole queue: left to
    // pile up over a few thousand widgets, that scan dominates the build.
    // The rung is polished already, so delivering them now costs nothing.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::PolishRequest);
    // A comment edit changes the routine without a rebuild; its text is
    // generated into the routine, so the change is signalled.
    // The widget shows the new text already: its key takes it too, or the
    // next refresh would build the rung again under the typing user.
    connect(rw, &RungWidget::comment_changed, this, [this, rw] {
        const auto it = std::find(rung_widgets_.begin(), rung_widgets_.end(), rw);
        if (it != rung_widgets_.end() && rung_keys_.size() == rung_widgets_.size()) {
            RungKey& key = rung_keys_[std::size_t(it - rung_widgets_.begin())];
            if (key.index < key.rungs.size() && key.rungs[key.index].is_dict()) {
                RungKey now = rung_key(key.rungs, key.index, key.wrap);
                now.selection = key.selection;
                // Only when nothing else moved: any other change is one
                // the widget does not show yet.
                if (same_key(without_comment(key), without_comment(now)))
                    key = std::move(now);
            }
        }
        emit changed();
    });
    // The key of what it was built from, with the wrap width it asked for
    // (the live view keeps no rung: it needs none).
    if (!read_only_)
        rung_keys_.push_back(rung_key(rungs, index, built_wrap_w_));
    return rw;
}

void LadderCanvas::build_tree()
{
    // An editable tree is built inside the holder it will live in: moving a
    // finished tree there would restyle every widget a second time. One sheet
    // styles the whole tree.
    auto* content = new QWidget(read_only_ ? nullptr : holder_);
    content->setAutoFillBackground(!read_only_);  // as the scroll area set it on its widget
    content->setStyleSheet(ladder_style_sheet());
    auto* lay = new QVBoxLayout(content);
    lay->setSpacing(0);
    lay->setContentsMargins(2, 2, 2, 2);
    rung_widgets_.clear();
    rung_keys_.clear();
    QWidget* old_content = read_only_ ? nullptr : content_;
    const List rungs = lad::routine_rungs(Value(routine_));
    for (qsizetype i = 0; i < rungs.size(); ++i) {
        if (!rungs[i].is_dict())
            continue;
        RungWidget* rw = add_rung_widget(rungs, i, content);
        rung_widgets_.push_back(rw);
        lay->addWidget(rw);
    }
    if (!read_only_) {
        auto* add = new QPushButton(u"+ Add Rung"_s, content);
        connect(add, &QPushButton::clicked, this, &LadderCanvas::add_rung);
        lay->addWidget(add);
    }
    lay->addStretch(1);
    content_ = content;
    if (!read_only_) {
        // The old tree is usually running the handler that asked for this
        // build: it goes only back in the event loop. It is not hidden first
        // (that walks every widget in it); the new tree, added after it,
        // lies over it until then.
        if (old_content) {
            holder_layout_->removeWidget(old_content);
            old_content->deleteLater();
        }
        holder_layout_->addWidget(content);
        content->show();
        holder_layout_->activate();
        setWidgetResizable(true);  // the scroll range of the new tree, now
        return;
    }
    if (proxy_) {
        scene_->removeItem(proxy_);
        QWidget* old = proxy_->widget();
        proxy_->setWidget(nullptr);
        if (old)
            old->deleteLater();
        proxy_->deleteLater();
    }
    proxy_ = scene_->addWidget(content);
    // A live state may change a box's border width and with it the tree's
    // size: the proxy follows, or the rungs would be squeezed into the old one.
    content->installEventFilter(this);
    fit_proxy();
}

void LadderCanvas::fit_proxy()
{
    if (!proxy_ || !content_)
        return;
    const int avail = view_->width() - view_->verticalScrollBar()->sizeHint().width();
    const int w = std::max(content_->minimumSizeHint().width(), int(avail / zoom_));
    const int h = std::max(content_->sizeHint().height(), content_->minimumSizeHint().height());
    proxy_->setGeometry(QRectF(0, 0, w, h));
    scene_->setSceneRect(0, 0, w, h);
}

void LadderCanvas::set_zoom(double z)
{
    if (!view_)
        return;
    z = round_ndigits(std::max(ZOOM_MIN, std::min(ZOOM_MAX, z)), 2);
    if (z == zoom_)
        return;
    zoom_ = z;
    view_->setTransform(QTransform::fromScale(z, z));
    fit_proxy();
    schedule_relayout();
    emit zoom_changed(z);
}

void LadderCanvas::zoom_in() { set_zoom(zoom_ * ZOOM_STEP); }

void LadderCanvas::zoom_out() { set_zoom(zoom_ / ZOOM_STEP); }

void LadderCanvas::zoom_fit_width()
{
    if (!proxy_)
        return;
    int widest = 0;
    for (const RungWidget* rw : rung_widgets_)
        widest = std::max(widest, rw->natural_width());
    const int need = widest + 8;
    const int avail = view_->viewport()->width() - view_->verticalScrollBar()->sizeHint().width();
    if (need > 0 && avail > 0)
        set_zoom(std::floor(double(avail) / need * 100.0) / 100.0);
}

std::optional<int> LadderCanvas::current_wrap_width() const
{
    if (!isVisible())
        return std::nullopt;
    if (!view_) {
        const int vp_w = viewport()->width() - verticalScrollBar()->sizeHint().width();
        return std::max(200, vp_w - 8);
    }
    const int vp_w = view_->viewport()->width() - view_->verticalScrollBar()->sizeHint().width();
    return std::max(200, int(vp_w / zoom_) - 8);
}

std::optional<int> LadderCanvas::wrap_width()
{
    built_wrap_w_ = current_wrap_width();
    return built_wrap_w_;
}

void LadderCanvas::schedule_relayout()
{
    if (!relayout_timer_)
        return;
    if (current_wrap_width() != built_wrap_w_)
        relayout_timer_->start();
}

void LadderCanvas::relayout()
{
    // A rebuild would delete the element widget whose editor is open.
    if (QWidget* modal = QApplication::activeModalWidget(); modal && modal != window()) {
        relayout_timer_->start();
        return;
    }
    if (current_wrap_width() == built_wrap_w_)
        return;
    QScrollBar* bar = vertical_bar();
    const int pos = bar->value();
    build();
    vertical_bar()->setValue(pos);
}

void LadderCanvas::refresh()
{
    const int pos = vertical_bar()->value();
    build();
    vertical_bar()->setValue(pos);
    emit changed();
}

void LadderCanvas::refresh_live(const logic::LogicSnapshot* snapshot)
{
    live_shown_ = !rung_widgets_.empty();
    static const lad::LiveTagReader none = [](const QString&) { return Value(); };
    const lad::LiveTagReader& reader = live_tag_value_ ? live_tag_value_ : none;
    const lad::LiveTags tags{reader, live_tag_table_};
    for (RungWidget* rw : rung_widgets_)
        rw->refresh_live(tags, snapshot);
}

void LadderCanvas::resizeEvent(QResizeEvent* event)
{
    QScrollArea::resizeEvent(event);
    schedule_relayout();
}

void LadderCanvas::showEvent(QShowEvent* event)
{
    QScrollArea::showEvent(event);
    schedule_relayout();
}

bool LadderCanvas::eventFilter(QObject* watched, QEvent* event)
{
    if (!view_)
        return QScrollArea::eventFilter(watched, event);
    if (watched == content_ && event->type() == QEvent::LayoutRequest) {
        fit_proxy();
    } else if (watched == view_ && event->type() == QEvent::Resize) {
        fit_proxy();
        schedule_relayout();
    } else if (watched == view_->viewport() && event->type() == QEvent::Wheel) {
        auto* wheel = static_cast<QWheelEvent*>(event);
        if (wheel->modifiers() & Qt::ControlModifier) {
            if (wheel->angleDelta().y() > 0)
                zoom_in();
            else if (wheel->angleDelta().y() < 0)
                zoom_out();
            return true;
        }
    }
    return QScrollArea::eventFilter(watched, event);
}

void LadderCanvas::add_rung()
{
    lad::routine_rungs(Value(routine_)).append(Value(lad::new_rung()));
    refresh();
}

void LadderCanvas::keyPressEvent(QKeyEvent* event)
{
    if (read_only_ || !ctx_->selection) {
        QScrollArea::keyPressEvent(event);
        return;
    }
    Selection sel = *ctx_->selection;
    if (sel.index < 0 || sel.index >= sel.items.size()) {
        ctx_->selection.reset();
        QScrollArea::keyPressEvent(event);
        return;
    }
    if (event->key() == Qt::Key_Delete || event->key() == Qt::Key_Backspace) {
        sel.items.remove_at(sel.index);
        ctx_->selection.reset();
        event->accept();
        refresh();
        return;
    }
    if (event->matches(QKeySequence::Copy)) {
        if (sel.kind == u"rung")
            rung_clipboard() = sel.items[sel.index].deep_copy();
        else
            element_clipboard() = ElementClip{sel.zone, sel.items[sel.index].deep_copy()};
        event->accept();
        return;
    }
    if (event->matches(QKeySequence::Paste)) {
        event->accept();
        if (sel.kind == u"rung" && rung_clipboard()) {
            sel.items.insert(sel.index + 1, rung_clipboard()->deep_copy());
            refresh();
        } else if (sel.kind == u"element" && element_clipboard() && element_clipboard()->zone == sel.zone) {
            sel.items.insert(sel.index + 1, element_clipboard()->node.deep_copy());
            refresh();
        }
        return;
    }
    QScrollArea::keyPressEvent(event);
}

}  // namespace hmi::widgets::ladder
