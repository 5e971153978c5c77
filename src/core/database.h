// SQLite behind a small RAII wrapper: every data feature stores through it.
//
//  - Database::open(path) gives the one connection of that file in this
//    process (serialized mode, cached by absolute path; parent folders and the
//    file are created when missing). close(path) drops it from the cache; it
//    closes when its last holder lets go.
//  - Every statement is prepared and takes its values as bound parameters.
//  - The connection's mutex is held across each transaction() and each single
//    call into SQLite, so statements of other threads never land inside
//    someone else's transaction.
//  - Failures throw DatabaseError with SQLite's own message.
//  - A statement that finds the file locked by another connection waits up
//    to the connection's busy time-out (DEFAULT_BUSY_TIMEOUT unless set),
//    then fails with SQLite's busy error (DatabaseError::busy()).
#pragma once

#include "core/value.h"

#include <QString>

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <type_traits>
#include <utility>

struct sqlite3;
struct sqlite3_stmt;

namespace hmi {

class DatabaseError : public std::runtime_error {
public:
    DatabaseError(const QString& message, int code);
    // The same failure with `file` (a file name) before SQLite's reason:
    // "<file>: <reason>"; reason() keeps the reason alone.
    DatabaseError(const QString& file, const DatabaseError& cause);
    int code() const noexcept { return code_; }  // SQLite's (extended) result code
    // SQLite's own message.
    const QString& reason() const noexcept { return reason_; }
    // The file was locked by another connection (SQLITE_BUSY or
    // SQLITE_LOCKED): trying again later may succeed.
    bool busy() const noexcept;

private:
    int code_;
    QString reason_;
};

class Statement;
class TextTable;

class Database : public std::enable_shared_from_this<Database> {
public:
    static constexpr std::chrono::milliseconds DEFAULT_BUSY_TIMEOUT{5000};

    // The cached connection of `path`, opened on first use.
    static std::shared_ptr<Database> open(const QString& path);
    // Drops the cached connection of `path` (no-op when none).
    static void close(const QString& path);
    // The most columns one table may have with this SQLite library (its
    // SQLITE_LIMIT_COLUMN; 2000 unless it was built otherwise).
    static int column_limit();

    ~Database();
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    const QString& path() const noexcept { return path_; }

    // How long a statement waits for another connection's lock on the file
    // before it fails with the busy error. Applies to every thread using this
    // connection.
    void set_busy_timeout(std::chrono::milliseconds timeout);

    // Runs SQL without parameters (schema statements, pragmas).
    void exec(const QString& sql);
    Statement prepare(const QString& sql);

    // Runs body() between BEGIN IMMEDIATE and COMMIT with the connection's
    // mutex held; rolls back and rethrows when body() or the commit throws.
    template <class F>
    decltype(auto) transaction(F&& body)
    {
        return run_transaction(QStringLiteral("BEGIN IMMEDIATE"), std::forward<F>(body));
    }
    // The same with a plain BEGIN: the write lock is taken at the first
    // write, so a body that finds nothing to write (a schema already there)
    // never waits for another connection's writer.
    template <class F>
    decltype(auto) deferred_transaction(F&& body)
    {
        return run_transaction(QStringLiteral("BEGIN"), std::forward<F>(body));
    }

    // The connection's mutex, for a run of statements (a multi-row query)
    // that must not interleave with other threads' statements.
    std::unique_lock<std::recursive_mutex> lock() { return std::unique_lock(mutex_); }

    std::int64_t last_insert_rowid();
    int changes();

private:
    friend class Statement;
    template <class F>
    decltype(auto) run_transaction(const QString& begin, F&& body)
    {
        std::lock_guard lk(mutex_);
        exec(begin);
        try {
            if constexpr (std::is_void_v<std::invoke_result_t<F>>) {
                body();
                exec(QStringLiteral("COMMIT"));
            } else {
                auto result = body();
                exec(QStringLiteral("COMMIT"));
                return result;
            }
        } catch (...) {
            rollback_quietly();
            throw;
        }
    }
    Database(QString path, sqlite3* db);
    [[noreturn]] void fail(int rc) const;
    void rollback_quietly() noexcept;

    const QString path_;
    sqlite3* db_;
    std::recursive_mutex mutex_;
};

// A prepared statement; belongs to the thread that uses it.
class Statement {
public:
    Statement(Statement&& other) noexcept;
    Statement& operator=(Statement&& other) noexcept;
    ~Statement();

    // Parameters are numbered from 1. A bool binds as 0/1, a null as NULL,
    // texts as UTF-8; lists and dicts are refused.
    Statement& bind(int index, const Value& value);
    Statement& bind(int index, const QString& text);
    Statement& bind(int index, std::int64_t number);
    Statement& bind(int index, double number);
    Statement& bind_null(int index);

    // Advances; true while a row is ready.
    bool step();
    // Steps to the end and resets, keeping the bindings (for writes).
    void run();
    // Back to the start with the bindings cleared.
    void reset();

    int column_count() const;
    QString column_name(int i) const;
    bool column_is_null(int i) const;
    // INTEGER as int, REAL as float, TEXT and BLOB as text, NULL as null.
    Value column(int i) const;
    // Every column of the current row into out[0 .. column_count()), each as
    // column() reads it, under one hold of SQLite's connection mutex (for a
    // reader of many rows).
    void read_row(Value* out) const;
    // The current row appended to `table` (whose width is column_count()),
    // each cell as the text of what column() reads, under one hold of the
    // connection's mutex.
    void append_row_to(TextTable& table) const;
    QString column_text(int i) const;
    std::int64_t column_int(int i) const;
    double column_double(int i) const;

private:
    friend class Database;
    Statement(std::shared_ptr<Database> db, sqlite3_stmt* stmt) : db_(std::move(db)), stmt_(stmt) {}
    void check_bind(int rc);
    void finalize() noexcept;

    std::shared_ptr<Database> db_;
    sqlite3_stmt* stmt_ = nullptr;
};

}  // namespace hmi
