/*
 * Turns tag updates into database work for the data logs and answers through acknowledge tags.
 * on_tag_value hands an update to check_entry, which finds edges against the trigger memories kept
 * in files_ and starts a row, a recall, a cell operation, a file switch or a viewer. Rows and cell
 * writes are posted to the file's writer thread and their outcomes come back later; recalls and
 * cell reads first wait for the queued rows and then query store_ directly. A file switch can
 * finish or be undone during that wait, so the path is asked for again after it. When logging
 * ends, viewers are closed before the files they show.
 */
#include "features/datalog/core/datalog_service.h"

#include "core/error_log.h"
#include "core/pycompat.h"
#include "project/data_log_columns.h"
#include "runtime/data_handshake.h"
#include "runtime/project_databases.h"
#include "runtime/tag_routes.h"

#include <QFileInfo>
#include <QTimer>

#include <algorithm>
#include <exception>

namespace hmi {

namespace {

Logger& log()
{
    return get_logger(u"data_logging");
}

QString name_of(const Dict& entry)
{
    return entry_text(entry, u"name");
}

// A missing key and a value that is not a dictionary both give an empty one, so callers can search
// or loop over the result without a check.
Dict dict_of(const Dict& entry, QStringView key)
{
    const Value v = entry.get(key);
    return v.is_dict() ? v.as_dict() : Dict();
}

// DataLogOpenError carries its own text in message(); for other exceptions what() is read as
// UTF-8.
QString message_of(const std::exception& e)
{
    if (const auto* open = dynamic_cast<const DataLogOpenError*>(&e))
        return open->message();
    return QString::fromUtf8(e.what());
}

// The type name is compared in upper case, so "real" counts as REAL. A type not listed, such as
// STRING, answers false, and perform_cell_op then fills an empty cell with an empty text instead
// of 0.
bool numeric_type(const QString& type)
{
    static const QStringList numeric{QStringLiteral("BOOL"), QStringLiteral("INT"),  QStringLiteral("DINT"),
                                     QStringLiteral("SINT"), QStringLiteral("LINT"), QStringLiteral("TIME"),
                                     QStringLiteral("REAL"), QStringLiteral("LREAL")};
    return numeric.contains(type.toUpper());
}

// How long a read waits for the rows queued before it while they are being
// written (a file found locked ends the wait at once).
constexpr std::chrono::milliseconds ROWS_SETTLE_WAIT{2000};

// The store's EntryStore, whose Run entry brings each table up on the
// file's writer thread: adding thousands of columns to an existing table
// takes seconds.
EntryStore run_entry_store(DataLogger& store)
{
    // The open_file hook keeps a reference to the store, so the store has to outlive the
    // EntryStore returned here.
    EntryStore out = entry_store(store);
    out.open_file = [&store](const QString& path, const Dict& entry) { store.open_file(path, entry_tags(entry)); };
    out.schema = [](const Dict& entry) -> QueuedWrites::Work {
        // The tags and the unique tag are taken out of the entry now and held by the closure, so
        // the work on the writer thread does not read the entry record.
        return [tags = entry_tags(entry), unique_tag = entry_text(entry, u"unique_tag")](Database& db) {
            DataLogger::ensure_schema(db, tags, unique_tag);
        };
    };
    return out;
}

const QString READ_LABEL = QStringLiteral("Read Cell");
const QString WRITE_LABEL = QStringLiteral("Write Cell");

}  // namespace

// With decimals "2" the value 3.14159 becomes the text "3.14"; "9" is read as 6 places. "-1",
// "1.5" or "abc" contain something other than digits and leave the value as it is.
Value with_decimals(const Value& value, const Value& decimals)
{
    if (value.is_null())
        return value;
    const QString digits = decimals.to_text();
    // The empty text needs its own test, since all_of answers true for an empty range.
    if (digits.isEmpty() || !std::all_of(digits.begin(), digits.end(), [](QChar c) {
            return c >= QLatin1Char('0') && c <= QLatin1Char('9');
        }))
        return value;
    // The configuration offers 0 to 6 places; more, from a hand-edited file,
    // is read as 6 (a huge count would make a text of that many digits).
    bool fits = false;
    const int read = digits.toInt(&fits);
    // A text of digits too long for an int fails to convert; it can only mean a count above the
    // limit, so it takes the limit too.
    const int places = fits ? std::min(read, MAX_LOG_DECIMALS) : MAX_LOG_DECIMALS;
    std::optional<double> number;
    if (value.is_string())
        number = parse_py_float(value.as_string());
    else
        number = value.to_double();
    // A text that does not read as a number is logged unchanged, not replaced by 0.
    if (!number)
        return value;
    return Value(format_fixed(*number, places));
}

QString quoted_form(const Value& value)
{
    if (!value.is_string())
        return value.to_text();
    QString s = value.as_string();
    // C:\logs\a.db comes out as 'C:\\logs\\a.db'. A single quote inside the text is left as it is.
    s.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
    return QLatin1Char('\'') + s + QLatin1Char('\'');
}

// Members are initialised in the order the class declares them, so store_ has to stay declared
// before files_, which is built with a reference to it.
DataLogService::DataLogService(ProjectSession& session, std::unique_ptr<DataLogFeedback> feedback,
                               DataLogViewers* viewers)
    : session_(session), feedback_(std::move(feedback)), viewers_(viewers),
      files_(session.databases(), run_entry_store(store_))
{
    session_.router().set_trigger(TriggerSlot::DataLogging, this);
}

// Members go in reverse order of declaration: context_ first, which drops the cell operations
// still waiting in the event loop, then owned_viewers_ and files_, and store_ after them. The
// router's trigger slot is cleared in detach and not here, so detach has to come before
// destruction.
DataLogService::~DataLogService() = default;

// The viewers close first because they show the files closed next. Then the router lets go of its
// pointer to this service.
void DataLogService::detach(ProjectSession& session)
{
    if (viewers_)
        viewers_->close_all();
    files_.close_all();
    session.router().set_trigger(TriggerSlot::DataLogging, nullptr);
}

// Closes the same things as detach but leaves the trigger slot set, so the service stays hooked to
// the router.
void DataLogService::project_closing(ProjectSession&)
{
    if (viewers_)
        viewers_->close_all();
    files_.close_all();
}

List DataLogService::entries() const
{
    return session_.document().list(u"data_logging_configs");
}

// Answers from the run-time state in files_, so after a Database File Tag switch it can differ
// from configured_path.
QString DataLogService::resolved_path(const Dict& entry) const
{
    return files_.path_of(entry);
}

// Worked out from the project's path and the entry's settings, so it needs no Run mode. It can
// throw when there is no folder to derive the file in; callers that must go on regardless catch
// that.
QString DataLogService::configured_path(const Dict& entry) const
{
    return entry_db_path(session_.file_path(), entry, DATALOG_DEFAULT_NAME.toString(), DATALOG_SUFFIX);
}

QSet<QString> DataLogService::columns_beside(const Dict& entry) const
{
    // The project's folder is looked for once across the logs.
    const ProjectDbFolder folder(session_.file_path());
    // An entry whose path cannot be derived gets an empty path and is passed over, so one such
    // entry does not end the search for the others.
    const auto path_of = [&folder](const Dict& e) {
        try {
            return entry_db_path(folder, e, DATALOG_DEFAULT_NAME.toString(), DATALOG_SUFFIX);
        } catch (const std::exception&) {
            return QString();  // no folder to derive the file in
        }
    };
    const QString path = path_of(entry);
    if (path.isEmpty())
        return {};
    // Starts with the columns the table already holds and adds the tags of the other enabled logs
    // on the same file. If a second log writes X and Y there, both are in the answer even before
    // its first row has made the columns.
    QSet<QString> out = DataLogger::tag_columns_in(path);
    // Files are compared by identity and not by path text, so two spellings of one path can still
    // count as the same file.
    const QString file = db_file_identity(path);
    for (const Dict& other : entry_records(entries())) {
        if (other.same_object(entry) || !entry_enabled(other))
            continue;
        const QString there = path_of(other);
        if (!there.isEmpty() && db_file_identity(there) == file)
            out.unite(data_log_columns(other));
    }
    return out;
}

// --- Run mode ----------------------------------------------------------------------

void DataLogService::run_starting(ProjectSession&)
{
    // The run-time state is reset before the logs are opened, and the router is told last, when
    // the new state is in place.
    files_.reset();
    open_logs_for_run();
    session_.router().triggers_changed();
}

void DataLogService::open_logs_for_run()
{
    // The first callback gives the path to open, the second reports an entry that has no file
    // because the project was not saved, and the third reports a file that could not be opened.
    files_.open_for_run(
        entries(), [this](const Dict& entry) { return configured_path(entry); },
        [this](const Dict& entry) {
            feedback_->status(QStringLiteral("Data Log \"%1\" disabled: save the project first").arg(name_of(entry)),
                              4000);
        },
        [this](const Dict& entry, const QString& path, const QString& reason) {
            const QString name = name_of(entry);
            const QString shown = entry.contains(u"name") ? name : QStringLiteral("Data Log");
            log().error("Data Log \"%s\": cannot open %s: %s", name, quoted_form(Value(path)), reason);
            feedback_->warning(QStringLiteral("Data Logging"), shown + QStringLiteral(": ") + reason);
        });
}

void DataLogService::run_stopping(ProjectSession&)
{
    // The viewers go before the files they read from.
    if (viewers_)
        viewers_->close_all();
    // The rows still queued land first (bounded), then the files close.
    files_.close_all();
}

void DataLogService::tags_changed(ProjectSession& session)
{
    session.router().triggers_changed();
}

// --- the trigger check -------------------------------------------------------------

QSet<QString> DataLogService::watched_tags() const
{
    // These six keys are the ones check_entry tests. A new trigger has to be added in both places,
    // or its tag is not watched.
    return entry_trigger_tags(entries(), {u"db_file_tag", u"log_trigger_tag", u"retrieve_trigger_tag",
                                          u"get_data_trigger_tag", u"cell_read_trigger_tag",
                                          u"cell_write_trigger_tag"});
}

void DataLogService::on_tag_value(const QString& tag, const Value& value)
{
    if (tag.isEmpty())
        return;
    // The on state is worked out once for all the logs. The value itself is passed along too,
    // because the Database File Tag needs its content and not an edge.
    const bool on = is_on(value);
    for_each_enabled(entries(), [&](const Dict& entry) { check_entry(entry, tag, value, on); });
}

// The tests are separate ifs and not a chain, since one tag may serve several triggers of the same
// entry. Each edge trigger has its own memory: going from 0 to 1 is a rise that starts the action,
// and going back to 0 is a fall that clears the acknowledge.
void DataLogService::check_entry(const Dict& entry, const QString& tag, const Value& value, bool on)
{
    const auto matches = [&](QStringView key) { return is_trigger(entry, key, tag); };
    if (matches(u"db_file_tag") && !resolved_path(entry).isEmpty())
        apply_db_file_tag(entry, value);
    // Read after the file tag was handled, because a switch may just have changed the path the Log
    // trigger writes to.
    const QString db_path = resolved_path(entry);

    if (matches(u"log_trigger_tag")) {
        // The edge is stepped before the path is looked at, so the memory follows the tag even
        // while the log has no open file. Otherwise a trigger that stayed on could count as a
        // fresh rise later.
        const Edge e = step_edge(files_.state_for(entry).log_prev, on);
        if (e == Edge::Fall)
            write_handshake(session_, entry, u"write_ack_tag", false);
        else if (e == Edge::Rise && !db_path.isEmpty() && store_.is_open(db_path))
            log_record(entry, db_path);
    }
    if (matches(u"retrieve_trigger_tag")) {
        // The viewer has no acknowledge tag, so the fall needs no answer and just updates the
        // memory.
        if (step_edge(files_.state_for(entry).retrieve_prev, on) == Edge::Rise)
            open_viewer_for(entry);
    }
    if (matches(u"get_data_trigger_tag")) {
        const Edge e = step_edge(files_.state_for(entry).get_data_prev, on);
        if (e == Edge::Fall)
            write_handshake(session_, entry, u"read_ack_tag", false);
        else if (e == Edge::Rise && perform_recall(entry))
            write_handshake(session_, entry, u"read_ack_tag", true);
    }
    if (matches(u"cell_read_trigger_tag")) {
        const Edge e = step_edge(files_.state_for(entry).cell_read_prev, on);
        // The acknowledge for a rise is set in perform_cell_op, because the read itself runs
        // later.
        if (e == Edge::Fall)
            write_handshake(session_, entry, u"read_ack_tag", false);
        else if (e == Edge::Rise)
            schedule_cell_op(entry, true);
    }
    if (matches(u"cell_write_trigger_tag")) {
        State& state = files_.state_for(entry);
        const Edge e = step_edge(state.cell_write_prev, on);
        if (e == Edge::Fall) {
            write_handshake(session_, entry, u"write_ack_tag", false);
        } else if (e == Edge::Rise) {
            // Counted before the write is scheduled, so that queue_cell_write finds the number of
            // this rise.
            ++state.cell_write_rises;
            schedule_cell_op(entry, false);
        }
    }
}

void DataLogService::log_record(const Dict& entry, const QString& db_path)
{
    // The texts that are stored, taken here: the writer thread shares no
    // value with the cache.
    Dict values;
    for (const QString& t : entry_tags(entry))
        values.set(t, Value(stored_text(rounded(entry, t, session_.router().cached_value(t)))));
    // The time is taken at the trigger and not at the commit, so a row held up by a lock still
    // carries the moment it was asked for.
    const QString stamp = DataLogger::timestamp_now();
    const QString unique_tag = entry_text(entry, u"unique_tag");
    // The number travels with the row. If the trigger rises as number 4, falls and rises again as
    // number 5 before the first row commits, that row comes back with 4 and sets no acknowledge;
    // the second comes back with 5 and does.
    const std::uint64_t rise = ++files_.state_for(entry).log_rises;
    // The row goes to the file's writer thread, which waits out another
    // program's lock; the acknowledge follows its commit.
    try {
        files_.writes().post(
            db_path,
            [stamp, values, unique_tag](Database& db) { DataLogger::write_row(db, stamp, values, unique_tag); },
            [this, entry, db_path, rise](const QString& error) { row_landed(entry, db_path, rise, error); });
    } catch (const std::exception& e) {
        // A row that could not even be queued is reported the same way as one whose write failed.
        row_landed(entry, db_path, rise, message_of(e));
    }
}

void DataLogService::row_landed(const Dict& entry, const QString& db_path, std::uint64_t rise, const QString& error)
{
    const QString name = name_of(entry);
    if (!error.isEmpty()) {
        log().error("Data Log \"%s\": write to %s failed: %s", name, quoted_form(Value(db_path)), error);
        feedback_->status(QStringLiteral("Data Log \"%1\": write failed — %2").arg(name, error), 5000);
        return;
    }
    // Only while the trigger that asked for the row is still on: a fall
    // before the commit has already cleared the acknowledge.
    const State* state = files_.find(entry);
    // Three things must hold: the entry still has state, its trigger is on, and no newer rise has
    // come since. The status message below is shown in either case, since the row is stored.
    if (state && state->log_prev && state->log_rises == rise)
        write_handshake(session_, entry, u"write_ack_tag", true);
    feedback_->status(QStringLiteral("Data Log \"%1\" logged").arg(name), 1500);
}

// Waits on the calling thread, and outcomes of queued work can arrive during the wait. A path
// obtained before the call may therefore be out of date, and callers ask active_file again.
bool DataLogService::rows_settled(const QString& db_path, const QString& failed)
{
    if (files_.writes().settle(db_path, ROWS_SETTLE_WAIT))
        return true;
    const QString error = QStringLiteral("%1: the rows logged before are still waiting for the file")
                              .arg(QFileInfo(db_path).fileName());
    feedback_->status(QStringLiteral("%1 — %2").arg(failed, error), 5000);
    return false;
}

Value DataLogService::rounded(const Dict& entry, const QString& tag, const Value& value)
{
    // The count is looked up by the name of the column's tag; a tag without one keeps its value as
    // it is.
    const Value* d = dict_of(entry, u"tag_decimals").find(tag);
    if (!d)
        return value;
    const QString digits = d->to_text();
    bool fits = false;
    const qlonglong places = digits.toLongLong(&fits);
    // The conversion fails both for a number too large and for a text that is no number, so the
    // digit test tells them apart. "12" gives the warning and is logged with 6 places; "abc" gives
    // none, and with_decimals leaves the value alone.
    if ((!fits || places > MAX_LOG_DECIMALS) && !digits.isEmpty()
        && std::all_of(digits.begin(), digits.end(), [](QChar c) { return c >= u'0' && c <= u'9'; })) {
        const QString name = name_of(entry);
        // The pair is remembered only if the logger reports the line as written; otherwise the
        // next value tries again. Logs that share a name share this memory.
        if (!clamped_decimals_.contains({name, tag})
            && log().warning("Data Log \"%s\": %s decimal places for %s are logged as %d", name, digits, tag,
                             qint64(MAX_LOG_DECIMALS)))
            clamped_decimals_.insert({name, tag});
    }
    return with_decimals(value, *d);
}

void DataLogService::schedule_cell_op(const Dict& entry, bool read)
{
    // A zero timer runs the operation from the event loop after the current tag update has
    // returned. The Row ID, Column and Value tags are thus read from the cache at that later time,
    // not at the edge. context_ ties the call to the life of the service.
    QTimer::singleShot(0, &context_, [this, entry, read] { perform_cell_op(entry, read, true); });
}

// --- Database File Tag ---------------------------------------------------------------

void DataLogService::apply_db_file_tag(const Dict& entry, const Value& value)
{
    // The new file's table is brought up on its writer thread; the switch is
    // told once that is back.
    report_switch(entry, files_.switch_file(entry, value, session_.file_path(), RECIPE_SUFFIX,
                                            [this, entry](const FileSwitch& done) { report_switch(entry, done); }));
}

// Called at once with the first result and again when the writer thread is done. Pending is passed
// over silently, so the operator hears of the final outcome and not of the start.
void DataLogService::report_switch(const Dict& entry, const FileSwitch& done)
{
    const QString name = name_of(entry);
    if (done.outcome == FileSwitch::Outcome::None || done.outcome == FileSwitch::Outcome::Pending)
        return;
    if (done.outcome != FileSwitch::Outcome::Switched) {
        // A failed switch is logged each time, a refused one at its first refusal. If the logger
        // did not write that line, files_ is told, so the refusal does not count as logged. The
        // status message appears in both cases.
        if (done.outcome == FileSwitch::Outcome::Failed)
            log().error("Data Log \"%s\": Database File Tag -> %s failed: %s", name,
                        quoted_form(Value(done.path.isEmpty() ? done.file : done.path)), done.reason);
        else if (done.first_refusal && !log().error("Data Log \"%s\": Database File Tag -> %s refused: %s", name,
                                                     quoted_form(Value(done.file)), done.reason))
            files_.refusal_not_written(entry);
        feedback_->status(QStringLiteral("Data Log \"%1\": cannot open \"%2\" — still logging to the previous file")
                              .arg(name, done.file),
                          6000);
        return;
    }
    // The entry's viewer still shows the file just left, so it is closed and not refreshed.
    if (viewers_)
        viewers_->close(entry);
    log().info("Data Log \"%s\": database file switched to %s", name, quoted_form(Value(done.path)));
    feedback_->status(QStringLiteral("Data Log \"%1\" now logging to \"%2\"").arg(name, done.file), 3000);
}

// --- Get Data ------------------------------------------------------------------------

QString DataLogService::active_file(const Dict& entry)
{
    const QString path = resolved_path(entry);
    if (!path.isEmpty() && store_.is_open(path))
        return path;
    feedback_->status(QStringLiteral("Data Log \"%1\" is not active").arg(name_of(entry)), 3000);
    return QString();
}

// The order is: check that the log is open, take the key, let queued rows land, look up the row,
// write its cells to the tags. True means the row was found and its cells were written out, and
// check_entry sets the acknowledge on that.
bool DataLogService::perform_recall(const Dict& entry)
{
    QString db_path = resolved_path(entry);
    const QString unique_tag = entry_text(entry, u"unique_tag");
    const QString name = name_of(entry);
    if (unique_tag.isEmpty() || db_path.isEmpty() || !store_.is_open(db_path)) {
        feedback_->status(QStringLiteral("Data Log \"%1\" is not active").arg(name), 3000);
        return false;
    }
    const Value* key = session_.router().cached(unique_tag);
    if (!key) {
        feedback_->status(QStringLiteral("Get Data: \"%1\" has no known value yet").arg(unique_tag), 3000);
        return false;
    }
    // Held as a value from here on, because the tag may change during the wait below; the lookup
    // and the messages then use the same key.
    const Value key_value = *key;
    if (!rows_settled(db_path, QStringLiteral("Get Data: read failed")))
        return false;
    // The outcomes that came back may have moved the log back to the file a
    // failed switch left.
    db_path = active_file(entry);
    if (db_path.isEmpty())
        return false;
    std::optional<LogRow> row;
    try {
        row = store_.fetch_by_key(db_path, unique_tag, key_value);
    } catch (const DatabaseError& e) {
        const QString error = message_of(e);
        log().error("Data Log \"%s\": read from %s failed: %s", name, quoted_form(Value(db_path)), error);
        feedback_->status(QStringLiteral("Get Data: read failed — %1").arg(error), 5000);
        return false;
    }
    if (!row) {
        feedback_->status(
            QStringLiteral("Get Data: no record found for %1 = \"%2\"").arg(unique_tag, key_value.to_text()), 3000);
        return false;
    }
    // A column carries the name of its tag, so each cell goes to the tag of that name. The row
    // number, the time stamp and the key itself are left out; the key tag already holds the value
    // that was searched for.
    for (const auto& [column, cell] : *row) {
        if (column == QLatin1String("id") || column == QLatin1String("logged_at") || column == unique_tag)
            continue;
        // A NULL cell (logged before the column existed) is not written: an
        // absent value would become the text "None" in a STRING tag.
        if (cell.is_null())
            continue;
        session_.write_tag(column, cell, WriteOrigin::Service);
    }
    feedback_->status(QStringLiteral("Data Log \"%1\" retrieved").arg(name), 1500);
    return true;
}

// --- cell access -----------------------------------------------------------------------

QString DataLogService::resolve_cell_column(const Dict& entry, const QString& db_path, const Value& raw)
{
    // Blanks and the NUL characters that pad a text are removed first, or a padded column name
    // would match nothing. A null value counts as empty and names no column.
    const QString want = strip_nul_padding(py_strip(raw.is_null() ? QString() : raw.to_text()));
    if (want.isEmpty())
        return QString();
    // The time stamp column is added to the list by hand so that it can be named too;
    // perform_cell_op refuses to write it.
    QStringList cols = store_.column_names(db_path);
    cols.append(QStringLiteral("logged_at"));
    if (cols.contains(want))
        return want;
    // The matches go from strict to loose: the exact name, the name in any case, then the
    // description. With a column Temp described as "Oven heat", the values "Temp", "temp" and
    // "oven heat" all lead to Temp.
    const QString lower = want.toLower();
    for (const QString& c : std::as_const(cols)) {
        if (c.toLower() == lower)
            return c;
    }
    for (const auto& [tag, description] : dict_of(entry, u"tag_descriptions")) {
        // A description counts only when its tag has a column in this table, so a tag added to the
        // log but not yet to the file is not offered.
        if (cols.contains(tag) && py_strip(description.to_text()).toLower() == lower)
            return tag;
    }
    return QString();
}

// All the settings and the key are checked before the file is touched, and each way out with false
// has shown its own message. The read and the write share the path up to the column and part after
// it.
bool DataLogService::perform_cell_op(const Dict& entry, bool read, bool acknowledge)
{
    const QString& label = read ? READ_LABEL : WRITE_LABEL;
    const QString name = name_of(entry);
    QString db_path = active_file(entry);
    if (db_path.isEmpty())
        return false;
    const QString unique_tag = entry_text(entry, u"unique_tag");
    const QString id_tag = py_strip(entry_text(entry, u"cell_id_tag"));
    const QString column_tag = py_strip(entry_text(entry, u"cell_column_tag"));
    const QString value_tag = py_strip(entry_text(entry, u"cell_value_tag"));
    if (unique_tag.isEmpty() || id_tag.isEmpty() || column_tag.isEmpty() || value_tag.isEmpty()) {
        feedback_->status(
            QStringLiteral("%1: Data Log \"%2\" needs a Unique tag plus Row ID, Column and Value tags").arg(label, name),
            5000);
        return false;
    }
    const TagRouter& router = session_.router();
    const Value* key_ptr = router.cached(id_tag);
    // The test is on the text, so a Row ID of 0 is valid and only a blank one is turned away.
    if (!key_ptr || py_strip(key_ptr->to_text()).isEmpty()) {
        feedback_->status(QStringLiteral("%1: \"%2\" has no Row ID value").arg(label, id_tag), 3000);
        return false;
    }
    const Value key = *key_ptr;
    // A read answers after the rows queued before it; a write simply queues
    // behind them, once the columns it names are there (the table made at
    // Run entry has landed).
    const State* state = files_.find(entry);
    // A write normally skips the wait, because the writer thread runs it after the rows queued
    // earlier. It must wait while the table is still being made, since the column is looked up in
    // that table next.
    if (read || (state && state->table_pending)) {
        if (!rows_settled(db_path, label + QStringLiteral(": database error")))
            return false;
        // The outcomes that came back may have moved the log: a switch whose
        // table could not be made goes back to the file it left.
        db_path = active_file(entry);
        if (db_path.isEmpty())
            return false;
    }
    const Value raw_column = router.cached_value(column_tag);
    QString column;
    try {
        // The table's columns are read too: a file another program holds
        // exclusively fails here.
        column = resolve_cell_column(entry, db_path, raw_column);
    } catch (const DatabaseError& e) {
        const QString error = message_of(e);
        log().error("Data Log \"%s\": %s (%s @ %s) failed: %s", name, label, raw_column.to_text(), quoted_form(key),
                    error);
        feedback_->status(QStringLiteral("%1: database error — %2").arg(label, error), 5000);
        return false;
    }
    if (column.isEmpty()) {
        feedback_->status(
            QStringLiteral("%1: no column \"%2\" in Data Log \"%3\"").arg(label, raw_column.to_text(), name), 4000);
        return false;
    }
    Value written;
    try {
        if (read) {
            // found tells a missing row from an empty cell: the first ends the read with a
            // message, the second goes on and is filled below.
            auto [found, cell] = store_.fetch_cell(db_path, unique_tag, key, column);
            if (!found) {
                feedback_->status(
                    QStringLiteral("Read Cell: no record found for %1 = \"%2\"").arg(unique_tag, key.to_text()), 3000);
                return false;
            }
            // An empty cell still has to reach the Value tag, or the tag would keep the result of
            // an earlier read. A REAL tag gets 0 and a STRING tag the empty text.
            if (cell.is_null() || (cell.is_string() && cell.as_string().isEmpty()))
                cell = numeric_type(router.routes().tag_data_type(value_tag)) ? Value(0) : Value(QString());
            written = cell;
        } else {
            // The key column identifies the row and the time stamp records when it was logged, so
            // neither may be overwritten.
            if (column == QLatin1String("logged_at") || column == unique_tag) {
                feedback_->status(QStringLiteral("Write Cell: \"%1\" is read-only").arg(column), 4000);
                return false;
            }
            // The decimals are those set for the column being written, not for the Value tag, so
            // the cell gets the same form as a logged one.
            const Value value = rounded(entry, column, router.cached_value(value_tag));
            queue_cell_write(entry, db_path, unique_tag, key, column, value, acknowledge);
            return true;
        }
    } catch (const DatabaseError& e) {
        const QString error = message_of(e);
        log().error("Data Log \"%s\": %s (%s @ %s) failed: %s", name, label, column, quoted_form(key), error);
        feedback_->status(QStringLiteral("%1: database error — %2").arg(label, error), 5000);
        return false;
    }
    // Only a read gets this far. The value is written before the acknowledge is set, so the answer
    // is on its way before the signal that announces it.
    session_.write_tag(value_tag, written, WriteOrigin::Service);
    feedback_->status(QStringLiteral("Read Cell: %1 @ %2 = \"%3\"").arg(column, key.to_text(), written.to_text()),
                      2000);
    if (acknowledge)
        write_handshake(session_, entry, u"read_ack_tag", true);
    return true;
}

// The flag `changed` is shared by the work and its outcome: the work sets it on the writer thread,
// and the outcome reads it once the work is over. Without it, a write that matched no row would
// look like a success.
void DataLogService::queue_cell_write(const Dict& entry, const QString& db_path, const QString& unique_tag,
                                      const Value& key, const QString& column, const Value& value, bool acknowledge)
{
    // Written on the file's writer thread after the rows queued before it;
    // what it found comes back with its outcome.
    auto changed = std::make_shared<bool>(false);
    // The cell and the key are turned into the text forms the database uses before the work is
    // queued; the messages go on using the original values.
    const Value stored(stored_text(value));
    const Value key_copy(key_text(key));
    // A write its trigger asked for is acknowledged only while that trigger
    // is still on: a fall before the commit has already cleared the
    // acknowledge, which must not come back on.
    const State& asked = files_.state_for(entry);
    const bool by_trigger = asked.cell_write_prev;
    const std::uint64_t rise = asked.cell_write_rises;
    const auto landed = [this, entry, key, column, value, acknowledge, changed, by_trigger,
                         rise](const QString& error) {
        const QString name = name_of(entry);
        const QString unique = entry_text(entry, u"unique_tag");
        if (!error.isEmpty()) {
            log().error("Data Log \"%s\": %s (%s @ %s) failed: %s", name, WRITE_LABEL, column, quoted_form(key), error);
            feedback_->status(QStringLiteral("%1: database error — %2").arg(WRITE_LABEL, error), 5000);
            return;
        }
        // No error and nothing changed means that no row has this key. The acknowledge stays off.
        if (!*changed) {
            feedback_->status(
                QStringLiteral("Write Cell: no record found for %1 = \"%2\"").arg(unique, key.to_text()), 3000);
            return;
        }
        // Refreshed here and not when the write is queued, because the new cell can be read only
        // after the commit.
        if (viewers_)
            viewers_->refresh(entry);
        feedback_->status(QStringLiteral("Write Cell: %1 @ %2 = \"%3\"").arg(column, key.to_text(), value.to_text()),
                          2000);
        const State* state = files_.find(entry);
        const bool still_asked = !by_trigger || (state && state->cell_write_prev && state->cell_write_rises == rise);
        if (acknowledge && still_asked)
            write_handshake(session_, entry, u"write_ack_tag", true);
    };
    try {
        files_.writes().post(
            db_path,
            [unique_tag, key_copy, column, stored, changed](Database& db) {
                *changed = DataLogger::update_cell_in(db, unique_tag, key_copy, column, stored);
            },
            landed);
    } catch (const std::exception& e) {
        // A write that could not be queued ends in the same handler, which looks at the error
        // before the flag.
        landed(message_of(e));
    }
}

// --- the viewer ------------------------------------------------------------------------

void DataLogService::open_viewer_for(const Dict& entry)
{
    // A viewer that is already open comes to the front with fresh rows, even if the log is no
    // longer active.
    if (viewers_ && viewers_->raise(entry))
        return;
    QString path = resolved_path(entry);
    if (path.isEmpty()) {
        // The configured path is tried when the run-time state has none. An error while deriving
        // it is treated like having no file, so the operator gets the message below.
        try {
            path = configured_path(entry);
        } catch (const std::exception&) {
            path.clear();
        }
    }
    if (path.isEmpty() || !store_.is_open(path)) {
        feedback_->status(QStringLiteral("Data Log \"%1\" is not active — start Run mode (with the log Enabled) to "
                                        "view its data.")
                             .arg(name_of(entry)),
                         5000);
        return;
    }
    if (viewers_)
        viewers_->open(entry, path);
}

// --- connect-time push ---------------------------------------------------------------

void DataLogService::handshake_tags_due(ProjectSession&, bool main_driver)
{
    push_handshake_tags(main_driver);
}

void DataLogService::push_handshake_tags(bool main_driver)
{
    // Takes the whole list of entries; files_ holds the state the pushed values depend on.
    files_.push_handshake_tags(session_, entries(), main_driver);
}

}  // namespace hmi
