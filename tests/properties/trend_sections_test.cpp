// The trend chart's sections: building writes nothing, the span and its
// unit, the interval and history hint, the plain rows, the curve rows, and
// the General tag as the first curve's.
#include "panel_fixture.h"

#include "core/json.h"
#include "properties/builtin_sections.h"
#include "widgets/types/dual_axis_trend_chart.h"
#include "widgets/types/trend_chart.h"

#include <QDoubleSpinBox>

namespace hmi::test {
namespace {

using widgets::TrendChart;

// Fixture shared by the trend chart tests. It builds a plain trend chart with a chosen span and
// finds the sample-count hint. The dual-axis tests create their chart themselves but use the same
// hint lookup, since both charts put it in the X Axis group.
class TrendSectionsTest : public PanelTest {
protected:
    // The span is stored on the chart before the form exists, so show() builds its rows from it.
    // Calling make() again in one test gives a new chart, which needs its own show().
    TrendChart* make(double span = 100.0)
    {
        auto* c = new TrendChart;
        c->time_span_sec = span;
        adopt(c, {100, 100});
        return c;
    }
    // Finds the hint by its leading approximately-equal sign (U+2248), because its numbers change
    // with each edit. The search runs afresh on each call, so no label pointer is held across
    // edits. The result is null when no label in the group starts with that sign.
    QLabel* hint() const
    {
        for (QLabel* l : group(QStringLiteral("X Axis"))->findChildren<QLabel*>())
            if (l->text().startsWith(u'\u2248'))
                return l;
        return nullptr;
    }
};

TEST_F(TrendSectionsTest, GroupsRowsAndBuildingWritesNothing)
{
    TrendChart* c = make();
    // The record is dumped before show(), so anything written while the form is built appears as a
    // difference in the second dump.
    const QByteArray before = json_dump(Value(c->to_dict()), -1);
    show(c);
    const QStringList titles = group_titles();
    ASSERT_GE(titles.size(), 3);
    // Just the last three titles are compared, which leaves the groups ahead of them free to
    // change. The size check above keeps the start index from going negative.
    EXPECT_EQ(titles.mid(titles.size() - 3), (QStringList{"X Axis", "Y Axis", "Curves"}));
    EXPECT_EQ(row_labels(group(QStringLiteral("X Axis"))),
              (QStringList{"Time span:", "Interval (ms):", "History \u00d7:", "", "Label:", "Show:"}));
    EXPECT_EQ(json_dump(Value(c->to_dict()), -1), before);
    EXPECT_EQ(changes, 0);
    EXPECT_NE(button(QStringLiteral("Curves"), QStringLiteral("+ Add Curve")), nullptr);
    EXPECT_NE(button(QStringLiteral("Curves"), QStringLiteral("Clear Data")), nullptr);
}

// Covers how a stored span picks its unit on opening, then what switching the unit does to the
// stored seconds.
TEST_F(TrendSectionsTest, SpanAndUnitTable)
{
    struct Case {
        double span;
        QString unit;
        double shown;
    };
    // Whole minutes open in minutes: 120 s shows 2.0 and 60 s shows 1.0. Spans such as 90 s and
    // 100 s, which don't divide by 60, stay in seconds with their number unchanged.
    for (const Case& k : {Case{120, "min", 2.0}, Case{60, "min", 1.0}, Case{90, "sec", 90.0}, Case{100, "sec", 100.0}}) {
        SCOPED_TRACE(k.span);
        TrendChart* c = make(k.span);
        show(c);
        // The unit combo and the number share one row, so the same label is looked up twice and
        // the widget type tells them apart.
        auto* unit = field<QComboBox>(QStringLiteral("X Axis"), QStringLiteral("Time span:"));
        auto* spin = field<QDoubleSpinBox>(QStringLiteral("X Axis"), QStringLiteral("Time span:"));
        ASSERT_TRUE(unit && spin);
        EXPECT_EQ(unit->currentText(), k.unit);
        EXPECT_DOUBLE_EQ(spin->value(), k.shown);
    }
    // 100 s to minutes shows 1.67 and the chart gets 1.67 x 60.
    TrendChart* c = make(100);
    show(c);
    field<QComboBox>(QStringLiteral("X Axis"), QStringLiteral("Time span:"))->setCurrentText(QStringLiteral("min"));
    // Switching units rewrites the span from the rounded number on screen, so 100 s becomes 100.2
    // s. The tolerance absorbs floating-point error in the product, not the rounding step.
    EXPECT_NEAR(c->time_span_number(), 100.2, 1e-9);
    EXPECT_GT(changes, 0);
    // 30 s to minutes is clamped to one minute.
    c = make(30);
    show(c);
    field<QComboBox>(QStringLiteral("X Axis"), QStringLiteral("Time span:"))->setCurrentText(QStringLiteral("min"));
    // 30 s would be 0.5 min, below the one-minute floor, so the chart ends up with 60 s.
    EXPECT_DOUBLE_EQ(c->time_span_number(), 60.0);
}

TEST_F(TrendSectionsTest, HintFollowsSpanIntervalAndHistory)
{
    TrendChart* c = make(120);
    show(c);
    // Opening already shows the chart's counts (x_samples as stored: 200).
    field<QDoubleSpinBox>(QStringLiteral("X Axis"), QStringLiteral("Time span:"))->setValue(2.5);
    // A spin box signals only when its value changes. The chart opens at 2.0 minutes, so the
    // detour through 2.5 is what makes setting 2.0 count as an edit.
    field<QDoubleSpinBox>(QStringLiteral("X Axis"), QStringLiteral("Time span:"))->setValue(2.0);
    // 120 s at 250 ms gives 120000 / 250 = 480 samples shown, and a history factor of 2 retains
    // 960.
    EXPECT_EQ(hint()->text(), QStringLiteral("\u2248 480 shown / 960 retained @ 250 ms"));
    field<QDoubleSpinBox>(QStringLiteral("X Axis"), QStringLiteral("Time span:"))->setValue(5.0);
    // Five minutes would need 300000 / 250 = 1200 samples shown and 2400 retained, yet both
    // figures stop at 1000.
    EXPECT_EQ(hint()->text(), QStringLiteral("\u2248 1000 shown / 1000 retained @ 250 ms"));
    field<QDoubleSpinBox>(QStringLiteral("X Axis"), QStringLiteral("Time span:"))->setValue(2.0);
    field<QSpinBox>(QStringLiteral("X Axis"), QStringLiteral("Interval (ms):"))->setValue(500);
    // Doubling the interval halves both counts: 120000 / 500 = 240 shown and 480 retained.
    EXPECT_EQ(hint()->text(), QStringLiteral("\u2248 240 shown / 480 retained @ 500 ms"));
    EXPECT_EQ(c->sample_interval_ms, Value(500));
    field<QDoubleSpinBox>(QStringLiteral("X Axis"), QStringLiteral("History \u00d7:"))->setValue(3.0);
    // The history factor affects the retained count alone: 240 x 3 = 720, while 240 stay on show.
    EXPECT_EQ(hint()->text(), QStringLiteral("\u2248 240 shown / 720 retained @ 500 ms"));
}

TEST_F(TrendSectionsTest, CurveRowsAddRemoveAndEdit)
{
    TrendChart* c = make();
    show(c);
    // Collects the remove buttons afresh each time, as adding or removing a curve changes the
    // rows. Buttons carrying the "deleting" property are skipped, so rows on their way out aren't
    // counted.
    auto removes = [&] {
        QList<QPushButton*> out;
        for (QPushButton* b : group(QStringLiteral("Curves"))->findChildren<QPushButton*>())
            if (b->text() == QStringLiteral("\u00d7") && !b->property("deleting").toBool())
                out << b;
        return out;
    };
    ASSERT_EQ(removes().size(), 1);
    // The last curve can't be removed: its button is disabled until a second curve exists.
    EXPECT_FALSE(removes().first()->isEnabled());
    button(QStringLiteral("Curves"), QStringLiteral("+ Add Curve"))->click();
    // Widgets passed to deleteLater() stay in the tree until their DeferredDelete event is
    // delivered. Sending it here keeps old rows out of the searches below.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_EQ(c->curves.size(), 2u);
    EXPECT_EQ(c->curves[1].color, QStringLiteral("#e53935"));
    ASSERT_EQ(removes().size(), 2);
    EXPECT_TRUE(removes()[0]->isEnabled() && removes()[1]->isEnabled());

    // The second row's tag and legend edits change the second curve.
    QList<QLineEdit*> tags;
    for (QLineEdit* e : group(QStringLiteral("Curves"))->findChildren<QLineEdit*>())
        if (e->placeholderText() == QStringLiteral("tag name"))
            tags << e;
    ASSERT_EQ(tags.size(), 2);
    type_and_finish(tags[1], QStringLiteral("Flow"));
    EXPECT_EQ(c->curves[1].tag_name, QStringLiteral("Flow"));
    EXPECT_TRUE(c->all_tags().contains(QStringLiteral("Flow")));

    removes()[0]->click();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_EQ(c->curves.size(), 1u);
    // The second curve, tagged Flow, has moved to index 0, which shows that the first row's button
    // removed the first curve and not the last one.
    EXPECT_EQ(c->curves[0].tag_name, QStringLiteral("Flow"));
    EXPECT_EQ(removes().size(), 1);

    // Y Axis rows go through the record.
    field<QDoubleSpinBox>(QStringLiteral("Y Axis"), QStringLiteral("Max:"))->setValue(250.0);
    EXPECT_EQ(c->y_max, Value(250.0));
}

TEST_F(TrendSectionsTest, TheGeneralTagAndTheFirstCurveRowAreOneTag)
{
    // Runs the same checks on both chart types through their common base. The cast gives both list
    // elements one type, which the braced list needs for deduction.
    for (HMIWidget* c : {static_cast<HMIWidget*>(make()), adopt(new widgets::DualAxisTrendChart, {100, 100})}) {
        SCOPED_TRACE(c->typeName().toStdString());
        show(c);
        // Returns the first tag editor in the Curves group. The cast on the null return is needed
        // because all returns of a lambda must deduce the same type.
        auto first_row_tag = [&] {
            for (QLineEdit* e : group(QStringLiteral("Curves"))->findChildren<QLineEdit*>())
                if (e->placeholderText() == QStringLiteral("tag name"))
                    return e;
            return static_cast<QLineEdit*>(nullptr);
        };
        auto* general = field<QLineEdit>(QStringLiteral("General"), QStringLiteral("Tag:"));
        ASSERT_TRUE(general && first_row_tag());

        // The General row binds the first curve, shown in its row and saved.
        type_and_finish(general, QStringLiteral("Level"));
        EXPECT_EQ(first_row_tag()->text(), QStringLiteral("Level"));
        EXPECT_TRUE(c->all_tags().contains(QStringLiteral("Level")));
        const Dict d = c->to_dict();
        // The record carries the tag twice, in the first entry of "curves" and at the top level,
        // and both must agree after an edit.
        EXPECT_EQ(d.get(u"curves").as_list()[0].as_dict().get(u"tag_name"), Value("Level"));
        EXPECT_EQ(d.get(u"tag_name"), Value("Level"));

        // The first curve's row shows in the General row once the form is rebuilt.
        type_and_finish(first_row_tag(), QStringLiteral("Flow"));
        EXPECT_EQ(c->tag_name, QStringLiteral("Flow"));
        // Pending events run first so that a queued rebuild can happen, then the deferred
        // deletions are delivered. The General field is looked up again afterwards because the
        // earlier pointer may belong to the old form.
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_EQ(field<QLineEdit>(QStringLiteral("General"), QStringLiteral("Tag:"))->text(), QStringLiteral("Flow"));
    }
}

TEST_F(TrendSectionsTest, DualAxisChartGroupsHintAndTheSamplingTimer)
{
    auto* c = new widgets::DualAxisTrendChart;
    adopt(c, {100, 100});
    show(c);
    const QStringList titles = group_titles();
    EXPECT_EQ(titles.mid(titles.size() - 4), (QStringList{"X Axis", "Y Axis (Left)", "Y Axis (Right)", "Curves"}));
    // 200 samples at 500 ms cover 100 s. The same span at 250 ms gives the 400 expected further
    // down.
    EXPECT_EQ(hint()->text(), QStringLiteral("\u2248 200 samples @ 500 ms"));
    EXPECT_EQ(button(QStringLiteral("Curves"), QStringLiteral("Clear Data")), nullptr);
    EXPECT_EQ(changes, 0);

    // An interval edit outside Edit mode restarts the chart's own timer.
    c->set_edit_mode(false);
    field<QSpinBox>(QStringLiteral("X Axis"), QStringLiteral("Interval (ms):"))->setValue(250);
    EXPECT_EQ(c->sample_timer().interval(), 250);
    EXPECT_EQ(hint()->text(), QStringLiteral("\u2248 400 samples @ 250 ms"));
    // Back in Edit mode, the interval edit must leave the sampling timer stopped.
    c->set_edit_mode(true);
    field<QSpinBox>(QStringLiteral("X Axis"), QStringLiteral("Interval (ms):"))->setValue(300);
    EXPECT_FALSE(c->sample_timer().isActive());

    // The second curve's axis.
    button(QStringLiteral("Curves"), QStringLiteral("+ Add Curve"))->click();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QList<QComboBox*> axes;
    // Axis combos are recognised by having a "Right" entry, so other combos in the group don't
    // upset the count.
    for (QComboBox* b : group(QStringLiteral("Curves"))->findChildren<QComboBox*>())
        if (b->findText(QStringLiteral("Right")) >= 0)
            axes << b;
    ASSERT_EQ(axes.size(), 2);
    axes[1]->setCurrentText(QStringLiteral("Right"));
    EXPECT_EQ(c->curves[1].axis, QStringLiteral("Right"));
}

}  // namespace
}  // namespace hmi::test
