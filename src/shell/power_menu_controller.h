// PowerMenuController: the Run-mode power menu (minimise, exit, reboot, shut
// down) and the `_Shutdown_Device` system tag.
//
// A device action stops the soft-PLC scan for good before SHUTDOWN runs: the
// operating system's command returns at once while the process lives on for
// some seconds, and a scan in that time would undo the safe state SHUTDOWN
// has just set. Device actions exist only in the deployed runtime; in the
// designer's Run mode nothing here touches the computer it runs on.
//
// The window owns one controller and hands it its hooks once they exist.
// Everything runs on the GUI thread.
#pragma once

#include "core/value.h"
#include "shell/power_command.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class QWidget;

namespace hmi {

class FeatureHost;

class PowerMenuController : public QObject {
    Q_OBJECT

public:
    // What only the window can do; each may be left empty (nothing to do).
    struct Hooks {
        // The deployed runtime, the only edition whose menu offers the
        // device actions and whose shutdown tag switches the device off.
        std::function<bool()> runtime_edition;
        std::function<void()> minimize;
        // Leaves Run mode (the runtime: ends) as Esc does.
        std::function<void()> exit_run_mode;
        // The button the menu opens at.
        std::function<QWidget*()> anchor;
    };

    // `runner` starts the reboot and power-off commands.
    PowerMenuController(FeatureHost& host, PowerCommandRunner runner, QObject* parent = nullptr);

    void set_hooks(Hooks hooks) { _hooks = std::move(hooks); }

    // The power button's menu, and what the chosen entry does.
    void on_shutdown_menu();
    void confirm_and_run_power_action(const QString& title, const QString& message, const QStringList& linux_cmd,
                                      const QStringList& windows_cmd);
    // Starts the platform's form of the command; returns the error when it
    // could not be started. `failed` hears of a command that ends in failure.
    std::optional<QString> run_power_action(const QStringList& linux_cmd, const QStringList& windows_cmd,
                                            std::function<void(const QString&)> failed = {});
    // A write of the `_Shutdown_Device` tag.
    void handle_shutdown_tag_write(const Value& value);
    void run_shutdown_tag_power_action();

private:
    bool runtime_edition() const { return _hooks.runtime_edition && _hooks.runtime_edition(); }

    FeatureHost& _host;
    PowerCommandRunner _runner;
    Hooks _hooks;
};

}  // namespace hmi
