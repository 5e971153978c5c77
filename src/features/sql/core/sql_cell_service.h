// The run-time side of the project's SQL connections and SQL cell / row
// access entries, one per session.
//
// It owns the session's SQL client (configured from `sql_connections`, shut
// down when the session ends) and gives it to the soft PLC's SQL blocks. It
// watches the entries' Read and Write Trigger tags: a rising edge starts one
// statement (after the path that saw the edge has finished), the job poll
// reads finished statements without waiting, writes read values into tags
// and drives the acknowledge and error handshake.
#pragma once

#include "core/value.h"
#include "features/sql/core/sql_client.h"
#include "project/sql_cell_access.h"
#include "runtime/project_session.h"
#include "runtime/tag_router.h"

#include <QObject>
#include <QString>

#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace hmi {

// How the service speaks to the operator.
class SqlCellFeedback {
public:
    virtual ~SqlCellFeedback() = default;
    // A transient status-bar message.
    virtual void status(const QString& text, int timeout_ms) = 0;
};

class SqlCellService : public SessionPart, public TagTrigger {
public:
    SqlCellService(ProjectSession& session, std::unique_ptr<SqlCellFeedback> feedback);
    ~SqlCellService() override;

    // --- SessionPart ---------------------------------------------------------
    void run_starting(ProjectSession& session) override;
    void tags_changed(ProjectSession& session) override;
    void handshake_tags_due(ProjectSession& session, bool main_driver) override;
    void project_closing(ProjectSession& session) override;
    void detach(ProjectSession& session) override;

    // --- TagTrigger ----------------------------------------------------------
    QSet<QString> watched_tags() const override;
    void on_tag_value(const QString& tag, const Value& value) override;

    // --- the services ----------------------------------------------------------
    sql::SqlClient& client() noexcept { return *client_; }
    // The project's `sql_connections` changed: the client takes them over.
    void connections_changed();
    // The entries changed: every trigger counts as off again.
    void entries_changed();
    // Statements submitted and not yet handled by the poll.
    int outstanding() const noexcept { return int(jobs_.size()); }

    // One job's start (normally through the zero-delay timer of an edge).
    void start_op(const Dict& entry, bool read);
    // Handles the finished jobs; true while some are still pending.
    bool poll_jobs();

private:
    struct Job {
        std::shared_ptr<logic::stdlib::PendingQuery> future;
        Dict entry;
        bool read = true;
        Value key;
        QString column;                                              // cell mode
        std::optional<std::vector<sql_cell_access::ColumnTag>> row;  // row mode
    };
    List entries() const;
    void start_row_op(const Dict& entry, bool read, const Value& key);
    void submit(const Dict& entry, bool read, const Value& key, const sql_cell_access::Statement& st,
                QString column, std::optional<std::vector<sql_cell_access::ColumnTag>> row);
    void handle(const Job& job);
    void fail(const Dict& entry, bool read, const QString& message);
    Value null_for_tag(const QString& tag) const;

    ProjectSession& session_;
    std::unique_ptr<SqlCellFeedback> feedback_;
    std::shared_ptr<sql::SqlClient> client_;
    // Trigger memories by (cell_id text, trigger key).
    std::map<std::pair<QString, QString>, bool> trigger_prev_;
    std::vector<Job> jobs_;
    TickSubscription poll_;
    QObject context_;  // the scheduled starts die with it
};

}  // namespace hmi
