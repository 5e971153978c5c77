// The trend and bar charts' sections: "X Axis" (time window, sampling interval and,
// for the trend chart, history depth), "Y Axis" (the dual-axis chart: "Y Axis
// (Left)" and "Y Axis (Right)") and "Curves" (legend, background and the
// curve rows; a dual-axis curve also picks its axis). The time window, interval, history and curve edits change the chart
// itself and then run an empty edit (which repaints it and reports the
// change); the plain fields go through the record rows. The bar chart's
// "Value Axis" and "Bars" share the trend charts' show row and item rows.
#include "properties/builtin_sections.h"

#include "project/chart_widget_records.h"

#include "properties/properties_panel.h"
#include "properties/property_style.h"
#include "properties/section_registry.h"
#include "widgets/types/bar_chart.h"
#include "widgets/types/dual_axis_trend_chart.h"
#include "widgets/types/stored_xy_chart.h"
#include "widgets/types/trend_chart.h"
#include "widgets/types/xy_chart.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <memory>
#include <tuple>
#include <type_traits>

namespace hmi {

using widgets::BarChartWidget;
using widgets::HMIWidget;
using widgets::DualAxisTrendChart;
using widgets::TrendChart;
using widgets::StoredXYChartWidget;
using widgets::XYChartWidget;

// With 100 samples in the window, 200 in the history and an interval of 999.6, the text reads "≈
// 100 shown / 200 retained @ 1000 ms": the interval is rounded to whole milliseconds, halves away
// from zero.
QString _trend_hint_text(const TrendChart& chart)
{
    return QStringLiteral("\u2248 ") + QString::number(chart.x_samples_number()) + QStringLiteral(" shown / ") +
           QString::number(chart.history_samples()) + QStringLiteral(" retained @ ") +
           QString::number(std::int64_t(std::llround(chart.interval_number()))) + QStringLiteral(" ms");
}

namespace {

void noop() {}

// These two switches are tested with if constexpr in the templates below. The branch not taken is
// then never instantiated, which lets one template name members that just one of the charts has,
// such as a curve's axis or add_bar(); a plain if would not compile.
template <class Chart>
constexpr bool is_dual = std::is_same_v<Chart, DualAxisTrendChart>;
template <class Chart>
constexpr bool is_bar = std::is_same_v<Chart, BarChartWidget>;

// A chart's item list: the bars of a bar chart, the curves of a trend chart.
template <class Chart>
auto& items_of(Chart& chart)
{
    // The branch dropped at compile time takes no part in deducing the return type, so the
    // function can return a reference to a list of bars for one chart and of curves for another.
    if constexpr (is_bar<Chart>)
        return chart.bars;
    else
        return chart.curves;
}

// One of two overloads: build_chart_sections() calls hint_text() without knowing which chart it
// has, and the argument's type picks the wording.
QString hint_text(const TrendChart& chart)
{
    return _trend_hint_text(chart);
}

// The dual-axis chart's hint: "≈ <x_samples> samples @ <interval> ms".
QString hint_text(const DualAxisTrendChart& chart)
{
    // Both figures are the stored values' own text, with no rounding as in the trend chart's hint.
    return QStringLiteral("\u2248 ") + chart.x_samples.to_text() + QStringLiteral(" samples @ ") +
           chart.sample_interval_ms.to_text() + QStringLiteral(" ms");
}

// Returns the row and, through the reference, its margin-free layout for the caller to fill.
// Without a parent the row belongs to nobody until the caller adds it to a form or layout, so a
// caller must not return in between.
QWidget* row_widget(QHBoxLayout*& layout, QWidget* parent = nullptr)
{
    auto* row = new QWidget(parent);
    layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    return row;
}

QString swatch_style(const QString& colour)
{
    return QStringLiteral("background:") + colour + QStringLiteral("; border:1px solid #c8d0e0; border-radius:3px;");
}

// The "Show:" row of an axis: Grid and Labels (a bar chart's: Grid and Values).
template <class Chart>
void add_show_row(PropertiesPanel& panel, QFormLayout* g, Chart* chart, bool Chart::*grid, bool Chart::*labels,
                  const QString& labels_text = QStringLiteral("Labels"))
{
    // The two fields come in as pointers to members, so the same loop serves the X and Y axes of
    // the trend charts and the value axis of the bar chart. Each box gets its state before its
    // signal is connected, so filling it starts no edit.
    QHBoxLayout* h = nullptr;
    QWidget* row = row_widget(h);
    for (auto [text, field] : {std::pair{QStringLiteral("Grid"), grid}, std::pair{labels_text, labels}}) {
        auto* box = new QCheckBox(text);
        box->setChecked(chart->*field);
        const QPointer<Chart> guard(chart);
        // The name from the structured binding is copied to an ordinary variable because a lambda
        // cannot capture a structured binding before C++20. add_xy_axis() does the same.
        bool Chart::*member = field;
        QObject::connect(box, &QCheckBox::toggled, box, [&panel, guard, member](bool on) {
            panel._apply([guard, member, on] {
                if (guard)
                    (guard.data()->*member) = on;
            });
        });
        h->addWidget(box);
    }
    h->addStretch();
    g->addRow(QStringLiteral("Show:"), row);
}

// A text row for a plain QString member of the chart. The edit is stored when the user presses
// Enter or leaves the field, not at each keystroke, so typing a title makes one edit instead of
// one per letter.
template <class Chart>
void field_edit(PropertiesPanel& panel, QFormLayout* g, const QString& label, Chart* chart, QString Chart::*field)
{
    QLineEdit* edit = panel._styled_edit(chart->*field);
    const QPointer<Chart> guard(chart);
    QObject::connect(edit, &QLineEdit::editingFinished, edit, [&panel, guard, edit, field] {
        // The text is read before the edit starts, so the function handed to _apply() carries
        // values and does not depend on the line edit while it runs.
        const QString text = edit->text();
        panel._apply([guard, field, text] {
            if (guard)
                (guard.data()->*field) = text;
        });
    });
    g->addRow(label, edit);
}

// The row is made in `parent`, the rows' container, and its lines in the
// row: a row filled first and moved in later restyles everything on it, and
// the axis combo box builds its list on the way.
template <class Chart>
QWidget* build_curve_row(PropertiesPanel& panel, Chart* chart, int idx, const std::function<void()>& refresh,
                         QWidget* parent)
{
    using Curve = typename std::remove_reference_t<decltype(items_of(*chart))>::value_type;
    // From here the row is filled from the item at idx, which must exist; add_item_list()
    // guarantees it by counting up to the list's size. The handlers are connected after their
    // editors have their values, so building a row changes nothing in the chart.
    auto* row = new PropertyTile(parent);
    auto* v = new QVBoxLayout(row);
    v->setContentsMargins(4, 4, 4, 4);
    v->setSpacing(3);
    const QPointer<Chart> guard(chart);
    // This reference is for filling the editors below and must not be captured by a handler:
    // adding or removing an item can move the elements of the list. Handlers call curve_of() each
    // time instead.
    Curve& curve = items_of(*chart)[std::size_t(idx)];
    // The curve as the row was built for it; every handler checks the chart
    // still holds that many curves.
    auto curve_of = [guard, idx]() -> Curve* {
        // The item is found by position, not by identity. After the first of three items is
        // removed, index 1 means the former third item and index 2 gives nullptr, which is why a
        // removal has to rebuild the rows.
        return guard && idx < int(items_of(*guard).size()) ? &items_of(*guard)[std::size_t(idx)] : nullptr;
    };

    QHBoxLayout* l1 = nullptr;
    QWidget* line1 = row_widget(l1, row);
    l1->setSpacing(3);
    auto* swatch = new QPushButton;
    swatch->setFixedSize(20, 20);
    swatch->setStyleSheet(swatch_style(curve.color));
    QLineEdit* tag = panel._styled_edit(curve.tag_name);
    tag->setPlaceholderText(QStringLiteral("tag name"));
    auto* browse = new QPushButton(QStringLiteral("\u2026"));
    browse->setFixedWidth(22);
    set_look(browse, Look::Browse);
    auto* remove = new QPushButton(QStringLiteral("\u00d7"));
    remove->setFixedWidth(22);
    remove->setStyleSheet(QStringLiteral("background:#fde8e8; color:#c53030; border:1px solid #f4b8b8; "
                                         "border-radius:3px; font-weight:bold;"));
    // The last item cannot be removed from here. The state is worked out once per row and stays
    // right because both adding and removing build the rows again.
    remove->setEnabled(items_of(*chart).size() > 1);
    l1->addWidget(swatch);
    l1->addWidget(tag, 1);
    l1->addWidget(browse);
    l1->addWidget(remove);

    QHBoxLayout* l2 = nullptr;
    QWidget* line2 = row_widget(l2, row);
    l2->setSpacing(4);
    auto* lbl = new QLabel(QStringLiteral("Label:"));
    lbl->setStyleSheet(QStringLiteral("font-size:8pt; color:#6680aa;"));
    QLineEdit* legend = panel._styled_edit(curve.label);
    legend->setPlaceholderText(is_bar<Chart> ? QStringLiteral("bar label") : QStringLiteral("legend text"));
    l2->addWidget(lbl);
    l2->addWidget(legend, 1);
    // Only a dual-axis curve carries an axis. The stored side is selected before the signal is
    // connected, so showing it does not write it back.
    if constexpr (is_dual<Chart>) {
        QComboBox* axis = panel._styled_combo(QStringList{QStringLiteral("Left"), QStringLiteral("Right")}, line2);
        axis->setFixedWidth(58);
        axis->setCurrentText(curve.axis);
        QObject::connect(axis, &QComboBox::currentTextChanged, axis, [&panel, curve_of](const QString& side) {
            if (Curve* c = curve_of()) {
                c->axis = side;
                panel._apply(noop);
            }
        });
        l2->addWidget(axis);
    }
    if constexpr (!is_bar<Chart>) {
        auto* vis = new QCheckBox(QStringLiteral("Vis"));
        vis->setChecked(curve.visible);
        QObject::connect(vis, &QCheckBox::toggled, vis, [&panel, curve_of](bool on) {
            if (Curve* c = curve_of()) {
                c->visible = on;
                panel._apply(noop);
            }
        });
        l2->addWidget(vis);
    }
    v->addWidget(line1);
    v->addWidget(line2);

    // Used where the colour or the tag has changed: the empty edit first, then the signal that
    // lets listeners read the new bindings. The chart is tested again in between because _apply()
    // runs code beyond this row. Label, visibility and axis changes run the empty edit alone.
    auto changed = [&panel, guard] {
        panel._apply(noop);
        if (guard)
            guard->notify_bindings_changed();
    };
    // Gives _still_shows() the chart as its base type, or null once the chart is gone. The item
    // passed in is not looked at.
    auto swatch_owner = [guard](const Curve*) -> const HMIWidget* { return guard.data(); };
    QObject::connect(swatch, &QPushButton::clicked, swatch, [&panel, curve_of, swatch, changed, swatch_owner] {
        Curve* c = curve_of();
        if (!c)
            return;
        // The generation is noted before the colour dialog opens. While the dialog is up its event
        // loop runs, so the selection, the form or the item list may change.
        const std::uint64_t generation = panel.form_generation();
        const QColor picked = panel._get_color(c->color);
        // The pointer from before the dialog may no longer be good, so the item is looked up
        // again. An invalid colour means the dialog was cancelled. These tests come before the
        // swatch is touched, since a rebuilt form may have destroyed it.
        c = curve_of();
        if (!picked.isValid() || !c || !panel._still_shows(swatch_owner(c), generation))
            return;
        // name() gives the "#rrggbb" form, so an alpha value is not kept.
        c->color = picked.name();
        swatch->setStyleSheet(swatch_style(c->color));
        changed();
    });
    // The first item's tag is the widget's General tag: the General "Tag:"
    // row shows it, and an edit there reaches this row.
    auto set_tag = [&panel, curve_of, tag, changed, guard, idx] {
        Curve* c = curve_of();
        if (!c)
            return;
        // This has to be worked out before the next line stores the text, because afterwards the
        // two would always be equal. With "A" stored in the first row and "B" typed, it is true;
        // the same edit in the second row leaves it false.
        const bool general = idx == 0 && c->tag_name != tag->text();
        c->tag_name = tag->text();
        // The widget's own tag is copied from the first item whichever row was edited, so the two
        // agree after each tag edit. front() is valid here because curve_of() has just found an
        // item, so the list is not empty.
        guard->tag_name = items_of(*guard).front().tag_name;
        changed();
        // Refreshing at once could replace this row while the handler of its own line edit is
        // still running. The zero timer puts it off until control is back in the event loop, and
        // with the panel as context it is dropped if the panel is destroyed first.
        if (general)
            QTimer::singleShot(0, &panel, [&panel] { panel.refresh(); });
    };
    QObject::connect(tag, &QLineEdit::editingFinished, tag, set_tag);
    // Text set by code does not emit editingFinished, so the field is stored by hand after the
    // browser returns. It is stored as it then stands, even if it did not change.
    QObject::connect(browse, &QPushButton::clicked, browse, [&panel, tag, set_tag] {
        panel._open_tag_browser(tag);
        set_tag();
    });
    // Only the first row follows the General tag. The focus test keeps an update from overwriting
    // what the user is typing here, and having the line edit as context ends the connection
    // together with the row, so rebuilt rows do not pile up connections to the chart.
    if (idx == 0) {
        QObject::connect(chart, &HMIWidget::bindings_changed, tag, [curve_of, tag] {
            const Curve* c = curve_of();
            if (c && !tag->hasFocus() && tag->text() != c->tag_name)
                tag->setText(c->tag_name);
        });
    }
    // The item goes first, then the rows are rebuilt to match the shorter list, and only then is
    // the change reported, so listeners meet a form whose indices fit the chart. The clicked
    // button sits in one of the rows being replaced; it outlives this handler because refresh
    // deletes rows later.
    QObject::connect(remove, &QPushButton::clicked, remove, [&panel, guard, idx, refresh] {
        if (!guard)
            return;
        if constexpr (is_bar<Chart>)
            guard->remove_bar(idx);
        else
            guard->remove_curve(idx);
        refresh();
        panel._apply(noop);
        guard->notify_bindings_changed();
    });
    QObject::connect(legend, &QLineEdit::editingFinished, legend, [&panel, curve_of, legend] {
        if (Curve* c = curve_of()) {
            c->label = legend->text();
            panel._apply(noop);
        }
    });
    return row;
}

// The item rows in a container of their own, rebuilt whole when an item is
// added or removed, and the add button below them.
template <class Chart>
void add_item_list(PropertiesPanel& panel, QFormLayout* c, Chart* chart, const QString& add_text)
{
    const QPointer<Chart> guard(chart);
    auto* container = new QWidget;
    auto* vbox = new QVBoxLayout(container);
    vbox->setContentsMargins(0, 0, 0, 0);
    vbox->setSpacing(4);
    c->addRow(container);
    // The function has to call itself through the rows it builds, so it lives behind a shared
    // pointer. It holds itself only weakly: a strong copy inside it would be a cycle that is never
    // freed. The add button's handler and the rows' remove handlers hold the strong references, so
    // it goes away with those widgets.
    auto refresh = std::make_shared<std::function<void()>>();
    const QPointer<QWidget> box(container);
    *refresh = [&panel, guard, vbox, box, weak = std::weak_ptr<std::function<void()>>(refresh)] {
        if (!guard || !box)
            return;
        // takeAt() hands over the layout item, which does not own its widget, so the two are freed
        // separately. The widget is deleted later, not now, because the call may come from the
        // remove button inside it.
        while (QLayoutItem* item = vbox->takeAt(0)) {
            if (QWidget* old = item->widget())
                old->deleteLater();
            delete item;
        }
        // Locking succeeds while a caller holds the function, as the first call below and the
        // button handlers do. Each new row gets this strong reference as its way to ask for a
        // rebuild.
        const auto self = weak.lock();
        for (int i = 0; i < int(items_of(*guard).size()); ++i)
            vbox->addWidget(build_curve_row<Chart>(
                panel, guard.data(), i,
                [self] {
                    if (self)
                        (*self)();
                },
                box.data()));
    };
    (*refresh)();

    // The button is placed in the form, outside the container, so it survives the rebuild that its
    // own click starts.
    auto* add = new QPushButton(add_text);
    add->setStyleSheet(QStringLiteral("background:#dce8f8; color:#2563ab; border:1px solid #c8d0e0; "
                                      "border-radius:3px; padding:3px 8px; font-size:9pt;"));
    QObject::connect(add, &QPushButton::clicked, add, [&panel, guard, refresh] {
        if (!guard)
            return;
        if constexpr (is_bar<Chart>)
            guard->add_bar();
        else
            guard->add_curve();
        (*refresh)();
        panel._apply(noop);
    });
    c->addRow(add);
}

// Builds the sections of the trend chart and of the dual-axis chart, with if constexpr picking
// what differs. A widget of another class leaves the form untouched. Editors are filled first and
// connected afterwards, and handlers reach the chart through a guarded pointer, since the chart
// may be deleted while the form still stands.
template <class Chart>
void build_chart_sections(PropertiesPanel& panel, QFormLayout* form, HMIWidget* w)
{
    auto* chart = qobject_cast<Chart*>(w);
    if (!chart)
        return;
    const QPointer<Chart> guard(chart);

    // ---- X Axis
    QFormLayout* x = panel._add_group(form, QStringLiteral("X Axis"));
    // A span that is not stored as a number is shown as 100 seconds; the interval handler below
    // falls back to the same figure.
    const double span = chart->time_span_sec.is_number() ? *chart->time_span_sec.to_double() : 100.0;
    // Minutes are chosen only when nothing is lost by it: 120 seconds shows as 2 min, while 90
    // stays 90 sec and 45 stays 45 sec.
    const bool minutes = span >= 60 && std::fmod(span, 60.0) == 0;
    QHBoxLayout* sh = nullptr;
    // Made in the group's widget, so that the combo box does not build its
    // list when the row is moved in.
    QWidget* span_row = row_widget(sh, x->parentWidget());
    // The limits 1 and 3600 apply to the number shown, whatever its unit: 3600 means one hour with
    // "sec" and 216000 seconds with "min".
    QDoubleSpinBox* s_span = panel._dspin(minutes ? span / 60 : span, 1, 3600, span_row);
    s_span->setMaximumWidth(65);
    QComboBox* cb_unit = panel._styled_combo(QStringList{QStringLiteral("sec"), QStringLiteral("min")}, span_row);
    cb_unit->setMaximumWidth(55);
    cb_unit->setCurrentText(minutes ? QStringLiteral("min") : QStringLiteral("sec"));
    sh->addWidget(s_span);
    sh->addWidget(cb_unit);
    x->addRow(QStringLiteral("Time span:"), span_row);

    // The value is clamped before it is rounded, so it fits an int: an interval of 20 shows as 50
    // and 90000 as 60000. This affects the display only; the chart keeps its own interval until
    // the user edits the box.
    QSpinBox* s_interval = panel._ispin(int(std::llround(std::clamp(chart->interval_number(), 50.0, 60000.0))), 50, 60000);
    s_interval->setSingleStep(50);
    s_interval->setMaximumWidth(70);
    if constexpr (is_dual<Chart>)
        s_interval->setToolTip(QStringLiteral("How often the curve advances by one point, using each tag's\n"
                                              "latest known value \u2014 independent of whether the tag's value\n"
                                              "actually changed."));
    else
        s_interval->setToolTip(QStringLiteral("How often the background sampler records a new point for each\n"
                                              "curve, using each tag's latest known value -- independent of\n"
                                              "whether the tag's value actually changed, and keeps running\n"
                                              "even while a different screen is on-screen. Also affects how\n"
                                              "Time span above translates into the number of samples kept."));
    x->addRow(QStringLiteral("Interval (ms):"), s_interval);

    // Declared outside the block because its signal is connected in a second block further down.
    // For the dual-axis chart it stays null and neither block is compiled.
    QDoubleSpinBox* s_hist = nullptr;
    if constexpr (!is_dual<Chart>) {
        s_hist = panel._dspin(0, 1.0, 10.0);
        s_hist->setSingleStep(0.5);
        // The decimals are set before the value because a spin box rounds what it is given to its
        // decimals: with one place, 2.5 stays 2.5. The 0 passed above is just a start value; the
        // stored multiplier, or 2.0 if it is no number, replaces it.
        s_hist->setDecimals(1);
        s_hist->setValue(chart->history_multiplier.is_number() ? *chart->history_multiplier.to_double() : 2.0);
        s_hist->setMaximumWidth(65);
        s_hist->setToolTip(QStringLiteral("How much extra history (as a multiple of Time span) to keep in\n"
                                          "the background, so the chart can be dragged/scrolled back to\n"
                                          "see data that's scrolled off screen. 2x keeps twice what's\n"
                                          "visible at once. Higher values use more memory per curve."));
        x->addRow(QStringLiteral("History \u00d7:"), s_hist);
    }
    QLabel* lbl_hint = panel._hint_label(hint_text(*chart));
    lbl_hint->setStyleSheet(QStringLiteral("color:#8a97ad; font-size:8pt;"));
    x->addRow(QString(), lbl_hint);
    field_edit(panel, x, QStringLiteral("Label:"), chart, &Chart::x_label);
    add_show_row(panel, x, chart, &Chart::show_x_grid, &Chart::show_x_labels);

    const QPointer<QLabel> hint(lbl_hint);
    // Reads the figures back from the chart, so it has to run after the chart has taken the new
    // setting. The handlers below keep to that order: set, hint, edit.
    auto update_hint = [guard, hint] {
        if (guard && hint)
            hint->setText(hint_text(*guard));
    };
    auto update_span = [&panel, guard, s_span, cb_unit, update_hint] {
        if (!guard)
            return;
        // The chart takes seconds: 5 with "min" is passed on as 300.
        guard->set_time_span(s_span->value() * (cb_unit->currentText() == u"min" ? 60 : 1));
        update_hint();
        panel._apply(noop);
    };
    // Remembers the unit that the number in the box is expressed in. It is shared because a
    // lambda's own copies are read-only, while the handler has to update it after each switch.
    auto prev_unit = std::make_shared<QString>(cb_unit->currentText());
    QObject::connect(s_span, &QDoubleSpinBox::valueChanged, s_span, [update_span](double) { update_span(); });
    QObject::connect(cb_unit, &QComboBox::currentTextChanged, cb_unit,
                     [s_span, prev_unit, update_span](const QString& unit) {
                         // Switching the unit converts the number so that the span stays the same:
                         // 120 with "sec" becomes 2 with "min", and 2 with "min" becomes 120 with
                         // "sec".
                         if (unit != *prev_unit) {
                             const double factor = unit == u"min" ? 1.0 / 60 : 60.0;
                             // Without the blocker the converted number would run update_span() by
                             // way of valueChanged, and the call below would run it again: two
                             // edits for one switch of the unit.
                             const QSignalBlocker block(s_span);
                             s_span->setValue(s_span->value() * factor);
                             *prev_unit = unit;
                         }
                         update_span();
                     });
    QObject::connect(s_interval, &QSpinBox::valueChanged, s_interval, [&panel, guard, update_hint](int ms) {
        if (!guard)
            return;
        guard->sample_interval_ms = ms;
        // The span itself is not changed. It is set again so that the number of samples it covers
        // is worked out for the new interval; the hint, updated below, then shows the new count.
        guard->set_time_span(guard->time_span_sec.is_number() ? *guard->time_span_sec.to_double() : 100.0);
        // Only the dual-axis chart is told to restart its sampling here; the trend chart's points
        // come from the background sampler.
        if constexpr (is_dual<Chart>)
            guard->restart_sampling();
        update_hint();
        panel._apply(noop);
    });
    if constexpr (!is_dual<Chart>) {
        QObject::connect(s_hist, &QDoubleSpinBox::valueChanged, s_hist, [&panel, guard, update_hint](double mult) {
            if (!guard)
                return;
            guard->set_history_multiplier(mult);
            update_hint();
            panel._apply(noop);
        });
    }

    // ---- Y Axis (the dual chart: Left and Right)
    QFormLayout* y = panel._add_group(form, is_dual<Chart> ? QStringLiteral("Y Axis (Left)") : QStringLiteral("Y Axis"));
    if constexpr (!is_dual<Chart>)
        panel._check_row(y, QString(), QStringLiteral("Auto scale"), w, QStringLiteral("y_auto"), false);
    panel._double_row(y, QStringLiteral("Min:"), w, QStringLiteral("y_min"), 0.0, -1000000.0, 1000000.0, 1.0);
    panel._double_row(y, QStringLiteral("Max:"), w, QStringLiteral("y_max"), 100.0, -1000000.0, 1000000.0, 1.0);
    field_edit(panel, y, QStringLiteral("Label:"), chart, &Chart::y_label);
    add_show_row(panel, y, chart, &Chart::show_y_grid, &Chart::show_y_labels);
    // The right axis has a range and a label of its own but no "Show:" row: the grid and label
    // switches are in the left axis's group.
    if constexpr (is_dual<Chart>) {
        QFormLayout* y2 = panel._add_group(form, QStringLiteral("Y Axis (Right)"));
        panel._double_row(y2, QStringLiteral("Min:"), w, QStringLiteral("y2_min"), 0.0, -1000000.0, 1000000.0, 1.0);
        panel._double_row(y2, QStringLiteral("Max:"), w, QStringLiteral("y2_max"), 100.0, -1000000.0, 1000000.0, 1.0);
        field_edit(panel, y2, QStringLiteral("Label:"), chart, &Chart::y2_label);
    }

    // ---- Curves
    QFormLayout* c = panel._add_group(form, QStringLiteral("Curves"));
    panel._check_row(c, QString(), QStringLiteral("Show legend"), w, QStringLiteral("show_legend"), true);
    QHBoxLayout* bh = nullptr;
    QWidget* bg_row = row_widget(bh);
    bh->addWidget(new QLabel(QStringLiteral("Background:")));
    bh->addWidget(panel._color_button(w, QStringLiteral("bg_color"), {}, QStringLiteral("#f8faff")));
    bh->addStretch();
    c->addRow(bg_row);

    add_item_list(panel, c, chart, QStringLiteral("+ Add Curve"));
    // Only the trend chart's history lives in a store that outlasts the widget.
    if constexpr (!is_dual<Chart>) {
        auto* clear = new QPushButton(QStringLiteral("Clear Data"));
        clear->setStyleSheet(QStringLiteral("background:#fde8e8; color:#c53030; border:1px solid #f4b8b8; "
                                            "border-radius:3px; padding:3px 8px; font-size:9pt;"));
        clear->setToolTip(QStringLiteral("Clears every curve's accumulated history from the background\n"
                                         "store (see widgets/trend) -- not just this instance's view."));
        // Clearing data changes no property, so it does not go through _apply() and reports no
        // edit.
        QObject::connect(clear, &QPushButton::clicked, clear, [guard] {
            if (guard)
                guard->clear_curves();
        });
        c->addRow(clear);
    }
}

// The bar chart: "Value Axis" (orientation, range, grid and value texts) and
// "Bars" (the bar rows).
void build_bar_chart_sections(PropertiesPanel& panel, QFormLayout* form, HMIWidget* w)
{
    // Unlike the curve rows, the orientation is changed inside the edit itself, so the edit path
    // sees the value before and after. The combo box is created in the group's widget for the
    // reason given at the time span row.
    auto* chart = qobject_cast<BarChartWidget*>(w);
    if (!chart)
        return;
    const QPointer<BarChartWidget> guard(chart);
    QFormLayout* axis = panel._add_group(form, QStringLiteral("Value Axis"));
    QComboBox* orient = panel._styled_combo(bar_orientations(), axis->parentWidget());
    orient->setCurrentText(chart->orientation);
    QObject::connect(orient, &QComboBox::currentTextChanged, orient, [&panel, guard](const QString& text) {
        panel._apply([guard, text] {
            if (guard)
                guard->orientation = text;
        });
    });
    axis->addRow(QStringLiteral("Orientation:"), orient);
    panel._double_row(axis, QStringLiteral("Min:"), w, QStringLiteral("value_min"), 0.0, -1000000.0, 1000000.0, 1.0);
    panel._double_row(axis, QStringLiteral("Max:"), w, QStringLiteral("value_max"), 100.0, -1000000.0, 1000000.0, 1.0);
    add_show_row(panel, axis, chart, &BarChartWidget::show_grid, &BarChartWidget::show_values, QStringLiteral("Values"));

    QFormLayout* bars = panel._add_group(form, QStringLiteral("Bars"));
    // The bar rows come from the same template as the curve rows. For this chart it works on the
    // bars, leaves out the axis and "Vis" editors, and adds and removes through add_bar() and
    // remove_bar().
    add_item_list(panel, bars, chart, QStringLiteral("+ Add Bar"));
}

// An axis of an X-Y chart: its tag, range and title. The fields are set on
// the chart itself (a record round trip would drop the recorded points).
// Returns the group, for rows a chart adds to it.
template <class Chart>
QFormLayout* add_xy_axis(PropertiesPanel& panel, QFormLayout* form, Chart* chart, const QString& title,
                         QString Chart::*tag, Value Chart::*lo, Value Chart::*hi, QString Chart::*label,
                         const QString& hint = QString())
{
    // Serves both X-Y charts: the caller names the axis by passing pointers to the chart's
    // members, so X, Y and Y2 share this code.
    const QPointer<Chart> guard(chart);
    QFormLayout* g = panel._add_group(form, title);
    panel._tag_row(
        g, QStringLiteral("Tag:"), chart->*tag,
        [&panel, guard, tag](const QString& text) {
            panel._apply([guard, tag, text] {
                if (guard) {
                    (guard.data()->*tag) = text;
                    guard->update();
                }
            });
            // Listeners are told after the edit, when the new tag is already in place. The chart
            // is tested again because _apply() has run in between.
            if (guard)
                guard->notify_bindings_changed();
        },
        panel.browse_fn(), true);
    if (!hint.isEmpty())
        g->addRow(panel._hint_label(hint));
    for (auto [row, field, def] : {std::tuple{QStringLiteral("Min:"), lo, 0.0}, std::tuple{QStringLiteral("Max:"), hi, 100.0}}) {
        const Value& v = chart->*field;
        // The stored value may be of another kind than a number, and then the default is shown: 0
        // for Min, 100 for Max. A bool is turned away explicitly, so a stored true shows the
        // default and not 1.
        QDoubleSpinBox* spin = panel._dspin(v.is_number() && !v.is_bool() ? *v.to_double() : def);
        Value Chart::*member = field;
        QObject::connect(spin, &QDoubleSpinBox::valueChanged, spin, [&panel, guard, member](double value) {
            panel._apply([guard, member, value] {
                if (guard)
                    (guard.data()->*member) = value;
            });
        });
        g->addRow(row, spin);
    }
    field_edit(panel, g, QStringLiteral("Label:"), chart, label);
    return g;
}

// "Max points:" through the chart's clamp, then a repaint.
template <class Chart>
void add_max_points_row(PropertiesPanel& panel, QFormLayout* t, Chart* chart)
{
    const QPointer<Chart> guard(chart);
    const Value& stored = chart->max_points;
    // The finite test comes before the conversion because clamp lets NaN through, and converting
    // NaN to int is undefined. So 5000 shows as 1000, 1 as 2 and 7.9 as 7, while NaN, infinity, a
    // bool or a text shows the default.
    const int points = stored.is_number() && !stored.is_bool() && std::isfinite(*stored.to_double())
                           ? int(std::clamp(*stored.to_double(), 2.0, 1000.0))
                           : widgets::DEFAULT_XY_POINTS;
    QSpinBox* max_points = panel._ispin(points, 2, 1000);
    QObject::connect(max_points, &QSpinBox::valueChanged, max_points, [&panel, guard](int n) {
        panel._apply([guard, n] {
            if (guard) {
                guard->set_max_points(n);
                guard->update();
            }
        });
    });
    t->addRow(QStringLiteral("Max points:"), max_points);
}

// "Connect with lines" on a row of its own, "Show:" "Grid", "Clear Points".
template <class Chart>
void add_trace_tail(PropertiesPanel& panel, QFormLayout* t, Chart* chart)
{
    // The tail shared by the "Trace" groups of both X-Y charts. The two check boxes change their
    // member inside the edit; the clear button does not edit at all.
    const QPointer<Chart> guard(chart);
    QHBoxLayout* lh = nullptr;
    QWidget* lines_row = row_widget(lh);
    auto* lines = new QCheckBox(QStringLiteral("Connect with lines"));
    lines->setChecked(chart->show_lines);
    QObject::connect(lines, &QCheckBox::toggled, lines, [&panel, guard](bool on) {
        panel._apply([guard, on] {
            if (guard)
                guard->show_lines = on;
        });
    });
    lh->addWidget(lines);
    lh->addStretch();
    t->addRow(lines_row);
    auto* grid = new QCheckBox(QStringLiteral("Grid"));
    grid->setChecked(chart->show_grid);
    QObject::connect(grid, &QCheckBox::toggled, grid, [&panel, guard](bool on) {
        panel._apply([guard, on] {
            if (guard)
                guard->show_grid = on;
        });
    });
    t->addRow(QStringLiteral("Show:"), grid);
    auto* clear = new QPushButton(QStringLiteral("Clear Points"));
    clear->setStyleSheet(QStringLiteral("background:#fde8e8; color:#c53030; border:1px solid #f4b8b8; "
                                        "border-radius:3px; padding:3px 8px; font-size:9pt;"));
    // No edit runs here, since recorded points are no property, and so nothing else repaints the
    // chart: the explicit update() makes the points disappear from view.
    QObject::connect(clear, &QPushButton::clicked, clear, [guard] {
        if (guard) {
            guard->clear_points();
            guard->update();
        }
    });
    t->addRow(clear);
}

// The X-Y chart: "X Axis", "Y Axis" and "Trace" (interval, point limit,
// colours, lines, grid, and clearing the recorded points).
void build_xy_chart_sections(PropertiesPanel& panel, QFormLayout* form, HMIWidget* w)
{
    auto* chart = qobject_cast<XYChartWidget*>(w);
    if (!chart)
        return;
    const QPointer<XYChartWidget> guard(chart);
    add_xy_axis(panel, form, chart, QStringLiteral("X Axis"), &XYChartWidget::x_tag_name, &XYChartWidget::x_min,
                &XYChartWidget::x_max, &XYChartWidget::x_label);
    add_xy_axis(panel, form, chart, QStringLiteral("Y Axis"), &XYChartWidget::y_tag_name, &XYChartWidget::y_min,
                &XYChartWidget::y_max, &XYChartWidget::y_label);

    QFormLayout* t = panel._add_group(form, QStringLiteral("Trace"));
    // The box shows the interval reported by the chart's timer, not the stored field, held to the
    // limits of the box.
    QSpinBox* interval = panel._ispin(std::clamp(chart->timer_interval(), 50, 60000), 50, 60000);
    interval->setSingleStep(50);
    interval->setMaximumWidth(70);
    interval->setToolTip(QStringLiteral("How often a new (X, Y) point is recorded, using each tag's\nlatest known value."));
    QObject::connect(interval, &QSpinBox::valueChanged, interval, [&panel, guard](int ms) {
        if (!guard)
            return;
        // The field is set before sampling restarts, so that the restart finds the new interval.
        // The empty edit then reports the change.
        guard->sample_interval_ms = std::int64_t(ms);
        guard->restart_sampling();
        panel._apply(noop);
    });
    t->addRow(QStringLiteral("Interval (ms):"), interval);
    add_max_points_row(panel, t, chart);
    t->addRow(QStringLiteral("Point color:"), panel._color_button(w, QStringLiteral("point_color"), {}, QStringLiteral("#1a56b0")));
    t->addRow(QStringLiteral("Background:"), panel._color_button(w, QStringLiteral("bg_color"), {}, QStringLiteral("#f8faff")));
    add_trace_tail(panel, t, chart);
}

// The stored X-Y chart: "X Axis", "Y Axis" and "Y2 Axis (optional)" with
// each series' colour, and "Trace". Its interval and point limit are read by
// the background sampling at the next Run; the interval starts no timer.
void build_stored_xy_chart_sections(PropertiesPanel& panel, QFormLayout* form, HMIWidget* w)
{
    auto* chart = qobject_cast<StoredXYChartWidget*>(w);
    if (!chart)
        return;
    const QPointer<StoredXYChartWidget> guard(chart);
    // The hook gets the widget as its argument and captures nothing, so it cannot outlive a chart
    // it points to. The colour buttons of this chart all share it.
    const PropertiesPanel::Hook repaint = [](HMIWidget& chart_widget) { chart_widget.update(); };
    add_xy_axis(panel, form, chart, QStringLiteral("X Axis"), &StoredXYChartWidget::x_tag_name,
                &StoredXYChartWidget::x_min, &StoredXYChartWidget::x_max, &StoredXYChartWidget::x_label);
    QFormLayout* y = add_xy_axis(panel, form, chart, QStringLiteral("Y Axis"), &StoredXYChartWidget::y_tag_name,
                                 &StoredXYChartWidget::y_min, &StoredXYChartWidget::y_max,
                                 &StoredXYChartWidget::y_label);
    // The colour belongs to one series, so its row is added to the axis group that add_xy_axis()
    // returned instead of to "Trace".
    y->addRow(QStringLiteral("Point color:"),
              panel._color_button(w, QStringLiteral("point_color"), repaint, QStringLiteral("#1a56b0")));
    QFormLayout* y2 = add_xy_axis(
        panel, form, chart, QStringLiteral("Y2 Axis (optional)"), &StoredXYChartWidget::y2_tag_name,
        &StoredXYChartWidget::y2_min, &StoredXYChartWidget::y2_max, &StoredXYChartWidget::y2_label,
        QStringLiteral("Leave blank for a single Y axis. Set a tag to plot a second trace against its own "
                       "independently-scaled axis."));
    y2->addRow(QStringLiteral("Point color:"),
               panel._color_button(w, QStringLiteral("point_color2"), repaint, QStringLiteral("#e53935")));

    QFormLayout* t = panel._add_group(form, QStringLiteral("Trace"));
    const Value& ms = chart->sample_interval_ms;
    // NaN, a bool or a value that is no number shows the default interval. Infinity passes this
    // test, unlike in the point limit, and the clamp below makes it 60000. Clamping is done in
    // double, so a huge value cannot overflow the int.
    const double shown = ms.is_number() && !ms.is_bool() && !std::isnan(*ms.to_double()) ? *ms.to_double()
                                                                                         : widgets::DEFAULT_SAMPLE_INTERVAL_MS;
    QSpinBox* interval = panel._ispin(int(std::clamp(shown, 50.0, 60000.0)), 50, 60000);
    interval->setSingleStep(50);
    interval->setMaximumWidth(70);
    interval->setToolTip(QStringLiteral("How often the background sampler records a new (X, Y) point for\n"
                                        "this chart, using each tag's latest known value -- keeps running\n"
                                        "even while a different screen is on-screen."));
    QObject::connect(interval, &QSpinBox::valueChanged, interval, [&panel, guard](int value) {
        panel._apply([guard, value] {
            if (guard)
                guard->sample_interval_ms = std::int64_t(value);
        });
    });
    t->addRow(QStringLiteral("Interval (ms):"), interval);
    add_max_points_row(panel, t, chart);
    t->addRow(QStringLiteral("Background:"), panel._color_button(w, QStringLiteral("bg_color"), repaint, QStringLiteral("#f8faff")));
    add_trace_tail(panel, t, chart);
}

}  // namespace

// The types are registered without a reuse argument, which makes them Rebuilt. They have to be:
// the handlers above keep a pointer to the chart they were built for instead of asking the panel
// for its current target, so rows kept for the next widget would still edit the earlier one.
void add_trend_sections(SectionRegistry& registry)
{
    registry.add(QStringLiteral("TrendChart"), build_chart_sections<TrendChart>);
    registry.add(QStringLiteral("DualAxisTrendChart"), build_chart_sections<DualAxisTrendChart>);
    registry.add(QStringLiteral("BarChartWidget"), build_bar_chart_sections);
    registry.add(QStringLiteral("XYChartWidget"), build_xy_chart_sections);
    registry.add(QStringLiteral("StoredXYChartWidget"), build_stored_xy_chart_sections);
}

}  // namespace hmi
