// WindowFeatureHost: the main window's answers to its features (FeatureHost),
// kept out of the window itself. Each answer goes to the part that owns it:
// the screen controller (what the canvas shows, popup and report design),
// the session (the open project), the project file commands and the Run
// switch of the window; the window keeps construction, layout, the command
// table and its slots.
//
// It holds the registry of the services the features offer each other
// (kit/services.h) and publishes there the window parts' own: the canvas's
// report design, what the tag upkeep reads of the canvas and, when a feature
// builds them, the routine editors.
//
// One per window, made with it and gone with it. GUI thread only.
#pragma once

#include "kit/feature_module.h"

#include <memory>
#include <vector>

namespace hmi {

class MainWindow;

class WindowFeatureHost : public FeatureHost {
public:
    explicit WindowFeatureHost(MainWindow& window);
    ~WindowFeatureHost() override;

    // Each module's parts of the window itself (the Tags panel); once,
    // before the window lays out its panels.
    void publish_window_parts(const std::vector<std::unique_ptr<FeatureModule>>& modules);
    // Publishes the window parts' services, then each module's; once, when
    // the commands are bound and the logic windows registered.
    void publish_services(const std::vector<std::unique_ptr<FeatureModule>>& modules);
    // The registry (cleared first when the window goes).
    FeatureServices& services() noexcept { return services_; }

    QWidget* host_window() override;
    widgets::Prompter& host_prompter() override;
    ProjectSession& host_session() override;
    AppContext* host_app_context() override;
    void host_mark_unsaved() override;
    void host_show_status(const QString& text, int timeout_ms) override;
    void host_tags_replaced() override;
    QList<widgets::HMIWidget*> host_widgets_on_show() const override;
    void host_logic_routines_changed() override;
    void host_set_command_enabled(const QString& id, bool enabled) override;

    std::optional<QString> host_current_file() const override;
    bool host_unsaved() const override;
    void host_save() override;
    bool host_confirm_discard() override;
    void host_open_project(const QString& path) override;
    QString host_projects_dir() override;
    QString host_browse_start_dir() override;
    bool host_run_mode() const override;
    bool host_open_url(const QUrl& url) override;
    bool host_development_build() const override;
    bool host_runtime_edition() const override;

    bool host_store_current_screen() override;
    bool host_store_canvas() override;
    std::optional<Dict> host_master_as_shown(std::int64_t master_id) override;
    void host_adopt_grid(const ZoneGrid& grid) override;
    void host_screens_changed() override;

private:
    FeatureServices services_;
    class CanvasReportDesign;
    class WindowRoutineEditors;
    class WindowTagUpkeep;
    class WindowScreenNavigation;
    class WindowAiPanels;

    MainWindow& window_;
    std::unique_ptr<CanvasReportDesign> report_design_;
    std::unique_ptr<WindowRoutineEditors> routine_editors_;
    std::unique_ptr<WindowTagUpkeep> tag_upkeep_;
    std::unique_ptr<WindowScreenNavigation> screen_navigation_;
    std::unique_ptr<WindowAiPanels> ai_panels_;
};

}  // namespace hmi
