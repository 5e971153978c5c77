#include "features/ai_builder/ui/builder_worker.h"

#include "ai_workspace/workspace.h"
#include "core/record.h"

namespace hmi::ai_builder {

BuilderWorker::BuilderWorker(ai_workspace::Workspace& ws, const AgentFactory& make_agent, QString task)
    : task_(std::move(task))
{
    agent_ = make_agent([this, &ws](const QString& kind, const Value& data) {
        Value todo;
        // Tool results come from the worker thread, between two tool calls:
        // the records are not being changed while they are copied.
        if (kind == u"tool_result" && str(data, u"name") == u"mark_todo")
            todo = Value(ws.todo.deep_copy());
        emit event(kind, data, todo);
    });
}

BuilderWorker::~BuilderWorker()
{
    // The owner deletes the worker only once its thread has finished; a
    // late deletion (the application quitting mid-run) stops the run first.
    if (isRunning()) {
        agent_->cancel();
        wait();
    }
}

void BuilderWorker::run()
{
    run_reporting(*agent_, task_);
}

}  // namespace hmi::ai_builder
