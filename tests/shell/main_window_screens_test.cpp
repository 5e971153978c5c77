// Screens and masters through the window: the bar's requests reach the
// controller, and what is edited survives a save and a reopen.
#include "window_fixture.h"

#include "core/record.h"
#include "screen_layouts.h"
#include "project/project_document.h"
#include "shell/screen_bar.h"

#include <QAction>
#include <QPushButton>
#include <QStatusBar>
#include <QTest>

#include <stdexcept>

namespace hmi::test {
namespace {

// Adds two helpers to the shared window fixture: one that edits whatever the canvas holds, one
// that writes a project file to open. Canvases are told apart purely by label text, so each screen
// and master starts with a label of its own: s1, s2 and s3 on the screens, h and f on the masters.
class WindowScreens : public WindowTest {
protected:
    // The label lands in whatever is open at that moment, a screen or the master being edited, so
    // a test switches first and adds afterwards.
    void add_label(MainWindow& w, const QString& label)
    {
        auto widget = widgets::create_widget(u"StaticLabel");
        widget->from_dict(Dict{{QStringLiteral("label"), label}});
        // release() gives the canvas a bare pointer; left in the unique_ptr, the widget would be
        // deleted at the end of this function while still on the canvas.
        w._canvas->add_widget(widget.release(), QPoint(500, 300));
    }

    QString write_project()
    {
        ProjectDocument doc = blank_project(List());
        List screens;
        const char* names[] = {"Overview", "Pumps", "Alarms"};
        // Ids count from 1 and list positions from 0: i = 1 gives screen_id 2, label "s2" and
        // master_id 2. The last pass, i == 2, stores an empty Value instead, so one screen has no
        // master.
        for (int i = 0; i < 3; ++i)
            screens.append(Dict{{QStringLiteral("screen_id"), i + 1},
                                {QStringLiteral("name"), QString::fromLatin1(names[i])},
                                {QStringLiteral("canvas"), labels_layout({QStringLiteral("s%1").arg(i + 1)})},
                                {QStringLiteral("master_id"), i == 2 ? Value() : Value(i + 1)}});
        doc.set(u"screens", screens);
        doc.set(u"masters", List{Value(Dict{{QStringLiteral("master_id"), 1},
                                            {QStringLiteral("name"), QStringLiteral("Header")},
                                            {QStringLiteral("canvas"), labels_layout({"h"})}}),
                                 Value(Dict{{QStringLiteral("master_id"), 2},
                                            {QStringLiteral("name"), QStringLiteral("Footer")},
                                            {QStringLiteral("canvas"), labels_layout({"f"})}})});
        const QString path = dir_.filePath(QStringLiteral("three.hmi"));
        save_project_file(path, doc);
        return path;
    }
};

// The edits are left behind in different ways, by a tab switch, by entering master edit and by a
// save with the master still open, and each must reach the file.
TEST_F(WindowScreens, EditsOnEveryScreenAndMasterSurviveSaveAndReopen)
{
    const QString path = write_project();
    {
        auto w = make_window();
        w->_open_project_path(path);
        ASSERT_EQ(w->_screen_bar->tab_buttons().size(), 3);
        // Button index 1 is the second screen: its caption shows 2, while current_screen counts
        // from 0 and becomes 1 after the click below.
        EXPECT_EQ(w->_screen_bar->tab_buttons()[1]->text(), "[2] Pumps");
        EXPECT_EQ(labels_on(w->_canvas->master_widgets()), QStringList{"h"});

        add_label(*w, "s1-new");
        w->_screen_bar->tab_buttons()[1]->click();
        EXPECT_EQ(w->_screens_ctl->current_screen, 1);
        EXPECT_EQ(labels_on(w->_canvas->widgets()), QStringList{"s2"});
        EXPECT_EQ(labels_on(w->_canvas->master_widgets()), QStringList{"f"});
        add_label(*w, "s2-new");

        w->_screen_bar->tab_buttons()[2]->click();
        add_label(*w, "s3-new");
        // Master 1 edited over the third screen, then saved while still editing.
        w->_screens_ctl->enter_master_edit(1);
        EXPECT_TRUE(w->_screen_bar->master_button()->isChecked());
        add_label(*w, "h-new");
        // Two canvases are at stake in this save: the open master with "h-new", and the third
        // screen with "s3-new", which was left without a tab switch.
        w->_save_project(path);
        // The bar's own requests reach the window: "⊟ Master" leaves master edit.
        w->_screen_bar->master_button()->click();
        EXPECT_FALSE(w->_screens_ctl->editing_master_id.has_value());
        EXPECT_TRUE(prompter_.calls().empty());
        EXPECT_TRUE(w->_canvas->master_widgets().isEmpty());  // the third screen has no master
    }
    // The first window is gone with the block above, so the labels read from here on come from the
    // saved file and not from a live canvas.
    auto w = make_window();
    w->_open_project_path(path);
    const List screens = w->_doc().screens();
    ASSERT_EQ(screens.size(), 3);
    EXPECT_EQ(labels_of(screens[0].as_dict().get(u"canvas")), (QStringList{"s1", "s1-new"}));
    EXPECT_EQ(labels_of(screens[1].as_dict().get(u"canvas")), (QStringList{"s2", "s2-new"}));
    EXPECT_EQ(labels_of(screens[2].as_dict().get(u"canvas")), (QStringList{"s3", "s3-new"}));
    EXPECT_EQ(labels_of(w->_screens_ctl->find_master(1)->get(u"canvas")), (QStringList{"h", "h-new"}));
    // Master 2 was shown beneath the second screen while that screen was edited, but never opened
    // itself, so "s2-new" must not have leaked into it.
    EXPECT_EQ(labels_of(w->_screens_ctl->find_master(2)->get(u"canvas")), QStringList{"f"});
    EXPECT_EQ(labels_on(w->_canvas->widgets()), (QStringList{"s1", "s1-new"}));
    EXPECT_EQ(labels_on(w->_canvas->master_widgets()), (QStringList{"h", "h-new"}));
}

TEST_F(WindowScreens, UndoIsUnavailableWhileAMasterIsEditedAndSaysWhy)
{
    auto w = make_window();
    w->_open_project_path(write_project());
    add_label(*w, "s1-new");
    EXPECT_TRUE(w->_act_undo->isEnabled());

    w->_screens_ctl->enter_master_edit(1);
    EXPECT_FALSE(w->_act_undo->isEnabled());
    EXPECT_EQ(w->_act_undo->toolTip(), QString(hmi::UNDO_IN_MASTER_EDIT));
    // A disabled QAction does not fire from its shortcut, so this key press checks that the user
    // is still told the reason.
    QTest::keyClick(w.get(), Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(w->statusBar()->currentMessage(), QString(hmi::UNDO_IN_MASTER_EDIT));
    EXPECT_EQ(labels_on(w->_canvas->master_widgets()), QStringList{"h"});

    // Back on the screen, Undo takes back the screen's last edit.
    w->_screen_bar->master_button()->click();
    EXPECT_TRUE(w->_act_undo->isEnabled());
    EXPECT_NE(w->_act_undo->toolTip(), QString(hmi::UNDO_IN_MASTER_EDIT));
    // The entry undone was made before the master was opened: "s1-new" goes and "s1" stays, so the
    // screen's history outlived the master edit.
    w->_act_undo->trigger();
    EXPECT_EQ(labels_on(w->_canvas->widgets()), QStringList{"s1"});
}

TEST_F(WindowScreens, AddRenameAndDeleteFromTheBar)
{
    auto w = make_window();
    // The blank project has one screen, so the click makes it two, and the new one, at index 1,
    // becomes current.
    w->_screen_bar->add_button()->click();
    ASSERT_EQ(w->_doc().screens().size(), 2);
    EXPECT_EQ(w->_screens_ctl->current_screen, 1);
    EXPECT_TRUE(w->_unsaved);
    // The answer is set before the call that asks for it. The blanks around the typed name are
    // trimmed: " Filling " is stored as "Filling".
    prompter_.answer(QStringLiteral(" Filling "));
    w->_screen_bar->_rename(1);
    EXPECT_EQ(str(w->_doc().screens()[1], u"name"), "Filling");
    prompter_.answer(QStringLiteral("Delete"));
    w->_screen_bar->_tab_context(0);
    ASSERT_EQ(w->_doc().screens().size(), 1);
    // Index 0 was deleted, so the screen that stood at index 1 has moved up; the name shows that
    // the right one is left.
    EXPECT_EQ(str(w->_doc().screens()[0], u"name"), "Filling");
    EXPECT_TRUE(prompter_.mismatches().isEmpty());
}

// The bar's, the tree's and the menus' screen commands run through the
// controller's slot boundary: a failure is shown and goes no further.
TEST_F(WindowScreens, AFailedScreenCommandIsShownAndStopsAtTheSlot)
{
    auto w = make_window();
    EXPECT_NO_THROW(
        w->_screens_ctl->run_command("_add_screen", [] { throw std::runtime_error("the disk is full"); }));
    // The message joins the command's name and the exception's text. Start and reason are checked
    // separately, which leaves the wording between them free.
    const QString shown = w->statusBar()->currentMessage();
    EXPECT_TRUE(shown.startsWith(QStringLiteral("_add_screen failed: "))) << shown.toStdString();
    EXPECT_TRUE(shown.contains(QStringLiteral("the disk is full"))) << shown.toStdString();
}

TEST_F(WindowScreens, TheScreenNavTagSwitchesThroughTheSession)
{
    const QString path = write_project();
    auto w = make_window();
    w->_open_project_path(path);
    w->_doc().set(u"screen_nav_tag", QStringLiteral("Nav"));
    w->session().router().set_screen_nav_tag(QStringLiteral("Nav"));
    // The value arrives as the text "3" and selects the third screen, which is index 2.
    w->session().router().receive(QStringLiteral("Nav"), Value("3"));
    EXPECT_EQ(w->_screens_ctl->current_screen, 2);
}

}  // namespace
}  // namespace hmi::test
