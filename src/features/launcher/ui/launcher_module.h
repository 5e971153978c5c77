// File > Create Runtime File…: writes the runtime launcher of the saved
// project.
#pragma once

#include "kit/feature_module.h"

namespace hmi {

struct LauncherOptions {
    // The designer program the launcher starts; empty: this program.
    QString program;
};

class LauncherModule : public FeatureModule {
public:
    explicit LauncherModule(LauncherOptions options = {}) : options_(std::move(options)) {}
    QString name() const override { return QStringLiteral("launcher"); }
    void bind_commands(CommandBindings& commands, FeatureHost& host) override;

private:
    LauncherOptions options_;
};

// The command: saves when needed (and stops when that fails), asks where to
// write the launcher, writes it and says where it is.
void create_runtime_file(FeatureHost& host, const QString& program);

}  // namespace hmi
