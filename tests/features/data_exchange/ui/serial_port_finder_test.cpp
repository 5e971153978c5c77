// The Find USB Port Path window over scans that the test supplies: the
// remembered host and user, the busy guards, the result table and its Use
// buttons, and the host-key recovery.
#include "features/data_exchange/ui/serial_port_finder_dialog.h"

#include "comms/ssh/ssh_session.h"
#include "core/record.h"
#include "support/test_support.h"

#include <QComboBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTableWidget>
#include <QTemporaryDir>

#include <atomic>
#include <future>

#include <gtest/gtest.h>

namespace hmi::data_exchange {
namespace {

// Drives the real dialog through its widgets while three callbacks stand in for the local scan,
// the SSH scan and the removal of a saved host key. A test sets the fixture's result, error or
// host-key flag, clicks Scan, waits until scanning() turns false, then reads the labels, the table
// and the recorded calls. Both scan callbacks return the same local_result_, so remote_calls_ is
// what tells an SSH scan from a local one. Remembered fields pass from one dialog to the next
// through QSettings, which the fixture redirects to a temporary folder.
Value port(const QString& node, const QString& recommended, const QString& by_path, const QString& note = {})
{
    Dict p = new_found_port(node, "0403", "6001", "FTDI", "", "A1", "1-1.3");
    p.set("recommended", Value(recommended));
    p.set("by_path", Value(by_path));
    p.set("note", Value(note));
    return Value(p);
}

class SerialPortFinderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(settings_dir_.isValid());
        // QSettings objects take their path when they are created, so the redirect has to come
        // before the first one below.
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settings_dir_.path());
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settings_dir_.path());
        QSettings().clear();
        // The callbacks read the fixture's members when they are called, so a test can change the
        // result or the error after open() and the next scan sees it.
        services_.local = [this] { return local_result_; };
        services_.remote = [this](const QString& h, int p, const QString& u, const QString& pw) {
            remote_calls_.push_back({h, QString::number(p), u, pw});
            // While gate_ is set the scan blocks here, which lets a test look at the dialog in
            // mid-scan. The call is already recorded by then.
            if (gate_)
                gate_->wait();
            if (!remote_error_.isEmpty())
                throw comms::ssh::DeviceDeployError(remote_error_.toStdString());
            // A non-empty remote_error_ is thrown first, so the host-key path needs that text left
            // empty.
            if (host_key_changed_)
                throw comms::ssh::HostKeyChangedError(h, p);
            return local_result_;
        };
        services_.forget = [this](const QString& h, int p) {
            forgotten_.push_back(h + u':' + QString::number(p));
            return forget_result_;
        };
    }
    std::unique_ptr<SerialPortFinderDialog> open() { return std::make_unique<SerialPortFinderDialog>(nullptr, services_); }
    // A failed ASSERT returns only from this helper; the calling test carries on with its own
    // checks.
    static void scan(SerialPortFinderDialog& d)
    {
        d._btn_scan->click();
        ASSERT_TRUE(test::wait_until([&] { return !d.scanning(); }));
    }

    QTemporaryDir settings_dir_;
    PortFinderServices services_;
    List local_result_;
    std::vector<QStringList> remote_calls_;
    QString remote_error_;
    bool host_key_changed_ = false;
    bool forget_result_ = true;
    QStringList forgotten_;
    // Not owned: the future belongs to the test and must outlive the scan that waits on it.
    std::shared_future<void>* gate_ = nullptr;
};

TEST_F(SerialPortFinderTest, HostAndUserAreRememberedAsTypedTrimmed)
{
    auto d = open();
    EXPECT_TRUE(d->_target_panel->isChecked());
    EXPECT_EQ(d->_host->text(), u"");
    EXPECT_EQ(d->_username->text(), u"pi");  // never stored
    EXPECT_EQ(d->_port->value(), 22);

    d->_btn_scan->click();
    // An empty host stops the scan before it starts, and nothing is stored.
    EXPECT_EQ(d->_status->text(), u"Enter the panel's IP address first.");
    EXPECT_FALSE(d->scanning());
    EXPECT_FALSE(QSettings().contains(QString(SETTINGS_HOST)));

    d->_host->setText(" 10.0.0.5 ");
    d->_username->setText("");
    d->_password->setText(" pw ");
    d->_port->setValue(2222);
    // The scan is made to fail on purpose: the second dialog below still finds the host and user,
    // so remembering them does not depend on success.
    remote_error_ = "Could not connect to 10.0.0.5:2222: Connection refused";
    scan(*d);
    ASSERT_EQ(remote_calls_.size(), 1u);
    // Only the host is trimmed here. The password keeps its spaces, since they may belong to it,
    // and the empty user is passed on as it is.
    EXPECT_EQ(remote_calls_[0], QStringList({"10.0.0.5", "2222", "", " pw "}));
    EXPECT_EQ(d->_status->text(), remote_error_);
    // Plain text keeps Qt from rendering markup that an error message might contain.
    EXPECT_EQ(d->_status->textFormat(), Qt::PlainText);
    EXPECT_EQ(d->_table->rowCount(), 0);
    EXPECT_TRUE(d->_btn_scan->isEnabled());

    auto again = open();
    EXPECT_EQ(again->_host->text(), u"10.0.0.5");
    EXPECT_EQ(again->_username->text(), u"");  // stored empty, not the default

    // This PC: the SSH rows go, nothing is checked or stored.
    QSettings().clear();
    again->_host->clear();
    again->_target_local->setChecked(true);
    EXPECT_FALSE(again->_ssh_form->isRowVisible(0));
    EXPECT_FALSE(again->_ssh_form->isRowVisible(3));
    local_result_ = List{port("COM3", "COM3", "")};
    scan(*again);
    EXPECT_EQ(again->_status->text(), u"1 adapter found.");
    EXPECT_FALSE(QSettings().contains(QString(SETTINGS_HOST)));
    // Still the one call from the first dialog. remote_error_ is also still set, so a scan over
    // SSH would have failed instead of finding COM3.
    EXPECT_EQ(remote_calls_.size(), 1u);
}

TEST_F(SerialPortFinderTest, AScanInProgressKeepsTheDialogOpenAndTheResultFillsTheTable)
{
    std::promise<void> release;
    // Declared before the dialog, so it is destroyed after it.
    std::shared_future<void> gate = release.get_future().share();
    gate_ = &gate;
    local_result_ = List{port("/dev/ttyUSB0", "/dev/serial/by-path/p0", "/dev/serial/by-path/p0",
                              "Same ID as another adapter -- keep each one in its own USB socket."),
                         port("/dev/ttyUSB1", "/dev/serial/by-id/usb-B", "")};
    auto d = open();
    d->show();
    d->_host->setText("127.0.0.1");
    // Shown by hand, so that the check below proves that starting a scan hides it.
    d->_btn_forget->show();
    d->_btn_scan->click();
    EXPECT_TRUE(d->scanning());
    EXPECT_EQ(d->_status->text(), u"Scanning\u2026");
    EXPECT_FALSE(d->_btn_forget->isVisible());
    EXPECT_FALSE(d->_btn_scan->isEnabled());
    EXPECT_FALSE(d->_btn_close->isEnabled());
    // Both ways out are tried, because close() goes through the close event and reject() is what
    // Escape calls.
    d->close();
    d->reject();
    EXPECT_TRUE(d->isVisible());
    release.set_value();
    ASSERT_TRUE(test::wait_until([&] { return !d->scanning(); }));

    // The count comes first, then a line for the adapter with a note, led by its node. The second
    // adapter has no note and adds no line.
    EXPECT_EQ(d->_status->text(), u"2 adapters found.\n/dev/ttyUSB0: Same ID as another adapter -- keep each one "
                                  "in its own USB socket.");
    ASSERT_EQ(d->_table->rowCount(), 2);
    EXPECT_EQ(d->_table->item(0, 1)->text(), u"FTDI (0403:6001)");
    EXPECT_EQ(d->_table->item(1, 4)->text(), u"/dev/ttyUSB1");
    // The first row is selected without a click, so the Use buttons work at once.
    EXPECT_EQ(d->_table->currentRow(), 0);
    EXPECT_TRUE(d->_btn_use_socket->isEnabled());
    d->_table->selectRow(1);
    EXPECT_TRUE(d->_btn_use->isEnabled());
    EXPECT_FALSE(d->_btn_use_socket->isEnabled());  // no socket path for this one
    // Called directly, as the button is disabled: an empty path must not accept the dialog.
    d->_use_path("by_path");
    EXPECT_TRUE(d->isVisible());

    QSignalSpy chosen(d.get(), &SerialPortFinderDialog::path_selected);
    d->_table->selectRow(0);
    d->_btn_use_socket->click();
    ASSERT_EQ(chosen.count(), 1);
    EXPECT_EQ(chosen.at(0).at(0).toString(), u"/dev/serial/by-path/p0");
    EXPECT_EQ(d->result(), QDialog::Accepted);
}

TEST_F(SerialPortFinderTest, AChangedHostKeyOffersToForgetIt)
{
    host_key_changed_ = true;
    auto d = open();
    d->show();
    d->_host->setText("10.0.0.9");
    scan(*d);
    EXPECT_TRUE(d->_status->text().startsWith(u"10.0.0.9:22 presented a different SSH host key"));
    EXPECT_TRUE(d->_btn_forget->isVisible());
    d->_host->setText(" 10.0.0.10 ");  // the fields as they are now
    d->_btn_forget->click();
    EXPECT_EQ(forgotten_, QStringList({"10.0.0.10:22"}));
    EXPECT_EQ(d->_status->text(), u"Forgot saved host key for 10.0.0.10:22. Click Scan again.");
    EXPECT_FALSE(d->_btn_forget->isVisible());
    // The same slot now reports that nothing was removed, which gives a different message from the
    // one above.
    forget_result_ = false;
    d->_on_forget_host_key();
    EXPECT_EQ(d->_status->text(), u"No saved host key for 10.0.0.10:22.");

    host_key_changed_ = false;
    local_result_ = List{port("/dev/ttyUSB0", "/dev/serial/by-id/usb-A", "")};
    scan(*d);
    QSignalSpy chosen(d.get(), &SerialPortFinderDialog::path_selected);
    // A double click on row 0 chooses the recommended path; by_path is empty for this adapter.
    emit d->_table->cellDoubleClicked(0, 3);
    ASSERT_EQ(chosen.count(), 1);
    EXPECT_EQ(chosen.at(0).at(0).toString(), u"/dev/serial/by-id/usb-A");
}

}  // namespace
}  // namespace hmi::data_exchange
