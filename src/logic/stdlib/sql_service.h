// What the SQL function blocks need of SQL Server access: a service that
// takes a statement for a named connection and hands back, at once, a handle
// that tells later, without waiting, how the statement ended.
//
// The service runs the statements of one connection name one after another on
// that name's own worker thread, and different names in parallel. Everything
// a statement needs travels as plain data (texts and SqlValue): no soft-PLC
// value crosses to a worker, because those belong to the scan's thread.
//
// The SQL Server implementation lives with the SQL feature; a library gets
// its service through set_sql_service, and without one every request fails
// with kNoSqlServiceMessage.
#pragma once

#include "core/datetime_value.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace hmi::logic {
class Library;
}

namespace hmi::logic::stdlib {

// A value as the database client delivers it, or as a statement parameter.
struct SqlValue {
    enum class Kind {
        Null,
        Bool,
        Int,
        Real,
        Decimal,   // an exact decimal or money: `text` holds its digits ("-12.50")
        Text,
        DateTime,  // `when`: date, time of day, and utc_offset when the value has one
        Date,      // `when`: year, month, day
        Time,      // `when`: hour, minute, second, microsecond
        Binary,    // `bytes`
        Other,     // any other type (an identifier, ...): `text` holds its text form
    };

    Kind kind = Kind::Null;
    bool boolean = false;
    std::int64_t integer = 0;
    double real = 0.0;
    QString text{};
    QByteArray bytes{};
    datetime_value::CalendarDateTime when{};

    static SqlValue null() { return {}; }
    static SqlValue from_bool(bool b) { return {.kind = Kind::Bool, .boolean = b}; }
    static SqlValue from_int(std::int64_t i) { return {.kind = Kind::Int, .integer = i}; }
    static SqlValue from_real(double d) { return {.kind = Kind::Real, .real = d}; }
    static SqlValue from_decimal(QString digits) { return {.kind = Kind::Decimal, .text = std::move(digits)}; }
    static SqlValue from_text(QString s) { return {.kind = Kind::Text, .text = std::move(s)}; }
    static SqlValue from_date_time(const datetime_value::CalendarDateTime& dt)
    {
        return {.kind = Kind::DateTime, .when = dt};
    }
    static SqlValue from_date(int year, int month, int day)
    {
        return {.kind = Kind::Date, .when = {.year = year, .month = month, .day = day, .utc_offset = {}}};
    }
    static SqlValue from_time(int hour, int minute, int second, int microsecond = 0)
    {
        return {.kind = Kind::Time,
                .when = {.hour = hour,
                         .minute = minute,
                         .second = second,
                         .microsecond = microsecond,
                         .utc_offset = {}}};
    }
    static SqlValue from_binary(QByteArray b) { return {.kind = Kind::Binary, .bytes = std::move(b)}; }
    static SqlValue from_other(QString text_form) { return {.kind = Kind::Other, .text = std::move(text_form)}; }
};

using SqlRow = std::vector<SqlValue>;

// A finished statement. With the fetch flag and a statement that returns
// rows: the column names, the rows (each in column order) and rowcount the
// number of rows. Otherwise no columns or rows, and rowcount the server's
// count of affected rows, -1 when the statement reports none.
struct SqlResult {
    QStringList columns;
    std::vector<SqlRow> rows;
    std::int64_t rowcount = -1;
};

// How a statement ended.
struct SqlOutcome {
    enum class Kind {
        Result,     // `result` holds it
        SqlError,   // failed on the way or on the server: `message`, `number`
        Cancelled,  // still queued when its connection was closed
        Failed,     // any other error: `message`
    };

    Kind kind = Kind::Failed;
    SqlResult result{};
    QString message{};
    std::int64_t number = -1;  // the server's error number, -1 when none

    static SqlOutcome success(SqlResult result) { return {.kind = Kind::Result, .result = std::move(result)}; }
    static SqlOutcome sql_error(QString message, std::int64_t number = -1)
    {
        return {.kind = Kind::SqlError, .message = std::move(message), .number = number};
    }
    static SqlOutcome cancelled() { return {.kind = Kind::Cancelled}; }
    static SqlOutcome failed(QString message) { return {.kind = Kind::Failed, .message = std::move(message)}; }
};

// The handle of a submitted statement. done() never waits; outcome() may be
// asked once done() is true, from any thread, any number of times.
class PendingQuery {
public:
    virtual ~PendingQuery() = default;
    virtual bool done() const = 0;
    virtual SqlOutcome outcome() const = 0;
    // The outcome for the one caller that uses its rows, moved out where the
    // handle can (a result's rows may be large, and a copy doubles them):
    // afterwards outcome() has the same kind, message, columns and counts,
    // and may have no rows. Once done() is true.
    virtual SqlOutcome take_outcome() { return outcome(); }
};

class SqlService {
public:
    virtual ~SqlService() = default;
    // Queues a statement with `?` placeholders and its parameter values, in
    // order, on the worker of `connection`; returns at once. A name that is
    // not one of the project's connections gives a handle that has already
    // finished with an SqlError (unknown_connection_message, number -1).
    virtual std::shared_ptr<PendingQuery> submit(const QString& connection, const QString& statement,
                                                 std::vector<SqlValue> params, bool fetch) = 0;
};

// A handle that has finished already.
std::shared_ptr<PendingQuery> finished_query(SqlOutcome outcome);

// "Unknown SQL connection 'NAME' (not in the project's sql_connections)".
QString unknown_connection_message(const QString& connection);

inline constexpr QStringView kNoSqlServiceMessage = u"SQL Server access is not available";

// The number of `?` placeholders of a statement: every `?` that stands
// neither between single quotes (a text literal) nor between double quotes
// nor between square brackets (quoted names). A `?` in a comment counts.
int count_placeholders(QStringView statement);

// The service that the SQL blocks of `library` submit to (none: requests
// fail). Replacing it affects requests started afterwards; a request in
// flight keeps its handle. Registering the SQL blocks clears it.
void set_sql_service(const Library& library, std::shared_ptr<SqlService> service);
std::shared_ptr<SqlService> sql_service(const Library& library);

}  // namespace hmi::logic::stdlib
