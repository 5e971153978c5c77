// Tools > Build Runtime…, Build Development Tool… and Deploy to Device….
#pragma once

#include "kit/feature_module.h"

#include <QPointer>

#include <functional>
#include <optional>
#include <utility>

class QProgressDialog;

namespace hmi {

class BuildRuntimeThread;
class BuildDevToolThread;

struct BuildsOptions {
    // The development tree the builds work on; empty: the tree this program
    // was built from.
    QString root_dir;
    // The folder of the running program, where a packaged build keeps its
    // Linux/Pi runtime; empty: this program's.
    QString program_dir;
    // The device deploy dialog, run modally on the Linux/Pi runtime folder
    // with the current project file (none when unsaved); the registered
    // module gives DeviceDeployDialog. Not given: Deploy to Device is shown
    // disabled.
    std::function<void(QWidget* parent, const QString& runtime_dir, const std::optional<QString>& project_file)>
        deploy_dialog{};
};

class BuildsModule : public FeatureModule {
public:
    explicit BuildsModule(BuildsOptions options = {});
    // Waits for a build that still runs: its thread must not outlive it.
    ~BuildsModule() override;

    QString name() const override { return QStringLiteral("builds"); }
    void bind_commands(CommandBindings& commands, FeatureHost& host) override;

    void _on_build_runtime(FeatureHost& host);
    // (build Windows, build Linux/Pi); both false when cancelled.
    std::pair<bool, bool> _prompt_build_targets(FeatureHost& host);
    void _on_build_runtime_done(FeatureHost& host, QProgressDialog* progress, const QString& windows_dir,
                                const QString& installer, const QString& linux_dir, const QString& linux_package);
    void _on_build_runtime_failed(FeatureHost& host, QProgressDialog* progress, const QString& message);
    void _on_build_devtool(FeatureHost& host);
    void _on_build_devtool_done(FeatureHost& host, QProgressDialog* progress, const QString& designer_dir,
                                const QString& installer);
    void _on_build_devtool_failed(FeatureHost& host, QProgressDialog* progress, const QString& message);
    void _on_deploy_device(FeatureHost& host);

    // The build in progress, or null.
    QPointer<BuildRuntimeThread> _build_runtime_thread;
    QPointer<BuildDevToolThread> _build_devtool_thread;

private:
    BuildsOptions options_;
};

}  // namespace hmi
