#include "logic/stdlib/sql_blocks.h"

#include "logic/stdlib/block_support.h"

#include "core/pycompat.h"
#include "logic/st/st_library.h"
#include "logic/stdlib/function_support.h"

#include <QHash>
#include <QStringBuilder>

#include <cmath>
#include <exception>
#include <utility>

namespace hmi::logic::stdlib {

// ---------------------------------------------------------------- conversions

namespace {

QString two(int n)
{
    return QString::number(n).rightJustified(2, u'0');
}

QString iso_date(const datetime_value::CalendarDateTime& t)
{
    return QString::number(t.year).rightJustified(4, u'0') % u'-' % two(t.month) % u'-' % two(t.day);
}

QString iso_time(const datetime_value::CalendarDateTime& t)
{
    QString s = two(t.hour) % u':' % two(t.minute) % u':' % two(t.second);
    if (t.microsecond)
        s += u'.' % QString::number(t.microsecond).rightJustified(6, u'0');
    return s;
}

QString iso_offset(int seconds)
{
    const int magnitude = seconds < 0 ? -seconds : seconds;
    QString s = (seconds < 0 ? u"-" : u"+") % two(magnitude / 3600) % u':' % two(magnitude % 3600 / 60);
    if (magnitude % 60)
        s += u':' % two(magnitude % 60);
    return s;
}

// Truth of a database value for a BOOL member.
bool sql_truth(const SqlValue& v)
{
    using K = SqlValue::Kind;
    switch (v.kind) {
    case K::Null: return false;
    case K::Bool: return v.boolean;
    case K::Int: return v.integer != 0;
    case K::Real: return v.real != 0.0;
    case K::Decimal: {
        const auto d = parse_py_float(v.text);
        return !d || *d != 0.0;
    }
    case K::Binary: return !v.bytes.isEmpty();
    default: return true;  // texts are handled apart; dates, times and others are true
    }
}

[[noreturn]] void fail_number(const SqlValue& v, const char* kind)
{
    fail(u"cannot convert " % literal_text(sql_plain(v)) % u" to " % QLatin1StringView(kind));
}

double sql_to_real(const SqlValue& v)
{
    using K = SqlValue::Kind;
    switch (v.kind) {
    case K::Bool: return v.boolean ? 1.0 : 0.0;
    case K::Int: return double(v.integer);
    case K::Real: return v.real;
    case K::Text:
    case K::Decimal:
        if (const auto d = parse_py_float(v.text))
            return *d;
        break;
    default: break;
    }
    fail_number(v, "a REAL");
}

std::int64_t real_to_int(double d, const SqlValue& v)
{
    if (const auto i = float_to_int(d))
        return *i;
    fail_number(v, "an integer");
}

std::int64_t sql_to_int(const SqlValue& v)
{
    using K = SqlValue::Kind;
    switch (v.kind) {
    case K::Bool: return v.boolean ? 1 : 0;
    case K::Int: return v.integer;
    case K::Real: return real_to_int(v.real, v);
    case K::Text:
        if (const auto d = parse_py_float(v.text))
            return real_to_int(*d, v);
        break;
    case K::Decimal: {
        // Exactly, digits beyond a double's precision included.
        const QStringView text = v.text;
        const qsizetype point = text.indexOf(u'.');
        bool overflow = false;
        if (const auto i = parse_py_int(point < 0 ? text : text.left(point), &overflow))
            return *i;
        if (const auto d = parse_py_float(text); d && !overflow)
            return real_to_int(*d, v);
        break;
    }
    default: break;
    }
    fail_number(v, "an integer");
}

}  // namespace

StValue sql_plain(const SqlValue& v)
{
    using K = SqlValue::Kind;
    switch (v.kind) {
    case K::Null: return StValue::from_int(0);
    case K::Bool: return StValue::from_bool(v.boolean);
    case K::Int: return StValue::from_int(v.integer);
    case K::Real: return StValue::from_real(v.real);
    case K::Text: return StValue::from_string(v.text);
    case K::DateTime: {
        QString s = iso_date(v.when) % u' ' % iso_time(v.when);
        if (v.when.utc_offset)
            s += iso_offset(*v.when.utc_offset);
        return StValue::from_string(s);
    }
    case K::Date: return StValue::from_string(iso_date(v.when));
    case K::Time: return StValue::from_string(iso_time(v.when));
    case K::Decimal:
        if (const auto d = parse_py_float(v.text))
            return StValue::from_real(*d);
        return StValue::from_string(v.text);
    case K::Binary: return StValue::from_string(u"0x" % QString::fromLatin1(v.bytes.toHex().toUpper()));
    case K::Other: return StValue::from_string(v.text);
    }
    return StValue::from_int(0);
}

StValue sql_coerce(const SqlValue& v, const StValue& like)
{
    const bool null = v.kind == SqlValue::Kind::Null;
    const bool text = v.kind == SqlValue::Kind::Text;
    switch (like.kind()) {
    case ValueKind::Bool: {
        if (text) {
            const QString t = py_strip(v.text).toUpper();
            return StValue::from_bool(t == u"1" || t == u"TRUE" || t == u"T" || t == u"Y" || t == u"YES");
        }
        return StValue::from_bool(sql_truth(v));
    }
    case ValueKind::Int:
        return StValue::from_int(null ? 0 : sql_to_int(v));
    case ValueKind::Real:
        return StValue::from_real(null ? 0.0 : sql_to_real(v));
    case ValueKind::String:
        if (null)
            return StValue::from_string(QString());
        return text ? StValue::from_string(v.text) : sql_plain(v);
    default:
        return text ? StValue::from_string(v.text) : sql_plain(v);
    }
}

namespace {

bool is_nested(const StValue& v) noexcept
{
    return v.is_struct() || v.is_array();
}

}  // namespace

int sql_fill_struct(StructValue& target, const QStringList& columns, const SqlRow& row)
{
    // Member positions by lower-case name; of two names that differ only in
    // case, the later member wins.
    QHash<QString, int> by_name;
    const std::vector<QString>& names = target.layout->names();
    for (std::size_t i = 0; i < names.size(); ++i)
        by_name.insert(names[i].toLower(), int(i));
    int filled = 0;
    const std::size_t n = std::min(std::size_t(columns.size()), row.size());
    for (std::size_t c = 0; c < n; ++c) {
        const auto it = by_name.constFind(columns[qsizetype(c)].toLower());
        if (it == by_name.constEnd())
            continue;
        StValue& member = target.values[std::size_t(*it)];
        if (is_nested(member))
            continue;
        member = sql_coerce(row[c], member);
        ++filled;
    }
    return filled;
}

void sql_reset_struct(StructValue& target)
{
    for (StValue& member : target.values) {
        if (!is_nested(member))
            member = sql_coerce(SqlValue::null(), member);
    }
}

bool is_sql_param_name(QStringView name) noexcept
{
    if (name.size() < 2 || name[0] != u'P' || name[1] == u'0')
        return false;
    for (qsizetype i = 1; i < name.size(); ++i) {
        if (name[i] < u'0' || name[i] > u'9')
            return false;
    }
    return true;
}

// ---------------------------------------------------------------- the blocks

namespace {

// A failure of storing the result whose text stands as it is.
class DestError : public std::runtime_error {
public:
    explicit DestError(const QString& message) : std::runtime_error(message.toStdString()) {}
};

QString join_columns(const QStringList& columns)
{
    return u" (columns: " % columns.join(u", ") % u')';
}

// A text input: an empty or false value is the empty text.
QString text_input(const StValue* v)
{
    return v && truth(*v) ? plain_text(*v) : QString();
}

// The common request cycle of SQL_READ and SQL_WRITE. Outputs are members
// the routine reads (and may write); the state between calls is private.
class SqlBlock : public BuiltinFb {
public:
    enum Member { kDone, kBusy, kError, kErrorId, kErrorMsg, kFirstResult };

    explicit SqlBlock(const Library& library) : library_(&library) {}

    int find_member(QStringView name) const final
    {
        const auto names = member_names();
        for (std::size_t i = 0; i < names.size(); ++i) {
            if (name == names[i])
                return int(i);
        }
        return -1;
    }
    int member_count() const final { return int(member_names().size()); }
    QString member_name(int index) const final { return member_names()[std::size_t(index)].toString(); }
    StValue member(int index) const final { return members_[std::size_t(index)]; }
    void set_member(int index, StValue value) final { members_[std::size_t(index)] = std::move(value); }

    FbStatus update(std::span<const FbArgument> args, QString& message) final
    {
        const StValue* execute = nullptr;
        const StValue* conn = nullptr;
        const StValue* query = nullptr;
        const StValue* dest = nullptr;
        params_.clear();
        for (const FbArgument& a : args) {
            const QString& name = *a.name;
            if (name == u"Execute")
                execute = a.value;
            else if (name == u"Conn")
                conn = a.value;
            else if (name == u"Query")
                query = a.value;
            else if (fetch() && name == u"Dest")
                dest = a.value;
            else
                params_.push_back(a);
        }
        QStringList missing;
        for (const auto& [value, name] : {std::pair{execute, u"Execute"}, std::pair{conn, u"Conn"},
                                          std::pair{query, u"Query"}}) {
            if (!value)
                missing << QString::fromUtf16(name);
        }
        if (!missing.isEmpty()) {
            message = missing_inputs_message(missing);
            return FbStatus::TypeError;
        }
        for (const FbArgument& p : params_) {
            if (!is_sql_param_name(*p.name)) {
                message = unexpected_input_message(*p.name);
                return FbStatus::TypeError;
            }
        }
        cycle(*execute, *conn, *query, dest);
        return FbStatus::Ok;
    }

protected:
    virtual bool fetch() const noexcept = 0;
    virtual std::span<const QStringView> member_names() const noexcept = 0;
    // Sets the result outputs to their initial values.
    virtual void clear_result() = 0;
    // Stores a successful result. Throws DestError, or any error while
    // storing a value.
    virtual void apply(const SqlResult& result, const StValue* dest) = 0;

    // A copy in the same state, members copied as a structure assignment
    // copies them; a copy shares the handle of a statement in flight.
    template <class Block>
    Ref<FbInstance> clone_as(int depth) const
    {
        auto copy = make_ref<Block>(*library_);
        for (std::size_t i = 0; i < members_.size(); ++i) {
            auto v = deep_copy(members_[i], depth + 1);
            if (!v)
                return {};
            copy->members_[i] = std::move(*v);
        }
        copy->prev_execute_ = prev_execute_;
        copy->future_ = future_;
        copy->clear_next_scan_ = clear_next_scan_;
        return copy;
    }

    std::vector<StValue> members_;

private:
    void reset_outputs()
    {
        members_[kDone] = StValue::from_bool(false);
        members_[kError] = StValue::from_bool(false);
        members_[kErrorId] = StValue::from_int(0);
        members_[kErrorMsg] = StValue::from_string(QString());
    }

    void fail(const QString& message, std::int64_t error_id = -1)
    {
        members_[kError] = StValue::from_bool(true);
        members_[kErrorId] = StValue::from_int(error_id);
        members_[kErrorMsg] = StValue::from_string(message.left(char_offset(message, 0, 250)));
    }

    void cycle(const StValue& execute, const StValue& conn, const StValue& query, const StValue* dest)
    {
        if (clear_next_scan_) {
            clear_next_scan_ = false;
            reset_outputs();
        }
        const bool on = truth(execute);
        const bool rising = on && !prev_execute_;
        prev_execute_ = on;
        if (rising && !future_)
            start(conn, query);
        if (future_ && future_->done()) {
            take_outcome(dest);
            if (!on)
                clear_next_scan_ = true;
        } else if (!on && !future_) {
            reset_outputs();
        }
    }

    void start(const StValue& conn, const StValue& query)
    {
        reset_outputs();
        clear_result();
        const QString text = text_input(&query);
        const int count = count_placeholders(text);
        if (py_strip(text).isEmpty())
            return fail(QStringLiteral("Query is empty"));
        if (count > SQL_MAX_PARAMS)
            return fail(QStringLiteral("Query has %1 '?' parameters, max is %2").arg(count).arg(SQL_MAX_PARAMS));
        // P1 ... Pcount by number; a name given twice keeps its later value.
        std::vector<const StValue*> by_number(std::size_t(count) + 1, nullptr);
        for (const FbArgument& p : params_) {
            const QStringView digits = QStringView(*p.name).mid(1);
            if (digits.size() > 4)
                continue;
            const int number = digits.toInt();
            if (number <= count)
                by_number[std::size_t(number)] = p.value;
        }
        std::vector<SqlValue> values;
        values.reserve(std::size_t(count));
        for (int i = 1; i <= count; ++i) {
            const StValue* v = by_number[std::size_t(i)];
            if (!v)
                return fail(QStringLiteral("Query has %1 '?' parameters but P%2 is not set").arg(count).arg(i));
            switch (v->kind()) {
            case ValueKind::Bool: values.push_back(SqlValue::from_bool(v->as_bool())); break;
            case ValueKind::Int: values.push_back(SqlValue::from_int(v->as_int())); break;
            case ValueKind::Real: values.push_back(SqlValue::from_real(v->as_real())); break;
            case ValueKind::String: values.push_back(SqlValue::from_text(v->as_string())); break;
            case ValueKind::Absent: values.push_back(SqlValue::null()); break;
            default:
                return fail(QStringLiteral("P%1 cannot be sent as a query parameter (%2)").arg(i).arg(kind_name(*v)));
            }
        }
        const std::shared_ptr<SqlService> service = sql_service(*library_);
        try {
            future_ = service ? service->submit(text_input(&conn), text, std::move(values), fetch())
                              : finished_query(SqlOutcome::failed(kNoSqlServiceMessage.toString()));
        } catch (const std::exception& e) {
            future_ = finished_query(SqlOutcome::failed(error_text(e)));
        }
        if (!future_)
            future_ = finished_query(SqlOutcome::failed(QStringLiteral("the statement was not accepted")));
        members_[kBusy] = StValue::from_bool(true);
    }

    void take_outcome(const StValue* dest)
    {
        const std::shared_ptr<PendingQuery> query = std::move(future_);
        future_.reset();
        members_[kBusy] = StValue::from_bool(false);
        SqlOutcome outcome;
        try {
            outcome = query->take_outcome();
        } catch (const std::exception& e) {
            outcome = SqlOutcome::failed(error_text(e));
        }
        switch (outcome.kind) {
        case SqlOutcome::Kind::SqlError:
            return fail(outcome.message, outcome.number);
        case SqlOutcome::Kind::Cancelled:
            return fail(QStringLiteral("Query cancelled (SQL connection reconfigured or closed)"));
        case SqlOutcome::Kind::Failed:
            return fail(outcome.message);
        case SqlOutcome::Kind::Result:
            break;
        }
        try {
            apply(outcome.result, dest);
        } catch (const DestError& e) {
            return fail(QString::fromUtf8(e.what()));
        } catch (const std::exception& e) {
            return fail(u"Result could not be stored: " % error_text(e));
        }
        if (!truth(members_[kError]))
            members_[kDone] = StValue::from_bool(true);
    }

    const Library* library_;
    bool prev_execute_ = false;
    std::shared_ptr<PendingQuery> future_;
    bool clear_next_scan_ = false;
    std::vector<FbArgument> params_;  // this call's parameter inputs (kept for its capacity)
};

std::vector<StValue> initial_members(std::size_t count)
{
    std::vector<StValue> m(count, StValue::from_int(0));
    m[SqlBlock::kDone] = StValue::from_bool(false);
    m[SqlBlock::kBusy] = StValue::from_bool(false);
    m[SqlBlock::kError] = StValue::from_bool(false);
    m[SqlBlock::kErrorMsg] = StValue::from_string(QString());
    return m;
}

class SqlRead final : public SqlBlock {
public:
    enum { kValue = kFirstResult, kRowCount, kCount };

    explicit SqlRead(const Library& library) : SqlBlock(library) { members_ = initial_members(kCount); }

    QString type_name() const override { return QStringLiteral("SQL_READ"); }
    const void* type_key() const noexcept override { return &kTypeKey; }
    Ref<FbInstance> clone(int depth) const override { return clone_as<SqlRead>(depth); }

protected:
    bool fetch() const noexcept override { return true; }
    std::span<const QStringView> member_names() const noexcept override { return kNames; }

    void clear_result() override
    {
        members_[kValue] = StValue::from_int(0);
        members_[kRowCount] = StValue::from_int(0);
    }

    void apply(const SqlResult& result, const StValue* dest) override
    {
        const std::vector<SqlRow>& rows = result.rows;
        members_[kRowCount] = StValue::from_int(std::int64_t(rows.size()));
        members_[kValue] = !rows.empty() && !rows[0].empty() ? sql_plain(rows[0][0]) : StValue::from_int(0);
        if (!dest)
            return;
        if (dest->is_struct()) {
            StructValue& target = dest->as_struct();
            if (rows.empty())
                return sql_reset_struct(target);
            if (sql_fill_struct(target, result.columns, rows[0]) == 0)
                throw DestError(u"No result column name matches a member of Dest" % join_columns(result.columns));
            return;
        }
        if (!dest->is_array())
            throw DestError(QStringLiteral("Dest must be a UDT variable or an ARRAY"));
        std::vector<StValue>& items = dest->as_array().items;
        if (!items.empty() && items[0].is_struct()) {
            int filled = 0;
            for (std::size_t i = 0; i < items.size(); ++i) {
                if (!items[i].is_struct())
                    throw FunctionError(QStringLiteral("element %1 of Dest is not a structure").arg(i));
                if (i < rows.size())
                    filled += sql_fill_struct(items[i].as_struct(), result.columns, rows[i]);
                else
                    sql_reset_struct(items[i].as_struct());
            }
            if (!rows.empty() && filled == 0)
                throw DestError(u"No result column name matches a member of Dest's element type"
                                % join_columns(result.columns));
            return;
        }
        for (std::size_t i = 0; i < items.size(); ++i) {
            StValue& element = items[i];
            if (element.is_struct() || element.is_array())
                continue;
            const bool has = !rows.empty() && i < rows[0].size();
            element = sql_coerce(has ? rows[0][i] : SqlValue::null(), element);
        }
    }

private:
    static constexpr QStringView kNames[kCount] = {u"Done",     u"Busy",  u"Error",   u"ErrorID",
                                                   u"ErrorMsg", u"Value", u"RowCount"};
    static constexpr char kTypeKey = 0;
};

class SqlWrite final : public SqlBlock {
public:
    enum { kRowsAffected = kFirstResult, kCount };

    explicit SqlWrite(const Library& library) : SqlBlock(library) { members_ = initial_members(kCount); }

    QString type_name() const override { return QStringLiteral("SQL_WRITE"); }
    const void* type_key() const noexcept override { return &kTypeKey; }
    Ref<FbInstance> clone(int depth) const override { return clone_as<SqlWrite>(depth); }

protected:
    bool fetch() const noexcept override { return false; }
    std::span<const QStringView> member_names() const noexcept override { return kNames; }
    void clear_result() override { members_[kRowsAffected] = StValue::from_int(0); }
    void apply(const SqlResult& result, const StValue*) override
    {
        members_[kRowsAffected] = StValue::from_int(result.rowcount);
    }

private:
    static constexpr QStringView kNames[kCount] = {u"Done", u"Busy", u"Error", u"ErrorID", u"ErrorMsg",
                                                   u"RowsAffected"};
    static constexpr char kTypeKey = 0;
};

}  // namespace

void register_sql_blocks(Library& library)
{
    set_sql_service(library, nullptr);
    library.add_block_type(QStringLiteral("SQL_READ"),
                           [](const Library& lib) -> Ref<FbInstance> { return make_ref<SqlRead>(lib); });
    library.add_block_type(QStringLiteral("SQL_WRITE"),
                           [](const Library& lib) -> Ref<FbInstance> { return make_ref<SqlWrite>(lib); });
}

}  // namespace hmi::logic::stdlib
