// OpcUaServerDialog: the "OPC-UA Server" settings window. It edits a copy
// of the project's opcua_server record (whether the server runs, its port,
// which tags it exposes) and hands the whole new record over on Save;
// Cancel changes nothing. Save checks nothing: what it sends is used
// unchanged. A stored port setting that is no port number shows as the port
// the server uses instead, with a note that names the refused setting.
#pragma once

#include "core/value.h"

#include <QDialog>
#include <QSet>

#include <functional>

class QCheckBox;
class QLabel;
class QListWidget;
class QSpinBox;

namespace hmi::opcua_server {

class OpcUaServerDialog : public QDialog {
    Q_OBJECT

public:
    // tag_source is called once, here: the tags to offer (records with name
    // and data_type) in their order.
    OpcUaServerDialog(const Dict& config, std::function<List()> tag_source,
                      QSet<QString> soft_plc_tag_names, QWidget* parent = nullptr);

    void _on_save();
    void _set_all_checked(bool checked);
    void _select_soft_plc_tags();

    std::function<List()> _tag_source;
    QSet<QString> _soft_plc_tag_names;
    QCheckBox* _chk_enabled = nullptr;
    QSpinBox* _spin_port = nullptr;
    // Says which stored port setting was refused and what the server uses;
    // hidden when the setting is a port number.
    QLabel* _lbl_port_refused = nullptr;
    QListWidget* _list = nullptr;

signals:
    // Exactly { enabled, port, tags }, once per Save, before the window closes.
    void config_saved(const hmi::Dict& config);
};

}  // namespace hmi::opcua_server
