/*
 * Gives twin widgets their timed pull of results, their saved settings and a guarded baseline
 * reset. Leaving Edit mode drops the remembered entry, pulls once and starts the timer; timeouts
 * and incoming tags then lead to the same virtual _pull_latest(). The reset icon's rectangle links
 * painting to input: painting stores it, a mouse release is tested against it, and a null one
 * turns the icon off. Loading and saving go through the type's key table, so both cover the same
 * keys.
 */
#include "widgets/types/twin_widget_base.h"

#include "dialogs/prompter.h"
#include "runtime/widget_rules.h"
#include "widgets/base/canvas_interface.h"

#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>

namespace hmi::widgets {

// Leaves 4 pixels free to the right and above: for w = 120 the square runs from x = 100 to 116 and
// from y = 4 to 20.
QRectF twin_reset_icon_rect(double w)
{
    return QRectF(w - TwinWidgetBase::RESET_ICON_D - 4.0, 4.0, TwinWidgetBase::RESET_ICON_D,
                  TwinWidgetBase::RESET_ICON_D);
}

// Presence decides, not kind: a stored value of an unexpected kind is kept, and only a missing key
// gets the default. Keys outside the table are left out.
Dict twin_read_keys(const Dict& record, const KeyTable& table)
{
    Dict keys;
    for (const auto& k : table) {
        const Value* v = record.find(k.key);
        keys.set(k.key, v ? *v : k.def);
    }
    return keys;
}

void twin_write_keys(Dict& record, const Dict& keys, const KeyTable& table)
{
    for (const auto& k : table)
        record.set(k.key, keys.get(k.key));
}

QSet<QString> twin_named_tags(const Dict& keys, std::initializer_list<const char*> names)
{
    QSet<QString> tags;
    for (const char* key : names) {
        const Value v = keys.get(QString::fromLatin1(key));
        if (v.is_string() && !v.as_string().isEmpty())
            tags.insert(v.as_string());
    }
    return tags;
}

// A non-number gives none rather than 0, so a caller can tell a missing result from a real zero.
std::optional<double> twin_number(const Value& v)
{
    if (!v.is_number())
        return std::nullopt;
    return v.to_double();
}

// own_keys_ is a reference, so the table must outlive the widget. twin_keys is declared ahead of
// it and is therefore filled from the parameter. The timer is only connected here;
// set_edit_mode(false) starts it.
TwinWidgetBase::TwinWidgetBase(const KeyTable& own_keys, QWidget* parent)
    : HMIWidget(parent), twin_keys(make_record(own_keys)), own_keys_(own_keys), _refresh_timer(this)
{
    connect(&_refresh_timer, &QTimer::timeout, this, [this] { _pull_latest(); });
}

QString TwinWidgetBase::_reset_confirm_text() const
{
    return QStringLiteral("Reset the baseline for \"%1\"?\n\nPast cycle history is kept (not deleted) -- it's just "
                          "excluded from the new baseline going forward.")
        .arg(widget_label);
}

TwinHost* TwinWidgetBase::_twin_host() const
{
    CanvasInterface* c = canvas();
    return c ? c->store<TwinHostPart>() : nullptr;
}

void TwinWidgetBase::receive_tag(const QString& tag_name, const Value& value)
{
    (void)tag_name;
    (void)value;
    // Edit mode never pulls, whatever the canvas delivers.
    if (!edit_mode())
        _pull_latest();
}

std::optional<Dict> TwinWidgetBase::_latest_entry() const
{
    TwinHost* host = _twin_host();
    return host ? host->twin_entry(widget_id) : std::nullopt;
}

void TwinWidgetBase::set_edit_mode(bool on)
{
    HMIWidget::set_edit_mode(on);
    if (on) {
        _refresh_timer.stop();
        return;
    }
    _forget_pulled();
    _pull_latest();
    _refresh_timer.start(REFRESH_MS);
}

void TwinWidgetBase::_paint_reset_icon(QPainter& painter, double w)
{
    if (edit_mode()) {
        // A null rectangle makes mouseReleaseEvent() ignore the corner; a stale one would still
        // describe a clickable area.
        _reset_icon_rect = QRectF();
        return;
    }
    _reset_icon_rect = twin_reset_icon_rect(w);
    painter.setPen(QPen(QColor(QStringLiteral("#8899bb")), 1));
    painter.setBrush(QColor(QStringLiteral("#ffffff")));
    painter.drawEllipse(_reset_icon_rect);
    painter.setFont(_make_font(9, true));
    painter.setPen(QColor(QStringLiteral("#6680aa")));
    painter.drawText(_reset_icon_rect, Qt::AlignCenter, QStringLiteral("\u21BA"));
}

void TwinWidgetBase::_paint_title_and_badge(QPainter& p, const QRectF& title, int title_pt, const QRectF& badge,
                                           int badge_pt, const QColor& status, const QString& text)
{
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setFont(_make_font(title_pt));
    p.setPen(QColor(text_color));
    draw_caption(p, title, Qt::AlignCenter, widget_label);
    // The pen is centred on the outline, so the 4-pixel ring reaches 2 pixels beyond `badge` on
    // each side.
    p.setPen(QPen(status, 4));
    p.setBrush(status.lighter(170));
    p.drawEllipse(badge);
    p.setPen(QColor(QStringLiteral("#1e2d4a")));
    p.setFont(_make_font(badge_pt, true));
    p.drawText(badge, Qt::AlignCenter, text);
}

void TwinWidgetBase::mouseReleaseEvent(QMouseEvent* event)
{
    // The base handler ends the gesture, so read it first.
    const bool gesture = !_resize_handle.isEmpty() || _dragging;
    HMIWidget::mouseReleaseEvent(event);
    if (edit_mode() || gesture || event->button() != Qt::LeftButton || _reset_icon_rect.isNull())
        return;
    const QPointF p = event->position();
    // Edges count as inside: the whole closed square.
    if (p.x() >= _reset_icon_rect.left() && p.x() <= _reset_icon_rect.right() && p.y() >= _reset_icon_rect.top()
        && p.y() <= _reset_icon_rect.bottom())
        _confirm_reset_baseline();
}

// Works as a chain of gates: group check, question with No as the default button, then the host.
// _on_baseline_reset() runs only when the host returns true, so a missing host or a failed reset
// leaves the look unchanged.
void TwinWidgetBase::_confirm_reset_baseline()
{
    const CanvasInterface* c = canvas();
    const QString title = QStringLiteral("Reset Baseline");
    if (!widget_authorized(reset_baseline_groups, c ? c->operator_session() : nullptr)) {
        prompter().warning(window(), title,
                           QStringLiteral("You're not authorized to reset this widget's baseline.\n"
                                          "Ask an authorized user, or adjust it from the Properties panel in Dev "
                                          "Tool."));
        return;
    }
    if (prompter().question(window(), title, _reset_confirm_text(), QMessageBox::Yes | QMessageBox::No,
                            QMessageBox::No)
        != QMessageBox::Yes)
        return;
    TwinHost* host = _twin_host();
    if (host && host->reset_twin_baseline(widget_id, widget_label))
        _on_baseline_reset();
}

Dict TwinWidgetBase::to_dict() const
{
    Dict d = HMIWidget::to_dict();
    d.set(QStringLiteral("db_path"), db_path);
    // The deep copy keeps later changes to the record from reaching the widget's live list.
    d.set(QStringLiteral("reset_baseline_groups"), reset_baseline_groups.deep_copy());
    twin_write_keys(d, twin_keys, own_keys_);
    return d;
}

void TwinWidgetBase::from_dict(const Dict& d)
{
    HMIWidget::from_dict(d);
    const Value path = d.get(u"db_path");
    db_path = path.is_string() ? path.as_string() : QString();
    const Value groups = d.get(u"reset_baseline_groups");
    // Anything but a list (a hand-edited file) is no restriction.
    reset_baseline_groups = groups.is_list() ? groups.as_list().deep_copy() : List();
    // Replaces the whole dictionary, so no key of an earlier load survives.
    twin_keys = twin_read_keys(d, own_keys_);
}

}  // namespace hmi::widgets
