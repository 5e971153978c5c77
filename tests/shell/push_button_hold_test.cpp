// A quick tap on a momentary button reaches the soft PLC: the press value
// is held at least one scan before the release is written, so a press and
// release within one scan are not both written before the logic reads the
// tag.
#include "window_fixture.h"

#include "runtime/press_hold.h"
#include "runtime/tag_value_cache.h"
#include "widgets/types/push_button.h"

#include <QPushButton>
#include <QTest>

namespace hmi::test {
namespace {

Value internal_tag(const char* name)
{
    return Value(Dict{{"name", Value(name)}, {"data_type", Value("BOOL")}, {"plc_address", Value(QString())},
                      {"internal", Value(true)}});
}

Value momentary(const char* id, const char* tag, int y)
{
    return Value(Dict{{"type", Value("PushButton")}, {"widget_id", Value(id)}, {"x", Value(60)}, {"y", Value(y)},
                      {"w", Value(140)}, {"h", Value(50)}, {"label", Value(tag)}, {"tag_name", Value(tag)},
                      {"button_mode", Value("momentary")}});
}

class PushButtonHoldTest : public WindowTest {};

TEST_F(PushButtonHoldTest, QuickTapsOnStartAndStopReachTheLogic)
{
    ProjectDocument doc = blank_project(List());
    doc.set(u"tags", List{internal_tag("Start_PB"), internal_tag("Stop_PB"), internal_tag("Run")});
    List routines = doc.list(u"logic_routines");
    for (Value& r : routines) {
        Dict rec = r.as_dict();
        if (rec.get(u"is_main").truthy()) {
            rec.set(QStringLiteral("source"),
                    QStringLiteral("VAR_IN_OUT\n    StartPB : BOOL;\n    StopPB : BOOL;\n    Run : BOOL;\nEND_VAR\n"
                                   "IF StartPB THEN\n    Run := TRUE;\nEND_IF;\n"
                                   "IF StopPB THEN\n    Run := FALSE;\nEND_IF;\n"));
            rec.set(QStringLiteral("var_bindings"),
                    Dict{{"StartPB", Value("Start_PB")}, {"StopPB", Value("Stop_PB")}, {"Run", Value("Run")}});
        }
    }
    doc.set(u"logic_routines", routines);
    doc.set(u"logic_scan_ms", 100);
    List screens = doc.screens();
    screens[0].as_dict().set(QStringLiteral("canvas"),
                             Dict{{"widgets", Value(List{momentary("b1", "Start_PB", 60), momentary("b2", "Stop_PB", 140)})}});
    doc.set(u"screens", screens);

    auto w = shown_window_on(doc);
    w->_act_edit->setChecked(true);
    ASSERT_TRUE(w->session().run_mode());
    const TagValueCache& cache = w->session().tag_cache();
    // The logic runs: it has written Run once.
    ASSERT_TRUE(wait_until([&] { return cache.value(QStringLiteral("Run")).is_bool(); }));

    const PressHold* hold = w->_canvas->store<PressHold>();
    ASSERT_TRUE(hold);
    EXPECT_GE(hold->hold_for(QStringLiteral("Start_PB")).count(), 100);

    QList<widgets::PushButton*> buttons;
    for (widgets::HMIWidget* widget : w->_canvas->widgets())
        if (auto* b = qobject_cast<widgets::PushButton*>(widget))
            buttons << b;
    ASSERT_EQ(buttons.size(), 2);
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        for (const auto& [button, tag, run] : {std::tuple{buttons[0], "Start_PB", true}, std::tuple{buttons[1], "Stop_PB", false}}) {
            // Press and release in one turn of the event loop: no scan between.
            QTest::mousePress(button->inner_button(), Qt::LeftButton);
            QTest::mouseRelease(button->inner_button(), Qt::LeftButton);
            EXPECT_TRUE(button->press_held());
            EXPECT_TRUE(wait_until([&] { return cache.value(QStringLiteral("Run")) == Value(run); })) << tag;
            // The release always follows.
            EXPECT_TRUE(wait_until([&] { return !button->press_held(); }));
            EXPECT_FALSE(cache.value(QString::fromLatin1(tag)).truthy());
        }
    }

    // Leaving Run mode while a release waits sends it at once.
    QTest::mousePress(buttons[0]->inner_button(), Qt::LeftButton);
    QTest::mouseRelease(buttons[0]->inner_button(), Qt::LeftButton);
    w->_act_edit->setChecked(false);
    EXPECT_FALSE(buttons[0]->press_held());
}

}  // namespace
}  // namespace hmi::test
