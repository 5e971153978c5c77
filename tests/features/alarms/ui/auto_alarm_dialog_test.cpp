// The Auto Alarms window driven through its widgets: the routine set, the
// alarm and condition tables, the checks of Generate && Save, and the
// command applying an accepted set into a real project.
#include "features/alarms/ui/alarms_module.h"

#include "core/json.h"
#include "dialogs/prompter.h"
#include "kit/logic_services.h"
#include "project/project_document.h"
#include "runtime/project_session.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>

namespace hmi {
namespace {

using widgets::PromptKind;
using widgets::RecordingPrompter;

// Takes the List out of a JSON array literal, so a test can write its routine set the way a
// project stores it.
List parse_list(const char* json)
{
    return json_parse(QByteArray(json)).as_list();
}

// Indent -1 puts the whole value on one line. Tests compare these strings, so an expected value
// fixes the order of the keys and the kind of each value (50 against "50") as well as the content.
QString dump(const Value& v)
{
    return QString::fromUtf8(json_dump(v, -1));
}

// Null when the cell holds no combo box. Tests rely on that to show that a Raw ST row has no
// ON/OFF choice in column 3, so check the row's type before using the result.
QComboBox* combo_at(QTableWidget* table, int row, int col)
{
    return qobject_cast<QComboBox*>(table->cellWidget(row, col));
}

// Making a row current is what switches the condition table to that alarm; the condition cells
// read afterwards belong to this row.
void select_row(QTableWidget* table, int row)
{
    table->setCurrentCell(row, 0);
}

// An empty source list still yields one routine to edit. Its Delete button is off while it stands
// alone, the first alarm takes the start ID 501, and that alarm is already selected, so a
// condition can be added at once. The label says "unnamed" because the message is still empty.
TEST(AutoAlarmDialog, WithoutSourcesShowsTheDefaultRoutineWithOneProposedAlarm)
{
    RecordingPrompter prompter;
    AutoAlarmDialog dialog(List(), {}, List(), prompter);
    EXPECT_EQ(dialog.windowTitle(), "Auto Alarms");
    ASSERT_EQ(dialog.routine_combo()->count(), 1);
    EXPECT_EQ(dialog.routine_combo()->itemText(0), "Auto_Alarms");
    EXPECT_EQ(dialog.target_field()->edit()->text(), "Auto_Cycle.Alarm_ID");
    EXPECT_EQ(dialog.start_id_spin()->value(), 501);
    EXPECT_FALSE(dialog.delete_routine_button()->isEnabled());
    ASSERT_EQ(dialog.alarm_table()->rowCount(), 1);
    EXPECT_EQ(dialog.alarm_table()->item(0, 0)->text(), "501");
    EXPECT_EQ(dialog.cond_target_label()->text(), "Editing conditions for: (unnamed alarm)");
    EXPECT_TRUE(dialog.add_cond_button()->isEnabled());
}

// Conditions are not cells of the alarm table, so deleting rows has to drop the matching condition
// lists too. If the two got out of step, a surviving alarm would show its deleted neighbour's
// conditions.
TEST(AutoAlarmDialog, DeletingAlarmsTwoAndFourOfFiveKeepsEachSurvivorsConditions)
{
    RecordingPrompter prompter;
    List sources = parse_list(R"([{"name": "A", "target_tag": "T", "start_id": 501, "alarms": [
        {"id": 1, "message": "one", "conditions": [{"type": "BOOL Tag", "value": "C1", "onoff": "ON"}]},
        {"id": 2, "message": "two", "conditions": [{"type": "BOOL Tag", "value": "C2", "onoff": "ON"}]},
        {"id": 3, "message": "three", "conditions": [{"type": "Raw ST", "value": "X > 3"}]},
        {"id": 4, "message": "four", "conditions": [{"type": "BOOL Tag", "value": "C4", "onoff": "OFF"}]},
        {"id": 5, "message": "five", "conditions": [{"type": "BOOL Tag", "value": "C5", "onoff": "ON"}]}]}])");
    const QString before = dump(Value(sources));
    AutoAlarmDialog dialog(List(), {}, sources, prompter);
    QTableWidget* table = dialog.alarm_table();
    // Alarm 3's condition is edited while shown, then the rows go.
    select_row(table, 2);
    // Column 2 of the condition table is the value. The edit is still in the widgets when the
    // delete starts, so it has to be stored under alarm 3 before that alarm moves from row 2 to
    // row 1.
    dialog.cond_table()->item(0, 2)->setText("X > 30");
    // select_row left alarm 3 selected; without this it would be deleted as well. The next two
    // lines pick cells in different columns because one selected cell is enough to mark its row.
    table->clearSelection();
    table->item(1, 1)->setSelected(true);
    table->item(3, 0)->setSelected(true);
    dialog.delete_alarm_button()->click();
    ASSERT_EQ(table->rowCount(), 3);
    // No alarm is selected after a delete, so there is nothing for condition edits to be stored
    // under and the table is disabled.
    EXPECT_EQ(dialog.cond_target_label()->text(), "Select an Alarm row below to edit its conditions.");
    EXPECT_FALSE(dialog.cond_table()->isEnabled());

    // Rows 1 and 3 went, so old rows 0, 2 and 4 are now 0, 1 and 2: C1, the edited X > 30, and C5.
    const QStringList expected{"C1", "X > 30", "C5"};
    for (int r = 0; r < 3; ++r) {
        select_row(table, r);
        ASSERT_EQ(dialog.cond_table()->rowCount(), 1) << r;
        EXPECT_EQ(dialog.cond_table()->item(0, 2)->text(), expected[r]) << r;
    }
    select_row(table, 1);
    EXPECT_EQ(combo_at(dialog.cond_table(), 0, 1)->currentText(), "Raw ST");
    EXPECT_EQ(combo_at(dialog.cond_table(), 0, 3), nullptr);
    // The caller's records are as they were.
    EXPECT_EQ(dump(Value(sources)), before);
}

// Switching routines stores the shown one without checking it. IDs are checked at Generate &&
// Save, so unfinished input must survive the trip there and back.
TEST(AutoAlarmDialog, AHalfTypedIdSurvivesARoutineSwitchAndCancelChangesNothing)
{
    RecordingPrompter prompter;
    List sources = parse_list(R"([
        {"name": "A", "target_tag": "TA", "start_id": 501, "alarms": [{"id": 501, "message": "m", "conditions": []}], "routine_id": 4},
        {"name": "", "target_tag": "TB", "alarms": [{"id": 512, "message": "n", "conditions": []}]}])");
    const QString before = dump(Value(sources));
    AutoAlarmDialog dialog(List(), {}, sources, prompter);
    EXPECT_EQ(dialog.routine_combo()->itemText(1), "(unnamed)");
    EXPECT_TRUE(dialog.delete_routine_button()->isEnabled());
    // Not a whole number, so it is stored as the trimmed string "50x" in place of the number 501
    // that came in.
    dialog.alarm_table()->item(0, 0)->setText(" 50x");
    dialog.routine_combo()->setCurrentIndex(1);
    EXPECT_EQ(dialog.alarm_table()->item(0, 0)->text(), "512");
    dialog.routine_combo()->setCurrentIndex(0);
    EXPECT_EQ(dialog.alarm_table()->item(0, 0)->text(), "50x");
    // routine_id has no field in the window, yet storing the widgets back must carry it along,
    // since it ties the entry to a routine already in the project.
    const Dict stored = dialog.routines()[0].as_dict();
    EXPECT_EQ(dump(stored.get(u"alarms")), R"([{"id": "50x", "message": "m", "conditions": []}])");
    EXPECT_EQ(stored.get(u"routine_id"), Value(4));

    // Typing a name shows it trimmed in the selector at once.
    dialog.name_edit()->clear();
    dialog.name_edit()->insert("  Station 1 ");
    EXPECT_EQ(dialog.routine_combo()->itemText(0), "Station 1");
    dialog.reject();
    // result() is the dialog's own: the accepted set, empty after a cancel or a refused Generate
    // && Save. It hides QDialog::result(), which holds the integer code.
    EXPECT_FALSE(dialog.result());
    EXPECT_EQ(dump(Value(sources)), before);
}

// The proposed number starts at the count of routines including the new one, here 3, and goes up
// until the name is free, so Auto_Alarms_2 is not proposed although nobody uses it. The start ID
// 601 opens the hundred after the highest ID in use, 512, and the first alarm row takes it.
TEST(AutoAlarmDialog, AddRoutineProposesNameAndStartIdAndDeleteAsksByOrigin)
{
    RecordingPrompter prompter;
    List sources = parse_list(R"([
        {"name": "Auto_Alarms", "target_tag": "TA", "alarms": [{"id": 501}, {"id": 502}], "routine_id": 7},
        {"name": "auto_alarms_3", "target_tag": "TB", "alarms": [{"id": 512}]}])");
    AutoAlarmDialog dialog(List(), {}, sources, prompter);
    dialog.add_routine_button()->click();
    ASSERT_EQ(dialog.routine_combo()->count(), 3);
    EXPECT_EQ(dialog.current_routine(), 2);
    EXPECT_EQ(dialog.name_edit()->text(), "Auto_Alarms_4");  // 3 is taken, ignoring case
    EXPECT_EQ(dialog.target_field()->edit()->text(), "");
    EXPECT_EQ(dialog.start_id_spin()->value(), 601);
    ASSERT_EQ(dialog.alarm_table()->rowCount(), 1);
    EXPECT_EQ(dialog.alarm_table()->item(0, 0)->text(), "601");

    // The added routine: no sentence about a generated routine.
    prompter.answer(QMessageBox::Yes);
    // The question is asked and answered inside click(), so the answer has to be given beforehand.
    dialog.delete_routine_button()->click();
    EXPECT_EQ(dialog.routine_combo()->count(), 2);
    // The deleted routine was the last, so the selection falls back to the new last index, 1.
    EXPECT_EQ(dialog.current_routine(), 1);
    // One from the project, answered No: kept with its unstored edit.
    dialog.routine_combo()->setCurrentIndex(0);
    dialog.name_edit()->setText("Edited");
    prompter.answer(QMessageBox::No);
    dialog.delete_routine_button()->click();
    EXPECT_EQ(dialog.routine_combo()->count(), 2);
    EXPECT_EQ(dialog.name_edit()->text(), "Edited");
    // The first question has no second sentence because that routine was never in the project. The
    // second names the routine by the text in its field, "Edited", not by the stored
    // "Auto_Alarms".
    const auto& calls = prompter.calls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].title, "Delete Routine");
    EXPECT_EQ(calls[0].text, "Delete Auto Alarm routine \"Auto_Alarms_4\"?");
    EXPECT_EQ(calls[1].text, "Delete Auto Alarm routine \"Edited\"?\n\nIts generated ST routine will be removed "
                             "from the project when you click Generate & Save.");
}

// Condition columns are join, type, value and ON/OFF. A row with an empty value is left out when
// stored, so a type switch, which empties the value, also takes the row out of the stored
// conditions until it is filled again.
TEST(AutoAlarmDialog, ConditionRowsStoreTheirKeysInOrderAndATypeSwitchEmptiesTheRow)
{
    RecordingPrompter prompter;
    AutoAlarmDialog dialog(List(), {}, List(), prompter);
    QTableWidget* cond = dialog.cond_table();
    dialog.add_cond_button()->click();
    dialog.add_cond_button()->click();
    // The first condition has nothing before it to be joined to, so its join combo is disabled.
    EXPECT_FALSE(combo_at(cond, 0, 0)->isEnabled());
    EXPECT_TRUE(combo_at(cond, 1, 0)->isEnabled());
    combo_at(cond, 1, 0)->setCurrentText("OR");
    combo_at(cond, 1, 3)->setCurrentText("OFF");
    cond->item(1, 2)->setText("  Door_Open ");
    // The empty first row is left out; the second keeps its join.
    EXPECT_EQ(dump(dialog.alarm_conditions()[0]),
              R"([{"type": "BOOL Tag", "value": "Door_Open", "join": "OR", "onoff": "OFF"}])");
    combo_at(cond, 1, 1)->setCurrentText("Raw ST");
    EXPECT_EQ(cond->item(1, 2)->text(), "");
    EXPECT_EQ(combo_at(cond, 1, 3), nullptr);
    // With the ON/OFF combo gone the bare cell could be typed into, so its edit flag has to be
    // cleared as well.
    EXPECT_FALSE(cond->item(1, 3)->flags() & Qt::ItemIsEditable);
    EXPECT_EQ(dump(dialog.alarm_conditions()[0]), "[]");

    // A Raw ST cell opens the raw editor; its trimmed text lands in the cell.
    prompter.answer(RecordingPrompter::DialogAction([](QDialog* d) {
        // This runs in place of the modal dialog: it fills the editor in and returns the result
        // code that the code opening the dialog goes on with.
        auto* raw = qobject_cast<widgets::RawConditionEditDialog*>(d);
        raw->editor()->setPlainText("   Level > 80 ");
        raw->accept();
        return int(raw->result());
    }));
    dialog._on_cond_cell_double_clicked(1, 2);
    EXPECT_EQ(dump(dialog.alarm_conditions()[0]), R"([{"type": "Raw ST", "value": "Level > 80", "join": "OR"}])");
    // Deleting the first row: the new first row's join is no longer stored.
    cond->clearSelection();
    cond->item(0, 2)->setSelected(true);
    dialog.delete_cond_button()->click();
    // The OR row has moved up to row 0. Its join combo is disabled there and the "join" key is
    // dropped, while the rest of the condition stays.
    EXPECT_FALSE(combo_at(cond, 0, 0)->isEnabled());
    EXPECT_EQ(dump(dialog.alarm_conditions()[0]), R"([{"type": "Raw ST", "value": "Level > 80"}])");
}

// The editor writes to the caller's node itself, and does so only on an accepted, non-blank
// expression. Blanks and line breaks alone count as empty. A good one is stored trimmed, and the
// node is marked with type "raw".
TEST(RawConditionEditor, RefusesAnEmptyExpressionAndLeavesTheNodeAlone)
{
    RecordingPrompter prompter;
    Dict node{{QStringLiteral("text"), Value("A")}};
    widgets::RawConditionEditDialog editor(node, List(), {}, prompter);
    EXPECT_EQ(editor.windowTitle(), "Edit Raw ST Condition");
    EXPECT_EQ(editor.editor()->toPlainText(), "A");
    editor.editor()->setPlainText("  \n ");
    editor.accept();
    ASSERT_EQ(prompter.calls().size(), 1u);
    EXPECT_EQ(prompter.calls()[0].text, "The expression is required.");
    EXPECT_NE(editor.result(), QDialog::Accepted);
    EXPECT_EQ(dump(Value(node)), R"({"text": "A"})");
    editor.editor()->setPlainText(" B AND C ");
    editor.accept();
    EXPECT_EQ(editor.result(), QDialog::Accepted);
    EXPECT_EQ(dump(Value(node)), R"({"text": "B AND C", "type": "raw"})");
}

// One routine set per case: the warning Generate && Save shows.
TEST(AutoAlarmDialog, GenerateChecksEachRoutineInOrder)
{
    struct Case {
        const char* sources;
        const char* message;
    };
    // Names are compared trimmed and without case, so " a " clashes with "A". Target Tags are
    // compared trimmed, so " T" clashes with "T". IDs are compared as numbers, so "007" and "7"
    // are both 7. A row with neither ID nor message is skipped, which leaves the last case without
    // alarms, whereas a blank ID next to a message is an error.
    const Case cases[] = {
        {R"([{"name": " a ", "target_tag": "T1", "alarms": [{"id": 1}]}, {"name": "A", "target_tag": "T2", "alarms": [{"id": 1}]}])",
         "Two routines are both named \"A\" \u2014 routine names must be unique."},
        {R"([{"name": "A", "target_tag": "  ", "alarms": [{"id": 1}]}])", "Routine \"A\": set a Target Tag first."},
        {R"([{"name": "", "target_tag": "T", "alarms": [{"id": 1}]}, {"name": "B", "target_tag": " T", "alarms": [{"id": 1}]}])",
         // The shown routine was stored first, with the name its field kept.
         "Routine \"B\" uses the same Target Tag (T) as routine \"Auto_Alarms\" \u2014 each routine needs its own Target Tag, "
         "or they'd overwrite each other's alarm ID."},
        {R"([{"name": "A", "target_tag": "T", "alarms": [{"id": "", "message": "m"}]}])",
         "Routine \"A\": row 1's ID (\"\") must be a whole number."},
        {R"([{"name": "A", "target_tag": "T", "alarms": [{"id": "007", "message": "x"}, {"id": "7", "message": "y"}]}])",
         "Routine \"A\": Alarm ID 7 is used by more than one row \u2014 IDs must be unique."},
        {R"([{"name": "A", "target_tag": "T", "alarms": [{"id": " ", "message": ""}]}])",
         "Routine \"A\": add at least one alarm first."},
    };
    for (const Case& c : cases) {
        // A fresh prompter and dialog for each case, so the count of one below means that checking
        // stops at the first problem.
        RecordingPrompter prompter;
        AutoAlarmDialog dialog(List(), {}, parse_list(c.sources), prompter);
        dialog.generate_button()->click();
        EXPECT_FALSE(dialog.result()) << c.message;
        ASSERT_EQ(prompter.calls().size(), 1u) << c.message;
        EXPECT_EQ(prompter.calls()[0].kind, PromptKind::Warning);
        EXPECT_EQ(prompter.calls()[0].title, "Auto Alarms");
        EXPECT_EQ(prompter.calls()[0].text.toStdString(), c.message);
    }
}

// Generate && Save first stores the routine on show, then checks the set, and on a failure
// switches to the routine at fault. Without that first step, the switch from A to B would lose the
// message just typed for A.
TEST(AutoAlarmDialog, AFailingRoutineIsShownFirstAndTheShownEditsAreKept)
{
    RecordingPrompter prompter;
    AutoAlarmDialog dialog(List(), {}, parse_list(R"([
        {"name": "A", "target_tag": "TA", "alarms": [{"id": 1, "message": "a"}]},
        {"name": "B", "target_tag": "", "alarms": [{"id": 1, "message": "b"}]}])"),
                           prompter);
    dialog.alarm_table()->item(0, 1)->setText("edited");
    dialog.generate_button()->click();
    EXPECT_EQ(dialog.current_routine(), 1);
    EXPECT_EQ(dialog.routine_combo()->currentIndex(), 1);
    EXPECT_EQ(prompter.calls().at(0).text, "Routine \"B\": set a Target Tag first.");
    // The ID went through a text cell and comes back as the number 1, and the missing conditions
    // are stored as an empty list.
    EXPECT_EQ(dump(dialog.routines()[0].as_dict().get(u"alarms")),
              R"([{"id": 1, "message": "edited", "conditions": []}])");
}

TEST(AutoAlarmDialog, AGenerationFailureKeepsTheWindowOpenAndASuccessAccepts)
{
    RecordingPrompter prompter;
    // The callback returns the error to show, and an empty string means success. The lambda
    // captures this variable by reference, so changing it between the clicks changes the outcome.
    QString answer = "Routine \"A\": broken";
    AutoAlarmDialog dialog(List(), {}, parse_list(R"([{"name": "A", "target_tag": "T", "routine_id": 3,
        "alarms": [{"id": 9, "message": " m ", "conditions": [{"type": "BOOL Tag", "value": "X"}]}]}])"),
                           prompter, nullptr, [&answer](const Dict&) { return answer; });
    dialog.show();
    dialog.generate_button()->click();
    EXPECT_FALSE(dialog.result());
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_EQ(prompter.calls().at(0).text, "Routine \"A\": broken");
    answer.clear();
    dialog.generate_button()->click();
    ASSERT_TRUE(dialog.result());
    // Qualified because the dialog's own result() hides the base class one.
    EXPECT_EQ(dialog.QDialog::result(), QDialog::Accepted);
    // The first alarm's conditions were shown, so they come back as rebuilt.
    EXPECT_EQ(dump(Value(*dialog.result())).toStdString(),
              R"({"routines": [{"name": "A", "target_tag": "T", "start_id": 501, "alarms": [{"id": 9, "message": "m", )"
              R"("conditions": [{"type": "BOOL Tag", "value": "X", "onoff": "ON"}]}], "routine_id": 3}]})");
}

// ---- the command on a real project

class Host : public FeatureHost {
public:
    QWidget* host_window() override { return &window; }
    widgets::Prompter& host_prompter() override { return prompter; }
    // Dereferenced without a check, so session must hold a project whenever a module asks for it.
    ProjectSession& host_session() override { return *session; }
    void host_mark_unsaved() override { ++unsaved; }
    void host_show_status(const QString& text, int) override { statuses << text; }
    void host_logic_routines_changed() override { ++explorer_refreshes; }

    // The routine editors another feature publishes: they record what they
    // were asked to show.
    struct Editors : RoutineEditors {
        void show_routine_editor(const Dict& routine) override { shown << routine.get(u"name").as_string(); }
        QStringList shown;
    };
    // To be called before open(), which passes the services to the module. Tests that leave it out
    // cover the case without routine editors.
    void publish_editors() { services.publish<RoutineEditors>(routine_editors); }

    FeatureServices services;

    QWidget window;
    Editors routine_editors;
    // Bound to a member of routine_editors, so it must stay declared after it.
    QStringList& editors = routine_editors.shown;
    RecordingPrompter prompter;
    // Declared after the window, prompter and services, so it is destroyed before them.
    std::unique_ptr<ProjectSession> session = std::make_unique<ProjectSession>(blank_project(List()));
    int unsaved = 0;
    int explorer_refreshes = 0;
    QStringList statuses;
};

// A stand-in for the code generator the apply step calls.
AutoAlarmSt fake_st(const Dict& config, const List&)
{
    // Looks at the first alarm only. The error carries no routine name; the apply step puts that
    // in front.
    const List alarms = config.get(u"alarms").as_list();
    if (alarms.empty() || alarms[0].as_dict().get(u"message").as_string().isEmpty())
        throw std::runtime_error("Alarm #1 needs a Message before generating ST.");
    return {QStringLiteral("// ") + config.get(u"name").as_string(), Dict{{QStringLiteral("x"), Value(1)}}};
}

struct CommandFixture : ::testing::Test {
    void open(AlarmsModule& module)
    {
        // The bindings end with this function, so the handler is copied into act, which lets a
        // test trigger the command again later.
        CommandBindings bindings;
        module.bind_commands(bindings, host);
        module.connect_services(host.services, host);
        module.attach(*host.session, host);
        for (const auto& [id, handler] : bindings.handlers())
            if (id == "_act_auto_alarms")
                act = handler;
        ASSERT_TRUE(act);
        act(false);
    }
    // Read anew on each call, because the part's pointer becomes null once the window closes.
    AutoAlarmDialog* dialog() { return host.session->part<AutoAlarmPart>()->dialog; }
    // Two alarms with a condition each, typed into the shown routine.
    void fill_two_alarms()
    {
        AutoAlarmDialog* d = dialog();
        d->alarm_table()->item(0, 1)->setText("Door open");
        d->add_cond_button()->click();
        d->cond_table()->item(0, 2)->setText("Door_SW");
        d->add_alarm_button()->click();
        d->alarm_table()->item(1, 1)->setText("Low air");
        // Adding an alarm also selects it, so this condition goes to the second alarm and is row 0
        // of a newly filled table.
        d->add_cond_button()->click();
        d->cond_table()->item(0, 2)->setText("Air_OK");
        combo_at(d->cond_table(), 0, 3)->setCurrentText("OFF");
    }
    List routines() { return host.session->document().logic_routines(); }

    Host host;
    CommandBindings::Handler act;
};

TEST_F(CommandFixture, WithoutTheGeneratorGenerateSaysSoAndAppliesNothing)
{
    AlarmsModule module{AutoAlarmStGenerator()};
    open(module);
    const QString before = dump(Value(routines()));
    ASSERT_NE(dialog(), nullptr);
    AutoAlarmDialog* first = dialog();
    act(false);  // raises the open window
    EXPECT_EQ(dialog(), first);
    fill_two_alarms();
    dialog()->generate_button()->click();
    ASSERT_EQ(host.prompter.calls().size(), 1u);
    EXPECT_EQ(host.prompter.calls()[0].text, "The Auto Alarms generator is not available yet.");
    EXPECT_EQ(dialog(), first);
    EXPECT_EQ(dump(Value(routines())), before);
    EXPECT_EQ(host.unsaved, 0);
    // Closing the project rejects the window.
    host.session->close_project();
    EXPECT_EQ(dialog(), nullptr);
    // A closed window is deleted through a deferred delete. No event loop runs in these tests, so
    // the event is delivered by hand.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

TEST_F(CommandFixture, GenerateAndSaveWritesTheRoutineWithItsCallAndReopensIt)
{
    host.publish_editors();
    AlarmsModule module(fake_st);
    open(module);
    fill_two_alarms();
    dialog()->generate_button()->click();
    EXPECT_TRUE(host.prompter.calls().empty());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(dialog(), nullptr);
    EXPECT_EQ(host.unsaved, 1);
    EXPECT_EQ(host.explorer_refreshes, 1);
    // One routine generated: its editor opens instead of a status line.
    EXPECT_EQ(host.editors, QStringList{"Auto_Alarms"});
    EXPECT_TRUE(host.statuses.empty());

    const List rs = routines();
    Dict made;
    Dict main;
    for (const Value& r : rs) {
        if (r.as_dict().get(u"name") == Value("Auto_Alarms"))
            made = r.as_dict();
        if (r.as_dict().get(u"is_main").truthy())
            main = r.as_dict();
    }
    ASSERT_FALSE(made.empty());
    EXPECT_EQ(made.get(u"source"), Value("// Auto_Alarms"));
    EXPECT_EQ(dump(made.get(u"auto_alarm_source")),
              R"({"name": "Auto_Alarms", "target_tag": "Auto_Cycle.Alarm_ID", "start_id": 501, "alarms": [)"
              R"({"id": 501, "message": "Door open", "conditions": [{"type": "BOOL Tag", "value": "Door_SW", "onoff": "ON"}]}, )"
              R"({"id": 502, "message": "Low air", "conditions": [{"type": "BOOL Tag", "value": "Air_OK", "onoff": "OFF"}]}]})");
    EXPECT_TRUE(main.get(u"source").as_string().contains("CALL Auto_Alarms;"));

    // Reopened, the window holds the stored routine with its id; renamed
    // and saved again, the same routine is updated and Main's call follows.
    act(false);
    ASSERT_NE(dialog(), nullptr);
    // The stored auto_alarm_source above has no routine_id; it is added from the routine when the
    // window opens. It is what lets the renamed entry update its routine instead of making a
    // second one.
    EXPECT_EQ(dialog()->routines()[0].as_dict().get(u"routine_id"), made.get(u"routine_id"));
    dialog()->name_edit()->setText("Station_1");
    // A second routine with its own Target Tag.
    dialog()->add_routine_button()->click();
    // Must differ from the first routine's tag, or the set would be refused before anything is
    // generated.
    dialog()->target_field()->edit()->setText("Second.Alarm_ID");
    dialog()->alarm_table()->item(0, 1)->setText("Jam");
    dialog()->generate_button()->click();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // With two routines generated the status line is used even though routine editors are
    // published.
    EXPECT_EQ(host.statuses.value(0), "Auto Alarms: generated 2 routines (Station_1, Auto_Alarms_2).");
    QStringList generated;
    for (const Value& r : routines()) {
        const Dict d = r.as_dict();
        if (d.contains(u"auto_alarm_source"))
            generated << QStringLiteral("%1:%2").arg(d.get(u"name").as_string()).arg(d.get(u"routine_id").as_int());
        if (d.get(u"is_main").truthy()) {
            const QString src = d.get(u"source").as_string();
            EXPECT_TRUE(src.contains("CALL Station_1;")) << src.toStdString();
            EXPECT_TRUE(src.contains("CALL Auto_Alarms_2;")) << src.toStdString();
            // The semicolon matters: without it this would also match "CALL Auto_Alarms_2;".
            EXPECT_FALSE(src.contains("CALL Auto_Alarms;")) << src.toStdString();
        }
    }
    ASSERT_EQ(generated.size(), 2);
    // The first keeps its routine id: it was updated in place.
    EXPECT_EQ(generated[0], QStringLiteral("Station_1:%1").arg(made.get(u"routine_id").as_int()));
    EXPECT_TRUE(generated[1].startsWith("Auto_Alarms_2:"));
}

TEST_F(CommandFixture, WithoutRoutineEditorsTheOneGeneratedRoutineIsReportedInTheStatusBar)
{
    AlarmsModule module(fake_st);
    open(module);
    fill_two_alarms();
    dialog()->generate_button()->click();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(host.unsaved, 1);
    EXPECT_TRUE(host.editors.empty());
    // Comparing the whole list also shows that a single message was sent.
    EXPECT_EQ(host.statuses, QStringList{"Auto Alarms: generated 1 routines (Auto_Alarms)."});
}

TEST_F(CommandFixture, AGeneratorErrorKeepsTheWindowOpenWithItsMessage)
{
    AlarmsModule module(fake_st);
    open(module);
    const QString before = dump(Value(routines()));
    dialog()->generate_button()->click();  // the proposed row has no message
    ASSERT_EQ(host.prompter.calls().size(), 1u);
    // The generator's exception reaches the user as a warning with the routine's name in front,
    // and the project stays as it was.
    EXPECT_EQ(host.prompter.calls()[0].text,
              "Routine \"Auto_Alarms\": Alarm #1 needs a Message before generating ST.");
    ASSERT_NE(dialog(), nullptr);
    EXPECT_TRUE(dialog()->isVisible());
    EXPECT_EQ(dump(Value(routines())), before);
    dialog()->reject();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(dialog(), nullptr);
}

}  // namespace
}  // namespace hmi
