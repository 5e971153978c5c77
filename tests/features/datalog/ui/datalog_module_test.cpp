// Data logging in the real window: in Run mode a Log trigger logs a row into
// the file beside the project and says so in the status bar; leaving Run
// mode closes the file.
#include "features/datalog/core/datalog_service.h"
#include "shell/window_fixture.h"

#include <QFile>
#include <QStatusBar>

namespace hmi::test {
namespace {

class DatalogModuleTest : public WindowTest {};

Value internal_tag(const char* name, const char* type)
{
    return Value(Dict{{"name", Value(name)}, {"data_type", Value(type)}, {"internal", Value(true)}});
}

TEST_F(DatalogModuleTest, ARaisedTriggerLogsBesideTheProjectAndSaysSo)
{
    ProjectDocument project = blank_project(List());
    project.set(u"tags", List{internal_tag("Temp", "REAL"), internal_tag("LogTrig", "BOOL"),
                              internal_tag("Ack", "BOOL")});
    project.set(u"data_logging_configs", List{Value(Dict{{"data_log_id", Value(1)},
                                                         {"name", Value("Batch")},
                                                         {"enabled", Value(true)},
                                                         {"tags", Value(List{Value("Temp")})},
                                                         {"log_trigger_tag", Value("LogTrig")},
                                                         {"write_ack_tag", Value("Ack")}})});
    std::unique_ptr<MainWindow> w = shown_window_on(project);
    // As the Open command leaves it.
    w->_set_current_file(dir_.filePath(QStringLiteral("Line.hmi")));
    auto* service = w->session().part<DataLogService>();
    ASSERT_NE(service, nullptr);

    w->_act_edit->setChecked(true);
    const QString path = dir_.filePath(QStringLiteral("Line_Batch_datalog.db"));
    EXPECT_TRUE(QFile::exists(path));
    w->session().write_tag(QStringLiteral("Temp"), Value(21.5));
    w->session().write_tag(QStringLiteral("LogTrig"), Value(true));
    EXPECT_EQ(w->statusBar()->currentMessage(), QStringLiteral("Data Log \"Batch\" logged"));
    EXPECT_EQ(w->session().tag_cache().value(QStringLiteral("Ack")), Value(true));
    const std::vector<LogRow> rows = service->store().fetch_rows(path);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].get(u"Temp"), Value("21.5"));

    w->_act_edit->setChecked(false);
    EXPECT_FALSE(service->store().is_open(path));
}

}  // namespace
}  // namespace hmi::test
