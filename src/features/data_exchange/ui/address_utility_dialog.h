// ModbusAddressUtilityDialog: reads or changes the slave address that a
// Modbus RTU device keeps itself, at a vendor command register, over the
// serial settings of the Modbus RTU page. Each request opens and closes its
// own link; outcomes go to the status log, one line each.
#pragma once

#include "features/data_exchange/core/address_utility.h"

#include <QDialog>

class QLineEdit;
class QPlainTextEdit;
class QSpinBox;

namespace hmi::widgets {
class Prompter;
}

namespace hmi::data_exchange {

class ModbusAddressUtilityDialog : public QDialog {
    Q_OBJECT
public:
    ModbusAddressUtilityDialog(const QString& serial_port, int baudrate, const QString& parity, int stopbits,
                               int bytesize, int unit_id, widgets::Prompter& prompter, QWidget* parent = nullptr);

    void _log(const QString& line);
    void _on_read();
    void _on_set();

    AddressUtilitySerial _conn;
    QLineEdit* _cmd_reg = nullptr;
    QSpinBox* _known_id = nullptr;
    QSpinBox* _new_id = nullptr;
    QPlainTextEdit* _status = nullptr;

signals:
    void address_changed(int address);

private:
    widgets::Prompter& _prompter;
};

}  // namespace hmi::data_exchange
