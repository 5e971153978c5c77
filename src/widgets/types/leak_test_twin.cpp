/*
 * Turns the latest leak test entry into a few optional figures and paints them as a badge, a
 * caption, a line of rates and, when there is one, a z-tau line. _pull_latest copies an entry into
 * _shown and asks for a repaint; paint_content reads _shown and hands its parts to the free
 * functions, which pick texts, colours and boxes and keep no state. _last_pulled holds the last
 * entry taken, so an equal one is dropped without a repaint. A baseline reset empties both.
 */
#include "widgets/types/leak_test_twin.h"

#include "core/pycompat.h"
#include "project/twin_widget_records.h"
#include "widgets/types/digital_twin.h"

#include <QPainter>

#include <algorithm>

namespace hmi::widgets {

QColor leak_test_status_color(std::optional<bool> pass_fail)
{
    // No verdict has a colour of its own, so a test without a result is not drawn as failed.
    if (!pass_fail)
        return QColor(TWIN_COLOR_NONE.toString());
    return QColor((*pass_fail ? TWIN_COLOR_OK : TWIN_COLOR_ALARM).toString());
}

QString leak_test_reading(const LeakTestShown& s)
{
    // The cycle count shows only while both rates are missing; a single rate stands alone, without
    // the separator.
    if (!s.leak_chamber && !s.leak_part)
        return QStringLiteral("cycle %1 — no calibration yet").arg(s.cycle_count);
    QStringList parts;
    if (s.leak_chamber)
        parts << QStringLiteral("chamber ") + QString::number(*s.leak_chamber, 'g', 3);
    if (s.leak_part)
        parts << QStringLiteral("part ") + QString::number(*s.leak_part, 'g', 3);
    return parts.join(QStringLiteral(" · "));
}

QString leak_test_z_tau_text(double z_tau)
{
    return QStringLiteral("pump-down z-tau ") + format_fixed(z_tau, 1) + QStringLiteral("σ");
}

QColor leak_test_z_tau_color(double z_tau)
{
    // The text rounds and this test does not: 2.96 reads "3.0σ" but keeps the blue.
    return QColor(z_tau >= 3.0 ? QStringLiteral("#e76f51") : QStringLiteral("#6680aa"));
}

LeakTestLayout leak_test_layout(double w, double h, int f)
{
    // Title, badge and caption lie as on the pump twin.
    const DigitalTwinLayout d = digital_twin_layout(w, h, f);
    LeakTestLayout l;
    l.title = d.title;
    l.title_pt = d.title_pt;
    l.badge = d.badge;
    // The verdict scales with the badge, from 8 pt up: a badge 60 px wide gives 13.2, so 13 pt;
    // one 30 px wide gives 6.6, raised to 8.
    l.badge_pt = std::max<int>(8, int(round_half_even_int(d.badge.width() * 0.22).value_or(8)));
    l.caption = d.caption;
    l.caption_pt = d.caption_pt;
    const double read_y = d.badge.bottom() + 16;
    l.reading = QRectF(2, read_y, w - 4, 14);
    l.z_tau = QRectF(2, read_y + 16, w - 4, 14);
    l.reading_pt = std::max(6, f - 1);
    return l;
}

LeakTestTwinWidget::LeakTestTwinWidget(QWidget* parent) : TwinWidgetBase(leak_test_twin_own_keys(), parent)
{
    widget_label = QStringLiteral("Leak Test Twin");
    set_font_size(8);
    resize(200, 140);
    setStyleSheet(QStringLiteral("border:1px solid #b0bcd4; background:#f8faff;"));
}

QSet<QString> LeakTestTwinWidget::all_tags() const
{
    return twin_named_tags(twin_keys, {"pressure_tag", "evac_tag", "hold_tag", "part_pressure_tag", "cycle_type_tag",
                                       "p_ultimate_tag", "baseline_activated_tag",
                                       "pumpdown_baseline_activated_tag", "pumpdown_pressure_tag"});
}

void LeakTestTwinWidget::_pull_latest()
{
    // Without an entry the last figures stay on screen.
    const std::optional<Dict> entry = _latest_entry();
    if (!entry)
        return;
    LeakTestShown s;
    s.cycle_count = std::int64_t(entry->get(u"cycle_count").to_double().value_or(0.0));
    // A null verdict must leave pass_fail empty: its truth would turn "no result" into FAIL.
    const Value pf = entry->get(u"pass_fail");
    if (!pf.is_null())
        s.pass_fail = pf.truthy();
    s.leak_chamber = twin_number(entry->get(u"leak_chamber"));
    s.leak_part = twin_number(entry->get(u"leak_part"));
    s.z_tau = twin_number(entry->get(u"z_tau"));
    // An empty _last_pulled equals nothing, so the first entry after a reset or _forget_pulled is
    // taken whatever it holds.
    if (_last_pulled == s)
        return;
    _last_pulled = s;
    _shown = s;
    update();
}

QString LeakTestTwinWidget::_reset_confirm_text() const
{
    return QStringLiteral("Reset the baseline for \"%1\"?\n\n"
                          "This starts a fresh OK-part baseline (both the pump-down tau baseline and the leak curve "
                          "baselines). Past cycle history and the current calibration factor are kept -- calibration "
                          "isn't touched by this, only run a Calibration Cycle to update it.\n\n"
                          "Use this after a known external change (fixture reseated, leak fixed, part changed) that "
                          "would otherwise look like part drift.")
        .arg(widget_label);
}

void LeakTestTwinWidget::_on_baseline_reset()
{
    // Were _last_pulled kept, an unchanged entry would be skipped and the display would stay at
    // "--" and "cycle 0 — no calibration yet".
    _last_pulled.reset();
    _shown = LeakTestShown{};
    update();
}

void LeakTestTwinWidget::paint_content(QPainter& p)
{
    const double w = width();
    const LeakTestLayout l = leak_test_layout(w, height(), font_size());
    const QString verdict = !_shown.pass_fail ? QStringLiteral("--")
                            : *_shown.pass_fail ? QStringLiteral("PASS")
                                                : QStringLiteral("FAIL");
    _paint_title_and_badge(p, l.title, l.title_pt, l.badge, l.badge_pt, _status_color(), verdict);

    p.setFont(_make_font(l.caption_pt));
    p.setPen(QColor(QStringLiteral("#6680aa")));
    p.drawText(l.caption, Qt::AlignCenter, QStringLiteral("last test cycle"));

    p.setFont(_make_font(l.reading_pt));
    p.setPen(QColor(QStringLiteral("#1e2d4a")));
    p.drawText(l.reading, Qt::AlignHCenter | Qt::AlignTop | Qt::TextSingleLine, leak_test_reading(_shown));

    // Drawn in the font set for the reading above; only the pen changes.
    if (_shown.z_tau) {
        p.setPen(leak_test_z_tau_color(*_shown.z_tau));
        p.drawText(l.z_tau, Qt::AlignHCenter | Qt::AlignTop | Qt::TextSingleLine, leak_test_z_tau_text(*_shown.z_tau));
    }

    _paint_reset_icon(p, w);
}

}  // namespace hmi::widgets
