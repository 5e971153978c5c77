// The window's side of popup dialogs: the main screen's buttons open popups
// and switch screens in Run mode, every Edit/Run switch and a new project
// leave no popup open, and designing a dialog from the project tree puts it
// on the canvas with the grid controls disabled.
#include "window_fixture.h"

#include "shell/popup_controller.h"
#include "widgets/base/dialog_popup.h"
#include "shell/screen_bar.h"
#include "widgets/types/push_button.h"
#include "widgets/types/widget_types.h"
#include "window_tag_parts.h"

#include <QAction>
#include <QPushButton>
#include <QLabel>
#include <QSpinBox>

namespace hmi::test {
namespace {

Dict button_record(const QString& mode, const char* target_key, int target)
{
    return Dict{{QStringLiteral("type"), QStringLiteral("PushButton")},
                {QStringLiteral("button_mode"), mode},
                {QString::fromLatin1(target_key), target},
                {QStringLiteral("x"), 100},
                {QStringLiteral("y"), 100},
                {QStringLiteral("w"), 100},
                {QStringLiteral("h"), 40}};
}

class WindowPopupsTest : public WindowTest {
protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        widgets::register_widget_types();
        w_ = make_window();
        w_->show();
        ProjectDocument& doc = w_->_doc();
        doc.set(u"dialogs", List{Value(Dict{{QStringLiteral("dialog_id"), 1}, {QStringLiteral("name"), "Pump"}})});
        List screens = doc.screens();
        screens.append(Value(Dict{{QStringLiteral("screen_id"), 2},
                                  {QStringLiteral("name"), QStringLiteral("Second")},
                                  {QStringLiteral("canvas"), Dict()}}));
        doc.set(u"screens", screens);
        w_->_screen_bar->refresh(screens, 0);
    }

    // A button of the shown screen, as the canvas holds it now.
    widgets::PushButton* button(int i) const
    {
        return qobject_cast<widgets::PushButton*>(w_->_canvas->widgets().at(i));
    }
    void add_button(const Dict& record, int x)
    {
        auto widget = widgets::create_widget(u"PushButton");
        Dict r = record;
        r.set(QStringLiteral("x"), x);
        widget->from_dict(r);
        w_->_canvas->add_widget(widget.release());
    }
    void run(bool on) { w_->_act_edit->setChecked(on); }

    std::unique_ptr<MainWindow> w_;
};

TEST_F(WindowPopupsTest, RunModeButtonsOpenPopupsAndSwitchScreens)
{
    add_button(button_record("dialog", "target_dialog_id", 1), 100);
    add_button(button_record("dialog", "target_dialog_id", 5), 250);
    add_button(button_record("screen", "target_screen_id", 2), 400);
    run(true);
    ASSERT_EQ(w_->_canvas->widgets().size(), 3);

    button(0)->inner_button()->click();
    button(0)->inner_button()->click();
    ASSERT_TRUE(w_->_popups_ctl->is_open(1));
    EXPECT_EQ(w_->_popups_ctl->open_popups().size(), 1);
    EXPECT_EQ(w_->_popups_ctl->popup(1)->parentWidget(), w_.get());

    button(1)->inner_button()->click();
    EXPECT_EQ(w_->_popups_ctl->open_popups().size(), 1);

    // Switching screens leaves the popup open.
    button(2)->inner_button()->click();
    EXPECT_EQ(w_->_screens_ctl->current_screen, 1);
    EXPECT_TRUE(w_->_popups_ctl->is_open(1));

    run(false);
    EXPECT_TRUE(w_->_popups_ctl->open_popups().isEmpty());
}

TEST_F(WindowPopupsTest, EverySwitchAndANewProjectLeaveNoPopupOpen)
{
    // Popups follow values in Edit mode too; the switch closes them.
    w_->_popups_ctl->open_dialog_by_id(1);
    ASSERT_TRUE(w_->_popups_ctl->is_open(1));
    run(true);
    EXPECT_FALSE(w_->_popups_ctl->is_open(1));
    w_->_popups_ctl->open_dialog_by_id(1);
    ASSERT_TRUE(w_->_popups_ctl->is_open(1));
    run(false);
    EXPECT_FALSE(w_->_popups_ctl->is_open(1));

    w_->_popups_ctl->open_dialog_by_id(1);
    w_->_files.new_project();
    EXPECT_TRUE(w_->_popups_ctl->open_popups().isEmpty());
    // The new project's dialogs are the ones that open.
    w_->_popups_ctl->open_dialog_by_id(1);
    EXPECT_FALSE(w_->_popups_ctl->is_open(1));
}

TEST_F(WindowPopupsTest, DesigningADialogDisablesTheGridControlsUntilDone)
{
    w_->_screens_ctl->enter_dialog_edit(1);
    EXPECT_EQ(w_->_screens_ctl->editing_dialog_id, 1);
    EXPECT_FALSE(w_->_spin_cols->isEnabled());
    EXPECT_FALSE(w_->_spin_rows->isEnabled());
    EXPECT_FALSE(w_->_act_grid_cfg->isEnabled());
    EXPECT_EQ(w_->_canvas->size(), QSize(400, 286));

    // Run mode is never entered with a popup on the canvas.
    run(true);
    EXPECT_FALSE(w_->_screens_ctl->editing_dialog_id.has_value());
    w_->_screens_ctl->enter_dialog_edit(1);
    EXPECT_FALSE(w_->_screens_ctl->editing_dialog_id.has_value());
    run(false);

    w_->_screens_ctl->enter_dialog_edit(1);
    w_->_screen_bar->dialog_button()->click();
    EXPECT_FALSE(w_->_screens_ctl->editing_dialog_id.has_value());
    EXPECT_TRUE(w_->_spin_cols->isEnabled());
    EXPECT_TRUE(w_->_act_grid_cfg->isEnabled());
}

// A tag used only by a widget placed on a popup being designed counts as
// used: Delete Tag must not remove it.
TEST_F(WindowPopupsTest, APopupBeingDesignedKeepsItsTagsInUse)
{
    w_->_screens_ctl->enter_dialog_edit(1);
    ASSERT_EQ(w_->_screens_ctl->editing_dialog_id, 1);
    auto widget = widgets::create_widget(u"NumericDisplay");
    widget->tag_name = QStringLiteral("Pump.Speed");
    w_->_canvas->add_widget(widget.release());
    EXPECT_EQ(tag_maintenance(*w_).find_tag_references({QStringLiteral("Pump.Speed")}).size(), 1u);
}

// A popup's combo boxes keep their added items in the same store as the
// screens' (the one the window's context owns).
TEST_F(WindowPopupsTest, PopupsUseTheScreensComboItemStore)
{
    run(true);
    w_->_popups_ctl->open_dialog_by_id(1);
    widgets::DialogPopup* popup = w_->_popups_ctl->popup(1);
    ASSERT_NE(popup, nullptr);
    ASSERT_NE(w_->_canvas->combo_items(), nullptr);
    EXPECT_EQ(popup->canvas->combo_items(), w_->_canvas->combo_items());
    run(false);
}

}  // namespace
}  // namespace hmi::test
