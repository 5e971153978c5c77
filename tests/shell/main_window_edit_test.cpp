#include "window_fixture.h"

#include "core/json.h"
#include "core/record.h"
#include "dialogs/not_available.h"
#include "window_tag_parts.h"

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QTabWidget>
#include <QTreeView>
#include <QLabel>
#include <QTest>
#include <QTimer>

namespace hmi::test {
namespace {

using widgets::HMIWidget;

class EditKeysTest : public WindowTest {
protected:
    // Delivers a key press straight to the window's handler, as a key that no
    // focused child and no action's shortcut took; returns whether it was
    // accepted (false: the base window class ignored it).
    static bool press(MainWindow& w, int key, Qt::KeyboardModifiers mods = Qt::NoModifier)
    {
        QKeyEvent event(QEvent::KeyPress, key, mods);
        QCoreApplication::sendEvent(&w, &event);
        return event.isAccepted();
    }
};

TEST_F(EditKeysTest, KeyTableRunsTheCanvasCommands)
{
    auto w = make_window();
    HMIWidget* a = add_widget(*w, {100, 100});
    HMIWidget* b = add_widget(*w, {200, 100});

    press(*w, Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(w->_canvas->selected_widgets().size(), 2);

    press(*w, Qt::Key_G, Qt::ControlModifier);
    EXPECT_FALSE(a->group_id.isEmpty());
    EXPECT_EQ(a->group_id, b->group_id);
    press(*w, Qt::Key_G, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_TRUE(a->group_id.isEmpty());
    EXPECT_TRUE(b->group_id.isEmpty());

    // Copy then paste adds the selection again; duplicate does both at once.
    press(*w, Qt::Key_C, Qt::ControlModifier);
    press(*w, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(w->_canvas->widgets().size(), 4);
    press(*w, Qt::Key_D, Qt::ControlModifier);
    EXPECT_EQ(w->_canvas->widgets().size(), 6);
    EXPECT_EQ(w->_canvas->selected_widgets().size(), 2);  // the duplicates
}

TEST_F(EditKeysTest, ArrowsNudgeTheSelectionOnly)
{
    auto w = make_window();
    HMIWidget* a = add_widget(*w, {100, 100});
    // Nothing selected: the base class gets the key and nothing moves.
    EXPECT_FALSE(press(*w, Qt::Key_Right));
    EXPECT_EQ(a->pos(), QPoint(100, 100));

    w->_canvas->_set_selection({a});
    struct Row {
        int key;
        Qt::KeyboardModifiers mods;
        QPoint expected;
    };
    const Row rows[] = {
        {Qt::Key_Right, Qt::NoModifier, {101, 100}},
        {Qt::Key_Down, Qt::ShiftModifier, {101, 110}},
        {Qt::Key_Left, Qt::ControlModifier, {100, 110}},  // other modifiers are not looked at
        {Qt::Key_Up, Qt::ShiftModifier | Qt::ControlModifier, {100, 100}},
    };
    for (const Row& r : rows) {
        EXPECT_TRUE(press(*w, r.key, r.mods));
        EXPECT_EQ(a->pos(), r.expected) << r.key;
    }
    EXPECT_TRUE(w->_unsaved);
}

TEST_F(EditKeysTest, EscapeLeavesFullScreenBeforeItDisarmsConnectPipe)
{
    // Outside full screen: Escape disarms Connect Pipe, and with the tool off
    // goes to the base class.
    auto w = make_window();
    w->show();
    w->_act_connect_pipe->setChecked(true);
    EXPECT_TRUE(press(*w, Qt::Key_Escape));
    EXPECT_FALSE(w->_act_connect_pipe->isChecked());
    EXPECT_FALSE(press(*w, Qt::Key_Escape));

    // Designer, Edit mode, full screen: full screen goes, the tool stays armed.
    w->_act_connect_pipe->setChecked(true);
    w->_act_fullscreen->setChecked(true);
    w->showFullScreen();
    press(*w, Qt::Key_Escape);
    EXPECT_FALSE(w->_act_fullscreen->isChecked());
    EXPECT_TRUE(w->_act_connect_pipe->isChecked());

    // Designer, Run mode: Run mode goes.
    w->_act_edit->setChecked(true);
    w->showFullScreen();
    press(*w, Qt::Key_Escape);
    EXPECT_FALSE(w->_act_edit->isChecked());
    EXPECT_TRUE(w->isVisible());

    // Runtime: the window closes at once, without a question.
    auto rt = make_window();
    rt->_runtime_mode = true;
    rt->_act_edit->setChecked(true);
    rt->showFullScreen();
    press(*rt, Qt::Key_Escape);
    EXPECT_FALSE(rt->isVisible());
    EXPECT_TRUE(prompter_.calls().empty());
}

TEST_F(EditKeysTest, ABurstOfNudgesIsOneUndoStep)
{
    auto w = make_window();
    w->show();  // a hidden widget's move reaches its record only once shown
    HMIWidget* a = add_widget(*w);
    w->_canvas->_set_selection({a});
    const qsizetype before = w->_canvas->undo_stack().size();
    for (int i = 0; i < 20; ++i)
        w->_nudge_selected(Qt::Key_Right, false);
    EXPECT_EQ(w->_canvas->undo_stack().size(), before);
    EXPECT_TRUE(w->_undo_debounce->isActive());
    ASSERT_TRUE(wait_until([&] { return !w->_undo_debounce->isActive(); }));
    EXPECT_EQ(w->_canvas->undo_stack().size(), before + 1);
}

TEST_F(EditKeysTest, ASelectionChangeCommitsAPendingNudgeAtOnce)
{
    auto w = make_window();
    w->show();
    HMIWidget* a = add_widget(*w, {100, 100});
    HMIWidget* b = add_widget(*w, {200, 100});
    w->_canvas->_set_selection({a});
    const qsizetype before = w->_canvas->undo_stack().size();
    w->_nudge_selected(Qt::Key_Down, true);
    w->_canvas->_set_selection({b});
    EXPECT_FALSE(w->_undo_debounce->isActive());
    EXPECT_EQ(w->_canvas->undo_stack().size(), before + 1);
    // With nothing pending a selection takes no snapshot.
    w->_canvas->_set_selection({a});
    EXPECT_EQ(w->_canvas->undo_stack().size(), before + 1);
}

TEST_F(EditKeysTest, AlignmentAndSpacingFollowTheSelectionSize)
{
    auto w = make_window();
    const QList<HMIWidget*> all{add_widget(*w, {100, 100}), add_widget(*w, {200, 100}), add_widget(*w, {300, 100})};
    const QAction* align[] = {w->_act_align_l, w->_act_align_r, w->_act_align_t,
                              w->_act_align_b, w->_act_align_ch, w->_act_align_cv};
    const QAction* space[] = {w->_act_space_h, w->_act_space_v};
    for (int n = 0; n <= 3; ++n) {
        w->_canvas->_set_selection(all.mid(0, n));
        for (const QAction* a : align)
            EXPECT_EQ(a->isEnabled(), n >= 2) << n;
        for (const QAction* a : space)
            EXPECT_EQ(a->isEnabled(), n >= 3) << n;
    }
}

TEST_F(EditKeysTest, ZoneLabelAndUnsavedMark)
{
    auto w = make_window();
    emit w->_canvas->zone_hovered(QStringLiteral("C4"));
    EXPECT_EQ(w->_lbl_zone->text(), QStringLiteral("Zone: C4"));
    emit w->_canvas->zone_hovered(QString());
    EXPECT_EQ(w->_lbl_zone->text(), QStringLiteral("Zone: \u2014"));

    w->setWindowTitle(QStringLiteral("Project"));
    w->_mark_unsaved();
    w->_mark_unsaved();
    EXPECT_EQ(w->windowTitle(), QStringLiteral("*Project"));
    EXPECT_TRUE(w->_unsaved);
}

TEST_F(EditKeysTest, DeleteRemovesTheSelectionAsOneUndoStep)
{
    auto w = make_window();
    const QList<HMIWidget*> three{add_widget(*w, {100, 100}), add_widget(*w, {200, 100}), add_widget(*w, {300, 100})};
    HMIWidget* kept = add_widget(*w, {400, 100});
    w->_canvas->_set_selection(three);
    const qsizetype before = w->_canvas->undo_stack().size();
    w->_act_del->trigger();
    ASSERT_EQ(w->_canvas->widgets().size(), 1);
    EXPECT_EQ(w->_canvas->widgets()[0], kept);
    EXPECT_TRUE(w->_canvas->selected_widgets().isEmpty());
    EXPECT_EQ(w->_canvas->undo_stack().size(), before + 1);
}

TEST_F(EditKeysTest, DeleteWithGridCellsSelectedClearsTheCellsAndKeepsTheGrid)
{
    auto w = make_window();
    HMIWidget* grid = widgets::create_widget(QStringLiteral("GridView")).release();
    w->_canvas->add_widget(grid);
    Dict rec = grid->to_dict();
    rec.set(QStringLiteral("cells"), json_parse(R"([[{"label": "a"}, {"label": "b"}]])").as_list());
    grid->from_dict(rec);
    w->_canvas->_set_selection({grid});
    // A press on cell (0, 0) selects it inside the grid.
    QTest::mousePress(grid, Qt::LeftButton, {}, QPoint(60, 40));
    QTest::mouseRelease(grid, Qt::LeftButton, {}, QPoint(60, 40));
    const qsizetype before = w->_canvas->undo_stack().size();
    w->_act_del->trigger();
    ASSERT_EQ(w->_canvas->widgets().size(), 1);
    EXPECT_EQ(grid->to_dict().get(u"cells").as_list().at(0).as_list().at(0).as_dict().get(u"label"), Value(QString()));
    EXPECT_EQ(grid->to_dict().get(u"cells").as_list().at(0).as_list().at(1).as_dict().get(u"label"), Value("b"));
    EXPECT_EQ(w->_canvas->undo_stack().size(), before + 1);
    // With no cell selected, Delete removes the grid.
    w->_canvas->_set_selection({grid});
    QTest::mousePress(grid, Qt::LeftButton, {}, QPoint(60, 5));
    QTest::mouseRelease(grid, Qt::LeftButton, {}, QPoint(60, 5));
    w->_act_del->trigger();
    EXPECT_TRUE(w->_canvas->widgets().isEmpty());
}

}  // namespace
}  // namespace hmi::test

namespace hmi::test {
namespace {

// A window shown and active, with three tags in its Tags panel.
class TagPanelInWindowTest : public WindowTest {
protected:
    std::unique_ptr<MainWindow> shown_with_tags()
    {
        auto w = make_window();
        w->_doc().set(u"tags", json_parse(R"([{"name": "Lamp"}, {"name": "Speed"}, {"name": "Used"}])").as_list());
        w->_panels.tag_browser->set_tags(w->_doc().tags());
        w->show();
        QApplication::setActiveWindow(w.get());
        EXPECT_TRUE(QTest::qWaitForWindowActive(w.get()));
        w->_left_tabs->setCurrentWidget(w->_panels.tag_browser.get());
        return w;
    }
    static void select_tag(MainWindow& w, const QString& name)
    {
        tag_browser(w)._select_tags_by_name({name});
    }
};

// Ctrl+C and Ctrl+V with the focus in the Tags panel copy and paste tags,
// once; on the canvas they copy and paste widgets. Exactly one fires.
TEST_F(TagPanelInWindowTest, EditCopyAndPasteGoToThePanelWithTheFocus)
{
    auto w = shown_with_tags();
    add_widget(*w);
    w->_canvas->select_all();

    QWidget* tree = tag_browser(*w)._tree;
    tree->setFocus();
    ASSERT_TRUE(wait_until([&] { return QApplication::focusWidget() == tree; }));
    select_tag(*w, QStringLiteral("Lamp"));
    QTest::keyClick(tree, Qt::Key_C, Qt::ControlModifier);
    QTest::keyClick(tree, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(w->_doc().tags().size(), 4);
    EXPECT_EQ(str(w->_doc().tags()[3], u"name"), QStringLiteral("Lamp_Copy"));
    EXPECT_EQ(w->_canvas->widgets().size(), 1);  // the canvas heard nothing

    // The menu commands follow the focus the same way.
    select_tag(*w, QStringLiteral("Speed"));
    w->_act_copy->trigger();
    w->_act_paste->trigger();
    EXPECT_EQ(w->_doc().tags().size(), 5);
    EXPECT_EQ(w->_canvas->widgets().size(), 1);

    // With the focus on the canvas they act on its widgets.
    w->_canvas->setFocus();
    ASSERT_TRUE(wait_until([&] { return QApplication::focusWidget() == w->_canvas; }));
    w->_act_copy->trigger();
    w->_act_paste->trigger();
    EXPECT_EQ(w->_canvas->widgets().size(), 2);
    EXPECT_EQ(w->_doc().tags().size(), 5);
}

// Every change of the tag list marks the project unsaved: the title gets its
// star, and New asks before the edit is thrown away.
TEST_F(TagPanelInWindowTest, TagListChangesMarkTheProjectUnsaved)
{
    auto w = shown_with_tags();
    ASSERT_FALSE(w->_unsaved);
    select_tag(*w, QStringLiteral("Lamp"));
    tag_browser(*w)._on_copy_tags();
    tag_browser(*w)._on_paste_tags();
    EXPECT_TRUE(w->_unsaved);
    EXPECT_TRUE(w->windowTitle().startsWith(u'*'));

    prompter_.answer(QMessageBox::No);
    w->_files.new_project();
    EXPECT_EQ(prompter_.calls().back().text, QStringLiteral("Discard unsaved changes?"));
    EXPECT_EQ(w->_doc().tags().size(), 4);
}

// A stored tags member that is no list is kept until the panel edits the
// tags; then the panel's list becomes the member.
TEST_F(TagPanelInWindowTest, AnEditOfTagsStoredAsNoListStoresTheEditedList)
{
    auto w = make_window();
    w->_doc().set(u"tags", json_parse(R"({"a": 1})"));
    w->_panels.tag_browser->set_tags(w->_doc().tags());
    EXPECT_TRUE(w->_doc().get(u"tags").is_dict());
    w->_panels.tag_browser->add_tags(json_parse(R"([{"name": "T1"}])").as_list());
    ASSERT_TRUE(w->_doc().get(u"tags").is_list());
    EXPECT_TRUE(w->_doc().tags().same_object(w->_panels.tag_browser->tags()));
    EXPECT_TRUE(w->_unsaved);
}

// The SQL cell / row access entries count as references, mappings included.
TEST_F(TagPanelInWindowTest, SqlCellAccessEntriesReferenceTheirTags)
{
    auto w = shown_with_tags();
    w->_doc().set(u"sql_cell_access",
                  json_parse(R"([{"name": "Orders", "value_tag": "Lamp", "mappings": [{"column": "Qty", "tag": "Speed"}]}])")
                      .as_list());
    const TagReferenceMap refs =
        tag_maintenance(*w).find_tag_references({QStringLiteral("Lamp"), QStringLiteral("Speed"), QStringLiteral("Used")});
    ASSERT_EQ(refs.size(), 2u);
    const auto at = [&refs](const QString& name) {
        for (const auto& r : refs) {
            if (r.first == name)
                return r.second;
        }
        return QStringList();
    };
    EXPECT_EQ(at(QStringLiteral("Lamp")), QStringList{QStringLiteral("SQL Cell / Row Access: entry \"Orders\" -- Value Tag")});
    EXPECT_EQ(at(QStringLiteral("Speed")),
              QStringList{QStringLiteral("SQL Cell / Row Access: entry \"Orders\" -- Column \"Qty\" Tag")});
}

// A sequence step's raw Structured Text actions reference the tags they name.
TEST_F(TagPanelInWindowTest, SequenceRawActionsReferenceTheirTags)
{
    auto w = shown_with_tags();
    w->_doc().set(u"sequences", json_parse(R"([{"sequence_id": 1, "name": "Fill", "steps": [{"step_number": 10,
        "name": "Open", "while_active": [{"tag1": "", "opr": "=", "tag2": "", "raw_st": "Lamp := NOT Speed;"}]}]}])")
                                    .as_list());
    const TagReferenceMap refs =
        tag_maintenance(*w).find_tag_references({QStringLiteral("Lamp"), QStringLiteral("Speed"), QStringLiteral("Used")});
    ASSERT_EQ(refs.size(), 2u);
    for (const auto& r : refs)
        EXPECT_TRUE(r.second.value(0).contains(QStringLiteral("an action"))) << r.second.value(0).toStdString();
}

// Delete Tag refuses a tag that a widget still uses and deletes the others.
TEST_F(TagPanelInWindowTest, DeleteTagKeepsReferencedTags)
{
    auto w = shown_with_tags();
    HMIWidget* widget = add_widget(*w);
    widget->tag_name = QStringLiteral("Used");
    EXPECT_EQ(tag_maintenance(*w).find_tag_references({QStringLiteral("Used"), QStringLiteral("Lamp")}).size(), 1u);

    tag_browser(*w)._select_tags_by_name({QStringLiteral("Used"), QStringLiteral("Lamp")});
    prompter_.answer(QMessageBox::Ok);   // the refusal of "Used"
    prompter_.answer(QMessageBox::Yes);  // delete the rest
    tag_browser(*w)._on_delete_tag();
    QStringList left;
    for (const Value& t : w->_doc().tags())
        left << str(t, u"name");
    EXPECT_EQ(left, (QStringList{QStringLiteral("Speed"), QStringLiteral("Used")}));
    EXPECT_TRUE(prompter_.calls().front().text.contains(QStringLiteral("Used")));
}

// A tag only a ladder coil writes is kept, and the refusal names the rung.
TEST_F(TagPanelInWindowTest, DeleteTagNamesTheLadderRungThatWritesTheTag)
{
    auto w = shown_with_tags();
    w->_doc().set(u"ladder_routines", json_parse(QByteArray(R"([{"ladder_id": 1, "name": "Pumps", "rungs": [
        {"outputs": []}, {"condition": {"type": "series", "items": []},
                          "outputs": [{"type": "coil", "tag": "Lamp"}]}]}])")));
    tag_browser(*w)._select_tags_by_name({QStringLiteral("Lamp")});
    prompter_.answer(QMessageBox::Ok);
    tag_browser(*w)._on_delete_tag();
    QStringList left;
    for (const Value& t : w->_doc().tags())
        left << str(t, u"name");
    EXPECT_TRUE(left.contains(QStringLiteral("Lamp")));
    ASSERT_FALSE(prompter_.calls().empty());
    EXPECT_TRUE(prompter_.calls().front().text.contains(QStringLiteral("Ladder Routine \"Pumps\": rung 2: coil")))
        << prompter_.calls().front().text.toStdString();
}

// The tag browser's menu opens the Cross Reference window of the tag.
TEST_F(TagPanelInWindowTest, CrossReferenceEntryOpensTheWindow)
{
    auto w = shown_with_tags();
    widgets::TagBrowserPanel& panel = tag_browser(*w);
    const std::unique_ptr<QMenu> menu(
        panel._context_menu_at(panel._tree->visualRect(panel._tree->model()->index(0, 0)).center()));
    ASSERT_NE(menu, nullptr);
    const QAction* xref = menu->actions().value(0);
    ASSERT_NE(xref, nullptr);
    EXPECT_EQ(xref->text(), QStringLiteral("Cross Reference 'Lamp'…"));
    ASSERT_TRUE(xref->isEnabled());
    const_cast<QAction*>(xref)->trigger();
    QDialog* opened = nullptr;
    for (QWidget* top : QApplication::topLevelWidgets())
        if (top->isVisible() && top->windowTitle() == QStringLiteral("Cross Reference \u2014 Lamp"))
            opened = qobject_cast<QDialog*>(top);
    ASSERT_NE(opened, nullptr);
    opened->close();
}

// Edit > Undo and Ctrl+Z take the canvas back one recorded step.
TEST_F(EditKeysTest, UndoRestoresTheCanvasStep)
{
    auto w = make_window();
    EXPECT_TRUE(w->_act_undo->isEnabled());
    const qsizetype steps = w->_canvas->undo_stack().size();
    add_widget(*w);
    add_widget(*w);
    ASSERT_EQ(w->_canvas->undo_stack().size(), steps + 2);
    press(*w, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(w->_canvas->widgets().size(), 1);
    w->_act_undo->trigger();
    EXPECT_TRUE(w->_canvas->widgets().isEmpty());
    EXPECT_EQ(w->_canvas->undo_stack().size(), steps);
    w->_act_undo->trigger();  // nothing left to undo
    EXPECT_EQ(w->_canvas->undo_stack().size(), steps);
}

}  // namespace
}  // namespace hmi::test
