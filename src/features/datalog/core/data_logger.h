// The data log store: one SQLite file per data log (table log_entries), one
// wide row per logging event holding every logged tag's value as text under
// one shared timestamp. A tag's column is named after the tag; as SQLite
// compares column names without ASCII case, a tag that differs from an
// existing column only in case gets a column "<tag> (2)" (the next free
// number), and the table log_column_tags (column_name, tag) records which
// tag such a column holds. Every operation here speaks in tag names. One logged tag may be the unique key: its column
// carries a unique index and logging a key that is already there updates
// that row (it keeps its id).
//
// Files are registered by the path text as passed (runtime/data_store.h);
// every operation on a path that is not open does nothing and returns its
// empty result. Two kinds of failure leave it: DataLogOpenError, a complete
// message for the operator (only open_database), and DatabaseError, SQLite's
// own failure passed on unchanged.
#pragma once

#include "core/database.h"
#include "core/text_table.h"
#include "core/value.h"
#include "project/data_log_columns.h"
#include "runtime/data_store.h"

#include <QSet>
#include <QString>
#include <QStringList>

#include <map>
#include <optional>
#include <span>
#include <stdexcept>
#include <utility>
#include <vector>

namespace hmi {

inline constexpr QLatin1StringView LOG_UNIQUE_INDEX_NAME{"idx_log_entries_unique_key"};

class DataLogOpenError : public std::runtime_error {
public:
    explicit DataLogOpenError(const QString& message) : std::runtime_error(message.toStdString()), message_(message) {}
    const QString& message() const noexcept { return message_; }

private:
    QString message_;
};

// A row: column name -> value in the table's column order (id an integer,
// logged_at and the tag cells texts, NULL cells as absent (null) values).
using LogRow = Dict;

class DataLogger {
public:
    DataLogger() = default;
    ~DataLogger() { close_database(); }
    DataLogger(const DataLogger&) = delete;
    DataLogger& operator=(const DataLogger&) = delete;

    // Opens (or reuses) the file and brings its table up to `tags` and the
    // unique key; the columns it lacks are added in one transaction. Throws
    // DataLogOpenError when `tags` are more than one table can hold
    // (max_data_log_tags(); the file is not touched) or would be with the
    // columns the file holds and those every log opened on it before adds
    // (counted as data_log_columns counts: each tag once), the file or its folder
    // cannot be had (nothing registered) or the unique tag already holds
    // duplicates (the file stays open); DatabaseError for any other schema
    // failure.
    void open_database(const QString& db_path, const QStringList& tags = {}, const QString& unique_tag = {});
    // open_database without the table: the refusal of too many tags and the
    // file's opening (the same DataLogOpenErrors); the table is then brought
    // up by ensure_schema on a connection of the file.
    void open_file(const QString& db_path, const QStringList& tags);
    // Brings the table of `db` up to `tags` and the unique key, in one
    // transaction; any thread (the writer thread runs it again while the
    // file is locked). Throws as open_database does for the table.
    static void ensure_schema(Database& db, const QStringList& tags, const QString& unique_tag);
    // Closes the path, or every path when none is given.
    void close_database(const std::optional<QString>& db_path = std::nullopt);
    // The tags the table of the file `db_path` has a column for, read on a
    // connection of its own that only reads (nothing for a missing or
    // unreadable file, which is not created).
    static QSet<QString> tag_columns_in(const QString& db_path);
    bool is_open(const QString& db_path) const { return registry_.contains(db_path); }
    QStringList open_paths() const { return registry_.paths(); }

    // Stores one row (or updates the row of the unique key) and commits;
    // returns its timestamp, or the empty text when the path is not open or
    // `values` is empty.
    QString log_values(const QString& db_path, const Dict& values, const QString& unique_tag = {});
    // The row write of log_values on a connection the caller holds, with
    // the timestamp it took; any thread (a writer thread runs it again while
    // the file is locked: the statement is its own transaction). Throws
    // DatabaseError.
    static void write_row(Database& db, const QString& stamp, const Dict& values, const QString& unique_tag);

    // --- reading and single cells -------------------------------------------
    // Newest first; SQLite's LIMIT rules (negative: all).
    std::vector<LogRow> fetch_rows(const QString& db_path, std::int64_t limit = 500);
    // The same rows and columns as texts (each cell as fetch_rows' value
    // reads in text, NULL as the empty text), for a reader of a whole log.
    TextTable fetch_table(const QString& db_path, std::int64_t limit);
    std::optional<LogRow> fetch_by_key(const QString& db_path, const QString& unique_tag, const Value& key);
    // The tag columns in table order, without id and logged_at.
    QStringList column_names(const QString& db_path);
    // (found, value); a NULL cell of an existing row is (true, null).
    std::pair<bool, Value> fetch_cell(const QString& db_path, const QString& unique_tag, const Value& key,
                                      const QString& column);
    // Overwrites one cell of the existing row (never adds one); true when a
    // row changed.
    bool update_cell(const QString& db_path, const QString& unique_tag, const Value& key, const QString& column,
                     const Value& value);
    // update_cell on a connection the caller holds; any thread.
    static bool update_cell_in(Database& db, const QString& unique_tag, const Value& key, const QString& column,
                               const Value& value);
    // The whole log (limit <= 0: all, up to 10000000 rows), newest first.
    void export_csv(const QString& db_path, const QString& path, std::int64_t limit = 0,
                    const Dict& descriptions = {});
    // The given rows under the table's columns ("Logged At" first).
    void write_csv(const QString& db_path, const QString& path, const std::vector<LogRow>& rows,
                   const Dict& descriptions = {});
    // The given rows of a fetched table, written as the records they are.
    void write_csv(const QString& db_path, const QString& path, const TextTable& table,
                   std::span<const qsizetype> rows, const Dict& descriptions = {});

    // The present time as logged_at stores it (local, milliseconds truncated).
    static QString timestamp_now();

private:
    DbRegistry registry_;
    // By the file (db_file_identity): the tags its table holds or will hold
    // once the schema jobs of the logs opened on it have run.
    std::map<QString, QSet<QString>> claimed_;
};

}  // namespace hmi
