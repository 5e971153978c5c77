// The Ladder Designer's CALL lines in Main reach Main's open routine editor
// in the main window: a clean editor shows them, one holding unsaved text
// gets them in that text, so its Save keeps both.
#include "features/ladder/ui/ladder_designer_dialog.h"

#include "core/record.h"
#include "shell/fake_logic_windows.h"
#include "shell/window_fixture.h"
#include "support/ladder_records.h"

#include <QLineEdit>

#include <gtest/gtest.h>

namespace hmi::test {
namespace {

using namespace Qt::Literals::StringLiterals;
using namespace hmi::test::ladder_records;

class LadderMainCall : public WindowTest {};

TEST_F(LadderMainCall, NewAndRenamedLaddersReachMainsOpenEditor)
{
    for (const bool unsaved : {false, true}) {
        SCOPED_TRACE(unsaved);
        ProjectDocument doc = blank_project(List());
        List tags;
        for (const char* t : {"Start", "Stop", "Motor"})
            tags.append(Value(Dict{{u"name"_s, Value(QString::fromUtf8(t))}, {u"data_type"_s, Value(u"BOOL"_s)},
                                   {u"plc_address"_s, Value(QString())}, {u"internal"_s, Value(true)}}));
        doc.set(u"tags", tags);
        Dict pump = ladder(u"Pump"_s, {start_stop_rung()});
        pump.set(u"ladder_id"_s, Value(1));
        doc.set(u"ladder_routines", List{Value(pump)});
        auto w = shown_window_on(doc);
        FakeLogicWindows fakes;
        fakes.register_kinds(w->_logic_window_factory, {LogicWindowKind::RoutineEditor});
        LogicWindowController& logic = *w->_logic_ctl;

        Dict main;
        for (const Value& r : w->_doc().logic_routines())
            if (r.as_dict().get(u"is_main").truthy())
                main = r.as_dict();
        ASSERT_FALSE(main.empty());
        const QString before = str(Value(main), u"source");
        logic.jump_to_routine(routine_key(main));
        auto* main_editor = fakes.last<FakeRoutineEditor>();
        ASSERT_TRUE(main_editor);
        main_editor->on_save = [main_editor](Dict& r) { r.set(u"source"_s, Value(main_editor->text)); };
        main_editor->text = unsaved ? u"mine := 1;\n"_s : before;
        main_editor->unsaved = unsaved;

        // Opening a ladder with rungs creates its routine and Main's CALL.
        logic.open_ladder_designer(w->_doc().list(u"ladder_routines").at(0).as_dict());
        ASSERT_EQ(logic.ladder_editors().size(), 1);
        auto* designer = qobject_cast<LadderDesignerDialog*>(logic.ladder_editors().windows().front().data());
        ASSERT_TRUE(designer);
        EXPECT_TRUE(str(Value(main), u"source").endsWith(u"\nCALL Pump;\n"_s));
        const QString shown_after_add =
            unsaved ? u"mine := 1;\nCALL Pump;\n"_s : str(Value(main), u"source");
        EXPECT_EQ(main_editor->text, shown_after_add);

        // A rename follows into the record and the editor.
        designer->name_edit()->setText(u"Mixer"_s);
        designer->_on_name_changed();
        EXPECT_TRUE(str(Value(main), u"source").endsWith(u"\nCALL Mixer;\n"_s));
        EXPECT_FALSE(str(Value(main), u"source").contains(u"CALL Pump;"_s));
        EXPECT_EQ(main_editor->text, unsaved ? u"mine := 1;\nCALL Mixer;\n"_s : str(Value(main), u"source"));
        EXPECT_EQ(main_editor->reloads, unsaved ? 0 : 2);
        EXPECT_EQ(main_editor->merges, unsaved ? 2 : 0);
        EXPECT_TRUE(prompter_.calls().empty());

        // Main's Save keeps the user's text and the CALL.
        const QString recorded = str(Value(main), u"source");
        main_editor->save_and_close();
        EXPECT_EQ(str(Value(main), u"source"), unsaved ? u"mine := 1;\nCALL Mixer;\n"_s : recorded);
        designer->close();
    }
}

}  // namespace
}  // namespace hmi::test
