// The project's SQL Server connections: one worker thread per connection
// name ("sql-" + name), whose statements run one at a time in the order
// submitted, each worker keeping one open connection between statements.
// A failed statement drops its connection; the next one logs in again.
//
// One client belongs to one session and serves the SQL function blocks
// (through the SqlService seam), the SQL cell and row jobs and the
// configuration dialogs' probes. Callers only submit and poll; nothing here
// waits on the network on the caller's thread. The lock guards only the
// configuration and the worker registry and is never held while a statement
// runs.
#pragma once

#include "core/value.h"
#include "logic/stdlib/sql_service.h"

#include <QString>
#include <QStringList>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace hmi::sql {

using logic::stdlib::PendingQuery;
using logic::stdlib::SqlOutcome;
using logic::stdlib::SqlValue;

// The text of a statement that was still queued when its connection closed.
inline constexpr char16_t kCancelledMessage[] = u"Query cancelled (SQL connection reconfigured or closed)";
// The name of a probe's worker, which starts its messages.
inline constexpr char16_t kProbeName[] = u"Connection test";

// The handle of one job: completed once, on its worker's thread.
class SqlJob final : public PendingQuery {
public:
    bool done() const override;
    SqlOutcome outcome() const override;
    SqlOutcome take_outcome() override;
    // Runs `callback` once the job is complete: on the completing thread, or
    // at once here when it is complete already.
    void on_done(std::function<void(const SqlOutcome&)> callback);
    // Completes the job; later calls change nothing.
    void finish(SqlOutcome outcome);

private:
    mutable std::mutex mutex_;
    std::atomic<bool> done_{false};
    SqlOutcome outcome_;
    std::vector<std::function<void(const SqlOutcome&)>> callbacks_;
};

class ConnWorker;

class SqlClient final : public logic::stdlib::SqlService {
public:
    SqlClient();
    // Shuts every worker down and joins their threads, waiting at most
    // `kJoinWaitMs` in all for statements still running.
    ~SqlClient() override;
    SqlClient(const SqlClient&) = delete;
    SqlClient& operator=(const SqlClient&) = delete;

    static constexpr int kJoinWaitMs = 3000;

    // The project's `sql_connections` (null: none). Entries that are not
    // records are dropped; the worker of a connection whose settings changed
    // or that went away is shut down, the others keep theirs.
    void configure(const Value& connections);
    std::shared_ptr<PendingQuery> submit(const QString& connection, const QString& statement,
                                         std::vector<SqlValue> params, bool fetch) override;
    // Runs one statement with settings not (yet) in the configuration, on a
    // worker of its own that ends with the job.
    std::shared_ptr<SqlJob> probe(const Dict& cfg, const QString& statement, std::vector<SqlValue> params = {},
                                  bool fetch = true);
    // Shuts every worker down without waiting: queued statements end
    // cancelled, running ones are asked to stop. The configuration stays.
    void shutdown();
    QStringList connection_names() const;

    // Worker threads alive now (test and diagnosis aid).
    int live_workers() const;

private:
    void retire(std::shared_ptr<ConnWorker> worker);
    void reap();

    mutable std::mutex lock_;
    std::map<QString, Dict> config_;
    std::map<QString, std::shared_ptr<ConnWorker>> workers_;

    mutable std::mutex retired_mutex_;
    std::vector<std::shared_ptr<ConnWorker>> retired_;
};

}  // namespace hmi::sql
