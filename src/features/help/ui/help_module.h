// The Help menu's commands: Help…, User Manual (PDF), Open Demo Project…
// and About….
#pragma once

#include "features/help/core/help_files.h"
#include "kit/feature_module.h"

#include <functional>

namespace hmi {

struct HelpOptions {
    HelpFiles files = default_help_files();
    // The folder the demo copy goes to; null: the window's projects folder.
    std::function<QString()> projects_dir;
    // The program run on the manual's path to show it in the desktop's PDF
    // viewer; its exit status says whether anything could. Empty: the
    // window's URL opener alone.
    QString document_opener = QStringLiteral("xdg-open");
};

class HelpModule : public FeatureModule {
public:
    explicit HelpModule(HelpOptions options = {}) : options_(std::move(options)) {}
    QString name() const override { return QStringLiteral("help"); }
    void bind_commands(CommandBindings& commands, FeatureHost& host) override;

private:
    HelpOptions options_;
};

// The usage guide in a modal window; a guide that cannot be read shows the
// "Help file not found" page with the expected path.
void show_usage_guide(FeatureHost& host, const QString& path);
// The user manual in the desktop's PDF viewer; a warning names the path when
// it is missing or nothing could open it. `opener` (see HelpOptions) runs
// without waiting; its failure is reported when it ends. Where it cannot be
// started at all, the window's URL opener is tried instead.
void open_user_manual(FeatureHost& host, const QString& path, const QString& opener = QString());
// Installs (or reuses, or freshly replaces) the user's copy of the demo in
// `projects_dir` and opens it.
void open_demo_project(FeatureHost& host, const QString& projects_dir, const QString& demo_source);
// The designer version and the project file format.
void show_about(FeatureHost& host);

}  // namespace hmi
