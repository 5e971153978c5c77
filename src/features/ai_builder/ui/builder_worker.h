// BuilderWorker: the thread that runs one build of the AI Project Builder.
// It owns the agent; its `event` signal carries every event of the run to
// the window, queued, in the order emitted, from the worker thread or the
// agent's keep-alive thread. A failure that ends the run becomes one "error"
// event (run_reporting), so the thread always ends normally.
//
// A "tool_result" of mark_todo carries, as `todo`, a deep copy of the
// workspace's to-do records taken on the worker thread right after the tool
// ran: the window shows the list from these copies and never reads the
// records the worker's tools change.
#pragma once

#include "core/value.h"
#include "features/ai_builder/core/builder_agent.h"

#include <QThread>

#include <memory>

namespace hmi::ai_builder {

class BuilderWorker : public QThread {
    Q_OBJECT
public:
    // The agent is made with `make_agent`, given the sink that emits `event`.
    using AgentFactory = std::function<std::unique_ptr<BuilderAgent>(EventSink sink)>;

    BuilderWorker(ai_workspace::Workspace& ws, const AgentFactory& make_agent, QString task);
    ~BuilderWorker() override;

    BuilderAgent& agent() { return *agent_; }
    const QString& task() const { return task_; }

signals:
    // `todo`: the to-do copy of a mark_todo result, else null.
    void event(const QString& kind, const hmi::Value& data, const hmi::Value& todo);

protected:
    void run() override;

private:
    QString task_;
    std::unique_ptr<BuilderAgent> agent_;
};

}  // namespace hmi::ai_builder
