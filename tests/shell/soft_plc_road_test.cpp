// The soft PLC from the first keystroke to a Modbus register, in one window:
// a routine added in the Logic Editor, typed with completion, validated,
// bound through the tag picker and saved runs in Run mode between two
// registers of a loopback Modbus server; the diagnosis windows show it
// running, and a value forced in IO diagnosis reaches the routine's output
// on the server.
#include "window_fixture.h"

#include "dialogs/tag_browser_dialog.h"
#include "dialogs/touch/touch_answers.h"
#include "features/diagnosis/ui/io_diagnosis_dialog.h"
#include "features/diagnosis/ui/logic_diagnosis_dialog.h"
#include "features/diagnosis/ui/routine_live_view_dialog.h"
#include "features/logic_editor/ui/routine_editor_dialog.h"
#include "project/project_document.h"
#include "support/modbus_peer.h"
#include "widgets/st/st_completing_editor.h"
#include "support/test_support.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QCompleter>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QScreen>
#include <QTableView>
#include <QPlainTextEdit>
#include <QTableWidget>
#include <QTextBlock>
#include <QTextLayout>
#include <QTest>

namespace hmi::test {
namespace {

using namespace std::chrono_literals;
using namespace Qt::Literals::StringLiterals;

QPushButton* button(QWidget* window, const QString& text)
{
    for (QPushButton* b : window->findChildren<QPushButton*>())
        if (b->text() == text && b->isVisible())
            return b;
    return nullptr;
}

QAction* menu_action(MainWindow& w, const QString& menu, const QString& text)
{
    for (QAction* m : w.menuBar()->actions()) {
        if (!m->menu() || m->text().remove(u'&') != menu)
            continue;
        for (QAction* a : m->menu()->actions())
            if (a->text() == text)
                return a;
    }
    return nullptr;
}

Value device_tag(const char* name, const char* address)
{
    return Value(Dict{{"name", Value(name)},
                      {"device_id", Value("dev_1")},
                      {"plc_address", Value(address)},
                      {"data_type", Value("INT")}});
}

// Types `text` into the focused editor line by line, each line ended by
// Return (none of these lines leaves a completion popup open).
void type_lines(QWidget* editor, std::initializer_list<const char*> lines)
{
    for (const char* line : lines) {
        QTest::keyClicks(editor, QString::fromUtf8(line));
        QTest::keyClick(editor, Qt::Key_Return);
    }
}

// The text of column `column` in the row whose first cell is `first`.
QString cell_beside(const QTableWidget* table, const QString& first, int column)
{
    for (int r = 0; r < table->rowCount(); ++r)
        if (table->item(r, 0) && table->item(r, 0)->text() == first)
            return table->item(r, column) ? table->item(r, column)->text() : QString();
    return {};
}

// Whole on its screen: no button of it past an edge.
::testing::AssertionResult on_screen(const QWidget* window)
{
    const QRect room = window->screen()->availableGeometry();
    if (room.contains(window->frameGeometry()))
        return ::testing::AssertionSuccess();
    const QRect frame = window->frameGeometry();
    return ::testing::AssertionFailure() << window->windowTitle().toStdString() << " at " << frame.x() << ","
                                         << frame.y() << " " << frame.width() << "x" << frame.height() << " outside "
                                         << room.x() << "," << room.y() << " " << room.width() << "x" << room.height();
}

class SoftPlcRoadTest : public WindowTest {
protected:
    // The tag picker's answer: `tag` typed into its filter, its row chosen
    // and confirmed.
    void pick_in_browser(const QString& tag)
    {
        prompter_.answer(widgets::RecordingPrompter::DialogAction([tag](QDialog* dialog) {
            auto* browser = qobject_cast<widgets::TagBrowserDialog*>(dialog);
            if (!browser)
                return int(QDialog::Rejected);
            browser->filter_edit()->clear();
            QTest::keyClicks(browser->filter_edit(), tag);
            QAbstractItemModel* rows = browser->view()->model();
            for (int r = 0; r < rows->rowCount(); ++r) {
                if (rows->index(r, 0).data().toString().startsWith(tag + u"  "_s))
                    browser->view()->setCurrentIndex(rows->index(r, 0));
            }
            browser->confirm_button()->click();
            return browser->result();
        }));
    }
};

TEST_F(SoftPlcRoadTest, ARoutineTypedInTheDesignerDrivesAModbusRegisterAndFollowsAForcedInput)
{
    ModbusTcpTestServer server;
    ASSERT_TRUE(server.start());
    server.set(MbTable::Holding, 0, 10);
    ProjectDocument project = blank_project(List());
    project.set(u"tags", Value(List{device_tag("F.Level", "HR:40001"), device_tag("F.Pump", "HR:40002")}));
    project.set(u"device_io_modules", Value(List{loopback_modbus_device("Filler", server.port())}));
    std::unique_ptr<MainWindow> w = shown_window_on(project);

    // Tools > Logic Editor…, "+ Add Routine".
    QAction* open_editor = menu_action(*w, u"Tools"_s, u"Logic Editor\u2026"_s);
    ASSERT_TRUE(open_editor && open_editor->isEnabled());
    open_editor->trigger();
    QWidget* logic_editor = w->_logic_ctl->logic_editor();
    ASSERT_TRUE(logic_editor && logic_editor->isVisible());
    EXPECT_TRUE(on_screen(logic_editor));
    button(logic_editor, u"+ Add Routine"_s)->click();
    const auto editors = w->findChildren<LogicRoutineEditorDialog*>();
    ASSERT_EQ(editors.size(), 1);
    LogicRoutineEditorDialog* routine_editor = editors[0];
    ASSERT_TRUE(QTest::qWaitForWindowExposed(routine_editor));
    EXPECT_TRUE(on_screen(routine_editor));

    routine_editor->name_edit()->selectAll();
    QTest::keyClicks(routine_editor->name_edit(), u"Doubler"_s);

    // The source typed over the default one, the input's name completed.
    widgets::STCompletingEditor* text = routine_editor->editor();
    text->setFocus();
    text->selectAll();
    QTest::keyClick(text, Qt::Key_Delete);
    type_lines(text, {"VAR_INPUT", "Level_In : INT;", "END_VAR", "VAR_OUTPUT", "Pump_Out : INT;", "END_VAR"});
    QTest::keyClicks(text, u"Pump_Out := Lev"_s);
    QAbstractItemView* popup = text->completer()->popup();
    ASSERT_TRUE(popup->isVisible());
    QTest::keyClick(popup, Qt::Key_Down);
    QTest::keyClick(popup, Qt::Key_Return);
    EXPECT_FALSE(popup->isVisible());
    type_lines(text, {" * 2;"});
    EXPECT_TRUE(text->toPlainText().endsWith(u"Pump_Out := Level_In * 2;\n"_s)) << text->toPlainText().toStdString();

    button(routine_editor, u"Validate"_s)->click();
    QTableWidget* bindings = routine_editor->table();
    ASSERT_EQ(bindings->rowCount(), 2);
    EXPECT_EQ(bindings->item(0, 0)->text(), u"Level_In"_s);
    EXPECT_EQ(bindings->item(1, 0)->text(), u"Pump_Out"_s);

    // Each binding chosen in the tag picker, opened by a double-click on
    // its Tag cell.
    for (const auto& [row, tag] : {std::pair{0, u"F.Level"_s}, std::pair{1, u"F.Pump"_s}}) {
        pick_in_browser(tag);
        const QRect cell = bindings->visualRect(bindings->model()->index(row, 2));
        // A click first, as a hand's double-click starts with one: the view
        // takes the double-click for the row it pressed.
        QTest::mouseClick(bindings->viewport(), Qt::LeftButton, {}, cell.center());
        QTest::mouseDClick(bindings->viewport(), Qt::LeftButton, {}, cell.center());
        EXPECT_EQ(bindings->item(row, 2)->text(), tag);
    }
    EXPECT_TRUE(prompter_.mismatches().isEmpty()) << prompter_.mismatches().join(u'\n').toStdString();

    button(routine_editor, u"Save && Close"_s)->click();
    EXPECT_TRUE(w->findChildren<LogicRoutineEditorDialog*>().isEmpty() || !routine_editor->isVisible());
    button(logic_editor, u"Save && Close"_s)->click();
    EXPECT_EQ(w->_logic_ctl->logic_editor(), nullptr);
    std::int64_t routine_id = -1;
    QString main;
    for (const Value& r : w->_doc().logic_routines()) {
        const Dict& d = r.as_dict();
        if (d.get(u"is_main").truthy())
            main = d.get(u"source").as_string();
        if (d.get(u"name").as_string() == u"Doubler")
            routine_id = d.get(u"routine_id").as_int();
    }
    ASSERT_GE(routine_id, 0);
    EXPECT_TRUE(main.endsWith(u"\nCALL Doubler;\n"_s)) << main.toStdString();

    // Run: the routine reads the server's first register and writes twice
    // its value into the second.
    w->_act_edit->setChecked(true);
    ASSERT_TRUE(w->session().run_mode());
    ASSERT_TRUE(wait_until([&] { return server.get(MbTable::Holding, 1) == 20; }, hmi::test::HANG_GUARD));

    // Logic diagnosis: the routine's variables and the scan time.
    w->_btn_logic_diag->click();
    auto* logic = qobject_cast<LogicDiagnosisDialog*>(w->_logic_ctl->logic_diagnosis());
    ASSERT_TRUE(logic && logic->isVisible());
    EXPECT_TRUE(on_screen(logic));
    ASSERT_TRUE(wait_until([&] { return cell_beside(logic->table(), u"Pump_Out"_s, 1) == u"20"_s; }, hmi::test::HANG_GUARD))
        << logic->table()->rowCount();
    EXPECT_EQ(cell_beside(logic->table(), u"Level_In"_s, 1), u"10"_s);
    EXPECT_TRUE(logic->status_label()->text().startsWith(u"Last scan: "_s));
    EXPECT_TRUE(logic->status_label()->text().endsWith(u" ms  \u2014  no errors"_s)) << logic->status_label()->text().toStdString();

    // View Routine…: the bound tags' values beside the bindings.
    QComboBox* routines = logic->routine_combo();
    routines->setCurrentIndex(routines->findText(u"Doubler"_s));
    logic->view_routine_button()->click();
    auto* live = qobject_cast<RoutineLiveViewDialog*>(w->_logic_ctl->routine_views().find(routine_id));
    ASSERT_TRUE(live && live->isVisible());
    EXPECT_TRUE(on_screen(live));
    // Its source coloured as in the editor.
    const QTextBlock first_line = live->editor()->document()->firstBlock();
    EXPECT_EQ(first_line.text(), u"VAR_INPUT"_s);
    EXPECT_TRUE(wait_until([&] { return !first_line.layout()->formats().isEmpty(); }, hmi::test::HANG_GUARD));
    ASSERT_EQ(live->table()->rowCount(), 2);
    EXPECT_EQ(live->table()->item(0, 1)->text(), u"F.Level"_s);
    EXPECT_EQ(live->table()->item(1, 1)->text(), u"F.Pump"_s);
    ASSERT_TRUE(wait_until([&] { return cell_beside(live->table(), u"Pump_Out"_s, 2) == u"20"_s; }, hmi::test::HANG_GUARD));
    EXPECT_EQ(cell_beside(live->table(), u"Level_In"_s, 2), u"10"_s);

    // IO diagnosis: the input forced through the keypad; the output follows
    // on the server, and both windows show the new values.
    w->_btn_io_diag->click();
    auto* io = qobject_cast<IODiagnosisDialog*>(w->_logic_ctl->io_diagnosis());
    ASSERT_TRUE(io && io->isVisible());
    EXPECT_TRUE(on_screen(io));
    QTest::keyClicks(io->filter_edit(), u"F.Level"_s);
    io->select_tag(u"F.Level"_s);
    prompter_.answer(widgets::keypad_enters(u"21"_s));
    button(io, u"Force Value\u2026"_s)->click();
    EXPECT_TRUE(prompter_.mismatches().isEmpty()) << prompter_.mismatches().join(u'\n').toStdString();
    ASSERT_TRUE(wait_until([&] { return server.get(MbTable::Holding, 0) == 21; }, hmi::test::HANG_GUARD));
    EXPECT_EQ(io->status_label()->text(), u"Forced F.Level = 21"_s);
    ASSERT_TRUE(wait_until([&] { return server.get(MbTable::Holding, 1) == 42; }, hmi::test::HANG_GUARD));
    EXPECT_TRUE(wait_until([&] { return cell_beside(logic->table(), u"Pump_Out"_s, 1) == u"42"_s; }, hmi::test::HANG_GUARD));
    EXPECT_TRUE(wait_until([&] { return cell_beside(live->table(), u"Pump_Out"_s, 2) == u"42"_s; }, hmi::test::HANG_GUARD));

    w->_act_edit->setChecked(false);
    EXPECT_FALSE(w->_logic_ctl->io_diagnosis());
    EXPECT_FALSE(w->_logic_ctl->logic_diagnosis());
}

}  // namespace
}  // namespace hmi::test
