// The Logic Editor in the window: a routine added and saved runs from Main
// in Run mode, and the routine editors survive a growing list and a load.
#include "shell/fake_logic_windows.h"
#include "shell/window_fixture.h"
#include "support/test_support.h"

#include <QPushButton>

#include <gtest/gtest.h>

namespace hmi::test {
namespace {

Value internal_tag(const char* name, const char* type)
{
    return Value(Dict{{"name", Value(name)}, {"data_type", Value(type)}, {"plc_address", Value(QString())},
                      {"internal", Value(true)}});
}

QPushButton* button(QWidget* window, const QString& text)
{
    for (QPushButton* b : window->findChildren<QPushButton*>())
        if (b->text() == text)
            return b;
    return nullptr;
}

class LogicEditorFlowTest : public WindowTest {};

// Tools > "Logic Editor...", "+ Add Routine", the routine saved, "Save &&
// Close": Main calls it, and in Run mode its output reaches the bound tag.
TEST_F(LogicEditorFlowTest, AnAddedRoutineRunsFromMainAndDrivesItsTag)
{
    ProjectDocument doc = blank_project(List());
    doc.set(u"tags", List{internal_tag("Fill_Level", "INT")});
    auto w = shown_window_on(doc);
    FakeLogicWindows fakes;
    fakes.register_kinds(w->_logic_window_factory, {LogicWindowKind::RoutineEditor});

    ASSERT_TRUE(w->_act_logic_editor->isEnabled());
    w->_act_logic_editor->trigger();
    QWidget* editor_window = w->_logic_ctl->logic_editor();
    ASSERT_TRUE(editor_window && editor_window->isVisible());
    button(editor_window, QStringLiteral("+ Add Routine"))->click();
    auto* routine_editor = fakes.last<FakeRoutineEditor>();
    ASSERT_TRUE(routine_editor);
    routine_editor->on_save = [](Dict& r) {
        r.set(QStringLiteral("name"), Value("Filler"));
        r.set(QStringLiteral("source"), Value("VAR_OUTPUT\n    Level : INT;\nEND_VAR\nLevel := 42;\n"));
        r.set(QStringLiteral("var_bindings"), Value(Dict{{"Level", Value("Fill_Level")}}));
    };
    routine_editor->save_and_close();
    button(editor_window, QStringLiteral("Save && Close"))->click();
    EXPECT_EQ(w->_logic_ctl->logic_editor(), nullptr);
    EXPECT_TRUE(w->_unsaved);

    QString main;
    for (const Value& r : w->_doc().logic_routines())
        if (r.as_dict().get(u"is_main").truthy())
            main = r.as_dict().get(u"source").as_string();
    EXPECT_TRUE(main.endsWith(QStringLiteral("\nCALL Filler;\n"))) << main.toStdString();

    w->_act_edit->setChecked(true);
    ASSERT_TRUE(w->session().run_mode());
    EXPECT_TRUE(wait_until([&] { return w->session().tag_cache().value(QStringLiteral("Fill_Level")) == Value(42); }));
    w->_act_edit->setChecked(false);
}

// An editor open while the routine list grows, then a New project: its
// unsaved text is asked about, the editor closes as Cancel and its
// never-saved routine leaves the outgoing list only.
TEST_F(LogicEditorFlowTest, AnEditorOutlivesAGrowingListAndClosesOnNew)
{
    auto w = make_window();
    FakeLogicWindows fakes;
    fakes.register_kinds(w->_logic_window_factory, {LogicWindowKind::RoutineEditor});
    w->_logic_ctl->add_routine_from_explorer();
    auto* editor = fakes.last<FakeRoutineEditor>();
    ASSERT_TRUE(editor);
    List outgoing = w->_doc().logic_routines();
    const qsizetype with_new = outgoing.size();
    for (int i = 0; i < 2000; ++i)
        outgoing.append(Value(Dict{{"routine_id", Value(100 + i)}, {"name", Value(QString::number(i))}}));
    // Typed but not saved: New asks about it first; No discards it.
    editor->unsaved = true;
    prompter_.answer(QMessageBox::No);
    w->_files.new_project();
    ASSERT_FALSE(prompter_.calls().empty());
    EXPECT_EQ(prompter_.calls().front().title, QStringLiteral("Unsaved Routine"));
    EXPECT_TRUE(w->_logic_ctl->routine_editors().empty());
    EXPECT_EQ(outgoing.size(), with_new - 1 + 2000);
    EXPECT_EQ(w->_doc().logic_routines().size(), 3);  // the new project's own
    EXPECT_FALSE(w->_unsaved);
}

Value labelled(const char* widget_id, int x)
{
    return Value(Dict{{"type", Value("StaticLabel")}, {"widget_id", Value(widget_id)}, {"x", Value(x)},
                      {"y", Value(100)}, {"w", Value(80)}, {"h", Value(30)}, {"label", Value(widget_id)}});
}

// A screen-widget reference shows its screen and selects the widget as a
// click would; a widget that is gone leaves the screen shown, unselected.
TEST_F(LogicEditorFlowTest, ScreenWidgetJumpSelectsAsAClickDoes)
{
    ProjectDocument doc = blank_project(List());
    List screens = doc.screens();
    screens.append(Value(Dict{{"screen_id", Value(2)}, {"name", Value("Pumps")},
                              {"canvas", Value(Dict{{"widgets", Value(List{labelled("w1", 100), labelled("w2", 300)})}})}}));
    doc.set(u"screens", screens);
    auto w = shown_window_on(doc);
    const auto jump = [&](const char* widget_id) {
        w->_logic_ctl->jump_to_tag_reference(
            Value(Dict{{"kind", Value("screen_widget")}, {"screen_id", Value(2)}, {"widget_id", Value(widget_id)}}));
    };
    jump("w2");
    EXPECT_EQ(w->_screens_ctl->current_screen, 1);
    ASSERT_NE(w->_canvas->_selected(), nullptr);
    EXPECT_EQ(w->_canvas->_selected()->widget_id, QStringLiteral("w2"));
    w->_canvas->deselect();
    jump("gone");
    EXPECT_EQ(w->_screens_ctl->current_screen, 1);
    EXPECT_EQ(w->_canvas->_selected(), nullptr);
}

}  // namespace
}  // namespace hmi::test
