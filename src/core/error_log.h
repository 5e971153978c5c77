// The system's one diagnostic log: a size-capped, rotating error.log written
// through the logger tree under "tornelo".
//
// Every part of the system logs through get_logger("comms.ModbusDriver") and
// so on; only the entry point knows the file (resolve_log_dir, setup_logging).
// Loggers exist for the whole process and may be used before set-up: until
// then they write nowhere.
//
// Messages use printf-style placeholders with the original language's %
// semantics, formatted only when the record is written (credentials are
// removed from every record first, core/redaction.h):
//   log.info("Moved %s into %s", src, dest);
//   log.warning("Read %d bytes at %04X (%.1f%%)", n, address, percent);
// Supported: %s %r %d %i %u %f %F %e %E %g %G %x %X %o %c %% with flags
// (- + space # 0), width and precision. %s of a double, bool or Value is its
// str() form (1.0, True, None), %d of a double truncates. A message without
// arguments is written as it stands (a lone % is fine). A format that does not
// fit its arguments loses the record and notes that on standard error; it
// never throws into the caller.
#pragma once

#include <QByteArrayView>
#include <QFile>
#include <QLatin1StringView>
#include <QString>
#include <QStringView>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <exception>
#include <initializer_list>
#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace hmi {

class Value;

inline constexpr QStringView LOGGER_NAME = u"tornelo";
inline constexpr QStringView LOG_FILE_NAME = u"error.log";
// error.log is rotated before a record would bring it to this size.
inline constexpr qint64 LOG_MAX_BYTES = 2097152;
// Rotated copies kept: error.log.1 (newest) to error.log.3 (oldest).
inline constexpr int LOG_BACKUP_COUNT = 3;
// Probe file that tells whether a folder is writable.
inline constexpr QStringView LOG_PROBE_FILE_NAME = u".tornelo_write_test";

enum class LogLevel : int { Debug = 10, Info = 20, Warning = 30, Error = 40, Critical = 50 };

// What no peer may do to the log: fill it, or rotate its history away.
// A text from outside (a peer's value, a name a peer sent, a device's
// answer, a file's content) is quoted with at most this many characters.
inline constexpr qsizetype LOG_QUOTE_CHARS = 64;
// A record's message (and the exception text after it) is cut to this many
// characters, whatever it holds.
inline constexpr qsizetype LOG_MESSAGE_MAX_CHARS = 8192;
// Records of level WARNING and above are held back by what repeats: the
// records of one call site (logger, level and format) with one text, about
// one subject where the caller names one (a device, a tag: see LogSubject).
// Of each, at most LOG_BURST_RECORDS at once, then one more for each
// LOG_REFILL_SECONDS that passes, up to the burst again, so that one
// device's or one peer's flood holds back its own repeats only. (New texts
// of one subject past LOG_SUBJECT_NEW_LINES_BURST are held back together: a
// peer that changes the value it sends is still one flood, while a device's
// new fault beside the one it floods with is written.) The records held back are counted, and
// every LOG_REFILL_SECONDS one record says how many there were and quotes
// the last (written with the next record of any kind after that time). A
// flood of one line or of one subject so writes two short lines every
// LOG_REFILL_SECONDS, and the log keeps its history for hours.
inline constexpr int LOG_BURST_RECORDS = 20;
inline constexpr int LOG_REFILL_SECONDS = 5;
// Different texts from one call site without a subject: at most this many
// new ones at once, then one more each LOG_REFILL_SECONDS, and the same for
// its texts about all subjects together. Beyond that the site's new lines
// are held back together (as one key, counted and quoted as above), so that
// a peer changing what it sends, or spreading it over many tags, cannot
// fill the log; the names a peer makes up do not hold back a subject's.
inline constexpr int LOG_NEW_LINES_BURST = 100;
// The same for the texts of one call site about one subject.
inline constexpr int LOG_SUBJECT_NEW_LINES_BURST = 5;
// The keys remembered over all call sites. When they are all in use (and
// none has been quiet long enough to be forgotten), the records of new keys
// are held back together, counted and quoted as above.
inline constexpr std::size_t LOG_MAX_KEYS = 4096;

// What a record is about, for holding back its repeats: an object of the
// program's own (a driver, one per device) or a name from a set the
// project bounds (a tag of the project, a device's name). Never a text a
// peer chooses: each subject is kept apart, and the log's bound over them
// all holds back new ones once there are LOG_MAX_KEYS.
class LogSubject {
public:
    explicit LogSubject(const void* identity) noexcept : identity_(identity) {}
    explicit LogSubject(QStringView name) noexcept : name_(name) {}
    explicit LogSubject(const QString& name) noexcept : name_(name) {}

private:
    const void* identity_ = nullptr;
    QStringView name_;
    friend class Logger;
};

// A text from outside as a record quotes it: its repr when it is at most
// LOG_QUOTE_CHARS characters, else the repr of that many characters with
// "…" before the closing quote and the whole length after it:
// 'abc…' (16777216 characters). Credentials in it are hidden before it is
// cut, so that no part of one is left where the rest is gone.
QString log_quote(QStringView text);
inline QString log_quote(const QString& text) { return log_quote(QStringView(text)); }
// A value from outside: a text as above, anything else its repr, cut to
// LOG_QUOTE_CHARS characters with "…" and, when it is longer, its whole
// length, or for a list or a dict its number of items: [7, 7, …] (100
// items). Of a list or a dict only the start of the repr is built, however
// large it is.
QString log_quote(const Value& value);

// "DEBUG", "INFO", "WARNING", "ERROR" or "CRITICAL".
const char* log_level_name(LogLevel level) noexcept;

// One argument of a log call. It refers to the caller's object, so it lives
// only as long as the call.
class LogArg {
public:
    enum class Kind : std::uint8_t { Utf8, Latin1, Utf16, Int, UInt, Double, Bool, Val };

    LogArg(const char* s) noexcept : kind_(Kind::Utf8), utf8_{s ? s : "(null)", s ? std::strlen(s) : 6} {}
    LogArg(const std::string& s) noexcept : kind_(Kind::Utf8), utf8_{s.data(), s.size()} {}
    LogArg(std::string_view s) noexcept : kind_(Kind::Utf8), utf8_{s.data(), s.size()} {}
    LogArg(QLatin1StringView s) noexcept : kind_(Kind::Latin1), utf8_{s.data(), std::size_t(s.size())} {}
    LogArg(const QString& s) noexcept : kind_(Kind::Utf16), utf16_{s.constData(), std::size_t(s.size())} {}
    LogArg(QStringView s) noexcept : kind_(Kind::Utf16), utf16_{s.data(), std::size_t(s.size())} {}
    LogArg(bool b) noexcept : kind_(Kind::Bool), b_(b) {}
    LogArg(double d) noexcept : kind_(Kind::Double), d_(d) {}
    LogArg(float f) noexcept : kind_(Kind::Double), d_(f) {}
    LogArg(const Value& v) noexcept : kind_(Kind::Val), v_(&v) {}
    template <class T>
        requires(std::is_integral_v<T> && !std::is_same_v<T, bool> && !std::is_same_v<T, char> &&
                 !std::is_same_v<T, char16_t> && !std::is_same_v<T, char32_t> &&
                 !std::is_same_v<T, wchar_t>)
    LogArg(T i) noexcept
    {
        if constexpr (std::is_signed_v<T>) {
            kind_ = Kind::Int;
            i_ = static_cast<std::int64_t>(i);
        } else {
            kind_ = Kind::UInt;
            u_ = static_cast<std::uint64_t>(i);
        }
    }

    Kind kind() const noexcept { return kind_; }

private:
    struct Chars8 {
        const char* p;
        std::size_t n;
    };
    struct Chars16 {
        const QChar* p;
        std::size_t n;
    };
    Kind kind_;
    union {
        Chars8 utf8_;
        Chars16 utf16_;
        std::int64_t i_;
        std::uint64_t u_;
        double d_;
        bool b_;
        const Value* v_;
    };
    friend class PercentFormatter;
};

// A format that does not fit its arguments (wrong type, too few or too many).
class LogFormatError : public std::invalid_argument {
public:
    using std::invalid_argument::invalid_argument;
};

// fmt % args with the original language's rules. Throws LogFormatError.
QString percent_format(const char* fmt, const LogArg* args, std::size_t count);
inline QString percent_format(const char* fmt, std::initializer_list<LogArg> args)
{
    return percent_format(fmt, args.begin(), args.size());
}

// A named logger of the tree. Obtained from get_logger and alive for the whole
// process; safe to use from any thread.
class Logger {
public:
    explicit Logger(QString name);
    Logger(const Logger&) = delete;
    Logger& operator=(const Logger&) = delete;

    const QString& name() const noexcept { return name_; }
    // True when a record of this level would be written now.
    static bool enabled_for(LogLevel level) noexcept;

    // Each call returns whether its record was written to error.log: false
    // when it was held back (see LOG_BURST_RECORDS), when logging is not set
    // up or the level is below INFO, or when the write failed. A caller that
    // says a thing only once marks it said only then.
    template <class... Args>
    bool log(LogLevel level, const char* fmt, const Args&... args)
    {
        return log_about(level, nullptr, fmt, args...);
    }
    template <class... Args>
    bool debug(const char* fmt, const Args&... args) { return log(LogLevel::Debug, fmt, args...); }
    template <class... Args>
    bool info(const char* fmt, const Args&... args) { return log(LogLevel::Info, fmt, args...); }
    template <class... Args>
    bool warning(const char* fmt, const Args&... args) { return log(LogLevel::Warning, fmt, args...); }
    template <class... Args>
    bool error(const char* fmt, const Args&... args) { return log(LogLevel::Error, fmt, args...); }
    template <class... Args>
    bool critical(const char* fmt, const Args&... args) { return log(LogLevel::Critical, fmt, args...); }
    // The same about a subject: its repeats are held back apart from the
    // same call site's records about other subjects.
    template <class... Args>
    bool warning(const LogSubject& about, const char* fmt, const Args&... args)
    {
        return log_about(LogLevel::Warning, &about, fmt, args...);
    }
    template <class... Args>
    bool error(const LogSubject& about, const char* fmt, const Args&... args)
    {
        return log_about(LogLevel::Error, &about, fmt, args...);
    }
    // ERROR, followed on the next lines by the exception being handled
    // (std::current_exception), its type and message and any nested ones.
    template <class... Args>
    bool exception(const char* fmt, const Args&... args)
    {
        if (!enabled_for(LogLevel::Error))
            return false;
        if constexpr (sizeof...(Args) == 0) {
            return emit_record(LogLevel::Error, nullptr, fmt, nullptr, 0, true);
        } else {
            const LogArg a[] = {LogArg(args)...};
            return emit_record(LogLevel::Error, nullptr, fmt, a, sizeof...(Args), true);
        }
    }

private:
    template <class... Args>
    bool log_about(LogLevel level, const LogSubject* about, const char* fmt, const Args&... args)
    {
        if (!enabled_for(level))
            return false;
        if constexpr (sizeof...(Args) == 0) {
            return emit_record(level, about, fmt, nullptr, 0, false);
        } else {
            const LogArg a[] = {LogArg(args)...};
            return emit_record(level, about, fmt, a, sizeof...(Args), false);
        }
    }
    bool emit_record(LogLevel level, const LogSubject* about, const char* fmt, const LogArg* args,
                     std::size_t count, bool with_exception) noexcept;
    // Whether this record is written under LOG_BURST_RECORDS; adds the
    // records that say what has been held back for a while.
    bool admit(LogLevel level, const LogSubject* about, const char* fmt, const QString& message,
               std::vector<QByteArray>& summaries);

    QString name_;
    QByteArray name_utf8_;
};

// The logger "tornelo." + name (name may hold dots). The same name always
// gives the same object. Safe at any time and from any thread.
Logger& get_logger(QStringView name);
// The application logger "tornelo" itself.
Logger& app_logger();

// The folder both log files go to: app_dir when a probe file can be created
// and deleted there (app_dir is created first), else the per-machine folder
// (created). An error of that fallback goes to the caller.
QString resolve_log_dir(const QString& app_dir);

// Attaches error.log in log_dir to the application logger (level INFO) and
// writes the start record "=== <label> starting ===". Only the first
// successful call does so; later calls just return the logger. Throws
// std::runtime_error when error.log cannot be opened (a later call retries).
Logger& setup_logging(const QString& log_dir, const QString& version_label);

// Text of the exception being handled: "<type>: <message>", one line per
// nested exception; "(no exception)" outside a handler.
QString describe_current_exception();
// The message of an exception, for a text shown to the user: what() of a
// std::exception, "unknown error" for anything else.
QString exception_message(const std::exception_ptr& e);

// The file behind error.log: appends whole records and rotates by size.
// One lock serialises writers and rotation, so lines never interleave.
class RotatingLogFile {
public:
    // Opens path for appending (UTF-8 bytes, existing content kept).
    // Throws std::runtime_error with the system's message on failure.
    explicit RotatingLogFile(QString path, qint64 max_bytes = LOG_MAX_BYTES,
                             int backup_count = LOG_BACKUP_COUNT);
    RotatingLogFile(const RotatingLogFile&) = delete;
    RotatingLogFile& operator=(const RotatingLogFile&) = delete;

    // Writes one record (its bytes end with the line break). Before writing
    // to a non-empty file, rotates when the file's current size (other
    // writers' lines included) + record >= max_bytes. A failed
    // rotation or write loses this record, notes it on standard error and
    // returns false; the next record tries again.
    bool write_record(QByteArrayView record);

    const QString& path() const noexcept { return path_; }

private:
    bool open_locked(QString* error);
    bool rotate_locked(QString* error);
    bool needs_rotation_locked(qint64 record_bytes);

    const QString path_;
    const qint64 max_bytes_;
    const int backup_count_;
    std::mutex mutex_;  // guards file_
    QFile file_;
};

namespace detail {
// Detaches error.log and forgets the set-up, so a test process can set up
// logging again in another folder.
void reset_logging_for_tests();
}  // namespace detail

}  // namespace hmi
