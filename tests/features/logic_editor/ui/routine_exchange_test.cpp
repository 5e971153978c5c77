/*
 * Drives the export and import commands of the Logic Editor dialog against a small project held in
 * memory. SetUp fills the document and the tag list, registers the window kinds and opens the
 * dialog through the controller, whose hooks lead back to the fixture's own members. A test queues
 * the prompter's answers in the order the command will ask for them, runs the command, then checks
 * the recorded prompts, the files in the temporary directory and the document. Routine editors are
 * fakes unless a test registers the real one again.
 */
#include "features/logic_editor/ui/logic_editor_dialog.h"

#include "core/json.h"
#include "features/logic_editor/ui/logic_editor_module.h"
#include "features/logic_editor/ui/routine_editor_dialog.h"
#include "widgets/st/st_completing_editor.h"
#include "project/project_document.h"
#include "shell/controller_host.h"
#include "shell/fake_logic_windows.h"
#include "shell/logic_window_controller.h"
#include "support/test_support.h"

#include <QFile>
#include <QMessageBox>
#include <QTableWidget>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace hmi;
using namespace Qt::StringLiterals;
using hmi::test::FakeRoutineEditor;
using hmi::widgets::PromptCall;
using hmi::widgets::PromptKind;
using hmi::widgets::RecordingPrompter;

namespace {

// The Logic Editor over the window's controller, with a project tag list
// that the import adds to.
class RoutineExchangeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The table rows follow this order, so select(1) means Pump and select(2) means Bad, whose
        // source does not parse. The ids leave 1 free, which the import test relies on.
        doc_.set(u"logic_routines", json_parse(QByteArray(R"([
            {"routine_id": 2, "name": "Main", "is_main": true, "source": "x := 1;\n"},
            {"routine_id": 4, "name": "Pump", "source": "VAR_OUTPUT\n  o : BOOL;\nEND_VAR\no := TRUE;\n",
             "var_bindings": {"o": "Run"}},
            {"routine_id": 5, "name": "Bad", "source": "IF THEN"}])")));
        tags_ = json_parse(QByteArray(R"([{"name": "Run", "plc_address": "Run", "data_type": "BOOL"}])")).as_list();
        module_.register_logic_windows(factory_, host_);
        // Has to come after the module's registration, because the later registration of a kind
        // replaces the earlier one; the other way round, the real routine editor would open.
        fakes_.register_kinds(factory_, {LogicWindowKind::RoutineEditor});
        LogicWindowController::Hooks hooks;
        hooks.document = [this]() -> ProjectDocument& { return doc_; };
        hooks.mark_unsaved = [] {};
        hooks.refresh_project_explorer = [] {};
        hooks.run_mode = [] { return false; };
        // Reads tags_ at each call, so a test can replace the whole list after SetUp and the next
        // import sees the new one.
        hooks.tag_source = [this] { return tags_; };
        // Returns the names that were really created. The import compares them with what it asked
        // for: one entry sent and an empty list back is reported as 0 created and 1 that could not
        // be created.
        hooks.add_tags = [this](const List& entries) {
            QStringList made;
            if (decline_tags_)
                return made;
            for (const Value& e : entries) {
                tags_.append(e);
                made.append(e.as_dict().get(u"name").to_text());
            }
            return made;
        };
        // The hooks are moved into the controller, so they must be complete by this point. They
        // capture this, which holds because the fixture owns the controller.
        ctl_ = std::make_unique<LogicWindowController>(&host_.window, host_.prompter, factory_, std::move(hooks));
        ctl_->on_manage_logic();
        dlg_ = qobject_cast<LogicEditorDialog*>(ctl_->logic_editor());
    }

    // The Select flag adds to the selection without clearing it, so an earlier row would stay
    // selected and the export, which accepts exactly one routine, would refuse.
    void select(int row)
    {
        dlg_->table()->clearSelection();
        dlg_->table()->setCurrentCell(row, 0, QItemSelectionModel::Select);
    }
    List routines() const { return doc_.logic_routines(); }
    // Needs at least one recorded call, since back() on an empty list is undefined.
    const PromptCall& last_call() const { return host_.prompter.calls().back(); }
    QString path(const QString& name) const { return dir_.filePath(name); }
    // Main (routine_id 2) in the real routine editor.
    LogicRoutineEditorDialog* open_main_in_real_editor()
    {
        // Registering the module again puts the real editor back in place of the fake from SetUp.
        // It has to happen before the jump, which creates the window.
        module_.register_logic_windows(factory_, host_);
        ctl_->jump_to_routine(2);
        return qobject_cast<LogicRoutineEditorDialog*>(ctl_->routine_editors().find(2));
    }
    // A bundle of one empty routine "Fresh" without tags; empty when unwritten.
    QString fresh_bundle() const
    {
        // The file name is fixed, so a second call in the same test overwrites the first bundle.
        // Callers check for the empty result before queuing the path as an answer.
        const QString p = path(u"f.hmiroutine"_s);
        return hmi::test::write_file(p, QByteArray("{\"format\": \"hmi_logic_routine_bundle\", \"version\": 1, "
                                                   "\"routine\": {\"name\": \"Fresh\", \"source\": \"\"}, "
                                                   "\"tags\": []}"))
                   ? p
                   : QString();
    }

    QTemporaryDir dir_;
    List tags_;
    bool decline_tags_ = false;
    hmi::test::FakeLogicWindows fakes_;
    LogicWindowFactory factory_;
    hmi::test::ControllerHost host_;
    LogicEditorModule module_;
    ProjectDocument doc_;
    // Declared after the document, host and factory it works on, so it is destroyed before them.
    std::unique_ptr<LogicWindowController> ctl_;
    // Not owned here. It stays null if the controller opened no Logic Editor, hence the check at
    // the start of the first test.
    LogicEditorDialog* dlg_ = nullptr;
};

TEST_F(RoutineExchangeTest, ExportRefusesAndWrites)
{
    ASSERT_NE(dlg_, nullptr);
    dlg_->_export_routine();
    EXPECT_EQ(last_call().title, QStringLiteral("Export Routine"));
    EXPECT_EQ(last_call().text, QStringLiteral("Select exactly one routine to export."));

    // An open editor refuses; once closed the export goes on.
    ctl_->jump_to_routine(4);
    // Row 1 is Pump, the routine with id 4 whose editor was just opened.
    select(1);
    dlg_->_export_routine();
    EXPECT_EQ(last_call().text, QStringLiteral("\"Pump\" is open in a Routine Editor -- Save && Close it first so "
                                               "the export includes your latest changes."));
    fakes_.last<FakeRoutineEditor>()->close();
    // The answer has no suffix, and the command adds it: "pump" is written as pump.hmiroutine.
    host_.prompter.answer(path(u"pump"_s));
    dlg_->_export_routine();
    // The closing information box is the last call, so the file prompt is the one before it.
    const PromptCall& save = host_.prompter.calls().at(host_.prompter.calls().size() - 2);
    EXPECT_EQ(save.kind, PromptKind::SaveFileName);
    EXPECT_EQ(save.text, QStringLiteral("Pump.hmiroutine"));
    EXPECT_EQ(save.filter, QStringLiteral("Logic Routine Export (*.hmiroutine)"));
    EXPECT_EQ(last_call().kind, PromptKind::Information);
    EXPECT_EQ(last_call().text, QStringLiteral("Exported routine \"Pump\" with 1 tag(s)."));
    EXPECT_TRUE(QFile::exists(path(u"pump.hmiroutine"_s)));
    // The suffix is matched without regard to case, so a name that already ends in .HMIROUTINE
    // does not get a second one.
    host_.prompter.answer(path(u"Pump.HMIROUTINE"_s));
    dlg_->_export_routine();
    EXPECT_TRUE(QFile::exists(path(u"Pump.HMIROUTINE"_s)));
    EXPECT_FALSE(QFile::exists(path(u"Pump.HMIROUTINE.hmiroutine"_s)));

    select(2);
    host_.prompter.answer(path(u"bad"_s));
    dlg_->_export_routine();
    EXPECT_EQ(last_call().kind, PromptKind::Critical);
    EXPECT_TRUE(last_call().text.startsWith(QStringLiteral("The routine has a syntax error (line 1): ")));
    EXPECT_TRUE(last_call().text.endsWith(QString::fromUtf16(u"\n\nFix it (Edit\u2026 \u2192 Validate) before exporting.")));
    EXPECT_FALSE(QFile::exists(path(u"bad.hmiroutine"_s)));

    select(1);
    // The parent directory does not exist, so opening the file for writing fails and the command
    // has to report it.
    host_.prompter.answer(path(u"no/such/dir/x"_s));
    dlg_->_export_routine();
    EXPECT_TRUE(last_call().text.startsWith(QStringLiteral("Could not write file:\n")));
    // Exporting only reads the project, so neither the successful nor the refused exports above
    // may mark it as changed.
    EXPECT_FALSE(dlg_->changed());
}

// Importing the project's own export: the name is taken, the proposal is
// accepted, the warning box has its details, and Main gets the CALL.
TEST_F(RoutineExchangeTest, ImportRenamesConfirmsAndCallsFromMain)
{
    const QString file = path(u"p.hmiroutine"_s);
    select(1);
    host_.prompter.answer(file);
    dlg_->_export_routine();
    // Changed after the export so that the tag in the file conflicts with the project's: the
    // address is now Other instead of Run, and the data type is gone.
    tags_ = json_parse(QByteArray(R"([{"name": "Run", "plc_address": "Other"}])")).as_list();

    // A file of another kind shows the loader's message alone.
    const QString other = path(u"o.hmiroutine"_s);
    ASSERT_TRUE(hmi::test::write_file(other, "{\"format\": \"hmi_ladder_bundle\", \"version\": 1}"));
    host_.prompter.answer(other);
    dlg_->_import_routine();
    EXPECT_EQ(last_call().kind, PromptKind::Critical);
    EXPECT_EQ(last_call().text, u'"' + other + QStringLiteral("\" is not a Logic Editor routine export file."));

    // No leaves everything as it was.
    host_.prompter.answer(file);
    // Pump is taken, so the command asks three things in turn: the file, a new name and the
    // confirmation.
    host_.prompter.answer(QStringLiteral("Pump_2"));
    host_.prompter.answer(QMessageBox::No);
    dlg_->_import_routine();
    EXPECT_EQ(routines().size(), 3);
    EXPECT_FALSE(dlg_->changed());

    host_.prompter.answer(file);
    // The spaces around the name are trimmed before it is checked and used; the messages and the
    // record below show plain Pump_2.
    host_.prompter.answer(QStringLiteral(" Pump_2 "));
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QString informative;
    QString details;
    // The action runs while the box exists, and its return value becomes the box's result. The
    // properties are copied out because the box may be gone once the import returns.
    host_.prompter.answer(RecordingPrompter::DialogAction([&](QDialog* d) {
        auto* box = qobject_cast<QMessageBox*>(d);
        icon = box->icon();
        informative = box->informativeText();
        details = box->detailedText();
        return int(QMessageBox::Yes);
    }));
    dlg_->_import_routine();
    const auto& calls = host_.prompter.calls();
    // This import records four calls: file, name, confirmation and result. Counting from the end
    // skips those of the earlier imports.
    const PromptCall& open_call = calls.at(calls.size() - 4);
    EXPECT_EQ(open_call.filter, QStringLiteral("Logic Routine Export (*.hmiroutine);;All Files (*)"));
    const PromptCall& prompt = calls.at(calls.size() - 3);
    EXPECT_EQ(prompt.text, QStringLiteral("A routine named \"Pump\" already exists. Enter a name for the imported "
                                          "routine:"));
    // Both counts are 0 although the file holds one tag: Run exists, so it is not new, and its
    // definition differs, so it is not the same. It appears only in the warning.
    EXPECT_EQ(calls.at(calls.size() - 2).text,
              QStringLiteral("Routine: \"Pump_2\"\nNew tags to create: 0\nTags already here (same definition): 0"
                             "\n\nImport now?"));
    EXPECT_EQ(icon, QMessageBox::Warning);
    EXPECT_EQ(informative, QString::fromUtf16(u"1 warning(s) -- click Show Details\u2026."));
    const QString warning = QString::fromUtf16(
        u"These tags already exist here with a DIFFERENT definition and are left unchanged (the routine will use "
        u"this project's version):\n  \u2022 Run (data_type: here=None, file='BOOL'; plc_address: here='Other', "
        u"file='Run')");
    EXPECT_EQ(details, warning);
    EXPECT_EQ(last_call().text, QStringLiteral("Imported routine \"Pump_2\" -- 0 new tag(s) created.\n\nA \"CALL "
                                               "Pump_2;\" line was added to the Main routine.\n\nWarnings:\n\n") +
                                    warning);
    ASSERT_EQ(routines().size(), 4);
    const Dict added = routines().at(3).as_dict();
    EXPECT_EQ(added.get(u"name"), Value(u"Pump_2"_s));
    // Ids 2, 4 and 5 are in use, and the new routine takes the free 1 rather than 6, the one after
    // the highest.
    EXPECT_EQ(added.get(u"routine_id"), Value(1));
    EXPECT_TRUE(routines().at(0).as_dict().get(u"source").as_string().endsWith(u"CALL Pump_2;\n"_s));
    EXPECT_TRUE(dlg_->changed());
    EXPECT_EQ(dlg_->table()->rowCount(), 4);
}

TEST_F(RoutineExchangeTest, ImportNameChecks)
{
    // Writes the same file each time, so a bundle has to be imported before the next is made. The
    // name goes into the JSON unescaped and must not contain quotes or backslashes. The tag New is
    // unknown to the project at first.
    const auto bundle_named = [&](const char* name) {
        const QString p = path(u"n.hmiroutine"_s);
        EXPECT_TRUE(hmi::test::write_file(p, QByteArray("{\"format\": \"hmi_logic_routine_bundle\", \"version\": 1, "
                                                        "\"routine\": {\"name\": \"") + name + "\", \"source\": \"\"}, "
                                                        "\"tags\": [{\"name\": \"New\", \"plc_address\": \"N\"}]}"));
        return p;
    };
    // Refused names end the command with nothing changed.
    for (const char* typed : {"2Pump", "Pu mp", "P.x", "Main"}) {
        // The bundle's own name Pump is taken, which forces the name prompt; the typed name is
        // then refused for a leading digit, a space, a dot or because it is taken too.
        host_.prompter.answer(bundle_named("Pump"));
        host_.prompter.answer(QString::fromLatin1(typed));
        dlg_->_import_routine();
        EXPECT_EQ(last_call().kind, PromptKind::Critical) << typed;
        EXPECT_EQ(last_call().text, QString::fromLatin1(typed) == u"Main"_s
                                        ? QStringLiteral("A routine named \"Main\" already exists.")
                                        : u'"' + QString::fromLatin1(typed) +
                                              QStringLiteral("\" is not a valid routine name (letters, digits and _ "
                                                             "only, not starting with a digit)."));
        EXPECT_EQ(routines().size(), 3);
        // Still only Run: the name is checked before any tag is created, so a refused import
        // leaves no stray tags behind.
        EXPECT_EQ(tags_.size(), 1);
    }
    // A free name from the file that is no identifier is asked for again:
    // it would otherwise put statements into Main's CALL line.
    host_.prompter.answer(bundle_named("A; x := 1"));
    // Cancelling ends the command without a further message, so the name prompt remains the last
    // call.
    host_.prompter.answer(RecordingPrompter::Cancel{});
    dlg_->_import_routine();
    EXPECT_EQ(last_call().kind, PromptKind::Text);
    EXPECT_EQ(last_call().text, QStringLiteral("\"A; x := 1\" is not a valid routine name (letters, digits and _ "
                                               "only, not starting with a digit). Enter a name for the imported "
                                               "routine:"));
    EXPECT_EQ(routines().size(), 3);

    // A free valid name: no prompt, the Question icon, no details.
    host_.prompter.answer(bundle_named("Fresh"));
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    // Starts with a text the box would not hold, so the empty value checked below can only come
    // from the box itself.
    QString details = u"unset"_s;
    host_.prompter.answer(RecordingPrompter::DialogAction([&](QDialog* d) {
        icon = qobject_cast<QMessageBox*>(d)->icon();
        details = qobject_cast<QMessageBox*>(d)->detailedText();
        return int(QMessageBox::Yes);
    }));
    dlg_->_import_routine();
    EXPECT_EQ(icon, QMessageBox::Question);
    EXPECT_EQ(details, QString());
    EXPECT_EQ(last_call().text, QStringLiteral("Imported routine \"Fresh\" -- 1 new tag(s) created.\n\nA \"CALL "
                                               "Fresh;\" line was added to the Main routine."));
    EXPECT_EQ(tags_.size(), 2);

    // Tags the tag database declines are counted; without a Main there is
    // no CALL line.
    decline_tags_ = true;
    // Cut back to Run, so that the bundle's tag New is missing again and counts as one to create.
    tags_ = List{tags_.at(0)};
    // The list shares its contents with the document, so removing row 0 here takes Main out of the
    // project itself.
    List in_place = routines();
    in_place.remove_at(0);
    host_.prompter.answer(bundle_named("Other"));
    host_.prompter.answer(QMessageBox::Yes);
    dlg_->_import_routine();
    // Compares the whole text, so an added sentence about a CALL line would fail the test as well.
    EXPECT_EQ(last_call().text.toStdString(), std::string("Imported routine \"Other\" -- 0 new tag(s) created.\n\n1 tag(s) could "
                                               "not be created."));
}

// Main open in its (real) editor: the import's CALL line shows there, and
// that editor's Save keeps it.
TEST_F(RoutineExchangeTest, ImportCallReachesMainsOpenEditor)
{
    LogicRoutineEditorDialog* main_editor = open_main_in_real_editor();
    ASSERT_NE(main_editor, nullptr);
    const QString p = fresh_bundle();
    ASSERT_FALSE(p.isEmpty());
    host_.prompter.answer(p);
    host_.prompter.answer(QMessageBox::Yes);
    dlg_->_import_routine();
    ASSERT_TRUE(last_call().text.endsWith(u"A \"CALL Fresh;\" line was added to the Main routine."_s));
    EXPECT_EQ(main_editor->editor()->toPlainText(), u"x := 1;\nCALL Fresh;\n"_s);
    // The line went into both the record and the editor's text, so the two still agree and the
    // editor has nothing to save.
    EXPECT_FALSE(main_editor->holds_unsaved_text());
    ASSERT_TRUE(main_editor->save_and_close());
    // Saving writes the editor's text over the record's source; had the editor kept its old text,
    // the CALL line would be lost here.
    EXPECT_EQ(routines().at(0).as_dict().get(u"source"), Value(u"x := 1;\nCALL Fresh;\n"_s));
}

// Main's (real) editor holds unsaved text and the user keeps it: the
// import's CALL line is added to that text, so the Save keeps both.
TEST_F(RoutineExchangeTest, ImportCallJoinsMainsKeptUnsavedText)
{
    LogicRoutineEditorDialog* main_editor = open_main_in_real_editor();
    ASSERT_NE(main_editor, nullptr);
    main_editor->editor()->setPlainText(u"x := 1;\ny := 2;\n"_s);
    ASSERT_TRUE(main_editor->holds_unsaved_text());
    const QString p = fresh_bundle();
    ASSERT_FALSE(p.isEmpty());
    // Three answers in the order of the prompts: the bundle's file, the import confirmation, then
    // the question about Main's unsaved text. Fresh is a free name, so no name prompt comes
    // between.
    host_.prompter.answer(p);
    host_.prompter.answer(QMessageBox::Yes);
    host_.prompter.answer(QMessageBox::No);  // keep the unsaved text
    dlg_->_import_routine();
    ASSERT_TRUE(last_call().text.endsWith(u"A \"CALL Fresh;\" line was added to the Main routine."_s));
    // An empty list shows that each answer met a prompt of its kind, so the No really went to the
    // unsaved text question.
    EXPECT_TRUE(host_.prompter.mismatches().isEmpty()) << host_.prompter.mismatches().join(u"; "_s).toStdString();
    // The record gets the line after its last saved source, without y := 2, which until the save
    // exists only in the editor.
    EXPECT_EQ(routines().at(0).as_dict().get(u"source"), Value(u"x := 1;\nCALL Fresh;\n"_s));
    EXPECT_EQ(main_editor->editor()->toPlainText(), u"x := 1;\ny := 2;\nCALL Fresh;\n"_s);
    // The editor's text still differs from the record by y := 2, so it must go on counting as
    // unsaved after the line is added.
    EXPECT_TRUE(main_editor->holds_unsaved_text());
    ASSERT_TRUE(main_editor->save_and_close());
    EXPECT_EQ(routines().at(0).as_dict().get(u"source"), Value(u"x := 1;\ny := 2;\nCALL Fresh;\n"_s));
}

}  // namespace
