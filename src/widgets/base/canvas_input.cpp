// Canvas: keys, the Run-mode Tab order and the pointer on the empty canvas.
//
// The canvas handles only the arrow keys in Edit mode (handed to its host
// window, which owns the undo step of a burst of nudges) and Tab/Shift+Tab in
// Run mode (reading order over the writable widgets, wrapping, never leaving
// the screen); every other key goes on to the window. On its own surface the
// pointer reports the zone under it, drags a rubber band, selects a pipe by a
// click near it, cancels a half-drawn pipe and opens a small menu.
#include "widgets/base/canvas.h"

#include "core/pycompat.h"
#include "dialogs/prompter.h"
#include "widgets/base/widget_clipboard.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>

#include <algorithm>
#include <memory>

namespace hmi::widgets {

namespace {

const QString kClickCancelled = QStringLiteral("Connect Pipe cancelled \u2014 clicked empty canvas.");

// A pointer position in whole pixels, rounded as Qt rounds a point.
QPoint whole(const QPointF& p)
{
    return p.toPoint();
}

}  // namespace

QRect _corner_rect(QPoint a, QPoint b)
{
    return QRect(QPoint(std::min(a.x(), b.x()), std::min(a.y(), b.y())),
                 QPoint(std::max(a.x(), b.x()), std::max(a.y(), b.y())));
}

// -------------------------------------------------------------------- keys

void Canvas::keyPressEvent(QKeyEvent* event)
{
    const int key = event->key();
    const bool arrow = key == Qt::Key_Left || key == Qt::Key_Right || key == Qt::Key_Up || key == Qt::Key_Down;
    if (_edit_mode && arrow && !_selected_widgets.isEmpty()) {
        if (CanvasHost* host = _host) {
            host->_nudge_selected(key, event->modifiers().testFlag(Qt::ShiftModifier));
            event->accept();
            return;
        }
    }
    QWidget::keyPressEvent(event);
}

bool Canvas::focusNextPrevChild(bool next)
{
    if (_edit_mode)
        return QWidget::focusNextPrevChild(next);
    struct Target {
        HMIWidget* widget;
        QPoint pos;
    };
    std::vector<Target> targets;
    for (const QList<HMIWidget*>* layer : {&_widgets, &_master_widgets}) {
        for (HMIWidget* w : *layer) {
            if (w->isVisible() && w->isEnabled() && (w->focusPolicy() & Qt::TabFocus))
                targets.push_back({w, w->pos()});
        }
    }
    if (targets.empty())
        return QWidget::focusNextPrevChild(next);
    // Reading order: by top edge, then left edge; ties keep layer order.
    std::stable_sort(targets.begin(), targets.end(), [](const Target& a, const Target& b) {
        return a.pos.y() != b.pos.y() ? a.pos.y() < b.pos.y() : a.pos.x() < b.pos.x();
    });
    // The current target: the focus widget or the target it sits inside.
    const auto index_of = [&](const QWidget* w) -> qsizetype {
        for (std::size_t i = 0; i < targets.size(); ++i) {
            if (targets[i].widget == w)
                return qsizetype(i);
        }
        return -1;
    };
    qsizetype current = -1;
    for (QWidget* w = QApplication::focusWidget(); w && current < 0; w = w->parentWidget())
        current = index_of(w);
    const qsizetype n = qsizetype(targets.size());
    const qsizetype chosen = current < 0 ? (next ? 0 : n - 1) : ((current + (next ? 1 : -1)) % n + n) % n;
    targets[std::size_t(chosen)].widget->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    return true;
}

// ------------------------------------------------------------------ pointer

void Canvas::mousePressEvent(QMouseEvent* event)
{
    setFocus(Qt::MouseFocusReason);
    if (_connect_mode)
        return;
    if (event->button() == Qt::LeftButton && _edit_mode) {
        const QPoint p = whole(event->position());
        _rb_start = p;
        _rb_end = p;
    }
}

void Canvas::mouseMoveEvent(QMouseEvent* event)
{
    const QPoint pos = whole(event->position());
    const std::optional<Zone> zone = _zone_at(pos);
    if (zone != _hover_zone) {
        _hover_zone = zone;
        update();
        emit zone_hovered(zone ? zone_label(zone->column, zone->row) : QString());
    }
    if (_rb_start && _edit_mode) {
        _rb_end = pos;
        update();
    }
}

void Canvas::mouseReleaseEvent(QMouseEvent* event)
{
    if (_connect_mode) {
        // The empty canvas neither draws a band nor selects while the tool is
        // armed; a click there drops a waiting anchor.
        if (event->button() == Qt::LeftButton && _connect_from) {
            _connect_from = nullptr;
            emit connect_feedback(kClickCancelled);
            update();
        }
        return;
    }
    if (event->button() != Qt::LeftButton || !_rb_start)
        return;
    const QRect band = _corner_rect(*_rb_start, *_rb_end);
    if (band.width() > 4 || band.height() > 4) {
        const QList<HMIWidget*>& candidates = _master_edit_mode ? _master_widgets : _widgets;
        deselect();
        QList<HMIWidget*> hits;
        for (HMIWidget* w : candidates) {
            if (w->geometry().intersects(band))
                hits.append(w);
        }
        _set_selection(_expand_groups(hits));
        _selected_connection.reset();
    } else {
        std::optional<Dict> pipe = _edit_mode ? _connection_at(*_rb_start) : std::nullopt;
        deselect();
        _selected_connection = std::move(pipe);
    }
    _rb_start.reset();
    _rb_end.reset();
    update();
}

void Canvas::leaveEvent(QEvent* event)
{
    Q_UNUSED(event);
    _hover_zone.reset();
    update();
    emit zone_hovered(QString());
}

void Canvas::contextMenuEvent(QContextMenuEvent* event)
{
    if (!_edit_mode)
        return;
    auto menu = std::make_unique<QMenu>(this);
    menu->setStyleSheet(QString::fromLatin1(MENU_SS));
    QAction* copy = menu->addAction(QStringLiteral("Copy\tCtrl+C"));
    copy->setEnabled(!_selected_widgets.isEmpty());
    connect(copy, &QAction::triggered, this, &Canvas::copy_selected);
    QAction* paste = menu->addAction(QStringLiteral("Paste\tCtrl+V"));
    paste->setEnabled(clipboard_has_widgets());
    connect(paste, &QAction::triggered, this, &Canvas::paste_clipboard);
    menu->addSeparator();
    QAction* all = menu->addAction(QStringLiteral("Select All\tCtrl+A"));
    connect(all, &QAction::triggered, this, &Canvas::select_all);
    prompter().exec_menu(menu.get(), event->globalPos());
}

}  // namespace hmi::widgets
