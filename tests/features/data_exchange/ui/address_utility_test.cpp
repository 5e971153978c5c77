// The Modbus RTU address utility against an RTU responder on a pty pair that
// keeps its own unit id at the vendor command register 0x4000.
#include "features/data_exchange/ui/address_utility_dialog.h"

#include "dialogs/prompter.h"
#include "support/modbus_peer.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSignalSpy>
#include <QSpinBox>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace hmi::test {
namespace {

using data_exchange::ModbusAddressUtilityDialog;
using widgets::RecordingPrompter;

// Calls the dialog's read and set handlers directly while it talks over a pty pair to a responder
// that starts as unit 1. Each test compares up to three records: the lines in the dialog's log,
// the questions the prompter was asked and the requests that reached the responder. Prompter
// answers are queued, so they must be given before the handler that asks. Without a pty pair the
// tests are skipped.
class AddressUtilityTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!pty.ok())
            GTEST_SKIP() << "no serial line to test on: " << pty.error().toStdString();
        responder.add_unit(1);
        responder.set_address_register(0x4000);
        ASSERT_TRUE(responder.start(pty.b()));
    }
    std::unique_ptr<ModbusAddressUtilityDialog> dialog(int unit, const QString& port = QString())
    {
        // Tests for null, not for empty: leaving the argument out gives the pty, while "" is
        // passed on as a port without a name.
        return std::make_unique<ModbusAddressUtilityDialog>(port.isNull() ? pty.a() : port, 19200, "E", 1, 8, unit,
                                                            prompter);
    }
    static QStringList log(const ModbusAddressUtilityDialog& d)
    {
        // Empty parts are dropped, so an untouched log gives an empty list and not a list with one
        // blank line.
        return d._status->toPlainText().split(u'\n', Qt::SkipEmptyParts);
    }

    // Members are destroyed in reverse order, so the responder goes before the line it was started
    // on.
    SerialPtyPair pty;
    ModbusRtuTestResponder responder;
    RecordingPrompter prompter;
};

TEST_F(AddressUtilityTest, ReadAndSetFollowTheDevice)
{
    auto d = dialog(1);
    EXPECT_EQ(d->_cmd_reg->text(), u"4000");
    d->_on_read();
    // Blanks and a 0x prefix are accepted; both reads must ask for the same register.
    d->_cmd_reg->setText(" 0x4000 ");
    d->_on_read();
    EXPECT_EQ(log(*d), QStringList({"Current device address = 1", "Current device address = 1"}));
    ASSERT_EQ(responder.requests().size(), 2u);
    EXPECT_EQ(responder.requests()[0].address, 0x4000);
    // Function 3 is Modbus Read Holding Registers.
    EXPECT_EQ(responder.requests()[0].function, 3);

    QSignalSpy changed(d.get(), &ModbusAddressUtilityDialog::address_changed);
    d->_new_id->setValue(5);
    prompter.answer(QMessageBox::Yes);
    d->_on_set();
    EXPECT_EQ(prompter.calls().back().title, u"Confirm");
    EXPECT_TRUE(prompter.calls().back().text.startsWith(u"Write new device address 5 to this device now?\n\n"));
    EXPECT_EQ(log(*d).last(), u"Write OK -- device address set to 5. This device's Unit ID field has been updated "
                              "to match. Some devices need a power cycle before responding to the new address.");
    // The dialog follows the device to its new address. Without this the next read would still go
    // to unit 1, where nothing answers any more.
    EXPECT_EQ(d->_known_id->value(), 5);
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed.at(0).at(0).toInt(), 5);
    EXPECT_TRUE(responder.serves(5));
    d->_on_read();
    EXPECT_EQ(log(*d).last(), u"Current device address = 5");
    EXPECT_EQ(responder.requests().back().unit, 5);
}

TEST_F(AddressUtilityTest, RefusalsSendNothing)
{
    // A bad register is refused before the port is opened: even a missing
    // port gives the register's line.
    auto d = dialog(1, "/nonexistent/tty");
    // The message quotes the text as typed, with its trailing blank.
    d->_cmd_reg->setText("4G00 ");
    d->_on_read();
    EXPECT_EQ(log(*d), QStringList({"Error: '4G00 ' isn't a valid hex register address."}));

    d = dialog(1);
    prompter.answer(QMessageBox::No);
    d->_on_set();
    EXPECT_TRUE(log(*d).isEmpty());
    // Known ID 0 is the broadcast address: Set asks a second time.
    d->_known_id->setValue(0);
    // Yes to the usual confirmation, then No to the broadcast warning. With the earlier refusal
    // that makes three questions, so index 2 is the warning.
    prompter.answer(QMessageBox::Yes);
    prompter.answer(QMessageBox::No);
    d->_on_set();
    ASSERT_EQ(prompter.calls().size(), 3u);
    EXPECT_TRUE(prompter.calls()[2].text.contains(u"broadcast address: EVERY device on this serial line"));
    EXPECT_TRUE(log(*d).isEmpty());
    // Covers the whole test: neither the bad read nor the two refused writes reached the line.
    EXPECT_TRUE(responder.requests().empty());
}

TEST_F(AddressUtilityTest, NoAnswerGivesALineAndFreesThePort)
{
    auto d = dialog(9);  // nobody on the line answers unit 9
    d->_on_read();
    ASSERT_EQ(log(*d).size(), 1);
    // Either prefix is accepted, as the failure may be reported in two ways.
    EXPECT_TRUE(log(*d)[0].startsWith(u"Read failed: ") || log(*d)[0].startsWith(u"Error: ")) << log(*d)[0].toStdString();
    // O_NOCTTY keeps the pty from becoming the test's controlling terminal.
    const int fd = ::open(pty.a().toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(fd, 0);
    // A flock belongs to one opening of the file, so it conflicts with a lock taken through
    // another opening even within the same process. Success means the dialog let go, and keeping
    // fd open makes the next read find the port busy.
    EXPECT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);  // nothing holds the port any more
    // While something holds it, the request says so.
    d->_known_id->setValue(1);
    d->_on_read();
    ::close(fd);
    const QString port_open = QStringLiteral(
        "Error: Could not open the serial port -- if this device is currently Connected in this dialog, click "
        "Disconnect first (only one connection can hold the port at a time).");
    EXPECT_EQ(log(*d).last(), port_open);
    // The lock is gone by now; a port without a name gives the same line as a busy one.
    d = dialog(1, "");
    d->_on_read();
    EXPECT_EQ(log(*d), QStringList({port_open}));
}

}  // namespace
}  // namespace hmi::test
