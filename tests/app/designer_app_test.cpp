// The designer's whole process, run as a child: what ends it.
#include "project/project_document.h"

#include "support/test_support.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>

namespace {

// Every command that opens a window of a feature, modal or not.
const char* const FEATURE_WINDOWS =
    "_act_ai_builder,_act_todo,_act_users,_act_data_logging,_act_view_io_diag,_act_device_io,_act_opcua_server,"
    "_act_recipe,_act_auto_alarms,_act_auto_settings_screen,_act_auto_data_logging,_act_auto_output_program,"
    "_act_auto_analog_scale,_act_master_manager,_act_dialogs,_act_reports,_act_data_transfers,"
    "_act_sql_connections,_act_sql_cell_access,_act_label_print_setup,_act_connect,_act_logic_editor,"
    "_act_sequence_designer,_act_ladder_designer,_act_view_logic_diag,_act_ai_panel,_act_screens,_act_grid_cfg,"
    "_act_about";

// Closing the main window ends the program, whatever windows the features
// have opened by then, and whatever windows of no parent are still shown
// (the probe leaves two, as a feature might).
TEST(DesignerApp, ClosingTheMainWindowEndsTheProgramWhateverFeatureWindowsAreOpen)
{
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    // A copy of its own: parallel tests never share error.log.
    const QString exe = tmp.filePath("tornelo-designer-probe");
    ASSERT_TRUE(QFile::copy(QStringLiteral(TORNELO_BIN_DIR "/tornelo-designer-probe"), exe));
    const QString project = tmp.filePath("Line1.hmi");
    hmi::save_project_file(project, hmi::blank_project(hmi::List()));

    QProcess designer;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("TORNELO_PROBE_OPEN", FEATURE_WINDOWS);
    env.insert("HOME", tmp.path());
    designer.setProcessEnvironment(env);
    designer.start(exe, {project});
    ASSERT_TRUE(designer.waitForStarted());
    const bool ended = designer.waitForFinished(120000);
    if (!ended) {
        designer.kill();
        designer.waitForFinished();
    }
    const QString err = QString::fromUtf8(designer.readAllStandardError());
    ASSERT_TRUE(ended) << err.toStdString();
    EXPECT_EQ(designer.exitStatus(), QProcess::NormalExit) << err.toStdString();
    EXPECT_EQ(designer.exitCode(), 0) << err.toStdString();
    EXPECT_TRUE(err.contains("OPENED _act_ladder_designer")) << err.toStdString();
    EXPECT_TRUE(err.contains("CLOSED\n")) << err.toStdString();
    EXPECT_TRUE(err.contains("EXITED 0")) << err.toStdString();
}

// A session's end or Ctrl+C in a terminal (SIGTERM, SIGINT) ends the designer
// through its own close, with exit status 0: what it leaves for other
// programs while it runs, the label bridge's discovery file with its token,
// is gone afterwards.
TEST(DesignerApp, SigtermAndSigintEndTheDesignerThroughItsClose)
{
    for (const int signal_number : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(signal_number);
        QTemporaryDir tmp;
        ASSERT_TRUE(tmp.isValid());
        const QString exe = tmp.filePath("tornelo-designer");
        ASSERT_TRUE(QFile::copy(QStringLiteral(TORNELO_BIN_DIR "/tornelo-designer"), exe));
        const QString project = tmp.filePath("Line1.hmi");
        hmi::save_project_file(project, hmi::blank_project(hmi::List()));
        const QString discovery = tmp.filePath(".local/share/Tornelo/hmi_tag_bridge.json");

        QProcess designer;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("HOME", tmp.path());
        env.remove("LOCALAPPDATA");
        env.remove("TORNELO_HMI_BRIDGE");
        designer.setProcessEnvironment(env);
        designer.start(exe, {project});
        ASSERT_TRUE(designer.waitForStarted());
        const bool serving = hmi::test::wait_until([&] { return QFile::exists(discovery); }, std::chrono::seconds(120));
        ::kill(pid_t(designer.processId()), signal_number);
        const bool ended = designer.waitForFinished(60000);
        if (!ended) {
            designer.kill();
            designer.waitForFinished();
        }
        const QString err = QString::fromUtf8(designer.readAllStandardError());
        const QString log = QString::fromUtf8(hmi::test::read_file(tmp.filePath("error.log")));
        ASSERT_TRUE(serving) << err.toStdString();
        ASSERT_TRUE(ended) << err.toStdString();
        EXPECT_EQ(designer.exitStatus(), QProcess::NormalExit) << err.toStdString();
        EXPECT_EQ(designer.exitCode(), 0) << err.toStdString();
        EXPECT_FALSE(QFile::exists(discovery));
        EXPECT_TRUE(log.contains(QStringLiteral("Signal %1 received: closing the designer").arg(signal_number)))
            << log.toStdString();
    }
}

}  // namespace
