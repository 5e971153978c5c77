/*
 * Lets the user read or rewrite the address stored in a Modbus RTU device. The constructor stores
 * the serial settings and builds the form; the two buttons then lead to _on_read and _on_set,
 * which take the register and unit ID from the fields at the time of the click. Both run in the
 * click handler, so the window waits for the request to end. Results and exceptions go to the
 * status log, and a successful write also updates the known ID and emits address_changed.
 */
#include "features/data_exchange/ui/address_utility_dialog.h"

#include "dialogs/prompter.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include <algorithm>

namespace hmi::data_exchange {

ModbusAddressUtilityDialog::ModbusAddressUtilityDialog(const QString& serial_port, int baudrate,
                                                       const QString& parity, int stopbits, int bytesize,
                                                       int unit_id, widgets::Prompter& prompter, QWidget* parent)
    : QDialog(parent), _conn{serial_port, baudrate, parity, stopbits, bytesize}, _prompter(prompter)
{
    setWindowTitle(QStringLiteral("Modbus RTU Device Address Utility"));
    setMinimumWidth(460);
    auto* layout = new QVBoxLayout(this);
    auto* note = new QLabel(QStringLiteral(
        "Vendor-specific -- NOT part of the Modbus standard. Only works against devices documented to expose their "
        "own address through a \"Command Register\" (confirmed on Waveshare's Modbus RTU I/O module line: register "
        "0x4000). Uses the Serial Port / Baud / Parity / Stop Bits / Data Bits already entered on the Connection "
        "page -- opens its own separate connection, independent of this device's own Connect/Disconnect state."));
    note->setWordWrap(true);
    note->setStyleSheet(QStringLiteral("color:#5a6b8c; font-size:8pt;"));
    layout->addWidget(note);

    auto* form = new QFormLayout;
    _cmd_reg = new QLineEdit(QStringLiteral("4000"));
    _cmd_reg->setToolTip(QStringLiteral(
        "Hex register address (no \"0x\" prefix). 4000 = device address on Waveshare's RTU I/O modules -- change "
        "only if your device's manual documents a different command register."));
    form->addRow(QStringLiteral("Command Register (hex):"), _cmd_reg);
    _known_id = new QSpinBox;
    // The range has to come before the value: a spin box starts with 0 to 99 and would cut an
    // address such as 150 down to 99.
    _known_id->setRange(0, 247);
    _known_id->setValue(std::clamp(unit_id, 0, 247));
    _known_id->setToolTip(QStringLiteral("The device's CURRENT address -- used to address the read/write request "
                                         "itself. Must be correct or the device won't respond."));
    form->addRow(QStringLiteral("Current/Known Unit ID:"), _known_id);
    layout->addLayout(form);

    auto* btn_read = new QPushButton(QStringLiteral("Read Current Address"));
    connect(btn_read, &QPushButton::clicked, this, [this] { _on_read(); });
    layout->addWidget(btn_read);

    auto* set_row = new QHBoxLayout;
    set_row->addWidget(new QLabel(QStringLiteral("New Address:")));
    _new_id = new QSpinBox;
    // Unlike the known ID, the new address cannot be 0, because a device cannot have the broadcast
    // address as its own. A unit_id of 0 therefore starts as 0 above and as 1 here.
    _new_id->setRange(1, 247);
    _new_id->setValue(std::clamp(unit_id, 1, 247));
    set_row->addWidget(_new_id);
    auto* btn_set = new QPushButton(QStringLiteral("Set New Address"));
    connect(btn_set, &QPushButton::clicked, this, [this] { _on_set(); });
    set_row->addWidget(btn_set);
    set_row->addStretch();
    layout->addLayout(set_row);

    _status = new QPlainTextEdit;
    _status->setReadOnly(true);
    _status->setMaximumHeight(110);
    layout->addWidget(_status);

    auto* btn_close = new QPushButton(QStringLiteral("Close"));
    // Close always ends the dialog as rejected, even after a successful write, so a caller has to
    // listen for address_changed instead of checking the dialog's result.
    connect(btn_close, &QPushButton::clicked, this, &QDialog::reject);
    layout->addWidget(btn_close);
}

void ModbusAddressUtilityDialog::_log(const QString& line)
{
    _status->appendPlainText(line);
}

void ModbusAddressUtilityDialog::_on_read()
{
    // Parsing is inside the try as well, so a register text that is refused ends as a line in the
    // log.
    try {
        const std::int64_t reg = parse_command_register(_cmd_reg->text());
        _log(read_device_address(_conn, reg, _known_id->value()));
    } catch (const std::exception& e) {
        _log(QStringLiteral("Error: ") + QString::fromUtf8(e.what()));
    }
}

void ModbusAddressUtilityDialog::_on_set()
{
    // Read once before the questions, so the address the user confirms is the one written and
    // reported.
    const int new_address = _new_id->value();
    const QString text = QStringLiteral("Write new device address ") + QString::number(new_address) +
                         QStringLiteral(" to this device now?\n\nThe device will stop responding to its current "
                                        "address the moment this succeeds -- make sure you're ready to use the new "
                                        "address afterward.");
    // Anything but an explicit Yes, including closing the question, leaves the device untouched.
    if (_prompter.question(this, QStringLiteral("Confirm"), text, QMessageBox::Yes | QMessageBox::No)
        != QMessageBox::Yes)
        return;
    // Unit 0 is the broadcast address: every device on the line would take
    // the new address, so that is asked once more in so many words.
    if (_known_id->value() == 0) {
        const QString all = QStringLiteral(
            "Current/Known Unit ID 0 is the Modbus broadcast address: EVERY device on this serial line will take "
            "address %1, and none of them answers a broadcast.\n\nWrite to all of them?").arg(new_address);
        if (_prompter.question(this, QStringLiteral("Confirm"), all, QMessageBox::Yes | QMessageBox::No)
            != QMessageBox::Yes)
            return;
    }
    try {
        const std::int64_t reg = parse_command_register(_cmd_reg->text());
        const AddressWriteOutcome outcome = write_device_address(_conn, reg, _known_id->value(), new_address);
        _log(outcome.line);
        // After a failed write the known ID stays as it was, so the user can try again with the
        // same address.
        if (!outcome.ok)
            return;
        // The device now listens at the new address, so the next read or write must use it. The
        // field is updated before the signal, and receivers of address_changed already find the
        // dialog consistent.
        _known_id->setValue(new_address);
        emit address_changed(new_address);
    } catch (const std::exception& e) {
        _log(QStringLiteral("Error: ") + QString::fromUtf8(e.what()));
    }
}

}  // namespace hmi::data_exchange
