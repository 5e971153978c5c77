// The label printing commands of the window: "Label Print Setup…", "Clear
// Label Print Setup" and "Menkor…", the print watch of the shown project, and
// the label side's entry points (a label sent from the label designer, the
// tags it asks to have polled, its tag reads and status).
#pragma once

#include "features/label_print/core/engine/hmi_tag_driver.h"
#include "features/label_print/core/label_print.h"
#include "kit/feature_module.h"

#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <memory>
#include <mutex>
#include <vector>

class QTimer;

namespace hmi {

class LabelPrintModule : public QObject, public FeatureModule {
    Q_OBJECT

public:
    // How the label designer is started; replaced in tests.
    struct Launcher {
        bool packaged = true;
        QString exe_dir;
        QString workspace_dir;
        QString interpreter = QStringLiteral("python3");
        // Starts the program detached; false with `error` when it cannot.
        std::function<bool(const label::DesignerLaunch&, const QStringList& environment, QString* error)> start;
    };

    LabelPrintModule();
    ~LabelPrintModule() override;

    QString name() const override { return QStringLiteral("label_print"); }
    void bind_commands(CommandBindings& commands, FeatureHost& host) override;
    // The label side's view of the tags is made of the list read ahead; the
    // session's list at attach finds it made when it is that very list.
    void tags_read_ahead(const List& tags) override;
    void attach(ProjectSession& session, FeatureHost& host) override;
    void project_shown(ProjectSession& session, FeatureHost& host, const QString& base_dir) override;

    void set_launcher(Launcher launcher) { launcher_ = std::move(launcher); }
    // The engine's factories (no watch factory in this build); replaced in
    // tests.
    void set_factories(const label::WatchFactory* watch, const label::BridgeFactory* bridge)
    {
        watch_factory_ = watch;
        bridge_factory_ = bridge;
    }

    // The commands.
    void on_label_print_setup();
    void on_label_print_clear();
    void on_launch_designer();

    // A label sent from the label designer (GUI thread); null or empty
    // removes the label.
    void on_label_project_assigned(const Value& payload);
    // Names the label side wants polled (GUI thread).
    void on_label_tag_subscribe(const QStringList& names);
    // Starts the tag bridge (once; later calls find it running), writes the
    // discovery file and gives the bridge's environment for a launched
    // label designer; empty when the bridge could not start.
    QStringList ensure_tag_bridge();
    // The running bridge, or null.
    label::LabelTagBridge* tag_bridge() const { return bridge_.get(); }
    // Where the label engine's in-process provider is registered.
    const std::shared_ptr<label::EngineContext>& engine_context() const noexcept { return engine_; }
    // What the label side reads of the tags.
    const label::LabelTagView& tag_view() const noexcept { return *view_; }

    // Read by the label side off the GUI thread.
    Dict label_print_status() const;
    QString label_project_display_name() const;

    // Every name the label side asked to have polled, for the window's life.
    QSet<QString> label_tags() const { return view_->label_tags(); }
    // A watch reads its trigger: one started that did not refuse to run.
    bool watch_running() const;
    // Why the shown watch cannot read its trigger, as its start found.
    const std::optional<QString>& watch_refusal() const noexcept { return watch_refusal_; }
    // How often the status line is brought the watch's new errors, in ms.
    static constexpr int WATCH_ERROR_CHECK_MS = 1000;

signals:
    // From the label side's threads; handled on the GUI thread.
    void label_tag_subscribe_requested(const QStringList& names);
    void label_project_assign_requested(const hmi::Value& payload);

private:
    void start_watch(const QString& base_dir, bool silent);
    void stop_watch();
    // The status line's text for a watch that cannot read its trigger.
    QString refusal_status() const;
    // Puts a new last error of the running watch on the status line.
    void check_watch_error();
    void restart_watch();
    label::LabelSetup setup() const;
    void store(const label::LabelSetup& setup);
    void update_clear_command();
    label::BridgeCallables bridge_callables();
    // Takes the session's file name for the project's name (and the
    // discovery file's).
    void sync_project_file();
    // The discovery file written on the bridge's thread, after what was
    // asked of it before; write_discovery_now() on the calling thread.
    void write_discovery_file();
    void write_discovery_now();
    // The bridge over this module's callables, made when first asked, with
    // the session's file taken for the project's name; null when there is
    // no bridge to make.
    label::LabelTagBridge* make_tag_bridge();
    // The bridge's start at the window's start: its thread binds and
    // writes the discovery file.
    void start_tag_bridge();

    FeatureHost* host_ = nullptr;
    ProjectSession* session_ = nullptr;
    const label::WatchFactory* watch_factory_ = label::watch_factory();
    const label::BridgeFactory* bridge_factory_ = label::bridge_factory();
    Launcher launcher_;
    // Guards watch_ and the project file name for readers on other threads.
    mutable std::mutex mutex_;
    std::unique_ptr<label::LabelWatch> watch_;
    // Stopped watches whose thread may still be in a pass (a connect or a
    // print under way); GUI thread only. Dropped once ended; the destructor
    // joins what is left, within the watch's bound.
    std::vector<std::unique_ptr<label::LabelWatch>> retired_;
    // The shown watch's start refusal and the last error the status line
    // was given; GUI thread only.
    std::optional<QString> watch_refusal_;
    QString shown_error_;
    QTimer* error_check_ = nullptr;
    label::LabelSetup status_setup_;
    std::optional<QString> project_file_;
    // Read by the bridge's and the watches' threads; filled on this one.
    const std::shared_ptr<label::LabelTagView> view_ = std::make_shared<label::LabelTagView>();
    const std::shared_ptr<label::EngineContext> engine_ = std::make_shared<label::EngineContext>();
    std::unique_ptr<label::LabelTagBridge> bridge_;
    bool bridge_start_queued_ = false;
};

}  // namespace hmi
