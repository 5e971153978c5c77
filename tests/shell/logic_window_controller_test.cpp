#include "shell/logic_window_controller.h"

#include "core/json.h"
#include "dialogs/prompter.h"
#include "project/project_document.h"
#include "runtime/project_session.h"
#include "shell/fake_logic_windows.h"
#include "support/test_support.h"

#include <QCoreApplication>
#include <QMessageBox>
#include <QWidget>

#include <gtest/gtest.h>

using namespace hmi;
using hmi::test::FakeLogicEditor;
using hmi::test::FakeRoutineEditor;

namespace {

Dict rec(const char* json)
{
    return json_parse(QByteArray(json)).as_dict();
}

class LogicWindowControllerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        doc_.set(u"logic_routines", json_parse(QByteArray(R"([
            {"routine_id": 1, "name": "Main", "is_main": true, "source": ""},
            {"routine_id": 2, "name": "Pump", "source": "x := 1;"}])")));
        doc_.set(u"sequences", json_parse(QByteArray(R"([{"sequence_id": 7, "name": "Fill", "steps": []},
            {"sequence_id": 8, "name": "", "steps": []}])")));
        doc_.set(u"ladder_routines", json_parse(QByteArray(R"([{"ladder_id": 3, "name": "Out", "rungs": []}])")));
        doc_.set(u"logic_function_blocks", json_parse(QByteArray(R"([{"fb_id": 1, "name": "FB1", "source": ""}])")));
        fakes_.register_kinds(factory_);
        LogicWindowController::Hooks hooks;
        hooks.document = [this]() -> ProjectDocument& { return doc_; };
        hooks.mark_unsaved = [this] { ++unsaved_; };
        hooks.refresh_project_explorer = [this] { ++refreshes_; };
        hooks.run_mode = [this] { return run_mode_; };
        hooks.live_logic = [this] { return &feed_; };
        hooks.switch_to_screen = [this](std::int64_t id) { canvas_.append(QStringLiteral("screen %1").arg(id)); };
        hooks.enter_dialog_edit = [this](std::int64_t id) {
            canvas_.append(QStringLiteral("dialog %1").arg(id));
            return !run_mode_;
        };
        hooks.enter_master_edit = [this](std::int64_t id) { canvas_.append(QStringLiteral("master %1").arg(id)); };
        hooks.select_widget = [this](const QString& id) { canvas_.append(QStringLiteral("select ") + id); };
        hooks.run_command = [this](const QString& id) { canvas_.append(QStringLiteral("command ") + id); };
        hooks.show_status = [this](const QString& text, int) { canvas_.append(QStringLiteral("status ") + text); };
        ctl_ = std::make_unique<LogicWindowController>(&window_, prompter_, factory_, std::move(hooks));
    }

    List routines() const { return doc_.logic_routines(); }
    QString main_source() const { return routines().at(0).as_dict().get(u"source").as_string(); }

    hmi::test::FakeLogicWindows fakes_;
    LogicWindowFactory factory_;
    LiveLogicFeed feed_;
    ProjectDocument doc_;
    QWidget window_;
    widgets::RecordingPrompter prompter_;
    std::unique_ptr<LogicWindowController> ctl_;
    bool run_mode_ = false;
    int unsaved_ = 0;
    int refreshes_ = 0;
    QStringList canvas_;
};

// One window per object: a second request raises the first, a record
// without an id shares the null key, and a closed window leaves its entry.
TEST_F(LogicWindowControllerTest, OpensOneWindowPerKeyAndForgetsClosedOnes)
{
    ctl_->jump_to_routine(2);
    ctl_->jump_to_routine(2);
    ctl_->jump_to_tag_reference(Value(rec(R"({"kind": "routine", "routine_id": 2, "line": 4})")), false);
    ASSERT_EQ(fakes_.built.size(), 1u);
    auto* editor = fakes_.last<FakeRoutineEditor>();
    EXPECT_EQ(editor->lines, std::vector<std::int64_t>{4});  // raised: moved at once
    EXPECT_EQ(ctl_->routine_editors().size(), 1);

    // The same sequence twice: one view, though the second record is another object.
    ctl_->open_sequence_view(rec(R"({"sequence_id": 7})"));
    ctl_->open_sequence_view(rec(R"({"sequence_id": 7, "name": "other"})"));
    EXPECT_EQ(ctl_->sequence_views().size(), 1);
    EXPECT_EQ(fakes_.last()->snapshots.size(), 1u);  // one initial refresh
    // What a view writes of its record (a watch list) leaves the project unsaved.
    EXPECT_EQ(unsaved_, 0);
    emit ctl_->sequence_views().find(7)->saved();
    EXPECT_EQ(unsaved_, 1);
    // Records without their id share the null key.
    ctl_->open_ladder_view(rec(R"({"name": "a"})"));
    ctl_->open_ladder_view(rec(R"({"name": "b"})"));
    EXPECT_EQ(ctl_->ladder_views().size(), 1);
    EXPECT_NE(ctl_->ladder_views().find(std::nullopt), nullptr);
    // A routine view gets no snapshot; views and editors of one object are separate.
    ctl_->open_routine_view(rec(R"({"routine_id": 2})"));
    EXPECT_TRUE(fakes_.last()->snapshots.empty());
    EXPECT_EQ(ctl_->routine_views().size(), 1);

    editor->close();
    EXPECT_TRUE(ctl_->routine_editors().empty());
    const std::size_t before = fakes_.built.size();
    ctl_->jump_to_routine(2);
    EXPECT_EQ(fakes_.built.size(), before + 1);
    // A routine that is not there opens nothing.
    ctl_->jump_to_routine(99);
    EXPECT_EQ(fakes_.built.size(), before + 1);
}

// Every target kind in Edit and live mode: which window opens, which
// position it gets (a new window's on the next event-loop pass), and what
// the canvas is asked.
TEST_F(LogicWindowControllerTest, JumpsDispatchOnTheTargetKind)
{
    const struct {
        const char* target;
        bool live;
        const char* window;  // kind label of the window built, or ""
        std::vector<std::int64_t> lines;
        std::vector<std::int64_t> steps;
        const char* canvas;
    } cases[] = {
        {R"({"kind": "routine", "routine_id": 2, "line": 3})", false, "routine_editor", {3}, {}, ""},
        {R"({"kind": "routine", "routine_id": 2, "line": 0})", false, "routine_editor", {}, {}, ""},
        {R"({"kind": "routine", "routine_id": 2, "line": 3})", true, "routine_view", {3}, {}, ""},
        {R"({"kind": "routine", "routine_id": 2, "line": 0})", true, "routine_view", {}, {}, ""},
        {R"({"kind": "sequence", "sequence_id": 7, "step_number": 0})", false, "sequence_designer", {}, {0}, ""},
        {R"({"kind": "sequence", "sequence_id": 7, "step_number": null})", false, "sequence_designer", {}, {}, ""},
        {R"({"kind": "sequence", "sequence_id": 7, "step_number": 2})", true, "sequence_view", {}, {2}, ""},
        {R"({"kind": "ladder", "ladder_id": 3})", false, "ladder_designer", {}, {}, ""},
        {R"({"kind": "ladder", "ladder_id": 3})", true, "ladder_view", {}, {}, ""},
        {R"({"kind": "screen_widget", "screen_id": 4, "widget_id": "w1"})", false, "", {}, {}, "screen 4|select w1"},
        {R"({"kind": "screen_widget", "screen_id": 4, "widget_id": "w1"})", true, "", {}, {}, "screen 4|select w1"},
        {R"({"kind": "dialog_widget", "dialog_id": 5, "widget_id": null})", false, "", {}, {}, "dialog 5"},
        {R"({"kind": "dialog_widget", "dialog_id": 5, "widget_id": "w2"})", false, "", {}, {}, "dialog 5|select w2"},
        {R"({"kind": "master_widget", "master_id": 6, "widget_id": "w3"})", false, "", {}, {}, "master 6|select w3"},
        {R"({"kind": "recipe", "recipe_id": 1})", false, "", {}, {}, "command _act_recipe"},
        {R"({"kind": "data_logging"})", true, "", {}, {}, "command _act_data_logging"},
        {R"({"kind": "data_transfer"})", false, "", {}, {}, "command _act_data_transfers"},
        {R"({"kind": "sql_cell_access"})", false, "", {}, {}, "command _act_sql_cell_access"},
        {R"({"kind": "report", "widget_id": "r1"})", false, "", {}, {}, "command _act_reports"},
        {R"({"kind": "device", "device_id": "dev_00000001"})", false, "", {}, {}, "command _act_device_io"},
        {R"({"kind": "nonsense"})", false, "", {}, {}, ""},
        {R"({"routine_id": 2})", false, "", {}, {}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.target) + (c.live ? " live" : ""));
        canvas_.clear();
        const std::size_t before = fakes_.built.size();
        ctl_->jump_to_tag_reference(Value(rec(c.target)), c.live);
        if (QString::fromLatin1(c.window).isEmpty()) {
            EXPECT_EQ(fakes_.built.size(), before);
        } else {
            ASSERT_EQ(fakes_.built.size(), before + 1);
            hmi::test::WindowRecord* w = fakes_.last();
            ASSERT_NE(w, nullptr);
            EXPECT_EQ(hmi::test::kind_label(w->kind), QString::fromLatin1(c.window));
            // An editor's position waits for the next event-loop pass; a
            // live view's comes at once.
            if (!c.live && (!c.lines.empty() || !c.steps.empty())) {
                EXPECT_TRUE(w->lines.empty() && w->steps.empty());
                QCoreApplication::processEvents();
            }
            EXPECT_EQ(w->lines, c.lines);
            EXPECT_EQ(w->steps, c.steps);
            dynamic_cast<QWidget*>(w)->close();
        }
        EXPECT_EQ(canvas_.join(u'|'), QString::fromLatin1(c.canvas));
    }
    // Without `live`, the mode decides.
    run_mode_ = true;
    ctl_->jump_to_tag_reference(Value(rec(R"({"kind": "ladder", "ladder_id": 3})")));
    EXPECT_EQ(hmi::test::kind_label(fakes_.last()->kind), QStringLiteral("ladder_view"));
}

// A master template is not entered for editing on the running canvas: the
// jump is refused with a status message, as popup design is.
TEST_F(LogicWindowControllerTest, MasterWidgetJumpIsRefusedInRunMode)
{
    run_mode_ = true;
    ctl_->jump_to_tag_reference(Value(rec(R"({"kind": "master_widget", "master_id": 6, "widget_id": "w3"})")));
    EXPECT_EQ(canvas_, QStringList{QStringLiteral("status Switch to Edit mode to edit a Master Template.")});
    canvas_.clear();
    ctl_->jump_to_tag_reference(Value(rec(R"({"kind": "dialog_widget", "dialog_id": 5, "widget_id": "w2"})")));
    EXPECT_EQ(canvas_, QStringList{QStringLiteral("dialog 5")});
}

// A new routine from the explorer: its record, its CALL only when saved,
// and out of the list again when its editor is cancelled.
TEST_F(LogicWindowControllerTest, NewRoutineGetsItsCallOnSaveAndLeavesOnCancel)
{
    ctl_->add_routine_from_explorer();
    ASSERT_EQ(routines().size(), 3);
    const Dict first = routines().at(2).as_dict();
    EXPECT_EQ(json_dump(Value(first), -1),
              R"({"routine_id": 3, "name": "Routine3", "is_main": false, "enabled": true, )"
              R"("source": "VAR\n\nEND_VAR\n\nVAR_IN_OUT\n\nEND_VAR\n\n", "var_bindings": {}})");
    EXPECT_EQ(unsaved_, 0);
    auto* first_editor = fakes_.last<FakeRoutineEditor>();
    // A second new routine while the first editor is open.
    ctl_->add_routine_from_explorer();
    auto* second_editor = fakes_.last<FakeRoutineEditor>();
    ASSERT_NE(first_editor, second_editor);
    EXPECT_EQ(routines().at(3).as_dict().get(u"routine_id"), Value(4));
    // The explorer's activation of the open routine only raises its editor.
    ctl_->jump_to_routine(3);
    EXPECT_EQ(fakes_.built.size(), 2u);

    first_editor->on_save = [](Dict& r) { r.set(QStringLiteral("name"), Value("Fill")); };
    first_editor->save_and_close();
    EXPECT_EQ(main_source(), QStringLiteral("CALL Fill;\n"));
    EXPECT_EQ(unsaved_, 1);
    second_editor->close();  // Cancel
    EXPECT_EQ(routines().size(), 3);
    EXPECT_EQ(unsaved_, 1);
    // A later save of the first routine adds no second CALL.
    ctl_->jump_to_routine(3);
    fakes_.last<FakeRoutineEditor>()->save_and_close();
    EXPECT_EQ(main_source(), QStringLiteral("CALL Fill;\n"));
    EXPECT_EQ(unsaved_, 2);  // every save marks the project unsaved
}

// Main's open editor shows the CALL a new routine's save added (its own
// next save would otherwise drop it); unsaved text there is asked about.
TEST_F(LogicWindowControllerTest, NewRoutineCallReloadsMainsOpenEditor)
{
    for (const bool unsaved : {false, true}) {
        SCOPED_TRACE(unsaved);
        ctl_->jump_to_routine(1);
        auto* main_editor = fakes_.last<FakeRoutineEditor>();
        main_editor->unsaved = unsaved;
        if (unsaved)
            prompter_.answer(QMessageBox::Yes);
        ctl_->add_routine_from_explorer();
        auto* editor = fakes_.last<FakeRoutineEditor>();
        const QString name = unsaved ? QStringLiteral("Fill2") : QStringLiteral("Fill");
        editor->on_save = [&](Dict& r) { r.set(QStringLiteral("name"), Value(name)); };
        editor->save_and_close();
        EXPECT_TRUE(main_source().endsWith(QStringLiteral("CALL ") + name + QStringLiteral(";\n")));
        EXPECT_EQ(main_editor->reloads, 1);
        EXPECT_EQ(prompter_.calls().size(), unsaved ? 1u : 0u);
        main_editor->close();
    }
    EXPECT_TRUE(prompter_.calls().back().text.startsWith(
        QStringLiteral("The routine \"Main\" got a \"CALL Fill2;\" line while its editor holds unsaved changes.")));
}

// Main's open editor with unsaved text: a declined reload, and every
// generator's CALL edit, are made on its text too, so its Save keeps both
// the user's lines and the CALLs; a clean editor shows the record again.
TEST_F(LogicWindowControllerTest, MainCallEditsReachMainsUnsavedText)
{
    ctl_->jump_to_routine(1);
    auto* main_editor = fakes_.last<FakeRoutineEditor>();
    main_editor->on_save = [main_editor](Dict& r) { r.set(QStringLiteral("source"), Value(main_editor->text)); };
    main_editor->unsaved = true;
    main_editor->text = QStringLiteral("mine := 1;\n");

    prompter_.answer(QMessageBox::No);
    EXPECT_TRUE(ctl_->add_main_call(routines(), QStringLiteral("Pump")));
    EXPECT_EQ(prompter_.calls().size(), 1u);
    EXPECT_EQ(main_source(), QStringLiteral("CALL Pump;\n"));
    EXPECT_EQ(main_editor->text, QStringLiteral("mine := 1;\nCALL Pump;\n"));

    // The generators' edits are not asked about.
    List list = routines();
    struct Step {
        MainCallEdit edit;
        const char* record;
        const char* text;
    };
    for (const Step& step : {Step{{QStringLiteral("Pump"), QStringLiteral("Pump_2")}, "CALL Pump_2;\n",
                                  "mine := 1;\nCALL Pump_2;\n"},
                             Step{{QStringLiteral("Fill"), std::nullopt, true}, "CALL Pump_2;\nCALL Fill;\n",
                                  "mine := 1;\nCALL Pump_2;\nCALL Fill;\n"},
                             Step{{QStringLiteral("Pump_2"), std::nullopt}, "CALL Fill;\n",
                                  "mine := 1;\nCALL Fill;\n"}}) {
        SCOPED_TRACE(step.record);
        EXPECT_TRUE(ctl_->edit_main_call(list, step.edit));
        EXPECT_EQ(main_source(), QString::fromUtf8(step.record));
        EXPECT_EQ(main_editor->text, QString::fromUtf8(step.text));
    }
    EXPECT_EQ(prompter_.calls().size(), 1u);
    EXPECT_EQ(main_editor->reloads, 0);
    // An edit that changes nothing in the record leaves the editor alone.
    EXPECT_FALSE(ctl_->edit_main_call(list, {QStringLiteral("Gone"), std::nullopt}));
    EXPECT_EQ(main_editor->merges, 4);

    main_editor->save_and_close();
    EXPECT_EQ(main_source(), QStringLiteral("mine := 1;\nCALL Fill;\n"));

    // Without unsaved text the editor shows the record again.
    ctl_->jump_to_routine(1);
    main_editor = fakes_.last<FakeRoutineEditor>();
    EXPECT_TRUE(ctl_->edit_main_call(list, {QStringLiteral("Fill"), QStringLiteral("Filler")}));
    EXPECT_EQ(main_editor->reloads, 1);
    EXPECT_EQ(main_editor->merges, 0);
    EXPECT_EQ(main_editor->text, QStringLiteral("mine := 1;\nCALL Filler;\n"));
    EXPECT_EQ(prompter_.calls().size(), 1u);
}

// Closing all: the Logic Editor first, then the maps in their order, every
// registry empty, and each closing handler acting on the outgoing project.
TEST_F(LogicWindowControllerTest, CloseAllActsAsCancelOnTheOutgoingProject)
{
    ctl_->on_manage_logic();
    auto* editor = fakes_.last<FakeLogicEditor>();
    editor->scan = 120;
    editor->changed_flag = true;
    ctl_->jump_to_sequence(7);
    ctl_->jump_to_sequence(8);
    ctl_->open_routine_view(rec(R"({"routine_id": 2, "name": "Pump"})"));
    ctl_->add_routine_from_explorer();
    ctl_->on_auto_output_program();
    const List outgoing = routines();
    ASSERT_EQ(outgoing.size(), 3);

    ctl_->close_all_logic_windows();
    EXPECT_EQ(fakes_.log.closed, (QStringList{"logic_editor:", "routine_view:Pump", "sequence_designer:Fill",
                                              "sequence_designer:", "routine_editor:Routine3"}));
    EXPECT_EQ(ctl_->logic_editor(), nullptr);
    for (const LogicWindowController::Registry* r :
         {&ctl_->sequence_views(), &ctl_->routine_views(), &ctl_->ladder_views(), &ctl_->sequence_editors(),
          &ctl_->ladder_editors(), &ctl_->routine_editors()})
        EXPECT_TRUE(r->empty());
    // The Logic Editor's settings went into the outgoing project.
    EXPECT_EQ(doc_.get(u"logic_scan_ms"), Value(120));
    EXPECT_EQ(unsaved_, 1);
    // The never-saved routine left the outgoing routine list.
    EXPECT_EQ(outgoing.size(), 2);
    // The output program run outlives it.
    EXPECT_NE(ctl_->auto_output_run(), nullptr);
}

// A designer opened from the Project Explorer and edited again from the
// modal ladder list moves under the list, so the list does not block it,
// and back under the window when the list closes. Two Edits leave one
// closing callback, the latest.
TEST_F(LogicWindowControllerTest, LadderDesignerEditedFromTheListMovesUnderItWithOneCallback)
{
    fakes_.register_kinds(factory_, {LogicWindowKind::LadderManager});
    ctl_->jump_to_ladder(3);
    QPointer<LogicWindow> designer = ctl_->ladder_editors().find(3);
    ASSERT_TRUE(designer);
    ASSERT_EQ(designer->parentWidget(), &window_);
    int first = 0;
    int second = 0;
    prompter_.answer(widgets::RecordingPrompter::DialogAction([&](QDialog* manager) {
        const LogicWindowContext& c = fakes_.last()->context;
        const Dict ladder = doc_.list(u"ladder_routines").at(0).as_dict();
        c.open_ladder_designer(ladder, manager, [&first](bool) { ++first; });
        c.open_ladder_designer(ladder, manager, [&second](bool) { ++second; });
        EXPECT_EQ(ctl_->ladder_editors().size(), 1);
        EXPECT_EQ(designer->parentWidget(), manager);
        EXPECT_TRUE(designer->isVisible());
        return int(QDialog::Rejected);
    }));
    ctl_->on_ladder_designer();
    ASSERT_TRUE(designer);
    EXPECT_EQ(designer->parentWidget(), &window_);
    EXPECT_TRUE(designer->isVisible());
    designer->close();
    EXPECT_EQ(first, 0);
    EXPECT_EQ(second, 1);
    EXPECT_TRUE(prompter_.mismatches().isEmpty());
}

// A designer's "Sequence:" switch opens the picked sequence under the
// designer's parent as it stands, with the callback the leaving designer
// holds: after the list closed (and adopted it), and for a designer opened
// from the explorer that the list raised.
TEST_F(LogicWindowControllerTest, SequenceSwitchAfterTheListClosedOpensWithTheSameCallback)
{
    fakes_.register_kinds(factory_, {LogicWindowKind::SequenceManager});
    const Dict fill = doc_.list(u"sequences").at(0).as_dict();
    const Dict other = doc_.list(u"sequences").at(1).as_dict();
    for (const bool from_explorer : {false, true}) {
        SCOPED_TRACE(from_explorer);
        if (from_explorer)
            ctl_->jump_to_sequence(7);
        int calls = 0;
        prompter_.answer(widgets::RecordingPrompter::DialogAction([&](QDialog* manager) {
            fakes_.last()->context.open_sequence_editor(fill, manager, [&calls](bool) { ++calls; });
            return int(QDialog::Rejected);
        }));
        ctl_->on_open_sequence_designer();
        QPointer<LogicWindow> leaving = ctl_->sequence_editors().find(7);
        ASSERT_TRUE(leaving);
        ASSERT_EQ(leaving->parentWidget(), &window_);
        // The designer's switch, as SequenceDesignerDialog makes it.
        auto* fake = dynamic_cast<hmi::test::WindowRecord*>(leaving.data());
        ASSERT_NE(fake, nullptr);
        fake->context.open_sequence_editor(other, leaving->parentWidget(), {});
        leaving->accept();
        QPointer<LogicWindow> opened = ctl_->sequence_editors().find(8);
        ASSERT_TRUE(opened);
        EXPECT_EQ(opened->parentWidget(), &window_);
        EXPECT_EQ(calls, 1);  // the leaving designer's
        opened->close();
        EXPECT_EQ(calls, 2);
    }
    EXPECT_TRUE(prompter_.mismatches().isEmpty());
}

// Rungs rewritten from outside (a regenerated routine): the designer and
// the live view of that ladder rebuild, no other window does.
TEST_F(LogicWindowControllerTest, RefreshingALadderRebuildsItsDesignerAndViewOnly)
{
    doc_.list(u"ladder_routines").append(Value(rec(R"({"ladder_id": 4, "name": "Other", "rungs": []})")));
    ctl_->jump_to_ladder(3);
    ctl_->jump_to_ladder(4);
    ctl_->open_ladder_view(doc_.list(u"ladder_routines").at(0).as_dict());
    ctl_->jump_to_routine(2);
    ASSERT_EQ(fakes_.built.size(), 4u);
    fakes_.last()->context.refresh_ladder_windows(3);
    QStringList reloaded;
    for (const QPointer<LogicWindow>& w : fakes_.built) {
        const auto* fake = dynamic_cast<const hmi::test::WindowRecord*>(w.data());
        ASSERT_TRUE(fake);
        reloaded.append(hmi::test::kind_label(fake->kind) + QStringLiteral(":%1").arg(fake->rung_reloads));
    }
    EXPECT_EQ(reloaded,
              (QStringList{"ladder_designer:1", "ladder_designer:0", "ladder_view:1", "routine_editor:0"}));
}

// A project whose ladder list is stored as null: the windows that add
// routines get the project's own list, so what they append is kept.
TEST_F(LogicWindowControllerTest, LadderWindowsAppendToTheProjectsListWhenItWasNull)
{
    fakes_.register_kinds(factory_, {LogicWindowKind::LadderManager});
    const auto append_through = [](const LogicWindowContext& c) {
        List ladders = c.ladder_routines;
        ladders.append(Value(rec(R"({"ladder_id": 1, "name": "Made", "rungs": []})")));
    };
    const std::function<void()> openers[] = {
        [&] {
            prompter_.answer(widgets::RecordingPrompter::DialogAction([&](QDialog*) {
                append_through(fakes_.last()->context);
                return int(QDialog::Rejected);
            }));
            ctl_->on_ladder_designer();
        },
        [&] {
            ctl_->on_auto_output_program();
            append_through(fakes_.last()->context);
        },
    };
    for (std::size_t i = 0; i < std::size(openers); ++i) {
        SCOPED_TRACE(i);
        doc_.set(u"ladder_routines", Value());
        openers[i]();
        ASSERT_EQ(doc_.list(u"ladder_routines").size(), 1);
        EXPECT_EQ(str(doc_.list(u"ladder_routines").at(0), u"name"), QStringLiteral("Made"));
    }
    EXPECT_TRUE(prompter_.mismatches().isEmpty());
}

// An editor holding unsaved text asks before the close-all discards it;
// Yes saves it into its routine.
TEST_F(LogicWindowControllerTest, UnsavedEditorTextIsOfferedBeforeItIsDiscarded)
{
    ctl_->jump_to_routine(2);
    auto* editor = fakes_.last<FakeRoutineEditor>();
    editor->unsaved = true;
    editor->on_save = [](Dict& r) { r.set(QStringLiteral("source"), Value("y := 2;")); };
    ctl_->jump_to_routine(1);
    prompter_.answer(QMessageBox::Yes);
    ctl_->close_all_logic_windows(true);
    ASSERT_EQ(prompter_.calls().size(), 1u);  // only the editor with unsaved text asks
    EXPECT_EQ(prompter_.calls()[0].title, QStringLiteral("Unsaved Routine"));
    EXPECT_EQ(routines().at(1).as_dict().get(u"source"), Value("y := 2;"));
    EXPECT_EQ(unsaved_, 1);
    EXPECT_TRUE(ctl_->routine_editors().empty());
}

// A generator's routine: a new editor without the cross reference, or the
// open editor brought up to date (asking first when it holds unsaved text).
TEST_F(LogicWindowControllerTest, ShowRoutineEditorReloadsTheOpenEditor)
{
    const Dict pump = routines().at(1).as_dict();
    ctl_->show_routine_editor(pump);
    auto* editor = fakes_.last<FakeRoutineEditor>();
    EXPECT_FALSE(editor->context.find_tag_references);
    EXPECT_TRUE(editor->context.tag_source);
    ctl_->show_routine_editor(pump);
    EXPECT_EQ(editor->reloads, 1);
    EXPECT_TRUE(prompter_.calls().empty());
    editor->unsaved = true;
    prompter_.answer(QMessageBox::No);
    ctl_->show_routine_editor(pump);
    EXPECT_EQ(editor->reloads, 1);
    prompter_.answer(QMessageBox::Yes);
    ctl_->show_routine_editor(pump);
    EXPECT_EQ(editor->reloads, 2);
    EXPECT_EQ(fakes_.built.size(), 1u);
}

// The Logic Editor: one at a time, its settings copied back however it
// closes, and the project marked unsaved only when it changed something.
TEST_F(LogicWindowControllerTest, LogicEditorIsRaisedAndItsSettingsTakenBack)
{
    ctl_->on_manage_logic();
    ctl_->on_manage_logic();
    ASSERT_EQ(fakes_.built.size(), 1u);
    auto* editor = fakes_.last<FakeLogicEditor>();
    EXPECT_EQ(editor->context.scan_ms, 50);
    editor->engine = false;
    editor->close();
    EXPECT_EQ(doc_.get(u"logic_engine_enabled"), Value(false));
    EXPECT_EQ(unsaved_, 0);
    EXPECT_EQ(ctl_->logic_editor(), nullptr);
    ctl_->on_manage_logic();
    EXPECT_EQ(fakes_.built.size(), 2u);
    EXPECT_FALSE(fakes_.last()->context.logic_engine_enabled);
}

// The Sequence Designer command: the prompt over several sequences, with
// "Sequence<id>" for one without a name.
TEST_F(LogicWindowControllerTest, SequenceDesignerAsksWhichSequence)
{
    prompter_.answer(QStringLiteral("Sequence8"));
    ctl_->on_open_sequence_designer();
    ASSERT_EQ(prompter_.calls().size(), 1u);
    EXPECT_EQ(prompter_.calls()[0].items, (QStringList{"Fill", "Sequence8"}));
    EXPECT_EQ(ctl_->sequence_editors().size(), 1);
    EXPECT_NE(ctl_->sequence_editors().find(8), nullptr);
    // A designer that changed its sequence leaves the project unsaved.
    fakes_.last()->changed_flag = true;
    fakes_.built.back()->close();
    EXPECT_EQ(unsaved_, 1);
    EXPECT_EQ(ctl_->sequence_editors().size(), 0);
    // The explorer's new sequence: trimmed name, or the default.
    prompter_.answer(QStringLiteral("   "));
    ctl_->add_sequence_from_explorer();
    EXPECT_EQ(str(doc_.list(u"sequences").at(2), u"name"), QStringLiteral("Sequence1"));
    EXPECT_NE(ctl_->sequence_editors().find(1), nullptr);
    prompter_.answer(hmi::widgets::RecordingPrompter::Cancel{});
    ctl_->add_ladder_from_explorer();
    EXPECT_EQ(doc_.list(u"ladder_routines").size(), 1);
}

// Kinds nobody registered: nothing opens and nothing is added.
TEST(LogicWindowControllerUnavailable, KindsNobodyBuildsDoNothing)
{
    ProjectDocument doc;
    LogicWindowFactory factory;
    QWidget window;
    widgets::RecordingPrompter prompter;
    int refreshes = 0;
    LogicWindowController::Hooks hooks;
    hooks.document = [&doc]() -> ProjectDocument& { return doc; };
    hooks.refresh_project_explorer = [&refreshes] { ++refreshes; };
    LogicWindowController ctl(&window, prompter, factory, std::move(hooks));
    ctl.add_routine_from_explorer();
    ctl.add_sequence_from_explorer();
    ctl.add_function_block_from_explorer();
    ctl.on_manage_logic();
    EXPECT_TRUE(doc.logic_routines().empty());
    EXPECT_TRUE(prompter.calls().empty());
    EXPECT_EQ(refreshes, 0);
    EXPECT_FALSE(ctl.available(LogicWindowKind::RoutineEditor));
}

// A new function block: removed again when its editor is cancelled, kept
// and the project marked unsaved when it is saved.
TEST_F(LogicWindowControllerTest, NewFunctionBlockFromTheExplorer)
{
    prompter_.answer(int(QDialog::Rejected));
    ctl_->add_function_block_from_explorer();
    EXPECT_EQ(doc_.list(u"logic_function_blocks").size(), 1);
    EXPECT_EQ(unsaved_, 0);
    prompter_.answer(int(QDialog::Accepted));
    ctl_->add_function_block_from_explorer();
    ASSERT_EQ(doc_.list(u"logic_function_blocks").size(), 2);
    EXPECT_EQ(str(doc_.list(u"logic_function_blocks").at(1), u"name"), QStringLiteral("FB2"));
    EXPECT_EQ(unsaved_, 1);
    prompter_.answer(int(QDialog::Accepted));
    ctl_->jump_to_function_block(1);
    EXPECT_EQ(unsaved_, 2);
}

// The road of a scan: live windows opened through the controller on a
// running session hear the engine's values change as it scans, every one
// the same state; once they have closed, the scans make no state.
TEST_F(LogicWindowControllerTest, LiveWindowsOfARunningSessionFollowTheEnginesScans)
{
    ProjectDocument project = blank_project(List());
    project.set(u"logic_routines", json_parse(QByteArray(R"([{"routine_id": 1, "name": "Main", "is_main": true,
        "enabled": true, "source": "VAR n : INT; END_VAR n := n + 1;", "var_bindings": {}}])")));
    project.set(u"ladder_routines", json_parse(QByteArray(R"([{"ladder_id": 3, "name": "Out", "rungs": []}])")));
    project.set(u"logic_scan_ms", Value(5));
    ProjectSession session(std::move(project));
    LogicWindowController::Hooks hooks;
    hooks.document = [&session]() -> ProjectDocument& { return session.document(); };
    hooks.run_mode = [] { return true; };
    hooks.live_logic = [&session] { return &session.live_logic(); };
    LogicWindowController ctl(&window_, prompter_, factory_, std::move(hooks));

    ctl.open_logic_diagnosis();
    auto* diagnosis = fakes_.last();
    ctl.open_ladder_view(session.document().list(u"ladder_routines").at(0).as_dict());
    auto* ladder = fakes_.last();
    ASSERT_TRUE(diagnosis && ladder && diagnosis != ladder);
    ASSERT_EQ(ladder->snapshots.size(), 1u) << "the view is filled at once";
    EXPECT_EQ(ladder->snapshots[0]->scan, 0u);

    // The scan timer runs (no auto-connect holds the first scan here).
    ASSERT_EQ(session.start_run_logic(), QStringList{});
    ASSERT_TRUE(test::wait_until([&] { return ladder->snapshots.size() >= 5; }));
    const auto n_of = [](const LiveLogicState& state) {
        const logic::StValue* n = state.values.find(u"n");
        return n ? logic::tag_value_of(*n) : Value();
    };
    for (std::size_t i = 2; i < ladder->snapshots.size(); ++i) {
        const LiveLogicState& before = *ladder->snapshots[i - 1];
        const LiveLogicState& after = *ladder->snapshots[i];
        EXPECT_EQ(after.scan, before.scan + 1) << "every state published is heard";
        // The views refresh after the tick, once for however many scans
        // ended before they got their turn: on a busy machine two scans can
        // share one state, so the engine's value moves on by one or more.
        EXPECT_GT(n_of(after).as_int(), n_of(before).as_int()) << "the engine's value of a later scan";
    }
    // Both windows were handed the very same states (the diagnosis window
    // heard the scans from the first one on).
    ASSERT_GE(diagnosis->snapshots.size(), ladder->snapshots.size() - 1);
    EXPECT_EQ(diagnosis->snapshots.back(), session.live_logic().latest());
    EXPECT_EQ(ladder->snapshots.back(), session.live_logic().latest());

    ctl.close_all_logic_windows();
    EXPECT_FALSE(session.live_logic().wanted());
    session.stop_run_logic();
}
}  // namespace
