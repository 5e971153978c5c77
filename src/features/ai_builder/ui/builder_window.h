// AiProjectBuilderDialog: the window of File > AI Project Builder…. It runs
// the builder agent on a workspace copy of the saved project in a worker
// thread, shows the run live (the transcript, the cost, the to-do counts),
// lets the user answer the agent's questions through the GUI bridge, stop the
// run and look at the to-do list, and writes nothing until "Save to project".
//
// Lifetime: closing during a run (after the user confirms) stops the agent
// (the request in flight is aborted, a waiting bridge call released) and
// hides the window at once; the GUI thread never waits for the worker. The
// window, and with it the workspace, the bridge, the agent and the worker,
// is deleted by dispose() once the worker's thread has finished.
#pragma once

#include "brief_import/project_todo.h"
#include "core/clock.h"
#include "core/value.h"
#include "features/ai_builder/core/builder_agent.h"
#include "features/ai_builder/ui/gui_bridge.h"

#include <QDialog>
#include <QPointer>
#include <QStringList>

#include <functional>
#include <memory>

class QDoubleSpinBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QTextEdit;

namespace hmi {
class ProjectTodoDialog;
namespace ai_workspace {
class Workspace;
}
namespace widgets {
class Prompter;
}
}  // namespace hmi

namespace hmi::ai_builder {

class BuilderWorker;

inline constexpr QStringView BUILDER_TITLE = u"AI Project Builder";

// What the window is given besides the project and the brief folder.
struct BuilderWindowEnv {
    // Every dialog of the window and of the bridge (required).
    widgets::Prompter* prompter = nullptr;
    // The AI status line and the agent's client factory; none: the AI is
    // not usable and Start stays disabled.
    std::shared_ptr<AiService> service;
    // The project's AI cost runs (the agent records this run there); none:
    // nothing is recorded and the project total is this run's cost.
    std::shared_ptr<UsageLedger> ledger;
    double credits_per_usd = CreditRate::DEFAULT;
    // Draws the screens for the model; none: render_screen_png.
    GuiBridge::Drawer drawer;
    // The time of the transcript lines and of the save; none: the system's.
    const WallClock* clock = nullptr;
    // Adjusts the agent's options before it is made (a test's keep-alive
    // clock); none: the window's options alone.
    std::function<void(BuilderOptions&)> agent_options;
};

class AiProjectBuilderDialog : public QDialog {
    Q_OBJECT
public:
    // Reads the project file, the brief and the to-do list (rebuilt by the
    // rule-based importer when the project has none). Throws when the
    // project, the brief or that rebuild cannot be read: no window exists.
    AiProjectBuilderDialog(const QString& project_path, const QString& brief_dir, BuilderWindowEnv env,
                           QWidget* parent = nullptr);
    ~AiProjectBuilderDialog() override;

    // Deletes the window now, or once a running worker's thread has
    // finished. The caller gives the window up with it.
    void dispose();

    QString project_path;
    QString brief_dir;
    // True once "Save to project" has written everything.
    bool saved = false;
    // One plain line per transcript entry, for the build log.
    QStringList _log_lines;
    Value brief;

    // The task text of a build with these instructions.
    QString task_text() const;

    // Slots (GUI thread).
    void _start();
    void _stop();
    void _save();
    void reject() override;
    void _show_todo();
    void _on_event(const QString& kind, const Value& data, const Value& todo);
    void _say(const QString& kind, const QString& text);
    void _update_head();
    void _finished();

    // The widgets.
    QLabel* head = nullptr;
    QPushButton* btn_todo = nullptr;
    QPlainTextEdit* extra = nullptr;
    QDoubleSpinBox* limit = nullptr;
    QLabel* cost_lbl = nullptr;
    QTextEdit* log = nullptr;
    QPushButton* btn_start = nullptr;
    QPushButton* btn_stop = nullptr;
    QPushButton* btn_save = nullptr;
    QPushButton* btn_close = nullptr;

    GuiBridge* bridge = nullptr;
    ai_workspace::Workspace& ws() { return *ws_; }
    BuilderAgent* agent() { return worker_ ? &worker_agent() : nullptr; }
    BuilderWorker* worker() { return worker_.get(); }
    bool running() const;
    // The to-do list as the window last saw it (a copy, never the worker's).
    const TodoList& todo_view() const { return todo_view_; }

private:
    BuilderAgent& worker_agent();
    const WallClock& clock() const;
    // The brief's revision as text.
    QString revision() const;

    BuilderWindowEnv env_;
    TodoList todo_before_;
    TodoList todo_view_;
    std::unique_ptr<ai_workspace::Workspace> ws_;
    QString status_text_;
    std::unique_ptr<BuilderWorker> worker_;
    QPointer<ProjectTodoDialog> todo_dialog_;  // the live view, while open
};

// The File > AI Project Builder… step of the window: constructs it over
// `parent`, runs it modally, gives it up (dispose) and says whether it
// saved. A window that cannot be made shows why and saves nothing.
bool run_builder_window(QWidget* parent, const QString& project_path, const QString& brief_dir,
                        BuilderWindowEnv env);

}  // namespace hmi::ai_builder
