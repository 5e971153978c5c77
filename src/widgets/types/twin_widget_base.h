// TwinWidgetBase: what the digital-twin widgets share (not placeable by
// itself). The twin service computes each twin's result and keeps it under
// the widget's id; in Run mode the widget pulls its entry at once and then
// every REFRESH_MS, and never in Edit mode. In Run mode a small reset icon in
// the top-right corner, guarded by `reset_baseline_groups` (independent of
// the widget's general access) and confirmed by the operator, asks the twin
// host to reset the twin's baseline. Saved keys: `db_path` (empty: the twin
// service derives the file) and `reset_baseline_groups`.
#pragma once

#include "core/record.h"
#include "core/value.h"
#include "runtime/twin_host.h"
#include "widgets/base/hmi_widget.h"

#include <QRectF>
#include <QSet>
#include <QTimer>

#include <initializer_list>
#include <optional>

namespace hmi::widgets {

class TwinWidgetBase : public HMIWidget {
    Q_OBJECT
public:
    static constexpr int REFRESH_MS = 300;
    static constexpr double RESET_ICON_D = 16.0;

    // `own_keys`: the type's own record keys (in saving order), held in
    // twin_keys as loaded, without conversion.
    explicit TwinWidgetBase(const KeyTable& own_keys, QWidget* parent = nullptr);

    Dict to_dict() const override;
    void from_dict(const Dict& d) override;
    void set_edit_mode(bool on) override;
    // A live value of an input tag is only an earlier chance to pull (in
    // Run mode; Edit mode never pulls).
    void receive_tag(const QString& tag_name, const Value& value) override;
    void set_value(const Value& value) override { (void)value; }

    // Pulls this widget's latest entry from the twin host and repaints when
    // it changed; no host or no entry leaves the look as it is.
    virtual void _pull_latest() = 0;
    // The body of the confirmation question.
    virtual QString _reset_confirm_text() const;
    // After a reset the host reported done: back to the building-baseline look.
    virtual void _on_baseline_reset() {}
    // On entry into Run mode, before the first pull: forget which entry was
    // taken last, so a new run's first entry shows even when its count
    // equals the old one (without a database the count restarts).
    virtual void _forget_pulled() {}

    // The icon's square (w − 20, 4, 16, 16) in Run mode, drawn last so it
    // lies on top; a null rectangle in Edit mode.
    void _paint_reset_icon(QPainter& painter, double w);
    // The label centred in `title`, then the status badge: a ring of the
    // status colour filled lighter, `text` bold in its middle. The badge's
    // fill stays set on the painter.
    void _paint_title_and_badge(QPainter& painter, const QRectF& title, int title_pt, const QRectF& badge,
                                int badge_pt, const QColor& status, const QString& text);
    void _confirm_reset_baseline();

    QString db_path;
    List reset_baseline_groups;
    Dict twin_keys;

    const QRectF& reset_icon_rect() const { return _reset_icon_rect; }
    const QTimer& refresh_timer() const { return _refresh_timer; }

protected:
    // The host the canvas's store lookup finds (popups too), or null.
    TwinHost* _twin_host() const;
    // This widget's entry at the host; none without a host or an entry.
    std::optional<Dict> _latest_entry() const;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    const KeyTable& own_keys_;
    QRectF _reset_icon_rect;
    QTimer _refresh_timer;
};

// The icon's square for a widget `w` wide.
QRectF twin_reset_icon_rect(double w);

// A twin type's own keys from a record, each as stored or its default.
Dict twin_read_keys(const Dict& record, const KeyTable& table);
// Appends them to `record` in table order.
void twin_write_keys(Dict& record, const Dict& keys, const KeyTable& table);
// The non-empty tag names under `names` in `keys`.
QSet<QString> twin_named_tags(const Dict& keys, std::initializer_list<const char*> names);
// A number of an entry, or none.
std::optional<double> twin_number(const Value& v);

}  // namespace hmi::widgets
