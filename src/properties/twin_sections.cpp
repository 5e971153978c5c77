// The sections of the two digital-twin widgets: their label (the twin types
// skip the common General group), tags, baseline and thresholds with the
// reset access rows, the leak test's calibration, output tags and storage;
// and the Twin Charts widget's label and source twin. Every row edits one
// attribute through the edit path; building writes nothing.
#include "properties/builtin_sections.h"

#include "dialogs/not_available.h"
#include "properties/properties_panel.h"
#include "properties/section_registry.h"
#include "properties/widget_record_access.h"
#include "widgets/types/digital_twin.h"
#include "widgets/types/leak_test_twin.h"
#include "widgets/types/twin_charts.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QSignalBlocker>

#include <cmath>

namespace hmi {

using widgets::DigitalTwinWidget;
using widgets::HMIWidget;
using widgets::LeakTestTwinWidget;
using widgets::TwinChartsWidget;
using widgets::TwinWidgetBase;

namespace {

// Shown exactly: a calibration rate such as 0.0004 must neither read as 0.00
// nor be overwritten by the first touch of its box.
constexpr int kExactDecimals = 10;

// Returns a pointer into the widget itself, so it is valid only while the widget lives. Writes
// through it change the widget's stored settings directly. Each of the two twin types holds its
// own twin_keys, hence a cast per type. A null widget fails both casts and gives null, as does a
// widget of another type.
Dict* twin_keys_of(HMIWidget* w)
{
    if (auto* d = qobject_cast<DigitalTwinWidget*>(w))
        return &d->twin_keys;
    if (auto* l = qobject_cast<LeakTestTwinWidget*>(w))
        return &l->twin_keys;
    return nullptr;
}

// Handed as a function to the group access rows in reset_rows(), which lets the list be looked up
// from a widget instead of holding a reference to it.
List& reset_groups_of(HMIWidget& w)
{
    // The return type is a reference, so a widget that is not a twin still needs a list to refer
    // to. This shared one is emptied on each such call, so anything an earlier caller put in it is
    // gone for the next.
    static List none;
    auto* t = qobject_cast<TwinWidgetBase*>(&w);
    return t ? t->reset_baseline_groups : (none = List());
}

// Adds rows to whichever group was opened last, so group() or storage() has to come before the
// other row methods. The object is a local of the builder functions and is gone once they return,
// while the row widgets stay. The signal handlers therefore capture the panel pointer, a QPointer
// to the widget and the key by value, never this.
class TwinRows {
public:
    TwinRows(PropertiesPanel& panel, QFormLayout* form, TwinWidgetBase* w) : panel_(panel), form_(form), w_(w) {}

    // Opens a new group and makes it the target of the rows that follow. Rows added earlier stay
    // in their own group.
    QFormLayout* group(const QString& title) { return g_ = panel_._add_group(form_, title); }

    // Needs an open group, since g_ is dereferenced here. The label takes a full row, so its text
    // reads as a note on the rows next to it.
    void hint(const QString& text) { g_->addRow(panel_._hint_label(text)); }

    // A line edit storing its text exactly as typed, blanks included.
    void text_row(const QString& label, QString TwinWidgetBase::*member, const QString& placeholder = QString())
    {
        // The member is read once, here. The row does not follow later changes to the attribute
        // made elsewhere.
        QLineEdit* edit = panel_._styled_edit(w_->*member);
        edit->setPlaceholderText(placeholder);
        const QPointer<QLineEdit> ep(edit);
        const QPointer<TwinWidgetBase> wp(w_);
        // editingFinished comes on Enter or when focus leaves the box, so typing a name does not
        // produce an edit per keystroke.
        QObject::connect(edit, &QLineEdit::editingFinished, edit, [p = &panel_, ep, wp, member] {
            if (!ep)
                return;
            // The text is copied out before the edit is applied, so the inner lambda depends on
            // the widget but not on the line edit.
            const QString text = ep->text();
            // The write itself is passed to the panel as a closure, which tests the widget pointer
            // again at the moment it runs. If the widget has been deleted by then, nothing is
            // written.
            p->_apply([wp, member, text] {
                if (wp)
                    (*wp).*member = text;
            });
        });
        PropertiesPanel::_add_row(g_, label, edit);
    }

    // Reads and writes one entry of the twin's dictionary as text. The key is both what is shown
    // at build time and what is written later, so a misspelled key would give a row that edits an
    // entry nobody else reads.
    void tag(const QString& label, const QString& key)
    {
        const QPointer<TwinWidgetBase> wp(w_);
        panel_._tag_row(
            g_, label, keys().get(key).to_text(),
            [p = &panel_, wp, key](const QString& text) {
                // Tag choices go through the same edit path as the other rows but are marked
                // TagPick, which sets them apart from the plain edits of text_row(), check() and
                // number().
                p->_apply(
                    [wp, key, text] {
                        // The dictionary is looked up again inside the edit instead of being
                        // captured as a pointer, because a captured one would dangle once the
                        // widget is deleted.
                        if (Dict* k = wp ? twin_keys_of(wp) : nullptr)
                            k->set(key, text);
                    },
                    EditKind::TagPick);
            },
            panel_.browse_fn(), true);
    }

    void check(const QString& text, const QString& key, const QString& tooltip)
    {
        auto* box = new QCheckBox(text);
        // Set before the handler is connected below, so showing the stored state is not mistaken
        // for a user's toggle and creates no edit.
        box->setChecked(keys().get(key).truthy());
        box->setToolTip(tooltip);
        const QPointer<TwinWidgetBase> wp(w_);
        QObject::connect(box, &QCheckBox::toggled, box, [p = &panel_, wp, key](bool on) {
            p->_apply([wp, key, on] {
                if (Dict* k = wp ? twin_keys_of(wp) : nullptr)
                    k->set(key, on);
            });
        });
        // The box carries its own text, so it is added without a separate label column.
        g_->addRow(box);
    }

    // Shows the stored number within mn to mx and writes back only when the box changes. What is
    // shown can differ from what is stored: with 2 decimals a stored 0.123 reads 0.12, and the
    // stored 0.123 stays until the box is changed.
    QDoubleSpinBox* number(const QString& label, const QString& key, double mn, double mx, const QString& tooltip,
                           int decimals = 2)
    {
        // A value that does not convert to a number counts as 0 and is then pulled into the range
        // by setValue. For a range of 0.1 to 20 the box shows 0.1, while the dictionary keeps what
        // it had.
        const double stored = keys().get(key).to_double().value_or(0.0);
        QDoubleSpinBox* spin = panel_._dspin(0.0, mn, mx);
        {
            // Changing decimals, range or value can each emit valueChanged. Blocking keeps this
            // setup silent.
            const QSignalBlocker block(spin);
            // Must come before the range and the value, because the spin box rounds both to its
            // current decimals. At 2 decimals a minimum of 0.0000000001 would become 0 and a value
            // of 0.0004 would become 0.00.
            spin->setDecimals(decimals);
            spin->setRange(mn, mx);
            spin->setSingleStep(1.0);
            // NaN and infinity have no place in the box, so they are shown as the minimum.
            spin->setValue(std::isfinite(stored) ? stored : mn);
        }
        // Boxes with more than 2 decimals need room for the extra digits.
        spin->setMaximumWidth(decimals > 2 ? 140 : 70);
        spin->setToolTip(tooltip);
        const QPointer<TwinWidgetBase> wp(w_);
        // Connected after the initial value is in place, so only later changes reach the
        // dictionary. The number written is the box's own, already rounded to its decimals and
        // held within its range.
        QObject::connect(spin, &QDoubleSpinBox::valueChanged, spin, [p = &panel_, wp, key](double v) {
            p->_apply([wp, key, v] {
                if (Dict* k = wp ? twin_keys_of(wp) : nullptr)
                    k->set(key, v);
            });
        });
        PropertiesPanel::_add_row(g_, label, spin);
        return spin;
    }

    // Adds to the group already open, so callers place it last among their baseline rows.
    void reset_rows()
    {
        hint(QString::fromUtf16(u"In Run mode, a small ↺ icon appears in the widget's top-right corner — click it to "
                                u"reset the baseline after a known external change without losing history."));
        hint(QString::fromUtf16(u"Restrict who can click ↺ — separate from this widget's own General Authorization, "
                                u"so viewing stays open to everyone even when reset itself is locked down. None "
                                u"checked = anyone can reset (default)."));
        panel_._group_access_rows(g_, w_, reset_groups_of, true);
    }

    // Unlike reset_rows() and p_ultimate(), this opens its own group, so rows added after it would
    // land under Storage.
    void storage()
    {
        group(QStringLiteral("Storage"));
        hint(QString::fromUtf16(u"Cycle history is kept in its own database, separate from any\nAuto Cycle datalog — "
                                u"auto-named from the project file plus this\nwidget's Label unless overridden below."));
        // The path is a member of the common base and not a dictionary entry, hence text_row()
        // with a member pointer. An empty path shows the placeholder, which is never stored.
        text_row(QStringLiteral("DB Path:"), &TwinWidgetBase::db_path, QStringLiteral("(auto)"));
    }

    // Two separate entries: a fixed number and a tag. Both twin builders share this, so a change
    // to the range or wording applies to both.
    void p_ultimate()
    {
        number(QStringLiteral("P Ultimate:"), QStringLiteral("p_ultimate"), -1000000.0, 1000000.0,
               QString::fromUtf16(u"Best vacuum the pump reaches — used to fit the pump-down curve.\nStatic fallback, "
                                  u"used only when P Ultimate Tag below is blank."));
        tag(QStringLiteral("P Ultimate Tag:"), QStringLiteral("p_ultimate_tag"));
    }

private:
    // Dereferences without a test, so the widget given to the constructor must be one of the two
    // types twin_keys_of() knows. Both builders ensure this with their cast before they create the
    // rows.
    const Dict& keys() const { return *twin_keys_of(w_); }

    // Row handlers keep a plain pointer to the panel, so it must outlive the row widgets.
    PropertiesPanel& panel_;
    QFormLayout* form_;
    TwinWidgetBase* w_;
    // Null until the first group is opened.
    QFormLayout* g_ = nullptr;
};

void build_digital_twin_sections(PropertiesPanel& panel, QFormLayout* form, HMIWidget* w)
{
    // The builder receives the general widget type. A widget of another class gets no sections at
    // all, not even an empty group.
    auto* twin = qobject_cast<DigitalTwinWidget*>(w);
    if (!twin)
        return;
    TwinRows rows(panel, form, twin);
    rows.group(QStringLiteral("General"));
    rows.text_row(QStringLiteral("Label:"), &TwinWidgetBase::widget_label);

    rows.group(QStringLiteral("Tags"));
    rows.hint(QString::fromUtf16(u"Pressure + Evacuation Active are required (one completed pump-\ndown cycle = one "
                                 u"rising-to-falling edge of Evacuation Active).\nCurrent / Temperature are optional — "
                                 u"a cycle missing one still\ngets a fused index from whichever signals it has."));
    rows.tag(QStringLiteral("Pressure:"), QStringLiteral("pressure_tag"));
    rows.tag(QStringLiteral("Current:"), QStringLiteral("current_tag"));
    rows.check(QStringLiteral("Include Current in health index"), QStringLiteral("current_enabled"),
               QStringLiteral("Uncheck to keep logging/showing Current (e.g. in Twin Charts)\nwithout it feeding the "
                              "z-score fusion, fused index, or alarm\n-- e.g. while its sensor is known to be "
                              "unreliable."));
    rows.tag(QStringLiteral("Temperature:"), QStringLiteral("temp_tag"));
    rows.check(QStringLiteral("Include Temperature in health index"), QStringLiteral("temp_enabled"),
               QStringLiteral("Uncheck to keep logging/showing Temperature without it feeding\nthe z-score fusion, "
                              "fused index, or alarm."));
    rows.tag(QStringLiteral("Evacuation Active:"), QStringLiteral("evac_tag"));

    rows.group(QStringLiteral("Baseline / Thresholds"));
    // Adds the number and then its tag row, so the hint that follows sits directly under the tag
    // it explains.
    rows.p_ultimate();
    rows.hint(QString::fromUtf16(u"Optional — if bound, this tag's live value overrides the static P Ultimate above "
                                 u"each cycle, for a recipe/job-adjustable vacuum target."));
    rows.tag(QStringLiteral("Baseline Activated:"), QStringLiteral("baseline_activated_tag"));
    rows.hint(QString::fromUtf16(u"While high, a completed cycle counts toward the baseline (mean/std for tau, "
                                 u"current, temperature). While low, the cycle is still tracked/shown normally, just "
                                 u"excluded from what defines the baseline. No cycle-count limit — keeps updating for "
                                 u"as long as this stays high. Blank = always active."));
    // The lower bound of 0.1 keeps a zero threshold from being entered here.
    rows.number(QString::fromUtf16(u"Alarm σ:"), QStringLiteral("alarm_sigma"), 0.1, 20.0,
                QStringLiteral("Fused health index (σ) at/above which the widget shows an alarm."));
    rows.number(QString::fromUtf16(u"Forecast Target σ:"), QStringLiteral("forecast_target_sigma"), 0.1, 20.0,
                QStringLiteral("Fused index level the cycles-to-service forecast projects toward."));
    rows.reset_rows();

    rows.group(QStringLiteral("Output Tags (optional)"));
    rows.hint(QStringLiteral("Writes each cycle's computed value to a real tag, so PLC ladder/\nST logic can react to "
                             "it directly. Leave blank to not write that\none. A value that's None this cycle (no "
                             "baseline yet, or that\nsignal disabled above) is skipped, not written as 0."));
    // Pairs of dictionary key and row label, in display order. Adding an output row takes one more
    // pair, provided the widget reads that key.
    static const std::pair<const char*, const char*> outputs[] = {
        {"tau_out_tag", "Tau:"},           {"current_out_tag", "Current:"},     {"temp_out_tag", "Temperature:"},
        {"z_tau_out_tag", "Z-Tau:"},       {"z_current_out_tag", "Z-Current:"}, {"z_temp_out_tag", "Z-Temp:"},
        {"fused_z_out_tag", "Fused Index:"},
    };
    for (const auto& [key, label] : outputs)
        rows.tag(QString::fromLatin1(label), QString::fromLatin1(key));

    rows.storage();
}

void build_leak_test_twin_sections(PropertiesPanel& panel, QFormLayout* form, HMIWidget* w)
{
    auto* twin = qobject_cast<LeakTestTwinWidget*>(w);
    if (!twin)
        return;
    // Same row helper as for the other twin, but reading and writing this widget's own dictionary,
    // so equal key names such as pressure_tag do not clash between the two.
    TwinRows rows(panel, form, twin);
    rows.group(QStringLiteral("General"));
    rows.text_row(QStringLiteral("Label:"), &TwinWidgetBase::widget_label);

    rows.group(QStringLiteral("Tags"));
    rows.hint(QStringLiteral("Pressure + Evacuation Active are required (pump-down phase -- tau fit here is a "
                             "major-leak diagnostic, not a wear index)."));
    rows.tag(QStringLiteral("Pressure:"), QStringLiteral("pressure_tag"));
    rows.tag(QStringLiteral("Evacuation Active:"), QStringLiteral("evac_tag"));
    rows.tag(QStringLiteral("Pump-down Pressure (optional):"), QStringLiteral("pumpdown_pressure_tag"));
    rows.hint(QStringLiteral("If bound, the pump-down curve/tau fit samples this tag instead of Pressure above "
                             "(Evacuation Active still gates the sampling window). Lets pump-down read off a separate "
                             "gauge from Pressure, which stays in use for the hold-phase chamber leak reading below. "
                             "Blank = reuse Pressure, same as before."));
    rows.hint(QStringLiteral("Hold/measurement phase (required for leak tracking) -- tracked independently of "
                             "Evacuation Active. One rising-to-falling edge of Hold Active = one leak measurement."));
    rows.tag(QStringLiteral("Hold Active:"), QStringLiteral("hold_tag"));
    rows.tag(QStringLiteral("Part Pressure:"), QStringLiteral("part_pressure_tag"));
    rows.tag(QStringLiteral("Cycle Type:"), QStringLiteral("cycle_type_tag"));
    rows.hint(QString::fromUtf16(u"0 / False = Test Cycle · 1 / True = Calibration Cycle. Keeps the OK-part baseline "
                                 u"and the calibration-standard reference separate."));

    rows.group(QStringLiteral("Baseline / Thresholds"));
    rows.p_ultimate();
    rows.tag(QStringLiteral("Baseline Activated:"), QStringLiteral("baseline_activated_tag"));
    rows.hint(QString::fromUtf16(u"While high, a completed Test Cycle counts toward the chamber-rise/part-drop leak "
                                 u"curve baselines. While low, the cycle is still tracked/shown normally, just excluded "
                                 u"from what defines the baseline. No cycle-count limit — keeps updating for as long "
                                 u"as this stays high. Blank = always active. A Calibration Cycle never counts "
                                 u"regardless of this tag."));
    rows.tag(QStringLiteral("Pump-down Baseline Activated:"), QStringLiteral("pumpdown_baseline_activated_tag"));
    rows.hint(QString::fromUtf16(u"Same gating, but for the pump-down tau baseline and pumpdown curve specifically — "
                                 u"independent of Baseline Activated above, so the pump-down reference can be "
                                 u"paused/resumed without touching the leak-rate baselines. Blank = always active."));
    rows.reset_rows();

    rows.group(QStringLiteral("Leak Test Calibration"));
    rows.hint(QStringLiteral("Run a Calibration Cycle (Std Test Leak) periodically to establish the transfer factor "
                             "-- Test Cycles then convert their measured rate into a calibrated leak-rate estimate "
                             "using whichever calibration is currently on file."));
    // A zero factor would pass every part: the smallest rate shown is above 0.
    rows.number(QStringLiteral("Std Leak Rate:"), QStringLiteral("calibration_std_leak_rate"),
                std::pow(10.0, -kExactDecimals), 1000000000.0,
                QString::fromUtf16(u"The calibration standard's certified leak rate, from its own\ncalibration "
                                   u"certificate -- whatever units you measure leak\nrate in (e.g. mbar·L/s, sccm)."),
                kExactDecimals);
    // Uses the exact decimals like the rate above, since both are in the same units and a small
    // limit must not be rounded away. Unlike the rate, it may be 0.
    rows.number(QStringLiteral("Reject Limit:"), QStringLiteral("reject_limit"), 0.0, 1000000000.0,
                QStringLiteral("Pass/fail threshold, same units as Std Leak Rate above. A part\nfails if EITHER the "
                               "chamber-rise or the part-pressure-drop\ncalibrated leak-rate estimate exceeds this."),
                kExactDecimals);

    rows.group(QStringLiteral("Output Tags (optional)"));
    rows.hint(QStringLiteral("Writes each cycle's computed value to a real tag. Leave blank to not write that one. A "
                             "value that's None this cycle (no calibration yet) is skipped, not written as 0."));
    rows.tag(QStringLiteral("Pass/Fail:"), QStringLiteral("pass_fail_out_tag"));
    rows.hint(QStringLiteral("Written once per Test Cycle only (never Calibration), at the end of the hold phase. "
                             "True = pass, False = fail. Skipped entirely if no calibration has been run yet."));
    // tau_out_tag is labelled Z-Tau here and Tau in the other twin's table, so the labels cannot
    // be shared by key.
    static const std::pair<const char*, const char*> outputs[] = {
        {"tau_out_tag", "Z-Tau:"}, {"leak_chamber_out_tag", "Chamber Leak:"}, {"leak_part_out_tag", "Part Leak:"}};
    for (const auto& [key, label] : outputs)
        rows.tag(QString::fromLatin1(label), QString::fromLatin1(key));

    rows.storage();
}

// The project's twins as the panel's twin source lists them; none while that
// list is not available.
List listed_twins(const PropertiesPanel& panel)
{
    // The source is a callable that may be unset, and calling an empty one would throw.
    if (!panel.twin_source())
        return List();
    try {
        // Only FeatureUnavailable is turned into an empty list. Other exceptions from the source
        // pass on to the caller.
        return panel.twin_source()();
    } catch (const FeatureUnavailable&) {
        return List();
    }
}

// Works on the panel directly instead of through the row helper, as its two settings are written
// by key on the widget itself.
void build_twin_charts_sections(PropertiesPanel& panel, QFormLayout* form, HMIWidget* w)
{
    auto* charts = qobject_cast<TwinChartsWidget*>(w);
    if (!charts)
        return;
    QFormLayout* general = panel._add_group(form, QStringLiteral("General"));
    panel._text_row(general, QStringLiteral("Label:"), w, QStringLiteral("label"));

    QFormLayout* source = panel._add_group(form, QStringLiteral("Source"));
    source->addRow(panel._hint_label(QStringLiteral("Which Digital Twin / Leak Test Twin widget's charts to show here. "
                                                    "The panel layout is picked automatically from that widget's own "
                                                    "type.")));
    // Row 0 stands for no source and stores an empty id. Index 0 also serves below as the sign
    // that no listed twin matched.
    QList<std::pair<QString, Value>> items{{QStringLiteral("(none)"), Value(QString())}};
    int chosen = 0;
    for (const Value& entry : listed_twins(panel)) {
        // An entry that is not a dictionary is treated as an empty one, so it still takes a row
        // and the loop needs no special case.
        const Dict e = entry.is_dict() ? entry.as_dict() : Dict();
        const Value* shown = e.find(u"label");
        const QString id = value_text(e.get(u"widget_id", QString()));
        // A missing label falls back to the id: an entry with id w7, type T and no label reads "w7
        // (T)". A label that is present is used as it is, even when blank.
        items.append({value_text(shown ? *shown : Value(id)) + QStringLiteral(" (")
                          + value_text(e.get(u"type", QString())) + QLatin1Char(')'),
                      Value(id)});
        // The last of entries sharing an id is the one chosen; an entry
        // without an id is never the stored one.
        const Value* stored = e.find(u"widget_id");
        // The stored id must be a string to match. The entry was just appended, so its row is the
        // size minus one: with "(none)" and two twins in the list, the second twin is row 2.
        if (stored && stored->is_string() && stored->as_string() == charts->source_widget_id)
            chosen = int(items.size()) - 1;
    }
    // A stored id that no entry matches, for example because the twin was deleted or the list is
    // unavailable, gets a row of its own. Without it the combo would show "(none)" although the
    // widget still refers to a twin.
    if (!charts->source_widget_id.isEmpty() && chosen == 0) {
        items.append({QStringLiteral("(missing: ") + charts->source_widget_id + QLatin1Char(')'),
                      Value(charts->source_widget_id)});
        chosen = int(items.size()) - 1;
    }
    // Made in its group, so it builds no list until it is opened.
    QComboBox* combo = panel._styled_combo(items, source->parentWidget());
    // Done before the handler is connected, so selecting the stored source causes no edit.
    combo->setCurrentIndex(chosen);
    // The combo is also the connection's context, so the handler goes away with it and the
    // captured pointer cannot outlive its target.
    QObject::connect(combo, &QComboBox::currentIndexChanged, combo,
                     [combo, set = panel._key_setter(w, QStringLiteral("source_widget_id"))](int i) {
                         // An index of -1 means nothing is selected and must not overwrite the
                         // stored id. Otherwise the row's data is converted to text, so the
                         // attribute receives a string.
                         if (i >= 0)
                             set(Value(Value::from_qvariant(combo->itemData(i)).to_text()));
                     });
    PropertiesPanel::_add_row(source, QStringLiteral("Twin:"), combo);
}

}  // namespace

// The builders are local to this source, so this registration is how the rest of the program
// reaches them. The strings must match the type names the registry is asked for.
void add_twin_sections(SectionRegistry& registry)
{
    registry.add(QStringLiteral("DigitalTwinWidget"), build_digital_twin_sections);
    registry.add(QStringLiteral("LeakTestTwinWidget"), build_leak_test_twin_sections);
    registry.add(QStringLiteral("TwinChartsWidget"), build_twin_charts_sections);
}

}  // namespace hmi
