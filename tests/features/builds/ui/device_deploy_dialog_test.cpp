// The Deploy to Device dialog offscreen: its scan and deployer injected
// (blocking until the test lets them go), and a real deploy to a loopback
// "panel" served by sshd with stubs on its PATH.
#include "features/builds/ui/device_deploy_dialog.h"

#include "dialogs/prompter.h"
#include "support/sshd_fixture.h"
#include "support/test_support.h"

#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTemporaryDir>

#include <atomic>
#include <csignal>
#include <condition_variable>
#include <mutex>

#include <gtest/gtest.h>

namespace hmi {
namespace {

using namespace std::chrono_literals;
using device_deploy::DeployRequest;
using device_deploy::DiscoveredDevice;
using widgets::PromptKind;
using widgets::RecordingPrompter;

// A gate the injected workers wait at until the test opens it.
struct Gate {
    std::mutex m;
    std::condition_variable cv;
    // Guarded by m. Nothing sets it back to false, so once released a gate lets every later scan
    // or deployment straight through.
    bool open = false;
    void release()
    {
        std::lock_guard lock(m);
        open = true;
        cv.notify_all();
    }
    // The condition is checked under the lock, so a release that came before the wait is not lost.
    // The wait ends after 30 seconds even if the gate stays shut and its result is dropped: a test
    // that forgets to release is slowed, not hung.
    void pass()
    {
        std::unique_lock lock(m);
        cv.wait_for(lock, 30s, [this] { return open; });
    }
};

// The log grows over a dialog's life, so most checks look at the last line; comparing the whole
// list also proves that nothing else was logged.
QStringList log_lines(const DeviceDeployDialog& d)
{
    return d._log->toPlainText().split(u'\n', Qt::SkipEmptyParts);
}

// Runs the dialog with a scan and a deployment that touch no network. Both stop at their gates, so
// a test can look at the dialog while either is running, then release them and wait for idle.
// Tests that do not care about the running state release the gates before they start the work.
class DeployDialogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // An empty folder is enough here, since the injected deployment never reads it.
        ASSERT_TRUE(QDir().mkpath(dist()));
        // Reports the devices in one order and returns them in the other. The list is expected to
        // show the reported order, which tells that it is filled from the on_found calls.
        hooks_.scan = [this](const auto& on_found) {
            scan_gate_.pass();
            on_found(DiscoveredDevice{"127.0.0.200", ""});
            on_found(DiscoveredDevice{"127.0.0.7", "panel-7"});
            return std::vector<DiscoveredDevice>{{"127.0.0.7", "panel-7"}, {"127.0.0.200", ""}};
        };
        // Runs on the dialog's worker, so requests_ and fail_with_ are shared with the test
        // without a lock. Read or change them when no deployment is running: before the click, or
        // after idle has returned true.
        hooks_.deploy = [this](const DeployRequest& r, const device_deploy::DeployLog& log) {
            requests_.push_back(r);
            log("step one");
            deploy_gate_.pass();
            if (fail_with_)
                fail_with_();
        };
        hooks_.known_hosts_path = dir_.filePath("ssh_known_hosts");
    }
    QString dist() const { return dir_.filePath("dist"); }
    std::unique_ptr<DeviceDeployDialog> dialog(const std::optional<QString>& project = std::nullopt)
    {
        return std::make_unique<DeviceDeployDialog>(dist(), project, prompter_, hooks_);
    }
    // Close is enabled once neither a scan nor a deployment runs, so true here means that no
    // worker is using the fixture any more.
    static bool idle(const DeviceDeployDialog& d) { return test::wait_until([&] { return d._btn_close->isEnabled(); }, hmi::test::HANG_GUARD); }

    QTemporaryDir dir_;
    RecordingPrompter prompter_;
    DeviceDeployHooks hooks_;
    Gate scan_gate_;
    Gate deploy_gate_;
    std::vector<DeployRequest> requests_;
    // Empty means that the deployment succeeds; otherwise it is called to throw on the worker,
    // after the gate.
    std::function<void()> fail_with_;
};

TEST_F(DeployDialogTest, BornScanningAndClosableOnlyWhenScanAndDeployHaveEnded)
{
    auto d = dialog();
    EXPECT_EQ(d->_scan_status->text(), "Scanning local network for devices with SSH open\u2026");
    EXPECT_FALSE(d->_btn_rescan->isEnabled());
    EXPECT_FALSE(d->_btn_close->isEnabled());
    // Close and Escape are both refused while the scan runs.
    d->show();
    d->close();
    d->reject();
    EXPECT_TRUE(d->isVisible());
    ASSERT_EQ(prompter_.calls().size(), 2u);
    for (const auto& call : prompter_.calls()) {
        EXPECT_EQ(call.kind, PromptKind::Information);
        EXPECT_EQ(call.title, "Deploy in progress");
        EXPECT_EQ(call.text, "A device scan or deploy is still running \u2014 please wait for it to finish before "
                             "closing this dialog.");
    }

    // A deployment starts beside the scan; Close waits for both.
    d->_host->setText("127.0.0.9");
    // The scan gate is still shut, so from here both workers run at once.
    d->_btn_deploy->click();
    scan_gate_.release();
    // Waits for Rescan and not for idle, because the held deployment keeps Close disabled.
    ASSERT_TRUE(test::wait_until([&] { return d->_btn_rescan->isEnabled(); }));
    EXPECT_FALSE(d->_btn_close->isEnabled());
    EXPECT_EQ(d->_scan_status->text(), "Found 2 device(s) with SSH open on this network.");
    ASSERT_EQ(d->_device_list->count(), 2);
    EXPECT_EQ(d->_device_list->item(0)->text(), "127.0.0.200");
    EXPECT_EQ(d->_device_list->item(1)->text(), "127.0.0.7  (panel-7)");
    emit d->_device_list->itemClicked(d->_device_list->item(1));
    EXPECT_EQ(d->_host->text(), "127.0.0.7");

    deploy_gate_.release();
    ASSERT_TRUE(idle(*d));
    EXPECT_EQ(log_lines(*d), QStringList({"step one", "Done \u2014 Tornelo Runtime should now be running on the "
                                                      "device's screen."}));
    EXPECT_TRUE(d->_btn_deploy->isEnabled());
    EXPECT_EQ(requests_.at(0).host, "127.0.0.9");  // the host as it was at the start
    d->close();
    EXPECT_FALSE(d->isVisible());
}

TEST_F(DeployDialogTest, ChecksRunInOrderAndOnlyDeployAnywayGoesOn)
{
    scan_gate_.release();
    const QString project = dir_.filePath("line.hmi");
    // COM7 is a Windows port name, which is what sets off the serial warning further down.
    const QByteArray json = "{\"device_io_modules\": [{\"protocol\": \"modbus_rtu\", \"name\": \"Scale\", "
                            "\"connection\": {\"serial_port\": \"COM7\"}}]}";
    test::write_file(project, json);
    auto d = dialog(project);
    ASSERT_TRUE(idle(*d));
    EXPECT_EQ(d->_project_file->text(), project);

    // Removed after the dialog was made, so the folder has to be checked at the click and not just
    // at the start.
    QDir(dist()).removeRecursively();
    d->_btn_deploy->click();  // no runtime folder and no host: the folder is told first
    EXPECT_EQ(log_lines(*d), QStringList{"No Linux/Pi build found at " + dist() +
                                         " \u2014 run Tools -> Build Runtime\u2026 first."});
    // Also unticks the dependency box and disables it, as the next two lines check.
    d->_project_only->setChecked(true);  // the folder is not needed then
    EXPECT_FALSE(d->_install_deps->isChecked());
    EXPECT_FALSE(d->_install_deps->isEnabled());
    // Spaces alone count as no host; the padded address after it passes and leads to the next
    // check, the project file.
    d->_host->setText("   ");
    d->_btn_deploy->click();
    EXPECT_EQ(log_lines(*d).last(), "Enter the device's IP/host first.");
    d->_host->setText(" 127.0.0.9 ");
    d->_project_file->setText("  ");
    d->_btn_deploy->click();
    EXPECT_EQ(log_lines(*d).last(), "Project-only mode needs a project file selected.");
    EXPECT_TRUE(requests_.empty());

    // The serial warning: Cancel (the default) stops, Deploy Anyway goes on.
    d->_project_file->setText(project);
    QString shown;
    // Makes an answer that notes the box's texts and default button, then clicks the given button.
    // It is queued just before each click on Deploy, since the box opens during that click.
    const auto press = [&shown](QMessageBox::StandardButton b) {
        return RecordingPrompter::DialogAction([&shown, b](QDialog* dlg) {
            auto* box = qobject_cast<QMessageBox*>(dlg);
            shown = box->windowTitle() + "|" + box->text() + "|" + box->button(QMessageBox::Ignore)->text();
            EXPECT_EQ(box->defaultButton(), box->button(QMessageBox::Cancel));
            box->button(b)->click();
            return box->result();
        });
    };
    prompter_.answer(press(QMessageBox::Cancel));
    d->_btn_deploy->click();
    EXPECT_EQ(log_lines(*d).last(), "Deploy cancelled -- fix the serial port(s) first.");
    EXPECT_EQ(shown, "Windows serial port in a Linux deploy|These serial devices use a Windows port name, which does "
                     "not exist on the Linux panels, so they will never connect:\n\n  \u2022 Scale (modbus_rtu): COM7  "
                     "\u2192  try /dev/com1../dev/com4\n\nThe Linux panels use /dev/com1../dev/com4. Change the Serial "
                     "Port in Device I/O, save the project, and deploy again.|Deploy Anyway");
    EXPECT_TRUE(requests_.empty());
    prompter_.answer(press(QMessageBox::Ignore));
    deploy_gate_.release();
    d->_btn_deploy->click();
    ASSERT_TRUE(idle(*d));
    // The refused and cancelled clicks before it left nothing behind: one request in all.
    ASSERT_EQ(requests_.size(), 1u);
    // Deploying anyway sends the project as it is; COM7 is not rewritten in the file.
    EXPECT_EQ(test::read_file(project), json);
}

TEST_F(DeployDialogTest, TheRequestIsTheFormNormalisedAndFailuresSayWhy)
{
    scan_gate_.release();
    deploy_gate_.release();
    auto d = dialog();
    ASSERT_TRUE(idle(*d));
    EXPECT_EQ(d->_password->echoMode(), QLineEdit::Password);
    EXPECT_EQ(d->_tailscale_key->echoMode(), QLineEdit::Password);
    ASSERT_EQ(d->_driver_checkboxes.size(), 7u);
    // The first four drivers cannot be chosen; the test ticks two of the other three.
    for (std::size_t i = 0; i < 4; ++i)
        EXPECT_FALSE(d->_driver_checkboxes[i].second->isEnabled());
    d->_host->setText(" panel.local ");
    d->_port->setValue(2222);
    d->_username->setText(" pi ");
    // The password is the one text field that keeps its spaces, as they may be part of it. Host
    // and user name are trimmed, a blank folder falls back to the default name, and a blank key
    // becomes nullopt.
    d->_password->setText(" p w ");
    d->_remote_dir->setText("   ");
    d->_tailscale_key->setText("  ");
    // Ticked from the bottom up; the packages are compared as an ordered list, so their order
    // counts as well as their names.
    d->_driver_checkboxes[6].second->setChecked(true);
    d->_driver_checkboxes[4].second->setChecked(true);
    // This error is logged with its own text, while the other two kinds thrown below get
    // "Unexpected error" in front.
    fail_with_ = [] { throw comms::ssh::HostKeyChangedError("panel.local", 2222); };
    d->_btn_deploy->click();
    ASSERT_TRUE(idle(*d));
    ASSERT_EQ(requests_.size(), 1u);
    const DeployRequest& r = requests_[0];
    EXPECT_EQ(r.host, "panel.local");
    EXPECT_EQ(r.port, 2222);
    EXPECT_EQ(r.username, "pi");
    EXPECT_EQ(r.password, " p w ");
    EXPECT_EQ(r.local_dist_dir, dist());
    EXPECT_EQ(r.project_file, std::nullopt);
    EXPECT_EQ(r.remote_dir_name, "Orvane_Runtime");
    EXPECT_TRUE(r.install_deps);
    EXPECT_FALSE(r.project_only);
    EXPECT_EQ(r.extra_packages, QStringList({"libopencv-videoio406", "libzbar0"}));
    EXPECT_EQ(r.tailscale_authkey, std::nullopt);
    EXPECT_EQ(r.tailscale_hostname, std::nullopt);
    EXPECT_EQ(log_lines(*d).last(),
              "FAILED: " + QString::fromUtf8(comms::ssh::HostKeyChangedError("panel.local", 2222).what()));

    // Forgetting a key needs a host; one never pinned says so.
    for (QPushButton* b : d->findChildren<QPushButton*>()) {
        // Found by its text among all the buttons of the dialog, so a changed label would skip
        // these checks without failing.
        if (b->text() == "Forget saved host key") {
            d->_host->setText("  ");
            b->click();
            EXPECT_EQ(log_lines(*d).last(), "Enter the device's IP/host first.");
            d->_host->setText(" 127.0.0.5 ");
            d->_port->setValue(22);
            b->click();
            EXPECT_EQ(log_lines(*d).last(), "No saved host key for 127.0.0.5:22.");
        }
    }
    // Rescan starts from an empty list.
    d->_btn_rescan->click();
    // The scan gate is already open, yet the list is empty here: found devices reach it later,
    // during the wait.
    EXPECT_EQ(d->_device_list->count(), 0);
    EXPECT_FALSE(d->_btn_close->isEnabled());
    ASSERT_TRUE(idle(*d));
    EXPECT_EQ(d->_device_list->count(), 2);

    fail_with_ = [] { throw std::runtime_error("disk full"); };
    d->_btn_deploy->click();
    ASSERT_TRUE(idle(*d));
    EXPECT_EQ(log_lines(*d).last(), "FAILED: Unexpected error: disk full");
    // Not a std::exception, so there is no text to show; it must still end as a logged failure and
    // leave the dialog usable.
    fail_with_ = [] { throw 42; };
    d->_btn_deploy->click();
    ASSERT_TRUE(idle(*d));
    EXPECT_EQ(log_lines(*d).last(), "FAILED: Unexpected error: unknown error");
}

// ---------------------------------------------------------------- a real panel

class PanelDeployTest : public ::testing::Test {
protected:
    // Builds a panel out of this machine: a home folder for the remote side, stubs for the
    // commands that would affect or describe the real system, and a small runtime folder. Where
    // sshd is missing or does not start, the test is skipped and not failed.
    void SetUp() override
    {
        if (!sshd_.unavailable().isEmpty())
            GTEST_SKIP() << sshd_.unavailable().toStdString();
        const QString stubs = sshd_.path("stubs");
        ASSERT_TRUE(QDir().mkpath(stubs) && QDir().mkpath(sshd_.path("home")) && QDir().mkpath(dist() + "/Projects"));
        // Nothing on this machine is stopped; the device reports this machine's kind.
        test::write_file(stubs + "/pkill", "#!/bin/sh\nexit 1\n");
        test::write_file(stubs + "/dpkg", "#!/bin/sh\necho amd64\n");
        // Without the execute right the shell would pass over the stubs and run the real commands
        // further along PATH.
        for (const char* s : {"/pkill", "/dpkg"})
            QFile::setPermissions(stubs + s, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
        // A runtime that keeps running, as a real one does (the deployment
        // checks that it still runs after its start).
        test::write_file(dist() + "/tornelo-runtime", "#!/bin/sh\necho $$ >> \"$HOME/runtime.pids\"\nexec sleep 600\n");
        for (const char* f : {"start.sh", "install_autostart.sh"})
            ASSERT_TRUE(QFile::copy(QStringLiteral(TORNELO_SOURCE_DIR "/packaging/linux/") + f, dist() + "/" + f));
        test::write_file(dist() + "/packages.txt", "");
        // The same kind as the dpkg stub prints, so that package folder and device agree.
        test::write_file(dist() + "/ARCH", "amd64\n");
        // The stubs come first in PATH so that they win over /usr/bin. HOME points into the
        // fixture, so the deployed files and runtime.pids stay out of the user's own home.
        config_ = QStringLiteral("SetEnv HOME=%1 PATH=%2:/usr/bin:/bin").arg(sshd_.path("home"), stubs);
        const QString failure = sshd_.start("host_key", config_);
        if (!failure.isEmpty())
            GTEST_SKIP() << "sshd cannot be started here: " << failure.toStdString();
        hooks_.scan = [](const auto&) { return std::vector<DiscoveredDevice>(); };
        // The real deployment, pointed at the fixture's server with a shorter delay before it
        // checks that the runtime is still running.
        hooks_.deploy = [this](const DeployRequest& r, const device_deploy::DeployLog& log) {
            device_deploy::DeployOptions o;
            o.ssh = sshd_.options();
            o.launch_check_delay = 1s;
            device_deploy::deploy_to_device(r, log, o);
        };
        // The same file that the deployment pins keys in; with another one, the Forget button
        // would not find the key.
        hooks_.known_hosts_path = sshd_.options().known_hosts_path;
    }
    // Kills the runtimes that the deployments started, which would otherwise sleep on for up to
    // ten minutes. The stub writes its process id before exec, which keeps the id, so the number
    // still names the sleeping process.
    void TearDown() override
    {
        for (const QByteArray& pid : test::read_file(sshd_.path("home") + "/runtime.pids").split('\n'))
            if (pid.trimmed().toInt() > 0)
                ::kill(pid.trimmed().toInt(), SIGKILL);
    }
    QString dist() const { return sshd_.path("dist"); }
    void deploy(DeviceDeployDialog& d)
    {
        d._btn_deploy->click();
        // The assertion ends just this helper, so the caller goes on to its own checks even after
        // a timeout.
        ASSERT_TRUE(test::wait_until([&] { return d._btn_close->isEnabled(); }, hmi::test::HANG_GUARD));
    }

    test::SshdServer sshd_;
    QString config_;
    RecordingPrompter prompter_;
    DeviceDeployHooks hooks_;
};

TEST_F(PanelDeployTest, TheDemoGoesToTheLoopbackPanelAndARekeyedPanelNeedsForget)
{
    const QString demo = QStringLiteral(TORNELO_SOURCE_DIR "/docs/Tornelo_Demo/Tornelo_Demo.hmi");
    DeviceDeployDialog d(dist(), demo, prompter_, hooks_);
    d._host->setText("127.0.0.1");
    d._port->setValue(sshd_.port());
    d._username->setText(test::SshdServer::user());
    // No packages are to be installed, since the panel is really this machine.
    d._install_deps->setChecked(false);
    deploy(d);
    EXPECT_EQ(log_lines(d).last(), "Done \u2014 Tornelo Runtime should now be running on the device's screen.");
    // The remote folder field is left untouched, so this is the default name below the panel's
    // home.
    const QString remote = sshd_.path("home") + "/Orvane_Runtime";
    EXPECT_EQ(test::read_file(remote + "/Projects/Tornelo_Demo.hmi"), test::read_file(demo));

    // The panel was re-imaged: its new key is refused until it is forgotten.
    sshd_.stop();
    // The port field is not set again, so the server has to come back on the same port; only then
    // is this the same panel with another key.
    ASSERT_EQ(sshd_.start("host_key2", config_), u"");
    deploy(d);
    EXPECT_EQ(log_lines(d).last(),
              "FAILED: " + QString::fromUtf8(comms::ssh::HostKeyChangedError("127.0.0.1", sshd_.port()).what()));
    for (QPushButton* b : d.findChildren<QPushButton*>()) {
        if (b->text() == "Forget saved host key")
            b->click();
    }
    EXPECT_EQ(log_lines(d).last(), "Forgot saved host key for 127.0.0.1:" + QString::number(sshd_.port()) + ".");
    // With the old key forgotten, the panel counts as new and its present key is accepted.
    deploy(d);
    EXPECT_EQ(log_lines(d).last(), "Done \u2014 Tornelo Runtime should now be running on the device's screen.");
}

}  // namespace
}  // namespace hmi
