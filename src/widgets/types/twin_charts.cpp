/*
 * Polls one twin's stored cycles and curves and hands them to chart panels on two tab pages. The
 * timer calls refresh(), which finds the host and catches errors, while _refresh_once() does the
 * reading. It compares a read key with the last one fully shown, has _ensure_panels() build the
 * panels for the source's type, then fills them. The key is stored only after the last panel is
 * filled, so an error midway makes the next tick read everything again. Panels are found by text
 * key in two maps, so they must be built before data is handed over.
 */
#include "widgets/types/twin_charts.h"

#include "core/error_log.h"
#include "core/pycompat.h"
#include "widgets/base/canvas_interface.h"

#include <QLabel>
#include <QTabWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <span>
#include <stdexcept>

namespace hmi::widgets {

namespace {

// The one type that gets the leak panels; every other type text gets the pump set.
const QString kLeakType = QStringLiteral("LeakTestTwinWidget");

// A key names its panel in the chart maps and must match the text _refresh_once() looks up, since
// at() throws on an unknown one.
struct PanelTitle {
    const char* key;
    const char* title;
};

constexpr PanelTitle kLeakTrends[] = {
    {"z_tau", "Pump-down Z-Tau (major-leak diagnostic)"},
    {"leak_chamber", "Chamber Leak Rate (Test Cycles)"},
    {"leak_part", "Part Leak Rate (Test Cycles)"},
};
// These keys double as the phase names passed to load_curve(), so renaming one means changing the
// phase list too.
constexpr PanelTitle kLeakCurves[] = {
    {"pumpdown", "Pump-down phase"},
    {"chamber_rise", "Chamber vacuum rise (hold phase)"},
    {"part_drop", "Part pressure drop (hold phase)"},
};
constexpr PanelTitle kPumpTrends[] = {
    {"tau", "Pump-down Tau (s)"},
    {"current", "VFD Current, mean during evac (A)"},
    {"temp", "Pump Temperature (deg)"},
    {"fused", "Fused Health Index vs. Individual Signals"},
};
constexpr PanelTitle kPumpCurves[] = {{"pumpdown", "Pump-down phase"}};

// A number of the source twin's saved record as a float conversion reads
// it (numbers, true/false, numeric texts); `fallback` when the key is absent.
double record_float(const Dict& record, QStringView key, double fallback)
{
    const Value* v = record.find(key);
    if (!v)
        return fallback;
    if (const std::optional<double> d = v->to_double())
        return *d;
    if (v->is_string())
        if (const std::optional<double> d = parse_py_float(v->as_string()))
            return *d;
    // Throwing ends the refresh partway. With an unreadable reject_limit, the z_tau panel already
    // has its new series while the leak panels keep their previous ones, and the next tick tries
    // again.
    throw std::invalid_argument(QStringLiteral("The source twin's %1 is not a number: %2")
                                    .arg(key, v->to_text())
                                    .toStdString());
}

// The first entry for the feature wins; with no entry the panel simply gets no reference line.
std::optional<double> baseline_mean(const std::vector<TwinFeatureStats>& baseline, QStringView feature)
{
    for (const TwinFeatureStats& f : baseline)
        if (f.feature == feature)
            return f.mean;
    return std::nullopt;
}

// An empty label counts as absent, so the search goes on to widget_label and then to the fixed
// text.
QString source_label(const Dict& record)
{
    for (QStringView key : {QStringView(u"label"), QStringView(u"widget_label")}) {
        const Value v = record.get(key);
        if (v.truthy())
            return v.to_text();
    }
    return QStringLiteral("Digital Twin");
}

// takeAt() hands the item to the caller, and deleting a widget's item does not delete the widget,
// so both are released here. The widgets go only once control is back in the event loop; the
// caller must drop its own pointers to them.
void clear_layout(QVBoxLayout* layout)
{
    while (layout->count() > 0) {
        QLayoutItem* item = layout->takeAt(0);
        if (QWidget* w = item->widget())
            w->deleteLater();
        delete item;
    }
}

}  // namespace

std::vector<double> stored_curve_list(const std::optional<Value>& record, QStringView key)
{
    if (!record || !record->is_dict())
        return {};
    const Value list = record->as_dict().get(key);
    if (!list.is_list())
        return {};
    std::vector<double> out;
    const List items = list.as_list();
    out.reserve(std::size_t(items.size()));
    for (const Value& v : items) {
        // Anything but a number makes the whole list no curve.
        if (!v.is_number())
            return {};
        // The unchecked dereference relies on the is_number() test just above.
        out.push_back(*v.to_double());
    }
    return out;
}

HistorySeries history_series(const std::vector<Dict>& rows, QStringView column, QStringView color, QStringView label,
                             QStringView style, std::optional<double> ref)
{
    HistorySeries s;
    s.values.reserve(rows.size());
    for (const Dict& row : rows) {
        const Value* v = row.find(column);
        // A row without a number still adds an entry, which keeps positions aligned with cycles:
        // 1.2, a text, 1.4 becomes 1.2, gap, 1.4. Numeric texts are not parsed here, unlike in
        // record_float().
        s.values.push_back(v && v->is_number() ? v->to_double() : std::nullopt);
    }
    s.color = color.toString();
    s.label = label.toString();
    s.style = style.toString();
    s.ref = ref;
    return s;
}

TwinChartsWidget::TwinChartsWidget(QWidget* parent) : HMIWidget(parent)
{
    widget_label = QStringLiteral("Twin Charts");
    resize(420, 360);
    setStyleSheet(QStringLiteral("border:1px solid #b0bcd4; background:#f0f2f7;"));

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->setSpacing(4);
    _lbl_summary = new QLabel(QStringLiteral("No source widget selected."), this);
    // The summary includes the source's own label, so any markup in it is shown literally.
    _lbl_summary->setTextFormat(Qt::PlainText);
    _lbl_summary->setStyleSheet(QStringLiteral("color:#6680aa; font-size:8pt;"));
    layout->addWidget(_lbl_summary);
    _tabs = new QTabWidget(this);
    layout->addWidget(_tabs, 1);

    // Created without a parent; addTab() below makes the tab widget its owner.
    _trend_tab = new QWidget;
    _trend_layout = new QVBoxLayout(_trend_tab);
    _trend_layout->setSpacing(4);
    _tabs->addTab(_trend_tab, QStringLiteral("Trend History"));
    _curve_tab = new QWidget;
    _curve_layout = new QVBoxLayout(_curve_tab);
    _curve_layout->setSpacing(4);
    _tabs->addTab(_curve_tab, QStringLiteral("Curve Overlay"));
    _tabs->setCurrentIndex(0);

    // Only configured here; set_edit_mode(false) is what starts it.
    _refresh_timer.setInterval(REFRESH_MS);
    connect(&_refresh_timer, &QTimer::timeout, this, &TwinChartsWidget::refresh);
    // Edit mode: presses on the pages select and move the widget.
    _tabs->setAttribute(Qt::WA_TransparentForMouseEvents, true);
}

void TwinChartsWidget::receive_tag(const QString& tag_name, const Value& value)
{
    (void)tag_name;
    (void)value;
}

void TwinChartsWidget::set_edit_mode(bool on)
{
    HMIWidget::set_edit_mode(on);
    _tabs->setAttribute(Qt::WA_TransparentForMouseEvents, on);
    if (on) {
        _refresh_timer.stop();
        return;
    }
    // After the code switching the mode has finished, unless it switched
    // back to Edit mode meanwhile (Edit mode has no files to read).
    QTimer::singleShot(0, this, [this] {
        // Stopping the timer does not cancel this queued call, hence the test. Without the call,
        // the first read would wait a full interval.
        if (!edit_mode())
            refresh();
    });
    _refresh_timer.start();
}

Dict TwinChartsWidget::to_dict() const
{
    Dict d = HMIWidget::to_dict();
    d.set(QStringLiteral("source_widget_id"), source_widget_id);
    return d;
}

void TwinChartsWidget::from_dict(const Dict& d)
{
    HMIWidget::from_dict(d);
    const Value v = d.get(u"source_widget_id");
    // A null id becomes empty, which refresh() treats as no source. The id is part of the read
    // key, so a new one forces a read by itself.
    source_widget_id = v.is_null() ? QString() : v.to_text();
}

void TwinChartsWidget::_ensure_panels(const QString& twin_type)
{
    // The stored type is unset at first, so the first call builds even for an empty type text.
    if (_charts_built_for_type == twin_type)
        return;
    _charts_built_for_type = twin_type;
    clear_layout(_trend_layout);
    clear_layout(_curve_layout);
    // The maps must be emptied along with the layouts. Both panel sets have a "pumpdown" curve,
    // and emplace() would keep the old entry, a pointer to a panel about to be deleted.
    _trend_charts.clear();
    _curve_charts.clear();

    const bool leak = twin_type == kLeakType;
    const auto trends = leak ? std::span<const PanelTitle>(kLeakTrends) : std::span<const PanelTitle>(kPumpTrends);
    const auto curves = leak ? std::span<const PanelTitle>(kLeakCurves) : std::span<const PanelTitle>(kPumpCurves);
    for (const PanelTitle& t : trends) {
        auto* panel = new HistoryPanel(QString::fromUtf8(t.title));
        _trend_charts.emplace(QString::fromLatin1(t.key), panel);
        // The layout belongs to the page, so adding the panel makes the page its parent and owner.
        _trend_layout->addWidget(panel);
    }
    for (const PanelTitle& t : curves) {
        auto* panel = new CurvePanel(QString::fromUtf8(t.title));
        _curve_charts.emplace(QString::fromLatin1(t.key), panel);
        _curve_layout->addWidget(panel);
    }
    // Happens only when panels are built, so a tab the user picks later survives the refreshes.
    // Other types leave the current tab alone.
    if (leak)
        _tabs->setCurrentIndex(1);
}

void TwinChartsWidget::_set_summary(const QString& text)
{
    if (_lbl_summary->text() != text)
        _lbl_summary->setText(text);
}

void TwinChartsWidget::refresh()
{
    CanvasInterface* canvas = CanvasInterface::of(this);
    TwinHostPart* host = canvas ? canvas->store<TwinHostPart>() : nullptr;
    if (!host || source_widget_id.isEmpty()) {
        // Forgetting the key matters because the summary is about to change: if the same source
        // came back with an unchanged stamp, a matching key would return early and leave this text
        // standing.
        _shown_read.reset();
        _set_summary(QStringLiteral("No source widget selected."));
        return;
    }
    try {
        _refresh_once(*host);
    } catch (const std::exception&) {
        // The refresh ends here; the timer runs on. Once per cause, so a
        // fault that lasts does not fill the log every second.
        const QString message = describe_current_exception();
        // The message is remembered only if error() reports success, otherwise the next tick tries
        // to log it again. The set is never emptied, so a fault that returns later with the same
        // text stays unlogged.
        if (!_logged_errors.contains(message)
            && get_logger(u"widgets.TwinChartsWidget")
                   .error("Refreshing Twin Charts \"%s\" from \"%s\" failed: %s", widget_label, source_widget_id,
                          message))
            _logged_errors.insert(message);
    }
}

void TwinChartsWidget::_refresh_once(const TwinHost& host)
{
    const QString& id = source_widget_id;
    const std::optional<Dict> source = host.twin_source(id);
    const QString path = host.twin_db_path(id);
    const TwinHistory* db = host.twin_history();
    if (!source || path.isEmpty() || !db || !db->is_open(path)) {
        _shown_read.reset();
        _set_summary(QString::fromUtf16(u"Source Digital Twin isn't active — start Run mode."));
        return;
    }
    // The stamp is taken before the reads. A write that lands during them gives a different stamp
    // on the next tick and so another read; taken afterwards, it could mark unseen rows as shown.
    // The whole source record is included, so an edited label or limit also counts as a change.
    ReadKey key{id, path, Value(*source), db->write_stamp(path, id)};
    if (_shown_read == key)
        return;
    // Until this read has handed everything on (an error may end it).
    _shown_read.reset();
    const Value type_value = source->get(u"type");
    const QString twin_type = type_value.is_null() ? QStringLiteral("DigitalTwinWidget") : type_value.to_text();
    _ensure_panels(twin_type);

    std::vector<Dict> rows = db->fetch_recent(path, id, ROW_LIMIT);
    // The panels want the oldest row first. Position 0 is the oldest row read, not the first cycle
    // stored: with 620 cycles and a limit of 500 it is the 121st, while the summary still counts
    // 620.
    std::reverse(rows.begin(), rows.end());
    const std::vector<TwinFeatureStats> baseline = db->fetch_baseline(path, id);
    _set_summary(source_label(*source) + QString::fromUtf16(u" — ") + QString::number(db->count_cycles(path, id))
                 + QStringLiteral(" cycle(s) since last baseline reset"));

    const auto panel = [this](const char* key) { return _trend_charts.at(QString::fromLatin1(key)); };
    std::vector<QString> phases;
    if (twin_type == kLeakType) {
        panel("z_tau")->set_series({history_series(rows, u"z_tau", u"#264653", u"z-tau", u"dots", std::nullopt)});
        const double reject = record_float(*source, u"reject_limit", 1.0);
        // A separate query from the one behind z_tau, so the same position in the two lists need
        // not be the same cycle.
        std::vector<Dict> leaks = db->fetch_recent_leak_cycles(path, id, ROW_LIMIT);
        std::reverse(leaks.begin(), leaks.end());
        panel("leak_chamber")
            ->set_series({history_series(leaks, u"leak_chamber", u"#185FA5", u"chamber leak", u"dots", reject)});
        panel("leak_part")->set_series({history_series(leaks, u"leak_part", u"#e76f51", u"part leak", u"dots", reject)});
        phases = {QStringLiteral("pumpdown"), QStringLiteral("chamber_rise"), QStringLiteral("part_drop")};
    } else {
        // Read before any pump panel is filled, so an unreadable value leaves all of them as they
        // were.
        const double alarm_sigma = record_float(*source, u"alarm_sigma", 2.5);
        panel("tau")->set_series(
            {history_series(rows, u"tau", u"#264653", u"tau", u"dots", baseline_mean(baseline, u"tau"))});
        panel("current")->set_series({history_series(rows, u"current_mean", u"#e9c46a", u"current", u"dots",
                                                     baseline_mean(baseline, u"current_mean"))});
        panel("temp")->set_series(
            {history_series(rows, u"temp_end", u"#e76f51", u"temp", u"dots", baseline_mean(baseline, u"temp_end"))});
        // All four series come from the same rows, so a position means the same cycle in each.
        // Only the fused one is joined by a line and carries the alarm limit as its reference.
        panel("fused")->set_series({
            history_series(rows, u"z_tau", u"#8ecae6", u"z-tau", u"dots", std::nullopt),
            history_series(rows, u"z_current", u"#ffb703", u"z-current", u"dots", std::nullopt),
            history_series(rows, u"z_temp", u"#90be6d", u"z-temp", u"dots", std::nullopt),
            history_series(rows, u"fused_z", u"#1e2d4a", u"fused", u"line", alarm_sigma),
        });
        phases = {QStringLiteral("pumpdown")};
    }

    for (const QString& phase : phases) {
        const std::optional<Value> band = db->load_curve(path, id, QStringLiteral("baseline_frozen"), phase);
        const std::optional<Value> calibration = db->load_curve(path, id, QStringLiteral("latest_calibration"), phase);
        const std::optional<Value> latest = db->load_curve(path, id, QStringLiteral("latest_test"), phase);
        // Called even when nothing is stored: missing records become empty lists, which clear
        // curves left from an earlier read.
        _curve_charts.at(phase)->set_curves(PhaseCurves{stored_curve_list(band, u"mean"),
                                                        stored_curve_list(band, u"std"),
                                                        stored_curve_list(calibration, u"values"),
                                                        stored_curve_list(latest, u"values")});
    }
    _shown_read = std::move(key);
}

}  // namespace hmi::widgets
