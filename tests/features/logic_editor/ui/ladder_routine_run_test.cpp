// A routine generated from a ladder diagram, pasted into the Logic Editor's
// routine editor with its bindings, runs in Run mode: the pump follows its
// push buttons.
#include "features/logic_editor/ui/routine_editor_dialog.h"
#include "logic/codegen/ladder_codegen.h"
#include "logic/engine/engine.h"
#include "runtime/project_session.h"
#include "shell/window_fixture.h"
#include "support/test_support.h"
#include "widgets/st/st_completing_editor.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>

#include <gtest/gtest.h>

namespace hmi::test {
namespace {

using namespace Qt::Literals::StringLiterals;

Value internal_tag(const QString& name, const QString& type)
{
    return Value(Dict{{u"name"_s, Value(name)}, {u"data_type"_s, Value(type)}, {u"plc_address"_s, Value(QString())},
                      {u"internal"_s, Value(true)}});
}

// Returns the first child whose text matches exactly, or null. The text is the one set in code,
// with its mnemonic signs: a button that shows "Save & Close" is found as "Save && Close".
QPushButton* button(QWidget* window, const QString& text)
{
    for (QPushButton* b : window->findChildren<QPushButton*>())
        if (b->text() == text)
            return b;
    return nullptr;
}

Value node(std::initializer_list<std::pair<const char*, Value>> fields)
{
    Dict d;
    for (const auto& [k, v] : fields)
        d.set(QString::fromUtf8(k), v);
    return Value(d);
}

// The three rungs of the pump example: Pump.Run follows Start_PB unless
// Stop_PB is pressed; a delay timer; a reset on a rising edge.
Dict pump_control()
{
    // `instance` names the stored state of an edge contact; here only the OSR contact passes one,
    // Reset_OS.
    const auto contact = [](const char* op, const char* tag, const char* instance = nullptr) {
        Value c = node({{"type", Value("contact")}, {"op", Value(op)}, {"tag", Value(tag)}});
        if (instance)
            c.as_dict().set(u"instance"_s, Value(instance));
        return c;
    };
    const auto series = [](List items) { return node({{"type", Value("series")}, {"items", Value(items)}}); };
    const auto rung = [](const char* comment, Value condition, Value output) {
        return node({{"comment", Value(comment)}, {"condition", condition}, {"outputs", Value(List{output})}});
    };
    // A series is true when all its items are: XIC passes while its tag is on, XIO while it is
    // off. With Start_PB on and Stop_PB off the first rung turns Pump.Run on; with both on it goes
    // off. OTE writes its tag either way and holds nothing.
    return Dict{
        {u"name"_s, Value("Pump Control")},
        {u"rungs"_s,
         Value(List{
             rung("Start pump", series(List{contact("XIC", "Start_PB"), contact("XIO", "Stop_PB")}),
                  node({{"type", Value("coil")}, {"op", Value("OTE")}, {"tag", Value("Pump.Run")}})),
             rung("",
                  series(List{contact("XIC", "Pump.Run"),
                              node({{"type", Value("compare")}, {"tag1", Value("Tank_Level")}, {"opr", Value(">=")},
                                    {"tag2", Value("80")}})}),
                  node({{"type", Value("timer")}, {"fb_type", Value("TON")}, {"instance", Value("Pump_Delay")},
                        {"preset_ms", Value(5000)}})),
             rung("Reset alarm", series(List{contact("OSR", "Reset_PB", "Reset_OS")}),
                  node({{"type", Value("coil")}, {"op", Value("OTU")}, {"tag", Value("Alarm_Latched")}})),
         })}};
}

class LadderRoutineRunTest : public WindowTest {};

TEST_F(LadderRoutineRunTest, PastedPumpControlFollowsItsPushButtonsInRunMode)
{
    ProjectDocument doc = blank_project(List());
    List tags;
    for (const char* t : {"Start_PB", "Stop_PB", "Pump.Run", "Reset_PB", "Alarm_Latched"})
        tags.append(internal_tag(QString::fromUtf8(t), u"BOOL"_s));
    // The timer rung compares Tank_Level with 80, hence a number. Pump_Delay and Reset_OS are
    // instance names, not tags, and are left out.
    tags.append(internal_tag(u"Tank_Level"_s, u"REAL"_s));
    doc.set(u"tags", tags);
    auto w = shown_window_on(doc);

    const Dict ladder = pump_control();
    const QString source = logic::codegen::generate_st(ladder, logic::codegen::known_tags_from(tags));
    // Keys are variable paths and values are tag names. They come from the same ladder as the
    // source, so the paths should match the rows of the pasted routine.
    const Dict bindings = logic::codegen::build_var_bindings(ladder);

    // Tools > Logic Editor..., "+ Add Routine": the routine editor opens.
    w->_act_logic_editor->trigger();
    QWidget* editor_window = w->_logic_ctl->logic_editor();
    ASSERT_TRUE(editor_window && editor_window->isVisible());
    button(editor_window, u"+ Add Routine"_s)->click();
    const auto editors = w->_logic_ctl->routine_editors().windows();
    ASSERT_EQ(editors.size(), 1);
    auto* routine_editor = qobject_cast<LogicRoutineEditorDialog*>(editors.front().data());
    ASSERT_TRUE(routine_editor);

    // The user names it, pastes the generated text over the template and
    // validates; then types each binding's tag into its row.
    routine_editor->name_edit()->setText(u"PumpControl"_s);
    QGuiApplication::clipboard()->setText(source);
    // Paste replaces the selection; without it the generated text would land inside the template.
    // The check below stops the test if the editor alters pasted text.
    routine_editor->editor()->selectAll();
    routine_editor->editor()->paste();
    ASSERT_EQ(routine_editor->editor()->toPlainText(), source);
    button(routine_editor, u"Validate"_s)->click();
    QTableWidget* table = routine_editor->table();
    QStringList bound;
    for (int row = 0; row < table->rowCount(); ++row) {
        const QString path = table->item(row, 0)->text();
        if (const Value* tag = bindings.find(path)) {
            table->setItem(row, 2, new QTableWidgetItem(tag->as_string()));
            bound << path;
        }
    }
    // Each entry in `bound` is a path found in `bindings`, so equal sizes mean that no binding
    // lacked a row; on failure the message lists the rows that matched.
    EXPECT_EQ(bound.size(), bindings.size()) << bound.join(u", "_s).toStdString();
    // The routine editor saves first: a new routine stays only when its own editor saves.
    button(routine_editor, u"Save && Close"_s)->click();
    button(editor_window, u"Save && Close"_s)->click();

    // Run: Pump.Run follows Start_PB while Stop_PB is released.
    w->_act_edit->setChecked(true);
    // The action's checked state means Run mode, and unchecking it at the end leaves that mode.
    ASSERT_TRUE(w->session().run_mode());
    ProjectSession& s = w->session();
    // The engine scans in its own time, so the result is awaited rather than read once after the
    // write.
    const auto pump_runs = [&](bool expected) {
        return wait_until([&] { return s.tag_cache().value(u"Pump.Run"_s) == Value(expected); });
    };
    // Each step expects the opposite of the one before, so a value left over from the last step
    // cannot satisfy the wait. The third shows Pump.Run coming back once Stop_PB is released with
    // Start_PB still held, the fourth that it is not latched.
    const struct {
        bool start, stop, run;
    } steps[] = {{true, false, true}, {true, true, false}, {true, false, true}, {false, false, false}};
    for (const auto& step : steps) {
        s.write_tag(u"Start_PB"_s, Value(step.start));
        s.write_tag(u"Stop_PB"_s, Value(step.stop));
        EXPECT_TRUE(pump_runs(step.run)) << "Start_PB " << step.start << ", Stop_PB " << step.stop;
    }
    // The timer and reset rungs have no check of their own; this one shows that the engine
    // reported no error with them in the routine.
    EXPECT_TRUE(s.engine().last_errors().empty()) << s.engine().last_errors();
    w->_act_edit->setChecked(false);
}

}  // namespace
}  // namespace hmi::test
