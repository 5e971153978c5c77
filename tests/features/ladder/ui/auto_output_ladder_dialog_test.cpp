// The Auto-Generate Output Program form offscreen through the prompter
// (autofill, row edits with their interlocks, the row clipboard, program
// selection and duplicates), the ladder manager's hosting of it (the finish
// matrix), and the whole road from the main window's command to an output
// that follows Auto and Man in Run mode.
#include "features/ladder/ui/auto_output_ladder_dialog.h"
#include "features/ladder/ui/auto_output_run.h"
#include "features/ladder/ui/ladder_designer_dialog.h"
#include "features/ladder/ui/ladder_manager_dialog.h"

#include "core/json.h"
#include "core/record.h"
#include "dialogs/prompter.h"
#include "runtime/project_session.h"
#include "shell/window_fixture.h"
#include "support/dialog_answer.h"
#include "support/test_support.h"
#include "widgets/ladder/condition_fields.h"
#include "widgets/ladder/ladder_canvas.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableWidget>

#include <gtest/gtest.h>

namespace hmi::test {
namespace {

using namespace Qt::Literals::StringLiterals;
using widgets::PromptKind;
using widgets::RecordingPrompter;

// Expected JSON goes through parse and then dump as well, so line breaks and indentation in a
// test's literal play no part in the comparison.
QString dump(const Value& v) { return json_dump_string(v, -1); }
Value parse(const char* json) { return json_parse(QByteArray(json)); }

List named_tags(const QStringList& names)
{
    List l;
    for (const QString& n : names)
        l.append(Value(Dict{{u"name"_s, Value(n)}, {u"data_type"_s, Value(u"BOOL"_s)}}));
    return l;
}

// The picker's answer: the named tag chosen.
RecordingPrompter::DialogAction pick(const QString& name)
{
    // Finds the row by the name kept in its user role, not by the text shown. If no row matches,
    // the current one stays as it was and the dialog is confirmed all the same.
    return on_dialog<widgets::TagBrowserDialog>([name](widgets::TagBrowserDialog& b) {
        QAbstractItemModel* model = b.view()->model();
        for (int r = 0; r < model->rowCount(); ++r) {
            if (model->index(r, 0).data(Qt::UserRole).toString() == name)
                b.view()->setCurrentIndex(model->index(r, 0));
        }
        b.confirm_button()->click();
    });
}

// Renders each row as output, MAN_CMD and check state, for example "OUTPUTS.A|MAN_CMD.A|on". It
// relies on an item being present in each of the first three columns.
QStringList rows_of(const AutoOutputLadderDialog& d)
{
    QStringList rows;
    QTableWidget* t = d.table();
    for (int r = 0; r < t->rowCount(); ++r) {
        rows << t->item(r, 0)->text() + u'|' + t->item(r, 1)->text() + u'|' +
                    (t->item(r, 2)->checkState() == Qt::Checked ? u"on"_s : u"off"_s);
    }
    return rows;
}

// The tags of each row's interlocks, "-" for none.
QStringList extras_of(const AutoOutputLadderDialog& d)
{
    QStringList out;
    for (const auto& list : d.row_extras()) {
        QStringList tags;
        for (const auto& e : list)
            tags << e.position + u':' + e.join + u':' + str(e.node, u"tag") + str(e.node, u"text");
        out << (tags.isEmpty() ? u"-"_s : tags.join(u','));
    }
    return out;
}

// The current cell is set before the rows are selected, since setting it can change the selection.
// With an empty row list this simply makes another row current.
void select_cells(QTableWidget* t, std::initializer_list<int> rows, int current)
{
    t->clearSelection();
    t->setCurrentCell(current, 0);
    for (int r : rows)
        t->item(r, 1)->setSelected(true);
}

// Gives null for a cell without a combo box, which is how the tests recognise the Raw ST rows.
QComboBox* combo(QTableWidget* t, int r, int c) { return qobject_cast<QComboBox*>(t->cellWidget(r, c)); }

// A stored program whose row i has one interlock on tag Ii.
Dict program(const QString& name, int rows)
{
    List out;
    for (int i = 0; i < rows; ++i) {
        out.append(Value(Dict{
            {u"output"_s, Value(u"OUTPUTS.O%1"_s.arg(i))},
            {u"man_cmd"_s, Value(u"MAN_CMD.O%1"_s.arg(i))},
            {u"man_cmd_enabled"_s, Value(i != 1)},
            {u"extras"_s, Value(List{Value(List{Value(u"auto"_s), Value(u"AND"_s),
                                                 Value(Dict{{u"type"_s, Value(u"contact"_s)},
                                                            {u"op"_s, Value(u"XIC"_s)},
                                                            {u"tag"_s, Value(u"I%1"_s.arg(i))}})})})}}));
    }
    return Dict{{u"name"_s, Value(name)},
                {u"system_tags"_s, Value(Dict{{u"comm1"_s, Value(u"Comm_OK"_s)}, {u"auto_mode"_s, Value(u"Auto"_s)},
                                             {u"man_mode"_s, Value(u"Man"_s)}})},
                {u"rows"_s, Value(out)}};
}

// Opens the form over lists owned by the fixture. Tags are read through a callback, so a test can
// change tags_ while a form is open; routines and the row clipboard are shared with the form, so
// each side sees what the other changes.
class AutoOutputForm : public ::testing::Test {
protected:
    std::unique_ptr<AutoOutputLadderDialog> open(std::optional<Dict> existing = std::nullopt)
    {
        auto d = std::make_unique<AutoOutputLadderDialog>(
            widgets::TagSource(std::function<List()>([this] { return tags_; })), widgets::AddTagsFn(), udts_,
            List(), List(), ladders_, existing, prompter_, clipboard_);
        // Every form opened through here is checked at once, before a test touches it; check()
        // repeats this after edits.
        EXPECT_TRUE(d->check_invariants().isEmpty()) << d->check_invariants().join(u"; "_s).toStdString();
        return d;
    }
    Dict add_routine(std::int64_t id, const QString& name, const Dict& source)
    {
        Dict r{{u"ladder_id"_s, Value(id)}, {u"name"_s, Value(name)}, {u"rungs"_s, Value(List())}};
        // Without a source the key is left out altogether, which is what marks a routine as drawn
        // by hand: its name counts as used, but the form does not list it.
        if (!source.empty())
            r.set(u"auto_output_source"_s, Value(source));
        ladders_.append(Value(r));
        return r;
    }
    void check(const AutoOutputLadderDialog& d)
    {
        EXPECT_TRUE(d.check_invariants().isEmpty()) << d.check_invariants().join(u"; "_s).toStdString();
    }

    RecordingPrompter prompter_;
    List tags_;
    List udts_;
    List ladders_;
    List clipboard_;
};

TEST_F(AutoOutputForm, AutofillsFromTheTagGroupThenTheDataTypeAndNamesAFreeDefault)
{
    add_routine(1, u"Auto_Output_Program"_s, Dict());  // hand-drawn: still a used name
    add_routine(2, u"Auto_Output_Program_3"_s, Dict());
    // Two devices have an OUTPUTS group. The rows are filled from Soft_PLC alone, so the output of
    // Dev2 must not appear among them.
    tags_ = named_tags({u"Soft_PLC:OUTPUTS.Valve_A"_s, u"Soft_PLC:OUTPUTS.Valve_B"_s, u"Dev2:OUTPUTS.C"_s});
    udts_ = List{Value(Dict{{u"source"_s, Value(u"TYPE OUTPUTS : STRUCT Broken"_s)}}),
                 Value(Dict{{u"source"_s, Value(u"TYPE OUTPUTS : STRUCT A : BOOL; B : BOOL; END_STRUCT END_TYPE"_s)}})};
    auto d = open();
    EXPECT_EQ(d->windowTitle(), u"Auto-Generate Output Program"_s);
    EXPECT_EQ(d->existing_combo()->count(), 1);
    EXPECT_EQ(d->existing_combo()->itemText(0), u"-- New Output Program --"_s);
    EXPECT_FALSE(d->duplicate_button()->isEnabled());
    EXPECT_FALSE(d->paste_rows_button()->isEnabled());
    // The plain name and the one ending in 3 are taken, so the first free suffix is 2.
    EXPECT_EQ(d->name_edit()->text(), u"Auto_Output_Program_2"_s);
    // The command tag is the output with OUTPUTS replaced by MAN_CMD; the device prefix in front
    // of it stays.
    EXPECT_EQ(rows_of(*d), (QStringList{u"Soft_PLC:OUTPUTS.Valve_A|Soft_PLC:MAN_CMD.Valve_A|on"_s,
                                        u"Soft_PLC:OUTPUTS.Valve_B|Soft_PLC:MAN_CMD.Valve_B|on"_s}));
    EXPECT_EQ(d->outputs_status()->text(),
              u"\u2714  2 member(s) auto-filled from existing \"Soft_PLC:OUTPUTS.*\" project tags."_s);
    // Filling the rows makes the first one current, and that enables the interlock editor below.
    EXPECT_EQ(d->current_output_row(), 0);
    EXPECT_TRUE(d->extra_table()->isEnabled());
    EXPECT_EQ(d->extra_target_label()->text(), u"Editing interlocks for: Soft_PLC:OUTPUTS.Valve_A"_s);

    // No tag group: the data type, the broken source skipped.
    tags_.clear();
    d->button(u"\u21bb Reload from OUTPUTS UDT"_s)->click();
    EXPECT_EQ(rows_of(*d), (QStringList{u"OUTPUTS.A|MAN_CMD.A|on"_s, u"OUTPUTS.B|MAN_CMD.B|on"_s}));
    EXPECT_EQ(d->outputs_status()->text(),
              u"\u2714  2 member(s) auto-filled from the OUTPUTS UDT (Logic Editor Data Types)."_s);
    check(*d);

    // Neither: only the status line; the rows stay with their interlocks.
    udts_.clear();
    // The interlock goes to row 0, the current one, and has not left the editor when the autofill
    // runs. A fill that finds nothing must keep it.
    d->_add_extra_row();
    d->extra_table()->item(0, 3)->setText(u"EStop"_s);
    d->_autofill_from_outputs_udt();
    EXPECT_EQ(rows_of(*d).size(), 2);
    EXPECT_EQ(extras_of(*d), (QStringList{u"common:AND:EStop"_s, u"-"_s}));
    EXPECT_EQ(d->outputs_status()->text(),
              u"No \"OUTPUTS\" tags or UDT found in this project \u2014 add rows manually with + Add Output Row, or "
              "double-click a cell to browse tags."_s);
}

// Routines sharing a name are listed apart; the form opens on the very
// routine whose record it was given.
TEST_F(AutoOutputForm, OpensOnTheRoutineThatOwnsTheRecord)
{
    add_routine(1, u"Same"_s, program(u"Same"_s, 1));
    add_routine(2, u"Same"_s, program(u"Same"_s, 2));
    add_routine(3, u"Empty"_s, Dict());
    // Gives the third routine a source that is present but empty. It is left out of the list too:
    // the three entries are the new program and the two named Same.
    Dict(ladders_.at(2).as_dict()).set(u"auto_output_source"_s, Value(Dict()));
    auto d = open(dict_of(ladders_.at(1), u"auto_output_source"));
    EXPECT_EQ(d->existing_combo()->count(), 3);
    // Entry 0 is the new program, so the second routine named Same stands at 2. Neither its name
    // nor equal content could tell the form which one to open; the identity of the record does.
    EXPECT_EQ(d->existing_combo()->currentIndex(), 2);
    EXPECT_EQ(rows_of(*d).size(), 2);
    // An equal copy is not that record: the form stays on a new program.
    auto copy = open(dict_of(ladders_.at(1), u"auto_output_source").deep_copy());
    EXPECT_EQ(copy->existing_combo()->currentIndex(), 0);
    EXPECT_FALSE(copy->duplicate_button()->isEnabled());
    // The rows are still loaded from the copied record; it just does not select a routine as the
    // target.
    EXPECT_EQ(rows_of(*copy).size(), 2);
}

TEST_F(AutoOutputForm, DeletingRowsKeepsEachRowsOwnInterlocks)
{
    const Dict six = program(u"Six"_s, 6);
    add_routine(1, u"Six"_s, six);
    auto d = open(dict_of(ladders_.at(0), u"auto_output_source"));
    ASSERT_EQ(rows_of(*d).size(), 6);
    // Row 4 current with an edit not yet elsewhere than in its editor.
    select_cells(d->table(), {}, 4);
    EXPECT_EQ(d->current_output_row(), 4);
    d->_add_extra_row();
    d->extra_table()->item(1, 3)->setText(u"X4"_s);
    select_cells(d->table(), {0, 2, 4}, 4);
    EXPECT_EQ(d->current_output_row(), 4);
    d->button(u"Delete Row"_s)->click();
    check(*d);
    // The current row was among those deleted. None takes its place, so the interlock editor is
    // disabled rather than showing another row's interlocks.
    EXPECT_EQ(d->current_output_row(), -1);
    EXPECT_FALSE(d->extra_table()->isEnabled());
    EXPECT_EQ(rows_of(*d), (QStringList{u"OUTPUTS.O1|MAN_CMD.O1|off"_s, u"OUTPUTS.O3|MAN_CMD.O3|on"_s,
                                        u"OUTPUTS.O5|MAN_CMD.O5|on"_s}));
    // Rows 0, 2 and 4 are gone, and the rest keep the interlocks they had. Interlocks matched by
    // their new position would read I0, I1 and I2 instead.
    EXPECT_EQ(extras_of(*d), (QStringList{u"auto:AND:I1"_s, u"auto:AND:I3"_s, u"auto:AND:I5"_s}));
    // The greyed MAN_CMD of a row with Use MAN_CMD off keeps its tag, locked.
    QTableWidgetItem* locked = d->table()->item(0, 1);
    EXPECT_FALSE(locked->flags() & Qt::ItemIsEditable);
    EXPECT_EQ(locked->foreground().color(), QColor(u"#9aa7ba"_s));
    d->table()->item(0, 2)->setCheckState(Qt::Checked);
    EXPECT_TRUE(locked->flags() & Qt::ItemIsEditable);
    EXPECT_EQ(locked->text(), u"MAN_CMD.O1"_s);
    // The stored record was never touched.
    EXPECT_EQ(Value(dict_of(ladders_.at(0), u"auto_output_source")), Value(program(u"Six"_s, 6)));

    // Adding: appended, selected, empty interlocks; typing an output fills
    // the MAN_CMD default once.
    d->button(u"+ Add Output Row"_s)->click();
    check(*d);
    EXPECT_EQ(d->current_output_row(), 3);
    // Blanks around the typed name are dropped, both in the derived MAN_CMD tag and in the label
    // above the interlocks.
    d->table()->item(3, 0)->setText(u"  Valve_Chamb_Evac "_s);
    EXPECT_EQ(d->table()->item(3, 1)->text(), u"MAN_CMD.Valve_Chamb_Evac"_s);
    EXPECT_EQ(d->extra_target_label()->text(), u"Editing interlocks for: Valve_Chamb_Evac"_s);
    // Clearing the output leaves the MAN_CMD tag alone, because the default fills a cell only
    // while it is empty.
    d->table()->item(3, 0)->setText(u""_s);
    EXPECT_EQ(d->table()->item(3, 1)->text(), u"MAN_CMD.Valve_Chamb_Evac"_s);
    EXPECT_EQ(d->extra_target_label()->text(), u"Editing interlocks for: (unnamed output row)"_s);
}

TEST_F(AutoOutputForm, PastedCopiesAreIndependent)
{
    add_routine(1, u"Two"_s, program(u"Two"_s, 2));
    auto d = open(dict_of(ladders_.at(0), u"auto_output_source"));
    // Nothing selected: nothing copied.
    d->table()->clearSelection();
    // Copying without a selection leaves the clipboard empty, and pasting from an empty clipboard
    // adds no row.
    d->_copy_rows();
    EXPECT_TRUE(clipboard_.empty());
    EXPECT_FALSE(d->paste_rows_button()->isEnabled());
    d->_paste_rows();
    EXPECT_EQ(rows_of(*d).size(), 2);

    select_cells(d->table(), {1}, 1);
    d->button(u"Copy Row(s)"_s)->click();
    ASSERT_EQ(clipboard_.size(), 1);
    EXPECT_TRUE(d->paste_rows_button()->isEnabled());
    // Two pastes of one copied row show whether the copies share their interlocks with each other
    // or with the clipboard.
    d->_paste_rows();
    d->_paste_rows();
    check(*d);
    EXPECT_EQ(rows_of(*d), (QStringList{u"OUTPUTS.O0|MAN_CMD.O0|on"_s, u"OUTPUTS.O1|MAN_CMD.O1|off"_s,
                                        u"OUTPUTS.O1|MAN_CMD.O1|off"_s, u"OUTPUTS.O1|MAN_CMD.O1|off"_s}));
    // The current row stayed; the pasted rows are selected and locked.
    EXPECT_EQ(d->current_output_row(), 1);
    EXPECT_TRUE(d->table()->item(3, 0)->isSelected());
    EXPECT_FALSE(d->table()->item(2, 1)->flags() & Qt::ItemIsEditable);

    // Editing one copy's interlocks changes neither the other nor the clipboard.
    select_cells(d->table(), {}, 2);
    ASSERT_EQ(d->current_output_row(), 2);
    d->extra_table()->item(0, 3)->setText(u"Changed"_s);
    // Moving to another row takes the edit out of the editor and into row 2. Rows 1 and 3 come
    // from the same source and must still show I1.
    select_cells(d->table(), {}, 0);
    EXPECT_EQ(extras_of(*d),
              (QStringList{u"auto:AND:I0"_s, u"auto:AND:I1"_s, u"auto:AND:Changed"_s, u"auto:AND:I1"_s}));
    // The clipboard holds plain records in the form in which a program stores its rows, and its
    // interlock still names I1 after a pasted copy was changed.
    EXPECT_EQ(dump(clipboard_), dump(parse(R"([{"output": "OUTPUTS.O1", "man_cmd": "MAN_CMD.O1",
        "man_cmd_enabled": false, "extras": [["auto", "AND", {"type": "contact", "op": "XIC", "tag": "I1"}]]}])")));

    // A form opened later pastes them too.
    auto later = open();
    EXPECT_TRUE(later->paste_rows_button()->isEnabled());
    later->_paste_rows();
    check(*later);
    EXPECT_EQ(extras_of(*later).back(), u"auto:AND:I1"_s);
}

TEST_F(AutoOutputForm, SwitchingAndDuplicatingPrograms)
{
    add_routine(1, u"Hand"_s, Dict());
    add_routine(2, u"Pumps"_s, program(u"Pumps"_s, 1));
    add_routine(3, u"Pumps_Copy"_s, program(u"Pumps_Copy"_s, 2));
    add_routine(5, u"Fans"_s, program(u"Fans"_s, 3));
    // Renamed in the designer since its generation: the form shows the
    // routine's name as it is now, so Generate targets that routine.
    Dict(ladders_.at(3).as_dict()).set(u"name"_s, Value(u"Fans Renamed"_s));
    // Taken before the form opens, so that edits made in the form and then left behind can be
    // shown not to have reached the stored record.
    const Value fans_before = Value(dict_of(ladders_.at(3), u"auto_output_source").deep_copy());
    auto d = open(dict_of(ladders_.at(3), u"auto_output_source"));
    // The four entries are the new program, Pumps, Pumps_Copy and Fans. Hand has no source and is
    // not listed, so an entry's index in the box differs from its index in ladders_.
    EXPECT_EQ(d->existing_combo()->count(), 4);
    EXPECT_EQ(d->existing_combo()->currentIndex(), 3);
    EXPECT_EQ(d->existing_combo()->currentText(), u"Fans Renamed"_s);
    EXPECT_EQ(d->name_edit()->text(), u"Fans Renamed"_s);
    EXPECT_TRUE(d->duplicate_button()->isEnabled());
    EXPECT_EQ(d->system_field(u"comm1")->value(), u"Comm_OK"_s);
    EXPECT_EQ(d->outputs_status()->text(),
              u"\u2714  Loaded the previously generated program \u2014 3 output(s). Edit whatever's needed, then "
              "Generate to update it."_s);

    // Edits, then another program: the stored record is as it was.
    select_cells(d->table(), {}, 0);
    d->_add_extra_row();
    d->extra_table()->item(1, 3)->setText(u"Extra"_s);
    d->system_field(u"comm2")->edit()->setText(u"Kept"_s);  // not in the record: left as it is
    d->existing_combo()->setCurrentIndex(1);
    check(*d);
    EXPECT_EQ(d->system_field(u"comm2")->value(), u"Kept"_s);
    EXPECT_EQ(Value(dict_of(ladders_.at(3), u"auto_output_source")), fans_before);
    EXPECT_EQ(d->name_edit()->text(), u"Pumps"_s);
    EXPECT_EQ(rows_of(*d).size(), 1);

    // Duplicate: the suggestion skips used names; refusals change nothing.
    const struct {
        RecordingPrompter::Answer answer;
        QString critical;
    } refused[] = {
        {RecordingPrompter::Cancel{}, QString()},
        {u"   "_s, u"Enter a name for the copy."_s},
        {u"Hand"_s, u"A routine named \"Hand\" already exists -- pick a different name."_s},
    };
    for (const auto& r : refused) {
        // A refusal adds a second call for its message, so the question is looked up by the
        // position noted here and the message as the last call.
        const std::size_t before = prompter_.calls().size();
        prompter_.answer(r.answer);
        d->button(u"Duplicate\u2026"_s)->click();
        ASSERT_GT(prompter_.calls().size(), before);
        const auto& ask = prompter_.calls()[before];
        EXPECT_EQ(ask.title, u"Duplicate Output Program"_s);
        EXPECT_EQ(ask.text, u"New name for a copy of \"Pumps\":"_s);
        if (!r.critical.isEmpty()) {
            EXPECT_EQ(prompter_.calls().back().text, r.critical);
        }
        EXPECT_EQ(d->existing_combo()->currentIndex(), 1);
        EXPECT_EQ(d->name_edit()->text(), u"Pumps"_s);
    }
    // The name is trimmed, and "pumps" is accepted next to "Pumps" because names that differ in
    // case count as different.
    prompter_.answer(u"  pumps  "_s);
    d->_duplicate_output_program();
    // The copy exists only in the form so far, so the box goes back to the new program and there
    // is nothing stored to duplicate.
    EXPECT_EQ(d->existing_combo()->currentIndex(), 0);
    EXPECT_FALSE(d->duplicate_button()->isEnabled());
    EXPECT_EQ(d->name_edit()->text(), u"pumps"_s);
    EXPECT_EQ(d->outputs_status()->text(), u"\u2714  Duplicated \"Pumps\" as \"pumps\" -- edit whatever's needed, "
                                           "then Generate to save it as a new routine."_s);

    // A new program: empty common tags, a free default name; no OUTPUTS
    // anywhere, so the rows stay.
    d->button(u"+ New Output Program"_s)->click();
    EXPECT_EQ(d->system_field(u"comm1")->value(), QString());
    EXPECT_EQ(d->name_edit()->text(), u"Auto_Output_Program"_s);
    EXPECT_EQ(rows_of(*d).size(), 1);

    // A listed routine deleted meanwhile reads as an empty record.
    ladders_.remove_at(2);
    d->existing_combo()->setCurrentIndex(2);
    check(*d);
    EXPECT_TRUE(rows_of(*d).isEmpty());
    EXPECT_TRUE(d->outputs_status()->text().contains(u"\u2014 0 output(s)."_s));
    EXPECT_EQ(d->current_output_row(), -1);
    EXPECT_FALSE(d->extra_add_button()->isEnabled());
    EXPECT_TRUE(prompter_.mismatches().isEmpty()) << prompter_.mismatches().join(u"; "_s).toStdString();
}

// Ladder ids are reused: a routine drawn after a generated one was deleted
// may take its id, and the stale entry must not answer for it.
TEST_F(AutoOutputForm, AnEntryWhoseRoutineWasDeletedIgnoresOneThatReusedItsId)
{
    add_routine(2, u"Pumps"_s, program(u"Pumps"_s, 1));
    add_routine(3, u"Fans"_s, program(u"Fans"_s, 3));
    auto d = open();
    ASSERT_EQ(d->existing_combo()->count(), 3);
    ladders_.remove_at(1);
    // The drawn routine takes id 3 after Fans, which had it, is removed. Entry 2 in the box still
    // stands for Fans, so a lookup by id alone would find Drawn.
    add_routine(3, u"Drawn"_s, Dict());
    d->existing_combo()->setCurrentIndex(2);
    check(*d);
    EXPECT_TRUE(rows_of(*d).isEmpty());
    EXPECT_NE(d->name_edit()->text(), u"Drawn"_s);
    const std::size_t before = prompter_.calls().size();
    d->_duplicate_output_program();
    // Duplicate on the stale entry does not even ask for a name, and no routine is added.
    EXPECT_EQ(prompter_.calls().size(), before);
    EXPECT_EQ(ladders_.size(), 2);
    EXPECT_TRUE(prompter_.mismatches().isEmpty()) << prompter_.mismatches().join(u"; "_s).toStdString();
}

TEST_F(AutoOutputForm, InterlockEditorShowsAndStoresEachKind)
{
    Dict source = program(u"P"_s, 1);
    // extras is the list inside source, so it is emptied and refilled in place. Among the new
    // entries one has an unknown position, one has no join and one compare has no operator; the
    // table must show each of them in a usable form.
    List extras = list_of(list_of(Value(source), u"rows").at(0), u"extras");
    extras.clear();
    for (const char* e : {R"(["auto", "OR", {"type": "contact", "op": "XIO", "tag": "A"}])",
                          R"(["man", "AND", {"type": "contact", "op": "OSR", "tag": "B"}])",
                          R"(["elsewhere", "OR", {"type": "raw", "text": "Level > 5"}])",
                          R"(["common", {"type": "compare", "tag1": "Tank_Level", "opr": ">", "tag2": "50"}])",
                          R"(["common", "AND", {"type": "compare", "tag1": "X", "tag2": "Y"}])"})
        extras.append(parse(e));
    add_routine(1, u"P"_s, source);
    auto d = open(dict_of(ladders_.at(0), u"auto_output_source"));
    QTableWidget* t = d->extra_table();
    ASSERT_EQ(t->rowCount(), 5);
    // A null join marks the Raw ST rows, which have no combo boxes for join and state. An unknown
    // position is shown as Common Interlock, and a compare without an operator reads as "=".
    const struct {
        const char16_t *position, *type, *text, *join, *onoff;
    } shown[] = {
        {u"Auto", u"BOOL Tag", u"A", u"OR", u"OFF (NC)"},
        {u"MAN", u"BOOL Tag", u"B", u"AND", u"ON (NO)"},
        {u"Common Interlock", u"Raw ST", u"Level > 5", nullptr, nullptr},
        {u"Common Interlock", u"Raw ST", u"Tank_Level > 50", nullptr, nullptr},
        {u"Common Interlock", u"Raw ST", u"X = Y", nullptr, nullptr},
    };
    for (int r = 0; r < 5; ++r) {
        EXPECT_EQ(combo(t, r, 0)->currentText(), QString::fromUtf16(shown[r].position)) << r;
        EXPECT_EQ(combo(t, r, 1)->currentText(), QString::fromUtf16(shown[r].type)) << r;
        EXPECT_EQ(t->item(r, 3)->text(), QString::fromUtf16(shown[r].text)) << r;
        if (shown[r].join) {
            EXPECT_EQ(combo(t, r, 2)->currentText(), QString::fromUtf16(shown[r].join)) << r;
            EXPECT_EQ(combo(t, r, 4)->currentText(), QString::fromUtf16(shown[r].onoff)) << r;
        } else {
            EXPECT_EQ(combo(t, r, 2), nullptr) << r;
            EXPECT_FALSE(t->item(r, 4)->flags() & Qt::ItemIsEditable) << r;
        }
    }
    // Any edit commits the table as it reads.
    combo(t, 0, 0)->setCurrentText(u"Auto"_s);
    // Row 0 already reads Auto, so setting it again changes nothing; this change of row 1 from AND
    // to OR is the edit that commits the table.
    combo(t, 1, 2)->setCurrentIndex(1);
    // What is stored now follows the display, not the original entries: the unknown position has
    // become common, the raw row's OR has become AND, and both compares are kept as raw text.
    EXPECT_EQ(extras_of(*d), QStringList{u"auto:OR:A,man:OR:B,common:AND:Level > 5,common:AND:Tank_Level > 50,"
                                         "common:AND:X = Y"_s});
    // The editor distinguishes only ON and OFF, so the OSR contact shown as ON (NO) is stored as
    // XIC once the table is committed.
    EXPECT_EQ(str(d->row_extras()[0][1].node, u"op"), u"XIC"_s);

    // A type change reshapes that row only and leaves it blank (not stored).
    d->extra_table()->removeRow(0);
    // With row 0 removed, row 1 is the former "Level > 5". As a BOOL tag it gets its combo boxes
    // back and an empty tag, and a blank interlock is not stored, which leaves three of the four.
    combo(t, 1, 1)->setCurrentText(u"BOOL Tag"_s);
    EXPECT_EQ(t->item(1, 3)->text(), QString());
    EXPECT_EQ(combo(t, 1, 2)->currentText(), u"AND"_s);
    EXPECT_EQ(combo(t, 2, 1)->currentText(), u"Raw ST"_s);
    EXPECT_EQ(d->row_extras()[0].size(), 3u);

    // Double-clicks: the Raw ST editor, the tag picker; elsewhere nothing.
    prompter_.answer(RecordingPrompter::DialogAction([](QDialog* dlg) {
        auto* raw = qobject_cast<widgets::RawConditionEditDialog*>(dlg);
        EXPECT_EQ(raw->editor()->toPlainText(), u"Tank_Level > 50"_s);
        raw->editor()->setPlainText(u"  Tank_Level > 60 "_s);
        raw->accept();
        return int(raw->result());
    }));
    // Row 2 is Raw ST and opens the text editor, whose result is trimmed; row 1 is a BOOL tag and
    // opens the picker. The answers are queued in that order, each before its double-click.
    d->_on_extra_cell_double_clicked(2, 3);
    tags_ = named_tags({u"Door_Closed"_s, u"Other"_s});
    prompter_.answer(pick(u"Door_Closed"_s));
    d->_on_extra_cell_double_clicked(1, 3);
    const std::size_t calls = prompter_.calls().size();
    for (int c : {0, 1, 2, 4})
        d->_on_extra_cell_double_clicked(1, c);
    EXPECT_EQ(prompter_.calls().size(), calls);
    EXPECT_EQ(extras_of(*d),
              QStringList{u"man:OR:B,common:AND:Door_Closed,common:AND:Tank_Level > 60,common:AND:X = Y"_s});

    // The output table's double-clicks: a locked MAN_CMD or the check cell
    // open nothing; a picked output fills the MAN_CMD default.
    d->table()->item(0, 2)->setCheckState(Qt::Unchecked);
    d->_on_cell_double_clicked(0, 1);
    d->_on_cell_double_clicked(0, 2);
    EXPECT_EQ(prompter_.calls().size(), calls);
    d->button(u"+ Add Output Row"_s)->click();
    prompter_.answer(pick(u"Other"_s));
    d->_on_cell_double_clicked(1, 0);
    EXPECT_EQ(rows_of(*d).back(), u"Other|MAN_CMD.Other|on"_s);
    check(*d);
    EXPECT_TRUE(prompter_.mismatches().isEmpty()) << prompter_.mismatches().join(u"; "_s).toStdString();
}

TEST_F(AutoOutputForm, GenerateNeedsAnOutputAndCommitsTheEditor)
{
    auto d = open();
    EXPECT_EQ(rows_of(*d).size(), 0);
    EXPECT_FALSE(d->extra_add_button()->isEnabled());
    d->_add_extra_row();  // no row: nothing
    EXPECT_EQ(d->extra_table()->rowCount(), 0);
    // A row whose output is still empty does not count as an output, so Generate is refused and
    // the form stays open without a result.
    d->_add_row();
    d->button(u"Generate && Open Routine"_s)->click();
    EXPECT_EQ(prompter_.calls().back().kind, PromptKind::Warning);
    EXPECT_EQ(prompter_.calls().back().title, u"No Outputs"_s);
    EXPECT_EQ(prompter_.calls().back().text, u"Add at least one output row first."_s);
    EXPECT_FALSE(d->result());

    d->table()->item(0, 0)->setText(u"OUTPUTS.Pump"_s);
    d->system_field(u"auto_mode")->edit()->setText(u" Auto "_s);
    // The output was typed in full, so its command tag is the whole name behind "MAN_CMD."; the
    // group is not replaced as it is in the autofill. Hence MAN_CMD.OUTPUTS.Pump in the result
    // below.
    d->_add_extra_row();
    d->extra_table()->item(0, 3)->setText(u"EStop"_s);  // still in the editor
    QSignalSpy finished(d.get(), &QDialog::finished);
    d->_generate();
    ASSERT_TRUE(d->result());
    EXPECT_EQ(finished.size(), 1);
    EXPECT_EQ(finished.at(0).at(0).toInt(), int(QDialog::Accepted));
    // The common interlock comes first in series, followed by two parallel branches for automatic
    // and manual operation. System tags left empty add no contact: the manual branch has just the
    // command, as man_mode is blank. The source stored with the routine is what the form loads
    // when it is opened on it again.
    EXPECT_EQ(dump(Value(*d->result())), dump(parse(R"({"name": "Auto_Output_Program", "rungs": [
      {"comment": "OUTPUTS.Pump", "condition": {"type": "series", "items": [
        {"type": "contact", "op": "XIC", "tag": "EStop"},
        {"type": "parallel", "items": [
          {"type": "series", "items": [{"type": "contact", "op": "XIC", "tag": "Auto"}]},
          {"type": "series", "items": [{"type": "contact", "op": "XIC", "tag": "MAN_CMD.OUTPUTS.Pump"}]}]}]},
       "outputs": [{"type": "coil", "op": "OTE", "tag": "OUTPUTS.Pump"}]}],
      "auto_output_source": {"name": "Auto_Output_Program",
        "system_tags": {"comm1": "", "comm2": "", "comm3": "", "auto_mode": "Auto", "man_mode": ""},
        "rows": [{"output": "OUTPUTS.Pump", "man_cmd": "MAN_CMD.OUTPUTS.Pump", "man_cmd_enabled": true,
                  "extras": [["common", "AND", {"type": "contact", "op": "XIC", "tag": "EStop"}]],
                  "seq_condition": {"sequence": "", "rows": []}}]}})")));
}

// The manager's hosting against a recorded designer opener.
class AutoOutputHost : public AutoOutputForm {
protected:
    // The context shares ladders_, so routines the manager adds or overwrites are visible in the
    // fixture. The designer opener only notes the ladder it is given. The spy is replaced with
    // each manager and counts how often a form has finished, by whatever way.
    std::unique_ptr<LadderManagerDialog> manager()
    {
        LogicWindowContext c;
        c.ladder_routines = ladders_;
        c.tag_source = [this] { return tags_; };
        c.open_ladder_designer = [this](const Dict& ladder, QWidget*, std::function<void(bool)>) {
            opened_.append(Value(ladder));
        };
        auto m = std::make_unique<LadderManagerDialog>(c, prompter_);
        m->set_output_row_clipboard(clipboard_);
        spy_ = std::make_unique<QSignalSpy>(m.get(), &LadderManagerDialog::auto_generate_finished);
        return m;
    }
    // Runs the form from the manager: `fill` edits it, then Generate.
    void generate(LadderManagerDialog& m, const std::function<void(AutoOutputLadderDialog&)>& fill)
    {
        m._auto_generate();
        AutoOutputLadderDialog* d = m.auto_output_dialog();
        // A fatal assertion leaves only this helper, not the test that called it.
        ASSERT_TRUE(d);
        EXPECT_TRUE(d->isVisible());
        fill(*d);
        d->_generate();
        EXPECT_EQ(m.auto_output_dialog(), nullptr);
    }
    static void one_output(AutoOutputLadderDialog& d, const QString& name)
    {
        d.name_edit()->setText(name);
        // The new row is addressed as the last one, since a preloaded form may already have rows.
        d._add_row();
        d.table()->item(d.table()->rowCount() - 1, 0)->setText(u"OUTPUTS.A"_s);
    }

    List opened_;
    std::unique_ptr<QSignalSpy> spy_;
};

TEST_F(AutoOutputHost, FinishCreatesOverwritesOrAsks)
{
    add_routine(1, u"Hand"_s, Dict());
    // The link is set so that overwriting this routine later can be shown to keep it.
    Dict(ladders_.at(0).as_dict()).set(u"linked_routine_id"_s, Value(9));
    auto m = manager();

    // Cancel: nothing, one signal.
    m->_auto_generate();
    AutoOutputLadderDialog* first = m->auto_output_dialog();
    ASSERT_TRUE(first);
    m->_auto_generate();  // raised, not a second one
    EXPECT_EQ(m->auto_output_dialog(), first);
    first->close();
    EXPECT_EQ(spy_->size(), 1);
    EXPECT_FALSE(m->changed());

    // A new name: appended with the lowest free id, opened.
    generate(*m, [](AutoOutputLadderDialog& d) { one_output(d, u"Outputs"_s); });
    EXPECT_EQ(spy_->size(), 2);
    ASSERT_EQ(ladders_.size(), 2);
    const Dict made = ladders_.at(1).as_dict();
    // The exact keys show that a new routine starts without a link to Structured Text; the opener
    // here creates none.
    EXPECT_EQ(made.keys(), (QStringList{u"ladder_id"_s, u"name"_s, u"rungs"_s, u"auto_output_source"_s}));
    EXPECT_EQ(integer(Value(made), u"ladder_id"), 2);
    EXPECT_TRUE(m->changed());
    ASSERT_EQ(opened_.size(), 1);
    // The opener gets the stored record itself, so edits made in a designer would land in the
    // project and not in a copy.
    EXPECT_TRUE(opened_.at(0).as_dict().same_object(made));

    // Preloaded from it (selected), generated again: overwritten in place.
    Dict(made).set(u"linked_routine_id"_s, Value(4));
    const List rungs_list = list_of(Value(made), u"rungs");
    m->table()->clearSelection();
    m->table()->item(1, 1)->setSelected(true);
    generate(*m, [](AutoOutputLadderDialog& d) {
        // Hand is not a generated routine and so not listed, which puts Outputs at entry 1 behind
        // the new program.
        EXPECT_EQ(d.existing_combo()->currentIndex(), 1);
        d.table()->item(0, 0)->setText(u"OUTPUTS.B"_s);
    });
    EXPECT_EQ(ladders_.size(), 2);
    EXPECT_EQ(integer(Value(made), u"linked_routine_id"), 4);
    // The rungs are replaced inside the existing list. A holder of that list, such as an open
    // designer, would otherwise keep showing the old rungs. The link set above survives as well.
    EXPECT_TRUE(list_of(Value(made), u"rungs").same_object(rungs_list));
    EXPECT_EQ(str(list_of(Value(made), u"rungs").at(0), u"comment"), u"OUTPUTS.B"_s);

    // A hand-made routine: asked; No leaves it, Yes overwrites it.
    m->table()->clearSelection();
    const int calls_before = int(prompter_.calls().size());
    prompter_.answer(QMessageBox::No);
    generate(*m, [](AutoOutputLadderDialog& d) { one_output(d, u"Hand"_s); });
    ASSERT_EQ(int(prompter_.calls().size()), calls_before + 1);
    EXPECT_EQ(prompter_.calls().back().kind, PromptKind::Question);
    EXPECT_EQ(prompter_.calls().back().title, u"Auto-Generate Output Program"_s);
    EXPECT_EQ(prompter_.calls().back().text,
              u"A routine named \"Hand\" already exists and wasn't created by Auto-Generate Output Program.\n\n"
              "Overwrite its rungs with the newly generated ones?"_s);
    EXPECT_TRUE(list_of(ladders_.at(0), u"rungs").empty());
    prompter_.answer(QMessageBox::Yes);
    generate(*m, [](AutoOutputLadderDialog& d) { one_output(d, u"Hand"_s); });
    EXPECT_EQ(list_of(ladders_.at(0), u"rungs").size(), 1);
    // Overwriting stores the source with the routine, and from then on it counts as generated: the
    // next run under this name asks nothing, so the total stays at two questions.
    EXPECT_FALSE(dict_of(ladders_.at(0), u"auto_output_source").empty());
    EXPECT_EQ(integer(ladders_.at(0), u"linked_routine_id"), 9);
    // Now generated: no question any more.
    generate(*m, [](AutoOutputLadderDialog& d) { one_output(d, u"Hand"_s); });
    EXPECT_EQ(int(prompter_.calls().size()), calls_before + 2);

    // Names differing in case are other routines.
    generate(*m, [](AutoOutputLadderDialog& d) { one_output(d, u"hand"_s); });
    EXPECT_EQ(ladders_.size(), 3);

    // The routine preloaded from is deleted meanwhile: a new one.
    m->table()->clearSelection();
    m->table()->item(1, 1)->setSelected(true);
    m->_auto_generate();
    AutoOutputLadderDialog* d = m->auto_output_dialog();
    ASSERT_TRUE(d);
    EXPECT_EQ(d->name_edit()->text(), u"Outputs"_s);
    // The routines have ids 1, 2 and 3, and index 1 is Outputs with id 2. The form still holds its
    // content, so Generate appends it at the end under the id that has just become free.
    ladders_.remove_at(1);
    d->_generate();
    ASSERT_EQ(ladders_.size(), 3);
    EXPECT_EQ(str(ladders_.at(2), u"name"), u"Outputs"_s);
    EXPECT_EQ(integer(ladders_.at(2), u"ladder_id"), 2);
    // One signal for each form so far: the cancelled one and seven that generated, including the
    // one whose overwrite was declined.
    EXPECT_EQ(spy_->size(), 8);

    // The list closing with a form open closes the form as Cancel first.
    m->_auto_generate();
    ASSERT_TRUE(m->auto_output_dialog());
    one_output(*m->auto_output_dialog(), u"Late"_s);
    m->accept();
    EXPECT_EQ(spy_->size(), 9);
    // The row entered under the name Late is dropped with the form, and the routine count stays at
    // three.
    EXPECT_EQ(m->auto_output_dialog(), nullptr);
    EXPECT_EQ(ladders_.size(), 3);
    EXPECT_TRUE(prompter_.mismatches().isEmpty()) << prompter_.mismatches().join(u"; "_s).toStdString();
}

// The main window's command: OUTPUTS autofill, Generate, the designer, Run.
class AutoOutputWindow : public WindowTest {
protected:
    // A finished run deletes itself from the event loop; the test has none
    // running, so the deferred deletions are delivered here.
    static bool gone(const QPointer<LogicWindow>& run)
    {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return run.isNull();
    }
};

TEST_F(AutoOutputWindow, GenerateOpenAndRunFollowingAutoAndMan)
{
    ProjectDocument doc = blank_project(List());
    List tags;
    // The tags are internal and have no PLC address, so Run mode needs no device. Pump comes
    // before Fan, and the rows of the form keep that order.
    for (const char* t : {"OUTPUTS.Pump", "OUTPUTS.Fan", "MAN_CMD.Pump", "MAN_CMD.Fan", "Auto", "Man"})
        tags.append(Value(Dict{{u"name"_s, Value(QString::fromUtf8(t))}, {u"data_type"_s, Value(u"BOOL"_s)},
                               {u"plc_address"_s, Value(QString())}, {u"internal"_s, Value(true)}}));
    doc.set(u"tags", tags);
    auto w = shown_window_on(doc);
    LogicWindowController& logic = *w->_logic_ctl;

    ASSERT_TRUE(w->_act_auto_output_program->isEnabled());
    w->_act_auto_output_program->trigger();
    // The command starts a window that stays hidden and only carries the form. It is held by a
    // QPointer, because it deletes itself when the form is finished.
    QPointer<LogicWindow> run = logic.auto_output_run();
    ASSERT_TRUE(run);
    EXPECT_FALSE(run->isVisible());
    auto* form = qobject_cast<AutoOutputLadderDialog*>(run->active_window());
    ASSERT_TRUE(form);
    EXPECT_TRUE(form->isVisible());
    w->_act_auto_output_program->trigger();  // the same form
    EXPECT_EQ(run->active_window(), form);
    EXPECT_EQ(rows_of(*form), (QStringList{u"OUTPUTS.Pump|MAN_CMD.Pump|on"_s, u"OUTPUTS.Fan|MAN_CMD.Fan|on"_s}));
    form->system_field(u"auto_mode")->edit()->setText(u"Auto"_s);
    form->system_field(u"man_mode")->edit()->setText(u"Man"_s);
    form->button(u"Generate && Open Routine"_s)->click();
    EXPECT_TRUE(gone(run));
    EXPECT_EQ(logic.auto_output_run(), nullptr);
    EXPECT_TRUE(w->_unsaved);

    // The list shares its records with the document, so the link that the synchronisation gives
    // the ladder can be read through it later on.
    const List ladders = w->_doc().list(u"ladder_routines");
    ASSERT_EQ(ladders.size(), 1);
    EXPECT_EQ(str(ladders.at(0), u"name"), u"Auto_Output_Program"_s);
    ASSERT_EQ(logic.ladder_editors().size(), 1);
    auto* designer = qobject_cast<LadderDesignerDialog*>(logic.ladder_editors().windows().front().data());
    ASSERT_TRUE(designer);
    EXPECT_TRUE(designer->isVisible());
    EXPECT_EQ(designer->parentWidget(), w.get());
    EXPECT_EQ(designer->canvas()->rung_widgets().size(), 2u);

    // Generated again while its designer is open, with Use MAN_CMD off on
    // Fan: the designer shows the new rungs and its routine follows now.
    w->_act_auto_output_program->trigger();
    run = logic.auto_output_run();
    ASSERT_TRUE(run);
    form = qobject_cast<AutoOutputLadderDialog*>(run->active_window());
    ASSERT_TRUE(form);
    form->table()->item(1, 2)->setCheckState(Qt::Unchecked);
    // The form opens as a new program with a free default name. Typing the name of the generated
    // routine makes Generate overwrite that one, without a question as it has a source. The mode
    // tags start out empty and must be entered again.
    form->name_edit()->setText(u"Auto_Output_Program"_s);
    form->system_field(u"auto_mode")->edit()->setText(u"Auto"_s);
    form->system_field(u"man_mode")->edit()->setText(u"Man"_s);
    // Watches the canvas of the designer already open: the new rungs have to appear there, and no
    // second designer may be opened.
    QSignalSpy rebuilt(designer->canvas(), &widgets::ladder::LadderCanvas::changed);
    form->_generate();
    EXPECT_TRUE(gone(run));
    EXPECT_FALSE(rebuilt.isEmpty());
    ASSERT_EQ(logic.ladder_editors().size(), 1);
    EXPECT_EQ(logic.ladder_editors().windows().front().data(), designer);
    QString linked_source;
    for (const Value& r : w->_doc().logic_routines()) {
        if (integer(r, u"routine_id") == integer(ladders.at(0), u"linked_routine_id"))
            linked_source = str(r, u"source");
    }
    // A dot in a tag name becomes a double underscore in Structured Text, so MAN_CMD.Pump is
    // looked for as MAN_CMD__Pump. Fan no longer uses its command, so that name must be gone from
    // the source.
    EXPECT_TRUE(linked_source.contains(u"MAN_CMD__Pump"_s)) << linked_source.toStdString();
    EXPECT_FALSE(linked_source.contains(u"MAN_CMD__Fan"_s)) << linked_source.toStdString();

    // Run: Pump follows Auto, or Man with its command.
    w->_act_edit->setChecked(true);
    ProjectSession& s = w->session();
    ASSERT_TRUE(s.run_mode());
    // Auto alone switches the pump on; the command alone does not; Man alone does not; Man
    // together with the command does; with everything off the pump stops.
    const struct {
        bool auto_on, man_on, cmd, pump;
    } steps[] = {
        {true, false, false, true}, {false, false, true, false}, {false, true, false, false},
        {false, true, true, true},  {false, false, false, false},
    };
    for (const auto& st : steps) {
        s.write_tag(u"Auto"_s, Value(st.auto_on));
        s.write_tag(u"Man"_s, Value(st.man_on));
        s.write_tag(u"MAN_CMD.Pump"_s, Value(st.cmd));
        // The engine scans on its own schedule, so the output is awaited and not read right after
        // the writes.
        EXPECT_TRUE(wait_until([&] { return s.tag_cache().value(u"OUTPUTS.Pump"_s) == Value(st.pump); }))
            << st.auto_on << st.man_on << st.cmd;
    }
    EXPECT_TRUE(s.engine().last_errors().empty()) << s.engine().last_errors();
    w->_act_edit->setChecked(false);

    // The project going away closes an open form as Cancel; nothing is written.
    w->_act_auto_output_program->trigger();
    run = logic.auto_output_run();
    ASSERT_TRUE(run);
    // Held by a QPointer as well, so that the check below can see that the form is destroyed
    // together with its run and not merely hidden.
    QPointer<QWidget> open_form = run->active_window();
    w->_project_windows.close_service_windows();
    EXPECT_TRUE(gone(run));
    EXPECT_FALSE(open_form);
    EXPECT_EQ(w->_doc().list(u"ladder_routines").size(), 1);
    EXPECT_TRUE(prompter_.mismatches().isEmpty()) << prompter_.mismatches().join(u"; "_s).toStdString();
}

}  // namespace
}  // namespace hmi::test
