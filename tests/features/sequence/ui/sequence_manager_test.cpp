// The sequence manager on a real tag list: its list commands, Delete with
// the step tags, the ".hmiseq" exchange through real files, and the road
// from Tools > Sequence Designer... through the window's one registry of
// designers.
#include "features/sequence/ui/sequence_designer_dialog.h"
#include "features/sequence/ui/sequence_manager_dialog.h"

#include "core/json.h"
#include "core/record.h"
#include "dialogs/prompter.h"
#include "logic/sequence/sequence_record.h"
#include "project/tag_database.h"
#include "shell/window_fixture.h"
#include "support/test_support.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QEvent>
#include <QFile>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>

#include <poppler-qt6.h>

#include <gtest/gtest.h>

namespace hmi::test {
namespace {

using namespace Qt::Literals::StringLiterals;
using widgets::PromptCall;
using widgets::PromptKind;
using widgets::RecordingPrompter;

// Reduces the table to one "id|name|steps" string per row, so a whole list can be compared at
// once. The first three cells of a row must exist, since item() gives null for an empty cell and
// the result is dereferenced unchecked.
QStringList row_texts(QTableWidget* t)
{
    QStringList rows;
    for (int r = 0; r < t->rowCount(); ++r)
        rows << t->item(r, 0)->text() + u'|' + t->item(r, 1)->text() + u'|' + t->item(r, 2)->text();
    return rows;
}

// Marks a single cell, the name, because the manager works out the row from whichever cells are
// selected. The clear comes first: setSelected adds to a selection, and a leftover cell in another
// row would make the manager see two rows.
void select_row_of(SequenceManagerDialog* m, int row)
{
    m->table()->clearSelection();
    m->table()->item(row, 1)->setSelected(true);
}

// Uses the name as the address too, which keeps every tag's address distinct as long as the names
// are.
Value tag(const QString& name, const QString& type = u"BOOL"_s)
{
    return Value(Dict{{u"name"_s, Value(name)}, {u"data_type"_s, Value(type)}, {u"plc_address"_s, Value(name)}});
}

// Builds the record a step has once its tags exist. An unnamed step keeps its empty name, but its
// tags fall back to the number: step(20, "", "Fill") gets the time tag
// "Fill_Settings_Time.Step20". Delete later reads the sequence's prefix back out of that tag.
Value step(std::int64_t number, const QString& name, const QString& seq_name)
{
    Dict s{{u"step_number"_s, Value(number)}, {u"name"_s, Value(name)}};
    const QString step_name = name.isEmpty() ? u"Step"_s + QString::number(number) : name;
    s.set(u"time_tag"_s, Value(seq_name + u"_Settings_Time."_s + step_name));
    s.set(u"timeout_tag"_s, Value(seq_name + u"_Settings_Time_Max."_s + step_name));
    return Value(s);
}

// Fill: step 10 Open waits for Level_High, then step 20 (unnamed) sets Valve.
Value fill_sequence(std::int64_t id = 1, const QString& name = u"Fill"_s)
{
    // The transition mentions Level_High and the second step mentions Valve. These two are the
    // tags the sequence uses without owning them, so exports count them beside the step tags while
    // Delete leaves them in place.
    Dict open = step(10, u"Open"_s, name).as_dict();
    open.set(u"transitions"_s,
             Value(List{Value(Dict{{u"terms"_s, Value(List{Value(Dict{{u"tag1"_s, Value(u"Level_High"_s)},
                                                                      {u"opr"_s, Value(u"="_s)},
                                                                      {u"tag2"_s, Value(u"1"_s)}})})},
                                   {u"target_step"_s, Value(20)}})}));
    Dict second = step(20, QString(), name).as_dict();
    second.set(u"on_activate"_s, Value(List{Value(Dict{{u"tag1"_s, Value(u"Valve"_s)}, {u"tag2"_s, Value(u"1"_s)}})}));
    return Value(Dict{{u"sequence_id"_s, Value(id)},
                      {u"name"_s, Value(name)},
                      {u"start_condition"_s, Value(List())},
                      {u"steps"_s, Value(List{Value(open), Value(second)})}});
}

// Runs the manager without a main window. The tag callbacks work on a real tag database, while
// opening and closing designers is merely recorded, so a test can check what the manager asked for
// and decide itself when a designer finishes.
class SequenceManager : public ::testing::Test {
protected:
    SequenceManager()
    {
        // The list is a shared handle, not a snapshot: tests change sequences_ directly and the
        // manager sees it, and records the manager adds or deletes show up here.
        context_.sequences = sequences_;
        context_.logic_routines = routines_;
        context_.tag_source = [this] { return db_.tags(); };
        context_.add_tags = [this](const List& e) { return db_.add_tags(e); };
        // Notes the names before passing them on, one entry per call. An empty removed_ therefore
        // proves that no removal was requested, not merely that nothing matched.
        context_.remove_tags = [this](const QStringList& names) {
            removed_.push_back(names);
            return db_.remove_tags(names);
        };
        // Keeps the record and its completion callback at the same index of opened_ and finished_.
        // Nothing is shown; a test plays the closing designer by calling the stored function.
        context_.open_sequence_editor = [this](const Dict& s, QWidget*, std::function<void(bool)> finished) {
            opened_.append(Value(s));
            finished_.push_back(std::move(finished));
        };
        context_.close_sequence_windows = [this](std::optional<std::int64_t> key) { closed_.push_back(key); };
    }
    std::unique_ptr<SequenceManagerDialog> make()
    {
        return std::make_unique<SequenceManagerDialog>(context_, prompter_);
    }
    // Needs at least one recorded prompt, since back() on an empty list is undefined. Where a
    // command asks and then reports, this is the report, and the question is the entry before it.
    const PromptCall& last() const { return prompter_.calls().back(); }
    QString path(const QString& name) const { return dir_.filePath(name); }
    QStringList tag_names() const
    {
        QStringList out;
        for (const Value& t : db_.tags())
            out << str(t, u"name");
        return out;
    }
    static void select_row(SequenceManagerDialog& m, int row) { select_row_of(&m, row); }

    // Answers are queued ahead of the command that asks and are taken in order, so a command with
    // two questions needs both queued first. The mismatches checked at the end of most tests catch
    // a question and an answer that did not fit together.
    RecordingPrompter prompter_;
    QTemporaryDir dir_;
    TagDatabase db_;
    List sequences_;
    List routines_;
    LogicWindowContext context_;
    // Holds the records handed to the designer, not copies, so a test can check identity as well
    // as content.
    List opened_;
    std::vector<std::function<void(bool)>> finished_;
    std::vector<std::optional<std::int64_t>> closed_;
    std::vector<QStringList> removed_;
};

TEST_F(SequenceManager, AddEditAndTheSelection)
{
    auto m = make();
    EXPECT_EQ(m->windowTitle(), u"Sequence Designer \u2014 Sequences"_s);
    // An empty list: Edit says so, Delete says nothing.
    m->_edit();
    EXPECT_EQ(last().title, u"Edit Sequence"_s);
    EXPECT_EQ(last().text, u"Select exactly one sequence to edit."_s);
    // Comparing the number of prompts is how silence is tested: last() would still return the
    // message from Edit.
    const qsizetype asked = prompter_.calls().size();
    m->_delete();
    EXPECT_EQ(prompter_.calls().size(), asked);

    // The first gets 1; a blank answer keeps the default name.
    prompter_.answer(u"   "_s);
    m->button(u"+ Add Sequence"_s)->click();
    EXPECT_EQ(last().title, u"New Sequence"_s);
    EXPECT_EQ(last().text, u"Sequence name:"_s);
    EXPECT_EQ(row_texts(m->table()), QStringList{u"1|Sequence1|0"_s});
    EXPECT_EQ(json_dump_string(sequences_.at(0), -1),
              u"{\"sequence_id\": 1, \"name\": \"Sequence1\", \"start_condition\": [], \"steps\": []}"_s);
    ASSERT_EQ(opened_.size(), 1);
    // The designer must receive the very record in the list. Its edits are made in place, and a
    // copy would leave the project and the table unaware of them.
    EXPECT_TRUE(opened_.at(0).as_dict().same_object(sequences_.at(0).as_dict()));

    // Ids 1, 2 and 4 in use: 3 and Sequence3; a taken name is accepted.
    sequences_.clear();
    for (const std::int64_t id : {1, 2, 4})
        sequences_.append(Value(Dict{{u"sequence_id"_s, Value(id)}, {u"name"_s, Value(u"Fill"_s)}}));
    // This record has no id, so the table shows its position instead: index 3 appears as 4, next
    // to the real id 4. The new sequence still gets 3, the lowest free id.
    sequences_.append(Value(Dict{{u"name"_s, Value(u"NoId"_s)}, {u"steps"_s, Value(List{Value(Dict())})}}));
    prompter_.answer(RecordingPrompter::Cancel{});
    m->_add();
    EXPECT_EQ(sequences_.size(), 4);
    prompter_.answer(u" Fill "_s);
    m->_add();
    // A text prompt as the latest call shows that no message about the duplicate name followed.
    // The typed " Fill " is also trimmed before it is stored.
    EXPECT_EQ(prompter_.calls()[prompter_.calls().size() - 1].kind, PromptKind::Text);
    EXPECT_EQ(row_texts(m->table()),
              (QStringList{u"1|Fill|0"_s, u"2|Fill|0"_s, u"4|Fill|0"_s, u"4|NoId|1"_s, u"3|Fill|0"_s}));
    // The 4 shown for this row is display only; filling the table must not write an id into the
    // record.
    EXPECT_FALSE(sequences_.at(3).as_dict().find(u"sequence_id"));
    EXPECT_TRUE(m->changed());

    // Cells of one row are that row; cells of two rows are none.
    m->table()->clearSelection();
    // Two cells of row 1 count as one selected row, so Edit opens id 2. The later cell in row 2 is
    // added without clearing, which makes two rows and gets the refusal.
    m->table()->item(1, 0)->setSelected(true);
    m->table()->item(1, 2)->setSelected(true);
    m->_edit();
    EXPECT_EQ(opened_.at(opened_.size() - 1).as_dict().get(u"sequence_id"), Value(2));
    m->table()->item(2, 0)->setSelected(true);
    m->_edit();
    EXPECT_EQ(last().text, u"Select exactly one sequence to edit."_s);
    // A designer closing refreshes the table with what it changed.
    sequences_.at(0).as_dict().set(u"name"_s, Value(u"Drain"_s));
    // The newest callback belongs to the Edit of id 2, because the refused Edit after it opened
    // nothing. The renamed row is another one, so the whole table has to be refilled, not just the
    // edited row.
    finished_.back()(true);
    EXPECT_EQ(m->table()->item(0, 1)->text(), u"Drain"_s);
    // So does coming back to the list while a designer is still open: it
    // edits the record in place (three steps added), the selection stays.
    sequences_.at(4).as_dict().set(u"steps"_s, Value(List{Value(Dict()), Value(Dict()), Value(Dict())}));
    select_row(*m, 4);
    // The event is sent straight to the dialog, so the refresh is tested without depending on a
    // window system to move the focus. Refilling the table could drop the selection, hence the
    // check of the selected row afterwards.
    QEvent activation(QEvent::ActivationChange);
    QCoreApplication::sendEvent(m.get(), &activation);
    EXPECT_EQ(m->table()->item(4, 2)->text(), u"3"_s);
    EXPECT_EQ(m->_selected_row(), 4);
}

TEST_F(SequenceManager, DeleteTakesTheStepTagsASequenceAloneOwns)
{
    db_.set_tags(List{tag(u"Valve"_s), tag(u"Level_High"_s)});
    sequences_.append(fill_sequence(1));
    db_.add_tags(List{tag(u"Keep"_s)});
    // Creates the six tags of each step in the order Delete is expected to list them: two steps
    // give 12, and with Valve, Level_High and Keep the database holds 15.
    for (const Value& s : logic::sequence::steps_of(sequences_.at(0)))
        for (const QString& seq_name : {u"Fill"_s})
            for (const QString& g : {u"_Settings_Min."_s, u"_Settings_Max."_s, u"_Report_Values."_s,
                                     u"_Report_Status."_s, u"_Settings_Time."_s, u"_Settings_Time_Max."_s})
                db_.add_tags(List{tag(seq_name + g + (str(s, u"name").isEmpty() ? u"Step20"_s : str(s, u"name")))});
    ASSERT_EQ(db_.tags().size(), 15);
    sequences_.append(fill_sequence(2));  // a second sequence of the same name
    auto m = make();

    // No: nothing changes.
    select_row(*m, 0);
    prompter_.answer(QMessageBox::No);
    m->_delete();
    EXPECT_EQ(last().text, u"Delete the selected sequence?"_s);
    EXPECT_EQ(sequences_.size(), 2);

    // The other Fill still uses the step tags: they stay.
    prompter_.answer(QMessageBox::Yes);
    m->_delete();
    // A single entry also covers the refused attempt: answering No must not close a designer. The
    // close request carries the sequence id, not the row.
    EXPECT_EQ(closed_, (std::vector<std::optional<std::int64_t>>{1}));
    EXPECT_EQ(row_texts(m->table()), QStringList{u"2|Fill|2"_s});
    EXPECT_TRUE(removed_.empty());
    EXPECT_EQ(db_.tags().size(), 15);

    // The last one takes its twelve, named from each step's own time tag
    // even after a rename; the input and output tags stay.
    sequences_.at(0).as_dict().set(u"name"_s, Value(u"Renamed"_s));
    // The remaining sequence has moved up to row 0, and the earlier selection went with the
    // deleted row, so it has to be selected anew.
    select_row(*m, 0);
    prompter_.answer(QMessageBox::Yes);
    m->_delete();
    ASSERT_EQ(removed_.size(), 1u);
    EXPECT_EQ(removed_[0].size(), 12);
    // The prefix is still "Fill" although the record is now called "Renamed". Building the names
    // from the current name would look for "Renamed_Settings_Min.Open" and leave all twelve tags
    // behind.
    EXPECT_EQ(removed_[0].front(), u"Fill_Settings_Min.Open"_s);
    EXPECT_EQ(removed_[0].back(), u"Fill_Settings_Time_Max.Step20"_s);
    EXPECT_EQ(tag_names(), (QStringList{u"Valve"_s, u"Level_High"_s, u"Keep"_s}));
    EXPECT_TRUE(sequences_.empty());

    // An empty name counts as "Seq"; no steps: no remove call.
    EXPECT_EQ(deleted_sequence_tags(Dict{{u"name"_s, Value(QString())}, {u"steps"_s, Value(List{Value(Dict{{u"step_number"_s, Value(5)}})})}}, {}).front(),
              u"Seq_Settings_Min.Step5"_s);
    sequences_.append(Value(Dict{{u"sequence_id"_s, Value(7)}, {u"name"_s, Value(u"Empty"_s)}}));
    // The record was appended behind the manager's back. Without the refresh the table has no row
    // 0, and selecting it would dereference a null item.
    m->_refresh();
    select_row(*m, 0);
    prompter_.answer(QMessageBox::Yes);
    m->_delete();
    EXPECT_EQ(removed_.size(), 1u);
    EXPECT_TRUE(prompter_.mismatches().isEmpty()) << prompter_.mismatches().join(u"; "_s).toStdString();
}

TEST_F(SequenceManager, BundleExportThenImportIntoTheSameProjectTwice)
{
    db_.set_tags(List{tag(u"Valve"_s), tag(u"Level_High"_s)});
    sequences_.append(fill_sequence(1));
    for (const QString& step_name : {u"Open"_s, u"Step20"_s})
        for (const QString& g : {u"_Settings_Min."_s, u"_Settings_Max."_s, u"_Report_Values."_s, u"_Report_Status."_s,
                                 u"_Settings_Time."_s, u"_Settings_Time_Max."_s})
            db_.add_tags(List{tag(u"Fill"_s + g + step_name)});
    // A tag the sequence mentions that the project lost.
    sequences_.at(0).as_dict().set(u"watch_tags"_s, Value(List{Value(u"Gone"_s)}));
    auto m = make();

    m->_export();
    EXPECT_EQ(last().title, u"Export Sequence"_s);
    EXPECT_EQ(last().text, u"Select exactly one sequence to export."_s);

    // Suffix rules: added unless present in any case.
    select_row(*m, 0);
    for (const auto& [typed, written] : std::vector<std::pair<QString, QString>>{
             {u"Fill"_s, u"Fill.hmiseq"_s}, {u"fill.txt"_s, u"fill.txt.hmiseq"_s}, {u"UP.HMISEQ"_s, u"UP.HMISEQ"_s}}) {
        // A single answer is enough per export, because the closing report asks nothing.
        prompter_.answer(path(typed));
        m->_export();
        EXPECT_TRUE(QFile::exists(path(written))) << written.toStdString();
    }
    // Each export records the file question and then the report, so the question is second from
    // the end. Its text is the suggested file name, made from the sequence name and the suffix.
    const PromptCall& save = prompter_.calls()[prompter_.calls().size() - 2];
    EXPECT_EQ(save.kind, PromptKind::SaveFileName);
    EXPECT_EQ(save.text, u"Fill.hmiseq"_s);
    EXPECT_EQ(save.filter, u"HMI Sequence Bundle (*.hmiseq)"_s);
    EXPECT_EQ(last().text, u"Exported sequence \"Fill\" with 14 associated tag(s).\n\nWarning -- these referenced "
                           "tag(s) no longer exist in this project and were NOT included:\nGone"_s);
    // A path that cannot be written: the file system's text.
    prompter_.answer(path(u"no/such/dir/x.hmiseq"_s));
    m->_export();
    // The missing folder is not created; the failure is reported as an error and the test carries
    // on with the files written before.
    EXPECT_EQ(last().kind, PromptKind::Critical);
    EXPECT_TRUE(last().text.startsWith(u"Could not write file:\n"_s)) << last().text.toStdString();

    // Imported twice: Fill_2, then Fill_3, each with its own step tags and id.
    for (const QString& expected : {u"Fill_2"_s, u"Fill_3"_s}) {
        // Two answers per import: the file, then the name. The blank name accepts the proposed
        // one, which is the first free name: "Fill" is taken, so "Fill_2", and on the second pass
        // "Fill_3".
        prompter_.answer(path(u"Fill.hmiseq"_s));
        prompter_.answer(u"  "_s);
        m->_import();
        const PromptCall& question = prompter_.calls()[prompter_.calls().size() - 2];
        EXPECT_EQ(question.text, u"Name for the imported sequence (original: \"Fill\").\nTags named after \"Fill\" "
                                 "will be renamed to match:"_s);
        // Of the 14 tags in the bundle, the twelve named after "Fill" are renamed and therefore
        // new. Valve and Level_High do not follow the sequence name, so they meet the project's
        // own tags and are left alone.
        EXPECT_EQ(last().text, u"Imported sequence \""_s + expected + u"\" -- 12 new tag(s) created.\n12 tag(s) "
                                   "renamed from \"Fill\" to \""_s + expected
                                   + u"\".\n\nNote -- these tag(s) already existed in this project and were left "
                                     "unchanged:\nLevel_High, Valve"_s);
    }
    EXPECT_EQ(row_texts(m->table()), (QStringList{u"1|Fill|2"_s, u"2|Fill_2|2"_s, u"3|Fill_3|2"_s}));
    const Dict copy = sequences_.at(2).as_dict();
    // The time tag inside the step must be renamed along with the tag itself, or the copy would go
    // on using the tags of the original.
    EXPECT_EQ(str(list_of(Value(copy), u"steps").at(0), u"time_tag"), u"Fill_3_Settings_Time.Open"_s);
    EXPECT_TRUE(copy.get(u"linked_routine_id").is_null());
    EXPECT_TRUE(tag_names().contains(u"Fill_2_Settings_Time_Max.Step20"_s));
    // The project starts with 2 + 12 = 14 tags and each import adds twelve, giving 38.
    EXPECT_EQ(db_.tags().size(), 14 + 24);

    // A taken name typed in: refused, nothing imported.
    prompter_.answer(path(u"Fill.hmiseq"_s));
    prompter_.answer(u"Fill_2"_s);
    m->_import();
    EXPECT_EQ(last().text, u"A sequence named \"Fill_2\" already exists."_s);
    // Unlike Add, which accepts a duplicate name, import refuses one: its tags are named after the
    // sequence and would collide with those of the existing one.
    EXPECT_EQ(sequences_.size(), 3);
    EXPECT_TRUE(prompter_.mismatches().isEmpty()) << prompter_.mismatches().join(u"; "_s).toStdString();
}

// The name typed for an imported sequence becomes the group of the tags
// named after it: one the tag dialog refuses as a group (a keyword) is
// refused with its reason, and nothing is imported.
TEST_F(SequenceManager, AnImportedNameItsTagsCannotHaveIsRefused)
{
    db_.set_tags(List{tag(u"Valve"_s)});
    auto m = make();
    const QString file = path(u"Fill.hmiseq"_s);
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // The tag is no step tag and the sequence has no steps, so the renaming rests on the group
    // "Fill" alone: typing "Mix" turns Fill.Start into Mix.Start.
    f.write(R"({"format": "hmi_sequence_bundle", "version": 1, "sequence": {"name": "Fill", "steps": []},
                "tags": [{"name": "Fill.Start", "data_type": "BOOL", "plc_address": "Fill.Start"}]})");
    // Closing flushes the bytes to disk; the import opens the file by its path and could otherwise
    // read an empty one.
    f.close();
    // Two keywords in different letter case, neither in capitals, since Structured Text ignores
    // case in its reserved words. The message repeats the name as typed.
    for (const QString& typed : {u"If"_s, u"case"_s}) {
        prompter_.answer(file);
        prompter_.answer(typed);
        m->_import();
        EXPECT_EQ(last().kind, PromptKind::Critical);
        EXPECT_EQ(last().text, u"The bundle's tag '"_s + typed + u".Start': "_s + typed
                                   + u" is a reserved word of Structured Text; nothing is imported."_s);
        EXPECT_TRUE(sequences_.empty());
        EXPECT_EQ(tag_names(), QStringList{u"Valve"_s});
    }
    // The same file and dialog now succeed, which shows that the name was the reason for the
    // refusal and that the failed attempts left nothing behind.
    prompter_.answer(file);
    prompter_.answer(u"Mix"_s);
    m->_import();
    EXPECT_EQ(sequences_.size(), 1);
    EXPECT_EQ(tag_names(), (QStringList{u"Valve"_s, u"Mix.Start"_s}));
    EXPECT_TRUE(prompter_.mismatches().isEmpty()) << prompter_.mismatches().join(u"; "_s).toStdString();
}

TEST_F(SequenceManager, EveryBadBundleLeavesTheProjectAsItWas)
{
    db_.set_tags(List{tag(u"Valve"_s)});
    sequences_.append(fill_sequence(1));
    auto m = make();
    // The whole list is compared as text, so a change deep inside a step would show up, not just
    // an added or lost sequence.
    const QString before = json_dump_string(Value(sequences_), -1);
    struct Case {
        const char* name;
        QByteArray bytes;
        // Matched as a part of the message, because some messages also contain text that varies,
        // such as the file name or the parser's reason.
        QString message;
    };
    // Each bundle fails at a different check. In the version case 2 exceeds the supported 1; a
    // name of blanks counts as no sequence data; and a tag list that is a number is refused rather
    // than read as empty.
    const std::vector<Case> cases{
        {"not-json", "{oops", u"Could not read sequence bundle: "_s},
        {"wrong-format", R"({"format": "hmi_ladder_bundle", "version": 1})", u" is not a Sequence Designer export file."_s},
        {"newer", R"({"format": "hmi_sequence_bundle", "version": 2, "sequence": {"name": "X"}, "tags": []})",
         u"This sequence bundle was created by a newer version of this app (bundle version 2, this app supports up "
         "to 1). Please update the app first."_s},
        {"no-sequence", R"({"format": "hmi_sequence_bundle", "version": 1, "sequence": {"name": "  "}, "tags": []})",
         u"Sequence bundle is missing its sequence data."_s},
        {"no-tags", R"({"format": "hmi_sequence_bundle", "version": 1, "sequence": {"name": "X"}, "tags": 3})",
         u"Sequence bundle is missing its tag list."_s},
    };
    for (const Case& c : cases) {
        const QString file = path(QString::fromLatin1(c.name) + u".hmiseq"_s);
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(c.bytes);
        f.close();
        // No name is queued: these bundles have to be refused before the name question.
        prompter_.answer(file);
        m->_import();
        EXPECT_EQ(last().kind, PromptKind::Critical) << c.name;
        EXPECT_EQ(last().title, u"Import Sequence"_s);
        EXPECT_TRUE(last().text.contains(c.message)) << c.name << ": " << last().text.toStdString();
        EXPECT_EQ(json_dump_string(Value(sequences_), -1), before) << c.name;
        EXPECT_EQ(db_.tags().size(), 1) << c.name;
    }
    // The flag must stay clear after failed imports, as it is how the manager reports that it
    // altered the project.
    EXPECT_FALSE(m->changed());
}

// Tools > Sequence Designer...: the manager over the window, its designers
// in the window's one registry, the selector's switch and Delete.
class SequenceManagerWindow : public WindowTest {};

TEST_F(SequenceManagerWindow, OneDesignerPerSequenceSwitchAndDelete)
{
    ProjectDocument doc = blank_project(List());
    doc.set(u"sequences", List{fill_sequence(1), fill_sequence(2, u"Drain"_s)});
    auto w = shown_window_on(doc);
    LogicWindowController& logic = *w->_logic_ctl;

    // A guarded pointer, because switching sequences may destroy this designer. It then turns
    // null, and the later visibility check holds whether the designer was hidden or deleted.
    QPointer<SequenceDesignerDialog> fill;
    // The manager runs modally, so the steps inside it are queued as an action that runs while the
    // trigger below is still blocked; that is why capturing locals by reference works. The lambda
    // returns a result code, so the ASSERT macros, which return nothing, cannot be used, and
    // explicit early returns guard the pointers.
    prompter_.answer(RecordingPrompter::DialogAction([&](QDialog* d) {
        auto* m = qobject_cast<SequenceManagerDialog*>(d);
        EXPECT_TRUE(m);
        if (!m)
            return int(QDialog::Rejected);
        select_row_of(m, 0);
        m->_edit();
        EXPECT_EQ(logic.sequence_editors().size(), 1);
        fill = qobject_cast<SequenceDesignerDialog*>(logic.sequence_editors().windows().front().data());
        EXPECT_TRUE(fill && fill->parentWidget() == m);
        if (!fill)
            return int(QDialog::Rejected);
        // One designer per id, whoever asks.
        m->_edit();
        // Takes a sequence id and reaches the designer by another route than the manager. Both
        // routes must find the one already registered, so the count stays at 1.
        logic.jump_to_sequence(1);
        EXPECT_EQ(logic.sequence_editors().size(), 1);

        // The selector: Drain opens under the manager, Fill's designer closes.
        EXPECT_TRUE(fill->_combo_sequence && fill->_combo_sequence->isEnabled());
        if (!fill->_combo_sequence)
            return int(QDialog::Rejected);
        // The argument is the position in the selector, not an id: 1 is the second sequence,
        // Drain, whose id is 2.
        fill->_on_sequence_picked(1);
        EXPECT_FALSE(fill && fill->isVisible());
        EXPECT_EQ(logic.sequence_editors().size(), 1);
        auto* drain = qobject_cast<SequenceDesignerDialog*>(logic.sequence_editors().windows().front().data());
        EXPECT_TRUE(drain && str(Value(drain->_sequence), u"name") == u"Drain"_s && drain->parentWidget() == m);
        // Picking a sequence whose designer is open raises that one.
        select_row_of(m, 0);
        m->_edit();
        EXPECT_EQ(logic.sequence_editors().size(), 2);
        QPointer<SequenceDesignerDialog> again =
            qobject_cast<SequenceDesignerDialog*>(logic.sequence_editors().find(1));
        EXPECT_TRUE(again);
        if (!again)
            return int(QDialog::Rejected);
        // Drain's designer is already open, so the switch closes Fill's and creates none: the
        // count drops from 2 to 1, and id 2 still maps to the same object.
        again->_on_sequence_picked(1);
        EXPECT_EQ(logic.sequence_editors().size(), 1);
        EXPECT_EQ(logic.sequence_editors().find(2), drain);

        // Delete closes the open designer and removes the record.
        select_row_of(m, 1);
        // The confirmation is queued from inside the running action, just before the command that
        // asks for it.
        prompter_.answer(QMessageBox::Yes);
        m->_delete();
        EXPECT_TRUE(logic.sequence_editors().empty());
        EXPECT_EQ(m->table()->rowCount(), 1);
        m->accept();
        return int(QDialog::Accepted);
    }));
    // Blocks until the action above has returned, so the checks that follow see the finished
    // state.
    w->_act_sequence_designer->trigger();
    EXPECT_EQ(w->_doc().list(u"sequences").size(), 1);
    EXPECT_TRUE(w->_unsaved);
    EXPECT_TRUE(prompter_.mismatches().isEmpty()) << prompter_.mismatches().join(u"; "_s).toStdString();
}

// A user prints a sequence from the Logic Editor's list, opens the PDF, and
// moves the sequence with its tags into another project.
TEST_F(SequenceManagerWindow, PrintThenMoveTheSequenceIntoAnotherProject)
{
    ProjectDocument doc = blank_project(List());
    doc.set(u"sequences", List{fill_sequence(1)});
    // With the loop below this makes all 14 tags the sequence refers to, so the export has none to
    // warn about.
    List tags{tag(u"Valve"_s), tag(u"Level_High"_s)};
    for (const QString& step_name : {u"Open"_s, u"Step20"_s})
        for (const QString& g : {u"_Settings_Min."_s, u"_Settings_Max."_s, u"_Report_Values."_s, u"_Report_Status."_s,
                                 u"_Settings_Time."_s, u"_Settings_Time_Max."_s})
            tags.append(tag(u"Fill"_s + g + step_name));
    doc.set(u"tags", tags);
    auto w = shown_window_on(doc);
    LogicWindowController& logic = *w->_logic_ctl;
    QTemporaryDir out;
    const QString pdf_path = out.filePath(u"Fill.pdf"_s);
    const QString bundle_path = out.filePath(u"Fill.hmiseq"_s);

    // The Logic Editor's button runs the list modally over the Logic Editor.
    logic.on_manage_logic();
    ASSERT_TRUE(logic.logic_editor());
    QPushButton* seq_button = nullptr;
    // Finds the button by its visible text, including the single ellipsis character; three dots
    // would not match.
    for (QPushButton* b : logic.logic_editor()->findChildren<QPushButton*>())
        if (b->text() == u"Sequence Designer…"_s)
            seq_button = b;
    ASSERT_TRUE(seq_button && seq_button->isEnabled());
    prompter_.answer(RecordingPrompter::DialogAction([&](QDialog* d) {
        auto* m = qobject_cast<SequenceManagerDialog*>(d);
        EXPECT_TRUE(m && m->parentWidget() == logic.logic_editor());
        if (!m)
            return int(QDialog::Rejected);
        select_row_of(m, 0);
        m->_edit();
        auto* designer = qobject_cast<SequenceDesignerDialog*>(logic.sequence_editors().windows().front().data());
        EXPECT_TRUE(designer);
        if (!designer)
            return int(QDialog::Rejected);
        // Printing asks for a file first and exporting second, so each path is queued right before
        // its own command.
        prompter_.answer(pdf_path);
        designer->button(u"\U0001F5A8 Print\u2026"_s)->click();
        prompter_.answer(bundle_path);
        m->_export();
        m->accept();
        return int(QDialog::Accepted);
    }));
    seq_button->click();
    EXPECT_EQ(prompter_.calls().back().text, u"Exported sequence \"Fill\" with 14 associated tag(s)."_s);
    // The designer outlives the list, under the window.
    ASSERT_EQ(logic.sequence_editors().size(), 1);
    // The designer was opened from the list, and Qt destroys child widgets with their parent. It
    // has to be moved under the window before the list goes away, or it would vanish with it.
    EXPECT_EQ(logic.sequence_editors().find(1)->parentWidget(), w.get());
    EXPECT_TRUE(logic.sequence_editors().find(1)->isVisible());

    // The PDF opens: one page the size of the diagram.
    std::unique_ptr<Poppler::Document> pdf = Poppler::Document::load(pdf_path);
    // Loading gives null for a file that is not a readable PDF, so this has to hold before the
    // pages are touched.
    ASSERT_TRUE(pdf);
    ASSERT_EQ(pdf->numPages(), 1);
    EXPECT_GT(pdf->page(0)->pageSizeF().width(), 100);
    // 24 dots per inch keeps the rendering small; the point is that the page can be drawn, not how
    // it looks.
    EXPECT_FALSE(pdf->page(0)->renderToImage(24, 24).isNull());

    // Another project: the sequence arrives with its tags.
    ProjectDocument other = blank_project(List());
    other.set(u"tags", List{tag(u"Valve"_s)});
    auto w2 = shown_window_on(other);
    prompter_.answer(RecordingPrompter::DialogAction([&](QDialog* d) {
        auto* m = qobject_cast<SequenceManagerDialog*>(d);
        EXPECT_TRUE(m);
        if (!m)
            return int(QDialog::Rejected);
        prompter_.answer(bundle_path);
        // Typing the original name means no renaming, so the report has no line about renamed
        // tags. The name is free here because this project has no sequences.
        prompter_.answer(u"Fill"_s);
        m->_import();
        m->accept();
        return int(QDialog::Accepted);
    }));
    w2->_act_sequence_designer->trigger();
    // Of the 14 tags Valve already exists, which leaves 13: twelve step tags and Level_High.
    EXPECT_EQ(prompter_.calls().back().text,
              u"Imported sequence \"Fill\" -- 13 new tag(s) created.\n\nNote -- these tag(s) already existed in "
              "this project and were left unchanged:\nValve"_s);
    const List moved = w2->_doc().list(u"sequences");
    ASSERT_EQ(moved.size(), 1);
    EXPECT_EQ(str(moved.at(0), u"name"), u"Fill"_s);
    // The id is assigned by the receiving project, and in an empty list the first free one is 1.
    EXPECT_EQ(moved.at(0).as_dict().get(u"sequence_id"), Value(1));
    QStringList names;
    for (const Value& t : w2->_all_browsable_tags())
        names << str(t, u"name");
    EXPECT_TRUE(names.contains(u"Fill_Settings_Time.Open"_s));
    EXPECT_TRUE(names.contains(u"Level_High"_s));
    EXPECT_TRUE(w2->_unsaved);
    EXPECT_TRUE(prompter_.mismatches().isEmpty()) << prompter_.mismatches().join(u"; "_s).toStdString();
}

}  // namespace
}  // namespace hmi::test
