#include "shell/window_ai.h"

#include "shell/ai_assistant_panel.h"
#include "shell/main_window.h"

#include "ai/ai_client.h"
#include "kit/window_services.h"
#include "runtime/app_context.h"
#include "runtime/project_session.h"
#include "widgets/ai/ai_chat_panel.h"

#include <QAction>
#include <QPushButton>
#include <QSplitter>

#include <algorithm>

namespace hmi {

namespace {

// The AI panel needs this much width; the centre never gives up more than
// down to CENTRE_MIN_WIDTH for it.
constexpr int AI_RIGHT_PANE_WIDTH = 320;
constexpr int CENTRE_MIN_WIDTH = 200;

}  // namespace

WindowAi::~WindowAi() = default;

AIAssistantPanel* WindowAi::make_panel()
{
    MainWindow& w = window_;
    return new AIAssistantPanel(nullptr, [&w] { return w._all_browsable_tags(); }, connection());
}

widgets::ai::AiChatConnection WindowAi::connection() const
{
    MainWindow& w = window_;
    widgets::ai::AiChatConnection c;
    c.service = ai_service_of(*w._context);
    c.ledger = [&w]() -> std::shared_ptr<UsageLedger> {
        return w._session ? w._session->shared_usage_ledger() : nullptr;
    };
    return c;
}

void WindowAi::toggle_panel(bool checked)
{
    MainWindow& w = window_;
    // The AI panel belongs to the right dock, which Run mode hides.
    const bool in_edit = !w._act_edit->isChecked();
    const bool show = checked && in_edit;
    if (show)
        w._panels.ai->show();
    else if (AIAssistantPanel* panel = w._panels.ai.built())
        panel->hide();
    QList<int> sizes = w._main_splitter->sizes();
    if (show) {
        w._right_dock->show();
        if (sizes.size() == 3 && sizes[2] < AI_RIGHT_PANE_WIDTH) {
            const int widened = std::min(AI_RIGHT_PANE_WIDTH - sizes[2], std::max(0, sizes[1] - CENTRE_MIN_WIDTH));
            sizes[1] -= widened;
            sizes[2] += widened;
            widened_by_ += widened;
            w._main_splitter->setSizes(sizes);
        }
    } else if (widened_by_ > 0 && sizes.size() == 3) {
        // The width the assistant took from the canvas goes back to it.
        const int back = std::min(widened_by_, std::max(0, sizes[2]));
        sizes[2] -= back;
        sizes[1] += back;
        widened_by_ = 0;
        w._main_splitter->setSizes(sizes);
    }
    w._sync_right_splitter();
}

void WindowAi::update_cost_label()
{
    MainWindow& w = window_;
    if (!w._btn_ai_cost || !w._session)
        return;  // the first session comes before the status bar
    if (AiCredits* credits = w._feature_host->services().find<AiCredits>())
        credits->label_cost_button(*w._btn_ai_cost);
}

void WindowAi::show_cost_runs()
{
    AiCredits* credits = window_._feature_host->services().find<AiCredits>();
    if (!credits)
        return;
    credits->show_cost_runs();
    update_cost_label();  // at the rate the account box may have received
}

void WindowAi::follow(ProjectSession* old_session, ProjectSession& session)
{
    // A worker may keep the old ledger past the window: it tells the window no more.
    if (old_session)
        forget(*old_session);
    // The ledger notifies on whichever thread changed it; the signal brings
    // the refresh to the GUI thread.
    listener_ = session.usage_ledger().add_listener([this] { emit usage_changed(); });
}

void WindowAi::forget(ProjectSession& session)
{
    session.usage_ledger().remove_listener(listener_);
    listener_ = 0;
}

}  // namespace hmi
