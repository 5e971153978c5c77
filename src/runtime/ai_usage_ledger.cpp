#include "runtime/ai_usage_ledger.h"

#include "core/app_paths.h"
#include "core/error_log.h"
#include "core/json.h"
#include "core/pycompat.h"
#include "core/record.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <exception>
#include <filesystem>
#include <functional>
#include <limits>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <unordered_map>

namespace hmi {

namespace {

struct TokenField {
    QStringView usage_member;
    QStringView run_key;
};
constexpr TokenField FIELDS[] = {
    {u"input_tokens", u"input"},
    {u"output_tokens", u"output"},
    {u"cache_read_input_tokens", u"cache_read"},
    {u"cache_creation_input_tokens", u"cache_write"},
};

QString local_now()
{
    return QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

Dict new_run(const QString& kind, const QString& model)
{
    const QString id = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd_HHmmss_zzz"));
    Dict tokens;
    for (const TokenField& f : FIELDS)
        tokens.set(f.run_key.toString(), std::int64_t(0));
    return Dict{{QStringLiteral("id"), id},
                {QStringLiteral("kind"), kind},
                {QStringLiteral("model"), model},
                {QStringLiteral("started"), local_now()},
                {QStringLiteral("ended"), QString()},
                {QStringLiteral("calls"), std::int64_t(0)},
                {QStringLiteral("cost_usd"), 0.0},
                {QStringLiteral("tokens"), tokens}};
}

double number_of(const Value& v)
{
    return v.to_double().value_or(0.0);
}

std::int64_t count_of(const Value& v)
{
    return py_int(v).value_or(0);
}

// a + b for counts, held at the int64 limits instead of wrapping.
std::int64_t add_counts(std::int64_t a, std::int64_t b)
{
    std::int64_t sum = 0;
    if (__builtin_add_overflow(a, b, &sum))
        return b > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
    return sum;
}

// One token count of a usage record: missing and null are 0; anything else
// must be a JSON integer from 0 to MAX_RESPONSE_TOKENS. A fraction, a text or
// a boolean is refused, not converted: a count the service sent in such a
// form cannot be trusted to mean what a truncation would make of it.
std::optional<std::int64_t> token_count(const Value& v)
{
    if (v.is_null())
        return 0;
    if (!v.is_int())
        return std::nullopt;
    const std::int64_t n = v.as_int();
    if (n < 0 || n > MAX_RESPONSE_TOKENS)
        return std::nullopt;
    return n;
}

// A run record as this version reads it: an object with a number of calls,
// a cost and a tokens record.
bool run_shape(const Value& run)
{
    if (!run.is_dict())
        return false;
    const Dict d = run.as_dict();
    const Value calls = d.get(u"calls");
    const Value cost = d.get(u"cost_usd");
    return calls.is_number() && cost.is_number() && d.get(u"tokens").is_dict();
}

// The most one response can cost: every count at its bound, at the dearest
// model's prices.
double most_one_call_costs()
{
    double most = 0.0;
    for (const ModelPriceRow& row : PRICES) {
        const ModelPrices& p = row.prices;
        most = std::max(most, double(MAX_RESPONSE_TOKENS) * (p.input + p.output + p.cache_read + p.cache_write) /
                                  1'000'000);
    }
    return most;
}

// Why a run of the ledger's shape cannot be a record of real calls, or an
// empty text: a count that is not a whole number from 0, a token count
// above what its calls can report, a cost that is not a number from 0 or
// above what its calls can cost.
QString impossible_run(const Dict& run)
{
    const Value calls_value = run.get(u"calls");
    if (!calls_value.is_int() || calls_value.as_int() < 0)
        return QStringLiteral("calls: %1").arg(QString::fromUtf8(json_dump_compact(calls_value)));
    const double calls = double(calls_value.as_int());
    const Value cost = run.get(u"cost_usd");
    const double usd = cost.to_double().value_or(-1.0);
    static const double most_per_call = most_one_call_costs();
    if (!std::isfinite(usd) || usd < 0 || usd > calls * most_per_call)
        return QStringLiteral("cost_usd: %1").arg(QString::fromUtf8(json_dump_compact(cost)));
    const Dict tokens = run.get(u"tokens").as_dict();
    for (const TokenField& f : FIELDS) {
        const Value n = tokens.get(f.run_key);
        if (n.is_null())
            continue;
        if (!n.is_int() || n.as_int() < 0 || double(n.as_int()) > calls * double(MAX_RESPONSE_TOKENS))
            return QStringLiteral("tokens %1: %2").arg(f.run_key, QString::fromUtf8(json_dump_compact(n)));
    }
    return {};
}

// A run's text, or anything else of a ledger file, larger than this is not
// one this program writes: the file is unreadable.
constexpr qsizetype MAX_LEDGER_VALUE = 4 << 20;

// The bytes of a ledger file, a block at a time.
class LedgerBytes {
public:
    explicit LedgerBytes(QFile& file) : file_(file) {}
    int peek()
    {
        if (at_ >= block_.size()) {
            if (ended_)
                return -1;
            block_ = file_.read(1 << 16);
            at_ = 0;
            if (block_.isEmpty()) {
                ended_ = true;
                return -1;
            }
        }
        return static_cast<unsigned char>(block_[at_]);
    }
    int get()
    {
        const int c = peek();
        if (c >= 0)
            ++at_;
        return c;
    }
    // The next character that is not JSON whitespace.
    int next()
    {
        int c = peek();
        while (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
            ++at_;
            c = peek();
        }
        return c;
    }
    // The text of the one JSON value that starts here, found by its
    // brackets and quotes (json_parse checks the rest), or nullopt when it
    // ends before the file does or is too large.
    std::optional<QByteArray> value()
    {
        QByteArray text;
        int depth = 0;
        bool in_string = false;
        bool escaped = false;
        for (;;) {
            if (peek() < 0)
                return depth == 0 && !in_string && !text.isEmpty() ? std::optional(text) : std::nullopt;
            // The characters of this block up to the value's end go in at once.
            const char* const data = block_.constData();
            const qsizetype from = at_;
            bool done = false;
            bool bad = false;
            qsizetype i = at_;
            for (; i < block_.size(); ++i) {
                const char c = data[i];
                if (in_string) {
                    if (escaped)
                        escaped = false;
                    else if (c == '\\')
                        escaped = true;
                    else if (c == '"') {
                        in_string = false;
                        if (depth == 0) {
                            ++i;
                            done = true;
                            break;
                        }
                    }
                    continue;
                }
                if (depth == 0 && (i > from || !text.isEmpty()) &&
                    (c == ',' || c == ']' || c == '}' || c == ' ' || c == '\t' || c == '\n' || c == '\r')) {
                    done = true;  // the end of a number, true, false or null
                    break;
                }
                if (c == '"') {
                    in_string = true;
                } else if (c == '{' || c == '[') {
                    ++depth;
                } else if (c == '}' || c == ']') {
                    if (--depth < 0) {
                        bad = true;
                        break;
                    }
                    if (depth == 0) {
                        ++i;
                        done = true;
                        break;
                    }
                }
            }
            if (bad)
                return std::nullopt;
            text.append(data + from, i - from);
            at_ = i;
            if (text.size() > MAX_LEDGER_VALUE)
                return std::nullopt;
            if (done)
                return text;
        }
    }

private:
    QFile& file_;
    QByteArray block_;
    qsizetype at_ = 0;
    bool ended_ = false;
};

std::optional<Value> parsed(const std::optional<QByteArray>& text)
{
    if (!text)
        return std::nullopt;
    try {
        return json_parse(*text);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// The runs that cannot be right that are each given a line in error.log
// when a file is read; the rest are counted in one line, so that a file of
// many does not push every other record out of the log.
constexpr std::size_t LOGGED_IMPOSSIBLE_RUNS = 10;

// A run already known by its text at a place in the runs list (the run as
// it is in memory), so it need not be parsed again; nullopt: not known.
using KnownRun = std::function<std::optional<Value>(qsizetype place, const QByteArray& text)>;

// The runs of the list that starts at `in`'s "[", into `runs`, and the texts
// of those that cannot be right into `left_out`; false when the list is not
// one of runs of the ledger's shape.
bool read_run_list(LedgerBytes& in, const QString& file_name, List& runs, std::vector<QByteArray>& left_out,
                   bool logged, const KnownRun& known)
{
    in.get();
    if (in.next() == ']') {
        in.get();
        return true;
    }
    for (qsizetype row = 1;; ++row) {
        in.next();
        const std::optional<QByteArray> text = in.value();
        std::optional<Value> run = text && known ? known(runs.size(), *text) : std::nullopt;
        if (run) {
            runs.append(*run);
        } else {
            run = parsed(text);
            if (!run || !run_shape(*run))
                return false;
            const QString why = impossible_run(run->as_dict());
            if (why.isEmpty()) {
                runs.append(*run);
            } else {
                if (logged && left_out.size() < LOGGED_IMPOSSIBLE_RUNS)
                    get_logger(u"ai").warning("The AI cost ledger %s holds a run that cannot be right (run %d, %s); "
                                              "it is left out of the costs",
                                              file_name, row, why.left(300));
                left_out.push_back(*text);
            }
        }
        const int c = in.next();
        in.get();
        if (c == ']')
            return true;
        if (c != ',')
            return false;
    }
}

// The runs of a ledger file, read a run at a time so that the file is never
// held whole beside what is read of it; nullopt when it cannot be read or is
// not of the ledger's shape. A run of the shape that cannot be a record of
// real calls is not taken: it is logged (when `logged`: a file read again
// before a save is not logged again), and its text kept in `skipped`.
std::optional<List> read_runs(QFile& file, std::vector<QByteArray>& skipped, bool logged = true,
                              const KnownRun& known = {})
{
    LedgerBytes in(file);
    // A byte order mark may start the file.
    if (in.peek() == 0xEF) {
        for (const int b : {0xEF, 0xBB, 0xBF}) {
            if (in.get() != b)
                return std::nullopt;
        }
    }
    if (in.next() != '{')
        return std::nullopt;
    in.get();
    List runs;
    std::vector<QByteArray> left_out;
    if (in.next() == '}') {
        in.get();
    } else {
        for (;;) {
            if (in.next() != '"')
                return std::nullopt;
            const std::optional<Value> key = parsed(in.value());
            if (!key || !key->is_string() || in.next() != ':')
                return std::nullopt;
            in.get();
            in.next();
            if (key->as_string() == u"runs" && in.peek() == '[') {
                // A member given twice counts as its last, as in json_parse.
                runs = List();
                left_out.clear();
                if (!read_run_list(in, file.fileName(), runs, left_out, logged, known))
                    return std::nullopt;
            } else {
                const std::optional<Value> value = parsed(in.value());
                if (!value)
                    return std::nullopt;
                if (key->as_string() == u"runs") {
                    if (!value->is_null())
                        return std::nullopt;
                    runs = List();
                    left_out.clear();
                }
            }
            const int c = in.next();
            in.get();
            if (c == '}')
                break;
            if (c != ',')
                return std::nullopt;
        }
    }
    if (in.next() >= 0 || file.error() != QFileDevice::NoError)
        return std::nullopt;
    if (logged && left_out.size() > LOGGED_IMPOSSIBLE_RUNS)
        get_logger(u"ai").warning("The AI cost ledger %s holds %d more runs that cannot be right; they are left out "
                                  "of the costs",
                                  file.fileName(), qint64(left_out.size() - LOGGED_IMPOSSIBLE_RUNS));
    skipped = std::move(left_out);
    return runs;
}

// Says that the unreadable ledger at `path` could not be set aside, and why.
void tell_not_set_aside(const QString& path, const QString& why)
{
    get_logger(u"ai").warning("The AI cost ledger %s cannot be read and could not be set aside (%s); it is left "
                              "as it is and the project's AI costs are not saved to it",
                              path, why);
}

// The system's text for an error number.
QString error_text(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

const QLatin1StringView ASIDE_SUFFIX(".unreadable-");

// The most names tried for one ledger set aside in one second.
constexpr int ASIDE_TRIES = 99;

// Whether the ledger at `path` has a name that one to set it aside under
// (its own, ".unreadable-", the date and time and at most "-99") can be
// made from.
bool aside_name_fits(const QString& path)
{
    const QFileInfo info(path);
    const long most = ::pathconf(QFile::encodeName(info.path()).constData(), _PC_NAME_MAX);
    const qsizetype longest = QFile::encodeName(info.fileName()).size() + ASIDE_SUFFIX.size() +
                              qsizetype(std::strlen("yyyyMMdd_HHmmss-99"));
    return longest <= (most > 0 ? most : 255);
}

// Renames `from` to `to` only where nothing stands at `to` (EEXIST
// otherwise): in a folder others write to, a file another user made there
// meanwhile is never replaced. Where the file system cannot rename so, a
// second link is made, which fails as well on a name taken, and the old
// name removed.
int rename_no_replace(const QByteArray& from, const QByteArray& to)
{
    if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0)
        return 0;
    if (errno != EINVAL && errno != ENOSYS)
        return errno;
    if (::link(from.constData(), to.constData()) != 0)
        return errno;
    return ::unlink(from.constData()) == 0 ? 0 : errno;
}

// Moves an unreadable ledger file aside, under a name not yet taken;
// false when it could not be moved. Made under the locks of a change.
bool set_aside(const QString& path)
{
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd_HHmmss"));
    QString target = path + ASIDE_SUFFIX + stamp;
    int error = rename_no_replace(QFile::encodeName(path), QFile::encodeName(target));
    for (int n = 2; error == EEXIST && n <= ASIDE_TRIES; ++n) {
        target = path + ASIDE_SUFFIX + stamp + u'-' + QString::number(n);
        error = rename_no_replace(QFile::encodeName(path), QFile::encodeName(target));
    }
    if (error != 0) {
        tell_not_set_aside(path, error_text(error));
        return false;
    }
    get_logger(u"ai").warning("The AI cost ledger %s cannot be read; it is kept as %s and a new one is started", path,
                              target);
    return true;
}

// How long a save waits for another process's save of the same ledger: far
// longer than one takes, short enough that a stuck holder does not hold the
// thread that records (often the GUI thread) for long.
constexpr auto LOCK_WAIT = std::chrono::seconds(2);

QString name_of(const QByteArray& path)
{
    return QFileInfo(QFile::decodeName(path)).fileName();
}

// 0 when all of `bytes` is written to `fd`, else the system's error (a full
// disk's own, not a short count).
int write_bytes(int fd, const QByteArray& bytes)
{
    for (qsizetype at = 0; at < bytes.size();) {
        const ssize_t n = ::write(fd, bytes.constData() + at, std::size_t(bytes.size() - at));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return errno;
        if (n == 0)
            return EIO;
        at += n;
    }
    return 0;
}

// A file of the ledger's opened (the ledger, its lock file): -1 with the
// system's error and what it means here, naming the file, when it cannot
// be, or holds no plain file. Another user may put a FIFO or a device in a
// shared folder, whose open would wait for ever, or a symbolic link, which
// would have this program write into whatever file it names: the open
// never waits, a FIFO or device is refused once open, and a link is
// followed only with `follow` (a ledger is read through one; a file this
// program writes into never is). A hard link is another name of a file
// that may be anyone's: with `one_name` (a file written into where it is)
// a file with more than one name is refused.
struct PlainFile {
    int fd = -1;
    int error = 0;
    QString reason;
    bool special = false;  // a FIFO, device or socket is there
};
PlainFile open_plain(const QByteArray& path, int flags, bool follow, bool one_name = false,
                     QStringView kind = u"lock file")
{
    PlainFile file;
    const int fd =
        ::open(path.constData(), flags | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | (follow ? 0 : O_NOFOLLOW), 0644);
    struct stat st {};
    const auto failed = [&file, &path](int error) {
        file.error = error;
        file.reason = QStringLiteral("%1: %2").arg(name_of(path), error_text(error));
    };
    if (fd < 0) {
        failed(errno);
        // A FIFO opened to write with no reader fails (ENXIO), as does a
        // link not followed (ELOOP): said as what they are.
        if (file.error != ENOENT && ::lstat(path.constData(), &st) == 0) {
            if (S_ISLNK(st.st_mode) && !follow)
                file.reason = QStringLiteral("%1 is a symbolic link, not a %2").arg(name_of(path), kind);
            else if (!S_ISLNK(st.st_mode) && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode))
                file.special = true;
        }
        if (file.special)
            file.reason = QStringLiteral("%1 is not a plain file").arg(name_of(path));
        return file;
    }
    if (::fstat(fd, &st) != 0) {
        failed(errno);
    } else if (S_ISDIR(st.st_mode)) {
        failed(EISDIR);
    } else if (!S_ISREG(st.st_mode)) {
        file.error = EINVAL;
        file.special = true;
        file.reason = QStringLiteral("%1 is not a plain file").arg(name_of(path));
    } else if (one_name && st.st_nlink > 1) {
        file.error = EMLINK;
        file.reason = QStringLiteral("%1 is a hard link (one of %2 names of a file), not a %3")
                          .arg(name_of(path))
                          .arg(qulonglong(st.st_nlink))
                          .arg(kind);
    }
    if (file.error != 0) {
        ::close(fd);
        return file;
    }
    // A plain file: its reads and writes wait as they always do.
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    file.fd = fd;
    return file;
}

// The lock on a ledger file that every process of this program takes to
// read and write it, flock on <ledger>.lock beside it (the system lets go of
// it when its holder ends, however it ends). The lock file's first 8 bytes
// count the saves made under it, so a process can tell whether anyone has
// saved since it last read or wrote the ledger.
class LedgerLock {
public:
    // `create`: makes the lock file when there is none (a save); a read
    // makes none, so that a project whose costs are only looked at gains no
    // file beside it.
    LedgerLock(const QString& ledger, bool create, const UsageLedgerFiles::LockFunction& lock,
               std::chrono::steady_clock::time_point deadline = std::chrono::steady_clock::now() + LOCK_WAIT)
    {
        const QByteArray native = QFile::encodeName(ledger + QStringLiteral(".lock"));
        // Its count is written where it is: never through a link of either
        // kind, into a file that another name (another user's, perhaps) shares.
        PlainFile opened = open_plain(native, O_RDWR | (create ? O_CREAT : 0), false, true);
        // Another user's lock file locks as well read-only; its count then
        // stays as it is, and this process reads the ledger before each save.
        if (opened.fd < 0 && opened.error == EACCES)
            opened = open_plain(native, O_RDONLY, false, true);
        if (opened.fd < 0) {
            error_ = opened.error;
            reason_ = opened.reason;
            return;
        }
        fd_ = opened.fd;
        // Tried often: a holder lets go between two of its saves for only a
        // moment, and a waiter that looked seldom would miss it every time.
        for (;;) {
            const int rc = lock ? lock(fd_, LOCK_EX | LOCK_NB) : ::flock(fd_, LOCK_EX | LOCK_NB);
            if (rc == 0)
                break;
            const int error = errno;
            // Interrupted or busy, the wait ends at its deadline all the same.
            const bool again = error == EWOULDBLOCK || error == EINTR;
            if (!again || std::chrono::steady_clock::now() >= deadline) {
                timed_out_ = again;
                error_ = timed_out_ ? 0 : error;
                reason_ = timed_out_ ? QString() : QStringLiteral("%1: %2").arg(name_of(native), error_text(error));
                ::close(fd_);
                fd_ = -1;
                return;
            }
            if (error == EWOULDBLOCK)
                std::this_thread::sleep_for(std::chrono::microseconds(100));
        }
        unsigned char bytes[8] = {};
        if (::pread(fd_, bytes, sizeof bytes, 0) == ssize_t(sizeof bytes)) {
            for (int i = 7; i >= 0; --i)
                saves_ = saves_ << 8 | bytes[i];
        }
    }
    ~LedgerLock()
    {
        if (fd_ >= 0)
            ::close(fd_);  // lets go of the lock
    }
    LedgerLock(const LedgerLock&) = delete;
    LedgerLock& operator=(const LedgerLock&) = delete;

    bool held() const { return fd_ >= 0; }
    // Not held because another process held it all the wait.
    bool timed_out() const { return timed_out_; }
    // Not held for another reason (no lock file to be had, a file system
    // without locks): the system's error, and what it means here.
    int error() const { return error_; }
    const QString& reason() const { return reason_; }
    std::uint64_t saves() const { return saves_; }
    // Counts one more save; made before the save's temporary file is
    // opened, so that no one can see the new file under the old count, and
    // a writer killed with its temporary file half made shows in the count.
    void count_save()
    {
        ++saves_;
        unsigned char bytes[8];
        for (int i = 0; i < 8; ++i)
            bytes[i] = static_cast<unsigned char>(saves_ >> (8 * i));
        if (::pwrite(fd_, bytes, sizeof bytes, 0) != ssize_t(sizeof bytes))
            saves_ = 0;  // no count: the stamp taken from it matches nothing
    }

private:
    int fd_ = -1;
    std::uint64_t saves_ = 0;
    bool timed_out_ = false;
    int error_ = 0;
    QString reason_;
};

// The lock that needs no flock, which every save takes after flock and a
// writer that cannot have flock (a file system without locks, a folder in
// the lock file's place) saves with alone: <ledger>.lock.excl, made with
// O_CREAT|O_EXCL and holding its owner, removed at the end of the save. An
// owner that ended without
// removing it is known by its process id and start time where it ran on
// this boot in this process-id namespace; any other's file is taken as left
// behind once it is older than EXCL_STALE (a save holds it for milliseconds).
constexpr auto EXCL_STALE = std::chrono::seconds(10);

QByteArray read_small(const char* path)
{
    QFile f(QString::fromLocal8Bit(path));
    return f.open(QIODevice::ReadOnly) ? f.read(512) : QByteArray();
}

QByteArray this_boot()
{
    static const QByteArray boot = read_small("/proc/sys/kernel/random/boot_id").trimmed();
    return boot;
}

// This process's process-id namespace as an owner names it (no space in
// it); empty where it cannot be read. A process never leaves its own.
QByteArray this_pid_namespace()
{
    static const QByteArray ns = [] {
        char link[128] = {};
        const ssize_t n = ::readlink("/proc/self/ns/pid", link, sizeof link - 1);
        return n > 0 ? QByteArray(link, qsizetype(n)).replace(' ', '_') : QByteArray();
    }();
    return ns;
}

// A process's start time in clock ticks since boot (field 22 of its stat),
// empty when there is no such process or it has ended: a zombie (one its
// parent has not reaped yet) keeps its id and start time, but runs no more.
QByteArray start_time_of(pid_t pid)
{
    const QByteArray stat = read_small(QByteArray("/proc/" + QByteArray::number(pid) + "/stat").constData());
    const qsizetype close = stat.lastIndexOf(')');
    if (close < 0)
        return {};
    const QList<QByteArray> fields = stat.mid(close + 2).split(' ');  // field 3 (the state) is fields[0]
    if (fields.size() <= 19 || fields[0] == "Z" || fields[0] == "X" || fields[0] == "x")
        return {};
    return fields[19];
}

// "<boot id> <pid namespace> <pid> <start time>" of a process.
QByteArray owner_of(pid_t pid)
{
    const QByteArray ns = this_pid_namespace();
    return this_boot() + ' ' + (ns.isEmpty() ? QByteArray("-") : ns) + ' ' + QByteArray::number(pid) + ' ' +
           start_time_of(pid);
}

// Removes the lock file at `path` only while it is still the one this
// process made (`dev`, `ino`): another's, made after this one was taken
// over, stays.
void remove_if_made(const QByteArray& path, dev_t dev, ino_t ino)
{
    struct stat st {};
    if (::lstat(path.constData(), &st) == 0 && st.st_ino == ino && st.st_dev == dev)
        ::unlink(path.constData());
}

// This process's owner line, read once a process: every save makes one.
QByteArray this_owner()
{
    static std::mutex mutex;
    static pid_t pid = 0;
    static QByteArray line;
    const std::lock_guard lock(mutex);
    if (pid != ::getpid() || line.isEmpty()) {  // a child forked since has an id of its own
        pid = ::getpid();
        line = owner_of(pid) + '\n';
    }
    return line;
}

// Whether the lock file `st` is older than a save ever holds one.
bool aged(const struct stat& st)
{
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    return now.tv_sec - st.st_mtim.tv_sec > std::chrono::seconds(EXCL_STALE).count();
}

// Whether the owner a lock file names in `text` (its status `st`) has
// ended: one of this boot and process-id namespace by whether it still
// runs, any other (another machine's, another namespace's, or one its owner
// had no time to fill) by the file's age alone.
bool owner_ended(const QByteArray& text, const struct stat& st)
{
    const QList<QByteArray> owner = text.trimmed().split(' ');
    bool ok = false;
    const pid_t pid = owner.size() == 4 ? pid_t(owner[2].toLong(&ok)) : 0;
    const QByteArray ns = this_pid_namespace();
    if (ok && pid > 0 && owner[0] == this_boot() && !this_boot().isEmpty() && owner[1] == ns && !ns.isEmpty())
        return start_time_of(pid) != owner[3];  // ended, or its id taken by another process since
    return aged(st);
}

// Whether the takeover file at `path` (a plain file, `st` its status) was
// left by an owner that ended. It names its owner as a lock file does: a
// save that holds one for longer than a takeover takes (the whole save, see
// TakeoverGuard) is not taken for gone while it runs.
bool takeover_file_left(const QByteArray& path, const struct stat& st)
{
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0)
        return errno == EACCES && aged(st);
    char buf[512] = {};
    struct stat now {};
    const bool same = ::fstat(fd, &now) == 0 && S_ISREG(now.st_mode) && now.st_ino == st.st_ino && now.st_dev == st.st_dev;
    const ssize_t n = same ? ::read(fd, buf, sizeof buf - 1) : -1;
    ::close(fd);
    // Another one made since it was looked at is looked at next turn.
    return same && n >= 0 && owner_ended(QByteArray(buf, qsizetype(n)), now);
}

class ExclusiveLock {
public:
    // The lock file at `path`, waited for until `deadline`. Without
    // `take_over` (its takeover file is held already, so that no one can
    // take it over meanwhile), one left behind is only judged: not held,
    // and left_unremovable().
    ExclusiveLock(const QString& path, std::chrono::steady_clock::time_point deadline, bool take_over = true)
        : path_(QFile::encodeName(path)), take_over_(take_over)
    {
        const QByteArray me = this_owner();
        // Every turn ends at the deadline, whatever happened in it: a file
        // taken over can be made again by another waiter before this one
        // gets it, as often as it likes.
        for (;;) {
            struct stat st {};
            const int error = make(me, st);
            if (error == 0) {
                ino_ = st.st_ino;
                dev_ = st.st_dev;
                held_ = true;
                return;
            }
            if (error != EEXIST && error != EINTR)
                return;  // error_ says why
            const bool waiting = error == EEXIST && !take_over_if_left_behind();
            if (error_ != 0)
                return;
            if (std::chrono::steady_clock::now() >= deadline) {
                timed_out_ = true;
                return;
            }
            if (waiting)
                std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    }
    ~ExclusiveLock()
    {
        if (held_)
            remove_if_made(path_, dev_, ino_);
    }
    ExclusiveLock(const ExclusiveLock&) = delete;
    ExclusiveLock& operator=(const ExclusiveLock&) = delete;

    bool held() const { return held_; }
    bool timed_out() const { return timed_out_; }
    // Not held for another reason than a live owner: the system's error,
    // and what it means here.
    int error() const { return error_; }
    const QString& reason() const { return reason_; }
    // Not held because one its owner left behind cannot be removed by this
    // process (others may: its owner, for one).
    bool left_unremovable() const { return left_unremovable_; }
    // Not held because something that is no plain file (a link of either
    // kind, a folder, a FIFO) has its name or that of its takeover file: no
    // program can make it or take it over while that stays.
    bool blocked() const { return blocked_; }

private:
    // Makes the lock file holding `owner` where there is none: 0 (`st` its
    // status), else the system's error, with error_ set where it is not
    // EEXIST or EINTR. Where the file system allows, the file is filled
    // before it is given its name, so that no lock file is ever there
    // without its owner: one a writer killed between making and filling
    // it left could be judged only by its age, holding off every save for
    // that long.
    int make(const QByteArray& owner, struct stat& st)
    {
        const int unnamed = ::open(folder().constData(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0644);
        if (unnamed >= 0) {
            int error = write_bytes(unnamed, owner);
            if (error == 0 && ::fstat(unnamed, &st) != 0)
                error = errno;
            const QByteArray self = "/proc/self/fd/" + QByteArray::number(unnamed);
            if (error == 0 && ::linkat(AT_FDCWD, self.constData(), AT_FDCWD, path_.constData(), AT_SYMLINK_FOLLOW) != 0)
                error = errno;
            ::close(unnamed);
            // Not linked for want of /proc or of links on this file system:
            // made by name instead.
            if (error != ENOENT && error != EPERM && error != EOPNOTSUPP && error != EXDEV && error != EMLINK) {
                if (error != 0 && error != EEXIST && error != EINTR)
                    fail(error, QStringLiteral("%1 cannot be written: %2").arg(name_of(path_), error_text(error)));
                return error;
            }
        }
        const int fd = ::open(path_.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd < 0) {
            const int error = errno;
            if (error != EEXIST && error != EINTR)
                fail(error, QStringLiteral("%1 cannot be made: %2").arg(name_of(path_), error_text(error)));
            return error;
        }
        const int error = write_bytes(fd, owner);
        if (error == 0)
            ::fstat(fd, &st);
        ::close(fd);
        if (error != 0) {
            ::unlink(path_.constData());
            fail(error, QStringLiteral("%1 cannot be written: %2").arg(name_of(path_), error_text(error)));
        }
        return error;
    }
    QByteArray folder() const
    {
        const qsizetype slash = path_.lastIndexOf('/');
        return slash < 0 ? QByteArray(".") : slash == 0 ? QByteArray("/") : path_.left(slash);
    }

    void fail(int error, const QString& why = {})
    {
        error_ = error;
        reason_ = why.isEmpty() ? QStringLiteral("%1: %2").arg(name_of(path_), error_text(error)) : why;
    }
    // A lock file whose owner ended, and that this process may not remove
    // (another user's in a folder with the sticky bit, a file mounted
    // over): no one can ever take it over, so waiting for it would only put
    // off every save for as long as it stays.
    void cannot_remove(const QByteArray& path, int error)
    {
        left_unremovable_ = path == path_;
        fail(error, QStringLiteral("%1 was left behind by a program that ended and cannot be removed: %2")
                        .arg(name_of(path), error_text(error)));
    }
    void not_a_lock_file(const QByteArray& path, const struct stat& st)
    {
        blocked_ = true;
        fail(S_ISLNK(st.st_mode) ? ELOOP : EISDIR,
             S_ISLNK(st.st_mode) ? QStringLiteral("%1 is a symbolic link, not a lock file").arg(name_of(path))
                                 : QStringLiteral("%1 is not a plain file").arg(name_of(path)));
    }

    // The lock file there now, when its owner ended without removing it:
    // removed, true; also true when it is gone meanwhile. False while an
    // owner holds it, and where it cannot be taken over (error_ set).
    bool take_over_if_left_behind()
    {
        struct stat judged {};
        const std::optional<bool> left = left_behind(judged);
        if (!left)
            return true;  // gone meanwhile: try again
        if (!*left)
            return false;
        if (!take_over_) {
            left_unremovable_ = true;
            fail(EEXIST, QStringLiteral("%1 was left behind by a program that ended").arg(name_of(path_)));
            return false;
        }
        // One this process may certainly not remove needs no turn to try.
        if (int error = unremovable(judged); error != 0) {
            cannot_remove(path_, error);
            return false;
        }
        // Two waiters that judged the same file could otherwise each remove
        // "it", the second removing the file a new owner made in between:
        // a freed inode's number is soon given again, so the number cannot
        // tell the two files apart. One waiter at a time judges again and
        // removes; the others wait as for a live owner.
        const QByteArray breaking = path_ + ".break";
        const int fd = ::open(breaking.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd < 0) {
            const int error = errno;
            struct stat st {};
            if (error != EEXIST) {
                if (error != EINTR)
                    fail(error, QStringLiteral("%1 cannot be made: %2").arg(name_of(breaking), error_text(error)));
                return false;
            }
            if (::lstat(breaking.constData(), &st) != 0)
                return errno == ENOENT;  // gone meanwhile: try again
            if (!S_ISREG(st.st_mode)) {
                not_a_lock_file(breaking, st);
                return false;
            }
            // One that ended while holding it left it.
            if (takeover_file_left(breaking, st) && ::unlink(breaking.constData()) != 0 && errno != ENOENT)
                cannot_remove(breaking, errno);
            return false;
        }
        // Filled after it is made: one found empty is judged by its age.
        [[maybe_unused]] const int written = write_bytes(fd, this_owner());
        ::close(fd);
        struct stat again {};
        const std::optional<bool> still = left_behind(again);
        int removal_error = 0;
        if (still && *still && again.st_ino == judged.st_ino && again.st_dev == judged.st_dev &&
            ::unlink(path_.constData()) != 0 && errno != ENOENT)
            removal_error = errno;
        ::unlink(breaking.constData());
        if (removal_error != 0) {
            cannot_remove(path_, removal_error);
            return false;
        }
        return !still || *still;
    }

    // Whether the lock file there now was left behind by an owner that
    // ended (`st` its status); nullopt when there is none. A path that
    // holds no plain file sets error_ (and gives false); one this user may
    // not read is judged by its age.
    std::optional<bool> left_behind(struct stat& st)
    {
        const int fd = ::open(path_.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
        if (fd < 0) {
            const int error = errno;
            if (::lstat(path_.constData(), &st) != 0)
                return errno == ENOENT ? std::nullopt : std::optional<bool>(false);
            if (!S_ISREG(st.st_mode)) {
                not_a_lock_file(path_, st);
                return false;
            }
            return error == EACCES && aged(st);
        }
        char buf[512] = {};
        const bool stated = ::fstat(fd, &st) == 0;
        const int stat_error = stated ? 0 : errno;
        const ssize_t n = stated && S_ISREG(st.st_mode) ? ::read(fd, buf, sizeof buf - 1) : -1;
        ::close(fd);
        if (!stated) {
            fail(stat_error);
            return false;
        }
        if (!S_ISREG(st.st_mode)) {
            not_a_lock_file(path_, st);
            return false;
        }
        return owner_ended(QByteArray(buf, qsizetype(std::max<ssize_t>(n, 0))), st);
    }

    // EPERM when the file `st` is in a folder with the sticky bit and
    // neither it nor the folder is this user's, and this process may not
    // remove others' files there (it lacks the capability to): the system
    // would refuse the removal. Else 0, also where it may refuse for
    // another reason, which only the removal itself tells.
    int unremovable(const struct stat& st) const
    {
        struct stat dir {};
        if (::stat(folder().constData(), &dir) != 0 || !(dir.st_mode & S_ISVTX))
            return 0;
        const uid_t me = ::geteuid();
        if (st.st_uid == me || dir.st_uid == me)
            return 0;
        // The effective capabilities, from the process's status: CAP_FOWNER
        // (bit 3) lets it remove any file there.
        const QByteArray status = read_status();
        const qsizetype at = status.indexOf("\nCapEff:");
        if (at < 0)
            return 0;
        const qsizetype end = status.indexOf('\n', at + 1);
        bool ok = false;
        const qulonglong caps = status.mid(at + 8, end < 0 ? -1 : end - at - 8).trimmed().toULongLong(&ok, 16);
        return ok && !(caps & (1ULL << 3)) ? EPERM : 0;
    }
    static QByteArray read_status()
    {
        QFile f(QStringLiteral("/proc/self/status"));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    QByteArray path_;
    bool take_over_ = true;
    ino_t ino_ = 0;
    dev_t dev_ = 0;
    bool held_ = false;
    bool timed_out_ = false;
    bool left_unremovable_ = false;
    bool blocked_ = false;
    int error_ = 0;
    QString reason_;
};

// A save made with flock alone because the lock file that needs no flock
// was left behind and this process may not remove it: a program that may
// (its owner's) and cannot have flock would take it over and save beside
// this one. Every takeover is made holding <lock file>.break, so the save
// holds that file meanwhile, made the same way, and waits for it until
// `deadline` as for a lock. Where something that is no plain file has its
// name (a link of either kind, a folder), no takeover can be made either:
// blocked(). Where it can be neither made nor known to be unmakeable (one
// left behind that this process may not remove, no room to make it), it
// is not held, and reason() says why.
class TakeoverGuard {
public:
    TakeoverGuard(const QByteArray& path, std::chrono::steady_clock::time_point deadline) : path_(path)
    {
        for (;;) {
            const int fd = ::open(path_.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
            if (fd >= 0) {
                [[maybe_unused]] const int written = write_bytes(fd, this_owner());
                struct stat st {};
                if (::fstat(fd, &st) == 0) {
                    ino_ = st.st_ino;
                    dev_ = st.st_dev;
                    held_ = true;
                } else {
                    reason_ = QStringLiteral("%1: %2").arg(name_of(path_), error_text(errno));
                    ::unlink(path_.constData());
                }
                ::close(fd);
                return;
            }
            const int error = errno;
            if (error != EEXIST && error != EINTR) {
                reason_ = QStringLiteral("%1 cannot be made: %2").arg(name_of(path_), error_text(error));
                return;
            }
            struct stat st {};
            if (error == EEXIST && ::lstat(path_.constData(), &st) == 0) {
                if (!S_ISREG(st.st_mode)) {
                    blocked_ = true;
                    reason_ = S_ISLNK(st.st_mode)
                                  ? QStringLiteral("%1 is a symbolic link, not a lock file").arg(name_of(path_))
                                  : QStringLiteral("%1 is not a plain file").arg(name_of(path_));
                    return;
                }
                // One that a program ended while holding left. One this
                // process may not remove another may, and then take over
                // while this save is made: none is made.
                if (takeover_file_left(path_, st) && ::unlink(path_.constData()) != 0 && errno != ENOENT) {
                    reason_ = QStringLiteral("%1 was left behind by a program that ended and cannot be removed: %2")
                                  .arg(name_of(path_), error_text(errno));
                    return;
                }
            }
            if (std::chrono::steady_clock::now() >= deadline) {
                timed_out_ = true;
                return;
            }
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    }
    ~TakeoverGuard()
    {
        if (held_)
            remove_if_made(path_, dev_, ino_);
    }
    TakeoverGuard(const TakeoverGuard&) = delete;
    TakeoverGuard& operator=(const TakeoverGuard&) = delete;

    bool held() const { return held_; }
    bool blocked() const { return blocked_; }
    bool timed_out() const { return timed_out_; }
    const QString& reason() const { return reason_; }

private:
    QByteArray path_;
    ino_t ino_ = 0;
    dev_t dev_ = 0;
    bool held_ = false;
    bool blocked_ = false;
    bool timed_out_ = false;
    QString reason_;
};

}  // namespace

// The locks every change of a ledger's files is made under (a save, an
// unreadable file set aside), taken in this order: flock on <ledger>.lock,
// which every version of this program takes, and <ledger>.lock.excl, made
// exclusively and naming its owner, which needs no flock. A writer that
// cannot have flock (a file system without locks, a lock file this user may
// not open, a folder, FIFO or link of either kind in its place: none is
// written through, followed or waited on) changes them with
// <ledger>.lock.excl alone; since every writer that has flock takes it too,
// it is kept apart from all of them, in whatever order they come and also
// while the lock file is removed or replaced. A change is made with flock
// alone only where no program can have <ledger>.lock.excl meanwhile: while
// something that is no plain file has its name or its takeover file's, or
// while one left behind that this process may not remove stays there and
// its takeover file (<ledger>.lock.excl.break, which every removal of one
// left behind holds) is held by this process. Where it cannot be had
// otherwise (no room to make it, a takeover file left behind that this
// process may not remove), or neither lock can be had, no change is made.
class LedgerSaveLocks {
public:
    enum class Kept { Both, LockOnly, ExclusiveOnly, Neither, LockUnguarded };

    LedgerSaveLocks(const QString& path, const UsageLedgerFiles::LockFunction& lock_function,
                    std::chrono::steady_clock::time_point deadline)
    {
        lock.emplace(path, true, lock_function, deadline);
        if (lock->timed_out()) {
            timed_out = true;
            return;
        }
        const QString excl_path = path + QStringLiteral(".lock.excl");
        excl.emplace(excl_path, deadline);
        if (excl->timed_out()) {
            timed_out = true;
            return;
        }
        excl_reason = excl->reason();
        if (!lock->held()) {
            kept = excl->held() ? Kept::ExclusiveOnly : Kept::Neither;
            return;
        }
        if (excl->held()) {
            kept = Kept::Both;
            return;
        }
        if (excl->left_unremovable()) {
            takeover.emplace(QFile::encodeName(excl_path) + ".break", deadline);
            if (takeover->timed_out()) {
                timed_out = true;
                return;
            }
            if (!takeover->held() && !takeover->blocked()) {
                kept = Kept::LockUnguarded;
                unguarded_reason = takeover->reason();
                return;
            }
            // Judged again now that no one can take it over: another
            // program may have taken it over and made its own before.
            excl.reset();
            excl.emplace(excl_path, deadline, false);
            if (excl->timed_out()) {
                timed_out = true;
                return;
            }
            if (excl->held()) {
                kept = Kept::Both;
                takeover.reset();
                return;
            }
        }
        if (excl->left_unremovable() || excl->blocked()) {
            kept = Kept::LockOnly;
            return;
        }
        kept = Kept::LockUnguarded;
        unguarded_reason = excl->reason();
    }

    bool flock() const { return lock && lock->held(); }

    std::optional<LedgerLock> lock;
    std::optional<ExclusiveLock> excl;
    std::optional<TakeoverGuard> takeover;
    // One of them was held by another program all the wait.
    bool timed_out = false;
    Kept kept = Kept::Neither;
    // Why <ledger>.lock.excl was not had, as first met; why the change is
    // not made with flock alone.
    QString excl_reason;
    QString unguarded_reason;
};

namespace {

// The stamp of the ledger at `path` now; no file: size -1.
UsageLedgerFiles::Stamp stamp_of(const QString& path, std::uint64_t saves)
{
    UsageLedgerFiles::Stamp stamp;
    stamp.saves = saves;
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) == 0) {
        stamp.dev = std::uint64_t(st.st_dev);
        stamp.ino = std::uint64_t(st.st_ino);
        stamp.size = st.st_size;
        stamp.mtime_ns = std::int64_t(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
    }
    return stamp;
}

// Whether `name` is one of the temporary files of the ledger file named
// `ledger`: <ledger>.tmp-<digits>, or <ledger>.tmp-<digits>-<digits> where
// the first was taken (see make_temporary), or <ledger>.tmp, the name of
// versions before the lock.
bool temporary_name(QByteArrayView name, const QByteArray& ledger)
{
    if (!name.startsWith(ledger) || !name.sliced(ledger.size()).startsWith(".tmp"))
        return false;
    const QByteArrayView rest = name.sliced(ledger.size() + 4);
    if (rest.isEmpty())
        return true;
    if (!rest.startsWith('-'))
        return false;
    const auto digits = [](QByteArrayView part) {
        return !part.isEmpty() && std::all_of(part.begin(), part.end(), [](char c) { return c >= '0' && c <= '9'; });
    };
    const QByteArrayView number = rest.sliced(1);
    const qsizetype dash = number.indexOf('-');
    return dash < 0 ? digits(number) : digits(number.first(dash)) && digits(number.sliced(dash + 1));
}

// Removes the temporary files beside the ledger at `path` that no writer is
// writing; called with the ledger's lock held. A writer writes its temporary
// files only while it holds the lock, so each one there now (this process's
// names too) is one a writer left when it was killed, or one that versions
// before the lock left. Only plain files of one name are removed (a writer
// never links its temporary file: a file with another name is someone's),
// and in a folder with the sticky bit only this user's: the system lets no
// other user remove another's files there, and where this process may all
// the same (run by an administrator) a file of another user is not its to
// judge. Nothing else in the folder is touched; a removal only ever takes
// a name away, never what a link names.
void remove_stale_temporaries(const QString& path)
{
    const QFileInfo info(path);
    DIR* dir = ::opendir(QFile::encodeName(info.path()).constData());
    if (!dir)
        return;
    const QByteArray ledger = QFile::encodeName(info.fileName());
    struct stat folder {};
    const bool sticky = ::fstat(::dirfd(dir), &folder) != 0 || (folder.st_mode & S_ISVTX);
    const uid_t me = ::geteuid();
    while (const dirent* entry = ::readdir(dir)) {
        struct stat st {};
        if (temporary_name(QByteArrayView(entry->d_name), ledger) &&
            ::fstatat(::dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode) &&
            st.st_nlink == 1 && (st.st_uid == me || !sticky))
            ::unlinkat(::dirfd(dir), entry->d_name, 0);
    }
    ::closedir(dir);
}

// How many names a save tries for its temporary file before it gives up.
constexpr int TEMPORARY_NAMES = 16;

// A temporary file made new beside the ledger at `path`, for a save to be
// renamed over it: <ledger>.tmp-<pid>, else, where anything has that name
// (a file another user left there, a link of either kind, a FIFO, a file
// of this user's that a killed writer left), <ledger>.tmp-<pid>-<random
// digits>. Made with O_EXCL, so nothing that is there already is ever
// opened, written or followed. fd -1: none could be made, and why.
struct NewFile {
    int fd = -1;
    QByteArray path;
    QString reason;
};
NewFile make_temporary(const QString& path)
{
    const QByteArray first = QFile::encodeName(path) + ".tmp-" + QByteArray::number(::getpid());
    NewFile made;
    for (int tried = 0; tried < TEMPORARY_NAMES; ++tried) {
        made.path = tried == 0 ? first : first + '-' + QByteArray::number(QRandomGenerator::system()->generate());
        made.fd = ::open(made.path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0644);
        if (made.fd >= 0)
            return made;
        const int error = errno;
        if (error != EEXIST) {
            made.reason = QStringLiteral("%1: %2").arg(name_of(made.path), error_text(error));
            return made;
        }
    }
    made.reason = QStringLiteral("%1 and %2 other names tried for the file to write are taken")
                      .arg(name_of(first))
                      .arg(TEMPORARY_NAMES - 1);
    return made;
}

// Whether a run read from the file is the record of `ours`: the same
// start, id, kind and model (what no later save changes).
bool same_run(const Value& read, const Value& ours)
{
    if (!read.is_dict() || !ours.is_dict())
        return false;
    const Dict a = read.as_dict();
    const Dict b = ours.as_dict();
    for (const QStringView key : {u"id", u"started", u"kind", u"model"}) {
        if (!(a.get(key) == b.get(key)))
            return false;
    }
    return true;
}

}  // namespace

const ModelPrices& prices_of(QStringView model)
{
    for (const ModelPriceRow& row : PRICES) {
        if (row.model == model)
            return row.prices;
    }
    return PRICES[0].prices;
}

std::pair<double, TokenCounts> price(QStringView model, const Value& usage, bool* refused)
{
    const Dict u = usage.is_dict() ? usage.as_dict() : Dict();
    TokenCounts c;
    std::int64_t* counts[] = {&c.input, &c.output, &c.cache_read, &c.cache_write};
    if (refused)
        *refused = false;
    for (int i = 0; i < 4; ++i) {
        const std::optional<std::int64_t> n = token_count(u.get(FIELDS[i].usage_member));
        if (!n) {
            if (refused)
                *refused = true;
            return {0.0, TokenCounts{}};
        }
        *counts[i] = *n;
    }
    const ModelPrices& p = prices_of(model);
    const double cost = double(c.input) * p.input / 1'000'000 + double(c.output) * p.output / 1'000'000 +
                        double(c.cache_read) * p.cache_read / 1'000'000 +
                        double(c.cache_write) * p.cache_write / 1'000'000;
    return {cost, c};
}

double round_usd(double usd)
{
    if (!std::isfinite(usd))
        return usd;
    return parse_py_float(format_fixed(usd, 6)).value_or(usd);
}

void CreditRate::set(const Value& rate)
{
    std::optional<double> v;
    if (rate.is_number())
        v = rate.to_double();
    else if (rate.is_string())
        v = parse_py_float(rate.as_string());
    if (v && *v > 0)  // NaN compares false
        rate_.store(*v, std::memory_order_relaxed);
}

// ---------------------------------------------------------------- ledger

namespace {

// Says once, until a save is written, that the ledger at `path` cannot be
// written now, and why (naming the file it is about), which is kept in
// `kept_why` for the word said when the runs are let go unwritten.
void tell_unwritten(bool& told, QString& kept_why, const QString& path, const QString& why)
{
    kept_why = why;
    if (!told)
        told = get_logger(u"ai").warning("The AI cost ledger %s cannot be written (%s); the project's AI costs are "
                                         "kept and written with its next change",
                                         path, why);
}

// The same for a FIFO, device or socket in the ledger's place, which no
// save waits on or renames over.
void tell_not_plain(bool& told, QString& kept_why, const QString& path, const QString& why)
{
    kept_why = why;
    if (!told)
        told = get_logger(u"ai").warning("The AI cost ledger %s cannot be opened (%s); it is left as it is, and the "
                                         "project's AI costs are kept and written with a change after it is gone",
                                         path, why);
}

}  // namespace

UsageLedgerFiles::UsageLedgerFiles(LockFunction lock) : lock_(std::move(lock)) {}

UsageLedgerFiles::File::~File()
{
    // Each save that did not write them said why when it first failed; this
    // is the last word of them, as nothing will write them now.
    if (ledger.isEmpty() || unwritten.empty())
        return;
    try {
        get_logger(u"ai").warning("The AI cost ledger %s is let go with %d of this program's runs not written "
                                  "(%s); their AI costs are lost",
                                  ledger, qint64(unwritten.size()),
                                  unwritten_why.isEmpty() ? QStringLiteral("no save was made") : unwritten_why);
    } catch (...) {
        // A destructor throws nothing.
    }
}

UsageLedger::UsageLedger(std::shared_ptr<UsageLedgerFiles> files)
    : files_(files ? std::move(files) : std::make_shared<UsageLedgerFiles>()), mutex_(files_->mutex_)
{
}

UsageLedger::Key UsageLedger::key_of(const std::optional<QString>& path)
{
    if (!path || path->isEmpty())
        return std::nullopt;
    return QFileInfo(*path).absoluteFilePath();
}

void UsageLedger::set_project(const std::optional<QString>& path)
{
    const Key key = key_of(path);
    std::lock_guard lock(mutex_);
    if (key == project_)
        return;
    if (key && !project_) {
        const auto unsaved = runs_.find(std::nullopt);
        if (unsaved != runs_.end() && !unsaved->second->runs.empty()) {
            const List moved = unsaved->second->runs;
            runs_.erase(unsaved);
            File& target = file_locked(key);
            for (const Value& run : moved) {
                target.runs.append(run);
                if (run.is_dict()) {
                    moved_runs_[run.as_dict().identity()] = *key;
                    target.own.insert(run.as_dict().identity());
                    target.unwritten.insert(run.as_dict().identity());
                }
            }
            if (current_ && !current_->key)
                current_->key = key;
            save_locked(key);
        }
    }
    project_ = key;
    if (current_ && current_->key != key)
        current_.reset();
    if (key)
        file_locked(key);
    notify_locked();
}

std::optional<QString> UsageLedger::project() const
{
    std::lock_guard lock(mutex_);
    return project_;
}

UsageLedger::ListenerId UsageLedger::add_listener(Listener listener)
{
    std::lock_guard lock(mutex_);
    const ListenerId id = next_id_++;
    listeners_.emplace_back(id, std::move(listener));
    return id;
}

void UsageLedger::remove_listener(ListenerId id)
{
    std::lock_guard lock(mutex_);
    std::erase_if(listeners_, [id](const auto& entry) { return entry.first == id; });
}

RunHandle UsageLedger::start_run(const QString& kind, const QString& model, const std::optional<QString>& project_path)
{
    std::lock_guard lock(mutex_);
    const Key key = project_path && !project_path->isEmpty() ? key_of(project_path) : project_;
    RunHandle handle{key, new_run(kind, model)};
    File& file = file_locked(key);
    file.runs.append(handle.run);
    file.own.insert(handle.run.identity());
    if (key)
        file.unwritten.insert(handle.run.identity());
    current_ = handle;
    save_locked(key);
    notify_locked();
    return handle;
}

double UsageLedger::add(const RunHandle& handle, const QString& model, const Value& usage)
{
    bool refused = false;
    const auto [cost, counts] = price(model, usage, &refused);
    if (refused) {
        // The counts are the service's; they are not secrets.
        get_logger(u"ai").warning("An AI reply reported token counts that cannot be right (%s); the call is "
                                  "recorded without a price",
                                  QString::fromUtf8(json_dump_compact(usage).left(300)));
    }
    std::lock_guard lock(mutex_);
    Dict run = handle.run;
    run.set(QStringLiteral("calls"), add_counts(count_of(run.get(u"calls")), 1));
    if (refused)
        run.set(QStringLiteral("unpriced"), true);
    run.set(QStringLiteral("cost_usd"), round_usd(number_of(run.get(u"cost_usd")) + cost));
    Value tokens_value = run.get(u"tokens");
    if (!tokens_value.is_dict()) {
        tokens_value = Dict();
        run.set(QStringLiteral("tokens"), tokens_value);
    }
    Dict tokens = tokens_value.as_dict();
    const std::int64_t added[] = {counts.input, counts.output, counts.cache_read, counts.cache_write};
    for (int i = 0; i < 4; ++i) {
        const QString k = FIELDS[i].run_key.toString();
        tokens.set(k, add_counts(count_of(tokens.get(k)), added[i]));
    }
    run.set(QStringLiteral("ended"), local_now());
    forget_text_locked(run);
    const Key key = key_locked(handle);
    if (key)
        file_locked(key).unwritten.insert(run.identity());
    current_ = RunHandle{key, handle.run};
    save_locked(key);
    notify_locked();
    return cost;
}

void UsageLedger::end_run(const RunHandle& handle)
{
    std::lock_guard lock(mutex_);
    Dict run = handle.run;
    run.set(QStringLiteral("ended"), local_now());
    forget_text_locked(run);
    const Key key = key_locked(handle);
    if (key)
        file_locked(key).unwritten.insert(run.identity());
    save_locked(key);
    notify_locked();
}

void UsageLedger::record_call(const QString& kind, const QString& model, const Value& usage)
{
    std::lock_guard lock(mutex_);
    std::optional<RunHandle> cur = current_;
    if (!cur || cur->key != project_ || str(cur->run, u"kind") != kind || str(cur->run, u"model") != model)
        cur = start_run(kind, model, project_);
    add(*cur, model, usage);
}

List UsageLedger::runs(const std::optional<QString>& project_path)
{
    std::lock_guard lock(mutex_);
    const Key key = project_path && !project_path->isEmpty() ? key_of(project_path) : project_;
    return file_locked(key).runs.deep_copy();
}

LedgerSummary UsageLedger::summary()
{
    std::lock_guard lock(mutex_);
    LedgerSummary s;
    s.project = project_;
    const List& runs = file_locked(project_).runs;
    s.runs = runs.size();
    for (const Value& run : runs) {
        const Dict d = run.as_dict();
        s.total_usd += number_of(d.get(u"cost_usd"));
        s.calls = add_counts(s.calls, count_of(d.get(u"calls")));
    }
    if (current_ && current_->key == project_)
        s.current = current_->run.deep_copy();
    return s;
}

UsageLedger::File& UsageLedger::file_locked(const Key& key)
{
    std::shared_ptr<File>& file = runs_[key];
    if (file)
        return *file;
    if (!key) {
        file = std::make_shared<File>();
        return *file;
    }
    std::weak_ptr<File>& shared = files_->files_[*key];
    file = shared.lock();
    if (file)
        return *file;
    std::erase_if(files_->files_, [](const auto& entry) { return entry.second.expired(); });
    file = std::make_shared<File>();
    files_->files_[*key] = file;
    const QString path = ledger_path(*key);
    file->ledger = path;
    bool unreadable = false;
    {
        // Read under the lock, so that what is read is what the stamp names. No
        // lock (none saved here yet, or not had in time) leaves no stamp: the
        // first save reads the file again.
        const LedgerLock lock(path, false, files_->lock_);
        QFile f(path);
        if (lock.held())
            file->stamp = stamp_of(path, lock.saves());
        // Whether the file is there is told by the open itself: without the
        // lock another program's first save may make it between a failed open
        // and a later look, and a file made since is read by the first save.
        // A FIFO or device in its place is refused, not waited on.
        const PlainFile opened = open_plain(QFile::encodeName(path), O_RDONLY, true);
        const int fd = opened.fd;
        if (fd >= 0 && f.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
            std::optional<List> runs = read_runs(f, file->skipped);
            f.close();
            if (runs) {
                file->runs = std::move(*runs);
                file->placed = file->runs.size();
            } else {
                unreadable = true;
                file->stamp.reset();
            }
        } else if (opened.special) {
            // No history is in a FIFO or device: each save looks again, and the
            // first once it is gone writes the runs kept in memory.
            tell_not_plain(file->told_unwritten, file->unwritten_why, path, opened.reason);
            file->stamp.reset();
        } else if (fd >= 0 || opened.error != ENOENT) {
            if (fd >= 0)
                ::close(fd);
            get_logger(u"ai").warning("The AI cost ledger %s cannot be opened (%s); it is left as it is and the "
                                      "project's AI costs are not saved to it",
                                      path, fd >= 0 ? error_text(EIO) : opened.reason);
            file->keep = true;
            file->unwritten_why =
                fd >= 0 ? QStringLiteral("%1: %2").arg(QFileInfo(path).fileName(), error_text(EIO)) : opened.reason;
        }
    }
    // Set aside with the locks every change takes, never the read lock
    // alone: a writer without flock may have saved a new ledger meanwhile.
    if (unreadable)
        set_aside_unreadable_locked(*file, path);
    return *file;
}

void UsageLedger::set_aside_unreadable_locked(File& file, const QString& path)
{
    const auto could_not = [&file] {
        file.keep = true;
        file.unwritten_why = QStringLiteral("it cannot be read and could not be set aside");
    };
    // A name it could be set aside under cannot be had: nothing to lock for.
    if (!aside_name_fits(path)) {
        tell_not_set_aside(path, error_text(ENAMETOOLONG));
        could_not();
        return;
    }
    LedgerSaveLocks locks(path, files_->lock_, std::chrono::steady_clock::now() + LOCK_WAIT);
    if (!lock_for_change_locked(file, path, locks))
        return;  // the first save that can have them reads it again
    QFile f(path);
    const PlainFile opened = open_plain(QFile::encodeName(path), O_RDONLY, true);
    if (opened.fd < 0 || !f.open(opened.fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        // Gone (set aside by another program), or no plain file now: the
        // first save takes it as it is then.
        if (opened.fd >= 0)
            ::close(opened.fd);
        return;
    }
    std::vector<QByteArray> skipped;
    std::optional<List> runs = read_runs(f, skipped, false);
    f.close();
    if (runs) {
        // Another program wrote a new one before these locks were had.
        file.runs = std::move(*runs);
        file.placed = file.runs.size();
        file.skipped = std::move(skipped);
        if (locks.flock())
            file.stamp = stamp_of(path, locks.lock->saves());
        return;
    }
    if (!set_aside(path))
        could_not();
}

UsageLedger::Key UsageLedger::key_locked(const RunHandle& handle)
{
    if (handle.key)
        return handle.key;
    const auto moved = moved_runs_.find(handle.run.identity());
    return moved == moved_runs_.end() ? handle.key : Key(moved->second);
}

namespace {

// json_dump of a run at one space per level, moved in by the two levels of
// the document's runs array.
QByteArray run_text(const Value& run)
{
    const QByteArray text = json_dump(run, 1);
    QByteArray indented;
    indented.reserve(text.size() + text.size() / 4);
    indented += "  ";
    for (const char c : text) {
        indented += c;
        if (c == '\n')
            indented += "  ";
    }
    return indented;
}

}  // namespace

void UsageLedger::forget_text_locked(const Dict& run)
{
    changed_runs_.push_back(run.identity());
}

bool UsageLedger::take_file_locked(File& file, const QString& path, std::uint64_t saves)
{
    const UsageLedgerFiles::Stamp now = stamp_of(path, saves);
    if (file.stamp && *file.stamp == now)
        return true;  // no one has written it since: the runs in memory are the file's
    QFile f(path);
    const PlainFile opened = open_plain(QFile::encodeName(path), O_RDONLY, true);
    if (opened.fd < 0 || !f.open(opened.fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        if (opened.fd >= 0)
            ::close(opened.fd);
        if (opened.fd >= 0 || opened.error != ENOENT) {
            // The old file stays; the runs in memory are written next time.
            // One that is not a plain file (a FIFO made in its place) is
            // never written over, as when it is first read.
            if (opened.special)
                tell_not_plain(file.told_unwritten, file.unwritten_why, path, opened.reason);
            else
                tell_unwritten(file.told_unwritten, file.unwritten_why, path,
                               opened.fd >= 0 ? QStringLiteral("%1: %2").arg(QFileInfo(path).fileName(), error_text(EIO))
                                              : opened.reason);
            return false;
        }
        // Gone: the runs known are written again, as a save did before.
        file.placed = 0;
        return true;
    }
    // A run whose text is the one this process last wrote or read at its
    // place is the run it has in memory: only the others are parsed.
    const KnownRun known = [&file](qsizetype place, const QByteArray& text) -> std::optional<Value> {
        if (place >= file.placed || place >= qsizetype(file.texts.size()))
            return std::nullopt;
        const QByteArray& mine = file.texts[std::size_t(place)].second;
        if (mine.size() != text.size() + 2 || QByteArrayView(mine).sliced(2) != QByteArrayView(text))
            return std::nullopt;
        return file.runs[place];
    };
    std::vector<QByteArray> skipped;
    std::optional<List> read = read_runs(f, skipped, false, known);
    f.close();
    if (!read) {
        // Set aside as when it is first read; the runs known are kept.
        if (!set_aside(path)) {
            file.keep = true;
            file.told_unwritten = true;  // set_aside said why
            file.unwritten_why = QStringLiteral("it cannot be read and could not be set aside");
            return false;
        }
        file.placed = 0;
        return true;
    }
    // The file's runs as they are now, with this process's written runs
    // (found at their places) as they are in memory, then this process's
    // runs not yet in the file. Another process's runs are its own to change.
    List merged = std::move(*read);
    const qsizetype in_file = merged.size();
    // The texts of the runs kept as they were in memory, by identity.
    std::unordered_map<const void*, QByteArray> known_texts;
    for (const auto& [identity, text] : file.texts) {
        if (identity)
            known_texts.emplace(identity, text);
    }
    std::vector<bool> taken(std::size_t(in_file), false);
    List appended;
    for (qsizetype i = 0; i < file.runs.size(); ++i) {
        const Value& run = file.runs[i];
        if (!run.is_dict() || !file.own.contains(run.as_dict().identity()))
            continue;
        if (i < file.placed && i < in_file && !taken[std::size_t(i)] && same_run(merged[i], run)) {
            merged[i] = run;
            taken[std::size_t(i)] = true;
        } else {
            appended.append(run);
        }
    }
    for (const Value& run : appended)
        merged.append(run);
    file.texts.clear();
    file.texts.reserve(std::size_t(merged.size()));
    for (qsizetype i = 0; i < merged.size(); ++i) {
        const void* identity = merged[i].is_dict() ? merged[i].as_dict().identity() : nullptr;
        const auto text = identity ? known_texts.find(identity) : known_texts.end();
        file.texts.emplace_back(identity, text != known_texts.end() ? text->second : QByteArray());
    }
    file.runs = std::move(merged);
    file.placed = in_file;
    file.skipped = std::move(skipped);
    return true;
}

bool UsageLedger::lock_for_change_locked(File& file, const QString& path, LedgerSaveLocks& locks)
{
    if (locks.timed_out) {
        file.unwritten_why = QStringLiteral("it could not be locked within %1 s")
                                 .arg(qint64(std::chrono::seconds(LOCK_WAIT).count()));
        get_logger(u"ai").warning("The AI cost ledger %s could not be locked within %d s; the project's AI "
                                  "costs are written with its next change",
                                  path, qint64(std::chrono::seconds(LOCK_WAIT).count()));
        return false;
    }
    // Said when it changes, also after the first save (a file that cannot
    // be taken over may turn up at any time), and before the change is
    // made, so that its reason is told also where the save then fails.
    using Apart = File::Apart;
    using Kept = LedgerSaveLocks::Kept;
    const Apart apart = locks.kept == Kept::Both            ? Apart::Locked
                        : locks.kept == Kept::LockOnly      ? Apart::LockOnly
                        : locks.kept == Kept::ExclusiveOnly ? Apart::Exclusive
                        : locks.kept == Kept::Neither       ? Apart::Refused
                                                            : Apart::Unguarded;
    const QString name = QFileInfo(path).fileName();
    const QString& lock_reason = locks.lock->reason();
    if (apart != file.told_apart) {
        bool told = true;
        if (apart == Apart::Exclusive)
            told = get_logger(u"ai").warning(
                "The AI cost ledger %s cannot take its lock (%s); its saves are kept apart with %s.lock.excl "
                "instead, which every save of this version takes (versions of this program before this one do not "
                "while they hold the lock)",
                path, lock_reason, name);
        else if (apart == Apart::LockOnly)
            told = get_logger(u"ai").warning(
                "The AI cost ledger %s is saved with its lock alone (%s): the programs that cannot take its lock "
                "do not save into it meanwhile",
                path, locks.excl_reason);
        else if (apart == Apart::Refused)
            told = get_logger(u"ai").warning(
                "The AI cost ledger %s is not saved while neither its lock nor %s.lock.excl can be had (%s; %s): "
                "its saves would not be kept apart from other programs'; the project's AI costs are kept and "
                "written with a change after one can be had",
                path, name, lock_reason, locks.excl_reason);
        else if (apart == Apart::Unguarded)
            told = get_logger(u"ai").warning(
                "The AI cost ledger %s is not saved while %s.lock.excl cannot be had (%s): its lock alone would not "
                "keep its saves apart from the programs that cannot take the lock; the project's AI costs are kept "
                "and written with a change after it can be had",
                path, name, locks.unguarded_reason);
        if (told)
            file.told_apart = apart;
    }
    if (apart == Apart::Refused) {
        file.unwritten_why = QStringLiteral("neither its lock nor %1.lock.excl can be had: %2; %3")
                                 .arg(name, lock_reason, locks.excl_reason);
        return false;
    }
    if (apart == Apart::Unguarded) {
        file.unwritten_why = QStringLiteral("%1.lock.excl cannot be had: %2").arg(name, locks.unguarded_reason);
        return false;
    }
    return true;
}

void UsageLedger::save_locked(const Key& key)
{
    if (!key || key->isEmpty())
        return;
    File& file = file_locked(key);
    if (file.keep)
        return;
    const QString path = ledger_path(*key);
    // Another process (a designer, a runtime) may record into the same file:
    // each save takes the file's runs as they are now and adds this
    // process's, under the file's locks (LedgerSaveLocks), so neither loses
    // the other's. A writer that can have neither saves nothing: its runs
    // are kept and written with a change after one can be had.
    LedgerSaveLocks locks(path, files_->lock_, std::chrono::steady_clock::now() + LOCK_WAIT);
    const bool unlocked = !locks.flock();
    if (unlocked)
        file.stamp.reset();
    if (!lock_for_change_locked(file, path, locks))
        return;
    LedgerLock& lock = *locks.lock;
    auto unwritten = [&](const QString& why) { tell_unwritten(file.told_unwritten, file.unwritten_why, path, why); };
    // Looked for once a process, then only after another writer's save: a
    // writer of this process leaves nothing behind unless it is killed, and
    // with it the process. Without the lock another writer's file may be
    // one it is writing: none is removed.
    if (!unlocked && file.swept != lock.saves()) {
        remove_stale_temporaries(path);
        file.swept = lock.saves();
    }
    if (!take_file_locked(file, path, lock.saves()))
        return;  // said why
    const List runs = file.runs;
    auto& texts = file.texts;
    for (const void* changed : changed_runs_) {
        for (qsizetype i = 0; i < qsizetype(texts.size()); ++i) {
            if (texts[i].first == changed)
                texts[i].second.clear();
        }
    }
    changed_runs_.clear();
    qsizetype size = 64;
    for (qsizetype i = 0; i < runs.size(); ++i) {
        if (i >= qsizetype(texts.size()))
            texts.emplace_back(runs[i].is_dict() ? runs[i].as_dict().identity() : nullptr, QByteArray());
        if (texts[i].second.isEmpty())
            texts[i].second = run_text(runs[i]);
        size += texts[i].second.size() + 2;
    }
    for (const QByteArray& text : file.skipped)
        size += text.size() + 4;
    // The bytes of json_dump(doc, 1) for {version, project, runs}.
    QByteArray bytes;
    bytes.reserve(size);
    bytes += "{\n \"version\": 1,\n \"project\": ";
    bytes += json_dump(Value(QFileInfo(*key).fileName()), 1);
    bytes += ",\n \"runs\": ";
    if (runs.empty() && file.skipped.empty()) {
        bytes += "[]";
    } else {
        bytes += "[\n";
        for (qsizetype i = 0; i < runs.size(); ++i) {
            if (i > 0)
                bytes += ",\n";
            bytes += texts[i].second;
        }
        // Runs that could not be right stay in the file as they were, after
        // the others: they are the user's to look at, not this program's to drop.
        for (std::size_t i = 0; i < file.skipped.size(); ++i) {
            if (i > 0 || !runs.empty())
                bytes += ",\n";
            bytes += "  ";
            bytes += file.skipped[i];
        }
        bytes += "\n ]";
    }
    bytes += "\n}";
    if (!unlocked) {
        lock.count_save();
        file.swept = lock.saves();
    }
    // On any failure the old file stays, and the runs in memory are written
    // with the next save. The file written is one made new, under a name of
    // this save's own: no other writer opens it, so no other save can write
    // into it while it is renamed over the ledger, and nothing another user
    // put in its place is opened, written or followed.
    const NewFile made = make_temporary(path);
    if (made.fd < 0) {
        unwritten(made.reason);
        return;
    }
    int write_error = write_bytes(made.fd, bytes);
    // A file system that writes back late (a network one) may tell of a
    // failed write only here.
    if (::close(made.fd) != 0 && write_error == 0 && errno != EINTR)
        write_error = errno;
    if (write_error != 0) {
        ::unlink(made.path.constData());
        unwritten(QStringLiteral("%1: %2").arg(name_of(made.path), error_text(write_error)));
        return;
    }
    if (::rename(made.path.constData(), QFile::encodeName(path).constData()) != 0) {
        const int error = errno;
        ::unlink(made.path.constData());
        file.stamp.reset();
        unwritten(QStringLiteral("%1 cannot be renamed to %2: %3")
                      .arg(name_of(made.path), QFileInfo(path).fileName(), error_text(error)));
        return;
    }
    file.told_unwritten = false;
    file.unwritten.clear();
    file.unwritten_why.clear();
    file.stamp = stamp_of(path, lock.saves());
    file.placed = runs.size();
}

void UsageLedger::notify_locked()
{
    // A copy: a listener may add or remove listeners (the lock is re-entrant).
    const auto listeners = listeners_;
    for (const auto& [id, listener] : listeners) {
        try {
            listener();
        } catch (const std::exception& e) {
            get_logger(u"ai").warning("AI usage listener failed: %s", e.what());
        } catch (...) {
            get_logger(u"ai").warning("AI usage listener failed");
        }
    }
}

QString ledger_path(const QString& project_path)
{
    return split_ext(project_path).first + QStringLiteral(".ai_usage.json");
}

QString group_thousands(const QString& whole)
{
    const qsizetype start = whole.startsWith(u'-') ? 1 : 0;
    for (qsizetype i = start; i < whole.size(); ++i) {
        if (!whole[i].isDigit())
            return whole;  // inf, nan
    }
    QString out = whole;
    for (qsizetype i = out.size() - 3; i > start; i -= 3)
        out.insert(i, u',');
    return out;
}

QString fmt_credits(double usd, bool unit, double credits_per_usd)
{
    const double credits = usd * credits_per_usd;
    const QString text = credits > 0 && credits < 10 ? format_fixed(credits, 1)
                                                     : group_thousands(format_fixed(credits, 0));
    return unit ? text + QStringLiteral(" AI credits") : text;
}


}  // namespace hmi
