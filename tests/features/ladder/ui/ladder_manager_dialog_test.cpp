// The ladder routine manager: its list commands, the ".hmiladder" exchange
// through real files, the L5X import against fake readers, and the whole
// road from Tools > Ladder Designer... to a running rung in the main window.
#include "features/ladder/ui/ladder_designer_dialog.h"
#include "features/ladder/ui/ladder_manager_dialog.h"
#include "features/ladder/ui/studio5000_reader.h"

#include "core/json.h"
#include "core/record.h"
#include "dialogs/prompter.h"
#include "kit/diagnosis_windows.h"
#include "logic/bundles/ladder_bundle.h"
#include "runtime/project_session.h"
#include "shell/window_fixture.h"
#include "support/ladder_records.h"
#include "support/test_support.h"
#include "widgets/ladder/ladder_canvas.h"
#include "widgets/ladder/rung_elements.h"
#include "widgets/ladder/rung_widget.h"

#include <QFile>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace hmi::test {
namespace {

using namespace Qt::Literals::StringLiterals;
using namespace hmi::test::ladder_records;
using widgets::PromptCall;
using widgets::PromptKind;
using widgets::RecordingPrompter;

// The data type is fixed to BOOL, so a test varies just the name and the address. A null QString
// is accepted as the address and gives a tag record without one.
Value tag(const QString& name, const QString& address)
{
    return Value(Dict{{u"name"_s, Value(name)}, {u"data_type"_s, Value(u"BOOL"_s)}, {u"plc_address"_s, Value(address)}});
}

// Joins the first three columns of each row into id|name|rung count, so one comparison covers the
// whole table. The cells must hold items: QTableWidget::item() returns null for a cell that was
// not set, and text() would then be called on null.
QStringList row_texts(QTableWidget* t)
{
    QStringList rows;
    for (int r = 0; r < t->rowCount(); ++r)
        rows << t->item(r, 0)->text() + u'|' + t->item(r, 1)->text() + u'|' + t->item(r, 2)->text();
    return rows;
}

// Plays the project around the dialog: lists for routines and tags, and callbacks that record what
// the dialog asks of the main window. The dialog from make() is a local of the test body, so it is
// destroyed before the members these callbacks point into.
class LadderManager : public ::testing::Test {
protected:
    LadderManager()
    {
        // A List is a handle on shared storage: what a test appends to ladders_ later reaches the
        // dialog, and what the dialog adds or deletes shows in ladders_.
        context_.ladder_routines = ladders_;
        context_.logic_routines = routines_;
        // Read through a callback at call time because a test may assign a whole new list to
        // tags_, which a handle copied here would not follow.
        context_.tag_source = [this] { return tags_; };
        // The tag panel's merge: new names only, in order.
        context_.add_tags = [this](const List& entries) {
            ++add_tags_calls_;
            QStringList created;
            for (const Value& e : entries) {
                const QString name = str(e, u"name").trimmed();
                // An empty name starts out as existing, so it is skipped without a branch of its
                // own.
                bool exists = name.isEmpty();
                // The search runs over tags_ while the loop is appending to it, so a name that
                // occurs twice in one batch is created once.
                for (const Value& t : tags_)
                    exists = exists || str(t, u"name") == name;
                if (!exists) {
                    // The new tag takes its name as its address; the address in the entry is not
                    // carried over.
                    tags_.append(tag(name, name));
                    created << name;
                }
            }
            return created;
        };
        // No designer window is opened here. The record is kept for inspection, and the finished
        // callback is stored so that a test can play the closing of the designer by calling it.
        context_.open_ladder_designer = [this](const Dict& ladder, QWidget*, std::function<void(bool)> finished) {
            opened_.append(Value(ladder));
            finished_.push_back(std::move(finished));
        };
        context_.close_ladder_windows = [this](std::optional<std::int64_t> key) { closed_.push_back(key); };
    }
    // With the default empty reader the L5X button is disabled; tests of that import pass a reader
    // in.
    std::unique_ptr<LadderManagerDialog> make(RllReader rll = {})
    {
        return std::make_unique<LadderManagerDialog>(context_, prompter_, std::move(rll));
    }
    // Needs at least one prompt to have been shown, since back() on an empty list is undefined.
    const PromptCall& last() const { return prompter_.calls().back(); }
    QString path(const QString& name) const { return dir_.filePath(name); }

    RecordingPrompter prompter_;
    QTemporaryDir dir_;
    List ladders_;
    List routines_;
    List tags_;
    LogicWindowContext context_;
    int add_tags_calls_ = 0;
    List opened_;
    std::vector<std::function<void(bool)>> finished_;
    std::vector<std::optional<std::int64_t>> closed_;
};

TEST_F(LadderManager, AddEditDeleteAndTheSelection)
{
    ladders_.append(Value(Dict{{u"name"_s, Value(u"Old"_s)}}));  // no id, no rungs
    auto m = make();
    EXPECT_EQ(m->windowTitle(), u"Ladder Designer \u2014 Routines"_s);
    EXPECT_TRUE(m->button(u"\u2699 Auto-Generate Output Program\u2026"_s)->isEnabled());
    EXPECT_FALSE(m->button(u"Import from L5X\u2026"_s)->isEnabled());
    // A record without an id is shown as 1 in the first column, and missing rungs count as 0.
    EXPECT_EQ(row_texts(m->table()), QStringList{u"1|Old|0"_s});

    // Add: the lowest free id (the record without one blocks nothing).
    prompter_.answer(u"   "_s);
    // The answer is queued before the click because the prompt is answered while click() is still
    // running. The blank name ends as the default Ladder1.
    m->button(u"+ Add Ladder Routine"_s)->click();
    EXPECT_EQ(last().title, u"New Ladder Routine"_s);
    prompter_.answer(u" Pump "_s);
    // The surrounding blanks are trimmed from the stored name. Id 1 went to Ladder1, so Pump gets
    // 2.
    m->_add();
    EXPECT_EQ(row_texts(m->table()), (QStringList{u"1|Old|0"_s, u"1|Ladder1|0"_s, u"2|Pump|0"_s}));
    // Adding a routine opens its designer at once, so two adds give two opened records before the
    // first edit.
    EXPECT_EQ(opened_.size(), 2);
    EXPECT_TRUE(m->changed());

    // Edit needs exactly one row; cells of one row count as that row.
    m->table()->clearSelection();
    m->_edit();
    EXPECT_EQ(last().text, u"Select exactly one routine to edit."_s);
    // Two cells in different rows make two selected rows, which is refused like an empty
    // selection.
    m->table()->item(0, 1)->setSelected(true);
    m->table()->item(1, 1)->setSelected(true);
    m->_edit();
    EXPECT_EQ(last().text, u"Select exactly one routine to edit."_s);
    m->table()->clearSelection();
    m->table()->item(2, 0)->setSelected(true);
    m->table()->item(2, 1)->setSelected(true);
    m->_edit();
    ASSERT_EQ(opened_.size(), 3);
    // The designer gets the project's own record and not a copy, so what is edited there needs no
    // writing back.
    EXPECT_TRUE(opened_[2].as_dict().same_object(ladders_[2].as_dict()));

    // A designer renamed its routine and closed: the list shows it.
    Dict(ladders_[2].as_dict()).set(u"name"_s, Value(u"Mixer"_s));
    // The rename above went straight into the shared record, and the table still holds the old
    // text until the finished callback refreshes it.
    finished_.back()(true);
    EXPECT_EQ(m->table()->item(2, 1)->text(), u"Mixer"_s);

    // Delete: the note only while the linked routine exists; No keeps it.
    Dict(ladders_[2].as_dict()).set(u"linked_routine_id"_s, Value(7));
    // The note depends on a routine with id 7 being in this list, not on the link in the ladder
    // record alone: after routines_.clear() the same record is asked about without it.
    routines_.append(Value(Dict{{u"routine_id"_s, Value(7)}}));
    m->table()->item(2, 1)->setSelected(true);
    prompter_.answer(QMessageBox::No);
    m->_delete();
    EXPECT_EQ(last().text, u"Delete \"Mixer\"?\n\nIts linked Logic Editor routine will NOT be deleted automatically -- "
                           "remove it separately from Logic Editor if it's no longer needed."_s);
    EXPECT_EQ(ladders_.size(), 3);
    routines_.clear();
    prompter_.answer(QMessageBox::Yes);
    m->_delete();
    EXPECT_EQ(last().text, u"Delete \"Mixer\"?"_s);
    EXPECT_EQ(row_texts(m->table()), (QStringList{u"1|Old|0"_s, u"1|Ladder1|0"_s}));
    // One entry for two delete attempts: answering No closed no window. The key 2 is the id Pump
    // was given when it was added.
    ASSERT_EQ(closed_.size(), 1u);
    EXPECT_EQ(closed_[0], std::optional<std::int64_t>(2));
    EXPECT_TRUE(prompter_.mismatches().isEmpty()) << prompter_.mismatches().join(u"; "_s).toStdString();
}

TEST_F(LadderManager, BundleExportAndImportPlacement)
{
    // Start and Motor will travel with the routine. Stop has no tag record here, and System.Ready,
    // a tag with a null address, is listed beside it as not included.
    tags_ = List{tag(u"Start"_s, u"I0"_s), tag(u"Motor"_s, u"Q0"_s), tag(u"System.Ready"_s, QString())};
    Dict fill = ladder(u"Fill Line"_s, {start_stop_rung(), rung({}, series({xic(u"System.Ready"_s)}), {})});
    fill.set(u"ladder_id"_s, Value(1));
    // The link and the auto_output_source below refer to this project. The import checks further
    // down expect the first to be null and the second to be gone.
    fill.set(u"linked_routine_id"_s, Value(5));
    fill.set(u"auto_output_source"_s, Value(Dict()));
    ladders_.append(Value(fill));
    auto m = make();

    m->_export();
    EXPECT_EQ(last().text, u"Select exactly one routine to export."_s);
    m->table()->item(0, 0)->setSelected(true);
    // The chosen name has no extension; the file is then expected as pump.hmiladder.
    prompter_.answer(path(u"pump"_s));
    m->_export();
    // Index 0 is the refusal for the empty selection, so the file dialog is call 1.
    EXPECT_EQ(prompter_.calls()[1].kind, PromptKind::SaveFileName);
    EXPECT_EQ(prompter_.calls()[1].text, u"Fill Line.hmiladder"_s);
    EXPECT_EQ(prompter_.calls()[1].filter, u"HMI Ladder Bundle (*.hmiladder)"_s);
    EXPECT_EQ(last().text, u"Exported routine \"Fill Line\" with 2 associated tag(s).\n\nWarning -- these referenced "
                           "tag(s) no longer exist in this project and were NOT included:\nStop, System.Ready"_s);
    ASSERT_TRUE(QFile::exists(path(u"pump.hmiladder"_s)));
    // Export reads the project without altering it, so the dialog must not report a change.
    EXPECT_FALSE(m->changed());

    // Three imports of the same bundle, each suggestion accepted.
    tags_.clear();
    // The ids are now 1 and 3, so the first import takes 2. With 1, 2 and 3 in use the second
    // import takes 4.
    ladders_.append(Value(Dict{{u"ladder_id"_s, Value(3)}, {u"name"_s, Value(u"Other"_s)}}));
    // The list was changed behind the dialog's back, so the table has to be rebuilt by hand.
    m->_refresh();
    const QStringList expected_names{u"Fill Line (Imported)"_s, u"Fill Line (Imported 2)"_s};
    for (int i = 0; i < 2; ++i) {
        prompter_.answer(path(u"pump.hmiladder"_s));
        prompter_.answer(u""_s);
        m->_import();
        // An import ends with the name question followed by the result message, so the question is
        // the last call but one.
        const PromptCall& ask = prompter_.calls()[prompter_.calls().size() - 2];
        EXPECT_EQ(ask.text, u"A routine named \"Fill Line\" already exists. Enter a name for the imported routine:"_s);
        const Dict added = ladders_[ladders_.size() - 1].as_dict();
        // The plain suffix is tried first; on the second pass it is taken by the first import, and
        // counting starts at 2.
        EXPECT_EQ(str(Value(added), u"name"), expected_names[i]);
        EXPECT_FALSE(added.contains(u"auto_output_source"));
        EXPECT_TRUE(added.get(u"linked_routine_id").is_null());
    }
    EXPECT_EQ(integer(ladders_[2], u"ladder_id"), 2);  // the gap
    EXPECT_EQ(integer(ladders_[3], u"ladder_id"), 4);
    // The first import created Start and Motor in the emptied tag list, so the second finds both
    // there and creates none.
    EXPECT_EQ(last().text, u"Imported routine \"Fill Line (Imported 2)\" -- 0 new tag(s) created.\n\nNote -- these "
                           "tag(s) already existed in this project and were left unchanged:\nStart, Motor"_s);
    // The second import called add_tags as well, although both names existed: the merge itself
    // decides what is new.
    EXPECT_EQ(add_tags_calls_, 2);
    EXPECT_TRUE(m->changed());

    // A taken answer is refused, and so is a cancel: nothing added, no tags.
    tags_.clear();
    // The taken name comes first and the cancel second; the index used after the loop relies on
    // this order.
    for (const bool cancel : {false, true}) {
        prompter_.answer(path(u"pump.hmiladder"_s));
        if (cancel)
            prompter_.answer(RecordingPrompter::Cancel{});
        else
            prompter_.answer(u"Other"_s);
        m->_import();
        EXPECT_EQ(ladders_.size(), 4);
        // The tag list was emptied before the loop, so a tag created ahead of the name check would
        // show up here.
        EXPECT_TRUE(tags_.empty());
    }
    // Counting back from the end: the cancelled name question, the file dialog of that second
    // pass, then the refusal from the first pass.
    EXPECT_EQ(prompter_.calls()[prompter_.calls().size() - 3].text, u"A routine named \"Other\" already exists."_s);
    EXPECT_TRUE(prompter_.mismatches().isEmpty()) << prompter_.mismatches().join(u"; "_s).toStdString();
}

TEST_F(LadderManager, MalformedBundlesAreRefusedOrTrimmed)
{
    auto m = make();
    // A blank routine name counts as a missing routine, and an object in place of the tag list as
    // a missing list. In the last case 3, "x" and [1] are skipped and T1 is created, which gives
    // the 1 new and 3 skipped of its message.
    const struct {
        // Serves both as the trace text and as the file name, so it has to be valid in a path.
        const char* what;
        QByteArray bytes;
        QString message;  // empty: imported
    } cases[] = {
        {"not JSON", "{\"format\": ", u"Could not read ladder bundle: "_s},
        {"not a bundle", "[1, 2]", u" is not a Ladder Designer export file."_s},
        {"newer", R"({"format": "hmi_ladder_bundle", "version": 2, "routine": {"name": "A"}, "tags": []})",
         u"This ladder bundle was created by a newer version of this app (bundle version 2, this app supports up "
         "to 1). Please update the app first."_s},
        {"no routine", R"({"format": "hmi_ladder_bundle", "version": 1, "routine": {"name": " "}, "tags": []})",
         u"Ladder bundle is missing its routine data."_s},
        {"no tag list", R"({"format": "hmi_ladder_bundle", "version": 1, "routine": {"name": "A"}, "tags": {}})",
         u"Ladder bundle is missing its tag list."_s},
        {"tags that are not records",
         R"({"format": "hmi_ladder_bundle", "version": 1, "routine": {"name": "A", "rungs": [7, null]},
             "tags": [3, "x", {"name": "T1", "plc_address": "T1"}, [1]]})",
         QString()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QString file = path(QString::fromUtf8(c.what) + u".hmiladder"_s);
        write_file(file, c.bytes);
        prompter_.answer(file);
        // The count before the import is also the row index of the routine it adds, which the last
        // case uses to find its row.
        const qsizetype before = ladders_.size();
        m->_import();
        if (!c.message.isEmpty()) {
            // A refusal is the last prompt shown, so no name question or result message came after
            // it.
            EXPECT_EQ(last().kind, PromptKind::Critical);
            EXPECT_TRUE(last().text.contains(c.message)) << last().text.toStdString();
            EXPECT_EQ(ladders_.size(), before);
        } else {
            EXPECT_EQ(last().text, u"Imported routine \"A\" -- 1 new tag(s) created.\n\n3 tag entries of the file "
                                   "were not tag records and were skipped."_s);
            EXPECT_EQ(ladders_.size(), before + 1);
            // The rungs 7 and null are no records, but they stay in the list and are counted.
            EXPECT_EQ(m->table()->item(int(before), 2)->text(), u"2"_s);
        }
    }
}

TEST_F(LadderManager, L5xImportAgainstFakeReaders)
{
    // The fake readers capture these locals by reference, so changing them between imports changes
    // what the next import reads. They are declared before the dialog and so outlive it.
    QStringList entries{u"MainProgram/Fill_Line"_s};
    int warnings = 25;
    QString failure;
    RllReader rll;
    rll.list_rll_routines = [&](const QString&) {
        if (!failure.isEmpty())
            throw std::runtime_error(failure.toStdString());
        return entries;
    };
    rll.import_rll_routine = [&](const QString&, const QString& entry) {
        QStringList w;
        for (int i = 1; i <= warnings; ++i)
            w << u"W"_s + QString::number(i);
        // The id is null as the reader cannot know which ids are free; the manager assigns one.
        // The name is the part after the last slash: MainProgram/Fill_Line gives Fill_Line.
        Dict routine{{u"ladder_id"_s, Value()},
                     {u"name"_s, Value(entry.section(u'/', -1))},
                     {u"rungs"_s, Value(List{start_stop_rung(), start_stop_rung()})}};
        return std::make_tuple(routine, List{tag(u"Start"_s, u"Start"_s), tag(u"Motor"_s, u"Motor"_s)}, w);
    };
    // The reader offers Start and Motor. With Start present, one new tag remains to be created.
    tags_.append(tag(u"Start"_s, u"I0"_s));
    auto m = make(rll);
    ASSERT_TRUE(m->button(u"Import from L5X\u2026"_s)->isEnabled());

    // The file need not exist, because the fakes ignore the path. With a single entry no choice is
    // asked for, so one answer is enough.
    prompter_.answer(u"/f.L5X"_s);
    m->_import_l5x();
    EXPECT_EQ(prompter_.calls()[0].title, u"Import Ladder Routine from L5X"_s);
    EXPECT_EQ(prompter_.calls()[0].filter, u"Studio 5000 Export (*.L5X *.l5x);;All Files (*)"_s);
    QStringList bullets;
    // Of the 25 warnings 20 are listed, and the closing line counts the remaining 25 - 20 = 5.
    for (int i = 1; i <= 20; ++i)
        bullets << u"\u2022 W"_s + QString::number(i);
    EXPECT_EQ(last().title, u"Import from L5X"_s);
    EXPECT_EQ(last().text, u"Imported routine \"Fill_Line\" (2 rung(s)) -- 1 new tag(s) created.\n\nWarnings -- review "
                           "these rungs by hand in Ladder Designer:\n"_s +
                               bullets.join(u'\n') + u"\n\u2026 and 5 more."_s);

    // Exactly 20: no closing line; two entries: the choice, first preselected.
    warnings = 20;
    entries = QStringList{u"P/A"_s, u"P/B"_s};
    prompter_.answer(u"/f.L5X"_s);
    prompter_.answer(u"P/B"_s);
    m->_import_l5x();
    // The prompts of this import are the file, the choice and the result, so the choice is the
    // last but one. The name B is free and raises no question.
    EXPECT_EQ(prompter_.calls()[prompter_.calls().size() - 2].items, entries);
    EXPECT_FALSE(last().text.contains(u"more."_s));
    // B is the second item, so the answer was used and not the preselected first one.
    EXPECT_EQ(str(ladders_[1], u"name"), u"B"_s);

    // A name taken: the shared prompt under this title.
    entries = QStringList{u"P/B"_s};
    prompter_.answer(u"/f.L5X"_s);
    prompter_.answer(RecordingPrompter::Cancel{});
    m->_import_l5x();
    EXPECT_EQ(last().title, u"Import from L5X"_s);
    // The name question is the last prompt: after the cancel there is no result message, and the
    // routine count stays at 2.
    EXPECT_EQ(last().kind, PromptKind::Text);
    EXPECT_EQ(ladders_.size(), 2);

    entries.clear();
    prompter_.answer(u"/f.L5X"_s);
    m->_import_l5x();
    // An empty list from the reader is no exception, yet it is refused with a message that names
    // the file.
    EXPECT_EQ(last().text, u"\"/f.L5X\" has no RLL (ladder) routine to import."_s);
    failure = u"Invalid L5X file: not well-formed"_s;
    prompter_.answer(u"/f.L5X"_s);
    m->_import_l5x();
    EXPECT_EQ(last().kind, PromptKind::Critical);
    // The text of the reader's exception reaches the user unchanged, without a prefix, so the
    // reader has to word it for display.
    EXPECT_EQ(last().text, failure);
    EXPECT_EQ(ladders_.size(), 2);
    EXPECT_TRUE(prompter_.mismatches().isEmpty()) << prompter_.mismatches().join(u"; "_s).toStdString();
}

TEST_F(LadderManager, L5xImportOfARealFile)
{
    tags_.append(tag(u"Start"_s, u"I0"_s));
    // The production reader takes the place of the fakes, so this test also covers the parsing of
    // the file.
    auto m = make(studio5000_rll_reader());
    ASSERT_TRUE(m->button(u"Import from L5X…"_s)->isEnabled());
    // One RLL routine beside an ST one: taken without a choice.
    prompter_.answer(QStringLiteral(TORNELO_TEST_DATA_DIR "/ladder/start_stop.L5X"));
    m->_import_l5x();
    EXPECT_EQ(last().title, u"Import from L5X"_s);
    // The rung uses Start, Stop and Motor. Start exists, so two tags are created and the list ends
    // with three.
    EXPECT_EQ(last().text, u"Imported routine \"Fill_Line\" (1 rung(s)) -- 2 new tag(s) created."_s);
    ASSERT_EQ(ladders_.size(), 1);
    EXPECT_EQ(integer(ladders_[0], u"ladder_id"), 1);
    const List rungs = list_of(ladders_[0], u"rungs");
    ASSERT_EQ(rungs.size(), 1);
    // The quotes are part of the search, so Stop must be a complete string in the rung and not a
    // piece of a longer one.
    EXPECT_EQ(json_dump_string(rungs[0]).contains(u"\"Stop\""_s), true) << json_dump_string(rungs[0]).toStdString();
    EXPECT_EQ(tags_.size(), 3);

    // The first text leaves its elements open and fails as XML. The second is well-formed but
    // holds just an ST routine, so it fails at the search for a ladder routine.
    const struct {
        QByteArray bytes;
        QString message;
    } bad[] = {
        {"<RSLogix5000Content><Controller>", u"Invalid L5X file: "_s},
        {"<RSLogix5000Content><Programs><Program Name=\"P\"><Routines><Routine Name=\"S\" Type=\"ST\"/>"
         "</Routines></Program></Programs></RSLogix5000Content>",
         u" has no RLL (ladder) routine to import."_s},
    };
    for (const auto& b : bad) {
        const QString file = path(u"bad.L5X"_s);
        write_file(file, b.bytes);
        prompter_.answer(file);
        m->_import_l5x();
        EXPECT_EQ(last().kind, PromptKind::Critical);
        EXPECT_TRUE(last().text.contains(b.message)) << last().text.toStdString();
    }
    EXPECT_EQ(ladders_.size(), 1);
}

// Tools > Ladder Designer..., a routine added and drawn, Run, the coil
// follows; the live monitor from Logic Diagnosis.
class LadderManagerWindow : public WindowTest {};

TEST_F(LadderManagerWindow, AddDrawRunAndWatchLive)
{
    ProjectDocument doc = blank_project(List());
    List tags;
    // The tags are internal and have no PLC address, so the run below needs no controller: values
    // written through the session are what the logic reads.
    for (const char* t : {"Start", "Stop", "Motor"})
        tags.append(Value(Dict{{u"name"_s, Value(QString::fromUtf8(t))}, {u"data_type"_s, Value(u"BOOL"_s)},
                               {u"plc_address"_s, Value(QString())}, {u"internal"_s, Value(true)}}));
    doc.set(u"tags", tags);
    auto w = shown_window_on(doc);
    LogicWindowController& logic = *w->_logic_ctl;

    // A QPointer turns null when its window is destroyed, so the check after the command shows
    // whether the designer outlived the manager that opened it.
    QPointer<LadderDesignerDialog> designer;
    // This action runs in place of the user while the manager dialog is open, inside the trigger()
    // further down. The name Pump is queued after it because the add click within the action asks
    // for it.
    prompter_.answer(RecordingPrompter::DialogAction([&](QDialog* d) {
        auto* m = qobject_cast<LadderManagerDialog*>(d);
        EXPECT_TRUE(m);
        // ASSERT_TRUE returns void and cannot be used in a lambda that returns int, so a failed
        // check leaves through Rejected.
        if (!m)
            return int(QDialog::Rejected);
        m->button(u"+ Add Ladder Routine"_s)->click();
        const auto editors = logic.ladder_editors().windows();
        EXPECT_EQ(editors.size(), 1);
        if (editors.size() != 1)
            return int(QDialog::Rejected);
        designer = qobject_cast<LadderDesignerDialog*>(editors.front().data());
        EXPECT_TRUE(designer && designer->parentWidget() == m);
        // One window per routine whoever asks.
        m->table()->item(0, 1)->setSelected(true);
        // Edit and the jump by id 1 both reach the designer that is already open; the window count
        // stays at 1.
        m->_edit();
        logic.jump_to_ladder(1);
        EXPECT_EQ(logic.ladder_editors().size(), 1);
        // The rung, as the canvas's element editors leave it.
        list_of(Value(designer->routine()), u"rungs").append(start_stop_rung());
        designer->canvas()->refresh();
        m->accept();
        return int(QDialog::Accepted);
    }));
    prompter_.answer(u"Pump"_s);
    w->_act_ladder_designer->trigger();
    ASSERT_TRUE(designer);
    EXPECT_TRUE(designer->isVisible());
    // The designer began as a child of the manager. Qt deletes children with their parent, so it
    // has to be handed to the main window to stay open after the manager closes.
    EXPECT_EQ(designer->parentWidget(), w.get());
    EXPECT_TRUE(w->_unsaved);
    // Looks for the logic routine linked to the ladder, recognised by the same name, Pump.
    const List routines = w->_doc().logic_routines();
    bool linked = false;
    for (const Value& r : routines)
        linked = linked || str(r, u"name") == u"Pump"_s;
    EXPECT_TRUE(linked);

    // Run: the coil follows its contacts.
    w->_act_edit->setChecked(true);
    ProjectSession& s = w->session();
    // Checking _act_edit above has switched the session to run mode; without it no scan would move
    // the coil.
    ASSERT_TRUE(s.run_mode());
    // Stop keeps its initial value throughout, so Motor depends on Start alone. The scans run on
    // their own time, so the result is polled for. The last pass leaves Start true, which the live
    // view below starts from.
    for (const bool start : {true, false, true}) {
        s.write_tag(u"Start"_s, Value(start));
        EXPECT_TRUE(wait_until([&] { return s.tag_cache().value(u"Motor"_s) == Value(start); })) << start;
    }
    EXPECT_TRUE(s.engine().last_errors().empty()) << s.engine().last_errors();

    // Logic Diagnosis > View Ladder...: the read-only monitor, refreshed by the scans.
    w->_act_view_logic_diag->trigger();
    auto* diag = qobject_cast<LogicDiagnosisWindow*>(logic.logic_diagnosis());
    ASSERT_TRUE(diag);
    // The button is found by its text, so the label, including the ellipsis character, must match
    // exactly.
    for (QPushButton* b : diag->findChildren<QPushButton*>())
        if (b->text() == u"View Ladder\u2026"_s)
            b->click();
    // Live views are kept apart from the editors, so the designer that is still open does not
    // count here.
    ASSERT_EQ(logic.ladder_views().size(), 1);
    auto* view = qobject_cast<LadderDesignerDialog*>(logic.ladder_views().windows().front().data());
    ASSERT_TRUE(view);
    EXPECT_TRUE(view->read_only());
    // The scans recolour it: the coil follows Start.
    const auto coil_live = [view] {
        // The rung widgets are fetched anew on each poll, and an empty canvas counts as not live,
        // so polling may begin before the rung is drawn.
        const auto& rungs = view->canvas()->rung_widgets();
        return !rungs.empty() && rungs[0]->outputs_column()->output_widgets()[0]->live();
    };
    EXPECT_TRUE(wait_until(coil_live));
    s.write_tag(u"Start"_s, Value(false));
    EXPECT_TRUE(wait_until([&] { return !coil_live(); }));

    // Deleted from the list: its designer and its live view close, its
    // linked routine stays.
    prompter_.answer(RecordingPrompter::DialogAction([&](QDialog* d) {
        auto* m = qobject_cast<LadderManagerDialog*>(d);
        m->table()->item(0, 1)->setSelected(true);
        m->_delete();
        // Checked while the manager is still open: the windows must be gone as soon as the delete
        // returns, not when the dialog closes.
        EXPECT_TRUE(logic.ladder_editors().empty());
        EXPECT_TRUE(logic.ladder_views().empty());
        EXPECT_EQ(m->table()->rowCount(), 0);
        return int(QDialog::Accepted);
    }));
    // The Yes comes second in the queue because the delete question is raised from inside the
    // action above.
    prompter_.answer(QMessageBox::Yes);
    w->_act_ladder_designer->trigger();
    EXPECT_EQ(w->_doc().logic_routines().size(), routines.size());
    EXPECT_TRUE(prompter_.mismatches().isEmpty()) << prompter_.mismatches().join(u"; "_s).toStdString();
    w->_act_edit->setChecked(false);
}

}  // namespace
}  // namespace hmi::test
