// One SQL Server connection through the ODBC driver manager and FreeTDS's
// driver, wrapped thinly: log in and run one statement with its "?"
// parameters bound natively, each within one deadline for the whole of it,
// read the rows as SqlValue within the bounds below, and cancel a running
// statement from another thread. The driver reaches the server only through
// a relay of ours (tds_relay.h), which holds the deadline and the bytes.
//
// A connection is used by one thread at a time (its worker); only cancel()
// may be called from elsewhere.
#pragma once

#include "logic/stdlib/sql_service.h"

#include <QString>

#include <cstdint>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <vector>

namespace hmi::sql {

using logic::stdlib::SqlResult;
using logic::stdlib::SqlValue;

inline constexpr char16_t kClientNotInstalled[] =
    u"The SQL Server client (FreeTDS ODBC driver) is not installed";
inline constexpr char16_t kAppName[] = u"Tornelo HMI";
inline constexpr int kMaxRows = 10000;
// What one statement's result may hold: a text cell at most kMaxCellChars
// characters (a character past U+FFFF, two UTF-16 units, counts one), a binary
// cell at most kMaxCellBytes bytes, and the rows at most kMaxResultBytes of
// memory as they are kept (kept_bytes() and row_kept_bytes()), which lets
// the row cap of 100 number or date columns through with room to spare.
inline constexpr std::int64_t kMaxCellChars = std::int64_t(1) << 20;
inline constexpr std::int64_t kMaxCellBytes = std::int64_t(1) << 20;
inline constexpr std::int64_t kMaxResultBytes = std::int64_t(256) << 20;
// The driver reads a cell whole before handing out any of it, so the
// server's bytes are bounded as the rows are read: before each row, what
// the row's cells may take on the wire (a text cell at most four bytes a
// character, its chunk headers aside), no more than what the rest of the
// result may keep half again, plus kReadAheadBytes for what the sockets hold
// ahead of the driver.
inline constexpr std::int64_t kMaxCellWireBytes = 4 * kMaxCellChars + (std::int64_t(64) << 10);
inline constexpr std::int64_t kReadAheadBytes = std::int64_t(16) << 20;
// After a result is refused, the rest of its statement is cancelled and
// read to its end on the same connection: the server may send at most this
// much more before it acknowledges, else the connection is closed.
inline constexpr std::int64_t kMaxDrainBytes = std::int64_t(16) << 20;
inline constexpr std::int64_t kMaxLoginReplyBytes = std::int64_t(1) << 20;

// The memory a cell of a result takes where the result keeps it: the value
// itself and the heap blocks of its text or bytes.
std::int64_t kept_bytes(const SqlValue& value);
// The memory of a row's own structures, beyond its cells' kept_bytes.
std::int64_t row_kept_bytes(std::size_t columns);

// A failure of the driver: its text (the first diagnostic without the
// driver's bracketed prefixes) and the server's error number (-1 none).
class OdbcError : public std::runtime_error {
public:
    OdbcError(const QString& text, std::int64_t number, bool not_installed = false);
    const QString& text() const noexcept { return text_; }
    std::int64_t number() const noexcept { return number_; }
    bool not_installed() const noexcept { return not_installed_; }
    // The statement failed but its connection is sound and stays open.
    bool connection_kept() const noexcept { return connection_kept_; }
    OdbcError& keeping_connection()
    {
        connection_kept_ = true;
        return *this;
    }

private:
    QString text_;
    std::int64_t number_;
    bool not_installed_;
    bool connection_kept_ = false;
};

// What a connection is opened with, taken from an SQL connection entry.
struct ConnectSettings {
    QString server = QStringLiteral("localhost");
    int port = 0;  // 0: the driver's default (or the instance's port)
    QString database;
    bool windows_auth = false;
    QString user;
    QString password;
    int timeout_s = 10;        // a statement's deadline: whole seconds, at least 1
    int login_timeout_s = 5;   // a login's deadline: whole seconds, at least 1
    QString driver = QStringLiteral("FreeTDS");

    // The connection string; `{}`-quoted values. With show_password false
    // the password is written as "***" (for logs). With a relay port the
    // driver connects to that port on 127.0.0.1 and nowhere else (and
    // Windows authentication names the server's own port, server_port).
    // Throws OdbcError.
    QString connection_string(bool show_password, int relay_port = 0, int server_port = 0) const;
};

// A value in a connection string, `{}`-quoted; throws OdbcError naming
// `key` (never the value) for a value that holds "};".
QString odbc_braced(const QString& key, const QString& value);
// A driver message without its leading "[...]" prefixes, trimmed.
QString strip_driver_prefixes(const QString& message);

class TdsRelay;

class OdbcConnection {
public:
    // Connects; throws OdbcError.
    explicit OdbcConnection(const ConnectSettings& settings);
    ~OdbcConnection();
    OdbcConnection(const OdbcConnection&) = delete;
    OdbcConnection& operator=(const OdbcConnection&) = delete;

    // Runs `statement` (with "?" placeholders when params is not empty);
    // with `fetch` and a result set, at most kMaxRows rows. Throws OdbcError;
    // after a throw the connection is closed (a new one logs in again),
    // unless the error says connection_kept(): a result refused for its
    // size whose statement the server then ended as asked.
    SqlResult execute(const QString& statement, const std::vector<SqlValue>& params, bool fetch);
    // From any thread: asks the driver to stop the running statement.
    void cancel();

private:
    SqlResult run(void* statement_handle, const QString& statement, const std::vector<SqlValue>& params, bool fetch);

    struct Handles;
    std::unique_ptr<TdsRelay> relay_;  // outlives the driver's handles
    std::unique_ptr<Handles> h_;
    int timeout_s_;
    std::mutex running_mutex_;
    void* running_ = nullptr;  // the statement handle being executed
};

}  // namespace hmi::sql
