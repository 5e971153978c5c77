// HMIWidget in Run mode: visibility and authorization, keyboard entry and
// the focus ring.
#include "widgets/base/hmi_widget.h"

#include "runtime/widget_rules.h"
#include "core/pycompat.h"
#include "project/widget_records.h"
#include "widgets/base/canvas_interface.h"

#include <QChildEvent>
#include <QClipboard>
#include <QGuiApplication>
#include <QKeyEvent>

namespace hmi::widgets {

namespace {

// A typed text opens the entry only when every code point of it is
// printable: not a control, format, surrogate, private-use, unassigned or
// separator character, except that the ASCII space is printable.
bool is_printable(QStringView text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        // A surrogate pair is one code point; a lone surrogate counts as one.
        char32_t cp = text[i].unicode();
        if (QChar::isHighSurrogate(cp) && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            cp = QChar::surrogateToUcs4(text[i].unicode(), text[i + 1].unicode());
            ++i;
        }
        if (cp == U' ')
            continue;
        switch (QChar::category(cp)) {
        case QChar::Other_Control:
        case QChar::Other_Format:
        case QChar::Other_Surrogate:
        case QChar::Other_PrivateUse:
        case QChar::Other_NotAssigned:
        case QChar::Separator_Line:
        case QChar::Separator_Paragraph:
        case QChar::Separator_Space:
            return false;
        default:
            break;
        }
    }
    return true;
}

}  // namespace

// ------------------------------------------------ visibility and access

void HMIWidget::set_visibility_tag_value(const Value& value)
{
    const bool on = is_on(value);
    const bool visible = visibility_invert ? !on : on;
    // The visibility tag is delivered on every poll: the widget is touched
    // only when its value turns. Everything else the rule reads is applied
    // by whoever changes it (mode switches, user switches, adoption).
    if (visible == _tag_visible)
        return;
    _tag_visible = visible;
    _apply_runtime_visibility();
}

void HMIWidget::_apply_runtime_visibility()
{
    // A widget without a parent would become a window of its own when shown.
    const auto show_if_placed = [this] {
        if (parentWidget())
            show();
    };

    const CanvasInterface* c = canvas();
    if (c && c->master_edit_mode() && c->is_screen_widget(this)) {
        hide();
        return;
    }
    if (_edit_mode) {
        show_if_placed();
        setEnabled(true);
        if (_auth_overlay)
            _auth_overlay->hide();
        return;
    }
    // The rules are the run-time rules of every display of the widget (the
    // web viewer and the screen export decide the same way).
    const WidgetRunState state = widget_run_state({visibility_enabled, allowed_groups, auth_mode, visibility_tag},
                                                  _tag_visible, c ? c->operator_session() : nullptr);
    if (!state.enabled) {
        hide();
        return;
    }
    if (state.visible)
        show_if_placed();
    else
        hide();
    setEnabled(*state.enabled);
    _update_auth_overlay();
}

void HMIWidget::_update_auth_overlay()
{
    if (!_edit_mode && !isEnabled()) {
        // Made at the first lock: most widgets are never locked, and a screen
        // of them loads without a second widget each.
        if (!_auth_overlay) {
            // A translucent grey cover that takes the presses meant for the
            // locked widget. Its own style sheet: a palette fill would give
            // way to any sheet the widget or the canvas around it has (most
            // types style themselves transparent), leaving the lock unseen.
            _auth_overlay = new QFrame(this);
            _auth_overlay->setFrameShape(QFrame::NoFrame);
            _auth_overlay->setAttribute(Qt::WA_StyledBackground);
            _auth_overlay->setStyleSheet(QStringLiteral("background-color:rgba(120,120,120,90); border:none;"));
        }
        if (_auth_overlay->geometry() != rect())
            _auth_overlay->setGeometry(rect());
        _auth_overlay->show();
        _auth_overlay->raise();
    } else if (_auth_overlay && !_auth_overlay->isHidden()) {
        _auth_overlay->hide();
    }
}

// ---------------------------------------------------------- keyboard entry

bool HMIWidget::_run_mode_clipboard_key(const QKeyEvent* event) const
{
    if (_edit_mode || !_keyboard_writable())
        return false;
    return event->matches(QKeySequence::Copy) || event->matches(QKeySequence::Paste);
}

bool HMIWidget::event(QEvent* ev)
{
    // Copy and Paste reach this widget's key handler instead of a window
    // shortcut bound to the same keys.
    if (ev->type() == QEvent::ShortcutOverride && _run_mode_clipboard_key(static_cast<QKeyEvent*>(ev))) {
        ev->accept();
        return true;
    }
    // A control a type adds later stays under the selection decoration.
    if (ev->type() == QEvent::ChildAdded && _selection_overlay && !_selection_overlay->isHidden() &&
        static_cast<QChildEvent*>(ev)->child() != _selection_overlay)
        _selection_overlay->raise();
    // A widget whose own sheet is only a clear background without a border
    // has no background to draw, whatever its type: the background pass
    // before each paint (a painter of its own and the sheet's rule, which
    // fills the widget with a transparent colour) is skipped. No sheet the
    // widget's ancestors carry draws an image, an outline or a border image
    // on their descendants, so the pixels are the same.
    if (ev->type() == QEvent::Polish || ev->type() == QEvent::StyleChange) {
        static const QString clear_sheet = QStringLiteral("background:transparent; border:none;");
        setAttribute(Qt::WA_NoSystemBackground, styleSheet() == clear_sheet);
    }
    // The frame's widths wait for the first polish (see the constructor).
    if (_placing && ev->type() == QEvent::ParentChange)
        return QWidget::event(ev);
    return QFrame::event(ev);
}

void HMIWidget::changeEvent(QEvent* ev)
{
    if (_placing && ev->type() == QEvent::StyleChange) {
        QWidget::changeEvent(ev);
        return;
    }
    QFrame::changeEvent(ev);
}

void HMIWidget::_sync_keyboard_focus()
{
    const bool on = !_edit_mode && _keyboard_writable();
    setFocusPolicy(on ? Qt::StrongFocus : Qt::NoFocus);
    if (!on) {
        if (_focus_ring)
            _focus_ring->hide();
        if (hasFocus())
            clearFocus();
    }
}

void HMIWidget::keyPressEvent(QKeyEvent* event)
{
    if (_run_mode_clipboard_key(event)) {
        event->accept();
        QClipboard* clipboard = QGuiApplication::clipboard();
        if (event->matches(QKeySequence::Copy))
            clipboard->setText(_keyboard_copy_text());
        else
            _open_keyboard_entry(_keyboard_paste_text(clipboard->text()));
        return;
    }
    const bool entry_on = !_edit_mode && _keyboard_writable();
    if (entry_on) {
        switch (event->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
        case Qt::Key_Space:
        case Qt::Key_F2:
            event->accept();
            _open_keyboard_entry();
            return;
        default:
            break;
        }
        const QString text = event->text();
        const bool ctrl_or_alt = event->modifiers() & (Qt::ControlModifier | Qt::AltModifier);
        if (!text.isEmpty() && !ctrl_or_alt && is_printable(text)) {
            event->accept();
            _open_keyboard_entry(text);
            return;
        }
    }
    QFrame::keyPressEvent(event);
}

void HMIWidget::focusInEvent(QFocusEvent* event)
{
    QFrame::focusInEvent(event);
    if (_edit_mode)
        return;
    if (!_focus_ring) {
        _focus_ring = new QWidget(this);
        _focus_ring->setAttribute(Qt::WA_TransparentForMouseEvents);
        _focus_ring->setAttribute(Qt::WA_StyledBackground);
        _focus_ring->setStyleSheet(
            QStringLiteral("background:transparent; border:3px solid #f59e0b; border-radius:4px;"));
    }
    _focus_ring->setGeometry(rect());
    _focus_ring->raise();
    _focus_ring->show();
}

void HMIWidget::focusOutEvent(QFocusEvent* event)
{
    QFrame::focusOutEvent(event);
    if (_focus_ring)
        _focus_ring->hide();
}

}  // namespace hmi::widgets
