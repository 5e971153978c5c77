// The run-time side of the data logs: the database of every enabled log is
// opened when Run mode starts and closed when it ends; every update of a
// log's trigger tags is checked for edges (Database File Tag switch, Log,
// Report, Get Data, Read Cell, Write Cell), answered through the log's
// acknowledge tags; and whenever a connection comes up the Database File and
// acknowledge tags are put into a known state.
//
// Run-time state (the open file, the trigger memories) belongs to the entry
// record itself, not to its id (runtime/entry_files.h).
#pragma once

#include "core/value.h"
#include "features/datalog/core/data_logger.h"
#include "runtime/entry_files.h"
#include "runtime/project_session.h"
#include "runtime/tag_router.h"

#include <QObject>
#include <QString>

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace hmi {

// How the service speaks to the operator.
class DataLogFeedback {
public:
    virtual ~DataLogFeedback() = default;
    // A transient status-bar message.
    virtual void status(const QString& text, int timeout_ms) = 0;
    // A warning box (only at the entry into Run mode).
    virtual void warning(const QString& title, const QString& text) = 0;
};

// The data log viewer windows, one per entry at most.
class DataLogViewers {
public:
    virtual ~DataLogViewers() = default;
    // The entry's viewer re-reads its rows and comes to the front; false
    // when it has none.
    virtual bool raise(const Dict& entry) = 0;
    // Opens a viewer of `path` for the entry (not modal).
    virtual void open(const Dict& entry, const QString& path) = 0;
    // The entry's viewer re-reads its rows (nothing when it has none).
    virtual void refresh(const Dict& entry) = 0;
    // Closes the entry's viewer (it showed another file).
    virtual void close(const Dict& entry) = 0;
    virtual void close_all() = 0;
};

class DataLogService : public SessionPart, public TagTrigger {
public:
    // `viewers` may be null: the Report trigger then only says whether the
    // log is active.
    DataLogService(ProjectSession& session, std::unique_ptr<DataLogFeedback> feedback,
                   DataLogViewers* viewers = nullptr);
    ~DataLogService() override;

    // --- SessionPart ---------------------------------------------------------
    void run_starting(ProjectSession& session) override;
    void run_stopping(ProjectSession& session) override;
    void tags_changed(ProjectSession& session) override;
    void handshake_tags_due(ProjectSession& session, bool main_driver) override;
    void project_closing(ProjectSession& session) override;
    void detach(ProjectSession& session) override;

    // --- TagTrigger ----------------------------------------------------------
    QSet<QString> watched_tags() const override;
    void on_tag_value(const QString& tag, const Value& value) override;

    // --- the services ----------------------------------------------------------
    DataLogger& store() noexcept { return store_; }
    // Keeps the viewers given to the constructor alive as long as the
    // service (they are gone before its store).
    void own_viewers(std::unique_ptr<DataLogViewers> viewers) { owned_viewers_ = std::move(viewers); }
    // The project's entries (the document's live list).
    List entries() const;
    // The file the entry logs to while Run mode lasts; empty when it has none.
    QString resolved_path(const Dict& entry) const;
    // The entry's file as configured or derived (empty: never saved).
    QString configured_path(const Dict& entry) const;
    // The tags that have, or will have, a column in the entry's file
    // besides the entry's own: those its table holds and those of the
    // other enabled entries that log to it (nothing for a project never
    // saved without a db_path).
    QSet<QString> columns_beside(const Dict& entry) const;
    // Switches the entry to the file a Database File Tag value names.
    void apply_db_file_tag(const Dict& entry, const Value& value);
    // Get Data: the row of the unique tag's value written out to the tags.
    bool perform_recall(const Dict& entry);
    // Read Cell (`read`) or Write Cell; with `acknowledge` (the triggers)
    // the success sets the acknowledge tag. A write goes to the file's
    // writer thread: true then means queued, and its outcome (the message,
    // the acknowledge) follows the commit.
    bool perform_cell_op(const Dict& entry, bool read, bool acknowledge = false);
    // The column a Column Tag value names, or the empty text.
    QString resolve_cell_column(const Dict& entry, const QString& db_path, const Value& raw);
    // The Report trigger: the entry's viewer, or why there is none.
    void open_viewer_for(const Dict& entry);
    // The connect-time push of the data logs' handshake tags.
    void push_handshake_tags(bool main_driver);

private:
    struct State : EntryFile {
        bool log_prev = false;
        std::uint64_t log_rises = 0;  // Log rises so far (whose row an outcome answers)
        bool retrieve_prev = false;
        bool get_data_prev = false;
        bool cell_read_prev = false;
        bool cell_write_prev = false;
        std::uint64_t cell_write_rises = 0;  // Write Cell rises so far (whose write an outcome answers)
    };
    void check_entry(const Dict& entry, const QString& tag, const Value& value, bool on);
    // What a Database File Tag switch did, said once it is done.
    void report_switch(const Dict& entry, const FileSwitch& done);
    void log_record(const Dict& entry, const QString& db_path);
    void row_landed(const Dict& entry, const QString& db_path, std::uint64_t rise, const QString& error);
    // Lets the rows queued for the file land (bounded) before a read or a
    // cell write; shows `failed` with the reason and answers false when
    // they stay behind another program's lock.
    bool rows_settled(const QString& db_path, const QString& failed);
    // The entry's file while it is open; else says the log is not active and
    // answers the empty text.
    QString active_file(const Dict& entry);
    void schedule_cell_op(const Dict& entry, bool read);
    void queue_cell_write(const Dict& entry, const QString& db_path, const QString& unique_tag, const Value& key,
                          const QString& column, const Value& value, bool acknowledge);
    // The value with the entry's decimals for `tag` applied; a count above
    // MAX_LOG_DECIMALS is logged once per log and tag.
    Value rounded(const Dict& entry, const QString& tag, const Value& value);
    void open_logs_for_run();

    ProjectSession& session_;
    std::unique_ptr<DataLogFeedback> feedback_;
    DataLogViewers* viewers_;
    DataLogger store_;
    EntryStates<State> files_;
    std::unique_ptr<DataLogViewers> owned_viewers_;  // destroyed before store_
    QSet<std::pair<QString, QString>> clamped_decimals_;  // (log name, tag) already logged
    QObject context_;  // the queued cell operations die with it
};

// The most decimal places a logged value is rounded to.
inline constexpr int MAX_LOG_DECIMALS = 6;

// The value a decimals setting makes of a logged value: the fixed-point
// text with that many digits (MAX_LOG_DECIMALS at most) for a decimals text
// of ASCII digits and a value that reads as a number; else the value
// unchanged.
Value with_decimals(const Value& value, const Value& decimals);

// A value as log lines quote it: a text in single quotes with backslashes
// doubled, anything else in its text form.
QString quoted_form(const Value& value);

}  // namespace hmi
