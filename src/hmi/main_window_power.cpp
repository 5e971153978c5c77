// The Run-mode power menu (minimise, exit, reboot, shut down) and the
// `_Shutdown_Device` system tag.
//
// Not built yet: the power button opens nothing.
#include "hmi/main_window.h"

namespace hmi {

void MainWindow::_on_shutdown_menu() {}

}  // namespace hmi
