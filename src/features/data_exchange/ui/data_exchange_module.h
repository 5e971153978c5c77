// The Data Exchange feature's module: Project > Data Exchange… opens one
// DeviceIODialog per project at a time, takes its saved device list into
// the project and the session's device manager, and acts at once on its
// tag requests (Generate Tags, Import Tags).
#pragma once

#include "core/value.h"
#include "kit/feature_module.h"
#include "kit/feature_window_part.h"
#include "runtime/project_session.h"

#include <QPointer>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

namespace hmi::data_exchange {

class DeviceIODialog;

class ConnectWorker;

// The session's part: the open window of this project, closed (and left
// inert) when Run mode ends or the project closes, and the connects of
// windows that closed while their connect still ran.
class DataExchangePart : public FeatureWindowPart<DeviceIODialog> {
public:
    // Waits for the connects still running.
    ~DataExchangePart() override;
    // Takes over a closed window's running connect: `then` runs on the GUI
    // thread once it has ended, unless the project closed first.
    void finish_in_background(std::shared_ptr<ConnectWorker> worker, std::function<void()> then);
    // A connect handed over is still running.
    bool connects_in_background() const;

protected:
    void closing(DeviceIODialog& d) override;

private:
    std::vector<std::shared_ptr<ConnectWorker>> background_;
};

// The window's operations, on the host's open project.
void _open_device_io_dialog(FeatureHost& host, const FeatureServices& services);
void _on_device_io_modules_saved(FeatureHost& host, const List& modules);
void _on_generate_tags_requested(FeatureHost& host, const Dict& module);
void _on_import_tags_requested(FeatureHost& host, const Dict& module);
// Commits the device's raw tags and the bridge tags, then rebuilds the
// IO_Mapping routine from every device's mappings (its editor opened through
// `services` where they offer one).
void _on_auto_assign_tags_requested(FeatureHost& host, const Dict& module, const List& mappings,
                                    const FeatureServices* services = nullptr);
// Installs a new project tag list.
void _apply_generated_tags(FeatureHost& host, const List& new_available_tags, const QStringList& removed_names);

class DataExchangeModule : public FeatureModule {
public:
    QString name() const override { return QStringLiteral("data_exchange"); }
    void bind_commands(CommandBindings& commands, FeatureHost& host) override;
    void attach(ProjectSession& session, FeatureHost& host) override;
    // Keeps the registry: a device rename looks up the rename cascade in it.
    void connect_services(FeatureServices& services, FeatureHost&) override { services_ = &services; }

private:
    // None connected (a test's host): no service is offered.
    FeatureServices no_services_;
    const FeatureServices* services_ = &no_services_;
};

}  // namespace hmi::data_exchange
