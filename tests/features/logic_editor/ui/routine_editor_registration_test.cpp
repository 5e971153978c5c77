// The module's registration: the routine editor and the data type text
// editor are built by the window's logic-window factory.

#include "features/logic_editor/ui/routine_editor_dialog.h"
#include "features/logic_editor/ui/routine_editor_registration.h"
#include "features/logic_editor/ui/udt_editor_dialog.h"

#include "core/record.h"
#include "dialogs/prompter.h"
#include "kit/feature_module.h"
#include "kit/logic_windows.h"

#include <QTableWidget>

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>

namespace hmi {
namespace {

class Host : public FeatureHost {
public:
    QWidget* host_window() override { return nullptr; }
    widgets::Prompter& host_prompter() override { return prompter; }
    // The return type is a reference, so there is no null to hand back; throwing makes the test
    // fail if building or saving either editor asks for a session.
    ProjectSession& host_session() override { throw std::logic_error("no session in this test"); }
    void host_mark_unsaved() override {}
    void host_show_status(const QString&, int) override {}
    widgets::RecordingPrompter prompter;
};

TEST(RoutineEditorRegistration, FactoryBuildsBothEditors)
{
    // Host and factory are declared before the windows and so outlive them; the editors may go on
    // using the host's prompter until they are destroyed.
    Host host;
    LogicWindowFactory factory;
    register_routine_editor(factory, host);

    LogicWindowRequest request;
    request.kind = LogicWindowKind::RoutineEditor;
    request.record = Dict{{"routine_id", 4}, {"name", "R"}, {"source", "VAR_INPUT\n A : BOOL;\nEND_VAR\n"}};
    // The single tag returned here is the one that tag_list() is expected to count below.
    request.context.tag_source = [] { return List{Dict{{"name", "TagA"}}}; };
    request.context.add_tags = [](const List&) { return QStringList(); };
    std::unique_ptr<LogicWindow> window(factory.create(request));
    auto* editor = qobject_cast<LogicRoutineEditorDialog*>(window.get());
    ASSERT_TRUE(editor);
    EXPECT_EQ(editor->routine_id(), 4);
    EXPECT_EQ(editor->tag_list().size(), 1);
    EXPECT_EQ(editor->table()->rowCount(), 1);
    EXPECT_FALSE(editor->holds_unsaved_text());
    EXPECT_TRUE(editor->save_and_close());
    EXPECT_EQ(str(request.record, u"name"), "R");

    // The record's name T disagrees with the T2 declared in its source. Creating the editor is
    // enough to bring the name in line, with no save. The check reads scratch, not request.record,
    // so it also relies on both sharing the same contents.
    Dict scratch{{"name", "T"}, {"source", "TYPE T2 : STRUCT a : INT; END_STRUCT END_TYPE"}};
    request.kind = LogicWindowKind::UdtEditor;
    request.record = scratch;
    std::unique_ptr<LogicWindow> udt(factory.create(request));
    ASSERT_TRUE(qobject_cast<LogicUdtEditorDialog*>(udt.get()));
    EXPECT_EQ(str(scratch, u"name"), "T2");
}

}  // namespace
}  // namespace hmi
