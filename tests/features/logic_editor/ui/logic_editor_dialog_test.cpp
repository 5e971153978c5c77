#include "features/logic_editor/ui/logic_editor_dialog.h"

#include "core/json.h"
#include "core/record.h"
#include "features/ladder/core/ladder_sync.h"
#include "features/logic_editor/ui/logic_editor_module.h"
#include "features/logic_editor/ui/logic_udt_manager_dialog.h"
#include "project/project_document.h"
#include "shell/controller_host.h"
#include "shell/fake_logic_windows.h"
#include "shell/logic_window_controller.h"
#include "support/ladder_records.h"

#include <QCheckBox>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>

#include <gtest/gtest.h>

using namespace hmi;
using hmi::test::FakeRoutineEditor;
using hmi::widgets::PromptCall;
using hmi::widgets::PromptKind;

namespace {

// The real Logic Editor over the window's controller; the routine and data
// type editors are fakes through the factory.
class LogicEditorTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        doc_.set(u"logic_routines", json_parse(QByteArray(R"([
            {"routine_id": 1, "name": "STARTUP", "system_role": "startup", "source": ""},
            {"routine_id": 2, "name": "Main", "is_main": true, "source": ""},
            {"routine_id": 4, "name": "Pump", "enabled": false, "source": ""}])")));
        module_.register_logic_windows(factory_, host_);
        fakes_.register_kinds(factory_, {LogicWindowKind::RoutineEditor, LogicWindowKind::UdtEditor});
        LogicWindowController::Hooks hooks;
        hooks.document = [this]() -> ProjectDocument& { return doc_; };
        hooks.mark_unsaved = [this] { ++unsaved_; };
        hooks.refresh_project_explorer = [] {};
        hooks.run_mode = [] { return false; };
        ctl_ = std::make_unique<LogicWindowController>(&host_.window, host_.prompter, factory_, std::move(hooks));
    }

    LogicEditorDialog* open()
    {
        ctl_->on_manage_logic();
        return qobject_cast<LogicEditorDialog*>(ctl_->logic_editor());
    }
    void select(LogicEditorDialog* dlg, int row, int column = 0)
    {
        dlg->table()->setCurrentCell(row, column, QItemSelectionModel::Select);
    }
    List routines() const { return doc_.logic_routines(); }
    QString main_source() const { return routines().at(1).as_dict().get(u"source").as_string(); }
    const PromptCall& last_call() const { return host_.prompter.calls().back(); }

    hmi::test::FakeLogicWindows fakes_;
    LogicWindowFactory factory_;
    hmi::test::ControllerHost host_;
    LogicEditorModule module_;
    ProjectDocument doc_;
    std::unique_ptr<LogicWindowController> ctl_;
    int unsaved_ = 0;
};

TEST_F(LogicEditorTest, TableShowsTheRoutines)
{
    LogicEditorDialog* dlg = open();
    ASSERT_NE(dlg, nullptr);
    // The window's colours are its own (the shell has constants of the same names).
    EXPECT_EQ(dlg->styleSheet(), QStringLiteral("background:#f0f2f7; color:#1e2d4a;"));
    QStringList rows;
    for (int r = 0; r < dlg->table()->rowCount(); ++r) {
        QStringList cells;
        for (int c = 0; c < 4; ++c)
            cells.append(dlg->table()->item(r, c)->text());
        rows.append(cells.join(u'|'));
    }
    EXPECT_EQ(rows, (QStringList{"1|STARTUP|Once at Runtime launch|Yes", "2|Main|Every scan (Main)|Yes",
                                 "4|Pump||No"}));
    // The Runs texts fit their column instead of wrapping into an elided cell.
    const QTableWidget* table = dlg->table();
    const int text_width = table->fontMetrics().horizontalAdvance(table->item(0, 2)->text());
    EXPECT_GT(table->columnWidth(2), text_width);
}

// A new routine stays only when its editor saves, which adds one CALL to
// Main; cancelling takes out that same record, also after another Add.
TEST_F(LogicEditorTest, AddThenCancelRemovesThatRecordAndSaveAddsOneCall)
{
    LogicEditorDialog* dlg = open();
    dlg->_add();
    auto* first = fakes_.last<FakeRoutineEditor>();
    dlg->_add();
    auto* second = fakes_.last<FakeRoutineEditor>();
    ASSERT_EQ(routines().size(), 5);
    EXPECT_EQ(str(routines().at(3), u"name"), QStringLiteral("Routine3"));
    EXPECT_EQ(str(routines().at(4), u"name"), QStringLiteral("Routine5"));
    first->close();
    ASSERT_EQ(routines().size(), 4);
    EXPECT_EQ(str(routines().at(3), u"name"), QStringLiteral("Routine5"));
    EXPECT_EQ(dlg->table()->rowCount(), 4);
    EXPECT_FALSE(dlg->changed());

    second->on_save = [](Dict& r) { r.set(QStringLiteral("name"), Value("Fill")); };
    second->save_and_close();
    EXPECT_EQ(main_source(), QStringLiteral("CALL Fill;\n"));
    EXPECT_TRUE(dlg->changed());
    EXPECT_EQ(dlg->table()->item(3, 1)->text(), QStringLiteral("Fill"));
    // Editing it again and saving adds no second CALL.
    select(dlg, 3);
    dlg->_edit();
    fakes_.last<FakeRoutineEditor>()->save_and_close();
    EXPECT_EQ(main_source(), QStringLiteral("CALL Fill;\n"));
}

// Edit needs exactly one row; the routine open from elsewhere is raised,
// not opened twice.
TEST_F(LogicEditorTest, EditNeedsOneRowAndSharesTheWindowsEditors)
{
    LogicEditorDialog* dlg = open();
    dlg->_edit();
    EXPECT_EQ(last_call().title, QStringLiteral("Edit Routine"));
    EXPECT_EQ(last_call().text, QStringLiteral("Select exactly one routine to edit."));
    select(dlg, 1);
    select(dlg, 2);
    dlg->_edit();
    EXPECT_EQ(host_.prompter.calls().size(), 2u);
    EXPECT_TRUE(fakes_.built.empty());

    ctl_->jump_to_routine(4);
    dlg->table()->clearSelection();
    select(dlg, 2, 0);
    select(dlg, 2, 1);  // two cells of one row count as one row
    dlg->_edit();
    EXPECT_EQ(fakes_.built.size(), 1u);
    // A save in that editor marks the project, with the Logic Editor closed.
    dlg->close();
    const int before = unsaved_;
    fakes_.last<FakeRoutineEditor>()->save_and_close();
    EXPECT_EQ(unsaved_, before + 1);
}

// System routines cannot be deleted; neither can a routine whose editor
// is open; otherwise Delete asks first.
TEST_F(LogicEditorTest, DeleteRefusesSystemAndOpenRoutines)
{
    LogicEditorDialog* dlg = open();
    select(dlg, 0);
    dlg->_delete();
    EXPECT_EQ(last_call().title, QStringLiteral("Delete Routine"));
    EXPECT_EQ(last_call().text, QStringLiteral("STARTUP is a default routine and can't be deleted. Leave it empty "
                                               "or untick Enabled if you don't need it."));
    ctl_->jump_to_routine(4);
    dlg->table()->clearSelection();
    select(dlg, 2);
    dlg->_delete();
    EXPECT_EQ(last_call().kind, PromptKind::Information);
    EXPECT_EQ(routines().size(), 3);
    fakes_.last<FakeRoutineEditor>()->close();
    host_.prompter.answer(QMessageBox::No);
    dlg->_delete();
    EXPECT_EQ(routines().size(), 3);
    EXPECT_FALSE(dlg->changed());
    host_.prompter.answer(QMessageBox::Yes);
    dlg->_delete();
    EXPECT_EQ(last_call().text, QStringLiteral("Delete the selected routine?"));
    EXPECT_EQ(routines().size(), 2);
    EXPECT_TRUE(dlg->changed());
}

// A routine a ladder generated into is deleted and a new routine takes its
// freed id: the ladder's next synchronisation makes a routine of its own and
// leaves the new one alone. Sequences linked to it are let go as well, also
// when the project had no ladder routines or sequences as the editor opened.
TEST_F(LogicEditorTest, DeletedLinkedRoutineIsNotOverwrittenThroughItsReusedId)
{
    Dict(routines().at(2).as_dict()).set(QStringLiteral("routine_id"), Value(3));
    LogicEditorDialog* dlg = open();
    Dict lad = test::ladder_records::ladder(QStringLiteral("Pump"), {test::ladder_records::start_stop_rung()});
    lad.set(QStringLiteral("linked_routine_id"), Value(3));
    doc_.set(u"ladder_routines", Value(List{Value(lad)}));
    doc_.set(u"sequences", json_parse(QByteArray(R"([{"sequence_id": 1, "linked_routine_id": 3},
        {"sequence_id": 2, "linked_routine_id": 2}])")));
    select(dlg, 2);
    host_.prompter.answer(QMessageBox::Yes);
    dlg->_delete();
    ASSERT_EQ(routines().size(), 2);
    EXPECT_TRUE(lad.get(u"linked_routine_id").is_null());
    EXPECT_TRUE(doc_.list(u"sequences").at(0).as_dict().get(u"linked_routine_id").is_null());
    EXPECT_EQ(doc_.list(u"sequences").at(1).as_dict().get(u"linked_routine_id"), Value(2));

    dlg->_add();
    fakes_.last<FakeRoutineEditor>()->save_and_close();
    ASSERT_EQ(routines().size(), 3);
    const Dict added = routines().at(2).as_dict();
    ASSERT_EQ(added.get(u"routine_id"), Value(3));
    const QString added_source = str(Value(added), u"source");

    // The ladder edited: its designer synchronises.
    list_of(Value(lad), u"rungs").append(test::ladder_records::start_stop_rung(QStringLiteral("Lamp")));
    EXPECT_TRUE(LadderSync(lad, routines(), doc_.logic_udt_defs()).sync().wrote);
    EXPECT_EQ(str(Value(added), u"name"), QStringLiteral("Routine3"));
    EXPECT_EQ(str(Value(added), u"source"), added_source);
    EXPECT_EQ(lad.get(u"linked_routine_id"), Value(4));
    EXPECT_EQ(main_source(), QStringLiteral("CALL Routine3;\nCALL Pump;\n"));
}

// The scan rate is held within 10 to 10000; the settings change only in
// Save && Close, which sets `changed` only for a real change.
TEST_F(LogicEditorTest, SettingsChangeOnlyOnSaveAndOnlyWhenDifferent)
{
    doc_.set(u"logic_scan_ms", Value(5));
    LogicEditorDialog* dlg = open();
    EXPECT_EQ(dlg->scan_spin()->value(), 10);
    dlg->_save_and_close();
    EXPECT_EQ(doc_.get(u"logic_scan_ms"), Value(10));
    EXPECT_EQ(unsaved_, 1);

    dlg = open();
    dlg->_save_and_close();
    EXPECT_EQ(unsaved_, 1);

    dlg = open();
    dlg->scan_spin()->setValue(200);
    dlg->engine_check()->setChecked(false);
    dlg->close();  // not saved: the settings stay
    EXPECT_EQ(doc_.get(u"logic_scan_ms"), Value(10));
    EXPECT_EQ(doc_.get(u"logic_engine_enabled"), Value(true));
    EXPECT_EQ(unsaved_, 1);
}

// A data type rename while a routine editor is open warns that the editor
// still shows the old names.
TEST_F(LogicEditorTest, UdtRenameWarnsAboutOpenRoutineEditors)
{
    doc_.set(u"logic_udt_defs", json_parse(QByteArray(R"([{"udt_id": 1, "name": "Motor",
        "source": "TYPE Motor : STRUCT\n  Spd : INT;\nEND_STRUCT END_TYPE"}])")));
    ctl_->jump_to_routine(4);
    LogicEditorDialog* dlg = open();
    using hmi::widgets::RecordingPrompter;
    host_.prompter.answer(RecordingPrompter::DialogAction([this](QDialog* dialog) {
        auto* manager = qobject_cast<LogicUdtManagerDialog*>(dialog);
        manager->table()->setCurrentCell(0, 0);
        host_.prompter.answer(RecordingPrompter::DialogAction([](QDialog* editor) {
            Dict udt = dynamic_cast<hmi::test::WindowRecord*>(editor)->record;
            udt.set(QStringLiteral("name"), Value("Drive"));
            udt.set(QStringLiteral("source"), Value("TYPE Drive : STRUCT\n  Spd : INT;\nEND_STRUCT END_TYPE"));
            return int(QDialog::Accepted);
        }));
        manager->_edit();
        return int(QDialog::Accepted);
    }));
    dlg->_open_udt_manager();
    EXPECT_TRUE(dlg->changed());
    EXPECT_EQ(last_call().title, QStringLiteral("Routine Editors Open"));
    EXPECT_EQ(last_call().text,
              QStringLiteral("These routine editors were open during the rename and still show the old names:\n\n"
                             "    Pump\n\nClose them with Cancel and reopen them -- Save && Close would put the old "
                             "names back."));
}

// Without a sequence designer, its button says it is not available; the
// routine bundle buttons work.
TEST(LogicEditorAlone, ButtonsOfWindowsNotBuiltAreNotAvailable)
{
    LogicWindowFactory factory;
    hmi::test::ControllerHost host;
    LogicEditorModule module;
    module.register_logic_windows(factory, host);
    ProjectDocument doc;
    LogicWindowController::Hooks hooks;
    hooks.document = [&doc]() -> ProjectDocument& { return doc; };
    LogicWindowController ctl(&host.window, host.prompter, factory, std::move(hooks));
    ctl.on_manage_logic();
    auto* dlg = qobject_cast<LogicEditorDialog*>(ctl.logic_editor());
    ASSERT_NE(dlg, nullptr);
    // The routine editor is registered by the module: Add and Edit work.
    for (const char* text : {"Export\u2026", "Import\u2026", "Sequence Designer\u2026"}) {
        SCOPED_TRACE(text);
        QPushButton* found = nullptr;
        for (QPushButton* b : dlg->findChildren<QPushButton*>())
            if (b->text() == QString::fromUtf8(text))
                found = b;
        ASSERT_NE(found, nullptr);
        const bool bundle_button = QString::fromUtf8(text) != QStringLiteral("Sequence Designer\u2026");
        EXPECT_EQ(found->isEnabled(), bundle_button);
        if (bundle_button)
            continue;
        EXPECT_TRUE(found->toolTip().endsWith(QStringLiteral("Not available yet: this command is not part of this "
                                                             "version.")));
    }
}

}  // namespace
