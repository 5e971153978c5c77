// The live ladder view of a running window reads the session's tag cache in
// place: opened from Logic Diagnosis in Run mode, its coil follows a tag
// written while the engine runs; after Stop it holds no table, and a second
// Run serves a fresh one over the same cache.
#include "window_fixture.h"

#include "core/json.h"
#include "features/diagnosis/ui/logic_diagnosis_dialog.h"
#include "features/ladder/ui/ladder_designer_dialog.h"
#include "logic/ladder/live_eval.h"
#include "project/project_document.h"
#include "widgets/ladder/ladder_canvas.h"
#include "widgets/ladder/rung_elements.h"
#include "widgets/ladder/rung_widget.h"
#include "support/test_support.h"

#include <QComboBox>
#include <QPointer>
#include <QPushButton>

namespace hmi::test {
namespace {

using namespace std::chrono_literals;
using namespace Qt::Literals::StringLiterals;

class LadderLiveWindowTest : public WindowTest {
protected:
    static ProjectDocument lamp_project()
    {
        ProjectDocument project = blank_project(List());
        project.set(u"tags", json_parse(QByteArray(R"([
            {"name": "Lamp", "data_type": "BOOL", "internal": true}])")));
        project.set(u"logic_routines", json_parse(QByteArray(R"([{"routine_id": 1, "name": "Main", "is_main": true,
            "enabled": true, "source": "VAR n : INT; END_VAR n := n + 1;", "var_bindings": {}}])")));
        project.set(u"ladder_routines", json_parse(QByteArray(R"([{"ladder_id": 3, "name": "Out", "rungs": [
            {"comment": "", "condition": {"type": "series", "items": []},
             "outputs": [{"type": "coil", "tag": "Lamp"}]}]}])")));
        return project;
    }

    // Run mode's ladder view of "Out", opened through View Ladder….
    static LadderDesignerDialog* open_view(MainWindow& w)
    {
        w._act_view_logic_diag->trigger();
        auto* d = qobject_cast<LogicDiagnosisDialog*>(w._logic_ctl->logic_diagnosis());
        if (!d || !d->ladder_combo() || !d->view_ladder_button())
            return nullptr;
        d->ladder_combo()->setCurrentIndex(d->ladder_combo()->findText(u"Out"_s));
        d->view_ladder_button()->click();
        return qobject_cast<LadderDesignerDialog*>(w._logic_ctl->ladder_views().find(3));
    }

    static widgets::ladder::OutputElementWidget* coil(LadderDesignerDialog& view)
    {
        const auto& rungs = view.canvas()->rung_widgets();
        if (rungs.empty())
            return nullptr;
        const auto found = rungs.front()->findChildren<widgets::ladder::OutputElementWidget*>();
        return found.isEmpty() ? nullptr : found.front();
    }

    // The coil turns with the tag written while the engine scans (looked up
    // afresh each time: the canvas may rebuild its widgets).
    static void expect_coil_follows(MainWindow& w, LadderDesignerDialog& view)
    {
        ASSERT_TRUE(coil(view));
        for (const bool on : {true, false, true}) {
            w.session().write_tag(u"Lamp"_s, Value(on), WriteOrigin::Operator);
            EXPECT_TRUE(wait_until(
                [&] {
                    widgets::ladder::OutputElementWidget* out = coil(view);
                    return out && out->live() == on;
                },
                hmi::test::HANG_GUARD))
                << "Lamp " << on;
        }
    }
};

TEST_F(LadderLiveWindowTest, TheRunningViewReadsTheCacheInPlaceAndDropsItAtStop)
{
    std::unique_ptr<MainWindow> w = shown_window_on(lamp_project());
    w->_act_edit->setChecked(true);
    LadderDesignerDialog* view = open_view(*w);
    ASSERT_TRUE(view);
    ASSERT_TRUE(view->read_only());

    const logic::ladder::LiveTagTable* table = view->live_tag_table();
    ASSERT_TRUE(table);
    EXPECT_EQ(view->live_tag_table(), table) << "one table for the session";
    expect_coil_follows(*w, *view);
    const TagValueCache::Entry* lamp = w->session().tag_cache().find_entry(u"Lamp"_s);
    ASSERT_TRUE(lamp);
    EXPECT_EQ(table->find(u"Lamp"_s), &lamp->value) << "read in place";
    EXPECT_EQ(table->find(u"NoSuchTag"_s), nullptr);

    // Stop: no table is handed out any more, to a view that is still open
    // or to the next one.
    QPointer<LadderDesignerDialog> guard(view);
    w->_act_edit->setChecked(false);
    if (guard) {
        EXPECT_EQ(guard->live_tag_table(), nullptr);
    }

    // Run again: a fresh view over the same session reads it in place again.
    w->_act_edit->setChecked(true);
    view = open_view(*w);
    ASSERT_TRUE(view);
    ASSERT_TRUE(view->live_tag_table());
    expect_coil_follows(*w, *view);
    w->_act_edit->setChecked(false);
}

}  // namespace
}  // namespace hmi::test
