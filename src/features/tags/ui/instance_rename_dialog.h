// The dialog that asks for a UDT instance's new name and whether the PLC
// addresses made from the instance name follow it. An accept handler may
// refuse the input, keeping the dialog open with it.
#pragma once

#include "features/tags/core/udt_tag_upkeep.h"

#include <QDialog>

#include <functional>

class QCheckBox;
class QDialogButtonBox;
class QLabel;
class QLineEdit;

namespace hmi::widgets {

class InstanceRenameDialog : public QDialog {
    Q_OBJECT
public:
    // Checks the input; false keeps the dialog open.
    using AcceptHandler = std::function<bool(InstanceRenameDialog& dialog)>;

    InstanceRenameDialog(const InstanceRenameInfo& info, QWidget* parent);

    void set_accept_handler(AcceptHandler handler) { _on_accept = std::move(handler); }
    void accept() override;

    // The typed name, untrimmed (the planner trims it).
    QString new_name() const;
    // Checked and shown: the addresses follow.
    bool rename_addresses() const;

    QLabel* label = nullptr;
    QLineEdit* e_name = nullptr;
    QCheckBox* cb_addresses = nullptr;
    QDialogButtonBox* buttons = nullptr;

private:
    AcceptHandler _on_accept;
};

}  // namespace hmi::widgets
