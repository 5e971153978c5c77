// WindowAi: the window's AI parts. The AI Assistant panel (made when first
// asked for, shown beside Properties and given its width back when hidden),
// the connection every AI chat panel of the window sends through (the
// application's AI service and the open project's cost ledger), and the
// status bar's AI credits button with its runs dialog, refreshed whenever
// the open project's ledger changes.
//
// Everything runs on the GUI thread; the ledger tells its listener on
// whichever thread wrote it, and usage_changed brings the refresh here.
#pragma once

#include "runtime/ai_usage_ledger.h"

#include <QObject>

namespace hmi {

class AIAssistantPanel;
class MainWindow;
class ProjectSession;
namespace widgets::ai {
struct AiChatConnection;
}

class WindowAi : public QObject {
    Q_OBJECT

public:
    explicit WindowAi(MainWindow& window) : window_(window) {}
    ~WindowAi() override;

    // The AI Assistant panel, not yet placed; the canvas is handed over once
    // the layout is complete.
    AIAssistantPanel* make_panel();
    // Where the window's AI chat panels send their requests; each request
    // is recorded in the ledger of the project open when it starts.
    widgets::ai::AiChatConnection connection() const;
    // View > AI Assistant: shows or hides the panel (only in Edit mode),
    // widening the right pane for it and giving the width back after.
    void toggle_panel(bool checked);

    // The status bar's button shows the open project's AI cost; a press
    // lists its runs (with the account box).
    void update_cost_label();
    void show_cost_runs();
    // The ledger the button follows: the new session's, instead of the
    // old one's (null: none).
    void follow(ProjectSession* old_session, ProjectSession& session);
    // The window's session ends: its ledger tells this part no more.
    void forget(ProjectSession& session);

signals:
    // The open project's AI cost ledger changed (from whichever thread wrote it).
    void usage_changed();

private:
    MainWindow& window_;
    UsageLedger::ListenerId listener_ = 0;
    // The width the AI panel took from the canvas when it opened.
    int widened_by_ = 0;
};

}  // namespace hmi
