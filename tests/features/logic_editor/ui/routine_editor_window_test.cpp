// The routine editor in the designer: opened by the window's logic-window
// controller on a project routine, typed into with completion, validated,
// bound with Auto-bind and Auto-Fill Tags (which create the project's tags
// through the tag panel) and saved into the project's record.

#include "features/logic_editor/ui/routine_editor_dialog.h"

#include "core/record.h"
#include "shell/main_window.h"
#include "shell/window_fixture.h"
#include "widgets/st/st_completing_editor.h"

#include <QAbstractItemView>
#include <QCompleter>
#include <QLabel>
#include <QTableWidget>
#include <QTest>

#include <gtest/gtest.h>

namespace hmi {
namespace {

class RoutineEditorWindowTest : public test::WindowTest {};

TEST_F(RoutineEditorWindowTest, OpenTypeValidateBindAndSave)
{
    auto w = make_window();
    w->_doc().tags().append(Dict{{"name", "Motor_Start"}, {"data_type", "BOOL"}});
    Dict routine{{"routine_id", 41}, {"name", "Fill"}, {"is_main", false},
                 {"source", "VAR_INPUT\n  MotorStart : BOOL;\n  Level : REAL;\nEND_VAR\n"}};
    w->_doc().logic_routines().append(routine);
    bool saved = false;
    w->_logic_ctl->open_routine_editor(routine, false, [&saved](bool ok) { saved = ok; });
    const auto editors = w->findChildren<LogicRoutineEditorDialog*>();
    ASSERT_EQ(editors.size(), 1);
    LogicRoutineEditorDialog* editor = editors[0];
    ASSERT_TRUE(QTest::qWaitForWindowExposed(editor));
    EXPECT_EQ(editor->table()->rowCount(), 2);

    // Type a new input with completion of an existing name.
    auto* text = editor->editor();
    text->setFocus();
    QTextCursor c = text->textCursor();
    c.setPosition(text->toPlainText().indexOf("END_VAR"));
    text->setTextCursor(c);
    QTest::keyClicks(text, "  Lev");
    ASSERT_TRUE(text->completer()->popup()->isVisible());
    QTest::keyClick(text->completer()->popup(), Qt::Key_Down);
    QTest::keyClick(text->completer()->popup(), Qt::Key_Return);
    QTest::keyClicks(text, "Max : REAL;");
    QTest::keyClick(text, Qt::Key_Return);
    ASSERT_TRUE(editor->_validate());
    ASSERT_EQ(editor->table()->rowCount(), 3);
    EXPECT_EQ(editor->table()->item(2, 0)->text(), "LevelMax");

    editor->_auto_bind_by_name();
    EXPECT_EQ(editor->table()->item(0, 2)->text(), "Motor_Start");
    editor->_auto_fill_tags();
    EXPECT_EQ(editor->status_label()->text(), "Auto-Fill Tags: created and bound 2 new tag(s).");
    QStringList names;
    for (const Value& t : w->_doc().tags())
        names << str(t, u"name");
    EXPECT_EQ(names, (QStringList{"Motor_Start", "Level", "LevelMax"}));

    EXPECT_TRUE(editor->save_and_close());
    EXPECT_TRUE(saved);
    const Dict bindings = dict_of(routine, u"var_bindings");
    EXPECT_EQ(bindings.keys(), (QStringList{"MotorStart", "Level", "LevelMax"}));
    EXPECT_EQ(str(Value(bindings), u"MotorStart"), "Motor_Start");
    EXPECT_TRUE(str(routine, u"source").contains("LevelMax : REAL;"));
}

}  // namespace
}  // namespace hmi
