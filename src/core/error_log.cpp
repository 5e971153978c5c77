#include "core/error_log.h"

#include "core/app_paths.h"
#include "core/demangle.h"
#include "core/pycompat.h"
#include "core/redaction.h"

#include <QDir>
#include <QFileInfo>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <cxxabi.h>
#include <exception>
#include <memory>
#include <typeinfo>
#include <unordered_map>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#endif

namespace hmi {

const char* log_level_name(LogLevel level) noexcept
{
    switch (level) {
    case LogLevel::Debug: return "DEBUG";
    case LogLevel::Info: return "INFO";
    case LogLevel::Warning: return "WARNING";
    case LogLevel::Error: return "ERROR";
    case LogLevel::Critical: return "CRITICAL";
    }
    return "NOTSET";
}

namespace {

void note_failure(const QString& what) noexcept
{
    try {
        const QByteArray text = "--- Logging error ---\n" + what.toUtf8() + "\n";
        std::fwrite(text.constData(), 1, size_t(text.size()), stderr);
        std::fflush(stderr);
    } catch (...) {
    }
}

QString describe_exception(const std::exception_ptr& p)
{
    try {
        std::rethrow_exception(p);
    } catch (const std::exception& e) {
        QString out =
            QString::fromStdString(demangle(typeid(e).name())) + QStringLiteral(": ") + QString::fromUtf8(e.what());
        try {
            std::rethrow_if_nested(e);
        } catch (...) {
            out += QStringLiteral("\nwhich was caused by:\n") + describe_exception(std::current_exception());
        }
        return out;
    } catch (...) {
        const std::type_info* t = abi::__cxa_current_exception_type();
        return t ? QString::fromStdString(demangle(t->name())) : QStringLiteral("unknown exception");
    }
}

}  // namespace

QString exception_message(const std::exception_ptr& e)
{
    try {
        std::rethrow_exception(e);
    } catch (const std::exception& ex) {
        return QString::fromUtf8(ex.what());
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}

QString describe_current_exception()
{
    std::exception_ptr p = std::current_exception();
    if (!p)
        return QStringLiteral("(no exception)");
    return describe_exception(p);
}

// ---------------------------------------------------------------------------
// Quoting outside text

namespace {

// The first `n` characters of text, never half of a surrogate pair.
QStringView first_chars(QStringView text, qsizetype n)
{
    if (text.size() <= n)
        return text;
    if (n > 0 && text[n - 1].isHighSurrogate())
        --n;
    return text.left(n);
}
// The same as a text: the string itself, shared and not copied, when it is
// no longer than n.
QString first_chars(const QString& text, qsizetype n)
{
    return text.size() <= n ? text : first_chars(QStringView(text), n).toString();
}

// Credentials hidden in text, looking at no more of it than a prefix that is
// cut to `keep` characters needs: a URL's user-info or a secret's value runs
// some way past the cut, and is hidden whole as long as it ends within this.
constexpr qsizetype REDACT_SLACK = 4096;

QString redacted_start(QStringView text, qsizetype keep)
{
    return redact_credentials(first_chars(text, keep + REDACT_SLACK));
}

QString length_note(qsizetype size)
{
    return QStringLiteral(" (%1 characters)").arg(size);
}

// A message cut to `keep` characters: "<start>… (N characters)".
QString clipped(QStringView text, qsizetype keep)
{
    const QString safe = redacted_start(text, keep);
    if (text.size() <= keep + REDACT_SLACK && safe.size() <= keep)
        return safe;  // all of it, with its credentials hidden
    return first_chars(safe, keep) + QChar(0x2026) + length_note(text.size());
}

}  // namespace

QString log_quote(QStringView text)
{
    const QString safe = redacted_start(text, LOG_QUOTE_CHARS);
    if (text.size() <= LOG_QUOTE_CHARS + REDACT_SLACK && safe.size() <= LOG_QUOTE_CHARS)
        return py_repr_string(safe);
    QString quoted = py_repr_string(first_chars(safe, LOG_QUOTE_CHARS));
    quoted.insert(quoted.size() - 1, QChar(0x2026));
    return quoted + length_note(text.size());
}

QString log_quote(const Value& value)
{
    if (value.is_string())
        return log_quote(value.as_string());
    // A number's repr is as long as what the value already holds: it is
    // built whole, and its note tells its true length.
    if (!value.is_list() && !value.is_dict())
        return clipped(py_repr(value), LOG_QUOTE_CHARS);
    // Of a list or a dict only the start of the repr is built: what the
    // quote shows and the room the redaction looks at past it. One that is
    // cut is told by its items, which needs no walk over the rest.
    bool whole = false;
    const QString start = py_repr_start(value, LOG_QUOTE_CHARS + REDACT_SLACK, &whole);
    const QString safe = redact_credentials(start);
    if (whole && safe.size() <= LOG_QUOTE_CHARS)
        return safe;
    const qsizetype items = value.is_list() ? value.as_list().size() : value.as_dict().size();
    return first_chars(safe, LOG_QUOTE_CHARS) + QChar(0x2026) + QStringLiteral(" (%1 items)").arg(items);
}

// ---------------------------------------------------------------------------
// % formatting

namespace {

struct Directive {
    bool left = false;
    bool plus = false;
    bool space = false;
    bool alt = false;
    bool zero = false;
    int width = 0;
    int precision = -1;
    char conv = 's';
};

[[noreturn]] void fail(const QString& text)
{
    throw LogFormatError(text.toStdString());
}

QString pad(const Directive& item, const QString& sign, const QString& body, bool zero_ok)
{
    const qsizetype len = sign.size() + body.size();
    if (item.width <= len)
        return sign + body;
    const qsizetype fill = item.width - len;
    if (item.left)
        return sign + body + QString(fill, u' ');
    if (item.zero && zero_ok)
        return sign + QString(fill, u'0') + body;
    return QString(fill, u' ') + sign + body;
}

QString sign_of(const Directive& item, bool negative)
{
    if (negative)
        return QStringLiteral("-");
    if (item.plus)
        return QStringLiteral("+");
    if (item.space)
        return QStringLiteral(" ");
    return {};
}

}  // namespace

class PercentFormatter {
public:
    static QString str_of(const LogArg& a)
    {
        switch (a.kind_) {
        case LogArg::Kind::Utf8: return QString::fromUtf8(a.utf8_.p, qsizetype(a.utf8_.n));
        case LogArg::Kind::Latin1: return QString::fromLatin1(a.utf8_.p, qsizetype(a.utf8_.n));
        case LogArg::Kind::Utf16: return QString(a.utf16_.p, qsizetype(a.utf16_.n));
        case LogArg::Kind::Int: return QString::number(a.i_);
        case LogArg::Kind::UInt: return QString::number(a.u_);
        case LogArg::Kind::Double: return float_repr(a.d_);
        case LogArg::Kind::Bool: return a.b_ ? QStringLiteral("True") : QStringLiteral("False");
        case LogArg::Kind::Val: return py_str(*a.v_);
        }
        return {};
    }

    static QString repr_of(const LogArg& a)
    {
        switch (a.kind_) {
        case LogArg::Kind::Utf8:
        case LogArg::Kind::Latin1:
        case LogArg::Kind::Utf16: return py_repr_string(str_of(a));
        case LogArg::Kind::Val: return py_repr(*a.v_);
        default: return str_of(a);
        }
    }

    static const char* type_name(const LogArg& a)
    {
        switch (a.kind_) {
        case LogArg::Kind::Utf8:
        case LogArg::Kind::Latin1:
        case LogArg::Kind::Utf16: return "str";
        case LogArg::Kind::Int:
        case LogArg::Kind::UInt: return "int";
        case LogArg::Kind::Double: return "float";
        case LogArg::Kind::Bool: return "bool";
        case LogArg::Kind::Val:
            switch (a.v_->type()) {
            case Value::Type::Null: return "NoneType";
            case Value::Type::Bool: return "bool";
            case Value::Type::Int: return "int";
            case Value::Type::Float: return "float";
            case Value::Type::String: return "str";
            case Value::Type::List: return "list";
            case Value::Type::Dict: return "dict";
            }
        }
        return "object";
    }

    // An integer argument: exact for integers; for %d/%i/%u a float is
    // truncated toward zero as int() does.
    struct Integer {
        bool negative = false;
        std::uint64_t magnitude = 0;
        QString big_digits;  // set instead of magnitude beyond 64 bits
    };

    static Integer integer_of(const LogArg& a, const Directive& item)
    {
        auto from_int = [](std::int64_t i) {
            Integer r;
            r.negative = i < 0;
            r.magnitude = r.negative ? std::uint64_t(0) - std::uint64_t(i) : std::uint64_t(i);
            return r;
        };
        const bool decimal = item.conv == 'd' || item.conv == 'i' || item.conv == 'u';
        auto from_double = [&](double d) {
            if (!decimal)
                fail(QStringLiteral("%%%1 format: an integer is required, not float").arg(QChar(item.conv)));
            if (std::isnan(d))
                fail(QStringLiteral("cannot convert float NaN to integer"));
            if (std::isinf(d))
                fail(QStringLiteral("cannot convert float infinity to integer"));
            const double t = std::trunc(d);
            if (t >= -9223372036854775808.0 && t < 9223372036854775808.0)
                return from_int(static_cast<std::int64_t>(t));
            // Whole doubles print exactly with %.0f.
            char buf[400];
            std::snprintf(buf, sizeof buf, "%.0f", std::fabs(t));
            Integer r;
            r.negative = t < 0;
            r.big_digits = QString::fromLatin1(buf);
            return r;
        };
        switch (a.kind_) {
        case LogArg::Kind::Int: return from_int(a.i_);
        case LogArg::Kind::UInt: {
            Integer r;
            r.magnitude = a.u_;
            return r;
        }
        case LogArg::Kind::Bool: return from_int(a.b_ ? 1 : 0);
        case LogArg::Kind::Double: return from_double(a.d_);
        case LogArg::Kind::Val:
            if (a.v_->is_bool())
                return from_int(a.v_->as_bool() ? 1 : 0);
            if (a.v_->is_int())
                return from_int(a.v_->as_int());
            if (a.v_->is_float())
                return from_double(a.v_->as_float());
            break;
        default: break;
        }
        fail(QStringLiteral("%%%1 format: a real number is required, not %2")
                 .arg(QChar(item.conv), QLatin1String(type_name(a))));
    }

    static double double_of(const LogArg& a)
    {
        switch (a.kind_) {
        case LogArg::Kind::Int: return double(a.i_);
        case LogArg::Kind::UInt: return double(a.u_);
        case LogArg::Kind::Bool: return a.b_ ? 1.0 : 0.0;
        case LogArg::Kind::Double: return a.d_;
        case LogArg::Kind::Val:
            if (auto d = a.v_->to_double())
                return *d;
            break;
        default: break;
        }
        fail(QStringLiteral("must be real number, not %1").arg(QLatin1String(type_name(a))));
    }

    static QString convert(const Directive& item, const LogArg& a)
    {
        switch (item.conv) {
        case 's':
        case 'r':
        case 'a': {
            QString s = item.conv == 's' ? str_of(a) : repr_of(a);
            if (item.precision >= 0 && s.size() > item.precision)
                s.truncate(item.precision);
            return pad(item, {}, s, false);
        }
        case 'c': {
            QString s;
            if (a.kind_ == LogArg::Kind::Int || a.kind_ == LogArg::Kind::UInt ||
                (a.kind_ == LogArg::Kind::Val && a.v_->is_int())) {
                const Integer i = integer_of(a, Directive{.conv = 'd'});
                if (i.negative || !i.big_digits.isEmpty() || i.magnitude > 0x10FFFF)
                    fail(QStringLiteral("%c arg not in range(0x110000)"));
                const char32_t c = char32_t(i.magnitude);
                s = QString::fromUcs4(&c, 1);
            } else {
                s = str_of(a);
                if (a.kind_ == LogArg::Kind::Val && !a.v_->is_string())
                    fail(QStringLiteral("%c requires int or char"));
                if (s.toUcs4().size() != 1)
                    fail(QStringLiteral("%c requires int or char"));
            }
            return pad(item, {}, s, false);
        }
        case 'd':
        case 'i':
        case 'u':
        case 'x':
        case 'X':
        case 'o': {
            const Integer i = integer_of(a, item);
            QString digits;
            if (!i.big_digits.isEmpty())
                digits = i.big_digits;
            else if (item.conv == 'x' || item.conv == 'X')
                digits = QString::number(i.magnitude, 16);
            else if (item.conv == 'o')
                digits = QString::number(i.magnitude, 8);
            else
                digits = QString::number(i.magnitude);
            if (item.conv == 'X')
                digits = digits.toUpper();
            if (item.precision > digits.size())
                digits.prepend(QString(item.precision - digits.size(), u'0'));
            QString sign = sign_of(item, i.negative);
            if (item.alt && item.conv == 'x')
                sign += QStringLiteral("0x");
            else if (item.alt && item.conv == 'X')
                sign += QStringLiteral("0X");
            else if (item.alt && item.conv == 'o')
                sign += QStringLiteral("0o");
            return pad(item, sign, digits, true);
        }
        case 'f':
        case 'F':
        case 'e':
        case 'E':
        case 'g':
        case 'G': {
            const double d = double_of(a);
            const int prec = item.precision < 0 ? 6 : item.precision;
            QString text;
            const char lower = char(item.conv | 0x20);
            if (lower == 'f')
                text = format_fixed(d, prec);
            else if (lower == 'e')
                text = format_exp(d, prec);
            else
                text = format_g(d, prec);
            if (item.conv != lower)
                text = text.toUpper();
            const bool negative = text.startsWith(u'-');
            if (negative)
                text.remove(0, 1);
            return pad(item, sign_of(item, negative), text, std::isfinite(d));
        }
        default: break;
        }
        fail(QStringLiteral("unsupported format character '%1'").arg(QChar(item.conv)));
    }

    static QString format(const char* fmt, const LogArg* args, std::size_t count)
    {
        QString out;
        std::size_t next = 0;
        auto take = [&]() -> const LogArg& {
            if (next >= count)
                fail(QStringLiteral("not enough arguments for format string"));
            return args[next++];
        };
        const char* p = fmt;
        const char* chunk = p;
        auto flush = [&](const char* end) {
            if (end > chunk)
                out += QString::fromUtf8(chunk, qsizetype(end - chunk));
        };
        while (*p) {
            if (*p != '%') {
                ++p;
                continue;
            }
            flush(p);
            ++p;
            Directive item;
            for (;; ++p) {
                if (*p == '-') item.left = true;
                else if (*p == '+') item.plus = true;
                else if (*p == ' ') item.space = true;
                else if (*p == '#') item.alt = true;
                else if (*p == '0') item.zero = true;
                else break;
            }
            if (*p == '*') {
                const Integer w = integer_of(take(), Directive{.conv = 'd'});
                item.width = int(std::min<std::uint64_t>(w.magnitude, 10000));
                if (w.negative) {
                    item.left = true;
                }
                ++p;
            } else {
                while (*p >= '0' && *p <= '9') {
                    item.width = std::min(item.width * 10 + (*p - '0'), 10000);
                    ++p;
                }
            }
            if (*p == '.') {
                ++p;
                item.precision = 0;
                if (*p == '*') {
                    const Integer pr = integer_of(take(), Directive{.conv = 'd'});
                    item.precision = pr.negative ? 0 : int(std::min<std::uint64_t>(pr.magnitude, 10000));
                    ++p;
                } else {
                    while (*p >= '0' && *p <= '9') {
                        item.precision = std::min(item.precision * 10 + (*p - '0'), 10000);
                        ++p;
                    }
                }
            }
            while (*p == 'h' || *p == 'l' || *p == 'L')
                ++p;
            if (!*p)
                fail(QStringLiteral("incomplete format"));
            item.conv = *p++;
            if (item.conv == '%')
                out += u'%';
            else
                out += convert(item, take());
            chunk = p;
        }
        flush(p);
        if (next < count)
            fail(QStringLiteral("not all arguments converted during string formatting"));
        return out;
    }
};

QString percent_format(const char* fmt, const LogArg* args, std::size_t count)
{
    return PercentFormatter::format(fmt, args, count);
}

// ---------------------------------------------------------------------------
// The rotating file

RotatingLogFile::RotatingLogFile(QString path, qint64 max_bytes, int backup_count)
    : path_(std::move(path)), max_bytes_(max_bytes), backup_count_(backup_count)
{
    QString error;
    if (!open_locked(&error))
        throw std::runtime_error(error.toStdString());
}

bool RotatingLogFile::open_locked(QString* error)
{
    file_.setFileName(path_);
    if (!file_.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered)) {
        *error = QStringLiteral("Cannot open %1: %2").arg(path_, file_.errorString());
        return false;
    }
    return true;
}

bool RotatingLogFile::rotate_locked(QString* error)
{
    file_.close();
    auto numbered = [this](int i) { return path_ + u'.' + QString::number(i); };
    auto shift = [&](const QString& from, const QString& to) {
        if (!QFileInfo::exists(from))
            return true;
        if (QFileInfo::exists(to) && !QFile::remove(to)) {
            *error = QStringLiteral("Cannot remove %1").arg(to);
            return false;
        }
        QFile f(from);
        if (!f.rename(to)) {
            *error = QStringLiteral("Cannot rename %1 to %2: %3").arg(from, to, f.errorString());
            return false;
        }
        return true;
    };
    bool ok = true;
    for (int i = backup_count_ - 1; ok && i >= 1; --i)
        ok = shift(numbered(i), numbered(i + 1));
    if (ok && backup_count_ >= 1)
        ok = shift(path_, numbered(1));
    // Reopen in every case so that later records have a file to go to.
    QString open_error;
    if (!open_locked(&open_error)) {
        if (ok)
            *error = open_error;
        return false;
    }
    return ok;
}

bool RotatingLogFile::needs_rotation_locked(qint64 record_bytes)
{
    // The file's real size, not a count of our own writes: the designer and
    // the runtime started from one folder append to the same error.log.
#ifdef Q_OS_UNIX
    // fstat alone: QFile::size() also flushes and rebuilds its metadata.
    struct stat st {};
    const qint64 size = ::fstat(file_.handle(), &st) == 0 ? qint64(st.st_size) : file_.size();
#else
    const qint64 size = file_.size();
#endif
    return size > 0 && size + record_bytes >= max_bytes_;
}

bool RotatingLogFile::write_record(QByteArrayView record)
{
    QString error;
    {
        std::lock_guard lock(mutex_);
        if (!file_.isOpen() && !open_locked(&error)) {
            // fall through to the note below
        } else if (max_bytes_ > 0 && needs_rotation_locked(record.size()) && !rotate_locked(&error)) {
            // the record is lost
        } else {
            const qint64 written = file_.write(record.data(), record.size());
            if (written == record.size())
                return true;
            error = QStringLiteral("Cannot write to %1: %2").arg(path_, file_.errorString());
        }
    }
    note_failure(error);
    return false;
}

// ---------------------------------------------------------------------------
// Logger tree

namespace {

// One call site: a logger, a level and a format.
struct SiteKey {
    const Logger* logger;
    const char* fmt;
    LogLevel level;
    bool operator==(const SiteKey&) const = default;
};
std::size_t mix(std::size_t a, std::size_t b) noexcept
{
    return a ^ (b + 0x9e3779b97f4a7c15ULL + (a << 6) + (a >> 2));
}
std::size_t site_hash(const SiteKey& k) noexcept
{
    return mix(mix(std::hash<const void*>()(k.logger), std::hash<const void*>()(k.fmt)), std::size_t(k.level));
}
struct SiteKeyHash {
    std::size_t operator()(const SiteKey& k) const noexcept { return site_hash(k); }
};
// What repeats: a call site and what its record is about (see
// LOG_BURST_RECORDS). The site's new lines past LOG_NEW_LINES_BURST share
// one key, and so do all records of new keys once LOG_MAX_KEYS are in use.
struct HoldKey {
    // SiteSubjects: a site's lines about any subject, for their new lines
    // together (SiteSubjectsNewLines: those held back together).
    enum class Kind : std::uint8_t { Text, Subject, SiteNewLines, SiteSubjects, SiteSubjectsNewLines, Overflow };
    SiteKey site;
    Kind kind;
    const void* identity = nullptr;
    QString name;  // the subject's name, or the record's text (its start) without a subject
    QString text;  // with a subject: the record's text (its start)
    bool operator==(const HoldKey&) const = default;
};
struct HoldKeyHash {
    std::size_t operator()(const HoldKey& k) const noexcept
    {
        return mix(mix(mix(mix(site_hash(k.site), std::size_t(k.kind)), std::hash<const void*>()(k.identity)),
                       qHash(k.name)),
                   qHash(k.text));
    }
};
// What one key may still write and what it held back.
struct KeyRecords {
    int tokens = 0;  // records it may write now
    std::chrono::steady_clock::time_point refilled;
    std::uint64_t held = 0;
    std::chrono::steady_clock::time_point held_since;
    QString last_held;  // cut
};
// How many new lines a site, or a site about one subject, may still start.
struct SiteLines {
    int tokens = 0;
    std::chrono::steady_clock::time_point refilled;
};
// Call sites are a program's own, so there are few, and subjects are
// bounded by the project; a cap all the same (quiet ones are forgotten with
// the quiet keys).
constexpr std::size_t MAX_SITES = 4096;
// Texts past this many characters are the same line for holding back:
// a key stays small, and what tells two lines apart comes early.
constexpr qsizetype KEY_TEXT_CHARS = 512;

// Tokens after the periods since `refilled`, up to `burst`.
template <class Bucket>
void refill(Bucket& b, std::chrono::steady_clock::time_point now, int burst)
{
    constexpr auto period = std::chrono::seconds(LOG_REFILL_SECONDS);
    const auto periods = (now - b.refilled) / period;
    if (periods > 0) {
        b.tokens = int(std::min<std::int64_t>(burst, b.tokens + std::int64_t(periods)));
        b.refilled += periods * period;
    }
}

struct LogState {
    std::mutex mutex;  // guards file and the set-up
    std::shared_ptr<RotatingLogFile> file;
    std::atomic<bool> configured{false};
    std::unordered_map<QString, Logger*> loggers;  // guarded by mutex; never freed
    std::mutex sites_mutex;  // guards sites, keys and swept
    // By the key of a site's records (without their text): the new lines
    // it may still start.
    std::unordered_map<HoldKey, SiteLines, HoldKeyHash> sites;
    std::unordered_map<HoldKey, KeyRecords, HoldKeyHash> keys;
    std::chrono::steady_clock::time_point swept;  // when quiet keys were last forgotten
    // When the first key that holds records is due to say how many.
    std::chrono::steady_clock::time_point summary_due = std::chrono::steady_clock::time_point::max();
    std::atomic<std::size_t> holding{0};  // keys with held records
};

// Never destroyed: loggers are used until the very end of the process.
LogState& state()
{
    static LogState* s = new LogState;
    return *s;
}

Logger& logger_named(const QString& full)
{
    LogState& s = state();
    std::lock_guard lock(s.mutex);
    Logger*& slot = s.loggers[full];
    if (!slot)
        slot = new Logger(full);
    return *slot;
}

QByteArray timestamp()
{
    using namespace std::chrono;
    const auto now = system_clock::now();
    const std::time_t t = system_clock::to_time_t(now);
    const int ms = int(duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000);
    std::tm lt{};
#ifdef Q_OS_WIN
    localtime_s(&lt, &t);
#else
    localtime_r(&t, &lt);
#endif
    char buf[64];
    const int n = std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d,%03d", lt.tm_year + 1900,
                                lt.tm_mon + 1, lt.tm_mday, lt.tm_hour, lt.tm_min, lt.tm_sec, ms);
    return QByteArray(buf, n);
}

QByteArray record_line(LogLevel level, const QByteArray& logger, const QString& text)
{
    QByteArray line;
    line.reserve(64 + logger.size() + text.size());
    line += timestamp();
    line += ' ';
    const char* lname = log_level_name(level);
    line += lname;
    for (std::size_t i = std::strlen(lname); i < 8; ++i)
        line += ' ';
    line += " [";
    line += logger;
    line += "] ";
    line += text.toUtf8();
    line += '\n';
    return line;
}

}  // namespace

Logger::Logger(QString name) : name_(std::move(name)), name_utf8_(name_.toUtf8()) {}

bool Logger::admit(LogLevel level, const LogSubject* about, const char* fmt, const QString& message,
                   std::vector<QByteArray>& summaries)
{
    LogState& s = state();
    if (level < LogLevel::Warning && s.holding.load(std::memory_order_relaxed) == 0)
        return true;
    using clock = std::chrono::steady_clock;
    const auto now = clock::now();
    constexpr auto period = std::chrono::seconds(LOG_REFILL_SECONDS);
    std::lock_guard lock(s.sites_mutex);
    // A key that has held records back for a period says how many.
    auto summarise = [&](const HoldKey& key, KeyRecords& held) {
        const double seconds = std::chrono::duration<double>(now - held.held_since).count();
        const QString what = key.kind == HoldKey::Kind::Overflow
                                 ? QStringLiteral("%1 more records of other kinds were not written")
                                 : QStringLiteral("%1 more records like this were not written");
        summaries.push_back(record_line(
            key.site.level, key.site.logger ? key.site.logger->name_utf8_ : LOGGER_NAME.toUtf8(),
            QStringLiteral("%1 in the last %2 s; the last of them: %3")
                .arg(what.arg(held.held), format_fixed(seconds, 1), clipped(held.last_held, 4 * LOG_QUOTE_CHARS))));
        held.held = 0;
        held.last_held.clear();
        s.holding.fetch_sub(1, std::memory_order_relaxed);
    };
    // The keys are looked through only when the first held count is due,
    // not at every record of a flood.
    if (s.holding.load(std::memory_order_relaxed) != 0 && now >= s.summary_due) {
        s.summary_due = clock::time_point::max();
        for (auto& [key, held] : s.keys) {
            if (held.held && now - held.held_since >= period)
                summarise(key, held);
            else if (held.held)
                s.summary_due = std::min(s.summary_due, held.held_since + period);
        }
    }
    if (level < LogLevel::Warning)
        return true;
    const SiteKey site{this, fmt, level};
    // Where the record comes from: its site, about its subject where it has one.
    HoldKey origin{site, HoldKey::Kind::Text, nullptr, {}, {}};
    if (about && about->identity_) {
        origin.kind = HoldKey::Kind::Subject;
        origin.identity = about->identity_;
    } else if (about) {
        origin.kind = HoldKey::Kind::Subject;
        origin.name = first_chars(about->name_, KEY_TEXT_CHARS).toString();
    }
    HoldKey key = origin;
    // A text no longer than the key keeps shares the message: no copy is
    // made for a record that only repeats a key.
    (key.kind == HoldKey::Kind::Subject ? key.text : key.name) = first_chars(message, KEY_TEXT_CHARS);
    auto it = s.keys.find(key);
    if (it == s.keys.end()) {
        // A new line of its origin: one of the origin's burst of new lines,
        // or held back with the origin's other new lines, so that a peer that
        // changes what it sends is one flood, while a new fault of a device
        // that floods with another is still written.
        // A subject's new lines are also new lines of the site's subjects
        // together: a peer that spreads its flood over many tags is one
        // flood, held back past LOG_NEW_LINES_BURST of them. (Apart from
        // the site's lines about no subject: names a peer makes up do not
        // hold back a device's first line.)
        auto take = [&](const HoldKey& of, int burst) -> SiteLines* {
            auto lines = s.sites.find(of);
            if (lines == s.sites.end() && s.sites.size() < MAX_SITES)
                lines = s.sites.emplace(of, SiteLines{burst, now}).first;
            if (lines == s.sites.end())
                return nullptr;
            refill(lines->second, now, burst);
            return &lines->second;
        };
        const HoldKey site_origin{site,
                                  origin.kind == HoldKey::Kind::Subject ? HoldKey::Kind::SiteSubjects
                                                                        : HoldKey::Kind::Text,
                                  nullptr,
                                  {},
                                  {}};
        SiteLines* site_lines = take(site_origin, LOG_NEW_LINES_BURST);
        SiteLines* own = site_lines;
        const HoldKey* shared = nullptr;
        if (origin.kind == HoldKey::Kind::Subject) {
            // A subject is remembered only while its site may start lines,
            // so that a spread flood cannot fill the table of origins.
            const auto known = s.sites.find(origin);
            own = known == s.sites.end() ? nullptr : &known->second;
            if (own)
                refill(*own, now, LOG_SUBJECT_NEW_LINES_BURST);
            if (own && own->tokens == 0)
                shared = &origin;  // the subject's own flood
            else if (!own && site_lines && site_lines->tokens > 0)
                own = take(origin, LOG_SUBJECT_NEW_LINES_BURST);
        }
        if (!shared && (!own || !site_lines || site_lines->tokens == 0))
            shared = &site_origin;
        if (shared) {
            key = *shared;
            key.kind = shared->kind == HoldKey::Kind::SiteSubjects ? HoldKey::Kind::SiteSubjectsNewLines
                                                                   : HoldKey::Kind::SiteNewLines;
            it = s.keys.find(key);
        } else {
            --own->tokens;
            if (own != site_lines)
                --site_lines->tokens;
        }
    }
    if (it == s.keys.end()) {
        if (s.keys.size() >= LOG_MAX_KEYS && now - s.swept >= period) {
            // A key that holds nothing and has its whole burst again is as a
            // new one: forgetting it changes nothing.
            s.swept = now;
            for (auto entry = s.keys.begin(); entry != s.keys.end();) {
                KeyRecords& quiet = entry->second;
                if (!quiet.held)
                    refill(quiet, now, LOG_BURST_RECORDS);
                if (!quiet.held && quiet.tokens >= LOG_BURST_RECORDS && entry->first.kind != HoldKey::Kind::Overflow)
                    entry = s.keys.erase(entry);
                else
                    ++entry;
            }
            for (auto entry = s.sites.begin(); entry != s.sites.end();) {
                const int burst = entry->first.kind == HoldKey::Kind::Subject ? LOG_SUBJECT_NEW_LINES_BURST
                                                                                : LOG_NEW_LINES_BURST;
                refill(entry->second, now, burst);
                if (entry->second.tokens >= burst)
                    entry = s.sites.erase(entry);
                else
                    ++entry;
            }
        }
        if (s.keys.size() >= LOG_MAX_KEYS) {
            key = HoldKey{SiteKey{nullptr, nullptr, LogLevel::Warning}, HoldKey::Kind::Overflow, nullptr, {}, {}};
            it = s.keys.find(key);
        }
        if (it == s.keys.end())
            it = s.keys.emplace(std::move(key), KeyRecords{LOG_BURST_RECORDS, now, 0, {}, {}}).first;
    }
    KeyRecords& records = it->second;
    refill(records, now, LOG_BURST_RECORDS);
    if (records.tokens == 0) {
        if (records.held++ == 0) {
            records.held_since = now;
            s.summary_due = std::min(s.summary_due, now + period);
            s.holding.fetch_add(1, std::memory_order_relaxed);
        }
        records.last_held = first_chars(message, 4 * LOG_QUOTE_CHARS + REDACT_SLACK);
        return false;
    }
    --records.tokens;
    return true;
}

bool Logger::enabled_for(LogLevel level) noexcept
{
    return level >= LogLevel::Info && state().configured.load(std::memory_order_acquire);
}

bool Logger::emit_record(LogLevel level, const LogSubject* about, const char* fmt, const LogArg* args,
                         std::size_t count, bool with_exception) noexcept
{
    try {
        std::shared_ptr<RotatingLogFile> file;
        {
            LogState& s = state();
            std::lock_guard lock(s.mutex);
            file = s.file;
        }
        if (!file)
            return false;
        QString message;
        try {
            message = count ? percent_format(fmt, args, count) : QString::fromUtf8(fmt);
        } catch (const LogFormatError& e) {
            note_failure(QStringLiteral("%1\nMessage: %2 (logger %3)")
                             .arg(QString::fromUtf8(e.what()), QString::fromUtf8(fmt), name_));
            return false;
        }
        std::vector<QByteArray> summaries;
        const bool write = admit(level, about, fmt, message, summaries);
        for (const QByteArray& summary : summaries)
            file->write_record(summary);
        if (!write)
            return false;
        // Connect requests and failure texts may carry a URL's password or a
        // settings record's secret; neither is ever written in clear. A
        // message that a caller let grow is cut, so that one record can never
        // rotate the history away.
        QString text = clipped(message, LOG_MESSAGE_MAX_CHARS);
        if (with_exception) {
            text += u'\n';
            text += clipped(describe_current_exception(), LOG_MESSAGE_MAX_CHARS);
        }
        return file->write_record(record_line(level, name_utf8_, text));
    } catch (...) {
        note_failure(QStringLiteral("Unexpected error while logging on %1").arg(name_));
    }
    return false;
}

Logger& get_logger(QStringView name)
{
    QString full = LOGGER_NAME.toString();
    full += u'.';
    full += name;
    return logger_named(full);
}

Logger& app_logger()
{
    return logger_named(LOGGER_NAME.toString());
}

QString resolve_log_dir(const QString& app_dir)
{
    bool ok = QDir().mkpath(app_dir);
    if (ok) {
        const QString probe = join_path(app_dir, LOG_PROBE_FILE_NAME);
        QFile f(probe);
        ok = f.open(QIODevice::WriteOnly | QIODevice::Truncate);
        f.close();
        ok = ok && QFile::remove(probe);
    }
    if (ok)
        return app_dir;
    return app_data_dir(true);
}

Logger& setup_logging(const QString& log_dir, const QString& version_label)
{
    Logger& root = app_logger();
    LogState& s = state();
    {
        std::lock_guard lock(s.mutex);
        if (s.configured.load())
            return root;
        s.file = std::make_shared<RotatingLogFile>(join_path(log_dir, LOG_FILE_NAME));
        s.configured.store(true, std::memory_order_release);
    }
    root.info("=== %s starting ===", version_label);
    return root;
}

namespace detail {
void reset_logging_for_tests()
{
    LogState& s = state();
    std::lock_guard lock(s.mutex);
    s.configured.store(false);
    s.file.reset();
    std::lock_guard sites_lock(s.sites_mutex);
    s.sites.clear();
    s.keys.clear();
    s.summary_due = std::chrono::steady_clock::time_point::max();
    s.holding.store(0);
}
}  // namespace detail

}  // namespace hmi
