// What the SQL client tests share: waiting for a job's outcome, and a reply
// of one integer.
#pragma once

#include "features/sql/core/sql_client.h"
#include "support/tds_responder.h"

#include <chrono>
#include <future>

namespace hmi::test {

// Waits for the job's outcome; past `hang_guard_ms` (which only ends a test
// that hangs) a failed outcome says the test gave up.
inline logic::stdlib::SqlOutcome wait_outcome(const std::shared_ptr<logic::stdlib::PendingQuery>& q,
                                               int hang_guard_ms)
{
    using logic::stdlib::SqlOutcome;
    auto job = std::dynamic_pointer_cast<sql::SqlJob>(q);
    if (!job)
        return q->outcome();
    auto promise = std::make_shared<std::promise<SqlOutcome>>();
    std::future<SqlOutcome> f = promise->get_future();
    job->on_done([promise](const SqlOutcome& o) { promise->set_value(o); });
    if (f.wait_for(std::chrono::milliseconds(hang_guard_ms)) != std::future_status::ready)
        return SqlOutcome::failed(QStringLiteral("the test gave up waiting"));
    return f.get();
}

inline TdsResponder::Reply one_int_reply(qint64 v)
{
    TdsResponder::Reply r;
    r.columns = {{QStringLiteral("v"), TdsResponder::Type::Int}};
    r.rows = {{v}};
    return r;
}

}  // namespace hmi::test
