// A user generates a settings screen for a sequence and, in Run mode, sets a
// step's minimum through its Grid View cell.
#include "dialogs/touch/touch_answers.h"
#include "features/autogen/ui/auto_settings_screen_dialog.h"
#include "shell/window_fixture.h"
#include "support/dialog_answer.h"
#include "support/test_support.h"
#include "widgets/types/grid_view.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace hmi::test {
namespace {

using namespace Qt::Literals::StringLiterals;

class AutoSettingsScreenFlow : public WindowTest {};

TEST_F(AutoSettingsScreenFlow, TheGeneratedScreenWritesAStepMinimumInRunMode)
{
    ProjectDocument doc = blank_project(List());
    doc.set(u"sequences", List{Dict{{u"name"_s, u"Fill"_s},
                                    {u"steps"_s, List{Dict{{u"name"_s, u"Heat"_s}, {u"step_number"_s, 10}},
                                                      Dict{{u"name"_s, u"Cool"_s}, {u"step_number"_s, 20}}}}}});
    auto w = shown_window_on(doc);
    ASSERT_TRUE(w->_act_auto_settings_screen->isEnabled());
    const int before = w->_screens_ctl->current_screen;
    const qsizetype screens_before = w->_doc().screens().size();
    // An edit on the shown screen that is not stored in its record yet.
    auto label = widgets::create_widget(u"StaticLabel");
    label->from_dict(Dict{{u"label"_s, u"unsaved edit"_s}});
    w->_canvas->add_widget(label.release(), QPoint(500, 300));

    prompter_.answer(on_dialog<autogen::AutoSettingsScreenDialog>([](autogen::AutoSettingsScreenDialog& d) {
        d.generate_button()->click();
    }));
    w->_act_auto_settings_screen->trigger();
    EXPECT_EQ(prompter_.pending_answers(), 0);
    ASSERT_FALSE(prompter_.calls().empty());
    EXPECT_EQ(prompter_.calls().back().text,
              u"Created screen \"Fill Settings\" with 2 of 2 step(s) as Grid View widgets, created 8 new tag(s)."_s);

    const List screens = w->_doc().screens();
    ASSERT_EQ(screens.size(), screens_before + 1);
    EXPECT_EQ(w->_screens_ctl->current_screen, int(screens.size() - 1));
    EXPECT_TRUE(w->_unsaved);
    QStringList kept;
    for (const Value& wd : screens[before].as_dict().get(u"canvas").as_dict().get(u"widgets").as_list())
        kept << wd.as_dict().get(u"label").to_text();
    EXPECT_TRUE(kept.contains(u"unsaved edit"_s)) << kept.join(u',').toStdString();

    // The canvas holds the two Grid Views, loaded by the real type.
    std::vector<widgets::GridView*> grids;
    for (widgets::HMIWidget* h : w->_canvas->widgets())
        if (auto* g = qobject_cast<widgets::GridView*>(h))
            grids.push_back(g);
    ASSERT_EQ(grids.size(), 2u);
    widgets::GridView* heat = grids[0];
    EXPECT_EQ(heat->cell(0, 1).get(u"tag_name").to_text(), u"Fill_Settings_Min.Heat"_s);
    EXPECT_EQ(heat->cell(1, 2).get(u"value_max"), Value(999999));

    w->_act_edit->setChecked(true);
    ASSERT_TRUE(w->session().run_mode());
    // Run mode lays the screen out afresh: the grid the operator sees is
    // the new one.
    heat = nullptr;
    for (widgets::HMIWidget* h : w->_canvas->widgets())
        if (auto* g = qobject_cast<widgets::GridView*>(h); g && !heat)
            heat = g;
    ASSERT_NE(heat, nullptr);
    ASSERT_TRUE(heat->isVisible());
    prompter_.answer(widgets::keypad_enters(u"12.5"_s));
    const QPoint at = heat->_cell_rect(0, 1).center().toPoint();
    QTest::mousePress(heat, Qt::LeftButton, {}, at);
    QTest::mouseRelease(heat, Qt::LeftButton, {}, at);
    EXPECT_EQ(prompter_.pending_answers(), 0);
    EXPECT_TRUE(wait_until(
        [&] { return w->session().tag_cache().value(u"Fill_Settings_Min.Heat"_s).to_double() == 12.5; }));
    w->_act_edit->setChecked(false);
}

}  // namespace
}  // namespace hmi::test
