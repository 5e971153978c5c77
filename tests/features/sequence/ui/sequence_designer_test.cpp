// The Sequence Designer on a real tag list: its two modes, the properties
// panel, the popups, the step tags' lifecycle, and the times the editors
// set running in the soft PLC.

#include "features/sequence/ui/sequence_designer_dialog.h"

#include "core/json.h"
#include "dialogs/prompter.h"
#include "logic/codegen/sequence_codegen.h"
#include "logic/engine/sim_clock.h"
#include "logic/sequence/sequence_record.h"
#include "project/tag_database.h"
#include "widgets/sequence/sequence_canvas.h"
#include "widgets/st/tag_completion.h"

#include "../../../logic/engine/engine_fixture.h"

#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTest>

#include <gtest/gtest.h>

namespace hmi {
namespace {

using namespace Qt::Literals::StringLiterals;
namespace seq = logic::sequence;

// Each test builds its own Designer: a window over a one-sequence project with real tags and a
// prompter that answers its dialogs. Copies of a Dict share one object, so what the window writes
// can be read back through sequence, and what a test sets in sequence is seen by the window.
struct Designer {
    TagDatabase db;
    widgets::RecordingPrompter prompter;
    Dict sequence{{u"sequence_id"_s, 1}, {u"name"_s, u"Fill"_s}, {u"steps"_s, List()}};
    // Declared last so that it is destroyed first: the window holds callbacks into db and a
    // reference to prompter, and both must still exist while it closes.
    std::unique_ptr<SequenceDesignerDialog> window;

    // With read_only the dialog is built as the live view. With with_tags false the three
    // callbacks that change tags stay unset, while the tag list can still be read. The lambdas
    // capture this, so a Designer has to stay at the address where it was built.
    explicit Designer(bool read_only = false, bool with_tags = true)
    {
        LogicWindowContext c;
        c.sequences = List{Value(sequence)};
        // Asks the database at each call, so tags added in the middle of a test are seen without
        // building the window again.
        c.tag_source = [this] { return db.tags(); };
        if (with_tags) {
            c.add_tags = [this](const List& e) { return db.add_tags(e); };
            c.rename_tags = [this](const RenameMap& m) { return db.rename_tags(m); };
            c.set_tag_initial_value = [this](const QString& n, const Value& v) { return db.set_initial_value(n, v); };
        }
        window = std::make_unique<SequenceDesignerDialog>(sequence, c, prompter, nullptr, read_only);
        window->show();
    }
    QStringList names() const
    {
        QStringList out;
        for (const Value& t : db.tags())
            out << t.as_dict().get(u"name").as_string();
        return out;
    }
    // Gives a null Value when no tag has the name, so a comparison with an expected text also
    // fails if the tag is missing. Initial Values are compared as text, "4.0" and not 4.0.
    Value initial(const QString& name) const
    {
        for (const Value& t : db.tags())
            if (t.as_dict().get(u"name") == Value(name))
                return t.as_dict().get(u"initial_value");
        return Value();
    }
    // The step must exist, because the result of the search is dereferenced unchecked; tests that
    // renumber assert has_step first. The Dict returned is the step itself, so set() on it edits
    // the sequence directly, past the panel, the canvas and the tags.
    Dict step(std::int64_t number) const { return *seq::find_step(Value(sequence), number); }
    QString badge(std::int64_t number) const { return window->_canvas->_cards.value(number)->_lbl_time->text(); }
    std::vector<widgets::WaypointKey> arrows() const { return window->_canvas->_waypoints.keys(); }
    // Sends real key events, because a line edit reports user edits differently from setText().
    // The old text is selected so that typing replaces it; an empty text has no keys to send, so
    // Backspace removes the selection instead. With finish false no Return is sent and the edit
    // stays pending until the focus moves on.
    void type_into(QLineEdit* edit, const QString& text, bool finish = true)
    {
        edit->setFocus();
        edit->selectAll();
        if (text.isEmpty())
            QTest::keyClick(edit, Qt::Key_Backspace);
        else
            QTest::keyClicks(edit, text);
        if (finish)
            QTest::keyClick(edit, Qt::Key_Return);
    }
};

// Only the controls and texts that differ between the modes are checked. The edit half also
// renames the sequence, which must reach the shared Dict, the changed flag and the prefix for new
// tag names: "Drain" gives "Drain.".
TEST(SequenceDesigner, EditAndLiveModesAreBuiltAsTheyShow)
{
    Designer d;
    EXPECT_FALSE(d.window->changed());
    EXPECT_EQ(d.window->windowTitle(), u"Sequence Designer \u2014 Fill"_s);
    EXPECT_FALSE(d.window->_props_widget->isEnabled());
    EXPECT_TRUE(d.window->button(u"+ Add Step"_s)->isEnabled());
    // Given no Studio 5000 exporter, its command is shown and disabled.
    EXPECT_FALSE(d.window->button(u"Export to L5X\u2026"_s)->isEnabled());
    d.window->_canvas->set_zoom(1.15);
    EXPECT_EQ(d.window->_lbl_zoom->text(), u"115%"_s);
    d.window->_e_seq_name->setText(u"Drain"_s);
    EXPECT_EQ(d.sequence.get(u"name"), Value(u"Drain"_s));
    EXPECT_TRUE(d.window->changed());
    EXPECT_EQ(d.window->_current_tag_name_prefix(), u"Drain."_s);

    Designer live(true);
    EXPECT_EQ(live.window->windowTitle(), u"Sequence Designer \u2014 Fill  [Live View \u2014 read only]"_s);
    // The live view has no properties panel at all, so code shared by both modes has to allow for
    // a null panel, as it has to for the missing add button below.
    EXPECT_EQ(live.window->_props, nullptr);
    EXPECT_TRUE(live.window->_e_seq_name->isReadOnly());
    EXPECT_EQ(live.window->_lbl_live_status->text(), u"Waiting for live data\u2026"_s);
    EXPECT_EQ(live.window->button(u"+ Add Step"_s), nullptr);
    EXPECT_TRUE(live.window->_canvas->read_only);
}

// Showing a step writes only the panel's padding; a popup edit of the shown
// step refills the panel, one of another step only redraws that card.
TEST(SequenceDesigner, PanelBindingPadsOnlyAndPopupEditsRefillIt)
{
    Designer d;
    // One transition slot with an unknown key, and no action lists: the padding has to add what is
    // missing and leave "extra" where it is. Being const does not protect the step, since the
    // sequence gets a handle to the same object.
    const Dict bare{{u"step_number"_s, 10}, {u"name"_s, u"Open"_s}, {u"canvas_x"_s, 40}, {u"canvas_y"_s, 40},
                    {u"transitions"_s, List{Dict{{u"terms"_s, List()}, {u"target_step"_s, 20}, {u"extra"_s, 1}}}}};
    const Dict other{{u"step_number"_s, 20}, {u"name"_s, u"Close"_s}, {u"canvas_x"_s, 250}, {u"canvas_y"_s, 40}};
    d.sequence.get(u"steps").as_list().append(Value(bare));
    d.sequence.get(u"steps").as_list().append(Value(other));
    // The steps were appended to the list behind the canvas's back, so it has no cards for them
    // until it rebuilds.
    d.window->_canvas->_rebuild_cards();
    // Copied in depth before the step is shown. A plain copy would share the object, and the
    // comparison below would then hold whatever the panel wrote.
    Dict expected = bare.deep_copy();
    d.window->select_step(10);
    // The whole padding: a second, empty transition slot with a null target, and the three action
    // lists, empty.
    expected.get(u"transitions").as_list().append(
        Value(Dict{{u"terms"_s, List()}, {u"target_step"_s, Value()}}));
    for (const char16_t* key : {u"on_activate", u"while_active", u"on_deactivate"})
        expected.set(QString::fromUtf16(key), Value(List()));
    EXPECT_EQ(json_dump_string(Value(bare)), json_dump_string(Value(expected)));
    EXPECT_EQ(d.window->_t1->target_spin()->value(), 20);

    // The answer is queued before the popup opens. The prompter runs it on the dialog, where it
    // plays the user, and its return value is the dialog's result.
    d.prompter.answer(widgets::RecordingPrompter::DialogAction([](QDialog* dlg) {
        qobject_cast<StepActionsDialog*>(dlg)->desc_edit()->setText(u"Opens the valve"_s);
        return int(QDialog::Accepted);
    }));
    d.window->_open_step_actions_popup(bare);
    EXPECT_EQ(d.window->_e_desc->text(), u"Opens the valve"_s);
    EXPECT_EQ(d.window->_canvas->_cards.value(10)->_lbl_desc->text(), u"(Opens the valve)"_s);
    d.prompter.answer(widgets::RecordingPrompter::DialogAction([](QDialog* dlg) {
        qobject_cast<StepActionsDialog*>(dlg)->name_edit()->setText(u"Shut"_s);
        return int(QDialog::Accepted);
    }));
    // Step 20 is edited while the panel shows step 10: the new name must reach card 20 and leave
    // the panel's name field at "Open".
    d.window->_open_step_actions_popup(other);
    EXPECT_EQ(d.window->_canvas->_cards.value(20)->_lbl_name->text(), u"Shut"_s);
    EXPECT_EQ(d.window->_e_name->text(), u"Open"_s);
}

// One sequence of edits on two steps, where each block builds on the tags the one before left
// behind. The tag count is the check on refused renames: six tags a step, so 6 after the first
// step and 12 after the second, whatever names are tried.
TEST(SequenceDesigner, StepTagLifecycleOnARealTagList)
{
    Designer d;
    d.window->button(u"+ Add Step"_s)->click();
    ASSERT_TRUE(d.window->_selected_step);
    // The six are the step's Report_Status, Report_Values, Settings_Max, Settings_Min,
    // Settings_Time and Settings_Time_Max tags, each ending in the step's name.
    EXPECT_EQ(d.names().size(), 6);
    EXPECT_EQ(d.step(10).get(u"time_tag"), Value(u"Fill_Settings_Time.Step10"_s));
    EXPECT_EQ(d.window->_time_row->time_tag_edit()->text(), u"Fill_Settings_Time.Step10"_s);

    // Key by key only the name changes; the tags follow when editing ends.
    d.type_into(d.window->_e_name, u"Open"_s, false);
    EXPECT_EQ(d.step(10).get(u"name"), Value(u"Open"_s));
    EXPECT_EQ(d.window->_canvas->_cards.value(10)->_lbl_name->text(), u"Open"_s);
    EXPECT_TRUE(d.names().contains(u"Fill_Settings_Time.Step10"_s));
    // Return ends the editing, and only now are the tags renamed from Step10 to Open and the
    // step's time_tag pointed at the new name.
    QTest::keyClick(d.window->_e_name, Qt::Key_Return);
    EXPECT_TRUE(d.names().contains(u"Fill_Report_Status.Open"_s));
    EXPECT_EQ(d.step(10).get(u"time_tag"), Value(u"Fill_Settings_Time.Open"_s));

    // An emptied name gives the tags the step's default name back.
    d.type_into(d.window->_e_name, QString());
    EXPECT_EQ(d.step(10).get(u"time_tag"), Value(u"Fill_Settings_Time.Step10"_s));
    d.type_into(d.window->_e_name, u"Open"_s);

    // A second step named like the first: every pair is refused, and the
    // step keeps its own tags.
    d.window->button(u"+ Add Step"_s)->click();
    d.type_into(d.window->_e_name, u"Open"_s);
    // Renaming would have given Fill_Settings_Time.Open to two steps. The step may keep the typed
    // name, but its tag reference has to stay on its own tag, or both steps would run on one time.
    EXPECT_EQ(d.step(20).get(u"time_tag"), Value(u"Fill_Settings_Time.Step20"_s));
    EXPECT_EQ(d.names().size(), 12);
    // Refused once, the tags still follow the next free name.
    d.type_into(d.window->_e_name, u"Shut"_s);
    EXPECT_EQ(d.step(20).get(u"time_tag"), Value(u"Fill_Settings_Time.Shut"_s));
    EXPECT_TRUE(d.names().contains(u"Fill_Report_Status.Shut"_s));
    EXPECT_FALSE(d.names().contains(u"Fill_Report_Status.Step20"_s));
    d.type_into(d.window->_e_name, u"Open"_s);
    EXPECT_EQ(d.names().size(), 12);

    // Re-Generate: one tag deleted by hand comes back alone.
    d.db.remove_tags(QStringList{u"Fill_Report_Status.Step20"_s, u"Fill_Report_Status.Open"_s});
    // Written straight into the step, so no rename follows and no tag ends in Close yet.
    d.step(20).set(u"name"_s, Value(u"Close"_s));
    d.prompter.answer(QMessageBox::Ok);
    d.window->button(u"Re-Generate Missing Tags"_s)->click();
    ASSERT_FALSE(d.prompter.calls().empty());
    // Seven are made: the status tag of Open that was just removed, and all six for Close. The
    // other five tags of Open still exist and must not be listed.
    EXPECT_EQ(d.prompter.calls().back().text,
              u"Created 7 missing tag(s):\n\nFill_Report_Status.Close\nFill_Report_Status.Open\n"
              u"Fill_Report_Values.Close\nFill_Settings_Max.Close\nFill_Settings_Min.Close\n"
              u"Fill_Settings_Time.Close\nFill_Settings_Time_Max.Close"_s);
    // Creating the tags is not enough: the step has to be pointed at its new time tag too.
    EXPECT_EQ(d.step(20).get(u"time_tag"), Value(u"Fill_Settings_Time.Close"_s));
    d.window->button(u"Re-Generate Missing Tags"_s)->click();
    EXPECT_EQ(d.prompter.calls().back().text,
              u"Every step's auto tags already exist in the project -- nothing to regenerate."_s);

    // + Add Tag: a tag named after the sequence, pointed at by nothing.
    d.prompter.answer(widgets::RecordingPrompter::DialogAction([](QDialog* dlg) {
        // The dialog's field is found by its object name, "name". The typed Test_ID gets the
        // sequence's prefix and ends up as Fill.Test_ID.
        dlg->findChild<QLineEdit*>(u"name"_s)->setText(u"Test_ID"_s);
        return int(QDialog::Accepted);
    }));
    d.window->button(u"+ Add Tag"_s)->click();
    EXPECT_TRUE(d.names().contains(u"Fill.Test_ID"_s));

    // The bulk push: every step's seconds into its two tags.
    d.step(10).set(u"time_secs"_s, Value(4));
    d.step(20).set(u"timeout_secs"_s, Value(2.5));
    d.window->button(u"Sync Tag Initial Values"_s)->click();
    // Two steps with a Time and a TimeOut tag each make four. The text follows the number's type:
    // the integer 4 becomes "4", while seconds set through the spin boxes in other tests arrive as
    // "4.0".
    EXPECT_EQ(d.prompter.calls().back().text, u"Updated Initial Value on 4 tag(s) from their steps' Time/TimeOut."_s);
    EXPECT_EQ(d.initial(u"Fill_Settings_Time.Open"_s), Value(u"4"_s));
    EXPECT_EQ(d.initial(u"Fill_Settings_Time_Max.Close"_s), Value(u"2.5"_s));
}

// Another step shown while a field still waits for its editing to finish
// (a click on a card, a step shown from elsewhere, the focus moving only
// afterwards): the typed number, name and time tag go to the step they were
// typed for.
TEST(SequenceDesigner, EditsPendingWhenAnotherStepIsShownStayWithTheirStep)
{
    Designer d;
    d.window->_add_step();  // 10
    d.window->_add_step();  // 20
    // Starts at 9, a value no step uses, so the 4.0 expected below can only have come from the
    // step.
    d.db.add_tags(List{Dict{{u"name"_s, u"T.Dwell"_s}, {u"initial_value"_s, u"9"_s}}});
    // Focus changes end the editing of a field, and they are delivered reliably only in an active
    // window; without this the test would depend on what else is on the screen.
    d.window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(d.window.get()));
    QWidget* card10 = d.window->_canvas->_cards.value(10);
    QWidget* card20 = d.window->_canvas->_cards.value(20);
    QTest::mouseClick(card10, Qt::LeftButton);
    ASSERT_EQ(d.window->_lbl_step_header->text(), u"Editing Step #10"_s);
    // Set before the tag is typed, so that the step already has its 4 seconds when the editing of
    // the tag finishes and the tag takes them.
    d.window->_time_row->spin_timeout()->setValue(4);
    d.type_into(d.window->_time_row->timeout_tag_edit(), u"T.Dwell"_s, false);
    d.type_into(d.window->_e_name, u"Open"_s, false);
    // Taking the focus here ends the editing of the name without a Return, just as typing the name
    // ended that of the timeout tag.
    d.window->_spin_step_number->setFocus();
    d.window->_spin_step_number->selectAll();
    QTest::keyClicks(d.window->_spin_step_number, u"15"_s);
    // Proves the case is the intended one: the field still has the focus, so 15 is typed but not
    // yet applied when the other card is clicked.
    ASSERT_TRUE(d.window->_spin_step_number->hasFocus());
    // One click has to do two things in order: finish the number for step 10, making it 15, and
    // then show step 20. The other way round, the 15 would be applied to step 20.
    QTest::mouseClick(card20, Qt::LeftButton);
    EXPECT_EQ(d.window->_lbl_step_header->text(), u"Editing Step #20"_s);
    EXPECT_FALSE(d.window->_spin_step_number->hasFocus());
    ASSERT_TRUE(seq::has_step(Value(d.sequence), 15));
    const Dict s15 = d.step(15);
    EXPECT_EQ(s15.get(u"name"), Value(u"Open"_s));
    EXPECT_EQ(s15.get(u"time_tag"), Value(u"Fill_Settings_Time.Open"_s));
    EXPECT_EQ(s15.get(u"timeout_tag"), Value(u"T.Dwell"_s));
    EXPECT_EQ(d.initial(u"T.Dwell"_s), Value(u"4.0"_s));
    // The panel shows step 20 as it is, untouched by the finished edits.
    EXPECT_EQ(d.step(20).get(u"name"), Value(u"Step20"_s));
    EXPECT_EQ(d.window->_e_name->text(), u"Step20"_s);
    EXPECT_EQ(d.window->_spin_step_number->value(), 20);
    EXPECT_EQ(d.step(20).get(u"time_tag"), Value(u"Fill_Settings_Time.Step20"_s));
    // Back on the first step, its seconds are the ones set.
    QTest::mouseClick(d.window->_canvas->_cards.value(15), Qt::LeftButton);
    EXPECT_EQ(d.window->_time_row->spin_timeout()->value(), 4.0);

    // Shown from elsewhere, with the focus still in the panel.
    d.window->_time_row->spin_timeout()->setValue(3);
    d.type_into(d.window->_time_row->timeout_tag_edit(), u"T.Dwell"_s, false);
    d.type_into(d.window->_e_name, u"Shut"_s, false);
    d.window->_spin_step_number->setFocus();
    d.window->_spin_step_number->selectAll();
    QTest::keyClicks(d.window->_spin_step_number, u"17"_s);
    // Here the step changes while the number field keeps the focus, so no focus event has finished
    // the 17 beforehand.
    d.window->select_step(20);
    // Only now does the focus leave the field. A late end of editing must find nothing left to
    // apply, or step 20, already shown, would be renumbered to 17.
    d.window->_canvas->setFocus();
    EXPECT_EQ(d.window->_lbl_step_header->text(), u"Editing Step #20"_s);
    ASSERT_TRUE(seq::has_step(Value(d.sequence), 17));
    EXPECT_EQ(d.step(17).get(u"time_tag"), Value(u"Fill_Settings_Time.Shut"_s));
    EXPECT_TRUE(d.names().contains(u"Fill_Report_Status.Shut"_s));
    EXPECT_EQ(d.initial(u"T.Dwell"_s), Value(u"3.0"_s));
    EXPECT_EQ(d.step(20).get(u"name"), Value(u"Step20"_s));
    EXPECT_EQ(d.step(20).get(u"time_tag"), Value(u"Fill_Settings_Time.Step20"_s));
}

// A tag typed letter by letter into the timeout popup passes T.Step10 on the
// way to T.Step100: neither's Initial Value reaches the step, and the typed
// tag takes the step's seconds when its editing finishes.
TEST(SequenceDesigner, TimeoutPopupTagTakesTheSecondsAndPullsNothingBack)
{
    Designer d;
    d.window->_add_step();  // 10
    // 7 and 1 both differ from the 2 seconds set on the step, so a value pulled in from either tag
    // would show in the step or in the panel.
    d.db.add_tags(List{Dict{{u"name"_s, u"T.Step10"_s}, {u"initial_value"_s, u"7"_s}},
                       Dict{{u"name"_s, u"T.Step100"_s}, {u"initial_value"_s, u"1"_s}}});
    d.window->select_step(10);
    d.window->_time_row->spin_timeout()->setValue(2);
    d.prompter.answer(widgets::RecordingPrompter::DialogAction([](QDialog* dlg) {
        QLineEdit* edit = qobject_cast<TimeoutSettingsDialog*>(dlg)->timeout_tag_edit();
        edit->selectAll();
        // Typed key by key and not set at once, because the text has to pass through the existing
        // name T.Step10 on its way.
        QTest::keyClicks(edit, u"T.Step100"_s);
        QTest::keyClick(edit, Qt::Key_Return);
        return int(QDialog::Accepted);
    }));
    // The arrow key "A" opens the timeout popup of the step, as opposed to the "T1" and "T2" keys
    // of its transitions.
    d.window->_open_waypoint_popup(10, u"A"_s);
    EXPECT_EQ(d.step(10).get(u"timeout_tag"), Value(u"T.Step100"_s));
    EXPECT_EQ(d.step(10).get(u"timeout_secs"), Value(2.0));
    EXPECT_EQ(d.window->_time_row->spin_timeout()->value(), 2.0);
    EXPECT_EQ(d.window->_time_row->timeout_tag_edit()->text(), u"T.Step100"_s);
    // The tag met on the way keeps its 7, while T.Step100 goes from 1 to the step's 2.0: seconds
    // flow from the step to the finished tag and not back.
    EXPECT_EQ(d.initial(u"T.Step10"_s), Value(u"7"_s));
    EXPECT_EQ(d.initial(u"T.Step100"_s), Value(u"2.0"_s));
}

// Every table of the panel and of its popups completes from one model,
// built once for a tag list.
TEST(SequenceDesigner, TablesShareOneCompletionModel)
{
    Designer d;
    d.window->_add_step();  // 10 and its six tags
    d.window->select_step(10);
    // Returns a reference, so that the addresses can be compared below; two equal but separate
    // caches would not do.
    auto cache_of = [](TermRowTable* t, const QString& column) -> widgets::TagCompletionCache& {
        auto* delegate = qobject_cast<widgets::TagCompleterDelegate*>(
            t->table()->itemDelegateForColumn(t->column_of(column)));
        return delegate->cache();
    };
    widgets::TagCompletionCache& shared = cache_of(d.window->_t1->term_table(), u"TAG_1"_s);
    const std::pair<TermRowTable*, const char*> others[] = {{d.window->_t1->term_table(), "RAW_ST"},
                                                            {d.window->_t2->term_table(), "TAG_2"},
                                                            {d.window->_act_on_activate, "RAW_ST"},
                                                            {d.window->_act_on_deactivate, "TAG_1"}};
    for (const auto& [table, column] : others)
        EXPECT_EQ(&cache_of(table, QString::fromLatin1(column)), &shared) << column;
    // Both tables need a row first, as there is no item to open an editor on in an empty one.
    d.window->_t1->term_table()->add_button()->click();
    d.window->_act_on_activate->add_button()->click();
    for (TermRowTable* table : {d.window->_t1->term_table(), d.window->_act_on_activate}) {
        QTableWidget* t = table->table();
        t->editItem(t->item(0, table->column_of(u"RAW_ST"_s)));
        t->editItem(t->item(0, table->column_of(u"TAG_1"_s)));
    }
    // Four editors in two tables were opened, and the tag list was turned into a model once. A
    // count above one would mean the work is repeated for each editor or table.
    EXPECT_EQ(shared.builds(), 1);
}

// Runs without the callbacks that change tags, so only step numbers and the targets pointing at
// them are at stake.
TEST(SequenceDesigner, RenumberAppliesWhenEditingFinishes)
{
    Designer d(false, false);
    d.window->_add_step();  // 10
    d.window->_add_step();  // 20
    d.step(10).get(u"transitions").as_list()[0].as_dict().set(u"target_step"_s, Value(20));
    // Gives the sequence a step 2, whose number is the first digit of the 21 typed below. The
    // target of step 10 is then set to 2 by hand, as a direct write moves no targets.
    d.step(20).set(u"step_number"_s, Value(2));
    d.step(10).get(u"transitions").as_list()[0].as_dict().set(u"target_step"_s, Value(2));
    d.window->_canvas->_rebuild_cards();
    d.window->select_step(10);
    ASSERT_EQ(d.window->_lbl_step_header->text(), u"Editing Step #10"_s);
    // 21 is reached although step 2 exists; no box for the digits on the way.
    d.window->_spin_step_number->setFocus();
    d.window->_spin_step_number->selectAll();
    // After the first key the field reads 2, a number already taken. Were each digit applied, the
    // warning would appear here.
    QTest::keyClicks(d.window->_spin_step_number, u"21"_s);
    EXPECT_TRUE(d.prompter.calls().empty());
    QTest::keyClick(d.window->_spin_step_number, Qt::Key_Return);
    EXPECT_TRUE(seq::has_step(Value(d.sequence), 21));
    EXPECT_EQ(d.window->_lbl_step_header->text(), u"Editing Step #21"_s);
    // Taken: the warning, and the field back on the step's number.
    d.window->select_step(2);
    d.window->_spin_step_number->selectAll();
    QTest::keyClicks(d.window->_spin_step_number, u"21"_s);
    QTest::keyClick(d.window->_spin_step_number, Qt::Key_Return);
    // Exactly one box: the refused number must not be reported a second time when the field is put
    // back to 2.
    ASSERT_EQ(d.prompter.calls().size(), 1u);
    EXPECT_EQ(d.prompter.calls()[0].text, u"Step #21 already exists. Choose a different number."_s);
    EXPECT_EQ(d.window->_spin_step_number->value(), 2);
    // Repointing reports the steps whose targets followed.
    d.window->_spin_step_number->selectAll();
    QTest::keyClicks(d.window->_spin_step_number, u"30"_s);
    QTest::keyClick(d.window->_spin_step_number, Qt::Key_Return);
    // Step 21 is the former step 10, whose first transition pointed at 2 and now points at 30, so
    // it is the one listed.
    EXPECT_EQ(d.prompter.calls().back().text,
              u"Step #2 renumbered to #30. Updated the transition/timeout target on: #21"_s);
}

// The soft PLC on a virtual clock, running the routine the sequence gives.
struct Plc {
    // Comes before the engine, so it exists when the engine is built and outlives it. The tests
    // advance this clock themselves and need no real waiting.
    logic::VirtualClock clock;
    logic::LogicEngine engine;
    logic::test::TagStore tags;

    // Generates the routine and reads the tags once, so a Plc has to be built after the last edit.
    // Seconds reach the run through the tags' Initial Values, which means an editor that changed
    // only the step would be caught here.
    Plc(const Dict& sequence, const TagDatabase& db)
    {
        const logic::codegen::GeneratedRoutine routine = logic::codegen::generate_sequence_st(sequence);
        std::vector<std::pair<QString, QString>> bindings;
        for (const auto& [local, tag] : routine.var_bindings.entries())
            bindings.emplace_back(local, tag.as_string());
        // load() answers with its error messages; an empty list means the generated text was
        // accepted.
        EXPECT_EQ(engine.load(List{logic::test::routine(u"Seq"_s, routine.source, true, bindings)}, List()),
                  QStringList{});
        // The tags start from their Initial Values, as a Run does.
        for (const Value& t : db.tags()) {
            const Value iv = t.as_dict().get(u"initial_value");
            // A tag with an empty or non-text Initial Value is left out of the store and does not
            // start as an explicit 0.
            if (iv.is_string() && !iv.as_string().isEmpty())
                tags.values.insert(t.as_dict().get(u"name").as_string(), Value(iv.as_string().toDouble()));
        }
    }
    QString step() const { return logic::test::var(engine, u"Fill_Step"_s); }
    // Scans every 100 ms until the step leaves `from`; the seconds it took.
    double dwell(const QString& from)
    {
        // The clock moves before each scan, so the scan sees the time that has passed. The limit
        // of 1000 scans, 100 seconds, ends the loop for a step that does not leave; its result is
        // then far outside the expected range. A step other than from gives 0 at once.
        double t = 0;
        for (int i = 0; i < 1000 && step() == from; ++i) {
            clock.advance(0.1);
            t += 0.1;
            engine.tick(tags);
        }
        return t;
    }
};

// The three places where times can be edited are used once each, and the run must show them all:
// 10 leaves after 2 s by its Time, 20 after 3 s by its TimeOut, 30 after 1 s by its Time.
TEST(SequenceDesigner, TimesSetInTheEditorsAreTheTimesTheRoutineTakes)
{
    Designer d;
    for (int i = 0; i < 3; ++i)
        d.window->_add_step();  // 10, 20, 30 with their tags
    d.step(10).get(u"transitions").as_list()[0].as_dict().set(u"target_step"_s, Value(20));
    // The tag Never is not in the tag list and nothing sets it to 1, so this condition does not
    // come true and the timeout is the only way out of step 20. Its target, 10, would give away a
    // transition taken by mistake.
    d.step(20).get(u"transitions").as_list()[0].as_dict().set(
        u"terms"_s, Value(List{Dict{{u"tag1"_s, u"Never"_s}, {u"opr"_s, u"="_s}, {u"tag2"_s, u"1"_s}}}));
    d.step(20).get(u"transitions").as_list()[0].as_dict().set(u"target_step"_s, Value(10));
    // No step has this number, so the run stays there and the last check can read it.
    d.step(30).get(u"transitions").as_list()[0].as_dict().set(u"target_step"_s, Value(9999));

    // Step 10: Time through the panel's row.
    d.window->select_step(10);
    d.window->_time_row->spin_time()->setValue(2);
    // Step 20: TimeOut through the timeout popup, jumping to 30.
    d.prompter.answer(widgets::RecordingPrompter::DialogAction([](QDialog* dlg) {
        auto* popup = qobject_cast<TimeoutSettingsDialog*>(dlg);
        popup->spin_timeout()->setValue(3);
        popup->target_spin()->setValue(30);
        return int(QDialog::Accepted);
    }));
    d.window->_open_waypoint_popup(20, u"A"_s);
    // Step 30: Time through the step popup's row.
    d.prompter.answer(widgets::RecordingPrompter::DialogAction([](QDialog* dlg) {
        qobject_cast<StepActionsDialog*>(dlg)->time_row()->spin_time()->setValue(1);
        return int(QDialog::Accepted);
    }));
    d.window->_open_step_actions_popup(d.step(30));
    EXPECT_EQ(d.badge(10), u"Time 2s"_s);
    EXPECT_EQ(d.badge(20), u"TimeOut 3s"_s);
    EXPECT_EQ(d.badge(30), u"Time 1s"_s);

    Plc plc(d.sequence, d.db);
    plc.engine.tick(plc.tags);
    ASSERT_EQ(plc.step(), u"10"_s);
    // Scans are 0.1 s apart, so a step may be seen to leave one scan late; 0.15 allows for that
    // and for the rounding of the summed tenths, but not for two scans.
    EXPECT_NEAR(plc.dwell(u"10"_s), 2.0, 0.15);
    ASSERT_EQ(plc.step(), u"20"_s);
    EXPECT_NEAR(plc.dwell(u"20"_s), 3.0, 0.15);
    ASSERT_EQ(plc.step(), u"30"_s);
    EXPECT_NEAR(plc.dwell(u"30"_s), 1.0, 0.15);
    EXPECT_EQ(plc.step(), u"9999"_s);
}

// Editors stay bound to a step while others are deleted around it. Were they bound to a position
// in the list, the deletions would make them write to a neighbour.
TEST(SequenceDesigner, FiftyStepsEditedThroughOpenEditors)
{
    Designer d;
    for (int i = 0; i < 50; ++i)
        d.window->_add_step();
    ASSERT_EQ(seq::steps_of(Value(d.sequence)).size(), 50);
    EXPECT_TRUE(seq::check_invariants(Value(d.sequence)).isEmpty());
    // Bind the panel and an override row, then pull steps out from under them.
    d.window->select_step(250);
    StepOverrideRow row(seq::new_override(), StepEditorContext{});
    // The list shares the rule with the row, so an edit made in the row can be read from rules[0]
    // without saving first.
    List rules{Value(row.rule())};
    d.sequence.set(u"step_overrides"_s, Value(rules));
    d.window->_act_while_active->add_button()->click();
    // Removes 10, 30 and so on up to 230, twelve steps that all come before 250 in number. The
    // next would be 250 itself, so the limit of 240 keeps the bound step.
    for (std::int64_t n = 10; n <= 240; n += 20)
        d.window->_canvas->delete_step(n);
    // Set by code, the number applies at once, with no Return as for typed digits. The edits that
    // follow go to the same step under its new number.
    d.window->_spin_step_number->setValue(255);
    d.window->_act_while_active->table()->item(0, 0)->setText(u"Pump"_s);
    d.window->_time_row->spin_timeout()->setValue(6);
    d.window->_spin_timeout_next->setValue(490);
    row.dest_spin()->setValue(490);
    const Dict s250 = d.step(255);
    EXPECT_EQ(s250.get(u"while_active").as_list()[0].as_dict().get(u"tag1"), Value(u"Pump"_s));
    EXPECT_EQ(s250.get(u"timeout_secs"), Value(6.0));
    EXPECT_EQ(s250.get(u"timeout_next_step"), Value(490));
    EXPECT_EQ(rules[0].as_dict().get(u"destination_step"), Value(490));
    // The tag still ends in Step250: tags follow the step's name, and the renumbering to 255 did
    // not change it.
    EXPECT_EQ(d.initial(u"Fill_Settings_Time_Max.Step250"_s), Value(u"6.0"_s));
    for (const Value& s : seq::steps_of(Value(d.sequence))) {
        // Compared by identity, not by content: every remaining step except the edited one must
        // have an empty list, so the Pump action has not leaked into another.
        if (!s.as_dict().same_object(s250)) {
            EXPECT_TRUE(s.as_dict().get(u"while_active").as_list().empty());
        }
    }
    EXPECT_TRUE(seq::check_invariants(Value(d.sequence)).isEmpty());
    // The selected step itself deleted: the panel lets go of it.
    EXPECT_EQ(d.window->_lbl_step_header->text(), u"Editing Step #255"_s);
    // Unlike the deletions above, this one hits the step the panel is bound to, so the selection
    // has to be cleared and the fields disabled; otherwise they would go on editing a step that
    // has left the sequence.
    d.window->_canvas->delete_step(255);
    EXPECT_FALSE(d.window->_selected_step);
    EXPECT_FALSE(d.window->_props_widget->isEnabled());
}

// An arrow needs an existing target. Step 10 points at 20, which exists, and on timeout at 30,
// which does not yet, so one arrow and one hint are expected at first.
TEST(SequenceDesigner, ArrowsAndBadgesFollowWhatTheUserSets)
{
    Designer d;
    d.window->button(u"+ Add Step"_s)->click();
    d.window->button(u"+ Add Step"_s)->click();
    d.window->select_step(10);
    d.window->_t1->target_spin()->setValue(20);
    d.window->_time_row->spin_time()->setValue(5);
    d.window->_spin_timeout_next->setValue(30);
    EXPECT_EQ(d.window->_lbl_timeout_next_hint->text(), missing_step_hint_text(30));
    EXPECT_FALSE(d.window->_lbl_timeout_next_hint->isHidden());
    d.window->_t1->term_table()->add_button()->click();
    // The tag goes into column 1 of a condition table but into column 0 of an action table, as
    // below.
    d.window->_t1->term_table()->table()->item(0, 1)->setText(u"Level"_s);
    d.window->_act_on_activate->add_button()->click();
    d.window->_act_on_activate->table()->item(0, 0)->setText(u"Valve"_s);
    const auto arrows = d.arrows();
    EXPECT_EQ(arrows.size(), 1u);
    EXPECT_EQ(arrows[0], (widgets::WaypointKey{10, u"T1"_s}));
    EXPECT_EQ(d.badge(10), u"Time 5s"_s);
    // The timeout arrow appears once its target step exists.
    d.window->button(u"+ Add Step"_s)->click();
    d.window->select_step(10);
    // The field already shows 30, and a spin box reports no change when it is set to the value it
    // has. Going through -1 makes the second call a real change.
    d.window->_spin_timeout_next->setValue(-1);
    d.window->_spin_timeout_next->setValue(30);
    EXPECT_EQ(d.arrows().size(), 2u);
    EXPECT_TRUE(d.window->_lbl_timeout_next_hint->isHidden());
    // A T2 popup on a step with one slot pads it and edits the new one.
    d.step(30).set(u"transitions"_s, Value(List{Dict{{u"terms"_s, List()}, {u"target_step"_s, Value()}}}));
    d.prompter.answer(widgets::RecordingPrompter::DialogAction([](QDialog* dlg) {
        EXPECT_EQ(dlg->windowTitle(), u"Transition 2 (\"T2\") \u2014 Transition Settings"_s);
        qobject_cast<TransitionSettingsDialog*>(dlg)->target_spin()->setValue(10);
        return int(QDialog::Accepted);
    }));
    d.window->_open_waypoint_popup(30, u"T2"_s);
    EXPECT_EQ(d.step(30).get(u"transitions").as_list()[1].as_dict().get(u"target_step"), Value(10));
    // The three are 10 to 20 by T1, 10 to 30 by timeout and, from the popup, 30 to 10 by T2.
    EXPECT_EQ(d.arrows().size(), 3u);
    // The generated routine sees the condition and the action as typed.
    const QString source = logic::codegen::generate_sequence_st(d.sequence).source;
    EXPECT_TRUE(source.contains(u"Level"_s)) << source.toStdString();
    EXPECT_TRUE(source.contains(u"Valve"_s));
}

}  // namespace
}  // namespace hmi
