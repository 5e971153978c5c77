// The twin sections: their groups, building writes nothing, rows edit their
// own attribute, rates show exactly, edits reach every selected twin; the
// Twin Charts section's list of twins.
#include "panel_fixture.h"

#include "core/json.h"
#include "widgets/types/digital_twin.h"
#include "widgets/types/leak_test_twin.h"
#include "widgets/types/twin_charts.h"
#include "dialogs/not_available.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QGroupBox>
#include <QLineEdit>

namespace hmi::test {
namespace {

using widgets::DigitalTwinWidget;
using widgets::LeakTestTwinWidget;
using widgets::TwinChartsWidget;

class TwinSectionTest : public PanelTest {};

// Checks the digital twin's groups, opening values and limits, then edits one row of several kinds
// and reads the result from the widget or its record.
TEST_F(TwinSectionTest, DigitalTwinGroupsAndRows)
{
    auto* w = static_cast<DigitalTwinWidget*>(adopt(new DigitalTwinWidget, {100, 100}));
    // Taken before show() as the baseline. Both records are compared as dumped text, which also
    // gives a readable difference on failure.
    const Dict before = w->to_dict();
    show(w);
    EXPECT_EQ(changes, 0);
    EXPECT_EQ(json_dump(Value(w->to_dict()), -1), json_dump(Value(before), -1)) << "building writes nothing";
    const QStringList titles = group_titles();
    // The comparison starts at General, so groups placed before it aren't pinned, while those
    // after it must match in order to the end.
    EXPECT_EQ(titles.mid(titles.indexOf("General")),
              (QStringList{"General", "Tags", "Baseline / Thresholds", "Output Tags (optional)", "Storage"}));
    EXPECT_EQ(field<QLineEdit>("General", "Label:")->text(), "Digital Twin");
    EXPECT_EQ(field<QLineEdit>("Storage", "DB Path:")->placeholderText(), "(auto)");
    auto* sigma = field<QDoubleSpinBox>("Baseline / Thresholds", QString::fromUtf16(u"Alarm σ:"));
    ASSERT_NE(sigma, nullptr);
    EXPECT_EQ(sigma->value(), 2.5);
    EXPECT_EQ(sigma->minimum(), 0.1);
    // The pressure row accepts values down to minus one million, whereas the alarm row above stops
    // at 0.1.
    EXPECT_EQ(field<QDoubleSpinBox>("Baseline / Thresholds", "P Ultimate:")->minimum(), -1000000.0);
    ASSERT_TRUE(check("Tags", "Include Current in health index")->isChecked());

    check("Tags", "Include Current in health index")->setChecked(false);
    // Unticking stores an explicit false under the key and doesn't drop the key.
    EXPECT_EQ(w->twin_keys.get(u"current_enabled"), Value(false));
    type_and_finish(field<QLineEdit>("Output Tags (optional)", "Z-Temp:"), "ZT");
    EXPECT_EQ(w->to_dict().get(u"z_temp_out_tag"), Value("ZT"));
    // The neighbouring output tag is still empty, so the edit reached its own key and no other.
    EXPECT_EQ(w->to_dict().get(u"z_tau_out_tag"), Value(QString()));
    type_and_finish(field<QLineEdit>("General", "Label:"), " Pump 1 ");
    // The label keeps its leading and trailing spaces; nothing trims it on commit.
    EXPECT_EQ(w->widget_label, " Pump 1 ");
}

TEST_F(TwinSectionTest, LeakRatesShowExactlyAndStdRateStaysAboveZero)
{
    auto* w = static_cast<LeakTestTwinWidget*>(adopt(new LeakTestTwinWidget, {100, 100}));
    // Both rates are stored before show(), so the spin boxes must hold them without rounding.
    // 0.00025 needs five decimals: with four, the box could not show it and the comparison below
    // would fail.
    w->twin_keys.set("calibration_std_leak_rate", Value(0.0004));
    w->twin_keys.set("reject_limit", Value(0.00025));
    show(w);
    EXPECT_EQ(changes, 0);
    const QStringList titles = group_titles();
    EXPECT_EQ(titles.mid(titles.indexOf("General")),
              (QStringList{"General", "Tags", "Baseline / Thresholds", "Leak Test Calibration",
                           "Output Tags (optional)", "Storage"}));
    auto* rate = field<QDoubleSpinBox>("Leak Test Calibration", "Std Leak Rate:");
    auto* limit = field<QDoubleSpinBox>("Leak Test Calibration", "Reject Limit:");
    ASSERT_TRUE(rate && limit);
    EXPECT_EQ(rate->value(), 0.0004);
    EXPECT_EQ(limit->value(), 0.00025);
    EXPECT_GT(rate->minimum(), 0.0);
    // Zero lies below this row's minimum, so the spin box clamps it and a positive rate is stored.
    // Reading with value_or(0) makes a missing or non-numeric value fail the check too.
    rate->setValue(0.0);
    EXPECT_GT(w->twin_keys.get(u"calibration_std_leak_rate").to_double().value_or(0), 0.0);
    // The reject limit has no such floor, and zero is stored as given.
    limit->setValue(0.0);
    EXPECT_EQ(w->twin_keys.get(u"reject_limit"), Value(0.0));

    type_and_finish(field<QLineEdit>("Output Tags (optional)", "Part Leak:"), "PL");
    EXPECT_EQ(w->twin_keys.get(u"leak_part_out_tag"), Value("PL"));
    // The Z-Tau row writes to tau_out_tag, so that key must stay empty after the Part Leak edit
    // and change only with the row's own edit below.
    EXPECT_EQ(w->twin_keys.get(u"tau_out_tag"), Value(QString()));
    type_and_finish(field<QLineEdit>("Output Tags (optional)", "Z-Tau:"), "ZT");
    EXPECT_EQ(w->twin_keys.get(u"tau_out_tag"), Value("ZT"));
    EXPECT_EQ(w->twin_keys.get(u"leak_chamber_out_tag"), Value(QString()));
}

// Selects two twins but builds the form from the first, then checks that each edit lands on both.
TEST_F(TwinSectionTest, EditsReachEverySelectedTwinAndResetRowsKeepTickingOrder)
{
    panel.set_groups_source([] { return List{QStringLiteral("A"), QStringLiteral("B")}; });
    auto* a = static_cast<LeakTestTwinWidget*>(adopt(new LeakTestTwinWidget, {100, 100}));
    auto* b = static_cast<LeakTestTwinWidget*>(adopt(new LeakTestTwinWidget, {400, 100}));
    // This group isn't among those the source offers. It still gets a ticked row, labelled
    // "(undefined)", so a stored name isn't lost from view.
    a->reset_baseline_groups = List{QStringLiteral("Gone")};
    select({a, b});
    show(a);
    EXPECT_EQ(changes, 0);
    QCheckBox* box_a = check("Baseline / Thresholds", "A");
    QCheckBox* box_b = check("Baseline / Thresholds", "B");
    QCheckBox* gone = check("Baseline / Thresholds", "Gone (undefined)");
    ASSERT_TRUE(box_a && box_b && gone);
    EXPECT_FALSE(box_a->isChecked());
    // B is ticked before A on purpose: new names are appended in ticking order, giving Gone, B, A,
    // and not in the order the source lists them.
    box_b->setChecked(true);
    box_a->setChecked(true);
    EXPECT_EQ(json_dump(Value(a->reset_baseline_groups), -1), QByteArrayLiteral(R"(["Gone", "B", "A"])"));
    // The second twin was never given Gone, yet it ends up with it: the whole resulting list is
    // written to each selected twin, not just the box that changed.
    EXPECT_EQ(json_dump(Value(b->reset_baseline_groups), -1), QByteArrayLiteral(R"(["Gone", "B", "A"])"));

    type_and_finish(field<QLineEdit>("Storage", "DB Path:"), "twins/line1.db");
    EXPECT_EQ(b->db_path, "twins/line1.db");
    type_and_finish(field<QLineEdit>("Tags", "Hold Active:"), "Hold");
    EXPECT_EQ(b->twin_keys.get(u"hold_tag"), Value("Hold"));
}

// Builds one entry as a twin source returns it. A null argument leaves its key out entirely, which
// differs from storing an empty string and lets the table exercise the fallbacks.
Value twin(const char* id, const char* label, const char* type)
{
    Dict d;
    if (id)
        d.set("widget_id", Value(id));
    if (label)
        d.set("label", Value(label));
    if (type)
        d.set("type", Value(type));
    return Value(d);
}

// Reads the item texts in index order, so a case can compare the list and its selected index
// together.
QStringList items_of(const QComboBox* combo)
{
    QStringList out;
    for (int i = 0; i < combo->count(); ++i)
        out << combo->itemText(i);
    return out;
}

class TwinChartsSectionTest : public PanelTest {};

// Each case pairs a source and a stored id with the expected items and selection. Index 0 is
// "(none)", twins follow from 1, and a stored id with no match is appended last.
TEST_F(TwinChartsSectionTest, TwinItemsAndTheChosenOne)
{
    struct Case {
        const char* name;
        std::function<List()> source;  // none: no source registered
        const char* stored;
        QStringList items;
        int chosen;
    };
    const List two{twin("a", "Chamber A", "LeakTestTwinWidget"), twin("b", "Pump 3", "DigitalTwinWidget")};
    // With two twins, id "b" selects index 2 and the unknown "gone" is added at index 3. A twin
    // without a label shows its id, and one without a type shows empty brackets. An empty stored
    // id selects "(none)" even if a listed twin has no id. A source that throws FeatureUnavailable
    // gives the same result as having no source.
    const Case cases[] = {
        {"no source", {}, "", {"(none)"}, 0},
        {"empty list", [] { return List(); }, "", {"(none)"}, 0},
        {"second chosen", [two] { return two; }, "b",
         {"(none)", "Chamber A (LeakTestTwinWidget)", "Pump 3 (DigitalTwinWidget)"}, 2},
        {"missing", [two] { return two; }, "gone",
         {"(none)", "Chamber A (LeakTestTwinWidget)", "Pump 3 (DigitalTwinWidget)", "(missing: gone)"}, 3},
        {"no source, stored id", {}, "gone", {"(none)", "(missing: gone)"}, 1},
        {"fallbacks", [] { return List{twin("x", nullptr, "DigitalTwinWidget"), twin("y", "Pump", nullptr),
                                       twin(nullptr, nullptr, nullptr)}; },
         "", {"(none)", "x (DigitalTwinWidget)", "Pump ()", " ()"}, 0},
        {"duplicate ids: the last", [] { return List{twin("d", "One", "T"), twin("d", "Two", "T")}; }, "d",
         {"(none)", "One (T)", "Two (T)"}, 2},
        {"not available yet",
         []() -> List { throw FeatureUnavailable(QStringLiteral("The list of digital twin widgets")); }, "gone",
         {"(none)", "(missing: gone)"}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The panel is shared by all cases, so the source is replaced before each form is built.
        // An empty function stands for having none.
        panel.set_twin_source(c.source);
        auto* w = static_cast<TwinChartsWidget*>(adopt(new TwinChartsWidget, {100, 100}));
        w->source_widget_id = QString::fromLatin1(c.stored);
        const Dict before = w->to_dict();
        show(w);
        EXPECT_EQ(changes, 0);
        EXPECT_EQ(json_dump(Value(w->to_dict()), -1), json_dump(Value(before), -1)) << "building writes nothing";
        auto* combo = field<QComboBox>("Source", "Twin:");
        ASSERT_NE(combo, nullptr);
        EXPECT_EQ(items_of(combo), c.items);
        EXPECT_EQ(combo->currentIndex(), c.chosen);
    }
}

// Two charts are selected and the form is built from the one with an unknown stored id, so the
// combo holds "(none)", Chamber A and the missing entry at indexes 0, 1 and 2.
TEST_F(TwinChartsSectionTest, ChoicesStoreTheIdOnEverySelectedChartsWidget)
{
    panel.set_twin_source([] { return List{twin("a", "Chamber A", "LeakTestTwinWidget")}; });
    auto* a = static_cast<TwinChartsWidget*>(adopt(new TwinChartsWidget, {100, 100}));
    auto* b = static_cast<TwinChartsWidget*>(adopt(new TwinChartsWidget, {600, 100}));
    a->source_widget_id = QStringLiteral("gone");
    select({a, b});
    show(a);
    const QStringList titles = group_titles();
    EXPECT_EQ(titles.mid(titles.indexOf("General")), (QStringList{"General", "Source"}));
    EXPECT_EQ(field<QLineEdit>("General", "Label:")->text(), "Twin Charts");

    auto* combo = field<QComboBox>("Source", "Twin:");
    // Selecting Chamber A stores its id "a", not the text shown, on both charts.
    combo->setCurrentIndex(1);
    EXPECT_EQ(a->source_widget_id, "a");
    EXPECT_EQ(b->source_widget_id, "a");
    combo->setCurrentIndex(2);  // the missing one again, before a rebuild
    EXPECT_EQ(a->source_widget_id, "gone");
    // The combo is looked up again in case the edits led to a new form.
    combo = field<QComboBox>("Source", "Twin:");
    combo->setCurrentIndex(0);
    // Choosing "(none)" stores an empty id, which clears the link on both charts.
    EXPECT_EQ(a->source_widget_id, QString());
    EXPECT_EQ(b->source_widget_id, QString());
    type_and_finish(field<QLineEdit>("General", "Label:"), " Line 2 ");
    EXPECT_EQ(b->widget_label, " Line 2 ");
}

}  // namespace
}  // namespace hmi::test
