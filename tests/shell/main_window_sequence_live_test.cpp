// A user's road through a running sequence: Auto Sync on in the Sequence
// Designer makes the routine, Run scans it, and "View Sequence…" in Logic
// Diagnosis shows its steps advancing.
#include "window_fixture.h"

#include "core/json.h"
#include "features/diagnosis/ui/logic_diagnosis_dialog.h"
#include "features/sequence/ui/sequence_designer_dialog.h"
#include "features/sequence/ui/sequence_live_view.h"
#include "project/project_document.h"
#include "support/test_support.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>

namespace hmi::test {
namespace {

using namespace std::chrono_literals;
using namespace Qt::Literals::StringLiterals;

using SequenceLiveWindowTest = WindowTest;

TEST_F(SequenceLiveWindowTest, AutoSyncedSequenceAdvancesInTheLiveView)
{
    ProjectDocument project = blank_project(List());
    project.set(u"logic_routines", json_parse(QByteArray(R"([{"routine_id": 1, "name": "Main", "is_main": true,
        "enabled": true, "source": "", "var_bindings": {}}])")));
    // Two steps that hand over to each other every 0.2 s.
    project.set(u"sequences", json_parse(QByteArray(R"([{"sequence_id": 1, "name": "Fill Tank", "steps": [
        {"step_number": 10, "name": "A", "time_secs": 0.2, "transitions": [{"terms": [], "target_step": 20}]},
        {"step_number": 20, "name": "B", "time_secs": 0.2, "transitions": [{"terms": [], "target_step": 10}]}
        ]}])")));
    std::unique_ptr<MainWindow> w = shown_window_on(project);

    // The sequence's designer, as its project explorer entry opens it.
    w->_logic_ctl->jump_to_sequence(1);
    auto* designer = qobject_cast<SequenceDesignerDialog*>(w->_logic_ctl->sequence_editors().find(1));
    ASSERT_TRUE(designer);
    prompter_.answer(u"New Routine\u2026"_s);
    designer->_cb_auto_sync->setChecked(true);
    ASSERT_TRUE(designer->_lbl_sync_status->text().startsWith(u"Auto Sync: synced 'Fill_Tank' at "_s))
        << designer->_lbl_sync_status->text().toStdString();
    designer->accept();

    w->_act_edit->setChecked(true);  // Run
    w->_act_view_logic_diag->trigger();
    auto* d = qobject_cast<LogicDiagnosisDialog*>(w->_logic_ctl->logic_diagnosis());
    ASSERT_TRUE(d && d->sequence_combo() && d->view_sequence_button());
    d->sequence_combo()->setCurrentIndex(d->sequence_combo()->findText(u"Fill Tank"_s));
    d->view_sequence_button()->click();
    auto* view = qobject_cast<SequenceLiveView*>(w->_logic_ctl->sequence_views().find(1));
    ASSERT_TRUE(view);
    for (const char* step : {"Active step: #10", "Active step: #20", "Active step: #10"}) {
        EXPECT_TRUE(wait_until([&] { return view->_lbl_live_status->text() == QString::fromLatin1(step); }, hmi::test::HANG_GUARD))
            << step << " never shown; last: " << view->_lbl_live_status->text().toStdString();
    }
    w->_act_edit->setChecked(false);
}

}  // namespace
}  // namespace hmi::test
