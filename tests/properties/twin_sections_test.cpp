// The two twin sections: their groups, building writes nothing, rows edit
// their own attribute, rates show exactly, edits reach every selected twin.
#include "panel_fixture.h"

#include "core/json.h"
#include "widgets/types/digital_twin.h"
#include "widgets/types/leak_test_twin.h"

#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QGroupBox>
#include <QLineEdit>

namespace hmi::test {
namespace {

using widgets::DigitalTwinWidget;
using widgets::LeakTestTwinWidget;

class TwinSectionTest : public PanelTest {};

TEST_F(TwinSectionTest, DigitalTwinGroupsAndRows)
{
    auto* w = static_cast<DigitalTwinWidget*>(adopt(new DigitalTwinWidget, {100, 100}));
    const Dict before = w->to_dict();
    show(w);
    EXPECT_EQ(changes, 0);
    EXPECT_EQ(json_dump(Value(w->to_dict()), -1), json_dump(Value(before), -1)) << "building writes nothing";
    const QStringList titles = group_titles();
    EXPECT_EQ(titles.mid(titles.indexOf("General")),
              (QStringList{"General", "Tags", "Baseline / Thresholds", "Output Tags (optional)", "Storage"}));
    EXPECT_EQ(field<QLineEdit>("General", "Label:")->text(), "Digital Twin");
    EXPECT_EQ(field<QLineEdit>("Storage", "DB Path:")->placeholderText(), "(auto)");
    auto* sigma = field<QDoubleSpinBox>("Baseline / Thresholds", QString::fromUtf16(u"Alarm σ:"));
    ASSERT_NE(sigma, nullptr);
    EXPECT_EQ(sigma->value(), 2.5);
    EXPECT_EQ(sigma->minimum(), 0.1);
    EXPECT_EQ(field<QDoubleSpinBox>("Baseline / Thresholds", "P Ultimate:")->minimum(), -1000000.0);
    ASSERT_TRUE(check("Tags", "Include Current in health index")->isChecked());

    check("Tags", "Include Current in health index")->setChecked(false);
    EXPECT_EQ(w->twin_keys.get(u"current_enabled"), Value(false));
    type_and_finish(field<QLineEdit>("Output Tags (optional)", "Z-Temp:"), "ZT");
    EXPECT_EQ(w->to_dict().get(u"z_temp_out_tag"), Value("ZT"));
    EXPECT_EQ(w->to_dict().get(u"z_tau_out_tag"), Value(QString()));
    type_and_finish(field<QLineEdit>("General", "Label:"), " Pump 1 ");
    EXPECT_EQ(w->widget_label, " Pump 1 ");
}

TEST_F(TwinSectionTest, LeakRatesShowExactlyAndStdRateStaysAboveZero)
{
    auto* w = static_cast<LeakTestTwinWidget*>(adopt(new LeakTestTwinWidget, {100, 100}));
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
    rate->setValue(0.0);
    EXPECT_GT(w->twin_keys.get(u"calibration_std_leak_rate").to_double().value_or(0), 0.0);
    limit->setValue(0.0);
    EXPECT_EQ(w->twin_keys.get(u"reject_limit"), Value(0.0));

    type_and_finish(field<QLineEdit>("Output Tags (optional)", "Part Leak:"), "PL");
    EXPECT_EQ(w->twin_keys.get(u"leak_part_out_tag"), Value("PL"));
    EXPECT_EQ(w->twin_keys.get(u"tau_out_tag"), Value(QString()));
    type_and_finish(field<QLineEdit>("Output Tags (optional)", "Z-Tau:"), "ZT");
    EXPECT_EQ(w->twin_keys.get(u"tau_out_tag"), Value("ZT"));
    EXPECT_EQ(w->twin_keys.get(u"leak_chamber_out_tag"), Value(QString()));
}

TEST_F(TwinSectionTest, EditsReachEverySelectedTwinAndResetRowsKeepTickingOrder)
{
    panel.set_groups_source([] { return List{QStringLiteral("A"), QStringLiteral("B")}; });
    auto* a = static_cast<LeakTestTwinWidget*>(adopt(new LeakTestTwinWidget, {100, 100}));
    auto* b = static_cast<LeakTestTwinWidget*>(adopt(new LeakTestTwinWidget, {400, 100}));
    a->reset_baseline_groups = List{QStringLiteral("Gone")};
    select({a, b});
    show(a);
    EXPECT_EQ(changes, 0);
    QCheckBox* box_a = check("Baseline / Thresholds", "A");
    QCheckBox* box_b = check("Baseline / Thresholds", "B");
    QCheckBox* gone = check("Baseline / Thresholds", "Gone (undefined)");
    ASSERT_TRUE(box_a && box_b && gone);
    EXPECT_FALSE(box_a->isChecked());
    box_b->setChecked(true);
    box_a->setChecked(true);
    EXPECT_EQ(json_dump(Value(a->reset_baseline_groups), -1), QByteArrayLiteral(R"(["Gone", "B", "A"])"));
    EXPECT_EQ(json_dump(Value(b->reset_baseline_groups), -1), QByteArrayLiteral(R"(["Gone", "B", "A"])"));

    type_and_finish(field<QLineEdit>("Storage", "DB Path:"), "twins/line1.db");
    EXPECT_EQ(b->db_path, "twins/line1.db");
    type_and_finish(field<QLineEdit>("Tags", "Hold Active:"), "Hold");
    EXPECT_EQ(b->twin_keys.get(u"hold_tag"), Value("Hold"));
}

}  // namespace
}  // namespace hmi::test
