// The step editors on records inside a sequence: binding writes only the
// padding the editors need, each edit lands in the record with exactly one
// `changed`, and the tag callables are those of a real tag list.

#include "features/sequence/ui/step_editors.h"

#include "core/json.h"
#include "features/diagnosis/ui/diagnosis_style.h"
#include "dialogs/prompter.h"
#include "project/tag_database.h"
#include "widgets/st/raw_st_editor.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace hmi {
namespace {

using namespace Qt::Literals::StringLiterals;

// One string comparison then covers a whole record with its nested lists, including keys that
// should not have been added.
QString json(const Value& v)
{
    return json_dump_string(v);
}

// The join key is left out when no join is given, because a first row has none and the JSON
// comparison would notice an extra key.
Dict term(const QString& tag1, const QString& opr, const QString& tag2, const QString& join = QString())
{
    Dict d{{u"tag1"_s, tag1}, {u"opr"_s, opr}, {u"tag2"_s, tag2}, {u"raw_st"_s, u""_s}};
    if (!join.isEmpty())
        d.set(u"join"_s, Value(join));
    return d;
}

// A tag list and prompter for the editors under test. The context refers to both through `this`
// and a pointer, so a Tags object must outlive each editor built from it.
struct Tags {
    TagDatabase db;
    widgets::RecordingPrompter prompter;

    StepEditorContext context()
    {
        StepEditorContext c;
        c.tag_source = std::function<List()>([this] { return db.tags(); });
        c.add_tags = [this](const List& e) { return db.add_tags(e); };
        c.rename_tags = [this](const RenameMap& m) { return db.rename_tags(m); };
        c.set_tag_initial_value = [this](const QString& n, const Value& v) { return db.set_initial_value(n, v); };
        c.name_prefix_source = [] { return u"Fill."_s; };
        // Only 10 and 20 count as existing steps. A target such as 30 or 40 is still written to
        // the record; it merely gets a hint.
        c.valid_steps_source = [] { return QSet<std::int64_t>{10, 20}; };
        c.prompter = &prompter;
        return c;
    }
    // Returns a null value when no tag has that name.
    Value initial(const QString& name) const
    {
        for (const Value& t : db.tags())
            if (t.as_dict().get(u"name") == Value(name))
                return t.as_dict().get(u"initial_value");
        return Value();
    }
};

// One editor: the record it is bound to, how it is built and bound, the
// padding binding may add, one edit and what that edit writes.
struct EditorCase {
    const char* name;
    // A factory rather than a stored record, since records are shared handles and an edit would
    // otherwise reach the table of cases.
    std::function<Dict()> record;
    // The record is passed by value, but the copy refers to the same object, so the test sees what
    // the editor writes.
    std::function<QObject*(Dict rec, Tags& tags)> bind;
    std::function<void(Dict& expected)> padding;
    std::function<void(QObject* editor)> edit;
    std::function<void(Dict& expected)> edited;
};

// Passes the widget on without a parent; the caller takes ownership.
QObject* keep(QWidget* w)
{
    w->show();
    return w;
}

// Accepts the editor itself or else its first matching descendant, so a case can reach a spin box
// inside a popup. Gives null if there is neither.
template <class T>
T* find(QObject* editor)
{
    if (auto* self = qobject_cast<T*>(editor))
        return self;
    return editor->findChild<T*>();
}

TEST(StepEditors, BindingPadsOnlyAndEachEditEmitsOnce)
{
    // Each case covers a different way of writing: a cell, a new row, a number or a text. In the
    // transition popup, -1 in the target box is stored as a null target, not as a number.
    const std::vector<EditorCase> cases = {
        {"condition table",
         [] {
             // Stored spellings the combos do not offer as such: a lower-case "or", an unknown
             // "XOR" and the operator "==". They are displayed as OR, AND and "<", yet the record
             // must keep them through binding and through the edit of another cell.
             return Dict{{u"terms"_s, List{term(u"A"_s, u"="_s, u"1"_s), term(u"B"_s, u"=="_s, u"2"_s, u"or"_s),
                                            term(u"C"_s, u">"_s, u"3"_s, u"XOR"_s)}}};
         },
         [](Dict rec, Tags& t) { return keep(new TermRowTable(rec.get(u"terms").as_list(), u"condition"_s, t.context())); },
         [](Dict&) {},
         [](QObject* e) {
             auto* table = qobject_cast<TermRowTable*>(e);
             // Shown as the combos can, never written by showing.
             EXPECT_EQ(qobject_cast<QComboBox*>(table->table()->cellWidget(1, 0))->currentText(), u"OR"_s);
             EXPECT_EQ(qobject_cast<QComboBox*>(table->table()->cellWidget(2, 0))->currentText(), u"AND"_s);
             EXPECT_EQ(qobject_cast<QComboBox*>(table->table()->cellWidget(1, 2))->currentText(), u"<"_s);
             // The first row has nothing before it to join with.
             EXPECT_FALSE(qobject_cast<QComboBox*>(table->table()->cellWidget(0, 0))->isEnabled());
             // Only tag2 of the second row may change. The column is looked up by its heading,
             // because its index differs between condition and action tables.
             table->table()->item(1, table->column_of(u"TAG_2"_s))->setText(u"Level"_s);
         },
         [](Dict& x) { x.get(u"terms").as_list()[1].as_dict().set(u"tag2"_s, Value(u"Level"_s)); }},
        {"action table add row",
         [] { return Dict{{u"rows"_s, List()}}; },
         [](Dict rec, Tags& t) { return keep(new TermRowTable(rec.get(u"rows").as_list(), u"action"_s, t.context())); },
         [](Dict&) {},
         [](QObject* e) { qobject_cast<TermRowTable*>(e)->add_button()->click(); },
         [](Dict& x) { x.get(u"rows").as_list().append(Value(term(u""_s, u"="_s, u""_s))); }},
        {"time row",
         [] { return Dict{{u"step_number"_s, 10}}; },
         [](Dict rec, Tags& t) {
             // Built unbound and given its record afterwards; set_step must not write a default
             // time into it.
             auto* row = new TimeTimeoutRow(t.context());
             row->set_step(rec);
             return keep(row);
         },
         [](Dict&) {},
         [](QObject* e) { qobject_cast<TimeTimeoutRow*>(e)->spin_time()->setValue(5); },
         [](Dict& x) { x.set(u"time_secs"_s, Value(5.0)); }},
        {"transition group",
         [] { return Dict{{u"target_step"_s, Value()}}; },
         [](Dict rec, Tags& t) {
             // The record has a target but no terms, so binding adds an empty list of terms and
             // nothing else.
             auto* g = new TransitionGroup(u"Transition 1 (\"T1\")"_s, t.context());
             g->set_transition(rec);
             return keep(g);
         },
         [](Dict& x) { x.set(u"terms"_s, Value(List())); },
         [](QObject* e) { qobject_cast<TransitionGroup*>(e)->target_spin()->setValue(30); },
         [](Dict& x) { x.set(u"target_step"_s, Value(30)); }},
        {"transition group on a stored {}",
         [] { return Dict(); },
         [](Dict rec, Tags& t) {
             // An empty record is still the one being edited: the terms must be added to this very
             // object, not to a replacement. The target key appears only once the target is
             // edited.
             auto* g = new TransitionGroup(u"Transition 1 (\"T1\")"_s, t.context());
             g->set_transition(rec);
             return keep(g);
         },
         [](Dict& x) { x.set(u"terms"_s, Value(List())); },
         [](QObject* e) { qobject_cast<TransitionGroup*>(e)->target_spin()->setValue(20); },
         [](Dict& x) { x.set(u"target_step"_s, Value(20)); }},
        {"transition popup",
         [] { return Dict{{u"terms"_s, List()}, {u"target_step"_s, 20}}; },
         [](Dict rec, Tags& t) { return keep(new TransitionSettingsDialog(rec, u"Transition 2 (\"T2\")"_s, t.context())); },
         [](Dict&) {},
         [](QObject* e) { find<StepTargetSpinBox>(e)->setValue(-1); },
         [](Dict& x) { x.set(u"target_step"_s, Value()); }},
        {"step popup",
         [] { return Dict{{u"step_number"_s, 10}, {u"name"_s, u"Open"_s}}; },
         [](Dict rec, Tags& t) { return keep(new StepActionsDialog(rec, t.context())); },
         [](Dict& x) {
             // The three action lists are the only padding. The description is absent until
             // something is typed into it.
             x.set(u"on_activate"_s, Value(List()));
             x.set(u"while_active"_s, Value(List()));
             x.set(u"on_deactivate"_s, Value(List()));
         },
         [](QObject* e) { qobject_cast<StepActionsDialog*>(e)->desc_edit()->setText(u"Fills"_s); },
         [](Dict& x) { x.set(u"description"_s, Value(u"Fills"_s)); }},
        {"timeout popup",
         [] { return Dict{{u"step_number"_s, 10}, {u"timeout_secs"_s, 3}}; },
         [](Dict rec, Tags& t) { return keep(new TimeoutSettingsDialog(rec, t.context())); },
         [](Dict&) {},
         [](QObject* e) { find<StepTargetSpinBox>(e)->setValue(40); },
         [](Dict& x) { x.set(u"timeout_next_step"_s, Value(40)); }},
        {"override row",
         [] { return Dict{{u"trigger"_s, List()}, {u"destination_step"_s, 0}, {u"mode"_s, u"continuous"_s}}; },
         [](Dict rec, Tags& t) { return keep(new StepOverrideRow(rec, t.context())); },
         [](Dict&) {},
         [](QObject* e) {
             // Zero is a real destination and appears as "Step 0"; a rule without one reads "(no
             // destination set)". The title follows the spin box at once.
             auto* row = qobject_cast<StepOverrideRow*>(e);
             EXPECT_EQ(row->title(), u"Override \u2192 Step 0  [Continuous]"_s);
             row->dest_spin()->setValue(40);
             EXPECT_EQ(row->title(), u"Override \u2192 Step 40  [Continuous]"_s);
         },
         [](Dict& x) { x.set(u"destination_step"_s, Value(40)); }},
    };
    for (const EditorCase& c : cases) {
        SCOPED_TRACE(c.name);
        Tags tags;
        Dict rec = c.record();
        // `rec` is shared with the editor, so the expectation needs a deep copy of its own, to
        // which the same padding and edit are then applied by hand.
        Dict expected = rec.deep_copy();
        // Declared after the tags, so the editor goes first and its callbacks never see a
        // destroyed tag list.
        std::unique_ptr<QObject> editor(c.bind(rec, tags));
        c.padding(expected);
        EXPECT_EQ(json(Value(rec)), json(Value(expected)));
        // The signal is named as a string because the cases have different classes and only
        // QObject in common. Starting the spy after binding makes it count the edit alone.
        QSignalSpy spy(editor.get(), SIGNAL(changed()));
        c.edit(editor.get());
        c.edited(expected);
        EXPECT_EQ(json(Value(rec)), json(Value(expected)));
        EXPECT_EQ(spy.count(), 1);
    }
}

TEST(TermRowTable, RowsJoinsPasteAndRebinding)
{
    Tags tags;
    List rows;
    TermRowTable table(rows, u"condition"_s, tags.context());
    table.add_button()->click();
    table.add_button()->click();
    // The add button gives a join to the second row but not to the first, which has no
    // predecessor.
    EXPECT_FALSE(rows[0].as_dict().contains(u"join"));
    EXPECT_EQ(rows[1].as_dict().get(u"join"), Value(u"AND"_s));
    EXPECT_EQ(table.table()->horizontalHeaderItem(0)->text(), u"JOIN"_s);

    // Paste: the clipboard's first line into the current cell.
    QApplication::clipboard()->setText(u"Line_1\nLine_2\nLine_3"_s);
    // Column 1 of a condition table is the first tag; column 0 is the join.
    table.table()->setCurrentCell(1, 1);
    QSignalSpy spy(&table, &TermRowTable::changed);
    QTest::keySequence(table.table(), QKeySequence::Paste);
    EXPECT_EQ(rows[1].as_dict().get(u"tag1"), Value(u"Line_1"_s));
    EXPECT_EQ(spy.count(), 1);
    // A JOIN cell holds a combo: the key changes nothing.
    table.table()->setCurrentCell(1, 0);
    QTest::keySequence(table.table(), QKeySequence::Paste);
    EXPECT_EQ(spy.count(), 1);

    // A raw text disables OPR; blanks typed into the cell enable it again.
    table.table()->item(0, 4)->setText(u"A > B"_s);
    EXPECT_FALSE(table.table()->cellWidget(0, 2)->isEnabled());
    table.table()->item(0, 4)->setText(u"  "_s);
    EXPECT_TRUE(table.table()->cellWidget(0, 2)->isEnabled());

    // Deleting the first row leaves the second's join in its record.
    table.table()->setCurrentCell(0, 1);
    table.delete_button()->click();
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0].as_dict().get(u"join"), Value(u"AND"_s));

    // Rebinding sends edits to the new list only.
    List other{Value(term(u"X"_s, u"="_s, u"1"_s))};
    // Assigning points the table at another list and does not copy into the old one: the old row
    // still holds "Line_1" at the end. refresh() then rebuilds the cells from the new list.
    table.rows = other;
    table.refresh();
    table.table()->item(0, 1)->setText(u"Y"_s);
    EXPECT_EQ(other[0].as_dict().get(u"tag1"), Value(u"Y"_s));
    EXPECT_EQ(rows[0].as_dict().get(u"tag1"), Value(u"Line_1"_s));
}

TEST(TermRowTable, RawEditorAndPickerWriteTheRow)
{
    Tags tags;
    tags.db.add_tags(List{Dict{{u"name"_s, u"Level"_s}}, Dict{{u"name"_s, u"Valve"_s}}});
    List rows{Value(term(u"Level"_s, u"="_s, u"1"_s))};
    // An action table has no join column, so everything moves one to the left: the operator is
    // column 1, the second tag 2 and the raw text 3.
    TermRowTable table(rows, u"action"_s, tags.context());
    QSignalSpy spy(&table, &TermRowTable::changed);
    // The queued answer is a function that receives the dialog, acts as the user in it and returns
    // its result code. It must be queued before the double click that opens the dialog.
    tags.prompter.answer(widgets::RecordingPrompter::DialogAction([](QDialog* d) {
        auto* raw = qobject_cast<widgets::RawStEditDialog*>(d);
        EXPECT_EQ(d->windowTitle(), u"Edit Raw ST"_s);
        raw->editor()->setPlainText(u"Valve := TRUE;\nLevel := 2;  \n"_s);
        return int(QDialog::Accepted);
    }));
    table._on_cell_double_clicked(0, 3);
    // The text is stored exactly as typed, with its line breaks and trailing blanks.
    EXPECT_EQ(rows[0].as_dict().get(u"raw_st"), Value(u"Valve := TRUE;\nLevel := 2;  \n"_s));
    EXPECT_FALSE(table.table()->cellWidget(0, 1)->isEnabled());
    EXPECT_EQ(spy.count(), 1);

    // Double-clicking a tag cell opens the tag browser instead. Rejecting it must neither write
    // nor signal, so the count stays at one.
    tags.prompter.answer(widgets::RecordingPrompter::DialogAction([](QDialog* d) {
        auto* picker = qobject_cast<widgets::TagBrowserDialog*>(d);
        EXPECT_NE(picker, nullptr);
        return int(QDialog::Rejected);
    }));
    table._on_cell_double_clicked(0, 2);
    EXPECT_EQ(spy.count(), 1);
}

TEST(TimeTimeoutRow, ReadBackWriteThroughAndTypedNames)
{
    Tags tags;
    // The tags cover a usable number, a value that parses as a number but is not finite, and two
    // names of which one begins with the other.
    tags.db.add_tags(List{Dict{{u"name"_s, u"T.Dwell"_s}, {u"initial_value"_s, u"12.5"_s}},
                          Dict{{u"name"_s, u"T.Bad"_s}, {u"initial_value"_s, u"nan"_s}},
                          Dict{{u"name"_s, u"T.Step10"_s}, {u"initial_value"_s, u"7"_s}},
                          Dict{{u"name"_s, u"T.Step100"_s}, {u"initial_value"_s, u"1"_s}}});
    TimeTimeoutRow row(tags.context());
    QSignalSpy spy(&row, &TimeTimeoutRow::changed);
    row.spin_time()->setValue(4);  // unbound: nothing
    EXPECT_EQ(spy.count(), 0);

    Dict step{{u"time_secs"_s, 3}, {u"time_tag"_s, u"T.Dwell"_s}, {u"timeout_secs"_s, 2}, {u"timeout_tag"_s, u"T.Bad"_s}};
    // Binding reads from the tag into the step: the 12.5 held by T.Dwell replaces the stored 3.
    // This is no user edit, so nothing is signalled.
    row.set_step(step);
    EXPECT_EQ(step.get(u"time_secs"), Value(12.5));
    // A non-finite Initial Value never reaches the step.
    EXPECT_EQ(step.get(u"timeout_secs"), Value(2));
    EXPECT_EQ(spy.count(), 0);

    // An edit goes the other way, from the spin box to the tag, where it is stored as text with a
    // decimal point: 5 becomes "5.0".
    row.spin_time()->setValue(5);
    EXPECT_EQ(tags.initial(u"T.Dwell"_s), Value(u"5.0"_s));
    EXPECT_EQ(spy.count(), 1);

    // Typing T.Step100 letter by letter passes T.Step10, which keeps its value.
    row.timeout_tag_edit()->clear();
    spy.clear();
    row.timeout_tag_edit()->setFocus();
    QTest::keyClicks(row.timeout_tag_edit(), u"T.Step100"_s);
    EXPECT_EQ(tags.initial(u"T.Step10"_s), Value(u"7"_s));
    EXPECT_EQ(step.get(u"timeout_tag"), Value(u"T.Step100"_s));
    // "T.Step100" has nine characters, and each keystroke writes the tag name and signals once.
    EXPECT_EQ(spy.count(), 9);
    // Only finishing the edit sends the value to the tag. The step's 2 seconds replace the tag's
    // "1" as "2.0", the reverse of what binding does.
    QTest::keyClick(row.timeout_tag_edit(), Qt::Key_Return);
    EXPECT_EQ(tags.initial(u"T.Step100"_s), Value(u"2.0"_s));

    row.timeout_clear()->click();
    // Clearing stores an empty name instead of removing the key, and leaves the button nothing
    // more to clear.
    EXPECT_EQ(step.get(u"timeout_tag"), Value(u""_s));
    EXPECT_FALSE(row.timeout_clear()->isEnabled());
}

TEST(StepPopups, TimeoutSecondsReachTheTagAndNameEditsRenameOnFinish)
{
    Tags tags;
    tags.db.add_tags(List{Dict{{u"name"_s, u"Fill_Settings_Time.Open"_s}},
                          Dict{{u"name"_s, u"Fill_Settings_Time_Max.Open"_s}, {u"initial_value"_s, u"1"_s}}});
    Dict step{{u"step_number"_s, 10}, {u"name"_s, u"Open"_s}, {u"time_tag"_s, u"Fill_Settings_Time.Open"_s},
              {u"timeout_tag"_s, u"Fill_Settings_Time_Max.Open"_s}};
    {
        // The scope destroys the first popup before the second one opens on the same step.
        TimeoutSettingsDialog popup(step, tags.context());
        EXPECT_EQ(popup.windowTitle(), u"Step #10 \u2014 Timeout (\"A\") Settings"_s);
        popup.spin_timeout()->setValue(8);
        EXPECT_EQ(tags.initial(u"Fill_Settings_Time_Max.Open"_s), Value(u"8.0"_s));
        // Step 33 is not among the valid steps 10 and 20, so the hint for a missing step appears.
        popup.target_spin()->setValue(33);
        EXPECT_EQ(popup.target_hint()->text(), missing_step_hint_text(33));
    }
    StepActionsDialog popup(step, tags.context());
    EXPECT_EQ(popup.windowTitle(), u"Step #10 \u2014 Action Settings"_s);
    popup.show();
    QSignalSpy spy(&popup, &StepActionsDialog::changed);
    popup.name_edit()->setFocus();
    // With the old name selected, the first letter replaces it; otherwise the typed text would be
    // added to "Open".
    popup.name_edit()->selectAll();
    QTest::keyClicks(popup.name_edit(), u"Close"_s);
    // Per keystroke only the name: the tags follow when editing finishes.
    EXPECT_EQ(step.get(u"name"), Value(u"Close"_s));
    EXPECT_EQ(step.get(u"time_tag"), Value(u"Fill_Settings_Time.Open"_s));
    // Five letters, five signals. Renaming tags at each of them would run through names such as
    // "C" and "Cl".
    EXPECT_EQ(spy.count(), 5);
    // Finishing renames both tags in one go, changing the part after the dot, updates the step and
    // the time row, and adds a single signal to the five.
    QTest::keyClick(popup.name_edit(), Qt::Key_Return);
    EXPECT_EQ(step.get(u"time_tag"), Value(u"Fill_Settings_Time.Close"_s));
    EXPECT_EQ(step.get(u"timeout_tag"), Value(u"Fill_Settings_Time_Max.Close"_s));
    EXPECT_EQ(popup.time_row()->time_tag_edit()->text(), u"Fill_Settings_Time.Close"_s);
    EXPECT_EQ(spy.count(), 6);
}

// The editors' look lives beside the ST editors': a unit that includes the
// diagnosis windows' look as well still builds, and both look alike.
TEST(StepEditors, WearTheStEditorsLook)
{
    Tags tags;
    Dict sequence{{u"name"_s, u"Fill"_s}};
    StepOverrideDialog dialog(sequence, tags.context());
    EXPECT_EQ(dialog.styleSheet(), hmi::panel_style());
}

TEST(StepOverrideDialog, AddsAndDeletesByIdentity)
{
    Tags tags;
    Dict sequence{{u"name"_s, u"Fill"_s}};
    StepOverrideDialog dialog(sequence, tags.context());
    // Opening the dialog already pads the sequence with an empty rule list.
    EXPECT_EQ(json(sequence.get(u"step_overrides")), u"[]"_s);
    dialog.add_button()->click();
    dialog.add_button()->click();
    List rules = sequence.get(u"step_overrides").as_list();
    ASSERT_EQ(rules.size(), 2);
    // Keeps a handle on the first rule. Two new rules have equal contents, so only the object's
    // identity can show which of them was kept.
    const Dict first = rules[0].as_dict();
    QList<StepOverrideRow*> rows = dialog.rows();
    EXPECT_EQ(rows[0]->title(), u"Override \u2192 (no destination set)  [One Time]"_s);
    QSignalSpy spy(&dialog, &StepOverrideDialog::changed);
    // The second of two equal rules goes, not the first equal one.
    rows[1]->delete_button()->click();
    ASSERT_EQ(rules.size(), 1);
    EXPECT_TRUE(rules[0].as_dict().same_object(first));
    EXPECT_EQ(dialog.rows().size(), 1);
    // This row pointer dates from before the deletion, so the dialog has to leave the remaining
    // row widget in place rather than rebuild the list.
    rows[0]->mode_combo()->setCurrentIndex(1);
    EXPECT_EQ(first.get(u"mode"), Value(u"continuous"_s));
    // One signal for the deletion and one for the mode; the spy started after the two additions.
    EXPECT_EQ(spy.count(), 2);
}

}  // namespace
}  // namespace hmi
