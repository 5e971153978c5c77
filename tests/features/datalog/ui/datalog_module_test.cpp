// Data logging in the real window: in Run mode a Log trigger logs a row into
// the file beside the project and says so in the status bar; leaving Run
// mode closes the file.
#include "features/datalog/core/datalog_service.h"
#include "core/database.h"
#include "core/record.h"
#include "runtime/session_connections.h"
#include "dialogs/tag_browser_dialog.h"
#include "features/datalog/ui/data_logger_dialog.h"
#include "features/datalog/ui/data_logging_manager.h"
#include "features/datalog/ui/log_viewer.h"
#include "shell/window_fixture.h"
#include "support/dialog_answer.h"
#include "support/test_support.h"

#include <QApplication>
#include <QCheckBox>
#include <QItemSelectionModel>
#include <QListView>
#include <QPushButton>
#include <QLabel>
#include <QLineEdit>
#include <QTableWidget>

#include <QFile>
#include <QSignalSpy>
#include <QStatusBar>

namespace hmi::test {
namespace {

class DatalogModuleTest : public WindowTest {};

// Whether the log's table is up in the file at `path`. In Run mode the
// file's writer thread brings it up; the store, called directly as here,
// does not wait for that as the service's own reads and writes do.
bool table_is_up(DataLogService& service, const QString& path)
{
    // A fetch that returns counts as up, even with no rows. Just DatabaseError is read as "not
    // yet"; another exception would escape and fail the test.
    try {
        service.store().fetch_rows(path, 1);
        return true;
    } catch (const DatabaseError&) {
        return false;
    }
}

// The tags are marked internal, and the project is built on an empty list, so the tests drive them
// through the session alone.
Value internal_tag(const char* name, const char* type)
{
    return Value(Dict{{"name", Value(name)}, {"data_type", Value(type)}, {"internal", Value(true)}});
}

TEST_F(DatalogModuleTest, ARaisedTriggerLogsBesideTheProjectAndSaysSo)
{
    ProjectDocument project = blank_project(List());
    project.set(u"tags", List{internal_tag("Temp", "REAL"), internal_tag("LogTrig", "BOOL"),
                              internal_tag("Ack", "BOOL")});
    // The entry refers to its tags by name, so "Temp", "LogTrig" and "Ack" must match the tag list
    // set just above.
    project.set(u"data_logging_configs", List{Value(Dict{{"data_log_id", Value(1)},
                                                         {"name", Value("Batch")},
                                                         {"enabled", Value(true)},
                                                         {"tags", Value(List{Value("Temp")})},
                                                         {"log_trigger_tag", Value("LogTrig")},
                                                         {"write_ack_tag", Value("Ack")}})});
    std::unique_ptr<MainWindow> w = shown_window_on(project);
    // As the Open command leaves it.
    w->_set_current_file(dir_.filePath(QStringLiteral("Line.hmi")));
    // The service belongs to the session, so the test borrows the pointer and must not use it
    // after the window is gone.
    auto* service = w->session().part<DataLogService>();
    ASSERT_NE(service, nullptr);

    // The spy has to exist before Run mode starts, or the connect-time push could pass unseen and
    // the wait below would time out.
    QSignalSpy pushed(&w->session().connections(), &SessionConnections::handshake_tags_due);
    // Checking this action enters Run mode and unchecking it leaves again, whatever its name
    // suggests.
    w->_act_edit->setChecked(true);
    // The log's path comes from the project file and the log's name: Line.hmi and "Batch" give
    // Line_Batch_datalog.db in the same folder. That is why the current file is set before Run
    // mode.
    const QString path = dir_.filePath(QStringLiteral("Line_Batch_datalog.db"));
    EXPECT_TRUE(QFile::exists(path));
    // The connect-time push clears the acknowledge: the trigger comes after
    // it, as a PLC's would.
    ASSERT_TRUE(wait_until([&] { return !pushed.isEmpty(); }));
    // The value goes in before the trigger, so that the row picks up 21.5. In the other order the
    // row could hold the earlier value.
    w->session().write_tag(QStringLiteral("Temp"), Value(21.5));
    w->session().write_tag(QStringLiteral("LogTrig"), Value(true));
    // The row is written on the file's writer thread; the acknowledge and
    // the message follow its commit.
    ASSERT_TRUE(wait_until([&] { return w->session().tag_cache().value(QStringLiteral("Ack")) == Value(true); }));
    EXPECT_EQ(w->statusBar()->currentMessage(), QStringLiteral("Data Log \"Batch\" logged"));
    EXPECT_EQ(w->session().tag_cache().value(QStringLiteral("Ack")), Value(true));
    const std::vector<LogRow> rows = service->store().fetch_rows(path);
    ASSERT_EQ(rows.size(), 1u);
    // The store returns logged values as text, hence the string "21.5" and not the number that was
    // written.
    EXPECT_EQ(rows[0].get(u"Temp"), Value("21.5"));

    w->_act_edit->setChecked(false);
    // There is no wait here: the file must already be closed when the action returns.
    EXPECT_FALSE(service->store().is_open(path));
}

TEST_F(DatalogModuleTest, InRunModeViewDataFiltersAndExportsTheMatches)
{
    ProjectDocument project = blank_project(List());
    project.set(u"tags", List{internal_tag("Temp", "REAL")});
    // This log has no trigger tag. Its rows are put straight into the store below, so their number
    // is known exactly.
    project.set(u"data_logging_configs", List{Value(Dict{{"data_log_id", Value(1)},
                                                         {"name", Value("Batch")},
                                                         {"enabled", Value(true)},
                                                         {"tags", Value(List{Value("Temp")})}})});
    std::unique_ptr<MainWindow> w = shown_window_on(project);
    w->_set_current_file(dir_.filePath(QStringLiteral("Line.hmi")));
    auto* service = w->session().part<DataLogService>();
    ASSERT_NE(service, nullptr);
    w->_act_edit->setChecked(true);
    const QString path = dir_.filePath(QStringLiteral("Line_Batch_datalog.db"));
    // The direct log_values calls need the table to exist, and the writer thread may still be
    // creating it when the action returns.
    ASSERT_TRUE(wait_until([&] { return table_is_up(*service, path); }));
    // Rows 0 to 11 hold 10, 10.5, up to 15.5; the others run from 112 to 579. The filter ">=10 &
    // <20" therefore matches exactly 12 of the 480.
    for (int i = 0; i < 480; ++i)
        service->store().log_values(path, Dict{{"Temp", Value(i < 12 ? 10 + i * 0.5 : 100.0 + i)}});

    // The answer is queued before the action is triggered, because the manager is opened and
    // answered inside trigger().
    prompter_.answer(on_dialog<DataLoggingManagerDialog>([](DataLoggingManagerDialog& d) {
        d.table()->setCurrentCell(0, 1);
        d.view_data();
    }));
    w->_act_data_logging->trigger();
    DataLogViewerDialog* viewer = nullptr;
    // The viewer is opened by the manager's callback and nothing hands it back, so it is looked up
    // among the visible top-level windows. It must have outlived the manager's own run.
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (auto* v = qobject_cast<DataLogViewerDialog*>(top); v && v->isVisible())
            viewer = v;
    }
    ASSERT_NE(viewer, nullptr);
    EXPECT_EQ(viewer->count_label()->text(), QStringLiteral("480 rows"));
    // Box 1 is Temp, as box 0 belongs to the time column. The text is not applied here;
    // export_csv() has to do that before it writes.
    viewer->filter_header()->editors()[1]->setText(QStringLiteral(">=10 & <20"));
    const QString target = dir_.filePath(QStringLiteral("batch.csv"));
    prompter_.answer(target);
    viewer->export_csv();
    EXPECT_EQ(viewer->count_label()->text(), QStringLiteral("12 of 480 rows match"));
    QFile csv(target);
    ASSERT_TRUE(csv.open(QIODevice::ReadOnly));
    // One header line and 12 matches, each ended by CRLF, make 13.
    EXPECT_EQ(csv.readAll().count("\r\n"), 13);

    // Leaving Run mode closes the viewer.
    QPointer<DataLogViewerDialog> watched(viewer);
    w->_act_edit->setChecked(false);
    // The guarded pointer turns null if the window was deleted, so both a deleted and a merely
    // hidden viewer pass without touching freed memory.
    EXPECT_TRUE(watched.isNull() || !watched->isVisible());
}

TEST_F(DatalogModuleTest, ANewLogConfiguredInTheManagerIsSavedWithTheProjectAndLogsInRunMode)
{
    ProjectDocument project = blank_project(List());
    project.set(u"tags", List{internal_tag("Temp", "REAL"), internal_tag("LogTrig", "BOOL")});
    std::unique_ptr<MainWindow> w = shown_window_on(project);
    const QString file = dir_.filePath(QStringLiteral("Line.hmi"));
    // As Save As leaves it.
    w->_save_project(file);
    w->_set_current_file(file);
    // Cleared so that the later check on this flag can be met by the manager's change alone.
    w->_unsaved = false;

    // Two answers are queued up front and used in order: this one for the manager, the next for
    // the configuration dialog that d.configure() opens while the manager's handler is still
    // running.
    prompter_.answer(on_dialog<DataLoggingManagerDialog>([](DataLoggingManagerDialog& d) {
        EXPECT_TRUE(d.configure_button()->isEnabled());
        d.add();
        d.table()->item(0, 1)->setText("Batch");
        d.table()->setCurrentCell(0, 1);
        d.configure();
    }));
    // The handler captures the fixture because it queues a third answer from within, for the tag
    // picker that add_tag() opens.
    prompter_.answer(on_dialog<DataLoggerConfigDialog>([this](DataLoggerConfigDialog& d) {
        d.enabled_box()->setChecked(true);
        d.field(QStringLiteral("log_trigger_tag"))->setText("LogTrig");
        // The picker offers the project's tags.
        prompter_.answer(on_dialog<widgets::TagBrowserDialog>([](widgets::TagBrowserDialog& picker) {
            // The row is found by prefix, not by position or full text, so extra text after the
            // name or another sort order does not matter.
            QAbstractItemModel* model = picker.view()->model();
            for (int r = 0; r < model->rowCount(); ++r) {
                if (model->index(r, 0).data().toString().startsWith(QStringLiteral("Temp")))
                    picker.view()->selectionModel()->select(model->index(r, 0), QItemSelectionModel::Select);
            }
            picker.confirm_button()->click();
        }));
        d.add_tag();
    }));
    w->_act_data_logging->trigger();
    EXPECT_TRUE(w->_unsaved);
    w->_save_project(file);

    // Read back from disk, so the checks cover what was really saved and not the window's own
    // copy.
    const List saved = read_project_file(file).document.list(u"data_logging_configs");
    ASSERT_EQ(saved.size(), 1);
    EXPECT_EQ(integer(saved[0], u"data_log_id"), 1);
    EXPECT_EQ(str(saved[0], u"name"), "Batch");
    EXPECT_TRUE(flag(saved[0], u"enabled"));
    EXPECT_EQ(str(saved[0], u"log_trigger_tag"), "LogTrig");
    EXPECT_EQ(Value(list_of(saved[0], u"tags")), Value(List{Value("Temp")}));
    // The saved entry carries its full set of keys, not just the few set here. Adding or dropping
    // a key in a new entry changes this number.
    EXPECT_EQ(saved[0].as_dict().keys().size(), 19);

    // Run mode opens its file beside the project and a trigger logs a row.
    w->_act_edit->setChecked(true);
    const QString path = dir_.filePath(QStringLiteral("Line_Batch_datalog.db"));
    auto* service = w->session().part<DataLogService>();
    ASSERT_NE(service, nullptr);
    EXPECT_TRUE(service->store().is_open(path));
    w->session().write_tag(QStringLiteral("Temp"), Value(3.5));
    w->session().write_tag(QStringLiteral("LogTrig"), Value(true));
    // This wait must come first: the row check below does not catch DatabaseError, so fetching
    // before the table exists would abort the test.
    ASSERT_TRUE(wait_until([&] { return table_is_up(*service, path); }));
    ASSERT_TRUE(wait_until([&] { return service->store().fetch_rows(path).size() == 1u; }));
    w->_act_edit->setChecked(false);
}

}  // namespace
}  // namespace hmi::test
