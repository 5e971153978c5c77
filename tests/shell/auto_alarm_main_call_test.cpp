// The Auto Alarms apply in the main window: the renamed routine's CALL in
// Main reaches Main's open routine editor, also when it holds unsaved text.
#include "features/alarms/ui/alarms_module.h"
#include "features/alarms/ui/auto_alarm_dialog.h"

#include "core/json.h"
#include "core/record.h"
#include "shell/fake_logic_windows.h"
#include "shell/window_fixture.h"

#include <QCoreApplication>
#include <QLineEdit>
#include <QPushButton>

#include <gtest/gtest.h>

namespace hmi::test {
namespace {

using namespace Qt::Literals::StringLiterals;

// A stand-in for the code generator the apply step calls.
AutoAlarmSt named_st(const Dict& config, const List&)
{
    return {u"// "_s + config.get(u"name").as_string(), Dict()};
}

class AutoAlarmMainCall : public WindowTest {};

TEST_F(AutoAlarmMainCall, ARenameReachesMainsOpenEditor)
{
    // The first pass has an editor that matches the record, the second one with text of its own
    // that a reload would lose.
    for (const bool unsaved : {false, true}) {
        SCOPED_TRACE(unsaved);
        ProjectDocument doc = blank_project(List());
        List routines = doc.logic_routines();
        Dict main;
        for (const Value& r : routines)
            if (r.as_dict().get(u"is_main").truthy())
                main = r.as_dict();
        // main stays empty if no routine is flagged as Main, and the rest of the test needs a real
        // record to write to.
        ASSERT_FALSE(main.empty());
        main.set(u"source"_s, Value(u"CALL Auto_Alarms;\n"_s));
        routines.append(json_parse(QByteArray(R"({"routine_id": 40, "name": "Auto_Alarms", "is_main": false,
            "enabled": true, "source": "// Auto_Alarms", "var_bindings": {},
            "auto_alarm_source": {"name": "Auto_Alarms", "target_tag": "Auto_Cycle.Alarm_ID", "start_id": 501,
              "alarms": [{"id": 501, "message": "Door open",
                          "conditions": [{"type": "BOOL Tag", "value": "Door_SW", "onoff": "ON"}]}]}})")));
        auto w = shown_window_on(doc);
        FakeLogicWindows fakes;
        // Must come before the jump below, which opens the editor through this factory; otherwise
        // no fake would be there to find.
        fakes.register_kinds(w->_logic_window_factory, {LogicWindowKind::RoutineEditor});
        // The document the window shows holds its own records.
        for (const Value& r : w->_doc().logic_routines())
            if (r.as_dict().get(u"is_main").truthy())
                main = r.as_dict();
        w->_logic_ctl->jump_to_routine(routine_key(main));
        auto* main_editor = fakes.last<FakeRoutineEditor>();
        ASSERT_TRUE(main_editor);
        // Lets the fake save as an editor does, by writing its text into the routine's record.
        main_editor->on_save = [main_editor](Dict& r) { r.set(u"source"_s, Value(main_editor->text)); };
        // In the unsaved pass the "mine" line exists only in the editor, so the rename has two
        // different texts to update.
        main_editor->text = unsaved ? u"mine := 1;\nCALL Auto_Alarms;\n"_s : str(Value(main), u"source");
        main_editor->unsaved = unsaved;

        _act_auto_alarms(*w->_feature_host, w->_feature_host->services(), named_st);
        AutoAlarmDialog* dialog = w->session().part<AutoAlarmPart>()->dialog;
        ASSERT_TRUE(dialog);
        dialog->name_edit()->setText(u"Station_1"_s);
        dialog->generate_button()->click();
        // No event loop runs here, so objects queued with deleteLater() go only when their events
        // are sent by hand.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

        // The stored record gets the new name in both passes, still without the unsaved line.
        EXPECT_EQ(str(Value(main), u"source"), u"CALL Station_1;\n"_s);
        EXPECT_EQ(main_editor->text, unsaved ? u"mine := 1;\nCALL Station_1;\n"_s : u"CALL Station_1;\n"_s);
        // A clean editor reloads from the record once. An unsaved one has the CALL changed within
        // its text instead, which keeps the "mine" line.
        EXPECT_EQ(main_editor->reloads, unsaved ? 0 : 1);
        EXPECT_TRUE(prompter_.calls().empty());
        // Saving overwrites the record with the editor's text, so a CALL left under the old name
        // there would undo the rename.
        main_editor->save_and_close();
        EXPECT_EQ(str(Value(main), u"source"), unsaved ? u"mine := 1;\nCALL Station_1;\n"_s : u"CALL Station_1;\n"_s);
        // A QPointer turns null when its window is deleted, hence the check before closing what is
        // left ahead of the next pass.
        for (const QPointer<LogicWindow>& open : w->_logic_ctl->routine_editors().windows())
            if (open)
                open->close();
    }
}

}  // namespace
}  // namespace hmi::test
