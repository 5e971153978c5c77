/*
 * Turns the trigger tags of the SQL cell and row entries into database statements and brings the
 * results back into tags. A tag value enters at on_tag_value(), which detects the edge; a rise
 * leads through a zero-delay timer to start_op(), which checks the entry, builds the statement and
 * hands it to submit(). Submitted jobs wait in jobs_ until poll_jobs() finds them done and passes
 * them to handle(), which writes values and handshake tags or calls fail(). The edge memory
 * trigger_prev_ links both ends: on_tag_value() updates it, and handle() consults it before it
 * acknowledges.
 */
#include "features/sql/core/sql_cell_service.h"

#include "core/error_log.h"
#include "core/pycompat.h"
#include "logic/engine/engine.h"
#include "runtime/data_handshake.h"
#include "runtime/tag_routes.h"

#include <QTimer>

#include <exception>
#include <stdexcept>

namespace hmi {

namespace {

Logger& log()
{
    return get_logger(u"sql");
}

// A null field reads as empty text and a field of another type is converted, so callers need only
// test for emptiness.
QString text_of(const Dict& entry, QStringView key)
{
    const Value v = entry.get(key);
    return v.is_null() ? QString() : (v.is_string() ? v.as_string() : v.to_text());
}

// Only a real boolean true switches an entry on; null, the number 1 or the text "true" leaves it
// off.
bool enabled(const Dict& entry)
{
    const Value v = entry.get(u"enabled");
    return v.is_bool() && v.as_bool();
}

QString label_of(bool read)
{
    return read ? QStringLiteral("Read") : QStringLiteral("Write");
}

// Trimmed of white space, then of NUL characters, at both ends.
QString strip_key_text(const QString& s)
{
    // White space goes first and NULs second, with no further round: "AB" followed by two NULs
    // becomes "AB", but "AB", a space and a NUL becomes "AB" with the space kept.
    QString t = s.trimmed();
    qsizetype a = 0, b = t.size();
    while (a < b && t[a] == QChar(0))
        ++a;
    while (b > a && t[b - 1] == QChar(0))
        --b;
    return t.mid(a, b - a);
}

// The entry's half of a trigger_prev_ key. on_tag_value() and handle() must both build it here, or
// handle() would not find the memory of the edge that started its job.
QString key_id(const Dict& entry)
{
    return entry.get(u"cell_id").repr();
}

struct Trigger {
    const char16_t* key;
    bool read;
    const char16_t* ack;
};
// The key texts are also the second half of the trigger_prev_ keys; handle() spells them out
// again, so both places must change together.
constexpr Trigger kTriggers[] = {
    {u"read_trigger_tag", true, u"read_ack_tag"},
    {u"write_trigger_tag", false, u"write_ack_tag"},
};

}  // namespace

// The client gets its connections before the library and the router can reach it, so the first
// statement already finds them configured.
SqlCellService::SqlCellService(ProjectSession& session, std::unique_ptr<SqlCellFeedback> feedback)
    : session_(session), feedback_(std::move(feedback)), client_(std::make_shared<sql::SqlClient>())
{
    client_->configure(session_.document().get(u"sql_connections"));
    logic::stdlib::set_sql_service(session_.engine().library(), client_);
    session_.router().set_trigger(TriggerSlot::SqlCell, this);
    poll_ = session_.subscribe_job_poll([this] { return poll_jobs(); });
}

SqlCellService::~SqlCellService() = default;

void SqlCellService::detach(ProjectSession& session)
{
    // The trigger goes first, so that no new edge arrives during the teardown.
    session.router().set_trigger(TriggerSlot::SqlCell, nullptr);
    const logic::Library& library = session.engine().library();
    // The library's client is taken back only if it is still this one; a client set there since by
    // someone else stays.
    if (logic::stdlib::sql_service(library) == client_)
        logic::stdlib::set_sql_service(library, nullptr);
    // The poll ends before the client cancels its jobs, so the poll does not report these
    // cancellations as errors or write tags for them.
    poll_.reset();
    client_->shutdown();
}

void SqlCellService::project_closing(ProjectSession&)
{
    client_->shutdown();
}

List SqlCellService::entries() const
{
    return session_.document().list(u"sql_cell_access");
}

void SqlCellService::connections_changed()
{
    client_->configure(session_.document().get(u"sql_connections"));
}

// With the memories gone, a trigger that is still on counts as a new rise at its next value and
// starts its operation again. A job already under way finds no memory in handle() and is not
// acknowledged.
void SqlCellService::entries_changed()
{
    trigger_prev_.clear();
    session_.router().triggers_changed();
}

void SqlCellService::run_starting(ProjectSession& session)
{
    trigger_prev_.clear();
    session.router().triggers_changed();
}

void SqlCellService::tags_changed(ProjectSession& session)
{
    session.router().triggers_changed();
}

// --- the trigger check -------------------------------------------------------------

QSet<QString> SqlCellService::watched_tags() const
{
    // Names are taken untrimmed, just as on_tag_value() compares them; a trim in one place alone
    // would watch a tag that never matches.
    QSet<QString> out;
    for (const Value& v : entries()) {
        if (!v.is_dict() || !enabled(v.as_dict()))
            continue;
        for (const Trigger& t : kTriggers) {
            const QString tag = text_of(v.as_dict(), t.key);
            if (!tag.isEmpty())
                out.insert(tag);
        }
    }
    return out;
}

// One tag may serve several entries, or both triggers of one entry. Each pair of entry and trigger
// has its own memory, so each match sees its own edge.
void SqlCellService::on_tag_value(const QString& tag, const Value& value)
{
    if (tag.isEmpty())
        return;
    const List list = entries();
    if (list.empty())
        return;
    const bool on = is_on(value);
    std::vector<Dict> snapshot;
    for (const Value& v : list) {
        if (v.is_dict())
            snapshot.push_back(v.as_dict());
    }
    for (const Dict& entry : snapshot) {
        if (!enabled(entry))
            continue;
        for (const Trigger& t : kTriggers) {
            if (text_of(entry, t.key) != tag)  // exact: no trimming, case counts
                continue;
            // A memory not seen before starts as false, so a first value that is on counts as a
            // rise.
            const Edge e = step_edge(trigger_prev_[{key_id(entry), QString::fromUtf16(t.key)}], on);
            if (e == Edge::Fall) {
                // The fall closes the handshake: trigger on, acknowledge on, trigger off,
                // acknowledge off.
                write_handshake(session_, entry, t.ack, false);
            } else if (e == Edge::Rise) {
                const bool read = t.read;
                // The entry and the direction are captured by value, since the loop's variables
                // are gone when the timer fires.
                QTimer::singleShot(0, &context_, [this, entry, read] { start_op(entry, read); });
            }
        }
    }
}

// --- starting a job ------------------------------------------------------------------

void SqlCellService::start_op(const Dict& entry, bool read)
{
    const bool row_mode = sql_cell_access::is_row_mode(entry);
    const QString row_id_tag = text_of(entry, u"row_id_tag").trimmed();
    const QString value_tag = text_of(entry, u"value_tag").trimmed();
    // Row mode takes its tags from the column mappings, so only cell mode needs a Value Tag.
    if (row_id_tag.isEmpty() || (value_tag.isEmpty() && !row_mode))
        return fail(entry, read, QStringLiteral("needs a Row ID Tag and a Value Tag"));

    const TagRouter& router = session_.router();
    Value key = router.cached_value(row_id_tag);
    if (key.is_string())
        key = Value(strip_key_text(key.as_string()));
    // Only null and empty text are refused. The number 0 is a usable key, while a text of nothing
    // but blanks has been stripped to empty above.
    if (key.is_null() || (key.is_string() && key.as_string().isEmpty()))
        return fail(entry, read, QStringLiteral("\"%1\" has no Row ID value").arg(row_id_tag));

    if (row_mode)
        return start_row_op(entry, read, key);

    Value column = entry.get(u"column", Value(QString()));
    const QString column_tag = text_of(entry, u"column_tag").trimmed();
    // A Column Tag, when named, replaces the entry's fixed column even if the tag holds nothing: a
    // falsy value, the number 0 included, gives an empty name and no return to the fixed one.
    if (!column_tag.isEmpty()) {
        const Value named = router.cached_value(column_tag);
        column = Value(strip_key_text(named.truthy() ? named.to_text() : QString()));
    }
    sql_cell_access::Statement st;
    try {
        if (read) {
            st = sql_cell_access::build_read(entry, key, column);
        } else {
            // Asked before the value is read, so that a tag without a value yet is reported and
            // not written to the database.
            if (!router.has_cached(value_tag))
                return fail(entry, read, QStringLiteral("\"%1\" has no value yet").arg(value_tag));
            st = sql_cell_access::build_write(entry, key, column, router.cached_value(value_tag));
        }
    } catch (const std::invalid_argument&) {
        return fail(entry, read, QStringLiteral("Table, Key Column and Column (or Column Tag value) must all be set"));
    }
    // The empty last argument marks the job as cell mode for handle().
    submit(entry, read, key, st, column.is_string() ? column.as_string() : column.to_text(), std::nullopt);
}

// Row counterpart of the second half of start_op(), which has already checked the key. The
// mappings travel with the job, because handle() needs them to spread a read row over its tags.
void SqlCellService::start_row_op(const Dict& entry, bool read, const Value& key)
{
    const TagRouter& router = session_.router();
    sql_cell_access::Statement st;
    std::vector<sql_cell_access::ColumnTag> maps;
    try {
        if (read) {
            st = sql_cell_access::build_row_read(entry, key);
            // The statement's own column list is used, as handle() pairs result values with tags
            // by position.
            maps = st.columns;
        } else {
            maps = sql_cell_access::row_mappings(entry, u"write");
            QStringList missing;
            // All tags are checked before anything is built, so a row is not written in part. The
            // message names at most five: with seven missing it lists five and ends in "…".
            for (const auto& m : maps) {
                if (!router.has_cached(m.second))
                    missing.append(m.second);
            }
            if (!missing.isEmpty()) {
                QString text = QStringLiteral("no value yet for ") + missing.mid(0, 5).join(QStringLiteral(", "));
                if (missing.size() > 5)
                    text += QStringLiteral(" …");
                return fail(entry, read, text);
            }
            std::vector<std::pair<QString, Value>> values;
            for (const auto& m : maps)
                values.emplace_back(m.first, router.cached_value(m.second));
            st = sql_cell_access::build_row_write(entry, key, values);
        }
    } catch (const std::invalid_argument& e) {
        return fail(entry, read,
                    QStringLiteral("Table and Key Column must be set (%1)").arg(QString::fromUtf8(e.what())));
    }
    submit(entry, read, key, st, QString(), std::move(maps));
}

// The job carries its own entry, key and mode, so handle() works with what the statement was built
// from even if the project's entries change meanwhile. An unknown connection also yields a query,
// already finished, and its error takes the same way through the poll.
void SqlCellService::submit(const Dict& entry, bool read, const Value& key, const sql_cell_access::Statement& st,
                            QString column, std::optional<std::vector<sql_cell_access::ColumnTag>> row)
{
    Job job;
    job.future = client_->submit(text_of(entry, u"connection"), st.text, sql_cell_access::sql_params(st.params), read);
    job.entry = entry;
    job.read = read;
    job.key = key;
    job.column = std::move(column);
    job.row = std::move(row);
    jobs_.push_back(std::move(job));
    // Woken only after the job is in jobs_, so the poll has something to find.
    session_.wake_job_poll();
}

// --- the poll ------------------------------------------------------------------------------

bool SqlCellService::poll_jobs()
{
    std::vector<Job> pending;
    std::vector<Job> finished;
    for (Job& job : jobs_) {
        if (job.future->done())
            finished.push_back(std::move(job));
        else
            pending.push_back(std::move(job));
    }
    // jobs_ is settled before any job is handled: handling writes tags, and a job added in the
    // course of that must not be lost or upset a running loop.
    jobs_ = std::move(pending);
    for (const Job& job : finished) {
        // Caught per job, so one that throws does not keep the other finished jobs from being
        // handled.
        try {
            handle(job);
        } catch (...) {
            log().error("SQL Cell Access: a finished job could not be handled:\n%s", describe_current_exception());
        }
    }
    return !jobs_.empty();
}

// Each early return goes through fail(), which raises the error tag. Only a success reaches the
// end, where the error tag is cleared before the acknowledge is set, so whoever waits for the
// acknowledge finds the error state already up to date.
void SqlCellService::handle(const Job& job)
{
    using logic::stdlib::SqlOutcome;
    const Dict& entry = job.entry;
    const SqlOutcome outcome = job.future->take_outcome();
    if (outcome.kind == SqlOutcome::Kind::Cancelled)
        return fail(entry, job.read, QString::fromUtf16(sql::kCancelledMessage));
    if (outcome.kind != SqlOutcome::Kind::Result)
        return fail(entry, job.read,
                    outcome.message.isEmpty() ? QStringLiteral("SqlError") : outcome.message);

    const QString key_text = job.key.to_text();
    const QString no_row = QStringLiteral("no row with %1 = \"%2\"").arg(text_of(entry, u"key_column"), key_text);
    QString message;
    if (job.read && job.row) {
        const auto [found, values] = sql_cell_access::read_row(outcome.result);
        if (!found)
            return fail(entry, true, no_row);
        // Values and tags pair by index up to the shorter list: with three mappings and two values
        // the third tag keeps what it had.
        for (size_t i = 0; i < job.row->size() && i < values.size(); ++i) {
            const QString& tag = (*job.row)[i].second;
            session_.write_tag(tag, values[i].is_null() ? null_for_tag(tag) : values[i], WriteOrigin::Service);
        }
        message = QStringLiteral("SQL Read: row %1 (%2 columns)").arg(key_text).arg(job.row->size());
    } else if (job.read) {
        const auto [found, value] = sql_cell_access::read_value(outcome.result);
        if (!found)
            return fail(entry, true, no_row);
        const QString tag = text_of(entry, u"value_tag").trimmed();
        const Value written = value.is_null() ? null_for_tag(tag) : value;
        session_.write_tag(tag, written, WriteOrigin::Service);
        message = QStringLiteral("SQL Read: %1 @ %2 = \"%3\"").arg(job.column, key_text, written.to_text());
    } else {
        if (!sql_cell_access::write_succeeded(entry, outcome.result))
            return fail(entry, false, no_row);
        message = job.row ? QStringLiteral("SQL Write: row (%1 columns) @ %2 saved").arg(job.row->size()).arg(key_text)
                          : QStringLiteral("SQL Write: %1 @ %2 saved").arg(job.column, key_text);
    }
    write_handshake(session_, entry, u"error_tag", false);
    const QString trigger = job.read ? QStringLiteral("read_trigger_tag") : QStringLiteral("write_trigger_tag");
    // The trigger may have dropped while the statement ran, and that fall has already written the
    // acknowledge off. Setting it now would leave it on with no fall to come that clears it, so it
    // is set only while the trigger is still remembered as on.
    const auto prev = trigger_prev_.find({key_id(entry), trigger});
    if (prev != trigger_prev_.end() && prev->second)
        write_handshake(session_, entry, job.read ? u"read_ack_tag" : u"write_ack_tag", true);
    feedback_->status(message, 2000);
}

// Shared by refusals before submission and by failed statements. It leaves the acknowledge tag
// alone; the error tag stays for handle() to clear at the entry's next success, be it a read or a
// write.
void SqlCellService::fail(const Dict& entry, bool read, const QString& message)
{
    const QString name = text_of(entry, u"name");
    const QString label = label_of(read);
    log().error("SQL Cell Access \"%s\": %s: %s", name, label, message);
    feedback_->status(QStringLiteral("SQL %1 \"%2\": %3").arg(label, name, message), 6000);
    write_handshake(session_, entry, u"error_tag", true);
}

// A database NULL becomes 0 for the listed types, in any letter case, and empty text for other
// types, including one that is not known.
Value SqlCellService::null_for_tag(const QString& tag) const
{
    const QString type = session_.router().routes().tag_data_type(tag).toUpper();
    static const QStringList numeric{QStringLiteral("BOOL"), QStringLiteral("INT"),  QStringLiteral("DINT"),
                                     QStringLiteral("SINT"), QStringLiteral("LINT"), QStringLiteral("TIME"),
                                     QStringLiteral("REAL"), QStringLiteral("LREAL")};
    return numeric.contains(type) ? Value(std::int64_t(0)) : Value(QString());
}

// --- connect-time push -----------------------------------------------------------------

void SqlCellService::handshake_tags_due(ProjectSession&, bool main_driver)
{
    std::vector<Dict> list;
    for (const Value& v : entries()) {
        if (v.is_dict() && enabled(v.as_dict()))
            list.push_back(v.as_dict());
    }
    // Pushes only tags that this service drives itself; the trigger tags are merely read here and
    // are left out.
    for (const Dict& entry : list)
        push_handshake_tags(session_, entry, {u"read_ack_tag", u"write_ack_tag", u"error_tag"}, QString(), main_driver);
}

}  // namespace hmi
