#include "features/sql/core/odbc_link.h"

#include "features/sql/core/tds_relay.h"

#include <QRegularExpression>
#include <QStringBuilder>

#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>

#include <chrono>
#include <cmath>
#include <cstring>

namespace hmi::sql {

namespace {

// SQL Server's own column types as FreeTDS's driver reports them.
constexpr SQLSMALLINT kSsTime2 = -154;
constexpr SQLSMALLINT kSsTimestampOffset = -155;

static_assert(sizeof(SQLWCHAR) == sizeof(char16_t), "the driver manager's wide characters are UTF-16");

const SQLWCHAR* wide(const QString& s)
{
    return reinterpret_cast<const SQLWCHAR*>(s.utf16());
}

QString from_wide(const SQLWCHAR* p, qsizetype chars)
{
    return QString::fromUtf16(reinterpret_cast<const char16_t*>(p), chars);
}

bool ok(SQLRETURN rc)
{
    return rc == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO;
}

// The diagnostic of a failed call: the first record with a text.
[[noreturn]] void fail(SQLSMALLINT type, SQLHANDLE handle, const QString& fallback)
{
    QString text;
    std::int64_t number = -1;
    bool have_numbered = false;
    bool not_installed = false;
    for (SQLSMALLINT i = 1;; ++i) {
        SQLWCHAR state[6] = {};
        SQLINTEGER native = 0;
        SQLWCHAR message[2048] = {};
        SQLSMALLINT len = 0;
        const SQLRETURN rc = SQLGetDiagRecW(type, handle, i, state, &native, message, 2048, &len);
        if (!ok(rc))
            break;
        const QString st = from_wide(state, 5);
        const QString raw = from_wide(message, std::min<qsizetype>(len, 2047));
        if ((st == u"01000" && raw.contains(u"Can't open lib")) || st == u"IM002" || st == u"IM003")
            not_installed = true;
        const QString stripped = strip_driver_prefixes(raw);
        if (stripped.isEmpty())
            continue;
        // The driver manager's own records carry no number and only say that
        // the connection failed ("Unable to connect to data source"); the
        // first record with a number says why.
        if (text.isEmpty() || (!have_numbered && native != 0)) {
            text = stripped;
            have_numbered = native != 0;
            // FreeTDS reports its own client errors with numbers from 20000
            // up; only the server's numbers are passed on.
            number = native == 0 || (native >= 20000 && native < 21000) ? -1 : native;
        }
    }
    if (not_installed)
        throw OdbcError(QString::fromUtf16(kClientNotInstalled), -1, true);
    throw OdbcError(text.isEmpty() ? fallback : text, number);
}

// The statement handle of one job, freed on every way out.
struct Statement {
    SQLHSTMT h = SQL_NULL_HSTMT;
    ~Statement()
    {
        if (h != SQL_NULL_HSTMT) {
            SQLFreeStmt(h, SQL_CLOSE);
            SQLFreeHandle(SQL_HANDLE_STMT, h);
        }
    }
};

// A parameter's bound storage; it must stay where it is until execution ends.
struct BoundParam {
    std::int64_t integer = 0;
    double real = 0;
    unsigned char bit = 0;
    QString text;
    QByteArray bytes;
    SQLLEN indicator = 0;
};

QString iso_text(const SqlValue& v)
{
    const auto& w = v.when;
    const QString date = QStringLiteral("%1-%2-%3")
                             .arg(w.year, 4, 10, QLatin1Char('0'))
                             .arg(w.month, 2, 10, QLatin1Char('0'))
                             .arg(w.day, 2, 10, QLatin1Char('0'));
    QString time = QStringLiteral("%1:%2:%3")
                       .arg(w.hour, 2, 10, QLatin1Char('0'))
                       .arg(w.minute, 2, 10, QLatin1Char('0'))
                       .arg(w.second, 2, 10, QLatin1Char('0'));
    if (w.microsecond)
        time += QStringLiteral(".%1").arg(w.microsecond, 6, 10, QLatin1Char('0'));
    if (v.kind == SqlValue::Kind::Date)
        return date;
    if (v.kind == SqlValue::Kind::Time)
        return time;
    QString out = date % u' ' % time;
    if (w.utc_offset) {
        const int off = *w.utc_offset / 60;
        out += QStringLiteral(" %1%2:%3")
                   .arg(off < 0 ? u'-' : u'+')
                   .arg(std::abs(off) / 60, 2, 10, QLatin1Char('0'))
                   .arg(std::abs(off) % 60, 2, 10, QLatin1Char('0'));
    }
    return out;
}

void bind(SQLHSTMT st, SQLUSMALLINT n, const SqlValue& v, BoundParam& p)
{
    using K = SqlValue::Kind;
    SQLRETURN rc = SQL_SUCCESS;
    switch (v.kind) {
    case K::Null:
        p.indicator = SQL_NULL_DATA;
        rc = SQLBindParameter(st, n, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 1, 0, nullptr, 0, &p.indicator);
        break;
    case K::Bool:
        p.bit = v.boolean ? 1 : 0;
        rc = SQLBindParameter(st, n, SQL_PARAM_INPUT, SQL_C_BIT, SQL_BIT, 1, 0, &p.bit, 0, nullptr);
        break;
    case K::Int:
        p.integer = v.integer;
        rc = SQLBindParameter(st, n, SQL_PARAM_INPUT, SQL_C_SBIGINT, SQL_BIGINT, 19, 0, &p.integer, 0, nullptr);
        break;
    case K::Real:
        p.real = v.real;
        rc = SQLBindParameter(st, n, SQL_PARAM_INPUT, SQL_C_DOUBLE, SQL_FLOAT, 15, 0, &p.real, 0, nullptr);
        break;
    case K::Binary:
        p.bytes = v.bytes;
        p.indicator = p.bytes.size();
        rc = SQLBindParameter(st, n, SQL_PARAM_INPUT, SQL_C_BINARY, SQL_VARBINARY,
                              SQLULEN(std::max<qsizetype>(1, p.bytes.size())), 0, p.bytes.data(), p.indicator,
                              &p.indicator);
        break;
    default: {
        p.text = v.kind == K::DateTime || v.kind == K::Date || v.kind == K::Time ? iso_text(v) : v.text;
        p.indicator = p.text.size() * SQLLEN(sizeof(SQLWCHAR));
        const SQLULEN chars = SQLULEN(std::max<qsizetype>(1, p.text.size()));
        rc = SQLBindParameter(st, n, SQL_PARAM_INPUT, SQL_C_WCHAR, chars > 4000 ? SQL_WLONGVARCHAR : SQL_WVARCHAR,
                              chars, 0, const_cast<ushort*>(p.text.utf16()), p.indicator, &p.indicator);
        break;
    }
    }
    if (!ok(rc))
        fail(SQL_HANDLE_STMT, st, QStringLiteral("cannot bind parameter %1").arg(n));
}

QString mb(std::int64_t bytes)
{
    return QStringLiteral("%1 MB").arg(bytes >> 20);
}

// 1048576 as "1,048,576", whatever the locale.
QString grouped(std::int64_t n)
{
    QString digits = QString::number(n);
    for (qsizetype at = digits.size() - 3; at > 0; at -= 3)
        digits.insert(at, u',');
    return digits;
}

// A refusal of a result for its size: nothing of it is kept, and the
// connection may stay (OdbcConnection::execute ends the statement first).
class ResultRefused : public OdbcError {
public:
    explicit ResultRefused(const QString& text) : OdbcError(text, -1) {}
};

[[noreturn]] void text_cell_too_large()
{
    throw ResultRefused(QStringLiteral("a text cell of the result is over %1 characters; nothing of the result is kept")
                            .arg(grouped(kMaxCellChars)));
}

[[noreturn]] void binary_cell_too_large()
{
    throw ResultRefused(QStringLiteral("a binary cell of the result is over %1 bytes; nothing of the result is kept")
                            .arg(grouped(kMaxCellBytes)));
}

// A heap block as the C library hands it out for `payload` bytes: a header
// of 8 bytes, steps of 16, 32 at least.
std::int64_t heap_block(std::int64_t payload)
{
    return std::max<std::int64_t>(32, (payload + 8 + 15) & ~std::int64_t(15));
}

// Reads a column in chunks of Buf, handing each chunk's units to append;
// false for NULL. The driver keeps one unit of a character buffer for its
// terminator, so `room` is the units a full chunk holds. `reserve` is told
// the whole column's units where the driver knows them, so that a column
// read in one chunk is held in one block of its size. A column is refused
// (`refuse`) as soon as it passes `limit` in the user's measure: `count`
// gives a chunk's share of it, and one counted item takes at most `widest`
// units.
template <typename Unit, std::size_t N, typename Count, typename Reserve, typename Append>
bool read_chunks(SQLHSTMT st, SQLUSMALLINT col, SQLSMALLINT c_type, qsizetype room, std::int64_t limit,
                 std::int64_t widest, void (*refuse)(), Count count, Reserve reserve, Append append)
{
    Unit buf[N];
    std::int64_t held = 0;
    for (bool first = true;; first = false) {
        SQLLEN ind = 0;
        const SQLRETURN rc = SQLGetData(st, col, c_type, buf, sizeof buf, &ind);
        if (rc == SQL_NO_DATA)
            break;
        if (!ok(rc))
            fail(SQL_HANDLE_STMT, st, QStringLiteral("cannot read column %1").arg(col));
        if (ind == SQL_NULL_DATA)
            return false;
        const SQLLEN units = ind / SQLLEN(sizeof(Unit));
        if (first && ind != SQL_NO_TOTAL && units > 0) {
            if (units > limit * widest)
                refuse();
            reserve(qsizetype(units));
        }
        const qsizetype got = ind == SQL_NO_TOTAL || units > room ? room : qsizetype(units);
        held += count(buf, got);
        if (held > limit)
            refuse();
        append(buf, got);
        if (rc == SQL_SUCCESS)
            break;
    }
    return true;
}

// The whole of a character column; nullopt for NULL.
std::optional<QString> get_text(SQLHSTMT st, SQLUSMALLINT col)
{
    QString out;
    constexpr std::size_t units = 2048;
    // The characters of each chunk: every unit but the second of a pair,
    // also of a pair split between two chunks; a unit out of a pair counts.
    bool after_high = false;
    const auto characters = [&after_high](const SQLWCHAR* chunk, qsizetype n) {
        std::int64_t chars = 0;
        for (qsizetype i = 0; i < n; ++i) {
            const char16_t u = char16_t(chunk[i]);
            chars += after_high && QChar::isLowSurrogate(u) ? 0 : 1;
            after_high = QChar::isHighSurrogate(u);
        }
        return chars;
    };
    if (!read_chunks<SQLWCHAR, units>(
            st, col, SQL_C_WCHAR, qsizetype(units) - 1, kMaxCellChars, 2, text_cell_too_large, characters,
            [&](qsizetype all) { out.reserve(all); },
            [&](const SQLWCHAR* buf, qsizetype got) { out.append(reinterpret_cast<const QChar*>(buf), got); }))
        return std::nullopt;
    if (out.capacity() > out.size())
        out.squeeze();  // the result keeps the text, not room for more
    return out;
}

std::optional<QByteArray> get_bytes(SQLHSTMT st, SQLUSMALLINT col)
{
    QByteArray out;
    constexpr std::size_t bytes = 8192;
    if (!read_chunks<char, bytes>(
            st, col, SQL_C_BINARY, qsizetype(bytes), kMaxCellBytes, 1, binary_cell_too_large,
            [](const char*, qsizetype got) { return std::int64_t(got); }, [&](qsizetype all) { out.reserve(all); },
            [&](const char* buf, qsizetype got) { out.append(buf, got); }))
        return std::nullopt;
    if (out.capacity() > out.size())
        out.squeeze();
    return out;
}

// "hh:mm:ss[.fffffff]" into the time fields of `w`.
bool parse_time(QStringView s, datetime_value::CalendarDateTime& w)
{
    static const QRegularExpression re(QStringLiteral(R"(^(\d{1,2}):(\d{2}):(\d{2})(?:\.(\d{1,9}))?$)"));
    const auto m = re.match(s.trimmed().toString());
    if (!m.hasMatch())
        return false;
    w.hour = m.captured(1).toInt();
    w.minute = m.captured(2).toInt();
    w.second = m.captured(3).toInt();
    w.microsecond = m.captured(4).leftJustified(6, u'0', true).toInt();
    return true;
}

// "YYYY-MM-DD hh:mm:ss[.f] +hh:mm", as the driver writes a datetimeoffset.
bool parse_offset_datetime(const QString& s, datetime_value::CalendarDateTime& w)
{
    static const QRegularExpression re(
        QStringLiteral(R"(^(\d{4})-(\d{2})-(\d{2})[ T](\S+)\s*([+-])(\d{2}):(\d{2})$)"));
    const auto m = re.match(s.trimmed());
    if (!m.hasMatch() || !parse_time(m.capturedView(4), w))
        return false;
    w.year = m.captured(1).toInt();
    w.month = m.captured(2).toInt();
    w.day = m.captured(3).toInt();
    const int off = (m.captured(6).toInt() * 60 + m.captured(7).toInt()) * 60;
    w.utc_offset = m.captured(5) == u"-" ? -off : off;
    return true;
}

SqlValue read_cell(SQLHSTMT st, SQLUSMALLINT col, SQLSMALLINT type)
{
    SQLLEN ind = 0;
    auto check = [&](SQLRETURN rc) {
        if (!ok(rc))
            fail(SQL_HANDLE_STMT, st, QStringLiteral("cannot read column %1").arg(col));
    };
    switch (type) {
    case SQL_BIT: {
        unsigned char b = 0;
        check(SQLGetData(st, col, SQL_C_BIT, &b, 1, &ind));
        return ind == SQL_NULL_DATA ? SqlValue::null() : SqlValue::from_bool(b != 0);
    }
    case SQL_TINYINT:
    case SQL_SMALLINT:
    case SQL_INTEGER:
    case SQL_BIGINT: {
        std::int64_t i = 0;
        check(SQLGetData(st, col, SQL_C_SBIGINT, &i, sizeof i, &ind));
        return ind == SQL_NULL_DATA ? SqlValue::null() : SqlValue::from_int(i);
    }
    case SQL_REAL:
    case SQL_FLOAT:
    case SQL_DOUBLE: {
        double d = 0;
        check(SQLGetData(st, col, SQL_C_DOUBLE, &d, sizeof d, &ind));
        return ind == SQL_NULL_DATA ? SqlValue::null() : SqlValue::from_real(d);
    }
    case SQL_TYPE_DATE:
    case SQL_DATE: {
        SQL_DATE_STRUCT d{};
        check(SQLGetData(st, col, SQL_C_TYPE_DATE, &d, sizeof d, &ind));
        return ind == SQL_NULL_DATA ? SqlValue::null() : SqlValue::from_date(d.year, d.month, d.day);
    }
    case SQL_TYPE_TIMESTAMP:
    case SQL_TIMESTAMP: {
        SQL_TIMESTAMP_STRUCT t{};
        check(SQLGetData(st, col, SQL_C_TYPE_TIMESTAMP, &t, sizeof t, &ind));
        if (ind == SQL_NULL_DATA)
            return SqlValue::null();
        return SqlValue::from_date_time({.year = t.year,
                                         .month = t.month,
                                         .day = t.day,
                                         .hour = t.hour,
                                         .minute = t.minute,
                                         .second = t.second,
                                         .microsecond = int(t.fraction / 1000),
                                         .utc_offset = {}});
    }
    case SQL_BINARY:
    case SQL_VARBINARY:
    case SQL_LONGVARBINARY: {
        const auto b = get_bytes(st, col);
        return b ? SqlValue::from_binary(*b) : SqlValue::null();
    }
    default:
        break;
    }
    const std::optional<QString> text = get_text(st, col);
    if (!text)
        return SqlValue::null();
    switch (type) {
    case SQL_DECIMAL:
    case SQL_NUMERIC:
        return SqlValue::from_decimal(*text);
    case SQL_CHAR:
    case SQL_VARCHAR:
    case SQL_LONGVARCHAR:
    case SQL_WCHAR:
    case SQL_WVARCHAR:
    case SQL_WLONGVARCHAR:
        return SqlValue::from_text(*text);
    case SQL_TYPE_TIME:
    case SQL_TIME:
    case kSsTime2: {
        SqlValue v = SqlValue::from_time(0, 0, 0);
        return parse_time(*text, v.when) ? v : SqlValue::from_other(*text);
    }
    case kSsTimestampOffset: {
        datetime_value::CalendarDateTime w;
        return parse_offset_datetime(*text, w) ? SqlValue::from_date_time(w) : SqlValue::from_other(*text);
    }
    default:
        return SqlValue::from_other(*text);
    }
}

// The driver manager's environment, made once for the process.
SQLHENV environment()
{
    static SQLHENV env = [] {
        SQLHENV e = SQL_NULL_HENV;
        if (!ok(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &e)))
            return SQLHENV(SQL_NULL_HENV);
        SQLSetEnvAttr(e, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
        return e;
    }();
    return env;
}

}  // namespace

OdbcError::OdbcError(const QString& text, std::int64_t number, bool not_installed)
    : std::runtime_error(text.toStdString()), text_(text), number_(number), not_installed_(not_installed)
{
}

std::int64_t kept_bytes(const SqlValue& value)
{
    // The value itself (in its row's block), and a QString's or
    // QByteArray's block: its header, its capacity and the terminator.
    // Static data (an empty value) has no block of its own.
    std::int64_t n = std::int64_t(sizeof(SqlValue));
    if (const qsizetype c = value.text.capacity(); c > 0)
        n += heap_block(16 + (std::int64_t(c) + 1) * 2);
    if (const qsizetype c = value.bytes.capacity(); c > 0)
        n += heap_block(16 + std::int64_t(c) + 1);
    return n;
}

std::int64_t row_kept_bytes(std::size_t columns)
{
    // The row's vector in the result's, which grows by doubling, and what
    // the block of its cells takes beyond the cells (kept_bytes counts each).
    const std::int64_t cells = std::int64_t(columns * sizeof(SqlValue));
    return 2 * std::int64_t(sizeof(logic::stdlib::SqlRow)) + heap_block(cells) - cells;
}

QString odbc_braced(const QString& key, const QString& value)
{
    // The driver takes a braced value up to the first "}" that ends the
    // value ("};" or the end of the text) and knows no escape: any other
    // text, ";" and "}" included, passes unchanged, and "};" cannot.
    if (value.contains(QStringLiteral("};")) || value.contains(QChar(0)))
        throw OdbcError(u"the " % key % u" setting cannot hold \"};\"", -1);
    return u'{' % value % u'}';
}

QString strip_driver_prefixes(const QString& message)
{
    QStringView s = QStringView(message).trimmed();
    while (s.startsWith(u'[')) {
        const qsizetype close = s.indexOf(u']');
        if (close < 0)
            break;
        s = s.mid(close + 1).trimmed();
    }
    return s.toString();
}

QString ConnectSettings::connection_string(bool show_password, int relay_port, int server_port) const
{
    QString s = u"DRIVER=" % odbc_braced(QStringLiteral("driver"), driver);
    if (relay_port > 0) {
        // The driver's connection goes to the relay alone (the driver takes
        // a server's address from the connection string only as SERVER, so
        // the login names the relay's address as its server).
        const QString host = server.section(u'\\', 0, 0);
        s += u";SERVER=127.0.0.1;PORT=" % QString::number(relay_port);
        if (windows_auth)
            s += u";ServerSPN=" % odbc_braced(QStringLiteral("server"), u"MSSQLSvc/" % host % u':' %
                                                                        QString::number(server_port));
    } else {
        s += u";SERVER=" % odbc_braced(QStringLiteral("server"), server);
        if (port > 0)
            s += u";PORT=" % QString::number(port);
    }
    if (!database.isEmpty())
        s += u";DATABASE=" % odbc_braced(QStringLiteral("database"), database);
    if (windows_auth) {
        s += u";Trusted_Connection=Yes";
    } else {
        s += u";UID=" % odbc_braced(QStringLiteral("user"), user);
        s += u";PWD=" % (show_password ? odbc_braced(QStringLiteral("password"), password) : QStringLiteral("***"));
    }
    s += u";APP={" % QString::fromUtf16(kAppName) % u"};TDS_Version=7.4;ClientCharset=UTF-8";
    return s;
}

struct OdbcConnection::Handles {
    SQLHDBC dbc = SQL_NULL_HDBC;
    bool connected = false;
    ~Handles()
    {
        if (connected)
            SQLDisconnect(dbc);
        if (dbc != SQL_NULL_HDBC)
            SQLFreeHandle(SQL_HANDLE_DBC, dbc);
    }
};

OdbcConnection::OdbcConnection(const ConnectSettings& settings)
    : h_(std::make_unique<Handles>()), timeout_s_(std::max(1, settings.timeout_s))
{
    const SQLHENV env = environment();
    if (env == SQL_NULL_HENV)
        throw OdbcError(QString::fromUtf16(kClientNotInstalled), -1, true);
    if (!ok(SQLAllocHandle(SQL_HANDLE_DBC, env, &h_->dbc)))
        fail(SQL_HANDLE_ENV, env, QStringLiteral("cannot make a connection handle"));
    SQLSetConnectAttr(h_->dbc, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_ON), 0);
    // The driver's own time-outs are left unset: each covers one read, and
    // its cancel waits on the server. The relay's deadline covers the whole
    // login, from the server's address on.
    const int login_s = std::max(1, settings.login_timeout_s);
    (void)settings.connection_string(true);  // a bad setting fails before any connection is made
    relay_ = std::make_unique<TdsRelay>(
        settings.server, settings.port, TdsRelay::Clock::now() + std::chrono::seconds(login_s), kMaxLoginReplyBytes,
        QStringLiteral("the login did not finish within its %1 s time-out").arg(login_s),
        QStringLiteral("the server's login replies were over %1").arg(mb(kMaxLoginReplyBytes)));
    const QString cs = settings.connection_string(true, relay_->port(), relay_->server_port());
    const SQLRETURN rc = SQLDriverConnectW(h_->dbc, nullptr, const_cast<SQLWCHAR*>(wide(cs)), SQLSMALLINT(cs.size()),
                                           nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT);
    if (!ok(rc)) {
        if (const QString why = relay_->fault(); !why.isEmpty())
            throw OdbcError(why, -1);
        fail(SQL_HANDLE_DBC, h_->dbc, QStringLiteral("cannot connect"));
    }
    h_->connected = true;
    if (const QString why = relay_->fault(); !why.isEmpty())
        throw OdbcError(why, -1);
    relay_->disarm();
}

OdbcConnection::~OdbcConnection() = default;

void OdbcConnection::cancel()
{
    std::lock_guard lock(running_mutex_);
    if (running_)
        SQLCancel(static_cast<SQLHSTMT>(running_));
}

SqlResult OdbcConnection::execute(const QString& statement, const std::vector<SqlValue>& params, bool fetch)
{
    if (const QString why = relay_->fault(); !why.isEmpty())
        throw OdbcError(why, -1);
    // Until the rows are read, what a statement's reply may hold before its
    // first row; run() widens it row by row.
    relay_->arm(TdsRelay::Clock::now() + std::chrono::seconds(timeout_s_), kMaxCellWireBytes + kReadAheadBytes,
                QStringLiteral("the statement did not finish within its %1 s time-out").arg(timeout_s_),
                QStringLiteral("the server sent more than the result may hold (a text cell of at most %1 "
                               "characters, a binary cell of at most %2 bytes, %3 of rows in memory); nothing of "
                               "it is kept")
                    .arg(grouped(kMaxCellChars), grouped(kMaxCellBytes), mb(kMaxResultBytes)));
    struct Disarm {
        TdsRelay& r;
        ~Disarm() { r.disarm(); }
    } disarm{*relay_};
    Statement st;
    SqlResult result;
    try {
        if (!ok(SQLAllocHandle(SQL_HANDLE_STMT, h_->dbc, &st.h)))
            fail(SQL_HANDLE_DBC, h_->dbc, QStringLiteral("cannot make a statement handle"));
        result = run(st.h, statement, params, fetch);
        // What is left (rows past the cap, further results) is read and
        // thrown away by the driver here, under the same deadline.
        SQLFreeStmt(st.h, SQL_CLOSE);
    } catch (const ResultRefused& e) {
        // The connection is sound: the server is asked to stop and what it
        // still sends is read and thrown away, within the deadline and a
        // small budget. Only a server that sends more, fails or never ends
        // the statement loses the connection.
        relay_->allow_more(kMaxDrainBytes);
        const bool ended = ok(SQLCancel(st.h)) && ok(SQLFreeStmt(st.h, SQL_CLOSE));
        if (ended && relay_->fault().isEmpty())
            throw OdbcError(e.text(), -1).keeping_connection();
        relay_->abort(e.text());
        throw OdbcError(e.text(), -1);
    } catch (const OdbcError& e) {
        // The connection is given up at once: nothing more of this
        // statement is waited for.
        const QString why = relay_->fault();
        relay_->abort(why.isEmpty() ? e.text() : why);
        if (!why.isEmpty())
            throw OdbcError(why, -1);
        throw;
    }
    if (const QString why = relay_->fault(); !why.isEmpty())
        throw OdbcError(why, -1);
    return result;
}

SqlResult OdbcConnection::run(void* statement_handle, const QString& statement, const std::vector<SqlValue>& params,
                              bool fetch)
{
    struct {
        SQLHSTMT h;
    } st{static_cast<SQLHSTMT>(statement_handle)};
    if (params.empty())  // the text goes as it stands: no "?" is a placeholder
        SQLSetStmtAttr(st.h, SQL_ATTR_NOSCAN, reinterpret_cast<SQLPOINTER>(SQL_NOSCAN_ON), 0);
    std::vector<BoundParam> bound(params.size());
    for (size_t i = 0; i < params.size(); ++i)
        bind(st.h, SQLUSMALLINT(i + 1), params[i], bound[i]);

    struct Running {
        OdbcConnection& c;
        Running(OdbcConnection& conn, SQLHSTMT h) : c(conn)
        {
            std::lock_guard lock(c.running_mutex_);
            c.running_ = h;
        }
        ~Running()
        {
            std::lock_guard lock(c.running_mutex_);
            c.running_ = nullptr;
        }
    } running(*this, st.h);

    const SQLRETURN rc = SQLExecDirectW(st.h, const_cast<SQLWCHAR*>(wide(statement)), SQLINTEGER(statement.size()));
    if (!ok(rc) && rc != SQL_NO_DATA)
        fail(SQL_HANDLE_STMT, st.h, QStringLiteral("the statement failed"));

    SqlResult result;
    SQLLEN count = -1;
    if (rc != SQL_NO_DATA && !ok(SQLRowCount(st.h, &count)))
        count = -1;
    result.rowcount = count;
    SQLSMALLINT ncols = 0;
    if (rc != SQL_NO_DATA)
        SQLNumResultCols(st.h, &ncols);
    if (!fetch || ncols <= 0) {
        relay_->lift_budget();  // nothing of it is read into memory
        return result;
    }

    std::vector<SQLSMALLINT> types(static_cast<size_t>(ncols));
    for (SQLSMALLINT c = 1; c <= ncols; ++c) {
        SQLWCHAR name[256] = {};
        SQLSMALLINT name_len = 0, type = 0, digits = 0, nullable = 0;
        SQLULEN size = 0;
        if (!ok(SQLDescribeColW(st.h, SQLUSMALLINT(c), name, 256, &name_len, &type, &size, &digits, &nullable)))
            fail(SQL_HANDLE_STMT, st.h, QStringLiteral("cannot describe column %1").arg(c));
        result.columns.push_back(from_wide(name, std::min<qsizetype>(name_len, 255)));
        types[size_t(c - 1)] = type;
    }
    std::int64_t held = 0;
    const std::int64_t row_bytes = row_kept_bytes(std::size_t(ncols));
    while (result.rows.size() < size_t(kMaxRows)) {
        // The driver reads the row whole in SQLFetch: what it may take is
        // bounded before it is asked for.
        const std::int64_t left = std::max<std::int64_t>(0, kMaxResultBytes - held);
        relay_->allow_more(std::min(std::int64_t(ncols) * kMaxCellWireBytes, left + left / 2) + kReadAheadBytes);
        const SQLRETURN f = SQLFetch(st.h);
        if (f == SQL_NO_DATA)
            break;
        if (!ok(f))
            fail(SQL_HANDLE_STMT, st.h, QStringLiteral("cannot fetch a row"));
        logic::stdlib::SqlRow row;
        row.reserve(size_t(ncols));
        held += row_bytes;
        for (SQLSMALLINT c = 1; c <= ncols; ++c) {
            row.push_back(read_cell(st.h, SQLUSMALLINT(c), types[size_t(c - 1)]));
            held += kept_bytes(row.back());
            if (held > kMaxResultBytes)
                throw ResultRefused(
                    QStringLiteral("the result is over %1 in memory; nothing of it is kept").arg(mb(kMaxResultBytes)));
        }
        result.rows.push_back(std::move(row));
    }
    relay_->lift_budget();  // rows beyond the cap are thrown away unread
    result.rowcount = std::int64_t(result.rows.size());
    return result;
}

}  // namespace hmi::sql
