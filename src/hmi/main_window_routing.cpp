// Live tag routing: the receive path from the drivers to the tag cache and
// the screens, the single write path from widgets, logic, servers and label
// printing, disconnecting, and the label printing commands and tag bridge.
//
// Not built yet: each handler does nothing.
#include "hmi/main_window.h"

namespace hmi {

void MainWindow::_on_tag_received(const QString& tag, const Value& value)
{
    Q_UNUSED(tag);
    Q_UNUSED(value);
}
void MainWindow::_on_soft_plc_tag_changed(const QString& tag, const QString& address)
{
    Q_UNUSED(tag);
    Q_UNUSED(address);
}
void MainWindow::_on_opcua_tag_written(const QString& tag, const Value& value)
{
    Q_UNUSED(tag);
    Q_UNUSED(value);
}
void MainWindow::_on_widget_write(const QString& tag, const Value& value)
{
    Q_UNUSED(tag);
    Q_UNUSED(value);
}
void MainWindow::_on_label_tag_subscribe(const QStringList& names)
{
    Q_UNUSED(names);
}
void MainWindow::_on_tag_list_changed() {}
void MainWindow::_on_disconnect() {}
void MainWindow::_on_label_print_setup() {}
void MainWindow::_on_label_print_clear() {}
void MainWindow::_on_label_project_assigned(const Value& payload)
{
    Q_UNUSED(payload);
}
void MainWindow::_on_launch_menkor() {}
void MainWindow::_ensure_label_tag_bridge() {}
void MainWindow::_register_label_tag_provider() {}

}  // namespace hmi
