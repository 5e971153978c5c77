/*
 * Runs SQL statements away from the caller's thread, with one worker thread and one kept
 * connection for each named connection. SqlClient finds or starts the ConnWorker and queues the
 * statement; the worker logs in when it first needs to, executes, and finishes the SqlJob that the
 * caller polls or attaches a callback to. Stopping has two steps: shutdown() drops the queue and
 * cancels the running statement without waiting, and the worker is then kept in retired_ until its
 * thread can be joined. The client's maps, the retired list, each worker and each job have their
 * own mutex.
 */
#include "features/sql/core/sql_client.h"

#include "features/sql/core/odbc_link.h"

#include <QStringBuilder>

#include <pthread.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <deque>
#include <optional>
#include <thread>
#include <utility>

namespace hmi::sql {

// ---------------------------------------------------------------------------
// SqlJob

bool SqlJob::done() const
{
    // Pairs with the release store in finish(): a caller that sees true also sees the complete
    // outcome.
    return done_.load(std::memory_order_acquire);
}

SqlOutcome SqlJob::outcome() const
{
    std::lock_guard lock(mutex_);
    return outcome_;
}

// Spares a large result the copy that outcome() makes. The rows can be taken once; later calls
// return the same kind and message without rows.
SqlOutcome SqlJob::take_outcome()
{
    std::lock_guard lock(mutex_);
    std::vector<logic::stdlib::SqlRow> rows = std::exchange(outcome_.result.rows, {});
    SqlOutcome out = outcome_;  // all but the rows, which are moved
    out.result.rows = std::move(rows);
    return out;
}

// The flag is tested under the mutex that finish() holds while it swaps the list, so a callback is
// either in that list or run here. It therefore runs once, on the finishing thread or, if the job
// is already done, at once on the caller's.
void SqlJob::on_done(std::function<void(const SqlOutcome&)> callback)
{
    {
        std::lock_guard lock(mutex_);
        if (!done_.load(std::memory_order_relaxed)) {
            callbacks_.push_back(std::move(callback));
            return;
        }
    }
    callback(outcome());
}

void SqlJob::finish(SqlOutcome outcome)
{
    std::vector<std::function<void(const SqlOutcome&)>> callbacks;
    {
        std::lock_guard lock(mutex_);
        // The first outcome wins; a later finish() changes nothing and calls nobody.
        if (done_.load(std::memory_order_relaxed))
            return;
        outcome_ = std::move(outcome);
        callbacks.swap(callbacks_);
        done_.store(true, std::memory_order_release);
    }
    // Called with the mutex released, because a callback may ask this same job for its outcome(),
    // which locks it.
    for (const auto& callback : callbacks)
        callback(outcome_);
}

// ---------------------------------------------------------------------------
// Settings

namespace {

QString text_of(const Value& v)
{
    return v.is_string() ? v.as_string() : v.to_text();
}

// A number of seconds or a port, given as a number or as numeric text.
std::optional<double> number_of(const Value& v)
{
    if (v.is_bool())
        return v.as_bool() ? 1.0 : 0.0;
    if (v.is_number())
        return v.to_double();
    if (v.is_string()) {
        bool ok = false;
        const double d = v.as_string().trimmed().toDouble(&ok);
        // Text that parses as infinity or NaN is refused like text that is no number.
        if (ok && std::isfinite(d))
            return d;
    }
    return std::nullopt;
}

// Whole seconds, rounded up, at least 1 (0 would mean "wait for ever").
int seconds_of(const Dict& cfg, QStringView key, int fallback)
{
    const Value* v = cfg.find(key);
    if (!v || v->is_null())
        return fallback;
    const std::optional<double> d = number_of(*v);
    if (!d)
        throw OdbcError(u"invalid " % key.toString() % u" " % v->repr(), -1);
    // 2.1 becomes 3, 0 and negative numbers become 1, and anything above a day is held at 86400.
    return int(std::clamp(std::ceil(*d), 1.0, 86400.0));
}

// Called on the worker's thread at login, so a bad setting does not fail configure(); it becomes
// the error of the statement that needed the connection. A field that is absent or null keeps the
// default of ConnectSettings.
ConnectSettings settings_of(const Dict& cfg)
{
    ConnectSettings s;
    if (const Value* v = cfg.find(u"server"); v && !v->is_null())
        s.server = text_of(*v);
    if (const Value* v = cfg.find(u"port"); v && !v->is_null() && !(v->is_string() && v->as_string().isEmpty())) {
        // An empty port text never gets here and leaves 0, the default. "1433" passes, while
        // 1433.5, -1 and 70000 are refused before the narrowing to int could alter them.
        const std::optional<double> d = number_of(*v);
        if (!d || *d < 0 || *d > 65535 || *d != std::floor(*d))
            throw OdbcError(u"invalid port " % v->repr(), -1);
        s.port = int(*d);
    }
    if (const Value* v = cfg.find(u"database"); v && !v->is_null())
        s.database = text_of(*v);
    s.windows_auth = cfg.get(u"windows_auth").truthy();
    // With Windows authentication a stored user and password are not even read.
    if (!s.windows_auth) {
        if (const Value* v = cfg.find(u"user"); v && !v->is_null())
            s.user = text_of(*v);
        if (const Value* v = cfg.find(u"password"); v && !v->is_null())
            s.password = text_of(*v);
    }
    s.timeout_s = seconds_of(cfg, u"timeout_s", 10);
    s.login_timeout_s = seconds_of(cfg, u"login_timeout_s", 5);
    return s;
}

void name_this_thread(const QString& name)
{
    // The kernel keeps 15 bytes of a thread's name.
    QByteArray n = (u"sql-" % name).toUtf8().left(15);
    pthread_setname_np(pthread_self(), n.constData());
}

}  // namespace

// ---------------------------------------------------------------------------
// ConnWorker

class ConnWorker : public std::enable_shared_from_this<ConnWorker> {
public:
    ConnWorker(QString name, Dict cfg) : name_(std::move(name)), cfg_(std::move(cfg)) {}

    void start()
    {
        // The thread owns a reference to its worker, so the worker lives until loop() returns even
        // if the client has let go of it. This needs a worker already held by a shared_ptr, which
        // is why the thread is not started in the constructor.
        thread_ = std::thread([self = shared_from_this()] { self->loop(); });
    }

    // Testing stopping_ and queueing happen under one lock, so no job can slip in after shutdown()
    // has emptied the queue and then wait for ever. A job that comes too late is returned already
    // cancelled.
    std::shared_ptr<SqlJob> submit(QString statement, std::vector<SqlValue> params, bool fetch)
    {
        auto job = std::make_shared<SqlJob>();
        {
            std::lock_guard lock(mutex_);
            if (!stopping_) {
                queue_.push_back({job, std::move(statement), std::move(params), fetch});
                wake_.notify_one();
                return job;
            }
        }
        job->finish(SqlOutcome::cancelled());
        return job;
    }

    // Returns at once; may be called on the worker's own thread.
    void shutdown()
    {
        std::deque<Queued> dropped;
        std::shared_ptr<OdbcConnection> running;
        {
            std::lock_guard lock(mutex_);
            if (stopping_)
                return;
            stopping_ = true;
            // The emptied queue is also what lets loop() end, since the loop leaves only when it
            // wakes to an empty queue.
            dropped.swap(queue_);
            // The copy keeps the connection alive for cancel() below, even if the worker drops it
            // in the meantime. It is null while a login is under way; run() covers that case
            // itself.
            running = conn_;
            wake_.notify_one();
        }
        for (Queued& q : dropped)
            q.job->finish(SqlOutcome::cancelled());
        if (running)
            running->cancel();
    }

    bool exited() const
    {
        std::lock_guard lock(mutex_);
        return exited_;
    }
    // Waits until the thread has left its loop; false at `deadline`.
    bool wait_exited(std::chrono::steady_clock::time_point deadline) const
    {
        // Waits on the flag and not on the thread, because std::thread::join() knows no time
        // limit.
        std::unique_lock lock(mutex_);
        return exited_cv_.wait_until(lock, deadline, [this] { return exited_; });
    }
    std::thread& thread() { return thread_; }

private:
    struct Queued {
        std::shared_ptr<SqlJob> job;
        QString statement;
        std::vector<SqlValue> params;
        bool fetch = false;
    };

    // Takes one statement at a time in the order of submission, so statements on one connection
    // never overlap.
    void loop()
    {
        name_this_thread(name_);
        for (;;) {
            Queued q;
            {
                std::unique_lock lock(mutex_);
                wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
                if (queue_.empty())
                    break;
                q = std::move(queue_.front());
                queue_.pop_front();
            }
            // Runs without the mutex: the job's callbacks are called in here, and the one set by
            // probe() calls shutdown(), which locks it.
            q.job->finish(run(q));
        }
        std::shared_ptr<OdbcConnection> last;
        {
            std::lock_guard lock(mutex_);
            last.swap(conn_);
        }
        last.reset();  // closed here, on the thread that used it
        std::lock_guard lock(mutex_);
        // Set last, after the connection is closed, so whoever joins on this flag waits only for
        // the thread's final return.
        exited_ = true;
        exited_cv_.notify_all();
    }

    // Logs in only if no connection is kept from the statement before. Failures become outcomes
    // and do not leave as exceptions, which would end the process from a thread.
    SqlOutcome run(const Queued& q)
    {
        try {
            std::shared_ptr<OdbcConnection> conn;
            {
                std::lock_guard lock(mutex_);
                conn = conn_;
            }
            if (!conn) {
                conn = std::make_shared<OdbcConnection>(settings_of(cfg_));
                std::lock_guard lock(mutex_);
                // Publishing the connection and testing stopping_ share one lock: a shutdown()
                // before this point is seen here, and one after it finds conn_ and cancels it.
                conn_ = conn;
                if (stopping_)  // shut down while logging in: no statement
                    return SqlOutcome::cancelled();
            }
            return SqlOutcome::success(conn->execute(q.statement, q.params, q.fetch));
        } catch (const OdbcError& e) {
            // Without a connection the next statement logs in afresh; an error that kept it sound
            // spares that login.
            if (!e.connection_kept())
                drop_connection();
            // A missing client concerns all connections alike, so its text goes out without the
            // connection's name.
            if (e.not_installed())
                return SqlOutcome::sql_error(e.text(), -1);
            return SqlOutcome::sql_error(name_ % u": " % e.text(), e.number());
        } catch (const std::exception& e) {
            drop_connection();
            return SqlOutcome::sql_error(name_ % u": " % QString::fromUtf8(e.what()), -1);
        }
    }

    void drop_connection()
    {
        // Declared before the lock and so destroyed after it: closing the connection does not hold
        // up a thread that wants the mutex.
        std::shared_ptr<OdbcConnection> gone;
        std::lock_guard lock(mutex_);
        gone.swap(conn_);
    }

    const QString name_;
    const Dict cfg_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    mutable std::condition_variable exited_cv_;
    std::deque<Queued> queue_;
    bool stopping_ = false;
    bool exited_ = false;
    std::shared_ptr<OdbcConnection> conn_;
    std::thread thread_;
};

// ---------------------------------------------------------------------------
// SqlClient

SqlClient::SqlClient() = default;

SqlClient::~SqlClient()
{
    shutdown();
    std::vector<std::shared_ptr<ConnWorker>> retired;
    {
        std::lock_guard lock(retired_mutex_);
        retired.swap(retired_);
    }
    // One deadline for all workers together, so ten stuck workers delay the destructor no longer
    // than one. A thread still joinable when its std::thread is destroyed would terminate the
    // program, hence join or detach for each.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kJoinWaitMs);
    for (const auto& w : retired) {
        if (!w->thread().joinable())
            continue;
        if (w->wait_exited(deadline))
            w->thread().join();
        else
            w->thread().detach();  // it holds its own state; its statement ends on its time-out
    }
}

// Replaces the whole set of connections. A worker whose settings compare equal goes on with its
// connection and queue; one whose entry changed or vanished is stopped, and a changed one starts
// anew at its next submit(). A value that is not a dictionary leaves no connections.
void SqlClient::configure(const Value& connections)
{
    std::map<QString, Dict> next;
    if (connections.is_dict()) {
        for (const auto& entry : connections.as_dict().entries()) {
            // A deep copy, so that later edits of the project's data do not reach the settings a
            // worker reads on its own thread.
            if (entry.second.is_dict())
                next.emplace(entry.first, entry.second.as_dict().deep_copy());
        }
    }
    std::vector<std::shared_ptr<ConnWorker>> gone;
    {
        std::lock_guard lock(lock_);
        for (auto it = workers_.begin(); it != workers_.end();) {
            const auto now = config_.find(it->first);
            const auto then = next.find(it->first);
            const bool same = now != config_.end() && then != next.end() && Value(now->second) == Value(then->second);
            if (same) {
                ++it;
            } else {
                it->second->shutdown();
                gone.push_back(it->second);
                it = workers_.erase(it);
            }
        }
        config_ = std::move(next);
    }
    for (auto& w : gone)
        retire(std::move(w));
    reap();
}

// Does not wait for the server: an unknown name gets a query that has already failed, and
// otherwise the statement is only queued. lock_ is held throughout, so configure() cannot retire
// the worker between finding it and queueing.
std::shared_ptr<PendingQuery> SqlClient::submit(const QString& connection, const QString& statement,
                                                std::vector<SqlValue> params, bool fetch)
{
    std::shared_ptr<ConnWorker> worker;
    {
        std::lock_guard lock(lock_);
        const auto cfg = config_.find(connection);
        if (cfg == config_.end())
            return logic::stdlib::finished_query(
                SqlOutcome::sql_error(logic::stdlib::unknown_connection_message(connection), -1));
        auto& slot = workers_[connection];
        if (!slot) {
            slot = std::make_shared<ConnWorker>(connection, cfg->second);
            slot->start();
        }
        worker = slot;
        return worker->submit(statement, std::move(params), fetch);
    }
}

// Runs one statement with settings that need not be configured, on a worker of its own that stops
// once the job is done. It is retired right away, so the destructor and reap() look after it like
// any other.
std::shared_ptr<SqlJob> SqlClient::probe(const Dict& cfg, const QString& statement, std::vector<SqlValue> params,
                                         bool fetch)
{
    reap();
    auto worker = std::make_shared<ConnWorker>(QString::fromUtf16(kProbeName), cfg.deep_copy());
    worker->start();
    std::shared_ptr<SqlJob> job = worker->submit(statement, std::move(params), fetch);
    // Held weakly, as the job would otherwise own the worker whose queue owns the job. If the job
    // is already done, the callback runs here and stops the worker at once.
    job->on_done([w = std::weak_ptr<ConnWorker>(worker)](const SqlOutcome&) {
        if (auto alive = w.lock())
            alive->shutdown();
    });
    retire(std::move(worker));
    return job;
}

// Stops the workers without waiting for them and keeps config_, so a later submit() would start a
// new worker.
void SqlClient::shutdown()
{
    std::map<QString, std::shared_ptr<ConnWorker>> gone;
    {
        std::lock_guard lock(lock_);
        for (auto& entry : workers_)
            entry.second->shutdown();
        gone.swap(workers_);
    }
    for (auto& entry : gone)
        retire(std::move(entry.second));
}

QStringList SqlClient::connection_names() const
{
    std::lock_guard lock(lock_);
    QStringList names;
    for (const auto& entry : config_)
        names.append(entry.first);
    std::sort(names.begin(), names.end());  // code-point order
    return names;
}

// Counts retired workers too while they are still ending their last statement.
int SqlClient::live_workers() const
{
    int n = 0;
    {
        std::lock_guard lock(lock_);
        for (const auto& entry : workers_)
            n += entry.second->exited() ? 0 : 1;
    }
    std::lock_guard lock(retired_mutex_);
    for (const auto& w : retired_)
        n += w->exited() ? 0 : 1;
    return n;
}

void SqlClient::retire(std::shared_ptr<ConnWorker> worker)
{
    std::lock_guard lock(retired_mutex_);
    retired_.push_back(std::move(worker));
}

void SqlClient::reap()
{
    std::vector<std::shared_ptr<ConnWorker>> finished;
    {
        std::lock_guard lock(retired_mutex_);
        for (auto it = retired_.begin(); it != retired_.end();) {
            if ((*it)->exited()) {
                finished.push_back(*it);
                it = retired_.erase(it);
            } else {
                ++it;
            }
        }
    }
    // Joined outside the lock. These threads have already left their loop, so the join is brief.
    for (const auto& w : finished) {
        if (w->thread().joinable())
            w->thread().join();
    }
}

}  // namespace hmi::sql
