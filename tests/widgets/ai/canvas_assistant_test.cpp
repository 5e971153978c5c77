// The canvas assistant's tools on a real offscreen canvas with the real
// widget types: zones, types, lookups, the property table, and that every
// change goes through the canvas's modification notice and undo.
#include "widgets/ai/canvas_assistant.h"

#include "support/canvas_fixture.h"
#include "widgets/base/canvas.h"
#include "widgets/types/widget_types.h"

#include <gtest/gtest.h>

namespace hmi::widgets::ai {
namespace {

using namespace Qt::Literals::StringLiterals;

// Runs the tools directly, without a chat panel or a service. The base fixture supplies the canvas
// and the count of modification notices; the tests compare the reply texts and then look at the
// canvas itself.
class CanvasAssistantTest : public test::CanvasTest {
protected:
    // The tools create widgets by type, so the types must be registered before the first placing.
    // This runs anew for each test, so registering must bear repetition within one process.
    CanvasAssistantTest() { register_widget_types(); }

    // A tool that throws is answered as the chat panel answers it.
    ToolOutcome run(const QString& name, const Dict& input = {})
    {
        // Bad arguments reach the caller as exceptions. An empty zone becomes the result "Error:
        // Invalid zone: ''" for the model and "⚠ place_widget failed: Invalid zone: ''" for the
        // user.
        try {
            return assistant.execute_tool(name, input);
        } catch (const std::exception& e) {
            return hmi::ai::failed_tool(name, QString::fromUtf8(e.what()));
        }
    }
    ToolOutcome place(const QString& type, const QString& zone, const QString& label = {})
    {
        Dict in{{u"widget_type"_s, Value(type)}, {u"zone"_s, Value(zone)}};
        // An empty label is left out altogether, so the tool sees a missing argument and falls
        // back to the type as sent. The zone is set even when empty, which is a different case
        // from no zone.
        if (!label.isEmpty())
            in.set(u"label"_s, Value(label));
        return run(u"place_widget"_s, in);
    }

    // Built without a tag check, so the tests using this one get no note about unknown tags.
    CanvasAssistant assistant{canvas};
};

TEST_F(CanvasAssistantTest, ZonesPlaceAndListBack)
{
    // b2 and " B2 " place exactly like B2; the texts show the zone as sent.
    const ToolOutcome b2 = run(u"place_widget"_s, Dict{{u"widget_type"_s, Value(u"Button"_s)}, {u"zone"_s, Value(u"b2"_s)},
                                                       {u"label"_s, Value(u"Start"_s)},
                                                       {u"tag_name"_s, Value(u"Motor_Start"_s)}});
    EXPECT_EQ(b2.result, u"Placed Button 'Start' at zone b2"_s);
    EXPECT_EQ(b2.human, QString::fromUtf8("\u2714 Placed Button 'Start' at b2 (tag: Motor_Start)"));
    // The two blanks before B2 are right: one belongs to the sentence, the other to the zone as
    // sent.
    EXPECT_EQ(place(u"Indicator"_s, u" B2 "_s, u"Lamp"_s).result, u"Placed Indicator 'Lamp' at zone  B2 "_s);
    ASSERT_EQ(canvas.widgets().size(), 2);
    // Column B and row 2 are each one cell away from A1, at 80 by 60 pixels a cell. Both widgets
    // get this position: placing doesn't look for a free spot.
    EXPECT_EQ(canvas.widgets()[0]->pos(), QPoint(80, 60));
    EXPECT_EQ(canvas.widgets()[1]->pos(), QPoint(80, 60));
    // The tool takes its own type words: Button makes a PushButton, and further down Label a
    // StaticLabel and Trend a TrendChart.
    EXPECT_EQ(canvas.widgets()[0]->typeName(), u"PushButton"_s);

    place(u"Gauge"_s, u"A0"_s, u"G0"_s);   // above the grid: row 1
    place(u"Gauge"_s, u"Z1"_s, u"Far"_s);  // right of the 21 columns
    place(u"NumericDisplay"_s, u"D4"_s, u"N4"_s);
    place(u"Label"_s, u"U16"_s, u"L16"_s);
    const ToolOutcome list = run(u"list_widgets"_s);
    // The zones are written in one plain form whatever was sent, so b2 reads B2. Row 0 was raised
    // to row 1, while column Z stays Z: the columns aren't held to the grid. The order is that of
    // placing, and a dash stands for no tag.
    EXPECT_EQ(list.result, QString::fromUtf8("  Start (PushButton) @ B2, tag=Motor_Start\n"
                                             "  Lamp (Indicator) @ B2, tag=\u2014\n"
                                             "  G0 (Gauge) @ A1, tag=\u2014\n"
                                             "  Far (Gauge) @ Z1, tag=\u2014\n"
                                             "  N4 (NumericDisplay) @ D4, tag=\u2014\n"
                                             "  L16 (StaticLabel) @ U16, tag=\u2014"));
    EXPECT_EQ(list.human, u"Widget list:\n"_s + list.result);
}

// A name that is no tag of the project is bound as asked, and the reply says
// so to the model and to the engineer; a known tag binds without a word.
TEST_F(CanvasAssistantTest, ATagThatDoesNotExistIsBoundAndNamedInTheReply)
{
    // The second argument answers whether a tag exists. Here only Motor_Start does, so the
    // misspelt Motr_Start below counts as unknown.
    CanvasAssistant checked(canvas, [](const QString& tag) { return tag == u"Motor_Start"_s; });
    const QString note = u"Tag 'Motr_Start' does not exist in this project: the widget shows no value until a tag "
                         u"of that name is added (Tags panel, + Add Tag) or another tag is chosen"_s;
    const ToolOutcome placed = checked.execute_tool(
        u"place_widget"_s, Dict{{u"widget_type"_s, Value(u"Button"_s)}, {u"zone"_s, Value(u"B2"_s)},
                               {u"label"_s, Value(u"Start"_s)}, {u"tag_name"_s, Value(u"Motr_Start"_s)}});
    // The model gets the note in the same line as the result, the user gets it as a warning line
    // of its own.
    EXPECT_EQ(placed.result, u"Placed Button 'Start' at zone B2. "_s + note);
    EXPECT_EQ(placed.human, QString::fromUtf8("\u2714 Placed Button 'Start' at B2 (tag: Motr_Start)\n") +
                                hmi::ai::warning_line(note));
    ASSERT_EQ(canvas.widgets().size(), 1);
    // The note is a warning and not a refusal: the binding is made.
    EXPECT_EQ(canvas.widgets()[0]->tag_name, u"Motr_Start"_s);

    // Binding the same missing tag again warns again; the check is made on each call, not just
    // when the tag changes.
    const ToolOutcome set = checked.execute_tool(
        u"set_widget_tag"_s, Dict{{u"widget_label"_s, Value(u"Start"_s)}, {u"tag_name"_s, Value(u"Motr_Start"_s)}});
    EXPECT_EQ(set.result, u"OK. "_s + note);
    EXPECT_TRUE(set.human.endsWith(hmi::ai::warning_line(note))) << set.human.toStdString();

    const ToolOutcome fixed = checked.execute_tool(
        u"set_widget_tag"_s, Dict{{u"widget_label"_s, Value(u"Start"_s)}, {u"tag_name"_s, Value(u"Motor_Start"_s)}});
    EXPECT_EQ(fixed.result, u"OK"_s);
    EXPECT_EQ(canvas.widgets()[0]->tag_name, u"Motor_Start"_s);
}

TEST_F(CanvasAssistantTest, BadZonesTypesAndSizes)
{
    // An empty zone is an error, but a missing one isn't: the Trend further down is placed without
    // any.
    for (const QString& zone : {u"B-2"_s, QString()}) {
        const ToolOutcome out = place(u"Button"_s, zone);
        EXPECT_EQ(out.result, u"Error: Invalid zone: '"_s + zone + u"'"_s);
        EXPECT_EQ(out.human, QString::fromUtf8("\u26a0 place_widget failed: Invalid zone: '") + zone + u"'"_s);
    }
    // An unknown type is an ordinary answer rather than an exception, hence no "Error:" before it
    // and no "failed" in the user's line.
    const ToolOutcome sw = place(u"Switch"_s, u"B2"_s);
    EXPECT_EQ(sw.result, u"Unknown widget type: Switch"_s);
    EXPECT_EQ(sw.human, QString::fromUtf8("\u26a0 Unknown type: Switch"));
    // For a missing argument the model gets just the argument's name in quotes.
    const ToolOutcome missing = run(u"place_widget"_s, Dict{{u"zone"_s, Value(u"B2"_s)}});
    EXPECT_EQ(missing.result, u"Error: 'widget_type'"_s);
    EXPECT_EQ(run(u"place_widget"_s, Dict{{u"widget_type"_s, Value(u"Gauge"_s)}, {u"width"_s, Value(u"wide"_s)}}).result,
              u"Error: width must be a whole number of pixels, not 'wide'"_s);
    // None of the refused calls may leave a half-made widget behind, the one with a bad width
    // included.
    EXPECT_TRUE(canvas.widgets().isEmpty());
    // Tool names must match in letter case, unlike zones and labels.
    EXPECT_EQ(run(u"Place_Widget"_s).human, QString::fromUtf8("\u26a0 Unknown tool: Place_Widget"));

    // No label: the type as sent; width and height given exactly.
    place(u"Button"_s, u"C3"_s);
    EXPECT_EQ(canvas.widgets()[0]->widget_label, u"Button"_s);
    // The fraction is cut off, not rounded: 200.7 gives 200, where rounding would give 201. A
    // number sent as text is taken too.
    run(u"place_widget"_s, Dict{{u"widget_type"_s, Value(u"Trend"_s)}, {u"width"_s, Value(200.7)},
                                {u"height"_s, Value(u"90"_s)}});
    EXPECT_EQ(canvas.widgets()[1]->typeName(), u"TrendChart"_s);
    EXPECT_EQ(canvas.widgets()[1]->size(), QSize(200, 90));
}

TEST_F(CanvasAssistantTest, LookupsTagsAndProperties)
{
    // The two labels differ in letter case alone, so "pump" matches both and the order of the
    // widgets decides.
    place(u"Button"_s, u"B2"_s, u"Pump"_s);
    place(u"Indicator"_s, u"C2"_s, u"PUMP"_s);
    HMIWidget* button = canvas.widgets()[0];
    HMIWidget* lamp = canvas.widgets()[1];

    // Not found, in each tool's words.
    EXPECT_EQ(run(u"set_widget_tag"_s, Dict{{u"widget_label"_s, Value(u"Fan"_s)}, {u"tag_name"_s, Value(u"X"_s)}}).human,
              QString::fromUtf8("\u26a0 Widget 'Fan' not found"));
    const ToolOutcome gone = run(u"delete_widget"_s, Dict{{u"widget_label"_s, Value(u"Fan"_s)}});
    EXPECT_EQ(gone.result, u"Widget 'Fan' not found"_s);
    EXPECT_EQ(gone.human, QString::fromUtf8("\u26a0 'Fan' not found"));

    // The first in widget order, letter case aside.
    EXPECT_EQ(run(u"set_widget_tag"_s, Dict{{u"widget_label"_s, Value(u"pump"_s)}, {u"tag_name"_s, Value(u"Run"_s)},
                                            {u"tag_type"_s, Value(u"color_tag"_s)}})
                  .human,
              QString::fromUtf8("\u2714 Set color_tag='Run' on 'pump'"));
    // Only the colour tag is set; the main tag stays empty. The reply names the widget as the
    // caller wrote it, 'pump', not by its real label 'Pump'.
    EXPECT_EQ(button->to_dict().get(u"color_tag"), Value(u"Run"_s));
    EXPECT_EQ(button->tag_name, QString());
    // Renamed, the button no longer answers to pump; an indicator has no
    // colour tag, so its main tag takes it.
    run(u"set_widget_property"_s, Dict{{u"widget_label"_s, Value(u"PUMP"_s)}, {u"property"_s, Value(u"label"_s)},
                                       {u"value"_s, Value(u"Lamp2"_s)}});
    EXPECT_EQ(button->widget_label, u"Lamp2"_s);  // the first match renamed
    // With the button renamed, "pump" now finds the indicator labelled PUMP.
    const ToolOutcome lamp_tag = run(u"set_widget_tag"_s, Dict{{u"widget_label"_s, Value(u"pump"_s)},
                                                               {u"tag_name"_s, Value(u"Run"_s)},
                                                               {u"tag_type"_s, Value(u"color_tag"_s)}});
    // The reply says "tag", not "color_tag", so the model can tell which binding was really made.
    EXPECT_EQ(lamp_tag.human, QString::fromUtf8("\u2714 Set tag='Run' on 'pump'"));
    EXPECT_EQ(lamp->tag_name, u"Run"_s);

    // Numbers are converted; a failure changes nothing.
    const auto set = [&](const QString& label, const QString& property, const Value& value) {
        return run(u"set_widget_property"_s, Dict{{u"widget_label"_s, Value(label)}, {u"property"_s, Value(property)},
                                                  {u"value"_s, value}});
    };
    // Text that is no number is refused with the plain conversion message, and the limit keeps its
    // 100.0.
    const ToolOutcome bad = set(u"pump"_s, u"tag_max"_s, Value(u"abc"_s));
    EXPECT_EQ(bad.result, u"could not convert string to float: 'abc'"_s);
    EXPECT_EQ(bad.human, QString::fromUtf8("\u26a0 could not convert string to float: 'abc'"));
    EXPECT_EQ(lamp->tag_max, Value(100.0));
    // The reply quotes the value as sent, while the widget stores it as a floating-point number.
    EXPECT_EQ(set(u"pump"_s, u"tag_max"_s, Value(u"75"_s)).human, QString::fromUtf8("\u2714 Set tag_max='75' on 'pump'"));
    EXPECT_TRUE(lamp->tag_max.is_float());
    EXPECT_EQ(lamp->tag_max, Value(75.0));
    EXPECT_EQ(set(u"Lamp2"_s, u"button_mode"_s, Value(u"toggle"_s)).result, u"OK"_s);
    EXPECT_EQ(button->to_dict().get(u"button_mode"), Value(u"toggle"_s));

    // A property the type lacks: said so, nothing changed.
    const Dict before = button->to_dict();
    const ToolOutcome units = set(u"Lamp2"_s, u"units"_s, Value(u"rpm"_s));
    EXPECT_EQ(units.human,
              QString::fromUtf8("\u26a0 Widget 'Lamp2' (PushButton) has no property 'units'; nothing changed"));
    EXPECT_EQ(set(u"Lamp2"_s, u"x"_s, Value(5)).result,
              u"Widget 'Lamp2' (PushButton) has no property 'x'; nothing changed"_s);
    EXPECT_EQ(Value(button->to_dict()), Value(before));

    EXPECT_EQ(run(u"delete_widget"_s, Dict{{u"widget_label"_s, Value(u"lamp2"_s)}}).human,
              QString::fromUtf8("\u2714 Deleted 'lamp2'"));
    EXPECT_EQ(canvas.widgets().size(), 1);
}

TEST_F(CanvasAssistantTest, ChangesAreModifiedAndUndoableAndMasterWidgetsStayHidden)
{
    // Gives undo a state from before the lamp was placed.
    canvas.save_snapshot();
    place(u"Indicator"_s, u"B2"_s, u"Lamp"_s);
    // The lamp's own placing must not count: from here on `modified` counts just the two changes
    // below.
    clear_log();
    // Taken as a starting point because the steps before this line have already filled the stack;
    // one change must add exactly one step.
    const qsizetype steps = canvas.undo_stack().size();
    run(u"set_widget_tag"_s, Dict{{u"widget_label"_s, Value(u"Lamp"_s)}, {u"tag_name"_s, Value(u"Run"_s)}});
    EXPECT_EQ(modified, 1);
    EXPECT_EQ(canvas.undo_stack().size(), steps + 1);
    run(u"set_widget_property"_s, Dict{{u"widget_label"_s, Value(u"Lamp"_s)}, {u"property"_s, Value(u"color_on"_s)},
                                       {u"value"_s, Value(u"#ff0000"_s)}});
    EXPECT_EQ(modified, 2);
    // The first undo takes back the colour, the second the tag. Placing the lamp is an earlier
    // step, so the widget itself is still there.
    canvas.undo();
    canvas.undo();
    ASSERT_EQ(canvas.widgets().size(), 1);
    EXPECT_EQ(canvas.widgets()[0]->tag_name, QString());

    // In this mode placing adds to the master widgets instead of the page's own.
    canvas.set_master_edit_mode(true);
    place(u"Gauge"_s, u"C3"_s, u"Header"_s);
    EXPECT_EQ(canvas.master_widgets().size(), 1);
    canvas.set_master_edit_mode(false);
    // Outside master mode a lookup by label passes over the header, so the tools can't change or
    // delete it from a normal page.
    EXPECT_FALSE(assistant.find_widget(u"Header"_s));
    // With the lamp gone only the master widget is left, and the list calls the canvas empty all
    // the same.
    canvas.remove_widget(canvas.widgets()[0]);
    EXPECT_EQ(run(u"list_widgets"_s).result, u"No widgets on canvas"_s);
    EXPECT_EQ(run(u"list_widgets"_s).human, u"Canvas is empty."_s);
}

}  // namespace
}  // namespace hmi::widgets::ai
